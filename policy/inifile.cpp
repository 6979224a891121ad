#include "policy/inifile.h"

#include <windows.h>

#include <string_view>

#include "userstore/text.h"
#include "userstore/userfile.h"

namespace qvl {

PolicyLoad ReadPolicySettings() noexcept {
    // Which keys the section has: an empty value must be told apart from
    // none, and only the key list can tell.
    static constexpr DWORD kKeyListSize = 8192;
    char keys[kKeyListSize];
    const DWORD keysLen = GetPrivateProfileStringA(kSettingsSection, nullptr, "", keys, kKeyListSize, kSettingsFile);

    // One byte more than a path may use, so that a value too long to be one
    // can be told apart from one that just fits.
    char values[kSettingCount][kMaxAuditLogPath + 2];
    SettingTexts texts;
    for (std::size_t i = 0; i < kSettingCount; ++i) {
        const char* key = SettingKey(static_cast<Setting>(i));
        for (DWORD at = 0; at < keysLen && keys[at] != '\0';) {
            const std::string_view name(keys + at);
            if (SameText(name, key)) { // key names ignore case, as the settings API reads them
                const DWORD n = GetPrivateProfileStringA(kSettingsSection, key, "", values[i], sizeof values[i],
                                                         kSettingsFile);
                texts[i] = {true, std::string_view(values[i], n)};
                break;
            }
            at += static_cast<DWORD>(name.size()) + 1;
        }
    }
    return ParsePolicy(texts);
}

} // namespace qvl
