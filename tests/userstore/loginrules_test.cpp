/*
 * Runs the rules for signing in and for changing a password on records held in memory, and checks
 * both the outcome they report and the bytes they alter. The usual pattern is to build a record,
 * copy it as the expected one, write into the copy just the fields the rule may touch, run the
 * rule, and compare the two byte for byte. Time comes from a counting clock with static state,
 * which has to be reset before an attempt whose stamps are compared with kNow. The same rules then
 * run on passwords stored as text, on derived values and on a mix of both, and finally under
 * policies with a lockout, a lifetime or a minimum length.
 */
#include "userstore/loginrules.h"

#include "userstore/disabled.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "tests/support/testderiver.h"

namespace qvl {
namespace {

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kDay = 86400;
// Far enough from both ends of 32 bits for the offsets used below: even 4000 days, 345,600,000
// seconds, can be taken off without overflow.
constexpr std::int32_t kNow = 1'700'000'000;

// The clock handed to the rules: every read returns the next second, starting
// from kNow, and is counted, so a test sees both when and how often it was read.
struct TestClock {
    // Static because the rules receive the bare address of Read, with no object behind it. The
    // value therefore outlives a test and must be reset.
    static inline std::int32_t next = 0;
    static inline int reads = 0;
    // Needed before each case in a loop too: without it the second case would be stamped kNow + 1
    // or later and miss the expected kNow.
    static void Reset() {
        next = kNow;
        reads = 0;
    }
    // After a reset the first read gives kNow and the second kNow + 1. Since next is raised after
    // its value is taken, next - 1 is the reading handed out last.
    static std::int32_t Read() noexcept {
        ++reads;
        return next++;
    }
};

// Text and terminator at the start of a field; the bytes behind stay as they were.
template <std::size_t N>
void Put(char (&field)[N], std::string_view text) {
    // The comparison is strict to leave room for the terminator. A failed ASSERT returns from Put
    // alone, so the calling test goes on with the field unchanged.
    ASSERT_LT(text.size(), N);
    std::memcpy(field, text.data(), text.size());
    field[text.size()] = '\0';
}

// ALICE, password SECRET, history PRIOR and ANCIENTPWD, two keys. Every byte
// that no field text uses holds non-zero filler, so a rule that touches a
// byte it should not shows in a comparison of the whole record.
UserRec SampleRec() {
    // Left uninitialised because the loop below writes every byte. The filler runs from 0xA1 to
    // 0xBD and starts over after 29 bytes, so it is never zero, and neighbouring bytes differ,
    // which lets a copy that is off by one show up.
    UserRec rec;
    auto* bytes = reinterpret_cast<unsigned char*>(&rec);
    for (std::size_t i = 0; i < kUserRecSize; ++i) bytes[i] = static_cast<unsigned char>(0xA1 + i % 29);
    Put(rec.userId, "ALICE");
    Put(rec.password, "SECRET");
    Put(rec.oldPasswords[0], "PRIOR");
    Put(rec.oldPasswords[1], "ANCIENTPWD");
    Put(rec.keys[0], "OPEN DATABASE");
    Put(rec.keys[1], "USER MAINTENANCE");
    // An empty slot is marked by its first byte alone; the filler behind it stays and is compared
    // as well.
    for (std::size_t k = 2; k < kKeySlots; ++k) rec.keys[k][0] = '\0';
    rec.lastLogin = kNow - kDay;
    // Thirty days is well inside the ninety-day lifetime, so a change is not due unless a test
    // moves this date.
    rec.lastChange = kNow - 30 * kDay;
    rec.lastFailed = kNow - 3600;
    rec.failedSince = kNow - 7200;
    // The lockout tests count from this 3: a threshold of 3 finds the account locked already, 4
    // locks it at the next failure, and 5 leaves it open.
    rec.failedCount = 3;
    return rec;
}

// Lists the offsets at which two records differ; empty when they are equal.
std::string Differences(const UserRec& got, const UserRec& want) {
    // Working on raw bytes covers the bytes behind a terminator too, which a comparison of field
    // texts would pass over.
    std::array<unsigned char, kUserRecSize> g, w;
    std::memcpy(g.data(), &got, kUserRecSize);
    std::memcpy(w.data(), &want, kUserRecSize);
    std::string out;
    for (std::size_t i = 0; i < kUserRecSize; ++i) {
        if (g[i] == w[i]) continue;
        out += ' ';
        out += std::to_string(i);
    }
    return out;
}

// A macro, so that a failure is reported at the line of the test using it. Comparing with an empty
// string makes the message print the differing offsets.
#define EXPECT_SAME_RECORD(got, want) EXPECT_EQ(Differences(got, want), "") << "bytes that differ"

// ---------------------------------------------------------------------------
// PasswordChangeDue
// ---------------------------------------------------------------------------

struct DueCase {
    const char* what;
    std::int32_t now, lastChange;
    bool due;
};

// 7,776,000 seconds are 90 days of 86,400, and a password of exactly that age is still good. A
// lastChange of 0 means never changed and is due even where the clock also stands at 0 and the age
// would be 0. For the wide cases, kMax - (-1) is 2,147,483,648, one more than 32 bits hold with a
// sign.
const DueCase kDueCases[] = {
    {"never changed", kNow, 0, true},
    {"never changed, clock at 0", 0, 0, true},
    {"changed this second", kNow, kNow, false},
    {"exactly 90 days old", kNow, kNow - 7776000, false},
    {"one second older", kNow, kNow - 7776001, true},
    {"dated one second ahead", kNow, kNow + 1, false},
    {"dated far ahead", kNow, kMax, false},
    {"both before 1970, exactly 90 days", -1, -1 - 7776000, false},
    {"both before 1970, one second older", -1, -2 - 7776000, true},
    // The difference does not fit 32 bits; wrapped it would come out negative.
    {"changed at -1, clock at the maximum", kMax, -1, true},
    {"changed at the minimum, clock at the maximum", kMax, kMin, true},
    // Wrapped, these would come out as large positive ages.
    {"changed at 1, clock at the minimum", kMin, 1, false},
    {"changed at the maximum, clock at the minimum", kMin, kMax, false},
    {"changed at the minimum, clock at the minimum", kMin, kMin, false},
};

TEST(PasswordChangeDue, NeverChangedOrOlderThanNinetyDays) {
    for (const DueCase& c : kDueCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PasswordChangeDue(c.now, c.lastChange), c.due);
    }
}

// ---------------------------------------------------------------------------
// SettleLogin
// ---------------------------------------------------------------------------

class SettleLoginTest : public ::testing::Test {
protected:
    // The fixture object is new for each test but the clock's counters are not, so they are set
    // back here.
    void SetUp() override { TestClock::Reset(); }
    TextSteps steps_{false}; // passwords stored as text, as in every test of this part
};

// A null requiredKeys asks for no key test at all, while an empty string is a list that happens to
// name no key.
struct WrongLoginCase {
    const char* typed;
    const char* requiredKeys;
    std::uint16_t countBefore, countAfter;
};

// Several entries are one character away from SECRET at one end or the other, so a comparison that
// trimmed blanks or stopped at the shorter text would let them in.
const WrongLoginCase kWrongLoginCases[] = {
    {"SECRET ", nullptr, 3, 4},         // a trailing blank is part of the text
    {" SECRET", "OPEN DATABASE", 0, 1}, // and so is a leading one
    {"SECRE", nullptr, 65534, 65535},
    {"SECRETS", "CREATE DATABASE", 65535, 0}, // the count wraps; the password is tested before the keys
    {"PRIOR", nullptr, 3, 4},                 // a former password is no password
    {"", "", 3, 4},
};

// failedSince is not among the expected changes: with no policy passed, a failure moves the count
// and lastFailed and leaves the start of the run as it was.
TEST_F(SettleLoginTest, WrongPasswordCountsAFailureAndChangesNothingElse) {
    for (const WrongLoginCase& c : kWrongLoginCases) {
        SCOPED_TRACE(std::string("typed \"") + c.typed + "\", count before " + std::to_string(c.countBefore));
        TestClock::Reset();
        UserRec rec = SampleRec();
        rec.failedCount = c.countBefore;
        UserRec want = rec;
        want.failedCount = c.countAfter;
        want.lastFailed = kNow;

        // No policy is passed, so the 65,535 failures in one of the cases lock nothing and the
        // password is still judged.
        const LoginOutcome out = SettleLogin(rec, c.typed, c.requiredKeys, &TestClock::Read, steps_);

        EXPECT_EQ(out.status, LoginStatus::WrongPassword);
        EXPECT_TRUE(out.mustWrite);
        EXPECT_EQ(TestClock::reads, 1);
        EXPECT_SAME_RECORD(rec, want);
    }
}

struct KeysMissingCase {
    const char* typed;
    const char* requiredKeys;
};

// The password is right in each case, whatever its case of letters. Holding one key of a list is
// not enough: OPEN DATABASE is held, CREATE DATABASE is not. OPEN DATABASES is one letter longer
// than a held key and must not pass as a match by prefix.
const KeysMissingCase kKeysMissingCases[] = {
    {"SECRET", "CREATE DATABASE"},
    {"secret", "OPEN DATABASE,CREATE DATABASE"},
    {"Secret", "USER MAINTENANCE,OPEN DATABASES"},
    {"SECRET", ""}, // a list naming no key grants nothing
    {"SECRET", " , ,"},
};

// A missing key is not a failed attempt. Nothing is counted or stamped, so the clock is not read
// and the caller has nothing to write.
TEST_F(SettleLoginTest, RightPasswordWithARequiredKeyMissingLeavesTheRecordAlone) {
    for (const KeysMissingCase& c : kKeysMissingCases) {
        SCOPED_TRACE(std::string("keys \"") + c.requiredKeys + "\"");
        TestClock::Reset();
        UserRec rec = SampleRec();
        const UserRec want = rec;

        const LoginOutcome out = SettleLogin(rec, c.typed, c.requiredKeys, &TestClock::Read, steps_);

        EXPECT_EQ(out.status, LoginStatus::KeysMissing);
        EXPECT_FALSE(out.mustWrite);
        EXPECT_EQ(TestClock::reads, 0);
        EXPECT_SAME_RECORD(rec, want);
    }
}

struct GrantedCase {
    const char* what;
    const char* typed;
    const char* requiredKeys;
    bool holdsNoKeys;
    std::int32_t lastChange;
    bool changeDue;
};

// The ages are measured from the same kNow that is stamped as lastLogin. A second reading would
// make the password of exactly 90 days one second older, and it would come out as due.
const GrantedCase kGrantedCases[] = {
    {"no key test, recent change", "SECRET", nullptr, false, kNow - 30 * kDay, false},
    {"no key test on an account without keys", "secret", nullptr, true, kNow - 30 * kDay, false},
    {"one key held, exactly 90 days", "Secret", "open database", false, kNow - 7776000, false},
    {"both keys held, one second over", "sEcReT", "USER MAINTENANCE, OPEN DATABASE", false, kNow - 7776001, true},
    {"never changed", "SECRET", nullptr, false, 0, true},
    {"change dated ahead of the clock", "SECRET", "OPEN DATABASE", false, kNow + 60, false},
};

TEST_F(SettleLoginTest, GrantedStampsLastLoginOnly) {
    for (const GrantedCase& c : kGrantedCases) {
        SCOPED_TRACE(c.what);
        TestClock::Reset();
        UserRec rec = SampleRec();
        // Clearing the first byte of each slot is enough to empty it. With a null key list such an
        // account is still let in.
        if (c.holdsNoKeys)
            for (auto& slot : rec.keys) slot[0] = '\0';
        rec.lastChange = c.lastChange;
        // Copied after the case has set the keys and lastChange, so that the stamp of lastLogin is
        // the one difference expected.
        UserRec want = rec;
        want.lastLogin = kNow;

        const LoginOutcome out = SettleLogin(rec, c.typed, c.requiredKeys, &TestClock::Read, steps_);

        EXPECT_EQ(out.status, LoginStatus::Granted);
        EXPECT_EQ(out.changeDue, c.changeDue);
        EXPECT_TRUE(out.mustWrite);
        EXPECT_EQ(TestClock::reads, 1);
        EXPECT_EQ(rec.failedCount, 3) << "a granted login does not reset the failure count";
        EXPECT_SAME_RECORD(rec, want);
    }
}

// ---------------------------------------------------------------------------
// SettlePasswordChange
// ---------------------------------------------------------------------------

class SettlePasswordChangeTest : public ::testing::Test {
protected:
    void SetUp() override { TestClock::Reset(); }
    TextSteps steps_{false};
};

struct ChangeCase {
    const char* current;
    const char* fresh;
    const char* confirmation;
};

std::string Describe(const ChangeCase& c) {
    return std::string("current \"") + c.current + "\", new \"" + c.fresh + "\", confirmation \"" + c.confirmation +
           "\"";
}

// The current password is tested first: whatever the new one is like, a
// wrong current one is only a failed attempt, with no warning.
const ChangeCase kWrongCurrentCases[] = {
    {"SECRET ", "NEWPASS", "NEWPASS"}, {"PRIOR", "NEWPASS", "NEWPASS"}, {"WRONG", "ABC", "ABC"},
    {"WRONG", "ABC", "XYZ"},           {"", "SECRET", "SECRET"},
};

TEST_F(SettlePasswordChangeTest, WrongCurrentPasswordCountsAFailureOnly) {
    for (const ChangeCase& c : kWrongCurrentCases) {
        SCOPED_TRACE(Describe(c));
        TestClock::Reset();
        UserRec rec = SampleRec();
        UserRec want = rec;
        // One more than the 3 failures SampleRec starts with. lastLogin and the three passwords
        // are expected to stay as they are.
        want.failedCount = 4;
        want.lastFailed = kNow;

        const ChangeOutcome out =
            SettlePasswordChange(rec, c.current, c.fresh, c.confirmation, &TestClock::Read, steps_);

        EXPECT_EQ(out.status, LoginStatus::WrongPassword);
        EXPECT_EQ(out.message, nullptr);
        EXPECT_EQ(TestClock::reads, 1);
        EXPECT_SAME_RECORD(rec, want);
    }
}

// Holds a whole ChangeCase so that Describe serves these cases as well.
struct RejectCase {
    ChangeCase typed;
    const char* message;
};

// These texts are written out here and compared as strings, so a change of wording in the rules
// makes the tests fail.
constexpr char kShort[] = "New password too short.";
constexpr char kUnconfirmed[] = "New password not confirmed.";
constexpr char kUsed[] = "New password has been used recently.";

// The order is length, then confirmation, then history. ABCD with WXYZ breaks the first two and
// reports the length; PRIOR with PRIO breaks the last two and reports the confirmation. ABCDE has
// five characters and so gets as far as the confirmation.
const RejectCase kRejectCases[] = {
    {{"SECRET", "ABCD", "ABCD"}, kShort},
    {{"secret", "ABCD", "WXYZ"}, kShort}, // only the first broken rule speaks
    {{"SECRET", "A", ""}, kShort},
    {{"SECRET", "", ""}, kShort},
    {{"SECRET", "ABCDE", "ABCDF"}, kUnconfirmed},
    {{"SECRET", "ABCDE", "ABCDE "}, kUnconfirmed},
    {{"SECRET", "NEWPASS", ""}, kUnconfirmed},
    {{"SECRET", "PRIOR", "PRIO"}, kUnconfirmed}, // confirmation before history
    {{"SECRET", "secret", "SECRET"}, kUsed},
    {{"Secret", "SECRET", "SECRET"}, kUsed},
    {{"SECRET", "Prior", "pRIOR"}, kUsed},
    {{"SECRET", "ancientpwd", "ANCIENTPWD"}, kUsed},
};

// The current password was right, so the attempt counts as a login although the change is refused:
// lastLogin is stamped from a single reading, while lastChange, the history and the failure count
// stay.
TEST_F(SettlePasswordChangeTest, ABrokenRuleStampsTheLoginAndKeepsThePasswords) {
    for (const RejectCase& c : kRejectCases) {
        SCOPED_TRACE(Describe(c.typed));
        TestClock::Reset();
        UserRec rec = SampleRec();
        UserRec want = rec;
        want.lastLogin = kNow;

        const ChangeOutcome out =
            SettlePasswordChange(rec, c.typed.current, c.typed.fresh, c.typed.confirmation, &TestClock::Read, steps_);

        EXPECT_EQ(out.status, LoginStatus::PasswordRejected);
        ASSERT_NE(out.message, nullptr);
        EXPECT_STREQ(out.message, c.message);
        EXPECT_EQ(TestClock::reads, 1);
        EXPECT_SAME_RECORD(rec, want);
    }
}

const ChangeCase kAcceptCases[] = {
    {"SECRET", "ABCDE", "abcde"},     // exactly the shortest allowed
    {"secret", "NEWPASS", "NewPass"}, // stored as typed, confirmed regardless of case
    {"SECRET", "TENLETTERS", "TENLETTERS"},
    {"SECRET", "ANCIENT", "ANCIENT"}, // a prefix of a former password is a new one
    {"SECRET", "SECRET ", "SECRET "}, // so is the current one with a blank behind
};

TEST_F(SettlePasswordChangeTest, AnAcceptedPasswordShiftsTheHistoryAndKeepsTheBytesBehindEachText) {
    for (const ChangeCase& c : kAcceptCases) {
        SCOPED_TRACE(Describe(c));
        TestClock::Reset();
        UserRec rec = SampleRec();
        // Each field takes the text and its terminator; behind that, the filler
        // and the tail of ANCIENTPWD ("TPWD" behind "PRIOR") must survive.
        UserRec want = rec;
        want.lastLogin = kNow;
        // The clock moves on with each read, so the second reading is a second later than the one
        // in lastLogin.
        want.lastChange = kNow + 1;
        // PRIOR and its terminator cover six bytes of ANCIENTPWD, which leaves TPWD standing
        // behind them.
        Put(want.oldPasswords[1], "PRIOR");
        // The history takes the spelling that was stored, SECRET, also in the case where the
        // current password was typed as secret.
        Put(want.oldPasswords[0], "SECRET");
        Put(want.password, c.fresh);

        const ChangeOutcome out =
            SettlePasswordChange(rec, c.current, c.fresh, c.confirmation, &TestClock::Read, steps_);

        EXPECT_EQ(out.status, LoginStatus::PasswordChanged);
        EXPECT_EQ(out.message, nullptr);
        EXPECT_EQ(TestClock::reads, 2) << "lastChange takes a reading of its own, after lastLogin";
        EXPECT_GE(rec.lastChange, rec.lastLogin);
        EXPECT_SAME_RECORD(rec, want);
    }
}

// The last three fields are the state after the step, which is also the state the next step starts
// from. A rejected step therefore repeats the passwords of the step before.
struct HistoryStep {
    const char* current;
    const char* fresh;
    LoginStatus status;
    const char* password; // the history afterwards, newest first
    const char* former;
    const char* oldest;
};

// A new account (empty history) changes three times, then tries each of the
// last three passwords and finally the first one, which has dropped out.
const HistoryStep kHistorySteps[] = {
    {"PASS0", "PASS1", LoginStatus::PasswordChanged, "PASS1", "PASS0", ""},
    {"PASS1", "PASS2", LoginStatus::PasswordChanged, "PASS2", "PASS1", "PASS0"},
    {"PASS2", "PASS3", LoginStatus::PasswordChanged, "PASS3", "PASS2", "PASS1"},
    {"PASS3", "PASS1", LoginStatus::PasswordRejected, "PASS3", "PASS2", "PASS1"},
    {"PASS3", "PASS2", LoginStatus::PasswordRejected, "PASS3", "PASS2", "PASS1"},
    {"PASS3", "PASS3", LoginStatus::PasswordRejected, "PASS3", "PASS2", "PASS1"},
    {"PASS3", "PASS0", LoginStatus::PasswordChanged, "PASS0", "PASS3", "PASS2"},
};

// The three barred passwords are the current one and the two in the history. After PASS3 these are
// PASS3, PASS2 and PASS1, so PASS0 is free again and taking it pushes PASS1 out.
TEST_F(SettlePasswordChangeTest, TheLastThreePasswordsCannotBeTakenAgain) {
    // Zeroed instead of taken from SampleRec, because the history must start out empty. The record
    // lives outside the loop, so the steps have to run in the order of the table.
    UserRec rec{};
    Put(rec.userId, "BOB");
    Put(rec.password, "PASS0");
    int step = 0;
    for (const HistoryStep& s : kHistorySteps) {
        SCOPED_TRACE("step " + std::to_string(++step) + ": " + s.current + " to " + s.fresh);
        const ChangeOutcome out = SettlePasswordChange(rec, s.current, s.fresh, s.fresh, &TestClock::Read, steps_);
        EXPECT_EQ(out.status, s.status);
        // EXPECT_STREQ takes two null pointers as equal, so one check covers both a rejected and
        // an accepted step.
        EXPECT_STREQ(out.message, s.status == LoginStatus::PasswordRejected ? kUsed : nullptr);
        EXPECT_EQ(FieldText(rec.password), s.password);
        EXPECT_EQ(FieldText(rec.oldPasswords[0]), s.former);
        EXPECT_EQ(FieldText(rec.oldPasswords[1]), s.oldest);
    }
}

// ---------------------------------------------------------------------------
// The same rules on passwords stored as derived values
// ---------------------------------------------------------------------------

class DerivedRulesTest : public ::testing::Test {
protected:
    void SetUp() override { TestClock::Reset(); }
    // Takes the field at its full size, so a zero byte inside a derived value does not cut the
    // comparison short.
    std::string Bytes(const char (&field)[kPasswordSize]) { return std::string(field, kPasswordSize); }
    // Declared before protecting_ because members are built in this order and protecting_ is
    // handed the deriver. Tests read its list of derivations and can make it fail while
    // protecting_ is in use.
    qvltest::TestDeriver deriver_;
    DirectSteps protecting_{true, deriver_};
};

// Taking up means replacing a password stored as text by its derived value. That happens on a
// granted login only, and it does not count as a change: lastChange stays 0, so the change stays
// due.
TEST_F(DerivedRulesTest, AGrantedLoginTakesUpEveryTextAndADueOneStaysDue) {
    UserRec rec = SampleRec();
    rec.lastChange = 0; // due: never changed
    const UserRec before = rec;
    EXPECT_EQ(SettleLogin(rec, "SECRET1", nullptr, &TestClock::Read, protecting_).status, LoginStatus::WrongPassword);
    EXPECT_EQ(Bytes(rec.password), Bytes(before.password)) << "nothing is taken up on a failure";
    // Undoes the failure just counted, so that the comparison after the key test starts from an
    // untouched record.
    rec = before;
    EXPECT_EQ(SettleLogin(rec, "SECRET", "PAYROLL", &TestClock::Read, protecting_).status, LoginStatus::KeysMissing);
    EXPECT_SAME_RECORD(rec, before);

    const LoginOutcome out = SettleLogin(rec, "secret", nullptr, &TestClock::Read, protecting_);
    EXPECT_EQ(out.status, LoginStatus::Granted);
    EXPECT_TRUE(out.changeDue);
    EXPECT_EQ(MatchPassword(rec.password, "SECRET", deriver_), PasswordMatch::Matches);
    EXPECT_EQ(MatchPassword(rec.oldPasswords[0], "PRIOR", deriver_), PasswordMatch::Matches);
    EXPECT_EQ(MatchPassword(rec.oldPasswords[1], "ANCIENTPWD", deriver_), PasswordMatch::Matches);
    // The derived fields are taken over from the result, having been checked by matching above.
    // What is left to compare is the rest of the record, where only lastLogin may differ.
    UserRec expected = before;
    CopyPasswordFields(expected, rec);
    expected.lastLogin = TestClock::next - 1; // stamped by the last read
    EXPECT_SAME_RECORD(rec, expected);

    // Signed in again, derived, whichever way new passwords are stored: no
    // take-up, one derivation to compare.
    DirectSteps asText(false, deriver_);
    // The casts give both entries the common base type, without which the list has no single
    // element type. The second one stores new passwords as text, yet must leave values already
    // derived as they are.
    for (PasswordSteps* steps : {static_cast<PasswordSteps*>(&protecting_), static_cast<PasswordSteps*>(&asText)}) {
        const UserRec taken = rec;
        // The deriver's list grows by one entry per derivation. Exactly one more after the login
        // shows that the password was compared and none of the three fields was derived anew.
        const std::size_t derivations = deriver_.secrets.size();
        EXPECT_EQ(SettleLogin(rec, "SECRET", nullptr, &TestClock::Read, *steps).status, LoginStatus::Granted);
        EXPECT_TRUE(SamePasswordFields(rec, taken));
        EXPECT_EQ(deriver_.secrets.size(), derivations + 1);
        EXPECT_EQ(SettleLogin(rec, "SECRETS", nullptr, &TestClock::Read, *steps).status, LoginStatus::WrongPassword);
    }
}

// Each new password is tried against a derived current one, a text in the middle and a derived
// oldest one, so the rule has to cope with both forms in one record. Letter case is ignored for
// derived values too: secret is refused against SECRET.
TEST_F(DerivedRulesTest, TheHistoryRuleComparesWithTextsAndDerivedValuesAlike) {
    struct Case {
        const char* fresh;
        const char* broken;
    } cases[] = {{"secret", kUsed}, {"PRIOR", kUsed}, {"ancientpwd", kUsed}, {"NEWPASS", nullptr}};
    for (bool protect : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.fresh) + (protect ? ", new passwords derived" : ", new passwords as text"));
            UserRec rec = SampleRec(); // the password and the oldest as derived values, the one between as text
            ASSERT_TRUE(StoreDerived(rec.password, "SECRET", deriver_));
            ASSERT_TRUE(StoreDerived(rec.oldPasswords[1], "ANCIENTPWD", deriver_));
            const UserRec before = rec;
            DirectSteps steps(protect, deriver_);
            const ChangeOutcome out = SettlePasswordChange(rec, "SECRET", c.fresh, c.fresh, &TestClock::Read, steps);
            EXPECT_STREQ(out.message, c.broken);
            // A null entry marks the password that must be accepted; for the others it is enough
            // that no password field moved.
            if (c.broken) {
                EXPECT_TRUE(SamePasswordFields(rec, before));
                continue;
            }
            EXPECT_EQ(out.status, LoginStatus::PasswordChanged);
            EXPECT_EQ(MatchPassword(rec.password, "newpass", deriver_), PasswordMatch::Matches);
            EXPECT_EQ(IsDerived(rec.password), protect);
            // The old password moves from the current field to the first history slot byte for
            // byte, without another derivation of its text.
            EXPECT_EQ(Bytes(rec.oldPasswords[0]), Bytes(before.password)) << "a derived value moves whole";
            // PRIOR moves from the first history slot to the second and drives out ANCIENTPWD. It
            // was stored as text, so the move is where it becomes a derived value when protecting,
            // and it stays text otherwise.
            EXPECT_EQ(MatchPassword(rec.oldPasswords[1], "PRIOR", deriver_), PasswordMatch::Matches);
            EXPECT_EQ(IsDerived(rec.oldPasswords[1]), protect) << "taken up as it moved, when protecting";
        }
    }
}

