#include "bench/share.h"

#include <windows.h>

#include <cstdio>
#include <vector>

#include "bench/clients.h"
#include "userstore/process.h"
#include "userstore/releasesignal.h"

namespace bench {
namespace {

constexpr int kAccounts = 10000;

// One query of 10,000 accounts on the share over the bare 64 KiB read loop
// of the same file there, with the read calls the query makes.
double QueryRatio(const Workbench& w, const std::string& shareFile) {
    Library lib(w.dll);
    CountReads(lib.module);
    std::vector<double> queries, bare;
    long reads = 0;
    for (int run = 0; run < 21; ++run) {
        g_calls.reads = 0;
        const double t0 = Seconds();
        lib.testKeys("NOBODY", "Edit Record", nullptr);
        queries.push_back(Seconds() - t0);
        reads = g_calls.reads.load();
        bare.push_back(BareReadLoop(shareFile, 64 * 1024));
    }
    std::printf(
        "  one query of 10,000 accounts on the share: %.2f ms, %ld read calls; bare 64 KiB read loop: "
        "%.2f ms (medians of 21)\n",
        Median(queries) * 1e3, reads, Median(bare) * 1e3);
    return Median(queries) / Median(bare);
}

// Bare read loops of the 10,000 accounts in blocks of 64 KiB, 256 KiB and
// 1 MiB, on the share and on this machine's disk.
void BlockSizes(const std::string& shareFile, const std::string& localFile) {
    for (DWORD kib : {64u, 256u, 1024u}) {
        std::vector<double> share, local;
        for (int run = 0; run < 21; ++run) {
            share.push_back(BareReadLoop(shareFile, kib * 1024));
            local.push_back(BareReadLoop(localFile, kib * 1024));
        }
        std::printf(
            "  bare read loop of 10,000 accounts in %4lu KiB blocks: share %.2f ms, local %.3f ms (medians "
            "of 21)\n",
            static_cast<unsigned long>(kib), Median(share) * 1e3, Median(local) * 1e3);
    }
}

// `clients` clients asking once a second each, ten times, for accounts spread
// over the file; at most 16 clients to a process. With the wine server's
// work: its processor time, and the least time it spent making opens on
// the share (0.5 ms each, one at a time), each as a share of the run.
GroupResult AtRate(const Workbench& w, int clients, bool silent = false) {
    GroupPlan plan;
    plan.processes = (clients + 15) / 16;
    plan.clientsPerProcess = (clients + plan.processes - 1) / plan.processes;
    plan.rate = 1;
    plan.queries = 10;
    plan.ids = SpreadIds(64, kAccounts);
    plan.silent = silent;
    const GroupResult r = RunGroup(w.dll, w.dir, plan);
    std::printf(
        "  %3d clients at 1 query/s: %6.1f answered/s, p50 %5.0f ms, p99 %6.0f ms, locked %s %4d, "
        "failed opens %.1f per answered query\n",
        static_cast<int>(r.offered), r.throughput, r.p50 * 1e3, r.p99 * 1e3, silent ? "waits" : "boxes", r.boxes,
        r.answered ? static_cast<double>(r.refused) / static_cast<double>(r.answered) : 0.0);
    if (r.server >= 0 && r.span > 0)
        std::printf("      the wine server: processor %.2f, the library's opens at 0.5 ms each %.2f of the run\n",
                    r.server / r.span, static_cast<double>(r.opens) * 0.0005 / r.span);
    return r;
}

bool Carried(const GroupResult& r) { return r.boxes == 0 && r.p99 < 1.0 && r.answered > 0; }

} // namespace

std::string RunShareBenchmark(const Workbench& local, const std::string& shareDir, const std::string& arch) {
    const std::string shareFile = shareDir + "\\users.dat";
    const std::string bytes = UserFileBytes(kAccounts);
    if (!WriteWhole(shareFile, bytes) || !WriteWhole(local.userFile, bytes)) {
        std::fprintf(stderr, "cannot write the user file on the share %s\n", shareDir.c_str());
        return {};
    }
    WriteSettings(shareFile);
    std::printf("%s on the simulated share (every open, create and read waits 0.5 ms):\n", arch.c_str());
    const double query = QueryRatio(local, shareFile);
    BlockSizes(shareFile, local.userFile);

    // The clients of the sweep ask for a file of their own, which this
    // process never opens. Their release signal is first taken by a mutex of
    // its name: every client then does without it, as clients on machines
    // of their own do, each knowing of no other machine's holder. (On this
    // simulated share all clients are processes of one machine.)
    const std::string sweepFile = shareDir + "\\sweep.dat";
    WriteWhole(sweepFile, bytes);
    WriteSettings(sweepFile);
    qvl::ResolveUserFilePath();
    char name[qvl::kReleaseSignalNameSize];
    qvl::ReleaseSignalName(qvl::UserFilePath(), name);
    HANDLE apart = CreateMutexA(nullptr, FALSE, name);
    if (!apart || GetLastError() == ERROR_ALREADY_EXISTS)
        std::fprintf(stderr, "the release signal's name could not be taken: the sweep's clients have it\n");
    std::printf("  clients as on machines of their own (no release signal):\n");

    // The capacity: the most clients at once a second whose queries are all
    // answered with no box and a p99 under 1 s. Doubling to the first that
    // is not carried, then halving the gap three times.
    int carried = 0, notCarried = 0;
    for (int clients = 8; clients <= 1024; clients *= 2) {
        const GroupResult r = AtRate(local, clients);
        if (!Carried(r)) {
            notCarried = clients;
            break;
        }
        carried = static_cast<int>(r.offered);
    }
    for (int step = 0; step < 3 && notCarried > 0 && notCarried - carried > 1; ++step) {
        const int mid = (carried + notCarried) / 2;
        const GroupResult r = AtRate(local, mid);
        if (Carried(r))
            carried = static_cast<int>(r.offered);
        else
            notCarried = mid;
    }
    double kept = 0, failed = 0;
    if (carried > 0) {
        std::printf("  at twice the capacity:\n");
        const GroupResult twice = AtRate(local, 2 * carried);
        kept = twice.throughput / carried;
        failed = twice.answered ? static_cast<double>(twice.refused) / static_cast<double>(twice.answered) : 0.0;
        // The boxes are drawn by the wine server that also makes the share's
        // opens: the same clients without windows show what that costs.
        std::printf("  the same without windows (QvlQueryKeys, the same 5 s, asked again at once):\n");
        const GroupResult silent = AtRate(local, 2 * carried, true);
        std::printf("  at twice the capacity: kept %.2f with the boxes, %.2f without windows\n", kept,
                    silent.throughput / carried);
        // The same rates with the signal, as for clients of one machine (a
        // terminal server's users): each holder that lets go wakes one.
        if (apart) CloseHandle(apart);
        apart = nullptr;
        std::printf("  clients of one machine (the release signal on), at the capacity and at twice it:\n");
        AtRate(local, carried);
        const GroupResult one = AtRate(local, 2 * carried);
        std::printf("  one machine at twice the capacity: kept %.2f, failed opens %.1f per answered query\n",
                    one.throughput / carried,
                    one.answered ? static_cast<double>(one.refused) / static_cast<double>(one.answered) : 0.0);
    }
    if (apart) CloseHandle(apart);
    WriteSettings(shareFile);
    char line[200];
    std::snprintf(line, sizeof line, "bench share %s: query=%.2f capacity=%d kept2x=%.2f failed2x=%.1f", arch.c_str(),
                  query, carried, kept, failed);
    return line;
}

} // namespace bench
