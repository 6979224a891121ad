/*
 * Checks the conversions between three forms of a time: 100 ns ticks since 1601, signed 32-bit
 * seconds since 1970, and civil fields with their text. Almost every test walks a table of inputs
 * and expected results under a trace naming the row, so that a failure tells which row it was. The
 * expected values are written out as literals or built from the two tick constants, not taken from
 * the functions under test. Where two functions are each other's inverse, a round trip is checked
 * as well. The tests share nothing but the constants and can run in any order.
 */
#include "userstore/timetext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

namespace qvl {
namespace {

constexpr std::int32_t kLastTime = std::numeric_limits<std::int32_t>::max(); // 2038-01-19 03:14:07

// 1601-01-01 to 1970-01-01: 369 years with 89 leap days, 134774 days of
// 86400 seconds, in ticks of 100 ns.
constexpr std::uint64_t kEpoch = 116'444'736'000'000'000ull;
// Ticks of 100 ns in one second: 10,000,000 x 100 ns.
constexpr std::uint64_t kSecond = 10'000'000ull;

TEST(RenderTimeText, TwentyFiveCharactersWithEnglishNames) {
    // Real dates (weekdays as a calendar gives them), every month and every weekday.
    struct Case {
        CivilTime time;
        const char* text;
    } cases[] = {
        {{1970, 1, 1, 0, 0, 0, 4}, "Thu Jan 01 00:00:00 1970\n"},
        {{2038, 1, 19, 3, 14, 7, 2}, "Tue Jan 19 03:14:07 2038\n"},
        {{2000, 2, 29, 12, 34, 56, 2}, "Tue Feb 29 12:34:56 2000\n"},
        {{2024, 3, 5, 7, 8, 9, 2}, "Tue Mar 05 07:08:09 2024\n"},
        {{2024, 4, 10, 10, 0, 0, 3}, "Wed Apr 10 10:00:00 2024\n"},
        {{2023, 5, 7, 15, 45, 30, 0}, "Sun May 07 15:45:30 2023\n"},
        {{2021, 6, 7, 9, 9, 9, 1}, "Mon Jun 07 09:09:09 2021\n"},
        {{2022, 7, 16, 18, 30, 0, 6}, "Sat Jul 16 18:30:00 2022\n"},
        {{2019, 8, 23, 1, 2, 3, 5}, "Fri Aug 23 01:02:03 2019\n"},
        {{2025, 9, 9, 22, 22, 22, 2}, "Tue Sep 09 22:22:22 2025\n"},
        {{2020, 10, 31, 13, 13, 13, 6}, "Sat Oct 31 13:13:13 2020\n"},
        {{2018, 11, 8, 4, 5, 6, 4}, "Thu Nov 08 04:05:06 2018\n"},
        {{1999, 12, 31, 23, 59, 59, 5}, "Fri Dec 31 23:59:59 1999\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char out[kTimeTextSize];
        // Filled without a zero byte, so that the terminator which strlen finds after 25
        // characters, the newline among them, is one that RenderTimeText wrote.
        std::memset(out, '#', sizeof out);
        ASSERT_TRUE(RenderTimeText(c.time, out));
        EXPECT_EQ(std::strlen(out), 25u);
        EXPECT_STREQ(out, c.text);
    }
}

// Each row spoils one field of a time that is otherwise good, through a pointer to member, so a
// refusal can come from that field alone. The values lie just outside the range, such as hour -1
// and hour 24. Second 61 is refused here; second 60 is not in the table.
TEST(RenderTimeText, RefusesFieldsOutOfRange) {
    const CivilTime good{1970, 1, 1, 0, 0, 0, 4};
    struct Case {
        const char* what;
        int CivilTime::*field;
        int value;
    } cases[] = {
        {"month 0", &CivilTime::month, 0},       {"month 13", &CivilTime::month, 13},
        {"day 0", &CivilTime::day, 0},           {"day 32", &CivilTime::day, 32},
        {"hour -1", &CivilTime::hour, -1},       {"hour 24", &CivilTime::hour, 24},
        {"minute -1", &CivilTime::minute, -1},   {"minute 60", &CivilTime::minute, 60},
        {"second -1", &CivilTime::second, -1},   {"second 61", &CivilTime::second, 61},
        {"weekday -1", &CivilTime::weekday, -1}, {"weekday 7", &CivilTime::weekday, 7},
        {"year -1", &CivilTime::year, -1},       {"year 10000", &CivilTime::year, 10000}, // 4 digits only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CivilTime t = good;
        t.*c.field = c.value;
        char out[kTimeTextSize];
        std::memset(out, '#', sizeof out);
        EXPECT_FALSE(RenderTimeText(t, out));
        // A refusal still writes the buffer: it held '#' before, so an empty text means that its
        // first byte was set to zero. A caller that prints the text without looking at the result
        // prints nothing.
        EXPECT_STREQ(out, "");
    }
}

// Part of a second is dropped, so 9,999,999 ticks after the epoch are still time 0. Ticks outside
// the range give -1, which here means "no such time" and not the second before 1970: the year 1601
// gives it too.
TEST(TicksToTime, SecondsSince1970InTheSigned32BitRange) {
    // The cast comes before the + 1, since kLastTime + 1 overflows 32 bits. The sum is
    // 116444736000000000 + 2147483648 x 10000000 - 1 = 137919572479999999, the last tick that
    // still belongs to second 2147483647.
    const std::uint64_t lastTick = kEpoch + (static_cast<std::uint64_t>(kLastTime) + 1) * kSecond - 1;
    struct Case {
        const char* what;
        std::uint64_t ticks;
        std::int32_t time;
    } cases[] = {
        {"1601", 0, -1},
        {"last tick before 1970", kEpoch - 1, -1},
        {"1970", kEpoch, 0},
        {"within the first second", kEpoch + kSecond - 1, 0},
        {"one second", kEpoch + kSecond, 1},
        {"2000-01-01", 125'911'584'000'000'000ull, 946'684'800},
        {"2038-01-19 03:14:07", 137'919'572'470'000'000ull, kLastTime},
        {"last tick of 2038-01-19 03:14:07", lastTick, kLastTime},
        {"2038-01-19 03:14:08", lastTick + 1, -1},
        {"largest file time", std::numeric_limits<std::uint64_t>::max(), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TicksToTime(c.ticks), c.time);
    }
}

TEST(TimeToTicks, InvertsTicksToTime) {
    struct Case {
        std::int32_t time;
        std::uint64_t ticks;
    } cases[] = {
        {0, kEpoch},
        {1, kEpoch + kSecond},
        {946'684'800, 125'911'584'000'000'000ull},
        {kLastTime, 137'919'572'470'000'000ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(TimeToTicks(c.time), c.ticks);
        // The round trip is exact in this direction only. Starting from ticks it would lose the
        // part of a second that TicksToTime drops.
        EXPECT_EQ(TicksToTime(TimeToTicks(c.time)), c.time);
    }
}

// The offset follows from the two arguments: the local fields read as if they were UTC, less the
// time itself. 1719835200 is 12:00 UTC, so a local 14:00 gives +02:00. Time 0 stands in two rows
// with different local fields and must give two offsets, whatever zone the machine is set to.
TEST(IsoTime, GivesTheLocalTimeWithItsOffset) {
    struct Case {
        std::int32_t time;
        CivilTime local;
        const char* iso;
    } cases[] = {
        {1719835200, {2024, 7, 1, 14, 0, 0, 1}, "2024-07-01T14:00:00+02:00"},  // Berlin in summer
        {1705320000, {2024, 1, 15, 13, 0, 0, 1}, "2024-01-15T13:00:00+01:00"}, // and in winter
        {0, {1969, 12, 31, 19, 0, 0, 3}, "1969-12-31T19:00:00-05:00"},         // west of Greenwich
        {0, {1970, 1, 1, 5, 30, 0, 4}, "1970-01-01T05:30:00+05:30"},           // half an hour
        {1700000000, {2023, 11, 14, 18, 43, 20, 2}, "2023-11-14T18:43:20-03:30"},
        {1700000000, {2023, 11, 14, 22, 13, 20, 2}, "2023-11-14T22:13:20+00:00"},
    };
    for (const Case& c : cases) EXPECT_EQ(IsoLocalTime(c.time, c.local), c.iso);
}

TEST(IsoTime, UtcCivilTimeHoldsForEveryThirtyTwoBitTime) {
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    struct Case {
        std::int32_t time;
        const char* iso;
        int weekday;
    } cases[] = {
        {0, "1970-01-01T00:00:00Z", 4},    {-1, "1969-12-31T23:59:59Z", 3},   {951782400, "2000-02-29T00:00:00Z", 2},
        {kMax, "2038-01-19T03:14:07Z", 2}, {kMin, "1901-12-13T20:45:52Z", 5}, {1709164800, "2024-02-29T00:00:00Z", 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsoUtcTime(c.time), c.iso);
        EXPECT_EQ(UtcCivil(c.time).weekday, c.weekday) << c.iso;
    }
    // Back and forth, over the whole range in steps that meet every time of day.
    for (std::int64_t t = kMin; t <= kMax; t += 7777777 + 3) {
        // The loop counts in 64 bits because its last step goes past kMax, where a 32-bit counter
        // would overflow. A step is 7777780 seconds, 90 days and 1780 seconds, so the time of day
        // moves on by 29 minutes 40 seconds each round.
        const auto time = static_cast<std::int32_t>(t);
        ASSERT_EQ(CivilSeconds(UtcCivil(time)), t);
    }
}

TEST(IsoTime, ParsesWhatAPersonTypesAndWhatALogHolds) {
    struct Case {
        const char* text;
        bool ok;
        bool zoned;
        std::int64_t seconds; // zoned: since 1970; else the civil time read as UTC
    } cases[] = {
        {"2024-07-01", true, false, 1719792000},
        {"2024-07-01T14:00", true, false, 1719842400},
        {"2024-07-01 14:00:30", true, false, 1719842430},
        {"2024-07-01T14:00:30Z", true, true, 1719842430},
        {"2024-07-01T14:00:30+02:00", true, true, 1719835230},
        {"2024-07-01T14:00-0530", true, true, 1719862200},
        {"2024-02-29", true, false, 1709164800},
        {"2023-02-29", false, false, 0},       // no such day
        {"2024-13-01", false, false, 0},       // no such month
        {"2024-07-01T24:00", false, false, 0}, // no such hour
        {"2024-07-01T14", false, false, 0},    // minutes missing
        {"2024-7-1", false, false, 0},         // digits missing
        {"2024-07-01T14:00:30Zjunk", false, false, 0},
        {"2024-07-01+2", false, false, 0},
        {"", false, false, 0},
        {"yesterday", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        IsoTime t;
        ASSERT_EQ(ParseIsoTime(c.text, t), c.ok);
        // A refused text ends its row here: nothing is expected of what ParseIsoTime left in t.
        if (!c.ok) continue;
        EXPECT_EQ(t.zoned, c.zoned);
        // A text without a zone has no fixed place in time, so its fields are compared as if they
        // were UTC. With a zone the offset is taken off: 14:00:30+02:00 is 12:00:30 UTC,
        // 1719835230, and 14:00-0530 is 19:30 UTC, 1719862200.
        EXPECT_EQ(c.zoned ? ZonedSeconds(t) : CivilSeconds(t.civil), c.seconds);
    }
    // What IsoUtcTime writes reads back as the same time.
    for (std::int32_t time : {0, 951782400, 1719842430, std::numeric_limits<std::int32_t>::max()}) {
        IsoTime t;
        ASSERT_TRUE(ParseIsoTime(IsoUtcTime(time), t)) << time;
        EXPECT_EQ(ZonedSeconds(t), time);
    }
}

} // namespace
} // namespace qvl
