#include "userstore/fileio.h"

#include "userstore/faults.h"

#ifdef QVL_FAULT_INJECTION
#include <cstdlib>
#include <string>
#include <string_view>

#include "userstore/writefaults.h"
#endif

namespace qvl {
namespace {


#ifdef QVL_FAULT_INJECTION
const char* RoleName(FileRole role) noexcept {
    switch (role) {
    case FileRole::User: return "user";
    case FileRole::Journal: return "journal";
    case FileRole::Fresh: return "new";
    }
    return "?";
}

struct FaultSwitch {
    WriteFaults faults;
    char trace[MAX_PATH] = "";
    FaultSwitch() noexcept {
        char value[64];
        const DWORD n = GetEnvironmentVariableA(kWriteFaultVariable, value, sizeof value);
        if (n > 0 && n < sizeof value) ParseWriteFaults(value, faults);
        if (GetEnvironmentVariableA(kWriteTraceVariable, trace, sizeof trace) >= sizeof trace) trace[0] = '\0';
    }
};

FaultSwitch& Switch() noexcept {
    static FaultSwitch s;
    return s;
}

// The read fault the environment asks for: how many of the n bytes at offset
// a read may deliver, and whether the read then fails.
std::size_t AllowedByReadFault(std::uint64_t offset, std::size_t n, bool& fails) noexcept {
    fails = false;
    char setting[64];
    const DWORD len = GetEnvironmentVariableA(kReadFaultVariable, setting, sizeof setting);
    if (len == 0 || len >= sizeof setting) return n;
    const std::string_view s(setting, len);
    const std::size_t colon = s.find(':');
    if (colon == std::string_view::npos) return n;
    const std::uint64_t from = std::strtoull(setting + colon + 1, nullptr, 10);
    if (offset + n <= from) return n;
    fails = s.substr(0, colon) == "fail";
    return fails || from <= offset ? 0 : static_cast<std::size_t>(from - offset);
}

// Lists the call in the trace, then asks the switch what becomes of it.
CallFate Ask(FileRole role, const char* what, std::uint64_t offset, std::uint64_t bytes, std::size_t records) {
    FaultSwitch& s = Switch();
    if (s.trace[0] != '\0') {
        const std::string line = TraceLine({what, RoleName(role), offset, bytes});
        const HANDLE h = CreateFileA(s.trace, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
        DWORD put = 0;
        if (h != INVALID_HANDLE_VALUE) {
            WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &put, nullptr);
            CloseHandle(h);
        }
    }
    return s.faults.OnWrite(bytes, records);
}

#endif

// One changing call as the switch sees it. In the library every call is
// made in full.
class Call {
public:
    Call([[maybe_unused]] FileRole role, [[maybe_unused]] const char* what, [[maybe_unused]] std::uint64_t offset,
         [[maybe_unused]] std::uint64_t bytes, [[maybe_unused]] std::size_t records) noexcept
#ifdef QVL_FAULT_INJECTION
        : fate_(Ask(role, what, offset, bytes, records))
#endif
    {
    }

    // The switch fails the call: a call without bytes is not made, a write
    // only in part; the error says so.
    bool Refused() const noexcept {
#ifdef QVL_FAULT_INJECTION
        if (fate_.then == CallFate::Then::Fail) {
            SetLastError(ERROR_WRITE_FAULT);
            return true;
        }
#endif
        return false;
    }
    // How many of the bytes are written.
    std::uint64_t Keep(std::uint64_t bytes) const noexcept {
#ifdef QVL_FAULT_INJECTION
        return fate_.keep < bytes ? fate_.keep : bytes;
#else
        return bytes;
#endif
    }
    // Once the call is made: a power cut ends the process here, and nothing
    // later reaches a file. The last error is kept for the caller.
    void Made() const noexcept {
#ifdef QVL_FAULT_INJECTION
        if (fate_.then == CallFate::Then::PowerCut) TerminateProcess(GetCurrentProcess(), kPowerCutExitCode);
#endif
    }

private:
#ifdef QVL_FAULT_INJECTION
    CallFate fate_;
#endif
};

// A file of its own, not a folder, not a link, not a name of a file that
// has others.
bool IsPlainFile(HANDLE file) noexcept {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info)) return false;
    return (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
           info.nNumberOfLinks == 1;
}

constexpr DWORD kOwnAccess = GENERIC_READ | GENERIC_WRITE | DELETE;

// The handle when it is of a plain file; otherwise it is closed.
HANDLE PlainOrNothing(HANDLE file) noexcept {
    if (file == INVALID_HANDLE_VALUE || IsPlainFile(file)) return file;
    CloseHandle(file);
    SetLastError(ERROR_CANT_ACCESS_FILE);
    return INVALID_HANDLE_VALUE;
}

} // namespace

