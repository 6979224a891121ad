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

void ResetPassword(UserRec& rec) noexcept {
    SetField(rec.password, FieldText(rec.userId));
    rec.lastChange = 0;
}

} // namespace qvl
