// The User Maintenance window and its account dialogs, through QvlUserMaint
// of the built DLL: a fixture administrator signs in, the driver presses the
// buttons, answers the questions and picks list entries, and the user file is
// read back byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>

#include "qvl32.h"
#include "support/driver.h"
#include "support/files.h"
#include "support/library.h"
#include "support/meddle.h"
#include "support/processes.h"
#include "support/records.h"
#include "testpaths.h"
#include "userstore/accounts.h"
#include "userstore/keylist.h"

using namespace qvltest;
using qvl::UserRec;

namespace {

constexpr int kUserId = 102, kZero = 105, kLastLogin = 106, kLastChange = 107, kLastFailed = 108, kFailedSince = 109,
              kFailedCount = 110, kUserList = 111, kLoad = 112, kDelete = 113, kNew = 114, kKeys = 115, kAdd = 116,
              kRemove = 117, kKey = 118;

std::int32_t Now() { return static_cast<std::int32_t>(std::time(nullptr)); }

std::vector<std::string> ListItems(HWND dlg, int id) {
    const HWND list = GetDlgItem(dlg, id);
    std::vector<std::string> items;
    const LRESULT n = SendMessageA(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
        char text[64] = "";
        SendMessageA(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
        items.push_back(text);
    }
    return items;
}

int Selected(HWND dlg, int id) { return static_cast<int>(SendDlgItemMessageA(dlg, id, LB_GETCURSEL, 0, 0)); }

bool Enabled(HWND dlg, int id) { return IsWindowEnabled(GetDlgItem(dlg, id)) != 0; }

// Which of Delete, Zero, Add... and Remove are enabled, as "DZAR" with "-" for off.
std::string Commands(HWND dlg) {
    std::string s;
    s += Enabled(dlg, kDelete) ? 'D' : '-';
    s += Enabled(dlg, kZero) ? 'Z' : '-';
    s += Enabled(dlg, kAdd) ? 'A' : '-';
    s += Enabled(dlg, kRemove) ? 'R' : '-';
    return s;
}

// Answers the next message box after checking its text and kind.
void Answer(const char* text, BoxIcon icon, const char* buttons, int press, HWND owner) {
    ExpectBox(text, icon, buttons, press, owner)();
}

class UserMaintenance : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = ScratchDir() + "users.dat";
        const std::int32_t now = Now();
        admin_ = MakeRec("ADMIN", "ADMINPW", {"USER MAINTENANCE"});
        admin_.lastChange = now - 3600;
        alice_ = MakeRec("ALICE", "ALICEPW", {"", "Edit Record", "", "Backup"});
        alice_.lastLogin = now - 7200;
        alice_.lastChange = now - 86400;
        alice_.lastFailed = now - 600;
        alice_.failedCount = 3;
        bob_ = MakeRec("bob", "BOBPW", {"EDIT RECORD", "Restore"});
        full_ = MakeRec("FULL", "FULLPW");
        for (int i = 0; i < 16; ++i) qvl::SetField(full_.keys[i], ("KEY " + std::to_string(i)).c_str());
        WriteUserFile(path_, {admin_, alice_, bob_, full_});
        lib_.emplace(SettingsNaming(path_).c_str());
        userMaint_ = lib_->Export<PFN_QvlUserMaint>("QvlUserMaint");
        ASSERT_NE(userMaint_, nullptr);
    }

    // Signs the administrator in and waits for the window.
    HWND SignInAndOpen() {
        const HWND login = WaitForDialog("Login");
        if (!login) return nullptr;
        SetText(login, kUserId, "ADMIN");
        SetText(login, 101, "ADMINPW");
        Press(login, IDOK, false);
        return WaitForDialog("User Maintenance");
    }

