// The Login dialog through the export an application calls: the built DLL,
// its real dialog driven from a second thread, and the user file read back;
// and the same dialog steered from outside.
#include <gtest/gtest.h>

#include <ctime>
#include <optional>

#include "signin/centre.h"
#include "qvl32.h"
#include "support/driver.h"
#include "support/files.h"
#include "support/library.h"
#include "support/meddle.h"
#include "support/processes.h"
#include "support/records.h"

using namespace qvltest;
using qvl::UserRec;

namespace {

constexpr int kUserId = 102, kPassword = 101, kIcon = 119;

std::int32_t Now() { return static_cast<std::int32_t>(std::time(nullptr)); }

// Fills the fields and presses OK, without waiting for the outcome.
void SignIn(HWND dlg, const char* id, const char* password) {
    SetText(dlg, kUserId, id);
    SetText(dlg, kPassword, password);
    Press(dlg, IDOK, false);
}

// Waits for the Login dialog and signs CAROL in with her due password: the
// Login dialog and the forced change over it (null when one did not come).
struct CarolsChange {
    HWND login = nullptr, change = nullptr;
};
CarolsChange OpenCarolsChange() {
    const HWND login = WaitForDialog("Login");
    if (!login) return {};
    SignIn(login, "CAROL", "OLDPASS");
    return {login, WaitForDialog("Change Password")};
}

// A failed attempt shows by the user ID field being emptied.
void ExpectFailedAttempt(HWND dlg) {
    EXPECT_TRUE(WaitUntil([&] { return ControlText(dlg, kUserId).empty(); })) << "the attempt did not fail";
    EXPECT_TRUE(IsWindowVisible(dlg));
    EXPECT_EQ(ControlText(dlg, kPassword), "");
    EXPECT_TRUE(WaitUntil([&] { return FocusOf(dlg) == GetDlgItem(dlg, kUserId); }, 3000))
        << "focus is on " << FocusOf(dlg);
}

class LoginDialog : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = ScratchDir() + "users.dat";
        const std::int32_t now = Now();
        alice_ = MakeRec("Alice", "Secret1", {"BACKUP"});
        alice_.lastLogin = now - 3600;
        alice_.lastChange = now - 86400;
        alice_.failedCount = 4;
        bob_ = MakeRec("BOB", "SECRET2", {"Create Database", "EDIT RECORD"});
        bob_.lastChange = now - 86400;
        WriteUserFile(path_, {alice_, bob_});
        Load(path_);
    }

    void Load(const std::string& userFile) {
        lib_.reset();
        lib_.emplace(SettingsNaming(userFile).c_str());
        login_ = lib_->Export<PFN_QvlLogin>("QvlLogin");
        ASSERT_NE(login_, nullptr);
    }

    // The stored record i, expected to equal `expected` except for a
    // lastLogin stamped between `from` and now.
    void ExpectStampedOnly(std::size_t i, UserRec expected, std::int32_t from) {
        const std::vector<UserRec> recs = ReadUserFile(path_);
        ASSERT_GT(recs.size(), i);
        EXPECT_GE(recs[i].lastLogin, from);
        EXPECT_LE(recs[i].lastLogin, Now());
        expected.lastLogin = recs[i].lastLogin;
        EXPECT_TRUE(SameBytes(PlainBytes(recs[i]), PlainBytes(expected)));
    }

    std::string path_;
    UserRec alice_{}, bob_{};
    std::optional<Library> lib_;
    PFN_QvlLogin login_ = nullptr;
    AppWindow app_{100, 80, 600, 420};
};

} // namespace

