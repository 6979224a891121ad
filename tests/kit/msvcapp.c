/* An application of the MSVC ABI with neither C runtime nor SDK: built by
 * clang for *-pc-windows-msvc and linked by lld-link against Qvl32.lib and an
 * import library of the three kernel32 functions it uses. It asks QvlTestKeys
 * about the user file its test prepared (ALICE holds BACKUP and RESTORE, BOB
 * holds EDIT RECORD), writes each answer to standard output and exits with
 * the number of wrong answers. A wrong calling convention or a misnamed
 * import shows as a crash, a failed start or wrong answers. */
typedef void* HANDLE;
typedef unsigned long DWORD;
#define STD_OUTPUT_HANDLE ((DWORD)-11)

__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);
__declspec(dllimport) HANDLE __stdcall GetStdHandle(DWORD which);
__declspec(dllimport) int __stdcall WriteFile(HANDLE file, const void* data, DWORD size, DWORD* written,
                                              void* overlapped);

/* As qvl32.h declares it; that header needs the SDK's windows.h. */
__declspec(dllimport) int __cdecl QvlTestKeys(const char* userId, const char* keyList, unsigned short* mask);

struct Case {
    const char* userId;
    const char* keyList;
    int wantMask; /* -1: ask with a null mask */
    int wantResult;
    unsigned wantBits;
};

static const struct Case kCases[] = {
    {"alice", " backup , Restore", 1, 1, 3},
    {"ALICE", "RESTORE,EDIT RECORD", 1, 0, 1},
    {"Bob", "edit record", 0, 1, 0},
    {"NOBODY", "BACKUP", 1, 0, 0},
};

static void Say(const char* text) {
    DWORD length = 0, written = 0;
    while (text[length]) ++length;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, length, &written, 0);
}

static void SayNumber(unsigned n) {
    char digits[12];
    int i = sizeof digits - 1;
    digits[i] = 0;
    do {
        digits[--i] = (char)('0' + n % 10);
        n /= 10;
    } while (n && i > 0);
    Say(digits + i);
}

void __cdecl Start(void) {
    unsigned wrong = 0;
    for (unsigned i = 0; i < sizeof kCases / sizeof kCases[0]; ++i) {
        const struct Case* c = &kCases[i];
        unsigned short mask = 0xFFFF;
        const int result = QvlTestKeys(c->userId, c->keyList, c->wantMask ? &mask : 0);
        const int right = result == c->wantResult && (!c->wantMask || mask == c->wantBits);
        wrong += !right;
        Say("QvlTestKeys(\"");
        Say(c->userId);
        Say("\", \"");
        Say(c->keyList);
        Say("\") = ");
        SayNumber((unsigned)result);
        if (c->wantMask) {
            Say(", mask ");
            SayNumber(mask);
        }
        Say(right ? ": right\r\n" : ": WRONG\r\n");
    }
    ExitProcess(wrong);
}