    // Load... then OK on the entry (or a double-click on it).
    void Load(HWND win, const char* id, bool doubleClick = false) {
        Press(win, kLoad, false);
        const HWND dlg = WaitForDialog("Load User");
        if (!dlg) return;
        Pick(dlg, kUserList, id);
        if (doubleClick)
            Pick(dlg, kUserList, id, LBN_DBLCLK);
        else
            Press(dlg, IDOK, false);
        EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dlg); }));
        EXPECT_TRUE(WaitUntil([&] { return lstrcmpiA(ControlText(win, kUserId).c_str(), id) == 0; })) << id;
    }

    // Runs a session of the window: `script` gets the window; Close ends it.
    void Session(const std::function<void(HWND)>& script, int expected = 1) {
        Driver d([&] {
            const HWND win = SignInAndOpen();
            if (!win) return;
            script(win);
            if (IsWindow(win)) Press(win, IDCANCEL);
        });
        EXPECT_EQ(userMaint_(app_.hwnd(), nullptr), expected);
    }

    UserRec Stored(std::size_t i) {
        const std::vector<UserRec> recs = ReadUserFile(path_);
        return i < recs.size() ? recs[i] : UserRec{};
    }

    std::string path_;
    UserRec admin_{}, alice_{}, bob_{}, full_{};
    std::optional<Library> lib_;
    PFN_QvlUserMaint userMaint_ = nullptr;
    AppWindow app_{60, 40, 800, 600};
};

} // namespace

TEST_F(UserMaintenance, OpensWithNoUserAndTheFocusInNew) {
    Session([&](HWND win) {
        EXPECT_EQ(GetWindow(win, GW_OWNER), app_.hwnd());
        for (int id : {kUserId, kLastLogin, kLastChange, kLastFailed, kFailedSince})
            EXPECT_EQ(ControlText(win, id), "");
        EXPECT_EQ(ControlText(win, kFailedCount), "0");
        EXPECT_TRUE(ListItems(win, kKeys).empty());
        EXPECT_EQ(Commands(win), "----");
        EXPECT_TRUE(Enabled(win, kNew) && Enabled(win, kLoad) && Enabled(win, IDCANCEL));
        EXPECT_TRUE(WaitUntil([&] { return FocusOf(win) == GetDlgItem(win, kNew); }, 3000));
    });
}

TEST_F(UserMaintenance, OnlyAHolderOfTheKeyGetsIn) {
    char userId[11] = "";
    Driver d([&] {
        const HWND login = WaitForDialog("Login");
        if (!login) return;
        SetText(login, kUserId, "ALICE");
        SetText(login, 101, "ALICEPW");
        Press(login, IDOK, false);
        Answer("Access to User Maintenance denied.", BoxIcon::Warning, "OK", IDOK, app_.hwnd());
    });
    EXPECT_EQ(userMaint_(app_.hwnd(), userId), 0);
    d.Finish();
    EXPECT_STREQ(userId, "ALICE") << "the buffer goes to the login unchanged";
    EXPECT_TRUE(SameBytes(PlainBytes(Stored(1)), PlainBytes(alice_))) << "a login short of a key writes nothing";
}

TEST_F(UserMaintenance, LoadShowsTheAccountAndSetsTheCommands) {
    Session([&](HWND win) {
        Press(win, kLoad, false);
        const HWND dlg = WaitForDialog("Load User");
        if (!dlg) return;
        EXPECT_EQ(GetWindow(dlg, GW_OWNER), win);
        EXPECT_EQ(ListItems(dlg, kUserList), (std::vector<std::string>{"ADMIN", "ALICE", "bob", "FULL"}));
        EXPECT_EQ(Selected(dlg, kUserList), 0);
        Press(dlg, IDCANCEL);
        EXPECT_EQ(ControlText(win, kUserId), "") << "Cancel loads nothing";

        struct Case {
            const char* id;
            bool doubleClick;
            std::string commands;
            std::vector<std::string> keys;
        } cases[] = {
            {"ALICE", false, "DZAR", {"Backup", "Edit Record"}},
            {"bob", true, "D-AR", {"EDIT RECORD", "Restore"}},
            {"FULL", false, "D--R", {}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.id);
            Load(win, c.id, c.doubleClick);
            EXPECT_EQ(Commands(win), c.commands);
            if (!c.keys.empty()) {
                EXPECT_EQ(ListItems(win, kKeys), c.keys) << "sorted, whatever the slots";
            }
            EXPECT_EQ(Selected(win, kKeys), 0);
        }
        EXPECT_EQ(ListItems(win, kKeys).size(), 16u);
        Load(win, "ALICE");
        EXPECT_EQ(ControlText(win, kFailedCount), "3");
        EXPECT_EQ(ControlText(win, kFailedSince), "") << "a time of 0 shows as nothing";
        for (int id : {kLastLogin, kLastChange, kLastFailed}) {
            const std::string text = ControlText(win, id);
            EXPECT_EQ(text.size(), 25u) << "field " << id << ": " << text;
        }
    });
}

