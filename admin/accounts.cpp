// What the account dialogs share.
#include "admin/accounts.h"

#include <cstring>

#include "userstore/text.h"

namespace qvl {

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
