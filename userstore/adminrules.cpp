#include "userstore/adminrules.h"

#include "userstore/keylist.h"

namespace qvl {

UserRec MakeNewUserRec(std::string_view userId) noexcept {
    UserRec rec{};
    SetField(rec.userId, userId);
    SetField(rec.password, userId);
    return rec;
}

KeyAdd AddKey(UserRec& rec, std::string_view key) noexcept {
    if (key.empty() || FindKeySlot(rec, key) >= 0) return KeyAdd::AlreadyHeld;
    for (auto& slot : rec.keys) {
        if (slot[0] != '\0') continue;
        SetField(slot, key);
        return KeyAdd::Added;
    }
    return KeyAdd::NoSlot;
}

void ZeroFailures(UserRec& rec, std::int32_t now) noexcept {
    rec.failedCount = 0;
    rec.failedSince = now;
}

bool ResetPassword(UserRec& rec, PasswordSteps& steps) noexcept {
    rec.lastChange = 0;
    return steps.Store(rec.password, FieldText(rec.userId)) && steps.TakeUp(rec.oldPasswords[0]) &&
           steps.TakeUp(rec.oldPasswords[1]);
}

} // namespace qvl