TEST_F(UserMaintenance, ZeroStoresTheCountAndKeepsAnotherProcessesChange) {
    const std::int32_t before = Now();
    Session([&](HWND win) {
        Load(win, "ALICE");
        // Meanwhile another process changes Alice's password and failure count.
        ASSERT_EQ(RunPeer(path_, "ALICE", "password", "CHANGED"), 0);
        Press(win, kZero, false);
        Confirm("Zero failed logins?", win, IDNO);
        EXPECT_EQ(ControlText(win, kFailedCount), "3") << "No changes nothing";
        Press(win, kZero, false);
        Confirm("Zero failed logins?", win);
        EXPECT_TRUE(WaitUntil([&] { return ControlText(win, kFailedCount) == "0"; }));
        EXPECT_FALSE(ControlText(win, kFailedSince).empty());
        EXPECT_EQ(Commands(win), "D-AR");
    });
    const UserRec stored = Stored(1);
    UserRec expected = alice_;
    qvl::SetField(expected.password, "CHANGED");
    expected.failedCount = 0;
    EXPECT_GE(stored.failedSince, before);
    expected.failedSince = stored.failedSince;
    EXPECT_TRUE(SameBytes(PlainBytes(stored), PlainBytes(expected)));
}

TEST_F(UserMaintenance, DeleteMovesTheLaterAccountsDown) {
    Session([&](HWND win) {
        Load(win, "ADMIN");
        Press(win, kDelete, false);
        Answer("Users with USER MAINTENANCE key cannot be deleted.", BoxIcon::Warning, "OK", IDOK, win);
        Load(win, "ALICE");
        Press(win, kDelete, false);
        Confirm("Delete user?", win, IDNO);
        EXPECT_EQ(ReadUserFile(path_).size(), 4u);
        Press(win, kDelete, false);
        Confirm("Delete user?", win);
        EXPECT_TRUE(WaitUntil([&] { return ControlText(win, kUserId).empty(); }));
        EXPECT_EQ(Commands(win), "----");
        EXPECT_TRUE(WaitUntil([&] { return FocusOf(win) == GetDlgItem(win, kNew); }, 3000));
    });
    EXPECT_TRUE(SameBytes(ReadBytes(path_), ScrambledBytes({Stored(0), bob_, full_})));
    EXPECT_EQ(qvl::FieldText(Stored(0).userId), "ADMIN");
}

TEST_F(UserMaintenance, RemoveEmptiesTheSlotAndAddReusesIt) {
    Session([&](HWND win) {
        Load(win, "ALICE");
        Pick(win, kKeys, "Backup");
        Press(win, kRemove, false);
        Confirm("Remove key?", win);
        EXPECT_TRUE(WaitUntil([&] { return ListItems(win, kKeys) == std::vector<std::string>{"Edit Record"}; }));
        // A double-click does what Remove does: here the answer is No.
        Pick(win, kKeys, "Edit Record", LBN_DBLCLK);
        Confirm("Remove key?", win, IDNO);

        Press(win, kAdd, false);
        const HWND add = WaitForDialog("Add Key");
        if (!add) return;
        EXPECT_EQ(GetWindow(add, GW_OWNER), win);
        // Each key held by any account once, whatever its case.
        const std::vector<std::string> quick = ListItems(add, kKeys);
        EXPECT_EQ(std::count_if(quick.begin(), quick.end(),
                                [](const std::string& k) { return lstrcmpiA(k.c_str(), "EDIT RECORD") == 0; }),
                  1);
        EXPECT_EQ(quick.size(), 1u + 1 + 1 + 16) << "USER MAINTENANCE, Edit Record, Restore, 16 keys; Backup is gone";
        EXPECT_EQ(Selected(add, kKeys), LB_ERR);
        EXPECT_FALSE(Enabled(add, IDOK));
        Pick(add, kKeys, "EDIT RECORD");
        EXPECT_EQ(ControlText(add, kKey), "EDIT RECORD");
        EXPECT_TRUE(Enabled(add, IDOK));
        Press(add, IDOK, false);
        Answer("User already has the specified key.", BoxIcon::Warning, "OK", IDOK, add);
        EXPECT_EQ(ControlText(add, kKey), "EDIT RECORD") << "the fields stay as they are";
        SetText(add, kKey, "  AB  ");
        EXPECT_FALSE(Enabled(add, IDOK));
        SetText(add, kKey, "  new key  ");
        EXPECT_TRUE(Enabled(add, IDOK));
        Press(add, IDOK, false);
        EXPECT_TRUE(WaitUntil([&] { return !IsWindow(add); }));
        EXPECT_TRUE(WaitUntil([&] { return ListItems(win, kKeys).size() == 2; }));
    });
    UserRec expected = alice_;
    qvl::SetField(expected.keys[0], "NEW KEY"); // the lowest empty slot; Backup's slot 3 stays empty
    expected.keys[3][0] = '\0';
    EXPECT_TRUE(SameBytes(PlainBytes(Stored(1)), PlainBytes(expected)));
}

