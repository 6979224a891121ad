// Pilotex end to end: the built program runs as a process of its own beside
// the built library and is driven from here as a person would drive it. Its
// menus are read from inside it by the menu probe (menuprobe.h); windows,
// texts and geometry are read across the process boundary.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "demo/menuprobe.h"
#include "demo/resource.h"
#include "support/driver.h"
#include "support/files.h"
#include "support/library.h"
#include "support/records.h"
#include "testpaths.h"

using namespace qvltest;

namespace {

constexpr int kPasswordField = 101, kUserIdField = 102;
constexpr int kMessageTextId = 0xFFFF, kMessageIconId = 1088;

std::string FolderOf(const std::string& path) { return path.substr(0, path.find_last_of('\\') + 1); }

// The dist folder: Pilotex.exe beside Qvl32.dll.
std::string DistDir() { return FolderOf(kQvlDllPath); }

// This test program's folder, which also holds the menu probe and the stand-in library.
std::string TestDir() {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    return FolderOf(std::string(path, n));
}

// An edit control's text, asked of the control itself: WM_GETTEXT is carried
// across processes, while GetWindowText from another process only sees the
// text kept outside the control (right for statics and buttons, not edits).
std::string RemoteText(HWND h) {
    char buf[512] = "";
    DWORD_PTR got = 0;
    SendMessageTimeoutA(h, WM_GETTEXT, sizeof buf, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG, kWaitMs, &got);
    return buf;
}

struct WindowSearch {
    DWORD pid;
    const char* cls;
    const char* caption;
    HWND found;
};

BOOL CALLBACK MatchWindow(HWND h, LPARAM lp) {
    auto* s = reinterpret_cast<WindowSearch*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    if (pid != s->pid || !IsWindowVisible(h) || lstrcmpiA(ClassOf(h).c_str(), s->cls) != 0) return TRUE;
    if (s->caption && WindowText(h) != s->caption) return TRUE;
    s->found = h;
    return FALSE;
}

// A visible top-level window of process `pid` (caption null: any).
HWND WindowOf(DWORD pid, const char* cls, const char* caption) {
    WindowSearch s{pid, cls, caption, nullptr};
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&s));
    return s.found;
}

// ---------------------------------------------------------------------------
// The menu bar as it should be.
// ---------------------------------------------------------------------------

struct MenuEntry {
    int level;           // 0: title on the bar, 1: item
    const char* caption; // "-": a separator
    UINT id;
};

constexpr MenuEntry kMenuBar[] = {
    {0, "&File", 0},
    {1, "E&xit", IDM_EXIT},
    {0, "&Operations", 0},
    {1, "&Create Database", IDM_CREATEDATABASE},
    {1, "&Open Database", IDM_OPENDATABASE},
    {1, "&Close Database", IDM_CLOSEDATABASE},
    {1, "-", 0},
    {1, "&Add Record", IDM_ADDRECORD},
    {1, "&Edit Record", IDM_EDITRECORD},
    {1, "&Delete Record", IDM_DELETERECORD},
    {0, "&Utils", 0},
    {1, "&Backup", IDM_BACKUP},
    {1, "&Restore", IDM_RESTORE},
    {0, "&Security", 0},
    {1, "&Login...", IDM_LOGIN},
    {1, "L&ogout", IDM_LOGOUT},
    {1, "-", 0},
    {1, "&User Maintenance...", IDM_USERMAINTENANCE},
    {1, "&Change Password...", IDM_CHANGEPASSWORD},
};

constexpr UINT kAlwaysEnabled[] = {IDM_EXIT, IDM_BACKUP, IDM_RESTORE, IDM_USERMAINTENANCE, IDM_CHANGEPASSWORD};

using Captions = std::vector<std::string>;

// The captions of the items expected enabled, in menu order: those always
// enabled and `also`.
Captions EnabledWith(const std::vector<UINT>& also) {
    Captions out;
    for (const MenuEntry& e : kMenuBar) {
        if (e.level == 0 || e.id == 0) continue;
        bool on = false;
        for (UINT id : kAlwaysEnabled) on = on || id == e.id;
        for (UINT id : also) on = on || id == e.id;
        if (on) out.push_back(e.caption);
    }
    return out;
}

const Captions kSignedOut = EnabledWith({IDM_LOGIN});

