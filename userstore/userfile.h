// The user file: where it lies, its creation with the bootstrap account, the
// exclusive open, and the record-level steps every other module builds on.
#pragma once
#include <windows.h>

#include <type_traits>

#include "userstore/handles.h"
#include "userstore/userrec.h"

namespace qvl {

inline constexpr char kSettingsFile[] = "QVL32.INI";
inline constexpr char kSettingsSection[] = "Quorvel";
inline constexpr char kSettingsKey[] = "UserFile";

inline constexpr char kUserFileError[] = "User file error.";
inline constexpr char kUserFileLocked[] = "User file is locked.";

// Reads the settings file and fixes the user file's path for the life of the
// process. Called once, when the library is loaded.
void ResolveUserFilePath() noexcept;

// The path fixed by ResolveUserFilePath; empty when no usable path could be
// formed (every operation then reports "User file error.").
const char* UserFilePath() noexcept;

// 1 when something exists at the path or the file was just created holding the
// bootstrap record; 0 (the user has been told) when it could not be created.
int CheckUserFile() noexcept;

// The user file opened exclusively at offset 0, waiting out other holders; an
// empty handle when it cannot be had (the user has been told).
UniqueFile OpenUserFile() noexcept;

// Read the next record and unscramble it: 1, or 0 at the end of the file, at a
// trailing piece shorter than a record, or on a read error.
int ReadUserRec(HANDLE file, UserRec& rec) noexcept;

// Write a scrambled copy of the record at the current position: 1 when all
// 400 bytes were written, else 0. The caller's record is left as it is.
int WriteUserRec(HANDLE file, const UserRec& rec) noexcept;

// Scan from the current position for the first record whose user ID matches
// (ignoring the case of A to Z): 1 with the record filled and the position just
// past it, or 0 at the end of the file.
int FindUserRec(HANDLE file, const char* userId, UserRec& rec) noexcept;

// Overwrite the record just found by FindUserRec: 1, or 0 when it was not stored.
int RewriteUserRec(HANDLE file, const UserRec& rec) noexcept;

// Add a record after the last whole record of the file: 1, or 0 when it was not stored.
int AppendUserRec(HANDLE file, const UserRec& rec) noexcept;

// "User file error.", with no owner window, as the file layer shows it.
void ReportUserFileError() noexcept;

enum class UpdateResult {
    Stored,    // the stored record of that user ID was changed
    Unchanged, // the change declined to be stored; nothing was written
    NotFound,  // no record has that user ID any more; nothing was written
    Failed,    // the file could not be opened or written; the user has been told
};

// Applies change(UserRec&) to the stored record of userId as it is at this
// moment and stores it, under one exclusive open, so that a change another
// process stored since the caller read the record is kept. `stored` receives
// the record as stored. A change that returns bool may return false to leave
// the file untouched.
template <class Change>
UpdateResult ChangeStoredRec(const char* userId, Change&& change, UserRec& stored) noexcept {
    UniqueFile file = OpenUserFile();
    if (!file) return UpdateResult::Failed;
    if (!FindUserRec(file.get(), userId, stored)) return UpdateResult::NotFound;
    if constexpr (std::is_same_v<decltype(change(stored)), bool>) {
        if (!change(stored)) return UpdateResult::Unchanged;
    } else {
        change(stored);
    }
    const int written = RewriteUserRec(file.get(), stored);
    file.Close(); // never hold the file while a message waits for the user
    if (!written) {
        ReportUserFileError();
        return UpdateResult::Failed;
    }
    return UpdateResult::Stored;
}

// Replace the stored record of rec.userId by rec, all 400 bytes, under one open.
UpdateResult UpdateUserRec(const UserRec& rec) noexcept;

enum class DeleteResult { Deleted, NotFound, Failed };

// Removes the first record of userId: every later record moves down one place
// in order and the file loses one record's length. Each record is copied down
// before its old place is overwritten, so a delete that stops part-way leaves
// every other account readable, its first match its own record.
DeleteResult DeleteUserRec(const char* userId) noexcept;

#ifdef QVL_FAULT_INJECTION
// Test builds only: the next n record writes succeed, every later one fails
// without writing; -1 turns the fault off.
void FailRecordWritesAfter(int n) noexcept;
#endif

} // namespace qvl
