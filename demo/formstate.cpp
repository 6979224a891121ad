#include "demo/formstate.h"

#include <cstring>

namespace pilotex {

void PrepareUserIdBuffer(UserIdBuffer& buffer) {
    std::memset(buffer, ' ', kUserIdBufferSize - 1);
    buffer[kUserIdBufferSize - 1] = '\0';
}

std::string BufferText(const UserIdBuffer& buffer) {
    std::size_t n = 0;
    while (n < kUserIdBufferSize && buffer[n] != '\0') ++n;
    return std::string(buffer, n);
}

void SetFlagsFromMask(FormState& state, std::uint16_t mask) {
    for (std::size_t i = 0; i < kOperationCount; ++i) state.can[i] = (mask >> i) & 1u;
}

MenuStates UpdateMenuStates(FormState& state) {
    MenuStates menus;
    const bool signedIn = !state.currentUserId.empty();
    if (!signedIn) state.can.fill(false);
    menus.login = !signedIn;
    menus.logout = signedIn;
    menus.operations = state.can;
    return menus;
}

int TwipsToPixels(int twips, int dotsPerInch) {
    constexpr int kTwipsPerInch = 1440;
    return (twips * dotsPerInch + kTwipsPerInch / 2) / kTwipsPerInch;
}

} // namespace pilotex
