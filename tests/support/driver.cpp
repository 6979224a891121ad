#include "support/driver.h"

#include <gtest/gtest.h>

namespace qvltest {
namespace {

constexpr int kMessageTextId = 0xFFFF; // the text control of a message box
constexpr int kMessageIconId = 1088;   // its icon control

bool SameClass(HWND h, const char* name) { return lstrcmpiA(ClassOf(h).c_str(), name) == 0; }

BoxIcon IconOf(HWND box) {
    const HWND iconCtl = GetDlgItem(box, kMessageIconId);
    if (!iconCtl || !IsWindowVisible(iconCtl)) return BoxIcon::None;
    const auto shown = reinterpret_cast<HICON>(SendMessageA(iconCtl, STM_GETICON, 0, 0));
    if (!shown) return BoxIcon::None;
    struct Known {
        LPCSTR id;
        BoxIcon icon;
    };
    const Known known[] = {{IDI_HAND, BoxIcon::Error},
                           {IDI_EXCLAMATION, BoxIcon::Warning},
                           {IDI_QUESTION, BoxIcon::Question},
                           {IDI_ASTERISK, BoxIcon::Information}};
    for (const Known& k : known)
        if (LoadIconA(nullptr, k.id) == shown) return k.icon;
    return BoxIcon::Other;
}

} // namespace

bool WaitUntil(const std::function<bool()>& pred, DWORD timeoutMs) {
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    for (;;) {
        if (pred()) return true;
        if (GetTickCount64() >= end) return pred();
        Sleep(10);
    }
}

std::string WindowText(HWND h) {
    // A window that is gone has no text. Asked for the text of no window,
    // Wine hands back whatever its buffer held ("????" and the like).
    if (!h || !IsWindow(h)) return {};
    char buf[1024] = "";
    GetWindowTextA(h, buf, sizeof buf);
    return buf;
}

std::string ClassOf(HWND h) {
    char buf[256] = "";
    GetClassNameA(h, buf, sizeof buf);
    return buf;
}

namespace {

struct Search {
    const char* cls;
    const char* caption;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectOwnWindow(HWND h, LPARAM lp) {
    auto* search = reinterpret_cast<Search*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    if (pid != GetCurrentProcessId() || !IsWindowVisible(h)) return TRUE;
    if (search->cls && !SameClass(h, search->cls)) return TRUE;
    if (search->caption && WindowText(h) != search->caption) return TRUE;
    search->found.push_back(h);
    return TRUE;
}

} // namespace

std::vector<HWND> FindOwnWindows(const char* className, const char* caption) {
    Search search{className, caption, {}};
    EnumWindows(CollectOwnWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::string MessageBoxInfo::ButtonTexts() const {
    std::string out;
    for (const ButtonInfo& b : buttons) out += (out.empty() ? "" : "|") + b.text;
    return out;
}

int MessageBoxInfo::DefaultButton() const {
    for (const ButtonInfo& b : buttons)
        if (b.isDefault) return b.id;
    return 0;
}

MessageBoxInfo WaitForMessageBox(DWORD timeoutMs) {
    MessageBoxInfo info;
    HWND box = nullptr;
    WaitUntil(
        [&] {
            for (HWND h : FindOwnWindows("#32770", "Quorvel"))
                if (GetDlgItem(h, kMessageTextId)) {
                    box = h;
                    return true;
                }
            return false;
        },
        timeoutMs);
    if (!box) {
        ADD_FAILURE() << "no message box captioned Quorvel appeared";
        return info;
    }
    info.hwnd = box;
    info.caption = WindowText(box);
    info.text = WindowText(GetDlgItem(box, kMessageTextId));
    info.icon = IconOf(box);
    info.owner = GetWindow(box, GW_OWNER);
    for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (!SameClass(c, "Button") || !IsWindowVisible(c)) continue;
        const LONG style = GetWindowLongA(c, GWL_STYLE);
        info.buttons.push_back({GetDlgCtrlID(c), WindowText(c), (style & 0x0F) == BS_DEFPUSHBUTTON});
    }
    return info;
}

void Press(HWND window, int id, bool waitUntilGone) {
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, id)));
    if (waitUntilGone) {
        EXPECT_TRUE(WaitUntil([&] { return !IsWindow(window) || !IsWindowVisible(window); }))
            << "window did not close after pressing " << id;
    }
}

void Confirm(const char* question, HWND owner, int press) {
    const MessageBoxInfo box = WaitForMessageBox();
    EXPECT_EQ(box.text, question);
    EXPECT_EQ(box.icon, BoxIcon::Question);
    EXPECT_EQ(box.ButtonTexts(), "&Yes|&No");
    EXPECT_EQ(box.DefaultButton(), IDNO) << "No is the default";
    EXPECT_EQ(box.owner, owner);
    if (box.hwnd) Press(box.hwnd, press);
}

