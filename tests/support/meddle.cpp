#include "support/meddle.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/processes.h"
#include "testpaths.h"

namespace qvltest {
namespace {

// A dialog that does not answer in this time counts as hung: the attack must
// never keep the dialog busy.
constexpr UINT kAnswerMs = 5000;

bool Send(HWND to, UINT msg, WPARAM wp, LPARAM lp) {
    DWORD_PTR answer = 0;
    return SendMessageTimeoutA(to, msg, wp, lp, SMTO_NORMAL, kAnswerMs, &answer) != 0;
}

LONG_PTR Value(const std::string& text) { return static_cast<LONG_PTR>(std::strtoull(text.c_str(), nullptr, 10)); }

std::string Step(HWND dlg, const std::vector<std::string>& p) {
    if (p[0] == "text" && p.size() == 3) {
        const HWND control = GetDlgItem(dlg, std::atoi(p[1].c_str()));
        return control && Send(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(p[2].c_str())) ? "" : "no answer";
    }
    if (p[0] == "command" && p.size() == 2) {
        const int id = std::atoi(p[1].c_str());
        return Send(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)))
                   ? ""
                   : "no answer";
    }
    if (p[0] == "initdialog" && p.size() == 2) return Send(dlg, WM_INITDIALOG, 0, Value(p[1])) ? "" : "no answer";
    if (p[0] == "slot" && p.size() == 2) {
        const int at = static_cast<int>(GetClassLongPtrA(dlg, GCL_CBWNDEXTRA)) - static_cast<int>(sizeof(LONG_PTR));
        if (at < 0) return "no window bytes";
        SetWindowLongPtrA(dlg, at, Value(p[1]));
        return GetWindowLongPtrA(dlg, at) == Value(p[1]) ? "" : "not written";
    }
    return "bad step";
}

} // namespace

void* ZeroBlock() {
    static char zeros[512];
    return zeros;
}

std::string Meddle(HWND dlg, const std::vector<std::string>& steps) {
    std::string failed;
    for (const std::string& step : steps) {
        const std::string why = Step(dlg, Split(step, ':'));
        if (!why.empty()) failed += step + ": " + why + "\n";
    }
    return failed;
}

void MeddleFrom(From from, HWND dlg, const std::vector<std::string>& steps) {
    if (from == From::Thread) {
        EXPECT_EQ(Meddle(dlg, steps), "");
        return;
    }
    std::string cmd = std::string("\"") + kIntruderPath + "\" " + Number(dlg);
    for (const std::string& step : steps) cmd += " \"" + step + "\"";
    Child intruder(cmd);
    EXPECT_EQ(intruder.Wait(), 0) << intruder.Output();
}

} // namespace qvltest
