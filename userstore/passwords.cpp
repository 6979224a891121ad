#include "userstore/passwords.h"

#include <windows.h>

#include <string_view>

#include "userstore/cng.h"
#include "userstore/userfile.h"

namespace qvl {
namespace {

CngDeriver g_deriver; // keeps no state: each derivation opens and closes its own provider
// Written once at load, read-only afterwards.
SwitchValue g_setting = SwitchValue::Off;

} // namespace

void ReadPasswordSetting() noexcept {
    // Room for more than any valid value, which is all a value too long needs.
    char value[16];
    const DWORD n = GetPrivateProfileStringA(kSettingsSection, kProtectPasswordsKey, "", value, sizeof value,
                                             kSettingsFile);
    g_setting = ParseSwitch(std::string_view(value, n));
}

SwitchValue PasswordSetting() noexcept { return g_setting; }

PasswordPolicy ProcessPasswordPolicy() noexcept { return {g_setting == SwitchValue::On, &g_deriver}; }

} // namespace qvl
