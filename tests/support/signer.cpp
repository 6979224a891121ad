// Test helper: an application that signs in again and again through the
// library's own dialogs, changes a password again and again, or asks
// QvlTestKeys or QvlQueryKeys again and again, so that several processes can
// share one user file the way several applications do. It drives its own dialogs from a
// thread of its own, and a watcher answers any message box of the library.
// Usage: signer [--library DLL] USERFILE GATE MODE ARGS...   (GATE: a StartGate
// name, or -; DLL: another build of the library than the deliverable) with the
// policies of QVL_TEST_POLICIES in the settings when it is set
// ("Key=value|Key=value"; the deliverable only).
//   login USERID COUNT PASSWORD[,PASSWORD...]
//       COUNT sign-ins in the Login dialog, the passwords taken in turn;
//       prints "failed" or "granted" for every attempt once it is answered.
//   chgpwd USERID COUNT FROM PASSWORD,PASSWORD,...
//       COUNT changes in the Change Password dialog from the password at
//       index FROM to the next one in turn; prints "changed N" after each.
//   testkeys COUNT USERID:KEYLIST:RESULT:MASK[:RESULT:MASK]...
//       COUNT calls of QvlTestKeys, the questions taken in turn, any of a
//       question's answers right; prints "wrong ..." for a wrong answer (and
//       stops), then "answers N" and "seen Q A N": answer A of question Q came
//       N times.
//   querykeys COUNT STOP WAIT QUESTION...
//       The same with QvlQueryKeys, waiting up to WAIT ms for the file, at
//       least COUNT times and until the event named STOP is set.
// Exit code: 0 everything answered as expected; 3 a wrong answer; 4 a
// message box came ("box: TEXT" is printed); 5 a dialog or an answer did not
// come; 2 bad usage or no library.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "qvl32.h"
#include "signin/resource.h"
#include "support/asking.h"
#include "support/driver.h"
#include "support/library.h"
#include "support/processes.h"
#include "testpaths.h"

namespace {

using qvltest::ControlText;
using qvltest::SetText;
using qvltest::Split;

std::mutex g_printing;
std::atomic<int> g_exitCode{0};

void Say(const std::string& line) {
    const std::lock_guard<std::mutex> lock(g_printing);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout); // a test that kills this process reads what it said so far
}

void Fail(int code, const std::string& line) {
    int none = 0;
    g_exitCode.compare_exchange_strong(none, code);
    Say(line);
}

