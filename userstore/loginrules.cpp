#include "userstore/loginrules.h"

#include <string_view>

#include "userstore/derived.h"
#include "userstore/keylist.h"
#include "userstore/text.h"

namespace qvl {
namespace {

void CountFailure(UserRec& rec, Clock now) noexcept {
    rec.failedCount = static_cast<std::uint16_t>(rec.failedCount + 1); // 65535 wraps to 0
    rec.lastFailed = now();
}

} // namespace

LoginOutcome SettleLogin(UserRec& rec, const char* typedPassword, const char* requiredKeys, Clock now,
                         PasswordSteps& steps) noexcept {
    const PasswordMatch match = steps.Match(rec.password, typedPassword);
    if (match == PasswordMatch::Failed) return {LoginStatus::FileUnavailable, false, false};
    if (match == PasswordMatch::Differs) {
        CountFailure(rec, now);
        return {LoginStatus::WrongPassword, false, true};
    }
    if (requiredKeys && !TestKeys(rec, requiredKeys, nullptr)) return {LoginStatus::KeysMissing, false, false};
    // A password still stored as text is taken up at each granted sign-in,
    // with the two before it.
    if (!steps.TakeUp(rec.password) || !steps.TakeUp(rec.oldPasswords[0]) || !steps.TakeUp(rec.oldPasswords[1]))
        return {LoginStatus::FileUnavailable, false, false};
    const std::int32_t t = now();
    rec.lastLogin = t;
    return {LoginStatus::Granted, PasswordChangeDue(t, rec.lastChange), true};
}

ChangeOutcome SettlePasswordChange(UserRec& rec, const char* current, const char* newPassword,
                                   const char* confirmation, Clock now, PasswordSteps& steps) noexcept {
    constexpr ChangeOutcome kFailed{LoginStatus::FileUnavailable, nullptr};
    const PasswordMatch match = steps.Match(rec.password, current);
    if (match == PasswordMatch::Failed) return kFailed;
    if (match == PasswordMatch::Differs) {
        CountFailure(rec, now);
        return {LoginStatus::WrongPassword, nullptr};
    }
    // The old password was right: that counts as a login, whatever the rules say next.
    rec.lastLogin = now();

    const std::string_view fresh(newPassword);
    const char* broken = nullptr;
    if (fresh.size() < kMinPasswordLength) {
        broken = kTooShort;
    } else if (!SameText(fresh, confirmation)) {
        broken = kNotConfirmed;
    } else if (SameText(fresh, current)) { // the current password, just found to be the one typed
        broken = kUsedRecently;
    } else {
        for (const auto& old : rec.oldPasswords) {
            const PasswordMatch used = steps.Match(old, fresh);
            if (used == PasswordMatch::Failed) return kFailed;
            if (used == PasswordMatch::Matches) {
                broken = kUsedRecently;
                break;
            }
        }
    }
    if (broken) return {LoginStatus::PasswordRejected, broken};

    // The two that move down the history are taken up first; the one the
    // oldest was is gone.
    if (!steps.TakeUp(rec.password) || !steps.TakeUp(rec.oldPasswords[0])) return kFailed;
    rec.lastChange = now();
    CopyPasswordField(rec.oldPasswords[1], rec.oldPasswords[0]);
    CopyPasswordField(rec.oldPasswords[0], rec.password);
    if (!steps.Store(rec.password, fresh)) return kFailed;
    return {LoginStatus::PasswordChanged, nullptr};
}

} // namespace qvl