TEST_F(LoginDialog, OpensCentredOverItsOwnerWithTheFocusInTheUserId) {
    struct Case {
        const char* what;
        HWND owner;
    } cases[] = {{"application window", app_.hwnd()}, {"no owner", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char userId[11] = "FORMER";
        Driver d([&] {
            const HWND dlg = WaitForDialog("Login");
            if (!dlg) return;
            EXPECT_EQ(ClassOf(dlg), "Quorvel");
            EXPECT_EQ(GetWindow(dlg, GW_OWNER), c.owner);
            RECT o, r;
            GetWindowRect(c.owner ? c.owner : GetDesktopWindow(), &o);
            GetWindowRect(dlg, &r);
            const qvl::Point at = qvl::CentreOrigin({o.left, o.top, o.right, o.bottom}, r.right - r.left,
                                                    r.bottom - r.top, GetSystemMetrics(SM_CXSCREEN),
                                                    GetSystemMetrics(SM_CYSCREEN));
            EXPECT_EQ(r.left, at.x);
            EXPECT_EQ(r.top, at.y);
            EXPECT_TRUE(WaitUntil([&] { return FocusOf(dlg) == GetDlgItem(dlg, kUserId); }, 3000))
                << "focus is on " << FocusOf(dlg);
            Press(dlg, IDCANCEL);
        });
        EXPECT_EQ(login_(c.owner, nullptr, userId), 0);
        d.Finish();
        EXPECT_STREQ(userId, "") << "Cancel leaves an empty text, even when nothing was typed";
    }
}

TEST_F(LoginDialog, ARightPasswordIsGrantedAndStampsOnlyTheLoginTime) {
    const std::int32_t before = Now();
    char userId[11] = "";
    Driver d([&] {
        const HWND dlg = WaitForDialog("Login");
        if (!dlg) return;
        // The fields turn typing into capitals; the stored record is in mixed case.
        SignIn(dlg, "alice", "secret1");
        EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dlg); }));
    });
    EXPECT_EQ(login_(app_.hwnd(), nullptr, userId), 1);
    d.Finish();
    EXPECT_STREQ(userId, "ALICE");
    ExpectStampedOnly(0, alice_, before);
    EXPECT_EQ(ReadUserFile(path_)[0].failedCount, 4) << "a successful login does not reset the count";
}

TEST_F(LoginDialog, FailuresAreCountedAndTheThirdEndsTheDialog) {
    char userId[11] = "";
    Driver d([&] {
        const HWND dlg = WaitForDialog("Login");
        if (!dlg) return;
        SignIn(dlg, "ALICE", "WRONG");
        ExpectFailedAttempt(dlg);
        SignIn(dlg, "NOBODY", "SECRET1");
        ExpectFailedAttempt(dlg);
        SignIn(dlg, " ALICE", "SECRET1"); // a leading blank is part of the ID
        EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dlg); })) << "the third failure must end the dialog";
    });
    const std::int32_t from = Now();
    EXPECT_EQ(login_(app_.hwnd(), nullptr, userId), 0);
    d.Finish();
    EXPECT_STREQ(userId, " ALICE") << "the ID typed at the last OK";

    const std::vector<UserRec> recs = ReadUserFile(path_);
    ASSERT_EQ(recs.size(), 2u);
    UserRec expected = alice_;
    expected.failedCount = 5; // only the wrong password counts in a record
    expected.lastFailed = recs[0].lastFailed;
    EXPECT_GE(recs[0].lastFailed, from);
    EXPECT_TRUE(SameBytes(PlainBytes(recs[0]), PlainBytes(expected)));
    EXPECT_TRUE(SameBytes(PlainBytes(recs[1]), PlainBytes(bob_)));
}

TEST_F(LoginDialog, EmptyFieldsOnlyMoveTheFocus) {
    char userId[11] = "FORMER";
    Driver d([&] {
        const HWND dlg = WaitForDialog("Login");
        if (!dlg) return;
        // Each step moves the focus away from where the last one left it.
        struct Step {
            const char* id;
            const char* password;
            int focus;
        } steps[] = {{"ALICE", "", kPassword}, {"", "", kUserId}, {"ALICE", "", kPassword}, {"", "SECRET1", kUserId}};
        for (const Step& st : steps) {
            SignIn(dlg, st.id, st.password);
            EXPECT_TRUE(WaitUntil([&] { return FocusOf(dlg) == GetDlgItem(dlg, st.focus); })) << st.focus;
        }
        // Neither counted as an attempt: two real failures still leave the dialog open.
        SignIn(dlg, "ALICE", "WRONG1");
        ExpectFailedAttempt(dlg);
        SignIn(dlg, "ALICE", "WRONG2");
        ExpectFailedAttempt(dlg);
        Press(dlg, IDCANCEL);
    });
    EXPECT_EQ(login_(app_.hwnd(), nullptr, userId), 0);
    d.Finish();
    EXPECT_EQ(ReadUserFile(path_)[0].failedCount, 6);
}

