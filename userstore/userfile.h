// The user file: where it lies, and the object through which every operation
// has it: its path, its open handle, the face that shows a person what
// happens, the one wait for other holders, and reads and writes at explicit
// offsets. The record-level operations built on it are in store.h.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "userstore/fileface.h"
#include "userstore/handles.h"
#include "userstore/journal.h"
#include "userstore/passwords.h"
#include "userstore/storeresult.h"
#include "userstore/userpath.h"
#include "userstore/userrec.h"

namespace qvl {

enum class FileAccess {
    ReadWrite, // every operation that may write: no other open meanwhile
    Read,      // looking only: other readers may look at once, no writer can
};

// One operation's hold on the user file. It is opened once per operation,
// waiting out other holders, and closed before anything more is shown; all
// reads and writes name their offset, so nothing depends on where an earlier
// one left the file. Every change is whole or not at all, whatever moment a
// process or the power stops at: it begins with BeginChange, which saves
// what it will overwrite in a journal beside the file (changejournal.h),
// passes through Write and SetLength, and ends in Finish, which commits it
// or puts the file back; every open rolls back a change cut short before
// anything reads the file.
class UserFile {
public:
    UserFile(const char* path, UserFileFace& face) noexcept;
    ~UserFile() { Close(); }
    UserFile(UserFile&& other) noexcept;
    UserFile(const UserFile&) = delete;
    UserFile& operator=(const UserFile&) = delete;
    UserFile& operator=(UserFile&&) = delete;

    const char* Path() const noexcept { return path_; }

    // The administrator on whose behalf changes are made: every change
    // through this object first tests, under its own open, that this account
    // still exists and holds USER MAINTENANCE (NotPermitted otherwise). Empty
    // (the default): a user's own sign-in, which needs no such right.
    void ActFor(std::string_view operatorId) noexcept;
    const char* Operator() const noexcept { return operator_; }

    // How the passwords this object's operations store are stored, and the
    // derivation that compares derived values: as text, through the system's
    // derivation, unless given another (ProcessUserFile gives the process's).
    void UsePasswords(const PasswordPolicy& policy) noexcept { passwords_ = policy; }
    const PasswordPolicy& Passwords() const noexcept { return passwords_; }

    // What the operations through this object answer to while the file is
    // held (the caller's, outliving them); null: nothing.
    void Witness(ChangeWitness* witness) noexcept { witness_ = witness; }

    // Waits for the file and opens it. Found, with Length() known; otherwise
    // Locked (the face declined to wait on) or FileError (told). The wait:
    // attempts with growing pauses until a window of whole seconds ends, which
    // the tick count bounds (LockWait), and then the face's Retry. A journal
    // beside the file is rolled back first, under an exclusive open even for
    // a reader; one that cannot be (a reader without the right to write, a
    // write that fails) is a FileError, and nothing is read.
    StoreResult Open(FileAccess access) noexcept;

    // Bounds the wait of every later Open and Create by `milliseconds` in all
    // (0: one attempt), in place of the window and the face's Retry: a file
    // still held then is Locked, and the face is not asked to wait on.
    void WaitAtMost(std::uint32_t milliseconds) noexcept {
        bounded_ = true;
        boundMilliseconds_ = milliseconds;
    }
    bool IsOpen() const noexcept { return static_cast<bool>(handle_); }
    // The length at the open; no other program can change it while the file
    // is open, and this object's own writes keep it.
    std::uint64_t Length() const noexcept { return length_; }

    // Exactly n bytes at offset, which must lie within the length: anything
    // less is a FileError, a failed read and one that comes back short alike,
    // never the end of the file.
    StoreResult Read(std::uint64_t offset, void* bytes, std::size_t n) noexcept;
    // Every change begins here, under an exclusive open, before its first
    // write, one an operation: it will write within `writes` (or behind the
    // file's end) and leave the file no shorter than finalLength. The witness
    // hears of it first; then what it can overwrite or cut off is saved in
    // the journal, flushed. Stored; or NotLogged (the witness refused) or a
    // FileError, and then nothing was changed and the change must not go on.
    // `held`: bytes of the file the operation has read under this open and
    // kept, which the journal then saves without reading them again.
    StoreResult BeginChange(ByteRange writes, std::uint64_t finalLength, HeldBytes held = {}) noexcept;

    // n bytes at offset, inside the change begun: Stored, or a FileError (a
    // short write: the disk is full). A write outside it is refused.
    StoreResult Write(std::uint64_t offset, const void* bytes, std::size_t n) noexcept;
    // Cuts the file (or extends it) to length, inside the change begun.
    StoreResult SetLength(std::uint64_t length) noexcept;

    // Ends an operation: a change begun is committed (flushed, its journal
    // removed) when the result is no failure, and otherwise undone, so that
    // the file is as before it; a commit that fails makes the result a
    // FileError. The witness then hears the result, the file still held.
    // Then closes the file and tells the face of a file error not told yet.
    // Returns the result.
    StoreResult Finish(StoreResult result) noexcept;
    // Closes the file; a change begun and not finished is undone first. The
    // time it was held goes into the estimate that caps the pauses of this
    // process's waits.
    void Close() noexcept;

    // Makes sure something exists at the path. Found when something does;
    // Stored when the file has just been made holding only the bootstrap
    // record (its password derived when the policy protects passwords; its
    // witness heard of it first, and may have refused it: NotLogged, no file
    // made); otherwise Locked or FileError (told). The record is written
    // under the path with ".new" added, and that file then renamed: the path
    // never shows an empty user file, even when a process dies half-way. A
    // creation under way in another program is waited for like a held file.
    StoreResult Create() noexcept;

private:
    template <class Attempt>
    StoreResult Await(Attempt&& attempt) noexcept;
    StoreResult Told(StoreResult result) noexcept;

    char path_[kMaxUserFilePath + 1];
    char operator_[kUserIdSize + 1] = ""; // one more than an ID has
    UserFileFace* face_;
    PasswordPolicy passwords_;
    UniqueFile handle_;
    std::uint64_t length_ = 0;
    std::uint64_t openedAt_ = 0; // us, for the hold time
    bool told_ = false;
    ChangeWitness* witness_ = nullptr;
    bool changing_ = false; // the operation has begun to change the file (or been refused)
    bool refused_ = false;  // the witness refused this operation's change
    bool bounded_ = false;  // WaitAtMost
    std::uint32_t boundMilliseconds_ = 0;
    // The change under way: its journal, and what it declared.
    UniqueFile journal_;
    bool declared_ = false;
    ByteRange writes_{};
    std::uint64_t lengthBefore_ = 0;
    std::uint64_t finalLength_ = 0;
};

#ifdef QVL_JOURNAL_SWITCH
// The benchmark's build only: changes made without their journal (as before
// there was one: no journal, no flush), to be timed against the same changes
// with it. Never in what ships.
void MakeChangesWithoutJournal(bool without) noexcept;
#endif

} // namespace qvl
