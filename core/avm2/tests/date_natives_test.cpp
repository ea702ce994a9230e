// The Date natives over a host zone the test sets between calls: a Date
// keeps the local form of its instant found in a zone of fixed rules, and
// must give it only for that instant and that zone (rules, standard offset
// and one-hour flag); a zone whose answers may change is asked every time.
// And the calls of Date.prototype's functions that stand for those natives.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/avm2/avm2.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/exec.hpp"
#include "core/avm2/globals/error_builder.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/date_object.hpp"
#include "core/avm2/object/error_object.hpp"
#include "core/avm2/object/function_object.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/avm2/tests/describe_value.hpp"
#include "core/avm2/tests/stand_in.hpp"
#include "core/avm2/verify.hpp"
#include "core/backend/locale.hpp"
#include "tests/tools/avm2run/runtime.hpp"

namespace vindle::avm2 {
namespace {

// An offset before an instant and another from it on, under a rules number
// of its own (0: answers that may change, as the C library's do).
class StepZone final : public HostTimeZone {
public:
    StepZone(int32_t before, int32_t after, int64_t at, uint32_t rules)
        : before(before), after(after), at_(at), rules_(rules) {}
    int32_t offset_at(std::chrono::sys_seconds utc) const override {
        return utc.time_since_epoch().count() < at_ ? before : after;
    }
    uint32_t rules_id() const override { return rules_; }
    int32_t before, after;

private:
    int64_t at_;
    uint32_t rules_;
};

// The zone every Date operation is handed: whatever the test set last.
class SetZone final : public LocaleBackend {
public:
    UtcDateTime get_current_date_time() override { return now; }
    int32_t get_timezone() override { return 0; }
    LocalTimeZone local_time_zone() override { return zone; }
    LocalTimeZone local_time_zone_avm2() override { return zone; }
    LocalTimeZone zone{LocalTimeZone::Fixed{0}};
    UtcDateTime now{};
};

class DateNatives : public ::testing::Test {
protected:
    DateNatives() : arena_([](gc::Mutation& mc) { return mc.alloc<testing::TestRoot>(mc); }) {}

    template <class F>
    void run(F&& f) {
        arena_.mutate([&](gc::Mutation& mc, testing::TestRoot& root) {
            Activation act = Activation::from_nothing(*root.avm2, mc);
            if (!root.avm2->class_class) {
                Avm2::load_player_globals(act);
                root.avm2->error_builder = &globals::library_error_builder();
            }
            root.avm2->locale = &locale_;
            f(act);
            root.avm2->locale = nullptr;
        });
    }

