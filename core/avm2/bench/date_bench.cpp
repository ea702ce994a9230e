// Script dates in Europe/Berlin: a date from local components, the local
// getters and the toString text of instants from 1970 to 2037, against glibc
// mktime, localtime_r and strftime on the same fields in the same run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "core/avm2/globals/date_calendar.hpp"
#include "core/avm2/globals/date_text.hpp"
#include "core/backend/locale.hpp"

namespace {

using namespace vindle;
namespace dc = vindle::avm2::date_calendar;
namespace dt = vindle::avm2::date_text;

// One date as local components. Month counts from 0, which is what tm_mon takes as well, while day
// counts from 1.
struct Fields {
    int year, month, day, hour, minute, second;
};

// Both benchmarks call this before their timed loop, so the zone is set before either converts a
// date. The static list is built once and shared, and the fixed seed yields the same 4096 dates in
// each run.
const std::vector<Fields>& fields() {
    static const std::vector<Fields> v = [] {
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
        std::mt19937 rng(86);
        std::vector<Fields> out;
        // Days stop at 28, so a date exists in whichever month is drawn, February included. The
        // braced list evaluates its rng() calls from left to right, which keeps the sequence
        // fixed.
        for (int i = 0; i < 4096; ++i)
            out.push_back(Fields{1970 + int(rng() % 67), int(rng() % 12), 1 + int(rng() % 28),
                                 int(rng() % 24), int(rng() % 60), int(rng() % 60)});
        return out;
    }();
    return v;
}

void date_local_ours(benchmark::State& state) {
    const auto& fs = fields();
    SystemLocaleBackend backend;
    int64_t sum = 0;
    for (auto _ : state) {
        for (const auto& f : fs) {
            // Asked for inside the loop, here for the constructor and again below for the getters,
            // so the cost of getting the zone counts twice per date.
            const LocalTimeZone zone = backend.local_time_zone_avm2();
            dc::Components c;
            c.values = {double(f.year),
                        double(f.month),
                        double(f.day),
                        double(f.hour),
                        double(f.minute),
                        double(f.second),
                        0.0};
            // Every field is given, so the constructor's base is never read.
            const auto d = dc::calculate(c, dc::DateTime{dc::days_from_civil(0, 1, 1), 0, 0}, &zone);
            if (!d) continue;
            const LocalTimeZone again = backend.local_time_zone_avm2();
            // The offset depends on the instant, so it is found first, then the instant is shifted
            // by it. The getters read the shifted value, and format takes the same offset for its
            // text.
            const int32_t offset = dc::offset_at(again, *d);
            const auto local = dc::shifted(*d, offset);
            const auto civil = local.civil();
            // local.second counts from midnight: 13:45:10 is 49510, and 49510 / 3600 gives hour
            // 13.
            sum += civil.year + civil.month + civil.day + local.second / 3600 + dc::weekday(local.day);
            const std::string text = dt::format(local, offset, dt::TO_STRING);
            sum += static_cast<int64_t>(text.size());
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(fs.size()));
}

void date_local_anchor(benchmark::State& state) {
    const auto& fs = fields();
    int64_t sum = 0;
    char buf[64];
    for (auto _ : state) {
        for (const auto& f : fs) {
            std::tm tm{};
            // tm_year counts from 1900, so 1996 becomes 96.
            tm.tm_year = f.year - 1900;
            tm.tm_mon = f.month;
            tm.tm_mday = f.day;
            tm.tm_hour = f.hour;
            tm.tm_min = f.minute;
            tm.tm_sec = f.second;
            // With -1, mktime works out whether summer time applies. With 0, noon on 1 July would
            // be taken as standard time and localtime_r would return 13:00.
            tm.tm_isdst = -1;
            const std::time_t t = mktime(&tm);
            std::tm out{};
            localtime_r(&t, &out);
            sum += out.tm_year + out.tm_mon + out.tm_mday + out.tm_hour + out.tm_wday;
            // strftime returns the length without the terminator, or 0 if the text does not fit.
            // "Wed Jul  3 12:00:00 GMT+0200 1996" has 33 characters, well within buf.
            sum += static_cast<int64_t>(strftime(buf, sizeof buf, "%a %b %e %T GMT%z %Y", &out));
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(fs.size()));
}

BENCHMARK(date_local_ours);
BENCHMARK(date_local_anchor);

}  // namespace
