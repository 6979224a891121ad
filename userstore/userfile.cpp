#include "userstore/userfile.h"

#include <string_view>

#include "userstore/clock.h"
#include "userstore/lockwait.h"
#include "userstore/message.h"
#include "userstore/text.h"
#include "userstore/userpath.h"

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

int CheckUserFile() noexcept {
    if (g_userFilePath[0] == '\0') {
        ReportUserFileError();
        return 0;
    }
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA(g_userFilePath, &found);
    if (search != INVALID_HANDLE_VALUE) {
        FindClose(search);
        return 1;
    }

    UniqueFile file(CreateFileA(g_userFilePath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) {
        ReportUserFileError();
        return 0;
    }
    const UserRec bootstrap = MakeBootstrapRec();
    const int written = WriteUserRec(file.get(), bootstrap);
    file.Close();
    if (!written) {
        // An empty or partial user file would lock every user out for good:
        // take it away again so that the next call can try afresh.
        DeleteFileA(g_userFilePath);
        ReportUserFileError();
        return 0;
    }
    return 1;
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

int ReadUserRec(HANDLE file, UserRec& rec) noexcept {
    DWORD got = 0;
    if (!ReadFile(file, &rec, kUserRecSize, &got, nullptr) || got != kUserRecSize) return 0;
    ScrambleUserRec(rec);
    return 1;
}

int WriteUserRec(HANDLE file, const UserRec& rec) noexcept {
#ifdef QVL_FAULT_INJECTION
    if (g_writesLeft == 0) return 0;
    if (g_writesLeft > 0) --g_writesLeft;
#endif
    UserRec copy = rec;
    ScrambleUserRec(copy);
    DWORD written = 0;
    return WriteFile(file, &copy, kUserRecSize, &written, nullptr) && written == kUserRecSize ? 1 : 0;
}

int FindUserRec(HANDLE file, const char* userId, UserRec& rec) noexcept {
    const std::string_view wanted(userId);
    while (ReadUserRec(file, rec)) {
        if (SameText(FieldText(rec.userId), wanted)) return 1;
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

UpdateResult UpdateUserRec(const UserRec& rec) noexcept {
    char userId[kUserIdSize];
    SetField(userId, FieldText(rec.userId));
    UserRec stored;
    return ChangeStoredRec(userId, [&](UserRec& r) { r = rec; }, stored);
}

DeleteResult DeleteUserRec(const char* userId) noexcept {
    UniqueFile file = OpenUserFile();
    if (!file) return DeleteResult::Failed;
    UserRec rec;
    if (!FindUserRec(file.get(), userId, rec)) return DeleteResult::NotFound;

    // Where the next record moves to: at first the deleted record's place.
    LONGLONG writeAt = Seek(file.get(), 0, FILE_CURRENT) - kRecSize;
    bool ok = writeAt >= 0;
    while (ok && ReadUserRec(file.get(), rec)) {
        ok = Seek(file.get(), writeAt, FILE_BEGIN) >= 0 && WriteUserRec(file.get(), rec) &&
             Seek(file.get(), writeAt + 2 * kRecSize, FILE_BEGIN) >= 0;
        if (ok) writeAt += kRecSize;
    }
    if (ok) {
        // The scan must have stopped at the end: behind writeAt lies only the
        // last record's old copy and perhaps a piece shorter than a record.
        // A read error earlier would otherwise cut off the records behind it.
        const LONGLONG end = Seek(file.get(), 0, FILE_END);
        ok = end - writeAt >= kRecSize && end - writeAt < 2 * kRecSize &&
             Seek(file.get(), writeAt, FILE_BEGIN) >= 0 && SetEndOfFile(file.get());
    }
    file.Close();
    if (!ok) {
        ReportUserFileError();
        return DeleteResult::Failed;
    }
    return DeleteResult::Deleted;
}

} // namespace qvl
