// A short scripted walk through the real programs, for a machine without a
// display (scripts/run.sh): starts Pilotex, signs in as SUPERVISOR with the
// bootstrap password the build was configured with, makes the forced password
// change, creates an account in User Maintenance and gives it a key, and signs
// that account in; it saves a picture of each step and a line saying what the
// step shows. The windows are driven from this process as a person would use
// them: menu commands, typed fields, pressed buttons.
//
// It starts from a fresh user file: the default one in the Windows directory
// of the prefix it runs in is deleted first, and no settings file is left.
// Usage: walkthrough PILOTEX.EXE OUTPUT-FOLDER
// Writes OUTPUT-FOLDER\NN-name.bmp and OUTPUT-FOLDER\steps.txt ("NN-name|text"
// a line); exits 0 when every step did what it should, else says which did not.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "capture.h"
#include "demo/resource.h"
#include "qvl_build_settings.h"
#include "signin/resource.h"

namespace {

constexpr DWORD kWaitMs = 15000;
constexpr int kMessageText = 0xFFFF; // the text of a message box

// What the walk does: one account and one password each, typed as a person
// types them (the fields upper-case what is typed).
constexpr char kSupervisor[] = "SUPERVISOR";
constexpr char kSupervisorPassword[] = "PILOT2026";
constexpr char kClerk[] = "CLERK";
constexpr char kClerkPassword[] = "LEDGER42";
constexpr char kKey[] = "BACKUP";

struct Walk {
    std::string out;
    FILE* steps = nullptr;
    PROCESS_INFORMATION pilotex{};
    HWND main = nullptr;
    int shot = 0;
};

[[noreturn]] void Fail(Walk& walk, const std::string& what) {
    std::fprintf(stderr, "walkthrough: %s\n", what.c_str());
    if (walk.pilotex.hProcess) TerminateProcess(walk.pilotex.hProcess, 99);
    std::exit(1);
}

struct Search {
    DWORD pid;
    const char* cls;
    const char* caption;
    HWND found;
};

BOOL CALLBACK Match(HWND h, LPARAM lp) {
    auto* s = reinterpret_cast<Search*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    char cls[64] = "", caption[128] = "";
    GetClassNameA(h, cls, sizeof cls);
    GetWindowTextA(h, caption, sizeof caption);
    if (pid != s->pid || !IsWindowVisible(h) || !GetWindow(h, GW_CHILD) || lstrcmpiA(cls, s->cls) != 0 ||
        lstrcmpA(caption, s->caption) != 0)
        return TRUE;
    s->found = h;
    return FALSE;
}

// A visible window of Pilotex's whose controls exist.
HWND WaitForWindow(Walk& walk, const char* cls, const char* caption) {
    for (DWORD waited = 0; waited < kWaitMs; waited += 20) {
        Search s{walk.pilotex.dwProcessId, cls, caption, nullptr};
        EnumWindows(Match, reinterpret_cast<LPARAM>(&s));
        if (s.found) return s.found;
        Sleep(20);
    }
    Fail(walk, std::string("no window \"") + caption + "\" appeared");
}

HWND WaitForDialog(Walk& walk, const char* caption) { return WaitForWindow(walk, "Quorvel", caption); }

void WaitUntilGone(Walk& walk, HWND window, const char* what) {
    for (DWORD waited = 0; waited < kWaitMs; waited += 20) {
        if (!IsWindow(window) || !IsWindowVisible(window)) return;
        Sleep(20);
    }
    Fail(walk, std::string(what) + " did not close");
}

void Choose(const Walk& walk, UINT command) { PostMessageA(walk.main, WM_COMMAND, MAKEWPARAM(command, 0), 0); }

// Sets a field as typing would leave it (the edit control upper-cases it).
void Type(HWND dlg, int id, const char* text) {
    SendMessageTimeoutA(GetDlgItem(dlg, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, kWaitMs,
                        nullptr);
}

void Press(HWND window, int id) {
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, id)));
}

// A static's text, which other processes can read directly.
std::string TextOf(HWND control) {
    char text[256] = "";
    GetWindowTextA(control, text, sizeof text);
    return text;
}

enum class Frame { WithPilotex, Alone };

// The picture of a step: Pilotex's window with `top` (a dialog centred over
// it), or `top` alone (a message box, which the system places where it likes).
void Shoot(Walk& walk, const char* name, HWND top, const char* says, Frame frame = Frame::WithPilotex) {
    char file[64];
    std::snprintf(file, sizeof file, "%02d-%s", ++walk.shot, name);
    RECT area = frame == Frame::Alone ? qvlcapture::AreaOf(top) : qvlcapture::AreaOf(walk.main);
    if (top && frame == Frame::WithPilotex) area = qvlcapture::Union(area, qvlcapture::AreaOf(top));
    if (!qvlcapture::Save(area, walk.out + "\\" + file + ".bmp", walk.main, top))
        Fail(walk, std::string("cannot save the picture ") + file);
    std::fprintf(walk.steps, "%s|%s\n", file, says);
    std::fflush(walk.steps);
}

// Fills in the Login dialog and presses OK. The dialog stays while a forced
// password change runs over it; the caller waits for it to go.
HWND SignIn(Walk& walk, const char* id, const char* password, const char* shot, const char* says) {
    const HWND login = WaitForDialog(walk, "Login");
    Type(login, IDC_USERID, id);
    Type(login, IDC_PASSWORD, password);
    if (shot) Shoot(walk, shot, login, says);
    Press(login, IDOK);
    return login;
}

