// A copy of release 1.1.0 (Qvl32.dll built from that commit) on a user file
// in which some accounts hold derived passwords: it must sign none of them
// in, whatever is typed, and go on serving every other account.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "qvl32.h"
#include "support/driver.h"
#include "support/files.h"
#include "support/library.h"
#include "support/protected.h"
#include "support/records.h"
#include "testpaths.h"
#include "userstore/cng.h"

using namespace qvltest;
using qvl::UserRec;

namespace {

constexpr int kUserId = 102;

void ExpectFailedAttempt(HWND dlg) {
    EXPECT_TRUE(WaitUntil([&] { return ControlText(dlg, kUserId).empty(); })) << "the attempt did not fail";
}

} // namespace

TEST(EarlierRelease, SignsNoAccountInWhosePasswordIsDerivedAndServesTheOthers) {
    const std::string path = ScratchDir() + "users.dat";
    UserRec alice = MakeRec("ALICE", "", {"BACKUP"});
    qvl::CngDeriver deriver;
    ASSERT_TRUE(qvl::StoreDerived(alice.password, "SECRET1", deriver));
    alice.lastChange = NowSeconds() - 86400;
    UserRec bob = MakeRec("BOB", "SECRET2", {"BACKUP"});
    bob.lastChange = alice.lastChange;
    WriteUserFile(path, {alice, bob});

    // The earlier release, loaded as an application loads its Qvl32.dll.
    Library release(SettingsNaming(path).c_str(), kReleaseDllPath);
    const auto login = release.Export<PFN_QvlLogin>("QvlLogin");
    const auto testKeys = release.Export<PFN_QvlTestKeys>("QvlTestKeys");
    ASSERT_TRUE(login && testKeys);

    // The derived value's own bytes, as much of them as a field can give.
    const std::string stolen(alice.password, qvl::kPasswordSize);
    char userId[11] = "";
    Driver d([&] {
        const HWND dlg = WaitForDialog("Login");
        if (!dlg) return;
        FillAndSignIn(dlg, "ALICE", "SECRET1");
        ExpectFailedAttempt(dlg);
        FillAndSignIn(dlg, "ALICE", stolen);
        ExpectFailedAttempt(dlg);
        FillAndSignIn(dlg, "BOB", "SECRET2");
        EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dlg); }));
    });
    EXPECT_EQ(login(nullptr, nullptr, userId), 1);
    d.Finish();
    EXPECT_STREQ(userId, "BOB");

    const std::vector<UserRec> recs = ReadUserFile(path);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].failedCount, 2) << "both attempts failed as wrong passwords";
    EXPECT_EQ(std::string(recs[0].password, qvl::kPasswordSize), stolen) << "the derived value is left as it is";
    EXPECT_EQ(testKeys("ALICE", "BACKUP", nullptr), 1) << "her keys still answer";
}