// The captions of the items enabled in a report, in menu order.
Captions EnabledIn(const menuprobe::Report& r) {
    Captions out;
    for (int i = 0; i < r.count && i < menuprobe::Report::kMaxItems; ++i) {
        const menuprobe::Item& it = r.items[i];
        if (it.level == 1 && !(it.type & MFT_SEPARATOR) && !(it.state & MFS_DISABLED)) out.push_back(it.text);
    }
    return out;
}

std::string Joined(const Captions& c) {
    std::string s;
    for (const std::string& x : c) {
        if (!s.empty()) s += " | ";
        s += x;
    }
    return s;
}

// ---------------------------------------------------------------------------
// The program as a process.
// ---------------------------------------------------------------------------

class Pilotex {
public:
    // Starts `exe` in the working folder `dir`, waits for its main window and
    // hooks the menu probe into its thread.
    Pilotex(const std::string& exe, const std::string& dir) { Start(exe, dir); }

    ~Pilotex() {
        if (hook_) UnhookWindowsHookEx(hook_);
        if (view_) UnmapViewOfFile(view_);
        if (mapping_) CloseHandle(mapping_);
        if (ready_) CloseHandle(ready_);
        if (probe_) FreeLibrary(probe_);
        if (!pi_.hProcess) return;
        if (WaitForSingleObject(pi_.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(pi_.hProcess, 99);
        WaitForSingleObject(pi_.hProcess, INFINITE);
        CloseHandle(pi_.hProcess);
        CloseHandle(pi_.hThread);
    }

    Pilotex(const Pilotex&) = delete;
    Pilotex& operator=(const Pilotex&) = delete;

    HWND main() const { return main_; }
    DWORD pid() const { return pi_.dwProcessId; }

    // Chooses a menu item.
    void Choose(UINT id) const { PostMessageA(main_, WM_COMMAND, MAKEWPARAM(id, 0), 0); }

    // The menu bar as Pilotex's own thread sees it, once that thread takes
    // messages again.
    std::optional<menuprobe::Report> Menus() {
        if (!view_) return std::nullopt;
        const WPARAM sequence = ++sequence_;
        PostMessageA(main_, RegisterWindowMessageA(menuprobe::kRequestMessage), sequence, 0);
        if (WaitForSingleObject(ready_, kWaitMs) != WAIT_OBJECT_0 || view_->sequence != sequence) {
            ADD_FAILURE() << "the menu probe did not answer";
            return std::nullopt;
        }
        return *view_;
    }

    // The captions of the enabled items, "?" when the probe did not answer.
    Captions Enabled() {
        const auto r = Menus();
        return r ? EnabledIn(*r) : Captions{"?"};
    }

    // Waits for the process to end; its exit code, or nothing.
    std::optional<DWORD> Ended(DWORD timeoutMs = kWaitMs) const {
        if (WaitForSingleObject(pi_.hProcess, timeoutMs) != WAIT_OBJECT_0) return std::nullopt;
        DWORD code = 0;
        GetExitCodeProcess(pi_.hProcess, &code);
        return code;
    }

private:
    void Start(const std::string& exe, const std::string& dir) {
        // Shown without taking activation from the tests running beside this one.
        STARTUPINFOA si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESHOWWINDOW;
        si.wShowWindow = SW_SHOWNOACTIVATE;
        std::string cmd = "\"" + exe + "\"";
        ASSERT_TRUE(
            CreateProcessA(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(), &si, &pi_))
            << "cannot start " << exe << ": error " << GetLastError();
        WaitForInputIdle(pi_.hProcess, kWaitMs);
        ASSERT_TRUE(WaitUntil([&] { return (main_ = WindowOf(pi_.dwProcessId, "frmPilotex", nullptr)) != nullptr; }))
            << "no main window appeared";
        HookProbe();
    }

    void HookProbe() {
        const menuprobe::Names names = menuprobe::NamesFor(pid());
        mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(menuprobe::Report),
                                      names.report);
        ASSERT_NE(mapping_, nullptr);
        view_ = static_cast<menuprobe::Report*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, 0));
        ASSERT_NE(view_, nullptr);
        ready_ = CreateEventA(nullptr, FALSE, FALSE, names.ready);
        ASSERT_NE(ready_, nullptr);
        const std::string dll = TestDir() + "menuprobe.dll";
        probe_ = LoadLibraryA(dll.c_str());
        ASSERT_NE(probe_, nullptr) << "cannot load " << dll;
        const auto hookProc =
            reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(probe_, menuprobe::kHookName)));
        ASSERT_NE(hookProc, nullptr);
        hook_ = SetWindowsHookExA(WH_GETMESSAGE, hookProc, probe_, GetWindowThreadProcessId(main_, nullptr));
        ASSERT_NE(hook_, nullptr) << "cannot hook Pilotex's thread: error " << GetLastError();
    }

    PROCESS_INFORMATION pi_{};
    HWND main_ = nullptr;
    HMODULE probe_ = nullptr;
    HHOOK hook_ = nullptr;
    HANDLE mapping_ = nullptr;
    HANDLE ready_ = nullptr;
    menuprobe::Report* view_ = nullptr;
    WPARAM sequence_ = 0;
};

