// Counts what this program reads with ReadFile while the counter lives: the
// program's own import of ReadFile, which the library's code linked into it
// calls, points at a counting stand-in meanwhile. One counter at a time.
#pragma once
#include <cstdint>

namespace qvltest {

class ReadCounter {
public:
    ReadCounter();
    ~ReadCounter();
    ReadCounter(const ReadCounter&) = delete;
    ReadCounter& operator=(const ReadCounter&) = delete;

    bool Hooked() const { return hooked_; }
    long Calls() const;
    std::uint64_t Bytes() const; // that the calls delivered

private:
    bool hooked_;
};

} // namespace qvltest
