#include "userstore/clock.h"

#include <windows.h>

#include "userstore/timetext.h"

namespace qvl {

std::int32_t NowTime() noexcept {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return TicksToTime((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

bool LocalCivilTime(std::int32_t time, CivilTime& civil) noexcept {
    // Every 32-bit time lies after 1601, where file times begin.
    const auto ticks = static_cast<std::uint64_t>(static_cast<std::int64_t>(kUnixEpochTicks) +
                                                  static_cast<std::int64_t>(time) * kTicksPerSecond);
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(ticks);
    ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    SYSTEMTIME utc, local;
    // Not FileTimeToLocalFileTime: that applies today's offset to every date,
    // which is an hour off for summer times seen in winter.
    if (!FileTimeToSystemTime(&ft, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) return false;
    civil = {local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond, local.wDayOfWeek};
    return true;
}

const char* FormatTime(std::int32_t time) noexcept {
    thread_local char text[kTimeTextSize];
    CivilTime civil;
    if (time < 0 || !LocalCivilTime(time, civil)) return nullptr;
    return RenderTimeText(civil, text) ? text : nullptr;
}

} // namespace qvl
