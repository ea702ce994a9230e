#pragma once
// The standard offset of a host zone for the local year of an instant, and
// the spans of time over which it still answers without a new look at the
// zone: the UTC year it was found in (the zone file is looked at again once
// a UTC year), the local year it is the standard offset of, and a part of
// both that holds whatever the offset later: the instants of the UTC year
// whose local time, at the offset found and while the zone says it stays,
// lies in the local year, and, when the two years are the same, the part of
// that year at least two days from either end, where no offset can move the
// local year.

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "core/backend/locale.hpp"

namespace vindle {

struct ZoneYear {
    int32_t standard = 0;
    // The UTC year it was found in.
    std::chrono::sys_seconds utc_from{}, utc_until{};
    // The local year it is the standard offset of.
    std::chrono::local_seconds local_from{}, local_until{};
    // Instants inside both whatever the offset: empty when the two years differ.
    std::chrono::sys_seconds sure_from{}, sure_until{};

    // The standard offset of `host` for the local year of `now`: the smaller
    // of its offsets at 00:00 UTC on 1 January and 1 July of that year.
    static ZoneYear at(const HostTimeZone& host, std::chrono::sys_seconds now) {
        using namespace std::chrono;
        ZoneYear z;
        const OffsetSpan span = host.span_at(now);
        const int32_t offset_now = span.offset;
        const local_seconds local{now.time_since_epoch() + seconds(offset_now)};
        const year ly = year_month_day{floor<days>(local)}.year();
        const year uy = year_month_day{floor<days>(now)}.year();
        const int32_t january = host.offset_at(sys_days{ly / January / 1});
        const int32_t july = host.offset_at(sys_days{ly / July / 1});
        z.standard = std::min(january, july);
        z.utc_from = sys_days{uy / January / 1};
        z.utc_until = sys_days{(uy + years(1)) / January / 1};
        z.local_from = local_days{ly / January / 1};
        z.local_until = local_days{(ly + years(1)) / January / 1};
        // Where the offset stays: the UTC year, the zone's span, and the
        // instants whose local time at that offset lies in the local year.
        const auto utc_of = [&](local_seconds l) {
            return sys_seconds{l.time_since_epoch() - seconds(offset_now)};
        };
        z.sure_from = std::max({z.utc_from, utc_of(z.local_from), sys_seconds{seconds(span.from)}});
        z.sure_until = std::min({z.utc_until, utc_of(z.local_until), sys_seconds{seconds(span.until)}});
        if (ly == uy) {
            // The middle of the year, joined where the two meet.
            const sys_seconds middle_from = z.utc_from + days(2), middle_until = z.utc_until - days(2);
            if (middle_from <= z.sure_until && z.sure_from <= middle_until) {
                z.sure_from = std::min(z.sure_from, middle_from);
                z.sure_until = std::max(z.sure_until, middle_until);
            }
        }
        return z;
    }

    // Whether `at(host, now)` would give the same standard offset, found in
    // the same UTC year: `now` lies in that year and in the local year.
    bool holds_at(const HostTimeZone& host, std::chrono::sys_seconds now) const {
        using namespace std::chrono;
        if (now < utc_from || now >= utc_until) return false;
        if (now >= sure_from && now < sure_until) return true;
        const local_seconds local{now.time_since_epoch() + seconds(host.offset_at(now))};
        return local >= local_from && local < local_until;
    }
};

}  // namespace vindle
