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

TEST(LockWait, ACallersBoundEndsTheWaitByTicksAloneAndCutsTheLastPause) {
    struct Case {
        const char* what;
        std::uint64_t bound;
        std::int32_t now; // the wait starts at 1000 s and tick 50,000
        std::uint64_t tick;
        bool expired;
        std::uint64_t left;
    } cases[] = {
        {"0: the first attempt is the last", 0, 1000, 50'000, true, 0},
        {"250 ms, 249 spent", 250, 1000, 50'249, false, 1},
        {"250 ms, 250 spent", 250, 1000, 50'250, true, 0},
        {"250 ms, 3 ms left", 250, 1000, 50'247, false, 3},
        // The record clock plays no part, forwards or back.
        {"250 ms while 9 whole seconds pass", 250, 1009, 50'100, false, 150},
        {"250 ms, the clock set back", 250, 900, 50'300, true, 0},
        {"250 ms, no clock", 250, -1, 50'100, false, 150},
        // A bound past the window holds: there is no window any more.
        {"60 s, 5 s spent", 60'000, 1005, 55'000, false, 55'000},
        {"the longest bound", 0xFFFF'FFFFull, 1000 + 86400, 50'000 + 86'400'000, false, 0xFFFF'FFFFull - 86'400'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LockWait wait;
        wait.Start(1000, 50'000);
        wait.Bound(c.bound);
        EXPECT_TRUE(wait.Bounded());
        EXPECT_EQ(wait.Expired(c.now, c.tick), c.expired);
        EXPECT_EQ(wait.Left(c.tick), c.left);
    }
    LockWait window; // without a bound, what is left of the window's 5000 ms
    window.Start(1000, 50'000);
    EXPECT_FALSE(window.Bounded());
    EXPECT_EQ(window.Left(50'000), 5000u);
    EXPECT_EQ(window.Left(54'998), 2u);
    EXPECT_EQ(window.Left(56'000), 0u);
    window.Start(1010, 90'000); // Retry: a new window
    EXPECT_EQ(window.Left(90'000), 5000u);
}

} // namespace
} // namespace qvl
