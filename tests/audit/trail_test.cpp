// The audit trail as the built library and qvladm.exe write it: the lines of
// the administrators' changes, a log that cannot be written, and that no
// line ever holds a password.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "policy/policyfiles.h"
#include "qvl32.h"
#include "qvladm/qvladmrun.h"
#include "support/driver.h"
#include "support/library.h"
#include "userstore/catalogue.h"

using namespace qvltest;

namespace {

// qvladm as ADMIN on the user file the settings name.
Result AsAdmin(const std::string& settings, const std::string& args,
               const std::string& password = "ADMINPW") {
    Result r{};
    WithPolicies(settings, [&] { r = RunQvladm("--as ADMIN --password-stdin " + args, password + "\n"); });
    return r;
}

int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(AuditTrailOfQvladm, EachChangeIsOneLineWithItsOperatorAndNoPassword) {
    PolicyFiles f;
    const std::string settings = f.Settings({f.AuditLogSetting()});
    const std::string csv = f.dir + "new.csv";
    WriteBytes(csv, "DAVE,Backup\r\nERIN\r\n");
    const std::int32_t from = Now();
    for (const std::string& args : {std::string("add CAROL --key REPORTS"), std::string("grant ALICE RESTORE"),
                                    std::string("revoke ALICE RESTORE"), std::string("zero ALICE"),
                                    std::string("reset ALICE"), std::string("delete CAROL"),
                                    "import \"" + csv + "\""}) {
        const Result r = AsAdmin(settings, args);
        EXPECT_EQ(r.status, 0) << args << ": " << r.err;
    }
    // Refused changes write no line.
    EXPECT_EQ(AsAdmin(settings, "delete ADMIN").status, 3);
    EXPECT_EQ(AsAdmin(settings, "revoke BOB RESTORE").status, 3);

    const std::vector<qvl::AuditRecord> trail = f.Trail();
    EXPECT_EQ(Changes(trail), "account.created CAROL ADMIN -\n"
                              "key.added ALICE ADMIN RESTORE\n"
                              "key.removed ALICE ADMIN RESTORE\n"
                              "failures.zeroed ALICE ADMIN -\n"
                              "password.reset ALICE ADMIN -\n"
                              "account.deleted CAROL ADMIN -\n"
                              "accounts.imported DAVE ADMIN " + csv + "\n"
                              "accounts.imported ERIN ADMIN " + csv + "\n");
    for (const qvl::AuditRecord& r : trail) {
        if (qvl::EventMatches(r.event, "signin")) continue;
        EXPECT_EQ(r.outcome, "ok") << r.line;
        EXPECT_EQ(r.program, "qvladm.exe") << r.line;
        EXPECT_FALSE(r.machine.empty()) << r.line;
        EXPECT_FALSE(r.account.empty()) << r.line;
        EXPECT_GE(r.seconds, from) << r.line;
        EXPECT_LE(r.seconds, Now()) << r.line;
    }
    EXPECT_TRUE(HoldsNoPassword(f.log, {"ADMINPW", "ALICEPW", "BOBPW"}));
}

TEST(AuditTrailOfQvladm, ALogThatCannotBeWrittenIsNotedOnceOrRefusesTheChangeWhenRequired) {
    PolicyFiles f;
    f.alice.failedCount = 2;
    f.Write();
    const std::string unwritable = "AuditLog=" + f.dir + "no such folder\\audit.log";

    // Not required: the change is made, and the missed lines are said once.
    Result r = AsAdmin(f.Settings({unwritable}), "zero ALICE");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Count(r.err, "cannot be written"), 1) << r.err;
    EXPECT_EQ(f.Stored()[1].failedCount, 0);

    // Required: refused with nothing changed.
    f.Write();
    const std::string before = ReadBytes(f.users);
    r = AsAdmin(f.Settings({unwritable, "AuditRequired=1"}), "zero ALICE");
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_NE(r.err.find(std::string(qvl::WithoutStop(qvl::kAuditRefused))), std::string::npos) << r.err;
    EXPECT_EQ(f.Stored()[1].failedCount, 2);
    EXPECT_FALSE(Exists(f.dir + "no such folder"));
}

constexpr int kUserId = 102, kZero = 105, kUserList = 111, kLoad = 112, kNew = 114, kKeys = 115,
              kAdd = 116, kRemove = 117, kKey = 118;

// The User Maintenance window of the built library, ADMIN signed in: `script`
// gets the window, and Close ends it.
void InTheWindow(const Library& lib, const std::function<void(HWND)>& script) {
    const auto userMaint = lib.Export<PFN_QvlUserMaint>("QvlUserMaint");
    ASSERT_NE(userMaint, nullptr);
    Driver d([&] {
        const HWND win = SignInThen("ADMIN", "ADMINPW", "User Maintenance");
        if (!win) return;
        script(win);
        if (IsWindow(win)) Press(win, IDCANCEL);
    });
    userMaint(nullptr, nullptr);
}

void Load(HWND win, const char* id) {
    Press(win, kLoad, false);
    const HWND dlg = WaitForDialog("Load User");
    if (!dlg) return;
    Pick(dlg, kUserList, id);
    Press(dlg, IDOK, false);
    EXPECT_TRUE(WaitUntil([&] { return ControlText(win, kUserId) == id; })) << id;
}

void Confirm(HWND win, const char* question) { ExpectBox(question, BoxIcon::Question, "&Yes|&No", IDYES, win)(); }

TEST(AuditTrailOfTheWindow, EachChangeIsOneLineWithItsOperator) {
    PolicyFiles f;
    f.alice.failedCount = 2;
    f.alice.lastFailed = Now() - 60;
    f.Write();
    const Library lib(f.Settings({f.AuditLogSetting()}), Library::Policies{});
    InTheWindow(lib, [&](HWND win) {
        Press(win, kNew, false);
        const HWND add = WaitForDialog("New User");
        if (!add) return;
        SetText(add, kUserId, "CAROL");
        Press(add, IDOK, false);
        EXPECT_TRUE(WaitUntil([&] { return ControlText(win, kUserId) == "CAROL"; }));

        Load(win, "ALICE");
        Press(win, kZero, false);
        Confirm(win, "Zero failed logins?");
        Press(win, kAdd, false);
        const HWND key = WaitForDialog("Add Key");
        if (!key) return;
        SetText(key, kKey, "REPORTS");
        Press(key, IDOK, false);
        EXPECT_TRUE(WaitUntil([&] { return !IsWindow(key); }));
        Pick(win, kKeys, "EDIT RECORD");
        Press(win, kRemove, false);
        Confirm(win, "Remove key?");
        EXPECT_TRUE(WaitUntil([&] { return ControlText(win, kUserId) == "ALICE"; }));

        Load(win, "CAROL");
        Press(win, 113, false); // Delete
        Confirm(win, "Delete user?");
        EXPECT_TRUE(WaitUntil([&] { return ControlText(win, kUserId).empty(); }));
    });
    const std::vector<qvl::AuditRecord> trail = f.Trail();
    EXPECT_EQ(Changes(trail), "account.created CAROL ADMIN -\n"
                              "failures.zeroed ALICE ADMIN -\n"
                              "key.added ALICE ADMIN REPORTS\n"
                              "key.removed ALICE ADMIN EDIT RECORD\n"
                              "account.deleted CAROL ADMIN -\n");
    for (const qvl::AuditRecord& r : trail) EXPECT_EQ(r.program, "policy_tests.exe") << r.line;
    EXPECT_TRUE(HoldsNoPassword(f.log, {"ADMINPW", "ALICEPW", "BOBPW"}));
}

} // namespace
