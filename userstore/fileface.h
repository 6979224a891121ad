// How a person learns what the store did. The store decides what happened,
// returns it (StoreResult) and never shows anything itself; the face a user
// file object is given decides what a person sees: the library's message boxes
// and wait cursor, a line on qvladm's console, or nothing at all. Pure code.
#pragma once
#include "userstore/storeresult.h"

namespace qvl {

class UserFileFace {
public:
    // An open of the file begins: what the face shows while it waits (the
    // dialogs' wait cursor). The token goes back to OpenEnded when the open has
    // ended, the file had or not, after any message about it.
    virtual void* OpenBegins() noexcept { return nullptr; }
    virtual void OpenEnded(void* token) noexcept { (void)token; }

    // Another open has held the file for the whole waiting window. true: wait
    // another window; false: give up (the operation ends Locked, nothing
    // changed).
    virtual bool RetryLocked(const char* path) noexcept = 0;

    // An operation ended in a file error, told once, once the file is closed
    // (or before, when the open itself failed). systemError as
    // StoreResult::error.
    virtual void FileError(const char* path, unsigned long systemError) noexcept = 0;

protected:
    ~UserFileFace() = default;
};

// What an operation answers to while it holds the file: the audit trail,
// which writes its line there, so that the lines of every program sharing
// the user file come one at a time and in the order of the changes. Pure code.
class ChangeWitness {
public:
    // The operation's first change is about to be written, the file held:
    // false refuses it, and the operation ends NotLogged with nothing changed.
    virtual bool BeforeChange() noexcept = 0;

    // The operation has ended with `result`, the file still held: false turns
    // a result that changed nothing into NotLogged.
    virtual bool BeforeClose(StoreResult result) noexcept = 0;

protected:
    ~ChangeWitness() = default;
};

// Tells nobody anything and gives a locked file up after the first window:
// the result alone says what happened.
UserFileFace& SilentFace() noexcept;

} // namespace qvl
