// Values of the settings file that turn a behaviour on. Pure code; reading
// the file is Win32.
#pragma once
#include <string_view>

namespace qvl {

// [Quorvel] ProtectPasswords=1: every password the library stores from then on
// is stored as a derived value (userstore/derived.h).
inline constexpr char kProtectPasswordsKey[] = "ProtectPasswords";

enum class SwitchValue {
    Off,     // no value, or 0
    On,      // 1
    Unknown, // anything else: the behaviour stays off, and a check can say why
};

// The value as the settings file gives it; blanks around it do not count.
SwitchValue ParseSwitch(std::string_view value) noexcept;

} // namespace qvl
