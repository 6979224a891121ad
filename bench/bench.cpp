// The benchmark of the user file's speed (scripts/bench.sh runs it; it is not
// a test). Each figure is a ratio or a count measured side by side in one run,
// so that the machine's own speed cancels out.
//
//   qvl_bench DLL WORKDIR ARCH      the whole benchmark; last line "bench ARCH: ..."
//   qvl_bench --queries DLL N GATE READY ID...
//                                   a child: N QvlTestKeys calls, then its figures
//   qvl_bench --wait DLL            a child: one QvlTestKeys while the file is held
//   qvl_bench --userfile PATH N     only writes a user file of N accounts, U000001
//                                   (password PASSWORD) holding USER MAINTENANCE
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "qvl32.h"
#include "userstore/cng.h"
#include "userstore/process.h"
#include "userstore/store.h"
#include "userstore/userfile.h"
#include "userstore/userrec.h"

namespace {

// ---------------------------------------------------------------------------
// Files and processes
// ---------------------------------------------------------------------------

std::string AccountId(int n) {
    char id[16];
    std::snprintf(id, sizeof id, "U%06d", n);
    return id;
}

// `count` accounts U000001..., each with a few keys and its own lastLogin
// (so every record has a keystream of its own), as the library stores them;
// with `admin`, U000001 holds USER MAINTENANCE too, for qvladm to sign in.
std::string UserFileBytes(int count, bool admin = false) {
    std::string bytes(static_cast<std::size_t>(count) * qvl::kUserRecSize, '\0');
    for (int i = 0; i < count; ++i) {
        qvl::UserRec rec{};
        qvl::SetField(rec.userId, AccountId(i + 1));
        qvl::SetField(rec.password, "PASSWORD");
        qvl::SetField(rec.keys[0], "OPEN DATABASE");
        qvl::SetField(rec.keys[3], "EDIT RECORD");
        rec.lastLogin = 1700000000 + i * 37;
        rec.lastChange = rec.lastLogin;
        if (admin && i == 0) {
            qvl::SetField(rec.keys[1], "USER MAINTENANCE");
            rec.lastChange = static_cast<std::int32_t>(std::time(nullptr)) - 3600; // not due
        }
        qvl::ScrambleUserRec(rec);
        std::memcpy(&bytes[static_cast<std::size_t>(i) * qvl::kUserRecSize], &rec, sizeof rec);
    }
    return bytes;
}

bool WriteWhole(const std::string& path, const std::string& bytes) {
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

double Seconds() {
    static const LARGE_INTEGER freq = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(freq.QuadPart);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    if (v.empty()) return 0.0;
    const std::size_t at = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())));
    return v[at];
}

std::string ThisProgram() {
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, sizeof path);
    return path;
}

// A child process of this program, its standard output in a file.
struct Child {
    PROCESS_INFORMATION pi{};
    std::string outPath;

