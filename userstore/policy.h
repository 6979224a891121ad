// What the policies decide about one account at one moment: whether it is
// locked, how a failed sign-in is counted, whether its password is due or
// close to it. Pure code over the record's own fields and the time given.
//
// The count of failures in a row lives in the fields the record always had,
// so that every copy of the library reads the same file: failedCount counts
// wrong passwords since failedSince. With a lockout set, a right password
// ends the run (the count goes to 0 and failedSince is stamped, as the Zero
// command does), and so does a lockout that has run out: the next failure
// after it starts a new run. A copy of the library without the policy never
// zeroes the count and so can only make a run longer, never shorter.
#pragma once
#include <cstddef>
#include <cstdint>

#include "userstore/userrec.h"

namespace qvl {

inline constexpr std::int32_t kSecondsPerDay = 86400;
inline constexpr std::uint16_t kPasswordLifetimeDays = 90; // without a policy
inline constexpr std::size_t kMinPasswordLength = 5;       // without a policy

inline constexpr std::size_t kMaxAuditLogPath = 255; // characters, as for the user file's path

// Without a single setting, every member keeps the value that is the
// library's behaviour when no policy is set.
struct Policy {
    std::uint16_t lockoutThreshold = 0;                  // failed sign-ins in a row that lock an account; 0: none do
    std::uint32_t lockoutMinutes = 0;                    // how long a lockout lasts; 0: until an administrator unlocks
    char auditLog[kMaxAuditLogPath + 1]{};               // the audit trail's file; empty: no trail
    bool auditRequired = false;                          // an operation whose line cannot be written fails
    std::uint8_t minPasswordLength = kMinPasswordLength; // 5 to 10: the fields hold 10
    std::uint16_t passwordMaxAgeDays = kPasswordLifetimeDays; // 0: never due for its age
    std::uint16_t passwordWarnDays = 0;                       // days before that a sign-in offers the change; 0: never
    bool protectPasswords = false;                            // every password stored from now on is a derived value

    constexpr bool LockoutOn() const noexcept { return lockoutThreshold > 0; }
    // Whether operations write lines (or, required, fail for want of one).
    constexpr bool Audited() const noexcept { return auditLog[0] != '\0' || auditRequired; }
};

// The policy of no settings: the library's behaviour of old.
inline constexpr Policy kNoPolicy{};

// Locked: the failures in a row have reached the threshold, and either the
// lockout lasts until an administrator unlocks or the last failure lies less
// than LockoutMinutes back (or ahead, on a clock set back).
bool IsLockedOut(const UserRec& rec, const Policy& policy, std::int32_t now) noexcept;

// The first second at which a locked account can sign in again; -1 when it
// waits for an administrator.
std::int64_t LockoutEnd(const UserRec& rec, const Policy& policy) noexcept;

// A wrong password for an account that is not locked: counted (16-bit, 65535
// wraps to 0 as it always has) and stamped in lastFailed. With a lockout
// that runs out, a failure longer ago than its minutes is no part of this
// run, and the run starts anew. true when this failure locks the account.
bool CountFailedSignIn(UserRec& rec, const Policy& policy, std::int32_t now) noexcept;

// A right password: with a lockout set, the run of failures ends. Nothing
// changes without one, or when there were no failures.
void EndFailureRun(UserRec& rec, const Policy& policy, std::int32_t now) noexcept;

// True when a password last changed at lastChange must be changed at `now`:
// never changed (whatever the policy), or older than PasswordMaxAgeDays
// (unless that is 0). A change dated in the future (a clock set back) is not
// due.
constexpr bool PasswordChangeDue(std::int32_t now, std::int32_t lastChange, const Policy& policy = kNoPolicy) noexcept {
    if (lastChange == 0) return true;
    return policy.passwordMaxAgeDays > 0 && static_cast<std::int64_t>(now) - lastChange >
                                                static_cast<std::int64_t>(policy.passwordMaxAgeDays) * kSecondsPerDay;
}

// Within PasswordWarnDays of falling due: the whole days left, counting a
// part of a day as a day (1 in the last day); 0 when no warning is due.
int PasswordWarningDays(std::int32_t now, std::int32_t lastChange, const Policy& policy) noexcept;

} // namespace qvl
