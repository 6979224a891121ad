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
// one left the file. Every change of the file passes through Write and
// SetLength and ends in Finish, every open through Open: the places where
// a journal of the overwritten bytes would save, commit and roll back.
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
    // the tick count bounds (LockWait), and then the face's Retry.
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
    // n bytes at offset: Stored, or a FileError (a short write: the disk is full).
    StoreResult Write(std::uint64_t offset, const void* bytes, std::size_t n) noexcept;
    // Cuts the file (or extends it) to length.
    StoreResult SetLength(std::uint64_t length) noexcept;

    // Ends an operation: closes the file, then tells the face of a file error
    // not told yet. Returns the result.
    StoreResult Finish(StoreResult result) noexcept;
    void Close() noexcept { handle_.Close(); }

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
    // Before a change: the witness asked at the operation's first one.
    bool Witnessed() noexcept;

    char path_[kMaxUserFilePath + 1];
    char operator_[kUserIdSize + 1] = ""; // one more than an ID has
    UserFileFace* face_;
    PasswordPolicy passwords_;
    UniqueFile handle_;
    std::uint64_t length_ = 0;
    bool told_ = false;
    ChangeWitness* witness_ = nullptr;
    bool changing_ = false; // the operation has begun to change the file (or been refused)
    bool refused_ = false;  // the witness refused this operation's change
    bool bounded_ = false;  // WaitAtMost
    std::uint32_t boundMilliseconds_ = 0;
};

} // namespace qvl
