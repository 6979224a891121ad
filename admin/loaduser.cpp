// The Load User dialog: picks a stored account into the working record.
#include <windows.h>

#include "admin/accounts.h"
#include "signin/dlgclass.h"
#include "signin/resource.h"
#include "userstore/process.h"
#include "userstore/store.h"
#include "userstore/text.h"
#include "userstore/wipe.h"

namespace qvl {
namespace {

BOOL OnInit(HWND dlg) noexcept {
    const HWND list = GetDlgItem(dlg, IDC_USERLIST);
    UserFile file = ProcessUserFile();
    std::uint64_t length = 0;
    const auto add = [list](const UserRec& rec) noexcept {
        char id[kUserIdSize + 1]; // a damaged record's ID may fill its field
        SetField(id, FieldText(rec.userId));
        SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(id));
    };
    // Every record's ID, but only from a file read to its end.
    if (!ScanUserRecs(file, FileAccess::ReadWrite, add, length).Is(StoreStatus::Found)) {
        FinishDialog(dlg, 0); // never shown
        return TRUE;
    }
    SendMessageA(list, LB_SETCURSEL, 0, 0);
    CentreDlg(dlg);
    return TRUE;
}

void OnOk(HWND dlg) noexcept {
    UserRec* working = ParamsOf<UserRec>(dlg);
    if (!working) return;
    char id[kUserIdSize + 1];
    if (!SelectedText(GetDlgItem(dlg, IDC_USERLIST), id)) return; // no selection: the dialog stays

    UserFile file = ProcessUserFile();
    UserRec rec;
    const ScopedWipe wipeRec(rec);
    // A user gone meanwhile, or a file that failed, leaves it as it was.
    if (FindUserRec(file, id, rec).Is(StoreStatus::Found)) *working = rec;
    FinishDialog(dlg, 1);
}

} // namespace

INT_PTR CALLBACK LoadUserDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
    switch (msg) {
    case WM_INITDIALOG: return OnInit(dlg);
    case WM_COMMAND:
        switch (LOWORD(wp)) {
        case IDC_USERLIST:
            if (HIWORD(wp) != LBN_DBLCLK) return FALSE;
            OnOk(dlg); // called, not sent: no command is taken while this one is handled
            return TRUE;
        case IDOK: OnOk(dlg); return TRUE;
        case IDCANCEL: FinishDialog(dlg, 0); return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

} // namespace qvl
