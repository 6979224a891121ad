#include "userstore/userfile.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "userstore/adminrules.h"
#include "userstore/clock.h"
#include "qvl_build_settings.h"
#include "userstore/holders.h"
#include "userstore/keystream.h"
#include "userstore/keylist.h"
#include "userstore/lockwait.h"
#include "userstore/message.h"
#include "userstore/scan.h"
#include "userstore/text.h"
#include "userstore/userpath.h"
#include "userstore/virtualstore.h"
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

// The library's own face: its two message boxes, exactly as they have always been.
class MessageBoxFace final : public UserFileFace {
public:
    void FileError(const char*, unsigned long) noexcept override {
        ShowMessage(nullptr, kUserFileError, MsgKind::Error);
    }
    bool RetryLocked(const char*) noexcept override {
        return ShowMessage(nullptr, kUserFileLocked, MsgKind::Locked) == IDRETRY;
    }
};

MessageBoxFace g_messageBoxFace;
// Set once, before the first operation; read-only afterwards.
UserFileFace* g_face = &g_messageBoxFace;

} // namespace

void SetUserFileFace(UserFileFace* face) noexcept { g_face = face ? face : &g_messageBoxFace; }

void ReportUserFileError(unsigned long systemError) noexcept { g_face->FileError(g_userFilePath, systemError); }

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

