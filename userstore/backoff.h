// The pauses between attempts to open a user file that another open holds.
// Pure code: the caller reads the clocks, makes the attempts and sleeps.
//
// Every failed attempt is a round trip to the file's server, and on a file
// share the server's time is the holder's time. So a waiter tries again
// after pauses that grow: from about the time one operation holds the file,
// twice as long each time, each drawn at random from the upper half of its
// span, so that waiters who met the same holder drift apart instead of
// knocking together. How far the pauses may grow depends on what an attempt
// costs. Where it costs tens of microseconds (a disk of this machine),
// trying every few milliseconds costs nobody anything, and the pauses stay
// within a few milliseconds, so a file let go is had at once. Where each
// attempt is a real round trip, a long wait means that many waiters are
// having the file in turn: the pauses grow with the wait, up to a second,
// so that all waiters together make a few attempts for each operation that
// has the file, however many they are.
//
// The end of the waiting window bounds every pause: a pause takes at most a
// quarter of the time left, so that the last attempts come quickly, and a
// waiter about to give up tries more often than those who have only begun.
// The oldest waiters then tend to have the file first, and a box is asked
// only of one that has really not had it for its whole window.
#pragma once
#include <cstdint>

namespace qvl {

class Backoff {
public:
    static constexpr std::uint32_t kLongestPauseMilliseconds = 1000;

    // holdMicroseconds: how long one operation holds the file, as this
    // process has seen it (0: not known; 1 ms is taken); seed: any value
    // that differs between waiters (process and thread ID, a clock);
    // recentWaitMicroseconds: how long this process's last waits for the
    // file took (UpdateWaitEstimate). A waiter that expects a long wait
    // begins with pauses an eighth of it, within the cap of its attempts,
    // instead of the hold time: where every waiter has waited seconds, the
    // first short pauses would only be failed opens.
    Backoff(std::uint64_t holdMicroseconds, std::uint64_t seed, std::uint64_t recentWaitMicroseconds = 0) noexcept;

    // The pause, in milliseconds, after an attempt that failed and took
    // `roundTripMicroseconds`, with `windowLeftMilliseconds` left of the
    // waiting window (0 at its end: no pause).
    std::uint32_t NextPause(std::uint64_t roundTripMicroseconds, std::uint64_t windowLeftMilliseconds) noexcept;

    // The longest pause an attempt of this cost may be followed by, in ms:
    // never below the hold time, and an eighth of the cube of the round trip
    // in units of 25 us (0.1 ms: 8 ms; 0.2 ms: 64 ms; 0.5 ms: the longest
    // pause), within the longest pause.
    std::uint32_t Cap(std::uint64_t roundTripMicroseconds) const noexcept;

private:
    std::uint32_t Random(std::uint32_t below) noexcept; // 0 .. below-1

    std::uint32_t hold_;     // ms, at least 1
    std::uint32_t first_;    // ms: the first span before the cap, at least the hold time
    std::uint32_t span_ = 0; // the next pause's upper bound; 0 before the first
    std::uint64_t state_;
};

// Folds the time one operation just held the file into the running estimate
// (microseconds; 0: none yet, the first measurement then stands alone). The
// estimate follows a change within a few operations.
std::uint64_t UpdateHoldEstimate(std::uint64_t estimate, std::uint64_t heldMicroseconds) noexcept;

// Folds how long a wait for the file just took (microseconds; 0 when the
// first attempt had it) into the running estimate of this process's waits.
// Half the old, half the new: a few waits without a wait bring it near 0.
std::uint64_t UpdateWaitEstimate(std::uint64_t estimate, std::uint64_t waitedMicroseconds) noexcept;

} // namespace qvl
