// Where the sweeps cut the power in an operation: from the trace of its
// changing calls in a run without faults, each cut a call and how many of its
// bytes reach the disk (the write fault switch's "cut:CALL:KEEP"). A disk
// writes whole sectors, so most cuts end at a 512-byte boundary of the file;
// a sample ends at single bytes, for a device that keeps any prefix. Every
// call also has its cut just after it, where the power goes between two
// calls. Pure code.
//
// A sweep (tests/userstore/cutwrite_test.cpp) then runs, for each operation:
// the operation once with the trace on, to learn its calls; for every cut, a
// fresh copy of the user file, the operation again in a process of its own
// that the switch ends at the cut, a new process's operation on the file (it
// must find the file sound, rolling back what the journal holds), and the
// file decoded and checked (statecheck.h): in one of the states the
// operation passes through, never anything else, and an administrator who
// still signs in.
#pragma once
#include <cstdint>
#include <vector>

#include "userstore/writefaults.h"

namespace qvltest {

inline constexpr std::uint64_t kSectorSize = 512;

struct Cut {
    enum class Kind {
        Between, // the call made in full (a call without bytes: made), then the power goes
        Sector,  // the call's bytes up to a sector boundary of the file
        Byte,    // up to any other byte
    };
    std::uint64_t call;
    std::uint64_t keep;
    Kind kind;
};

struct SweepSize {
    // Sector cuts at most, spread evenly over all of them; 0 for every one.
    std::size_t sectors = 0;
    std::size_t bytes = 0; // cuts at single bytes, drawn from the seed
    std::uint32_t seed = 1;
};

// The cuts, in call order: before the first call's first byte, just after
// every call, and inside the calls that write bytes.
std::vector<Cut> SweepCuts(const std::vector<qvl::TracedCall>& calls, const SweepSize& size);

} // namespace qvltest
