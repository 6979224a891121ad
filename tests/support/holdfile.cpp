// Test helper: holds a file exclusively, as another application's open of the
// user file would, for a given time.
// Usage: holdfile PATH MILLISECONDS READY-EVENT-HANDLE
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const HANDLE file = CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "holdfile: cannot open %s: error %lu\n", argv[1], GetLastError());
        return 1;
    }
    SetEvent(reinterpret_cast<HANDLE>(std::strtoull(argv[3], nullptr, 10)));
    Sleep(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)));
    CloseHandle(file);
    return 0;
}
