/*
 * Checks three small backends by calling them directly: storage in memory, the conversion between
 * local time and UTC, and the loggers. The time tests feed LocalTimeZone from fake HostTimeZone
 * classes with fixed rules, so results don't depend on the machine's own zone. LocalTimeZone gets
 * a pointer to its zone, so each test declares the zone first and lets it outlive the
 * LocalTimeZone. Offsets are seconds to add to UTC.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "core/backend/locale.hpp"
#include "core/backend/log.hpp"
#include "core/backend/storage.hpp"

using namespace std::chrono;
using namespace vindle;

TEST(MemoryStorage, KeepsRecordsByKey) {
    MemoryStorageBackend s;
    EXPECT_EQ(s.get("localhost/game/save"), std::nullopt);
    EXPECT_TRUE(s.put("localhost/game/save", {1, 2, 3}));
    EXPECT_EQ(s.get("localhost/game/save"), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(s.get_size("localhost/game/save"), 3u);
    EXPECT_TRUE(s.put("localhost/game/save", {9}));
    EXPECT_EQ(s.get_size("localhost/game/save"), 1u);
    s.remove_key("localhost/game/save");
    // Removing a key that was never stored must be harmless.
    s.remove_key("never/there");
    EXPECT_EQ(s.get("localhost/game/save"), std::nullopt);
}

namespace {

// A zone at UTC+1 with summer time (UTC+2) from 2024-03-31 01:00 UTC to
// 2024-10-27 01:00 UTC, like central Europe.
class TestZone final : public HostTimeZone {
public:
    int32_t offset_at(sys_seconds utc) const override {
        const auto start = sys_days{2024y / March / 31} + 1h;
        const auto end = sys_days{2024y / October / 27} + 1h;
        // The start belongs to summer time and the end doesn't: 01:00 UTC on March 31 gives 7200,
        // 01:00 UTC on October 27 gives 3600.
        return (utc >= start && utc < end) ? 7200 : 3600;
    }
};

LocalDateTime local(year_month_day d, hours h, minutes m = 0min) {
    return LocalDateTime{local_days{d}.time_since_epoch() + h + m};
}

}  // namespace

TEST(LocalTimeZone, OffsetsAtLocalTimes) {
    TestZone zone;
    LocalTimeZone flagged{LocalTimeZone::System{3600, true, &zone}};
    LocalTimeZone plain{LocalTimeZone::System{3600, false, &zone}};
    struct Case {
        LocalDateTime at;
        int32_t flagged, plain;
    };
    // For 02:30 on March 31, taking off one hour gives 01:30 UTC, already summer, and taking off
    // two gives 00:30 UTC, still standard, so neither offset fits itself. On October 27 both do.
    const Case cases[] = {
        {local(2024y / January / 15, 12h), 3600, 3600},
        {local(2024y / July / 15, 12h), 7200, 7200},
        // 02:30 on the spring-forward day does not exist: it reads as standard time.
        {local(2024y / March / 31, 2h, 30min), 3600, 7200},
        // 02:30 on the fall-back day exists twice: standard time.
        {local(2024y / October / 27, 2h, 30min), 3600, 3600},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(flagged.offset_at_local(c.at), c.flagged);
        EXPECT_EQ(plain.offset_at_local(c.at), c.plain);
    }
    auto utc = flagged.from_local_datetime(local(2024y / July / 15, 12h));
    ASSERT_TRUE(utc);
    // Noon less the summer offset of 7200 seconds is 10:00 UTC.
    EXPECT_EQ(floor<seconds>(*utc), sys_days{2024y / July / 15} + 10h);

    LocalTimeZone fixed{LocalTimeZone::Fixed{-18000}};
    EXPECT_EQ(fixed.offset_at_local(local(2024y / July / 15, 12h)), -18000);
    EXPECT_EQ(fixed.offset_at_utc(sys_days{2024y / July / 15}), -18000);
    // The conversion has a limit near 100,000,000 days from the epoch. The accepted value stays
    // below it even after the five hours of this offset are added.
    EXPECT_FALSE(fixed.from_local_datetime(LocalDateTime{days(100'000'001)}));
    EXPECT_TRUE(fixed.from_local_datetime(LocalDateTime{days(99'999'999)}));
}

TEST(LocalTimeZone, OneHourFlagRejectsOtherOffsets) {
    // A zone whose summer offset is 30 minutes above standard.
    class HalfHour final : public HostTimeZone {
        int32_t offset_at(sys_seconds utc) const override {
            return utc >= sys_days{2024y / June / 1} ? 5400 : 3600;
        }
    } zone;
    LocalTimeZone flagged{LocalTimeZone::System{3600, true, &zone}};
    // Summer here is 5400 - 3600 = 1800 seconds ahead, not an hour, so the flagged zone stays at
    // its standard offset while the plain one passes 5400 on.
    EXPECT_EQ(flagged.offset_at_utc(sys_days{2024y / July / 1}), 3600);
    LocalTimeZone plain{LocalTimeZone::System{3600, false, &zone}};
    EXPECT_EQ(plain.offset_at_utc(sys_days{2024y / July / 1}), 5400);
}

TEST(LocalTimeZone, StandardOffsetIsTheSmallerOfJanuaryAndJuly) {
    TestZone zone;
    auto tz = LocalTimeZone::system_now(true, zone);
    EXPECT_EQ(std::get<LocalTimeZone::System>(tz.value).standard, 3600);
}

TEST(LogBackend, NullAndDefaultAcceptEverything) {
    NullLogBackend null;
    null.avm_trace("x");
    null.avm_warning("y");
    DefaultLogBackend def;
    def.avm_trace("trace line");
}