TEST_F(DerivedRulesTest, AFailedDerivationSettlesNothing) {
    UserRec rec = SampleRec();
    ASSERT_TRUE(StoreDerived(rec.password, "SECRET", deriver_));
    // Set only after StoreDerived, which needs a working deriver to prepare the record.
    deriver_.failDerive = true;
    const LoginOutcome login = SettleLogin(rec, "SECRET", nullptr, &TestClock::Read, protecting_);
    // A password that could not be compared is neither right nor wrong. The status says so, and
    // mustWrite stays false, so no failed attempt is written for it.
    EXPECT_EQ(login.status, LoginStatus::FileUnavailable);
    EXPECT_FALSE(login.mustWrite);
    EXPECT_EQ(SettlePasswordChange(rec, "SECRET", "NEWPASS", "NEWPASS", &TestClock::Read, protecting_).status,
              LoginStatus::FileUnavailable);
    // A text account whose take-up fails is not signed in either.
    UserRec text = SampleRec();
    // Here the stored text could be compared without the deriver; it is the take-up after a right
    // password that fails, and the login is refused with it.
    EXPECT_EQ(SettleLogin(text, "SECRET", nullptr, &TestClock::Read, protecting_).status, LoginStatus::FileUnavailable);
}

} // namespace
} // namespace qvl

