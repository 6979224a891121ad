// The private dialog class "Quorvel", the window slot that shows each of the
// library's dialogs' parameter block, and what every dialog of the library
// shares: the parameter it was created with, one message handled at a time,
// centring, the product icon's About box, and the rule for a dialog that
// cannot be created.
#pragma once
#include <windows.h>

namespace qvl {

inline constexpr char kDialogClass[] = "Quorvel";

// At load: a copy of the system dialog class with one more pointer-sized slot
// of window bytes, and a thread-local slot for the dialogs each thread runs.
// At unload: the class's unregistration, and the thread-local slot freed.
void RegisterDialogClass(HINSTANCE module) noexcept;
void UnregisterDialogClass(HINSTANCE module) noexcept;

// Byte offset of the parameter slot in a "Quorvel" window's extra bytes.
int DlgParamSlot() noexcept;

// The parameter that RunDialog gave this dialog when it created it; null for
// a window that is no running dialog of the library on this thread. The slot
// holds the same value for anyone who looks, but the library never reads it
// back: any program on the desktop can write a window's extra bytes.
LPARAM DialogParams(HWND dlg) noexcept;
template <class T>
T* ParamsOf(HWND dlg) noexcept {
    return reinterpret_cast<T*>(DialogParams(dlg));
}

// Ends a dialog of the library with the result its procedure decided, the one
// RunDialog gives back. A dialog whose slot no longer holds its parameter
// ends with 0 whatever was decided.
void FinishDialog(HWND dlg, INT_PTR result) noexcept;

// Moves the dialog to the centre of its owner (or of the screen), kept on the
// primary screen.
void CentreDlg(HWND dlg) noexcept;

// WM_LBUTTONDOWN of a dialog that shows the product icon: a press on the icon
// opens the About box. Always returns TRUE.
INT_PTR OnProductIconClick(HWND dlg, LPARAM point) noexcept;

// Runs a modal dialog of the library. When it cannot be created, tells the
// user ("Dialog box creation failed.", owned by `owner`) and gives 0, so no
// caller ever sees the dialog manager's -1.
//
// The dialog takes `params` once, at its first WM_INITDIALOG; the slot then
// holds it. Its procedure handles one message at a time: while it handles
// WM_INITDIALOG, WM_COMMAND or WM_LBUTTONDOWN (a file wait, a message box, a
// nested dialog), every further message gets only the dialog manager's
// default, so no second OK, Cancel or field change runs inside the first.
// The procedure cannot rely on a command it causes itself (an EN_CHANGE of a
// text it sets) while it handles one. Once ended, the dialog takes nothing;
// a changed slot ends it with 0. The result is what the procedure passed to
// FinishDialog, or 0 for a dialog ended any other way.
INT_PTR RunDialog(const char* templateName, HWND owner, DLGPROC proc, LPARAM params) noexcept;

} // namespace qvl
