#include "userstore/keystream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "userstore/text.h"

namespace qvl {
namespace {

constexpr std::uint16_t kConstant = 4711;

TEST(Keystream, EachByteMatchesTheGeneratorRunThroughTheBytesBefore) {
    // Scrambling a record of zeros leaves its keystream in it.
    for (std::int32_t lastLogin : {0, 1, 0x00010002, 0x7FFFFFFF, -1, 1700000000}) {
        SCOPED_TRACE(lastLogin);
        UserRec rec{};
        rec.lastLogin = lastLogin;
        ScrambleUserRec(rec, kConstant);
        const auto* bytes = reinterpret_cast<const unsigned char*>(&rec);
        const std::uint32_t seed = ScrambleSeed(static_cast<std::uint32_t>(lastLogin), kConstant);
        for (std::size_t i = 0; i < kUserIdSize; ++i) EXPECT_EQ(IdKeystreamByte(seed, i), bytes[i]) << "byte " << i;
    }
}

TEST(Keystream, TheCheapMatchAgreesWithUnscramblingTheWholeRecord) {
    // Records with random bytes in the ID field, among them IDs that differ
    // only in case, in the byte after the text, or that fill the field.
    std::mt19937 gen(20261222);
    // clang-format off
    const std::string ids[] = {"U000001", "u000001", "ANNA", "A", "TENCHARSID", "ANN", "ANNAB", "OPEN DB",
                               std::string("ANN\0", 4), std::string("A\0B", 3)};
    // clang-format on
    int matches = 0;
    for (int n = 0; n < 20000; ++n) {
        UserRec rec{};
        rec.lastLogin = static_cast<std::int32_t>(gen());
        const std::string& base = ids[gen() % std::size(ids)];
        std::memcpy(rec.userId, base.data(), base.size());
        switch (gen() % 4) {
        case 0: rec.userId[gen() % kUserIdSize] = static_cast<char>(gen()); break;              // any byte changed
        case 1: std::memset(rec.userId, 'A' + static_cast<int>(gen() % 3), kUserIdSize); break; // no terminator
        default: break;
        }
        UserRec stored = rec;
        ScrambleUserRec(stored, kConstant);
        const auto* bytes = reinterpret_cast<const unsigned char*>(&stored);
        for (const std::string& id : ids) {
            const bool expected = SameText(FieldText(rec.userId), id);
            ASSERT_EQ(StoredIdMatches(bytes, id, kConstant), expected)
                << "ID \"" << id << "\", field \"" << std::string(FieldText(rec.userId)) << "\"";
            matches += expected;
        }
    }
    EXPECT_GT(matches, 1000) << "too few records matched to show anything";
}

} // namespace
} // namespace qvl
