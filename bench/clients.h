// Groups of clients asking the library at once: child processes of this
// program, each with client threads that call QvlTestKeys back to back or at
// a steady rate, as the programs of many users do.
//
// All clients are processes of this one machine and its one wine server,
// which also stands for the file server: it makes every open of the share,
// one at a time, and it does every window's work. So a group reports that
// server's processor time, and can ask without windows (QvlQueryKeys), to
// show what the "User file is locked." boxes cost it; on real machines each
// user's own computer draws that user's box.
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
    // The wait ends without a window: QvlQueryKeys with the same 5 seconds,
    // asked again at once when it says locked, as a box's Retry asks again.
    bool silent = false;
};

struct GroupResult {
    double offered = 0; // queries a second asked for in all (0 for back-to-back clients)
    long answered = 0;
    double wall = 0;       // from the first query's start to the last one's end
    double throughput = 0; // answered / wall
    double p50 = 0, p99 = 0;
    int boxes = 0;      // "User file is locked." boxes, or for silent clients the waits that ended locked
    long refused = 0;   // opens that failed with a sharing violation
    long opens = 0;     // every open the library asked for, refused ones included
    double server = -1; // the wine server's processor seconds from the gate to the last exit (-1: not known)
    double span = 0;    // seconds from the gate to the last exit
};

// Runs the plan against the user file the settings name; `dir` holds the
// children's output.
GroupResult RunGroup(const std::string& dll, const std::string& dir, const GroupPlan& plan);

// The child's side: `qvl_bench --clients DLL CLIENTS RATE QUERIES box|silent GATE READY FIRST ID...`.
int RunClients(int argc, char** argv);

} // namespace bench
