// The main form's state and the rules that turn it into menu states. Pure
// code: no Windows header, so the rules can be tested on their own.
#ifndef PILOTEX_FORMSTATE_H
#define PILOTEX_FORMSTATE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace pilotex {

// The six commands of the Operations menu, in the order of the key list, of
// the bits of the key mask and of the menu itself.
enum Operation : std::size_t {
    kCreateDatabase,
    kOpenDatabase,
    kCloseDatabase,
    kAddRecord,
    kEditRecord,
    kDeleteRecord,
    kOperationCount
};

// Asked of QvlTestKeys once per sign-in: item i answers to bit i of the mask.
inline constexpr char kOperationKeys[] =
    "Create Database,Open Database,Close Database,Add Record,Edit Record,Delete Record";

// Lives as long as the main window.
struct FormState {
    std::string currentUserId;               // empty while nobody is signed in
    std::array<bool, kOperationCount> can{}; // CanCreateDatabase ... CanDeleteRecord
};

// The user-ID buffer of a sign-in: 11 spaces and a terminating zero before
// the call; the library writes at most 10 characters and a zero into it.
inline constexpr std::size_t kUserIdBufferSize = 12;
using UserIdBuffer = char[kUserIdBufferSize];
void PrepareUserIdBuffer(UserIdBuffer& buffer);
// The buffer's text up to its first zero byte, never past its end.
std::string BufferText(const UserIdBuffer& buffer);

// Flag i from bit i of the mask, for the six operations; bits 6 to 15 are
// not looked at.
void SetFlagsFromMask(FormState& state, std::uint16_t mask);

// Which of the items that depend on the sign-in are enabled.
struct MenuStates {
    bool login = false;
    bool logout = false;
    std::array<bool, kOperationCount> operations{};
    bool operator==(const MenuStates&) const = default;
};

// The rule of UpdateMenus: while nobody is signed in the six flags are
// cleared, Login is enabled and Logout not; otherwise the other way round.
// Each operation follows its flag.
MenuStates UpdateMenuStates(FormState& state);

// The client area the window opens with, in twips (1/1440 inch).
inline constexpr int kClientWidthTwips = 7155;
inline constexpr int kClientHeightTwips = 5370;
// Twips to pixels at the given dots per inch, rounded to the nearest pixel.
int TwipsToPixels(int twips, int dotsPerInch);

} // namespace pilotex

#endif
