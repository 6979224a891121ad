#include "userstore/accounts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "userstore/scan.h"

namespace qvl {
namespace {

UserRec Rec(const char* id, std::int32_t lastLogin = 0) {
    UserRec rec{};
    SetField(rec.userId, id);
    rec.lastLogin = lastLogin;
    return rec;
}

TEST(AccountSieve, TakesTheFirstRecordOfEachIdThatCanSignIn) {
    UserRec noTerminator = Rec("");
    std::memcpy(noTerminator.userId, "ELEVENCHARS", kUserIdSize);
    struct Step {
        UserRec rec;
        bool account;
    } steps[] = {
        {Rec("BOB"), true},   {Rec("bob"), false}, // a later copy never signs in
        {Rec("ALICE"), true}, {Rec(""), false},    {noTerminator, false}, {Rec("Alice"), false},
    };
    AccountSieve sieve;
    for (const Step& s : steps) EXPECT_EQ(sieve.IsAccount(s.rec), s.account) << s.rec.userId;
    EXPECT_EQ(sieve.AccountOf("BoB"), 0u);
    EXPECT_EQ(sieve.AccountOf("ALICE"), 2u);
    EXPECT_EQ(sieve.AccountOf("CAROL"), kNoRecord);
    EXPECT_EQ(sieve.AccountOf(""), kNoRecord);
}

TEST(AccountSieve, AgreesWithTheFindOfOneUserId) {
    // Runs of records drawn from a few IDs in several cases, so that most IDs
    // come again: the find of each ID names the record the sieve admitted.
    std::mt19937 gen(4711);
    const char* ids[] = {"ANNA", "anna", "BEN", "Ben", "CLARA", ""};
    for (int run = 0; run < 200; ++run) {
        std::vector<UserRec> recs;
        std::vector<unsigned char> stored;
        for (std::size_t n = gen() % 12; n > 0; --n) {
            recs.push_back(Rec(ids[gen() % std::size(ids)], static_cast<std::int32_t>(gen())));
            UserRec s = recs.back();
            ScrambleUserRec(s);
            stored.insert(stored.end(), reinterpret_cast<unsigned char*>(&s),
                          reinterpret_cast<unsigned char*>(&s) + kUserRecSize);
        }
        AccountSieve sieve;
        for (const UserRec& r : recs) sieve.IsAccount(r);
        for (const char* id : ids)
            EXPECT_EQ(FindStoredRec(stored.data(), recs.size(), id), sieve.AccountOf(id)) << "run " << run << " " << id;
    }
}

} // namespace
} // namespace qvl
