#include "userstore/lockwait.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace qvl {
namespace {

TEST(LockWait, EndsAfterFiveWholeSecondsOrFiveThousandTicksWhicheverComesFirst) {
    constexpr std::int32_t kLast = std::numeric_limits<std::int32_t>::max();
    struct Case {
        const char* what;
        std::int32_t startTime;
        std::uint64_t startTick;
        std::int32_t now;
        std::uint64_t tick;
        bool expired;
    } cases[] = {
        // Whole seconds of the record clock end the window first while it runs.
        {"at once", 1000, 50'000, 1000, 50'000, false},
        {"4 seconds", 1000, 50'000, 1004, 54'400, false},
        {"5 seconds", 1000, 50'000, 1005, 50'000, true},
        {"5 seconds, 1 ms of ticks", 1000, 50'000, 1005, 50'001, true},
        {"60 seconds", 1000, 50'000, 1060, 50'000, true},
        // Whatever the record clock does, 5000 ms of ticks end the window.
        {"4 seconds, 5000 ms of ticks", 1000, 50'000, 1004, 55'000, true},
        {"clock set back, 4999 ms", 1000, 50'000, 900, 54'999, false},
        {"clock set back, 5000 ms", 1000, 50'000, 900, 55'000, true},
        {"clock set back an hour, 10 minutes", 1000, 50'000, 1000 - 3600, 650'000, true},
        {"clock stopped, 5000 ms", 1000, 50'000, 1000, 55'000, true},
        {"at the end of the range", kLast - 5, 0, kLast, 0, true},
        {"just before the end", kLast - 4, 0, kLast, 0, false},
        {"from 0 to the end", 0, 0, kLast, 0, true},
        // The record clock cannot say at the start, at the end or both: the
        // tick measures 5000 ms.
        {"no start time, 4999 ms", -1, 50'000, 1000, 54'999, false},
        {"no start time, 5000 ms", -1, 50'000, 1000, 55'000, true},
        {"no time now, 4999 ms", 1000, 50'000, -1, 54'999, false},
        {"no time now, 5000 ms", 1000, 50'000, -1, 55'000, true},
        {"no time at all, 4999 ms", -1, 50'000, -1, 54'999, false},
        {"no time at all, 5000 ms", -1, 50'000, -1, 55'000, true},
        {"no start time, seconds would say yes", -1, 50'000, 1'000'000, 50'001, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LockWait wait;
        wait.Start(c.startTime, c.startTick);
        EXPECT_EQ(wait.Expired(c.now, c.tick), c.expired);
    }
}

TEST(LockWait, TheTimeLeftCountsDownFromFiveSecondsOfTicksAndStartsAgainWithTheWindow) {
    LockWait wait;
    wait.Start(1000, 20'000);
    EXPECT_EQ(wait.MillisecondsLeft(20'000), 5000u);
    EXPECT_EQ(wait.MillisecondsLeft(24'999), 1u);
    EXPECT_EQ(wait.MillisecondsLeft(25'000), 0u);
    EXPECT_EQ(wait.MillisecondsLeft(90'000), 0u);
    wait.Start(1010, 90'000); // Retry: a new window
    EXPECT_EQ(wait.MillisecondsLeft(90'000), 5000u);
}

} // namespace
} // namespace qvl
