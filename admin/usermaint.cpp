// The User Maintenance window and the sign-in that opens it.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "admin/usermaint.h"

#include "admin/accounts.h"
#include "policy/inifile.h"
#include "signin/dlgclass.h"
#include "signin/login.h"
#include "signin/message.h"
#include "signin/resource.h"
#include "userstore/catalogue.h"
#include "userstore/clock.h"
#include "userstore/process.h"
#include "userstore/store.h"
#include "userstore/text.h"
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
void Settle(UserRec& working, const UserRec& before, StoreResult result, const UserRec& stored) noexcept {
    switch (result.status) {
    case StoreStatus::Stored:
    case StoreStatus::Unchanged: working = stored; break;
    case StoreStatus::NotFound: break;
    default: working = before; break;
    }
}

void OnZero(HWND dlg, MaintParams& params) noexcept {
    UserRec& working = params.working;
    if (ShowMessage(dlg, kConfirmZero, MsgKind::Question) != IDYES) return;
    UserRec before = working, stored;
    const ScopedWipe wipeBefore(before), wipeStored(stored);
    const std::int32_t now = NowTime();
    auto zero = [now](UserRec& r) {
        ZeroFailures(r, now);
        return Verdict::Store;
    };
    zero(working);
    const LoadedId id(working);
    AuditedEdit edit(params, AuditEvent::FailuresZeroed, id.text);
    UserFile file = OperatorFile(params, edit);
    const StoreResult result = ChangeStoredRec(file, id.text, zero, stored);
    Settle(working, before, result, stored);
    if (!ChangeRefused(dlg, params, result, edit)) ShowUserRec(dlg, working);
}

void OnDelete(HWND dlg, MaintParams& params) noexcept {
    UserRec& working = params.working;
    if (FindKeySlot(working, kMaintenanceKey) >= 0) {
        ShowMessage(dlg, kCannotDeleteHolder, MsgKind::Warning);
        return;
    }
    if (ShowMessage(dlg, kConfirmDelete, MsgKind::Question) != IDYES) return;
    // The store tests the key again on the record as it is now: another
    // administrator may have given it to this user since it was loaded.
    const LoadedId id(working);
    AuditedEdit edit(params, AuditEvent::AccountDeleted, id.text);
    UserFile file = OperatorFile(params, edit);
    const StoreResult result = DeleteUserRec(file, id.text);
    if (ChangeRefused(dlg, params, result, edit)) return;
    switch (result.status) {
    case StoreStatus::Stored:
        WipeBytes(&working, sizeof working);
        ShowUserRec(dlg, working);
        break;
    case StoreStatus::KeyHolder: ShowMessage(dlg, kCannotDeleteHolder, MsgKind::Warning); break;
    default: // gone already: nothing to say; a file that failed: the user has been told
        break;
    }
}

void OnRemove(HWND dlg, MaintParams& params) noexcept {
    UserRec& working = params.working;
    char key[kKeySize + 1];
    if (!SelectedText(GetDlgItem(dlg, IDC_KEYLIST), key)) return;

    const LoadedId id(working);
    if (SameText(key, kMaintenanceKey)) {
        UserFile file = ProcessUserFile();
        const StoreResult holder = FindOtherMaintenanceHolder(file, id.text);
        if (holder.Failed()) return; // the user has been told
        if (holder.Is(StoreStatus::NotFound)) {
            ShowMessage(dlg, kLastHolder, MsgKind::Warning);
            return;
        }
    }
    if (ShowMessage(dlg, kConfirmRemove, MsgKind::Question) != IDYES) return;

    UserRec before = working, stored;
    const ScopedWipe wipeBefore(before), wipeStored(stored);
    // Only the first byte of the slot goes; the other slots stay where they are.
    if (const int slot = FindKeySlot(working, key); slot >= 0) working.keys[slot][0] = '\0';
    // The store tests the last holder again, under the open of its write: the
    // other holder may have lost the key meanwhile.
    AuditedEdit edit(params, AuditEvent::KeyRemoved, id.text, key);
    UserFile file = OperatorFile(params, edit);
    const StoreResult result = RemoveUserKey(file, id.text, key, stored);
    Settle(working, before, result, stored);
    if (ChangeRefused(dlg, params, result, edit)) return;
    if (result.Is(StoreStatus::LastHolder)) ShowMessage(dlg, kLastHolder, MsgKind::Warning);
    ShowUserRec(dlg, working);
}

