#include "userstore/logon.h"

#include "userstore/store.h"
#include "userstore/wipe.h"

namespace qvl {

LoginAnswer TryLogin(UserFile& file, const char* userId, const char* password, const char* requiredKeys,
                     Clock now) noexcept {
    LoginOutcome outcome{LoginStatus::NoSuchUser, false, false};
    UserRec rec;
    const ScopedWipe wipeRec(rec);
    const StoreResult result = ChangeByRules(
        file, userId,
        [&](UserRec& r, PasswordSteps& steps) {
            outcome = SettleLogin(r, password, requiredKeys, now, steps);
            return outcome.mustWrite ? Verdict::Store : Verdict::Leave;
        },
        rec);
    return {StatusOf(result, outcome.status), outcome.changeDue, result};
}

ChangeAnswer TryPasswordChange(UserFile& file, const char* userId, const char* current, const char* fresh,
                               const char* confirmation, Clock now) noexcept {
    ChangeOutcome outcome{LoginStatus::NoSuchUser, nullptr};
    UserRec rec;
    const ScopedWipe wipeRec(rec);
    const StoreResult result = ChangeByRules(
        file, userId,
        [&](UserRec& r, PasswordSteps& steps) {
            outcome = SettlePasswordChange(r, current, fresh, confirmation, now, steps);
            return outcome.status == LoginStatus::FileUnavailable ? Verdict::Leave : Verdict::Store;
        },
        rec);
    return {StatusOf(result, outcome.status), outcome.message, result};
}

} // namespace qvl
