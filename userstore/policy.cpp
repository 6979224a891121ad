#include "userstore/policy.h"

namespace qvl {
namespace {

std::int64_t LockoutSeconds(const Policy& p) noexcept { return static_cast<std::int64_t>(p.lockoutMinutes) * 60; }

std::int64_t Lifetime(const Policy& p) noexcept {
    return static_cast<std::int64_t>(p.passwordMaxAgeDays) * kSecondsPerDay;
}

} // namespace

bool IsLockedOut(const UserRec& rec, const Policy& policy, std::int32_t now) noexcept {
    if (!policy.LockoutOn() || rec.failedCount < policy.lockoutThreshold) return false;
    return policy.lockoutMinutes == 0 || static_cast<std::int64_t>(now) - rec.lastFailed < LockoutSeconds(policy);
}

std::int64_t LockoutEnd(const UserRec& rec, const Policy& policy) noexcept {
    if (policy.lockoutMinutes == 0) return -1;
    return rec.lastFailed + LockoutSeconds(policy);
}

bool CountFailedSignIn(UserRec& rec, const Policy& policy, std::int32_t now) noexcept {
    if (policy.LockoutOn() && policy.lockoutMinutes > 0 && rec.failedCount > 0 &&
        static_cast<std::int64_t>(now) - rec.lastFailed >= LockoutSeconds(policy)) {
        rec.failedCount = 0;
        rec.failedSince = now;
    }
    rec.failedCount = static_cast<std::uint16_t>(rec.failedCount + 1);
    rec.lastFailed = now;
    return policy.LockoutOn() && rec.failedCount == policy.lockoutThreshold;
}

void EndFailureRun(UserRec& rec, const Policy& policy, std::int32_t now) noexcept {
    if (!policy.LockoutOn() || rec.failedCount == 0) return;
    rec.failedCount = 0;
    rec.failedSince = now;
}

int PasswordWarningDays(std::int32_t now, std::int32_t lastChange, const Policy& policy) noexcept {
    if (policy.passwordWarnDays == 0 || policy.passwordMaxAgeDays == 0 || PasswordChangeDue(now, lastChange, policy))
        return 0;
    const std::int64_t left = static_cast<std::int64_t>(lastChange) + Lifetime(policy) - now; // 0 or more
    const std::int64_t days = left == 0 ? 1 : (left + kSecondsPerDay - 1) / kSecondsPerDay;
    return days <= policy.passwordWarnDays ? static_cast<int>(days) : 0;
}

} // namespace qvl
