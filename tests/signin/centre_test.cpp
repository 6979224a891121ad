#include "signin/centre.h"

#include <gtest/gtest.h>

namespace qvl {
namespace {

struct CentreCase {
    const char* what;
    Rect owner;
    int width, height;
    int screenWidth, screenHeight;
    Point want;
};

// Each case is worked out by hand: centre over the owner, clamp the far edge
// to the screen, then the near edge to 0.
const CentreCase kCentreCases[] = {
    {"plain centring inside the screen", {0, 0, 800, 600}, 200, 100, 1024, 768, {300, 250}},
    // 500 + (101 - 300) / 2 = 500 + (-199 / 2) = 500 - 99; flooring would give 400.
    {"negative half truncates toward zero", {500, 100, 601, 300}, 300, 100, 1920, 1080, {401, 150}},
    {"centre lies off the bottom right", {900, 700, 1300, 1000}, 200, 100, 1024, 768, {824, 668}},
    // 900 high on a 768 screen: the centred y (350) is clamped to 768 - 900 and
    // then to 0. Clamping the near edge first would leave it at -132.
    {"taller than the screen starts at the top", {0, 600, 1024, 1000}, 200, 900, 1024, 768, {412, 0}},
    {"wider than the screen starts at the left", {600, 0, 1000, 768}, 1100, 100, 1024, 768, {0, 334}},
    {"owner above and left of the screen", {-500, -400, -100, -200}, 200, 100, 1024, 768, {0, 0}},
    // Without an owner the desktop window is taken: the whole screen.
    {"desktop as owner", {0, 0, 1024, 768}, 200, 100, 1024, 768, {412, 334}},
    {"desktop as owner, odd leftover", {0, 0, 1024, 768}, 201, 101, 1024, 768, {411, 333}},
};

TEST(CentreOrigin, PlacesTheDialogOverItsOwnerAndKeepsItOnTheScreen) {
    for (const CentreCase& c : kCentreCases) {
        SCOPED_TRACE(c.what);
        const Point p = CentreOrigin(c.owner, c.width, c.height, c.screenWidth, c.screenHeight);
        EXPECT_EQ(p.x, c.want.x);
        EXPECT_EQ(p.y, c.want.y);
    }
}

// The dialogs call it while handling WM_INITDIALOG, but nothing in it needs a
// window: it can be evaluated by the compiler.
static_assert(CentreOrigin({0, 0, 800, 600}, 200, 100, 1024, 768).x == 300);

} // namespace
} // namespace qvl
