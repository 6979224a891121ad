// The lockout through the built library and qvladm.exe: failed sign-ins in a
// row lock an account in every place one can sign in, whatever the password
// then typed; an administrator unlocks it; two processes failing at once lock
// it at exactly the threshold.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "policy/policyfiles.h"
#include "qvl32.h"
#include "qvladm/qvladmrun.h"
#include "support/driver.h"
#include "support/library.h"
#include "testpaths.h"
#include "userstore/catalogue.h"

using namespace qvltest;

namespace {

Result Qvladm(const std::string& settings, const std::string& args, const std::string& as = "ADMIN",
              const std::string& password = "ADMINPW") {
    Result r{};
    WithPolicies(settings, [&] { r = RunQvladm("--as " + as + " --password-stdin " + args, password + "\n"); });
    return r;
}

TEST(LockoutOfQvladm, ListAndShowSayWhichAccountsAreLockedAndZeroUnlocks) {
    PolicyFiles f;
    f.alice.failedCount = 3;
    f.alice.lastFailed = Now() - 60;
    f.bob.failedCount = 2;
    f.bob.lastFailed = Now() - 60;
    f.Write();
    const std::string settings = f.Settings({"LockoutThreshold=3"});

    Result r = Qvladm(settings, "list");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("FAILED  LOCKED  KEYS\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("     3  yes     EDIT RECORD, BACKUP\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("BOB"), std::string::npos) << r.out;
    r = Qvladm(settings, "list --locked --csv");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(r.out.find('\n') + 1, 6), "ALICE,") << r.out;
    EXPECT_EQ(r.out.find("BOB"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(",true\n"), std::string::npos) << r.out;
    r = Qvladm(settings, "show ALICE");
    EXPECT_NE(r.out.find("Locked:             yes, until an administrator zeroes its failed logins\n"),
              std::string::npos)
        << r.out;

    EXPECT_EQ(Qvladm(settings, "zero ALICE").status, 0);
    r = Qvladm(settings, "list --locked --json");
    EXPECT_EQ(r.out, "[\n]\n");
    r = Qvladm(settings, "show ALICE");
    EXPECT_NE(r.out.find("Locked:             no\n"), std::string::npos) << r.out;
}

constexpr int kUserId = 102, kPassword = 101, kNewPassword = 103, kConfirm = 104;

// One attempt in the dialog that is open: the fields filled and OK pressed.
void Attempt(HWND dlg, const char* id, const char* password) {
    SetText(dlg, kUserId, id);
    SetText(dlg, kPassword, password);
    Press(dlg, IDOK, false);
}

// The lockout's box, owned by the dialog, then the failed attempt's emptied fields.
void ExpectLockedBox(HWND dlg, const char* text) {
    ExpectBox(text, BoxIcon::Warning, "OK", IDOK, dlg)();
    EXPECT_TRUE(WaitUntil([&] { return ControlText(dlg, kUserId).empty() && ControlText(dlg, kPassword).empty(); }))
        << "counted as a failed attempt of the dialog";
}

// ALICE refused with `text`, her right password or a wrong one, by the Login
// dialog, the password change and User Maintenance's sign-in, each refusal
// counted as a failed attempt of its dialog.
void ExpectEveryDialogRefuses(PFN_QvlLogin login, PFN_QvlChgPwd chgPwd, PFN_QvlUserMaint userMaint, const char* text) {
    {
        Driver d([&] {
            const HWND dlg = WaitForDialog("Login");
            if (!dlg) return;
            Attempt(dlg, "ALICE", "ALICEPW");
            ExpectLockedBox(dlg, text);
            Attempt(dlg, "alice", "WRONG");
            ExpectLockedBox(dlg, text);
            Press(dlg, IDCANCEL);
        });
        EXPECT_EQ(login(nullptr, nullptr, nullptr), 0);
    }
    {
        Driver d([&] {
            const HWND dlg = WaitForDialog("Change Password");
            if (!dlg) return;
            SetText(dlg, kUserId, "ALICE");
            SetText(dlg, kPassword, "ALICEPW");
            SetText(dlg, kNewPassword, "NEWPASS");
            SetText(dlg, kConfirm, "NEWPASS");
            Press(dlg, IDOK, false);
            ExpectLockedBox(dlg, text);
            Press(dlg, IDCANCEL);
        });
        EXPECT_EQ(chgPwd(nullptr, nullptr), 0);
    }
    {
        Driver d([&] {
            const HWND dlg = WaitForDialog("Login");
            if (!dlg) return;
            Attempt(dlg, "ALICE", "ALICEPW");
            ExpectLockedBox(dlg, text);
            Press(dlg, IDCANCEL);
            ExpectBox("Access to User Maintenance denied.", BoxIcon::Warning, "OK", IDOK)();
        });
        EXPECT_EQ(userMaint(nullptr, nullptr), 0);
    }
}

TEST(Lockout, TheThirdFailureInARowLocksAndNowhereDoesTheRightPasswordSignIn) {
    PolicyFiles f;
    const std::string settings = f.Settings({"LockoutThreshold=3"});
    const Library lib(settings, Library::Policies{});
    const auto login = lib.Export<PFN_QvlLogin>("QvlLogin");
    const auto chgPwd = lib.Export<PFN_QvlChgPwd>("QvlChgPwd");
    const auto userMaint = lib.Export<PFN_QvlUserMaint>("QvlUserMaint");
    ASSERT_TRUE(login && chgPwd && userMaint);

    // A right password ends a run: two failures, then ALICE signs in.
    {
        Driver d([&] {
            const HWND dlg = WaitForDialog("Login");
            if (!dlg) return;
            Attempt(dlg, "ALICE", "WRONG1");
            EXPECT_TRUE(WaitUntil([&] { return ControlText(dlg, kUserId).empty(); }));
            Attempt(dlg, "ALICE", "WRONG2");
            EXPECT_TRUE(WaitUntil([&] { return ControlText(dlg, kUserId).empty(); }));
            Attempt(dlg, "ALICE", "ALICEPW");
            EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dlg); }));
        });
        EXPECT_EQ(login(nullptr, nullptr, nullptr), 1);
    }
    std::vector<qvl::UserRec> stored = f.Stored();
    EXPECT_EQ(stored[1].failedCount, 0) << "the run ended";
    EXPECT_GE(stored[1].failedSince, Now() - 5);

    // Three in a row end the dialog and lock the account.
    {
        Driver d([&] {
            const HWND dlg = WaitForDialog("Login");
            if (!dlg) return;
            for (const char* wrong : {"WRONG1", "WRONG2", "WRONG3"}) {
                Attempt(dlg, "ALICE", wrong);
                WaitUntil([&] { return !IsWindow(dlg) || ControlText(dlg, kUserId).empty(); });
            }
            EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dlg); }));
        });
        EXPECT_EQ(login(nullptr, nullptr, nullptr), 0);
    }
    stored = f.Stored();
    EXPECT_EQ(stored[1].failedCount, 3);
    const std::string locked = ReadBytes(f.users);

    // Now the right password is refused with the same text as a wrong one, and
    // nothing is written: in the Login dialog, the password change and User
    // Maintenance's sign-in.
    const char* text = qvl::kLockedUntilUnlocked;
    ExpectEveryDialogRefuses(login, chgPwd, userMaint, text);
    EXPECT_TRUE(SameBytes(ReadBytes(f.users), locked));

    // qvladm refuses the locked account too; an administrator unlocks it.
    std::vector<qvl::UserRec> recs = f.Stored(); // ALICE given the key, so that only the lockout refuses her
    qvl::SetField(recs[1].keys[1], "USER MAINTENANCE");
    WriteUserFile(f.users, recs);
    Result r = Qvladm(settings, "list", "ALICE", "ALICEPW");
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("sign-in refused: This account is locked after too many failed sign-ins"), std::string::npos)
        << r.err;
    EXPECT_EQ(f.Stored()[1].failedCount, 3) << "a refused attempt is not counted";
    EXPECT_EQ(Qvladm(settings, "zero ALICE").status, 0);
    r = Qvladm(settings, "list", "ALICE", "ALICEPW");
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST(Lockout, ALockoutWithItsMinutesEndsByItself) {
    PolicyFiles f;
    f.alice.failedCount = 3;
    f.alice.lastFailed = Now() - 30; // half of its minute
    f.bob.failedCount = 3;
    f.bob.lastFailed = Now() - 61; // over
    f.Write();
    const Library lib(f.Settings({"LockoutThreshold=3", "LockoutMinutes=1"}), Library::Policies{});
    const auto login = lib.Export<PFN_QvlLogin>("QvlLogin");
    ASSERT_NE(login, nullptr);
    Driver d([&] {
        const HWND dlg = WaitForDialog("Login");
        if (!dlg) return;
        Attempt(dlg, "ALICE", "ALICEPW");
        ExpectLockedBox(dlg, qvl::kLockedForAWhile);
        Attempt(dlg, "BOB", "BOBPW");
        EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dlg); }));
    });
    EXPECT_EQ(login(nullptr, nullptr, nullptr), 1);
    const std::vector<qvl::UserRec> stored = f.Stored();
    EXPECT_EQ(stored[1].failedCount, 3);
    EXPECT_EQ(stored[2].failedCount, 0) << "a right password after the lockout ends the run";
}

