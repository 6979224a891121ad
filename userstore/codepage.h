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

// The text as the dialogs' upper-case fields (ES_UPPERCASE) leave it, in the
// ANSI code page: each character made a capital as the system makes it (é
// becomes É, not only a to z). false when the text holds a byte that is no
// character of the code page, a control character, or a character whose
// capital the code page lacks: no dialog could then store it as it is.
bool DialogCase(std::string_view ansi, std::string& out);

// Whether a dialog's upper-case field can give the text, in any case of A to
// Z: a user ID that a sign-in can match, a key that Add Key can give.
bool DialogCanType(std::string_view ansi);

// Strict UTF-8 in the ANSI code page: false when it is no UTF-8, or holds a
// character that the code page lacks (nothing is put in its place).
bool Utf8ToAnsiExactly(std::string_view utf8, std::string& ansi);

} // namespace qvl
