// The User Maintenance window and the export QvlUserMaint.
#include <windows.h>

#include <cstdio>

#include "admin/accounts.h"
#include "signin/dlgclass.h"
#include "qvl32.h"
#include "signin/resource.h"
#include "userstore/clock.h"
#include "userstore/message.h"
#include "userstore/text.h"
#include "userstore/userfile.h"

namespace qvl {
namespace {

void ShowTime(HWND dlg, int id, std::int32_t time) noexcept {
    const char* text = time != 0 ? FormatTime(time) : nullptr;
    SetDlgItemTextA(dlg, id, text ? text : "");
}

} // namespace

void ShowUserRec(HWND dlg, const UserRec& rec) noexcept {
    char text[kKeySize + 1]; // room for a damaged field that holds no terminator
    SetField(text, FieldText(rec.userId));
    SetDlgItemTextA(dlg, IDC_USERID, text);
    ShowTime(dlg, IDC_LASTLOGIN, rec.lastLogin);
    ShowTime(dlg, IDC_LASTCHANGE, rec.lastChange);
    ShowTime(dlg, IDC_LASTFAILED, rec.lastFailed);
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(rec.failedCount));
    SetDlgItemTextA(dlg, IDC_FAILEDCOUNT, text);
    ShowTime(dlg, IDC_FAILEDSINCE, rec.failedSince);

    const HWND list = GetDlgItem(dlg, IDC_KEYLIST);
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    std::size_t keys = 0;
    for (const auto& slot : rec.keys) {
        if (slot[0] == '\0') continue;
        SetField(text, FieldText(slot));
        SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        ++keys;
    }
    if (keys > 0) SendMessageA(list, LB_SETCURSEL, 0, 0);

    const bool loaded = rec.userId[0] != '\0';
    EnableWindow(GetDlgItem(dlg, IDC_DELETE), loaded);
    EnableWindow(GetDlgItem(dlg, IDC_ZERO), rec.failedCount != 0);
    EnableWindow(GetDlgItem(dlg, IDC_ADD), loaded && keys < kKeySlots);
    EnableWindow(GetDlgItem(dlg, IDC_REMOVE), keys > 0);
    // Disabling the button that had the focus leaves none.
    if (!GetFocus()) SetFocus(GetDlgItem(dlg, IDC_NEW));
}