TEST_F(UserMaintenance, AddKeepsAKeyAnotherAdministratorAdded) {
    Session([&](HWND win) {
        Load(win, "BOB");
        ASSERT_EQ(RunPeer(path_, "BOB", "addkey", "FROM ELSEWHERE"), 0);
        Press(win, kAdd, false);
        const HWND add = WaitForDialog("Add Key");
        if (!add) return;
        // A double-click (its first click selects) adds at once.
        Pick(add, kKeys, "USER MAINTENANCE");
        Pick(add, kKeys, "USER MAINTENANCE", LBN_DBLCLK);
        Answer("User now has access to User Maintenance.", BoxIcon::Information, "OK", IDOK, add);
        EXPECT_TRUE(WaitUntil([&] { return ListItems(win, kKeys).size() == 4; }))
            << "the window shows the record as stored";
    });
    UserRec expected = bob_;
    qvl::SetField(expected.keys[2], "FROM ELSEWHERE");
    qvl::SetField(expected.keys[3], "USER MAINTENANCE");
    EXPECT_TRUE(SameBytes(PlainBytes(Stored(2)), PlainBytes(expected)));
}

TEST_F(UserMaintenance, TheLastMaintenanceKeyStays) {
    Session([&](HWND win) {
        Load(win, "ADMIN");
        Pick(win, kKeys, "USER MAINTENANCE");
        Press(win, kRemove, false);
        Answer("Cannot remove last remaining USER MAINTENANCE key.", BoxIcon::Warning, "OK", IDOK, win);
        // With a second holder it may go, the operator's own included.
        ASSERT_EQ(RunPeer(path_, "ALICE", "addkey", "User Maintenance"), 0);
        Press(win, kRemove, false);
        Confirm("Remove key?", win);
        EXPECT_TRUE(WaitUntil([&] { return ListItems(win, kKeys).empty(); }));
        EXPECT_EQ(Commands(win), "D-A-");
    });
    EXPECT_EQ(Stored(0).keys[0][0], '\0');
}

TEST_F(UserMaintenance, NewUserCreatesAnAccountWithItsIdAsPassword) {
    Session([&](HWND win) {
        Press(win, kNew, false);
        HWND dlg = WaitForDialog("New User");
        if (!dlg) return;
        EXPECT_EQ(GetWindow(dlg, GW_OWNER), win);
        struct Step {
            const char* text;
            bool ok;
        } steps[] = {{"", false}, {"AB", false}, {"  AB  ", false}, {"ABC", true}, {"  ALICE ", true}};
        for (const Step& s : steps) {
            SetText(dlg, kUserId, s.text);
            EXPECT_EQ(Enabled(dlg, IDOK), s.ok) << "\"" << s.text << "\"";
        }
        Press(dlg, IDOK, false);
        Answer("User ID already used.", BoxIcon::Warning, "OK", IDOK, dlg);
        EXPECT_EQ(ControlText(dlg, kUserId), "");
        EXPECT_FALSE(Enabled(dlg, IDOK));
        SetText(dlg, kUserId, "  carl  ");
        Press(dlg, IDOK, false);
        EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dlg); }));
        EXPECT_TRUE(WaitUntil([&] { return ControlText(win, kUserId) == "CARL"; }));
        EXPECT_EQ(Commands(win), "D-A-");
        EXPECT_EQ(ControlText(win, kFailedCount), "0");
        for (int id : {kLastLogin, kLastChange, kLastFailed, kFailedSince}) EXPECT_EQ(ControlText(win, id), "");
    });
    EXPECT_TRUE(SameBytes(ReadBytes(path_), ScrambledBytes({Stored(0), alice_, bob_, full_, MakeRec("CARL", "CARL")})));
    EXPECT_EQ(qvl::FieldText(Stored(0).userId), "ADMIN");
}