// The Change Password dialog that a first sign-in opens at once.
void ChangeForcedPassword(Walk& walk, const char* id, const char* current, const char* fresh, const char* shot,
                          const char* says) {
    const HWND dlg = WaitForDialog(walk, "Change Password");
    Type(dlg, IDC_USERID, id);
    Type(dlg, IDC_PASSWORD, current);
    Type(dlg, IDC_NEWPASSWORD, fresh);
    Type(dlg, IDC_CONFIRM, fresh);
    Shoot(walk, shot, dlg, says);
    Press(dlg, IDOK);
    WaitUntilGone(walk, dlg, "Change Password");
}

// A button of the User Maintenance window that opens an account dialog with
// one field: the field typed, the picture taken, OK pressed.
void RunAccountDialog(Walk& walk, HWND maint, int button, const char* caption, int field, const char* text,
                      const char* shot, const char* says) {
    Press(maint, button);
    const HWND dlg = WaitForDialog(walk, caption);
    Type(dlg, field, text);
    Shoot(walk, shot, dlg, says);
    Press(dlg, IDOK);
    WaitUntilGone(walk, dlg, caption);
}

void Start(Walk& walk, const char* exe) {
    std::string dir = exe;
    dir.erase(dir.find_last_of('\\') + 1);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    std::string cmd = std::string("\"") + exe + "\"";
    if (!CreateProcessA(exe, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(), &si, &walk.pilotex))
        Fail(walk, std::string("cannot start ") + exe);
    WaitForInputIdle(walk.pilotex.hProcess, kWaitMs);
    walk.main = WaitForWindow(walk, "frmPilotex", "Quorvel(TM) - Pilotex");
}

// A fresh start: no user file, so the first sign-in creates it with the
// bootstrap account, and no settings file that could name another.
void ForgetEarlierRuns() {
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, sizeof windows);
    DeleteFileA((std::string(windows) + "\\QVL32.DAT").c_str());
    DeleteFileA((std::string(windows) + "\\QVL32.INI").c_str());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: walkthrough PILOTEX.EXE OUTPUT-FOLDER\n");
        return 2;
    }
    Walk walk;
    walk.out = argv[2];
    walk.steps = std::fopen((walk.out + "\\steps.txt").c_str(), "w");
    if (!walk.steps) Fail(walk, "cannot write steps.txt in " + walk.out);
    ForgetEarlierRuns();

    Start(walk, argv[1]);
    Shoot(walk, "pilotex", nullptr, "Pilotex starts with nobody signed in.");

    // Each command is chosen only when the windows of the one before have
    // gone: a dialog's message loop would otherwise run it inside that dialog.
    Choose(walk, IDM_LOGIN);
    HWND login = SignIn(walk, kSupervisor, qvl::build::kBootstrapPassword, "login",
                        "Security > Login...: SUPERVISOR with the bootstrap password.");
    ChangeForcedPassword(walk, kSupervisor, qvl::build::kBootstrapPassword, kSupervisorPassword, "chgpwd",
                         "The first sign-in must choose a new password at once.");
    WaitUntilGone(walk, login, "Login");

    Choose(walk, IDM_USERMAINTENANCE);
    WaitUntilGone(walk, SignIn(walk, kSupervisor, kSupervisorPassword, nullptr, nullptr), "Login");
    const HWND maint = WaitForDialog(walk, "User Maintenance");
    RunAccountDialog(walk, maint, IDC_NEW, "New User", IDC_USERID, kClerk, "newuser",
                     "Security > User Maintenance..., New...: an account for CLERK.");
    RunAccountDialog(walk, maint, IDC_ADD, "Add Key", IDC_KEY, kKey, "addkey", "Add...: CLERK gets the key BACKUP.");
    if (TextOf(GetDlgItem(maint, IDC_USERID)) != kClerk) Fail(walk, "User Maintenance does not show CLERK");
    Shoot(walk, "usermaint", maint, "CLERK's account, holding BACKUP; its first password is its user ID.");
    Press(maint, IDCANCEL);
    WaitUntilGone(walk, maint, "User Maintenance");

    Choose(walk, IDM_LOGOUT);
    Choose(walk, IDM_LOGIN);
    login = SignIn(walk, kClerk, kClerk, "login-clerk", "Security > Logout, then Login...: CLERK signs in.");
    ChangeForcedPassword(walk, kClerk, kClerk, kClerkPassword, "chgpwd-clerk",
                         "CLERK, too, must choose a password of its own.");
    WaitUntilGone(walk, login, "Login");

    Choose(walk, IDM_BACKUP);
    WaitUntilGone(walk, SignIn(walk, kClerk, kClerkPassword, nullptr, nullptr), "Login");
    const HWND box = WaitForWindow(walk, "#32770", "Pilotex");
    const std::string answer = TextOf(GetDlgItem(box, kMessageText));
    if (answer != "Access to Backup granted.") Fail(walk, "Utils > Backup answered \"" + answer + "\"");
    Shoot(walk, "backup", box, "Utils > Backup asks again; CLERK holds BACKUP: access granted.", Frame::Alone);
    Press(box, IDOK);
    WaitUntilGone(walk, box, "the message box");

    Choose(walk, IDM_EXIT);
    if (WaitForSingleObject(walk.pilotex.hProcess, kWaitMs) != WAIT_OBJECT_0) Fail(walk, "Pilotex did not end");
    std::fclose(walk.steps);
    std::printf("walkthrough: %d steps, every one as it should be\n", walk.shot);
    return 0;
}
