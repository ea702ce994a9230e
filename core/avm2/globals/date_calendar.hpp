#pragma once
// The calendar of script dates: a UTC date-time on a day count of our own
// (proleptic Gregorian, years -262143 to 262142, far past what
// std::chrono::year holds), its time value, local time through a
// `LocalTimeZone`, and the component calculator behind the constructor,
// Date.UTC, the setters and the parser. Every double-to-integer step is
// checked: no input reaches an out-of-range cast or a signed overflow.

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

#include "base/civil_days.hpp"
#include "base/numeric.hpp"

namespace vindle {
struct LocalTimeZone;
}

namespace vindle::avm2::date_calendar {

inline constexpr int64_t MIN_YEAR = -262143;
inline constexpr int64_t MAX_YEAR = 262142;

using vindle::days_from_civil;

inline constexpr int64_t MIN_DAY = days_from_civil(MIN_YEAR, 1, 1);
inline constexpr int64_t MAX_DAY = days_from_civil(MAX_YEAR, 12, 31);

struct CivilDate {
    int64_t year;
    uint32_t month;  // 1 to 12
    uint32_t day;    // 1 to 31
    bool operator==(const CivilDate&) const = default;
};

CivilDate civil_from_days(int64_t days);

// Floor division and the matching non-negative remainder (divisor > 0).
constexpr int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0 && a < 0) ? 1 : 0); }
constexpr int64_t floor_mod(int64_t a, int64_t b) {
    const int64_t r = a % b;
    return r < 0 ? r + b : r;
}

// 0 for Sunday to 6 for Saturday.
inline uint32_t weekday(int64_t days) { return static_cast<uint32_t>(floor_mod(days + 4, 7)); }

// A UTC (or, for the local forms, local) date-time. `day` counts from
// 1970-01-01; a stored UTC date-time lies between MIN_DAY and MAX_DAY.
struct DateTime {
    int64_t day = 0;
    uint32_t second = 0;      // of the day, 0 to 86399
    uint32_t nanosecond = 0;  // 0 to 999,999,999
    bool operator==(const DateTime&) const = default;

    CivilDate civil() const { return civil_from_days(day); }
    int64_t seconds_since_epoch() const { return day * 86400 + second; }
};

// The time value: milliseconds since 1970-01-01T00:00:00Z (sub-millisecond
// nanoseconds dropped).
inline int64_t time_value_ms(const DateTime& dt) {
    return dt.day * 86'400'000 + int64_t{dt.second} * 1000 + dt.nanosecond / 1'000'000;
}
inline double time_value(const DateTime& dt) { return static_cast<double>(time_value_ms(dt)); }

// The date-time of a second count and nanosecond, none outside the years.
// Inline: a construction from local fields takes it in place.
inline std::optional<DateTime> from_seconds(int64_t seconds, uint32_t nanosecond) {
    const int64_t days = floor_div(seconds, 86400);
    if (days < MIN_DAY || days > MAX_DAY) return std::nullopt;
    return DateTime{days, static_cast<uint32_t>(seconds - days * 86400), nanosecond};
}

// The seconds of a count of nanoseconds below 2^63, and the days of a count
// of seconds below 2^34, each by a multiply and a shift: the quotient of
// `n * m / 2^(N + l)` for numbers of N bits, `l` the bits of the divisor and
// `m` the least multiplier past `2^(N + l) / divisor`, is exact. (Written out
// because the compiler keeps a real division, some tens of cycles, where it
// judges a block cold, which it does inside the Date constructor.)
[[gnu::always_inline]] inline uint64_t seconds_of_nanoseconds(uint64_t n) {
    constexpr uint64_t M = 0x89705F4136B4A598;  // 2^93 / 10^9, rounded up
    return static_cast<uint64_t>((static_cast<unsigned __int128>(n) * M) >> 93);
}
[[gnu::always_inline]] inline uint64_t days_of_seconds(uint64_t s) {
    constexpr uint64_t M = 0x611722834;  // 2^51 / 86400, rounded up
    return static_cast<uint64_t>((static_cast<unsigned __int128>(s) * M) >> 51);
}

