#include "support/fixture.h"

#include <atomic>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "testpaths.h"
#include "userstore/accounts.h"
#include "userstore/text.h"

namespace qvltest {

qvl::UserRec MakeRec(const char* userId, const char* password, std::initializer_list<const char*> keys) {
    qvl::UserRec rec{};
    qvl::SetField(rec.userId, userId);
    qvl::SetField(rec.password, password);
    std::size_t slot = 0;
    for (const char* k : keys) qvl::SetField(rec.keys[slot++], k);
    return rec;
}

std::vector<qvl::UserRec> NumberedRecs(std::size_t n) {
    std::vector<qvl::UserRec> recs;
    for (std::size_t i = 0; i < n; ++i) {
        char id[12];
        std::snprintf(id, sizeof id, "U%05u", static_cast<unsigned>(i));
        recs.push_back(MakeRec(id, "PW", {"KEY"}));
        recs.back().lastLogin = static_cast<std::int32_t>(1000 + i * 7919);
    }
    return recs;
}

namespace {

void RemoveTree(const std::string& dir) {
    WIN32_FIND_DATAA fd;
    const HANDLE h = FindFirstFileA((dir + "*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = fd.cFileName;
            if (name == "." || name == "..") continue;
            const std::string full = dir + name;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(full + "\\");
            } else {
                SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(full.c_str());
            }
        } while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    RemoveDirectoryA(dir.c_str());
}

} // namespace

std::string ScratchDir() {
    // One folder per test, emptied at the test's first call.
    static std::string made;
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "test";
    for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c)) && c != '.') c = '_';
    const std::string dir = std::string(temp) + "qvl-" + std::to_string(GetCurrentProcessId()) + "-" + name + "\\";
    if (made != dir) {
        RemoveTree(dir);
        CreateDirectoryA(dir.c_str(), nullptr);
        made = dir;
    }
    return dir;
}

std::string ReadBytes(const std::string& path) {
    const HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    std::string out;
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
    CloseHandle(h);
    return out;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    const HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << "cannot write " << path << ": error " << GetLastError();
    DWORD written = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
    ASSERT_EQ(written, bytes.size());
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string PlainBytes(const qvl::UserRec& rec) {
    return std::string(reinterpret_cast<const char*>(&rec), sizeof rec);
}

::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    return ::testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                         << " were expected; first difference at offset " << at << " (record "
                                         << at / sizeof(qvl::UserRec) << ", byte " << at % sizeof(qvl::UserRec)
                                         << ")";
}

std::string ScrambledBytes(const std::vector<qvl::UserRec>& recs) {
    std::string out;
    for (qvl::UserRec rec : recs) {
        qvl::ScrambleUserRec(rec);
        out += PlainBytes(rec);
    }
    return out;
}

void WriteUserFile(const std::string& path, const std::vector<qvl::UserRec>& recs) {
    WriteBytes(path, ScrambledBytes(recs));
}

std::vector<qvl::UserRec> ReadUserFile(const std::string& path) {
    const std::string bytes = ReadBytes(path);
    std::vector<qvl::UserRec> recs;
    for (std::size_t at = 0; at + sizeof(qvl::UserRec) <= bytes.size(); at += sizeof(qvl::UserRec)) {
        qvl::UserRec rec;
        std::memcpy(&rec, bytes.data() + at, sizeof rec);
        qvl::ScrambleUserRec(rec);
        recs.push_back(rec);
    }
    return recs;
}

const qvl::UserRec* FirstWithId(const std::vector<qvl::UserRec>& recs, std::string_view userId) {
    qvl::AccountSieve sieve;
    for (const qvl::UserRec& r : recs)
        if (sieve.IsAccount(r) && qvl::SameText(qvl::FieldText(r.userId), userId)) return &r;
    return nullptr;
}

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

Library::Library(const char* settingsContents) {
    WithSettings(settingsContents, [&] { module_ = LoadLibraryA(kQvlDllPath); });
    EXPECT_NE(module_, nullptr) << "LoadLibraryA(" << kQvlDllPath << ") failed: " << GetLastError();
}

