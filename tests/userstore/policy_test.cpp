#include "userstore/policy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace qvl {
namespace {

constexpr std::int32_t kNow = 1'700'000'000;
constexpr std::int32_t kDay = kSecondsPerDay;

Policy Lockout(std::uint16_t threshold, std::uint32_t minutes) {
    Policy p;
    p.lockoutThreshold = threshold;
    p.lockoutMinutes = minutes;
    return p;
}

UserRec Failed(std::uint16_t count, std::int32_t lastFailed) {
    UserRec rec{};
    SetField(rec.userId, "ALICE");
    rec.failedCount = count;
    rec.lastFailed = lastFailed;
    rec.failedSince = kNow - 30 * kDay;
    return rec;
}

bool SameBytes(const UserRec& a, const UserRec& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(Lockout, LockedFromTheThresholdForItsMinutesOrUntilUnlocked) {
    struct Case {
        std::uint16_t threshold;
        std::uint32_t minutes;
        std::uint16_t count;
        std::int32_t lastFailed;
        bool locked;
    } cases[] = {
        {0, 0, 65535, kNow, false},           // no policy: never
        {3, 0, 2, kNow, false},               // below the threshold
        {3, 0, 3, kNow, true},                // at it
        {3, 0, 3, kNow - 400 * kDay, true},   // until an administrator unlocks
        {3, 0, 65535, kNow, true},            // far past it (counted by a library without the policy)
        {3, 15, 3, kNow - 15 * 60 + 1, true}, // the last second of the lockout
        {3, 15, 3, kNow - 15 * 60, false},    // over
        {3, 15, 3, kNow + 3600, true},        // a failure dated ahead: a clock set back
        {3, 99999, 3, kNow - 99998 * 60, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.threshold << "/" << c.minutes << " count " << c.count << " at " << c.lastFailed - kNow);
        const UserRec rec = Failed(c.count, c.lastFailed);
        const Policy p = Lockout(c.threshold, c.minutes);
        EXPECT_EQ(IsLockedOut(rec, p, kNow), c.locked);
        if (c.locked && c.minutes) {
            EXPECT_GT(LockoutEnd(rec, p), kNow);
            EXPECT_FALSE(IsLockedOut(rec, p, static_cast<std::int32_t>(LockoutEnd(rec, p))));
        }
    }
    EXPECT_EQ(LockoutEnd(Failed(3, kNow), Lockout(3, 0)), -1);
}

TEST(Lockout, WithoutAPolicyAFailureIsCountedAsItAlwaysWas) {
    const Policy none;
    for (std::uint16_t count : {0, 7, 65535}) {
        UserRec rec = Failed(count, kNow - 5 * kDay), want = rec;
        want.failedCount = static_cast<std::uint16_t>(count + 1); // 65535 wraps to 0
        want.lastFailed = kNow;
        EXPECT_FALSE(CountFailedSignIn(rec, none, kNow));
        EXPECT_TRUE(SameBytes(rec, want)) << count;
        // And a right password leaves every byte.
        const UserRec before = rec;
        EndFailureRun(rec, none, kNow);
        EXPECT_TRUE(SameBytes(rec, before));
    }
}

TEST(Lockout, TheThresholdthFailureLocksAndARightPasswordEndsTheRun) {
    const Policy p = Lockout(3, 0);
    UserRec rec = Failed(0, 0);
    EXPECT_FALSE(CountFailedSignIn(rec, p, kNow));
    EXPECT_FALSE(CountFailedSignIn(rec, p, kNow + 1));
    EXPECT_FALSE(IsLockedOut(rec, p, kNow + 2));
    EXPECT_TRUE(CountFailedSignIn(rec, p, kNow + 2)); // the one that locks
    EXPECT_EQ(rec.failedCount, 3);
    EXPECT_TRUE(IsLockedOut(rec, p, kNow + 100 * kDay));

    // Two failures, then the right password: the next run starts from 0.
    rec = Failed(2, kNow - 60);
    EndFailureRun(rec, p, kNow);
    EXPECT_EQ(rec.failedCount, 0);
    EXPECT_EQ(rec.failedSince, kNow);
    EXPECT_EQ(rec.lastFailed, kNow - 60); // the last failure's time stays on record
    // No failures: nothing to end, nothing written.
    rec = Failed(0, kNow - 60);
    const UserRec before = rec;
    EndFailureRun(rec, p, kNow);
    EXPECT_TRUE(SameBytes(rec, before));
}

TEST(Lockout, AFailureLongerAgoThanTheLockoutStartsANewRun) {
    const Policy p = Lockout(3, 15);
    // Within the window: one more in the same run.
    UserRec rec = Failed(2, kNow - 15 * 60 + 1);
    EXPECT_TRUE(CountFailedSignIn(rec, p, kNow));
    EXPECT_EQ(rec.failedCount, 3);
    // Beyond it, a run that had locked the account, or had not yet: both start anew.
    for (std::uint16_t count : {1, 2, 3, 500}) {
        rec = Failed(count, kNow - 15 * 60);
        EXPECT_FALSE(CountFailedSignIn(rec, p, kNow)) << count;
        EXPECT_EQ(rec.failedCount, 1);
        EXPECT_EQ(rec.failedSince, kNow);
        EXPECT_EQ(rec.lastFailed, kNow);
    }
    // Until an administrator unlocks, failures never run out.
    rec = Failed(2, kNow - 400 * kDay);
    EXPECT_TRUE(CountFailedSignIn(rec, Lockout(3, 0), kNow));
}

TEST(PasswordAge, TheDefaultIsTheNinetyDayRuleAndZeroDaysNeverFallsDue) {
    const Policy ninety;
    Policy never;
    never.passwordMaxAgeDays = 0;
    Policy thirty;
    thirty.passwordMaxAgeDays = 30;
    struct Case {
        std::int32_t lastChange;
        bool ninety, never, thirty;
    } cases[] = {
        {0, true, true, true}, // never changed: due whatever the policy
        {kNow - 90 * kDay, false, false, true},
        {kNow - 90 * kDay - 1, true, false, true},
        {kNow - 30 * kDay, false, false, false},
        {kNow - 30 * kDay - 1, false, false, true},
        {kNow + 5 * kDay, false, false, false}, // changed "in the future": a clock set back
        {std::numeric_limits<std::int32_t>::min(), true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lastChange);
        EXPECT_EQ(PasswordChangeDue(kNow, c.lastChange, ninety), c.ninety);
        EXPECT_EQ(PasswordChangeDue(kNow, c.lastChange, never), c.never);
        EXPECT_EQ(PasswordChangeDue(kNow, c.lastChange, thirty), c.thirty);
    }
    // From 2038 on the clock reads -1, and no age is due (as before).
    EXPECT_FALSE(PasswordChangeDue(-1, kNow, ninety));
}

TEST(PasswordAge, WarnsWithTheDaysLeftWithinTheWarningDays) {
    Policy p;
    p.passwordMaxAgeDays = 90;
    p.passwordWarnDays = 7;
    const std::int32_t due = kNow + 90 * kDay; // changed at kNow; still valid at `due`
    struct Case {
        std::int32_t now;
        int days;
    } cases[] = {
        {kNow, 0},
        {due - 7 * kDay - 1, 0}, // a second more than 7 days left
        {due - 7 * kDay, 7},
        {due - 6 * kDay - 1, 7}, // a part of a day counts as a day
        {due - 6 * kDay, 6},
        {due - 1, 1},
        {due, 1},         // the last valid second
        {due + 1, 0},     // due now: the change is forced, not offered
        {kNow - kDay, 0}, // a clock set back
    };
    for (const Case& c : cases) EXPECT_EQ(PasswordWarningDays(c.now, kNow, p), c.days) << c.now - due;
    EXPECT_EQ(PasswordWarningDays(due - kDay, 0, p), 0); // never changed: forced, not offered

    Policy none = p;
    none.passwordWarnDays = 0;
    EXPECT_EQ(PasswordWarningDays(due - 1, kNow, none), 0);
    Policy ageless = p;
    ageless.passwordMaxAgeDays = 0;
    EXPECT_EQ(PasswordWarningDays(kNow + 1000 * kDay, kNow, ageless), 0);
}

} // namespace
} // namespace qvl
