#include "signin/dlgclass.h"

#include "qvl32.h"
#include "signin/centre.h"
#include "signin/resource.h"
#include "signin/message.h"
#include "userstore/catalogue.h"
#include "userstore/process.h"

namespace qvl {
namespace {

constexpr ATOM kSystemDialogClass = 0x8002; // "#32770"

// What the library keeps of one of its dialogs while RunDialog runs it. The
// records of a thread's dialogs form a chain, innermost first, held in a
// thread-local slot: modal dialogs of one thread nest, and each dialog's
// messages arrive on its own thread.
struct DialogRecord {
    DLGPROC proc;
    LPARAM params;
    DialogRecord* outer;   // the dialog this thread ran when this one began
    HWND dlg = nullptr;    // from its first WM_INITDIALOG
    bool handling = false; // a message of its procedure is being handled
    bool ended = false;    // FinishDialog ended it
    INT_PTR result = 0;    // with this result
};

DialogRecord* Innermost() noexcept { return static_cast<DialogRecord*>(TlsGetValue(Library().runningDialogs)); }

DialogRecord* RecordOf(HWND dlg) noexcept {
    for (DialogRecord* r = Innermost(); r; r = r->outer)
        if (r->dlg == dlg) return r;
    return nullptr;
}

bool SlotIntact(const DialogRecord& r) noexcept {
    return GetWindowLongPtrA(r.dlg, Library().dialogParamSlot) == static_cast<LONG_PTR>(r.params);
}

void Finish(DialogRecord& r, INT_PTR result) noexcept {
    if (r.ended) return;
    r.ended = true;
    r.result = SlotIntact(r) ? result : 0;
    EndDialog(r.dlg, r.result);
}

// The procedure of every dialog RunDialog runs; it hands on to the dialog's
// own procedure only what the library lets through.
INT_PTR CALLBACK FramedDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    DialogRecord* r = RecordOf(dlg);
    if (!r) {
        // The first WM_INITDIALOG comes while DialogBoxParamA creates the
        // dialog, with the innermost record's parameter: it binds the two.
        // Anything before it, or sent to a window of the class made any other
        // way, is left to the dialog manager.
        r = Innermost();
        if (msg != WM_INITDIALOG || !r || r->dlg || lp != r->params) return FALSE;
        r->dlg = dlg;
        SetWindowLongPtrA(dlg, Library().dialogParamSlot, static_cast<LONG_PTR>(r->params));
    } else if (r->ended || r->handling || msg == WM_INITDIALOG) {
        return FALSE;
    } else if (!SlotIntact(*r)) {
        Finish(*r, 0);
        return FALSE;
    }
    switch (msg) {
    case WM_INITDIALOG:
    case WM_COMMAND:
    case WM_LBUTTONDOWN: {
        r->handling = true;
        const INT_PTR handled = r->proc(dlg, msg, wp, msg == WM_INITDIALOG ? r->params : lp);
        r->handling = false;
        return handled;
    }
    }
    return r->proc(dlg, msg, wp, lp);
}

INT_PTR CALLBACK AboutDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
    switch (msg) {
    case WM_INITDIALOG:
        CentreDlg(dlg);
        SetWindowTextA(GetDlgItem(dlg, IDC_ABOUTLINE1), kAboutLine1);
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
    Library().dialogParamSlot = wc.cbWndExtra;
    wc.cbWndExtra += sizeof(LONG_PTR);
    // A failure of either shows later, as a dialog that cannot be created.
    RegisterClassA(&wc);
    Library().runningDialogs = TlsAlloc();
}

void UnregisterDialogClass(HINSTANCE module) noexcept {
    UnregisterClassA(kDialogClass, module);
    if (Library().runningDialogs != TLS_OUT_OF_INDEXES) TlsFree(Library().runningDialogs);
}

int DlgParamSlot() noexcept { return Library().dialogParamSlot; }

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
        DialogBoxParamA(Library().module, "AboutDlg", dlg, AboutDlgProc, 0); // nothing is shown if it fails
    return TRUE;
}

LPARAM DialogParams(HWND dlg) noexcept {
    const DialogRecord* r = RecordOf(dlg);
    return r ? r->params : 0;
}

void FinishDialog(HWND dlg, INT_PTR result) noexcept {
    if (DialogRecord* r = RecordOf(dlg)) Finish(*r, result);
}

INT_PTR RunDialog(const char* templateName, HWND owner, DLGPROC proc, LPARAM params) noexcept {
    DialogRecord record{proc, params, Innermost()};
    const DWORD running = Library().runningDialogs;
    const bool kept = running != TLS_OUT_OF_INDEXES && TlsSetValue(running, &record);
    const INT_PTR shown = kept ? DialogBoxParamA(Library().module, templateName, owner, FramedDlgProc, params) : -1;
    if (kept) TlsSetValue(running, record.outer);
    if (shown == -1) {
        ShowMessage(owner, kDialogCreationFailed, MsgKind::Error);
        return 0;
    }
    return record.ended ? record.result : 0;
}

} // namespace qvl
