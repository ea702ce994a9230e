#include "core/backend/locale.hpp"

#include <ctime>

namespace vindle {
namespace {

class LibcTimeZone final : public HostTimeZone {
public:
    int32_t offset_at(std::chrono::sys_seconds utc) const override {
        std::time_t t = static_cast<std::time_t>(utc.time_since_epoch().count());
        std::tm tm{};
        if (!localtime_r(&t, &tm)) return 0;
        return static_cast<int32_t>(tm.tm_gmtoff);
    }
};

using namespace std::chrono;

sys_seconds as_utc(local_seconds local, int32_t offset) {
    return sys_seconds{local.time_since_epoch() - seconds(offset)};
}

}  // namespace

const HostTimeZone& HostTimeZone::system() {
    static const LibcTimeZone zone;
    return zone;
}

LocalTimeZone LocalTimeZone::system_now(bool one_hour, const HostTimeZone& host) {
    const auto now = floor<seconds>(system_clock::now());
    const int32_t offset_now = host.offset_at(now);
    const auto local_day = floor<days>(local_seconds{now.time_since_epoch() + seconds(offset_now)});
    const year y = year_month_day{local_day}.year();
    const int32_t january = host.offset_at(sys_days{y / January / 1});
    const int32_t july = host.offset_at(sys_days{y / July / 1});
    return LocalTimeZone{System{std::min(january, july), one_hour, &host}};
}

int32_t LocalTimeZone::offset_at_utc(sys_seconds utc) const {
    if (auto* f = std::get_if<Fixed>(&value)) return f->offset;
    const auto& s = std::get<System>(value);
    int32_t in_force = s.host->offset_at(utc);
    if (s.one_hour && in_force - s.standard != 3600) return s.standard;
    return in_force;
}

int32_t LocalTimeZone::offset_at_local(LocalDateTime local_ns) const {
    if (auto* f = std::get_if<Fixed>(&value)) return f->offset;
    const auto& s = std::get<System>(value);
    const local_seconds local = floor<seconds>(local_ns);
    if (!s.one_hour) return s.host->offset_at(as_utc(local, s.standard));
    int32_t e = s.host->offset_at(as_utc(local, s.standard));
    if (e - s.standard != 3600) e = s.standard;
    const int32_t h = s.host->offset_at(as_utc(local, e));
    return h - s.standard == 3600 ? h : s.standard;
}

std::optional<UtcInstant> LocalTimeZone::from_local_datetime(LocalDateTime local) const {
    const int32_t offset = offset_at_local(local);
    const auto utc = UtcInstant{local.time_since_epoch() - seconds(offset)};
    // The script Date range: 8.64e15 ms either side of the epoch.
    constexpr auto limit = microseconds(8'640'000'000'000'000'000);
    if (utc.time_since_epoch() > limit || utc.time_since_epoch() < -limit) return std::nullopt;
    return utc;
}

UtcDateTime SystemLocaleBackend::get_current_date_time() {
    return time_point_cast<nanoseconds>(system_clock::now());
}

int32_t SystemLocaleBackend::get_timezone() {
    return HostTimeZone::system().offset_at(floor<seconds>(system_clock::now()));
}

LocalTimeZone SystemLocaleBackend::local_time_zone() { return LocalTimeZone::system_now(true); }

LocalTimeZone SystemLocaleBackend::local_time_zone_avm2() { return LocalTimeZone::system_now(true); }

}  // namespace vindle