// The position is set by a call of its own: an offset given in an
// OVERLAPPED costs Wine many times as long per call.
bool SeekTo(HANDLE file, std::uint64_t offset) noexcept {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) != 0;
}

#ifdef QVL_FAULT_INJECTION
void FailRecordWritesAfter(int n) noexcept { Switch().faults.FailRecordsAfter(n); }
#endif

bool ReadAt(HANDLE file, [[maybe_unused]] FileRole role, std::uint64_t offset, void* bytes, std::size_t n,
            std::size_t& got) noexcept {
    got = 0;
#ifdef QVL_FAULT_INJECTION
    bool fails = false;
    if (role == FileRole::User) n = AllowedByReadFault(offset, n, fails);
    if (fails) {
        SetLastError(ERROR_NETNAME_DELETED);
        return false;
    }
#endif
    DWORD read = 0;
    if (n > MAXDWORD) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (!SeekTo(file, offset) || !ReadFile(file, bytes, static_cast<DWORD>(n), &read, nullptr)) return false;
    got = read;
    return true;
}

bool WriteAt(HANDLE file, FileRole role, std::uint64_t offset, const void* bytes, std::size_t n,
             std::size_t records) noexcept {
    if (n > MAXDWORD) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const Call call(role, "write", offset, n, records);
    const DWORD size = static_cast<DWORD>(call.Keep(n));
    DWORD written = 0;
    const bool ok = SeekTo(file, offset) && (size == 0 || WriteFile(file, bytes, size, &written, nullptr));
    call.Made();
    if (call.Refused() || !ok) return false;
    if (written != n) {
        SetLastError(ERROR_DISK_FULL); // stopped short without an error: no room left
        return false;
    }
    return true;
}

bool SetLength(HANDLE file, FileRole role, std::uint64_t length) noexcept {
    const Call call(role, "length", length, 0, 0);
    if (call.Refused()) return false;
    const bool ok = SeekTo(file, length) && SetEndOfFile(file);
    call.Made();
    return ok;
}

bool Flush(HANDLE file) noexcept { return FlushFileBuffers(file) != 0; }

bool RenameOpenFile(HANDLE file, FileRole role, const char* newPath) noexcept {
    // The new name in full, as the rename wants it, in UTF-16.
    char full[MAX_PATH];
    const DWORD fullLength = GetFullPathNameA(newPath, sizeof full, full, nullptr);
    if (fullLength == 0) return false;
    if (fullLength >= sizeof full) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    // FILE_RENAME_INFO ends in the name: room for the longest.
    union {
        FILE_RENAME_INFO info;
        unsigned char bytes[sizeof(FILE_RENAME_INFO) + MAX_PATH * sizeof(wchar_t)];
    } rename{};
    const int wideLength = MultiByteToWideChar(CP_ACP, 0, full, -1, rename.info.FileName, MAX_PATH);
    if (wideLength <= 1) return false;
    rename.info.ReplaceIfExists = FALSE;
    rename.info.RootDirectory = nullptr;
    rename.info.FileNameLength = static_cast<DWORD>((wideLength - 1) * sizeof(wchar_t));

    const Call call(role, "rename", 0, 0, 0);
    if (call.Refused()) return false;
    const bool ok = SetFileInformationByHandle(file, FileRenameInfo, &rename, sizeof rename) != 0;
    call.Made();
    return ok;
}

bool RemoveOpenFile(HANDLE file, FileRole role) noexcept {
    const Call call(role, "remove", 0, 0, 0);
    if (call.Refused()) return false;
    FILE_DISPOSITION_INFO dispose{TRUE};
    const bool ok = SetFileInformationByHandle(file, FileDispositionInfo, &dispose, sizeof dispose) != 0;
    call.Made();
    return ok;
}

bool RemoveLeftover(const char* path, FileRole role) noexcept {
    const Call call(role, "remove", 0, 0, 0);
    if (call.Refused()) return false;
    const bool ok = DeleteFileA(path) || GetLastError() == ERROR_FILE_NOT_FOUND;
    const DWORD error = ok ? NO_ERROR : GetLastError();
    call.Made();
    SetLastError(error);
    return ok;
}

HANDLE MakeFreshFile(const char* path, FileRole role) noexcept {
    if (!RemoveLeftover(path, role)) return INVALID_HANDLE_VALUE;
    // CREATE_NEW fails on any name that exists, a dangling link too, and
    // with FILE_FLAG_OPEN_REPARSE_POINT no link is ever followed.
    return PlainOrNothing(CreateFileA(path, kOwnAccess, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

HANDLE OpenPlainFile(const char* path) noexcept {
    return PlainOrNothing(
        CreateFileA(path, kOwnAccess, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

} // namespace qvl
