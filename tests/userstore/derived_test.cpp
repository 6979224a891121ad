#include "userstore/derived.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/testderiver.h"
#include "userstore/text.h"

namespace qvl {
namespace {

using qvltest::TestDeriver;

std::string Bytes(const char (&field)[kPasswordSize]) { return std::string(field, kPasswordSize); }

TEST(DerivedPassword, FillsTheFieldWithTheMarkAndNoZeroByteSoNoTypedTextCanEqualIt) {
    for (bool zeros : {false, true}) {
        SCOPED_TRACE(zeros ? "a derivation and a draw of zero bytes only" : "ordinary bytes");
        TestDeriver deriver;
        deriver.zeros = zeros;
        char field[kPasswordSize] = "OLD";
        ASSERT_TRUE(StoreDerived(field, "Secret1", deriver));
        EXPECT_EQ(static_cast<unsigned char>(field[0]), kDerivedMark);
        EXPECT_EQ(Bytes(field).find('\0'), std::string::npos);
        EXPECT_TRUE(IsDerived(field));
        // A copy of the library that compares texts reads 11 characters,
        // which no typed password (at most 10) can equal, nor any part of it.
        EXPECT_EQ(FieldText(field).size(), kPasswordSize);
        for (std::size_t n = 0; n < kPasswordSize; ++n)
            EXPECT_FALSE(SameText(FieldText(field), std::string_view(field, n))) << n;
        EXPECT_EQ(MatchPassword(field, "SECRET1", deriver), PasswordMatch::Matches);
    }
}

TEST(DerivedPassword, MatchesExactlyWhatTheTextWouldMatch) {
    struct Case {
        const char* stored;
        std::string typed;
    } cases[] = {
        {"Secret1", "Secret1"},        {"Secret1", "SECRET1"},   {"Secret1", "secret1"},
        {"Secret1", "Secret"},         {"Secret1", "Secret12"},  {"Secret1", "Secret2"},
        {"Secret1", " Secret1"},       {"caf\xE9x", "CAF\xE9X"}, {"caf\xE9x", "CAF\xC9X"}, // only A to Z fold
        {"[AT]_1", "[at]_1"},          {"@[`{", "`{@["},         {"0123456789", "0123456789"},
        {"0123456789", "01234567890"}, {"Secret1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " / " + c.typed);
        TestDeriver deriver;
        char text[kPasswordSize] = {}, derived[kPasswordSize] = {};
        SetField(text, c.stored);
        ASSERT_TRUE(StoreDerived(derived, c.stored, deriver));
        const PasswordMatch expected = SameText(c.stored, c.typed) ? PasswordMatch::Matches : PasswordMatch::Differs;
        EXPECT_EQ(MatchPassword(text, c.typed, deriver), expected);
        EXPECT_EQ(MatchPassword(derived, c.typed, deriver), expected);
    }
}

TEST(DerivedPassword, DerivesTheFoldedPasswordWithTheFieldsOwnSaltAndNothingElse) {
    TestDeriver deriver;
    char field[kPasswordSize];
    ASSERT_TRUE(StoreDerived(field, "Secret1", deriver));
    EXPECT_EQ(MatchPassword(field, "SECRET1", deriver), PasswordMatch::Matches);
    ASSERT_EQ(deriver.secrets.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(deriver.secrets[i], "secret1");
        EXPECT_EQ(deriver.salts[i], std::string(field, 1 + kSaltBytes)) << "the mark and the salt of the field";
    }
    // A text field is compared as text; texts that no password can be are never derived.
    char text[kPasswordSize] = "Secret1";
    EXPECT_EQ(MatchPassword(text, "SECRET1", deriver), PasswordMatch::Matches);
    EXPECT_EQ(MatchPassword(field, "", deriver), PasswordMatch::Differs);
    EXPECT_EQ(MatchPassword(field, "Secret1ABCD", deriver), PasswordMatch::Differs);
    EXPECT_EQ(deriver.secrets.size(), 2u);
    EXPECT_FALSE(StoreDerived(field, "", deriver));
    EXPECT_FALSE(StoreDerived(field, "Secret1ABCD", deriver));
}

TEST(DerivedPassword, OnePasswordStoredTwiceGivesTwoValuesThatBothMatch) {
    TestDeriver deriver;
    char first[kPasswordSize], second[kPasswordSize];
    ASSERT_TRUE(StoreDerived(first, "Secret1", deriver));
    ASSERT_TRUE(StoreDerived(second, "Secret1", deriver));
    EXPECT_NE(Bytes(first), Bytes(second));
    EXPECT_EQ(MatchPassword(first, "secret1", deriver), PasswordMatch::Matches);
    EXPECT_EQ(MatchPassword(second, "secret1", deriver), PasswordMatch::Matches);
}

TEST(DerivedPassword, AFailedDerivationOrDrawChangesNothingAndIsNoMismatch) {
    TestDeriver good;
    char derived[kPasswordSize];
    ASSERT_TRUE(StoreDerived(derived, "Secret1", good));
    for (bool derive : {true, false}) {
        SCOPED_TRACE(derive ? "the derivation fails" : "the random draw fails");
        TestDeriver deriver;
        (derive ? deriver.failDerive : deriver.failRandom) = true;
        char field[kPasswordSize] = "Secret1";
        const std::string before = Bytes(field);
        EXPECT_FALSE(StoreDerived(field, "Secret2", deriver));
        EXPECT_FALSE(TakeUpPassword(field, deriver));
        EXPECT_EQ(Bytes(field), before);
        if (derive) {
            EXPECT_EQ(MatchPassword(derived, "Secret1", deriver), PasswordMatch::Failed);
        }
    }
}

TEST(DerivedPassword, TakingUpAFieldDerivesATextAndLeavesEverythingElse) {
    TestDeriver deriver;
    // A text with the rest of a longer, earlier password behind its terminator.
    char text[kPasswordSize] = "Pass\0RWORD";
    ASSERT_TRUE(TakeUpPassword(text, deriver));
    EXPECT_TRUE(IsDerived(text));
    EXPECT_EQ(Bytes(text).find("RWORD"), std::string::npos) << "what lay behind the text is gone";
    EXPECT_EQ(MatchPassword(text, "PASS", deriver), PasswordMatch::Matches);

    char derived[kPasswordSize];
    ASSERT_TRUE(StoreDerived(derived, "Secret1", deriver));
    char empty[kPasswordSize] = {};
    char damaged[kPasswordSize];
    std::memset(damaged, 'X', sizeof damaged); // no terminator: no typed password can equal it
    auto expectLeft = [&](char(&field)[kPasswordSize], const char* what) {
        SCOPED_TRACE(what);
        const std::string before = Bytes(field);
        const std::size_t derivations = deriver.secrets.size();
        EXPECT_TRUE(TakeUpPassword(field, deriver));
        EXPECT_EQ(Bytes(field), before);
        EXPECT_EQ(deriver.secrets.size(), derivations);
    };
    expectLeft(derived, "a derived value");
    expectLeft(empty, "no password yet");
    expectLeft(damaged, "a damaged field");
}

TEST(DerivedPassword, ARecordTakenUpHoldsNoPasswordAsTextAndNothingElseChanges) {
    TestDeriver deriver;
    UserRec rec{};
    SetField(rec.userId, "ALICE");
    SetField(rec.password, "Secret3");
    SetField(rec.oldPasswords[0], "Secret2");
    SetField(rec.keys[0], "BACKUP");
    rec.lastChange = 1234;
    UserRec taken = rec;
    ASSERT_TRUE(TakeUpPasswords(taken, deriver));
    EXPECT_TRUE(IsDerived(taken.password));
    EXPECT_TRUE(IsDerived(taken.oldPasswords[0]));
    EXPECT_EQ(Bytes(taken.oldPasswords[1]), Bytes(rec.oldPasswords[1])) << "no password there yet";
    EXPECT_EQ(MatchPassword(taken.password, "SECRET3", deriver), PasswordMatch::Matches);
    EXPECT_EQ(MatchPassword(taken.oldPasswords[0], "secret2", deriver), PasswordMatch::Matches);
    EXPECT_FALSE(SamePasswordFields(taken, rec));
    UserRec others = taken;
    CopyPasswordFields(others, rec);
    EXPECT_EQ(std::memcmp(&others, &rec, sizeof rec), 0) << "only the password fields change";
    EXPECT_TRUE(SamePasswordFields(others, rec));

    // Taken up again, it stays as it is.
    UserRec again = taken;
    ASSERT_TRUE(TakeUpPasswords(again, deriver));
    EXPECT_TRUE(SamePasswordFields(again, taken));
}

TEST(DerivedPassword, OnlyTheMarkWithElevenBytesAndNoZeroIsADerivedValue) {
    struct Case {
        std::string bytes;
        bool derived;
    } cases[] = {
        {std::string(11, '\0'), false},
        {std::string("Secret1\0\0\0\0", 11), false},
        {"0123456789" + std::string(1, '\0'), false},
        {std::string("\x01PASS\0XXXXX", 11), false}, // a text that starts with the control character
        {std::string(11, 'A'), false},               // damaged: no terminator, but no mark
        {"\x01" + std::string(10, 'A'), true},
        {"\x01" + std::string(9, 'A') + std::string(1, '\0'), false},
        {"\x02" + std::string(10, 'A'), false},
    };
    for (const Case& c : cases) {
        char field[kPasswordSize];
        std::memcpy(field, c.bytes.data(), sizeof field);
        EXPECT_EQ(IsDerived(field), c.derived) << testing::PrintToString(c.bytes);
    }
}

TEST(DerivedPassword, CopyingMovesADerivedValueWholeAndATextWithItsTerminatorOnly) {
    TestDeriver deriver;
    char derived[kPasswordSize];
    ASSERT_TRUE(StoreDerived(derived, "Secret1", deriver));
    char to[kPasswordSize] = "0123456789";
    CopyPasswordField(to, derived);
    EXPECT_EQ(Bytes(to), Bytes(derived));

    char text[kPasswordSize] = "ABC";
    char longer[kPasswordSize] = "0123456789";
    CopyPasswordField(longer, text);
    EXPECT_EQ(Bytes(longer), std::string("ABC\0"
                                         "456789\0",
                                         11))
        << "as a text has always been copied";
}

} // namespace
} // namespace qvl
