// The measurements on the simulated file share (a folder that scripts/bench.sh
// mounts through its FUSE daemon, where every open and read waits a round trip).
#pragma once
#include <string>

#include "bench/harness.h"

namespace bench {

// Prints its figures and returns the line
// "bench share ARCH: query=RATIO capacity=QPS kept2x=FRACTION failed2x=PER_QUERY".
std::string RunShareBenchmark(const Workbench& local, const std::string& shareDir, const std::string& arch);

} // namespace bench
