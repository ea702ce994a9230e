// The calendar of script dates on its own: time values to date-times and
// back over the whole range of years, the component calculator with its
// carries, truncation and overflow checks, local time through a zone (a
// fake host zone pins the spring-forward gap and the fall-back overlap), the
// text forms and the date parser; node's Date is the oracle of the UTC
// calendar where it is installed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/avm2/globals/date_calendar.hpp"
#include "core/avm2/globals/date_text.hpp"
#include "core/backend/locale.hpp"

namespace vindle::avm2 {
namespace {

namespace dc = date_calendar;
using dc::Component;
using dc::Components;
using dc::DateTime;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Date.UTC's arithmetic: every component given, over the UTC variant.
double utc(double y, double m, double d = 1, double h = 0, double mi = 0, double s = 0, double ms = 0) {
    Components c;
    c.values = {y, m, d, h, mi, s, ms};
    auto r = dc::calculate(c, DateTime{}, nullptr);
    return r ? dc::time_value(*r) : NaN;
}

std::string text_of(double t) {
    if (std::isnan(t)) return "NaN";
    std::ostringstream o;
    o.precision(17);
    o << t;
    return o.str();
}

TEST(DateCalendar, TimeValuesRoundTripAndTheRangeEndsAreExact) {
    struct Case {
        double in;
        double out;  // NaN: no date-time
    };
    const Case cases[] = {
        {0, 0},
        {1.9, 1},
        {-1.9, -1},
        {1.5, 1},
        {-1.5, -1},
        {-1, -1},
        {8210266876799999.0, 8210266876799999.0},
        {8210266876800000.0, NaN},
        {-8334601228800000.0, -8334601228800000.0},
        {-8334601228800001.0, NaN},
        {8.64e15, NaN},
        {NaN, NaN},
        {INF, NaN},
        {-INF, NaN},
        {1e300, NaN},
        {-1e300, NaN},
        {-9223372036854775808.0, NaN},
    };
    for (const auto& c : cases) {
        auto dt = dc::from_time_value(c.in);
        const double got = dt ? dc::time_value(*dt) : NaN;
        EXPECT_EQ(text_of(got), text_of(c.out)) << text_of(c.in);
    }
    // The ends are the first and last instants of the years.
    auto lo = dc::from_time_value(-8334601228800000.0);
    ASSERT_TRUE(lo);
    EXPECT_EQ(lo->civil(), (dc::CivilDate{-262143, 1, 1}));
    EXPECT_EQ(lo->second, 0u);
    auto hi = dc::from_time_value(8210266876799999.0);
    ASSERT_TRUE(hi);
    EXPECT_EQ(hi->civil(), (dc::CivilDate{262142, 12, 31}));
    EXPECT_EQ(hi->second, 86399u);
    EXPECT_EQ(hi->nanosecond, 999'000'000u);
    // Negative instants split into a whole earlier day and a positive second.
    auto before = dc::from_time_value(-1);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->civil(), (dc::CivilDate{1969, 12, 31}));
    EXPECT_EQ(before->second, 86399u);
    EXPECT_EQ(before->nanosecond, 999'000'000u);
}

TEST(DateCalendar, CivilDaysAgreeWithARunningCountAcrossEras) {
    // Walk day by day over 1,200 years around year 0, so that every month
    // length and leap rule (4, 100, 400) is crossed, and compare with the
    // direct conversion both ways.
    int64_t day = dc::days_from_civil(-600, 1, 1);
    dc::CivilDate c{-600, 1, 1};
    auto leap = [](int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
    const uint32_t lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (; c.year < 600; ++day) {
        ASSERT_EQ(dc::civil_from_days(day), c) << day;
        ASSERT_EQ(dc::days_from_civil(c.year, c.month, c.day), day);
        uint32_t len = lengths[c.month - 1] + (c.month == 2 && leap(c.year) ? 1 : 0);
        if (++c.day > len) {
            c.day = 1;
            if (++c.month > 12) {
                c.month = 1;
                ++c.year;
            }
        }
    }
    EXPECT_EQ(dc::weekday(0), 4u);  // 1970-01-01 was a Thursday
    EXPECT_EQ(dc::weekday(dc::days_from_civil(2023, 1, 1)), 0u);
    EXPECT_EQ(dc::weekday(-1), 3u);
}

// The running count again at both ends of the years and past them (where a
// local date-time or an unchecked day count may fall), and a sparse sweep of
// every day count in between through the direct conversion both ways.
TEST(DateCalendar, CivilDaysAgreeWithARunningCountAtTheRangeEnds) {
    auto leap = [](int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
    const uint32_t lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int64_t first : {dc::MIN_YEAR - 900, dc::MAX_YEAR - 300, int64_t{-5'000'000}, int64_t{4'999'000}}) {
        int64_t day = dc::days_from_civil(first, 1, 1);
        dc::CivilDate c{first, 1, 1};
        for (; c.year < first + 1200; ++day) {
            ASSERT_EQ(dc::civil_from_days(day), c) << day;
            const uint32_t len = lengths[c.month - 1] + (c.month == 2 && leap(c.year) ? 1 : 0);
            if (++c.day > len) {
                c.day = 1;
                if (++c.month > 12) {
                    c.month = 1;
                    ++c.year;
                }
            }
        }
    }
    for (int64_t day = dc::MIN_DAY - 500'000; day <= dc::MAX_DAY + 500'000; day += 997) {
        const auto c = dc::civil_from_days(day);
        ASSERT_TRUE(c.month >= 1 && c.month <= 12 && c.day >= 1 && c.day <= 31) << day;
        ASSERT_EQ(dc::days_from_civil(c.year, c.month, c.day), day);
    }
}

// The day count of the 32-bit form against the direct conversion, for the
// first and last day of every month: every year near both ends of the years
// and around year 0, and every 13th year between.
TEST(DateCalendar, DaysInTheYearsAgreeWithTheDirectConversion) {
    const uint32_t lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    auto leap = [](int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
    for (int64_t y = dc::MIN_YEAR + 1; y < dc::MAX_YEAR;) {
        for (uint32_t m = 1; m <= 12; ++m) {
            const uint32_t last = lengths[m - 1] + (m == 2 && leap(y) ? 1 : 0);
            for (uint32_t d : {1u, last})
                ASSERT_EQ(dc::days_from_civil_in_years(y, m, d), dc::days_from_civil(y, m, d))
                    << y << "-" << m << "-" << d;
        }
        const bool near = y < dc::MIN_YEAR + 2000 || (y > -2000 && y < 2000) || y > dc::MAX_YEAR - 2000;
        y += near ? 1 : 13;
    }
}

// The clock's seconds and days by multiplies give what the divisions give:
// around every multiple of each divisor near zero and near the tops of the
// ranges the multiplies take, and at random points of those ranges.
TEST(DateCalendar, TheClocksSecondsAndDaysAreTheQuotients) {
    constexpr uint64_t NS = 1'000'000'000, DAY = 86400;
    constexpr uint64_t TOP_NS = uint64_t{1} << 63, TOP_S = uint64_t{1} << 34;
    auto check = [](uint64_t n, uint64_t s) {
        ASSERT_EQ(dc::seconds_of_nanoseconds(n), n / NS) << n;
        ASSERT_EQ(dc::days_of_seconds(s), s / DAY) << s;
    };
    for (uint64_t k = 0; k < 4096; ++k) {
        for (uint64_t e : {uint64_t{0}, uint64_t{1}, NS - 1}) check(k * NS + e, k * DAY + e % DAY);
        check(TOP_NS - 1 - k * NS, TOP_S - 1 - k * DAY);
        check((TOP_NS - 1) / NS * NS - k * NS, (TOP_S - 1) / DAY * DAY - k * DAY);
        check((TOP_NS - 1) / NS * NS - k * NS - 1, (TOP_S - 1) / DAY * DAY - k * DAY - 1);
    }
    std::mt19937_64 random(7);
    for (int i = 0; i < 200000; ++i) check(random() >> 1, random() >> 30);
    // A clock reading of now and one at the top, whole.
    for (int64_t ns : {int64_t{1'700'000'000'123'456'789}, std::numeric_limits<int64_t>::max()}) {
        const std::optional<DateTime> dt = dc::from_nanoseconds(ns);
        ASSERT_TRUE(dt.has_value());
        const int64_t s = ns / 1'000'000'000;
        EXPECT_EQ(dt->day, s / 86400);
        EXPECT_EQ(dt->second, static_cast<uint32_t>(s % 86400));
        EXPECT_EQ(dt->nanosecond, static_cast<uint32_t>(ns % 1'000'000'000));
    }
}

// Seven ints each inside its range name the local date-time the general
// calculation sums them to (in UTC, where no zone steps in), with its own
// calendar date; any one outside its range (a day its month lacks, a leap
// day of a year that has none, the ends of the years, the int range's ends)
// gives none, which leaves them to that calculation.
TEST(DateCalendar, PlainFieldsAreWhatTheCalculationSumsThemTo) {
    constexpr int32_t MIN = std::numeric_limits<int32_t>::min(), MAX = std::numeric_limits<int32_t>::max();
    constexpr auto LOW = static_cast<int32_t>(dc::MIN_YEAR), HIGH = static_cast<int32_t>(dc::MAX_YEAR);
    struct Case {
        int32_t f[7];
        bool plain;
    };
    const Case cases[] = {
        {{2021, 2, 28, 1, 30, 0, 0}, true},
        {{1970, 0, 1, 0, 0, 0, 0}, true},
        {{1969, 11, 31, 23, 59, 59, 999}, true},
        {{2000, 1, 29, 12, 0, 0, 0}, true},
        {{2024, 1, 29, 0, 0, 0, 0}, true},
        {{-400, 1, 29, 0, 0, 0, 0}, true},
        {{-4, 1, 29, 0, 0, 0, 0}, true},
        {{0, 0, 1, 0, 0, 0, 0}, true},
        {{2021, 3, 30, 0, 0, 0, 0}, true},
        {{2021, 0, 31, 0, 0, 0, 0}, true},
        {{2021, 11, 31, 0, 0, 0, 0}, true},
        {{LOW + 1, 0, 1, 0, 0, 0, 0}, true},
        {{HIGH - 1, 11, 31, 23, 59, 59, 999}, true},
        {{1900, 1, 29, 0, 0, 0, 0}, false},
        {{2100, 1, 29, 0, 0, 0, 0}, false},
        {{2021, 1, 29, 0, 0, 0, 0}, false},
        {{-100, 1, 29, 0, 0, 0, 0}, false},
        {{2024, 1, 30, 0, 0, 0, 0}, false},
        {{2021, 3, 31, 0, 0, 0, 0}, false},
        {{2021, 10, 31, 0, 0, 0, 0}, false},
        {{2021, 0, 0, 0, 0, 0, 0}, false},
        {{2021, 0, 32, 0, 0, 0, 0}, false},
        {{2021, -1, 1, 0, 0, 0, 0}, false},
        {{2021, 12, 1, 0, 0, 0, 0}, false},
        {{2021, 0, 1, 24, 0, 0, 0}, false},
        {{2021, 0, 1, -1, 0, 0, 0}, false},
        {{2021, 0, 1, 0, 60, 0, 0}, false},
        {{2021, 0, 1, 0, 0, 60, 0}, false},
        {{2021, 0, 1, 0, 0, 0, 1000}, false},
        {{2021, 0, 1, 0, 0, 0, -1}, false},
        {{LOW, 0, 1, 0, 0, 0, 0}, false},
        {{HIGH, 0, 1, 0, 0, 0, 0}, false},
        {{MIN, 0, 1, 0, 0, 0, 0}, false},
        {{MAX, 0, 1, 0, 0, 0, 0}, false},
        {{2021, MIN, MIN, MIN, MIN, MIN, MIN}, false},
        {{2021, 0, MIN, 0, 0, 0, 0}, false},
        {{2021, 0, 1, MAX, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        std::string what;
        for (int32_t v : c.f) what += std::to_string(v) + " ";
        const auto p = dc::plain_local(c.f);
        ASSERT_EQ(p.has_value(), c.plain) << what;
        if (!p) continue;
        double fields[7];
        for (size_t i = 0; i < 7; ++i) fields[i] = c.f[i];
        const auto summed = dc::calculate_all(fields, nullptr);
        ASSERT_TRUE(summed.has_value()) << what;
        EXPECT_EQ(p->local, *summed) << what;
        EXPECT_EQ(p->civil, p->local.civil()) << what;
    }
}

TEST(DateCalendar, UtcComponentsCarryTruncateAndFailOnOverflow) {
    const double y2000 = 946684800000.0;
    struct Case {
        const char* what;
        double got;
        double want;
    };
    const Case cases[] = {
        {"2000-01-01", utc(2000, 0), y2000},
        {"ms 1.9 truncates", utc(2000, 0, 1, 0, 0, 0, 1.9), y2000 + 1},
        {"ms -1.9 truncates toward zero", utc(2000, 0, 1, 0, 0, 0, -1.9), y2000 - 1},
        {"month 12 carries into the year", utc(2000, 12), 978307200000.0},
        {"month -1 borrows", utc(2000, -1), 944006400000.0},
        {"day 0 is the last of the previous month", utc(2000, 0, 0), y2000 - 86400000.0},
        {"hour 24 is the next midnight", utc(2000, 0, 31, 24), 949363200000.0},
        {"minute -1", utc(2000, 0, 1, 0, -1), y2000 - 60000.0},
        {"year 100 stays", utc(100, 0), -59011459200000.0},
        {"year 0", utc(0, 0), -62167219200000.0},
        {"the last millisecond", utc(262142, 11, 31, 23, 59, 59, 999), 8210266876799999.0},
        {"one past the last", utc(262142, 11, 31, 23, 59, 59, 1000), NaN},
        {"the first instant", utc(-262143, 0), -8334601228800000.0},
        {"one before the first", utc(-262143, 0, 1, 0, 0, 0, -1), NaN},
        {"275760-09-13 is past the years", utc(275760, 8, 13), NaN},
        {"year 2^32 + 2000", utc(4294969296.0, 0), NaN},
        {"day 1e14 is past the duration's years", utc(2000, 0, 1e14), NaN},
        {"day 1e11 and hour 2e11", utc(2000, 0, 1e11, 2e11), NaN},
        {"NaN hour", utc(2000, 0, 1, NaN), NaN},
        {"infinite month", utc(2000, INF), NaN},
        {"-2^63 ms", utc(2000, 0, 1, 0, 0, 0, -9223372036854775808.0), NaN},
        {"huge month carries past the years", utc(0, 1e300), NaN},
        {"huge negative day", utc(2000, 0, -1e300), NaN},
        {"huge ms", utc(2000, 0, 1, 0, 0, 0, 1e300), NaN},
        {"saturated year and month carry", utc(1e300, -1e300), NaN},
        {"ms past the years within the duration", utc(2000, 0, 1, 0, 0, 0, 9e18), NaN},
        // Either side of a billion, where the sum is taken straight inside
        // and checked step by step outside: the same arithmetic.
        {"ms 1e9", utc(2000, 0, 1, 0, 0, 0, 1e9), y2000 + 1e9},
        {"ms 1e9 + 1", utc(2000, 0, 1, 0, 0, 0, 1e9 + 1), y2000 + 1e9 + 1},
        {"ms -1e9 - 0.5 truncates", utc(2000, 0, 1, 0, 0, 0, -1e9 - 0.5), y2000 - 1e9},
        {"ms -999999999.9 truncates", utc(1970, 0, 1, 0, 0, 0, -999999999.9), -999999999.0},
        {"hour -1e9", utc(1970, 0, 1, -1e9), -3.6e15},
        {"hour -1e9 - 1", utc(1970, 0, 1, -1e9 - 1), -3.6e15 - 3.6e6},
        {"minute 1e9 and second -1e9", utc(1970, 0, 1, 0, 1e9, -1e9), 5.9e13},
        {"day -1e9 is before the years", utc(2000, 0, -1e9), NaN},
        {"month 1e9 is past the years", utc(2000, 1e9), NaN},
        {"year 1e9", utc(1e9, 0), NaN},
        {"month -0.5 truncates to January", utc(2000, -0.5), y2000},
        {"month -1.5 truncates to December before", utc(2000, -1.5), 944006400000.0},
        {"day 1.9 truncates", utc(2000, 0, 1.9), y2000},
        {"negative zero hour", utc(2000, 0, 1, -0.0), y2000},
    };
    for (const auto& c : cases) EXPECT_EQ(text_of(c.got), text_of(c.want)) << c.what;
}

TEST(DateCalendar, KeptComponentsComeFromTheBase) {
    auto base = dc::from_time_value(951782400123.0);  // 2000-02-29T00:00:00.123Z
    ASSERT_TRUE(base);
    Components c;
    auto r = dc::calculate(c, *base, nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(dc::time_value(*r), 951782400123.0);
    c[Component::Year] = 2001;  // 2001-02-29 runs into March
    r = dc::calculate(c, *base, nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->civil(), (dc::CivilDate{2001, 3, 1}));
    EXPECT_EQ(r->nanosecond, 123'000'000u);
    // Sub-millisecond nanoseconds of the base are dropped.
    DateTime fine = *base;
    fine.nanosecond += 456'789;
    r = dc::calculate(Components{}, fine, nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->nanosecond, 123'000'000u);
}

// A host zone with standard +1:00 and +2:00 from 01:00 UTC on the last
// Sunday of March to 01:00 UTC on the last Sunday of October, every year.
class EuropeLike final : public HostTimeZone {
public:
    int32_t offset_at(std::chrono::sys_seconds utc) const override {
        const int64_t s = utc.time_since_epoch().count();
        const int64_t day = dc::floor_div(s, 86400);
        const int64_t year = dc::civil_from_days(day).year;
        auto last_sunday = [&](uint32_t month, uint32_t days) {
            const int64_t d = dc::days_from_civil(year, month, days);
            return d - static_cast<int64_t>(dc::weekday(d));
        };
        const int64_t start = last_sunday(3, 31) * 86400 + 3600;
        const int64_t end = last_sunday(10, 31) * 86400 + 3600;
        return s >= start && s < end ? 7200 : 3600;
    }
};

// A zone whose summer time is two hours, which the one-hour rule ignores.
class TwoHourSummer final : public HostTimeZone {
public:
    int32_t offset_at(std::chrono::sys_seconds utc) const override {
        const auto m = dc::civil_from_days(dc::floor_div(utc.time_since_epoch().count(), 86400)).month;
        return m >= 4 && m <= 9 ? 7200 : 0;
    }
};

DateTime at(int64_t y, uint32_t mo, uint32_t d, uint32_t h, uint32_t mi) {
    return DateTime{dc::days_from_civil(y, mo, d), h * 3600 + mi * 60, 0};
}

std::string iso(const DateTime& dt) {
    const auto c = dt.civil();
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02u:%02u:%02u", static_cast<long long>(c.year), c.month,
                  c.day, dt.second / 3600, dt.second / 60 % 60, dt.second % 60);
    return buf;
}

TEST(DateCalendar, LocalTimesInTheGapAndTheOverlapReadAsStandardTime) {
    static const EuropeLike host;
    const LocalTimeZone zone{LocalTimeZone::System{3600, true, &host}};
    struct Case {
        const char* what;
        DateTime local;
        const char* utc;
    };
    // 2021: summer time from 2021-03-28T01:00Z to 2021-10-31T01:00Z.
    const Case cases[] = {
        {"winter", at(2021, 1, 15, 12, 0), "2021-01-15T11:00:00"},
        {"summer", at(2021, 7, 15, 12, 0), "2021-07-15T10:00:00"},
        {"just before the gap", at(2021, 3, 28, 1, 59), "2021-03-28T00:59:00"},
        {"in the gap: one hour later on the clock", at(2021, 3, 28, 2, 30), "2021-03-28T01:30:00"},
        {"just after the gap", at(2021, 3, 28, 3, 0), "2021-03-28T01:00:00"},
        {"in the overlap: the later instant", at(2021, 10, 31, 2, 30), "2021-10-31T01:30:00"},
        {"before the overlap", at(2021, 10, 31, 1, 30), "2021-10-30T23:30:00"},
    };
    for (const auto& c : cases) {
        auto r = dc::from_local(zone, c.local);
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(iso(*r), c.utc) << c.what;
    }
    // 02:30 in the gap shows as 03:30 summer time.
    auto gap = dc::from_local(zone, at(2021, 3, 28, 2, 30));
    EXPECT_EQ(iso(dc::to_local(zone, *gap)), "2021-03-28T03:30:00");
    // A setter without arguments moves an instant in the first occurrence
    // of the repeated hour to the second.
    auto first = dc::from_seconds(at(2021, 10, 31, 0, 30).seconds_since_epoch(), 0);  // 02:30 summer time
    ASSERT_TRUE(first);
    EXPECT_EQ(iso(dc::to_local(zone, *first)), "2021-10-31T02:30:00");
    auto again = dc::calculate(Components{}, *first, &zone);
    ASSERT_TRUE(again);
    EXPECT_EQ(iso(*again), "2021-10-31T01:30:00");
    // The local calculation runs on the local date-time: day 0 of March in
    // local time.
    Components c;
    c[Component::Year] = 2021;
    c[Component::Month] = 2;
    c[Component::Day] = 0;
    c[Component::Hour] = 23;
    auto r = dc::calculate(c, at(1970, 1, 1, 0, 0), &zone);
    ASSERT_TRUE(r);
    EXPECT_EQ(iso(*r), "2021-02-28T22:00:00");
}

TEST(DateCalendar, AnOffsetThatIsNotOneHourAboveStandardReadsAsStandard) {
    static const TwoHourSummer host;
    const LocalTimeZone zone{LocalTimeZone::System{0, true, &host}};
    EXPECT_EQ(dc::offset_at(zone, at(2021, 7, 1, 0, 0)), 0);
    EXPECT_EQ(iso(*dc::from_local(zone, at(2021, 7, 1, 12, 0))), "2021-07-01T12:00:00");
    // Without the rule the summer offset shows.
    const LocalTimeZone raw{LocalTimeZone::System{0, false, &host}};
    EXPECT_EQ(dc::offset_at(raw, at(2021, 7, 1, 0, 0)), 7200);
}

TEST(DateCalendar, LocalResultsPastTheYearsAreInvalid) {
    const LocalTimeZone east{LocalTimeZone::Fixed{3600}};
    const LocalTimeZone west{LocalTimeZone::Fixed{-3600}};
    // Local midnight of the first day, one hour east, lies before the years.
    EXPECT_FALSE(dc::from_local(east, at(-262143, 1, 1, 0, 0)));
    EXPECT_TRUE(dc::from_local(west, at(-262143, 1, 1, 0, 0)));
    EXPECT_TRUE(dc::from_local(east, at(262142, 12, 31, 23, 30)));
    EXPECT_FALSE(dc::from_local(west, at(262142, 12, 31, 23, 30)));
    // The local form of an end instant lies outside the years and still
    // reads as a calendar date.
    auto last = dc::from_time_value(8210266876799999.0);
    EXPECT_EQ(dc::to_local(east, *last).civil(), (dc::CivilDate{262143, 1, 1}));
}

// ---- text

// The zone of AS3 dates follows TZ as it changes inside the process, with no
// tzset call of the caller's: the standard offset found for the year is kept
// only while TZ reads the same, and the offsets read through the zone are the
// new zone's too.
// A local calculation whose local date-time lies outside the years is
// invalid even where its instant would lie inside them, and one inside is
// valid exactly where its instant is: at both ends, an hour east and west of
// UTC, the same by the straight sum of seven given components and by the
// general calculation (the millisecond kept from the base).
TEST(DateCalendar, LocalCalculationsPastTheYearsAreInvalid) {
    const LocalTimeZone east{LocalTimeZone::Fixed{3600}};
    const LocalTimeZone west{LocalTimeZone::Fixed{-3600}};
    struct Case {
        const char* what;
        double year, month, day, hour, minute, second, ms;
        bool east, west;
    };
    const Case cases[] = {
        {"the first local midnight", -262143, 0, 1, 0, 0, 0, 0, false, true},
        {"the first local midnight and an hour", -262143, 0, 1, 1, 0, 0, 0, true, true},
        {"half an hour before the first local day", -262143, 0, 0, 23, 30, 0, 0, false, false},
        {"the last local millisecond", 262142, 11, 31, 23, 59, 59, 999, true, false},
        {"half an hour before the last local midnight", 262142, 11, 31, 23, 30, 0, 0, true, false},
        {"half an hour after the last local day", 262142, 11, 32, 0, 30, 0, 0, false, false},
        {"inside the years", 2000, 0, 1, 0, 0, 0, 0, true, true},
    };
    const DateTime epoch = at(1970, 1, 1, 0, 0);
    for (const auto& c : cases) {
        for (const bool is_east : {true, false}) {
            const LocalTimeZone& zone = is_east ? east : west;
            const bool valid = is_east ? c.east : c.west;
            SCOPED_TRACE(std::string(c.what) + (is_east ? ", east" : ", west"));
            const double fields[7] = {c.year, c.month, c.day, c.hour, c.minute, c.second, c.ms};
            Components all;
            for (size_t i = 0; i < 7; ++i) all.values[i] = fields[i];
            Components kept = all;
            kept[Component::Millisecond] = std::nullopt;
            const auto straight = dc::calculate_all(fields, &zone);
            const auto given = dc::calculate(all, epoch, &zone);
            const auto general = dc::calculate(kept, epoch, &zone);
            EXPECT_EQ(straight.has_value(), valid);
            EXPECT_EQ(given, straight);
            if (c.ms == 0) EXPECT_EQ(general, straight);
            // The local form of the instant is the date-time asked for.
            if (valid) EXPECT_EQ(dc::to_local(zone, *straight), dc::calculate_all(fields, nullptr));
        }
    }
}

TEST(DateCalendar, TheHostZoneFollowsTzAsItChanges) {
    std::optional<std::string> saved;
    if (const char* old = std::getenv("TZ")) saved = old;
    struct Case {
        const char* tz;
        int32_t standard;
    };
    const Case cases[] = {
        {"UTC", 0}, {"Asia/Tokyo", 32400},          {"America/New_York", -18000}, {"Europe/Berlin", 3600},
        {"UTC", 0}, {"Australia/Lord_Howe", 37800}, {"Asia/Tokyo", 32400}};
    SystemLocaleBackend backend;
    for (const Case& c : cases) {
        setenv("TZ", c.tz, 1);
        for (int i = 0; i < 2; ++i) {
            const LocalTimeZone zone = backend.local_time_zone_avm2();
            ASSERT_TRUE(std::holds_alternative<LocalTimeZone::System>(zone.value));
            const auto& system = std::get<LocalTimeZone::System>(zone.value);
            EXPECT_EQ(system.standard, c.standard) << c.tz;
            EXPECT_TRUE(system.one_hour) << c.tz;
            // The same zone in registers, with its host's rules.
            const SystemLocaleBackend::Avm2Zone now = SystemLocaleBackend::avm2_zone_now();
            EXPECT_EQ(now.standard, c.standard) << c.tz;
            EXPECT_EQ(now.host, system.host) << c.tz;
            EXPECT_EQ(now.rules, system.host->rules_id()) << c.tz;
            // 2021-06-15 12:00 UTC: Tokyo has no summer time.
            if (std::string_view(c.tz) == "Asia/Tokyo") {
                EXPECT_EQ(dc::offset_at(zone, dc::DateTime{dc::days_from_civil(2021, 6, 15), 43200, 0}),
                          32400);
            }
        }
    }
    if (saved)
        setenv("TZ", saved->c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(DateText, FormsPrintTheFieldsInEnglish) {
    struct Case {
        double t;
        int32_t offset;
        std::string_view pattern;
        const char* want;
    };
    const Case cases[] = {
        {0, -28800, date_text::TO_STRING, "Wed Dec 31 16:00:00 GMT-0800 1969"},
        {0, 0, date_text::TO_UTC_STRING, "Thu Jan 1 00:00:00 1970 UTC"},
        {946681200000.0, 3600, date_text::TO_STRING, "Sat Jan 1 00:00:00 GMT+0100 2000"},
        {946681200000.0, 3600, date_text::TO_DATE_STRING, "Sat Jan 1 2000"},
        {946681200000.0, 3600, date_text::TO_TIME_STRING, "00:00:00 GMT+0100"},
        {946681200000.0, 3600, date_text::TO_LOCALE_STRING, "Sat Jan 1 2000 12:00:00 AM"},
        {946681200000.0, 3600, date_text::TO_LOCALE_TIME_STRING, "12:00:00 AM"},
        {946681200000.0, 0, date_text::TO_UTC_STRING, "Fri Dec 31 23:00:00 1999 UTC"},
        {43509000.0, 0, date_text::TO_LOCALE_TIME_STRING, "12:05:09 PM"},
        {309000.0, 0, date_text::TO_LOCALE_TIME_STRING, "12:05:09 AM"},
        {82800000.0, 0, date_text::TO_LOCALE_TIME_STRING, "11:00:00 PM"},
        {0, 19800, date_text::TO_TIME_STRING, "05:30:00 GMT+0530"},
        {0, 37800, date_text::TO_TIME_STRING, "10:30:00 GMT+1030"},
        {0, 30, date_text::TO_TIME_STRING, "00:00:30 GMT+0001"},
        {0, -90, date_text::TO_TIME_STRING, "23:58:30 GMT-0002"},
        {0, -36000, date_text::TO_TIME_STRING, "14:00:00 GMT-1000"},
        {0, 50400, date_text::TO_STRING, "Thu Jan 1 14:00:00 GMT+1400 1970"},
        {253402300800000.0, 0, date_text::TO_DATE_STRING, "Sat Jan 1 +10000"},
        {-62167219200000.0, 0, date_text::TO_DATE_STRING, "Sat Jan 1 0"},
        {-62198755200000.0, 0, date_text::TO_DATE_STRING, "Fri Jan 1 -1"},
        {-8334601228800000.0, 0, date_text::TO_UTC_STRING, "Thu Jan 1 00:00:00 -262143 UTC"},
        {0, 0, "100% %q %", "100% %q %"},
    };
    for (const auto& c : cases) {
        auto dt = dc::from_time_value(c.t);
        ASSERT_TRUE(dt);
        EXPECT_EQ(date_text::format(dc::shifted(*dt, c.offset), c.offset, c.pattern), c.want) << c.want;
    }
}

std::u16string u16(std::string_view s) { return std::u16string(s.begin(), s.end()); }

double parse(std::string_view s, int32_t local_offset = 3600) {
    const LocalTimeZone zone{LocalTimeZone::Fixed{local_offset}};
    return date_text::parse_full_date(u16(s), zone).value_or(NaN);
}

TEST(DateText, TheParserReadsItsGrammarAndNothingElse) {
    const double y2000 = 946684800000.0;
    const double local = -3600000.0;  // the test zone is one hour east
    const double day = 86400000.0;
    struct Case {
        const char* text;
        double want;
    };
    const Case cases[] = {
        {"Sat Jan 1 00:00:00 GMT+0100 2000", y2000 - 3600000.0},
        {"Sat Jan 1 00:00:00 2000 UTC", y2000},
        {"Jan 1 2000 GMT", y2000},
        {"Jan 2 99 GMT", 915235200000.0},
        {"01/02/2000", y2000 + day + local},
        {"2000/01/02", y2000 + day + local},
        {"Jan/02/2000", y2000 + day + local},
        {"Jan 2 2000", y2000 + day + local},
        {"00/01/2000", NaN},
        {"12/00/2000", utc(2000, 10, 30) + local},
        {"13/01/2000", utc(2001, 0, 1) + local},
        {"1/2/2000", NaN},
        {"01/02/99", NaN},
        {"+1/02/2000", utc(2000, 0, 2) + local},
        {"Jan 69 2000 GMT", utc(2000, 2, 9)},
        {"Jan 70 2000", NaN},
        {"Jan 1 2000 25:00:00 GMT", utc(2000, 0, 2, 1)},
        {"Jan 1 2000 24:00:00 GMT", utc(2000, 0, 2)},
        {"Jan Feb 1 2000", utc(2000, 1, 1) + local},
        {"01/01/2000 Feb", utc(2000, 1, 1) + local},
        {"Feb 01/01/2000", NaN},
        {"01/01/2000 01/01/2000", NaN},
        {"Jan 1 2000 12:00:00 13:00:00", NaN},
        {"Jan 1 2000 GMT+2359", y2000 - (23 * 3600 + 59 * 60) * 1000.0},
        {"Jan 1 2000 GMT+2400", NaN},
        {"Jan 1 2000 GMT-2400", NaN},
        {"Jan 1 2000 GMT GMT", NaN},
        {"Jan 1 2000 UTC-0500", utc(2000, 0, 1, 5)},
        {"Jan 1 2000 GMT+01000", NaN},
        {"Jan 1 2000 GMT*0100", NaN},
        {"Jan 1 2000 GMT+0a00", NaN},
        {"Jan 1 2000 GMTx", NaN},
        {"Jan 1 2000 12:30", NaN},
        {"Jan 1 2000 12:00:00 AM", NaN},
        {"Jan 1 2000 1:00:00", NaN},
        {"jan 1 2000", NaN},
        {"Monday Jan 1 2000", NaN},
        {"January 1 2000", NaN},
        {"Jan 1, 2000", NaN},
        {"2000-01-01T00:00:00Z", NaN},
        {"Jan -1 2000", NaN},
        {"", NaN},
        {"   ", NaN},
        {"Jan 1", NaN},
        {"Jan 2000", NaN},
        {"1 2000", NaN},
        {"Jan 1 1 2000", NaN},
        {"Jan 1 2000 2001", NaN},
        {"Jan 1 10000 GMT", utc(10000, 0)},
        {"Jan 1 4294967295 GMT", NaN},
        {"Jan 1 4294967296 GMT", NaN},
        {"Jan 1 75 GMT", utc(1975, 0)},
        {" \tJan\n\r1  2000\tGMT ", y2000},
        {"Jan\v1 2000 GMT", NaN},
        {"Sun Mon Jan 1 2000 GMT", y2000},
        {"Jan 1 2000 00:+5:00 GMT", utc(2000, 0, 1, 0, 5)},
        {"Jan 1 2000 99:99:99 GMT", utc(2000, 0, 1, 99, 99, 99)},
        {"Wed Dec 31 16:00:00 GMT-0800 1969", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(text_of(parse(c.text)), text_of(c.want)) << c.text;
    EXPECT_EQ(date_text::parse_mon(u"Dec"), 11u);
    EXPECT_FALSE(date_text::parse_mon(u"DEC"));
    EXPECT_FALSE(date_text::parse_mon(u"De\u0441"));  // a Cyrillic letter
    EXPECT_FALSE(date_text::parse_mon(u"\u0100an"));
}

TEST(DateText, ToStringAndToUtcStringParseBackForYears100To9999) {
    const LocalTimeZone zone{LocalTimeZone::Fixed{-16200}};
    std::mt19937_64 rng(86);
    const double lo = utc(100, 0), hi = utc(10000, 0) - 1;
    std::uniform_real_distribution<double> dist(lo, hi);
    for (int i = 0; i < 3000; ++i) {
        const double t = std::floor(dist(rng) / 1000) * 1000;
        auto dt = dc::from_time_value(t);
        ASSERT_TRUE(dt);
        const int32_t offset = dc::offset_at(zone, *dt);
        const std::string local = date_text::format(dc::shifted(*dt, offset), offset, date_text::TO_STRING);
        const std::string utc_text = date_text::format(*dt, 0, date_text::TO_UTC_STRING);
        auto back = [&](const std::string& s) {
            return date_text::parse_full_date(u16(s), zone).value_or(NaN);
        };
        // Local years below 100 stay: the text of years 100 to 9999 only.
        const auto year = dc::shifted(*dt, offset).civil().year;
        if (year >= 100) EXPECT_EQ(text_of(back(local)), text_of(t)) << local;
        EXPECT_EQ(text_of(back(utc_text)), text_of(t)) << utc_text;
    }
    // Years below 100 do not come back.
    const LocalTimeZone gmt{LocalTimeZone::Fixed{0}};
    auto five = date_text::format(*dc::from_time_value(utc(5, 0)), 0, date_text::TO_STRING);
    EXPECT_FALSE(date_text::parse_full_date(u16(five), gmt));
    auto minus = date_text::format(*dc::from_time_value(utc(-1, 0)), 0, date_text::TO_STRING);
    EXPECT_FALSE(date_text::parse_full_date(u16(minus), gmt));
    auto seventy_five = date_text::format(*dc::from_time_value(utc(75, 0)), 0, date_text::TO_STRING);
    EXPECT_EQ(text_of(date_text::parse_full_date(u16(seventy_five), gmt).value_or(NaN)),
              text_of(utc(1975, 0)));
}

// ---- node's Date as the oracle of the UTC calendar

std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    if (pclose(p) != 0) return std::string();
    return out;
}

TEST(DateCalendar, UtcCalendarAgreesWithNodeOverTheWholeRange) {
    if (run("node -e 'console.log(1)' 2>/dev/null") != "1\n") GTEST_SKIP() << "node is not installed";
    // Random instants over the whole range, and components around them.
    std::mt19937_64 rng(1986);
    std::uniform_real_distribution<double> instants(-8334601228800000.0, 8210266876799999.0);
    std::uniform_int_distribution<int> small(-40, 40);
    std::vector<double> times;
    std::vector<std::array<double, 7>> parts;
    for (int i = 0; i < 400; ++i) times.push_back(std::trunc(instants(rng)));
    times.push_back(-8334601228800000.0);
    times.push_back(8210266876799999.0);
    for (int i = 0; i < 400; ++i) {
        std::uniform_int_distribution<int> years(-262000, 262000);
        parts.push_back({double(years(rng)), double(small(rng)), double(small(rng)), double(small(rng) * 3),
                         double(small(rng) * 7), double(small(rng) * 11), double(small(rng) * 997)});
    }
    std::ostringstream js;
    js.precision(17);
    js << "const T=[";
    for (double t : times) js << t << ",";
    js << "];const P=[";
    for (const auto& p : parts) {
        js << "[";
        for (double v : p) js << v << ",";
        js << "],";
    }
    // Node's Date.UTC adds 1900 to years 0 to 99: build those with
    // setUTCFullYear instead.
    js << "];for(const t of T){const d=new Date(t);console.log([d.getUTCFullYear(),d.getUTCMonth(),"
          "d.getUTCDate(),d.getUTCDay(),d.getUTCHours(),d.getUTCMinutes(),d.getUTCSeconds(),"
          "d.getUTCMilliseconds()].join(' '))}"
          "for(const p of P){const d=new Date(0);d.setUTCFullYear(p[0],p[1],p[2]);"
          "d.setUTCHours(p[3],p[4],p[5],p[6]);console.log(d.getTime())}";
    const std::string path = ::testing::TempDir() + "date_oracle.js";
    {
        FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_TRUE(f);
        const std::string s = js.str();
        std::fwrite(s.data(), 1, s.size(), f);
        std::fclose(f);
    }
    std::istringstream lines(run("node " + path));
    std::string line;
    for (double t : times) {
        ASSERT_TRUE(std::getline(lines, line));
        auto dt = dc::from_time_value(t);
        ASSERT_TRUE(dt) << text_of(t);
        const auto c = dt->civil();
        std::ostringstream ours;
        ours << c.year << " " << c.month - 1 << " " << c.day << " " << dc::weekday(dt->day) << " "
             << dt->second / 3600 << " " << dt->second / 60 % 60 << " " << dt->second % 60 << " "
             << dt->nanosecond / 1'000'000;
        EXPECT_EQ(ours.str(), line) << text_of(t);
    }
    for (const auto& p : parts) {
        ASSERT_TRUE(std::getline(lines, line));
        const double got = utc(p[0], p[1], p[2], p[3], p[4], p[5], p[6]);
        // Node clamps at ±8.64e15 ms, wider than our years: beyond those its
        // answer is NaN as ours is.
        EXPECT_EQ(text_of(got), line == "NaN" ? "NaN" : text_of(std::stod(line))) << p[0] << " " << p[1];
    }
}

}  // namespace
}  // namespace vindle::avm2
