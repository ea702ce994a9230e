// Bytes as date work. The first eight bytes are a time value (a double) and
// the ninth picks the zone (bit 0: a host zone with summer time, else a fixed
// offset from the tenth and eleventh bytes); then seven doubles are the
// components of a calculation (a NaN with the top payload bit clear keeps the
// base's) and the rest is parser text (8-bit units). Every result must lie in
// the years, come back through its time value, print in every form, and the
// text of toString and toUTCString must parse back for years 100 to 9999.
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/fatal.hpp"
#include "core/avm2/globals/date_calendar.hpp"
#include "core/avm2/globals/date_text.hpp"
#include "core/backend/locale.hpp"

namespace {

using namespace vindle;
namespace dc = vindle::avm2::date_calendar;
namespace dt = vindle::avm2::date_text;

// Standard +1:00, +2:00 from April to September (whatever the year).
class Summer final : public HostTimeZone {
public:
    int32_t offset_at(std::chrono::sys_seconds utc) const override {
        const auto m = dc::civil_from_days(dc::floor_div(utc.time_since_epoch().count(), 86400)).month;
        return m >= 4 && m <= 9 ? 7200 : 3600;
    }
};

double read_double(const uint8_t*& p, const uint8_t* end) {
    double d = 0;
    if (end - p >= 8) {
        std::memcpy(&d, p, 8);
        p += 8;
    }
    return d;
}

void check(const dc::DateTime& d) {
    if (d.day < dc::MIN_DAY || d.day > dc::MAX_DAY || d.second > 86399 || d.nanosecond > 999'999'999)
        fatal("a date-time outside the years");
    const auto back = dc::from_time_value(dc::time_value(d));
    if (!back || back->day != d.day || back->second != d.second ||
        back->nanosecond / 1'000'000 != d.nanosecond / 1'000'000)
        fatal("a date-time that does not come back through its time value");
}

std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Summer summer;
    const uint8_t* p = data;
    const uint8_t* end = data + size;
    const double t = read_double(p, end);
    const uint8_t mode = p < end ? *p++ : 0;
    int32_t fixed = 0;
    if (end - p >= 2) {
        fixed = static_cast<int16_t>(p[0] | (p[1] << 8)) * 3;  // within ±98,304 s
        p += 2;
    }
    const LocalTimeZone zone = (mode & 1) ? LocalTimeZone{LocalTimeZone::System{3600, true, &summer}}
                                          : LocalTimeZone{LocalTimeZone::Fixed{fixed}};
    dc::Components c;
    for (auto& v : c.values) {
        const double d = read_double(p, end);
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        const bool keep = std::isnan(d) && !(bits & (uint64_t{1} << 51));
        if (!keep) v = d;
    }
    const auto base = dc::from_time_value(t).value_or(dc::local_year_zero(zone));
    check(base);
    for (const LocalTimeZone* z : {static_cast<const LocalTimeZone*>(nullptr), &zone}) {
        const auto r = dc::calculate(c, base, z);
        if (!r) continue;
        check(*r);
        const int32_t offset = dc::offset_at(zone, *r);
        const auto local = dc::shifted(*r, offset);
        const std::string forms[] = {dt::format(local, offset, dt::TO_STRING),
                                     dt::format(local, offset, dt::TO_DATE_STRING),
                                     dt::format(local, offset, dt::TO_TIME_STRING),
                                     dt::format(local, offset, dt::TO_LOCALE_STRING),
                                     dt::format(local, offset, dt::TO_LOCALE_TIME_STRING),
                                     dt::format(*r, 0, dt::TO_UTC_STRING)};
        const int64_t second = dc::floor_div(dc::time_value_ms(*r), 1000) * 1000;
        if (local.civil().year >= 100 && local.civil().year <= 9999 && std::abs(offset) < 86400 &&
            offset % 60 == 0) {
            const auto again = dt::parse_full_date(u16(forms[0]), zone);
            if (!again || *again != static_cast<double>(second)) fatal("toString's text does not parse back");
        }
        if (r->civil().year >= 100 && r->civil().year <= 9999) {
            const auto again = dt::parse_full_date(u16(forms[5]), zone);
            if (!again || *again != static_cast<double>(second))
                fatal("toUTCString's text does not parse back");
        }
    }
    const std::u16string text(p, end);
    if (const auto parsed = dt::parse_full_date(text, zone)) {
        const auto d = dc::from_time_value(*parsed);
        if (!d || dc::time_value(*d) != *parsed) fatal("a parsed instant outside the years");
    }
    return 0;
}
