#include "signin/auditnote.h"

#include <string>

#include "signin/message.h"
#include "userstore/catalogue.h"

namespace qvl {

bool TellAudit(HWND owner, bool refused, const AuditTrail::Result& line) noexcept {
    if (refused) {
        ShowMessage(owner, kAuditRefused, MsgKind::Error);
        return true;
    }
    if (line.noteNow) {
        try {
            ShowMessage(owner, AuditMissed(ProcessTrail().path()).c_str(), MsgKind::Notice);
        } catch (...) { // no memory for the text: the trail's own record of the miss must do
        }
    }
    return false;
}

} // namespace qvl
