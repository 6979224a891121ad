/*
 * Writes synthetic user files, starts child processes, loads the library under test and turns
 * timings into figures for the benchmark. Counting works by patching the loaded library's import
 * table: CountReads and CountOpens save the real kernel32 functions, then redirect the library's
 * calls to wrappers that add to the process-wide g_calls and pass the call on. Retry presses go
 * through a per-thread window hook that adds to one shared counter. A Library must therefore be
 * loaded before its calls can be counted, and a LockedBoxAnswerer must live on the thread that
 * shows the boxes.
 */
#include "bench/harness.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>

#include "userstore/userrec.h"

namespace bench {

// Pads to six digits, so 42 gives "U000042"; numbers above 999999 simply get longer and still fit
// the buffer.
std::string AccountId(int n) {
    char id[16];
    std::snprintf(id, sizeof id, "U%06d", n);
    return id;
}

// Record i holds account i + 1, the same numbering from 1 that SpreadIds draws from, so its ids
// exist in a file of at least that many accounts.
std::string UserFileBytes(int count, bool admin) {
    std::string bytes(static_cast<std::size_t>(count) * qvl::kUserRecSize, '\0');
    for (int i = 0; i < count; ++i) {
        qvl::UserRec rec{};
        qvl::SetField(rec.userId, AccountId(i + 1));
        qvl::SetField(rec.password, "PASSWORD");
        qvl::SetField(rec.keys[0], "OPEN DATABASE");
        qvl::SetField(rec.keys[3], "EDIT RECORD");
        // Successive records lie 37 seconds apart: the fourth (i = 3) gets 1700000111.
        rec.lastLogin = 1700000000 + i * 37;
        rec.lastChange = rec.lastLogin;
        if (admin && i == 0) {
            qvl::SetField(rec.keys[1], "USER MAINTENANCE");
            rec.lastChange = static_cast<std::int32_t>(std::time(nullptr)) - 3600; // not due
        }
        // Scrambling comes last, because a field set afterwards would be stored unscrambled.
        qvl::ScrambleUserRec(rec);
        std::memcpy(&bytes[static_cast<std::size_t>(i) * qvl::kUserRecSize], &rec, sizeof rec);
    }
    return bytes;
}

bool WriteWhole(const std::string& path, const std::string& bytes) {
    // Share mode 0 makes this open fail while another handle to the file is open, and
    // CREATE_ALWAYS drops any earlier contents.
    const HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    // On the disk before anything is timed: a change's flush would
    // otherwise write these bytes too.
    const BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    FlushFileBuffers(h);
    CloseHandle(h);
    return ok && written == bytes.size();
}

// Replaces the whole settings file in the Windows folder, so any other setting in it is lost.
void WriteSettings(const std::string& userFile) {
    char dir[MAX_PATH];
    GetWindowsDirectoryA(dir, sizeof dir);
    WriteWhole(std::string(dir) + "\\QVL32.INI", "[Quorvel]\r\nUserFile=" + userFile + "\r\n");
}

// The buffer is allocated before the clock starts, but the open and the close are part of the
// time. A successful read of 0 bytes marks the end of the file.
double BareReadLoop(const std::string& path, DWORD block) {
    std::vector<char> buffer(block);
    const double t0 = Seconds();
    const HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    DWORD got = 0;
    while (ReadFile(h, buffer.data(), block, &got, nullptr) && got > 0) {}
    CloseHandle(h);
    return Seconds() - t0;
}

std::vector<std::string> SpreadIds(int count, int accounts) {
    std::mt19937 gen(19); // one seed: every measurement asks for the same accounts
    std::vector<std::string> ids;
    // The remainder is 0 to accounts - 1, and adding 1 gives a valid account number; `accounts`
    // must not be 0. Ids can repeat. The generator's sequence is fixed by the C++ standard, so the
    // list does not depend on the compiler.
    for (int i = 0; i < count; ++i)
        ids.push_back(AccountId(static_cast<int>(gen() % static_cast<unsigned>(accounts)) + 1));
    return ids;
}

double Seconds() {
    // The frequency is constant while the system runs, so it is read once; initialising a local
    // static is thread-safe.
    static const LARGE_INTEGER freq = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(freq.QuadPart);
}

// Sorts its own copy, so the caller's order stays. An even count takes the upper middle value: of
// 4 values, the third.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// `p` is a fraction: 640 values at 0.99 give index 633. At p = 1 the index would equal the size,
// so it is capped at the last element; the empty check must come first, as size() - 1 would wrap
// around.
double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    if (v.empty()) return 0.0;
    const std::size_t at = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())));
    return v[at];
}

