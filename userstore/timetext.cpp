#include "userstore/timetext.h"

#include <cstring>
#include <limits>

namespace qvl {
namespace {

constexpr char kDays[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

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
    if (!InRange(t.weekday, 0, 6) || !InRange(t.month, 1, 12) || !InRange(t.day, 1, 31) ||
        !InRange(t.hour, 0, 23) || !InRange(t.minute, 0, 59) || !InRange(t.second, 0, 59) ||
        !InRange(t.year, 0, 9999))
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
