#include "qvladm/console.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "qvladm/cli.h"
#include "qvladm/render.h"
#include "userstore/catalogue.h"
#include "userstore/lockwait.h"
#include "userstore/userpath.h"
#include "userstore/wipe.h"

namespace qvladm {

void ConsoleFace::FileError(const char* path, unsigned long systemError) noexcept {
    try {
        std::string text(qvl::WithoutStop(qvl::kUserFileError));
        if (!path || !path[0])
            text +=
                ": there is no usable path for it (at most " + std::to_string(qvl::kMaxUserFilePath) + " characters)";
        else
            text += ": " + QuotedPath(path);
        if (systemError != 0)
            text += ": " + SystemMessage(systemError) + " (error " + std::to_string(systemError) + ")";
        PrintError(text);
    } catch (...) {
        PrintError(qvl::kUserFileError);
    }
}

bool ConsoleFace::RetryLocked(const char* path) noexcept {
    try {
        PrintError(std::string(qvl::WithoutStop(qvl::kUserFileLocked)) + ": " + QuotedPath(path) +
                   " has been held by another program for " + std::to_string(qvl::LockWait::kWindowSeconds) +
                   " seconds; nothing was changed");
    } catch (...) {
        PrintError(qvl::kUserFileLocked);
    }
    return false; // nobody to ask: the exit status says it
}

void PrintError(std::string_view text) {
    std::fputs("qvladm: ", stderr);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputs("\n", stderr);
    std::fflush(stderr);
}

bool PrintOut(std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && !std::ferror(stdout);
}

std::string SystemMessage(unsigned long error) {
    char text[512] = "";
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                   sizeof text, nullptr);
    std::string out(text, n);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    return out.empty() ? "unknown error" : out;
}

bool StdinIsConsole() noexcept {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

namespace {

// While echo is off, the console's mode as it was, for a Ctrl+C to put back
// before the process ends: a terminal left without echo is unusable.
struct SavedMode {
    std::atomic<HANDLE> console{nullptr};
    std::atomic<DWORD> mode{0};
};
SavedMode g_saved;

BOOL WINAPI RestoreOnBreak(DWORD) {
    if (const HANDLE in = g_saved.console.load()) SetConsoleMode(in, g_saved.mode.load());
    return FALSE; // and end the process as usual
}

// Copies a line without its end into buf: at most size-1 characters.
void TakeLine(const char* line, std::size_t n, char* buf, std::size_t size) noexcept {
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) --n;
    if (n > size - 1) n = size - 1;
    std::memcpy(buf, line, n);
    buf[n] = '\0';
}

} // namespace

bool ReadConsoleLine(const char* prompt, bool echo, char* buf, std::size_t size) noexcept {
    buf[0] = '\0';
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(in, &mode)) return false;
    std::fputs(prompt, stderr);
    std::fflush(stderr);

    DWORD reading = mode | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT;
    reading = echo ? reading | ENABLE_ECHO_INPUT : reading & ~static_cast<DWORD>(ENABLE_ECHO_INPUT);
    g_saved.mode = mode;
    g_saved.console = in;
    SetConsoleCtrlHandler(RestoreOnBreak, TRUE);
    SetConsoleMode(in, reading);

    char line[64];
    const qvl::ScopedWipe wipe(line);
    DWORD got = 0;
    bool ok = ReadConsoleA(in, line, sizeof line, &got, nullptr) != 0;
    if (ok) TakeLine(line, got, buf, size);
    // Drop the rest of a line too long for the buffer.
    while (ok && got == sizeof line && line[got - 1] != '\n')
        ok = ReadConsoleA(in, line, sizeof line, &got, nullptr) != 0 && got > 0;

    SetConsoleMode(in, mode);
    g_saved.console = nullptr;
    SetConsoleCtrlHandler(RestoreOnBreak, FALSE);
    if (!echo) std::fputs("\n", stderr); // the line end that was not echoed
    return ok;
}

bool ReadStdinLine(char* buf, std::size_t size) noexcept {
    buf[0] = '\0';
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (in == nullptr || in == INVALID_HANDLE_VALUE) return false;
    // One byte at a time: whatever follows the line stays for others to read,
    // and no copy of the password is left in a buffer of the C runtime.
    std::size_t n = 0;
    for (;;) {
        char c = 0;
        DWORD got = 0;
        if (!ReadFile(in, &c, 1, &got, nullptr)) {
            if (GetLastError() == ERROR_BROKEN_PIPE) break; // the writer has closed: the end
            qvl::WipeBytes(buf, size);
            return false;
        }
        if (got == 0 || c == '\n') break;
        if (n < size - 1) buf[n++] = c;
        qvl::WipeBytes(&c, sizeof c);
    }
    if (n > 0 && buf[n - 1] == '\r') --n;
    buf[n] = '\0';
    return true;
}

} // namespace qvladm