TEST_F(UserMaintenance, EnterRunsNewAndEscapeCloses) {
    Session([&](HWND win) {
        // Enter in a dialog is the default button's command.
        PostMessageA(win, WM_COMMAND, MAKEWPARAM(SendMessageA(win, DM_GETDEFID, 0, 0) & 0xFFFF, BN_CLICKED), 0);
        const HWND dlg = WaitForDialog("New User");
        if (dlg) Press(dlg, IDCANCEL);
        PostMessageA(win, WM_SYSCOMMAND, SC_CLOSE, 0);
        EXPECT_TRUE(WaitUntil([&] { return !IsWindow(win); }));
    });
}

TEST_F(UserMaintenance, ChangesToAUserWhoIsGoneAreShownButNotStored) {
    Session([&](HWND win) {
        Load(win, "ALICE");
        WriteUserFile(path_, {Stored(0), bob_}); // meanwhile Alice left the file
        const std::string before = ReadBytes(path_);
        Press(win, kZero, false);
        Confirm("Zero failed logins?", win);
        EXPECT_TRUE(WaitUntil([&] { return ControlText(win, kFailedCount) == "0"; }));
        Press(win, kDelete, false);
        Confirm("Delete user?", win);
        // A delete of a user who is gone changes nothing: once the window has
        // handled a message sent after the answer, nothing has.
        EXPECT_TRUE(SendAndWait(win, WM_NULL));
        EXPECT_EQ(ControlText(win, kUserId), "ALICE");
        EXPECT_TRUE(SameBytes(ReadBytes(path_), before));
    });
}

TEST_F(UserMaintenance, LoadUserOnAnEmptyListOnlyCancels) {
    Session([&](HWND win) {
        Press(win, kLoad, false);
        const HWND dlg = WaitForDialog("Load User");
        if (!dlg) return;
        SendDlgItemMessageA(dlg, kUserList, LB_RESETCONTENT, 0, 0); // as if the file had held no account
        EXPECT_TRUE(PressAndWait(dlg, IDOK));
        EXPECT_TRUE(IsWindowVisible(dlg)) << "OK without a selection does nothing";
        Press(dlg, IDCANCEL);
        EXPECT_EQ(ControlText(win, kUserId), "");
    });
}

TEST(UserMaintenanceOnFullDisk, ANewUserThatCannotBeStoredIsNotCreated) {
    const std::string fs = SmallFileSystem("newuser");
    if (fs.empty()) GTEST_SKIP() << "needs root to mount a small file system that can be filled";
    const std::string path = fs + "users.dat";
    // The new account, and its change's journal, need room the full disk
    // no longer has.
    std::vector<UserRec> recs;
    UserRec admin = MakeRec("ADMIN", "ADMINPW", {"USER MAINTENANCE"});
    admin.lastChange = Now();
    recs.push_back(admin);
    for (int i = 1; i < 10; ++i) recs.push_back(MakeRec(("USER" + std::to_string(i)).c_str(), "PW"));
    WriteUserFile(path, recs);
    Library lib(SettingsNaming(path).c_str());
    auto userMaint = lib.Export<PFN_QvlUserMaint>("QvlUserMaint");
    ASSERT_NE(userMaint, nullptr);
    AppWindow app(60, 40, 800, 600);
    Driver d([&] {
        const HWND login = WaitForDialog("Login");
        if (!login) return;
        SetText(login, kUserId, "ADMIN");
        SetText(login, 101, "ADMINPW");
        Press(login, IDOK, false);
        const HWND win = WaitForDialog("User Maintenance");
        if (!win) return;
        // Full only now: the sign-in's own change needed room too.
        FillDisk(fs);
        Press(win, kNew, false);
        const HWND dlg = WaitForDialog("New User");
        if (!dlg) return;
        SetText(dlg, kUserId, "NEWONE");
        Press(dlg, IDOK, false);
        ExpectUserFileError()();
        EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dlg); }));
        EXPECT_EQ(ControlText(win, kUserId), "") << "no account is shown as created";
        Press(win, IDCANCEL);
    });
    EXPECT_EQ(userMaint(app.hwnd(), nullptr), 1);
    d.Finish();
    DeleteFileA((fs + "filler").c_str());
    EXPECT_EQ(ReadUserFile(path).size(), 10u);
}

