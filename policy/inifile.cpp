#include "policy/inifile.h"

#include <windows.h>

#include <atomic>
#include <string>
#include <string_view>

#include "userstore/text.h"
#include "userstore/process.h"

namespace qvl {
namespace {

// Written once at load, read-only afterwards.
PolicyLoad g_processPolicy;
std::atomic<bool> g_notesTold{false};

} // namespace

void LoadProcessPolicy() noexcept {
    g_processPolicy = ReadPolicySettings();
    SetProtectPasswords(g_processPolicy.policy.protectPasswords);
}

const PolicyLoad& ProcessPolicyLoad() noexcept { return g_processPolicy; }

std::string SettingsToTellOnce() {
    if (g_processPolicy.noteCount == 0 || g_notesTold.exchange(true)) return {};
    std::string lines;
    for (std::size_t i = 0; i < g_processPolicy.noteCount; ++i) {
        if (!lines.empty()) lines += '\n';
        lines += NoteText(g_processPolicy.notes[i]);
    }
    return lines;
}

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
                const DWORD n =
                    GetPrivateProfileStringA(kSettingsSection, key, "", values[i], sizeof values[i], kSettingsFile);
                texts[i] = {true, std::string_view(values[i], n)};
                break;
            }
            at += static_cast<DWORD>(name.size()) + 1;
        }
    }
    return ParsePolicy(texts);
}

} // namespace qvl
