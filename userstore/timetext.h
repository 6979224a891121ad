// The record's times: seconds since 1970-01-01 00:00:00 UTC in a signed 32-bit
// number, and their 25-character text. Pure code; the clock and the time-zone
// conversion live in clock.cpp.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

// Seconds since 1970 of a civil time read as UTC.
std::int64_t CivilSeconds(const CivilTime& t) noexcept;

// The UTC civil time of a time (weekday included).
CivilTime UtcCivil(std::int32_t time) noexcept;

// "2024-07-01T14:00:00+02:00": `local`, the local civil time of `time`, with
// its offset from UTC, which the two together give.
std::string IsoLocalTime(std::int32_t time, const CivilTime& local);

// "2033-05-18T03:33:20Z".
std::string IsoUtcTime(std::int32_t time);

// An ISO 8601 date, or date and time, as a person types it or a log holds it:
// "2024-07-01", "2024-07-01T14:00", "2024-07-01T14:00:30" ('T' or a blank
// between date and time), each optionally followed by "Z" or an offset
// "+02:00" / "-0530". Without one it names a local time, which only the
// caller can convert.
struct IsoTime {
    CivilTime civil;       // weekday unset (0)
    bool zoned = false;    // "Z" or an offset was given
    int offsetMinutes = 0; // east of UTC, when zoned
};

// false for anything else, a day the month does not have included.
bool ParseIsoTime(std::string_view text, IsoTime& out) noexcept;

// Seconds since 1970 of a zoned ISO time.
inline std::int64_t ZonedSeconds(const IsoTime& t) noexcept {
    return CivilSeconds(t.civil) - static_cast<std::int64_t>(t.offsetMinutes) * 60;
}

} // namespace qvl
