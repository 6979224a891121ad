// Whether a path lies inside a folder, compared as Windows compares paths.
// Pure code: the folders Windows virtualises and the token that says whether
// it does are found by the Win32 layer (virtualstore.cpp).
#pragma once
#include <span>
#include <string_view>

namespace qvl {

// True when `path` names something inside `folder`, at any depth (a folder
// is not inside itself). Both are full paths as GetFullPathNameA gives them;
// compared step by step, A to Z without regard to case, '\' and '/' alike,
// repeated separators and "." steps ignored, ".." steps taken back (never
// past the drive or the share), a leading "\\?\" or "\\.\" dropped and
// "\\?\UNC\" read as "\\". An empty folder holds nothing.
bool IsInsideFolder(std::string_view path, std::string_view folder) noexcept;

// Windows redirects a process's writes to a file it may not write into a
// per-user copy when its token has virtualisation enabled and the file lies
// in one of the folders it virtualises: true then.
bool WouldBeVirtualised(bool tokenVirtualised, std::string_view path,
                        std::span<const std::string_view> virtualisedFolders) noexcept;

} // namespace qvl
