// Passwords stored as derived values through the built DLL with
// ProtectPasswords=1: every path that stores a password stores a derived
// value, and the sign-in rules hold on derived values as on texts. These tests
// run in the tests' second Wine prefix (tests/CMakeLists.txt).
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <initializer_list>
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

constexpr int kCurrent = 101, kUserId = 102, kNewPassword = 103, kConfirm = 104, kNew = 114;

// Fills the Change Password dialog (the user ID first: editing it empties the others).
void FillChange(HWND dlg, const char* id, const char* current, const char* fresh) {
    if (id) SetText(dlg, kUserId, id);
    SetText(dlg, kCurrent, current);
    SetText(dlg, kNewPassword, fresh);
    SetText(dlg, kConfirm, fresh);
    Press(dlg, IDOK, false);
}

class Protecting : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = ScratchDir() + "users.dat";
        const std::int32_t now = NowSeconds();
        admin_ = MakeRec("ADMIN", "ADMINPW", {"USER MAINTENANCE"});
        admin_.lastChange = now - 3600;
        alice_ = MakeRec("Alice", "Secret1", {"BACKUP"});
        qvl::SetField(alice_.oldPasswords[0], "Prior1");
        qvl::SetField(alice_.oldPasswords[1], "Ancient1");
        alice_.lastLogin = now - 7200;
        alice_.lastChange = now - 86400;
        bob_ = MakeRec("BOB", "BOBPW1", {"BACKUP"});
        bob_.lastChange = now - 86400;
        carol_ = MakeRec("CAROL", "CAROLPW1"); // never changed: due
        WriteUserFile(path_, {admin_, alice_, bob_, carol_});
    }

    void Load(const std::string& userFile) {
        lib_.reset();
        lib_.emplace(SettingsProtecting(userFile).c_str());
    }

    UserRec Stored(std::size_t i) {
        const std::vector<UserRec> recs = ReadUserFile(path_);
        return i < recs.size() ? recs[i] : UserRec{};
    }

    // A Login of the user; the typed passwords in turn, each failing but the
    // last (which may fail too, as the third attempt). Returns the export's result.
    int SignIn(const char* id, std::initializer_list<const char*> passwords) {
        const auto login = lib_->Export<PFN_QvlLogin>("QvlLogin");
        Driver d([&] {
            const HWND dlg = WaitForDialog("Login");
            if (!dlg) return;
            for (const char* password : passwords) {
                FillAndSignIn(dlg, id, password);
                EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dlg) || ControlText(dlg, kUserId).empty(); }));
            }
        });
        const int result = login(nullptr, nullptr, nullptr);
        d.Finish();
        return result;
    }

    // A change through QvlChgPwd; a refusal's warning is answered, and the
    // dialog cancelled after the passwords typed.
    int Change(const char* id, const char* current, std::initializer_list<const char*> fresh,
               const char* refusal = nullptr) {
        const auto chgPwd = lib_->Export<PFN_QvlChgPwd>("QvlChgPwd");
        Driver d([&] {
            const HWND dlg = WaitForDialog("Change Password");
            if (!dlg) return;
            for (const char* f : fresh) {
                FillChange(dlg, id, current, f);
                if (!WaitUntil([&] { return !IsWindow(dlg) || !FindOwnWindows("#32770", "Quorvel").empty(); }) ||
                    !IsWindow(dlg))
                    return;
                const MessageBoxInfo box = WaitForMessageBox();
                EXPECT_EQ(box.text, refusal ? refusal : "");
                if (box.hwnd) Press(box.hwnd, IDOK);
                EXPECT_TRUE(WaitUntil([&] { return ControlText(dlg, kUserId).empty(); }));
            }
            if (IsWindow(dlg)) Press(dlg, IDCANCEL);
        });
        const int result = chgPwd(nullptr, nullptr);
        d.Finish();
        return result;
    }

    std::string path_;
    UserRec admin_{}, alice_{}, bob_{}, carol_{};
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
    ASSERT_EQ(recs.size(), 5u);
    EXPECT_TRUE(DerivedFrom(recs[4].password, "CARL"));
    UserRec expected = MakeRec("CARL", "");
    qvl::CopyPasswordFields(expected, recs[4]);
    EXPECT_TRUE(SameBytes(PlainBytes(recs[4]), PlainBytes(expected)));
    EXPECT_TRUE(DerivedFrom(recs[0].password, "ADMINPW")) << "taken up at User Maintenance's sign-in";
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

