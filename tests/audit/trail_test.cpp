// The audit trail as the built library and qvladm.exe write it: the lines of
// the administrators' changes, a log that cannot be written, and that no
// line ever holds a password.
#include <gtest/gtest.h>

#include <functional>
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

// qvladm as ADMIN on the user file the settings name.
Result AsAdmin(const std::string& settings, const std::string& args, const std::string& password = "ADMINPW") {
    // The password reaches qvladm on standard input, ended by a newline, not among its arguments.
    // The lambda fills r by reference, so the return below relies on WithPolicies having run it by
    // then.
    Result r{};
    WithPolicies(settings, [&] { r = RunQvladm("--as ADMIN --password-stdin " + args, password + "\n"); });
    return r;
}

// The search resumes one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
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
    // Taken before the first run, so it is a lower bound for the time of the lines checked below.
    const std::int32_t from = Now();
    // The order matters, since the expected trail lists the changes in it. CAROL has to be added
    // before she can be deleted, and RESTORE granted to ALICE before it is revoked. The path of
    // the CSV file is quoted because it may hold spaces.
    for (const std::string& args :
         {std::string("add CAROL --key REPORTS"), std::string("grant ALICE RESTORE"),
          std::string("revoke ALICE RESTORE"), std::string("zero ALICE"), std::string("reset ALICE"),
          std::string("delete CAROL"), "import \"" + csv + "\""}) {
        const Result r = AsAdmin(settings, args);
        EXPECT_EQ(r.status, 0) << args << ": " << r.err;
    }
    // Refused changes write no line.
    EXPECT_EQ(AsAdmin(settings, "delete ADMIN").status, 3);
    EXPECT_EQ(AsAdmin(settings, "revoke BOB RESTORE").status, 3);

    // Seven changes and two refusals make nine runs. The refused ones still sign in, so they count
    // among the nine sign-ins but must be missing from the changes.
    const std::vector<qvl::AuditRecord> trail = f.Trail();
    // Every run signed in first, and said so.
    EXPECT_EQ(Count(SignIns(trail), "signin.granted ADMIN ok\n"), 9) << SignIns(trail);
    // An expected line reads event, user, operator, detail, with "-" where there is none. The
    // single import run gives two lines, one for each account in the CSV file, and both carry the
    // file's path as their detail.
    EXPECT_EQ(Changes(trail),
              "account.created CAROL ADMIN -\n"
              "key.added ALICE ADMIN RESTORE\n"
              "key.removed ALICE ADMIN RESTORE\n"
              "failures.zeroed ALICE ADMIN -\n"
              "password.reset ALICE ADMIN -\n"
              "account.deleted CAROL ADMIN -\n"
              "accounts.imported DAVE ADMIN " +
                  csv +
                  "\n"
                  "accounts.imported ERIN ADMIN " +
                  csv + "\n");
    for (const qvl::AuditRecord& r : trail) {
        // "signin" alone matches the whole family, such as signin.granted. Those lines were
        // counted above, so the checks below are for the changes.
        if (qvl::EventMatches(r.event, "signin")) continue;
        EXPECT_EQ(r.outcome, "ok") << r.line;
        EXPECT_EQ(r.program, "qvladm.exe") << r.line;
        EXPECT_FALSE(r.machine.empty()) << r.line;
        EXPECT_FALSE(r.account.empty()) << r.line;
        EXPECT_GE(r.seconds, from) << r.line;
        EXPECT_LE(r.seconds, Now()) << r.line;
    }
    // This takes the path of the log and not the parsed records, so it is not limited to the
    // fields that a record exposes.
    EXPECT_TRUE(HoldsNoPassword(f.log, {"ADMINPW", "ALICEPW", "BOBPW"}));
}

TEST(AuditTrailOfQvladm, ALogThatCannotBeWrittenIsNotedOnceOrRefusesTheChangeWhenRequired) {
    PolicyFiles f;
    // A count above zero gives "zero ALICE" something to change: 0 afterwards means the change was
    // stored, 2 means it was not.
    f.alice.failedCount = 2;
    f.Write();
    // The folder in this path does not exist, which is what makes the log unwritable. The last
    // check of the test makes sure that qvladm does not create it.
    const std::string unwritable = "AuditLog=" + f.dir + "no such folder\\audit.log";

    // Not required: the change is made, and the missed lines are said once.
    Result r = AsAdmin(f.Settings({unwritable}), "zero ALICE");
    EXPECT_EQ(r.status, 0) << r.err;
    // The run has two lines to write, the sign-in and the change, and both fail. A count of 1
    // shows that the second failure is not reported again.
    EXPECT_EQ(Count(r.err, "cannot be written"), 1) << r.err;
    EXPECT_EQ(f.Stored()[1].failedCount, 0);

    // Required: refused with nothing changed.
    f.Write();
    const std::string before = ReadBytes(f.users);
    r = AsAdmin(f.Settings({unwritable, "AuditRequired=1"}), "zero ALICE");
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_NE(r.err.find(std::string(qvl::WithoutStop(qvl::kAuditRefused))), std::string::npos) << r.err;
    // The first run stored 0, and the f.Write() after it put the 2 back. A change stored before
    // the audit line was tried would show as 0 here.
    EXPECT_EQ(f.Stored()[1].failedCount, 2);
    EXPECT_FALSE(Exists(f.dir + "no such folder"));
}

