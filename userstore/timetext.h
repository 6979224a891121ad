// The record's times: seconds since 1970-01-01 00:00:00 UTC in a signed 32-bit
// number, and their 25-character text. Pure code; the clock and the time-zone
// conversion live in clock.cpp.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qvl {

// A broken-down local time, as the time-zone conversion yields it.
struct CivilTime {
    int year;
    int month;   // 1 to 12
    int day;     // 1 to 31
    int hour;    // 0 to 23
    int minute;  // 0 to 59
    int second;  // 0 to 59
    int weekday; // 0 (Sunday) to 6
};

inline constexpr std::size_t kTimeTextSize = 26; // 25 characters and a terminator

// "Thu Jan 01 00:00:00 1970\n", with English names whatever the machine's
// language. Returns false and leaves an empty text when a field is out of range.
bool RenderTimeText(const CivilTime& t, char (&out)[kTimeTextSize]) noexcept;

// Windows file times count 100-nanosecond ticks since 1601-01-01 UTC.
inline constexpr std::uint64_t kTicksPerSecond = 10'000'000;
inline constexpr std::uint64_t kUnixEpochTicks = 11'644'473'600ull * kTicksPerSecond;

// Seconds since 1970 of a file time, or -1 before 1970 or after 2038-01-19 03:14:07.
std::int32_t TicksToTime(std::uint64_t ticks) noexcept;

// The file time of a time that is not negative.
constexpr std::uint64_t TimeToTicks(std::int32_t t) noexcept {
    return kUnixEpochTicks + static_cast<std::uint64_t>(t) * kTicksPerSecond;
}

} // namespace qvl
