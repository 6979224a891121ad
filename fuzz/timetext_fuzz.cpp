// The time text over every 32-bit time and over arbitrary broken-down times,
// and the conversion from Windows file times.
#include <cstdint>
#include <limits>

#include "common.h"
#include "userstore/timetext.h"

using namespace qvlfuzz;

namespace {

// The UTC civil time of seconds since 1970, by days since 1970 (the
// proleptic Gregorian calendar).
qvl::CivilTime CivilModel(std::int64_t t) {
    std::int64_t days = t / 86400, rest = t % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const int weekday = static_cast<int>(((days % 7) + 11) % 7); // 1970-01-01 was a Thursday
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const int year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
    return {year,
            month,
            day,
            static_cast<int>(rest / 3600),
            static_cast<int>(rest / 60 % 60),
            static_cast<int>(rest % 60),
            weekday};
}

int Number(const char* at, int width) {
    int v = 0;
    for (int i = 0; i < width; ++i) {
        QVL_REQUIRE(at[i] >= '0' && at[i] <= '9');
        v = v * 10 + (at[i] - '0');
    }
    return v;
}

int IndexOf(const char* names, const char* at, int count) {
    for (int i = 0; i < count; ++i)
        if (std::memcmp(names + 3 * i, at, 3) == 0) return i;
    return -1;
}

// Reads the text back: "Www Mmm dd hh:mm:ss yyyy\n".
qvl::CivilTime Parse(const char (&text)[qvl::kTimeTextSize]) {
    QVL_REQUIRE(std::strlen(text) == 25 && text[24] == '\n');
    QVL_REQUIRE(text[3] == ' ' && text[7] == ' ' && text[10] == ' ' && text[13] == ':' && text[16] == ':' &&
                text[19] == ' ');
    return {Number(text + 20, 4),
            IndexOf("JanFebMarAprMayJunJulAugSepOctNovDec", text + 4, 12) + 1,
            Number(text + 8, 2),
            Number(text + 11, 2),
            Number(text + 14, 2),
            Number(text + 17, 2),
            IndexOf("SunMonTueWedThuFriSat", text, 7)};
}

bool Same(const qvl::CivilTime& a, const qvl::CivilTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
           a.second == b.second && a.weekday == b.weekday;
}

bool InRange(const qvl::CivilTime& t) {
    return t.weekday >= 0 && t.weekday <= 6 && t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 &&
           t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 && t.second <= 59 &&
           t.year >= 0 && t.year <= 9999;
}

void CheckRender(const qvl::CivilTime& t) {
    HeapArray<qvl::kTimeTextSize> out;
    std::memset(out.get(), 'x', qvl::kTimeTextSize);
    const bool rendered = qvl::RenderTimeText(t, out.get());
    QVL_REQUIRE(rendered == InRange(t));
    if (rendered)
        QVL_REQUIRE(Same(Parse(out.get()), t));
    else
        QVL_REQUIRE(out.get()[0] == '\0');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const auto t = in.ConsumeIntegral<std::int32_t>();
    const auto ticks = in.ConsumeIntegral<std::uint64_t>();

    // Every 32-bit time has a text that reads back as its own date and time.
    CheckRender(CivilModel(t));

    // Times and file times.
    if (t >= 0) QVL_REQUIRE(qvl::TicksToTime(qvl::TimeToTicks(t)) == t);
    const std::int32_t back = qvl::TicksToTime(ticks);
    const bool representable = ticks >= qvl::kUnixEpochTicks &&
                               (ticks - qvl::kUnixEpochTicks) / qvl::kTicksPerSecond <=
                                   static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
    if (!representable) {
        QVL_REQUIRE(back == -1);
    } else {
        QVL_REQUIRE(back >= 0);
        QVL_REQUIRE(qvl::TimeToTicks(back) <= ticks && ticks - qvl::TimeToTicks(back) < qvl::kTicksPerSecond);
    }

    // Any broken-down time: rendered exactly when every field is in range.
    qvl::CivilTime any{};
    for (int* field : {&any.year, &any.month, &any.day, &any.hour, &any.minute, &any.second, &any.weekday})
        *field = in.ConsumeBool() ? in.ConsumeIntegralInRange<int>(-2, 10001) : in.ConsumeIntegral<int>();
    CheckRender(any);
    return 0;
}
