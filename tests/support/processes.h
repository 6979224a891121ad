// Other processes of the tests: a holder of the user file, helper programs
// run as children, the start line of helpers meant to run at once, and the
// peer that changes one field of an account.
#pragma once
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace qvltest {

// Another process holds the file exclusively from construction for holdMs.
class FileHolder {
public:
    FileHolder(const std::string& path, DWORD holdMs);
    ~FileHolder();                    // ends the holder if it still runs
    bool Done(DWORD timeoutMs) const; // the holder has let go and ended
    void Kill();                      // ends it at once, as a crash would, and returns once it is gone
    FileHolder(const FileHolder&) = delete;
    FileHolder& operator=(const FileHolder&) = delete;

private:
    PROCESS_INFORMATION pi_{};
};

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
int RunPeer(const std::string& path, const std::string& userId, const std::string& action, const std::string& value);

} // namespace qvltest
