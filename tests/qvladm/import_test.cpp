/*
 * Feeds CSV text held in memory to PlanImport and checks the plan that comes back: the accounts as
 * complete records with their line numbers, and the errors as exact texts. Accounts that read well
 * stay in the plan beside the errors, so errorCount has to be looked at before they are used.
 * AddTakenIds then adds errors for IDs already in use elsewhere, and WipePlan clears passwords
 * once the plan has served. The expected records come from the user store's own helpers, so a
 * planned account is compared byte by byte with one made the ordinary way.
 */
#include "qvladm/import.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "userstore/adminrules.h"

namespace qvladm {
namespace {

// Builds the record to compare with by the user store's own steps: a new record for the ID, then
// the keys in the order given. The order matters, because whole records are compared and a key in
// another slot counts as a difference.
qvl::UserRec Expected(const char* id, std::initializer_list<const char*> keys) {
    qvl::UserRec rec = qvl::MakeNewUserRec(id);
    for (const char* k : keys) qvl::AddKey(rec, k);
    return rec;
}

TEST(PlanImport, MakesEachAccountAsTheWindowWould) {
    // clang-format off
    const std::string csv = "\xEF\xBB\xBF"                            // a byte order mark
                            "alice,Edit Record, backup \r\n"          // Windows line ends, blanks
                            "\r\n"                                    // blank lines
                            "   \n"
                            "\"CAROL\",\"KEY; NO COMMA\",\"SAY \"\"HI\"\"\"\n" // quotes
                            "  dave  ,,,\n"                           // padding of a spreadsheet
                            "ERIN";                                   // no line end at the end
    // clang-format on
    const ImportPlan plan = PlanImport(csv);
    // The streamed text is evaluated only if the assertion fails, so errors[0] is not touched when
    // the list is empty.
    ASSERT_EQ(plan.errorCount, 0u) << plan.errors[0].text;
    const qvl::UserRec expected[] = {Expected("ALICE", {"EDIT RECORD", "BACKUP"}),
                                     Expected("CAROL", {"KEY; NO COMMA", "SAY \"HI\""}), Expected("DAVE", {}),
                                     Expected("ERIN", {})};
    const std::size_t lines[] = {1, 4, 5, 6};
    ASSERT_EQ(plan.accounts.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(plan.accounts[i].line, lines[i]);
        // Comparing bytes also covers the fields this test does not name and the bytes behind the
        // end of a text, where leftovers would not show in a string comparison.
        EXPECT_EQ(std::memcmp(&plan.accounts[i].rec, &expected[i], sizeof expected[i]), 0)
            << "account " << plan.accounts[i].rec.userId;
    }
}

TEST(PlanImport, NamesEveryWrongLineAndPlansNothing) {
    std::string seventeen = "MANYKEYS";
    for (int k = 0; k < 17; ++k) seventeen += ",KEY" + std::to_string(k);
    // clang-format off
    const std::string csv = "GOOD,BACKUP\n"                    // 1
                            "AB,BACKUP\n"                      // 2
                            "ELEVENCHARS\n"                    // 3
                            ",BACKUP\n"                        // 4
                            "TABBY,TAB\tKEY\n"                 // 5
                            "REPEAT,BACKUP,backup\n"           // 6
                            "good\n"                           // 7
                            "\"OPEN,BACKUP\n"                  // 8
                            "\"SHUT\"X,BACKUP\n"               // 9
                            + seventeen + "\n"                 // 10
                            + std::string(5000, 'L') + "\n"    // 11
                            "NUL" + std::string(1, '\0') + "L\n" // 12
                            "OTHER,KEY2\n"                     // 13: fine, yet not planned
                            "COMMA,\"A KEY, HALVED\"\n";       // 14: no key list could name it
    // clang-format on
    ImportPlan plan = PlanImport(csv);
    const char* expected[] = {
        "line 2: user ID \"AB\" has fewer than 3 characters",
        "line 3: user ID \"ELEVENCHARS\" has more than 10 characters",
        "line 4: no user ID",
        "line 5: key \"TAB\\x09KEY\" holds a control character",
        "line 6: key \"BACKUP\" given twice",
        "line 7: user ID \"GOOD\" already on line 1",
        "line 8: a quote is not closed",
        "line 9: text follows a closing quote",
        "line 10: more than 16 keys",
        "line 11: longer than 4096 characters",
        "line 12: user ID \"NUL\\x00L\" holds a control character",
        "line 14: key \"A KEY, HALVED\" holds a comma, which no key list can name",
    };
    std::string all;
    for (const ImportError& e : plan.errors) all += e.text + "\n";
    ASSERT_EQ(plan.errors.size(), std::size(expected)) << all;
    for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(plan.errors[i].text, expected[i]);

    // The lines that are right stay, so that the IDs they take can be named too.
    ASSERT_EQ(plan.accounts.size(), 2u);
    EXPECT_EQ(plan.accounts[0].line, 1u);
    EXPECT_EQ(plan.accounts[1].line, 13u);
    const bool taken[] = {false, true};
    AddTakenIds(plan, taken);
    ASSERT_EQ(plan.errors.size(), std::size(expected) + 1);
    EXPECT_EQ(plan.errors[plan.errors.size() - 2].text, "line 13: User ID already used: \"OTHER\"") << "in line order";
}

TEST(PlanImport, ReadsTheListingsCsvByItsHeaderWithPasswordsAndRefusesAHeaderItCannotRead) {
    // As `list --csv` writes it, with a password column added.
    const std::string csv =
        "user_id,last_login,last_change,last_failed,failed_count,failed_since,keys,locked,disabled,password\n"
        "ALICE,2024-07-01T14:00:00+02:00,,,3,,\"EDIT RECORD,BACKUP\",false,false,Temp-4321\n"
        "bob,,,,0,,,,,\n"
        "CAROL,,,,0,,REPORTS\n";
    ImportPlan plan = PlanImport(csv);
    ASSERT_EQ(plan.errorCount, 0u) << plan.errors[0].text;
    ASSERT_EQ(plan.accounts.size(), 3u);
    // The helper leaves the ID as the password, so the one from the CSV is set over it before the
    // bytes are compared.
    qvl::UserRec alice = Expected("ALICE", {"EDIT RECORD", "BACKUP"});
    qvl::SetField(alice.password, "Temp-4321");
    EXPECT_EQ(std::memcmp(&plan.accounts[0].rec, &alice, sizeof alice), 0);
    EXPECT_TRUE(plan.accounts[0].passwordGiven);
    const qvl::UserRec bob = Expected("BOB", {});
    EXPECT_EQ(std::memcmp(&plan.accounts[1].rec, &bob, sizeof bob), 0) << "an empty cell: the ID, as ever";
    EXPECT_FALSE(plan.accounts[1].passwordGiven);
    EXPECT_EQ(plan.accounts[2].line, 4u);
    // The accounts stay in the plan after the wipe, so the first byte of ALICE's password can
    // still be read and must be 0.
    WipePlan(plan);
    EXPECT_EQ(plan.accounts[0].rec.password[0], '\0');

    struct Case {
        const char* csv;
        const char* error;
    } cases[] = {
        {"USER ID,KEYS\nALICE,BACKUP\n", "line 1: a header whose first column is not user_id"},
        {"name,password\nALICE,SECRET\n", "line 1: a header whose first column is not user_id"},
        {"user_id,roles\nALICE,BACKUP\n", "line 1: a header with the unknown column \"roles\""},
        {"user_id,keys,KEYS\nALICE,BACKUP,X\n", "line 1: a header that names the column \"KEYS\" twice"},
        {"\n\nuser_id,password\nALICE,short\n", "line 4: the password is too short"},
        {"user_id,password\nALICE,Temp-4321 \n", "line 2: the password begins or ends with a blank"},
        {"user_id\nALICE,BACKUP\n", "line 2: more cells than the header names"},
    };
    for (const Case& c : cases) {
        const ImportPlan wrong = PlanImport(c.csv, 6);
        ASSERT_GE(wrong.errorCount, 1u) << c.csv;
        // Only the start is compared, so a message may go on after the text given in the table.
        EXPECT_EQ(wrong.errors[0].text.substr(0, std::strlen(c.error)), c.error) << wrong.errors[0].text;
        EXPECT_EQ(wrong.errors[0].text.find("Temp-4321"), std::string::npos) << "never the password itself";
    }
    // Cells that list --csv marked against spreadsheets read as their texts;
    // the key list's mark is the whole cell's, never a later key's.
    plan = PlanImport("user_id,keys\n\"'=ID\",\"'@SUM(1),'=X\"\n\"'=ID2\",\"ABC,'=B\"\n'+ID3,'-KEY\n");
    ASSERT_EQ(plan.errorCount, 0u) << plan.errors[0].text;
    ASSERT_EQ(plan.accounts.size(), 3u);
    EXPECT_STREQ(plan.accounts[0].rec.userId, "=ID");
    EXPECT_STREQ(plan.accounts[0].rec.keys[0], "@SUM(1)");
    EXPECT_STREQ(plan.accounts[0].rec.keys[1], "'=X");
    EXPECT_STREQ(plan.accounts[1].rec.keys[1], "'=B");
    EXPECT_STREQ(plan.accounts[2].rec.userId, "+ID3");
    EXPECT_STREQ(plan.accounts[2].rec.keys[0], "-KEY");
    plan = PlanImport("\"'=ID\",'@KEY\n");
    ASSERT_EQ(plan.accounts.size(), 1u) << "and in a file without a header";
    EXPECT_STREQ(plan.accounts[0].rec.userId, "=ID");
    EXPECT_STREQ(plan.accounts[0].rec.keys[0], "@KEY");

    // A first line that names no column is an account, as it always was.
    EXPECT_EQ(PlanImport("NAME,ROLES\n").accounts.size(), 1u);
}

TEST(PlanImport, StaysWithinBoundsOnAHugeFile) {
    std::string csv;
    // The loop includes its upper bound: with a limit of 100000 it makes 100006 lines, six too
    // many. A single error is expected for them, at the first line beyond the limit.
    for (std::size_t i = 0; i <= kMaxImportAccounts + 5; ++i) csv += "USER" + std::to_string(i) + "\n";
    const ImportPlan tooMany = PlanImport(csv);
    ASSERT_EQ(tooMany.errorCount, 1u);
    EXPECT_EQ(tooMany.errors[0].text, "line 100001: more than 100000 accounts in one import");

    std::string wrong;
    for (int i = 0; i < 500; ++i) wrong += "X\n";
    // A one-letter ID is too short, so each of the 500 lines is wrong. errorCount counts them all,
    // while the texts kept stop at kMaxImportErrorsKept.
    const ImportPlan many = PlanImport(wrong);
    EXPECT_EQ(many.errorCount, 500u);
    EXPECT_EQ(many.errors.size(), kMaxImportErrorsKept);
}

} // namespace
} // namespace qvladm
