// Pilotex: a window with a menu bar that guards its commands with Qvl32.
// Login signs a user in and enables the Operations commands by the keys that
// user holds; Backup and Restore check their key at the moment of use. The
// commands themselves do no work: they stand for an application's own.
#include <windows.h>

#include <iterator>

#include "demo/formstate.h"
#include "demo/qvlbinding.h"
#include "demo/resource.h"

namespace pilotex {
namespace {

constexpr char kClassName[] = "frmPilotex";
constexpr char kCaption[] = "Quorvel(TM) - Pilotex";
constexpr char kTitle[] = "Pilotex"; // of the program's message boxes
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
constexpr DWORD kExStyle = 0;

// The Operations items, in the order of FormState::can.
constexpr UINT kOperationItems[kOperationCount] = {IDM_CREATEDATABASE, IDM_OPENDATABASE, IDM_CLOSEDATABASE,
                                                   IDM_ADDRECORD,      IDM_EDITRECORD,   IDM_DELETERECORD};

// Everything the main window owns; it lives in WinMain's frame and is reached
// through the window's user data.
struct Form {
    HWND hwnd = nullptr;
    HWND clientArea = nullptr;
    FormState state;
    QvlBinding qvl;
};

Form* FormOf(HWND hwnd) { return reinterpret_cast<Form*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA)); }

void EnableItem(HMENU menu, UINT id, bool enabled) {
    EnableMenuItem(menu, id, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

void UpdateMenus(Form& form) {
    const MenuStates menus = UpdateMenuStates(form.state);
    const HMENU bar = GetMenu(form.hwnd);
    EnableItem(bar, IDM_LOGIN, menus.login);
    EnableItem(bar, IDM_LOGOUT, menus.logout);
    for (std::size_t i = 0; i < std::size(kOperationItems); ++i)
        EnableItem(bar, kOperationItems[i], menus.operations[i]);
}

// Form_Load: runs before the window is first shown.
bool OnCreate(Form& form) {
    // A disabled, empty text box; Form_Resize gives it the client area's size.
    form.clientArea = CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_DISABLED | ES_LEFT, 0, 0,
                                      0, 0, form.hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_CLIENTAREA)),
                                      GetModuleHandleA(nullptr), nullptr);
    if (!form.clientArea) return false;
    form.state.currentUserId.clear();
    UpdateMenus(form);
    return true;
}

// Form_Resize: the text box always covers the whole client area.
void OnSize(Form& form, int width, int height) {
    if (form.clientArea) MoveWindow(form.clientArea, 0, 0, width, height, TRUE);
}

void OnLogin(Form& form) {
    UserIdBuffer userId;
    PrepareUserIdBuffer(userId);
    if (form.qvl.Login(form.hwnd, nullptr, userId)) {
        form.state.currentUserId = BufferText(userId);
        unsigned short mask = 0;
        form.qvl.TestKeys(form.state.currentUserId.c_str(), kOperationKeys, &mask); // no keys leave the mask at 0
        SetFlagsFromMask(form.state, mask);
    } else {
        form.state.currentUserId.clear(); // whatever the library left in the buffer
    }
    UpdateMenus(form);
}

void OnLogout(Form& form) {
    form.state.currentUserId.clear();
    UpdateMenus(form);
}

// Backup and Restore: a sign-in that demands the key, whoever is signed in.
void CheckKeyNow(Form& form, const char* key, const char* granted, const char* denied) {
    const int result = form.qvl.Login(form.hwnd, key, nullptr);
    MessageBoxA(form.hwnd, result ? granted : denied, kTitle, MB_OK);
}

void OnCommand(Form& form, UINT id) {
    switch (id) {
    case IDM_EXIT: DestroyWindow(form.hwnd); break;
    case IDM_BACKUP: CheckKeyNow(form, "Backup", "Access to Backup granted.", "Access to Backup denied."); break;
    case IDM_RESTORE: CheckKeyNow(form, "Restore", "Access to Restore granted.", "Access to Restore denied."); break;
    case IDM_LOGIN: OnLogin(form); break;
    case IDM_LOGOUT: OnLogout(form); break;
    case IDM_USERMAINTENANCE: form.qvl.UserMaint(form.hwnd, nullptr); break;
    case IDM_CHANGEPASSWORD: form.qvl.ChgPwd(form.hwnd, nullptr); break;
    default: break; // the Operations commands stand for the application's own work
    }
}

LRESULT CALLBACK FormProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        auto* form = static_cast<Form*>(reinterpret_cast<CREATESTRUCTA*>(lp)->lpCreateParams);
        form->hwnd = hwnd;
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    Form* form = FormOf(hwnd);
    if (!form) return DefWindowProcA(hwnd, msg, wp, lp);
    switch (msg) {
    case WM_CREATE: return OnCreate(*form) ? 0 : -1;
    case WM_SIZE: OnSize(*form, LOWORD(lp), HIWORD(lp)); return 0;
    case WM_COMMAND:
        if (HIWORD(wp) == 0 && lp == 0) OnCommand(*form, LOWORD(wp)); // menu commands only
        return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

bool RegisterFormClass(HINSTANCE instance) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = FormProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_PILOTEX));
    wc.hIconSm = static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(IDI_PILOTEX), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpszMenuName = MAKEINTRESOURCEA(IDR_PILOTEX);
    wc.lpszClassName = kClassName;
    return RegisterClassExA(&wc) != 0;
}

// The client area the window opens with, in pixels of this display.
SIZE InitialClientSize() {
    const HDC screen = GetDC(nullptr);
    const SIZE size{TwipsToPixels(kClientWidthTwips, GetDeviceCaps(screen, LOGPIXELSX)),
                    TwipsToPixels(kClientHeightTwips, GetDeviceCaps(screen, LOGPIXELSY))};
    ReleaseDC(nullptr, screen);
    return size;
}

// AdjustWindowRectEx counts one line of menu bar; a bar that wraps takes
// more, so the window is grown by whatever the client area still lacks.
void FitClientArea(HWND hwnd, SIZE wanted) {
    RECT client, frame;
    GetClientRect(hwnd, &client);
    GetWindowRect(hwnd, &frame);
    const int dx = wanted.cx - (client.right - client.left);
    const int dy = wanted.cy - (client.bottom - client.top);
    if (dx == 0 && dy == 0) return;
    SetWindowPos(hwnd, nullptr, 0, 0, frame.right - frame.left + dx, frame.bottom - frame.top + dy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace
} // namespace pilotex

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    using namespace pilotex;
    if (!RegisterFormClass(instance)) return 1;
    const SIZE client = InitialClientSize();
    RECT frame{0, 0, client.cx, client.cy};
    AdjustWindowRectEx(&frame, kStyle, TRUE, kExStyle);

    Form form;
    const HWND hwnd = CreateWindowExA(kExStyle, kClassName, kCaption, kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                                      frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance,
                                      &form);
    if (!hwnd) return 1;
    form.qvl.SetOwner(hwnd);
    FitClientArea(hwnd, client);
    ShowWindow(hwnd, show);
    UpdateWindow(hwnd);

    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return static_cast<int>(msg.wParam);
}
