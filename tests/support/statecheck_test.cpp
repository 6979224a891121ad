// The check that the sweeps of cut writes run on every file they leave.
#include "support/statecheck.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

namespace qvltest {
namespace {

using qvl::UserRec;

UserRec Rec(const char* id, const char* password, std::int32_t lastLogin, std::initializer_list<const char*> keys) {
    UserRec r{};
    qvl::SetField(r.userId, id);
    qvl::SetField(r.password, password);
    std::size_t slot = 0;
    for (const char* k : keys) qvl::SetField(r.keys[slot++], k);
    r.lastLogin = lastLogin;
    return r;
}

std::string Stored(const std::vector<UserRec>& recs, const std::string& tail = "") {
    std::string bytes;
    for (UserRec r : recs) {
        qvl::ScrambleUserRec(r);
        bytes.append(reinterpret_cast<const char*>(&r), sizeof r);
    }
    return bytes + tail;
}

const UserRec kAdmin = Rec("ADMIN", "ADMINPW", 1000, {"USER MAINTENANCE"});
const UserRec kAlice = Rec("ALICE", "ALICEPW", 2000, {"EDIT"});
const UserRec kBob = Rec("BOB", "BOBPW", 3000, {});
constexpr TimeWindow kWindow{5000, 6000};

UserRec SignedIn(UserRec r, std::int32_t when) {
    r.lastLogin = when;
    return r;
}

TEST(StateCheck, TheFileIsInOneOfItsStatesWithItsStampsInTheWindowOrInNone) {
    // ADMIN signs in, which stamps its lastLogin (and so reseeds its
    // scramble); then ALICE is deleted.
    const std::vector<FileState> states = {
        {true, {kAdmin, kAlice, kBob}, {}, "xyz"},
        {true, {SignedIn(kAdmin, 0), kAlice, kBob}, {kStampLogin}, "xyz"},
        {true, {SignedIn(kAdmin, 0), kBob}, {kStampLogin}, "xyz"},
    };
    struct Case {
        const char* what;
        std::string file;
        int state;
    } cases[] = {
        {"as before", Stored({kAdmin, kAlice, kBob}, "xyz"), 0},
        {"stamped at the window's start", Stored({SignedIn(kAdmin, 5000), kAlice, kBob}, "xyz"), 1},
        {"stamped at its end, ALICE gone", Stored({SignedIn(kAdmin, 6000), kBob}, "xyz"), 2},
        {"stamped after it", Stored({SignedIn(kAdmin, 6001), kAlice, kBob}, "xyz"), kNoState},
        {"ALICE gone, ADMIN not stamped", Stored({kAdmin, kBob}, "xyz"), kNoState},
        {"another record stamped", Stored({SignedIn(kAdmin, 5500), SignedIn(kAlice, 5500), kBob}, "xyz"), kNoState},
        {"without its piece", Stored({kAdmin, kAlice, kBob}), kNoState},
        {"a byte behind a terminator changed", Stored({kAdmin, kAlice, kBob}, "xyz"), kNoState},
    };
    cases[7].file[400 + 15] ^= 1; // in ALICE's password field, behind its text
    for (const Case& c : cases) {
        const StateCheck check = CheckStates(c.file, states, kWindow);
        EXPECT_EQ(check.state, c.state) << c.what;
        EXPECT_EQ(check.problems.empty(), c.state != kNoState) << c.what;
    }
}

TEST(StateCheck, AMixedFileIsToldByWhatItsAccountsMeet) {
    // ALICE is deleted: BOB moves down one record.
    const std::vector<FileState> states = {{true, {kAdmin, kAlice, kBob}, {}, ""}, {true, {kAdmin, kBob}, {}, ""}};
    UserRec aliceWithBobsPassword = kAlice;
    qvl::SetField(aliceWithBobsPassword.password, "BOBPW");
    UserRec aliceAdministers = kAlice;
    qvl::SetField(aliceAdministers.keys[1], "USER MAINTENANCE");
    UserRec stranger = Rec("MALLORY", "X", 0, {});
    UserRec adminTorn = kAdmin;
    std::memset(adminTorn.keys, 'q', sizeof adminTorn.keys);
    const std::string head = "in none of its states (3 records, 2 records): ";
    struct Case {
        const char* what;
        std::string file;
        std::vector<std::string> problems;
    } cases[] = {
        {"BOB moved, the file not yet cut", Stored({kAdmin, kBob, kBob}), {head + "3 records"}},
        {"ALICE's record with BOB's password",
         Stored({kAdmin, aliceWithBobsPassword, kBob}),
         {head + "3 records", "ALICE: its first record (1) is no state it had, with a password it never had"}},
        {"ALICE given a key",
         Stored({kAdmin, aliceAdministers, kBob}),
         {head + "3 records", "ALICE: its first record (1) is no state it had, with a key it never had"}},
        {"a record of no account in BOB's place",
         Stored({kAdmin, kAlice, stranger}),
         {head + "3 records", "record 2: the user ID \"MALLORY\" is no account's", "BOB: no record matches it"}},
        {"the administrator's keys torn",
         Stored({adminTorn, kBob}, "piece"),
         {head + "2 records and a piece", "ADMIN: its first record (0) is no state it had, with a key it never had",
          "no administrator can sign in: no account's own record holds USER MAINTENANCE"}},
    };
    for (const Case& c : cases) {
        const StateCheck check = CheckStates(c.file, states, kWindow);
        EXPECT_EQ(check.state, kNoState) << c.what;
        EXPECT_EQ(check.problems, c.problems) << c.what;
    }
}

TEST(StateCheck, AnAbsentFileIsAStateOfItsOwn) {
    // The first creation: no file, then the bootstrap record.
    const UserRec supervisor = Rec("SUPERVISOR", "WELCOME", 0, {"USER MAINTENANCE"});
    const std::vector<FileState> states = {{false, {}, {}, ""}, {true, {supervisor}, {}, ""}};
    EXPECT_EQ(CheckStates(std::nullopt, states, kWindow).state, 0);
    EXPECT_EQ(CheckStates(Stored({supervisor}), states, kWindow).state, 1);
    const StateCheck empty = CheckStates(std::string(), states, kWindow);
    EXPECT_EQ(empty.state, kNoState);
    EXPECT_EQ(empty.problems, (std::vector<std::string>{
                                  "in none of its states (absent, 1 record): 0 records",
                                  "no administrator can sign in: no account's own record holds USER MAINTENANCE"}));
}

} // namespace
} // namespace qvltest
