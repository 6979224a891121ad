#include "userstore/adminrules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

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

} // namespace
} // namespace qvl
