// Test helper: an application starting on a fresh installation. It loads the
// library with the user file named, waits at a gate shared with others like
// it, then calls QvlChgPwd, which makes sure the user file exists before its
// dialog opens; the dialog is cancelled as soon as it shows.
// Usage: creator USERFILE READY-SEMAPHORE GATE-EVENT
// Exit code: 0 the dialog opened and no message box came; 1 "User file
// error." came; 4 another box came; 5 no dialog; 2 bad usage or no library.
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "qvl32.h"
#include "support/driver.h"
#include "support/library.h"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    qvltest::Library lib(qvltest::SettingsNaming(argv[1]).c_str());
    const auto chgPwd = lib.Export<PFN_QvlChgPwd>("QvlChgPwd");
    const HANDLE ready = OpenSemaphoreA(SEMAPHORE_MODIFY_STATE, FALSE, argv[2]);
    const HANDLE gate = OpenEventA(SYNCHRONIZE, FALSE, argv[3]);
    if (!chgPwd || !ready || !gate) return 2;

    std::atomic<int> outcome{5};
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        while (!done) {
            for (HWND box : qvltest::FindOwnWindows("#32770", "Quorvel")) {
                if (!GetDlgItem(box, 0xFFFF)) continue; // its text not there yet
                outcome = qvltest::WindowText(GetDlgItem(box, 0xFFFF)) == "User file error." ? 1 : 4;
                qvltest::Press(box, IDOK, false);
            }
            for (HWND dlg : qvltest::FindOwnWindows("Quorvel", "Change Password")) {
                if (!GetWindow(dlg, GW_CHILD)) continue;
                if (outcome == 5) outcome = 0;
                qvltest::Press(dlg, IDCANCEL, false);
            }
            Sleep(5);
        }
    });
    ReleaseSemaphore(ready, 1, nullptr);
    WaitForSingleObject(gate, 30000);
    chgPwd(nullptr, nullptr);
    done = true;
    watcher.join();
    return outcome;
}
