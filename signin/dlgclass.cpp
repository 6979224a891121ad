#include "signin/dlgclass.h"

#include "qvl32.h"
#include "signin/centre.h"
#include "signin/module.h"
#include "signin/resource.h"
#include "userstore/message.h"

namespace qvl {
namespace {

// Set once at load, read-only afterwards.
int g_dlgParamSlot = 0;

constexpr ATOM kSystemDialogClass = 0x8002; // "#32770"

INT_PTR CALLBACK AboutDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
    switch (msg) {
    case WM_INITDIALOG:
        CentreDlg(dlg);
        SetWindowTextA(GetDlgItem(dlg, IDC_ABOUTLINE1), "User sign-in and access rights");
        // The template's "Version 1.0" line stays as it always was; this one names the release.
        SetWindowTextA(GetDlgItem(dlg, IDC_ABOUTLINE2), "Release " QVL32_VERSION_STRING);
        return TRUE;
    case WM_COMMAND:
        // Only OK closes the box: Esc and the close box arrive as IDCANCEL and do nothing.
        if (LOWORD(wp) == IDOK) {
            EndDialog(dlg, 1);
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

} // namespace

void RegisterDialogClass(HINSTANCE module) noexcept {
    WNDCLASSA wc{};
    GetClassInfoA(nullptr, MAKEINTATOM(kSystemDialogClass), &wc);
    wc.lpszClassName = kDialogClass;
    wc.hInstance = module;
    g_dlgParamSlot = wc.cbWndExtra;
    wc.cbWndExtra += sizeof(LONG_PTR);
    // A failure shows later, as a dialog that cannot be created.
    RegisterClassA(&wc);
}

void UnregisterDialogClass(HINSTANCE module) noexcept { UnregisterClassA(kDialogClass, module); }

int DlgParamSlot() noexcept { return g_dlgParamSlot; }

void CentreDlg(HWND dlg) noexcept {
    HWND owner = GetParent(dlg);
    if (!owner) owner = GetDesktopWindow();
    RECT o, d;
    GetWindowRect(owner, &o);
    GetWindowRect(dlg, &d);
    const Point at = CentreOrigin({o.left, o.top, o.right, o.bottom}, d.right - d.left, d.bottom - d.top,
                                  GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    SetWindowPos(dlg, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR OnProductIconClick(HWND dlg, LPARAM point) noexcept {
    const POINT pt{static_cast<LONG>(LOWORD(point)), static_cast<LONG>(HIWORD(point))};
    if (ChildWindowFromPoint(dlg, pt) == GetDlgItem(dlg, IDI_PRODUCT))
        DialogBoxParamA(ModuleInstance(), "AboutDlg", dlg, AboutDlgProc, 0); // nothing is shown if it fails
    return TRUE;
}

INT_PTR RunDialog(const char* templateName, HWND owner, DLGPROC proc, LPARAM params) noexcept {
    const INT_PTR result = DialogBoxParamA(ModuleInstance(), templateName, owner, proc, params);
    if (result == -1) {
        ShowMessage(owner, "Dialog box creation failed.", MsgKind::Error);
        return 0;
    }
    return result;
}

} // namespace qvl
