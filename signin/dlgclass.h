// The private dialog class "Quorvel", the window slot through which each of
// the library's dialogs reaches its parameter block, and what every dialog of
// the library shares: centring, the product icon's About box, and the rule for
// a dialog that cannot be created.
#pragma once
#include <windows.h>

namespace qvl {

inline constexpr char kDialogClass[] = "Quorvel";

// At load: a copy of the system dialog class with one more pointer-sized slot
// of window bytes. At unload: its unregistration.
void RegisterDialogClass(HINSTANCE module) noexcept;
void UnregisterDialogClass(HINSTANCE module) noexcept;

// Byte offset of the parameter slot in a "Quorvel" window's extra bytes.
int DlgParamSlot() noexcept;

// The dialog's parameter block; null until WM_INITDIALOG has stored it.
template <class T>
T* ParamsOf(HWND dlg) noexcept {
    return reinterpret_cast<T*>(GetWindowLongPtrA(dlg, DlgParamSlot()));
}
inline void StoreParams(HWND dlg, LPARAM params) noexcept { SetWindowLongPtrA(dlg, DlgParamSlot(), params); }

// Moves the dialog to the centre of its owner (or of the screen), kept on the
// primary screen.
void CentreDlg(HWND dlg) noexcept;

// WM_LBUTTONDOWN of a dialog that shows the product icon: a press on the icon
// opens the About box. Always returns TRUE.
INT_PTR OnProductIconClick(HWND dlg, LPARAM point) noexcept;

// Runs a modal dialog of the library. When it cannot be created, tells the
// user ("Dialog box creation failed.", owned by `owner`) and gives 0, so no
// caller ever sees the dialog manager's -1.
INT_PTR RunDialog(const char* templateName, HWND owner, DLGPROC proc, LPARAM params) noexcept;

} // namespace qvl