Spread SpreadOf(std::vector<double> v) {
    if (v.empty()) return {};
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

std::string ThisProgram() {
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, sizeof path);
    return path;
}

// Starts this same executable with `args`. If that fails, pi_ stays zeroed, which is how the
// destructor and Output know there is no process to wait for.
Child::Child(const std::string& args, const std::string& out) : outPath_(out) {
    // TRUE makes the output handle inheritable; together with handle inheritance in CreateProcessA
    // it lets the child write to the file.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE h = CreateFileA(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = h;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::string cmd = std::string("\"") + ThisProgram() + "\" " + args;
    if (!CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi_))
        std::fprintf(stderr, "cannot start %s\n", cmd.c_str());
    // The child has its own inherited copy, so closing this one does not cut off its output.
    CloseHandle(h);
}

// Blocks for up to five minutes (300000 ms), then ends a child that is still running.
Child::~Child() {
    if (!pi_.hProcess) return;
    if (WaitForSingleObject(pi_.hProcess, 300000) != WAIT_OBJECT_0) TerminateProcess(pi_.hProcess, 1);
    CloseHandle(pi_.hProcess);
    CloseHandle(pi_.hThread);
}

std::string Child::Output() {
    if (pi_.hProcess) WaitForSingleObject(pi_.hProcess, 300000);
    std::string text;
    // Write sharing is needed to open the file if the child still holds it for writing after the
    // wait timed out; the text is then whatever has been written so far.
    const HANDLE h = CreateFileA(outPath_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return text;
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) text.append(buf, got);
    CloseHandle(h);
    return text;
}

// Ends the program with code 2 unless both functions are found, so a constructed Library has
// usable pointers.
Library::Library(const std::string& dll) {
    module = LoadLibraryA(dll.c_str());
    if (module) {
        testKeys = reinterpret_cast<PFN_QvlTestKeys>(reinterpret_cast<void*>(GetProcAddress(module, "QvlTestKeys")));
        queryKeys = reinterpret_cast<PFN_QvlQueryKeys>(reinterpret_cast<void*>(GetProcAddress(module, "QvlQueryKeys")));
    }
    if (!testKeys || !queryKeys) {
        std::fprintf(stderr, "cannot load %s\n", dll.c_str());
        std::exit(2);
    }
}

Library::~Library() { FreeLibrary(module); }

namespace {

std::atomic<int> g_boxes{0};

// Runs just before a window is activated. "#32770" is the system's dialog class, and the caption
// narrows the match further; longer names are cut to 15 characters and still cannot match.
LRESULT CALLBACK AnswerBox(int code, WPARAM wp, LPARAM lp) {
    if (code == HCBT_ACTIVATE) {
        const HWND w = reinterpret_cast<HWND>(wp);
        char cls[16], caption[16];
        if (GetClassNameA(w, cls, sizeof cls) && !std::strcmp(cls, "#32770") &&
            GetWindowTextA(w, caption, sizeof caption) && !std::strcmp(caption, "Quorvel")) {
            ++g_boxes;
            // Posted rather than sent, so the press waits in the queue until the box's own message
            // loop handles it, after activation has finished.
            PostMessageA(w, WM_COMMAND, MAKEWPARAM(IDRETRY, BN_CLICKED), 0);
        }
    }
    return CallNextHookEx(nullptr, code, wp, lp);
}

} // namespace

LockedBoxAnswerer::LockedBoxAnswerer() : hook_(SetWindowsHookExA(WH_CBT, AnswerBox, nullptr, GetCurrentThreadId())) {}

LockedBoxAnswerer::~LockedBoxAnswerer() {
    if (hook_) UnhookWindowsHookEx(hook_);
}

int LockedBoxAnswerer::Boxes() { return g_boxes.load(); }

FileCalls g_calls;

