// How this process stores passwords: as text, or, with ProtectPasswords=1 in
// the settings file, as derived values; and the derivation through which
// derived values already stored are compared, whichever way new ones go.
#pragma once
#include <cstdint>

#include "userstore/derived.h"
#include "userstore/settings.h"

namespace qvl {

struct PasswordPolicy {
    bool protect = false;                 // store every new password as a derived value
    PasswordDeriver* deriver = nullptr;   // never null in a policy the process hands out
};

// The Windows error code with which a change is refused when the system could
// not derive a value: nothing is then stored, and never a text in its place.
inline constexpr std::uint32_t kDerivationFailed = 6000; // ERROR_ENCRYPTION_FAILED

// Reads ProtectPasswords from the settings file and fixes the process's policy
// for its life. Called once, when the library is loaded (or qvladm starts).
void ReadPasswordSetting() noexcept;

// The setting's value as read (Unknown: neither 0 nor 1, and so off).
SwitchValue PasswordSetting() noexcept;

PasswordPolicy ProcessPasswordPolicy() noexcept;

} // namespace qvl
