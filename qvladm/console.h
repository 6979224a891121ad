// The console side of qvladm: its face of the user file, the messages on
// standard error, and the reading of user IDs and passwords. Win32.
#pragma once
#include <cstddef>
#include <cstdint>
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

// "qvladm: TEXT" and a line end on standard error, at once (what standard
// output has gathered is written first, so that the two keep their order).
void PrintError(std::string_view text);

// The bytes 0x80 to 0x9F that the ANSI code page maps to C1 controls (or
// to nothing), as render.h's SetC1Controls takes them; none in a code page
// of two-byte characters, where they may begin a character.
std::uint32_t AnsiC1Controls() noexcept;

// With -q, notes and confirmations are left out; errors are always told.
void SetQuiet(bool quiet) noexcept;

// A confirmation or a note, as PrintError writes it; nothing with -q.
void PrintNote(std::string_view text);

// The encoding of what is written to standard output: the ANSI code page
// (the default) or UTF-8 (JSON). A console is given the characters it means.
enum class OutputText { Ansi, Utf8 };
void SetOutputText(OutputText text) noexcept;

// Gathers text for standard output and writes it in blocks of whole lines,
// each block one WriteConsoleW on a console and one WriteFile on anything
// else (a file, a pipe, NUL), each line ending in CR LF as the C runtime's
// text mode writes it. false once a write has failed.
bool PrintOut(std::string_view text);

// Writes what PrintOut has gathered; false when any write of standard output
// has failed.
bool FlushOut();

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
// nothing behind the line feed consumed. false when it cannot be read, and
// when the line holds a NUL byte (*nul then true; buf empty): read as a C
// text it would end there and be another text than the one given.
bool ReadStdinLine(char* buf, std::size_t size, bool* nul = nullptr) noexcept;

} // namespace qvladm
