#include "qvladm/render.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

namespace qvladm {
namespace {

using qvl::UserRec;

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
            if (c.filter.Matches(*r, kNow, qvl::Policy{})) got += r->userId[0];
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
    const AccountRow row = MakeRow(rec, 1000, qvl::Policy{}, Stamp, Same);
    EXPECT_EQ(row.keys, (std::vector<std::string>{"EDIT RECORD", "A,B \"C\""})) << "slot order, empty slots skipped";
    EXPECT_TRUE(row.changeDue) << "never changed";

    const std::string table = TableLine(row), csv = CsvLine(row), json = JsonLine(row, true), show = ShowText(row);
    EXPECT_EQ(table, "ALICE       T100                           3  EDIT RECORD, A,B \"C\"\n");
    EXPECT_EQ(csv, "ALICE,T100,,T300,3,T400,\"EDIT RECORD,A,B \"\"C\"\"\"\n");
    EXPECT_EQ(json,
              "{\"user_id\":\"ALICE\",\"last_login\":\"T100\",\"last_change\":null,\"last_failed\":\"T300\","
              "\"failed_count\":3,\"failed_since\":\"T400\",\"change_due\":true,\"keys\":[\"EDIT RECORD\",\"A,B "
              "\\\"C\\\"\"]}\n");
    EXPECT_NE(show.find("Last change:        never (a new password is due at the next sign-in)\n"), std::string::npos)
        << show;
    EXPECT_NE(show.find("Keys:               EDIT RECORD\n                    A,B \"C\"\n"), std::string::npos) << show;
    for (const std::string& text : {table, csv, json, show}) {
        EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
    }
    EXPECT_EQ(JsonLine(row, false).substr(JsonLine(row, false).size() - 3), "},\n");
    EXPECT_EQ(JsonObject(row) + "\n", json) << "show --json: list --json's object";
}

TEST(AccountRows, ATimeTheWindowLeavesBlankIsBlankOrNull) {
    // -1 is what the clock gives past 2038; the window shows nothing for it.
    UserRec rec = Rec("LATE", {"BACKUP"});
    rec.lastLogin = -1;
    rec.lastChange = 500;
    rec.lastFailed = -1;
    rec.failedSince = 0;
    const AccountRow row = MakeRow(rec, 1000, qvl::Policy{}, Stamp, Same);
    EXPECT_EQ(TableLine(row), "LATE                                       0  BACKUP\n");
    EXPECT_EQ(CsvLine(row), "LATE,,T500,,0,,BACKUP\n");
    EXPECT_NE(JsonLine(row, true).find("\"last_login\":null,\"last_change\":\"T500\",\"last_failed\":null"),
              std::string::npos)
        << JsonLine(row, true);
    const std::string show = ShowText(row);
    EXPECT_NE(show.find("\nLast login:\nLast change:        T500\nLast failed login:\n"), std::string::npos) << show;
    EXPECT_NE(show.find("\nSince:              never\n"), std::string::npos) << show << "0 is still never";
}

TEST(AccountRows, WithALockoutSayWhichAreLockedAndUntilWhen) {
    qvl::Policy policy;
    policy.lockoutThreshold = 3;
    policy.lockoutMinutes = 15;
    UserRec locked = Rec("LOCKED", {"BACKUP"});
    locked.failedCount = 3;
    locked.lastFailed = 1000;
    UserRec open = Rec("OPEN");
    open.failedCount = 2;
    open.lastFailed = 1000;
    const AccountRow a = MakeRow(locked, 1060, policy, Stamp, Same), b = MakeRow(open, 1060, policy, Stamp, Same);
    EXPECT_EQ(TableHeader(true), "USER ID     LAST LOGIN                FAILED  LOCKED  KEYS\n");
    EXPECT_EQ(TableLine(a), "LOCKED      never                          3  yes     BACKUP\n");
    EXPECT_EQ(TableLine(b), "OPEN        never                          2\n");
    EXPECT_EQ(CsvHeader(true), "user_id,last_login,last_change,last_failed,failed_count,failed_since,keys,locked\n");
    EXPECT_EQ(CsvLine(a), "LOCKED,,,T1000,3,,BACKUP,true\n");
    EXPECT_NE(JsonLine(b, true).find(",\"locked\":false,\"keys\":[]"), std::string::npos) << JsonLine(b, true);
    EXPECT_NE(ShowText(a).find("Locked:             yes, until T1900\n"), std::string::npos) << ShowText(a);
    EXPECT_NE(ShowText(b).find("Locked:             no\n"), std::string::npos) << ShowText(b);
    policy.lockoutMinutes = 0;
    EXPECT_NE(ShowText(MakeRow(locked, 1060, policy, Stamp, Same)).find("until an administrator zeroes"),
              std::string::npos);

    // Without a lockout the forms are as they always were, and --locked lists nobody.
    const AccountRow plain = MakeRow(locked, 1060, qvl::Policy{}, Stamp, Same);
    EXPECT_FALSE(plain.locked.has_value());
    EXPECT_EQ(TableHeader(false), "USER ID     LAST LOGIN                FAILED  KEYS\n");
    EXPECT_EQ(CsvLine(plain), "LOCKED,,,T1000,3,,BACKUP\n");
    EXPECT_EQ(ShowText(plain).find("Locked:"), std::string::npos);
    ListFilter lockedOnly;
    lockedOnly.lockedOnly = true;
    EXPECT_FALSE(lockedOnly.Matches(locked, 1060, qvl::Policy{}));
    EXPECT_TRUE(lockedOnly.Matches(locked, 1060, policy));
    EXPECT_FALSE(lockedOnly.Matches(open, 1060, policy));
}

TEST(Escapes, KeepDamagedBytesFromTheTerminalAndTheFormats) {
    EXPECT_EQ(Printable("A\x1b[2J\x7f\xe9"), "A?[2J?\xe9");
    EXPECT_EQ(Quoted("A\"\\\x07"), "\"A\\x22\\x5C\\x07\"");
    EXPECT_EQ(CsvField("PLAIN KEY"), "PLAIN KEY");
    EXPECT_EQ(CsvField(" LEADING"), "\" LEADING\"");
    EXPECT_EQ(CsvField("LINE\nBREAK"), "\"LINE\nBREAK\"");
}

TEST(Escapes, NoCsvCellRunsAsASpreadsheetFormula) {
    struct Case {
        const char* cell;
        const char* written;
    } cases[] = {
        {"=1+2", "\"'=1+2\""},
        {"+1", "\"'+1\""},
        {"-2+3", "\"'-2+3\""},
        {"@SUM(1)", "\"'@SUM(1)\""},
        {"\tTAB", "\"'\tTAB\""},
        {"\rCR", "\"'\rCR\""},
        {"=HYPERLINK(\"X\")", "\"'=HYPERLINK(\"\"X\"\")\""},
        {"A=B", "A=B"}, // only the first character counts
        {"A-B,@C", "\"A-B,@C\""},
        {"'=1", "\"''=1\""}, // a text that begins as a marked cell does is marked again
        {"'A", "'A"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CsvField(c.cell), c.written) << c.cell;
        // Unquoted, the cell reads back as the text.
        std::string cell = c.written;
        if (!cell.empty() && cell.front() == '"') {
            cell = cell.substr(1, cell.size() - 2);
            for (std::size_t at = cell.find("\"\""); at != std::string::npos; at = cell.find("\"\"", at + 1))
                cell.erase(at, 1);
        }
        EXPECT_EQ(WithoutFormulaMark(cell), c.cell) << c.written;
    }
    UserRec rec = Rec("=CMD", {"@KEY", "OTHER"});
    EXPECT_EQ(CsvLine(MakeRow(rec, 1000, qvl::Policy{}, Stamp, Same)), "\"'=CMD\",,,,0,,\"'@KEY,OTHER\"\n");
}

TEST(Escapes, C1ControlsAreMaskedAsTheCodePageHasThem) {
    // All of 0x80 to 0x9F until the code page is known: 0x9B would be CSI.
    SetC1Controls(0xFFFFFFFF);
    EXPECT_EQ(Printable("A\x9b"
                        "2J\x80\x9f\xa0\xe9"),
              "A?2J??\xa0\xe9");
    // Code page 1252: the euro sign and the letters stay, the five unassigned go.
    std::uint32_t cp1252 = 0;
    for (unsigned b : {0x81u, 0x8Du, 0x8Fu, 0x90u, 0x9Du}) cp1252 |= 1u << (b - 0x80);
    SetC1Controls(cp1252);
    EXPECT_EQ(Printable("\x80\x8a\x9f\x81\x8d\x8f\x90\x9d"), "\x80\x8a\x9f?????");
    EXPECT_EQ(Quoted("\x8a\x9d"), "\"\x8a\\x9D\"");
    SetC1Controls(0xFFFFFFFF);
}

} // namespace
} // namespace qvladm
