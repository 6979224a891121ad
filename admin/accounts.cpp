// What the account dialogs share.
#include "admin/accounts.h"

#include <cstring>

#include "signin/auditnote.h"
#include "signin/message.h"
#include "userstore/catalogue.h"
#include "userstore/process.h"
#include "userstore/text.h"

namespace qvl {

UserFile OperatorFile(const MaintParams& params) noexcept {
    UserFile file = ProcessUserFile();
    file.ActFor(FieldText(params.operatorId));
    return file;
}

UserFile OperatorFile(const MaintParams& params, AuditedEdit& edit) noexcept {
    UserFile file = OperatorFile(params);
    file.Witness(&edit.change);
    return file;
}

bool ChangeRefused(HWND dlg, MaintParams& params, StoreResult result, const AuditedEdit& edit) noexcept {
    return TellAudit(dlg, result.Is(StoreStatus::NotLogged), edit.change.Line()) ||
           AccessWithdrawn(dlg, params, result);
}

bool AccessWithdrawn(HWND dlg, MaintParams& params, StoreResult result) noexcept {
    if (!result.Is(StoreStatus::NotPermitted)) return false;
    params.withdrawn = true;
    ShowMessage(dlg, kAccessWithdrawn, MsgKind::Warning);
    return true;
}

std::size_t ReadTrimmedText(HWND dlg, int id, char* buf, int size) noexcept {
    GetDlgItemTextA(dlg, id, buf, size);
    TrimLeft(buf);
    TrimRight(buf);
    return std::strlen(buf);
}

void UpdateOkFromField(HWND dlg, int id, int size) noexcept {
    char buf[kKeySize];
    const int n = size < static_cast<int>(sizeof buf) ? size : static_cast<int>(sizeof buf);
    EnableWindow(GetDlgItem(dlg, IDOK), ReadTrimmedText(dlg, id, buf, n) >= kMinTypedChars);
}

} // namespace qvl
