// The window in which a locked user file is tried again before the user is asked,
// or the caller's own bound in milliseconds. Pure code: the clocks are read by
// the caller.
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

    // Puts the caller's bound in place of the window: the wait ends once
    // `milliseconds` of the monotonic count have passed since Start (0: after
    // the first attempt). A program with nobody to answer a
    // question asks for it, so the whole seconds of the record clock play no
    // part, and there is no second window.
    void Bound(std::uint64_t milliseconds) noexcept {
        bounded_ = true;
        boundMilliseconds_ = milliseconds;
    }
    bool Bounded() const noexcept { return bounded_; }

    // The milliseconds left until the bound or the window's last tick: what
    // bounds the pauses between attempts (userstore/backoff.h), so that none
    // sleeps past the end of the wait; 0 once it has passed.
    std::uint64_t Left(std::uint64_t tick) const noexcept {
        const std::uint64_t limit = bounded_ ? boundMilliseconds_ : kWindowMilliseconds;
        const std::uint64_t spent = tick - startTick_;
        return spent < limit ? limit - spent : 0;
    }

    // Whole seconds of the record clock end the window first while that
    // clock runs normally, after 4 to 5 seconds of real time. The monotonic
    // count ends it after 5 seconds whatever the record clock does: set back,
    // stopped, or out of its range (-1).
    bool Expired(std::int32_t now, std::uint64_t tick) const noexcept {
        if (bounded_) return Left(tick) == 0;
        if (tick - startTick_ >= kWindowMilliseconds) return true;
        if (startTime_ == -1 || now == -1) return false;
        return static_cast<std::int64_t>(now) - startTime_ >= kWindowSeconds;
    }

private:
    std::int32_t startTime_ = 0;
    std::uint64_t startTick_ = 0;
    bool bounded_ = false;
    std::uint64_t boundMilliseconds_ = 0;
};

} // namespace qvl
