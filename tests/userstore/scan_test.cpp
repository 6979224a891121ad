#include "userstore/scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace qvl {
namespace {

UserRec Rec(const char* id, std::int32_t lastLogin) {
    UserRec rec{};
    SetField(rec.userId, id);
    SetField(rec.password, "PW");
    rec.lastLogin = lastLogin; // a seed of its own: every record is scrambled differently
    return rec;
}

// The records as the file holds them, in a buffer of exactly their size, so
// that AddressSanitizer reports any access behind the last one.
std::vector<unsigned char> Stored(const std::vector<UserRec>& recs) {
    std::vector<unsigned char> bytes(recs.size() * kUserRecSize);
    for (std::size_t i = 0; i < recs.size(); ++i) {
        UserRec r = recs[i];
        ScrambleUserRec(r);
        std::memcpy(bytes.data() + i * kUserRecSize, &r, kUserRecSize);
    }
    return bytes;
}

UserRec Damaged(std::int32_t lastLogin) { // an ID field with no terminator
    UserRec r = Rec("", lastLogin);
    std::memcpy(r.userId, "ELEVENCHARS", kUserIdSize);
    return r;
}

TEST(StoredRecs, TheIdOfAStoredRecordIsTheUnscrambledOne) {
    std::mt19937 gen(77);
    std::vector<unsigned char> bytes(20 * kUserRecSize);
    for (auto& b : bytes) b = static_cast<unsigned char>(gen());
    for (std::size_t i = 0; i < 20; ++i) {
        UserRec whole;
        LoadStoredRec(bytes.data(), i, whole);
        UserRec expected;
        std::memcpy(&expected, bytes.data() + i * kUserRecSize, kUserRecSize);
        ScrambleUserRec(expected);
        EXPECT_EQ(std::memcmp(&whole, &expected, kUserRecSize), 0) << "record " << i;
        char id[kUserIdSize];
        StoredUserId(bytes.data() + i * kUserRecSize, id);
        EXPECT_EQ(std::memcmp(id, whole.userId, kUserIdSize), 0) << "record " << i;
    }
}

TEST(StoredRecs, FindTakesTheFirstMatchIgnoringCaseAndNothingNoAccountMayHave) {
    const std::vector<unsigned char> run =
        Stored({Rec("ALICE", 1), Damaged(2), Rec("bob", 3), Rec("BOB", 4), Rec("", 5)});
    struct Case {
        const char* userId;
        std::size_t count; // records of the run looked at
        std::size_t found;
    } cases[] = {
        {"alice", 5, 0},         {"Bob", 5, 2},      {"BOB", 2, kNoRecord},         {"BO", 5, kNoRecord},
        {"BOB ", 5, kNoRecord},  {"", 5, kNoRecord}, {"ELEVENCHARS", 5, kNoRecord}, {"ELEVENCHAR", 5, kNoRecord},
        {"ALICE", 0, kNoRecord},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindStoredRec(run.data(), c.count, c.userId), c.found) << c.userId << " in " << c.count;
    }
}

TEST(StoredRecs, CompactionDropsEveryCopyAndKeepsTheOthersInOrderAsStored) {
    const UserRec alice = Rec("ALICE", 1), bob = Rec("BOB", 2), lowerBob = Rec("bob", 3), carol = Rec("CAROL", 4);
    struct Case {
        const char* what;
        std::vector<UserRec> run;
        const char* userId;
        std::vector<UserRec> kept;
    } cases[] = {
        {"copies anywhere", {bob, alice, lowerBob, carol, bob}, "Bob", {alice, carol}},
        {"no copy", {alice, carol}, "BOB", {alice, carol}},
        {"only copies", {bob, lowerBob}, "bob", {}},
        {"an ID no account may have", {alice, Rec("", 5), Damaged(6)}, "", {alice, Rec("", 5), Damaged(6)}},
        {"an overlong ID", {alice, Damaged(6)}, "ELEVENCHARS", {alice, Damaged(6)}},
        {"an empty run", {}, "ALICE", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> bytes = Stored(c.run);
        const std::vector<unsigned char> before = bytes;
        const std::size_t kept = CompactStoredRecs(bytes.data(), c.run.size(), c.userId);
        ASSERT_EQ(kept, c.kept.size());
        const std::vector<unsigned char> expected = Stored(c.kept);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin())) << "the kept records, as stored";
        EXPECT_TRUE(std::equal(bytes.begin() + kept * kUserRecSize, bytes.end(), before.begin() + kept * kUserRecSize))
            << "the slots behind them are left as they were";
    }
}

} // namespace
} // namespace qvl
