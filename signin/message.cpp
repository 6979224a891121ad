#include "signin/message.h"

namespace qvl {

int ShowMessage(HWND owner, const char* text, MsgKind kind) noexcept {
    return MessageBoxA(owner, text, kCaption, static_cast<UINT>(kind));
}

} // namespace qvl
