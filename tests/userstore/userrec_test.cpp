#include "userstore/userrec.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "qvl_build_settings.h"

namespace qvl {
namespace {

using Bytes = std::array<unsigned char, kUserRecSize>;

Bytes BytesOf(const UserRec& rec) {
    Bytes b;
    std::memcpy(b.data(), &rec, b.size());
    return b;
}

// A field of exactly N bytes on the heap, so that AddressSanitizer reports any
// access behind its last byte.
template <std::size_t N>
class HeapField {
public:
    HeapField() : storage_(new char[N]) {}
    char (&get())[N] { return *reinterpret_cast<char(*)[N]>(storage_.get()); }

private:
    std::unique_ptr<char[]> storage_;
};

// The record is read and written as raw bytes: it must have no hidden parts.
static_assert(sizeof(UserRec) == 400);
static_assert(std::is_trivially_copyable_v<UserRec>);
static_assert(std::is_standard_layout_v<UserRec>);

TEST(UserRecLayout, EveryFieldSitsAtItsFileOffset) {
    UserRec rec{};
    // A marker in the first and in the last byte of every field: if a field
    // were shifted, shortened or overlapped, some marker would move.
    rec.userId[0] = 'U';
    rec.userId[10] = 'u';
    rec.password[0] = 'P';
    rec.password[10] = 'p';
    rec.oldPasswords[0][0] = 'O';
    rec.oldPasswords[0][10] = 'o';
    rec.oldPasswords[1][0] = 'Q';
    rec.oldPasswords[1][10] = 'q';
    for (std::size_t i = 0; i < kKeySlots; ++i) {
        rec.keys[i][0] = static_cast<char>('A' + i);
        rec.keys[i][20] = static_cast<char>('a' + i);
    }
    rec.lastLogin = 0x04030201;
    rec.lastChange = 0x14131211;
    rec.lastFailed = 0x24232221;
    rec.failedSince = 0x34333231;
    rec.failedCount = 0x4241;
    rec.reserved[0] = 0x51;
    rec.reserved[1] = 0x52;

    Bytes want{};
    auto put = [&want](std::size_t at, std::initializer_list<unsigned char> v) {
        for (unsigned char c : v) want[at++] = c;
    };
    put(0, {'U'});
    put(10, {'u'});
    put(11, {'P'});
    put(21, {'p'});
    put(22, {'O'});
    put(32, {'o'});
    put(33, {'Q'});
    put(43, {'q'});
    for (std::size_t i = 0; i < kKeySlots; ++i) {
        put(44 + 21 * i, {static_cast<unsigned char>('A' + i)});
        put(44 + 21 * i + 20, {static_cast<unsigned char>('a' + i)});
    }
    // Little-endian, as the file holds them.
    put(380, {0x01, 0x02, 0x03, 0x04});
    put(384, {0x11, 0x12, 0x13, 0x14});
    put(388, {0x21, 0x22, 0x23, 0x24});
    put(392, {0x31, 0x32, 0x33, 0x34});
    put(396, {0x41, 0x42});
    put(398, {0x51, 0x52});

    const Bytes got = BytesOf(rec);
    for (std::size_t i = 0; i < kUserRecSize; ++i) EXPECT_EQ(got[i], want[i]) << "offset " << i;
}

// ---------------------------------------------------------------------------
// FieldText and SetField
// ---------------------------------------------------------------------------

TEST(FieldText, EndsAtTheFirstZeroByte) {
    char id[kUserIdSize] = {'A', 'B', '\0', 'X', 'Y', '\0'};
    EXPECT_EQ(FieldText(id), "AB");

    char empty[kUserIdSize] = {'\0', 'X', 'Y', 'Z'};
    EXPECT_EQ(FieldText(empty), "");

    char full[kUserIdSize] = "ABCDEFGHIJ"; // a 10-character user ID fills the field
    EXPECT_EQ(FieldText(full), "ABCDEFGHIJ");
}

TEST(CanBeUserIdText, TakesOneToTenCharactersAndReadsNoFurtherThanEleven) {
    for (const char* id : {"A", "ABCDEFGHIJ", "A B"}) EXPECT_TRUE(CanBeUserIdText(id)) << id;
    for (const char* id : {"", "ABCDEFGHIJK", "ABCDEFGHIJKLMNOP"}) EXPECT_FALSE(CanBeUserIdText(id)) << id;
    // Eleven bytes with no terminator, nothing behind them: a byte read too far is an ASan report.
    HeapField<kUserIdSize> unterminated;
    std::memcpy(unterminated.get(), "ABCDEFGHIJK", kUserIdSize);
    EXPECT_FALSE(CanBeUserIdText(unterminated.get()));
}

TEST(FieldText, FieldWithoutZeroByteEndsAtItsLastByte) {
    // A damaged record: no terminator anywhere. The field lies on the heap with
    // nothing behind it, so one byte read too far is an ASan report.
    HeapField<kUserIdSize> id;
    std::memcpy(id.get(), "ABCDEFGHIJK", kUserIdSize);
    EXPECT_EQ(FieldText(id.get()), "ABCDEFGHIJK");

    HeapField<kKeySize> key;
    std::memcpy(key.get(), "ABCDEFGHIJKLMNOPQRSTU", kKeySize);
    EXPECT_EQ(FieldText(key.get()), "ABCDEFGHIJKLMNOPQRSTU");
}

TEST(SetField, CopiesTheTextAndLeavesTheBytesBehindItsTerminator) {
    struct Case {
        const char* text;
        std::string_view stored;
    } cases[] = {
        {"", ""},
        {"AB", "AB"},
        {"ABCDEFGHIJ", "ABCDEFGHIJ"},      // exactly fits: terminator in the last byte
        {"ABCDEFGHIJKLMNO", "ABCDEFGHIJ"}, // cut to 10 characters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        HeapField<kPasswordSize> field;
        std::memset(field.get(), '#', kPasswordSize);
        SetField(field.get(), c.text);

        const std::size_t n = c.stored.size();
        EXPECT_EQ(std::string_view(field.get(), n), c.stored);
        EXPECT_EQ(field.get()[n], '\0');
        for (std::size_t i = n + 1; i < kPasswordSize; ++i) EXPECT_EQ(field.get()[i], '#') << "byte " << i;
    }
}

TEST(SetField, CopiesFromTheTextOfADamagedField) {
    // A user ID without a terminator is copied into a working field: the view
    // of all 11 bytes is cut to 10, and nothing behind the source is read.
    HeapField<kUserIdSize> damaged;
    std::memcpy(damaged.get(), "ABCDEFGHIJK", kUserIdSize);
    char copy[kUserIdSize];
    SetField(copy, FieldText(damaged.get()));
    EXPECT_EQ(FieldText(copy), "ABCDEFGHIJ");
}

// ---------------------------------------------------------------------------
// ScrambleUserRec
// ---------------------------------------------------------------------------

// The keystream worked out here on its own: each byte is bits 16-23 of the
// next state of state = state * 214013 + 2531011 (mod 2^32).
Bytes Keystream(std::uint32_t seed) {
    Bytes out;
    std::uint32_t state = seed;
    for (unsigned char& b : out) {
        state = state * 214013u + 2531011u;
        b = static_cast<unsigned char>(state >> 16);
    }
    return out;
}

// A zero record scrambles to the keystream itself, except the plain lastLogin.
void ExpectZeroRecordScrambledWith(const UserRec& scrambled, std::int32_t lastLogin, std::uint32_t seed) {
    const Bytes got = BytesOf(scrambled);
    const Bytes key = Keystream(seed);
    for (std::size_t i = 0; i < kUserRecSize; ++i) {
        if (i >= 380 && i < 384) continue;
        ASSERT_EQ(got[i], key[i]) << "offset " << i;
    }
    EXPECT_EQ(scrambled.lastLogin, lastLogin);
}

TEST(ScrambleUserRec, OurKeystreamIsTheClassicGenerator) {
    // The published outputs (state >> 16) & 0x7FFF of this generator from seed 1.
    std::uint32_t state = 1;
    for (std::uint32_t want : {41u, 18467u, 6334u, 26500u, 19169u, 15724u, 11478u, 29358u}) {
        state = state * 214013u + 2531011u;
        EXPECT_EQ((state >> 16) & 0x7FFFu, want);
    }
}

TEST(ScrambleUserRec, ZeroRecordWithSeedOneGivesTheKnownBytes) {
    UserRec rec{};
    // The halves of lastLogin fold with the build constant to the seed: 0 ^ (C ^ 1) ^ C = 1.
    rec.lastLogin = static_cast<std::int32_t>(build::kScrambleConstant ^ 1u);
    ScrambleUserRec(rec);

    const Bytes got = BytesOf(rec);
    // 41, 18467, 6334, 26500, 19169 in their low bytes.
    EXPECT_EQ(got[0], 0x29);
    EXPECT_EQ(got[1], 0x23);
    EXPECT_EQ(got[2], 0xBE);
    EXPECT_EQ(got[3], 0x84);
    EXPECT_EQ(got[4], 0xE1);
    // Byte i meets the i-th value wherever it lies, also behind the plain
    // lastLogin (whose four values are drawn and spent).
    ExpectZeroRecordScrambledWith(rec, static_cast<std::int32_t>(build::kScrambleConstant ^ 1u), 1);
}

TEST(ScrambleUserRec, SeedIsTheFoldedHalvesOfLastLoginWithTheConstant) {
    constexpr std::uint16_t kC = 0x5A3C;
    struct Case {
        std::uint32_t lastLogin;
        std::uint32_t seed; // folded by hand
    } cases[] = {
        {0x00000000u, kC},           {0xFFFFFFFFu, kC}, // -1: both halves 0xFFFF cancel; no sign spreads
        {0x00010002u, 0x0003u ^ kC}, {0x00000003u, 0x0003u ^ kC},
        {0x12345678u, 0x444Cu ^ kC}, {0x80000000u, 0x8000u ^ kC}, // the most negative time
        {0x7FFFFFFFu, 0x8000u ^ kC},                              // 0x7FFF ^ 0xFFFF
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "lastLogin 0x" << c.lastLogin);
        UserRec rec{};
        rec.lastLogin = static_cast<std::int32_t>(c.lastLogin);
        ScrambleUserRec(rec, kC);
        ExpectZeroRecordScrambledWith(rec, static_cast<std::int32_t>(c.lastLogin), c.seed);
    }
}

TEST(ScrambleUserRec, KeystreamDependsOnlyOnTheFoldedSeed) {
    auto scrambledZero = [](std::int32_t lastLogin) {
        UserRec rec{};
        rec.lastLogin = lastLogin;
        ScrambleUserRec(rec);
        Bytes b = BytesOf(rec);
        std::fill(b.begin() + 380, b.begin() + 384, 0); // lastLogin stays plain anyway
        return b;
    };
    // hi=1, lo=2 and hi=0, lo=3 fold to one seed; 4 folds to another.
    EXPECT_EQ(scrambledZero(0x00010002), scrambledZero(0x00000003));
    EXPECT_NE(scrambledZero(0x00010002), scrambledZero(0x00000004));

    // Records with the same lastLogin share the keystream: the scrambled bytes
    // differ exactly where the plain ones do.
    UserRec a{};
    UserRec b{};
    SetField(a.userId, "SUPERVISOR");
    SetField(b.userId, "OPERATOR");
    SetField(b.keys[7], "EDIT RECORD");
    b.failedCount = 3;
    const Bytes plainA = BytesOf(a);
    const Bytes plainB = BytesOf(b);
    ScrambleUserRec(a);
    ScrambleUserRec(b);
    const Bytes scrA = BytesOf(a);
    const Bytes scrB = BytesOf(b);
    for (std::size_t i = 0; i < kUserRecSize; ++i)
        ASSERT_EQ(scrA[i] ^ scrB[i], plainA[i] ^ plainB[i]) << "offset " << i;
}

TEST(ScrambleUserRec, IsItsOwnInverseAndKeepsLastLoginPlain) {
    UserRec rec;
    unsigned char raw[kUserRecSize];
    for (std::size_t i = 0; i < kUserRecSize; ++i) raw[i] = static_cast<unsigned char>(i * 7 + 3);
    std::memcpy(&rec, raw, kUserRecSize);
    const std::int32_t lastLogin = rec.lastLogin;
    const Bytes plain = BytesOf(rec);

    ScrambleUserRec(rec);
    EXPECT_EQ(rec.lastLogin, lastLogin);
    EXPECT_NE(BytesOf(rec), plain);

    ScrambleUserRec(rec);
    EXPECT_EQ(BytesOf(rec), plain);
}

TEST(ScrambleUserRec, UsesTheBuildConstant) {
    UserRec plain{};
    SetField(plain.userId, "SUPERVISOR");
    plain.lastLogin = 946684800;

    UserRec viaBuild = plain;
    UserRec viaExplicit = plain;
    UserRec viaOther = plain;
    ScrambleUserRec(viaBuild);
    ScrambleUserRec(viaExplicit, build::kScrambleConstant);
    ScrambleUserRec(viaOther, static_cast<std::uint16_t>(build::kScrambleConstant ^ 0x0100u));
    EXPECT_EQ(BytesOf(viaBuild), BytesOf(viaExplicit));
    EXPECT_NE(BytesOf(viaBuild), BytesOf(viaOther));
}

// ---------------------------------------------------------------------------
// MakeBootstrapRec
// ---------------------------------------------------------------------------

TEST(MakeBootstrapRec, HoldsSupervisorAndNothingElse) {
    Bytes want{};
    std::memcpy(&want[0], "SUPERVISOR", 10);
    const std::string password = build::kBootstrapPassword;
    ASSERT_GE(password.size(), 1u);
    ASSERT_LE(password.size(), 10u);
    std::memcpy(&want[11], password.data(), password.size());
    std::memcpy(&want[44], "USER MAINTENANCE", 16);

    const Bytes got = BytesOf(MakeBootstrapRec());
    for (std::size_t i = 0; i < kUserRecSize; ++i) EXPECT_EQ(got[i], want[i]) << "offset " << i;
}

} // namespace
} // namespace qvl
