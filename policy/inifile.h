// The policies as the settings file QVL32.INI sets them. Win32.
#pragma once
#include "policy/settings.h"

namespace qvl {

// Reads the policy keys of [Quorvel] in QVL32.INI (in the Windows directory)
// and checks them. Nothing in the file, or no file: the policy of no
// settings, with no notes.
PolicyLoad ReadPolicySettings() noexcept;

} // namespace qvl
