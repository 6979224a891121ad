#include "support/library.h"

#include "support/files.h"
#include "testpaths.h"

namespace qvltest {

std::string WindowsDir() {
    char dir[MAX_PATH];
    GetWindowsDirectoryA(dir, sizeof dir);
    std::string s = dir;
    if (s.empty() || s.back() != '\\') s += '\\';
    return s;
}

std::string SettingsFilePath() { return WindowsDir() + "QVL32.INI"; }
std::string DefaultUserFilePath() { return WindowsDir() + "QVL32.DAT"; }

std::string SettingsNaming(const std::string& userFile) {
    return "[Quorvel]\r\nUserFile=" + userFile + "\r\n";
}

SharedLock::SharedLock(const char* name) : mutex_(CreateMutexA(nullptr, FALSE, name)) {
    // An abandoned mutex (a crashed test) still hands over ownership.
    WaitForSingleObject(mutex_, INFINITE);
}

SharedLock::~SharedLock() {
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
}

void WriteSettingsFile(const char* settingsContents) {
    if (settingsContents)
        WriteBytes(SettingsFilePath(), settingsContents);
    else
        DeleteFileA(SettingsFilePath().c_str());
}

Library::Library(const char* settingsContents) : Library(settingsContents, kQvlDllPath) {}

Library::Library(const char* settingsContents, const char* dllPath) {
    WithSettings(settingsContents, [&] { module_ = LoadLibraryA(dllPath); });
    EXPECT_NE(module_, nullptr) << "LoadLibraryA(" << dllPath << ") failed: " << GetLastError();
}

Library::Library(const std::string& settingsContents, Policies) {
    WithPolicies(settingsContents, [&] { module_ = LoadLibraryA(kQvlDllPath); });
    EXPECT_NE(module_, nullptr) << "LoadLibraryA(" << kQvlDllPath << ") failed: " << GetLastError();
}

Library::~Library() {
    if (module_) FreeLibrary(module_);
}

} // namespace qvltest