// Two applications fail on one account at the same moment: each failure is
// counted under the exclusive open of its read, so the account locks at the
// threshold exactly, and no attempt after that is counted.
TEST(Lockout, TwoProcessesFailingAtOnceLockAtExactlyTheThreshold) {
    constexpr int kThreshold = 5, kAttempts = 9;
    PolicyFiles f;
    SetEnvironmentVariableA("QVL_TEST_POLICIES", ("LockoutThreshold=" + std::to_string(kThreshold)).c_str());
    StartGate gate;
    std::vector<std::unique_ptr<Child>> signers;
    for (int i = 0; i < 2; ++i)
        signers.push_back(std::make_unique<Child>("\"" + std::string(kSignerPath) + "\" \"" + f.users + "\" " +
                                                  gate.name() + " login ALICE " + std::to_string(kAttempts) + " WRONG" +
                                                  std::to_string(i)));
    ASSERT_TRUE(gate.WaitReady(2)) << "the signers did not start";
    gate.Open();
    int locked = 0;
    for (const auto& s : signers) {
        EXPECT_EQ(s->Wait(), 0) << s->Output();
        const std::string out = s->Output();
        for (std::size_t at = out.find("locked\n"); at != std::string::npos; at = out.find("locked\n", at + 1))
            ++locked;
    }
    SetEnvironmentVariableA("QVL_TEST_POLICIES", nullptr);
    const qvl::UserRec alice = f.Stored()[1];
    EXPECT_EQ(alice.failedCount, kThreshold);
    EXPECT_EQ(locked, 2 * kAttempts - kThreshold) << "every attempt after the threshold was refused as locked";
}

} // namespace

