#include "userstore/process.h"

#include <string_view>

#include "userstore/cng.h"
#include "userstore/userpath.h"

namespace qvl {
namespace {

char g_userFilePath[kMaxUserFilePath + 1]; // empty means no usable path
UserFileFace* g_face = nullptr;            // null: the silent face
bool g_protectPasswords = false;
LibraryState g_library;

} // namespace

void ResolveUserFilePath() noexcept {
    // One byte more than a path may use, so that a value too long to be a
    // path can be told apart from one that just fits.
    char setting[kMaxUserFilePath + 2];
    const DWORD settingLen =
        GetPrivateProfileStringA(kSettingsSection, kSettingsKey, "", setting, sizeof setting, kSettingsFile);
    char windowsDir[kMaxUserFilePath + 1];
    UINT dirLen = 0;
    if (settingLen == 0) {
        dirLen = GetWindowsDirectoryA(windowsDir, sizeof windowsDir);
        if (dirLen >= sizeof windowsDir) dirLen = 0; // too long: unknown
    }
    ComposeUserFilePath(std::string_view(setting, settingLen), std::string_view(windowsDir, dirLen), g_userFilePath);
}

const char* UserFilePath() noexcept { return g_userFilePath; }

bool SetUserFilePath(const char* path) noexcept {
    const std::string_view given(path);
    // The settings value takes the same way: used as written, never cut.
    return !given.empty() && ComposeUserFilePath(given, {}, g_userFilePath);
}

void SetProtectPasswords(bool on) noexcept { g_protectPasswords = on; }

PasswordPolicy ProcessPasswordPolicy() noexcept { return {g_protectPasswords, &SystemDeriver()}; }

void SetUserFileFace(UserFileFace* face) noexcept { g_face = face; }
UserFileFace& ProcessFace() noexcept { return g_face ? *g_face : SilentFace(); }

UserFile ProcessUserFile(UserFileFace& face) noexcept {
    UserFile file(g_userFilePath, face);
    file.UsePasswords(ProcessPasswordPolicy());
    return file;
}

UserFile ProcessUserFile() noexcept { return ProcessUserFile(ProcessFace()); }

LibraryState& Library() noexcept { return g_library; }

} // namespace qvl
