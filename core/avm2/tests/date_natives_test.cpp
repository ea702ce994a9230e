// The Date natives over a host zone the test sets between calls: a Date
// keeps the local form of its instant found in a zone of fixed rules, and
// must give it only for that instant and that zone (rules, standard offset
// and one-hour flag); a zone whose answers may change is asked every time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/avm2/avm2.hpp"
#include "core/avm2/globals/error_builder.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/date_object.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/avm2/tests/stand_in.hpp"
#include "core/backend/locale.hpp"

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
    UtcDateTime get_current_date_time() override { return UtcDateTime{}; }
    int32_t get_timezone() override { return 0; }
    LocalTimeZone local_time_zone() override { return zone; }
    LocalTimeZone local_time_zone_avm2() override { return zone; }
    LocalTimeZone zone{LocalTimeZone::Fixed{0}};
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
        };
        for (const Step& s : steps) {
            SCOPED_TRACE(s.what);
            s.act();
            // Asked twice: the second answer may come from the first.
            for (int i = 0; i < 2; ++i) {
                EXPECT_EQ(call(act, &globals::date::get_hours, date), s.hours);
                EXPECT_EQ(call(act, &globals::date::get_date, date), s.date);
                EXPECT_EQ(call(act, &globals::date::get_timezone_offset, date), s.offset_minutes);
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

// `new Date(...)` stands in for the frames of the class's constructor, of
// apply and of init: at a depth where all three fit it makes the Date, where
// only one or two would it fails with a stack overflow, and either way the
// depth, the value stack and the call stack are as they were after it.
TEST_F(DateNatives, AConstructionTakesItsThreeFramesOnlyWhereAllFit) {
    run([&](Activation& act) {
        Avm2& avm2 = act.avm2();
        const ClassObject date_class = avm2.classes().date;
        const Value args[] = {Value::integer(2000), Value::integer(1), Value::integer(2)};
        // The first construction runs the constructor as declared (verifying
        // it); the later ones stand in for its frames.
        for (int i = 0; i < 2; ++i) ASSERT_TRUE(date_class.construct_with_args(act, args).has_value());
        const uint32_t depth = avm2.call_depth;
        const uint32_t used = avm2.stack.used();
        const size_t frames = avm2.call_stack.len();
        for (uint32_t left : {6u, 4u, 3u, 2u, 1u, 0u}) {
            avm2.call_depth = Avm2::MAX_CALL_DEPTH - left;
            auto r = date_class.construct_with_args(act, args);
            if (left >= 3) {
                ASSERT_TRUE(r.has_value()) << left << " left: " << r.error().to_string(act);
                EXPECT_EQ(r->as_object().kind(), ObjectKind::DateObject) << left;
            } else {
                ASSERT_FALSE(r.has_value()) << left << " left";
                EXPECT_NE(r.error().to_string(act).find("Error #1023"), std::string::npos) << left;
            }
            EXPECT_EQ(avm2.call_depth, Avm2::MAX_CALL_DEPTH - left) << left;
            EXPECT_EQ(avm2.stack.used(), used) << left;
            EXPECT_EQ(avm2.call_stack.len(), frames) << left;
        }
        avm2.call_depth = depth;
    });
}

}  // namespace
}  // namespace vindle::avm2