// The date-time of a count of nanoseconds since 1970 (the host's clock).
// Inline, as `from_time_value` is: a Date made for now takes it in place.
inline std::optional<DateTime> from_nanoseconds(int64_t ns) {
    if (ns >= 0) [[likely]] {
        // A clock from 1970 on: the second and the day by unsigned
        // divisions. 2^63 nanoseconds are some 106,752 days, well inside the
        // years.
        const auto n = static_cast<uint64_t>(ns);
        const uint64_t s = seconds_of_nanoseconds(n);
        const uint64_t days = days_of_seconds(s);
        return DateTime{static_cast<int64_t>(days), static_cast<uint32_t>(s - days * 86400),
                        static_cast<uint32_t>(n - s * 1'000'000'000)};
    }
    // The second by one floor division, the nanosecond what it leaves.
    const int64_t s = floor_div(ns, 1'000'000'000);
    return from_seconds(s, static_cast<uint32_t>(ns - s * 1'000'000'000));
}

// A finite Number truncated toward zero and saturated to 64 bits; none for
// NaN and the infinities. Inline: a call returning the optional through
// memory stalls on the store of its flag.
inline std::optional<int64_t> truncate_component(double v) {
    if (!std::isfinite(v)) return std::nullopt;
    // The cast inside the bounds truncates toward zero.
    return saturating_cast<int64_t>(v);
}

// The date-time of a Number of milliseconds: truncated toward zero and
// saturated to 64 bits; none for NaN, the infinities and instants outside
// the years. Inline: `setTime` and the constructor's time value take it in
// place, without the optional passed through memory.
// The date-time of a millisecond count, none outside the years; its time
// value is the count itself.
inline std::optional<DateTime> from_milliseconds(int64_t ms) {
    // Days, then the millisecond of the day (0 to 86,399,999) split in
    // place: one floor division.
    const int64_t days = floor_div(ms, 86'400'000);
    if (days < MIN_DAY || days > MAX_DAY) return std::nullopt;
    const auto in_day = static_cast<uint32_t>(ms - days * 86'400'000);
    return DateTime{days, in_day / 1000, in_day % 1000 * 1'000'000u};
}

inline std::optional<DateTime> from_time_value(double x) {
    const auto ms = truncate_component(x);
    if (!ms) return std::nullopt;
    return from_milliseconds(*ms);
}

// The offset (seconds east of UTC) in force at a UTC date-time, and the local
// date-time it gives.
int32_t offset_at(const LocalTimeZone& zone, const DateTime& utc);
inline DateTime shifted(const DateTime& dt, int32_t offset_seconds) {
    const int64_t s = dt.seconds_since_epoch() + offset_seconds;
    const int64_t days = floor_div(s, 86400);
    return DateTime{days, static_cast<uint32_t>(s - days * 86400), dt.nanosecond};
}
DateTime to_local(const LocalTimeZone& zone, const DateTime& utc);
// The UTC date-time of a local one, none outside the years.
std::optional<DateTime> from_local(const LocalTimeZone& zone, const DateTime& local);
// The UTC date-time of local 0000-01-01T00:00:00 in `zone`.
DateTime local_year_zero(const LocalTimeZone& zone);

// The components of a calculation, in this order; none keeps the base's.
enum class Component : uint8_t { Year, Month, Day, Hour, Minute, Second, Millisecond };
struct Components {
    std::array<std::optional<double>, 7> values;
    std::optional<double>& operator[](Component c) { return values[static_cast<size_t>(c)]; }
    const std::optional<double>& operator[](Component c) const { return values[static_cast<size_t>(c)]; }
};

// The date-time the components name over `base`: in UTC, or (with a zone)
// on the base's local date-time and converted back from local time. None for
// non-finite components, products and sums past ±(2^63 - 1) milliseconds and
// dates outside the years.
std::optional<DateTime> calculate(const Components& components, const DateTime& base,
                                  const LocalTimeZone* zone);

// `calculate` with every component given (year, month, day, hour, minute,
// second, millisecond, in order), which reads no base.
std::optional<DateTime> calculate_all(const double (&fields)[7], const LocalTimeZone* zone);

// `calculate_all` in a zone, with the offset in force at the UTC date-time it
// gives where the conversion from local time told it (`offset_known`), which
// gives its local form with no look-up of its own.
struct LocalCalculation {
    std::optional<DateTime> utc;
    int32_t offset = 0;
    bool offset_known = false;
};
LocalCalculation calculate_all_local(const double (&fields)[7], const LocalTimeZone& zone);

// Days since 1970 of a date of the years (month 1 to 12, day 1 to 31), as
// `days_from_civil` gives them, in 32-bit unsigned steps: the year moved by
// whole 400-year cycles so that it counts from zero.
[[gnu::always_inline]] inline int64_t days_from_civil_in_years(int64_t year, uint32_t month, uint32_t day) {
    // The days before each month's first, in a year counted from March.
    static constexpr uint16_t FROM_MARCH[12] = {306, 337, 0, 31, 61, 92, 122, 153, 184, 214, 245, 275};
    constexpr uint32_t CYCLES = 700;
    const auto y = static_cast<uint32_t>(year + int64_t{400} * CYCLES) - (month <= 2 ? 1u : 0u);
    const uint32_t days = y * 365 + y / 4 - y / 100 + y / 400 + FROM_MARCH[month - 1] + day - 1;
    return int64_t{days} - (719468 + int64_t{146097} * CYCLES);
}

// A local date-time named by fields that each lie inside their calendar
// range, and its calendar date.
struct PlainLocal {
    DateTime local;
    CivilDate civil;
};

// The local date-time of seven ints (the year, after the two-digit rule; the
// month from 0; the day; the hour; the minute; the second; the
// millisecond), read straight where each lies inside its range (the day
// inside its month, the year a year inside the years either way): what
// `calculate_all_local` sums them to, with no carry. None where one lies
// outside, which that calculation takes.
[[gnu::always_inline]] inline std::optional<PlainLocal> plain_local(const int32_t (&f)[7]) {
    const auto below = [](int32_t v, uint32_t n) { return static_cast<uint32_t>(v) < n; };
    const bool in_range = (f[0] > MIN_YEAR) & (f[0] < MAX_YEAR) & below(f[1], 12) &
                          (static_cast<uint32_t>(f[2]) - 1u < 31u) & below(f[3], 24) & below(f[4], 60) &
                          below(f[5], 60) & below(f[6], 1000);
    if (!in_range) return std::nullopt;
    const auto month = static_cast<uint32_t>(f[1]) + 1;
    const auto day = static_cast<uint32_t>(f[2]);
    // Days 29 to 31 only where the month has them.
    if (day > 28) [[unlikely]] {
        static constexpr uint8_t LENGTH[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        const int32_t y = f[0];
        const bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
        if (day > LENGTH[month - 1] + (month == 2 && leap ? 1u : 0u)) return std::nullopt;
    }
    return PlainLocal{DateTime{days_from_civil_in_years(f[0], month, day),
                               static_cast<uint32_t>(f[3] * 3600 + f[4] * 60 + f[5]),
                               static_cast<uint32_t>(f[6]) * 1'000'000u},
                      CivilDate{f[0], month, day}};
}

}  // namespace vindle::avm2::date_calendar
