#include "signin/dialogface.h"

#include <windows.h>

#include "signin/message.h"
#include "userstore/catalogue.h"

namespace qvl {
namespace {

class Dialogs final : public UserFileFace {
public:
    void* OpenBegins() noexcept override { return SetCursor(LoadCursorA(nullptr, IDC_WAIT)); }
    void OpenEnded(void* previous) noexcept override { SetCursor(static_cast<HCURSOR>(previous)); }
    bool RetryLocked(const char*) noexcept override {
        return ShowMessage(nullptr, kUserFileLocked, MsgKind::Locked) == IDRETRY;
    }
    void FileError(const char*, unsigned long) noexcept override {
        ShowMessage(nullptr, kUserFileError, MsgKind::Error);
    }
};

Dialogs g_dialogs;

} // namespace

UserFileFace& DialogFace() noexcept { return g_dialogs; }

} // namespace qvl