// ---------------------------------------------------------------------------
// The library's windows and Pilotex's message boxes.
// ---------------------------------------------------------------------------

// Waits for the library dialog `caption` opened by Pilotex, over its window.
HWND WaitForLibraryDialog(const Pilotex& px, const char* caption, int control) {
    HWND dlg = nullptr;
    WaitUntil([&] {
        dlg = WindowOf(px.pid(), "Quorvel", caption);
        return dlg && GetDlgItem(dlg, control);
    });
    if (!dlg) {
        ADD_FAILURE() << "no dialog \"" << caption << "\" appeared";
        return nullptr;
    }
    EXPECT_EQ(GetWindow(dlg, GW_OWNER), px.main()) << "the owner of \"" << caption << "\"";
    return dlg;
}

void PressAndWaitGone(HWND dlg, int id) {
    Press(dlg, id, false);
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dlg); })) << "the window did not close after pressing " << id;
}

// In the Login dialog that the last command opened: a sign-in (id given) or Cancel (id null).
void AnswerLogin(const Pilotex& px, const char* id, const char* password = "") {
    const HWND dlg = WaitForLibraryDialog(px, "Login", kUserIdField);
    if (!dlg) return;
    if (!id) return PressAndWaitGone(dlg, IDCANCEL);
    SetText(dlg, kUserIdField, id);
    SetText(dlg, kPasswordField, password);
    PressAndWaitGone(dlg, IDOK);
}

struct Box {
    std::string text;
    bool icon = false;
    std::string buttons; // "OK"
    HWND owner = nullptr;
};

