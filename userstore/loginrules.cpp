#include "userstore/loginrules.h"

#include <string_view>

#include "userstore/keylist.h"
#include "userstore/text.h"

namespace qvl {
namespace {

// The clock, read once for a policy's lockout, which judges the attempt by
// the same moment it stamps; without one it is read where it always was.
class AttemptTime {
public:
    AttemptTime(Clock now, const Policy& policy) noexcept : now_(now), fixed_(policy.LockoutOn()) {
        if (fixed_) at_ = now();
    }
    std::int32_t operator()() const noexcept { return fixed_ ? at_ : now_(); }

private:
    Clock now_;
    bool fixed_;
    std::int32_t at_ = 0;
};

} // namespace

LoginOutcome SettleLogin(UserRec& rec, const char* typedPassword, const char* requiredKeys, Clock now,
                         const Policy& policy) noexcept {
    const AttemptTime time(now, policy);
    // Locked, the password is not even compared: the answer is the same
    // whatever was typed, and nothing is stored.
    if (policy.LockoutOn() && IsLockedOut(rec, policy, time())) return {LoginStatus::Locked, false, false};
    if (!SameText(FieldText(rec.password), typedPassword)) {
        const bool locks = CountFailedSignIn(rec, policy, time());
        return {LoginStatus::WrongPassword, false, true, locks};
    }
    if (requiredKeys && !TestKeys(rec, requiredKeys, nullptr)) return {LoginStatus::KeysMissing, false, false};
    const std::int32_t t = time();
    rec.lastLogin = t;
    EndFailureRun(rec, policy, t);
    const bool due = PasswordChangeDue(t, rec.lastChange, policy);
    return {LoginStatus::Granted, due, true, false, due ? 0 : PasswordWarningDays(t, rec.lastChange, policy)};
}

ChangeOutcome SettlePasswordChange(UserRec& rec, const char* current, const char* newPassword,
                                   const char* confirmation, Clock now, const Policy& policy) noexcept {
    const AttemptTime time(now, policy);
    if (policy.LockoutOn() && IsLockedOut(rec, policy, time())) return {LoginStatus::Locked, nullptr};
    if (!SameText(FieldText(rec.password), current)) {
        const bool locks = CountFailedSignIn(rec, policy, time());
        return {LoginStatus::WrongPassword, nullptr, BrokenRule::None, locks};
    }
    // The old password was right: that counts as a login, whatever the rules say next.
    rec.lastLogin = time();
    EndFailureRun(rec, policy, rec.lastLogin);

    const std::string_view fresh(newPassword);
    BrokenRule broken = BrokenRule::None;
    if (fresh.size() < policy.minPasswordLength)
        broken = BrokenRule::TooShort;
    else if (!SameText(fresh, confirmation))
        broken = BrokenRule::NotConfirmed;
    else if (SameText(fresh, FieldText(rec.password)) || SameText(fresh, FieldText(rec.oldPasswords[0])) ||
             SameText(fresh, FieldText(rec.oldPasswords[1])))
        broken = BrokenRule::UsedRecently;
    switch (broken) {
    case BrokenRule::TooShort: return {LoginStatus::PasswordRejected, kTooShort, broken};
    case BrokenRule::NotConfirmed: return {LoginStatus::PasswordRejected, kNotConfirmed, broken};
    case BrokenRule::UsedRecently: return {LoginStatus::PasswordRejected, kUsedRecently, broken};
    case BrokenRule::None: break;
    }

    rec.lastChange = now();
    SetField(rec.oldPasswords[1], FieldText(rec.oldPasswords[0]));
    SetField(rec.oldPasswords[0], FieldText(rec.password));
    SetField(rec.password, fresh);
    return {LoginStatus::PasswordChanged, nullptr};
}

std::string RuleText(BrokenRule rule, const Policy& policy) {
    switch (rule) {
    case BrokenRule::TooShort: return PasswordTooShort(policy.minPasswordLength);
    case BrokenRule::NotConfirmed: return kNotConfirmed;
    case BrokenRule::UsedRecently: return kUsedRecently;
    case BrokenRule::None: break;
    }
    return {};
}

} // namespace qvl
