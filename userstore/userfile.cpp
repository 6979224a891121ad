#include "userstore/userfile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "userstore/clock.h"
#include "userstore/cng.h"
#include "userstore/faults.h"
#include "userstore/lockwait.h"
#include "userstore/virtualstore.h"
#include "userstore/wipe.h"

namespace qvl {
namespace {

class Silent final : public UserFileFace {
public:
    bool RetryLocked(const char*) noexcept override { return false; }
    void FileError(const char*, unsigned long) noexcept override {}
};

Silent g_silentFace;

#ifdef QVL_FAULT_INJECTION
int g_writesLeft = -1;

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
#endif

LARGE_INTEGER Offset(std::uint64_t offset) noexcept {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    return at;
}

// Every read and write names its offset: the file position is set to it
// first, so nothing depends on where an earlier call left it. (An offset in
// an OVERLAPPED of a synchronous handle would do the same in one call, but
// costs Wine ten times as long per call.)
bool SeekTo(HANDLE file, std::uint64_t offset) noexcept {
    return SetFilePointerEx(file, Offset(offset), nullptr, FILE_BEGIN) != 0;
}

// n bytes at offset: how many came in `got`; false, with the error set, when
// a call failed.
bool ReadAt(HANDLE file, std::uint64_t offset, void* bytes, std::size_t n, std::size_t& got) noexcept {
    got = 0;
#ifdef QVL_FAULT_INJECTION
    bool fails = false;
    n = AllowedByReadFault(offset, n, fails);
    if (fails) {
        SetLastError(ERROR_NETNAME_DELETED);
        return false;
    }
#endif
    DWORD read = 0;
    if (!SeekTo(file, offset) || !ReadFile(file, bytes, static_cast<DWORD>(n), &read, nullptr)) return false;
    got = read;
    return true;
}

// n bytes at offset: 0, or the error of a write that failed or stopped short.
// Every write of the user file passes here, and so through the fault switch.
DWORD WriteAt(HANDLE file, std::uint64_t offset, const void* bytes, std::size_t n) noexcept {
    std::size_t allowed = n;
#ifdef QVL_FAULT_INJECTION
    // The switch counts whole records: a block write stops after the records it allows.
    const std::size_t records = n / kUserRecSize;
    if (g_writesLeft >= 0 && records > 0) {
        const std::size_t left = static_cast<std::size_t>(g_writesLeft);
        const std::size_t passed = records < left ? records : left;
        g_writesLeft -= static_cast<int>(passed);
        if (passed < records) allowed = passed * kUserRecSize;
    }
#endif
    DWORD written = 0;
    if (allowed > 0 &&
        (!SeekTo(file, offset) || !WriteFile(file, bytes, static_cast<DWORD>(allowed), &written, nullptr)))
        return GetLastError();
    if (written != n) return ERROR_DISK_FULL; // stopped short without an error: no room left
    return NO_ERROR;
}

bool Exists(const char* path) noexcept {
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA(path, &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return true;
}

// One attempt to make the user file: Found when the path was taken meanwhile,
// Stored when it was made, Locked while another program makes it.
//
// A new user file is written whole under a name of its own (`fresh`) and
// only then takes the user file's name, in a rename that fails should that
// name have been taken meanwhile. Whatever looks at the path meanwhile finds
// nothing or the whole record, even if this process dies half-way: an empty
// user file would lock every user out for good.
StoreResult CreateUserFile(const char* path, const char* fresh, const UserRec& bootstrap,
                           ChangeWitness* witness) noexcept {
    // DELETE access, so that a file whose record cannot be written can be
    // removed through this very handle, before any other process opens it.
    UniqueFile file(CreateFileA(fresh, GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        return {error == ERROR_SHARING_VIOLATION ? StoreStatus::Locked : StoreStatus::FileError, error};
    }
    UserRec stored = bootstrap;
    const ScopedWipe wipe(stored);
    ScrambleUserRec(stored);
    const DWORD written = WriteAt(file.get(), 0, &stored, sizeof stored);
    // The witness hears of the file while the new one is held, so that no
    // other program can make it meanwhile; refused, there is none.
    const bool witnessed = written || !witness || witness->BeforeChange();
    if (written || !witnessed) {
        FILE_DISPOSITION_INFO dispose{TRUE};
        const bool disposed = SetFileInformationByHandle(file.get(), FileDispositionInfo, &dispose, sizeof dispose) !=
                              0;
        file.Close();
        if (!disposed) DeleteFileA(fresh);
        return written ? FileErrorResult(written) : StoreResult{StoreStatus::NotLogged};
    }
    file.Close();
    if (MoveFileExA(fresh, path, MOVEFILE_WRITE_THROUGH)) return {StoreStatus::Stored};
    const DWORD error = GetLastError();
    switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: // two programs started at once on a fresh installation
        DeleteFileA(fresh);
        return {StoreStatus::Found};
    case ERROR_SHARING_VIOLATION: // another creation has the new file since it was closed
    case ERROR_FILE_NOT_FOUND: return {StoreStatus::Locked};
    default: DeleteFileA(fresh); return FileErrorResult(error);
    }
}

} // namespace

UserFileFace& SilentFace() noexcept { return g_silentFace; }

#ifdef QVL_FAULT_INJECTION
void FailRecordWritesAfter(int n) noexcept { g_writesLeft = n; }
#endif

UserFile::UserFile(const char* path, UserFileFace& face) noexcept : face_(&face), passwords_{false, &SystemDeriver()} {
    if (!ComposeUserFilePath(path ? path : "", {}, path_)) path_[0] = '\0';
}

UserFile::UserFile(UserFile&& other) noexcept
    : face_(other.face_), passwords_(other.passwords_), handle_(std::move(other.handle_)), length_(other.length_),
      told_(other.told_), witness_(other.witness_), changing_(other.changing_), refused_(other.refused_),
      bounded_(other.bounded_), boundMilliseconds_(other.boundMilliseconds_) {
    std::memcpy(path_, other.path_, sizeof path_);
    std::memcpy(operator_, other.operator_, sizeof operator_);
}

void UserFile::ActFor(std::string_view operatorId) noexcept {
    // An ID too long for an account is kept long enough to stay one that no
    // account has, so that the test refuses it.
    SetField(operator_, operatorId);
}

StoreResult UserFile::Told(StoreResult result) noexcept {
    if (result.Is(StoreStatus::FileError) && !told_) {
        told_ = true;
        face_->FileError(path_, result.error);
    }
    return result;
}

// The one wait for other holders, of an open and of a creation alike: each
// attempt says Locked while another program has the file.
template <class Attempt>
StoreResult UserFile::Await(Attempt&& attempt) noexcept {
    // A file Windows would virtualise is refused: each user would get one of their own.
    if (path_[0] == '\0' || UserFileWouldBeVirtualised(path_)) return Told(FileErrorResult(0));
    for (;;) {
        LockWait wait;
        wait.Start(NowTime(), GetTickCount64());
        if (bounded_) wait.Bound(boundMilliseconds_);
        for (;;) {
            const StoreResult r = attempt();
            if (!r.Is(StoreStatus::Locked)) return Told(r);
            const ULONGLONG tick = GetTickCount64();
            if (wait.Expired(NowTime(), tick)) break;
            Sleep(static_cast<DWORD>(std::min<std::uint64_t>(wait.NextPause(), wait.Left(tick))));
        }
        // The caller's bound is the whole wait: nobody is asked for more.
        if (wait.Bounded() || !face_->RetryLocked(path_)) return {StoreStatus::Locked};
    }
}

StoreResult UserFile::Open(FileAccess access) noexcept {
    Close();
    told_ = changing_ = refused_ = false;
    void* const shown = face_->OpenBegins(); // put back only after any message
    // A reader shares only with readers, so no writer changes the file while
    // it looks; every writer shares with nobody.
    const bool read = access == FileAccess::Read;
    const DWORD rights = read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    const DWORD sharing = read ? FILE_SHARE_READ : 0;
    const StoreResult result = Await([&]() -> StoreResult {
        UniqueFile h(CreateFileA(path_, rights, sharing, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        if (!h) {
            const DWORD error = GetLastError();
            return {error == ERROR_SHARING_VIOLATION ? StoreStatus::Locked : StoreStatus::FileError, error};
        }
        LARGE_INTEGER size;
        if (!GetFileSizeEx(h.get(), &size)) return FileErrorResult(GetLastError());
        handle_ = std::move(h);
        length_ = static_cast<std::uint64_t>(size.QuadPart);
        return {StoreStatus::Found};
    });
    face_->OpenEnded(shown);
    return result;
}

StoreResult UserFile::Read(std::uint64_t offset, void* bytes, std::size_t n) noexcept {
    std::size_t got = 0;
    if (!ReadAt(handle_.get(), offset, bytes, n, got)) return FileErrorResult(GetLastError());
    // The length is known: a read that stops before it is an error, never
    // taken for the end, or the records behind it would go unseen.
    if (got != n) return FileErrorResult(0);
    return {StoreStatus::Found};
}

bool UserFile::Witnessed() noexcept {
    if (!changing_) {
        changing_ = true;
        refused_ = witness_ && !witness_->BeforeChange();
    }
    return !refused_;
}

StoreResult UserFile::Write(std::uint64_t offset, const void* bytes, std::size_t n) noexcept {
    if (!Witnessed()) return {StoreStatus::NotLogged};
    if (const DWORD error = WriteAt(handle_.get(), offset, bytes, n)) return FileErrorResult(error);
    if (offset + n > length_) length_ = offset + n;
    return {StoreStatus::Stored};
}

StoreResult UserFile::SetLength(std::uint64_t length) noexcept {
    if (!Witnessed()) return {StoreStatus::NotLogged};
    if (!SeekTo(handle_.get(), length) || !SetEndOfFile(handle_.get())) return FileErrorResult(GetLastError());
    length_ = length;
    return {StoreStatus::Stored};
}

StoreResult UserFile::Finish(StoreResult result) noexcept {
    if (witness_ && IsOpen() && !witness_->BeforeClose(result) && !result.Is(StoreStatus::Stored))
        result = {StoreStatus::NotLogged};
    Close(); // never hold the file while a message waits for the user
    return Told(result);
}

StoreResult UserFile::Create() noexcept {
    told_ = false;
    // The path and ".new" still fit MAX_PATH, however long the path.
    char fresh[kMaxUserFilePath + sizeof ".new"];
    const std::size_t n = std::strlen(path_);
    std::memcpy(fresh, path_, n);
    std::memcpy(fresh + n, ".new", sizeof ".new");
    UserRec bootstrap = MakeBootstrapRec();
    const ScopedWipe wipe(bootstrap);
    // Its password is derived, when it must be, only once the file is found
    // missing (each export makes sure of the file, and a derivation takes a
    // good part of a second), and only once however often the attempt is made.
    bool derived = false;
    return Await([&]() -> StoreResult {
        if (Exists(path_)) return {StoreStatus::Found};
        if (passwords_.protect && !derived) {
            if (!TakeUpPasswords(bootstrap, *passwords_.deriver)) return FileErrorResult(kDerivationFailed);
            derived = true;
        }
        return CreateUserFile(path_, fresh, bootstrap, witness_);
    });
}

} // namespace qvl
