// Filters made with the same settings by an AVM1 script and by the AS3 class
// library become the same render filter: both engines' conversions share one
// number and flag packing.
#include <gtest/gtest.h>

#if __has_include("core/avm2/globals/layout.gen.h")
#include "core/avm2/globals/layout.gen.h"
// Both branches define the macro, as 1 or 0, so the checks below use #if on its value; #ifdef
// would hold in either build.
#define VINDLE_FILTER_LIBRARY_BUILT 1
#else
#define VINDLE_FILTER_LIBRARY_BUILT 0
#endif

#include <fmt/format.h>

#include <string>
#include <vector>

#include "core/avm1/globals/display/bitmap_filter.hpp"
#include "core/avm1/tests/classes_test_util.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/filters.hpp"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/avm2/tests/stand_in.hpp"

namespace vindle {
namespace {

#if VINDLE_FILTER_LIBRARY_BUILT

// One constructor argument, written once for both engines.
struct Arg {
    // The kind decides which of the other fields count: Number reads n[0], Point reads n[0] and
    // n[1], Numbers reads the whole of n, String reads s, Boolean reads b, and Null reads none of
    // them.
    enum class Kind { Number, String, Boolean, Null, Numbers, Point } kind;
    std::vector<double> n;
    std::string s;
    bool b = false;
};
Arg num(double d) { return {Arg::Kind::Number, {d}, {}, false}; }
Arg text(std::string s) { return {Arg::Kind::String, {}, std::move(s), false}; }
Arg flag(bool b) { return {Arg::Kind::Boolean, {}, {}, b}; }
Arg null() { return {Arg::Kind::Null, {}, {}, false}; }
Arg nums(std::vector<double> v) { return {Arg::Kind::Numbers, std::move(v), {}, false}; }
Arg point(double x, double y) { return {Arg::Kind::Point, {x, y}, {}, false}; }

struct Case {
    const char* cls;
    // A pointer to member rather than a class object, because the table is built without any AVM2
    // instance; through_avm2 applies it to the classes of its own runtime once they are loaded.
    avm2::ClassObject avm2::SystemClasses::*avm2_class;
    // Positional, in the order of the constructor's parameters. Trailing ones may be left out, as
    // the second ConvolutionFilter does with six arguments against the first one's nine, and then
    // the defaults of the two engines are compared as well.
    std::vector<Arg> args;
};

// Seventeen significant digits are enough for any finite double to survive the trip through text,
// so the AVM1 compiler can read back the value AVM2 receives directly: 0.1 is written
// 0.10000000000000001, while 4.5 stays 4.5 and 0x123456 becomes 1193046.
std::string js_number(double d) { return fmt::format("{:.17g}", d); }

// Writes the case as script source. The second ConvolutionFilter case gives new
// flash.filters.ConvolutionFilter(2, 1, [-1, 1], 1, 0, true). Strings go between the quotes
// unescaped, so the table's texts must hold no quotes or backslashes.
std::string js_expression(const Case& c) {
    std::string out = fmt::format("new flash.filters.{}(", c.cls);
    for (size_t i = 0; i < c.args.size(); ++i) {
        const Arg& a = c.args[i];
        if (i) out += ", ";
        switch (a.kind) {
            case Arg::Kind::Number: out += js_number(a.n[0]); break;
            case Arg::Kind::String: out += "\"" + a.s + "\""; break;
            case Arg::Kind::Boolean: out += a.b ? "true" : "false"; break;
            case Arg::Kind::Null: out += "null"; break;
            case Arg::Kind::Numbers: {
                out += "[";
                for (size_t j = 0; j < a.n.size(); ++j) out += (j ? ", " : "") + js_number(a.n[j]);
                out += "]";
                break;
            }
            case Arg::Kind::Point:
                // The bare AVM1 runtime here has no flash.geom classes: an object
                // with x and y stands in for the point.
                out += fmt::format("{{x: {}, y: {}}}", js_number(a.n[0]), js_number(a.n[1]));
                break;
        }
    }
    return out + ")";
}

// The AVM2 counterpart of js_expression: it builds the argument as a live value instead of source
// text. Strings, arrays and points are allocated in the runtime of the given activation, so the
// result belongs to that runtime.
avm2::Value avm2_value(avm2::Activation& act, const Arg& a) {
    using avm2::Value;
    switch (a.kind) {
        case Arg::Kind::Number: return Value::number(a.n[0]);
        case Arg::Kind::String: return Value::string(common::AvmString::new_utf8(act.gc(), a.s));
        case Arg::Kind::Boolean: return Value::boolean(a.b);
        case Arg::Kind::Null: return Value::null();
        case Arg::Kind::Numbers: {
            std::vector<Value> items;
            for (double d : a.n) items.push_back(Value::number(d));
            return Value::object(avm2::array_from_storage(act, avm2::ArrayStorage::from_args(items)));
        }
        case Arg::Kind::Point: {
            const std::array<Value, 2> xy = {Value::number(a.n[0]), Value::number(a.n[1])};
            // Unlike the AVM1 side, this is a real Point made by its class object, which needs the
            // player globals to be loaded already.
            auto p = act.avm2().classes().point.construct_with_args(act, xy);
            return p ? *p : Value::null();
        }
    }
    // Reached by no enumerator, since every case above returns; it gives the function a value on
    // the remaining path.
    return Value::undefined();
}

using S = avm2::SystemClasses;

// Besides ordinary settings the table has fractions, negative angles and distances, and values
// beyond Flash's limits, such as a glow strength of 300 or a blur quality of 20. The two
// conversions must treat those alike too. The displacement maps are null, so no bitmap has to
// exist in either engine.
const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"BlurFilter", &S::blur_filter, {num(4.5), num(2), num(3)}},
        {"BlurFilter", &S::blur_filter, {num(0), num(255), num(20)}},
        {"GlowFilter",
         &S::glow_filter,
         {num(0x123456), num(0.5), num(4), num(6.25), num(300), num(2), flag(true), flag(false)}},
        {"GlowFilter",
         &S::glow_filter,
         {num(0xFF), num(0.001), num(1), num(1), num(0.3), num(15), flag(false), flag(true)}},
        {"DropShadowFilter",
         &S::drop_shadow_filter,
         {num(5), num(45), num(0xFF00FF), num(0.25), num(3), num(4), num(2.5), num(3), flag(false),
          flag(true), flag(true)}},
        {"DropShadowFilter",
         &S::drop_shadow_filter,
         {num(-7.5), num(-30), num(0), num(1), num(0), num(10), num(128), num(0), flag(true), flag(false),
          flag(false)}},
        {"BevelFilter",
         &S::bevel_filter,
         {num(4), num(30), num(0xFFFFFF), num(0.8), num(0x336699), num(0.6), num(5), num(5), num(1.5), num(2),
          text("outer"), flag(true)}},
        {"BevelFilter",
         &S::bevel_filter,
         {num(2), num(135), num(0xFF0000), num(1), num(0), num(1), num(2), num(8), num(3), num(1),
          text("full"), flag(false)}},
        {"BevelFilter",
         &S::bevel_filter,
         {num(1), num(90), num(0xABCDEF), num(0.5), num(0x10), num(0.1), num(0), num(0), num(200), num(3),
          text("inner"), flag(false)}},
        {"GradientGlowFilter",
         &S::gradient_glow_filter,
         {num(4), num(45), nums({0xFF0000, 0x0000FF}), nums({1, 0.2}), nums({0, 255}), num(4), num(4), num(2),
          num(1), text("outer"), flag(false)}},
        {"GradientBevelFilter",
         &S::gradient_bevel_filter,
         {num(3), num(60), nums({0x00FF00, 0x808080, 0x000001}), nums({0, 1, 0.6}), nums({10, 128, 250}),
          num(6), num(2), num(1.25), num(2), text("inner"), flag(true)}},
        {"ConvolutionFilter",
         &S::convolution_filter,
         {num(3), num(3), nums({1, 2, 3, 4, 5, 6, 7, 8, 9.5}), num(9), num(0.5), flag(false), flag(true),
          num(0x102030), num(0.5)}},
        {"ConvolutionFilter",
         &S::convolution_filter,
         {num(2), num(1), nums({-1, 1}), num(1), num(0), flag(true)}},
        {"DisplacementMapFilter",
         &S::displacement_map_filter,
         {null(), point(3, -2), num(1), num(2), num(1.5), num(-2.5), text("clamp"), num(0x808080), num(0.5)}},
        {"DisplacementMapFilter",
         &S::displacement_map_filter,
         {null(), point(0, 40), num(4), num(8), num(10), num(0), text("color"), num(0xFF), num(1)}},
    };
    return all;
}