TEST_F(UserMaintenance, AnOkSentWhileItIsDisabledCreatesAndAddsNothing) {
    // The command of OK, as if the disabled button had been pressed, for each
    // text that leaves OK disabled: the dialog stays and does nothing.
    auto okIgnored = [](HWND dlg, int field, std::initializer_list<const char*> texts) {
        for (const char* text : texts) {
            SetText(dlg, field, text);
            ASSERT_FALSE(Enabled(dlg, IDOK)) << "\"" << text << "\"";
            EXPECT_TRUE(PressAndWait(dlg, IDOK)) << "\"" << text << "\"";
            EXPECT_TRUE(IsWindowVisible(dlg)) << "\"" << text << "\"";
        }
        Press(dlg, IDCANCEL);
    };
    Session([&](HWND win) {
        Press(win, kNew, false);
        const HWND dlg = WaitForDialog("New User");
        if (!dlg) return;
        okIgnored(dlg, kUserId, {"", "AB", "  AB  "});

        Load(win, "ALICE");
        Press(win, kAdd, false);
        const HWND add = WaitForDialog("Add Key");
        if (!add) return;
        okIgnored(add, kKey, {"", "X", "  XY  "});
        EXPECT_EQ(ListItems(win, kKeys), (std::vector<std::string>{"Backup", "Edit Record"}));
    });
    // The administrator's sign-in changed the first record; nothing else changed.
    EXPECT_TRUE(SameBytes(ReadBytes(path_), ScrambledBytes({Stored(0), alice_, bob_, full_})));
}

TEST_F(UserMaintenance, ACommandSentWhileAQuestionWaitsIsNotTaken) {
    // While "Delete user?" waits for an answer about BOB, Load..., New... and
    // Delete come from outside: were one taken, the answer could delete
    // whoever it loaded.
    std::vector<std::string> commands;
    for (int id : {kLoad, kNew, kDelete}) commands.push_back("command:" + std::to_string(id));
    for (From from : {From::Thread, From::Process}) {
        SCOPED_TRACE(::testing::PrintToString(from));
        WriteUserFile(path_, {admin_, alice_, bob_, full_});
        Session([&](HWND win) {
            Load(win, "BOB");
            Press(win, kDelete, false);
            const MessageBoxInfo box = WaitForMessageBox();
            EXPECT_EQ(box.text, "Delete user?");
            MeddleFrom(from, win, commands);
            EXPECT_TRUE(FindOwnWindows(nullptr, "Load User").empty());
            EXPECT_TRUE(FindOwnWindows(nullptr, "New User").empty());
            EXPECT_EQ(FindOwnWindows("#32770", "Quorvel").size(), 1u) << "a second question came";
            if (box.hwnd) Press(box.hwnd, IDYES);
            EXPECT_TRUE(WaitUntil([&] { return ControlText(win, kUserId).empty(); }));
        });
        EXPECT_TRUE(SameBytes(ReadBytes(path_), ScrambledBytes({Stored(0), alice_, full_})));
    }
}

TEST_F(UserMaintenance, AnInitDialogSentAgainChangesNothing) {
    // Pointed at an address that is not mapped, the window or New User would
    // crash the application as they start on the working record.
    const std::string unmapped = "initdialog:" + std::to_string(kUnmappedAddress);
    for (From from : {From::Thread, From::Process}) {
        SCOPED_TRACE(::testing::PrintToString(from));
        WriteUserFile(path_, {admin_, alice_, bob_, full_});
        Session([&](HWND win) {
            MeddleFrom(from, win, {unmapped});
            Load(win, "ALICE");
            Press(win, kNew, false);
            const HWND dlg = WaitForDialog("New User");
            if (!dlg) return;
            MeddleFrom(from, dlg, {unmapped});
            SetText(dlg, kUserId, "NEWONE");
            Press(dlg, IDOK, false);
            EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dlg); }));
            EXPECT_TRUE(WaitUntil([&] { return ControlText(win, kUserId) == "NEWONE"; }));
        });
        EXPECT_EQ(ReadUserFile(path_).size(), 5u);
    }
}

