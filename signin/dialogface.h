// The dialogs' face of the user file: how the library's windows show what
// the store did. While the file is being opened the wait cursor shows; a file
// error is the message box "User file error.", a file held too long the
// question "User file is locked." (Retry, Cancel), both without an owner
// window. The library sets it as the process's face when it is loaded.
#pragma once
#include "userstore/fileface.h"

namespace qvl {

UserFileFace& DialogFace() noexcept;

} // namespace qvl