TEST_F(Protecting, ASignInTakesUpATextAccountWithItsHistoryAndThenComparesDerivations) {
    Load(path_);
    EXPECT_EQ(SignIn("alice", {"secret1"}), 1);
    const UserRec alice = Stored(1);
    EXPECT_TRUE(DerivedFrom(alice.password, "SECRET1"));
    EXPECT_TRUE(DerivedFrom(alice.oldPasswords[0], "PRIOR1"));
    EXPECT_TRUE(DerivedFrom(alice.oldPasswords[1], "ANCIENT1"));
    UserRec expected = alice_;
    qvl::CopyPasswordFields(expected, alice);
    expected.lastLogin = alice.lastLogin;
    EXPECT_GT(alice.lastLogin, alice_.lastLogin);
    EXPECT_TRUE(SameBytes(PlainBytes(alice), PlainBytes(expected))) << "only the stamp and the passwords";

    // Derived now: a wrong password fails, the right one in any case is granted.
    EXPECT_EQ(SignIn("ALICE", {"SECRET2", "Secret1"}), 1);
    const UserRec again = Stored(1);
    EXPECT_TRUE(qvl::SamePasswordFields(again, alice)) << "a derived value is not derived anew";
    EXPECT_EQ(again.failedCount, alice_.failedCount + 1);
    EXPECT_EQ(SignIn("ALICE", {"PRIOR1", "ANCIENT1", "X"}), 0) << "an old password is no password";
    EXPECT_TRUE(SameBytes(PlainBytes(Stored(2)), PlainBytes(bob_))) << "nobody else is touched";
}

TEST_F(Protecting, ADuePasswordStaysDueWhenTakenUpAndItsChangeIsStoredDerived) {
    Load(path_);
    const auto login = lib_->Export<PFN_QvlLogin>("QvlLogin");
    // Cancelled, the forced change grants nothing; the password is taken up,
    // and it is still due: the forced change comes again at the next sign-in.
    for (bool complete : {false, true}) {
        Driver d([&] {
            const HWND dlg = WaitForDialog("Login");
            if (!dlg) return;
            FillAndSignIn(dlg, "CAROL", "carolpw1");
            const HWND change = WaitForDialog("Change Password");
            if (!change) return;
            if (complete)
                FillChange(change, nullptr, "CAROLPW1", "NEWPASS9");
            else
                Press(change, IDCANCEL);
            EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dlg); }));
        });
        EXPECT_EQ(login(nullptr, nullptr, nullptr), complete ? 1 : 0);
        d.Finish();
        if (complete) break;
        const UserRec taken = Stored(3);
        EXPECT_TRUE(DerivedFrom(taken.password, "CAROLPW1"));
        EXPECT_EQ(taken.lastChange, 0);
    }
    const UserRec changed = Stored(3);
    EXPECT_TRUE(DerivedFrom(changed.password, "NEWPASS9"));
    EXPECT_TRUE(DerivedFrom(changed.oldPasswords[0], "CAROLPW1"));
    EXPECT_GT(changed.lastChange, 0);
    EXPECT_EQ(SignIn("CAROL", {"newpass9"}), 1);
}

TEST_F(Protecting, TheHistoryRuleHoldsAcrossTextAndDerivedEntries) {
    // ALICE's password and oldest entry are text, the one between derived.
    alice_.oldPasswords[0][0] = '\0';
    qvl::CngDeriver deriver;
    ASSERT_TRUE(qvl::StoreDerived(alice_.oldPasswords[0], "PRIOR1", deriver));
    WriteUserFile(path_, {admin_, alice_, bob_, carol_});
    Load(path_);
    const char* used = "New password has been used recently.";
    EXPECT_EQ(Change("ALICE", "SECRET1", {"prior1", "ANCIENT1", "NEWPASS1"}, used), 1);
    const UserRec alice = Stored(1);
    EXPECT_TRUE(DerivedFrom(alice.password, "NEWPASS1"));
    EXPECT_TRUE(DerivedFrom(alice.oldPasswords[0], "SECRET1")) << "taken up as it moved down";
    EXPECT_EQ(std::string(alice.oldPasswords[1], qvl::kPasswordSize),
              std::string(alice_.oldPasswords[0], qvl::kPasswordSize))
        << "a derived value moves down whole";
    // Each of the three the new one replaced is refused next time, derived all.
    EXPECT_EQ(Change("ALICE", "NEWPASS1", {"NEWPASS1", "SECRET1", "PRIOR1"}, used), 0);
}

TEST_F(Protecting, TwoAccountsWithOnePasswordStoreTwoValuesAndTheFileHoldsNoTypedPassword) {
    Load(path_);
    ASSERT_EQ(Change("ALICE", "SECRET1", {"SAMEPASS1"}), 1);
    ASSERT_EQ(Change("BOB", "BOBPW1", {"SAMEPASS1"}), 1);
    const UserRec alice = Stored(1), bob = Stored(2);
    EXPECT_TRUE(DerivedFrom(alice.password, "SAMEPASS1"));
    EXPECT_TRUE(DerivedFrom(bob.password, "SAMEPASS1"));
    EXPECT_NE(std::string(alice.password, qvl::kPasswordSize), std::string(bob.password, qvl::kPasswordSize));
    EXPECT_EQ(SignIn("ALICE", {"samepass1"}), 1);
    EXPECT_EQ(SignIn("BOB", {"SAMEPASS1"}), 1);
    EXPECT_TRUE(HoldsNoneOf(path_, {"SECRET1", "PRIOR1", "ANCIENT1", "BOBPW1", "SAMEPASS1"}));
}
