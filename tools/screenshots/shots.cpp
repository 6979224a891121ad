// Takes pictures of the library's real dialogs for the README: loads the
// built DLL with a scratch user file, opens each dialog through its export,
// and saves the dialog's own pixels as a BMP once it has painted.
// Usage: shots QVL32.DLL OUTPUT-FOLDER
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include "capture.h"
#include "qvl32.h"
#include "userstore/userrec.h"

namespace {

std::string g_out;

HWND WaitFor(const char* caption) {
    for (int i = 0; i < 500; ++i) {
        if (HWND h = FindWindowA(nullptr, caption); h && IsWindowVisible(h)) return h;
        Sleep(20);
    }
    std::fprintf(stderr, "shots: no window \"%s\" appeared\n", caption);
    std::exit(1);
}

// The window's own pixels (frame included), as g_out\NAME.bmp.
void Save(HWND wnd, const char* name) {
    const std::string path = g_out + "\\" + name + ".bmp";
    if (qvlcapture::Save(qvlcapture::AreaOf(wnd), path, wnd)) std::printf("%s\n", path.c_str());
}

void Type(HWND dlg, int id, const char* text) { SetDlgItemTextA(dlg, id, text); }
void Click(HWND dlg, int id) { PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

void WriteUserFile(const std::string& path) {
    qvl::UserRec recs[2] = {};
    qvl::SetField(recs[0].userId, "ADMIN");
    qvl::SetField(recs[0].password, "ADMINPW");
    qvl::SetField(recs[0].keys[0], "USER MAINTENANCE");
    recs[0].lastChange = static_cast<std::int32_t>(std::time(nullptr)); // no change due
    qvl::SetField(recs[1].userId, "ALICE");
    qvl::SetField(recs[1].password, "ALICEPW");
    qvl::SetField(recs[1].keys[0], "EDIT RECORD");
    qvl::SetField(recs[1].keys[1], "BACKUP");
    recs[1].lastLogin = 1765000000;
    recs[1].lastChange = 1764000000;
    recs[1].failedSince = 1765090000;
    recs[1].lastFailed = 1765100000;
    recs[1].failedCount = 2;
    FILE* f = std::fopen(path.c_str(), "wb");
    for (qvl::UserRec rec : recs) {
        qvl::ScrambleUserRec(rec);
        std::fwrite(&rec, sizeof rec, 1, f);
    }
    std::fclose(f);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    g_out = argv[2];
    const std::string users = g_out + "\\users.dat";
    WriteUserFile(users);
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, sizeof windows);
    WritePrivateProfileStringA("Quorvel", "UserFile", users.c_str(), (std::string(windows) + "\\QVL32.INI").c_str());
    HMODULE lib = LoadLibraryA(argv[1]);
    WritePrivateProfileStringA("Quorvel", nullptr, nullptr, (std::string(windows) + "\\QVL32.INI").c_str());
    if (!lib) return 1;
    auto login = reinterpret_cast<PFN_QvlLogin>(reinterpret_cast<void*>(GetProcAddress(lib, "QvlLogin")));
    auto chgPwd = reinterpret_cast<PFN_QvlChgPwd>(reinterpret_cast<void*>(GetProcAddress(lib, "QvlChgPwd")));
    auto userMaint = reinterpret_cast<PFN_QvlUserMaint>(reinterpret_cast<void*>(GetProcAddress(lib, "QvlUserMaint")));

    std::thread driver([&] {
        HWND dlg = WaitFor("Login");
        Type(dlg, 102, "ALICE");
        Type(dlg, 101, "ALICEPW");
        Save(dlg, "login");
        Click(dlg, IDCANCEL);
        dlg = WaitFor("Change Password");
        Type(dlg, 102, "ALICE");
        Save(dlg, "chgpwd");
        Click(dlg, IDCANCEL);
        dlg = WaitFor("Login");
        Type(dlg, 102, "ADMIN");
        Type(dlg, 101, "ADMINPW");
        Click(dlg, IDOK);
        HWND win = WaitFor("User Maintenance");
        Click(win, 112);
        HWND load = WaitFor("Load User");
        SendDlgItemMessageA(load, 111, LB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("ALICE"));
        Click(load, IDOK);
        Sleep(500);
        Save(win, "usermaint");
        Click(win, 116);
        HWND add = WaitFor("Add Key");
        Save(add, "addkey");
        Click(add, IDCANCEL);
        Sleep(300);
        const HWND icon = GetDlgItem(win, 119);
        RECT r;
        GetWindowRect(icon, &r);
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ScreenToClient(win, &p);
        PostMessageA(win, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
        HWND about = WaitFor("About");
        Save(about, "about");
        Click(about, IDOK);
        Sleep(300);
        Click(win, IDCANCEL);
    });
    login(nullptr, nullptr, nullptr);
    chgPwd(nullptr, nullptr);
    userMaint(nullptr, nullptr);
    driver.join();
    FreeLibrary(lib);
    DeleteFileA(users.c_str());
    return 0;
}