// Answers every message box of the library for as long as it lives: each is
// a failure here, "User file is locked." above all; but a lockout's, which
// is an answer to an attempt, is said as "locked".
class BoxWatcher {
public:
    BoxWatcher()
        : thread_([this] {
              HWND answered = nullptr; // still closing
              while (!stop_) {
                  for (HWND box : qvltest::FindOwnWindows("#32770", "Quorvel")) {
                      const HWND text = GetDlgItem(box, 0xFFFF);
                      if (!text || box == answered) continue; // not built yet, or going
                      const std::string said = qvltest::WindowText(text);
                      if (said.rfind("This account is locked", 0) == 0)
                          Say("locked");
                      else
                          Fail(4, "box: " + said);
                      qvltest::Press(box, GetDlgItem(box, IDCANCEL) ? IDCANCEL : IDOK, false);
                      answered = box;
                  }
                  Sleep(5);
              }
          }) {}
    ~BoxWatcher() {
        stop_ = true;
        thread_.join();
    }
    BoxWatcher(const BoxWatcher&) = delete;
    BoxWatcher& operator=(const BoxWatcher&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Waits for the next dialog of this caption (never `previous`, which may
// still be closing).
HWND NextDialog(const char* caption, HWND previous) {
    HWND found = nullptr;
    qvltest::WaitUntil([&] {
        for (HWND h : qvltest::FindOwnWindows("Quorvel", caption))
            if (h != previous && GetWindow(h, GW_CHILD)) found = h;
        return found != nullptr;
    });
    return found;
}

bool Gone(HWND dlg) { return !IsWindow(dlg) || !IsWindowVisible(dlg); }

// Types the sign-ins into one Login dialog after another until `count` have
// been made. An attempt the dialog answers by emptying the user ID is a
// failure; one that ends the dialog is told by QvlLogin's result (granted,
// or a third failure). A dialog left with attempts to spare is cancelled.
void TypeSignIns(const std::string& userId, int count, const std::vector<std::string>& pw, std::atomic<int>& typed,
                 std::atomic<bool>& cancelled) {
    HWND dlg = nullptr;
    while (typed < count && g_exitCode == 0) {
        dlg = NextDialog("Login", dlg);
        if (!dlg) return Fail(5, "no Login dialog");
        while (!Gone(dlg) && typed < count) {
            SetText(dlg, IDC_USERID, userId); // first: it empties the password
            SetText(dlg, IDC_PASSWORD, pw[typed % pw.size()]);
            qvltest::Press(dlg, IDOK, false);
            ++typed;
            if (!qvltest::WaitUntil([&] { return Gone(dlg) || ControlText(dlg, IDC_USERID).empty(); }))
                return Fail(5, "no answer to attempt " + std::to_string(typed.load()));
            if (!Gone(dlg)) Say("failed");
        }
        if (!Gone(dlg)) {
            cancelled = true;
            qvltest::Press(dlg, IDCANCEL, false);
        }
        qvltest::WaitUntil([&] { return Gone(dlg); });
    }
}

int SignIns(const qvltest::Library& lib, const std::string& userId, int count, const std::vector<std::string>& pw) {
    const auto login = lib.Export<PFN_QvlLogin>("QvlLogin");
    if (!login) return 2;
    std::atomic<int> typed{0};
    std::atomic<bool> cancelled{false}, typing{true}, signingIn{true};
    std::thread driver([&] {
        TypeSignIns(userId, count, pw, typed, cancelled);
        typing = false;
        // Should it have given up, no dialog may keep this process waiting.
        while (signingIn) {
            for (HWND h : qvltest::FindOwnWindows("Quorvel", "Login")) qvltest::Press(h, IDCANCEL, false);
            Sleep(10);
        }
    });
    while (typing && g_exitCode == 0) {
        char out[11] = "";
        const int typedBefore = typed;
        const int granted = login(nullptr, nullptr, out);
        if (cancelled.exchange(false)) break; // the last attempt was made
        if (typed == typedBefore) {
            Fail(5, "the Login dialog ended before an attempt"); // no display, or no file
            break;
        }
        Say(granted ? "granted" : "failed");
        if (typed >= count) break;
    }
    signingIn = false;
    driver.join();
    return g_exitCode;
}

// One password change after another, each to the next password in turn.
int Changes(const qvltest::Library& lib, const std::string& userId, int count, int from,
            const std::vector<std::string>& pw) {
    const auto chgPwd = lib.Export<PFN_QvlChgPwd>("QvlChgPwd");
    if (!chgPwd) return 2;
    for (int n = 0; n < count && g_exitCode == 0; ++n) {
        const std::size_t current = (from + n) % pw.size(), next = (from + n + 1) % pw.size();
        std::thread driver([&] {
            const HWND dlg = NextDialog("Change Password", nullptr);
            if (!dlg) return Fail(5, "no Change Password dialog");
            SetText(dlg, IDC_USERID, userId); // first: it empties the other three
            SetText(dlg, IDC_PASSWORD, pw[current]);
            SetText(dlg, IDC_NEWPASSWORD, pw[next]);
            SetText(dlg, IDC_CONFIRM, pw[next]);
            qvltest::Press(dlg, IDOK, false);
            if (!qvltest::WaitUntil([&] { return Gone(dlg) || ControlText(dlg, IDC_USERID).empty(); }))
                Fail(5, "no answer to change " + std::to_string(n));
            else if (!Gone(dlg))
                Fail(3, "change " + std::to_string(n) + " refused");
            if (!Gone(dlg)) qvltest::Press(dlg, IDCANCEL, false);
        });
        char out[11] = "";
        const int changed = chgPwd(nullptr, out);
        driver.join();
        if (changed) {
            Say("changed " + std::to_string(next));
        } else if (g_exitCode == 0) {
            Fail(3, "change " + std::to_string(n) + " not made");
        }
    }
    return g_exitCode;
}

// Asks the questions in turn: prints "answers N" (the right ones), then
// "seen Q A N" for each answer A of each question Q.
int Questions(const std::vector<qvltest::KeyQuestion>& questions, int count, HANDLE stop,
              const std::function<qvltest::KeyAnswer(const qvltest::KeyQuestion&)>& ask) {
    const qvltest::Tally tally = qvltest::AskInTurn(questions, ask, count, stop);
    if (!tally.wrong.empty()) Fail(3, tally.wrong);
    Say("answers " + std::to_string(tally.asked - (tally.wrong.empty() ? 0 : 1)));
    for (std::size_t q = 0; q < tally.seen.size(); ++q)
        for (std::size_t a = 0; a < tally.seen[q].size(); ++a)
            Say("seen " + std::to_string(q) + " " + std::to_string(a) + " " + std::to_string(tally.seen[q][a]));
    return g_exitCode;
}

} // namespace

int main(int argc, char** argv) {
    _setmode(_fileno(stdout), _O_BINARY); // lines end in \n alone
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string dll = qvltest::kQvlDllPath;
    if (args.size() >= 2 && args[0] == "--library") {
        dll = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() < 4) return 2;
    const std::string& mode = args[2];
    // Policies for the settings, as lines "Key=value" joined by "|".
    const char* policies = std::getenv("QVL_TEST_POLICIES");
    if (policies && dll != qvltest::kQvlDllPath) return 2;
    std::string settings = qvltest::SettingsNaming(args[0]);
    if (policies)
        for (const std::string& line : Split(policies, '|')) settings += line + "\r\n";
    std::optional<qvltest::Library> loaded;
    if (policies)
        loaded.emplace(settings, qvltest::Library::Policies{});
    else
        loaded.emplace(settings.c_str(), dll.c_str());
    const qvltest::Library& lib = *loaded;
    if (!lib.module()) return 2;
    const BoxWatcher watcher;

    if (mode == "login" && args.size() == 6) {
        qvltest::WaitAtGate(args[1]);
        return SignIns(lib, args[3], std::atoi(args[4].c_str()), Split(args[5], ','));
    }
    if (mode == "chgpwd" && args.size() == 7) {
        qvltest::WaitAtGate(args[1]);
        return Changes(lib, args[3], std::atoi(args[4].c_str()), std::atoi(args[5].c_str()), Split(args[6], ','));
    }
    const bool query = mode == "querykeys";
    if ((mode == "testkeys" && args.size() >= 5) || (query && args.size() >= 7)) {
        std::vector<qvltest::KeyQuestion> questions;
        for (std::size_t i = query ? 6 : 4; i < args.size(); ++i) {
            const std::optional<qvltest::KeyQuestion> q = qvltest::ParseKeyQuestion(args[i]);
            if (!q) return 2;
            questions.push_back(*q);
        }
        const auto testKeys = lib.Export<PFN_QvlTestKeys>("QvlTestKeys");
        const auto queryKeys = lib.Export<PFN_QvlQueryKeys>("QvlQueryKeys");
        const HANDLE stop = query ? OpenEventA(SYNCHRONIZE, FALSE, args[4].c_str()) : nullptr;
        const unsigned long wait = query ? std::strtoul(args[5].c_str(), nullptr, 10) : 0;
        if (!testKeys || !queryKeys || (query && !stop)) return 2;
        const auto ask = [&](const qvltest::KeyQuestion& q) {
            qvltest::KeyAnswer a{0, 0};
            a.result = query ? queryKeys(q.userId.c_str(), q.keys.c_str(), &a.mask, wait, nullptr)
                             : testKeys(q.userId.c_str(), q.keys.c_str(), &a.mask);
            return a;
        };
        qvltest::WaitAtGate(args[1]);
        return Questions(questions, std::atoi(args[3].c_str()), stop, ask);
    }
    return 2;
}