// An account that qvladm disabled: every dialog says so, whatever password is
// typed, and counts the attempt as a failed one of the dialog, but nothing is
// written; the audit trail says what happened; enabled again, it signs in.
TEST(DisabledAccount, EveryDialogSaysItIsDisabledAndNothingIsWritten) {
    PolicyFiles f;
    const std::string settings = f.Settings({f.AuditLogSetting()});
    ASSERT_EQ(Qvladm(settings, "disable ALICE").status, 0);
    const std::string disabled = ReadBytes(f.users);
    const Library lib(settings, Library::Policies{});
    const auto login = lib.Export<PFN_QvlLogin>("QvlLogin");
    const auto chgPwd = lib.Export<PFN_QvlChgPwd>("QvlChgPwd");
    const auto userMaint = lib.Export<PFN_QvlUserMaint>("QvlUserMaint");
    ASSERT_TRUE(login && chgPwd && userMaint);
    const char* text = qvl::kAccountDisabled;
    ExpectEveryDialogRefuses(login, chgPwd, userMaint, text);
    EXPECT_TRUE(SameBytes(ReadBytes(f.users), disabled));
    const std::string trail = ReadBytes(f.log);
    EXPECT_NE(trail.find("\"event\":\"account.disabled\""), std::string::npos) << trail;
    EXPECT_NE(trail.find("\"outcome\":\"disabled\""), std::string::npos) << trail;

    ASSERT_EQ(Qvladm(settings, "enable ALICE").status, 0);
    {
        Driver d([&] {
            const HWND dlg = WaitForDialog("Login");
            if (!dlg) return;
            Attempt(dlg, "ALICE", "ALICEPW");
            EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dlg); }));
        });
        EXPECT_EQ(login(nullptr, nullptr, nullptr), 1);
    }
}
