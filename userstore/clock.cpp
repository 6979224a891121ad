#include "userstore/clock.h"

#include <windows.h>

#include "userstore/timetext.h"

namespace qvl {

std::int32_t NowTime() noexcept {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return TicksToTime((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

const char* FormatTime(std::int32_t time) noexcept {
    thread_local char text[kTimeTextSize];
    if (time < 0) return nullptr;

    const std::uint64_t ticks = TimeToTicks(time);
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(ticks);
    ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    SYSTEMTIME utc, local;
    // Not FileTimeToLocalFileTime: that applies today's offset to every date,
    // which is an hour off for summer times seen in winter.
    if (!FileTimeToSystemTime(&ft, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
        return nullptr;

    const CivilTime civil{local.wYear, local.wMonth,  local.wDay,      local.wHour,
                          local.wMinute, local.wSecond, local.wDayOfWeek};
    return RenderTimeText(civil, text) ? text : nullptr;
}

} // namespace qvl
