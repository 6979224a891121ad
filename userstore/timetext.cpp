#include "userstore/timetext.h"

#include <cstdio>
#include <cstring>
#include <limits>

namespace qvl {
namespace {

constexpr char kDays[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void PutDigits(char* at, int value, int width) noexcept {
    for (int i = width - 1; i >= 0; --i) {
        at[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

bool InRange(int v, int lo, int hi) noexcept { return v >= lo && v <= hi; }

} // namespace

bool RenderTimeText(const CivilTime& t, char (&out)[kTimeTextSize]) noexcept {
    out[0] = '\0';
    if (!InRange(t.weekday, 0, 6) || !InRange(t.month, 1, 12) || !InRange(t.day, 1, 31) || !InRange(t.hour, 0, 23) ||
        !InRange(t.minute, 0, 59) || !InRange(t.second, 0, 59) || !InRange(t.year, 0, 9999))
        return false;

    char text[kTimeTextSize] = "Www Mmm dd hh:mm:ss yyyy\n";
    std::memcpy(text + 0, kDays[t.weekday], 3);
    std::memcpy(text + 4, kMonths[t.month - 1], 3);
    PutDigits(text + 8, t.day, 2);
    PutDigits(text + 11, t.hour, 2);
    PutDigits(text + 14, t.minute, 2);
    PutDigits(text + 17, t.second, 2);
    PutDigits(text + 20, t.year, 4);
    std::memcpy(out, text, kTimeTextSize);
    return true;
}

std::int32_t TicksToTime(std::uint64_t ticks) noexcept {
    if (ticks < kUnixEpochTicks) return -1;
    const std::uint64_t seconds = (ticks - kUnixEpochTicks) / kTicksPerSecond;
    if (seconds > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return -1;
    return static_cast<std::int32_t>(seconds);
}

} // namespace qvl

namespace qvl {
namespace {

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and
// back (H. Hinnant's algorithms).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) noexcept {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::string Digits(int value, int width) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*d", width, value);
    return text;
}

std::string IsoCivil(const CivilTime& t) {
    return Digits(t.year, 4) + "-" + Digits(t.month, 2) + "-" + Digits(t.day, 2) + "T" + Digits(t.hour, 2) + ":" +
           Digits(t.minute, 2) + ":" + Digits(t.second, 2);
}

bool LeapYear(int y) noexcept { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) noexcept {
    constexpr int kDaysIn[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && LeapYear(y) ? 29 : kDaysIn[m - 1];
}

// Reads exactly n digits at text[at...]; false when they are not there.
bool TakeDigits(std::string_view text, std::size_t& at, std::size_t n, int& value) noexcept {
    if (text.size() - at < n) return false;
    value = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = text[at + i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    at += n;
    return true;
}

bool Take(std::string_view text, std::size_t& at, char c) noexcept {
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
}

} // namespace

std::int64_t CivilSeconds(const CivilTime& t) noexcept {
    return DaysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) * 86400 + t.hour * 3600 +
           t.minute * 60 + t.second;
}

CivilTime UtcCivil(std::int32_t time) noexcept {
    const std::int64_t t = time;
    const std::int64_t days = (t >= 0 ? t : t - 86399) / 86400;
    const auto secs = static_cast<int>(t - days * 86400);
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
    const auto weekday = static_cast<int>(((days % 7) + 11) % 7); // 1970-01-01 was a Thursday
    return {
        static_cast<int>(y), static_cast<int>(m), static_cast<int>(d), secs / 3600, secs / 60 % 60, secs % 60, weekday};
}

std::string IsoLocalTime(std::int32_t time, const CivilTime& local) {
    const std::int64_t offset = CivilSeconds(local) - time;
    const std::int64_t minutes = (offset < 0 ? -offset : offset) / 60;
    return IsoCivil(local) + (offset < 0 ? "-" : "+") + Digits(static_cast<int>(minutes / 60), 2) + ":" +
           Digits(static_cast<int>(minutes % 60), 2);
}

std::string IsoUtcTime(std::int32_t time) { return IsoCivil(UtcCivil(time)) + "Z"; }

bool ParseIsoTime(std::string_view text, IsoTime& out) noexcept {
    IsoTime t{};
    std::size_t at = 0;
    if (!TakeDigits(text, at, 4, t.civil.year) || !Take(text, at, '-') || !TakeDigits(text, at, 2, t.civil.month) ||
        !Take(text, at, '-') || !TakeDigits(text, at, 2, t.civil.day))
        return false;
    if (t.civil.month < 1 || t.civil.month > 12 || t.civil.day < 1 ||
        t.civil.day > DaysInMonth(t.civil.year, t.civil.month))
        return false;
    if (at < text.size() && (text[at] == 'T' || text[at] == ' ')) {
        ++at;
        if (!TakeDigits(text, at, 2, t.civil.hour) || !Take(text, at, ':') || !TakeDigits(text, at, 2, t.civil.minute))
            return false;
        if (Take(text, at, ':') && !TakeDigits(text, at, 2, t.civil.second)) return false;
        if (t.civil.hour > 23 || t.civil.minute > 59 || t.civil.second > 59) return false;
    }
    if (Take(text, at, 'Z')) {
        t.zoned = true;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        const int sign = text[at++] == '-' ? -1 : 1;
        int hours = 0, minutes = 0;
        if (!TakeDigits(text, at, 2, hours)) return false;
        Take(text, at, ':');
        if (!TakeDigits(text, at, 2, minutes) || hours > 23 || minutes > 59) return false;
        t.zoned = true;
        t.offsetMinutes = sign * (hours * 60 + minutes);
    }
    if (at != text.size()) return false;
    out = t;
    return true;
}

} // namespace qvl