void Pick(HWND dlg, int id, const std::string& text, WORD notification) {
    const HWND list = GetDlgItem(dlg, id);
    const LRESULT at =
        SendMessageA(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text.c_str()));
    ASSERT_NE(at, LB_ERR) << text << " is not in list " << id;
    SendMessageA(list, LB_SETCURSEL, at, 0);
    const WPARAM command = MAKEWPARAM(id, notification);
    if (notification == LBN_DBLCLK)
        PostMessageA(dlg, WM_COMMAND, command, reinterpret_cast<LPARAM>(list));
    else
        SendMessageA(dlg, WM_COMMAND, command, reinterpret_cast<LPARAM>(list));
}

bool SendAndWait(HWND window, UINT msg, WPARAM wp, LPARAM lp, DWORD timeoutMs) {
    DWORD_PTR result = 0;
    return SendMessageTimeoutA(window, msg, wp, lp, SMTO_NORMAL, timeoutMs, &result) != 0;
}

bool PressAndWait(HWND window, int id) {
    return SendAndWait(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                       reinterpret_cast<LPARAM>(GetDlgItem(window, id)));
}

HWND WaitForDialog(const char* caption, DWORD timeoutMs, HWND except) {
    HWND dlg = nullptr;
    WaitUntil(
        [&] {
            for (HWND h : FindOwnWindows(nullptr, caption)) {
                if (h == except || (!SameClass(h, "Quorvel") && !SameClass(h, "#32770"))) continue;
                if (!GetWindow(h, GW_CHILD)) continue; // still being built
                dlg = h;
                return true;
            }
            return false;
        },
        timeoutMs);
    if (!dlg) ADD_FAILURE() << "no dialog \"" << caption << "\" appeared";
    return dlg;
}

HWND SignInThen(const char* userId, const char* password, const char* then) {
    const HWND login = WaitForDialog("Login");
    if (!login) return nullptr;
    SetText(login, 102, userId); // first: it empties the password
    SetText(login, 101, password);
    Press(login, IDOK, false);
    return WaitForDialog(then);
}

void SetText(HWND dlg, int id, const std::string& text) {
    SendMessageA(GetDlgItem(dlg, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void TypeText(HWND dlg, int id, const std::string& text) {
    const HWND edit = GetDlgItem(dlg, id);
    for (char c : text) SendMessageA(edit, WM_CHAR, static_cast<unsigned char>(c), 1);
}

std::string ControlText(HWND dlg, int id) { return WindowText(GetDlgItem(dlg, id)); }

HWND FocusOf(HWND dlg) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(dlg, nullptr), &info)) return nullptr;
    return info.hwndFocus;
}

POINT ControlCentre(HWND dlg, int id) {
    RECT r;
    GetWindowRect(GetDlgItem(dlg, id), &r);
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ScreenToClient(dlg, &p);
    return p;
}

void ClickClient(HWND dlg, int x, int y) {
    PostMessageA(dlg, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    PostMessageA(dlg, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

std::function<void()> ExpectBox(std::string text, BoxIcon icon, std::string buttons, int press, HWND owner) {
    return [=] {
        const MessageBoxInfo box = WaitForMessageBox();
        EXPECT_EQ(box.text, text);
        EXPECT_EQ(box.icon, icon);
        EXPECT_EQ(box.ButtonTexts(), buttons);
        EXPECT_EQ(box.owner, owner) << "owner window of \"" << text << "\"";
        if (box.hwnd) Press(box.hwnd, press);
    };
}

AppWindow::AppWindow(int x, int y, int width, int height) {
    static const ATOM cls = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "QvlTestApp";
        return RegisterClassA(&wc);
    }();
    hwnd_ = CreateWindowExA(0, MAKEINTATOM(cls), "Test application", WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, y, width,
                            height, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    EXPECT_NE(hwnd_, nullptr);
}

AppWindow::~AppWindow() {
    if (hwnd_) DestroyWindow(hwnd_);
}

namespace {

// Anything that turns up now was not expected: say so and get it out of the
// way so the test's thread can return.
void CancelUnexpectedWindows() {
    for (HWND h : FindOwnWindows(nullptr, nullptr)) {
        if (!SameClass(h, "#32770") && !SameClass(h, "Quorvel")) continue;
        // One that was closing as the windows were listed is gone by now.
        if (!IsWindow(h) || !IsWindowVisible(h)) continue;
        ADD_FAILURE() << "unexpected window \"" << WindowText(h) << "\": \""
                      << WindowText(GetDlgItem(h, kMessageTextId)) << "\""
                      << " (class " << ClassOf(h) << ")";
        Press(h, IDCANCEL);
    }
}

} // namespace

Driver::Driver(std::function<void()> script)
    : thread_([this, script = std::move(script)] {
          script();
          while (!stop_) {
              CancelUnexpectedWindows();
              Sleep(20);
          }
          // The test's thread is back from the library, whose windows are all
          // modal on it: whatever it left behind is there by now.
          CancelUnexpectedWindows();
      }) {}

void Driver::Finish() {
    if (!thread_.joinable()) return;
    stop_ = true;
    thread_.join();
}

Driver::~Driver() { Finish(); }

} // namespace qvltest
