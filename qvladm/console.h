// The console side of qvladm: its face of the user file, the messages on
// standard error, and the reading of user IDs and passwords. Win32.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "qvladm/cli.h"
#include "userstore/codepage.h"
#include "userstore/fileface.h"
#include "userstore/storeresult.h"

namespace qvladm {

// The command line's face: one line on standard error, no window ever, and a
// locked file given up at once after the store's waiting window.
class ConsoleFace final : public qvl::UserFileFace {
public:
    void FileError(const char* path, unsigned long systemError) noexcept override;
    bool RetryLocked(const char* path) noexcept override;
};

// The exit status of an operation whose file failed (told by the face already).
constexpr int FailureStatus(qvl::StoreResult result) noexcept {
    return result.Is(qvl::StoreStatus::Locked) ? kExitLocked : kExitFileError;
}

// "qvladm: TEXT" and a line end on standard error.
void PrintError(std::string_view text);

// Writes to standard output; false once a write has failed.
bool PrintOut(std::string_view text);

// The text of a Windows error code, without its line end.
std::string SystemMessage(unsigned long error);

using qvl::AnsiToUtf8;

// Whether standard input is a console, where a person can be asked.
bool StdinIsConsole() noexcept;

// Asks on the console (the prompt on standard error) and reads one line into
// buf, without its line end: at most size-1 characters, the rest of a longer
// line dropped; echo off for a password. false when it cannot be read.
bool ReadConsoleLine(const char* prompt, bool echo, char* buf, std::size_t size) noexcept;

// Reads the first line of standard input into buf likewise: bytes up to a
// line feed or the end, a carriage return before the line feed dropped, and
// nothing behind the line feed consumed. false when it cannot be read.
bool ReadStdinLine(char* buf, std::size_t size) noexcept;

} // namespace qvladm