TEST_F(LoginDialog, EditingTheUserIdEmptiesThePasswordAndTypingIsLimited) {
    Driver d([&] {
        const HWND dlg = WaitForDialog("Login");
        if (!dlg) return;
        SetText(dlg, kPassword, "TYPED");
        TypeText(dlg, kUserId, "a");
        EXPECT_EQ(ControlText(dlg, kPassword), "");
        TypeText(dlg, kUserId, "bcdefghijklmnop");
        TypeText(dlg, kPassword, "qrstuvwxyz123");
        EXPECT_EQ(ControlText(dlg, kUserId), "ABCDEFGHIJ");
        EXPECT_EQ(ControlText(dlg, kPassword), "QRSTUVWXYZ");
        Press(dlg, IDCANCEL);
    });
    EXPECT_EQ(login_(app_.hwnd(), nullptr, nullptr), 0);
}

TEST_F(LoginDialog, RequiredKeysMustAllBeHeld) {
    std::string sixteen; // 16 items, each held by BOB
    for (int i = 0; i < 16; ++i) sixteen += i % 2 ? "EDIT RECORD," : "Create Database,";
    const std::string heldSeventeenth = sixteen + "Edit Record", missingSeventeenth = sixteen + "Backup";
    // clang-format off
    struct Case {
        const char* keys;
        int result;
    } cases[] = {{nullptr, 1},
                 {"Create Database, edit record", 1},
                 {"EDIT RECORD,Backup", 0},
                 {"", 0},
                 {" , ", 0},
                 {heldSeventeenth.c_str(), 1},
                 {missingSeventeenth.c_str(), 0}}; // a 17th key counts like any other
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys ? c.keys : "(null)");
        WriteUserFile(path_, {alice_, bob_});
        const std::int32_t before = Now();
        Driver d([&] {
            const HWND dlg = WaitForDialog("Login");
            if (!dlg) return;
            SignIn(dlg, "BOB", "SECRET2");
            EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dlg); })) << "a missing key ends the dialog at once";
        });
        EXPECT_EQ(login_(app_.hwnd(), c.keys, nullptr), c.result);
        d.Finish();
        if (c.result == 1) {
            ExpectStampedOnly(1, bob_, before);
        } else {
            EXPECT_TRUE(SameBytes(ReadBytes(path_), ScrambledBytes({alice_, bob_}))) << "nothing is written";
        }
    }
}

TEST_F(LoginDialog, ADuePasswordMustBeChangedBeforeAccessIsGranted) {
    const std::int32_t now = Now();
    struct Case {
        const char* what;
        std::int32_t lastChange;
        bool due;
        int answer; // in the Change Password dialog: IDOK after a valid change, or IDCANCEL
        int result;
    } cases[] = {
        {"never changed, then cancelled", 0, true, IDCANCEL, 0},
        {"older than 90 days, then changed", now - 7776000 - 60, true, IDOK, 1},
        {"a minute within 90 days", now - 7776000 + 60, false, 0, 1},
        {"changed in the future", now + 86400, false, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UserRec carol = MakeRec("CAROL", "OLDPASS");
        carol.lastChange = c.lastChange;
        WriteUserFile(path_, {alice_, carol});
        const std::int32_t before = Now();
        Driver d([&] {
            const HWND dlg = WaitForDialog("Login");
            if (!dlg) return;
            SignIn(dlg, "CAROL", "OLDPASS");
            if (!c.due) {
                EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dlg); }));
                return;
            }
            const HWND change = WaitForDialog("Change Password");
            if (!change) return;
            EXPECT_EQ(GetWindow(change, GW_OWNER), dlg) << "the change opens over the Login dialog";
            EXPECT_EQ(ControlText(change, kUserId), "CAROL") << "it changes the signed-in user's password";
            EXPECT_TRUE(GetWindowLongA(GetDlgItem(change, kUserId), GWL_STYLE) & ES_READONLY);
            EXPECT_EQ(FocusOf(change), GetDlgItem(change, 101)) << "the focus waits in the current password";
            if (c.answer == IDOK) {
                SetText(change, 101, "OLDPASS");
                SetText(change, 103, "NEWPASS");
                SetText(change, 104, "NEWPASS");
            }
            Press(change, c.answer, false);
            EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dlg); }));
        });
        EXPECT_EQ(login_(app_.hwnd(), nullptr, nullptr), c.result);
        d.Finish();
        const UserRec stored = ReadUserFile(path_)[1];
        EXPECT_GE(stored.lastLogin, before) << "a granted login is stamped even when the change is abandoned";
        EXPECT_EQ(qvl::FieldText(stored.password), c.answer == IDOK ? "NEWPASS" : "OLDPASS");
    }
}

