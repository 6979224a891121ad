// Test helper: another program on the same desktop that sends an
// application's dialog messages and writes its window bytes (see
// support/meddle.h for the steps).
// Usage: intruder HWND STEP...   (HWND as a decimal number)
// Prints what could not be delivered. Exit code: 0 every step delivered;
// 3 one was not; 2 bad usage.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "support/meddle.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const HWND dlg = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::strtoull(argv[1], nullptr, 10)));
    if (!IsWindow(dlg)) return 2;
    const std::string failed = qvltest::Meddle(dlg, std::vector<std::string>(argv + 2, argv + argc));
    std::fputs(failed.c_str(), stdout);
    return failed.empty() ? 0 : 3;
}