// Waits for a message box of Pilotex's with the caption `caption`, reads it
// and presses OK.
std::optional<Box> AnswerBox(const Pilotex& px, const char* caption = "Pilotex") {
    HWND h = nullptr;
    WaitUntil([&] {
        h = WindowOf(px.pid(), "#32770", caption);
        return h && GetDlgItem(h, kMessageTextId);
    });
    if (!h) {
        ADD_FAILURE() << "no message box \"" << caption << "\" appeared";
        return std::nullopt;
    }
    Box box;
    box.text = WindowText(GetDlgItem(h, kMessageTextId)); // a static keeps its text where other processes see it
    const HWND icon = GetDlgItem(h, kMessageIconId);
    box.icon = icon && IsWindowVisible(icon) && SendMessageA(icon, STM_GETICON, 0, 0) != 0;
    for (HWND c = GetWindow(h, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (lstrcmpiA(ClassOf(c).c_str(), "Button") == 0 && IsWindowVisible(c)) {
            if (!box.buttons.empty()) box.buttons += '|';
            box.buttons += WindowText(c);
        }
    box.owner = GetWindow(h, GW_OWNER);
    PressAndWaitGone(h, IDOK);
    return box;
}

// ---------------------------------------------------------------------------
// Fixture: a user file of these accounts, named in the settings file, and
// Pilotex started from the dist folder.
// ---------------------------------------------------------------------------

std::vector<qvl::UserRec> Accounts() {
    std::vector<qvl::UserRec> recs = {
        MakeRec("BOB", "SECRET2", {"Create Database", "EDIT RECORD"}),
        MakeRec("CAROL", "SECRET3", {"open database", "CLOSE DATABASE", "Add Record", "Delete Record", "backup"}),
        MakeRec("DAVE", "SECRET4", {"Restore", "Backups"}), // none of the six; "Backups" is not "Backup"
        MakeRec("ADMIN", "SECRET5", {"USER MAINTENANCE"}),
    };
    const auto yesterday = static_cast<std::int32_t>(std::time(nullptr) - 86400);
    for (qvl::UserRec& r : recs) r.lastChange = yesterday; // no password change is due
    return recs;
}

class PilotexWindow : public ::testing::Test {
protected:
    void SetUp() override {
        users_ = ScratchDir() + "users.dat";
        WriteUserFile(users_, Accounts());
        WriteBytes(SettingsFilePath(), SettingsNaming(users_));
        Start();
    }

    void Start() {
        px_.reset();
        px_.emplace(DistDir() + "Pilotex.exe", DistDir());
        ASSERT_NE(px_->main(), nullptr);
    }

    void SignIn(const char* id, const char* password) {
        px_->Choose(IDM_LOGIN);
        AnswerLogin(*px_, id, password);
    }

    // The settings file names this test's user file until Pilotex has read
    // it, at its first library call; held for the whole test to be simple.
    SharedLock settings_{kSettingsLock};
    std::string users_;
    std::optional<Pilotex> px_;
};

SIZE ExpectedClientSize() {
    const HDC screen = GetDC(nullptr);
    const SIZE size{MulDiv(7155, GetDeviceCaps(screen, LOGPIXELSX), 1440),
                    MulDiv(5370, GetDeviceCaps(screen, LOGPIXELSY), 1440)};
    ReleaseDC(nullptr, screen);
    return size;
}

// The ClientArea text box, in the client coordinates of the main window.
RECT ChildRect(HWND main, HWND child) {
    RECT r;
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

::testing::AssertionResult Covers(HWND main, HWND child) {
    RECT client;
    GetClientRect(main, &client);
    const RECT r = ChildRect(main, child);
    if (EqualRect(&r, &client)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "ClientArea is at (" << r.left << "," << r.top << ")-(" << r.right << ","
                                         << r.bottom << "), the client area (0,0)-(" << client.right << ","
                                         << client.bottom << ")";
}

} // namespace

TEST_F(PilotexWindow, OpensSignedOutWithItsMenuBarAndWithoutTheLibrary) {
    EXPECT_EQ(ClassOf(px_->main()), "frmPilotex");
    EXPECT_EQ(WindowText(px_->main()), "Quorvel(TM) - Pilotex");
    const auto r = px_->Menus();
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->libraryLoaded) << "Qvl32.dll is loaded at the first command that calls it, not at start";
    ASSERT_EQ(r->count, static_cast<int>(std::size(kMenuBar)));
    for (int i = 0; i < r->count; ++i) {
        const menuprobe::Item& got = r->items[i];
        const MenuEntry& want = kMenuBar[i];
        SCOPED_TRACE(want.caption);
        const bool separator = std::string(want.caption) == "-";
        EXPECT_EQ(got.level, want.level);
        EXPECT_EQ(!!(got.type & MFT_SEPARATOR), separator);
        EXPECT_STREQ(got.text, separator ? "" : want.caption);
        EXPECT_EQ(want.level == 1 ? got.id : 0u, want.id) << "a title's id is its menu's handle";
        EXPECT_FALSE(got.state & MFS_CHECKED);
        EXPECT_FALSE(got.state & MFS_DISABLED && want.level == 0) << "a menu title is always enabled";
    }
    EXPECT_EQ(Joined(EnabledIn(*r)), Joined(kSignedOut));
}

TEST_F(PilotexWindow, TheTextBoxCoversTheClientAreaAfterEveryResize) {
    const HWND main = px_->main();
    RECT client;
    GetClientRect(main, &client);
    const SIZE expected = ExpectedClientSize();
    EXPECT_EQ(client.right, expected.cx) << "7155 twips wide";
    EXPECT_EQ(client.bottom, expected.cy) << "5370 twips high";

    const HWND box = GetWindow(main, GW_CHILD);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(GetWindow(box, GW_HWNDNEXT), nullptr) << "ClientArea is the only child";
    EXPECT_EQ(lstrcmpiA(ClassOf(box).c_str(), "Edit"), 0) << ClassOf(box);
    EXPECT_FALSE(IsWindowEnabled(box));
    EXPECT_TRUE(IsWindowVisible(box));
    EXPECT_EQ(RemoteText(box), "");
    EXPECT_TRUE(Covers(main, box));

    struct Step {
        const char* what;
        int width, height; // the window's new size; 0: minimise and restore
    } steps[] = {{"larger", 640, 500}, {"smaller", 300, 200}, {"minimised and restored", 0, 0}, {"wide", 700, 180}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.width) {
            SetWindowPos(main, nullptr, 0, 0, s.width, s.height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            EXPECT_TRUE(WaitUntil([&] {
                RECT w;
                GetWindowRect(main, &w);
                return w.right - w.left == s.width && w.bottom - w.top == s.height;
            }));
        } else {
            RECT before;
            GetClientRect(main, &before);
            ShowWindow(main, SW_SHOWMINNOACTIVE);
            EXPECT_TRUE(WaitUntil([&] { return IsIconic(main) != 0; }));
            ShowWindow(main, SW_SHOWNOACTIVATE);
            EXPECT_TRUE(WaitUntil([&] {
                RECT now;
                GetClientRect(main, &now);
                return !IsIconic(main) && EqualRect(&now, &before);
            }));
        }
        EXPECT_TRUE(WaitUntil([&] { return Covers(main, box); }));
        EXPECT_TRUE(Covers(main, box));
    }
}

TEST_F(PilotexWindow, SigningInEnablesExactlyTheOperationsOfTheUsersKeysAndLogoutClearsThem) {
    struct Case {
        const char* user;
        const char* password;
        std::initializer_list<UINT> operations;
    } cases[] = {
        {"BOB", "SECRET2", {IDM_CREATEDATABASE, IDM_EDITRECORD}},
        {"CAROL", "SECRET3", {IDM_OPENDATABASE, IDM_CLOSEDATABASE, IDM_ADDRECORD, IDM_DELETERECORD}},
        {"DAVE", "SECRET4", {}},
        {"BOB", "SECRET2", {IDM_CREATEDATABASE, IDM_EDITRECORD}},
    };
    // One program for all: each sign-in follows the last one's logout.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        SignIn(c.user, c.password);
        std::vector<UINT> enabled(c.operations);
        enabled.push_back(IDM_LOGOUT);
        const auto r = px_->Menus();
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->libraryLoaded);
        EXPECT_EQ(Joined(EnabledIn(*r)), Joined(EnabledWith(enabled)));

        px_->Choose(IDM_LOGOUT);
        EXPECT_EQ(Joined(px_->Enabled()), Joined(kSignedOut)) << "after Logout";
    }
}

