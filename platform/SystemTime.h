// The calendar record of the operating system's time services: eight 16-bit
// fields, as the host passes dates and times between its components. The
// driver's date-time value fills it and the host date-time storage is set
// from it (host/HostDateTime.h, core/DateTimeValue.h).
#pragma once

#include <cstdint>

namespace platform {

struct SYSTEMTIME {
    uint16_t wYear;          // full year, e.g. 2024
    uint16_t wMonth;         // 1-12
    uint16_t wDayOfWeek;     // 0 Sunday - 6 Saturday
    uint16_t wDay;           // 1-31
    uint16_t wHour;          // 0-23
    uint16_t wMinute;        // 0-59
    uint16_t wSecond;        // 0-59
    uint16_t wMilliseconds;  // 0-999
};

static_assert(sizeof(SYSTEMTIME) == 16, "eight 16-bit fields");

}  // namespace platform
