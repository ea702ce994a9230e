// `Date`: the time value of a date object, the calendar arithmetic on doubles,
// local time through the host zone, the string form, the class function, and the
// class-103 dispatcher serving Date.prototype and Date.UTC.
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/expected.hpp"
#include "base/numeric.hpp"
#include "core/avm1/activation.hpp"
#include "core/avm1/globals/globals.hpp"
#include "core/avm1/runtime.hpp"
#include "core/backend/locale.hpp"

namespace vindle::avm1 {

namespace date {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double MS_PER_DAY = 86400000.0;
// Equals 100,000,000 days in milliseconds. time_clip accepts this magnitude on either side of 1970
// and turns anything beyond it into NaN.
constexpr double MAX_TIME = 8.64e15;
constexpr uint16_t DE_DD = Attribute::DONT_ENUM | Attribute::DONT_DELETE;

// Turns -0.0 into +0.0, since the two compare equal. NaN fails the comparison and passes through.
double normalised(double d) { return d == 0.0 ? 0.0 : d; }

// The 32-bit integer of a double where NaN and out-of-range values give INT32_MIN.
int32_t i32_or_min(double d) {
    // The test has to come before the cast, because converting NaN or an out-of-range double to an
    // integer is undefined in C++.
    if (std::isnan(d) || d > 2147483647.0 || d < -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(std::trunc(d));
}

}  // namespace

// Flooring puts times before 1970 on the earlier day: -1 ms is day -1, where truncation would give
// day 0.
double day(double t) { return std::floor(t / MS_PER_DAY); }

// Day number of 1 January of y, counted from 1970. The three floors count the leap days already
// passed: 1972 gives 730, while 1973 gives 1095 + 1 = 1096.
double day_from_year(double y) {
    return 365.0 * (y - 1970) + std::floor((y - 1969) / 4) - std::floor((y - 1901) / 100) +
           std::floor((y - 1601) / 400);
}

double time_from_year(double y) { return day_from_year(y) * MS_PER_DAY; }

bool is_leap(double y) { return std::fmod(y, 4) == 0 && (std::fmod(y, 100) != 0 || std::fmod(y, 400) == 0); }

// Brackets the year by dividing the day number by 365 and 366, then narrows the bracket by
// bisection. Day 1096 starts with 1972 to 1974 and ends at 1973. NaN gives 1970, so callers that
// must report NaN have to test for it themselves.
double year_from_time(double t) {
    if (std::isnan(t)) return 1970;
    const double d = day(t);
    double lo = std::floor(d / (t < 0 ? 365 : 366)) + 1970;
    double hi = std::ceil(d / (t < 0 ? 366 : 365)) + 1970;
    if (lo > hi) std::swap(lo, hi);
    // The largest y in [lo, hi] with TimeFromYear(y) <= t; bounded for values
    // beyond the precision of doubles.
    for (int i = 0; i < 200 && lo < hi; ++i) {
        // Rounds the midpoint up so that `lo = mid` always advances; rounding down would stall
        // once hi is lo + 1.
        double mid = std::floor((lo + hi + 1) / 2);
        if (mid <= lo) mid = lo + 1;
        if (time_from_year(mid) <= t)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

namespace {

constexpr std::array<int, 13> MONTH_STARTS{0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

// Zero-based day of the year on which month m (0 to 11) begins. The leap day shifts March and
// later only.
double month_start(int m, bool leap) {
    return MONTH_STARTS[static_cast<size_t>(m)] + (leap && m >= 2 ? 1 : 0);
}

}  // namespace

int month_from_time(double t) {
    const double y = year_from_time(t);
    const double d = day(t) - day_from_year(y);
    // For NaN or infinite t the difference is NaN and the month is 0, which keeps the result
    // usable as an index into MONTHS.
    if (std::isnan(d) || d < 31) return 0;
    const bool leap = is_leap(y);
    int m = 0;
    for (int i = 1; i < 12; ++i)
        if (month_start(i, leap) <= d) m = i;
    return m;
}

// Day of the month, from 1. Day 59 of a leap year falls in month 1, which starts at 31, so the
// result is 59 - 31 + 1 = 29 February.
double date_from_time(double t) {
    const double y = year_from_time(t);
    const double d = day(t) - day_from_year(y);
    return d - month_start(month_from_time(t), is_leap(y)) + 1;
}

namespace {

// Counts whole units of `divisor` and reduces them to 0 up to modulo - 1. fmod keeps the sign of
// its operand, so negative remainders are lifted: minutes(-1) goes from -1 to 59.
int32_t field(double t, double divisor, double modulo) {
    double v = std::fmod(std::floor(t / divisor), modulo);
    if (v < 0) v += modulo;
    return wrapping_i32(v);
}

}  // namespace

// 1 January 1970 was a Thursday, index 4 in WEEKDAYS, hence the shift by four days.
int32_t week_day(double t) { return field(t + 4 * MS_PER_DAY, MS_PER_DAY, 7); }
int32_t hours(double t) { return field(t + 0.5, 3600000, 24); }
int32_t minutes(double t) { return field(t, 60000, 60); }
int32_t seconds(double t) { return field(t, 1000, 60); }
int32_t milliseconds(double t) {
    double v = std::fmod(t, 1000);
    if (v < 0) v += 1000;
    return wrapping_i32(v);
}

// Rounds towards negative infinity, so -1.5 becomes -2. The setters pass their results through
// here before storing; the constructor stores its value as computed.
double time_clip(double x) {
    if (!std::isfinite(x) || std::fabs(x) > MAX_TIME) return NaN;
    return normalised(std::floor(x));
}

// Months outside 0 to 11 carry into the year: month 13 is February of the next year, and month -1
// is December of the previous one. `date` is added without a range check, so day 0 is the last day
// of the preceding month.
double make_day(double year, double month, double date) {
    const double fm = std::floor(month);
    double m = std::fmod(fm, 12);
    if (m < 0) m += 12;
    // Written as a negated range so that NaN, which an infinite month also produces, is caught
    // before m is cast and used as an index.
    if (!(m >= 0 && m <= 11)) return NaN;
    // A NaN year becomes INT32_MIN here, so it yields a finite day far outside MAX_TIME and not
    // NaN.
    const int32_t y = i32_or_min(std::floor(year) + std::floor(fm / 12));
    return day_from_year(y) + month_start(static_cast<int>(m), is_leap(y)) + std::floor(date) - 1;
}

double make_date(double year, double month, double date, double h, double mi, double s, double ms) {
    // Applies to negative years too: 99 becomes 1999 and -1 becomes 1899. setYear in `method`
    // shifts only 0 to 99.
    if (year < 100) year += 1900;
    return make_day(year, month, date) * MS_PER_DAY + std::floor(h) * 3600000 + std::floor(mi) * 60000 +
           std::floor(s) * 1000 + std::floor(ms);
}

namespace {

LocaleBackend& locale_of(Activation& a) {
    static SystemLocaleBackend system;
    return a.avm1().locale != nullptr ? *a.avm1().locale : system;
}

// The zone of script dates, asked of the backend at most once a second (each
// answer reads the host's rules for the current year several times).
LocalTimeZone zone_of(Activation& a) {
    // One cache serves all callers, so the backend's address and the TZ text are part of its key.
    // A changed TZ is noticed at once, without waiting for the second to pass.
    struct Cache {
        LocaleBackend* backend = nullptr;
        int64_t second = INT64_MIN;
        std::optional<LocalTimeZone> zone;
        std::string tz;
    };
    static Cache cache;
    LocaleBackend& l = locale_of(a);
    // The steady clock is used only to age the cache, so adjusting the system clock does not
    // affect it.
    const int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    const char* tz = std::getenv("TZ");
    if (cache.zone && cache.backend == &l && cache.second == now && cache.tz == (tz ? tz : ""))
        return *cache.zone;
    cache.backend = &l;
    cache.second = now;
    cache.tz = tz ? tz : "";
    cache.zone = l.local_time_zone();
    return *cache.zone;
}

// The offset of local time at a UTC time value, in seconds east of UTC. Time
// values outside the range the zone rules are read for take the current offset.
int32_t offset_at(Activation& a, double t) {
    LocaleBackend& l = locale_of(a);
    // Also keeps NaN and oversized values away from the integer cast below.
    if (!std::isfinite(t) || std::fabs(t) > MAX_TIME) return l.get_timezone();
    const auto secs =
        std::chrono::sys_seconds(std::chrono::seconds(static_cast<int64_t>(std::floor(t / 1000))));
    return zone_of(a).offset_at_utc(secs);
}

double local_time(Activation& a, double t) { return t + offset_at(a, t) * 1000.0; }

double utc_from_local(Activation& a, double l) {
    LocaleBackend& loc = locale_of(a);
    // The limit is a day wider than MAX_TIME because local time may lie beyond the UTC limit by
    // the zone offset. It also keeps the microsecond count below, about 8.64e18 at most, within
    // int64_t.
    if (!std::isfinite(l) || std::fabs(l) > MAX_TIME + MS_PER_DAY) return l - loc.get_timezone() * 1000.0;
    const auto local = LocalDateTime(std::chrono::microseconds(static_cast<int64_t>(std::floor(l)) * 1000));
    return l - zone_of(a).offset_at_local(local) * 1000.0;
}

constexpr const char* WEEKDAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The string form; `fields` is the time value the calendar fields come from.
std::string string_form(Activation& a, double t, double fields) {
    if (!std::isfinite(t)) return "Invalid Date";
    // Minutes east of UTC, taken from `t` even when `fields` is the UTC time. An offset of 330
    // prints as +0530 and -210 as -0330.
    const int32_t o = i32_or_min(-((t - local_time(a, t)) / 60000));
    // Widened to 64 bits first, since the magnitude of INT32_MIN does not fit in 32.
    const int64_t mag = std::abs(int64_t{o});
    return fmt::format("{} {} {} {:02}:{:02}:{:02} GMT{}{:02}{:02} {}", WEEKDAYS[week_day(fields)],
                       MONTHS[month_from_time(fields)], date_from_time(fields), hours(fields),
                       minutes(fields), seconds(fields), o >= 0 ? "+" : "-", mag / 60, mag % 60,
                       year_from_time(fields));
}

double now_ms(Activation& a) {
    auto ns = locale_of(a).get_current_date_time().time_since_epoch().count();
    return static_cast<double>(ns / 1'000'000);
}

// Ignores its arguments and returns the current time as a string; only date_construct creates a
// date value.
Result<Value> date_call(Activation& a, Object, std::span<const Value>) {
    double t = now_ms(a);
    return Value(a.str(string_form(a, t, local_time(a, t))));
}

Result<Value> date_construct(Activation& a, Object self, std::span<const Value> args) {
    return method(a, self, args, 256);
}

// A date's time value is changed in place; it holds no GC pointer.
void store(Activation& a, Object self, double t) {
    Object target = obj::super_this(self);
    if (target->native.kind == NativeKind::Date) {
        target->native.primitive = Value(t);
        return;
    }
    // An object without date data gets it here, which is what lets later calls pass the kind check
    // in `method`.
    NativeObject n = NativeObject::of(NativeKind::Date);
    n.primitive = Value(t);
    obj::set_native(a.gc(), self, n);
}

}  // namespace

// The index picks the operation: 0 to 20 work in local time, 128 plus the same number in UTC, 256
// constructs and 257 is Date.UTC. Arguments are coerced before the index or the receiver is
// examined, so their conversions run even when the call then returns an empty Value.
Result<Value> method(Activation& a, Object self, std::span<const Value> args, uint16_t index) {
    std::array<double, 7> v{};
    size_t n = 0;
    // n counts the leading defined arguments, up to seven. The first undefined ends the list:
    // (2000, undefined, 5) gives n = 1, and the 5 is never coerced.
    for (; n < 7 && n < args.size() && !args[n].is_undefined(); ++n) {
        auto d = VINDLE_TRY(args[n].coerce_to_f64(a));
        v[n] = d;
    }
    auto or_ = [&](size_t i, double dflt) { return n > i ? v[i] : dflt; };
    if (index == 256) {
        double t;
        if (n == 0)
            t = now_ms(a);
        else if (n == 1)
            t = v[0];
        else
            t = utc_from_local(a,
                               make_date(v[0], v[1], or_(2, 1), or_(3, 0), or_(4, 0), or_(5, 0), or_(6, 0)));
        store(a, self, t);
        return Value(self);
    }
    // Handled before the receiver check because Date.UTC sits on the class and needs no date
    // object. The fields are taken as UTC, with no zone conversion.
    if (index == 257) {
        if (n < 2) return Value();
        return Value(
            normalised(make_date(v[0], v[1], or_(2, 1), or_(3, 0), or_(4, 0), or_(5, 0), or_(6, 0))));
    }
    const NativeObject& nat = obj::native(self);
    if (nat.kind != NativeKind::Date) return Value();
    const double t = nat.primitive.as_number_raw();
    const bool utc = index >= 128;
    const uint16_t op = utc ? static_cast<uint16_t>(index - 128) : index;
    if (op > 20 && index != 147 && index != 148) return Value();
    // The time the calendar fields are read from. Setters rebuild their result in this same frame
    // and convert back to UTC only at the end.
    const double u = utc ? t : local_time(a, t);
    auto number = [](double d) { return Value(normalised(d)); };
    switch (index) {
        case 16: return number(t);
        case 17: {
            double r = time_clip(n == 0 ? NaN : v[0]);
            store(a, self, r);
            return number(r);
        }
        // Minutes west of UTC, the opposite sign to offset_at: two hours east gives -120.
        case 18: return std::isnan(t) ? Value(NaN) : number((t - local_time(a, t)) / 60000);
        case 19: return Value(a.str(string_form(a, t, local_time(a, t))));
        case 147: return Value(a.str(string_form(a, t, t)));
        default: break;
    }
    // Operations 16 to 18 have no UTC form. 147 has already returned above, and 148 goes on to the
    // setYear branch.
    if (index == 144 || index == 145 || index == 146 || index == 149 || (utc && op >= 16 && index != 148))
        return Value();
    if (op <= 8) {
        // Needed because the helpers map NaN to real fields, such as year 1970 and month 0.
        if (std::isnan(t)) return Value(NaN);
        switch (op) {
            case 0: return number(year_from_time(u));
            case 1: return number(year_from_time(u) - 1900);
            case 2: return number(month_from_time(u));
            case 3: return number(date_from_time(u));
            case 4: return number(week_day(u));
            case 5: return number(hours(u));
            case 6: return number(minutes(u));
            case 7: return number(seconds(u));
            default: return number(milliseconds(u));
        }
    }
    double local;
    // Year, month and date setters: components not passed are kept from u, and the time of day is
    // carried over. A NaN date stays NaN, because its time of day is NaN.
    if (op == 9 || op == 10 || op == 11 || op == 20) {
        double year, month, date;
        if (op == 9 || op == 20) {
            year = n == 0 ? NaN : v[0];
            if (op == 20 && year >= 0 && year <= 99) year += 1900;
        } else {
            year = year_from_time(u);
        }
        if (op == 9 || op == 20)
            month = n > 1 ? v[1] : month_from_time(u);
        else if (op == 10)
            month = (n == 0 || std::isnan(v[0])) ? 0 : v[0];
        else
            month = month_from_time(u);
        if (op == 9 || op == 20)
            date = n > 2 ? v[2] : date_from_time(u);
        else if (op == 10)
            date = n > 1 ? v[1] : date_from_time(u);
        else
            date = n == 0 ? NaN : v[0];
        double tod = std::fmod(u, MS_PER_DAY);
        // For times before 1970 the remainder is negative. From version 8 it is lifted into the
        // day: u = -1 gives 86399999. Below 8 it stays -1, so the result lands one millisecond
        // before the chosen day.
        if (tod < 0 && a.swf_version >= 8) tod += MS_PER_DAY;
        local = make_day(year, month, date) * MS_PER_DAY + tod;
    } else {
        // 12 setHours, 13 setMinutes, 14 setSeconds, 15 setMilliseconds.
        std::array<double, 4> f{static_cast<double>(hours(u)), static_cast<double>(minutes(u)),
                                static_cast<double>(seconds(u)), static_cast<double>(milliseconds(u))};
        // Only operations 12 to 15 get this far, so `first` is 0 to 3 and stays inside f.
        const size_t first = op - 12;
        f[first] = n == 0 ? NaN : v[0];
        // Further arguments fill the smaller units in order: setMinutes(5, 30) sets minutes and
        // seconds and keeps the hour and milliseconds.
        for (size_t i = 1; first + i < 4 && i < n; ++i) f[first + i] = v[i];
        if (op == 12) f[0] = std::floor(f[0]);
        // setMinutes alone replaces NaN with 0 and truncates towards zero, so calling it without
        // arguments sets minute 0. The other three become NaN in that case.
        if (op == 13)
            for (size_t i = 1; i < 4; ++i)
                f[i] = std::isnan(f[i]) ? 0 : static_cast<double>(i32_or_min(f[i]));
        // Units are summed without range checks, so excess carries over: setMinutes(90) at 10:00
        // gives 11:30.
        local = day(u) * MS_PER_DAY + f[0] * 3600000 + std::floor(f[1]) * 60000 + std::floor(f[2]) * 1000 +
                std::floor(f[3]);
    }
    // Clipping follows the conversion, so the limit applies to the UTC value that is stored.
    const double r = time_clip(utc ? local : utc_from_local(a, local));
    store(a, self, r);
    return number(r);
}

std::span<const Declaration> proto_declarations() {
    static const std::vector<Declaration> table = [] {
        // The position of a name is the index passed to `method`, and UTC below must keep the same
        // order because it registers 128 plus the position. Reordering either list binds names to
        // the wrong operations.
        static constexpr std::string_view LOCAL[] = {
            "getFullYear", "getYear",    "getMonth",        "getDate",        "getDay",   "getHours",
            "getMinutes",  "getSeconds", "getMilliseconds", "setFullYear",    "setMonth", "setDate",
            "setHours",    "setMinutes", "setSeconds",      "setMilliseconds"};
        static constexpr std::string_view UTC[] = {
            "getUTCFullYear",     "getUTCYear",     "getUTCMonth",   "getUTCDate",
            "getUTCDay",          "getUTCHours",    "getUTCMinutes", "getUTCSeconds",
            "getUTCMilliseconds", "setUTCFullYear", "setUTCMonth",   "setUTCDate",
            "setUTCHours",        "setUTCMinutes",  "setUTCSeconds", "setUTCMilliseconds"};
        std::vector<Declaration> t;
        for (uint16_t i = 0; i < 16; ++i) t.push_back(Declaration::native_method(LOCAL[i], method, i, DE_DD));
        t.push_back(Declaration::native_method("getTime", method, 16, DE_DD));
        t.push_back(Declaration::native_method("setTime", method, 17, DE_DD));
        t.push_back(Declaration::native_method("getTimezoneOffset", method, 18, DE_DD));
        t.push_back(Declaration::native_method("toString", method, 19, DE_DD));
        t.push_back(Declaration::native_method("setYear", method, 20, DE_DD));
        for (uint16_t i = 0; i < 16; ++i)
            t.push_back(Declaration::native_method(UTC[i], method, static_cast<uint16_t>(128 + i), DE_DD));
        // Shares index 16 with getTime, so both return the raw time value.
        t.push_back(Declaration::native_method("valueOf", method, 16, DE_DD));
        return t;
    }();
    return table;
}

std::span<const Declaration> class_declarations() {
    static const std::vector<Declaration> table{
        Declaration::native_method("UTC", method, 257, DE_DD | Attribute::READ_ONLY),
    };
    return table;
}

// Pairs the two behaviours of the class function: a plain call returns a string, while
// construction goes through `method` with index 256.
gc::Gc<FunctionObject> payload(gc::Mutation& mc) {
    return mc.alloc<FunctionObject>(Executable::of_native(date_call), date_construct);
}

// Gives the same text as the script's toString, index 19, including "Invalid Date" for a time that
// is not finite.
std::string to_string(Activation& a, double t) { return string_form(a, t, local_time(a, t)); }

}  // namespace date

}  // namespace vindle::avm1