TEST_F(LoginDialog, AForcedChangeChangesOnlyTheSignedInUsersPassword) {
    // CAROL must change her password; ALICE's is not due. In the forced change
    // the user ID field is made to show ALICE, as a pasted text could.
    struct Case {
        const char* what;
        const char* current; // typed as the current password
        int result;
        const char* carolPassword;
        std::uint16_t carolFailures;
    } cases[] = {
        {"ALICE's password typed: a failure of CAROL's, then cancelled", "SECRET1", 0, "OLDPASS", 1},
        {"CAROL's own password typed: CAROL's is changed", "OLDPASS", 1, "NEWPASS", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const UserRec carol = MakeRec("CAROL", "OLDPASS"); // never changed
        WriteUserFile(path_, {alice_, carol});
        Driver d([&] {
            const auto [dlg, change] = OpenCarolsChange();
            if (!change) return;
            SetText(change, kUserId, "ALICE");
            SetText(change, 101, c.current);
            SetText(change, 103, "NEWPASS");
            SetText(change, 104, "NEWPASS");
            Press(change, IDOK, false);
            if (c.result == 0) {
                EXPECT_TRUE(WaitUntil([&] { return ControlText(change, kUserId) == "CAROL"; }))
                    << "the failed attempt shows the signed-in user again";
                EXPECT_EQ(ControlText(change, 101), "");
                EXPECT_EQ(ControlText(change, 103), "");
                EXPECT_TRUE(WaitUntil([&] { return FocusOf(change) == GetDlgItem(change, 101); }, 3000));
                Press(change, IDCANCEL, false);
            }
            EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dlg); }));
        });
        EXPECT_EQ(login_(app_.hwnd(), nullptr, nullptr), c.result);
        d.Finish();
        const std::vector<UserRec> recs = ReadUserFile(path_);
        ASSERT_EQ(recs.size(), 2u);
        EXPECT_TRUE(SameBytes(PlainBytes(recs[0]), PlainBytes(alice_))) << "ALICE's account is untouched";
        EXPECT_EQ(qvl::FieldText(recs[1].password), c.carolPassword);
        EXPECT_EQ(recs[1].failedCount, c.carolFailures);
        EXPECT_EQ(recs[1].lastChange != 0, c.result == 1) << "CAROL's password is due until she changes it";
    }
}

TEST_F(LoginDialog, TheThirdFailureEndsTheLoginAlsoWhenItComesInTheForcedChange) {
    // CAROL's password is due. The failures before her right password and the
    // failed changes after it count together: the third ends the change and
    // the login.
    for (int atLogin : {0, 2}) {
        SCOPED_TRACE(std::to_string(atLogin) + " failures at the login");
        WriteUserFile(path_, {alice_, MakeRec("CAROL", "OLDPASS")});
        char userId[11] = "";
        Driver d([&] {
            const HWND dlg = WaitForDialog("Login");
            if (!dlg) return;
            for (int i = 0; i < atLogin; ++i) {
                SignIn(dlg, "CAROL", "WRONG");
                ExpectFailedAttempt(dlg);
            }
            SignIn(dlg, "CAROL", "OLDPASS");
            const HWND change = WaitForDialog("Change Password");
            if (!change) return;
            for (int i = atLogin; i < 3; ++i) {
                SetText(change, 101, "WRONG");
                SetText(change, 103, "NEWPASS");
                SetText(change, 104, "NEWPASS");
                Press(change, IDOK, false);
                if (i < 2) {
                    EXPECT_TRUE(WaitUntil([&] { return ControlText(change, 103).empty(); })) << "failure " << i;
                    EXPECT_TRUE(IsWindowVisible(change)) << "failure " << i << " ended the change";
                }
            }
            EXPECT_TRUE(WaitUntil([&] { return !IsWindow(change) && !IsWindow(dlg); }));
        });
        EXPECT_EQ(login_(app_.hwnd(), nullptr, userId), 0);
        d.Finish();
        EXPECT_STREQ(userId, "CAROL");
        const UserRec carol = ReadUserFile(path_)[1];
        EXPECT_EQ(carol.failedCount, 3);
        EXPECT_EQ(qvl::FieldText(carol.password), "OLDPASS");
    }
}