TEST(AuditTrailOfQvladm, AuditReadsTheTrailBackFilteredAsATableOrAsItsLines) {
    PolicyFiles f;
    // Builds one stored line, newline included. An empty op becomes a bare null and not an empty
    // string, which is how a line without an operator looks in the log.
    const auto line = [](const char* time, const char* event, const char* user, const char* op) {
        return std::string("{\"time\":\"") + time + "\",\"event\":\"" + event + "\",\"user\":\"" + user +
               "\",\"operator\":" + (op[0] ? "\"" + std::string(op) + "\"" : std::string("null")) +
               ",\"outcome\":\"ok\",\"detail\":null,\"machine\":\"PC-7\",\"account\":\"alice\","
               "\"program\":\"Pilotex.exe\"}\n";
    };
    const std::string zeroed = line("2024-07-01T12:00:00Z", "failures.zeroed", "BOB", "ALICE");
    // The three lines differ in day and event, so a filter that is ignored lets a wrong line
    // through. The middle one is kept in `zeroed` because --json has to give it back byte for
    // byte.
    WriteBytes(f.log, line("2024-06-30T12:00:00Z", "signin.granted", "ALICE", "") + zeroed +
                          line("2024-07-02T12:00:00Z", "signin.failed", "BOB", ""));
    const std::string settings = f.Settings({f.AuditLogSetting()});
    // The sign-in of each run adds its own line at the end.
    Result r = AsAdmin(settings, "audit --user alice --event failures --json");
    EXPECT_EQ(r.status, 0) << r.err;
    // The line is about BOB and ALICE is only its operator, so --user matches the operator as
    // well, and "alice" finds "ALICE" whatever the case. ALICE's own sign-in line is dropped by
    // --event.
    EXPECT_EQ(r.out, zeroed) << "the line as stored";
    r = AsAdmin(settings, "audit --since 2024-07-02T00:00Z --event signin.failed");
    EXPECT_EQ(r.status, 0) << r.err;
    // Cuts out the first line of the output, which must begin with the table's heading. Without a
    // newline the cut is empty and the check fails.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1).find("TIME "), 0u) << r.out;
    // The spaces pin the width of the event column: the 13 characters of signin.failed and 8 of
    // padding come before the user.
    EXPECT_NE(r.out.find("signin.failed        BOB"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Pilotex.exe on PC-7 as alice\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("failures.zeroed"), std::string::npos) << r.out;
    // --since without a zone is local time (Europe/Berlin here is +02:00 in July).
    r = AsAdmin(settings, "audit --since 2024-07-01T14:00 --event failures --json");
    EXPECT_EQ(r.out, zeroed);
    // 14:00 local time is 12:00Z, exactly the time of the stored line, so the run above shows that
    // --since includes its own moment. One minute later the line is out.
    r = AsAdmin(settings, "audit --since 2024-07-01T14:01 --event failures --json");
    EXPECT_EQ(r.out, "");

    // A damaged line is counted and makes the status 1; the rest still reads.
    WriteBytes(f.log, ReadBytes(f.log) + "not a line\n");
    r = AsAdmin(settings, "audit --event failures --json");
    // The damaged line is reported although --event is set: it has no event that a filter could
    // compare.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, zeroed);
    EXPECT_NE(r.err.find("1 line of the audit log is not a whole audit line"), std::string::npos) << r.err;

    // No trail set: nothing to read.
    r = AsAdmin(f.Settings({}), "audit");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("AuditLog is not set"), std::string::npos) << r.err;
}

// Control IDs of the library's windows. The user ID has the same number in the User Maintenance
// window and in the Login, New User and Change Password dialogs, so kUserId serves for them all.
constexpr int kUserId = 102, kZero = 105, kUserList = 111, kLoad = 112, kNew = 114, kKeys = 115, kAdd = 116,
              kRemove = 117, kKey = 118;

