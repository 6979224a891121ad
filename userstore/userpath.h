// Where the user file lies, from the settings value and the Windows directory.
// Pure code; reading the two inputs is Win32 (userfile.cpp).
#pragma once
#include <cstddef>
#include <string_view>

namespace qvl {

inline constexpr std::size_t kMaxUserFilePath = 255; // characters, terminator not counted
inline constexpr char kDefaultUserFileName[] = "QVL32.DAT";

// A non-empty setting is the path as written; otherwise QVL32.DAT in the
// Windows directory, with one backslash between them. A result that would pass
// 255 characters is refused (false, empty out) rather than cut into the name of
// some other file; so is an unknown Windows directory.
bool ComposeUserFilePath(std::string_view setting, std::string_view windowsDir,
                         char (&out)[kMaxUserFilePath + 1]) noexcept;

} // namespace qvl
