// Test helper: another process that changes one account in the user file the
// way another copy of the library would, under an exclusive open.
// Usage: peer PATH USERID password TEXT | failed COUNT | addkey TEXT
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "userstore/text.h"
#include "userstore/userrec.h"

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int i = 0; i < 1000 && file == INVALID_HANDLE_VALUE; ++i) {
        file = CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) Sleep(10);
    }
    if (file == INVALID_HANDLE_VALUE) return 1;
    qvl::UserRec rec;
    DWORD got = 0;
    LONG at = 0;
    for (;; at += sizeof rec) {
        if (!ReadFile(file, &rec, sizeof rec, &got, nullptr) || got != sizeof rec) return 3;
        qvl::ScrambleUserRec(rec);
        if (qvl::SameText(qvl::FieldText(rec.userId), argv[2])) break;
    }
    if (!std::strcmp(argv[3], "password")) {
        qvl::SetField(rec.password, argv[4]);
    } else if (!std::strcmp(argv[3], "failed")) {
        rec.failedCount = static_cast<std::uint16_t>(std::atoi(argv[4]));
    } else if (!std::strcmp(argv[3], "addkey")) {
        for (auto& slot : rec.keys)
            if (slot[0] == '\0') {
                qvl::SetField(slot, argv[4]);
                break;
            }
    } else {
        return 2;
    }
    qvl::ScrambleUserRec(rec);
    SetFilePointer(file, at, nullptr, FILE_BEGIN);
    DWORD written = 0;
    WriteFile(file, &rec, sizeof rec, &written, nullptr);
    CloseHandle(file);
    return written == sizeof rec ? 0 : 4;
}
