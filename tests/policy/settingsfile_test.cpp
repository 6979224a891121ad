// The policy settings as QVL32.INI holds them, read by the built library and
// qvladm.exe: bad values take their default, never a crash, and are named.
#include <gtest/gtest.h>

#include <string>

#include "policy/policyfiles.h"
#include "qvl32.h"
#include "qvladm/qvladmrun.h"
#include "support/driver.h"
#include "support/library.h"

using namespace qvltest;

namespace {

Result Qvladm(const std::string& settings, const std::string& args) {
    Result r{};
    WithPolicies(settings, [&] { r = RunQvladm("--as ADMIN --password-stdin " + args, "ADMINPW\n"); });
    return r;
}

const char* const kBadValues[] = {"LockoutThreshold=many",   "LockoutMinutes=-5",    "MinPasswordLength=",
                                  "PasswordMaxAgeDays=1000", "PasswordWarnDays=3.5", "AuditRequired=yes"};

TEST(PolicySettingsFile, CheckNamesEachValueNotUsedAndEveryCommandSaysIt) {
    PolicyFiles f;
    std::string settings = f.Settings({});
    for (const char* line : kBadValues) settings += std::string(line) + "\r\n";

    Result r{};
    WithPolicies(settings, [&] { r = RunQvladm("check"); });
    EXPECT_EQ(r.status, 1) << r.err;
    for (const char* note : {"QVL32.INI: LockoutThreshold is not a whole number from 0 to 999; the default, 0 (no "
                             "lockout), is used\n",
                             "QVL32.INI: LockoutMinutes is not a whole number from 0 to 99999",
                             "QVL32.INI: MinPasswordLength has no value; the default, 5, is used\n",
                             "QVL32.INI: PasswordMaxAgeDays is not a whole number from 0 to 999; the default, 90, "
                             "is used\n",
                             "QVL32.INI: PasswordWarnDays is not a whole number from 0 to 999",
                             "QVL32.INI: AuditRequired is not a whole number from 0 to 1"})
        EXPECT_NE(r.out.find(note), std::string::npos) << note << "\n" << r.out;
    EXPECT_NE(r.err.find("the user file is sound: 3 records; 6 settings of QVL32.INI not used"), std::string::npos)
        << r.err;

    // Another command goes on with the defaults, and says so first.
    r = Qvladm(settings, "list");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("qvladm: QVL32.INI: LockoutThreshold is not a whole number"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("LOCKED"), std::string::npos) << "no lockout: the list as without one\n" << r.out;

    // Sound values: nothing to say.
    WithPolicies(f.Settings({"LockoutThreshold=5", "LockoutMinutes=15", "MinPasswordLength=8", "PasswordMaxAgeDays=60",
                             "PasswordWarnDays=10", "AuditRequired=0"}),
                 [&] { r = RunQvladm("check"); });
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "");
}

TEST(PolicySettingsFile, TheWindowTellsTheAdministratorOnceInAProcess) {
    PolicyFiles f;
    std::string settings = f.Settings({});
    for (const char* line : kBadValues) settings += std::string(line) + "\r\n";
    const Library lib(settings, Library::Policies{});
    const auto userMaint = lib.Export<PFN_QvlUserMaint>("QvlUserMaint");
    ASSERT_NE(userMaint, nullptr);
    for (int session = 0; session < 2; ++session) {
        SCOPED_TRACE(session);
        Driver d([&] {
            const HWND login = WaitForDialog("Login");
            if (!login) return;
            SetText(login, 102, "ADMIN");
            SetText(login, 101, "ADMINPW");
            Press(login, IDOK, false);
            if (session == 0) {
                const MessageBoxInfo box = WaitForMessageBox();
                EXPECT_EQ(box.icon, BoxIcon::Information);
                EXPECT_EQ(box.text.find("Some settings in QVL32.INI are not used:\n\nQVL32.INI: LockoutThreshold"), 0u)
                    << box.text;
                EXPECT_NE(box.text.find("\nQVL32.INI: AuditRequired is not a whole number"), std::string::npos)
                    << box.text;
                Press(box.hwnd, IDOK);
            }
            const HWND win = WaitForDialog("User Maintenance");
            if (win) Press(win, IDCANCEL);
        });
        EXPECT_EQ(userMaint(nullptr, nullptr), 1);
    }
}

} // namespace
