#include "bench/clients.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "bench/harness.h"

namespace bench {
namespace {

// What a child reports: its first line, then one latency a line.
struct ChildFigures {
    int boxes = 0;
    long refused = 0, opens = 0;
    double first = 0, last = 0;
    std::vector<double> latencies;
};

ChildFigures Parse(const std::string& out) {
    ChildFigures f;
    std::sscanf(out.c_str(), "boxes %d refused %ld opens %ld first %lf last %lf", &f.boxes, &f.refused, &f.opens,
                &f.first, &f.last);
    const char* p = std::strchr(out.c_str(), '\n');
    while (p && *++p) {
        f.latencies.push_back(std::atof(p));
        p = std::strchr(p, '\n');
    }
    return f;
}

} // namespace

GroupResult RunGroup(const std::string& dll, const std::string& dir, const GroupPlan& plan) {
    static int runs = 0;
    const std::string tag = std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++runs);
    const std::string gate = "QvlBenchGate" + tag, ready = "QvlBenchReady" + tag;
    const HANDLE g = CreateEventA(nullptr, TRUE, FALSE, gate.c_str());
    const HANDLE readySem = CreateSemaphoreA(nullptr, 0, plan.processes, ready.c_str());
    std::string ids;
    for (const std::string& id : plan.ids) ids += " " + id;
    char rate[32];
    std::snprintf(rate, sizeof rate, "%g", plan.rate);
    std::vector<std::unique_ptr<Child>> children;
    for (int i = 0; i < plan.processes; ++i)
        children.push_back(
            std::make_unique<Child>("--clients \"" + dll + "\" " + std::to_string(plan.clientsPerProcess) + " " + rate +
                                        " " + std::to_string(plan.queries) + (plan.silent ? " silent " : " box ") +
                                        gate + " " + ready + " " + std::to_string(i * plan.clientsPerProcess) + ids,
                                    dir + "\\child" + std::to_string(i) + ".out"));
    // Every child has loaded the library and waits at the gate.
    for (int i = 0; i < plan.processes; ++i) WaitForSingleObject(readySem, 60000);
    const double server0 = WineServerSeconds(), gateOpened = Seconds();
    SetEvent(g);
    GroupResult r;
    std::vector<double> latencies;
    double first = 1e300, last = 0;
    for (auto& c : children) {
        const ChildFigures f = Parse(c->Output());
        r.boxes += f.boxes;
        r.refused += f.refused;
        r.opens += f.opens;
        if (!f.latencies.empty()) {
            first = std::min(first, f.first);
            last = std::max(last, f.last);
        }
        latencies.insert(latencies.end(), f.latencies.begin(), f.latencies.end());
    }
    children.clear();
    r.span = Seconds() - gateOpened;
    if (server0 >= 0) r.server = WineServerSeconds() - server0;
    CloseHandle(g);
    CloseHandle(readySem);
    r.offered = plan.processes * plan.clientsPerProcess * plan.rate;
    r.answered = static_cast<long>(latencies.size());
    r.wall = last > first ? last - first : 0;
    r.throughput = r.wall > 0 ? static_cast<double>(r.answered) / r.wall : 0;
    r.p50 = Percentile(latencies, 0.5);
    r.p99 = Percentile(latencies, 0.99);
    return r;
}

int RunClients(int argc, char** argv) {
    if (argc < 11) return 2;
    Library lib(argv[2]);
    CountOpens(lib.module);
    const int clients = std::atoi(argv[3]);
    const double rate = std::atof(argv[4]);
    const int queries = std::atoi(argv[5]);
    const bool silent = !std::strcmp(argv[6], "silent");
    const int firstClient = std::atoi(argv[9]);
    const std::vector<std::string> ids(argv + 10, argv + argc);

    const HANDLE gate = OpenEventA(SYNCHRONIZE, FALSE, argv[7]);
    std::atomic<int> endedLocked{0};
    std::mutex lock;
    std::vector<double> latencies;
    double first = 1e300, last = 0;
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            const int client = firstClient + c;
            const LockedBoxAnswerer answerer;
            if (gate) WaitForSingleObject(gate, 60000);
            const double start = Seconds();
            // Clients spread evenly over the interval, each at its own steady pace.
            const double phase = rate > 0 ? std::fmod(client * 0.6180339887, 1.0) / rate : 0;
            std::vector<double> mine;
            double myFirst = 0, myLast = 0;
            for (int k = 0; k < queries; ++k) {
                if (rate > 0) {
                    const double due = start + phase + k / rate;
                    // A client far behind its pace stops asking: the run has an end.
                    if (Seconds() - start > 3.0 * queries / rate) break;
                    const double wait = due - Seconds();
                    if (wait > 0) Sleep(static_cast<DWORD>(wait * 1e3));
                }
                const std::string& id = ids[static_cast<std::size_t>(client + k * 7) % ids.size()];
                const double t0 = Seconds();
                unsigned short mask = 0;
                if (!silent)
                    lib.testKeys(id.c_str(), "Edit Record", &mask);
                else
                    while (lib.queryKeys(id.c_str(), "Edit Record", &mask, 5000, nullptr) == QVL_KEYS_LOCKED)
                        ++endedLocked;
                const double t1 = Seconds();
                if (mine.empty()) myFirst = t0;
                myLast = t1;
                mine.push_back(t1 - t0);
            }
            const std::lock_guard<std::mutex> hold(lock);
            if (!mine.empty()) {
                first = std::min(first, myFirst);
                last = std::max(last, myLast);
            }
            latencies.insert(latencies.end(), mine.begin(), mine.end());
        });
    }
    if (const HANDLE r = OpenSemaphoreA(SEMAPHORE_MODIFY_STATE, FALSE, argv[8])) {
        ReleaseSemaphore(r, 1, nullptr);
        CloseHandle(r);
    }
    for (std::thread& t : threads) t.join();
    if (gate) CloseHandle(gate);
    std::printf("boxes %d refused %ld opens %ld first %.6f last %.6f\n",
                LockedBoxAnswerer::Boxes() + endedLocked.load(), g_calls.refused.load(), g_calls.opens.load(), first,
                last);
    for (double l : latencies) std::printf("%.6f\n", l);
    return 0;
}

} // namespace bench
