// The write fault switch of the test builds, as rules: what becomes of each
// call that would change a file. The Win32 layer built with
// QVL_FAULT_INJECTION asks it before every such call (a write, a new length,
// a rename, a removal); the tests' simulated disk asks it the same way. Never
// linked into the library. Pure code.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qvl {

// The exit code of a process whose power the switch cut.
inline constexpr unsigned kPowerCutExitCode = 77;

struct CallFate {
    enum class Then {
        Go,       // the call is made in full
        Fail,     // `keep` bytes are written (a call without bytes is not made), then it reports a failure
        PowerCut, // `keep` bytes are written (a call without bytes is made), then the power goes
    };
    std::uint64_t keep;
    Then then;
};

class WriteFaults {
public:
    // Every call goes through.
    void Off() noexcept { *this = WriteFaults{}; }

    // Record writes of the user file: the next n records are written, every
    // later one fails without writing; a write of several records stops
    // after the ones allowed. Other calls go through.
    void FailRecordsAfter(int n) noexcept;

    // Counting every changing call from now on, from 0: call number `call`
    // writes only its first `keep` bytes (all of them when it has no more; a
    // call that writes no bytes is made) and then the power goes, as a disk
    // that keeps only what reached it before the cut. A process whose power
    // went makes no more calls; should one ask, it fails without a byte.
    void CutPowerAt(std::uint64_t call, std::uint64_t keep) noexcept;

    // The fate of a write of `bytes` bytes, `records` of them whole records
    // of the user file (0 for any other file).
    CallFate OnWrite(std::uint64_t bytes, std::size_t records) noexcept;
    // The fate of a call that changes a file without writing bytes.
    CallFate OnChange() noexcept { return OnWrite(0, 0); }

    // Changing calls met since the switch was last set.
    std::uint64_t Calls() const noexcept { return calls_; }

private:
    enum class Mode { Off, FailRecords, CutPower };
    Mode mode_ = Mode::Off;
    std::uint64_t recordsLeft_ = 0;
    std::uint64_t cutCall_ = 0;
    std::uint64_t cutKeep_ = 0;
    std::uint64_t calls_ = 0;
};

// The switch as a test sets it for a process of its own (an environment
// value): "off", "records:N" or "cut:CALL:KEEP". false for anything else.
bool ParseWriteFaults(std::string_view text, WriteFaults& faults) noexcept;

// One changing call as the switch's trace lists it, in the order made, so
// that a test can tell where to cut: "write user 1200 400" (what, which
// file, its offset, its bytes), "length journal 0 0", "rename new 0 0".
struct TracedCall {
    std::string what;
    std::string file;
    std::uint64_t offset = 0;
    std::uint64_t bytes = 0;
};
std::string TraceLine(const TracedCall& call); // with its line feed
bool ParseTraceLine(std::string_view line, TracedCall& call);

} // namespace qvl
