// A copy of release 1.1.0 (Qvl32.dll built from that commit) on a user file
// whose accounts this version has stored derived: it must sign none of them
// in, whatever is typed, and go on serving every other account. The derived
// values are stored by this version's qvladm with ProtectPasswords=1 (its
// sign-in takes ADMIN up, its reset stores ALICE's), in the tests' second
// prefix.
#include <gtest/gtest.h>

#include <string>

#include "qvl32.h"
#include "qvladmpath.h"
#include "support/driver.h"
#include "support/files.h"
#include "support/library.h"
#include "support/processes.h"
#include "support/protected.h"
#include "support/records.h"
#include "testpaths.h"
#include "userstore/disabled.h"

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
    UserRec admin = MakeRec("ADMIN", "ADMINPW", {"USER MAINTENANCE"});
    admin.lastChange = NowSeconds() - 86400;
    UserRec alice = MakeRec("ALICE", "SECRET1", {"BACKUP"});
    UserRec bob = MakeRec("BOB", "SECRET2", {"BACKUP"});
    bob.lastChange = admin.lastChange;
    WriteUserFile(path, {admin, alice, bob});
    {
        SharedLock lock(kSettingsLock);
        WriteSettingsFile(SettingsProtecting(path).c_str());
        Child qvladm(std::string("\"") + kQvladmPath + "\" --file \"" + path +
                         "\" --as ADMIN --password-stdin reset ALICE",
                     {std::string("ADMINPW\n"), true});
        ASSERT_EQ(qvladm.Wait(60000), 0) << qvladm.Errors();
    }
    const std::vector<UserRec> stored = ReadUserFile(path);
    ASSERT_EQ(stored.size(), 3u);
    ASSERT_TRUE(DerivedFrom(stored[0].password, "ADMINPW"));
    ASSERT_TRUE(DerivedFrom(stored[1].password, "ALICE"));

    // The earlier release, loaded as an application loads its Qvl32.dll.
    Library release(SettingsNaming(path).c_str(), kReleaseDllPath);
    const auto login = release.Export<PFN_QvlLogin>("QvlLogin");
    const auto testKeys = release.Export<PFN_QvlTestKeys>("QvlTestKeys");
    ASSERT_TRUE(login && testKeys);

    // The derived value's own bytes, as much of them as a field can give.
    const std::string stolen(stored[0].password, qvl::kPasswordSize);
    char userId[11] = "";
    Driver d([&] {
        const HWND dlg = WaitForDialog("Login");
        if (!dlg) return;
        FillAndSignIn(dlg, "ADMIN", "ADMINPW");
        ExpectFailedAttempt(dlg);
        FillAndSignIn(dlg, "ADMIN", stolen);
        ExpectFailedAttempt(dlg);
        FillAndSignIn(dlg, "BOB", "SECRET2");
        EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dlg); }));
    });
    EXPECT_EQ(login(nullptr, nullptr, userId), 1);
    d.Finish();
    EXPECT_STREQ(userId, "BOB");
    Driver again([&] {
        const HWND dlg = WaitForDialog("Login");
        if (!dlg) return;
        FillAndSignIn(dlg, "ALICE", "ALICE");
        ExpectFailedAttempt(dlg);
        Press(dlg, IDCANCEL);
    });
    EXPECT_EQ(login(nullptr, nullptr, nullptr), 0);
    again.Finish();

    const std::vector<UserRec> after = ReadUserFile(path);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0].failedCount, 2) << "both attempts failed as wrong passwords";
    EXPECT_EQ(after[1].failedCount, 1);
    EXPECT_TRUE(qvl::SamePasswordFields(after[0], stored[0])) << "the derived values are left as they are";
    EXPECT_TRUE(qvl::SamePasswordFields(after[1], stored[1]));
    EXPECT_EQ(testKeys("ADMIN", "USER MAINTENANCE", nullptr), 1) << "the accounts' keys still answer";
}

// Accounts disabled by this version's qvladm, one whose password is derived
// and one whose password is text: the earlier release signs neither in, with
// its right password or the marked field's own bytes, and still serves an
// account that was not disabled.
TEST(EarlierRelease, SignsNoDisabledAccountInWhetherItsPasswordIsTextOrDerived) {
    const std::string path = ScratchDir() + "disabled.dat";
    UserRec admin = MakeRec("ADMIN", "ADMINPW", {"USER MAINTENANCE"});
    admin.lastChange = NowSeconds() - 86400;
    UserRec alice = MakeRec("ALICE", "SECRET1", {"BACKUP"});
    UserRec bob = MakeRec("BOB", "SECRET2", {"BACKUP"});
    UserRec carol = MakeRec("CAROL", "SECRET3", {"BACKUP"});
    bob.lastChange = carol.lastChange = admin.lastChange;
    WriteUserFile(path, {admin, alice, bob, carol});
    {
        // ALICE derived, then disabled; BOB disabled with passwords stored as text.
        SharedLock lock(kSettingsLock);
        for (const char* command : {"reset ALICE", "disable ALICE", "disable BOB"}) {
            const bool protect = std::string(command) != "disable BOB";
            WriteSettingsFile((protect ? SettingsProtecting(path) : SettingsNaming(path)).c_str());
            Child qvladm(std::string("\"") + kQvladmPath + "\" --file \"" + path + "\" --as ADMIN --password-stdin " +
                             command,
                         {std::string("ADMINPW\n"), true});
            ASSERT_EQ(qvladm.Wait(60000), 0) << command << ": " << qvladm.Errors();
        }
    }
    const std::vector<UserRec> stored = ReadUserFile(path);
    ASSERT_EQ(stored.size(), 4u);
    ASSERT_TRUE(qvl::IsDisabled(stored[1]));
    ASSERT_TRUE(qvl::IsDisabled(stored[2]));
    ASSERT_EQ(static_cast<unsigned char>(stored[1].password[0]), qvl::kDisabledDerivedMark);
    ASSERT_EQ(static_cast<unsigned char>(stored[2].password[0]), qvl::kDisabledTextMark);

    Library release(SettingsNaming(path).c_str(), kReleaseDllPath);
    const auto login = release.Export<PFN_QvlLogin>("QvlLogin");
    ASSERT_TRUE(login);
    const std::string marked(stored[2].password, qvl::kPasswordSize);
    char userId[11] = "";
    Driver d([&] {
        const HWND dlg = WaitForDialog("Login");
        if (!dlg) return;
        FillAndSignIn(dlg, "ALICE", "ALICE");
        ExpectFailedAttempt(dlg);
        FillAndSignIn(dlg, "BOB", "SECRET2");
        ExpectFailedAttempt(dlg);
        FillAndSignIn(dlg, "CAROL", "SECRET3");
        EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dlg); }));
    });
    EXPECT_EQ(login(nullptr, nullptr, userId), 1);
    d.Finish();
    EXPECT_STREQ(userId, "CAROL");
    Driver again([&] {
        const HWND dlg = WaitForDialog("Login");
        if (!dlg) return;
        FillAndSignIn(dlg, "BOB", marked);
        ExpectFailedAttempt(dlg);
        Press(dlg, IDCANCEL);
    });
    EXPECT_EQ(login(nullptr, nullptr, nullptr), 0);
    again.Finish();

    const std::vector<UserRec> after = ReadUserFile(path);
    ASSERT_EQ(after.size(), 4u);
    EXPECT_TRUE(qvl::SamePasswordFields(after[1], stored[1])) << "the marks are left as they are";
    EXPECT_TRUE(qvl::SamePasswordFields(after[2], stored[2]));
}