class FilterEngines : public avm1::testing::ClassesFixture {
protected:
    FilterEngines() : avm2_arena_([](gc::Mutation& mc) { return mc.alloc<avm2::testing::TestRoot>(mc); }) {}

    // The render filter of the AVM1 object the expression makes.
    std::optional<render::Filter> through_avm1(const std::string& expression) {
        // The object is handed over through the global variable made, so the name assigned here
        // and the one looked up below must stay the same.
        auto bytes = avm1::testing::compile_js("made = " + expression + ";", 10);
        std::optional<render::Filter> out;
        with_context(10, [&](avm1::Activation& a) {
            auto r = a.run_actions(avm1::testing::slice_of(bytes, 10));
            // ADD_FAILURE records the error and carries on; with no filter to return, the test's
            // ASSERT_TRUE then ends the run.
            if (!r) ADD_FAILURE() << avm1::debug_string(r.error());
            auto v = avm1::obj::get(a, a.global_object(), a.str("made"));
            if (v) out = avm1::bitmap_filter::avm1_to_filter(v->object_or_null(), a.context);
        });
        return out;
    }

    std::optional<render::Filter> through_avm2(const Case& c) {
        std::optional<render::Filter> out;
        avm2_arena_.mutate([&](gc::Mutation& mc, avm2::testing::TestRoot& root) {
            root.avm2->error_builder = &errors_;
            avm2::Activation act = avm2::Activation::from_nothing(*root.avm2, mc);
            // Loaded on first use only: the arena lives as long as the fixture, so later cases of
            // the same test find class_class set and reuse the library.
            if (!root.avm2->class_class) avm2::Avm2::load_player_globals(act);
            std::vector<avm2::Value> args;
            for (const Arg& a : c.args) args.push_back(avm2_value(act, a));
            // The parentheses are needed because a call binds tighter than the .* operator.
            auto made = (act.avm2().classes().*c.avm2_class).construct_with_args(act, args);
            if (!made) {
                ADD_FAILURE() << made.error().to_string(act);
                return;
            }
            auto f = avm2::FilterAvm2Ext::from_avm2_object(act, made->as_object());
            if (!f) ADD_FAILURE() << f.error().to_string(act);
            // Two layers are unwrapped: f itself is empty when the conversion threw, and *f is
            // empty when it succeeded without yielding a filter. The filter is copied out because
            // the AVM2 object is reachable only inside mutate.
            if (f && *f) out = **f;
        });
        return out;
    }

    // Declared before the arena, and so destroyed after it, because the AVM2 root keeps a pointer
    // to this builder.
    avm2::testing::PlainErrorBuilder errors_;
    gc::Arena<avm2::testing::TestRoot> avm2_arena_;
};

TEST_F(FilterEngines, EqualSettingsGiveEqualRenderFilters) {
    for (const Case& c : cases()) {
        const std::string expression = js_expression(c);
        SCOPED_TRACE(expression);
        auto one = through_avm1(expression);
        auto two = through_avm2(c);
        // A missing filter stops the whole loop, as there is nothing to compare, whereas a
        // mismatch below is recorded and the remaining cases still run.
        ASSERT_TRUE(one && two);
        EXPECT_EQ(one->debug_text(), two->debug_text());
    }
}

#else

// Uses the fixture's suite name with plain TEST, which works because only one of the two branches
// is compiled; the suite then shows up as skipped instead of vanishing.
TEST(FilterEngines, NeedsTheGeneratedLibrary) {
    GTEST_SKIP() << "the class library is not generated in this build";
}

#endif

}  // namespace
}  // namespace vindle
