// How the user file layer tells a person that the file cannot be had. The
// store decides what happened and hands it to the process's face; the face
// decides how it is shown: the library's message boxes, or a line on the
// console and an exit status.
#pragma once

namespace qvl {

class UserFileFace {
public:
    // The file could not be opened, created, read or written. systemError is
    // the Windows error code of the failed call, or 0 when there is none (a
    // short write, a read that stopped early).
    virtual void FileError(const char* path, unsigned long systemError) noexcept = 0;

    // Another open has held the file for the whole waiting window. true: wait
    // another window; false: give up (the operation then fails with nothing
    // changed).
    virtual bool RetryLocked(const char* path) noexcept = 0;

protected:
    ~UserFileFace() = default;
};

// Sets the face for the whole process, once, before its first operation on
// the user file; null puts back the library's own: "User file error." and
// "User file is locked." (Retry, Cancel) as message boxes without an owner.
void SetUserFileFace(UserFileFace* face) noexcept;

} // namespace qvl
