// The password's length and lifetime as the policy sets them, through the
// built library's dialogs and qvladm.exe.
#include <gtest/gtest.h>

#include <string>

#include "policy/policyfiles.h"
#include "qvl32.h"
#include "qvladm/qvladmrun.h"
#include "support/driver.h"
#include "support/library.h"
#include "userstore/catalogue.h"

using namespace qvltest;

namespace {

constexpr int kUserId = 102, kPassword = 101, kNewPassword = 103, kConfirm = 104;
constexpr std::int32_t kDay = 86400;

void Change(HWND dlg, const char* current, const char* fresh) {
    SetText(dlg, kPassword, current);
    SetText(dlg, kNewPassword, fresh);
    SetText(dlg, kConfirm, fresh);
    Press(dlg, IDOK, false);
}

TEST(PasswordPolicy, TheMinimumLengthIsTheOrganisations) {
    struct Case {
        const char* setting;
        const char* tooShort;
        const char* warning;
        const char* accepted;
    } cases[] = {
        {"MinPasswordLength=8", "SEVENCH", "New password too short: it needs at least 8 characters.", "EIGHTCHR"},
        {"MinPasswordLength=11", "FOUR", qvl::kTooShort, "FIVE5"}, // out of range: the five of old
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        PolicyFiles f;
        const Library lib(f.Settings({c.setting}), Library::Policies{});
        const auto chgPwd = lib.Export<PFN_QvlChgPwd>("QvlChgPwd");
        ASSERT_NE(chgPwd, nullptr);
        Driver d([&] {
            const HWND dlg = WaitForDialog("Change Password");
            if (!dlg) return;
            SetText(dlg, kUserId, "ALICE");
            Change(dlg, "ALICEPW", c.tooShort);
            ExpectBox(c.warning, BoxIcon::Warning, "OK", IDOK, dlg)();
            EXPECT_TRUE(WaitUntil([&] { return ControlText(dlg, kUserId).empty(); }));
            SetText(dlg, kUserId, "ALICE");
            Change(dlg, "ALICEPW", c.accepted);
            EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dlg); }));
        });
        EXPECT_EQ(chgPwd(nullptr, nullptr), 1);
        EXPECT_EQ(qvl::FieldText(f.Stored()[1].password), c.accepted);
    }
}

// Whether a sign-in of ALICE, her password changed `age` ago, forces the
// change under these settings (the forced change is cancelled).
bool ChangeForced(const std::string& settingLine, std::int32_t age) {
    PolicyFiles f;
    f.alice.lastChange = age < 0 ? 0 : Now() - age;
    f.Write();
    const Library lib(f.Settings({settingLine}), Library::Policies{});
    const auto login = lib.Export<PFN_QvlLogin>("QvlLogin");
    bool forced = false;
    Driver d([&] {
        const HWND dlg = WaitForDialog("Login");
        if (!dlg) return;
        SetText(dlg, kUserId, "ALICE");
        SetText(dlg, kPassword, "ALICEPW");
        Press(dlg, IDOK, false);
        EXPECT_TRUE(WaitUntil([&] {
            forced = !FindOwnWindows("Quorvel", "Change Password").empty();
            return forced || !IsWindow(dlg);
        }));
        if (forced) Press(WaitForDialog("Change Password"), IDCANCEL);
        EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dlg); }));
    });
    const int granted = login(nullptr, nullptr, nullptr);
    d.Finish();
    EXPECT_EQ(granted, forced ? 0 : 1);
    return forced;
}

TEST(PasswordPolicy, TheLifetimeIsTheOrganisationsAndANewPasswordIsAlwaysDue) {
    struct Case {
        const char* setting;
        std::int32_t age; // -1: never changed
        bool forced;
    } cases[] = {
        {"PasswordMaxAgeDays=30", 31 * kDay, true},
        {"PasswordMaxAgeDays=30", 29 * kDay, false},
        {"PasswordMaxAgeDays=0", 4000 * kDay, false},
        {"PasswordMaxAgeDays=0", -1, true},
        // A value that is not used leaves the 90 days.
        {"PasswordMaxAgeDays=-3", 89 * kDay, false},
        {"PasswordMaxAgeDays=-3", 91 * kDay, true},
    };
    for (const Case& c : cases) EXPECT_EQ(ChangeForced(c.setting, c.age), c.forced) << c.setting << " " << c.age;
}

TEST(PasswordPolicy, CloseToDueASignInOffersTheChangeAndGrantsEitherWay) {
    PolicyFiles f;
    f.alice.lastChange = Now() - 25 * kDay - 60; // due in 5 days, less a minute
    f.Write();
    const std::string settings = f.Settings({"PasswordMaxAgeDays=30", "PasswordWarnDays=7"});
    const Library lib(settings, Library::Policies{});
    const auto login = lib.Export<PFN_QvlLogin>("QvlLogin");
    ASSERT_NE(login, nullptr);
    const auto offered = [](HWND dlg, int press) {
        const MessageBoxInfo box = WaitForMessageBox();
        EXPECT_EQ(box.text, "Your password expires in 5 days. Change it now?");
        EXPECT_EQ(box.icon, BoxIcon::Question);
        EXPECT_EQ(box.owner, dlg);
        EXPECT_EQ(box.DefaultButton(), IDNO);
        Press(box.hwnd, press);
    };
    // No: granted at once. Yes, then Cancel: granted all the same.
    for (int press : {IDNO, IDYES}) {
        Driver d([&] {
            const HWND dlg = WaitForDialog("Login");
            if (!dlg) return;
            SetText(dlg, kUserId, "ALICE");
            SetText(dlg, kPassword, "ALICEPW");
            Press(dlg, IDOK, false);
            offered(dlg, press);
            if (press == IDYES) {
                const HWND change = WaitForDialog("Change Password");
                if (!change) return;
                EXPECT_EQ(ControlText(change, kUserId), "ALICE") << "bound to the user just signed in";
                EXPECT_EQ(GetWindowLongA(GetDlgItem(change, kUserId), GWL_STYLE) & ES_READONLY, ES_READONLY);
                Press(change, IDCANCEL);
            }
            EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dlg); }));
        });
        char userId[11] = "";
        EXPECT_EQ(login(nullptr, nullptr, userId), 1);
        EXPECT_STREQ(userId, "ALICE");
    }
    // Yes, and the change made.
    {
        Driver d([&] {
            const HWND dlg = WaitForDialog("Login");
            if (!dlg) return;
            SetText(dlg, kUserId, "ALICE");
            SetText(dlg, kPassword, "ALICEPW");
            Press(dlg, IDOK, false);
            offered(dlg, IDYES);
            const HWND change = WaitForDialog("Change Password");
            if (!change) return;
            Change(change, "ALICEPW", "RENEWED1");
            EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dlg); }));
        });
        EXPECT_EQ(login(nullptr, nullptr, nullptr), 1);
    }
    EXPECT_EQ(qvl::FieldText(f.Stored()[1].password), "RENEWED1");

    // qvladm says the same and goes on.
    std::vector<qvl::UserRec> recs = f.Stored();
    recs[0].lastChange = Now() - 29 * kDay;
    WriteUserFile(f.users, recs);
    Result r{};
    WithPolicies(settings, [&] { r = RunQvladm("--as ADMIN --password-stdin list", "ADMINPW\n"); });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("qvladm: the password of \"ADMIN\" expires in 1 day"), std::string::npos) << r.err;
}

} // namespace
