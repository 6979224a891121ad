#include "userstore/adminrules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/testderiver.h"
#include "userstore/derived.h"
#include "userstore/disabled.h"

namespace qvl {
namespace {

TEST(AcceptTypedText, TrimsCapitalisesAndHoldsToTheFieldsLimits) {
    struct Case {
        std::string typed;
        TypedText result;
        const char* stored;
    } cases[] = {
        {"  alice  ", TypedText::Accepted, "ALICE"},
        {"Ed Rec", TypedText::Accepted, "ED REC"}, // inner blanks stay
        {"abc", TypedText::Accepted, "ABC"},
        {"ab", TypedText::TooShort, ""},
        {"  ab  ", TypedText::TooShort, ""},
        {"", TypedText::TooShort, ""},
        {"0123456789", TypedText::Accepted, "0123456789"},
        {" 0123456789 ", TypedText::Accepted, "0123456789"},
        {"01234567890", TypedText::TooLong, ""},
        {"A\tB C", TypedText::Untypeable, ""},
        {std::string("AB\0CD", 5), TypedText::Untypeable, ""},
        {"ABC\x7F", TypedText::Untypeable, ""},
        {"caf\xE9", TypedText::Accepted, "CAF\xE9"}, // only a to z are folded
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        char out[kUserIdSize] = "junk";
        EXPECT_EQ(AcceptTypedText(c.typed, out), c.result);
        EXPECT_STREQ(out, c.stored);
    }
}

TEST(AdminRules, ANewAccountHasItsIdAsPasswordAndNothingElse) {
    const UserRec rec = MakeNewUserRec("ALICE");
    UserRec expected{};
    std::memcpy(expected.userId, "ALICE", 5);
    std::memcpy(expected.password, "ALICE", 5);
    EXPECT_EQ(std::memcmp(&rec, &expected, sizeof rec), 0);
}

TEST(AdminRules, AKeyGoesIntoTheLowestEmptySlotOnce) {
    UserRec rec{};
    SetField(rec.keys[0], "BACKUP");
    SetField(rec.keys[2], "RESTORE");
    EXPECT_EQ(AddKey(rec, "EXPORT"), KeyAdd::Added);
    EXPECT_STREQ(rec.keys[1], "EXPORT");
    EXPECT_EQ(AddKey(rec, "export"), KeyAdd::AlreadyHeld);
    EXPECT_EQ(AddKey(rec, ""), KeyAdd::AlreadyHeld) << "an empty key adds nothing";
    EXPECT_EQ(rec.keys[3][0], '\0');
    for (std::size_t i = 3; i < kKeySlots; ++i) EXPECT_EQ(AddKey(rec, "KEY " + std::to_string(i)), KeyAdd::Added);
    const UserRec full = rec;
    EXPECT_EQ(AddKey(rec, "ONE MORE"), KeyAdd::NoSlot);
    EXPECT_EQ(std::memcmp(&rec, &full, sizeof rec), 0);
}

TEST(AdminRules, ResetAndZeroChangeOnlyTheirFields) {
    UserRec rec{};
    SetField(rec.userId, "BOB");
    SetField(rec.password, "SECRET1");
    SetField(rec.oldPasswords[0], "SECRET0");
    rec.lastChange = 1000;
    rec.lastLogin = 2000;
    rec.failedCount = 7;
    rec.lastFailed = 3000;
    UserRec expected = rec;

    TextSteps steps(false);
    ASSERT_TRUE(ResetPassword(rec, steps));
    SetField(expected.password, "BOB");
    expected.lastChange = 0; // the next sign-in must change it
    EXPECT_EQ(std::memcmp(&rec, &expected, sizeof rec), 0);

    ZeroFailures(rec, 4000);
    expected.failedCount = 0;
    expected.failedSince = 4000;
    EXPECT_EQ(std::memcmp(&rec, &expected, sizeof rec), 0);
}

TEST(AdminRules, ATemporaryPasswordIsStoredAsTheStepsStoreAndKeepsADisabledAccountDisabled) {
    qvltest::TestDeriver deriver;
    for (bool protect : {false, true}) {
        for (bool disabled : {false, true}) {
            SCOPED_TRACE(std::string(protect ? "derived" : "text") + (disabled ? ", disabled" : ""));
            UserRec rec{};
            SetField(rec.userId, "BOB");
            SetField(rec.password, "SECRET1");
            SetField(rec.oldPasswords[0], "SECRET0");
            rec.lastChange = 1000;
            if (disabled) {
                ASSERT_EQ(DisablePassword(rec.password), Disabling::Done);
            }
            DirectSteps steps(protect, deriver);
            ASSERT_TRUE(SetTemporaryPassword(rec, "Temp4321", steps));
            EXPECT_EQ(rec.lastChange, 0); // changed at the next sign-in, as a new account's
            EXPECT_EQ(IsDisabled(rec), disabled);
            if (disabled) {
                ASSERT_EQ(EnablePassword(rec.password), Disabling::Done);
            }
            EXPECT_EQ(IsDerived(rec.password), protect);
            EXPECT_EQ(IsDerived(rec.oldPasswords[0]), protect); // the history taken up, as a reset's
            EXPECT_EQ(MatchPassword(rec.password, "TEMP4321", deriver), PasswordMatch::Matches);
        }
    }
}

TEST(AdminRules, AnAdministratorsPasswordFollowsTheLengthAndTypingRules) {
    struct Case {
        const char* password;
        std::size_t min;
        bool ok;
    } cases[] = {
        {"Temp1", 5, true},        {"Temp", 5, false},      {"Temp12", 6, true},  {"TenChars!!", 10, true},
        {"ElevenChars", 5, false}, {"Temp1 ", 5, false},    {" Temp1", 5, false}, {"Te mp1", 5, true},
        {"Caf\xE9s", 5, false},    {"Temp\x01x", 5, false}, {"", 0, false},
    };
    for (const Case& c : cases) EXPECT_EQ(TemporaryPasswordFault(c.password, c.min).empty(), c.ok) << c.password;
}

TEST(AdminRules, AGeneratedPasswordTakesEveryCharacterEquallyOftenAndPassesOverTheRest) {
    // Every byte once: each of the 62 characters comes from exactly 4 of
    // them (62 * 4 = 248); the 8 bytes from 248 on pick none.
    std::size_t counts[sizeof kPasswordAlphabet - 1] = {};
    for (unsigned b = 0; b < 256; ++b) {
        unsigned char bytes[kRandomPasswordChars];
        std::memset(bytes, static_cast<int>(b), sizeof bytes);
        char out[kRandomPasswordChars + 1];
        const std::size_t used = PasswordFromRandom(bytes, sizeof bytes, out);
        if (b >= 248) {
            EXPECT_EQ(used, 0u) << b;
            continue;
        }
        ASSERT_EQ(used, kRandomPasswordChars);
        ASSERT_EQ(std::strlen(out), kRandomPasswordChars);
        ++counts[std::strchr(kPasswordAlphabet, out[0]) - kPasswordAlphabet];
    }
    for (std::size_t n : counts) EXPECT_EQ(n, 4u);
    // Bytes passed over are skipped, not taken modulo.
    const unsigned char mixed[] = {255, 0, 250, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    char out[kRandomPasswordChars + 1];
    EXPECT_EQ(PasswordFromRandom(mixed, sizeof mixed, out), sizeof mixed);
    EXPECT_STREQ(out, "ABCDEFGHIJ");
}

} // namespace
} // namespace qvl
