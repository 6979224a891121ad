// The New User dialog: creates an account with a user ID no other has.
#include <windows.h>

#include "admin/accounts.h"
#include "signin/dlgclass.h"
#include "signin/message.h"
#include "signin/resource.h"
#include "userstore/catalogue.h"
#include "userstore/store.h"
#include "userstore/text.h"
#include "userstore/wipe.h"

namespace qvl {
namespace {

void OnOk(HWND dlg) noexcept {
    MaintParams* params = ParamsOf<MaintParams>(dlg);
    if (!params) return;
    char id[kUserIdSize];
    if (!ReadAcceptedText(dlg, IDC_USERID, id)) {
        UpdateOkFromField(dlg, IDC_USERID, kUserIdSize); // an OK that should not have come
        return;
    }

    // The store tests for the ID and appends under one open, so nobody else
    // can store the same ID in between.
    UserRec fresh = MakeNewUserRec(id); // its first login forces a change
    const ScopedWipe wipeFresh(fresh);
    bool taken = false;
    AuditedEdit edit(*params, AuditEvent::AccountCreated, id);
    UserFile file = OperatorFile(*params, edit);
    const StoreResult result = AppendNewUserRecs(file, &fresh, 1, &taken);
    if (ChangeRefused(dlg, *params, result, edit)) {
        FinishDialog(dlg, 0);
        return;
    }
    switch (result.status) {
    case StoreStatus::Stored:
        params->working = fresh;
        FinishDialog(dlg, 1);
        break;
    case StoreStatus::IdTaken:
        // Its EN_CHANGE comes while OK is still being handled and is not taken.
        SetDlgItemTextA(dlg, IDC_USERID, "");
        UpdateOkFromField(dlg, IDC_USERID, kUserIdSize);
        ShowMessage(dlg, kIdTaken, MsgKind::Warning);
        break;
    default: // the file failed: the user has been told
        FinishDialog(dlg, 0);
        break;
    }
}

} // namespace

INT_PTR CALLBACK NewUserDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
    switch (msg) {
    case WM_INITDIALOG:
        SendDlgItemMessageA(dlg, IDC_USERID, EM_LIMITTEXT, kUserIdSize - 1, 0);
        EnableWindow(GetDlgItem(dlg, IDOK), FALSE);
        CentreDlg(dlg);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wp)) {
        case IDC_USERID:
            if (HIWORD(wp) != EN_CHANGE) return FALSE;
            UpdateOkFromField(dlg, IDC_USERID, kUserIdSize);
            return TRUE;
        case IDOK: OnOk(dlg); return TRUE;
        case IDCANCEL: FinishDialog(dlg, 0); return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

} // namespace qvl
