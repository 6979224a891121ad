// The account dialogs that the User Maintenance window opens on its working
// record, and what they share.
#pragma once
#include <windows.h>

#include <cstddef>

#include "audit/auditlog.h"
#include "userstore/adminrules.h"
#include "userstore/keylist.h"
#include "userstore/storeresult.h"
#include "userstore/userfile.h"
#include "userstore/userrec.h"

namespace qvl {

// The parameter block of the User Maintenance window, which New User shares.
struct MaintParams {
    UserRec working;              // the loaded account as the window shows it
    char operatorId[kUserIdSize]; // the administrator who signed in to the window
    bool withdrawn;               // a change found that the operator had lost the right
};

// The user file as the window changes it: for its operator, whose right each
// change tests again under its own open.
UserFile OperatorFile(const MaintParams& params) noexcept;

// The same for one change that the audit trail records (of `user`, by the
// operator; `detail` a key): the event is the caller's, and outlives the file.
struct AuditedEdit {
    AuditedEdit(const MaintParams& params, AuditEvent event, std::string_view user,
                std::string_view detail = {}) noexcept
        : change(ProcessTrail(), event, user, FieldText(params.operatorId), detail) {}
    AuditedChange change;
};
UserFile OperatorFile(const MaintParams& params, AuditedEdit& edit) noexcept;

// After an audited change: a refusal for want of its line, or the first line
// missed (TellAudit); then the operator's lost right (AccessWithdrawn). true
// when the change was refused.
bool ChangeRefused(HWND dlg, MaintParams& params, StoreResult result, const AuditedEdit& edit) noexcept;

// After a change: when it was refused because the operator's account is gone
// or no longer holds USER MAINTENANCE, says so in a warning owned by dlg and
// marks the window to close; true then.
bool AccessWithdrawn(HWND dlg, MaintParams& params, StoreResult result) noexcept;

INT_PTR CALLBACK NewUserDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp); // MaintParams
INT_PTR CALLBACK LoadUserDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
INT_PTR CALLBACK AddKeyDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);

// Reads at most size-1 characters of a field and trims leading, then
// trailing blanks; returns the length left.
std::size_t ReadTrimmedText(HWND dlg, int id, char* buf, int size) noexcept;

// Enables OK while the field holds at least three characters after trimming.
void UpdateOkFromField(HWND dlg, int id, int size) noexcept;

// OK's own test of the same rule: the field read and trimmed into buf, and
// true when it has at least three characters. OK's enabled state is no
// guarantee (a command can be sent to a disabled button's dialog).
template <std::size_t N>
bool ReadAcceptedText(HWND dlg, int id, char (&buf)[N]) noexcept {
    return ReadTrimmedText(dlg, id, buf, static_cast<int>(N)) >= kMinTypedChars;
}

// The text of the list's selected entry; false when none is selected or it
// would not fit.
template <std::size_t N>
bool SelectedText(HWND list, char (&buf)[N]) noexcept {
    const LRESULT sel = SendMessageA(list, LB_GETCURSEL, 0, 0);
    if (sel == LB_ERR || SendMessageA(list, LB_GETTEXTLEN, sel, 0) >= static_cast<LRESULT>(N)) return false;
    SendMessageA(list, LB_GETTEXT, sel, reinterpret_cast<LPARAM>(buf));
    return true;
}

} // namespace qvl
