#include "userstore/userfile.h"

#include <cstring>
#include <string_view>

#include "userstore/clock.h"
#include "userstore/holders.h"
#include "userstore/keylist.h"
#include "userstore/lockwait.h"
#include "userstore/message.h"
#include "userstore/scan.h"
#include "userstore/text.h"
#include "userstore/userpath.h"
#include "userstore/wipe.h"

namespace qvl {
namespace {

// Written once at load, read-only afterwards. Empty means no usable path.
char g_userFilePath[kMaxUserFilePath + 1];

constexpr LONG kRecSize = static_cast<LONG>(kUserRecSize);

// SetFilePointer with its error test; returns the new position, or -1.
LONGLONG Seek(HANDLE file, LONGLONG distance, DWORD method) noexcept {
    LONG high = static_cast<LONG>(distance >> 32);
    SetLastError(NO_ERROR);
    const DWORD low = SetFilePointer(file, static_cast<LONG>(distance), &high, method);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return -1;
    return (static_cast<LONGLONG>(high) << 32) | low;
}

#ifdef QVL_FAULT_INJECTION
int g_writesLeft = -1;
#endif

} // namespace

void ReportUserFileError() noexcept { ShowMessage(nullptr, kUserFileError, MsgKind::Error); }

#ifdef QVL_FAULT_INJECTION
void FailRecordWritesAfter(int n) noexcept { g_writesLeft = n; }
#endif

void ResolveUserFilePath() noexcept {
    // One byte more than a path may use, so that a value too long to be a
    // path can be told apart from one that just fits.
    char setting[kMaxUserFilePath + 2];
    const DWORD settingLen = GetPrivateProfileStringA(kSettingsSection, kSettingsKey, "", setting,
                                                      sizeof setting, kSettingsFile);
    char windowsDir[kMaxUserFilePath + 1];
    UINT dirLen = 0;
    if (settingLen == 0) {
        dirLen = GetWindowsDirectoryA(windowsDir, sizeof windowsDir);
        if (dirLen >= sizeof windowsDir) dirLen = 0; // too long: unknown
    }
    ComposeUserFilePath(std::string_view(setting, settingLen), std::string_view(windowsDir, dirLen),
                        g_userFilePath);
}

const char* UserFilePath() noexcept { return g_userFilePath; }

namespace {

bool Exists(const char* path) noexcept {
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA(path, &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return true;
}

enum class Creation {
    Made,   // the user file now holds the bootstrap record
    Taken,  // another program made the user file meanwhile
    Busy,   // another program is making it right now
    Failed, // it cannot be made here
};

// A new user file is written whole under a name of its own (`fresh`) and
// only then takes the user file's name, in a rename that fails should that
// name have been taken meanwhile. Whatever looks at the path meanwhile finds
// nothing or the whole record, even if this process dies half-way: an empty
// user file would lock every user out for good.
Creation CreateUserFile(const char* path, const char* fresh) noexcept {
    // DELETE access, so that a file whose record cannot be written can be
    // removed through this very handle, before any other process opens it.
    UniqueFile file(CreateFileA(fresh, GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return GetLastError() == ERROR_SHARING_VIOLATION ? Creation::Busy : Creation::Failed;
    UserRec bootstrap = MakeBootstrapRec();
    const ScopedWipe wipe(bootstrap);
    if (!WriteUserRec(file.get(), bootstrap)) {
        FILE_DISPOSITION_INFO dispose{TRUE};
        const bool disposed =
            SetFileInformationByHandle(file.get(), FileDispositionInfo, &dispose, sizeof dispose) != 0;
        file.Close();
        if (!disposed) DeleteFileA(fresh);
        return Creation::Failed;
    }
    file.Close();
    if (MoveFileExA(fresh, path, MOVEFILE_WRITE_THROUGH)) return Creation::Made;
    switch (GetLastError()) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: // two programs started at once on a fresh installation
        DeleteFileA(fresh);
        return Creation::Taken;
    case ERROR_SHARING_VIOLATION: // another creation has the new file since it was closed
    case ERROR_FILE_NOT_FOUND:
        return Creation::Busy;
    default:
        DeleteFileA(fresh);
        return Creation::Failed;
    }
}

} // namespace

int CheckUserFile() noexcept {
    if (g_userFilePath[0] == '\0') {
        ReportUserFileError();
        return 0;
    }
    // The path and ".new" still fit MAX_PATH, however long the path.
    char fresh[kMaxUserFilePath + sizeof ".new"];
    const std::size_t n = std::strlen(g_userFilePath);
    std::memcpy(fresh, g_userFilePath, n);
    std::memcpy(fresh + n, ".new", sizeof ".new");
    for (;;) {
        LockWait wait;
        wait.Start(NowTime(), GetTickCount64());
        for (;;) {
            if (Exists(g_userFilePath)) return 1;
            switch (CreateUserFile(g_userFilePath, fresh)) {
            case Creation::Made:
            case Creation::Taken: return 1;
            case Creation::Failed: ReportUserFileError(); return 0;
            case Creation::Busy: break; // wait for the other program, as for a held file
            }
            if (wait.Expired(NowTime(), GetTickCount64())) break;
        }
        if (ShowMessage(nullptr, kUserFileLocked, MsgKind::Locked) != IDRETRY) return 0;
    }
}

UniqueFile OpenUserFile() noexcept {
    const WaitCursor cursor; // put back only when this returns, after any message
    if (g_userFilePath[0] == '\0') {
        ReportUserFileError();
        return {};
    }
    for (;;) {
        LockWait wait;
        wait.Start(NowTime(), GetTickCount64());
        for (;;) {
            const HANDLE h = CreateFileA(g_userFilePath, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
            if (h != INVALID_HANDLE_VALUE) return UniqueFile(h);
            if (GetLastError() != ERROR_SHARING_VIOLATION) {
                ReportUserFileError();
                return {};
            }
            // Another open holds the file: try again at once until the window ends.
            if (wait.Expired(NowTime(), GetTickCount64())) break;
        }
        if (ShowMessage(nullptr, kUserFileLocked, MsgKind::Locked) != IDRETRY) return {};
    }
}

namespace {

// One record as it lies in the file, scrambled. Scrambled is not secret (the
// seed is beside it): every buffer of this kind is wiped like a plain record.
using StoredBytes = unsigned char[kUserRecSize];

int ReadStoredRec(HANDLE file, StoredBytes& stored) noexcept {
    DWORD got = 0;
    return ReadFile(file, stored, kUserRecSize, &got, nullptr) && got == kUserRecSize ? 1 : 0;
}

// Every record write of the library passes here, and so through the fault switch.
int WriteStoredRec(HANDLE file, const unsigned char* stored) noexcept {
#ifdef QVL_FAULT_INJECTION
    if (g_writesLeft == 0) return 0;
    if (g_writesLeft > 0) --g_writesLeft;
#endif
    DWORD written = 0;
    return WriteFile(file, stored, kUserRecSize, &written, nullptr) && written == kUserRecSize ? 1 : 0;
}

} // namespace

int ReadUserRec(HANDLE file, UserRec& rec) noexcept {
    StoredBytes stored;
    const ScopedWipe wipe(stored);
    if (!ReadStoredRec(file, stored)) return 0;
    LoadStoredRec(stored, 0, rec);
    return 1;
}

int WriteUserRec(HANDLE file, const UserRec& rec) noexcept {
    UserRec copy = rec;
    const ScopedWipe wipe(copy);
    ScrambleUserRec(copy);
    return WriteStoredRec(file, reinterpret_cast<const unsigned char*>(&copy));
}

int FindUserRec(HANDLE file, const char* userId, UserRec& rec) noexcept {
    const std::string_view wanted(userId);
    if (!CanBeUserId(wanted)) return 0;
    StoredBytes stored;
    const ScopedWipe wipe(stored);
    while (ReadStoredRec(file, stored)) {
        if (FindStoredRec(stored, 1, wanted) == 0) {
            LoadStoredRec(stored, 0, rec);
            return 1;
        }
    }
    return 0;
}

int RewriteUserRec(HANDLE file, const UserRec& rec) noexcept {
    if (Seek(file, -kRecSize, FILE_CURRENT) < 0) return 0;
    return WriteUserRec(file, rec);
}

int AppendUserRec(HANDLE file, const UserRec& rec) noexcept {
    const LONGLONG end = Seek(file, 0, FILE_END);
    if (end < 0) return 0;
    // A trailing piece shorter than a record is no record. Writing behind it
    // would leave the new record straddling two slots, unreadable; write over
    // the piece instead, where the next record belongs.
    const LONGLONG tail = end % kRecSize;
    if (tail != 0 && Seek(file, end - tail, FILE_BEGIN) < 0) return 0;
    return WriteUserRec(file, rec);
}

namespace {

// Reads the whole file from its start: true when an account other than
// userId holds "USER MAINTENANCE". Anything that stops the search (memory
// for the IDs met) answers false, which refuses rather than risks the last holder.
bool OtherMaintenanceHolderIn(HANDLE file, const char* userId) noexcept {
    if (Seek(file, 0, FILE_BEGIN) < 0) return false;
    UserRec rec;
    const ScopedWipe wipe(rec);
    try {
        OtherHolderSearch search(userId, kMaintenanceKey);
        while (ReadUserRec(file, rec))
            if (search.Add(rec)) return true;
    } catch (...) {
    }
    return false;
}

} // namespace

HolderResult FindOtherMaintenanceHolder(const char* userId) noexcept {
    UniqueFile file = OpenUserFile();
    if (!file) return HolderResult::Failed;
    return OtherMaintenanceHolderIn(file.get(), userId) ? HolderResult::Another : HolderResult::None;
}

UpdateResult RemoveUserKey(const char* userId, const char* key, UserRec& stored) noexcept {
    UniqueFile file = OpenUserFile();
    if (!file) return UpdateResult::Failed;
    if (!FindUserRec(file.get(), userId, stored)) return UpdateResult::NotFound;
    const int slot = FindKeySlot(stored, key);
    if (slot < 0) return UpdateResult::Unchanged; // not held (any more): nothing to remove
    const LONGLONG at = Seek(file.get(), 0, FILE_CURRENT) - kRecSize;
    if (SameText(FieldText(stored.keys[slot]), kMaintenanceKey) && !OtherMaintenanceHolderIn(file.get(), userId))
        return UpdateResult::LastHolder;
    stored.keys[slot][0] = '\0'; // the rest of the slot stays; no other slot moves
    const int written = at >= 0 && Seek(file.get(), at, FILE_BEGIN) >= 0 && WriteUserRec(file.get(), stored);
    file.Close();
    if (!written) {
        ReportUserFileError();
        return UpdateResult::Failed;
    }
    return UpdateResult::Stored;
}

DeleteResult DeleteUserRec(const char* userId) noexcept {
    UniqueFile file = OpenUserFile();
    if (!file) return DeleteResult::Failed;
    UserRec live, rec;
    const ScopedWipe wipeLive(live), wipeRec(rec);
    if (!FindUserRec(file.get(), userId, live)) return DeleteResult::NotFound;
    // Some account must always be able to administer the others.
    if (FindKeySlot(live, kMaintenanceKey) >= 0) return DeleteResult::KeyHolder;

    const LONGLONG first = Seek(file.get(), 0, FILE_CURRENT) - kRecSize;
    const LONGLONG end = Seek(file.get(), 0, FILE_END);
    // The records behind a position were all read when what is left of the
    // file there is shorter than a record; a read error earlier must not be
    // taken for the end, or the records behind it would be cut off.
    auto readToEnd = [end](LONGLONG at) { return at <= end && end - at < kRecSize; };
    bool ok = first >= 0 && end >= 0;

    // Later records of this ID are copies that a stopped delete left behind.
    // Should this delete stop part-way too, the first of them would stand for
    // the account: make each equal to the account as it is now first, so that
    // the account is then gone or as it was, never an older state of it.
    StoredBytes stored;
    const ScopedWipe wipeStored(stored);
    LONGLONG at = first + kRecSize;
    while (ok && Seek(file.get(), at, FILE_BEGIN) >= 0 && ReadStoredRec(file.get(), stored)) {
        if (FindStoredRec(stored, 1, userId) == 0) {
            LoadStoredRec(stored, 0, rec);
            if (std::memcmp(&rec, &live, sizeof rec) != 0) ok = RewriteUserRec(file.get(), live);
        }
        at += kRecSize;
    }
    ok = ok && readToEnd(at);

    // Close the gap front to back: each later record moves down, as it is
    // stored, over the deleted one or a record already moved, and every copy
    // of the deleted account is dropped on the way.
    LONGLONG writeAt = first;
    at = first + kRecSize;
    while (ok && Seek(file.get(), at, FILE_BEGIN) >= 0 && ReadStoredRec(file.get(), stored)) {
        at += kRecSize;
        if (CompactStoredRecs(stored, 1, userId) == 0) continue;
        ok = Seek(file.get(), writeAt, FILE_BEGIN) >= 0 && WriteStoredRec(file.get(), stored);
        writeAt += kRecSize;
    }
    // Behind writeAt lie only old copies of moved records, the deleted
    // account's and perhaps a piece shorter than a record.
    ok = ok && readToEnd(at) && Seek(file.get(), writeAt, FILE_BEGIN) >= 0 && SetEndOfFile(file.get());
    file.Close();
    if (!ok) {
        ReportUserFileError();
        return DeleteResult::Failed;
    }
    return DeleteResult::Deleted;
}

} // namespace qvl
