// The window in which a locked user file is tried again before the user is asked.
// Pure code: the clocks are read by the caller.
#pragma once
#include <cstdint>

namespace qvl {

class LockWait {
public:
    static constexpr std::int32_t kWindowSeconds = 5;
    static constexpr std::uint64_t kWindowMilliseconds = kWindowSeconds * 1000;

    // now: the record clock (seconds since 1970, or -1 when it cannot say);
    // tick: a monotonic millisecond count.
    void Start(std::int32_t now, std::uint64_t tick) noexcept {
        startTime_ = now;
        startTick_ = tick;
        pause_ = 0;
    }

    // How long to give up the processor before the next attempt: 1 ms, then
    // twice as long each time up to a few milliseconds. A waiter then costs
    // next to nothing, and on a file share it does not flood the server with
    // open requests, while a file let go is still had within milliseconds.
    static constexpr std::uint32_t kMaxPauseMilliseconds = 4;
    std::uint32_t NextPause() noexcept {
        pause_ = pause_ == 0 ? 1 : (pause_ * 2 > kMaxPauseMilliseconds ? kMaxPauseMilliseconds : pause_ * 2);
        return pause_;
    }

    // Whole seconds of the record clock end the window first while that
    // clock runs normally, after 4 to 5 seconds of real time. The monotonic
    // count ends it after 5 seconds whatever the record clock does: set back,
    // stopped, or out of its range (-1).
    bool Expired(std::int32_t now, std::uint64_t tick) const noexcept {
        if (tick - startTick_ >= kWindowMilliseconds) return true;
        if (startTime_ == -1 || now == -1) return false;
        return static_cast<std::int64_t>(now) - startTime_ >= kWindowSeconds;
    }

private:
    std::int32_t startTime_ = 0;
    std::uint64_t startTick_ = 0;
    std::uint32_t pause_ = 0;
};

} // namespace qvl
