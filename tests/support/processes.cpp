#include "support/processes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>

#include "support/files.h"
#include "testpaths.h"

namespace qvltest {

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
    // Under load Wine now and then fails to start a program (about once in
    // a thousand starts of the long power-cut sweeps); a second attempt a
    // moment later starts it.
    BOOL started = FALSE;
    DWORD error = NO_ERROR;
    for (int attempt = 0; attempt < 2 && !started; ++attempt) {
        if (attempt > 0) Sleep(200);
        started = CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi_);
        if (!started) error = GetLastError();
    }
    EXPECT_TRUE(started) << "cannot start " << commandLine << " (error " << error << ")";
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

int RunPeer(const std::string& path, const std::string& userId, const std::string& action, const std::string& value) {
    Child peer(std::string("\"") + kPeerPath + "\" \"" + path + "\" \"" + userId + "\" " + action + " \"" + value +
               "\"");
    return peer.Wait();
}

} // namespace qvltest