TEST_F(LoginDialog, TheProductIconOpensTheAboutBox) {
    Driver d([&] {
        const HWND dlg = WaitForDialog("Login");
        if (!dlg) return;
        SetText(dlg, kUserId, "ALICE");
        SetText(dlg, kPassword, "SECRET1");
        ClickClient(dlg, 2, 2); // the dialog's surface: nothing happens
        const POINT icon = ControlCentre(dlg, kIcon);
        ClickClient(dlg, icon.x, icon.y);
        const HWND about = WaitForDialog("About");
        if (!about) return;
        EXPECT_EQ(FindOwnWindows(nullptr, "About").size(), 1u);
        EXPECT_EQ(GetWindow(about, GW_OWNER), dlg);
        EXPECT_NE(ControlText(about, 120), "About Line 1");
        EXPECT_EQ(ControlText(about, 121), "Release " QVL32_VERSION_STRING);
        EXPECT_FALSE(ControlText(about, 120).empty());
        // Esc and the close box arrive as IDCANCEL, and only OK closes the box;
        // each is sent and handled before the next.
        EXPECT_TRUE(PressAndWait(about, IDCANCEL));
        EXPECT_TRUE(SendAndWait(about, WM_SYSCOMMAND, SC_CLOSE));
        const POINT own = ControlCentre(about, kIcon);
        EXPECT_TRUE(SendAndWait(about, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(own.x, own.y)))
            << "the About box's own icon opened a window";
        EXPECT_TRUE(IsWindowVisible(about));
        EXPECT_EQ(FindOwnWindows(nullptr, "About").size(), 1u) << "the About box's own icon opens nothing";
        Press(about, IDOK);
        EXPECT_EQ(ControlText(dlg, kUserId), "ALICE");
        EXPECT_EQ(ControlText(dlg, kPassword), "SECRET1");
        Press(dlg, IDOK, false);
        EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dlg); }));
    });
    EXPECT_EQ(login_(app_.hwnd(), nullptr, nullptr), 1);
}

TEST_F(LoginDialog, ADialogThatCannotBeCreatedIsReported) {
    ASSERT_TRUE(UnregisterClassA("Quorvel", lib_->module()));
    Driver d(ExpectBox("Dialog box creation failed.", BoxIcon::Error, "OK", IDOK, app_.hwnd()));
    EXPECT_EQ(login_(app_.hwnd(), nullptr, nullptr), 0);
}

TEST_F(LoginDialog, AMissingUserFileIsCreatedWithTheBootstrapAccountFirst) {
    const std::string fresh = ScratchDir() + "new.dat";
    Load(fresh);
    Driver d([&] {
        const HWND dlg = WaitForDialog("Login");
        if (!dlg) return;
        const std::vector<UserRec> recs = ReadUserFile(fresh);
        ASSERT_EQ(recs.size(), 1u);
        EXPECT_EQ(qvl::FieldText(recs[0].userId), "SUPERVISOR");
        Press(dlg, IDCANCEL);
    });
    EXPECT_EQ(login_(app_.hwnd(), nullptr, nullptr), 0);
}

TEST_F(LoginDialog, AUserFileThatCannotBeOpenedEndsTheDialog) {
    Driver d([&] {
        const HWND dlg = WaitForDialog("Login");
        if (!dlg) return;
        DeleteFileA(path_.c_str());
        SignIn(dlg, "ALICE", "SECRET1");
        ExpectUserFileError()();
        EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dlg); }));
    });
    EXPECT_EQ(login_(app_.hwnd(), nullptr, nullptr), 0);
}

