#include "userstore/loginrules.h"

#include <string_view>

#include "userstore/derived.h"
#include "userstore/disabled.h"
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
                         PasswordSteps& steps, const Policy& policy) noexcept {
    // Disabled, nothing is compared, counted or stored: the account waits for
    // an administrator, whatever was typed.
    if (IsDisabled(rec)) return {LoginStatus::Disabled, false, false};
    const AttemptTime time(now, policy);
    // Locked, the password is not even compared: the answer is the same
    // whatever was typed, and nothing is stored.
    if (policy.LockoutOn() && IsLockedOut(rec, policy, time())) return {LoginStatus::Locked, false, false};
    const PasswordMatch match = steps.Match(rec.password, typedPassword);
    if (match == PasswordMatch::Failed) return {LoginStatus::FileUnavailable, false, false};
    if (match == PasswordMatch::Differs) {
        const bool locks = CountFailedSignIn(rec, policy, time());
        return {LoginStatus::WrongPassword, false, true, locks};
    }
    if (requiredKeys && !TestKeys(rec, requiredKeys, nullptr)) return {LoginStatus::KeysMissing, false, false};
    // A password still stored as text is taken up at each granted sign-in,
    // with the two before it.
    if (!steps.TakeUp(rec.password) || !steps.TakeUp(rec.oldPasswords[0]) || !steps.TakeUp(rec.oldPasswords[1]))
        return {LoginStatus::FileUnavailable, false, false};
    const std::int32_t t = time();
    rec.lastLogin = t;
    EndFailureRun(rec, policy, t);
    const bool due = PasswordChangeDue(t, rec.lastChange, policy);
    return {LoginStatus::Granted, due, true, false, due ? 0 : PasswordWarningDays(t, rec.lastChange, policy)};
}

ChangeOutcome SettlePasswordChange(UserRec& rec, const char* current, const char* newPassword, const char* confirmation,
                                   Clock now, PasswordSteps& steps, const Policy& policy) noexcept {
    constexpr ChangeOutcome kFailed{LoginStatus::FileUnavailable, nullptr};
    if (IsDisabled(rec)) return {LoginStatus::Disabled, nullptr};
    const AttemptTime time(now, policy);
    if (policy.LockoutOn() && IsLockedOut(rec, policy, time())) return {LoginStatus::Locked, nullptr};
    const PasswordMatch match = steps.Match(rec.password, current);
    if (match == PasswordMatch::Failed) return kFailed;
    if (match == PasswordMatch::Differs) {
        const bool locks = CountFailedSignIn(rec, policy, time());
        return {LoginStatus::WrongPassword, nullptr, BrokenRule::None, locks};
    }
    // The old password was right: that counts as a login, whatever the rules say next.
    rec.lastLogin = time();
    EndFailureRun(rec, policy, rec.lastLogin);

    const std::string_view fresh(newPassword);
    BrokenRule broken = BrokenRule::None;
    if (fresh.size() < policy.minPasswordLength) {
        broken = BrokenRule::TooShort;
    } else if (!SameText(fresh, confirmation)) {
        broken = BrokenRule::NotConfirmed;
    } else if (SameText(fresh, current)) { // the current password, just found to be the one typed
        broken = BrokenRule::UsedRecently;
    } else {
        // Each entry of the history as it is stored, text or derived.
        for (const auto& old : rec.oldPasswords) {
            const PasswordMatch used = steps.Match(old, fresh);
            if (used == PasswordMatch::Failed) return kFailed;
            if (used == PasswordMatch::Matches) {
                broken = BrokenRule::UsedRecently;
                break;
            }
        }
    }
    switch (broken) {
    case BrokenRule::TooShort: return {LoginStatus::PasswordRejected, kTooShort, broken};
    case BrokenRule::NotConfirmed: return {LoginStatus::PasswordRejected, kNotConfirmed, broken};
    case BrokenRule::UsedRecently: return {LoginStatus::PasswordRejected, kUsedRecently, broken};
    case BrokenRule::None: break;
    }

    // The two that move down the history are taken up first; the one the
    // oldest was is gone.
    if (!steps.TakeUp(rec.password) || !steps.TakeUp(rec.oldPasswords[0])) return kFailed;
    rec.lastChange = now();
    CopyPasswordField(rec.oldPasswords[1], rec.oldPasswords[0]);
    CopyPasswordField(rec.oldPasswords[0], rec.password);
    if (!steps.Store(rec.password, fresh)) return kFailed;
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
