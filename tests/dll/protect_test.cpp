// Passwords stored as derived values through the built DLL with
// ProtectPasswords=1: every path that stores a password stores a derived
// value, and the sign-in rules hold on derived values as on texts. These tests
// run in the tests' second Wine prefix (tests/CMakeLists.txt).
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "qvl32.h"
#include "qvl_build_settings.h"
#include "support/driver.h"
#include "support/files.h"
#include "support/library.h"
#include "support/protected.h"
#include "support/records.h"

using namespace qvltest;
using qvl::UserRec;

namespace {

constexpr int kUserId = 102, kNew = 114;

class Protecting : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = ScratchDir() + "users.dat";
        admin_ = MakeRec("ADMIN", "ADMINPW", {"USER MAINTENANCE"});
        admin_.lastChange = NowSeconds() - 3600;
        WriteUserFile(path_, {admin_});
    }

    void Load(const std::string& userFile) {
        lib_.reset();
        lib_.emplace(SettingsProtecting(userFile).c_str());
    }

    std::string path_;
    UserRec admin_{};
    std::optional<Library> lib_;
};

} // namespace

TEST_F(Protecting, NewUserStoresTheFirstPasswordDerived) {
    Load(path_);
    const auto userMaint = lib_->Export<PFN_QvlUserMaint>("QvlUserMaint");
    Driver d([&] {
        const HWND login = WaitForDialog("Login");
        if (!login) return;
        FillAndSignIn(login, "ADMIN", "ADMINPW");
        const HWND win = WaitForDialog("User Maintenance");
        if (!win) return;
        Press(win, kNew, false);
        const HWND dlg = WaitForDialog("New User");
        if (!dlg) return;
        SetText(dlg, kUserId, "carl");
        Press(dlg, IDOK, false);
        EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dlg); }));
        EXPECT_TRUE(WaitUntil([&] { return ControlText(win, kUserId) == "CARL"; }));
        Press(win, IDCANCEL);
    });
    EXPECT_EQ(userMaint(nullptr, nullptr), 1);
    d.Finish();

    const std::vector<UserRec> recs = ReadUserFile(path_);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_TRUE(DerivedFrom(recs[1].password, "CARL"));
    UserRec expected = MakeRec("CARL", "");
    qvl::CopyPasswordFields(expected, recs[1]);
    EXPECT_TRUE(SameBytes(PlainBytes(recs[1]), PlainBytes(expected)));
}

TEST_F(Protecting, ANewUserFileHoldsTheBootstrapPasswordDerived) {
    const std::string fresh = ScratchDir() + "fresh.dat";
    Load(fresh);
    const auto login = lib_->Export<PFN_QvlLogin>("QvlLogin");
    Driver d([&] {
        if (const HWND dlg = WaitForDialog("Login")) Press(dlg, IDCANCEL);
    });
    EXPECT_EQ(login(nullptr, nullptr, nullptr), 0);
    d.Finish();

    const std::vector<UserRec> recs = ReadUserFile(fresh);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_TRUE(DerivedFrom(recs[0].password, qvl::build::kBootstrapPassword));
    UserRec expected = MakeRec("SUPERVISOR", "", {"USER MAINTENANCE"});
    qvl::CopyPasswordFields(expected, recs[0]);
    EXPECT_TRUE(SameBytes(PlainBytes(recs[0]), PlainBytes(expected)));
    EXPECT_TRUE(HoldsNoneOf(fresh, {qvl::build::kBootstrapPassword}));
}
