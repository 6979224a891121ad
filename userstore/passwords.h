// How passwords are stored: as text, or (ProtectPasswords=1 in the settings
// file) as derived values; and the derivation through which derived values
// already stored are compared, whichever way new ones go. Pure code; the
// process's policy is fixed at load (userstore/process.h).
#pragma once
#include <cstdint>

#include "userstore/derived.h"

namespace qvl {

struct PasswordPolicy {
    bool protect = false;               // store every new password as a derived value
    PasswordDeriver* deriver = nullptr; // never null in a policy a user file is given
};

// The Windows error code with which a change is refused when the system could
// not derive a value: nothing is then stored, and never a text in its place.
inline constexpr std::uint32_t kDerivationFailed = 6000; // ERROR_ENCRYPTION_FAILED

} // namespace qvl
