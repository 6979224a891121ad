/* An application of the MSVC ABI with neither C runtime nor SDK: built by
 * clang for *-pc-windows-msvc and linked by lld-link against Qvl32.lib and an
 * import library of the three kernel32 functions it uses. It asks QvlTestKeys
 * and QvlQueryKeys about the user file its test prepared (ALICE holds BACKUP
 * and RESTORE, BOB holds EDIT RECORD) and QvlVersion for the version, writes
 * each answer to standard output and exits with the number of wrong answers. A wrong calling convention or a misnamed
 * import shows as a crash, a failed start or wrong answers. */
typedef void* HANDLE;
typedef unsigned long DWORD;
#define STD_OUTPUT_HANDLE ((DWORD)-11)

__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);
__declspec(dllimport) HANDLE __stdcall GetStdHandle(DWORD which);
__declspec(dllimport) int __stdcall WriteFile(HANDLE file, const void* data, DWORD size, DWORD* written,
                                              void* overlapped);

/* As qvl32.h declares them; that header needs the SDK's windows.h. */
__declspec(dllimport) int __cdecl QvlTestKeys(const char* userId, const char* keyList, unsigned short* mask);
__declspec(dllimport) int __cdecl QvlQueryKeys(const char* userId, const char* keyList, unsigned short* mask,
                                               unsigned long waitMs, unsigned long* systemError);
__declspec(dllimport) const char* __cdecl QvlVersion(void);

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

/* The same questions of QvlQueryKeys, with its results: -1 for no such user. */
static const int kQueryResults[] = {1, 0, 1, -1};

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

static void SaySigned(int n) {
    if (n < 0) Say("-");
    SayNumber(n < 0 ? (unsigned)-n : (unsigned)n);
}

/* One answer's line: NAME("USERID", "KEYLIST"ARGS) = RESULT[, mask M]: right. */
static unsigned SayAnswer(const char* name, const char* args, const struct Case* c, int result, unsigned short mask,
                          int right) {
    Say(name);
    Say("(\"");
    Say(c->userId);
    Say("\", \"");
    Say(c->keyList);
    Say("\"");
    Say(args);
    Say(") = ");
    SaySigned(result);
    if (c->wantMask) {
        Say(", mask ");
        SayNumber(mask);
    }
    Say(right ? ": right\r\n" : ": WRONG\r\n");
    return !right;
}

void __cdecl Start(void) {
    unsigned wrong = 0;
    for (unsigned i = 0; i < sizeof kCases / sizeof kCases[0]; ++i) {
        const struct Case* c = &kCases[i];
        unsigned short mask = 0xFFFF;
        const int result = QvlTestKeys(c->userId, c->keyList, c->wantMask ? &mask : 0);
        wrong += SayAnswer("QvlTestKeys", "", c, result, mask,
                           result == c->wantResult && (!c->wantMask || mask == c->wantBits));
    }
    for (unsigned i = 0; i < sizeof kCases / sizeof kCases[0]; ++i) {
        const struct Case* c = &kCases[i];
        unsigned short mask = 0xFFFF;
        unsigned long error = 1;
        const int result = QvlQueryKeys(c->userId, c->keyList, c->wantMask ? &mask : 0, 1000, &error);
        wrong += SayAnswer("QvlQueryKeys", ", 1000", c, result, mask,
                           result == kQueryResults[i] && error == 0 && (!c->wantMask || mask == c->wantBits));
    }
    Say("QvlVersion() = ");
    Say(QvlVersion());
    Say("\r\n");
    ExitProcess(wrong);
}