TEST_F(LoginDialog, OnlyTheFirstRecordOfAUserIdCounts) {
    UserRec second = MakeRec("alice", "OTHERPW");
    WriteUserFile(path_, {alice_, second});
    Driver d([&] {
        const HWND dlg = WaitForDialog("Login");
        if (!dlg) return;
        SignIn(dlg, "ALICE", "OTHERPW");
        ExpectFailedAttempt(dlg);
        Press(dlg, IDCANCEL);
    });
    EXPECT_EQ(login_(app_.hwnd(), nullptr, nullptr), 0);
    d.Finish();
    const std::vector<UserRec> recs = ReadUserFile(path_);
    EXPECT_EQ(recs[0].failedCount, 5);
    EXPECT_TRUE(SameBytes(PlainBytes(recs[1]), PlainBytes(second)));
}

TEST(LoginOnFullDisk, ARecordThatCannotBeWrittenBackGrantsNothing) {
    const std::string fs = SmallFileSystem("login");
    if (fs.empty()) GTEST_SKIP() << "needs root to mount a small file system that can be filled";
    const std::string path = fs + "users.dat";
    UserRec last = MakeRec("LASTUSER", "GOODPASS");
    last.lastChange = Now();
    WriteUserFileWithUnallocatedRecord(path, last);
    FillDisk(fs);
    Library lib(SettingsNaming(path).c_str());
    auto login = lib.Export<PFN_QvlLogin>("QvlLogin");
    ASSERT_NE(login, nullptr);
    AppWindow app(100, 80, 600, 420);
    Driver d([&] {
        const HWND dlg = WaitForDialog("Login");
        if (!dlg) return;
        SignIn(dlg, "LASTUSER", "GOODPASS");
        ExpectUserFileError()();
        EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dlg); }));
    });
    EXPECT_EQ(login(app.hwnd(), nullptr, nullptr), 0) << "access granted on a login that was not stored";
    d.Finish();
    DeleteFileA((fs + "filler").c_str());
}

// ---------------------------------------------------------------------------
// Another program on the desktop against the Login dialog: a thread of the
// test or a process of its own sends the dialog messages and writes its
// window bytes while a user signs in. None of it may grant access, report
// another user or crash the application.
// ---------------------------------------------------------------------------

namespace {

// ALICE with her right password, OK, then Cancel: a second sign-in and an end
// of the first, at the Login dialog.
const std::vector<std::string> kAliceSignsInAndCancels = {"text:102:ALICE", "text:101:SECRET1", "command:1",
                                                          "command:2"};

class SteeredLogin : public ::testing::TestWithParam<From> {
protected:
    void SetUp() override {
        path_ = ScratchDir() + "users.dat";
        alice_ = MakeRec("ALICE", "SECRET1", {"PAYROLL"});
        alice_.lastChange = Now() - 86400;
        bob_ = MakeRec("BOB", "SECRET2", {"EDIT RECORD"});
        bob_.lastChange = Now() - 86400;
        carol_ = MakeRec("CAROL", "OLDPASS"); // never changed: due
        WriteUserFile(path_, {alice_, bob_, carol_});
        lib_.emplace(SettingsNaming(path_).c_str());
        login_ = lib_->Export<PFN_QvlLogin>("QvlLogin");
        ASSERT_NE(login_, nullptr);
    }

    UserRec Stored(std::size_t i) {
        const std::vector<UserRec> recs = ReadUserFile(path_);
        return i < recs.size() ? recs[i] : UserRec{};
    }

