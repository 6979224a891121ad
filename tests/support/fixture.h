// Test fixtures: scratch folders, user files written with the project's own
// record code, the settings file, and the built DLL loaded afresh.
#pragma once
#include <windows.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "userstore/userrec.h"

namespace qvltest {

// A plain record with the given texts and all times 0.
qvl::UserRec MakeRec(const char* userId, const char* password,
                     std::initializer_list<const char*> keys = {});

// n accounts U00000, U00001, ..., each holding the key KEY and with a
// lastLogin of its own, so that each is scrambled with a keystream of its own.
std::vector<qvl::UserRec> NumberedRecs(std::size_t n);

// A fresh, empty folder for the running test (Windows path, ending in "\").
std::string ScratchDir();

std::string ReadBytes(const std::string& path);            // "" when absent
void WriteBytes(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);

// Records scrambled as the library stores them; the reader ignores a short tail.
std::string ScrambledBytes(const std::vector<qvl::UserRec>& recs);
void WriteUserFile(const std::string& path, const std::vector<qvl::UserRec>& recs);
std::vector<qvl::UserRec> ReadUserFile(const std::string& path);
std::string PlainBytes(const qvl::UserRec& rec);

// The account userId among the records (AccountSieve), as a sign-in finds
// it; null when there is none.
const qvl::UserRec* FirstWithId(const std::vector<qvl::UserRec>& recs, std::string_view userId);

// Equal byte strings; otherwise says where they first differ (and leaves the
// bytes themselves out of the message).
::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected);

// The Windows directory, with its settings file and default user file.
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

// Writes the settings file, runs the library's load-time work (load()), and
// puts nothing back: the library reads its settings only once.
template <class F>
void WithSettings(const char* settingsContents, F load) {
    SharedLock lock(kSettingsLock);
    if (settingsContents)
        WriteBytes(SettingsFilePath(), settingsContents);
    else
        DeleteFileA(SettingsFilePath().c_str());
    load();
}

// The deliverable DLL, loaded with LoadLibraryA under the given settings.
class Library {
public:
    explicit Library(const char* settingsContents);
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

// Another process holds the file exclusively from construction for holdMs.
class FileHolder {
public:
    FileHolder(const std::string& path, DWORD holdMs);
    ~FileHolder(); // ends the holder if it still runs
    bool Done(DWORD timeoutMs) const; // the holder has let go and ended
    void Kill(); // ends it at once, as a crash would, and returns once it is gone
    FileHolder(const FileHolder&) = delete;
    FileHolder& operator=(const FileHolder&) = delete;

private:
    PROCESS_INFORMATION pi_{};
};

} // namespace qvltest

namespace qvltest {

// A folder on a small file system of this test's own, or "" when none could be
// mounted (the test should skip). Fill it with FillDisk.
std::string SmallFileSystem(const char* name);

// Writes a filler file until the file system has no room left.
void FillDisk(const std::string& dir);

} // namespace qvltest

namespace qvltest {

// A top-level window standing for the application's own, created on the
// test's thread at the given screen rectangle.
class AppWindow {
public:
    AppWindow(int x, int y, int width, int height);
    ~AppWindow();
    AppWindow(const AppWindow&) = delete;
    AppWindow& operator=(const AppWindow&) = delete;
    HWND hwnd() const { return hwnd_; }

private:
    HWND hwnd_ = nullptr;
};

// Writes ten whole records (USER0 to USER9), then only the first 96 bytes of
// `last` (its user ID among them), and extends the file past the next
// 4096-byte page without writing it: on a file system that is then filled,
// `last` can be found but not written back, because its second half needs a
// page the disk lacks.
void WriteUserFileWithUnallocatedRecord(const std::string& path, const qvl::UserRec& last);

} // namespace qvltest

namespace qvltest {

// What a child reads and where its messages go.
struct ChildIo {
    std::optional<std::string> input; // its standard input: these bytes, then the end; none: the test's own
    bool separateErrors = false;      // standard error to a file of its own (Errors()), not into Output()
};

// A helper program of the tests in a process of its own: the command line
// starts with its Windows path. Its standard output goes to a file of its own.
class Child {
public:
    explicit Child(std::string commandLine, const ChildIo& io = {});
    ~Child(); // ends it if it still runs
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Its exit code once it has ended; -1 when it did not end in time (it is
    // then ended) or could not be started.
    int Wait(DWORD timeoutMs = 60000);
    std::string Output() const; // what it wrote so far
    std::string Errors() const; // what it wrote to standard error, with separateErrors

    bool Ended() const; // it has ended, or never started
    // Ends it at once, wherever it is, as a crash or the task manager would;
    // returns once it is gone. False when it had already ended by itself.
    bool Kill();

private:
    PROCESS_INFORMATION pi_{};
    std::string outputPath_;
    std::string errorsPath_;
};

// The parts of a helper's argument between the separators.
std::vector<std::string> Split(const std::string& text, char at);

// The start line of helper processes meant to run at the same moment: the
// test hands name() to each, waits until they are ready and opens the gate;
// each helper calls WaitAtGate(name) when it is about to begin.
class StartGate {
public:
    StartGate();
    ~StartGate();
    StartGate(const StartGate&) = delete;
    StartGate& operator=(const StartGate&) = delete;
    const std::string& name() const { return name_; }
    bool WaitReady(int helpers, DWORD timeoutMs = 60000); // false when they did not all come in time
    void Open();

private:
    std::string name_;
    HANDLE ready_ = nullptr;
    HANDLE go_ = nullptr;
};
void WaitAtGate(const std::string& name); // "-": no gate, go at once

// Another process changes one field of one account (see support/peer.cpp) and
// ends; returns its exit code, 0 on success.
int RunPeer(const std::string& path, const std::string& userId, const std::string& action,
            const std::string& value);

} // namespace qvltest
