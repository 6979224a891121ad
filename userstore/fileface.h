// How a person learns what the store did. The store decides what happened,
// returns it (StoreResult) and never shows anything itself; the face a user
// file object is given decides what a person sees: the library's message boxes
// and wait cursor, a line on qvladm's console, or nothing at all. Pure code.
#pragma once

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

// Tells nobody anything and gives a locked file up after the first window:
// the result alone says what happened.
UserFileFace& SilentFace() noexcept;

} // namespace qvl
