// The policies as the settings file QVL32.INI sets them. Win32.
#pragma once
#include "policy/settings.h"

namespace qvl {

// Reads the policy keys of [Quorvel] in QVL32.INI (in the Windows directory)
// and checks them. Nothing in the file, or no file: the policy of no
// settings, with no notes.
PolicyLoad ReadPolicySettings() noexcept;

// The process's policy: read once, when the library is loaded or qvladm
// starts (as the user file's path is), and only read afterwards. It fixes how
// the process's user file stores passwords too (ProtectPasswords).
void LoadProcessPolicy() noexcept;
const PolicyLoad& ProcessPolicyLoad() noexcept; // with what was wrong with the settings
inline const Policy& ProcessPolicy() noexcept { return ProcessPolicyLoad().policy; }

// What was wrong with the settings, in lines for a person; empty when
// nothing was. The first call in a process only, so that it is told once.
std::string SettingsToTellOnce();

} // namespace qvl
