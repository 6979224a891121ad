#include "qvladm/console.h"

#include <windows.h>

#include <algorithm>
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

namespace {

// One standard handle, written in blocks. The C runtime's stream is not used:
// to a character device it may go out a character a call, and a console (or
// NUL) then costs a system call, and a redraw, per byte.
class OutputHandle {
public:
    explicit OutputHandle(DWORD which) : which_(which) {}

    void Add(std::string_view text) {
        for (char c : text) {
            if (c == '\n') pending_ += '\r';
            pending_ += c;
        }
        // Whole lines only: a character of several bytes is never cut.
        if (pending_.size() >= kBlock) {
            const std::size_t end = pending_.rfind('\n') + 1;
            if (end != 0) Write(end);
        }
    }

    bool Flush() {
        if (!pending_.empty()) Write(pending_.size());
        return !failed_;
    }

    bool Failed() const noexcept { return failed_; }
    void SetText(OutputText text) noexcept { text_ = text; }

private:
    static constexpr std::size_t kBlock = 64 * 1024;

    void Write(std::size_t n) {
        if (!failed_) failed_ = !(IsConsole() ? ToConsole(n) : ToFile(n));
        pending_.erase(0, n);
    }

    bool IsConsole() {
        if (!known_) {
            handle_ = GetStdHandle(which_);
            DWORD mode = 0;
            console_ = handle_ && handle_ != INVALID_HANDLE_VALUE && GetFileType(handle_) == FILE_TYPE_CHAR &&
                       GetConsoleMode(handle_, &mode);
            known_ = true;
        }
        return console_;
    }

    bool ToFile(std::size_t n) {
        if (!handle_ || handle_ == INVALID_HANDLE_VALUE) return false;
        for (std::size_t done = 0; done < n;) {
            DWORD wrote = 0;
            if (!WriteFile(handle_, pending_.data() + done, static_cast<DWORD>(n - done), &wrote, nullptr) ||
                wrote == 0)
                return false;
            done += wrote;
        }
        return true;
    }

    bool ToConsole(std::size_t n) {
        const UINT codePage = text_ == OutputText::Utf8 ? CP_UTF8 : CP_ACP;
        const int chars = MultiByteToWideChar(codePage, 0, pending_.data(), static_cast<int>(n), nullptr, 0);
        if (chars <= 0) return false;
        std::wstring wide(static_cast<std::size_t>(chars), L'\0');
        MultiByteToWideChar(codePage, 0, pending_.data(), static_cast<int>(n), wide.data(), chars);
        // Older consoles refuse a single write of 64 KiB or more.
        constexpr std::size_t kConsoleChunk = 8 * 1024;
        for (std::size_t done = 0; done < wide.size();) {
            std::size_t count = std::min(kConsoleChunk, wide.size() - done);
            if (done + count < wide.size() && IS_HIGH_SURROGATE(wide[done + count - 1])) --count;
            DWORD wrote = 0;
            if (!WriteConsoleW(handle_, wide.data() + done, static_cast<DWORD>(count), &wrote, nullptr) || wrote == 0)
                return false;
            done += wrote;
        }
        return true;
    }

    const DWORD which_;
    HANDLE handle_ = nullptr;
    bool known_ = false, console_ = false, failed_ = false;
    OutputText text_ = OutputText::Ansi;
    std::string pending_;
};

OutputHandle g_out(STD_OUTPUT_HANDLE);
OutputHandle g_err(STD_ERROR_HANDLE);
bool g_quiet = false;

} // namespace

void PrintError(std::string_view text) {
    try {
        g_out.Flush();
        std::string line = "qvladm: ";
        line.append(text.data(), text.size());
        line += '\n';
        g_err.Add(line);
        g_err.Flush();
    } catch (...) {
        // No memory for the line: the message still goes out, through the
        // C runtime's own unbuffered stream.
        std::fputs("qvladm: ", stderr);
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fputs("\n", stderr);
    }
}

std::uint32_t AnsiC1Controls() noexcept {
    CPINFO info{};
    if (GetCPInfo(CP_ACP, &info) && info.MaxCharSize > 1) return 0;
    std::uint32_t controls = 0;
    for (unsigned i = 0; i < 32; ++i) {
        const char byte = static_cast<char>(0x80 + i);
        wchar_t wide = 0;
        if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, &byte, 1, &wide, 1) != 1 ||
            (wide >= 0x80 && wide <= 0x9F))
            controls |= 1u << i;
    }
    return controls;
}

void SetQuiet(bool quiet) noexcept { g_quiet = quiet; }

void PrintNote(std::string_view text) {
    if (!g_quiet) PrintError(text);
}

void SetOutputText(OutputText text) noexcept { g_out.SetText(text); }

bool PrintOut(std::string_view text) {
    g_out.Add(text);
    return !g_out.Failed();
}

bool FlushOut() { return g_out.Flush(); }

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

bool ReadStdinLine(char* buf, std::size_t size, bool* nul) noexcept {
    buf[0] = '\0';
    if (nul) *nul = false;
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
        if (c == '\0') {
            qvl::WipeBytes(buf, size);
            if (nul) *nul = true;
            return false;
        }
        if (n < size - 1) buf[n++] = c;
        qvl::WipeBytes(&c, sizeof c);
    }
    if (n > 0 && buf[n - 1] == '\r') --n;
    buf[n] = '\0';
    return true;
}

} // namespace qvladm
