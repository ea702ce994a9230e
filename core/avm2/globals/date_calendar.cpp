#include "core/avm2/globals/date_calendar.hpp"

#include <chrono>
#include <cmath>
#include <limits>

#include "base/numeric.hpp"
#include "core/backend/locale.hpp"

namespace vindle::avm2::date_calendar {

namespace {

// The longest duration a calculation may add, in whole seconds: 2^63 - 1
// milliseconds.
constexpr int64_t MAX_DURATION_SECONDS = std::numeric_limits<int64_t>::max() / 1000;

bool in_duration(int64_t s) { return s >= -MAX_DURATION_SECONDS && s <= MAX_DURATION_SECONDS; }

// a × b as a duration part; none on overflow or past the duration range.
std::optional<int64_t> duration_part(int64_t a, int64_t b) {
    int64_t r = 0;
    if (__builtin_mul_overflow(a, b, &r) || !in_duration(r)) return std::nullopt;
    return r;
}

// sum + part, none past the duration range (both operands lie inside it, so
// the addition itself cannot overflow).
std::optional<int64_t> add_duration(int64_t sum, int64_t part) {
    const int64_t r = sum + part;
    if (!in_duration(r)) return std::nullopt;
    return r;
}

}  // namespace

namespace {

// The general form, for day counts outside the fast one's range.
CivilDate civil_from_days_wide(int64_t z) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const auto day = static_cast<uint32_t>(doy - (153 * mp + 2) / 5 + 1);
    const auto month = static_cast<uint32_t>(mp < 10 ? mp + 3 : mp - 9);
    return CivilDate{yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// Day counts are moved by a whole number of 400-year cycles so that every
// day of the years (and a few cycles around) counts from zero in 32 bits.
constexpr uint32_t SHIFT_CYCLES = 700;
constexpr int64_t SHIFT_DAYS = 719468 + int64_t{146097} * SHIFT_CYCLES;
constexpr int64_t FAST_MIN = MIN_DAY - 146097;
constexpr int64_t FAST_MAX = MAX_DAY + 146097;
static_assert(FAST_MIN + SHIFT_DAYS >= 0);
static_assert(4 * (FAST_MAX + SHIFT_DAYS) + 3 <= 0xFFFF'FFFF);

}  // namespace

CivilDate civil_from_days(int64_t z) {
    if (z < FAST_MIN || z > FAST_MAX) return civil_from_days_wide(z);
    // Centuries, then the year of the century and the day of the year from
    // March, then month and day, each as a multiply and shift (the
    // Euclidean affine forms of the Gregorian cycles).
    const auto n = static_cast<uint32_t>(z + SHIFT_DAYS);
    const uint32_t n1 = 4 * n + 3;
    const uint32_t century = n1 / 146097;
    const uint32_t n2 = n1 % 146097 | 3;
    const uint64_t p2 = uint64_t{2939745} * n2;
    const auto year_of_century = static_cast<uint32_t>(p2 >> 32);
    const auto day_of_year = static_cast<uint32_t>(p2) / 2939745 / 4;
    const uint32_t n3 = 2141 * day_of_year + 197913;
    const uint32_t m = n3 >> 16;
    const uint32_t d = (n3 & 0xFFFF) / 2141;
    const bool next_year = day_of_year >= 306;
    const int64_t y =
        int64_t{100} * century + year_of_century - int64_t{400} * SHIFT_CYCLES + (next_year ? 1 : 0);
    return CivilDate{y, next_year ? m - 12 : m, d + 1};
}

int32_t offset_at(const LocalTimeZone& zone, const DateTime& utc) {
    return zone.offset_at_utc(std::chrono::sys_seconds(std::chrono::seconds(utc.seconds_since_epoch())));
}

DateTime to_local(const LocalTimeZone& zone, const DateTime& utc) {
    return shifted(utc, offset_at(zone, utc));
}

namespace {

// The UTC date-time of the local second `s` (at most a day outside the
// years, so that its microseconds fit 64 bits) and a nanosecond. The zone's
// offset is whole seconds, so the instant is the local second less the
// offset. (The zone's own conversion bounds instants by a range wider than
// the years, which `from_seconds` checks.)
std::optional<DateTime> from_local_second(const LocalTimeZone& zone, int64_t s, uint32_t nanosecond) {
    const int32_t offset = zone.offset_at_local(LocalDateTime(std::chrono::seconds(s)));
    return from_seconds(s - offset, nanosecond);
}

// `from_local_second` with what the conversion tells of the offset in force
// at the instant.
LocalCalculation from_local_second_told(const LocalTimeZone& zone, int64_t s, uint32_t nanosecond) {
    const auto offsets = zone.offsets_at_local(LocalDateTime(std::chrono::seconds(s)));
    return {from_seconds(s - offsets.to_utc, nanosecond), offsets.in_force, offsets.known};
}

}  // namespace

std::optional<DateTime> from_local(const LocalTimeZone& zone, const DateTime& local) {
    return from_local_second(zone, local.seconds_since_epoch(), local.nanosecond);
}

DateTime local_year_zero(const LocalTimeZone& zone) {
    const int64_t local = days_from_civil(0, 1, 1) * 86400;
    const int32_t offset = zone.offset_at_local(LocalDateTime(std::chrono::seconds(local)));
    // Year 0 lies well inside the years whatever the offset.
    const int64_t s = local - offset;
    const int64_t days = floor_div(s, 86400);
    return DateTime{days, static_cast<uint32_t>(s - days * 86400), 0};
}

namespace {

// Whether every field lies within a billion either way (NaN does not): the
// duration stays far inside its range and no step can overflow.
[[gnu::always_inline]] inline bool all_small(const double (&v)[7]) {
    constexpr double SMALL = 1e9;
    // All seven compared, their answers joined without a branch for each.
    const auto small = [&](size_t i) { return std::fabs(v[i]) <= SMALL; };
    return (small(0) & small(1) & small(2) & small(3) & small(4) & small(5) & small(6)) != 0;
}

// The second and nanosecond seven small fields (`all_small`) name, summed
// straight; none where the year lies outside the years.
struct SmallSum {
    int64_t second;
    uint32_t nanosecond;
};
[[gnu::always_inline]] inline std::optional<SmallSum> small_sum(const double (&v)[7]) {
    const auto whole = [&](Component k) { return static_cast<int64_t>(v[static_cast<size_t>(k)]); };
    const int64_t m = whole(Component::Month);
    const int64_t target_year = whole(Component::Year) + floor_div(m, 12);
    if (target_year < MIN_YEAR || target_year > MAX_YEAR) return std::nullopt;
    const int64_t ms = whole(Component::Millisecond);
    const int64_t sum = (whole(Component::Day) - 1) * 86400 + whole(Component::Hour) * 3600 +
                        whole(Component::Minute) * 60 + whole(Component::Second) + floor_div(ms, 1000);
    const int64_t start =
        days_from_civil(target_year, static_cast<uint32_t>(floor_mod(m, 12) + 1), 1) * 86400;
    return SmallSum{start + sum, static_cast<uint32_t>(floor_mod(ms, 1000)) * 1'000'000u};
}

// Whether a local second lies in the years, as a UTC one must.
bool local_second_in_years(int64_t second) {
    return second >= MIN_DAY * 86400 && second < (MAX_DAY + 1) * 86400;
}

// The calculation of seven small fields (`all_small`).
std::optional<DateTime> calculate_small(const double (&v)[7], const LocalTimeZone* zone) {
    const auto sum = small_sum(v);
    if (!sum) return std::nullopt;
    if (!zone) return from_seconds(sum->second, sum->nanosecond);
    if (!local_second_in_years(sum->second)) return std::nullopt;
    return from_local_second(*zone, sum->second, sum->nanosecond);
}

}  // namespace

std::optional<DateTime> calculate_all(const double (&fields)[7], const LocalTimeZone* zone) {
    if (all_small(fields)) [[likely]]
        return calculate_small(fields, zone);
    Components c;
    for (size_t i = 0; i < 7; ++i) c.values[i] = fields[i];
    // Every field given: the base is never read.
    return calculate(c, DateTime{}, zone);
}

LocalCalculation calculate_all_local(const double (&fields)[7], const LocalTimeZone& zone) {
    if (!all_small(fields)) [[unlikely]]
        return {calculate_all(fields, &zone)};
    const auto sum = small_sum(fields);
    if (!sum || !local_second_in_years(sum->second)) return {};
    LocalCalculation r = from_local_second_told(zone, sum->second, sum->nanosecond);
    if (!r.utc) r.offset_known = false;
    return r;
}

std::optional<DateTime> calculate(const Components& c, const DateTime& base_utc, const LocalTimeZone* zone) {
    // Every component given and none past a billion either way (as a
    // constructor's usually are): summed straight.
    bool all_given = true;
    for (const auto& v : c.values) all_given = all_given && v;
    if (all_given) {
        const double fields[7] = {*c.values[0], *c.values[1], *c.values[2], *c.values[3],
                                  *c.values[4], *c.values[5], *c.values[6]};
        if (all_small(fields)) return calculate_small(fields, zone);
    }
    // The base is read only for a kept component (its local form costs a
    // zone lookup).
    bool keeps = false;
    for (const auto& v : c.values) keeps = keeps || !v;
    const DateTime base = zone && keeps ? to_local(*zone, base_utc) : base_utc;
    const CivilDate bc = keeps ? base.civil() : CivilDate{};
    auto given = [&](Component k, int64_t keep) -> std::optional<int64_t> {
        if (!c[k]) return keep;
        return truncate_component(*c[k]);
    };

    int64_t month = bc.month;
    int64_t carry = 0;
    if (c[Component::Month]) {
        const auto m = truncate_component(*c[Component::Month]);
        if (!m) return std::nullopt;
        month = floor_mod(*m, 12) + 1;
        carry = floor_div(*m, 12);
    }
    const auto year = given(Component::Year, bc.year);
    const auto day = given(Component::Day, bc.day);
    const auto hour = given(Component::Hour, base.second / 3600);
    const auto minute = given(Component::Minute, (base.second / 60) % 60);
    const auto second = given(Component::Second, base.second % 60);
    const auto ms = given(Component::Millisecond, base.nanosecond / 1'000'000);
    if (!year || !day || !hour || !minute || !second || !ms) return std::nullopt;
    if (*ms == std::numeric_limits<int64_t>::min()) return std::nullopt;

    // The duration from the first of the month, in seconds plus a
    // non-negative millisecond remainder.
    int64_t day_index = 0;
    if (__builtin_sub_overflow(*day, int64_t{1}, &day_index)) return std::nullopt;
    const auto day_part = duration_part(day_index, 86400);
    const auto hour_part = duration_part(*hour, 3600);
    const auto minute_part = duration_part(*minute, 60);
    if (!day_part || !hour_part || !minute_part || !in_duration(*second)) return std::nullopt;
    const int64_t ms_seconds = floor_div(*ms, 1000);
    const auto ms_rest = static_cast<uint32_t>(floor_mod(*ms, 1000));
    std::optional<int64_t> sum = *day_part;
    for (int64_t part : {*hour_part, *minute_part, *second, ms_seconds}) {
        sum = add_duration(*sum, part);
        if (!sum) return std::nullopt;
    }

    int64_t target_year = 0;
    if (__builtin_add_overflow(*year, carry, &target_year)) return std::nullopt;
    if (target_year < MIN_YEAR || target_year > MAX_YEAR) return std::nullopt;
    // The month's first second is within ±8.3e12 and the duration within
    // ±9.3e15 seconds: their sum fits.
    const int64_t start = days_from_civil(target_year, static_cast<uint32_t>(month), 1) * 86400;
    const auto result = from_seconds(start + *sum, ms_rest * 1'000'000u);
    if (!result || !zone) return result;
    return from_local(*zone, *result);
}

}  // namespace vindle::avm2::date_calendar
