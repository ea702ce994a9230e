#pragma once
// Dates and time zones as the host reports them.

#include <chrono>
#include <cstdint>
#include <optional>
#include <variant>

namespace vindle {

using UtcDateTime = std::chrono::sys_time<std::chrono::nanoseconds>;
// Local wall-clock times and the instants made from them cover the whole script
// Date range (8.64e15 ms either side of 1970), which nanoseconds cannot hold.
using LocalDateTime = std::chrono::local_time<std::chrono::microseconds>;
using UtcInstant = std::chrono::sys_time<std::chrono::microseconds>;

// An offset and UTC seconds [from, until) around the instant it was asked
// for over which it stays in force (not always all of them).
struct OffsetSpan {
    int32_t offset;
    int64_t from, until;
};

// The host's time-zone rules: the offset (seconds east of UTC) in force at a UTC
// instant. The default reads the C library's zone (TZ, /etc/localtime).
class HostTimeZone {
public:
    virtual ~HostTimeZone() = default;
    virtual int32_t offset_at(std::chrono::sys_seconds utc) const = 0;
    // The offset at `utc` and a span it holds over: by default that second
    // alone.
    virtual OffsetSpan span_at(std::chrono::sys_seconds utc) const {
        const int64_t t = utc.time_since_epoch().count();
        return {offset_at(utc), t, t + 1};
    }
    // A number no other zone of the process has, for a zone whose answers
    // never change, so that answers may be kept by it; 0 for one whose may
    // (the C library's follows TZ).
    virtual uint32_t rules_id() const { return 0; }
    static const HostTimeZone& system();
};

// The zone of a script date: a fixed offset, or the host zone with its standard
// offset (the smaller of the offsets at 00:00 UTC on 1 January and 1 July of
// the current local year) and a one-hour flag. With the flag set, an offset in
// force that is not the standard one or exactly one hour above it reads as the
// standard offset.
struct LocalTimeZone {
    struct Fixed {
        int32_t offset;
        bool operator==(const Fixed&) const = default;
    };
    struct System {
        int32_t standard;
        bool one_hour;
        const HostTimeZone* host = &HostTimeZone::system();
        bool operator==(const System& o) const { return standard == o.standard && one_hour == o.one_hour; }
        // The offset in force `in_force` (the host's) as the zone reads it:
        // with the flag, the standard offset unless it is exactly an hour
        // above that.
        static int32_t read(int32_t in_force, int32_t standard, bool one_hour) {
            return one_hour && in_force - standard != 3600 ? standard : in_force;
        }
    };
    std::variant<Fixed, System> value;

    // The host zone now, with the given one-hour flag.
    static LocalTimeZone system_now(bool one_hour, const HostTimeZone& host = HostTimeZone::system());

    // The offset in force at a UTC instant.
    int32_t offset_at_utc(std::chrono::sys_seconds utc) const;
    // The offset to subtract from a local wall-clock time to get UTC. A local time
    // in a spring-forward gap or a fall-back overlap reads as standard time.
    int32_t offset_at_local(LocalDateTime local) const;
    // `offset_at_local` (`to_utc`) and, where the look-ups it made tell it
    // (`known`), the offset in force at the instant it gives (the local time
    // less `to_utc`): always in a fixed zone and with the one-hour flag;
    // without the flag, where the offset found is the standard one.
    struct LocalOffsets {
        int32_t to_utc;
        int32_t in_force;
        bool known;
    };
    LocalOffsets offsets_at_local(LocalDateTime local) const;
    // `offsets_at_local` of the host zone `host` with the standard offset
    // and flag given, for a whole local second.
    //
    // With the flag, the instant given is the local time less the standard
    // offset unless the offset `e` found there is an hour above it. Where
    // `e` is not, `e` is in force at that instant and reads as standard.
    // Where it is, the instant is the local time less `h` when `h` is an
    // hour above too (in force there: `h`, which is `e`), else less the
    // standard offset (in force there: `e`, found at that very instant).
    // Either way the offset in force there reads as `e`.
    static LocalOffsets host_offsets_at_local(const HostTimeZone& host, int32_t standard, bool one_hour,
                                              int64_t local_second) {
        using std::chrono::seconds;
        using std::chrono::sys_seconds;
        const int32_t e = host.offset_at(sys_seconds(seconds(local_second - standard)));
        // Without the flag the instant is the local time less `e`, which is
        // where `e` was found only when it is the standard offset.
        if (!one_hour) return {e, e, e == standard};
        // Not an hour above standard time: standard time, which a second
        // look at the same instant would give again.
        if (e - standard != 3600) return {standard, standard, true};
        const int32_t h = host.offset_at(sys_seconds(seconds(local_second - e)));
        return {h - standard == 3600 ? h : standard, e, true};
    }
    // The UTC instant of a local time, or nothing outside the supported range
    // (years -271820 to 275759, the script Date range).
    std::optional<UtcInstant> from_local_datetime(LocalDateTime local) const;
};

class LocaleBackend {
public:
    virtual ~LocaleBackend() = default;
    // The current instant in UTC.
    virtual UtcDateTime get_current_date_time() = 0;
    // The offset of local time from UTC now, in seconds east of Greenwich.
    virtual int32_t get_timezone() = 0;
    // The zone of ActionScript 1/2 dates.
    virtual LocalTimeZone local_time_zone() = 0;
    // The zone of ActionScript 3 dates, computed anew on each call.
    virtual LocalTimeZone local_time_zone_avm2() = 0;
};

// The host's clock and zone.
class SystemLocaleBackend final : public LocaleBackend {
public:
    UtcDateTime get_current_date_time() override;
    int32_t get_timezone() override;
    LocalTimeZone local_time_zone() override;
    LocalTimeZone local_time_zone_avm2() override;

    // The zone `local_time_zone_avm2` gives (the host zone now with the
    // one-hour flag), as its standard offset and host, with the host's
    // `rules_id`: small enough to come back in registers.
    struct Avm2Zone {
        int32_t standard;
        uint32_t rules;
        const HostTimeZone* host;
    };
    // (`avm2_zone::now` in line.)
    static Avm2Zone avm2_zone_now();
};

}  // namespace vindle