namespace {

// The working record's user ID as a text of its own.
struct LoadedId {
    explicit LoadedId(const UserRec& rec) noexcept { SetField(text, FieldText(rec.userId)); }
    char text[kUserIdSize + 1];
};

// After a change to the working record: the stored record as it now is, or,
// for a user no longer stored, the working record as changed; nothing of a
// change that could not be stored.
void Settle(UserRec& working, const UserRec& before, UpdateResult result, const UserRec& stored) noexcept {
    if (result == UpdateResult::Stored) working = stored;
    else if (result == UpdateResult::Failed) working = before;
}

void OnZero(HWND dlg, UserRec& working) noexcept {
    if (ShowMessage(dlg, "Zero failed logins?", MsgKind::Question) != IDYES) return;
    const UserRec before = working;
    const std::int32_t now = NowTime();
    auto zero = [now](UserRec& r) {
        r.failedCount = 0;
        r.failedSince = now;
    };
    zero(working);
    UserRec stored;
    Settle(working, before, ChangeStoredRec(LoadedId(working).text, zero, stored), stored);
    ShowUserRec(dlg, working);
}

void OnDelete(HWND dlg, UserRec& working) noexcept {
    if (FindKeySlot(working, kMaintenanceKey) >= 0) {
        ShowMessage(dlg, "Users with USER MAINTENANCE key cannot be deleted.", MsgKind::Warning);
        return;
    }
    if (ShowMessage(dlg, "Delete user?", MsgKind::Question) != IDYES) return;
    if (DeleteUserRec(LoadedId(working).text) != DeleteResult::Deleted) return; // told, or gone already
    working = UserRec{};
    ShowUserRec(dlg, working);
}

// True when a record other than the loaded user's holds the reserved key;
// false also when the file cannot be opened (the user has been told).
bool AnotherHoldsMaintenance(const UserRec& working, bool& opened) noexcept {
    UniqueFile file = OpenUserFile();
    opened = static_cast<bool>(file);
    if (!file) return false;
    UserRec rec;
    while (ReadUserRec(file.get(), rec)) {
        if (SameText(FieldText(rec.userId), FieldText(working.userId))) continue;
        if (FindKeySlot(rec, kMaintenanceKey) >= 0) return true;
    }
    return false;
}

void OnRemove(HWND dlg, UserRec& working) noexcept {
    char key[kKeySize + 1];
    if (!SelectedText(GetDlgItem(dlg, IDC_KEYLIST), key)) return;

    if (SameText(key, kMaintenanceKey)) {
        bool opened = false;
        if (!AnotherHoldsMaintenance(working, opened)) {
            if (opened) ShowMessage(dlg, "Cannot remove last remaining USER MAINTENANCE key.", MsgKind::Warning);
            return;
        }
    }
    if (ShowMessage(dlg, "Remove key?", MsgKind::Question) != IDYES) return;

    const UserRec before = working;
    // Only the first byte of the slot goes; the other slots stay where they are.
    auto remove = [&key](UserRec& r) {
        if (const int slot = FindKeySlot(r, key); slot >= 0) r.keys[slot][0] = '\0';
    };
    remove(working);
    UserRec stored;
    Settle(working, before, ChangeStoredRec(LoadedId(working).text, remove, stored), stored);
    ShowUserRec(dlg, working);
}

void OnAdd(HWND dlg, UserRec& working) noexcept {
    const UserRec before = working;
    if (!RunDialog("AddKeyDlg", dlg, AddKeyDlgProc, reinterpret_cast<LPARAM>(&working))) return;
    // The dialog filled one empty slot: add that key to the record as stored
    // now, unless it holds the key by now, in its own lowest empty slot.
    char key[kKeySize + 1] = "";
    for (std::size_t i = 0; i < kKeySlots; ++i)
        if (before.keys[i][0] == '\0' && working.keys[i][0] != '\0') SetField(key, FieldText(working.keys[i]));
    auto add = [&key](UserRec& r) {
        if (key[0] == '\0' || FindKeySlot(r, key) >= 0) return;
        for (auto& slot : r.keys) {
            if (slot[0] != '\0') continue;
            SetField(slot, key);
            return;
        }
    };
    UserRec stored;
    Settle(working, before, ChangeStoredRec(LoadedId(working).text, add, stored), stored);
    ShowUserRec(dlg, working);
}

BOOL OnCommand(HWND dlg, UserRec& working, int id, int code) noexcept {
    switch (id) {
    case IDCANCEL: // Close, Escape and the close box
        EndDialog(dlg, 1);
        return TRUE;
    case IDC_ZERO:
        OnZero(dlg, working);
        return TRUE;
    case IDC_LOAD:
        if (RunDialog("LoadUserDlg", dlg, LoadUserDlgProc, reinterpret_cast<LPARAM>(&working)))
            ShowUserRec(dlg, working);
        return TRUE;
    case IDC_DELETE:
        OnDelete(dlg, working);
        return TRUE;
    case IDC_NEW:
        if (RunDialog("NewUserDlg", dlg, NewUserDlgProc, reinterpret_cast<LPARAM>(&working)))
            ShowUserRec(dlg, working);
        return TRUE;
    case IDC_KEYLIST:
        if (code != LBN_DBLCLK) return FALSE;
        SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDC_REMOVE, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dlg, IDC_REMOVE)));
        return TRUE;
    case IDC_ADD:
        OnAdd(dlg, working);
        return TRUE;
    case IDC_REMOVE:
        OnRemove(dlg, working);
        return TRUE;
    }
    return FALSE;
}

INT_PTR CALLBACK UserMaintDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG: {
        StoreParams(dlg, lp);
        UserRec* working = ParamsOf<UserRec>(dlg);
        *working = UserRec{};
        ShowUserRec(dlg, *working);
        CentreDlg(dlg);
        return TRUE;
    }
    case WM_LBUTTONDOWN:
        return OnProductIconClick(dlg, lp);
    case WM_COMMAND:
        if (UserRec* working = ParamsOf<UserRec>(dlg)) return OnCommand(dlg, *working, LOWORD(wp), HIWORD(wp));
        return FALSE;
    }
    return FALSE;
}

} // namespace
} // namespace qvl

extern "C" int QVL32_CALL QvlUserMaint(HWND owner, char* userIdOut) {
    if (!qvl::CheckUserFile()) return 0;
    if (!QvlLogin(owner, qvl::kMaintenanceKey, userIdOut)) {
        qvl::ShowMessage(owner, "Access to User Maintenance denied.", qvl::MsgKind::Warning);
        return 0;
    }
    qvl::UserRec working{};
    const INT_PTR result =
        qvl::RunDialog("UserMaintDlg", owner, qvl::UserMaintDlgProc, reinterpret_cast<LPARAM>(&working));
    SecureZeroMemory(&working, sizeof working);
    return result == 1 ? 1 : 0;
}