bool SetUserFilePath(const char* path) noexcept {
    const std::string_view given(path);
    // The settings value takes the same way: used as written, never cut.
    return !given.empty() && ComposeUserFilePath(given, {}, g_userFilePath);
}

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
Creation CreateUserFile(const char* path, const char* fresh, DWORD& error) noexcept {
    // DELETE access, so that a file whose record cannot be written can be
    // removed through this very handle, before any other process opens it.
    UniqueFile file(CreateFileA(fresh, GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        error = GetLastError();
        return error == ERROR_SHARING_VIOLATION ? Creation::Busy : Creation::Failed;
    }
    UserRec bootstrap = MakeBootstrapRec();
    const ScopedWipe wipe(bootstrap);
    if (!WriteUserRec(file.get(), bootstrap)) {
        error = GetLastError();
        FILE_DISPOSITION_INFO dispose{TRUE};
        const bool disposed =
            SetFileInformationByHandle(file.get(), FileDispositionInfo, &dispose, sizeof dispose) != 0;
        file.Close();
        if (!disposed) DeleteFileA(fresh);
        return Creation::Failed;
    }
    file.Close();
    if (MoveFileExA(fresh, path, MOVEFILE_WRITE_THROUGH)) return Creation::Made;
    error = GetLastError();
    switch (error) {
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
    // A file Windows would virtualise is refused: each user would get one of their own.
    if (g_userFilePath[0] == '\0' || UserFileWouldBeVirtualised(g_userFilePath)) {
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
            DWORD error = NO_ERROR;
            switch (CreateUserFile(g_userFilePath, fresh, error)) {
            case Creation::Made:
            case Creation::Taken: return 1;
            case Creation::Failed: ReportUserFileError(error); return 0;
            case Creation::Busy: break; // wait for the other program, as for a held file
            }
            if (wait.Expired(NowTime(), GetTickCount64())) break;
            Sleep(wait.NextPause());
        }
        if (!g_face->RetryLocked(g_userFilePath)) return 0;
    }
}

UniqueFile OpenUserFile(FileAccess access) noexcept {
    const WaitCursor cursor; // put back only when this returns, after any message
    if (g_userFilePath[0] == '\0' || UserFileWouldBeVirtualised(g_userFilePath)) {
        ReportUserFileError();
        return {};
    }
    // A reader shares only with readers, so no writer changes the file while
    // it looks; every writer shares with nobody.
    const bool read = access == FileAccess::Read;
    const DWORD rights = read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    const DWORD sharing = read ? FILE_SHARE_READ : 0;
    for (;;) {
        LockWait wait;
        wait.Start(NowTime(), GetTickCount64());
        for (;;) {
            const HANDLE h = CreateFileA(g_userFilePath, rights, sharing, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
            if (h != INVALID_HANDLE_VALUE) return UniqueFile(h);
            if (const DWORD error = GetLastError(); error != ERROR_SHARING_VIOLATION) {
                ReportUserFileError(error);
                return {};
            }
            // Another open holds the file: try again after a short pause until the window ends.
            if (wait.Expired(NowTime(), GetTickCount64())) break;
            Sleep(wait.NextPause());
        }
        if (!g_face->RetryLocked(g_userFilePath)) return {};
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

// Writes `count` records as they are stored (already scrambled) at the
// current position, in one call: 1 when all were written. Every record write
// of the library passes here, and so through the fault switch.
int WriteStoredRecs(HANDLE file, const unsigned char* bytes, std::size_t count) noexcept {
    std::size_t allowed = count;
#ifdef QVL_FAULT_INJECTION
    // The switch counts records: a block write stops after the records it allows.
    if (g_writesLeft >= 0) {
        allowed = count < static_cast<std::size_t>(g_writesLeft) ? count : static_cast<std::size_t>(g_writesLeft);
        g_writesLeft -= static_cast<int>(allowed);
    }
#endif
    const DWORD size = static_cast<DWORD>(allowed * kUserRecSize);
    DWORD written = 0;
    if (allowed > 0 && !WriteFile(file, bytes, size, &written, nullptr)) return 0;
    if (written != size) {
        SetLastError(ERROR_DISK_FULL); // stopped short without an error: no room left
        return 0;
    }
    return allowed == count ? 1 : 0;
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
    return WriteStoredRecs(file, reinterpret_cast<const unsigned char*>(&copy), 1);
}

int FindUserRec(HANDLE file, const char* userId, UserRec& rec) noexcept {
    const std::string_view wanted(userId);
    if (!CanBeUserId(wanted)) return 0;
    const LONGLONG start = Seek(file, 0, FILE_CURRENT);
    if (start < 0) return 0;
    RecordBlocks blocks(file, start);
    while (const std::size_t n = blocks.Next()) {
        // Only the IDs' bytes are unscrambled until one matches.
        const std::size_t i = FindStoredRec(blocks.Bytes(), n, wanted);
        if (i != kNoRecord) {
            LoadStoredRec(blocks.Bytes(), i, rec);
            // Just past the record, where RewriteUserRec expects to stand.
            return Seek(file, blocks.Offset() + static_cast<LONGLONG>((i + 1) * kUserRecSize), FILE_BEGIN) >= 0;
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

ScanResult ScanUserRecs(FileAccess access, void (*visit)(const UserRec& rec, void* context), void* context,
                        std::uint64_t& length) {
    length = 0;
    UniqueFile file = OpenUserFile(access);
    if (!file) return ScanResult::Failed;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.get(), &size)) {
        const DWORD error = GetLastError();
        file.Close();
        ReportUserFileError(error);
        return ScanResult::Failed;
    }
    // The length is known: a read that stops before it is an error, never
    // taken for the end, or the records behind it would go unseen.
    LONGLONG seen = 0;
    const bool whole = ForEachUserRec(file.get(), [&](const UserRec& rec) {
        visit(rec, context);
        ++seen;
        return true;
    });
    if (!whole || seen != size.QuadPart / kRecSize) {
        const DWORD error = GetLastError();
        file.Close();
        ReportUserFileError(error);
        return ScanResult::Failed;
    }
    length = static_cast<std::uint64_t>(size.QuadPart);
    return ScanResult::Done;
}

UpdateResult ResetUserPassword(const char* userId, UserRec& stored) noexcept {
    return ChangeStoredRec(
        userId,
        [](UserRec& r) {
            ResetPassword(r);
            return Verdict::Store;
        },
        stored);
}

namespace {

// Marks each record of the batch whose user ID a stored record or an earlier
// record of the batch has; false when the file could not be read to its end.
bool MarkTakenIds(HANDLE file, const UserRec* recs, std::size_t count, bool* taken) {
    std::vector<std::pair<std::string, std::size_t>> batch; // folded ID, index; sorted
    batch.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view id = FieldText(recs[i].userId);
        taken[i] = !CanBeUserId(id); // no account can have it, so no account may get it
        batch.emplace_back(FoldCase(id), i);
    }
    std::sort(batch.begin(), batch.end());
    for (std::size_t k = 1; k < batch.size(); ++k)
        if (batch[k].first == batch[k - 1].first) taken[batch[k].second] = true;

    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) return false;
    LONGLONG seen = 0;
    const bool whole = ForEachUserRec(file, [&](const UserRec& rec) {
        ++seen;
        const std::string_view id = FieldText(rec.userId);
        if (!CanBeUserId(id)) return true;
        const std::string folded = FoldCase(id);
        auto at = std::lower_bound(batch.begin(), batch.end(), std::pair<std::string, std::size_t>(folded, 0));
        for (; at != batch.end() && at->first == folded; ++at) taken[at->second] = true;
        return true;
    });
    return whole && seen == size.QuadPart / kRecSize;
}

// MarkTakenIds under an open of the caller's; false (the file closed, the
// user told) when it could not be done.
bool MarkTakenIdsOrReport(UniqueFile& file, const UserRec* recs, std::size_t count, bool* taken) noexcept {
    DWORD error = ERROR_NOT_ENOUGH_MEMORY;
    try {
        if (MarkTakenIds(file.get(), recs, count, taken)) return true;
        error = GetLastError();
    } catch (...) { // memory for the IDs: refuse rather than risk a duplicate
    }
    file.Close();
    ReportUserFileError(error);
    return false;
}

} // namespace

ScanResult FindTakenUserIds(const UserRec* recs, std::size_t count, bool* taken) noexcept {
    UniqueFile file = OpenUserFile(FileAccess::Read);
    if (!file || !MarkTakenIdsOrReport(file, recs, count, taken)) return ScanResult::Failed;
    return ScanResult::Done;
}

AppendResult AppendNewUserRecs(const UserRec* recs, std::size_t count, bool* taken) noexcept {
    UniqueFile file = OpenUserFile();
    if (!file || !MarkTakenIdsOrReport(file, recs, count, taken)) return AppendResult::Failed;
    if (std::find(taken, taken + count, true) != taken + count) return AppendResult::Duplicate;

    // The records go where AppendUserRec puts one, over a trailing piece
    // shorter than a record; that piece is kept to be put back on failure.
    const LONGLONG end = Seek(file.get(), 0, FILE_END);
    const LONGLONG start = end - (end % kRecSize);
    char tail[kUserRecSize];
    DWORD tailLength = 0;
    bool ok = end >= 0 && Seek(file.get(), start, FILE_BEGIN) >= 0 &&
              ReadFile(file.get(), tail, static_cast<DWORD>(end - start), &tailLength, nullptr) &&
              tailLength == end - start && Seek(file.get(), start, FILE_BEGIN) >= 0;
    for (std::size_t i = 0; ok && i < count; ++i) ok = WriteUserRec(file.get(), recs[i]) != 0;
    if (ok) return AppendResult::Appended;

    const DWORD error = GetLastError();
    // Undo: cut off what was written, then put the piece back, so that no
    // account of the batch is left behind and the file is as it was.
    DWORD restored = 0;
    if (end >= 0 && Seek(file.get(), start, FILE_BEGIN) >= 0 && SetEndOfFile(file.get()) && tailLength > 0)
        WriteFile(file.get(), tail, tailLength, &restored, nullptr);
    file.Close();
    ReportUserFileError(error);
    return AppendResult::Failed;
}

namespace {

// Reads the whole file from its start: true when an account other than
// userId holds "USER MAINTENANCE". Anything that stops the search (a read
// error, memory for the IDs met) answers false, which refuses rather than
// risks the last holder.
bool OtherMaintenanceHolderIn(HANDLE file, const char* userId) noexcept {
    bool found = false;
    try {
        OtherHolderSearch search(userId, kMaintenanceKey);
        ForEachUserRec(file, [&](const UserRec& rec) {
            found = search.Add(rec);
            return !found; // the first other holder settles it
        });
    } catch (...) {
        found = false;
    }
    return found;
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
    bool ok = first >= 0;

    // Later records of this ID are copies that a stopped delete left behind.
    // Should this delete stop part-way too, the first of them would stand for
    // the account: make each equal to the account as it is now first, so that
    // the account is then gone or as it was, never an older state of it.
    {
        RecordBlocks blocks(file.get(), first + kRecSize);
        while (ok) {
            const std::size_t n = blocks.Next();
            if (n == 0) break;
            for (std::size_t i = 0; ok && i < n; ++i) {
                if (FindStoredRec(blocks.Bytes() + i * kUserRecSize, 1, userId) != 0) continue;
                LoadStoredRec(blocks.Bytes(), i, rec);
                if (std::memcmp(&rec, &live, sizeof rec) == 0) continue;
                ok = Seek(file.get(), blocks.Offset() + static_cast<LONGLONG>(i * kUserRecSize), FILE_BEGIN) >= 0 &&
                     WriteUserRec(file.get(), live);
            }
        }
        // A read error must not be taken for the end of the file.
        ok = ok && blocks.AtEnd();
    }

    // Close the gap front to back, a block at a time: the records of each
    // block move down over the deleted one and records already moved, every
    // copy of the deleted account dropped on the way. A block's records are
    // written below where they were read, each before its old place is
    // overwritten, so every other account stays readable and first-matched
    // by its own record at every moment, even within a write that stops.
    LONGLONG writeAt = first;
    RecordBlocks blocks(file.get(), first + kRecSize);
    while (ok) {
        const std::size_t n = blocks.Next();
        if (n == 0) break;
        const std::size_t kept = CompactStoredRecs(blocks.Bytes(), n, userId);
        ok = Seek(file.get(), writeAt, FILE_BEGIN) >= 0 && WriteStoredRecs(file.get(), blocks.Bytes(), kept);
        writeAt += static_cast<LONGLONG>(kept * kUserRecSize);
    }
    // Behind writeAt lie only old copies of moved records, the deleted
    // account's and perhaps a piece shorter than a record. Cut only when the
    // whole file was read: a read error earlier would cut off accounts.
    ok = ok && blocks.AtEnd() && Seek(file.get(), writeAt, FILE_BEGIN) >= 0 && SetEndOfFile(file.get());
    file.Close();
    if (!ok) {
        ReportUserFileError();
        return DeleteResult::Failed;
    }
    return DeleteResult::Deleted;
}

} // namespace qvl