TEST_F(PilotexWindow, KeysChangedMeanwhileReachTheMenusAtTheNextSignIn) {
    SignIn("CAROL", "SECRET3");
    const Captions before =
        EnabledWith({IDM_LOGOUT, IDM_OPENDATABASE, IDM_CLOSEDATABASE, IDM_ADDRECORD, IDM_DELETERECORD});
    ASSERT_EQ(Joined(px_->Enabled()), Joined(before));

    // An administrator takes "Add Record" from Carol while she is signed in.
    std::vector<qvl::UserRec> recs = Accounts();
    recs[1] = MakeRec("CAROL", "SECRET3", {"open database", "CLOSE DATABASE", "Delete Record", "backup"});
    recs[1].lastChange = recs[0].lastChange;
    WriteUserFile(users_, recs);
    px_->Choose(IDM_BACKUP); // a library call in between changes nothing
    AnswerLogin(*px_, nullptr);
    ASSERT_TRUE(AnswerBox(*px_));
    EXPECT_EQ(Joined(px_->Enabled()), Joined(before)) << "until the next sign-in";

    px_->Choose(IDM_LOGOUT);
    SignIn("CAROL", "SECRET3");
    EXPECT_EQ(Joined(px_->Enabled()),
              Joined(EnabledWith({IDM_LOGOUT, IDM_OPENDATABASE, IDM_CLOSEDATABASE, IDM_DELETERECORD})));
}

TEST_F(PilotexWindow, ACancelledOrFailedSignInLeavesNobodySignedIn) {
    px_->Choose(IDM_LOGIN);
    AnswerLogin(*px_, nullptr);
    EXPECT_EQ(Joined(px_->Enabled()), Joined(kSignedOut)) << "after Cancel";

    // Three wrong passwords end the dialog; each failure empties the user ID.
    px_->Choose(IDM_LOGIN);
    const HWND dlg = WaitForLibraryDialog(*px_, "Login", kUserIdField);
    ASSERT_NE(dlg, nullptr);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        SetText(dlg, kUserIdField, "BOB");
        SetText(dlg, kPasswordField, "WRONG");
        Press(dlg, IDOK, false);
        if (attempt < 3) {
            EXPECT_TRUE(WaitUntil([&] { return RemoteText(GetDlgItem(dlg, kUserIdField)).empty(); }));
        }
    }
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dlg); })) << "the third failure ends the dialog";
    EXPECT_EQ(Joined(px_->Enabled()), Joined(kSignedOut)) << "after three failures";

    // Signing in still works, so the menus above were not merely stuck.
    SignIn("BOB", "SECRET2");
    EXPECT_EQ(Joined(px_->Enabled()), Joined(EnabledWith({IDM_LOGOUT, IDM_CREATEDATABASE, IDM_EDITRECORD})));
}

