// Where a dialog goes to sit centred over its owner. Pure code.
#pragma once

namespace qvl {

struct Rect {
    int left, top, right, bottom;
};
struct Point {
    int x, y;
};

// Centres a dialog of the given size over the owner's rectangle, then keeps
// it on the primary screen: the far edge is clamped before the near one, so a
// dialog larger than the screen starts at 0. Division truncates toward zero.
constexpr Point CentreOrigin(const Rect& owner, int width, int height, int screenWidth, int screenHeight) noexcept {
    auto place = [](int nearEdge, int farEdge, int size, int screen) {
        int v = nearEdge + (farEdge - nearEdge - size) / 2;
        if (v > screen - size) v = screen - size;
        if (v < 0) v = 0;
        return v;
    };
    return {place(owner.left, owner.right, width, screenWidth), place(owner.top, owner.bottom, height, screenHeight)};
}

} // namespace qvl