    gc::Arena<testing::TestRoot> arena_;
    SetZone locale_;
};

using Native = Result<Value> (*)(Activation&, Value, std::span<const Value>);

double call(Activation& act, Native native, Value date, std::vector<Value> args = {}) {
    auto r = native(act, date, args);
    EXPECT_TRUE(r.has_value());
    return r ? r->as_f64() : -1;
}

// 2021-03-28 01:00 UTC, where the step zones change.
constexpr int64_t STEP = 1'616'893'200;
constexpr double STEP_MS = STEP * 1000.0;
constexpr int32_t H = 3600;

TEST_F(DateNatives, AKeptLocalFormAnswersOnlyForItsInstantAndZone) {
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    StepZone summer(H, 2 * H, STEP, 0xF000'0001);
    StepZone india(5 * H + 1800, 5 * H + 1800, STEP, 0xF000'0002);
    StepZone changing(-H, -H, STEP, 0);
    const auto system = [](int32_t standard, bool one_hour, const HostTimeZone& host) {
        return LocalTimeZone{LocalTimeZone::System{standard, one_hour, &host}};
    };
    run([&](Activation& act) {
        const Value date =
            Value::object(DateObject::from_date_time(act, act.avm2().classes().date, STEP_MS - 1000));
        struct Step {
            const char* what;
            std::function<void()> act;
            double hours, date, offset_minutes;
        };
        const Step steps[] = {
            {"a second before the change", [&] { locale_.zone = system(H, false, summer); }, 1, 28, -60},
            {"the time set to the change",
             [&] { call(act, &globals::date::_set_time, date, {Value::number(STEP_MS)}); }, 3, 28, -120},
            {"the same rules, standard offset 0 with the one-hour flag (2 h read as standard)",
             [&] { locale_.zone = system(0, true, summer); }, 1, 28, 0},
            {"the same rules, standard offset 1 h with the flag",
             [&] { locale_.zone = system(H, true, summer); }, 3, 28, -120},
            {"other rules", [&] { locale_.zone = system(5 * H + 1800, false, india); }, 6, 28, -330},
            {"rules that may change, at -1 h", [&] { locale_.zone = system(-H, false, changing); }, 0, 28,
             60},
            {"the same, now at -2 h", [&] { changing.before = changing.after = -2 * H; }, 23, 27, 120},
            {"the first rules again", [&] { locale_.zone = system(H, false, summer); }, 3, 28, -120},
            {"the local hour set to 10",
             [&] { call(act, &globals::date::_set_hours, date, {Value::number(10)}); }, 10, 28, -120},
            {"the local date set to the 27th, before the change",
             [&] { call(act, &globals::date::_set_date, date, {Value::number(27)}); }, 10, 27, -60},
            // An invalid time value drops the form: the Date set back to a
            // valid one finds its own.
            {"the time set to NaN", [&] { call(act, &globals::date::_set_time, date, {Value::number(NaN)}); },
             NaN, NaN, NaN},
            {"the time set to a second before the change",
             [&] { call(act, &globals::date::_set_time, date, {Value::number(STEP_MS - 1000)}); }, 1, 28,
             -60},
            {"the time set past the range",
             [&] { call(act, &globals::date::_set_time, date, {Value::number(8.64e15 + 1)}); }, NaN, NaN,
             NaN},
            {"the time set to the change again",
             [&] { call(act, &globals::date::_set_time, date, {Value::number(STEP_MS)}); }, 3, 28, -120},
        };
        const auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
        for (const Step& s : steps) {
            SCOPED_TRACE(s.what);
            s.act();
            // Asked twice: the second answer may come from the first.
            for (int i = 0; i < 2; ++i) {
                EXPECT_PRED2(same, call(act, &globals::date::get_hours, date), s.hours);
                EXPECT_PRED2(same, call(act, &globals::date::get_date, date), s.date);
                EXPECT_PRED2(same, call(act, &globals::date::get_timezone_offset, date), s.offset_minutes);
            }
        }
    });
}

// The string forms take the same local form: after the zone changes under
// a kept one, the text is the new zone's.
TEST_F(DateNatives, StringFormsFollowTheZoneAfterAKeptForm) {
    StepZone summer(H, 2 * H, STEP, 0xF000'0003);
    StepZone west(-8 * H, -7 * H, STEP, 0xF000'0004);
    run([&](Activation& act) {
        const Value date = Value::object(DateObject::from_date_time(act, act.avm2().classes().date, STEP_MS));
        auto text = [&] {
            auto r = globals::date::to_string(act, date, {});
            EXPECT_TRUE(r.has_value());
            return r ? r->as_string().to_utf8() : std::string();
        };
        locale_.zone = LocalTimeZone{LocalTimeZone::System{H, false, &summer}};
        EXPECT_EQ(call(act, &globals::date::get_hours, date), 3);
        EXPECT_EQ(text(), "Sun Mar 28 03:00:00 GMT+0200 2021");
        locale_.zone = LocalTimeZone{LocalTimeZone::System{-8 * H, false, &west}};
        EXPECT_EQ(text(), "Sat Mar 27 18:00:00 GMT-0700 2021");
        EXPECT_EQ(call(act, &globals::date::get_hours, date), 18);
    });
}

// The getters of a Date's local form, by name: a Date made one way and one
// found by look-up for the same instant must answer each alike.
using DateNative = Result<Value> (*)(Activation&, Value, std::span<const Value>);
const std::pair<const char*, DateNative> LOCAL_GETTERS[] = {
    {"hours", &globals::date::get_hours},
    {"minutes", &globals::date::get_minutes},
    {"seconds", &globals::date::get_seconds},
    {"milliseconds", &globals::date::get_milliseconds},
    {"date", &globals::date::get_date},
    {"day", &globals::date::get_day},
    {"month", &globals::date::get_month},
    {"full year", &globals::date::get_full_year},
    {"offset", &globals::date::get_timezone_offset},
};

// A Date made from local fields keeps the local form its conversion tells
// (the offset in force at the instant it gives): its getters must answer as
// those of a Date of the same time value, which finds its local form by a
// look-up. Local times in and around a spring-forward gap, a fall-back
// overlap and a half-hour step, with and without the one-hour flag, in zones
// of the test's rules and in the host's (TZ), each getter asked first.
TEST_F(DateNatives, AConstructionKeepsTheLocalFormALookUpWouldFind) {
    std::optional<std::string> saved;
    if (const char* old = std::getenv("TZ")) saved = old;
    StepZone forward(H, 2 * H, STEP, 0xF000'0005);
    StepZone back(2 * H, H, STEP, 0xF000'0006);
    StepZone half(H, H + 1800, STEP, 0xF000'0007);
    struct Zone {
        const char* what;
        const HostTimeZone* host;  // none: the host's zone, TZ set to `tz`
        int32_t standard;
        bool one_hour;
        const char* tz;
        int year, month, day;  // (month from 0)
    };
    const Zone zones[] = {
        {"gap, flagged", &forward, H, true, nullptr, 2021, 2, 28},
        {"gap", &forward, H, false, nullptr, 2021, 2, 28},
        {"overlap, flagged", &back, H, true, nullptr, 2021, 2, 28},
        {"overlap", &back, H, false, nullptr, 2021, 2, 28},
        {"half an hour, flagged", &half, H, true, nullptr, 2021, 2, 28},
        {"half an hour", &half, H, false, nullptr, 2021, 2, 28},
        {"Europe/Berlin in spring", nullptr, 0, true, "Europe/Berlin", 2021, 2, 28},
        {"Europe/Berlin in autumn", nullptr, 0, true, "Europe/Berlin", 2021, 9, 31},
        {"Australia/Lord_Howe in spring", nullptr, 0, true, "Australia/Lord_Howe", 2021, 9, 3},
        {"America/New_York in spring", nullptr, 0, true, "America/New_York", 2021, 2, 14},
    };
    run([&](Activation& act) {
        const ClassObject date_class = act.avm2().classes().date;
        for (const Zone& z : zones) {
            if (z.host != nullptr) {
                locale_.zone = LocalTimeZone{LocalTimeZone::System{z.standard, z.one_hour, z.host}};
            } else {
                act.avm2().locale = nullptr;
                setenv("TZ", z.tz, 1);
            }
            for (int hour = 0; hour < 5; ++hour) {
                for (int minute : {0, 15, 30, 59}) {
                    const std::string what =
                        std::string(z.what) + ", " + std::to_string(hour) + ":" + std::to_string(minute);
                    for (const auto& [name, getter] : LOCAL_GETTERS) {
                        const Value args[] = {Value::integer(z.year), Value::integer(z.month),
                                              Value::integer(z.day),  Value::integer(hour),
                                              Value::integer(minute), Value::integer(0)};
                        // Twice: the first construction runs the constructor
                        // as declared.
                        ASSERT_TRUE(date_class.construct_with_args(act, args).has_value());
                        auto made = date_class.construct_with_args(act, args);
                        ASSERT_TRUE(made.has_value()) << what;
                        const double t = call(act, &globals::date::get_time, *made);
                        const Value found = Value::object(DateObject::from_date_time(act, date_class, t));
                        EXPECT_EQ(call(act, getter, *made), call(act, getter, found)) << what << ", " << name;
                    }
                }
            }
            act.avm2().locale = &locale_;
        }
    });
    if (saved)
        setenv("TZ", saved->c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// With no backend of its own, every getter and string form fetches the
// host's zone (the file TZ names) anew: after TZ changes under a kept local
// form (to other rules, with another standard offset or the same), the
// fields, the offset and the text are the new zone's, each asked twice (the
// second answer may come from the first).
TEST_F(DateNatives, WithoutABackendTheFieldsFollowTz) {
    std::optional<std::string> saved;
    if (const char* old = std::getenv("TZ")) saved = old;
    run([&](Activation& act) {
        act.avm2().locale = nullptr;
        // 2021-06-15 12:00:00 UTC.
        const Value date =
            Value::object(DateObject::from_date_time(act, act.avm2().classes().date, 1'623'758'400'000.0));
        auto text = [&] {
            auto r = globals::date::to_string(act, date, {});
            EXPECT_TRUE(r.has_value());
            return r ? r->as_string().to_utf8() : std::string();
        };
        struct Case {
            const char* tz;
            double hours, day, offset_minutes;
            const char* text;
        };
        const Case cases[] = {
            {"Asia/Tokyo", 21, 2, -540, "Tue Jun 15 21:00:00 GMT+0900 2021"},
            {"America/New_York", 8, 2, 240, "Tue Jun 15 08:00:00 GMT-0400 2021"},
            {"Pacific/Kiritimati", 2, 3, -840, "Wed Jun 16 02:00:00 GMT+1400 2021"},
            {"UTC", 12, 2, 0, "Tue Jun 15 12:00:00 GMT+0000 2021"},
            // The standard offset of UTC under other rules.
            {"Europe/London", 13, 2, -60, "Tue Jun 15 13:00:00 GMT+0100 2021"},
            {"Europe/Berlin", 14, 2, -120, "Tue Jun 15 14:00:00 GMT+0200 2021"},
            {"Asia/Tokyo", 21, 2, -540, "Tue Jun 15 21:00:00 GMT+0900 2021"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.tz);
            setenv("TZ", c.tz, 1);
            for (int i = 0; i < 2; ++i) {
                EXPECT_EQ(call(act, &globals::date::get_hours, date), c.hours);
                EXPECT_EQ(call(act, &globals::date::get_day, date), c.day);
                EXPECT_EQ(call(act, &globals::date::get_timezone_offset, date), c.offset_minutes);
                EXPECT_EQ(text(), c.text);
            }
        }
        // In one zone, the form kept is dropped with the time value: set to
        // winter, to NaN, past the range and back to summer.
        setenv("TZ", "Europe/Berlin", 1);
        struct Set {
            double t, hours, offset_minutes;
        };
        constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
        const Set sets[] = {
            {1'610'712'000'000.0, 13, -60},  // 2021-01-15 12:00 UTC
            {NaN, NaN, NaN},
            {1'623'758'400'000.0, 14, -120},
            {8.64e15 + 1, NaN, NaN},
            {1'610'712'000'000.0, 13, -60},
        };
        const auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
        for (const Set& s : sets) {
            SCOPED_TRACE(s.t);
            call(act, &globals::date::_set_time, date, {Value::number(s.t)});
            for (int i = 0; i < 2; ++i) {
                EXPECT_PRED2(same, call(act, &globals::date::get_hours, date), s.hours);
                EXPECT_PRED2(same, call(act, &globals::date::get_timezone_offset, date), s.offset_minutes);
            }
        }
    });
    if (saved)
        setenv("TZ", saved->c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// setTime gives back the time value the Date then holds (getTime's): the
// Number truncated toward zero where its date lies inside the years, else
// NaN, which leaves the Date invalid. Both ends of the years, a fraction
// either side of 0, -0, the values no date has, and no argument at all.
TEST_F(DateNatives, SetTimeGivesBackTheTimeValueTheDateHolds) {
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double INF = std::numeric_limits<double>::infinity();
    constexpr double FIRST = date_calendar::MIN_DAY * 86'400'000.0;
    constexpr double LAST = (date_calendar::MAX_DAY + 1) * 86'400'000.0 - 1;
    struct Case {
        std::optional<double> given;
        double held;
    };
    const Case cases[] = {
        {1'623'758'400'123.9, 1'623'758'400'123},
        {-1'623'758'400'123.9, -1'623'758'400'123},
        {0.9, 0},
        {-0.9, 0},
        {-0.0, 0},
        {-1, -1},
        {FIRST, FIRST},
        {FIRST - 1, NaN},
        {LAST, LAST},
        {LAST + 1, NaN},
        {1e300, NaN},
        {-INF, NaN},
        {NaN, NaN},
        {std::nullopt, NaN},
    };
    const auto same = [](double a, double b) {
        return (a == b && std::signbit(a) == std::signbit(b)) || (std::isnan(a) && std::isnan(b));
    };
    run([&](Activation& act) {
        const Value date = Value::object(DateObject::from_date_time(act, act.avm2().classes().date, 0));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.given ? std::to_string(*c.given) : "(none)");
            std::vector<Value> args;
            if (c.given) args.push_back(Value::number(*c.given));
            EXPECT_PRED2(same, call(act, &globals::date::_set_time, date, args), c.held);
            EXPECT_PRED2(same, call(act, &globals::date::get_time, date), c.held);
            // A valid Date again between cases, so that each starts from one.
            call(act, &globals::date::_set_time, date, {Value::number(5)});
        }
    });
}

// With no backend of its own, `new Date(y, m, ...)` of ints that each lie
// inside their range takes them as the local date-time they name, and keeps
// that date-time as its local form where the offset in force at the instant
// is the one the conversion took. The same values as Numbers and as texts go
// through the general calculation. All three must give the same time value,
// and the ints' Date the fields and offset of a Date of that time value,
// which finds its local form by a look-up: under zones with a one-hour step,
// a half-hour one and none, for local times in and around the steps' gaps
// and overlaps, month ends, leap days, two-digit and negative years, the
// ends of the years, and fields just past their ranges (which the general
// calculation carries).
TEST_F(DateNatives, ConstructionsFromIntsInTheHostsZoneGiveWhatTheirTextsGive) {
    std::optional<std::string> saved;
    if (const char* old = std::getenv("TZ")) saved = old;
    const char* zones[] = {"Europe/Berlin", "Australia/Lord_Howe", "America/New_York", "Asia/Tokyo", "UTC"};
    const std::vector<std::vector<int32_t>> cases = {
        // Berlin: the gap and the overlap of 2021, and around them.
        {2021, 2, 28, 1, 59, 59, 999},
        {2021, 2, 28, 2, 30},
        {2021, 2, 28, 3, 0},
        {2021, 9, 31, 1, 59},
        {2021, 9, 31, 2, 30},
        {2021, 9, 31, 3, 0},
        // Lord Howe: its half-hour gap and overlap.
        {2021, 9, 3, 2, 15},
        {2021, 9, 3, 2, 45},
        {2021, 3, 4, 1, 45},
        // New York: its gap and overlap.
        {2021, 2, 14, 2, 30},
        {2021, 10, 7, 1, 30},
        // Month ends and leap days, in range and just past it.
        {2021, 3, 30, 23, 59, 59, 999},
        {2021, 3, 31},
        {2000, 1, 29},
        {1900, 1, 29},
        {2021, 1, 29},
        {2021, 11, 31, 23, 59, 59, 999},
        {2021, 0, 1, 24},
        {2021, 0, 1, 0, 60},
        {2021, 0, 1, 0, 0, 60},
        {2021, 0, 1, 0, 0, 0, 1000},
        {2021, 0, 1, 0, 0, 0, -1},
        {2021, -1, 1},
        {2021, 12, 1},
        {2021, 0, 0},
        // Two arguments, two-digit and negative years.
        {2021, 5},
        {99, 11, 31, 23, 59, 59, 999},
        {0, 0, 1},
        {-1, 0},
        {1969, 11, 31, 23, 59, 59, 999},
        // Near and past the ends of the years.
        {262141, 11, 31, 12},
        {-262142, 0, 1, 12},
        {262142, 0, 1},
        {275000, 0},
        {-275000, 0},
    };
    const auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    run([&](Activation& act) {
        act.avm2().locale = nullptr;
        const ClassObject date_class = act.avm2().classes().date;
        auto time_of = [&](const Value& date) { return call(act, &globals::date::get_time, date); };
        for (const char* tz : zones) {
            setenv("TZ", tz, 1);
            for (const auto& c : cases) {
                std::string what = std::string(tz) + ":";
                std::vector<Value> ints, numbers, texts;
                for (int32_t v : c) {
                    what += " " + std::to_string(v);
                    ints.push_back(Value::integer(v));
                    numbers.push_back(Value::number(v));
                    texts.push_back(Value::string(common::AvmString::new_utf8(act.gc(), std::to_string(v))));
                }
                auto by_texts = date_class.construct_with_args(act, texts);
                ASSERT_TRUE(by_texts.has_value()) << what;
                const double t = time_of(*by_texts);
                // Twice: the first construction runs the constructor as
                // declared.
                for (int i = 0; i < 2; ++i) {
                    auto by_numbers = date_class.construct_with_args(act, numbers);
                    ASSERT_TRUE(by_numbers.has_value()) << what;
                    EXPECT_PRED2(same, time_of(*by_numbers), t) << what << " (Numbers)";
                }
                std::vector<Value> made;
                for (int i = 0; i < 2; ++i) {
                    auto by_ints = date_class.construct_with_args(act, ints);
                    ASSERT_TRUE(by_ints.has_value()) << what;
                    made.push_back(*by_ints);
                }
                made.push_back(Value::object(DateObject::from_date_time(act, date_class, 0)));
                ASSERT_TRUE(globals::date::init(act, made.back(), ints).has_value()) << what;
                const Value found = Value::object(DateObject::from_date_time(act, date_class, t));
                for (const Value& date : made) {
                    EXPECT_PRED2(same, time_of(date), t) << what;
                    for (const auto& [name, getter] : LOCAL_GETTERS)
                        EXPECT_PRED2(same, call(act, getter, date), call(act, getter, found))
                            << what << ", " << name;
                }
            }
        }
    });
    if (saved)
        setenv("TZ", saved->c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// `new Date(...)` stands in for the frames of the class's constructor, of
// apply and of init: at a depth where all three fit it makes the Date, where
// only one or two would it fails with a stack overflow, and so it does with
// no room on the value stack for their windows; either way the depth, the
// value stack and the call stack are as they were after it. The same for
// arguments init takes as they are (none, undefined first, numbers), with
// which it runs in the caller's activation where the frames would fit, and
// for arguments it converts, with which it runs in them.
TEST_F(DateNatives, AConstructionTakesItsThreeFramesOnlyWhereAllFit) {
    run([&](Activation& act) {
        Avm2& avm2 = act.avm2();
        const ClassObject date_class = avm2.classes().date;
        const Value ints[] = {Value::integer(2000), Value::integer(1), Value::integer(2)};
        const Value undefined_first[] = {Value::undefined(), Value::integer(5)};
        const Value number[] = {Value::number(1e12)};
        const Value mixed[] = {Value::number(2000.5), Value::integer(1), Value::number(2)};
        const Value text[] = {Value::string(common::AvmString::new_utf8(act.gc(), "1/2/2000"))};
        const Value flag[] = {Value::boolean(true), Value::integer(1)};
        const std::pair<const char*, std::span<const Value>> cases[] = {
            {"ints", ints},       {"none", {}},     {"undefined first", undefined_first},
            {"a number", number}, {"mixed", mixed}, {"text", text},
            {"a Boolean", flag},
        };
        for (const auto& [name, args] : cases) {
            // The first construction runs the constructor as declared
            // (verifying it); the later ones stand in for its frames.
            for (int i = 0; i < 2; ++i)
                ASSERT_TRUE(date_class.construct_with_args(act, args).has_value()) << name;
            const uint32_t depth = avm2.call_depth;
            const uint32_t used = avm2.stack.used();
            const size_t frames = avm2.call_stack.len();
            for (uint32_t left : {6u, 4u, 3u, 2u, 1u, 0u}) {
                avm2.call_depth = Avm2::MAX_CALL_DEPTH - left;
                auto r = date_class.construct_with_args(act, args);
                if (left >= 3) {
                    ASSERT_TRUE(r.has_value())
                        << name << ", " << left << " left: " << r.error().to_string(act);
                    EXPECT_EQ(r->as_object().kind(), ObjectKind::DateObject) << name << ", " << left;
                } else {
                    ASSERT_FALSE(r.has_value()) << name << ", " << left << " left";
                    EXPECT_NE(r.error().to_string(act).find("Error #1023"), std::string::npos)
                        << name << left;
                }
                EXPECT_EQ(avm2.call_depth, Avm2::MAX_CALL_DEPTH - left) << name << ", " << left;
                EXPECT_EQ(avm2.stack.used(), used) << name << ", " << left;
                EXPECT_EQ(avm2.call_stack.len(), frames) << name << ", " << left;
            }
            avm2.call_depth = depth;
            // The value stack full: no window fits.
            Value* rest = avm2.stack.take(StackData::SIZE - used);
            ASSERT_NE(rest, nullptr);
            auto r = date_class.construct_with_args(act, args);
            ASSERT_FALSE(r.has_value()) << name << ", value stack full";
            EXPECT_NE(r.error().to_string(act).find("Error #1023"), std::string::npos) << name;
            avm2.stack.give_back(rest);
            EXPECT_EQ(avm2.stack.used(), used) << name;
            EXPECT_EQ(avm2.call_stack.len(), frames) << name;
        }
    });
}

// The frames a construction found are kept with the class for the next
// constructions of the same class object under the same Function class. The
// kept ones must decide as the look-up does at every room left on the value
// stack (one value short of their windows fails, as the look-up's frames
// do), and those kept for another class object or another Function class
// are not used (and are replaced by the ones found).
TEST_F(DateNatives, AConstructionUsesTheFramesKeptOnlyForItsOwnClassObject) {
    run([&](Activation& act) {
        Avm2& avm2 = act.avm2();
        const ClassObject date_class = avm2.classes().date;
        ClassData::NativeConstructionPlan& plan =
            date_class.inner_class_definition()->native_construction_plan;
        const Value ints[] = {Value::integer(2000), Value::integer(1), Value::integer(2)};
        const Value number[] = {Value::number(1e12)};
        // (The first construction runs the constructor as declared.)
        for (int i = 0; i < 2; ++i) ASSERT_TRUE(date_class.construct_with_args(act, ints).has_value());
        ASSERT_EQ(plan.class_object, date_class.as_object());
        ASSERT_EQ(plan.function_class, avm2.system.function);
        const ClassData::NativeConstructionPlan found = plan;
        // Whether a construction succeeds with `room` values left on the
        // value stack (a failure being the stack overflow).
        const auto made_with_room = [&](uint32_t room, std::span<const Value> args) {
            const uint32_t used = avm2.stack.used();
            Value* rest = avm2.stack.take(StackData::SIZE - used - room);
            EXPECT_NE(rest, nullptr);
            auto r = date_class.construct_with_args(act, args);
            avm2.stack.give_back(rest);
            EXPECT_EQ(avm2.stack.used(), used);
            if (!r) EXPECT_NE(r.error().to_string(act).find("Error #1023"), std::string::npos);
            return r.has_value();
        };
        for (std::span<const Value> args : {std::span<const Value>(ints), std::span<const Value>(number)}) {
            uint32_t least = 0;  // the least room the look-up's frames fit in
            for (uint32_t room = 0; room < 256; ++room) {
                plan = {};
                const bool by_look_up = made_with_room(room, args);
                if (by_look_up && least == 0) least = room;
                plan = found;
                EXPECT_EQ(made_with_room(room, args), by_look_up) << args.size() << " args, room " << room;
            }
            ASSERT_GT(least, 1u) << "the frames take no room";
            struct Stale {
                const char* what;
                Object class_object, function_class;
            };
            const Stale stale[] = {
                {"another class object", avm2.classes().object.as_object(), avm2.system.function},
                {"another Function class", date_class.as_object(), avm2.classes().object.as_object()},
                {"none", Object(), Object()},
            };
            for (const Stale& k : stale) {
                // Kept with no room for the windows: used, they would let a
                // construction one value short fit.
                plan = {k.class_object, k.function_class, 0};
                EXPECT_FALSE(made_with_room(least - 1, args)) << k.what;
                EXPECT_EQ(plan.class_object, date_class.as_object()) << k.what;
                EXPECT_EQ(plan.function_class, avm2.system.function) << k.what;
                EXPECT_EQ(plan.windows, found.windows) << k.what;
                plan = {k.class_object, k.function_class, 0};
                EXPECT_TRUE(made_with_room(least, args)) << k.what;
            }
        }
    });
}

// A runner of bytecode methods that records the methods it is handed and
// runs none of them.
class RecordingRunner final : public MethodRunner {
public:
    Result<Value> run(Activation&, Method method, const ScopeChain&, Value, Object, std::span<const Value>,
                      Object) override {
        methods.push_back(method);
        return Value::undefined();
    }
    std::vector<Method> methods;
};

// A method runner sees every frame: while one is installed, a construction
// runs the class's constructor as declared, through the runner (which here
// runs nothing, so that the Date stays as the allocator made it), also
// where the frames kept would let `init` run in place; once it is gone the
// construction sets the Date in place again.
TEST_F(DateNatives, AConstructionUnderAMethodRunnerRunsItsConstructorThroughIt) {
    run([&](Activation& act) {
        Avm2& avm2 = act.avm2();
        const ClassObject date_class = avm2.classes().date;
        const Value ints[] = {Value::integer(2000), Value::integer(1), Value::integer(2)};
        const Value number[] = {Value::number(1e12)};
        const std::pair<const char*, std::span<const Value>> cases[] = {
            {"ints", ints}, {"none", {}}, {"a number", number}};
        for (const auto& [name, args] : cases) {
            // (The first construction runs the constructor as declared.)
            for (int i = 0; i < 2; ++i) ASSERT_TRUE(date_class.construct_with_args(act, args).has_value());
            RecordingRunner runner;
            avm2.method_runner = &runner;
            auto under_runner = date_class.construct_with_args(act, args);
            avm2.method_runner = nullptr;
            ASSERT_TRUE(under_runner.has_value()) << name;
            ASSERT_EQ(runner.methods.size(), 1u) << name;
            EXPECT_TRUE(runner.methods[0] == date_class.inner_class_definition()->initializer) << name;
            EXPECT_TRUE(std::isnan(call(act, &globals::date::get_time, *under_runner))) << name;
            auto in_place = date_class.construct_with_args(act, args);
            ASSERT_TRUE(in_place.has_value()) << name;
            EXPECT_FALSE(std::isnan(call(act, &globals::date::get_time, *in_place))) << name;
            EXPECT_EQ(runner.methods.size(), 1u) << name;
        }
    });
}

// The allocator a construction of the Date class's record names; any other
// than the class's own must be called (one that counts its calls, making
// what the class's own makes).
int other_allocations = 0;
Result<Object> counting_allocator(Activation& act, ClassObject class_object) {
    ++other_allocations;
    return date_allocator(act, class_object);
}

// A construction makes its Date as the class's allocator does (of the class,
// its prototype and its instance vtable), with arguments taken as they are
// and with others, the first time and after; and calls the allocator the
// class names when it is not the class's own.
TEST_F(DateNatives, AConstructionMakesItsDateAsTheAllocatorDoes) {
    run([&](Activation& act) {
        const ClassObject date_class = act.avm2().classes().date;
        const gc::Gc<ClassData> cls = date_class.inner_class_definition();
        const Value ints[] = {Value::integer(2000), Value::integer(1), Value::integer(2)};
        const Value text[] = {Value::string(common::AvmString::new_utf8(act.gc(), "1/2/2000"))};
        const std::pair<const char*, std::span<const Value>> cases[] = {
            {"ints", ints}, {"none", {}}, {"text", text}};
        for (const bool other : {false, true}) {
            const AllocatorFn own = cls->allocator;
            if (other) cls->allocator = counting_allocator;
            for (const auto& [name, args] : cases)
                for (int i = 0; i < 2; ++i) {
                    const int before = other_allocations;
                    auto r = date_class.construct_with_args(act, args);
                    ASSERT_TRUE(r.has_value()) << name;
                    const Object d = r->as_object();
                    EXPECT_EQ(d.kind(), ObjectKind::DateObject) << name;
                    EXPECT_EQ(d.instance_class(), cls) << name;
                    EXPECT_EQ(d.proto(), date_class->prototype()) << name;
                    EXPECT_EQ(d.vtable(), date_class->instance_vtable()) << name;
                    EXPECT_EQ(other_allocations - before, other ? 1 : 0) << name << ", other " << other;
                }
            cls->allocator = own;
        }
    });
}

// `new Date(y, m, ...)` of ints and Numbers takes them as they are; the
// same values as texts go through their conversions and the general
// calculation. Both must give the same time value, in a zone whose offset
// steps within the dates (local times inside and around the step), for two
// to eight arguments (past the seventh ignored), two-digit and negative
// years, fractions, components past their ranges, non-finite values and
// dates outside the years. Each form is made by `new` (past the first
// construction, which runs the constructor as declared) and by `init` on a
// Date of its own.
TEST_F(DateNatives, ConstructionsFromNumbersGiveWhatTheirTextsGive) {
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double INF = std::numeric_limits<double>::infinity();
    const std::vector<std::vector<double>> cases = {
        {2000, 0},
        {2021, 2, 28, 1, 30},
        {2021, 2, 28, 2, 30, 0, 0},
        {2021, 2, 28, 3, 0, 0, 0},
        {2021, 2, 28, 0, 59, 59, 999},
        {2021, 2, 28, 1, 0, 0, 0, 12345},
        {99, 11, 31},
        {0, 0, 1},
        {-1, 0},
        {100, 0},
        {1970.7, 13.9, -5.5, 25, 61, -1, 1500.5},
        {2000, 0, 1, 0, 0, 0, -1},
        {2000, -25, 400, -48, 10000, -100000, 1e8},
        {1e9, 0},
        {2000, 0, 1, 1e10},
        // Days whose seconds pass 64 bits (wrapped, 7 hours before 2000).
        {2000, 0, 213503982334602},
        {275000, 0},
        {-275000, 0},
        {NaN, 0},
        {2000, INF},
        {2000, 0, 1, 0, 0, 0, -INF},
    };
    StepZone summer(H, 2 * H, STEP, 0xF000'0003);
    locale_.zone = LocalTimeZone{LocalTimeZone::System{H, false, &summer}};
    run([&](Activation& act) {
        const ClassObject date_class = act.avm2().classes().date;
        auto text = [&](double v) {
            char buf[40];
            if (std::isnan(v))
                std::snprintf(buf, sizeof buf, "NaN");
            else if (std::isinf(v))
                std::snprintf(buf, sizeof buf, "%sInfinity", v < 0 ? "-" : "");
            else
                std::snprintf(buf, sizeof buf, "%.17g", v);
            return Value::string(common::AvmString::new_utf8(act.gc(), buf));
        };
        // (A whole number in the int range also as an int.)
        auto number = [](double v, bool as_int) {
            return as_int && v == std::trunc(v) && std::fabs(v) < 1e9
                       ? Value::integer(static_cast<int32_t>(v))
                       : Value::number(v);
        };
        auto time_of = [&](const Value& date) {
            auto t = globals::date::get_time(act, date, {});
            return t ? t->as_f64() : -1.0;
        };
        auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
        for (const auto& c : cases) {
            std::string what;
            for (double v : c) what += std::to_string(v) + " ";
            std::vector<Value> texts;
            for (double v : c) texts.push_back(text(v));
            auto made = date_class.construct_with_args(act, texts);
            ASSERT_TRUE(made.has_value()) << what;
            const double expected = time_of(*made);
            for (bool as_int : {false, true}) {
                std::vector<Value> numbers;
                for (double v : c) numbers.push_back(number(v, as_int));
                for (int i = 0; i < 2; ++i) {
                    auto r = date_class.construct_with_args(act, numbers);
                    ASSERT_TRUE(r.has_value()) << what;
                    EXPECT_TRUE(same(time_of(*r), expected)) << what << (as_int ? "(ints) " : "") << "gives "
                                                             << time_of(*r) << ", not " << expected;
                }
                const Value date =
                    Value::object(DateObject::from_date_time(act, act.avm2().classes().date, 0));
                ASSERT_TRUE(globals::date::init(act, date, numbers).has_value()) << what;
                EXPECT_TRUE(same(time_of(date), expected)) << what << "by init";
            }
        }
        // One of them as the calendar has it: 2000-01-01 00:00 local, an
        // hour east of UTC before the step.
        const Value first[] = {Value::integer(2000), Value::integer(0)};
        auto r = date_class.construct_with_args(act, first);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(time_of(*r), 946684800000.0 - H * 1000.0);
    });
}

// `new Date()`, `new Date(undefined, ...)` and `new Date(n)` of an int or a
// Number: the clock's instant (to the millisecond, floored, before 1970 as
// after) and the time value as it is (truncated; invalid past the range or
// for NaN). Each as the declared constructor makes it (the first
// construction), as the later ones do without it, and as `init` does.
TEST_F(DateNatives, ConstructionsByTheClockOrATimeValueGiveWhatInitGives) {
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        int64_t clock_ns;
        std::vector<Value> args;
        double expected;
    };
    const Case cases[] = {
        {"none, the clock after 1970", 1'616'893'200'123'456'789, {}, 1'616'893'200'123.0},
        {"none, the clock at 1970", 0, {}, 0.0},
        {"none, the clock a nanosecond before the end of a day", 86'399'999'999'999, {}, 86'399'999.0},
        {"none, the clock at a day's start", 86'400'000'000'000, {}, 86'400'000.0},
        {"none, the clock's last nanosecond", std::numeric_limits<int64_t>::max(), {}, 9'223'372'036'854.0},
        {"none, the clock before 1970", -1'500'000'001, {}, -1501.0},
        {"none, the clock a whole second before 1970", -2'000'000'000, {}, -2000.0},
        {"undefined first", 999'999'999, {Value::undefined(), Value::integer(5)}, 999.0},
        {"an int", 0, {Value::integer(-86'400'001)}, -86'400'001.0},
        {"a Number", 0, {Value::number(1e12 + 0.75)}, 1e12},
        {"a negative fraction", 0, {Value::number(-0.5)}, 0.0},
        {"NaN", 0, {Value::number(NaN)}, NaN},
        {"past the range", 0, {Value::number(8.64e15 + 1)}, NaN},
        {"far before 1970", 0, {Value::number(-1e15 - 0.25)}, -1e15},
    };
    run([&](Activation& act) {
        const ClassObject date_class = act.avm2().classes().date;
        auto time_of = [&](const Value& date) {
            auto t = globals::date::get_time(act, date, {});
            return t ? t->as_f64() : -1.0;
        };
        auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            locale_.now = UtcDateTime(std::chrono::nanoseconds(c.clock_ns));
            // The UTC fields as those of a Date of the time value expected
            // (the time value alone would not show a date-time split wrong).
            const Value expected = Value::object(DateObject::from_date_time(act, date_class, c.expected));
            const Native fields[] = {&globals::date::get_utc_full_year, &globals::date::get_utc_date,
                                     &globals::date::get_utc_hours, &globals::date::get_utc_seconds,
                                     &globals::date::get_utc_milliseconds};
            for (int i = 0; i < 3; ++i) {
                auto r = date_class.construct_with_args(act, c.args);
                ASSERT_TRUE(r.has_value());
                EXPECT_TRUE(same(time_of(*r), c.expected)) << "gives " << time_of(*r);
                for (const Native field : fields)
                    EXPECT_TRUE(same(call(act, field, *r), call(act, field, expected)));
            }
            const Value date = Value::object(DateObject::from_date_time(act, date_class, 5));
            ASSERT_TRUE(globals::date::init(act, date, c.args).has_value());
            EXPECT_TRUE(same(time_of(date), c.expected)) << "by init gives " << time_of(date);
        }
    });
}

// Calls of the prototype functions, which stand for natives of the Date
// (`getUTCHours` on Date.prototype): with the optimizer on, such a function is
// known to forward and its call runs the native in the caller's frame; with it
// off, the function's frame runs. Both must give the same result or error,
// for receivers of the class and for any other, a function replaced by a
// script's own, and at the limit of the call depth.

using avm2run::Runtime;

// f's body; its argument (local 1) is a Date at 1e12 ms (2001-09-09 01:46:40
// UTC).
std::string prototype_call_program(const std::string& body) {
    return R"(.ns public package ""
.ns as3 namespace "http://adobe.com/AS3/2006/builtin"
.mn f qname public "f"
.mn g qname public "g"
.mn Date qname public "Date"
.mn prototype qname public "prototype"
.mn getUTCHours qname public "getUTCHours"
.mn getUTCFullYear qname public "getUTCFullYear"
.mn toUTCString qname public "toUTCString"
.mn setTime qname public "setTime"
.mn getTime qname public "getTime"
.mn as3getUTCHours qname as3 "getUTCHours"
.mn h qname public "h"
.mn as3setTime qname as3 "setTime"
.mn valueOf qname public "valueOf"
.method sinit
.method mf params=(#0)
.method mseven
.method mforward
.method mforward_plus
.method mforward_one params=(#0)
.method mforward_other params=(#0)
.method mforward_date return=Date
.method mforward_one_date params=(#0) return=Date
.script init=sinit
    trait method f method=mf id=0
.end
.body sinit
    getlocal_0
    pushscope
    returnvoid
.end
.body mseven
    pushint 7
    returnvalue
.end
.body mforward
    getlocal_0
    coerce Date
    callproperty as3getUTCHours 0
    returnvalue
.end
.body mforward_plus
    getlocal_0
    coerce Date
    callproperty as3getUTCHours 0
    pushint 100
    add
    returnvalue
.end
.body mforward_one
    getlocal_0
    coerce Date
    getlocal_1
    callproperty as3setTime 1
    returnvalue
.end
.body mforward_other
    getlocal_0
    coerce Date
    pushint 9
    callproperty as3setTime 1
    returnvalue
.end
.body mforward_date
    getlocal_0
    coerce Date
    callproperty as3getUTCHours 0
    returnvalue
.end
.body mforward_one_date
    getlocal_0
    coerce Date
    getlocal_1
    callproperty as3setTime 1
    returnvalue
.end
.body mf
    getlocal_0
    pushscope
)" + body + "\n.end\n";
}

struct PrototypeCall {
    std::string result;
    // Whether Date.prototype.getUTCHours was found to forward (once it ran).
    bool forwards = false;
    // Whether its method record holds that forwarding for calls that run the
    // native at once: its native, receiver class and result class, and its
    // frame's length.
    bool forwards_at_once = false;
    // Whether Date.prototype.setTime was found to hand its argument on (once
    // it ran).
    bool forwards_one = false;
};

// Runs f in a runtime of its own with the player's class library (so that its
// functions are verified under the optimizer setting given) and a UTC zone;
// when `depth_left` is set, f runs a second time with that many calls left
// below the limit.
PrototypeCall run_prototype_call(const std::string& body, bool optimizer, int depth_left = -1) {
    gc::Arena<testing::TestRoot> arena([](gc::Mutation& mc) { return mc.alloc<testing::TestRoot>(mc); });
    SetZone utc;
    PrototypeCall out;
    arena.mutate([&](gc::Mutation& mc, testing::TestRoot& root) {
        Avm2& avm2 = *root.avm2;
        avm2.optimizer_enabled = optimizer;
        Activation boot = Activation::from_nothing(avm2, mc);
        Avm2::load_player_globals(boot);
        avm2.error_builder = &globals::library_error_builder();
        avm2.locale = &utc;
        Activation act(avm2, mc, Domain::movie_domain(mc, avm2.stage_domain));
        out.result = [&]() -> std::string {
            auto g = Runtime::load_program(act, prototype_call_program(body));
            if (!g) return "load " + g.error();
            auto name = Multiname::new_qname(avm2.namespaces.public_for(avm2.root_api_version),
                                             common::AvmString(act.strings().intern_static("f")));
            // (At the limit, after a first call at the usual depth, which
            // verifies the functions f calls.)
            const Value at[] = {Value::number(1e12)};
            auto d = avm2.classes().date.construct_with_args(act, at);
            if (!d) return "no Date";
            const Value args[] = {*d};
            const uint32_t depth = avm2.call_depth;
            if (depth_left >= 0) {
                if (!call_property(act, Value::object(*g), name, args)) return "the first call fails";
                avm2.call_depth = Avm2::MAX_CALL_DEPTH - static_cast<uint32_t>(depth_left);
            }
            auto r = call_property(act, Value::object(*g), name, args);
            avm2.call_depth = depth;
            return r ? testing::describe(*r) : testing::describe_error(act, r.error());
        }();
        // The prototype's function as the class library made it.
        auto proto_name = Multiname::new_qname(avm2.namespaces.public_for(avm2.root_api_version),
                                               common::AvmString(act.strings().intern_static("getUTCHours")));
        auto fn = get_property(act, Value::object(avm2.classes().date->prototype()), proto_name);
        if (fn && fn->is_object())
            if (auto* fd = fn->as_object().as<FunctionObjectData>())
                if (const VerifiedMethodInfo* info = fd->method()->verified.get()) {
                    out.forwards = info->forwarding.native != nullptr;
                    const Forwarding& fw = info->forwarding;
                    const MethodData::NoArgumentForwarding& at_once = fd->method()->no_argument_forwarding;
                    out.forwards_at_once = at_once.native && at_once.native == fw.native &&
                                           at_once.receiver_class == fw.receiver_class &&
                                           at_once.return_class == fw.return_class &&
                                           at_once.frame_bytes == info->call.frame_bytes;
                }
        auto set_time_name = Multiname::new_qname(avm2.namespaces.public_for(avm2.root_api_version),
                                                  common::AvmString(act.strings().intern_static("setTime")));
        auto set_time = get_property(act, Value::object(avm2.classes().date->prototype()), set_time_name);
        if (set_time && set_time->is_object())
            if (auto* fd = set_time->as_object().as<FunctionObjectData>())
                if (const VerifiedMethodInfo* info = fd->method()->verified.get())
                    out.forwards_one = info->forwarding.through_method;
        avm2.locale = nullptr;
    });
    return out;
}

TEST(DatePrototypeFunctions, PrototypeFunctionsOfDateGiveWhatTheirFramesGive) {
    struct Case {
        const char* what;
        const char* body;
        const char* expected;
        bool forwards;  // (with the optimizer on)
    };
    const Case cases[] = {
        {"a getter", "getlocal_1\ncallproperty getUTCHours 0\nreturnvalue", "number 1", true},
        {"another getter, then a text form",
         "getlocal_1\ncallproperty getUTCFullYear 0\npop\ngetlocal_1\ncallproperty toUTCString "
         "0\nreturnvalue",
         "string Sun Sep 9 01:46:40 2001 UTC", false},
        {"a call whose result is dropped", "pushint 5\ngetlocal_1\ncallpropvoid getUTCHours 0\nreturnvalue",
         "int 5", true},
        {"called twice, the second from the known forwarding",
         "getlocal_1\ncallproperty getUTCHours 0\ngetlocal_1\ncallproperty getUTCHours 0\nadd\nreturnvalue",
         "number 2", true},
        // Calls from one place of the stack: the first verifies the
        // function, the second sets its frame up in place, and the rest run
        // the native from the known forwarding.
        {"called four times from one place",
         "getlocal_1\ncallproperty getUTCHours 0\ngetlocal_1\ncallproperty getUTCHours 0\nadd\n"
         "getlocal_1\ncallproperty getUTCHours 0\nadd\ngetlocal_1\ncallproperty getUTCHours 0\nadd\n"
         "returnvalue",
         "number 4", true},
        {"called four times from one place, the results dropped",
         "pushint 5\ngetlocal_1\ncallpropvoid getUTCHours 0\ngetlocal_1\ncallpropvoid getUTCHours 0\n"
         "getlocal_1\ncallpropvoid getUTCHours 0\ngetlocal_1\ncallpropvoid getUTCHours 0\nreturnvalue",
         "int 5", true},
        // A plain object holding the function: its check fails.
        {"another receiver",
         "newobject 0\ndup\ngetlex Date\ngetproperty prototype\ngetproperty getUTCHours\nsetproperty g\n"
         "callproperty g 0\nreturnvalue",
         "error TypeError 1034", true},
        // The same once the forwarding is known (called on the Date first,
        // twice, which verifies the function and then sets its frame up in
        // place): the check still fails.
        {"another receiver after the known forwarding",
         "getlocal_1\ncallproperty getUTCHours 0\npop\ngetlocal_1\ncallproperty getUTCHours 0\npop\n"
         "newobject 0\ndup\ngetlex Date\ngetproperty prototype\ngetproperty getUTCHours\nsetproperty g\n"
         "callproperty g 0\nreturnvalue",
         "error TypeError 1034", true},
        // A function of the script in the prototype's place runs instead.
        {"the function replaced",
         "getlex Date\ngetproperty prototype\nnewfunction mseven\nsetproperty getUTCHours\n"
         "getlocal_1\ncallproperty getUTCHours 0\nreturnvalue",
         "int 7", false},
        // A function of the script's own that forwards the same way, and one
        // that does more.
        {"a forwarding function of the script",
         "getlex Date\ngetproperty prototype\nnewfunction mforward\nsetproperty h\n"
         "getlocal_1\ncallproperty h 0\ngetlocal_1\ncallproperty h 0\nadd\nreturnvalue",
         "number 2", false},
        // Forwarding functions whose return coerces the native's Number
        // to a class, which fails: the first two calls (from one place, as
        // above) caught, the third failing from the known forwarding as the
        // frame would.
        {"a forwarding function of the script returning a Date",
         "getlex Date\ngetproperty prototype\nnewfunction mforward_date\nsetproperty h\n"
         "start:\ngetlocal_1\ncallproperty h 0\nend:\nreturnvalue\n"
         "handler:\npop\nstart2:\ngetlocal_1\ncallproperty h 0\nend2:\nreturnvalue\n"
         "handler2:\npop\ngetlocal_1\ncallproperty h 0\nreturnvalue\n"
         ".try start end handler\n.try start2 end2 handler2",
         "error TypeError 1034", false},
        {"a forwarding function of the script returning a Date, its result dropped",
         "getlex Date\ngetproperty prototype\nnewfunction mforward_date\nsetproperty h\n"
         "start:\ngetlocal_1\ncallpropvoid h 0\nend:\npushint 5\nreturnvalue\n"
         "handler:\npop\nstart2:\ngetlocal_1\ncallpropvoid h 0\nend2:\npushint 5\nreturnvalue\n"
         "handler2:\npop\ngetlocal_1\ncallpropvoid h 0\npushint 5\nreturnvalue\n"
         ".try start end handler\n.try start2 end2 handler2",
         "error TypeError 1034", false},
        {"a function that does more",
         "getlex Date\ngetproperty prototype\nnewfunction mforward_plus\nsetproperty h\n"
         "getlocal_1\ncallproperty h 0\ngetlocal_1\ncallproperty h 0\nadd\nreturnvalue",
         "number 202", false},
        // setTime's native takes a number as it is, anything else coerced.
        {"setTime by an int",
         "getlocal_1\npushint 5\ncallproperty setTime 1\npop\ngetlocal_1\ncallproperty getTime "
         "0\nreturnvalue",
         "number 5", false},
        {"setTime by a text", "getlocal_1\npushstring \"7.9\"\ncallproperty setTime 1\nreturnvalue",
         "number 7", false},
        {"setTime out of range", "getlocal_1\npushdouble 9e15\ncallproperty setTime 1\nreturnvalue",
         "number NaN", false},
        {"setTime with no argument", "getlocal_1\ncallproperty setTime 0\nreturnvalue", "number NaN", false},
        // Calls after the first two, which know what the Date's vtable
        // gives: each argument still taken as it is only when it is a
        // number, the function still checking its receiver, and a Date with
        // a method of its own read as a value.
        {"setTime by ints, then by a text, then by a Number",
         "getlocal_1\npushint 5\ncallpropvoid setTime 1\n"
         "getlocal_1\npushint 6\ncallpropvoid setTime 1\n"
         "getlocal_1\npushstring \"7.9\"\ncallproperty setTime 1\n"
         "getlocal_1\npushdouble 3.5\ncallproperty setTime 1\nadd\n"
         "getlocal_1\ncallproperty getTime 0\nadd\nreturnvalue",
         "number 13", false},
        {"setTime on a Date, then on another receiver",
         "getlocal_1\npushint 5\ncallpropvoid setTime 1\n"
         "getlocal_1\npushint 6\ncallpropvoid setTime 1\n"
         "newobject 0\ndup\ngetlex Date\ngetproperty prototype\ngetproperty setTime\nsetproperty g\n"
         "pushint 6\ncallproperty g 1\nreturnvalue",
         "error TypeError 1034", false},
        {"setTime on a Date whose own setTime was read",
         "getlocal_1\npushint 5\ncallpropvoid setTime 1\n"
         "getlocal_1\npushint 6\ncallpropvoid setTime 1\n"
         "getlocal_1\ngetproperty as3setTime\npop\n"
         "getlocal_1\npushint 6\ncallproperty setTime 1\n"
         "getlocal_1\npushint 8\ncallproperty setTime 1\nadd\nreturnvalue",
         "number 14", false},
        {"setTime by a Number, then read",
         "getlocal_1\npushdouble -1.5\ncallpropvoid setTime 1\ngetlocal_1\n"
         "callproperty getUTCFullYear 0\ngetlocal_1\ncallproperty getTime 0\nadd\nreturnvalue",
         "number 1968", false},
        {"setTime by an object with valueOf",
         "getlocal_1\nnewobject 0\ndup\nnewfunction mseven\nsetproperty valueOf\ncallproperty setTime 1\n"
         "returnvalue",
         "number 7", false},
        {"setTime on another receiver",
         "newobject 0\ndup\ngetlex Date\ngetproperty prototype\ngetproperty setTime\nsetproperty g\n"
         "pushint 5\ncallproperty g 1\nreturnvalue",
         "error TypeError 1034", false},
        {"setTime replaced",
         "getlex Date\ngetproperty prototype\nnewfunction mseven\nsetproperty setTime\n"
         "getlocal_1\npushint 5\ncallproperty setTime 1\nreturnvalue",
         "int 7", false},
        // Functions of the script that hand their argument to setTime, and
        // one that hands another value.
        {"a function of the script handing its argument on",
         "getlex Date\ngetproperty prototype\nnewfunction mforward_one\nsetproperty h\n"
         "getlocal_1\npushint 3\ncallproperty h 1\npop\ngetlocal_1\npushint 4\ncallproperty h 1\nreturnvalue",
         "number 4", false},
        {"a function of the script handing its argument on, returning a Date",
         "getlex Date\ngetproperty prototype\nnewfunction mforward_one_date\nsetproperty h\n"
         "start:\ngetlocal_1\npushint 3\ncallproperty h 1\nend:\nreturnvalue\n"
         "handler:\npop\ngetlocal_1\npushint 4\ncallproperty h 1\nreturnvalue\n.try start end handler",
         "error TypeError 1034", false},
        {"a function of the script handing another value on",
         "getlex Date\ngetproperty prototype\nnewfunction mforward_other\nsetproperty h\n"
         "getlocal_1\npushint 3\ncallproperty h 1\npop\ngetlocal_1\npushint 4\ncallproperty h 1\nreturnvalue",
         "number 9", false},
        {"a function of the script handing its argument on, on another receiver",
         "newobject 0\ndup\nnewfunction mforward_one\nsetproperty h\npushint 3\ncallproperty h "
         "1\nreturnvalue",
         "error TypeError 1034", false},
        {"a forwarding function of the script on another receiver",
         "newobject 0\ndup\nnewfunction mforward\nsetproperty h\ncallproperty h 0\nreturnvalue",
         "error TypeError 1034", false},
    };
    for (const Case& c : cases) {
        const PrototypeCall off = run_prototype_call(c.body, false);
        const PrototypeCall on = run_prototype_call(c.body, true);
        EXPECT_EQ(on.result, c.expected) << c.what;
        EXPECT_EQ(off.result, on.result) << c.what;
        EXPECT_FALSE(off.forwards) << c.what;
        EXPECT_EQ(on.forwards, c.forwards) << c.what;
        EXPECT_EQ(on.forwards_at_once, c.forwards) << c.what;
        EXPECT_FALSE(off.forwards_at_once) << c.what;
        EXPECT_FALSE(off.forwards_one) << c.what;
    }
    // setTime hands its argument on through the class's own setTime once it
    // ran with the optimizer on.
    EXPECT_TRUE(
        run_prototype_call("getlocal_1\npushint 5\ncallproperty setTime 1\nreturnvalue", true).forwards_one);
}

// The function's frame takes one call more: where it would not fit, the call
// by name fails as a call of the function as a value (which always takes its
// frame) does.
TEST(DatePrototypeFunctions, APrototypeFunctionCallAtTheDepthLimitFailsAsItsFrameWould) {
    const char* by_name =
        "getlocal_1\ncallproperty getUTCHours 0\ngetlocal_1\ncallproperty getUTCHours 0\nadd\n"
        "returnvalue";
    const char* as_value =
        "getlex Date\ngetproperty prototype\ngetproperty getUTCHours\ngetlocal_1\ncall 0\n"
        "getlex Date\ngetproperty prototype\ngetproperty getUTCHours\ngetlocal_1\ncall 0\nadd\nreturnvalue";
    // f's own frame takes one, the prototype function's another.
    for (int left : {3, 2, 1}) {
        const PrototypeCall named = run_prototype_call(by_name, true, left);
        const PrototypeCall valued = run_prototype_call(as_value, true, left);
        EXPECT_TRUE(named.forwards) << left << " left";
        EXPECT_EQ(named.result, valued.result) << left << " left";
        EXPECT_EQ(named.result, left >= 2 ? "number 2" : "error flash.errors.StackOverflowError 1023")
            << left << " left";
    }
    // setTime takes two frames past f's: its own and the class's setTime.
    const char* set_by_name = "getlocal_1\npushint 5\ncallproperty setTime 1\nreturnvalue";
    const char* set_as_value =
        "getlex Date\ngetproperty prototype\ngetproperty setTime\ngetlocal_1\npushint 5\ncall 1\nreturnvalue";
    for (int left : {5, 4, 3, 2, 1}) {
        const PrototypeCall named = run_prototype_call(set_by_name, true, left);
        const PrototypeCall valued = run_prototype_call(set_as_value, true, left);
        EXPECT_EQ(named.result, valued.result) << left << " left";
        EXPECT_EQ(named.result, left >= 3 ? "number 5" : "error flash.errors.StackOverflowError 1023")
            << left << " left";
    }
}

}  // namespace
}  // namespace vindle::avm2