TEST_F(PilotexWindow, BackupAndRestoreCheckTheirKeyAtTheMomentOfUse) {
    SignIn("BOB", "SECRET2");
    const Captions bobs = EnabledWith({IDM_LOGOUT, IDM_CREATEDATABASE, IDM_EDITRECORD});
    ASSERT_EQ(Joined(px_->Enabled()), Joined(bobs));
    struct Case {
        UINT command;
        const char* user; // null: Cancel
        const char* password;
        const char* message;
    } cases[] = {
        {IDM_BACKUP, "CAROL", "SECRET3", "Access to Backup granted."}, // holds "backup"
        {IDM_BACKUP, "BOB", "SECRET2", "Access to Backup denied."},
        {IDM_BACKUP, "DAVE", "SECRET4", "Access to Backup denied."}, // "Backups" only
        {IDM_BACKUP, nullptr, nullptr, "Access to Backup denied."},
        {IDM_RESTORE, "DAVE", "SECRET4", "Access to Restore granted."},
        {IDM_RESTORE, "CAROL", "SECRET3", "Access to Restore denied."},
        {IDM_RESTORE, nullptr, nullptr, "Access to Restore denied."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.command == IDM_BACKUP ? "Backup" : "Restore") << " by "
                                        << (c.user ? c.user : "(cancelled)") << "/" << (c.password ? c.password : ""));
        px_->Choose(c.command);
        AnswerLogin(*px_, c.user, c.password);
        const auto box = AnswerBox(*px_);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text, c.message);
        EXPECT_FALSE(box->icon) << "the box has no icon";
        EXPECT_EQ(box->buttons, "OK");
        EXPECT_EQ(box->owner, px_->main());
        EXPECT_EQ(Joined(px_->Enabled()), Joined(bobs)) << "the signed-in user and the menus stay as they were";
    }
}

TEST_F(PilotexWindow, ChangePasswordAndUserMaintenanceOpenTheLibrarysWindows) {
    SignIn("CAROL", "SECRET3");
    const Captions carols =
        EnabledWith({IDM_LOGOUT, IDM_OPENDATABASE, IDM_CLOSEDATABASE, IDM_ADDRECORD, IDM_DELETERECORD});
    ASSERT_EQ(Joined(px_->Enabled()), Joined(carols));

    px_->Choose(IDM_CHANGEPASSWORD);
    if (const HWND dlg = WaitForLibraryDialog(*px_, "Change Password", kUserIdField)) PressAndWaitGone(dlg, IDCANCEL);
    EXPECT_EQ(Joined(px_->Enabled()), Joined(carols)) << "after Change Password";

    // User Maintenance signs its administrator in first, then opens its window.
    px_->Choose(IDM_USERMAINTENANCE);
    AnswerLogin(*px_, "ADMIN", "SECRET5");
    if (const HWND window = WaitForLibraryDialog(*px_, "User Maintenance", kUserIdField))
        PressAndWaitGone(window, IDCANCEL);
    EXPECT_EQ(Joined(px_->Enabled()), Joined(carols)) << "after User Maintenance";

    // Refused: the library says so in its own message box, over Pilotex.
    px_->Choose(IDM_USERMAINTENANCE);
    AnswerLogin(*px_, nullptr);
    const auto box = AnswerBox(*px_, "Quorvel");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->owner, px_->main());
    EXPECT_EQ(Joined(px_->Enabled()), Joined(carols)) << "after a refused User Maintenance";
}

