// The user file: where it lies, its creation with the bootstrap account, the
// exclusive open, and the record-level steps every other module builds on.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "userstore/catalogue.h"
#include "userstore/fileface.h"
#include "userstore/handles.h"
#include "userstore/recordblocks.h"
#include "userstore/userrec.h"
#include "userstore/wipe.h"

namespace qvl {

inline constexpr char kSettingsFile[] = "QVL32.INI";
inline constexpr char kSettingsSection[] = "Quorvel";
inline constexpr char kSettingsKey[] = "UserFile";

// Reads the settings file and fixes the user file's path for the life of the
// process. Called once, when the library is loaded.
void ResolveUserFilePath() noexcept;

// The path fixed by ResolveUserFilePath; empty when no usable path could be
// formed (every operation then reports "User file error.").
const char* UserFilePath() noexcept;

// Fixes the user file's path as given, instead of the settings file's, for a
// program that is told which file to work on. false (the path is then empty)
// for an empty path or one longer than 255 characters.
bool SetUserFilePath(const char* path) noexcept;

// 1 when something exists at the path or the file was just created holding the
// bootstrap record; 0 (the user has been told) when it could not be created.
// The record is written under the path with ".new" added, and that file then
// renamed: the path never shows an empty user file, even when a process dies
// half-way. A creation under way in another program is waited for like a
// held file.
int CheckUserFile() noexcept;

enum class FileAccess {
    ReadWrite, // every operation that may write: no other open meanwhile
    Read,      // looking only: other readers may look at once, no writer can
};

// The user file opened at offset 0, waiting out other holders; an empty
// handle when it cannot be had (the user has been told).
UniqueFile OpenUserFile(FileAccess access = FileAccess::ReadWrite) noexcept;

// Read the next record and unscramble it: 1, or 0 at the end of the file, at a
// trailing piece shorter than a record, or on a read error.
int ReadUserRec(HANDLE file, UserRec& rec) noexcept;

// Write a scrambled copy of the record at the current position: 1 when all
// 400 bytes were written, else 0. The caller's record is left as it is.
int WriteUserRec(HANDLE file, const UserRec& rec) noexcept;

// Scan from the current position for the first record whose user ID matches
// (ignoring the case of A to Z): 1 with the record filled and the position just
// past it, or 0 at the end of the file. A text that no account may have
// (empty, or longer than 10 characters) matches nothing and reads nothing.
int FindUserRec(HANDLE file, const char* userId, UserRec& rec) noexcept;

// Calls visit(const UserRec&) -> bool for every whole record from the start
// of the file, in file order, until it returns false; the file is read in
// blocks. True when the end of the file was reached (not a read error, nor a
// stop asked by visit). The records handed over are wiped afterwards, also
// when visit throws (which passes on to the caller).
template <class Visit>
bool ForEachUserRec(HANDLE file, Visit&& visit) {
    RecordBlocks blocks(file, 0);
    UserRec rec;
    const ScopedWipe wipe(rec);
    while (const std::size_t n = blocks.Next()) {
        for (std::size_t i = 0; i < n; ++i) {
            std::memcpy(&rec, blocks.Bytes() + i * kUserRecSize, sizeof rec);
            ScrambleUserRec(rec);
            if (!visit(static_cast<const UserRec&>(rec))) return false;
        }
    }
    return blocks.AtEnd();
}

// Overwrite the record just found by FindUserRec: 1, or 0 when it was not stored.
int RewriteUserRec(HANDLE file, const UserRec& rec) noexcept;

// Add a record after the last whole record of the file: 1, or 0 when it was not stored.
int AppendUserRec(HANDLE file, const UserRec& rec) noexcept;

// "User file error." through the process's face (by default a message box
// with no owner window); systemError as for UserFileFace::FileError.
void ReportUserFileError(unsigned long systemError = 0) noexcept;

enum class ScanResult {
    Done,
    Failed, // the file could not be opened or not be read to its end; the user has been told
};

// Hands every whole record of the file, in file order, to visit(rec, context),
// under one open; `length` receives the file's length in bytes (a trailing
// piece shorter than a record is no record and is not handed on). An
// exception from visit passes through, the file closed.
ScanResult ScanUserRecs(FileAccess access, void (*visit)(const UserRec& rec, void* context), void* context,
                        std::uint64_t& length);

template <class Visit>
ScanResult ScanUserRecs(FileAccess access, Visit&& visit, std::uint64_t& length) {
    using Target = std::remove_reference_t<Visit>; // const for a const visitor: cast back as it was
    return ScanUserRecs(
        access, [](const UserRec& rec, void* v) { (*static_cast<Target*>(v))(rec); },
        const_cast<void*>(static_cast<const void*>(&visit)), length);
}

enum class UpdateResult {
    Stored,     // the stored record of that user ID was changed
    Unchanged,  // the change declined to be stored; nothing was written
    NotFound,   // no record has that user ID any more; nothing was written
    LastHolder, // refused: no other account holds "USER MAINTENANCE"; nothing was written
    Failed,     // the file could not be opened or written; the user has been told
};

// What a change tells ChangeStoredRec about the record it was handed.
enum class Verdict {
    Store, // write the record back as the change left it
    Leave, // write nothing: the file stays as it is
};

// Applies change(UserRec&) -> Verdict to the stored record of userId as it is
// at this moment and stores it, under one exclusive open, so that a change
// another process stored since the caller read the record is kept. `stored`
// receives the record as stored (the caller wipes it).
template <class Change>
UpdateResult ChangeStoredRec(const char* userId, Change&& change, UserRec& stored) noexcept {
    static_assert(std::is_same_v<decltype(change(stored)), Verdict>, "a change says whether to store");
    UniqueFile file = OpenUserFile();
    if (!file) return UpdateResult::Failed;
    if (!FindUserRec(file.get(), userId, stored)) return UpdateResult::NotFound;
    if (change(stored) == Verdict::Leave) return UpdateResult::Unchanged;
    const int written = RewriteUserRec(file.get(), stored);
    const unsigned long error = written ? 0 : GetLastError();
    file.Close(); // never hold the file while a message waits for the user
    if (!written) {
        ReportUserFileError(error);
        return UpdateResult::Failed;
    }
    return UpdateResult::Stored;
}

// Empties the first slot of the stored record of userId that holds key (its
// first byte only; no other slot moves). "USER MAINTENANCE" is removed only
// while an account other than userId holds it as stored now, tested under the
// same open as the write, so that two administrators can never leave the file
// without one (LastHolder, nothing written). `stored` as for ChangeStoredRec.
UpdateResult RemoveUserKey(const char* userId, const char* key, UserRec& stored) noexcept;

// An administrator's reset of the stored record of userId: its password is
// its user ID again, to be changed at the next sign-in (ResetPassword).
UpdateResult ResetUserPassword(const char* userId, UserRec& stored) noexcept;

enum class AppendResult {
    Appended,  // every record was added
    Duplicate, // refused: a user ID is taken; nothing was written
    Failed,    // the file could not be opened or written; nothing was added; the user has been told
};

// Adds new accounts after the last whole record, all of them or none, under
// one exclusive open. No user ID may be taken, by a stored record or by an
// earlier one of the batch (ignoring the case of A to Z); taken[i] (count
// entries) tells which are. A write that stops part-way is undone, so the
// file is then as it was.
AppendResult AppendNewUserRecs(const UserRec* recs, std::size_t count, bool* taken) noexcept;

// The same test of the user IDs alone, reading only, for a caller that wants
// to name every taken ID before it tries an append (which tests them again).
ScanResult FindTakenUserIds(const UserRec* recs, std::size_t count, bool* taken) noexcept;

enum class HolderResult { Another, None, Failed };

// Whether an account other than userId holds "USER MAINTENANCE" now; Failed
// when the file cannot be opened (the user has been told).
HolderResult FindOtherMaintenanceHolder(const char* userId) noexcept;

enum class DeleteResult {
    Deleted,
    NotFound,  // no record has that user ID; nothing changed
    KeyHolder, // refused: the account as stored holds "USER MAINTENANCE"; nothing changed
    Failed,    // the file could not be opened or written; the user has been told
};

// Removes the account userId: every record of that ID goes, in one pass that
// moves every later record down in order; the file loses their length. Each
// record is copied down before its old place is overwritten, so a delete
// that stops part-way leaves every other account readable, its first match
// its own record, and the deleted account either gone or as it was.
DeleteResult DeleteUserRec(const char* userId) noexcept;

#ifdef QVL_FAULT_INJECTION
// Test builds only: the next n record writes succeed, every later one fails
// without writing; -1 turns the fault off.
void FailRecordWritesAfter(int n) noexcept;
#endif

} // namespace qvl
