// The Login dialog.
#include "signin/login.h"

#include <cstring>
#include <string>

#include "audit/auditlog.h"
#include "policy/inifile.h"
#include "signin/auditnote.h"
#include "signin/dlgclass.h"
#include "signin/message.h"
#include "signin/resource.h"
#include "userstore/clock.h"
#include "userstore/logon.h"
#include "userstore/process.h"
#include "userstore/wipe.h"

namespace qvl {

void EmptyPasswordFields(HWND dlg) noexcept {
    // A dialog without one of the fields just does not find it.
    for (int id : {IDC_PASSWORD, IDC_NEWPASSWORD, IDC_CONFIRM}) SetDlgItemTextA(dlg, id, "");
}

void FailedAttempt(HWND dlg, LoginParams& params) noexcept {
    ++params.attempts;
    if (params.attempts >= kMaxAttempts) {
        FinishDialog(dlg, 0);
    } else {
        // The field shows the bound user again, whatever it was made to show.
        // Its EN_CHANGE comes while OK is still being handled, and is not
        // taken: the password fields are emptied here.
        SetFocus(GetDlgItem(dlg, params.boundUserId ? IDC_PASSWORD : IDC_USERID));
        SetDlgItemTextA(dlg, IDC_USERID, params.boundUserId ? params.boundUserId : "");
        EmptyPasswordFields(dlg);
    }
    MessageBeep(0);
}

void ReportUserId(const LoginParams& params, const char* typedId) noexcept {
    if (params.userIdOut) std::memcpy(params.userIdOut, typedId, std::strlen(typedId) + 1);
}

void CancelSignIn(HWND dlg) noexcept {
    if (LoginParams* params = ParamsOf<LoginParams>(dlg); params && params->userIdOut) params->userIdOut[0] = '\0';
    FinishDialog(dlg, 0);
}

namespace {

constexpr int kFieldChars = kPasswordSize - 1;

// The question that offers a password close to due to be changed: true for Yes.
bool ChangeOffered(HWND dlg, int days) noexcept {
    try {
        return ShowMessage(dlg, PasswordExpiresSoon(days).c_str(), MsgKind::Question) == IDYES;
    } catch (...) { // no memory for the text: no offer, and access as granted
        return false;
    }
}

void OnOk(HWND dlg) noexcept {
    LoginParams* params = ParamsOf<LoginParams>(dlg);
    if (!params) return;
    char id[kUserIdSize], password[kPasswordSize];
    const ScopedWipe wipePassword(password);
    GetDlgItemTextA(dlg, IDC_USERID, id, sizeof id);
    GetDlgItemTextA(dlg, IDC_PASSWORD, password, sizeof password);

    if (!id[0] || !password[0]) {
        SetFocus(GetDlgItem(dlg, id[0] ? IDC_PASSWORD : IDC_USERID));
        return;
    }
    ReportUserId(*params, id);

    UserFile file = ProcessUserFile();
    const Policy& policy = ProcessPolicy();
    AuditedSignIn audit(ProcessTrail());
    const LoginAnswer answer = TryLogin(file, id, password, params->requiredKeys, NowTime, policy, &audit);
    // Gone before anything else runs, the forced change's dialog included.
    WipeBytes(password, sizeof password);

    // The file is closed before anything the user sees.
    if (TellAudit(dlg, answer.status == LoginStatus::NotLogged, audit.Line())) {
        FinishDialog(dlg, 0);
        return;
    }
    switch (answer.status) {
    case LoginStatus::Granted: {
        // A password that is due must be changed before access is granted,
        // and it must be this user's own: the change is bound to the ID just
        // signed in, so nobody can pass by changing another account's password.
        // Its failures count with this dialog's: three end both.
        int granted = 1;
        if (answer.changeDue) {
            granted = ChangePassword(dlg, id, nullptr, params->attempts);
        } else if (answer.warnDays > 0) {
            // Close to due: the change is offered, for this user alone, and
            // access is granted whether it is made or not.
            if (ChangeOffered(dlg, answer.warnDays)) ChangePassword(dlg, id, nullptr);
        }
        // The caller learns the user whose password and keys were just tested.
        if (granted) ReportUserId(*params, id);
        FinishDialog(dlg, granted);
        break;
    }
    case LoginStatus::KeysMissing:
    case LoginStatus::FileUnavailable: // the file layer has told the user
        FinishDialog(dlg, 0);
        break;
    case LoginStatus::Locked:
        ShowMessage(dlg, LockedText(policy.lockoutMinutes > 0), MsgKind::Warning);
        FailedAttempt(dlg, *params);
        break;
    case LoginStatus::Disabled:
        ShowMessage(dlg, kAccountDisabled, MsgKind::Warning);
        FailedAttempt(dlg, *params);
        break;
    case LoginStatus::NoSuchUser:
    case LoginStatus::WrongPassword: FailedAttempt(dlg, *params); break;
    default:
        ShowMessage(dlg, kInternalStatusError, MsgKind::Error);
        FinishDialog(dlg, 0);
        break;
    }
}

INT_PTR CALLBACK LoginDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG:
        SendDlgItemMessageA(dlg, IDC_USERID, EM_LIMITTEXT, kFieldChars, 0);
        SendDlgItemMessageA(dlg, IDC_PASSWORD, EM_LIMITTEXT, kFieldChars, 0);
        CentreDlg(dlg);
        return TRUE;
    case WM_LBUTTONDOWN: return OnProductIconClick(dlg, lp);
    case WM_COMMAND:
        switch (LOWORD(wp)) {
        case IDOK: OnOk(dlg); return TRUE;
        case IDCANCEL: CancelSignIn(dlg); return TRUE;
        case IDC_USERID:
            if (HIWORD(wp) != EN_CHANGE) return FALSE;
            EmptyPasswordFields(dlg);
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

} // namespace

int Login(HWND owner, const char* requiredKeys, char* userIdOut) noexcept {
    LoginParams params{requiredKeys, userIdOut, 0, nullptr};
    return RunDialog("LoginDlg", owner, LoginDlgProc, reinterpret_cast<LPARAM>(&params)) == 1 ? 1 : 0;
}

} // namespace qvl
