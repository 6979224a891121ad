// The Change Password dialog.
#include "audit/auditlog.h"
#include "policy/inifile.h"
#include "signin/auditnote.h"
#include "signin/dlgclass.h"
#include "signin/login.h"
#include "signin/message.h"
#include "signin/resource.h"
#include "userstore/clock.h"
#include "userstore/logon.h"
#include "userstore/process.h"
#include "userstore/wipe.h"

namespace qvl {
namespace {

constexpr int kFieldChars = kPasswordSize - 1;
constexpr int kFields[] = {IDC_USERID, IDC_PASSWORD, IDC_NEWPASSWORD, IDC_CONFIRM}; // also the check order

BOOL OnInit(HWND dlg) noexcept {
    for (int id : kFields) SendDlgItemMessageA(dlg, id, EM_LIMITTEXT, kFieldChars, 0);
    const LoginParams* params = ParamsOf<LoginParams>(dlg);
    const bool bound = params && params->boundUserId;
    if (bound) {
        // The one user whose password this dialog changes, shown but not editable.
        SetDlgItemTextA(dlg, IDC_USERID, params->boundUserId);
        SendDlgItemMessageA(dlg, IDC_USERID, EM_SETREADONLY, TRUE, 0);
    }
    CentreDlg(dlg);
    if (!bound) return TRUE; // the dialog manager focuses the user ID
    SetFocus(GetDlgItem(dlg, IDC_PASSWORD));
    return FALSE;
}

void OnOk(HWND dlg) noexcept {
    LoginParams* params = ParamsOf<LoginParams>(dlg);
    if (!params) return;
    char texts[4][kPasswordSize]; // user ID, current, new, confirmation
    const ScopedWipe wipeTexts(texts);
    for (int i = 0; i < 4; ++i) GetDlgItemTextA(dlg, kFields[i], texts[i], sizeof texts[i]);
    // Bound to a user, the dialog changes that user's password whatever the
    // user ID field has been made to show.
    if (params->boundUserId) SetField(texts[0], params->boundUserId);

    for (int i = 0; i < 4; ++i) {
        if (!texts[i][0]) {
            SetFocus(GetDlgItem(dlg, kFields[i]));
            return;
        }
    }
    ReportUserId(*params, texts[0]);

    // Settled and written back under one open, whatever the outcome.
    UserFile file = ProcessUserFile();
    const Policy& policy = ProcessPolicy();
    AuditedSignIn audit(ProcessTrail());
    const ChangeAnswer answer =
        TryPasswordChange(file, texts[0], texts[1], texts[2], texts[3], NowTime, policy, &audit);
    WipeBytes(texts, sizeof texts);

    // The file is closed by now: a broken rule's warning may show.
    const LoginStatus status = answer.status;
    if (TellAudit(dlg, status == LoginStatus::NotLogged, audit.Line())) {
        FinishDialog(dlg, 0);
        return;
    }
    if (status == LoginStatus::PasswordRejected) {
        try {
            ShowMessage(dlg, RuleText(answer.broken, policy).c_str(), MsgKind::Warning);
        } catch (...) { // no memory for the text: the rule's text of old
            ShowMessage(dlg, answer.message, MsgKind::Warning);
        }
    }
    if (status == LoginStatus::Locked) ShowMessage(dlg, LockedText(policy.lockoutMinutes > 0), MsgKind::Warning);
    if (status == LoginStatus::Disabled) ShowMessage(dlg, kAccountDisabled, MsgKind::Warning);

    switch (status) {
    case LoginStatus::PasswordChanged: FinishDialog(dlg, 1); break;
    case LoginStatus::PasswordRejected:
    case LoginStatus::NoSuchUser:
    case LoginStatus::WrongPassword:
    case LoginStatus::Locked:
    case LoginStatus::Disabled: FailedAttempt(dlg, *params); break;
    case LoginStatus::FileUnavailable: // the file layer has told the user
        FinishDialog(dlg, 0);
        break;
    default:
        ShowMessage(dlg, kInternalStatusError, MsgKind::Error);
        FinishDialog(dlg, 0);
        break;
    }
}

INT_PTR CALLBACK ChgPwdDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG: return OnInit(dlg);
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

int ChangePassword(HWND owner, const char* boundUserId, char* userIdOut, std::uint8_t attempts) noexcept {
    LoginParams params{nullptr, userIdOut, attempts, boundUserId};
    return RunDialog("ChgPwdDlg", owner, ChgPwdDlgProc, reinterpret_cast<LPARAM>(&params)) == 1 ? 1 : 0;
}

} // namespace qvl