TEST_F(PilotexWindow, ExitAndClosingTheWindowEndTheProgram) {
    struct Case {
        const char* what;
        UINT msg;
        WPARAM wp;
    } cases[] = {{"File, Exit", WM_COMMAND, IDM_EXIT}, {"the close box", WM_SYSCOMMAND, SC_CLOSE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start();
        PostMessageA(px_->main(), c.msg, c.wp, 0);
        const auto code = px_->Ended();
        ASSERT_TRUE(code) << "Pilotex is still running";
        EXPECT_EQ(*code, 0u);
    }
}

// ---------------------------------------------------------------------------
// The binding: Pilotex copied into a folder of its own, with no library or
// with a stand-in that exports QvlLogin only.
// ---------------------------------------------------------------------------

namespace {

class PilotexBinding : public ::testing::Test {
protected:
    // Pilotex in a fresh folder, with the stand-in library or without any.
    std::string Folder(bool withStandIn) {
        const std::string dir = ScratchDir();
        DeleteFileA((dir + "calls.txt").c_str());
        EXPECT_TRUE(CopyFileA((DistDir() + "Pilotex.exe").c_str(), (dir + "Pilotex.exe").c_str(), FALSE));
        DeleteFileA((dir + "Qvl32.dll").c_str());
        if (withStandIn) {
            EXPECT_TRUE(CopyFileA((TestDir() + "standin\\Qvl32.dll").c_str(), (dir + "Qvl32.dll").c_str(), FALSE));
        }
        return dir;
    }

    static std::string HandleText(HWND h) {
        char text[32];
        std::snprintf(text, sizeof text, "%p", static_cast<void*>(h));
        return text;
    }
};

} // namespace

TEST_F(PilotexBinding, AMissingLibraryIsNamedAndEndsTheProgram) {
    const UINT commands[] = {IDM_LOGIN, IDM_BACKUP, IDM_RESTORE, IDM_CHANGEPASSWORD, IDM_USERMAINTENANCE};
    for (UINT command : commands) {
        SCOPED_TRACE(command);
        const std::string dir = Folder(false);
        Pilotex px(dir + "Pilotex.exe", dir); // starting needs no library
        ASSERT_NE(px.main(), nullptr);
        px.Choose(command);
        const auto box = AnswerBox(px);
        ASSERT_TRUE(box);
        EXPECT_NE(box->text.find("Qvl32.dll"), std::string::npos) << box->text;
        EXPECT_EQ(box->buttons, "OK");
        EXPECT_TRUE(px.Ended()) << "Pilotex goes on after the message";
    }
}

TEST_F(PilotexBinding, AMissingExportIsNamedAndEndsTheProgram) {
    struct Case {
        UINT command;
        const char* missing;
    } cases[] = {{IDM_LOGIN, "QvlTestKeys"}, {IDM_CHANGEPASSWORD, "QvlChgPwd"}, {IDM_USERMAINTENANCE, "QvlUserMaint"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing);
        const std::string dir = Folder(true);
        Pilotex px(dir + "Pilotex.exe", dir);
        ASSERT_NE(px.main(), nullptr);
        px.Choose(c.command);
        const auto box = AnswerBox(px);
        ASSERT_TRUE(box);
        EXPECT_NE(box->text.find(c.missing), std::string::npos) << box->text;
        EXPECT_EQ(box->buttons, "OK");
        EXPECT_TRUE(px.Ended()) << "Pilotex goes on after the message";
        if (c.command == IDM_LOGIN) {
            // The sign-in came first: the main window, no keys, and the
            // buffer of 11 spaces.
            EXPECT_EQ(ReadBytes(dir + "calls.txt"),
                      "QvlLogin owner=" + HandleText(px.main()) + " keys=null buffer=[           ]11\n");
        }
    }
}

TEST_F(PilotexBinding, BackupAndRestoreAskForTheirKeyWithoutABuffer) {
    const std::string dir = Folder(true);
    Pilotex px(dir + "Pilotex.exe", dir);
    ASSERT_NE(px.main(), nullptr);
    struct Case {
        UINT command;
        const char* message;
    } cases[] = {{IDM_BACKUP, "Access to Backup granted."}, {IDM_RESTORE, "Access to Restore granted."}};
    for (const Case& c : cases) {
        px.Choose(c.command);
        const auto box = AnswerBox(px);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text, c.message);
    }
    const std::string owner = HandleText(px.main());
    EXPECT_EQ(ReadBytes(dir + "calls.txt"), "QvlLogin owner=" + owner + " keys=[Backup]6 buffer=null\n" +
                                                "QvlLogin owner=" + owner + " keys=[Restore]7 buffer=null\n");
}
