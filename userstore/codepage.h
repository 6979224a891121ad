// Texts between the ANSI code page, in which the records and the library's
// callers hold them, and UTF-8, in which JSON carries them. Win32.
#pragma once
#include <string>
#include <string_view>

namespace qvl {

// The text of the ANSI code page in UTF-8, control bytes kept.
std::string AnsiToUtf8(std::string_view ansi);

// UTF-8 in the ANSI code page, for a console; what the code page lacks
// becomes '?'.
std::string Utf8ToAnsi(std::string_view utf8);

// A text of the system's wide functions in UTF-8.
std::string WideToUtf8(std::wstring_view wide);

} // namespace qvl