namespace {

// These must be filled before an import is redirected, because the wrappers call through them.
decltype(&ReadFile) g_realReadFile = nullptr;
decltype(&CreateFileA) g_realCreateFileA = nullptr;
decltype(&CreateFileW) g_realCreateFileW = nullptr;

// Failed reads count as calls but add no bytes.
BOOL WINAPI CountingReadFile(HANDLE file, LPVOID buf, DWORD size, LPDWORD got, LPOVERLAPPED ov) {
    ++g_calls.reads;
    const BOOL ok = g_realReadFile(file, buf, size, got, ov);
    if (ok && got) g_calls.bytesRead += *got;
    return ok;
}

// The count leaves the last error as the call left it.
void CountOpen(HANDLE h) {
    ++g_calls.opens;
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION) ++g_calls.refused;
}

HANDLE WINAPI CountingCreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD how,
                                  DWORD flags, HANDLE tmpl) {
    const HANDLE h = g_realCreateFileA(name, access, share, sa, how, flags, tmpl);
    CountOpen(h);
    return h;
}

HANDLE WINAPI CountingCreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD how,
                                  DWORD flags, HANDLE tmpl) {
    const HANDLE h = g_realCreateFileW(name, access, share, sa, how, flags, tmpl);
    CountOpen(h);
    return h;
}

// Points the module's import of `real` at `counter`; returns whether it was found.
bool HookImport(HMODULE module, void* real, void* counter) {
    auto* base = reinterpret_cast<unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); imp->Name; ++imp) {
        for (auto* thunk = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk); thunk->u1.Function; ++thunk) {
            // Matches by the address the loader stored, not by name. Once redirected, an entry no
            // longer equals `real`, so hooking the same module again returns false.
            if (reinterpret_cast<void*>(thunk->u1.Function) != real) continue;
            DWORD old = 0;
            // The import table may be on a read-only page, so it is made writable for this one
            // pointer and then given its old protection back.
            VirtualProtect(&thunk->u1.Function, sizeof thunk->u1.Function, PAGE_READWRITE, &old);
            thunk->u1.Function = reinterpret_cast<ULONG_PTR>(counter);
            VirtualProtect(&thunk->u1.Function, sizeof thunk->u1.Function, old, &old);
            return true;
        }
    }
    return false;
}

template <class Fn>
Fn Kernel32(const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), name)));
}

std::uint64_t Ticks(const FILETIME& f) {
    return (static_cast<std::uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
}

} // namespace

bool CountReads(HMODULE library) {
    g_realReadFile = Kernel32<decltype(&ReadFile)>("ReadFile");
    return HookImport(library, reinterpret_cast<void*>(g_realReadFile), reinterpret_cast<void*>(&CountingReadFile));
}

bool CountOpens(HMODULE library) {
    g_realCreateFileA = Kernel32<decltype(&CreateFileA)>("CreateFileA");
    g_realCreateFileW = Kernel32<decltype(&CreateFileW)>("CreateFileW");
    // Both hooks are tried before the results are combined; a direct || would skip the second once
    // the first succeeded.
    const bool a =
        HookImport(library, reinterpret_cast<void*>(g_realCreateFileA), reinterpret_cast<void*>(&CountingCreateFileA));
    const bool w =
        HookImport(library, reinterpret_cast<void*>(g_realCreateFileW), reinterpret_cast<void*>(&CountingCreateFileW));
    return a || w;
}

double WineServerSeconds() {
    char pid[32];
    const DWORD n = GetEnvironmentVariableA("QVL_BENCH_WINESERVER", pid, sizeof pid);
    if (n == 0 || n >= sizeof pid) return -1;
    // Wine normally maps drive Z: to the Unix root, which makes the host's /proc readable here.
    const std::string path = std::string("Z:\\proc\\") + pid + "\\stat";
    const HANDLE h =
        CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return -1;
    // Zero filling and reading one byte less than the size keep the text terminated.
    char text[1024] = {};
    DWORD got = 0;
    ReadFile(h, text, sizeof text - 1, &got, nullptr);
    CloseHandle(h);
    // After the name in brackets: state, then ten fields, then utime and stime.
    const char* p = std::strrchr(text, ')');
    if (!p) return -1;
    unsigned long long user = 0, system = 0;
    if (std::sscanf(p + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user, &system) != 2) return -1;
    // For example, 250 user and 50 system ticks make 3.0 seconds.
    return static_cast<double>(user + system) / 100.0;
}

// Kernel and user time are summed over all threads, in units of 100 ns, hence the division by 1e7.
double ProcessSeconds() {
    FILETIME c, e, k, u;
    GetProcessTimes(GetCurrentProcess(), &c, &e, &k, &u);
    return static_cast<double>(Ticks(k) + Ticks(u)) / 1e7;
}

} // namespace bench
