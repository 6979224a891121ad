// The library's message boxes: one caption, and the icon and buttons of each kind.
#pragma once
#include <windows.h>

namespace qvl {

inline constexpr char kCaption[] = "Quorvel";

enum class MsgKind : UINT {
    Error = MB_OK | MB_ICONERROR,                          // failures
    Warning = MB_OK | MB_ICONWARNING,                      // refusals
    Question = MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, // confirmations, No by default
    Notice = MB_OK | MB_ICONINFORMATION,                   // notices
    Locked = MB_RETRYCANCEL | MB_ICONINFORMATION,          // the locked user file
};

// Returns the button pressed (IDOK, IDYES, IDRETRY, ...), or 0 when no box could be shown.
int ShowMessage(HWND owner, const char* text, MsgKind kind) noexcept;

} // namespace qvl