// The User Maintenance window of the built library, ADMIN signed in: `script`
// gets the window, and Close ends it.
void InTheWindow(const Library& lib, const std::function<void(HWND)>& script) {
    const auto userMaint = lib.Export<PFN_QvlUserMaint>("QvlUserMaint");
    ASSERT_NE(userMaint, nullptr);
    // The driver has to be set up before userMaint is called, because its script answers the
    // sign-in and the window which that call opens.
    Driver d([&] {
        const HWND win = SignInThen("ADMIN", "ADMINPW", "User Maintenance");
        if (!win) return;
        script(win);
        // The script may have closed the window itself, so it is closed here only if it is still
        // there.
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
    // The buttons of the window act on the user it shows. Waiting for the ID keeps the caller's
    // next press from reaching the user loaded before.
    EXPECT_TRUE(WaitUntil([&] { return ControlText(win, kUserId) == id; })) << id;
}

// ExpectBox only makes the step. The "()" at the end runs it at once, waiting for the question
// over `win` and answering Yes.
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
        // The new user has to appear in the window before the script goes on to load ALICE.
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
        // A key other than the REPORTS just added is removed, so the two key lines differ in their
        // detail and cannot be mistaken for each other.
        Pick(win, kKeys, "EDIT RECORD");
        Press(win, kRemove, false);
        Confirm(win, "Remove key?");
        EXPECT_TRUE(WaitUntil([&] { return ControlText(win, kUserId) == "ALICE"; }));

        Load(win, "CAROL");
        Press(win, 113, false); // Delete
        Confirm(win, "Delete user?");
        // The emptied user ID shows that the deletion is done. Only then may the script return,
        // because InTheWindow closes the window next.
        EXPECT_TRUE(WaitUntil([&] { return ControlText(win, kUserId).empty(); }));
    });
    const std::vector<qvl::AuditRecord> trail = f.Trail();
    EXPECT_EQ(Changes(trail),
              "account.created CAROL ADMIN -\n"
              "failures.zeroed ALICE ADMIN -\n"
              "key.added ALICE ADMIN REPORTS\n"
              "key.removed ALICE ADMIN EDIT RECORD\n"
              "account.deleted CAROL ADMIN -\n");
    // The library runs inside the test program here, so the lines name that program, where the
    // qvladm runs above named qvladm.exe.
    for (const qvl::AuditRecord& r : trail) EXPECT_EQ(r.program, "policy_tests.exe") << r.line;
    EXPECT_TRUE(HoldsNoPassword(f.log, {"ADMINPW", "ALICEPW", "BOBPW"}));
}

// One attempt in the Login dialog that comes next; waits for its answer.
void SignIn(const char* id, const char* password) {
    const HWND dlg = WaitForDialog("Login");
    if (!dlg) return;
    SetText(dlg, kUserId, id);
    SetText(dlg, 101, password);
    Press(dlg, IDOK, false);
    // Two answers are possible: an accepted sign-in closes the dialog, and a failed one leaves it
    // open with its user ID emptied. In the second case Cancel lets the waiting login call return.
    WaitUntil([&] { return !IsWindow(dlg) || ControlText(dlg, kUserId).empty(); });
    if (IsWindow(dlg)) Press(dlg, IDCANCEL);
}

// Types the new password into both fields and presses OK without waiting for the outcome. The
// caller waits, since a refusal shows a box while a success closes the dialog.
void ChangeIn(HWND dlg, const char* id, const char* current, const char* fresh) {
    SetText(dlg, kUserId, id);
    SetText(dlg, 101, current);
    SetText(dlg, 103, fresh);
    SetText(dlg, 104, fresh);
    Press(dlg, IDOK, false);
}

