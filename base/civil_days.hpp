#pragma once
// Day counts of the proleptic Gregorian calendar.

#include <cstdint>

namespace vindle {

// Days since 1970-01-01 of a proleptic Gregorian date (month 1 to 12); exact
// for every year whose day count fits 64 bits with room (|year| < 2^40).
constexpr int64_t days_from_civil(int64_t year, uint32_t month, uint32_t day) {
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yoe = year - era * 400;
    const int64_t mp = month > 2 ? month - 3 : month + 9;
    const int64_t doy = (153 * mp + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

}  // namespace vindle
