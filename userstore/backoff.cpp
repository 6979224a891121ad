#include "userstore/backoff.h"

#include <algorithm>

namespace qvl {

namespace {
constexpr std::uint64_t kMicrosecondsPerMillisecond = 1000;
}

Backoff::Backoff(std::uint64_t holdMicroseconds, std::uint64_t seed, std::uint64_t recentWaitMicroseconds) noexcept
    : hold_(static_cast<std::uint32_t>(
          std::clamp<std::uint64_t>((holdMicroseconds + kMicrosecondsPerMillisecond - 1) / kMicrosecondsPerMillisecond,
                                    1, kLongestPauseMilliseconds))),
      first_(static_cast<std::uint32_t>(std::clamp<std::uint64_t>(
          recentWaitMicroseconds / 8 / kMicrosecondsPerMillisecond, hold_, kLongestPauseMilliseconds))),
      // splitmix64's constant: any seed, 0 included, starts a usable sequence.
      state_(seed + 0x9E3779B97F4A7C15ull) {}

std::uint32_t Backoff::Random(std::uint32_t below) noexcept {
    // splitmix64: small, and plenty for spreading pauses.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<std::uint32_t>(z % below);
}

std::uint32_t Backoff::Cap(std::uint64_t roundTripMicroseconds) const noexcept {
    const std::uint64_t units = std::min<std::uint64_t>(roundTripMicroseconds / 25, kLongestPauseMilliseconds);
    const std::uint64_t limit = std::min<std::uint64_t>(units * units * units / 8, kLongestPauseMilliseconds);
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(limit, hold_));
}

std::uint32_t Backoff::NextPause(std::uint64_t roundTripMicroseconds, std::uint64_t windowLeftMilliseconds) noexcept {
    if (windowLeftMilliseconds == 0) return 0;
    span_ = span_ == 0 ? std::min(first_, Cap(roundTripMicroseconds)) : std::min(span_ * 2, Cap(roundTripMicroseconds));
    // The upper half of the span, at random: span/2 rounded up .. span.
    const std::uint32_t low = span_ - span_ / 2;
    std::uint32_t pause = low + Random(span_ - low + 1);
    // At most a quarter of the time left; at least 1 ms while any is left.
    pause = static_cast<std::uint32_t>(std::min<std::uint64_t>(pause, windowLeftMilliseconds / 4));
    return std::max<std::uint32_t>(pause, 1);
}

std::uint64_t UpdateHoldEstimate(std::uint64_t estimate, std::uint64_t heldMicroseconds) noexcept {
    if (estimate == 0) return heldMicroseconds;
    // Three parts the old, one part the new.
    return (estimate * 3 + heldMicroseconds) / 4;
}

std::uint64_t UpdateWaitEstimate(std::uint64_t estimate, std::uint64_t waitedMicroseconds) noexcept {
    return estimate / 2 + waitedMicroseconds / 2;
}

} // namespace qvl
