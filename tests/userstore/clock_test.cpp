// The clock and the local-time text, in the time zone the test runs in (TZ).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <thread>

#include "userstore/clock.h"

namespace {

std::string Zone() {
    char tz[64] = "";
    GetEnvironmentVariableA("TZ", tz, sizeof tz);
    return tz;
}

} // namespace

TEST(Clock, NowTimeIsUtcWhateverTheZone) {
    // The C runtime's time() counts the same seconds by other means.
    const std::time_t before = std::time(nullptr);
    const std::int32_t now = qvl::NowTime();
    const std::time_t after = std::time(nullptr);
    EXPECT_GE(now, before - 1);
    EXPECT_LE(now, after + 1);
}

TEST(Clock, FormatTimeShowsLocalTimeWithTheDaylightRuleOfThatDate) {
    struct Case {
        std::int32_t time;
        const char* utc;
        const char* berlin;
    } cases[] = {
        {0, "Thu Jan 01 00:00:00 1970\n", "Thu Jan 01 01:00:00 1970\n"},
        {1609848000, "Tue Jan 05 12:00:00 2021\n", "Tue Jan 05 13:00:00 2021\n"}, // winter: +1
        {1625486400, "Mon Jul 05 12:00:00 2021\n", "Mon Jul 05 14:00:00 2021\n"}, // summer: +2
        {std::numeric_limits<std::int32_t>::max(), "Tue Jan 19 03:14:07 2038\n", "Tue Jan 19 04:14:07 2038\n"},
    };
    const std::string zone = Zone();
    if (zone != "UTC" && zone != "Europe/Berlin") GTEST_SKIP() << "run with TZ=UTC or TZ=Europe/Berlin";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        const char* text = qvl::FormatTime(c.time);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, zone == "UTC" ? c.utc : c.berlin);
    }
}

TEST(Clock, FormatTimeGivesNoTextForANegativeTime) {
    EXPECT_EQ(qvl::FormatTime(-1), nullptr);
    EXPECT_EQ(qvl::FormatTime(std::numeric_limits<std::int32_t>::min()), nullptr);
}

TEST(Clock, EachThreadKeepsItsOwnText) {
    const char* mine = qvl::FormatTime(0);
    ASSERT_NE(mine, nullptr);
    const std::string before = mine;
    std::string theirs;
    std::thread([&] { theirs = qvl::FormatTime(1625486400); }).join();
    EXPECT_EQ(mine, before) << "another thread's call overwrote this thread's text";
    EXPECT_NE(theirs, before);
}
