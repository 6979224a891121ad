#include "userstore/disabled.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/testderiver.h"
#include "userstore/derived.h"
#include "userstore/text.h"

namespace qvl {
namespace {

using qvltest::TestDeriver;

std::string Bytes(const char (&field)[kPasswordSize]) { return std::string(field, kPasswordSize); }

// A copy of the library that knows no mark compares the field as text: 11
// characters, which no typed password (at most 10) can equal.
bool NoTypedTextMatches(const char (&field)[kPasswordSize]) { return FieldText(field).size() == kPasswordSize; }

TEST(DisabledPassword, PutsTextsAsideSoNothingTypedMatchesAndGivesThemBackWhole) {
    for (const char* text : {"", "A", "SECRET", "TEN CHARS!", "caf\xE9\xE9"}) {
        SCOPED_TRACE(text);
        char field[kPasswordSize] = {};
        SetField(field, text);
        char before[kPasswordSize];
        std::memcpy(before, field, sizeof field);
        ASSERT_EQ(DisablePassword(field), Disabling::Done);
        EXPECT_TRUE(IsDisabled(field));
        EXPECT_FALSE(IsDerived(field));
        EXPECT_TRUE(NoTypedTextMatches(field));
        EXPECT_FALSE(NeedsTakeUp(field)); // a sign-in never turns it into a derived value
        EXPECT_EQ(DisablePassword(field), Disabling::AlreadySo);
        ASSERT_EQ(EnablePassword(field), Disabling::Done);
        EXPECT_EQ(Bytes(field), Bytes(before));
        EXPECT_FALSE(IsDisabled(field));
        EXPECT_EQ(EnablePassword(field), Disabling::AlreadySo);
    }
}

TEST(DisabledPassword, PutsDerivedValuesAsideKeepingSaltAndDigest) {
    TestDeriver deriver;
    char field[kPasswordSize] = {};
    ASSERT_TRUE(StoreDerived(field, "Secret1", deriver));
    const std::string before = Bytes(field);
    ASSERT_EQ(DisablePassword(field), Disabling::Done);
    EXPECT_TRUE(IsDisabled(field));
    EXPECT_FALSE(IsDerived(field)); // this version's compare by derivation no longer applies
    EXPECT_EQ(MatchPassword(field, "Secret1", deriver), PasswordMatch::Differs);
    EXPECT_EQ(Bytes(field).substr(1), before.substr(1));
    ASSERT_EQ(EnablePassword(field), Disabling::Done);
    EXPECT_EQ(Bytes(field), before);
    EXPECT_EQ(MatchPassword(field, "SECRET1", deriver), PasswordMatch::Matches);
}

TEST(DisabledPassword, LeavesDamagedFieldsAsTheyAre) {
    char full[kPasswordSize];
    std::memset(full, 'A', sizeof full); // no terminator
    char control[kPasswordSize] =
        "AB\x03"
        "CD"; // the text's end could not be found again
    for (auto* field : {&full, &control}) {
        const std::string before = Bytes(*field);
        EXPECT_EQ(DisablePassword(*field), Disabling::CannotMark);
        EXPECT_EQ(Bytes(*field), before);
        EXPECT_FALSE(IsDisabled(*field));
    }
    char marked[kPasswordSize] =
        "\x02"
        "AB"; // a mark but a terminator: a text, not disabled
    EXPECT_FALSE(IsDisabled(marked));
    EXPECT_EQ(EnablePassword(marked), Disabling::AlreadySo);
}

} // namespace
} // namespace qvl
