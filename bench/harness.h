// What the benchmark's measurements share: user files of a given size, the
// library loaded as an application loads it, child processes, counters on
// the library's file calls, and the arithmetic of a set of timings.
#pragma once
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "qvl32.h"

namespace bench {

// Where a measurement works: the library to load, a folder of this machine
// for the children's output, and the user file in it.
struct Workbench {
    std::string dll, dir, userFile;
};

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

std::string AccountId(int n); // U000001...

// `count` accounts U000001..., each with a few keys and its own lastLogin
// (so every record has a keystream of its own), as the library stores them.
std::string UserFileBytes(int count, bool admin = false);

bool WriteWhole(const std::string& path, const std::string& bytes);

// The library's settings file, naming the user file; a process loading the
// library afterwards uses it.
void WriteSettings(const std::string& userFile);

// One pass over the file the way a program without the library reads it:
// an exclusive open, then reads of `block` bytes to the end. Seconds.
double BareReadLoop(const std::string& path, DWORD block);

// `count` accounts spread over a file of `accounts`, the same for every use.
std::vector<std::string> SpreadIds(int count, int accounts);

// ---------------------------------------------------------------------------
// Timings
// ---------------------------------------------------------------------------

double Seconds(); // the performance counter: one clock for every process of the machine
double Median(std::vector<double> v);
double Percentile(std::vector<double> v, double p);

// The median of a set of figures and their spread (the lowest and the highest).
struct Spread {
    double median = 0, low = 0, high = 0;
};
Spread SpreadOf(std::vector<double> v);

// ---------------------------------------------------------------------------
// Processes
// ---------------------------------------------------------------------------

std::string ThisProgram();

// A child process of this program, its standard output in a file.
class Child {
public:
    Child(const std::string& args, const std::string& out);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    std::string Output(); // waits for its end

private:
    PROCESS_INFORMATION pi_{};
    std::string outPath_;
};

// The library, loaded as an application loads it.
struct Library {
    HMODULE module = nullptr;
    PFN_QvlTestKeys testKeys = nullptr;
    PFN_QvlQueryKeys queryKeys = nullptr;
    explicit Library(const std::string& dll);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
};

// Answers "User file is locked." with Retry, as a patient user would, and
// counts the boxes: a hook on the calling thread sees each box as it comes
// up and presses Retry at once. (A search of the desktop's windows instead,
// with hundreds of clients waiting, would itself be the load measured.)
class LockedBoxAnswerer {
public:
    LockedBoxAnswerer(); // for the calling thread, until destroyed
    ~LockedBoxAnswerer();
    LockedBoxAnswerer(const LockedBoxAnswerer&) = delete;
    LockedBoxAnswerer& operator=(const LockedBoxAnswerer&) = delete;
    static int Boxes(); // of every thread of this process so far

private:
    HHOOK hook_;
};

// ---------------------------------------------------------------------------
// Counters on the library's own calls: its imports of ReadFile and of the
// file opens are pointed at counting stand-ins.
// ---------------------------------------------------------------------------

struct FileCalls {
    std::atomic<long> reads{0};
    std::atomic<long long> bytesRead{0};
    std::atomic<long> opens{0};
    std::atomic<long> refused{0}; // opens that failed with a sharing violation
};
extern FileCalls g_calls;

bool CountReads(HMODULE library);
bool CountOpens(HMODULE library); // CreateFileA and CreateFileW, whichever it imports

// The processor time the wine server has used so far, in seconds; -1 when it
// is not known (the script names the server's process in QVL_BENCH_WINESERVER;
// the kernel counts in hundredths of a second).
double WineServerSeconds();

// The processor time this process has used so far, in seconds.
double ProcessSeconds();

} // namespace bench