    Child(const std::string& args, const std::string& out) : outPath(out) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        const HANDLE h = CreateFileA(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
        STARTUPINFOA si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdOutput = h;
        si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        std::string cmd = std::string("\"") + ThisProgram() + "\" " + args;
        if (!CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
            std::fprintf(stderr, "cannot start %s\n", cmd.c_str());
        CloseHandle(h);
    }
    ~Child() {
        if (!pi.hProcess) return;
        if (WaitForSingleObject(pi.hProcess, 300000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    std::string Output() {
        WaitForSingleObject(pi.hProcess, 300000);
        std::string text;
        const HANDLE h = CreateFileA(outPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return text;
        char buf[4096];
        DWORD got = 0;
        while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) text.append(buf, got);
        CloseHandle(h);
        return text;
    }
};

// The library, loaded as an application loads it, with its settings naming the user file.
struct Library {
    HMODULE module = nullptr;
    PFN_QvlTestKeys testKeys = nullptr;
    PFN_QvlQueryKeys queryKeys = nullptr;
    explicit Library(const std::string& dll) {
        module = LoadLibraryA(dll.c_str());
        if (module) {
            testKeys =
                reinterpret_cast<PFN_QvlTestKeys>(reinterpret_cast<void*>(GetProcAddress(module, "QvlTestKeys")));
            queryKeys =
                reinterpret_cast<PFN_QvlQueryKeys>(reinterpret_cast<void*>(GetProcAddress(module, "QvlQueryKeys")));
        }
        if (!testKeys || !queryKeys) {
            std::fprintf(stderr, "cannot load %s\n", dll.c_str());
            std::exit(2);
        }
    }
    ~Library() { FreeLibrary(module); }
};

void WriteSettings(const std::string& userFile) {
    char dir[MAX_PATH];
    GetWindowsDirectoryA(dir, sizeof dir);
    WriteWhole(std::string(dir) + "\\QVL32.INI", "[Quorvel]\r\nUserFile=" + userFile + "\r\n");
}

// ---------------------------------------------------------------------------
// Counting the library's calls of ReadFile and CreateFileA: its imports of
// them are pointed at counters for the time of a measurement.
// ---------------------------------------------------------------------------

std::atomic<long> g_reads{0}, g_opens{0};
decltype(&ReadFile) g_realReadFile = nullptr;
decltype(&CreateFileA) g_realCreateFileA = nullptr;

BOOL WINAPI CountingReadFile(HANDLE file, LPVOID buf, DWORD size, LPDWORD got, LPOVERLAPPED ov) {
    ++g_reads;
    return g_realReadFile(file, buf, size, got, ov);
}

HANDLE WINAPI CountingCreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD how,
                                  DWORD flags, HANDLE tmpl) {
    ++g_opens;
    return g_realCreateFileA(name, access, share, sa, how, flags, tmpl);
}

// Points the module's import of `real` at `counter`; returns whether it was found.
bool HookImport(HMODULE module, void* real, void* counter) {
    auto* base = reinterpret_cast<unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); imp->Name; ++imp) {
        for (auto* thunk = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk); thunk->u1.Function; ++thunk) {
            if (reinterpret_cast<void*>(thunk->u1.Function) != real) continue;
            DWORD old = 0;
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

bool HookReadFile(HMODULE module) {
    g_realReadFile = Kernel32<decltype(&ReadFile)>("ReadFile");
    return HookImport(module, reinterpret_cast<void*>(g_realReadFile), reinterpret_cast<void*>(&CountingReadFile));
}

bool HookCreateFileA(HMODULE module) {
    g_realCreateFileA = Kernel32<decltype(&CreateFileA)>("CreateFileA");
    return HookImport(module, reinterpret_cast<void*>(g_realCreateFileA),
                      reinterpret_cast<void*>(&CountingCreateFileA));
}

// ---------------------------------------------------------------------------
// Children
// ---------------------------------------------------------------------------

// Answers "User file is locked." with Retry, as a patient user would, and counts it.
struct LockedBoxAnswerer {
    std::atomic<bool> stop{false};
    std::atomic<int> boxes{0};
    std::thread thread;
    LockedBoxAnswerer()
        : thread([this] {
              const DWORD self = GetCurrentProcessId();
              while (!stop) {
                  HWND box = nullptr;
                  while ((box = FindWindowExA(nullptr, box, "#32770", "Quorvel")) != nullptr) {
                      DWORD pid = 0;
                      GetWindowThreadProcessId(box, &pid);
                      if (pid != self || !IsWindowVisible(box)) continue;
                      ++boxes;
                      PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDRETRY, BN_CLICKED), 0);
                      Sleep(100);
                  }
                  Sleep(20);
              }
          }) {}
    ~LockedBoxAnswerer() {
        stop = true;
        thread.join();
    }
};

// N queries for the given IDs in turn; prints "boxes B" and one latency a line.
int RunQueries(const std::string& dll, int n, const std::vector<std::string>& ids, const std::string& gate,
               const std::string& ready) {
    Library lib(dll);
    LockedBoxAnswerer answerer;
    if (const HANDLE r = OpenSemaphoreA(SEMAPHORE_MODIFY_STATE, FALSE, ready.c_str())) {
        ReleaseSemaphore(r, 1, nullptr);
        CloseHandle(r);
    }
    if (const HANDLE g = OpenEventA(SYNCHRONIZE, FALSE, gate.c_str())) {
        WaitForSingleObject(g, 60000);
        CloseHandle(g);
    }
    std::vector<double> latencies;
    for (int i = 0; i < n; ++i) {
        const double t0 = Seconds();
        unsigned short mask = 0;
        lib.testKeys(ids[static_cast<std::size_t>(i) % ids.size()].c_str(), "Edit Record", &mask);
        latencies.push_back(Seconds() - t0);
    }
    std::printf("boxes %d\n", answerer.boxes.load());
    for (double l : latencies) std::printf("%.6f\n", l);
    return 0;
}

// One query while another process holds the file: prints the processor time
// this process spent, the time the query took and its attempts to open the file.
int RunWait(const std::string& dll, const std::string& ready) {
    Library lib(dll);
    HookCreateFileA(lib.module);
    if (const HANDLE r = OpenEventA(EVENT_MODIFY_STATE, FALSE, ready.c_str())) {
        SetEvent(r); // the holder has the file already and now lets it go in 2 seconds
        CloseHandle(r);
    }
    FILETIME c, e, k0, u0, k1, u1;
    GetProcessTimes(GetCurrentProcess(), &c, &e, &k0, &u0);
    const double t0 = Seconds();
    lib.testKeys("U000001", "Edit Record", nullptr);
    const double wall = Seconds() - t0;
    GetProcessTimes(GetCurrentProcess(), &c, &e, &k1, &u1);
    auto ticks = [](const FILETIME& f) {
        return (static_cast<std::uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
    };
    const double cpu = static_cast<double>(ticks(k1) - ticks(k0) + ticks(u1) - ticks(u0)) / 1e7;
    std::printf("%.6f %.6f %ld\n", cpu, wall, g_opens.load());
    return 0;
}

// ---------------------------------------------------------------------------
// The measurements
// ---------------------------------------------------------------------------

struct Workbench {
    std::string dll, dir, userFile;
};

// Read calls of one QvlTestKeys scan of 10,000 accounts, the user at the end and absent.
long ReadsPerScan(const Workbench& w) {
    WriteWhole(w.userFile, UserFileBytes(10000));
    Library lib(w.dll);
    if (!HookReadFile(lib.module)) {
        std::fprintf(stderr, "the library imports no ReadFile\n");
        return -1;
    }
    long most = 0;
    for (const char* id : {"U010000", "NOBODY"}) {
        g_reads = 0;
        lib.testKeys(id, "Edit Record", nullptr);
        std::printf("  read calls, 10,000 accounts, %s: %ld\n", id, g_reads.load());
        most = std::max(most, g_reads.load());
    }
    return most;
}

// A full scan of 65,536 accounts over a bare 64 KiB read loop of the same file.
double ScanRatio(const Workbench& w) {
    WriteWhole(w.userFile, UserFileBytes(65536));
    Library lib(w.dll);
    std::vector<double> scans, bare;
    static char block[64 * 1024];
    for (int run = 0; run < 21; ++run) {
        double t0 = Seconds();
        lib.testKeys("NOBODY", "Edit Record", nullptr);
        scans.push_back(Seconds() - t0);

        t0 = Seconds();
        const HANDLE h = CreateFileA(w.userFile.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        DWORD got = 0;
        while (ReadFile(h, block, sizeof block, &got, nullptr) && got > 0) {}
        CloseHandle(h);
        bare.push_back(Seconds() - t0);
    }
    std::printf("  full scan of 65,536 accounts: %.2f ms; bare 64 KiB read loop: %.2f ms (medians of 21)\n",
                Median(scans) * 1e3, Median(bare) * 1e3);
    return Median(scans) / Median(bare);
}

// QvlQueryKeys against QvlTestKeys, one after the other on the same 10,000
// accounts, the user at the end: the same open and scan; QvlTestKeys also
// sets the wait cursor and puts it back.
double QueryRatio(const Workbench& w) {
    WriteWhole(w.userFile, UserFileBytes(10000));
    Library lib(w.dll);
    std::vector<double> queries, tests;
    for (int run = 0; run < 101; ++run) {
        double t0 = Seconds();
        lib.queryKeys("U010000", "Edit Record", nullptr, 1000, nullptr);
        queries.push_back(Seconds() - t0);
        t0 = Seconds();
        lib.testKeys("U010000", "Edit Record", nullptr);
        tests.push_back(Seconds() - t0);
    }
    std::printf("  QvlQueryKeys on 10,000 accounts: %.2f ms; QvlTestKeys: %.2f ms (medians of 101)\n",
                Median(queries) * 1e3, Median(tests) * 1e3);
    return Median(queries) / Median(tests);
}

struct ProcsResult {
    double rate = 0, p99 = 0;
    int boxes = 0;
};

// k processes, each making n queries at once on the current user file.
ProcsResult Processes(const Workbench& w, int k, int n, int accounts) {
    const std::string tag = std::to_string(GetCurrentProcessId()) + "_" + std::to_string(k) + "_" + std::to_string(n);
    const std::string gate = "QvlBenchGate" + tag, ready = "QvlBenchReady" + tag;
    const HANDLE g = CreateEventA(nullptr, TRUE, FALSE, gate.c_str());
    const HANDLE readySem = CreateSemaphoreA(nullptr, 0, k, ready.c_str());
    std::vector<Child*> children;
    std::string ids;
    std::mt19937 gen(static_cast<unsigned>(k));
    for (int i = 0; i < 16; ++i) {
        ids += ' ';
        ids += AccountId(static_cast<int>(gen() % accounts) + 1);
    }
    for (int i = 0; i < k; ++i)
        children.push_back(
            new Child(std::string("--queries \"") + w.dll + "\" " + std::to_string(n) + " " + gate + " " + ready + ids,
                      w.dir + "\\child" + std::to_string(i) + ".out"));
    // Every child has loaded the library and waits at the gate.
    for (int i = 0; i < k; ++i) WaitForSingleObject(readySem, 60000);
    const double t0 = Seconds();
    SetEvent(g);
    ProcsResult r;
    std::vector<double> latencies;
    for (Child* c : children) {
        const std::string out = c->Output();
        int boxes = 0;
        std::sscanf(out.c_str(), "boxes %d", &boxes);
        r.boxes += boxes;
        const char* p = std::strchr(out.c_str(), '\n');
        while (p && *++p) {
            latencies.push_back(std::atof(p));
            p = std::strchr(p, '\n');
        }
    }
    const double wall = Seconds() - t0;
    for (Child* c : children) delete c;
    CloseHandle(g);
    CloseHandle(readySem);
    r.rate = static_cast<double>(latencies.size()) / wall;
    r.p99 = Percentile(latencies, 0.99);
    return r;
}

// The processor share of a process waiting for a file another holds for 2 seconds.
double WaiterShare(const Workbench& w) {
    WriteWhole(w.userFile, UserFileBytes(1000));
    const std::string ready = "QvlBenchWaiter" + std::to_string(GetCurrentProcessId());
    const HANDLE r = CreateEventA(nullptr, TRUE, FALSE, ready.c_str());
    const HANDLE held =
        CreateFileA(w.userFile.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    Child waiter(std::string("--wait \"") + w.dll + "\" " + ready, w.dir + "\\waiter.out");
    WaitForSingleObject(r, 60000);
    Sleep(2000);
    CloseHandle(held);
    const std::string out = waiter.Output();
    CloseHandle(r);
    double cpu = 0, wall = 0;
    long opens = 0;
    std::sscanf(out.c_str(), "%lf %lf %ld", &cpu, &wall, &opens);
    std::printf("  waiter: %.3f s of processor time and %ld attempts to open in a wait of %.3f s\n", cpu, opens, wall);
    return cpu / wall;
}

// One store operation on a fresh copy of `bytes`, timed; the change made with
// its journal or without.
double TimedChange(const Workbench& w, const std::string& bytes, bool journal, bool (*op)(qvl::UserFile&)) {
    WriteWhole(w.userFile, bytes);
    qvl::MakeChangesWithoutJournal(!journal);
    const double t0 = Seconds();
    qvl::UserFile file = qvl::ProcessUserFile();
    if (!op(file)) std::fprintf(stderr, "the change failed\n");
    const double t = Seconds() - t0;
    qvl::MakeChangesWithoutJournal(false);
    return t;
}

bool DeleteFirst(qvl::UserFile& file) { return qvl::DeleteUserRec(file, "U000001").Is(qvl::StoreStatus::Stored); }

struct DeleteFigures {
    double overBare;      // with its journal, over a bare read-and-write pass
    double overNoJournal; // with its journal, over the same delete without it
};

// A Delete of the first of 10,000 accounts over a bare 64 KiB read-and-write
// pass, and over the same Delete without its journal (medians of 9, each
// kind in turn).
DeleteFigures DeleteRatios(const Workbench& w) {
    const std::string bytes = UserFileBytes(10000);
    qvl::ResolveUserFilePath(); // the store of this program reads the same settings
    std::vector<double> deletes, unjournalled, bare;
    static char block[64 * 1024];
    for (int run = 0; run < 9; ++run) {
        deletes.push_back(TimedChange(w, bytes, true, DeleteFirst));
        unjournalled.push_back(TimedChange(w, bytes, false, DeleteFirst));

        WriteWhole(w.userFile, bytes);
        const double t0 = Seconds();
        const HANDLE h = CreateFileA(w.userFile.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        LONG at = 0;
        DWORD got = 0, put = 0;
        while (ReadFile(h, block, sizeof block, &got, nullptr) && got > 0) {
            SetFilePointer(h, at, nullptr, FILE_BEGIN);
            WriteFile(h, block, got, &put, nullptr);
            at += static_cast<LONG>(got);
        }
        CloseHandle(h);
        bare.push_back(Seconds() - t0);
    }
    std::printf(
        "  delete of the first of 10,000 accounts: %.2f ms; without its journal: %.2f ms; bare "
        "read-and-write pass: %.2f ms (medians of 9)\n",
        Median(deletes) * 1e3, Median(unjournalled) * 1e3, Median(bare) * 1e3);
    return {Median(deletes) / Median(bare), Median(deletes) / Median(unjournalled)};
}

// A sign-in's stamp of the account in the middle of 1,000 (its lastLogin set
// to now, which rescrambles the record) with its journal over the same stamp
// without it (medians of 41, each kind in turn).
double StampRatio(const Workbench& w) {
    const std::string bytes = UserFileBytes(1000);
    qvl::ResolveUserFilePath();
    auto stamp = [](qvl::UserFile& file) {
        qvl::UserRec stored{};
        const qvl::StoreResult r = qvl::ChangeStoredRec(
            file, "U000500",
            [](qvl::UserRec& rec) {
                rec.lastLogin = static_cast<std::int32_t>(std::time(nullptr));
                return qvl::Verdict::Store;
            },
            stored);
        return r.Is(qvl::StoreStatus::Stored);
    };
    std::vector<double> with, without;
    for (int run = 0; run < 41; ++run) {
        with.push_back(TimedChange(w, bytes, true, stamp));
        without.push_back(TimedChange(w, bytes, false, stamp));
    }
    std::printf("  a sign-in's stamp, 1,000 accounts: %.3f ms with its journal, %.3f ms without (medians of 41)\n",
                Median(with) * 1e3, Median(without) * 1e3);
    return Median(with) / Median(without);
}

// What one flush costs here: a 400-byte write at the start of a file, alone
// and followed by FlushFileBuffers (medians of 41). The journal adds three
// flushes to every change.
void FlushCost(const Workbench& w) {
    WriteWhole(w.userFile, UserFileBytes(1000));
    const HANDLE h =
        CreateFileA(w.userFile.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    const std::string rec = UserFileBytes(1);
    std::vector<double> writes, flushed;
    for (int run = 0; run < 41; ++run) {
        for (const bool flush : {false, true}) {
            DWORD put = 0;
            const double t0 = Seconds();
            SetFilePointer(h, 0, nullptr, FILE_BEGIN);
            WriteFile(h, rec.data(), static_cast<DWORD>(rec.size()), &put, nullptr);
            if (flush) FlushFileBuffers(h);
            (flush ? flushed : writes).push_back(Seconds() - t0);
        }
    }
    CloseHandle(h);
    std::printf("  a flush: a 400-byte write takes %.3f ms, with FlushFileBuffers %.3f ms (medians of 41)\n",
                Median(writes) * 1e3, Median(flushed) * 1e3);
}

// One derivation of a password, as the library makes it to store or compare a
// derived value, over one QvlTestKeys scan of 10,000 accounts (the user absent).
double DeriveRatio(const Workbench& w) {
    WriteWhole(w.userFile, UserFileBytes(10000));
    Library lib(w.dll);
    qvl::CngDeriver deriver;
    const unsigned char password[] = "password", salt[] = {1, 2, 3, 4, 5};
    unsigned char out[qvl::kDerivationBytes];
    std::vector<double> scans, derivations;
    // Side by side, so that both meet the same load: each derivation, then
    // scans for about as long (a scan takes a fraction of a millisecond).
    for (int round = 0; round < 5; ++round) {
        double t0 = Seconds();
        if (!deriver.Derive({password, sizeof password - 1}, salt, out))
            std::fprintf(stderr, "the derivation failed\n");
        derivations.push_back(Seconds() - t0);
        for (int run = 0; run < 41; ++run) {
            t0 = Seconds();
            lib.testKeys("NOBODY", "Edit Record", nullptr);
            scans.push_back(Seconds() - t0);
        }
    }
    std::printf(
        "  one derivation (PBKDF2-HMAC-SHA-256, %u rounds): %.1f ms; QvlTestKeys scan of 10,000 accounts: "
        "%.2f ms (medians of 5 and 205, in turns)\n",
        static_cast<unsigned>(qvl::kPasswordIterations), Median(derivations) * 1e3, Median(scans) * 1e3);
    return Median(derivations) / Median(scans);
}

int RunBenchmark(const Workbench& w, const std::string& arch) {
    WriteSettings(w.userFile);
    std::printf("%s:\n", arch.c_str());
    const long reads = ReadsPerScan(w);
    const double scan = ScanRatio(w);
    std::printf("  scan ratio: %.2f\n", scan);

    WriteWhole(w.userFile, UserFileBytes(1000));
    double one = 0, procs8 = 0;
    for (int k : {1, 2, 4, 8}) {
        const ProcsResult r = Processes(w, k, 200, 1000);
        if (k == 1) one = r.rate;
        if (k == 8) procs8 = r.rate / one;
        std::printf(
            "  %d process%s x 200 queries, 1,000 accounts: %.0f queries/s (%.2f of one), p99 %.2f ms, "
            "locked boxes %d\n",
            k, k == 1 ? "" : "es", r.rate, r.rate / one, r.p99 * 1e3, r.boxes);
    }
    WriteWhole(w.userFile, UserFileBytes(65536));
    const ProcsResult big = Processes(w, 8, 100, 65536);
    std::printf("  8 processes x 100 queries, 65,536 accounts: p99 %.2f ms, locked boxes %d\n", big.p99 * 1e3,
                big.boxes);

    const double waiter = WaiterShare(w);
    const DeleteFigures del = DeleteRatios(w);
    const double query = QueryRatio(w);
    const double stamp = StampRatio(w);
    FlushCost(w);
    const double derive = DeriveRatio(w);
    std::printf(
        "bench %s: reads=%ld scan=%.2f procs8=%.2f boxes=%d waiter=%.2f delete=%.2f query=%.2f "
        "journal_stamp=%.2f journal_delete=%.2f\n",
        arch.c_str(), reads, scan, procs8, big.boxes, waiter, del.overBare, query, stamp, del.overNoJournal);
    std::printf("bench derive %s: derive=%.0f\n", arch.c_str(), derive);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 7 && !std::strcmp(argv[1], "--queries")) {
        std::vector<std::string> ids(argv + 6, argv + argc);
        return RunQueries(argv[2], std::atoi(argv[3]), ids, argv[4], argv[5]);
    }
    if (argc == 4 && !std::strcmp(argv[1], "--wait")) return RunWait(argv[2], argv[3]);
    if (argc == 4 && !std::strcmp(argv[1], "--userfile"))
        return WriteWhole(argv[2], UserFileBytes(std::atoi(argv[3]), true)) ? 0 : 1;
    if (argc != 4) {
        std::fprintf(stderr, "usage: qvl_bench DLL WORKDIR ARCH\n");
        return 2;
    }
    Workbench w{argv[1], argv[2], std::string(argv[2]) + "\\users.dat"};
    CreateDirectoryA(w.dir.c_str(), nullptr);
    return RunBenchmark(w, argv[3]);
}