Library::~Library() {
    if (module_) FreeLibrary(module_);
}

FileHolder::FileHolder(const std::string& path, DWORD holdMs) {
    // The helper signals this event once it holds the file.
    const HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetHandleInformation(ready, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    std::string cmd = std::string("\"") + kHoldFilePath + "\" \"" + path + "\" " + std::to_string(holdMs) + " " +
                      std::to_string(reinterpret_cast<std::uintptr_t>(ready));
    STARTUPINFOA si{};
    si.cb = sizeof si;
    const BOOL started = CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi_);
    EXPECT_TRUE(started) << "cannot start " << cmd;
    if (started) {
        const HANDLE waits[] = {ready, pi_.hProcess};
        EXPECT_EQ(WaitForMultipleObjects(2, waits, FALSE, 15000), WAIT_OBJECT_0)
            << "the holder did not get hold of " << path;
    }
    CloseHandle(ready);
}

bool FileHolder::Done(DWORD timeoutMs) const {
    return !pi_.hProcess || WaitForSingleObject(pi_.hProcess, timeoutMs) == WAIT_OBJECT_0;
}

void FileHolder::Kill() {
    if (!pi_.hProcess) return;
    TerminateProcess(pi_.hProcess, 99);
    WaitForSingleObject(pi_.hProcess, INFINITE);
}

FileHolder::~FileHolder() {
    if (!pi_.hProcess) return;
    if (!Done(0)) TerminateProcess(pi_.hProcess, 0);
    WaitForSingleObject(pi_.hProcess, INFINITE);
    CloseHandle(pi_.hProcess);
    CloseHandle(pi_.hThread);
}

} // namespace qvltest

