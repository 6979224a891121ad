/*
 * Checks the checker of the user file: sound records give no problem, damaged ones give the
 * expected lines. Tests that need accounts start from two sound records, change them in memory and
 * scramble them into the bytes of a file, which CheckFileBytes reads against a fixed time. One
 * test also drives FileCheck itself, which takes plain records one by one and then the file's
 * length, before its problems are read. Record numbers in the lines count from 1, offsets from 0
 * in steps of 400 bytes.
 */
#include "qvladm/check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/testderiver.h"
#include "userstore/disabled.h"

namespace qvladm {
namespace {

using qvl::UserRec;

// This is 2023-11-14T22:13:20Z. It is fixed so that the expected lines hold on each run: the login
// at kNow + 3600 is reported as 23:13:20Z.
constexpr std::int32_t kNow = 1'700'000'000;

// Clears the whole record first, so times, counts and slots not given are zero. Keys go in from
// slot 0 in order, and an empty string leaves its slot empty. The slot number is not checked, so
// the list must fit the array.
UserRec Rec(const char* id, std::initializer_list<const char*> keys = {}) {
    UserRec rec{};
    qvl::SetField(rec.userId, id);
    qvl::SetField(rec.password, "PASSWORD");
    std::size_t slot = 0;
    for (const char* k : keys) qvl::SetField(rec.keys[slot++], k);
    return rec;
}

// A sound file: an administrator, and an account that has been used.
std::vector<UserRec> SoundFile() {
    UserRec admin = Rec("ADMIN", {"USER MAINTENANCE"});
    // The gaps are sound too. BACKUP lands in slot 1 and EDIT RECORD in slot 3, and damage cases
    // change these slots by number.
    UserRec bob = Rec("bob", {"", "BACKUP", "", "EDIT RECORD"}); // small letters are not the file's concern
    // The times lie before kNow, and the two failures come with the time of a failed login;
    // otherwise the file would have a problem before a test damages it.
    bob.lastLogin = kNow - 100;
    bob.lastChange = kNow - 200;
    bob.lastFailed = kNow - 50;
    bob.failedSince = kNow - 1000;
    bob.failedCount = 2;
    qvl::SetField(bob.oldPasswords[0], "OLDPW");
    return {admin, bob};
}

// Takes each record by value because ScrambleUserRec works in place. The caller's records stay
// readable and can be turned into bytes again.
std::string Bytes(const std::vector<UserRec>& recs) {
    std::string out;
    for (UserRec rec : recs) {
        qvl::ScrambleUserRec(rec);
        out.append(reinterpret_cast<const char*>(&rec), sizeof rec);
    }
    return out;
}

TEST(FileCheck, ASoundFileHasNoProblem) {
    std::vector<UserRec> file = SoundFile();
    // Leftovers behind a terminator and the reserved bytes carry no meaning.
    std::memcpy(file[1].userId, "bob\0XYZ\x07", 8);
    // A copy of a given length is needed, as the bytes after the terminator have to arrive too.
    std::memcpy(file[1].keys[1], "BACKUP\0\x01\x02", 9);
    file[1].reserved[0] = 0xFF;
    const FileCheck check = CheckFileBytes(Bytes(file), kNow);
    EXPECT_EQ(check.ProblemCount(), 0u) << (check.Problems().empty() ? "" : check.Problems()[0]);
    EXPECT_EQ(check.Records(), 2u);
}

TEST(FileCheck, ReportsEachKindOfDamageInOneLine) {
    // Old passwords are numbered from 1 in the lines but key slots from 0: index 1 is "old
    // password 2", index 5 is "key slot 5". A record whose ID is empty or has no terminator is
    // named by number and offset alone.
    struct Case {
        const char* expected; // the whole of the one problem line, or its start
        // Does one damage only, since the loop insists on exactly one problem. Eleven bytes fill
        // an ID or password field and 21 a key field, which leaves no room for the terminator.
        std::function<void(std::vector<UserRec>&)> damage;
        // Two records make 800 bytes, so 200 more give the length of 1000 in the first case.
        std::size_t trailing = 0; // bytes of a piece shorter than a record
    } cases[] = {
        {"file length 1000 is not a whole number of 400-byte records: the last 200 bytes, from offset 800, are no "
         "record",
         [](auto&) {}, 200},
        {"record 2 (offset 400): user ID has no terminator",
         [](auto& f) { std::memcpy(f[1].userId, "ELEVENCHARS", 11); }},
        {"record 2 (offset 400, \"bob\"): password has no terminator",
         [](auto& f) { std::memcpy(f[1].password, "ELEVENCHARS", 11); }},
        {"record 2 (offset 400, \"bob\"): old password 2 has no terminator",
         [](auto& f) { std::memset(f[1].oldPasswords[1], 'X', 11); }},
        {"record 2 (offset 400, \"bob\"): key slot 5 has no terminator",
         [](auto& f) { std::memset(f[1].keys[5], 'K', 21); }},
        {"record 2 (offset 400, \"b\\x07b\"): user ID holds the byte 0x07, which no dialog can type",
         [](auto& f) {
             // The literal is split because a hex escape takes in each hex digit that follows, and
             // b is one.
             qvl::SetField(f[1].userId,
                           "b\x07"
                           "b");
         }},
        {"record 2 (offset 400, \"bob\"): key slot 3 holds the byte 0x1B, which no dialog can type",
         [](auto& f) { qvl::SetField(f[1].keys[3], "EDIT\x1b[2J"); }},
        {"record 2 (offset 400, \"bob\"): password holds the byte 0x7F",
         [](auto& f) { qvl::SetField(f[1].password, "PW\x7f"); }},
        {"record 2 (offset 400): empty user ID", [](auto& f) { f[1].userId[0] = '\0'; }},
        {"record 2 (offset 400, \"bob\"): empty password", [](auto& f) { f[1].password[0] = '\0'; }},
        {"record 2 (offset 400, \"BO\"): user ID \"BO\" has fewer than 3 characters",
         [](auto& f) { qvl::SetField(f[1].userId, "BO"); }},
        {"record 2 (offset 400, \"bob\"): key slot 1 \"BACKUP \" begins or ends with a blank",
         [](auto& f) { qvl::SetField(f[1].keys[1], "BACKUP "); }},
        {"record 3 (offset 800, \"BOB\"): user ID again: record 2 is the one that counts; this one can never sign in",
         [](auto& f) { f.push_back(Rec("BOB")); }},
        {"no account holds USER MAINTENANCE: nobody can administer the accounts",
         [](auto& f) { f[0].keys[0][0] = '\0'; }},
        {"record 2 (offset 400, \"bob\"): last login 1700003600 (2023-11-14T23:13:20Z) is in the future",
         [](auto& f) { f[1].lastLogin = kNow + 3600; }},
        {"record 2 (offset 400, \"bob\"): last failed login -1 (1969-12-31T23:59:59Z) is before 1970",
         [](auto& f) { f[1].lastFailed = -1; }},
        {"record 2 (offset 400, \"bob\"): failures since -86400 (1969-12-31T00:00:00Z) is before 1970",
         [](auto& f) { f[1].failedSince = -86400; }},
        {"record 1 (offset 0, \"ADMIN\"): last change 2147483647 (2038-01-19T03:14:07Z) is in the future",
         [](auto& f) { f[0].lastChange = 2147483647; }},
        {"record 2 (offset 400, \"bob\"): 2 failed logins but no time of a failed login",
         [](auto& f) { f[1].lastFailed = 0; }},
    };
    // A time of 0 is no problem by itself, as ADMIN's times show, but bob's two failures need one.
    // A time of -1 is a second before 1970 and is reported.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        std::vector<UserRec> file = SoundFile();
        c.damage(file);
        // The extra piece is added after scrambling, and is empty in all cases but the first.
        const FileCheck check = CheckFileBytes(Bytes(file) + std::string(c.trailing, '\x55'), kNow);
        ASSERT_EQ(check.ProblemCount(), 1u) << (check.Problems().size() > 1 ? check.Problems()[1] : "");
        EXPECT_EQ(check.Problems()[0].substr(0, std::strlen(c.expected)), c.expected) << check.Problems()[0];
    }
}

// Text and derived passwords are both sound by default; the third argument of CheckFileBytes makes
// text a problem.
TEST(FileCheck, ADerivedPasswordIsSoundAndWithTheSettingOnATextIsNamed) {
    qvltest::TestDeriver deriver;
    std::vector<UserRec> file = SoundFile(); // ADMIN's password and bob's two are text
    UserRec carol = Rec("CAROL");
    // Leaves CAROL with no password stored as text, which is why record 3 is missing from the
    // expected lines.
    ASSERT_TRUE(qvl::TakeUpPasswords(carol, deriver));
    UserRec dave = Rec("DAVE");
    ASSERT_TRUE(qvl::StoreDerived(dave.password, "NEWPW", deriver));
    qvl::SetField(dave.oldPasswords[0], "PASSWORD"); // taken up only at the next sign-in
    file.push_back(carol);
    file.push_back(dave);

    EXPECT_EQ(CheckFileBytes(Bytes(file), kNow).ProblemCount(), 0u) << "a derived value is no damage";
    const FileCheck check = CheckFileBytes(Bytes(file), kNow, true);
    // There is one line a record, with its fields listed in it. DAVE is the fourth record, at 3 *
    // 400 = 1200. Empty old passwords are not named, so ADMIN has just the one field.
    const std::string tail = ": stored as text, not derived: ";
    const std::vector<std::string> expected = {
        "record 1 (offset 0, \"ADMIN\")" + tail + "password",
        "record 2 (offset 400, \"bob\")" + tail + "password, old password 1",
        "record 4 (offset 1200, \"DAVE\")" + tail + "old password 1",
    };
    ASSERT_EQ(check.Problems().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(check.Problems()[i].substr(0, expected[i].size()), expected[i]) << check.Problems()[i];
}

// "Admin" is the same ID as "ADMIN", so record 3 is a duplicate and its key does not count. The
// duplicate is reported before the missing holder.
TEST(FileCheck, OnlyTheFirstRecordOfAnIdCountsAsAHolder) {
    std::vector<UserRec> file = SoundFile();
    file[0].keys[0][0] = '\0';
    file.push_back(Rec("Admin", {"USER MAINTENANCE"})); // a copy no sign-in can reach
    const FileCheck check = CheckFileBytes(Bytes(file), kNow);
    ASSERT_EQ(check.ProblemCount(), 2u);
    EXPECT_NE(check.Problems()[0].find("record 1 is the one that counts"), std::string::npos) << check.Problems()[0];
    EXPECT_NE(check.Problems()[1].find("no account holds USER MAINTENANCE"), std::string::npos);
}

TEST(FileCheck, DisabledAccountsAreSoundAndCountedButHoldNothingAnyoneCanUse) {
    qvltest::TestDeriver deriver;
    std::vector<UserRec> file = SoundFile();
    ASSERT_EQ(qvl::DisablePassword(file[1].password), qvl::Disabling::Done); // bob: text, put aside
    UserRec carol = Rec("CAROL");
    ASSERT_TRUE(qvl::StoreDerived(carol.password, "NEWPW", deriver));
    ASSERT_EQ(qvl::DisablePassword(carol.password), qvl::Disabling::Done);
    file.push_back(carol);
    FileCheck check = CheckFileBytes(Bytes(file), kNow);
    // The message is evaluated only when the check fails, and then there is a first problem to
    // show.
    EXPECT_EQ(check.ProblemCount(), 0u) << check.Problems()[0];
    EXPECT_EQ(check.DisabledAccounts(), 2u);
    // With the setting on, a text behind its mark is still a text.
    check = CheckFileBytes(Bytes(file), kNow, true);
    // The first problem is ADMIN's text password, the second bob's. Disabling keeps the form a
    // password had, so CAROL's derived one is not named.
    ASSERT_EQ(check.Problems().size(), 2u);
    EXPECT_NE(check.Problems()[1].find("\"bob\"): stored as text, not derived: password (disabled), old password 1"),
              std::string::npos)
        << check.Problems()[1];
    // The only holder disabled, or with an ID no dialog can type: nobody can administer.
    for (bool disabled : {true, false}) {
        // ADMIN is the only holder in this file, so making that one account unusable is enough.
        std::vector<UserRec> alone = SoundFile();
        if (disabled) {
            ASSERT_EQ(qvl::DisablePassword(alone[0].password), qvl::Disabling::Done);
        } else {
            qvl::SetField(alone[0].userId, "ADM\xEDN");
        }
        // The last argument tells whether an ID can be typed. This one refuses the byte 0xED, so
        // the result does not depend on the machine's code page.
        FileCheck held(kNow, false, [](std::string_view id) { return id.find('\xED') == std::string_view::npos; });
        for (const UserRec& rec : alone) held.Add(rec);
        // Whether anybody holds the key is known only after the last record, so this call follows
        // every Add, and its problem is looked for at the back. The length is in bytes, here 2 *
        // 400 = 800.
        held.Finish(alone.size() * qvl::kUserRecSize);
        ASSERT_GE(held.ProblemCount(), 1u);
        EXPECT_NE(held.Problems().back().find("no account that can sign in holds USER MAINTENANCE"), std::string::npos)
            << held.Problems().back();
        if (!disabled) {
            EXPECT_NE(held.Problems()[0].find("no dialog can type in this code page: nobody can sign in to it"),
                      std::string::npos)
                << held.Problems()[0];
        }
    }
}

// Zero bytes are a whole number of records, so the length is not reported.
TEST(FileCheck, AnEmptyFileHasNobodyToAdministerIt) {
    const FileCheck check = CheckFileBytes("", kNow);
    ASSERT_EQ(check.ProblemCount(), 1u);
    EXPECT_NE(check.Problems()[0].find("no account holds USER MAINTENANCE"), std::string::npos);
}

TEST(FileCheck, AFileOfGarbageIsCountedInFullButKeptInPart) {
    std::string garbage(20000 * qvl::kUserRecSize, '\0');
    std::uint32_t x = 12345;
    // Unsigned overflow wraps, so the seed gives the same bytes on each run. The top eight bits
    // are taken because the low bits of such a generator repeat in short cycles.
    for (char& c : garbage) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    const FileCheck check = CheckFileBytes(garbage, kNow);
    EXPECT_EQ(check.Records(), 20000u);
    // The count goes on past the cap while the list stops at kMaxKept, so ProblemCount() must not
    // be used as the bound of an index into Problems().
    EXPECT_GT(check.ProblemCount(), FileCheck::kMaxKept);
    EXPECT_EQ(check.Problems().size(), FileCheck::kMaxKept);
}

} // namespace
} // namespace qvladm
