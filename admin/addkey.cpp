// The Add Key dialog: one more key for the working record, with the keys any
// account already holds offered as quick keys.
#include <windows.h>

#include "admin/accounts.h"
#include "signin/dlgclass.h"
#include "signin/message.h"
#include "signin/resource.h"
#include "userstore/catalogue.h"
#include "userstore/process.h"
#include "userstore/store.h"
#include "userstore/text.h"
#include "userstore/wipe.h"

namespace qvl {
namespace {

BOOL OnInit(HWND dlg) noexcept {
    const HWND list = GetDlgItem(dlg, IDC_KEYLIST);
    UserFile file = ProcessUserFile();
    std::uint64_t length = 0;
    const auto add = [list](const UserRec& rec) noexcept {
        char key[kKeySize + 1]; // a damaged slot may fill its field
        for (const auto& slot : rec.keys) {
            if (slot[0] == '\0') continue;
            SetField(key, FieldText(slot));
            // Each key once, whatever its case and however many hold it.
            if (SendMessageA(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(key)) ==
                LB_ERR)
                SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(key));
        }
    };
    // The keys of every record, but only from a file read to its end.
    if (!ScanUserRecs(file, FileAccess::ReadWrite, add, length).Is(StoreStatus::Found)) {
        FinishDialog(dlg, 0); // never shown
        return TRUE;
    }
    SendDlgItemMessageA(dlg, IDC_KEY, EM_LIMITTEXT, kKeySize - 1, 0);
    EnableWindow(GetDlgItem(dlg, IDOK), FALSE);
    CentreDlg(dlg);
    return TRUE;
}

void OnQuickKey(HWND dlg) noexcept {
    char key[kKeySize + 1];
    if (!SelectedText(GetDlgItem(dlg, IDC_KEYLIST), key)) return;
    SetDlgItemTextA(dlg, IDC_KEY, key);
    // Its EN_CHANGE comes while this pick is still being handled and is not taken.
    UpdateOkFromField(dlg, IDC_KEY, kKeySize);
}

void OnOk(HWND dlg) noexcept {
    UserRec* working = ParamsOf<UserRec>(dlg);
    if (!working) return;
    char key[kKeySize];
    if (!ReadAcceptedText(dlg, IDC_KEY, key)) {
        UpdateOkFromField(dlg, IDC_KEY, kKeySize); // an OK that should not have come
        return;
    }
    // With no empty slot nothing is stored; the window disables Add... then.
    if (AddKey(*working, key) == KeyAdd::AlreadyHeld) {
        ShowMessage(dlg, kKeyAlreadyHeld, MsgKind::Warning);
        return;
    }
    if (SameText(key, kMaintenanceKey)) ShowMessage(dlg, kNowMaintainer, MsgKind::Notice);
    FinishDialog(dlg, 1);
}

} // namespace

INT_PTR CALLBACK AddKeyDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
    switch (msg) {
    case WM_INITDIALOG: return OnInit(dlg);
    case WM_COMMAND:
        switch (LOWORD(wp)) {
        case IDC_KEY:
            if (HIWORD(wp) != EN_CHANGE) return FALSE;
            UpdateOkFromField(dlg, IDC_KEY, kKeySize);
            return TRUE;
        case IDC_KEYLIST:
            if (HIWORD(wp) == LBN_SELCHANGE) {
                OnQuickKey(dlg);
                return TRUE;
            }
            if (HIWORD(wp) == LBN_DBLCLK) {
                // Called, not sent: no command is taken while this one is handled.
                OnOk(dlg);
                return TRUE;
            }
            return FALSE;
        case IDOK: OnOk(dlg); return TRUE;
        case IDCANCEL: FinishDialog(dlg, 0); return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

} // namespace qvl