namespace qvltest {

std::string SmallFileSystem(const char* name) {
    const std::string dir = std::string(kSmallFsPath) + name + "\\";
    return Exists(dir + "qvl-small-fs") ? dir : std::string();
}

void FillDisk(const std::string& dir) {
    const HANDLE h = CreateFileA((dir + "filler").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    static const char chunk[4096] = {};
    DWORD written = 0;
    while (WriteFile(h, chunk, sizeof chunk, &written, nullptr) && written == sizeof chunk) {}
    while (WriteFile(h, chunk, 1, &written, nullptr) && written == 1) {}
    CloseHandle(h);
}

} // namespace qvltest

namespace qvltest {

AppWindow::AppWindow(int x, int y, int width, int height) {
    static const ATOM cls = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "QvlTestApp";
        return RegisterClassA(&wc);
    }();
    hwnd_ = CreateWindowExA(0, MAKEINTATOM(cls), "Test application", WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, y, width,
                            height, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    EXPECT_NE(hwnd_, nullptr);
}

AppWindow::~AppWindow() {
    if (hwnd_) DestroyWindow(hwnd_);
}

void WriteUserFileWithUnallocatedRecord(const std::string& path, const qvl::UserRec& last) {
    std::vector<qvl::UserRec> ten;
    for (int i = 0; i < 10; ++i) ten.push_back(MakeRec(("USER" + std::to_string(i)).c_str(), "PW"));
    WriteBytes(path, ScrambledBytes(ten) + ScrambledBytes({last}).substr(0, 96));
    const HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Wine extends a file by writing its last byte: that allocates only the
    // page of the new end, leaving the page after the first one unallocated.
    SetFilePointer(h, 8192 + 400, nullptr, FILE_BEGIN);
    SetEndOfFile(h);
    CloseHandle(h);
}

} // namespace qvltest

namespace qvltest {

namespace {

HANDLE InheritedFile(const std::string& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileA(path.c_str(), access, FILE_SHARE_READ, &inherit, disposition, 0, nullptr);
}

} // namespace

Child::Child(std::string commandLine, const ChildIo& io) {
    static std::atomic<int> count{0};
    const std::string base = ScratchDir() + "child" + std::to_string(count++);
    outputPath_ = base + ".out";
    const HANDLE out = InheritedFile(outputPath_, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE err = out, in = GetStdHandle(STD_INPUT_HANDLE);
    if (io.separateErrors) {
        errorsPath_ = base + ".err";
        err = InheritedFile(errorsPath_, GENERIC_WRITE, CREATE_ALWAYS);
    }
    if (io.input) {
        WriteBytes(base + ".in", *io.input);
        in = InheritedFile(base + ".in", GENERIC_READ, OPEN_EXISTING);
    }
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = out;
    si.hStdError = err;
    si.hStdInput = in;
    const BOOL started =
        CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi_);
    EXPECT_TRUE(started) << "cannot start " << commandLine;
    // The child has its copies; the test's own standard input stays open.
    auto close = [](HANDLE h) {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    };
    close(out);
    if (err != out) close(err);
    if (io.input) close(in);
}

int Child::Wait(DWORD timeoutMs) {
    if (!pi_.hProcess) return -1;
    if (WaitForSingleObject(pi_.hProcess, timeoutMs) != WAIT_OBJECT_0) {
        TerminateProcess(pi_.hProcess, 99);
        WaitForSingleObject(pi_.hProcess, INFINITE);
        return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(pi_.hProcess, &code);
    return static_cast<int>(code);
}

std::string Child::Output() const { return ReadBytes(outputPath_); }

std::string Child::Errors() const { return errorsPath_.empty() ? std::string() : ReadBytes(errorsPath_); }

bool Child::Ended() const { return !pi_.hProcess || WaitForSingleObject(pi_.hProcess, 0) == WAIT_OBJECT_0; }

bool Child::Kill() {
    if (Ended()) return false;
    const bool killed = TerminateProcess(pi_.hProcess, 99) != 0;
    WaitForSingleObject(pi_.hProcess, INFINITE);
    return killed;
}

std::vector<std::string> Split(const std::string& text, char at) {
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == at)
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

StartGate::StartGate() {
    static std::atomic<int> count{0};
    name_ = "QuorvelGate-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(count++);
    ready_ = CreateSemaphoreA(nullptr, 0, 1000, (name_ + ".ready").c_str());
    go_ = CreateEventA(nullptr, TRUE, FALSE, (name_ + ".go").c_str());
}

StartGate::~StartGate() {
    Open(); // nobody waits for ever at a gate its test has given up on
    CloseHandle(ready_);
    CloseHandle(go_);
}

bool StartGate::WaitReady(int helpers, DWORD timeoutMs) {
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    for (int i = 0; i < helpers; ++i) {
        const ULONGLONG now = GetTickCount64();
        if (WaitForSingleObject(ready_, now < end ? static_cast<DWORD>(end - now) : 0) != WAIT_OBJECT_0) return false;
    }
    return true;
}

void StartGate::Open() { SetEvent(go_); }

void WaitAtGate(const std::string& name) {
    if (name == "-") return;
    const HANDLE ready = OpenSemaphoreA(SEMAPHORE_MODIFY_STATE, FALSE, (name + ".ready").c_str());
    const HANDLE go = OpenEventA(SYNCHRONIZE, FALSE, (name + ".go").c_str());
    if (ready) ReleaseSemaphore(ready, 1, nullptr);
    if (go) WaitForSingleObject(go, 60000);
    if (ready) CloseHandle(ready);
    if (go) CloseHandle(go);
}

Child::~Child() {
    if (!pi_.hProcess) return;
    if (WaitForSingleObject(pi_.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(pi_.hProcess, 99);
    WaitForSingleObject(pi_.hProcess, INFINITE);
    CloseHandle(pi_.hProcess);
    CloseHandle(pi_.hThread);
}

int RunPeer(const std::string& path, const std::string& userId, const std::string& action,
            const std::string& value) {
    Child peer(std::string("\"") + kPeerPath + "\" \"" + path + "\" \"" + userId + "\" " + action + " \"" +
               value + "\"");
    return peer.Wait();
}

} // namespace qvltest