// ---------------------------------------------------------------------------
// The same rules under a policy
// ---------------------------------------------------------------------------

namespace qvl {
namespace {

// Sets the two lockout fields and leaves the rest of the policy at its defaults. With minutes at
// 0, an account whose last failure was an hour ago is still expected to be locked.
Policy LockoutAfter(std::uint16_t threshold, std::uint32_t minutes = 0) {
    Policy p;
    p.lockoutThreshold = threshold;
    p.lockoutMinutes = minutes;
    return p;
}

// The lock is tested before the password and the keys. WRONG adds no failure, and SECRET with a
// key not held gives Locked, not KeysMissing.
TEST_F(SettleLoginTest, ALockedAccountIsRefusedWhateverThePasswordAndNothingChanges) {
    const Policy p = LockoutAfter(3); // SampleRec has 3 failures
    for (const char* typed : {"SECRET", "WRONG"}) {
        // The cast lets the list take const char* as its type; a bare nullptr beside a string
        // literal would not compile.
        for (const char* keys : {static_cast<const char*>(nullptr), "NOT HELD"}) {
            TestClock::Reset();
            UserRec rec = SampleRec();
            const UserRec want = rec;
            const LoginOutcome out = SettleLogin(rec, typed, keys, &TestClock::Read, steps_, p);
            EXPECT_EQ(out.status, LoginStatus::Locked) << typed;
            EXPECT_FALSE(out.mustWrite);
            EXPECT_SAME_RECORD(rec, want);
        }
    }
    // The same attempt in the password change.
    UserRec rec = SampleRec();
    const UserRec want = rec;
    EXPECT_EQ(SettlePasswordChange(rec, "SECRET", "NEWPASS", "NEWPASS", &TestClock::Read, steps_, p).status,
              LoginStatus::Locked);
    EXPECT_SAME_RECORD(rec, want);
}

// Under the second policy the sample's 3 failures also reach the threshold of 3, so the expected
// status shows that a disabled account is reported as Disabled before the lockout is considered.
TEST_F(SettleLoginTest, ADisabledAccountIsRefusedWhateverThePasswordAndNothingChanges) {
    for (const Policy& p : {kNoPolicy, LockoutAfter(3)}) {
        for (const char* typed : {"SECRET", "WRONG", ""}) {
            TestClock::Reset();
            UserRec rec = SampleRec();
            ASSERT_EQ(DisablePassword(rec.password), Disabling::Done);
            // Copied after the password was disabled, since that step changes the record itself.
            const UserRec want = rec;
            const LoginOutcome out = SettleLogin(rec, typed, nullptr, &TestClock::Read, steps_, p);
            EXPECT_EQ(out.status, LoginStatus::Disabled) << typed;
            EXPECT_FALSE(out.mustWrite);
            EXPECT_SAME_RECORD(rec, want);
            EXPECT_EQ(SettlePasswordChange(rec, typed, "NEWPASS", "NEWPASS", &TestClock::Read, steps_, p).status,
                      LoginStatus::Disabled);
            EXPECT_SAME_RECORD(rec, want);
        }
    }
}

// The failure that reaches the threshold, 3 + 1 = 4, is still answered as WrongPassword; lockedNow
// tells the caller that this attempt closed the account. Later attempts get Locked.
TEST_F(SettleLoginTest, UnderALockoutTheThresholdthFailureLocksAndARightPasswordEndsTheRun) {
    UserRec rec = SampleRec();
    LoginOutcome out = SettleLogin(rec, "WRONG", nullptr, &TestClock::Read, steps_, LockoutAfter(4));
    EXPECT_EQ(out.status, LoginStatus::WrongPassword);
    EXPECT_TRUE(out.lockedNow);
    EXPECT_EQ(rec.failedCount, 4);
    EXPECT_EQ(rec.lastFailed, kNow);

    TestClock::Reset();
    rec = SampleRec();
    UserRec want = rec;
    out = SettleLogin(rec, "SECRET", nullptr, &TestClock::Read, steps_, LockoutAfter(5));
    EXPECT_EQ(out.status, LoginStatus::Granted);
    EXPECT_EQ(TestClock::reads, 1) << "the lockout judges the attempt by the moment it stamps";
    want.lastLogin = kNow;
    // Under a lockout a right password clears the count, unlike a login without a policy, which
    // leaves it at 3. failedSince moves to the moment of the login, while lastFailed keeps its old
    // value.
    want.failedCount = 0;
    want.failedSince = kNow;
    EXPECT_SAME_RECORD(rec, want);

    // A wrong current password in the change counts alike, and a right one ends the run.
    rec = SampleRec();
    EXPECT_TRUE(
        SettlePasswordChange(rec, "WRONG", "NEWPASS", "NEWPASS", &TestClock::Read, steps_, LockoutAfter(4)).lockedNow);
    rec = SampleRec();
    // The right current password ends the run of failures by itself; whether NEW is accepted as a
    // new password plays no part in the check.
    SettlePasswordChange(rec, "SECRET", "NEW", "NEW", &TestClock::Read, steps_, LockoutAfter(5));
    EXPECT_EQ(rec.failedCount, 0);
}

TEST_F(SettleLoginTest, TheLifetimeAndTheWarningAreThePolicys) {
    Policy p;
    p.passwordMaxAgeDays = 30;
    p.passwordWarnDays = 7;
    // The warning counts the days left, rounded up, and begins at 7. At 20 days 10 are left and
    // nothing is said; at 23 days it says 7; one second before the end it says 1. At exactly 30
    // days the password is not yet due and still says 1, and one second later it is due, with no
    // warning.
    struct Case {
        std::int32_t age;
        bool due;
        int warn;
    } cases[] = {
        {20 * kDay, false, 0}, {23 * kDay, false, 7},    {30 * kDay - 1, false, 1},
        {30 * kDay, false, 1}, {30 * kDay + 1, true, 0},
    };
    for (const Case& c : cases) {
        TestClock::Reset();
        UserRec rec = SampleRec();
        rec.lastChange = kNow - c.age;
        const LoginOutcome out = SettleLogin(rec, "SECRET", nullptr, &TestClock::Read, steps_, p);
        EXPECT_EQ(out.changeDue, c.due) << c.age;
        EXPECT_EQ(out.warnDays, c.warn) << c.age;
    }
    // No lifetime: never due for its age, but a password never changed still is.
    p.passwordMaxAgeDays = 0;
    UserRec rec = SampleRec();
    rec.lastChange = kNow - 4000 * kDay;
    EXPECT_FALSE(SettleLogin(rec, "SECRET", nullptr, &TestClock::Read, steps_, p).changeDue);
    // 0 is the mark for never changed, so it is due even where the policy sets no lifetime. The
    // login before this one left the password in place, so the record can be used again.
    rec.lastChange = 0;
    EXPECT_TRUE(SettleLogin(rec, "SECRET", nullptr, &TestClock::Read, steps_, p).changeDue);
}

// SEVENCH has seven characters and would pass the usual minimum of five; it is the policy's 8 that
// refuses it.
TEST_F(SettlePasswordChangeTest, TheMinimumLengthIsThePolicys) {
    Policy p;
    p.minPasswordLength = 8;
    UserRec rec = SampleRec();
    ChangeOutcome out = SettlePasswordChange(rec, "SECRET", "SEVENCH", "SEVENCH", &TestClock::Read, steps_, p);
    EXPECT_EQ(out.status, LoginStatus::PasswordRejected);
    EXPECT_EQ(out.broken, BrokenRule::TooShort);
    // The text carries the number of the policy it is given, so the same broken rule reads
    // differently under another policy.
    EXPECT_EQ(RuleText(out.broken, p), "New password too short: it needs at least 8 characters.");
    EXPECT_EQ(RuleText(out.broken, kNoPolicy), kTooShort);
    // The refused attempt left SECRET as the current password, so the same record serves for the
    // accepted one of exactly eight characters.
    EXPECT_EQ(SettlePasswordChange(rec, "SECRET", "EIGHTCHR", "EIGHTCHR", &TestClock::Read, steps_, p).status,
              LoginStatus::PasswordChanged);
    p.minPasswordLength = 10;
    // A fresh record is needed because the current password is now EIGHTCHR; SECRET would be
    // refused as wrong before the length of the new one is looked at.
    rec = SampleRec();
    EXPECT_EQ(SettlePasswordChange(rec, "SECRET", "NINECHARS", "NINECHARS", &TestClock::Read, steps_, p).broken,
              BrokenRule::TooShort);
}

} // namespace
} // namespace qvl
