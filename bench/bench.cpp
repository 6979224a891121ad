// The benchmark of the user file's speed (scripts/bench.sh runs it; it is not
// a test). Each figure is a ratio or a count measured side by side in one run,
// so that the machine's own speed cancels out.
//
//   qvl_bench DLL WORKDIR ARCH [SHAREDIR]
//        the whole benchmark; last line "bench ARCH: ...", and with a folder
//        on the simulated file share after it "bench share ARCH: ..."
//   qvl_bench --share DLL WORKDIR ARCH SHAREDIR
//        the measurements on the share alone
//   qvl_bench --clients DLL CLIENTS RATE QUERIES GATE READY FIRST ID...
//        a child: client threads asking QvlTestKeys, then their figures
//   qvl_bench --wait DLL READY
//        a child: one QvlTestKeys while the file is held
//   qvl_bench --userfile PATH N
//        only writes a user file of N accounts, U000001 (password PASSWORD)
//        holding USER MAINTENANCE
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "bench/clients.h"
#include "bench/harness.h"
#include "bench/share.h"
#include "userstore/cng.h"
#include "userstore/process.h"
#include "userstore/store.h"
#include "userstore/userfile.h"
#include "userstore/userrec.h"

namespace bench {
namespace {

// Read calls of one QvlTestKeys scan of 10,000 accounts, the user at the end and absent.
long ReadsPerScan(const Workbench& w) {
    WriteWhole(w.userFile, UserFileBytes(10000));
    Library lib(w.dll);
    if (!CountReads(lib.module)) {
        std::fprintf(stderr, "the library imports no ReadFile\n");
        return -1;
    }
    long most = 0;
    for (const char* id : {"U010000", "NOBODY"}) {
        g_calls.reads = 0;
        lib.testKeys(id, "Edit Record", nullptr);
        std::printf("  read calls, 10,000 accounts, %s: %ld\n", id, g_calls.reads.load());
        most = std::max(most, g_calls.reads.load());
    }
    return most;
}

// A full scan of 65,536 accounts over a bare 64 KiB read loop of the same file.
double ScanRatio(const Workbench& w) {
    WriteWhole(w.userFile, UserFileBytes(65536));
    Library lib(w.dll);
    std::vector<double> scans, bare;
    for (int run = 0; run < 21; ++run) {
        const double t0 = Seconds();
        lib.testKeys("NOBODY", "Edit Record", nullptr);
        scans.push_back(Seconds() - t0);
        bare.push_back(BareReadLoop(w.userFile, 64 * 1024));
    }
    std::printf("  full scan of 65,536 accounts: %.2f ms; bare 64 KiB read loop: %.2f ms (medians of 21)\n",
                Median(scans) * 1e3, Median(bare) * 1e3);
    return Median(scans) / Median(bare);
}

// k processes at once, each asking 200 times back to back for the same 16
// accounts, three times over: queries a second from the first query's start
// to the last one's end. The median of 8 processes over that of one.
double ProcessesRatio(const Workbench& w) {
    WriteWhole(w.userFile, UserFileBytes(1000));
    GroupPlan plan;
    plan.queries = 200;
    plan.ids = SpreadIds(16, 1000);
    double one = 0, eight = 0;
    for (int k : {1, 2, 4, 8}) {
        plan.processes = k;
        std::vector<double> rates, p99s;
        int boxes = 0;
        for (int repeat = 0; repeat < 3; ++repeat) {
            const GroupResult r = RunGroup(w.dll, w.dir, plan);
            rates.push_back(r.throughput);
            p99s.push_back(r.p99);
            boxes += r.boxes;
        }
        const Spread s = SpreadOf(rates);
        if (k == 1) one = s.median;
        if (k == 8) eight = s.median;
        std::printf(
            "  %d process%s x 200 queries, 1,000 accounts: %.0f queries/s (%.0f-%.0f over 3 runs; %.2f of "
            "one), p99 %.2f ms, locked boxes %d\n",
            k, k == 1 ? "" : "es", s.median, s.low, s.high, one > 0 ? s.median / one : 0.0, Median(p99s) * 1e3, boxes);
    }
    return one > 0 ? eight / one : 0;
}

int BigFileBoxes(const Workbench& w) {
    WriteWhole(w.userFile, UserFileBytes(65536));
    GroupPlan plan;
    plan.processes = 8;
    plan.queries = 100;
    plan.ids = SpreadIds(16, 65536);
    const GroupResult r = RunGroup(w.dll, w.dir, plan);
    std::printf("  8 processes x 100 queries, 65,536 accounts: %.0f queries/s, p99 %.2f ms, locked boxes %d\n",
                r.throughput, r.p99 * 1e3, r.boxes);
    return r.boxes;
}

// One process waiting for a file another holds for 2 seconds: its
// processor time with the wine server's work for its attempts, and how soon
// after the holder let go it was answered.
struct WaitFigures {
    double share = 0;    // of the processor, the server's work counted in when known
    double answered = 0; // seconds after the holder let go
};

WaitFigures TimedWait(const Workbench& w, bool libraryHolder) {
    WriteWhole(w.userFile, UserFileBytes(1000));
    const std::string ready = "QvlBenchWaiter" + std::to_string(GetCurrentProcessId()) + (libraryHolder ? "L" : "B");
    const HANDLE r = CreateEventA(nullptr, TRUE, FALSE, ready.c_str());
    // The library's own open, as another program of the library holds the
    // file; or a bare one, as a program without it (or an older copy) does.
    qvl::ResolveUserFilePath();
    qvl::UserFile library = qvl::ProcessUserFile();
    HANDLE bare = INVALID_HANDLE_VALUE;
    if (libraryHolder) {
        if (!library.Open(qvl::FileAccess::ReadWrite).Is(qvl::StoreStatus::Found))
            std::fprintf(stderr, "the library could not hold the file\n");
    } else {
        bare = CreateFileA(w.userFile.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    Child waiter(std::string("--wait \"") + w.dll + "\" " + ready, w.dir + "\\waiter.out");
    WaitForSingleObject(r, 60000);
    Sleep(2000);
    const double released = Seconds();
    if (libraryHolder)
        library.Close();
    else
        CloseHandle(bare);
    const std::string out = waiter.Output();
    CloseHandle(r);
    double cpu = 0, server = 0, wall = 0, end = 0;
    long opens = 0;
    std::sscanf(out.c_str(), "%lf %lf %lf %lf %ld", &cpu, &server, &wall, &end, &opens);
    const WaitFigures f{server < 0 ? cpu / wall : (cpu + server) / wall, end - released};
    std::printf(
        "  waiter, the holder %s: %.3f s of its own processor time and %ld attempts to open in a wait "
        "of %.3f s, answered %.1f ms after the file was let go\n",
        libraryHolder ? "this library" : "a program without it", cpu, opens, wall, f.answered * 1e3);
    if (server < 0)
        std::printf("  (the wine server's work for those attempts is not counted: its process is not known)\n");
    else
        std::printf("  the wine server's processor time meanwhile: %.3f s (in hundredths of a second)\n", server);
    return f;
}

// The processor share of the waiter, with both kinds of holder.
double WaiterShare(const Workbench& w) {
    const WaitFigures library = TimedWait(w, true);
    const WaitFigures bare = TimedWait(w, false);
    return std::max(library.share, bare.share);
}

int RunWait(const std::string& dll, const std::string& ready) {
    Library lib(dll);
    CountOpens(lib.module);
    if (const HANDLE r = OpenEventA(EVENT_MODIFY_STATE, FALSE, ready.c_str())) {
        SetEvent(r); // the holder has the file already and now lets it go in 2 seconds
        CloseHandle(r);
    }
    const double cpu0 = ProcessSeconds(), server0 = WineServerSeconds();
    const double t0 = Seconds();
    lib.testKeys("U000001", "Edit Record", nullptr);
    const double t1 = Seconds();
    const double cpu = ProcessSeconds() - cpu0;
    const double server = server0 < 0 ? -1 : WineServerSeconds() - server0;
    std::printf("%.6f %.6f %.6f %.6f %ld\n", cpu, server, t1 - t0, t1, g_calls.opens.load());
    return 0;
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
    // The read calls of one more, with the bytes they brought: the store of
    // this program reads through this program's import of ReadFile.
    CountReads(GetModuleHandleA(nullptr));
    g_calls.reads = 0;
    g_calls.bytesRead = 0;
    TimedChange(w, bytes, true, DeleteFirst);
    std::printf(
        "  delete of the first of 10,000 accounts: %.2f ms; without its journal: %.2f ms; bare "
        "read-and-write pass: %.2f ms (medians of 9); %ld read calls of %.2f MB, the file %.2f MB\n",
        Median(deletes) * 1e3, Median(unjournalled) * 1e3, Median(bare) * 1e3, g_calls.reads.load(),
        static_cast<double>(g_calls.bytesRead.load()) / 1e6, static_cast<double>(bytes.size()) / 1e6);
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

int RunBenchmark(const Workbench& w, const std::string& arch, const std::string& share) {
    WriteSettings(w.userFile);
    std::printf("%s:\n", arch.c_str());
    const long reads = ReadsPerScan(w);
    const double scan = ScanRatio(w);
    std::printf("  scan ratio: %.2f\n", scan);
    const double procs8 = ProcessesRatio(w);
    const int boxes = BigFileBoxes(w);
    const double waiter = WaiterShare(w);
    const DeleteFigures del = DeleteRatios(w);
    const double query = QueryRatio(w);
    const double stamp = StampRatio(w);
    FlushCost(w);
    const double derive = DeriveRatio(w);
    std::string shareLine;
    if (!share.empty()) {
        shareLine = RunShareBenchmark(w, share, arch);
        WriteSettings(w.userFile);
    }
    std::printf(
        "bench %s: reads=%ld scan=%.2f procs8=%.2f boxes=%d waiter=%.2f delete=%.2f query=%.2f "
        "journal_stamp=%.2f journal_delete=%.2f\n",
        arch.c_str(), reads, scan, procs8, boxes, waiter, del.overBare, query, stamp, del.overNoJournal);
    std::printf("bench derive %s: derive=%.0f\n", arch.c_str(), derive);
    if (!shareLine.empty()) std::printf("%s\n", shareLine.c_str());
    return 0;
}

} // namespace
} // namespace bench

int main(int argc, char** argv) {
    if (argc >= 11 && !std::strcmp(argv[1], "--clients")) return bench::RunClients(argc, argv);
    if (argc == 4 && !std::strcmp(argv[1], "--wait")) return bench::RunWait(argv[2], argv[3]);
    if (argc == 4 && !std::strcmp(argv[1], "--userfile"))
        return bench::WriteWhole(argv[2], bench::UserFileBytes(std::atoi(argv[3]), true)) ? 0 : 1;
    if (argc == 6 && !std::strcmp(argv[1], "--share")) {
        bench::Workbench w{argv[2], argv[3], std::string(argv[3]) + "\\users.dat"};
        CreateDirectoryA(w.dir.c_str(), nullptr);
        const std::string line = bench::RunShareBenchmark(w, argv[5], argv[4]);
        std::printf("%s\n", line.c_str());
        return line.empty() ? 1 : 0;
    }
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: qvl_bench DLL WORKDIR ARCH [SHAREDIR]\n");
        return 2;
    }
    bench::Workbench w{argv[1], argv[2], std::string(argv[2]) + "\\users.dat"};
    CreateDirectoryA(w.dir.c_str(), nullptr);
    return bench::RunBenchmark(w, argv[3], argc == 5 ? argv[4] : "");
}
