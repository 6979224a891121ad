// A program of the MSVC ABI (tests/kit/msvcapp.c: clang, lld-link, no SDK, no
// C runtime) linked against Qvl32.lib runs beside the DLL and asks it about a
// user file prepared here. QVL_MSVC_APP names another build of it to run (the
// release package's test uses it for the kit it unpacked).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>

#include "qvl32.h"
#include "support/driver.h"
#include "support/files.h"
#include "support/library.h"
#include "support/records.h"
#include "kitpaths.h"

using namespace qvltest;

namespace {

struct ProgramRun {
    DWORD exitCode = 0;
    std::string output;
};

// Runs `exe` in its own folder, where Qvl32.dll lies beside it, and collects
// what it writes to standard output.
::testing::AssertionResult RunCollecting(const std::string& exe, ProgramRun* run) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return ::testing::AssertionFailure() << "no pipe";
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd;
    si.hStdError = writeEnd;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi{};
    const std::string dir = exe.substr(0, exe.find_last_of('\\') + 1);
    std::string cmd = "\"" + exe + "\"";
    const BOOL started =
        CreateProcessA(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, dir.c_str(), &si, &pi);
    const DWORD error = GetLastError();
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        return ::testing::AssertionFailure() << "cannot start " << exe << ": error " << error;
    }
    char buf[512];
    DWORD got = 0;
    while (ReadFile(readEnd, buf, sizeof buf, &got, nullptr) && got > 0) run->output.append(buf, got);
    CloseHandle(readEnd);
    const bool ended = WaitForSingleObject(pi.hProcess, kWaitMs) == WAIT_OBJECT_0;
    if (!ended) TerminateProcess(pi.hProcess, 99);
    GetExitCodeProcess(pi.hProcess, &run->exitCode);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    if (!ended) return ::testing::AssertionFailure() << exe << " did not end; it wrote:\n" << run->output;
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(MsvcAbiProgram, LinksAgainstQvl32LibAndGetsRealAnswers) {
    const char* other = std::getenv("QVL_MSVC_APP");
    const std::string exe = other && *other ? other : kMsvcAppPath;
    const std::string users = ScratchDir() + "users.dat";
    WriteUserFile(users,
                  {MakeRec("ALICE", "SECRET1", {"BACKUP", "RESTORE"}), MakeRec("BOB", "SECRET2", {"EDIT RECORD"})});

    // The program's Qvl32.dll reads the settings file when the program starts.
    SharedLock settings(kSettingsLock);
    WriteBytes(SettingsFilePath(), SettingsNaming(users));
    ProgramRun run;
    ASSERT_TRUE(RunCollecting(exe, &run));
    EXPECT_EQ(run.exitCode, 0u) << "wrong answers; the program wrote:\n" << run.output;
    EXPECT_EQ(run.output,
              "QvlTestKeys(\"alice\", \" backup , Restore\") = 1, mask 3: right\r\n"
              "QvlTestKeys(\"ALICE\", \"RESTORE,EDIT RECORD\") = 0, mask 1: right\r\n"
              "QvlTestKeys(\"Bob\", \"edit record\") = 1: right\r\n"
              "QvlTestKeys(\"NOBODY\", \"BACKUP\") = 0, mask 0: right\r\n"
              "QvlQueryKeys(\"alice\", \" backup , Restore\", 1000) = 1, mask 3: right\r\n"
              "QvlQueryKeys(\"ALICE\", \"RESTORE,EDIT RECORD\", 1000) = 0, mask 1: right\r\n"
              "QvlQueryKeys(\"Bob\", \"edit record\", 1000) = 1: right\r\n"
              "QvlQueryKeys(\"NOBODY\", \"BACKUP\", 1000) = -1, mask 0: right\r\n"
              "QvlVersion() = " QVL32_VERSION_STRING "\r\n");
}
