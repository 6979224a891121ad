#include "qvladm/render.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

namespace qvladm {
namespace {

using qvl::CivilTime;
using qvl::UserRec;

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
        {0, "1970-01-01T00:00:00Z", 4},           {-1, "1969-12-31T23:59:59Z", 3},
        {951782400, "2000-02-29T00:00:00Z", 2},   {kMax, "2038-01-19T03:14:07Z", 2},
        {kMin, "1901-12-13T20:45:52Z", 5},        {1709164800, "2024-02-29T00:00:00Z", 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsoUtcTime(c.time), c.iso);
        EXPECT_EQ(UtcCivil(c.time).weekday, c.weekday) << c.iso;
    }
    // Back and forth, over the whole range in steps that meet every time of day.
    for (std::int64_t t = kMin; t <= kMax; t += 7777777 + 3) {
        const auto time = static_cast<std::int32_t>(t);
        ASSERT_EQ(CivilSeconds(UtcCivil(time)), t);
    }
}

UserRec Rec(const char* id, std::initializer_list<const char*> keys = {}) {
    UserRec rec{};
    qvl::SetField(rec.userId, id);
    qvl::SetField(rec.password, "SECRETPW");
    qvl::SetField(rec.oldPasswords[0], "OLDSECRET");
    std::size_t slot = 0;
    for (const char* k : keys) qvl::SetField(rec.keys[slot++], k);
    return rec;
}

TEST(ListFilter, EveryGivenFilterMustHold) {
    constexpr std::int32_t kNow = 1'700'000'000, kDay = 86400;
    UserRec fresh = Rec("FRESH", {"", "Backup"});
    fresh.lastLogin = kNow - 30 * kDay; // exactly 30 days: not older than 30
    UserRec old = Rec("OLD", {"BACKUP"});
    old.lastLogin = kNow - 30 * kDay - 1;
    old.failedCount = 2;
    UserRec never = Rec("NEVER");
    UserRec ahead = Rec("AHEAD"); // a clock set back: signed in "later"
    ahead.lastLogin = kNow + kDay;

    struct Case {
        const char* what;
        ListFilter filter;
        const char* matches; // the initials of the records that pass
    } cases[] = {
        {"none", {}, "FONA"},
        {"key, any case, any slot", {"backup", false, {}}, "FO"},
        {"failed", {{}, true, {}}, "O"},
        {"idle 30", {{}, false, 30}, "ON"},
        {"idle 0", {{}, false, 0}, "FON"},
        {"idle and key", {"BACKUP", false, 30}, "O"},
    };
    for (const Case& c : cases) {
        std::string got;
        for (const UserRec* r : {&fresh, &old, &never, &ahead})
            if (c.filter.Matches(*r, kNow)) got += r->userId[0];
        EXPECT_EQ(got, c.matches) << c.what;
    }
}

std::string Stamp(std::int32_t t) {
    std::string text = "T";
    return text += std::to_string(t);
}
std::string Same(std::string_view s) { return std::string(s); }

TEST(AccountRows, ShowEveryFieldButThePasswordsInEachForm) {
    UserRec rec = Rec("ALICE", {"", "EDIT RECORD", "", "A,B \"C\""});
    rec.lastLogin = 100;
    rec.lastChange = 0;
    rec.lastFailed = 300;
    rec.failedSince = 400;
    rec.failedCount = 3;
    const AccountRow row = MakeRow(rec, 1000, Stamp, Same);
    EXPECT_EQ(row.keys, (std::vector<std::string>{"EDIT RECORD", "A,B \"C\""})) << "slot order, empty slots skipped";
    EXPECT_TRUE(row.changeDue) << "never changed";

    const std::string table = TableLine(row), csv = CsvLine(row), json = JsonLine(row, true), show = ShowText(row);
    EXPECT_EQ(table, "ALICE       T100                           3  EDIT RECORD, A,B \"C\"\n");
    EXPECT_EQ(csv, "ALICE,T100,,T300,3,T400,\"EDIT RECORD,A,B \"\"C\"\"\"\n");
    EXPECT_EQ(json,
              "{\"user_id\":\"ALICE\",\"last_login\":\"T100\",\"last_change\":null,\"last_failed\":\"T300\","
              "\"failed_count\":3,\"failed_since\":\"T400\",\"keys\":[\"EDIT RECORD\",\"A,B \\\"C\\\"\"]}\n");
    EXPECT_NE(show.find("Last change:        never (a new password is due at the next sign-in)\n"), std::string::npos)
        << show;
    EXPECT_NE(show.find("Keys:               EDIT RECORD\n                    A,B \"C\"\n"), std::string::npos) << show;
    for (const std::string& text : {table, csv, json, show}) {
        EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
    }
    EXPECT_EQ(JsonLine(row, false).substr(JsonLine(row, false).size() - 3), "},\n");
}

TEST(Escapes, KeepDamagedBytesFromTheTerminalAndTheFormats) {
    EXPECT_EQ(Printable("A\x1b[2J\x7f\xe9"), "A?[2J?\xe9");
    EXPECT_EQ(Quoted("A\"\\\x07"), "\"A\\x22\\x5C\\x07\"");
    EXPECT_EQ(CsvField("PLAIN KEY"), "PLAIN KEY");
    EXPECT_EQ(CsvField(" LEADING"), "\" LEADING\"");
    EXPECT_EQ(CsvField("LINE\nBREAK"), "\"LINE\nBREAK\"");
    EXPECT_EQ(JsonString("tab\there\x7f \xc3\xa9"), "\"tab\\u0009here\\u007f \xc3\xa9\"");
}

} // namespace
} // namespace qvladm
