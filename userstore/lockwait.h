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
    }

    // The milliseconds left until the monotonic count ends the window (the
    // whole seconds may end it sooner): what bounds the pauses between
    // attempts (userstore/backoff.h).
    std::uint64_t MillisecondsLeft(std::uint64_t tick) const noexcept {
        const std::uint64_t gone = tick - startTick_;
        return gone >= kWindowMilliseconds ? 0 : kWindowMilliseconds - gone;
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
};

} // namespace qvl
