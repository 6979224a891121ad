// Groups of clients asking the library at once: child processes of this
// program, each with client threads that call QvlTestKeys back to back or at
// a steady rate, as the programs of many users do.
#pragma once
#include <string>
#include <vector>

namespace bench {

struct GroupPlan {
    int processes = 1;
    int clientsPerProcess = 1;
    double rate = 0;              // queries a second of each client; 0: back to back
    int queries = 1;              // of each client
    std::vector<std::string> ids; // the accounts asked for, in turn
};

struct GroupResult {
    double offered = 0; // queries a second asked for in all (0 for back-to-back clients)
    long answered = 0;
    double wall = 0;       // from the first query's start to the last one's end
    double throughput = 0; // answered / wall
    double p50 = 0, p99 = 0;
    int boxes = 0;
    long refused = 0; // opens that failed with a sharing violation
};

// Runs the plan against the user file the settings name; `dir` holds the
// children's output.
GroupResult RunGroup(const std::string& dll, const std::string& dir, const GroupPlan& plan);

// The child's side: `qvl_bench --clients DLL CLIENTS RATE QUERIES GATE READY FIRST ID...`.
int RunClients(int argc, char** argv);

} // namespace bench
