// Drives the library's modal windows from a thread of the test's own, while
// the test's thread sits in a modal loop (a message box, later a dialog).
#pragma once
#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace qvltest {

inline constexpr DWORD kWaitMs = 15000;

// Polls until pred() holds or the time runs out; returns the last answer.
bool WaitUntil(const std::function<bool()>& pred, DWORD timeoutMs = kWaitMs);

// The visible top-level windows of this process whose class name and caption
// match (class ignoring case; null matches anything).
std::vector<HWND> FindOwnWindows(const char* className, const char* caption);

std::string WindowText(HWND h);
std::string ClassOf(HWND h);

struct ButtonInfo {
    int id;
    std::string text;
    bool isDefault; // BS_DEFPUSHBUTTON
};

enum class BoxIcon { None, Error, Warning, Question, Information, Other };

// What a message box shows.
struct MessageBoxInfo {
    HWND hwnd = nullptr;
    std::string caption;
    std::string text;
    BoxIcon icon = BoxIcon::None;
    std::vector<ButtonInfo> buttons; // visible ones, in tab order
    HWND owner = nullptr;
    std::string ButtonTexts() const; // "Retry|Cancel"
    int DefaultButton() const;       // id of the BS_DEFPUSHBUTTON, 0 when none
};

// Waits for a message box of this process with the caption "Quorvel" whose
// text control exists, and reads it. Fails the test (and returns an empty
// info) when none comes.
MessageBoxInfo WaitForMessageBox(DWORD timeoutMs = kWaitMs);

// Presses a button of a dialog or message box, as a click would, and waits
// until the window has gone away (when it closes it).
void Press(HWND window, int id, bool waitUntilGone = true);

// Sends a message and waits until the window has handled it; false when it
// has not within timeoutMs (it then opened a modal window, or hangs). The
// window's thread takes a sent message before anything posted after it, and
// handles the messages sent to it in order: this is how a test learns that
// nothing happened, without a fixed sleep.
bool SendAndWait(HWND window, UINT msg, WPARAM wp = 0, LPARAM lp = 0, DWORD timeoutMs = kWaitMs);

// A button's command, sent as a click would send it: true once handled.
bool PressAndWait(HWND window, int id);

// A script for a Driver: waits for one message box, checks its text, icon and
// buttons (as "OK" or "&Retry|Cancel") and its owner window, then presses `press`.
std::function<void()> ExpectBox(std::string text, BoxIcon icon, std::string buttons, int press, HWND owner = nullptr);

// The file layer's failure message, which has no owner window.
inline std::function<void()> ExpectUserFileError() { return ExpectBox("User file error.", BoxIcon::Error, "OK", IDOK); }

// Answers a question box (Yes and No, No the default) after checking its
// text and owner.
void Confirm(const char* question, HWND owner, int press = IDYES);

// Signs in through the Login dialog that comes next (OK pressed, not waited
// for) and waits for the dialog of `then` that the sign-in opens; null (the
// test failed) when either does not come.
HWND SignInThen(const char* userId, const char* password, const char* then);

// Selects the entry of a list box as a click would, telling the dialog; a
// double-click's notification is posted, as it may open a modal window.
void Pick(HWND dlg, int id, const std::string& text, WORD notification = LBN_SELCHANGE);

// Waits for a visible dialog of this process with this caption whose controls
// exist (class "Quorvel" or the system dialog class); fails the test and
// returns null when none comes. `except` is skipped (an older dialog of the
// same caption that is still closing).
HWND WaitForDialog(const char* caption, DWORD timeoutMs = kWaitMs, HWND except = nullptr);

// Sets a control's text as pasting would (an edit sends EN_CHANGE and applies
// ES_UPPERCASE, but not its length limit).
void SetText(HWND dlg, int id, const std::string& text);
// Types the text character by character (WM_CHAR): the length limit applies.
void TypeText(HWND dlg, int id, const std::string& text);
std::string ControlText(HWND dlg, int id);

// The window that has the keyboard focus on the dialog's thread, or null.
HWND FocusOf(HWND dlg);

// A left-button press at a point of the dialog's client area, as the dialog
// itself receives it when no control takes the click.
void ClickClient(HWND dlg, int x, int y);
// The centre of a control, in the dialog's client coordinates.
POINT ControlCentre(HWND dlg, int id);

// A top-level window standing for the application's own, created on the
// test's thread at the given screen rectangle.
class AppWindow {
public:
    AppWindow(int x, int y, int width, int height);
    ~AppWindow();
    AppWindow(const AppWindow&) = delete;
    AppWindow& operator=(const AppWindow&) = delete;
    HWND hwnd() const { return hwnd_; }

private:
    HWND hwnd_ = nullptr;
};

// Runs a script on a thread of its own. When the script has ended, every
// message box or library dialog of this process that still turns up is
// cancelled and counted as a test failure, so an unexpected window can never
// hang a test. Finish() (or the destructor) stops that and joins.
class Driver {
public:
    explicit Driver(std::function<void()> script);
    ~Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;
    void Finish();

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace qvltest
