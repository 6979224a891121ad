// The library's exports. Each checks what the caller gave it and that the
// user file exists where a dialog needs one, then calls the module that does
// the work: the sign-in dialogs (signin/), User Maintenance (admin/) or the
// store (userstore/).
#include "qvl32.h"

#include <cstdint>

#include "admin/usermaint.h"
#include "audit/auditlog.h"
#include "signin/auditnote.h"
#include "signin/login.h"
#include "userstore/heldkeys.h"
#include "userstore/process.h"
#include "userstore/store.h"

namespace {

// Something at the user file's path, or the file made now (which the audit
// trail records); false when it cannot be had (the dialogs' face has told
// the user) or its line is missing where the policy requires one (told here).
bool UserFileReady(HWND owner) noexcept {
    qvl::UserFile file = qvl::ProcessUserFile();
    qvl::AuditedChange created(qvl::ProcessTrail(), qvl::AuditEvent::UserfileCreated, "SUPERVISOR", "",
                               qvl::UserFilePath());
    file.Witness(&created);
    const qvl::StoreResult result = qvl::CheckUserFile(file);
    if (qvl::TellAudit(owner, result.Is(qvl::StoreStatus::NotLogged), created.Line())) return false;
    return !result.Failed();
}

} // namespace

extern "C" int QVL32_CALL QvlLogin(HWND owner, const char* requiredKeys, char* userIdOut) {
    if (!UserFileReady(owner)) return 0;
    return qvl::Login(owner, requiredKeys, userIdOut);
}

extern "C" int QVL32_CALL QvlChgPwd(HWND owner, char* userIdOut) {
    if (!UserFileReady(owner)) return 0;
    return qvl::ChangePassword(owner, nullptr, userIdOut);
}

extern "C" int QVL32_CALL QvlUserMaint(HWND owner, char* userIdOut) {
    if (!UserFileReady(owner)) return 0;
    return qvl::UserMaintenance(owner, userIdOut);
}

extern "C" int QVL32_CALL QvlTestKeys(const char* userId, const char* keyList, unsigned short* mask) {
    if (mask) *mask = 0;
    // Null texts are a caller's mistake; answer "not held" rather than fault.
    if (!userId || !keyList) return 0;
    // No account has an empty ID or one of more than 10 characters; a damaged
    // record must not answer for one, and nothing needs the file to say so.
    if (!qvl::CanBeUserIdText(userId)) return 0;

    qvl::UserFile file = qvl::ProcessUserFile();
    int held = 0;
    std::uint16_t bits = 0;
    if (!qvl::FindHeldKeys(file, userId, keyList, held, bits).Is(qvl::StoreStatus::Found)) return 0;
    if (mask) *mask = bits;
    return held;
}
