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
#include "userstore/wipe.h"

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
    switch (result) {
    case UpdateResult::Stored:
    case UpdateResult::Unchanged: working = stored; break;
    case UpdateResult::Failed:
    case UpdateResult::LastHolder: working = before; break;
    case UpdateResult::NotFound: break;
    }
}

void OnZero(HWND dlg, UserRec& working) noexcept {
    if (ShowMessage(dlg, "Zero failed logins?", MsgKind::Question) != IDYES) return;
    UserRec before = working, stored;
    const ScopedWipe wipeBefore(before), wipeStored(stored);
    const std::int32_t now = NowTime();
    auto zero = [now](UserRec& r) {
        ZeroFailures(r, now);
        return Verdict::Store;
    };
    zero(working);
    Settle(working, before, ChangeStoredRec(LoadedId(working).text, zero, stored), stored);
    ShowUserRec(dlg, working);
}

constexpr char kCannotDeleteHolder[] = "Users with USER MAINTENANCE key cannot be deleted.";
constexpr char kLastHolder[] = "Cannot remove last remaining USER MAINTENANCE key.";

void OnDelete(HWND dlg, UserRec& working) noexcept {
    if (FindKeySlot(working, kMaintenanceKey) >= 0) {
        ShowMessage(dlg, kCannotDeleteHolder, MsgKind::Warning);
        return;
    }
    if (ShowMessage(dlg, "Delete user?", MsgKind::Question) != IDYES) return;
    // The store tests the key again on the record as it is now: another
    // administrator may have given it to this user since it was loaded.
    switch (DeleteUserRec(LoadedId(working).text)) {
    case DeleteResult::Deleted:
        WipeBytes(&working, sizeof working);
        ShowUserRec(dlg, working);
        break;
    case DeleteResult::KeyHolder:
        ShowMessage(dlg, kCannotDeleteHolder, MsgKind::Warning);
        break;
    case DeleteResult::NotFound: // gone already: nothing to say
    case DeleteResult::Failed:   // the user has been told
        break;
    }
}

void OnRemove(HWND dlg, UserRec& working) noexcept {
    char key[kKeySize + 1];
    if (!SelectedText(GetDlgItem(dlg, IDC_KEYLIST), key)) return;

    const LoadedId id(working);
    if (SameText(key, kMaintenanceKey)) {
        switch (FindOtherMaintenanceHolder(id.text)) {
        case HolderResult::Failed: return; // the user has been told
        case HolderResult::None: ShowMessage(dlg, kLastHolder, MsgKind::Warning); return;
        case HolderResult::Another: break;
        }
    }
    if (ShowMessage(dlg, "Remove key?", MsgKind::Question) != IDYES) return;

    UserRec before = working, stored;
    const ScopedWipe wipeBefore(before), wipeStored(stored);
    // Only the first byte of the slot goes; the other slots stay where they are.
    if (const int slot = FindKeySlot(working, key); slot >= 0) working.keys[slot][0] = '\0';
    // The store tests the last holder again, under the open of its write: the
    // other holder may have lost the key meanwhile.
    const UpdateResult result = RemoveUserKey(id.text, key, stored);
    Settle(working, before, result, stored);
    if (result == UpdateResult::LastHolder) ShowMessage(dlg, kLastHolder, MsgKind::Warning);
    ShowUserRec(dlg, working);
}

void OnAdd(HWND dlg, UserRec& working) noexcept {
    UserRec before = working, stored;
    const ScopedWipe wipeBefore(before), wipeStored(stored);
    if (!RunDialog("AddKeyDlg", dlg, AddKeyDlgProc, reinterpret_cast<LPARAM>(&working))) return;
    // The dialog filled one empty slot: add that key to the record as stored
    // now, unless it holds the key by now, in its own lowest empty slot.
    char key[kKeySize + 1] = "";
    for (std::size_t i = 0; i < kKeySlots; ++i)
        if (before.keys[i][0] == '\0' && working.keys[i][0] != '\0') SetField(key, FieldText(working.keys[i]));
    auto add = [&key](UserRec& r) { return AddKey(r, key) == KeyAdd::Added ? Verdict::Store : Verdict::Leave; };
    Settle(working, before, ChangeStoredRec(LoadedId(working).text, add, stored), stored);
    ShowUserRec(dlg, working);
}

BOOL OnCommand(HWND dlg, UserRec& working, int id, int code) noexcept {
    switch (id) {
    case IDCANCEL: // Close, Escape and the close box
        FinishDialog(dlg, 1);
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
        // Called, not sent: no command is taken while this one is handled.
        OnRemove(dlg, working);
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
    case WM_INITDIALOG:
        if (UserRec* working = ParamsOf<UserRec>(dlg)) {
            *working = UserRec{};
            ShowUserRec(dlg, *working);
        }
        CentreDlg(dlg);
        return TRUE;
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
    const qvl::ScopedWipe wipe(working);
    const INT_PTR result =
        qvl::RunDialog("UserMaintDlg", owner, qvl::UserMaintDlgProc, reinterpret_cast<LPARAM>(&working));
    return result == 1 ? 1 : 0;
}