TEST(AuditTrailOfSignIns, EachAttemptIsOneLineAndNoneHoldsAPassword) {
    PolicyFiles f;
    const Library lib(f.Settings({f.AuditLogSetting(), "LockoutThreshold=2"}), Library::Policies{});
    const auto login = lib.Export<PFN_QvlLogin>("QvlLogin");
    const auto chgPwd = lib.Export<PFN_QvlChgPwd>("QvlChgPwd");
    ASSERT_TRUE(login && chgPwd);
    // The driver is made first, as login needs its script to answer the dialog. What login returns
    // is not checked, because these attempts are judged by the trail.
    const auto once = [&](const char* keys, const std::function<void()>& script) {
        Driver d(script);
        login(nullptr, keys, nullptr);
    };
    once(nullptr, [] { SignIn("ALICE", "WRONGPW1"); });
    // An ID no account has is not written: it may be a password typed there.
    once(nullptr, [] { SignIn("SECRETPW", "NOBODYPW"); });
    once(nullptr, [] { SignIn("ALICE", "ALICEPW"); });
    // The password is right but BOB lacks the key asked for, so the line is signin.keys_missing.
    // It does not count towards his lockout: two wrong passwords are still needed below.
    once("PAYROLL", [] { SignIn("BOB", "BOBPW"); });
    once(nullptr, [] { SignIn("BOB", "BOBWRONG1"); });
    // The second wrong password reaches LockoutThreshold=2 and writes two lines, signin.failed and
    // then signin.locked. That is why seven attempts give eight lines.
    once(nullptr, [] { SignIn("BOB", "BOBWRONG2"); });
    once(nullptr, [] {
        const HWND dlg = WaitForDialog("Login");
        if (!dlg) return;
        SetText(dlg, kUserId, "BOB");
        SetText(dlg, 101, "BOBPW");
        Press(dlg, IDOK, false);
        ExpectBox(qvl::kLockedUntilUnlocked, BoxIcon::Warning, "OK", IDOK, dlg)();
        WaitUntil([&] { return ControlText(dlg, kUserId).empty(); });
        Press(dlg, IDCANCEL);
    });
    {
        Driver d([] {
            const HWND dlg = WaitForDialog("Change Password");
            if (!dlg) return;
            ChangeIn(dlg, "ALICE", "ALICEPW", "QZXJ");
            ExpectBox(qvl::kTooShort, BoxIcon::Warning, "OK", IDOK, dlg)();
            WaitUntil([&] { return ControlText(dlg, kUserId).empty(); });
            // The second try uses the same dialog, which the refusal left open and emptied. It
            // succeeds, so chgPwd returns 1 although the first try was refused.
            ChangeIn(dlg, "ALICE", "ALICEPW", "NEWPASS1");
            WaitUntil([&] { return !IsWindow(dlg); });
        });
        EXPECT_EQ(chgPwd(nullptr, nullptr), 1);
    }
    const std::vector<qvl::AuditRecord> trail = f.Trail();
    // A line here reads event, user, outcome. The two spaces before no_such_user are the place of
    // the user ID left out.
    EXPECT_EQ(SignIns(trail),
              "signin.failed ALICE wrong_password\n"
              "signin.failed  no_such_user\n"
              "signin.granted ALICE ok\n"
              "signin.keys_missing BOB refused\n"
              "signin.failed BOB wrong_password\n"
              "signin.failed BOB wrong_password\n"
              "signin.locked BOB locked\n"
              "signin.locked BOB refused\n");
    EXPECT_EQ(Changes(trail), "password.refused ALICE - -\npassword.changed ALICE - -\n");
    for (const qvl::AuditRecord& r : trail) {
        // In these attempts people act on their own accounts, so no operator is named, not even
        // for the password change.
        EXPECT_EQ(r.operatorId, "") << r.line;
        if (r.event == "signin.keys_missing") {
            EXPECT_EQ(r.detail, "PAYROLL");
        }
        if (r.event == "password.refused") {
            EXPECT_EQ(r.outcome, "too_short");
        }
    }
    EXPECT_TRUE(HoldsNoPassword(
        f.log, {"WRONGPW1", "SECRETPW", "NOBODYPW", "ALICEPW", "BOBPW", "BOBWRONG1", "BOBWRONG2", "QZXJ", "NEWPASS1"}));
}

