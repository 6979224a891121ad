// The system clock and the local-time text of the record's times.
#pragma once
#include <cstdint>

#include "userstore/timetext.h"

namespace qvl {

// Seconds since 1970-01-01 00:00:00 UTC, whatever the time zone; -1 outside
// the range of a signed 32-bit count.
std::int32_t NowTime() noexcept;

// The time (negative ones too) as the machine's local time, with the
// daylight-saving rule of that date; false when it cannot be converted.
bool LocalCivilTime(std::int32_t time, CivilTime& local) noexcept;

// The time as local time (the machine's zone, with the daylight-saving rule of
// that date), 24 characters and a line feed; null for a negative time. The
// text belongs to the calling thread and holds until its next call.
const char* FormatTime(std::int32_t time) noexcept;

} // namespace qvl