TEST_F(UserMaintenance, AChangedSlotClosesTheDialogWithNothingMoreDone) {
    // Pointed at zero bytes, New User would store the new account in a block
    // of the intruder's choosing, and the window would go on without its own.
    const std::string zeros = "slot:" + Number(ZeroBlock());
    for (From from : {From::Thread, From::Process}) {
        SCOPED_TRACE(::testing::PrintToString(from));
        WriteUserFile(path_, {admin_, alice_, bob_, full_});
        Session(
            [&](HWND win) {
                Press(win, kNew, false);
                const HWND dlg = WaitForDialog("New User");
                if (!dlg) return;
                MeddleFrom(from, dlg, {zeros});
                SetText(dlg, kUserId, "NEWONE"); // the first message after the write ends it
                Press(dlg, IDOK, false);
                EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dlg); }));
                EXPECT_TRUE(IsWindowVisible(win)) << "the window itself goes on";
                MeddleFrom(from, win, {zeros});
                Press(win, kLoad, false); // it ends the window, and Load User never opens
                EXPECT_TRUE(WaitUntil([&] { return !IsWindow(win); }));
            },
            0);
        EXPECT_EQ(ReadUserFile(path_).size(), 4u) << "an account was created";
    }
}

namespace {

// A second administrator, in a process of its own, storing its steps through
// the library's store ("remove:ID:KEY", "delete:ID", "add:ID:KEY"); returns
// what it printed, one line per step.
std::string OtherAdministrator(const std::string& path, const std::vector<std::string>& steps) {
    std::string cmd = std::string("\"") + kOtherAdminPath + "\" \"" + path + "\"";
    for (const std::string& step : steps) cmd += " \"" + step + "\"";
    Child other(cmd);
    EXPECT_EQ(other.Wait(), 0) << other.Output();
    return other.Output();
}

// The accounts that hold USER MAINTENANCE, their IDs in capitals.
std::vector<std::string> Holders(const std::vector<UserRec>& recs) {
    qvl::AccountSieve sieve;
    std::vector<std::string> holders;
    for (const UserRec& r : recs) {
        if (!sieve.IsAccount(r) || qvl::FindKeySlot(r, qvl::kMaintenanceKey) < 0) continue;
        std::string id(qvl::FieldText(r.userId));
        for (char& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        holders.push_back(id);
    }
    return holders;
}

} // namespace

TEST_F(UserMaintenance, ARemovalIsRefusedWhenTheOtherHolderLostTheKeyMeanwhile) {
    UserRec alice = alice_;
    qvl::SetField(alice.keys[0], "USER MAINTENANCE");
    WriteUserFile(path_, {admin_, alice, bob_});
    Session([&](HWND win) {
        // The operator gives up his own key while ALICE holds it too.
        Load(win, "ADMIN");
        Pick(win, kKeys, "USER MAINTENANCE");
        Press(win, kRemove, false);
        // ALICE still holds the key, so the question comes; while it waits,
        // the other administrator takes ALICE's key away.
        const MessageBoxInfo box = WaitForMessageBox();
        EXPECT_EQ(box.text, "Remove key?");
        EXPECT_EQ(OtherAdministrator(path_, {"remove:ALICE:USER MAINTENANCE"}), "stored\n");
        if (box.hwnd) Press(box.hwnd, IDYES);
        Answer("Cannot remove last remaining USER MAINTENANCE key.", BoxIcon::Warning, "OK", IDOK, win);
        EXPECT_EQ(ListItems(win, kKeys), std::vector<std::string>{"USER MAINTENANCE"});
    });
    EXPECT_EQ(Holders(ReadUserFile(path_)), std::vector<std::string>{"ADMIN"});
}

TEST_F(UserMaintenance, ADeleteIsRefusedWhenTheUserGotTheKeyMeanwhile) {
    Session([&](HWND win) {
        Load(win, "BOB");
        Press(win, kDelete, false);
        const MessageBoxInfo box = WaitForMessageBox();
        EXPECT_EQ(box.text, "Delete user?");
        EXPECT_EQ(OtherAdministrator(path_, {"add:BOB:USER MAINTENANCE"}), "stored\n");
        if (box.hwnd) Press(box.hwnd, IDYES);
        Answer("Users with USER MAINTENANCE key cannot be deleted.", BoxIcon::Warning, "OK", IDOK, win);
        EXPECT_EQ(ControlText(win, kUserId), "bob");
    });
    EXPECT_EQ(Holders(ReadUserFile(path_)), (std::vector<std::string>{"ADMIN", "BOB"}));
    EXPECT_EQ(ReadUserFile(path_).size(), 4u);
}

TEST_F(UserMaintenance, AnOperatorWhoLostTheRightChangesNothingMoreAndTheWindowCloses) {
    // While the window is open another administrator takes the operator's key
    // away, or the operator's account; the next change finds it under its own
    // open, is refused, and the window closes.
    const UserRec helper = MakeRec("HELPER", "PW", {"USER MAINTENANCE"}); // so that ADMIN's key may go
    struct Lost {
        const char* what;
        std::vector<std::string> steps;
        const char* said;
    } losses[] = {
        {"key removed", {"remove:ADMIN:USER MAINTENANCE"}, "stored\n"},
        {"account deleted", {"remove:ADMIN:USER MAINTENANCE", "delete:ADMIN"}, "stored\ndeleted\n"},
    };
    struct Change {
        const char* what;
        std::function<HWND(HWND)> start; // presses it; the window that owns the warning
    } changes[] = {
        {"Zero",
         [&](HWND win) {
             Press(win, kZero, false);
             Confirm("Zero failed logins?", win);
             return win;
         }},
        {"Delete",
         [&](HWND win) {
             Press(win, kDelete, false);
             Confirm("Delete user?", win);
             return win;
         }},
        {"Remove",
         [&](HWND win) {
             Pick(win, kKeys, "Backup");
             Press(win, kRemove, false);
             Confirm("Remove key?", win);
             return win;
         }},
        {"Add",
         [&](HWND win) {
             Press(win, kAdd, false);
             const HWND add = WaitForDialog("Add Key");
             SetText(add, kKey, "NEW KEY");
             Press(add, IDOK);
             return win;
         }},
        {"New User",
         [&](HWND win) {
             Press(win, kNew, false);
             const HWND dlg = WaitForDialog("New User");
             SetText(dlg, kUserId, "NEWONE");
             Press(dlg, IDOK, false);
             return dlg;
         }},
    };
    for (const Lost& l : losses) {
        for (const Change& c : changes) {
            SCOPED_TRACE(std::string(l.what) + ", " + c.what);
            WriteUserFile(path_, {admin_, alice_, bob_, full_, helper});
            std::string after;
            Session([&](HWND win) {
                Load(win, "ALICE");
                EXPECT_EQ(OtherAdministrator(path_, l.steps), l.said);
                after = ReadBytes(path_);
                const HWND owner = c.start(win);
                Answer("Access to User Maintenance has been withdrawn. Nothing was changed.", BoxIcon::Warning, "OK",
                       IDOK, owner);
                EXPECT_TRUE(WaitUntil([&] { return !IsWindow(win); })) << "the window stays open";
            });
            EXPECT_TRUE(SameBytes(ReadBytes(path_), after)) << "nothing more was changed";
        }
    }
}

TEST_F(UserMaintenance, TwoAdministratorsAtOnceNeverLeaveTheKeyWithNobody) {
    // Two processes delete accounts and add and remove the key among the same
    // accounts at random, at the same time; each checks after every step of
    // its own that somebody still holds the key.
    std::vector<UserRec> recs;
    for (const char* id : {"ONE", "TWO", "THREE", "FOUR"}) recs.push_back(MakeRec(id, "PW"));
    for (std::size_t i = 0; i < 2; ++i) qvl::SetField(recs[i].keys[0], "USER MAINTENANCE"); // ONE and TWO
    std::string steps;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        WriteUserFile(path_, recs);
        auto start = [&](int seed) {
            return std::make_unique<Child>(std::string("\"") + kOtherAdminPath + "\" \"" + path_ +
                                           "\" random:" + std::to_string(seed) + ":60:ONE,TWO,THREE,FOUR");
        };
        const auto first = start(round * 2 + 1), second = start(round * 2 + 2);
        EXPECT_EQ(first->Wait(), 0) << first->Output();
        EXPECT_EQ(second->Wait(), 0) << second->Output();
        EXPECT_FALSE(Holders(ReadUserFile(path_)).empty());
        steps += first->Output() + second->Output();
    }
    EXPECT_NE(steps.find("last holder"), std::string::npos) << "the rule was never put to the test:\n" << steps;
}