TEST(AuditTrailOfSignIns, FourProcessesSigningInAtOnceLoseAndTearNoLine) {
    constexpr int kProcesses = 4, kSignIns = 20;
    PolicyFiles f;
    // The child processes inherit the environment as it is when they start, so the log has to be
    // named before they are made. It is cleared once they have ended, to keep it from later tests.
    SetEnvironmentVariableA("QVL_TEST_POLICIES", f.AuditLogSetting().c_str());
    StartGate gate;
    std::vector<std::unique_ptr<Child>> signers;
    for (int i = 0; i < kProcesses; ++i)
        signers.push_back(std::make_unique<Child>(
            "\"" + std::string(kSignerPath) + "\" \"" + f.users + "\" " + gate.name() + " login " +
            (i % 2 ? "ALICE" : "BOB") + " " + std::to_string(kSignIns) + " WRONGPW," + (i % 2 ? "ALICEPW" : "BOBPW")));
    ASSERT_TRUE(gate.WaitReady(kProcesses)) << "the signers did not start";
    // The signers wait at the gate until the four have reported ready, so that their sign-ins
    // overlap and really compete for the log.
    gate.Open();
    for (const auto& s : signers) EXPECT_EQ(s->Wait(), 0) << s->Output();
    SetEnvironmentVariableA("QVL_TEST_POLICIES", nullptr);

    const std::vector<qvl::AuditRecord> trail = f.Trail(); // every line whole
    // Four processes with 20 sign-ins each make 80 lines. Fewer would mean that one overwrote
    // another's line.
    ASSERT_EQ(trail.size(), static_cast<std::size_t>(kProcesses * kSignIns)) << "lines lost or added";
    int granted = 0, failed = 0;
    for (const qvl::AuditRecord& r : trail) {
        granted += r.event == "signin.granted";
        failed += r.event == "signin.failed";
        EXPECT_EQ(r.program, "signer.exe") << r.line;
    }
    // Each signer takes its two passwords in turn, a wrong one and the right one, which gives 40
    // granted and 40 failed.
    EXPECT_EQ(granted, kProcesses * kSignIns / 2);
    EXPECT_EQ(failed, kProcesses * kSignIns / 2);
    EXPECT_TRUE(HoldsNoPassword(f.log, {"WRONGPW", "ALICEPW", "BOBPW"}));
}

TEST(AuditTrailOfSignIns, ALogThatCannotBeWrittenIsNotedOnceOrStopsEverySignInWhenRequired) {
    PolicyFiles f;
    const std::string unwritable = "AuditLog=" + f.dir + "no such folder\\audit.log";
    {
        // The block ends this library before the strict one below is made with other settings.
        const Library lib(f.Settings({unwritable}), Library::Policies{});
        const auto login = lib.Export<PFN_QvlLogin>("QvlLogin");
        ASSERT_NE(login, nullptr);
        for (int i = 0; i < 2; ++i) {
            Driver d([&] {
                const HWND dlg = WaitForDialog("Login");
                if (!dlg) return;
                SetText(dlg, kUserId, "ALICE");
                SetText(dlg, 101, "ALICEPW");
                Press(dlg, IDOK, false);
                // Both sign-ins use the same loaded library, and only the first shows the box. In
                // the second round the dialog must close with nothing to answer.
                if (i == 0) {
                    const MessageBoxInfo box = WaitForMessageBox();
                    EXPECT_EQ(box.text, qvl::AuditMissed(f.dir + "no such folder\\audit.log"));
                    EXPECT_EQ(box.icon, BoxIcon::Information);
                    EXPECT_EQ(box.owner, dlg);
                    Press(box.hwnd, IDOK);
                }
                EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dlg); }));
            });
            EXPECT_EQ(login(nullptr, nullptr, nullptr), 1) << "the sign-in goes on, told once";
        }
    }
    // Required: refused, right password or not, and nothing is stored.
    const std::string before = ReadBytes(f.users);
    const Library strict(f.Settings({unwritable, "AuditRequired=1"}), Library::Policies{});
    const auto login = strict.Export<PFN_QvlLogin>("QvlLogin");
    ASSERT_NE(login, nullptr);
    for (const char* password : {"ALICEPW", "WRONG"}) {
        Driver d([&] {
            const HWND dlg = WaitForDialog("Login");
            if (!dlg) return;
            SetText(dlg, kUserId, "ALICE");
            SetText(dlg, 101, password);
            Press(dlg, IDOK, false);
            ExpectBox(qvl::kAuditRefused, BoxIcon::Error, "OK", IDOK, dlg)();
            // The refusal ends the dialog at once, so a user cannot try again in it.
            EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dlg); }));
        });
        EXPECT_EQ(login(nullptr, nullptr, nullptr), 0) << password;
    }
    // The attempt with the wrong password is covered too: its failure is not counted in the user
    // file, since it could not be logged.
    EXPECT_TRUE(SameBytes(ReadBytes(f.users), before));

    // Nor is a new user file made without its line.
    DeleteFileA(f.users.c_str());
    {
        // The script waits for the box alone: with no user file the refusal comes before a Login
        // dialog is shown.
        Driver d([] { ExpectBox(qvl::kAuditRefused, BoxIcon::Error, "OK", IDOK)(); });
        EXPECT_EQ(login(nullptr, nullptr, nullptr), 0);
    }
    EXPECT_FALSE(Exists(f.users));
    // Neither the file nor a half-made one under the .new name may be left behind.
    EXPECT_FALSE(Exists(f.users + ".new"));
}

} // namespace
