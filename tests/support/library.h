// The Windows directory with its settings file and default user file, and
// the built DLL loaded afresh under given settings.
#pragma once
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

namespace qvltest {

std::string WindowsDir();          // "C:\windows\" (with the backslash)
std::string SettingsFilePath();    // ...\QVL32.INI
std::string DefaultUserFilePath(); // ...\QVL32.DAT

// Serialises, across the test processes that run side by side, everything
// that reads or writes the one settings file of the Wine prefix, and, when
// asked, the default user file in the Windows directory.
class SharedLock {
public:
    explicit SharedLock(const char* name);
    ~SharedLock();
    SharedLock(const SharedLock&) = delete;
    SharedLock& operator=(const SharedLock&) = delete;

private:
    HANDLE mutex_;
};
inline constexpr char kSettingsLock[] = "QuorvelTestSettings";
inline constexpr char kDefaultUserFileLock[] = "QuorvelTestDefaultUserFile";

// Settings file contents. kNoSettingsFile removes the file.
inline constexpr const char* kNoSettingsFile = nullptr;
std::string SettingsNaming(const std::string& userFile); // "[Quorvel]\r\nUserFile=..."

// Writes (or removes) the settings file.
void WriteSettingsFile(const char* settingsContents);

// Writes the settings file, runs the library's load-time work (load()), and
// puts nothing back: the library reads its settings only once.
template <class F>
void WithSettings(const char* settingsContents, F load) {
    SharedLock lock(kSettingsLock);
    WriteSettingsFile(settingsContents);
    load();
}

// The same for settings that set policies, which qvladm reads too, whatever
// user file it is given: the settings file is removed again before the lock
// is let go, so that no other test, and no qvladm that one runs (under the
// same lock), ever reads them. run() may start programs that read them.
template <class F>
void WithPolicies(const std::string& settingsContents, F run) {
    SharedLock lock(kSettingsLock);
    WriteSettingsFile(settingsContents.c_str());
    run();
    WriteSettingsFile(nullptr);
}

// The deliverable DLL (or another build of it, by its Windows path), loaded
// with LoadLibraryA under the given settings.
class Library {
public:
    explicit Library(const char* settingsContents);
    Library(const char* settingsContents, const char* dllPath);
    // Loaded under settings that set policies (WithPolicies).
    struct Policies {};
    Library(const std::string& settingsContents, Policies);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    HMODULE module() const { return module_; }
    template <class Fn>
    Fn Export(const char* name) const {
        return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
    }

private:
    HMODULE module_ = nullptr;
};

// Points the module's import of `function` from `dll` (by name, as its import
// table names them) at `hook`; returns what the slot held, or null when the
// module imports no such function.
void* RedirectImport(HMODULE module, const char* dll, const char* function, void* hook);

} // namespace qvltest
