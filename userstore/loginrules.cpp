#include "userstore/loginrules.h"

#include <string_view>

#include "userstore/keylist.h"
#include "userstore/text.h"

namespace qvl {
namespace {

void CountFailure(UserRec& rec, Clock now) noexcept {
    rec.failedCount = static_cast<std::uint16_t>(rec.failedCount + 1); // 65535 wraps to 0
    rec.lastFailed = now();
}

} // namespace

LoginOutcome SettleLogin(UserRec& rec, const char* typedPassword, const char* requiredKeys, Clock now) noexcept {
    if (!SameText(FieldText(rec.password), typedPassword)) {
        CountFailure(rec, now);
        return {LoginStatus::WrongPassword, false, true};
    }
    if (requiredKeys && !TestKeys(rec, requiredKeys, nullptr)) return {LoginStatus::KeysMissing, false, false};
    const std::int32_t t = now();
    rec.lastLogin = t;
    return {LoginStatus::Granted, PasswordChangeDue(t, rec.lastChange), true};
}

ChangeOutcome SettlePasswordChange(UserRec& rec, const char* current, const char* newPassword,
                                   const char* confirmation, Clock now) noexcept {
    if (!SameText(FieldText(rec.password), current)) {
        CountFailure(rec, now);
        return {LoginStatus::WrongPassword, nullptr};
    }
    // The old password was right: that counts as a login, whatever the rules say next.
    rec.lastLogin = now();

    const std::string_view fresh(newPassword);
    const char* broken = nullptr;
    if (fresh.size() < kMinPasswordLength)
        broken = kTooShort;
    else if (!SameText(fresh, confirmation))
        broken = kNotConfirmed;
    else if (SameText(fresh, FieldText(rec.password)) || SameText(fresh, FieldText(rec.oldPasswords[0])) ||
             SameText(fresh, FieldText(rec.oldPasswords[1])))
        broken = kUsedRecently;
    if (broken) return {LoginStatus::PasswordRejected, broken};

    rec.lastChange = now();
    SetField(rec.oldPasswords[1], FieldText(rec.oldPasswords[0]));
    SetField(rec.oldPasswords[0], FieldText(rec.password));
    SetField(rec.password, fresh);
    return {LoginStatus::PasswordChanged, nullptr};
}

} // namespace qvl