    // The steps are played at the Login dialog as it opens; then BOB, who
    // lacks PAYROLL, signs in to QvlLogin(..., "PAYROLL", ...). Its result.
    int BobSignsInAfter(const std::vector<std::string>& steps, char* userId) {
        Driver d([&] {
            const HWND dlg = WaitForDialog("Login");
            if (!dlg) return;
            MeddleFrom(GetParam(), dlg, steps);
            SignIn(dlg, "BOB", "SECRET2");
            EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dlg); }));
        });
        return login_(app_.hwnd(), "PAYROLL", userId);
    }

    // CAROL signs in; while her forced change is open the steps are played
    // at the Login dialog behind it; then she completes the change, which
    // stands whatever the Login dialog answers. QvlLogin's result.
    int CarolChangesDuring(const std::vector<std::string>& steps, char* userId) {
        Driver d([&] {
            const auto [dlg, change] = OpenCarolsChange();
            if (!change) return;
            MeddleFrom(GetParam(), dlg, steps);
            EXPECT_TRUE(IsWindowVisible(change));
            SetText(change, kPassword, "OLDPASS");
            SetText(change, 103, "NEWPASS");
            SetText(change, 104, "NEWPASS");
            Press(change, IDOK, false);
            EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dlg); }));
        });
        const int result = login_(app_.hwnd(), nullptr, userId);
        d.Finish();
        EXPECT_EQ(qvl::FieldText(Stored(2).password), "NEWPASS");
        return result;
    }

    std::string path_;
    UserRec alice_{}, bob_{}, carol_{};
    std::optional<Library> lib_;
    PFN_QvlLogin login_ = nullptr;
    AppWindow app_{100, 80, 600, 420};
};

} // namespace

TEST_P(SteeredLogin, ASecondSignInDuringTheForcedChangeIsNotTaken) {
    char userId[11] = "";
    EXPECT_EQ(CarolChangesDuring(kAliceSignsInAndCancels, userId), 1);
    EXPECT_STREQ(userId, "CAROL");
    EXPECT_TRUE(SameBytes(PlainBytes(Stored(0)), PlainBytes(alice_))) << "ALICE's sign-in was handled";
}

TEST_P(SteeredLogin, ASecondSignInWhileTheLockedBoxWaitsIsNotTaken) {
    char userId[11] = "";
    Driver d([&] {
        const HWND dlg = WaitForDialog("Login");
        if (!dlg) return;
        FileHolder holder(path_, 60000);
        SignIn(dlg, "BOB", "SECRET2");
        const MessageBoxInfo box = WaitForMessageBox();
        EXPECT_EQ(box.text, "User file is locked.");
        EXPECT_EQ(box.owner, nullptr) << "the Login dialog stays enabled behind the box";
        MeddleFrom(GetParam(), dlg, kAliceSignsInAndCancels);
        holder.Kill();
        if (box.hwnd) Press(box.hwnd, IDRETRY);
        EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dlg); }));
    });
    const std::int32_t before = Now();
    EXPECT_EQ(login_(app_.hwnd(), nullptr, userId), 1);
    d.Finish();
    EXPECT_STREQ(userId, "BOB");
    EXPECT_TRUE(SameBytes(PlainBytes(Stored(0)), PlainBytes(alice_))) << "ALICE's sign-in was handled";
    EXPECT_GE(Stored(1).lastLogin, before);
}

TEST_P(SteeredLogin, AnInitDialogSentAgainChangesNothing) {
    // Pointed at zero bytes, the block would have no required keys; at an
    // address that is not mapped, reading it would crash the application.
    for (const std::string& block : {Number(ZeroBlock()), std::to_string(kUnmappedAddress)}) {
        SCOPED_TRACE(block);
        char userId[11] = "FORMER";
        EXPECT_EQ(BobSignsInAfter({"initdialog:" + block}, userId), 0) << "BOB does not hold PAYROLL";
        EXPECT_STREQ(userId, "BOB");
        EXPECT_TRUE(SameBytes(ReadBytes(path_), ScrambledBytes({alice_, bob_, carol_})));
    }
}

TEST_P(SteeredLogin, AChangedSlotEndsTheDialogWithoutAccess) {
    const std::string zeros = "slot:" + Number(ZeroBlock());
    char userId[11] = "FORMER";
    EXPECT_EQ(BobSignsInAfter({zeros}, userId), 0);
    EXPECT_STREQ(userId, "FORMER") << "the dialog ended before the OK";
    EXPECT_TRUE(SameBytes(ReadBytes(path_), ScrambledBytes({alice_, bob_, carol_})));

    EXPECT_EQ(CarolChangesDuring({zeros}, userId), 0) << "changed during the forced change";
    EXPECT_STREQ(userId, "CAROL");
}

INSTANTIATE_TEST_SUITE_P(From, SteeredLogin, ::testing::Values(From::Thread, From::Process),
                         [](const ::testing::TestParamInfo<From>& p) {
                             return p.param == From::Thread ? "AnotherThread" : "AnotherProcess";
                         });