void OnAdd(HWND dlg, MaintParams& params) noexcept {
    UserRec& working = params.working;
    UserRec before = working, stored;
    const ScopedWipe wipeBefore(before), wipeStored(stored);
    if (!RunDialog("AddKeyDlg", dlg, AddKeyDlgProc, reinterpret_cast<LPARAM>(&working))) return;
    // The dialog filled one empty slot: add that key to the record as stored
    // now, unless it holds the key by now, in its own lowest empty slot.
    char key[kKeySize + 1] = "";
    for (std::size_t i = 0; i < kKeySlots; ++i)
        if (before.keys[i][0] == '\0' && working.keys[i][0] != '\0') SetField(key, FieldText(working.keys[i]));
    auto add = [&key](UserRec& r) { return AddKey(r, key) == KeyAdd::Added ? Verdict::Store : Verdict::Leave; };
    const LoadedId id(working);
    AuditedEdit edit(params, AuditEvent::KeyAdded, id.text, key);
    UserFile file = OperatorFile(params, edit);
    const StoreResult result = ChangeStoredRec(file, id.text, add, stored);
    Settle(working, before, result, stored);
    if (!ChangeRefused(dlg, params, result, edit)) ShowUserRec(dlg, working);
}

BOOL OnCommand(HWND dlg, MaintParams& params, int id, int code) noexcept {
    switch (id) {
    case IDCANCEL: // Close, Escape and the close box
        FinishDialog(dlg, 1);
        return TRUE;
    case IDC_ZERO: OnZero(dlg, params); break;
    case IDC_LOAD:
        if (RunDialog("LoadUserDlg", dlg, LoadUserDlgProc, reinterpret_cast<LPARAM>(&params.working)))
            ShowUserRec(dlg, params.working);
        break;
    case IDC_DELETE: OnDelete(dlg, params); break;
    case IDC_NEW:
        if (RunDialog("NewUserDlg", dlg, NewUserDlgProc, reinterpret_cast<LPARAM>(&params)))
            ShowUserRec(dlg, params.working);
        break;
    case IDC_KEYLIST:
        if (code != LBN_DBLCLK) return FALSE;
        // Called, not sent: no command is taken while this one is handled.
        OnRemove(dlg, params);
        break;
    case IDC_ADD: OnAdd(dlg, params); break;
    case IDC_REMOVE: OnRemove(dlg, params); break;
    default: return FALSE;
    }
    // An operator who lost the right changes nothing more here.
    if (params.withdrawn) FinishDialog(dlg, 1);
    return TRUE;
}

INT_PTR CALLBACK UserMaintDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG:
        if (MaintParams* params = ParamsOf<MaintParams>(dlg)) {
            params->working = UserRec{};
            ShowUserRec(dlg, params->working);
        }
        CentreDlg(dlg);
        return TRUE;
    case WM_LBUTTONDOWN: return OnProductIconClick(dlg, lp);
    case WM_COMMAND:
        if (MaintParams* params = ParamsOf<MaintParams>(dlg)) return OnCommand(dlg, *params, LOWORD(wp), HIWORD(wp));
        return FALSE;
    }
    return FALSE;
}

// The administrator learns, once in a process, of settings of QVL32.INI that
// are not used, and which values are used instead.
void TellSettingsNotUsed(HWND owner) noexcept {
    try {
        const std::string notes = SettingsToTellOnce();
        if (!notes.empty())
            ShowMessage(owner, (std::string(kSettingsNotUsed) + "\n\n" + notes).c_str(), MsgKind::Notice);
    } catch (...) { // no memory for the text: qvladm check names them all the same
    }
}

// The sign-in of the window, reporting its user ID into a buffer of its own,
// so that the operator is known even when the caller passes no buffer; the
// caller's buffer then gets exactly what the sign-in left (or nothing).
bool SignInOperator(HWND owner, char* userIdOut, char (&operatorId)[kUserIdSize]) noexcept {
    char reported[kUserIdSize];
    std::memset(reported, 0xFF, sizeof reported); // holds no text until the sign-in leaves one
    const bool granted = Login(owner, kMaintenanceKey, reported) == 1;
    const void* end = std::memchr(reported, '\0', sizeof reported);
    if (end && userIdOut) std::memcpy(userIdOut, reported, static_cast<const char*>(end) - reported + 1);
    if (end) SetField(operatorId, std::string_view(reported));
    WipeBytes(reported, sizeof reported);
    return granted && end && operatorId[0] != '\0';
}

} // namespace

int UserMaintenance(HWND owner, char* userIdOut) noexcept {
    MaintParams params{};
    const ScopedWipe wipe(params);
    if (!SignInOperator(owner, userIdOut, params.operatorId)) {
        ShowMessage(owner, kAccessDenied, MsgKind::Warning);
        return 0;
    }
    TellSettingsNotUsed(owner);
    const INT_PTR result = RunDialog("UserMaintDlg", owner, UserMaintDlgProc, reinterpret_cast<LPARAM>(&params));
    return result == 1 ? 1 : 0;
}

} // namespace qvl
