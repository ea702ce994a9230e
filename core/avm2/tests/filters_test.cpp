// Filter objects of the class library to render filters and back: the packed
// numbers of each kind, the refusals and skips, and the round trip through a
// new object made by the class's constructor.

#include <gtest/gtest.h>

#if __has_include("core/avm2/globals/layout.gen.h")
#include "core/avm2/globals/layout.gen.h"
// Both branches define the macro, so the later #if tests a value of 1 or 0. With 0 the fixture,
// helpers and filter tests are left out, since they name slots from the generated header, and one
// skipped test takes their place.
#define VINDLE_FILTER_LIBRARY_BUILT 1
#else
#define VINDLE_FILTER_LIBRARY_BUILT 0
#endif

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/avm2/avm2.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/filters.hpp"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/error_object.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/avm2/tests/stand_in.hpp"

namespace vindle::avm2 {
namespace {

#if VINDLE_FILTER_LIBRARY_BUILT

namespace fl = layout::flash::filters;
using render::FilterKind;

// Serves as the input that has no place in a fixed-point or byte field; the cases below expect it
// to become 0 there.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// GoogleTest builds a new fixture for each test, so each test has its own arena, player and class
// library, and nothing one test allocates or changes is seen by the next.
class FiltersTest : public ::testing::Test {
protected:
    // The root object is allocated inside the arena through the mutation handed to the callback.
    FiltersTest() : arena_([](gc::Mutation& mc) { return mc.alloc<testing::TestRoot>(mc); }) {}

    // Gives a test body a ready activation. All work on objects happens in the callback, while the
    // arena is being mutated. An ASSERT inside it returns from the callback only, not from the
    // test function around it.
    template <class F>
    void run(F&& f) {
        arena_.mutate([&](gc::Mutation& mc, testing::TestRoot& root) {
            // Set before the library loads, so the builder is already in place for errors raised
            // while the library's own scripts run.
            root.avm2->error_builder = &errors_;
            Activation act = Activation::from_nothing(*root.avm2, mc);
            // The class pointer is null until the library is loaded, so a second run in the same
            // test would reuse the loaded classes instead of loading them again.
            if (!root.avm2->class_class) Avm2::load_player_globals(act);
            f(act);
        });
    }

    // Declared before the arena because the player in the arena holds a raw pointer to it. Members
    // are destroyed in reverse order, so the builder outlives the player.
    testing::PlainErrorBuilder errors_;
    gc::Arena<testing::TestRoot> arena_;
};

using ClassPick = ClassObject SystemClasses::*;

Value num(double d) { return Value::number(d); }
Value str(Activation& act, std::string_view s) {
    return Value::string(common::AvmString::new_utf8(act.gc(), s));
}
// An Array of the values; an empty optional is a hole.
Value array(Activation& act, const std::vector<std::optional<Value>>& items) {
    // A hole is pushed as its own kind of entry and still counts toward the length: {1, hole} has
    // length 2. That is different from a short array, and the conversions below treat the two
    // differently.
    ArrayStorage storage;
    for (const auto& v : items) {
        if (v)
            (void)storage.push(*v);
        else
            (void)storage.push_hole();
    }
    return Value::object(array_from_storage(act, std::move(storage)));
}
// Builds a dense array. Numbers such as 0xFF0000 are stored as doubles here, so the conversions
// have to turn them back into integers for colours and ratios.
Value numbers(Activation& act, std::initializer_list<double> items) {
    std::vector<std::optional<Value>> v;
    for (double d : items) v.emplace_back(num(d));
    return array(act, v);
}

// Runs the class's real script constructor, so defaults and argument coercions are those a movie
// would see. A thrown error is recorded as a test failure and an empty Object is returned, which
// the caller can test for.
Object make(Activation& act, ClassPick cls, std::span<const Value> args) {
    // The member pointer picks the class out of the player's own table at run time, which lets a
    // static case table name a class before any player exists.
    auto made = (act.avm2().classes().*cls).construct_with_args(act, args);
    if (!made) ADD_FAILURE() << made.error().to_string(act);
    return made ? made->as_object() : Object();
}

// For conversions that must produce a filter. The result has two layers: the outer one holds an
// error, the inner optional is empty when the filter is skipped. Either outcome is a test failure
// here, so tests that expect one call from_avm2_object directly.
render::Filter convert(Activation& act, Object o) {
    auto f = FilterAvm2Ext::from_avm2_object(act, o);
    if (!f) ADD_FAILURE() << f.error().debug_string();
    if (f && !*f) ADD_FAILURE() << "the filter was skipped";
    // The first star opens the result, the second the optional. The default blur lets the caller
    // go on after a failure; reading it as another kind then reports a wrong kind too.
    return f && *f ? **f : render::Filter::make<FilterKind::BlurFilter>(swf::BlurFilter{});
}

// Gives the numeric id of a thrown script error. An error that is not an error object, or whose
// object carries no error data, yields nullopt, which never equals an expected id and so fails the
// comparison.
std::optional<uint32_t> error_id(const Error& e) {
    if (e.record().form != ErrorRecord::Form::ErrorObject) return std::nullopt;
    auto* o = e.record().object.as<ErrorObjectData>();
    return o ? std::optional<uint32_t>(o->error_id()) : std::nullopt;
}

// ---- object to render filter: the packed numbers ----

struct PackCase {
    // Printed through SCOPED_TRACE when a check fails, so it is the only thing that tells one row
    // from another in the output.
    const char* name;
    ClassPick cls;
    // A function rather than a ready list, because arrays, strings and points must be allocated
    // through a live activation, while the table itself is static and outlives any one arena.
    std::function<std::vector<Value>(Activation&)> args;
    // Receives the converted filter by reference, valid for the length of the call only.
    std::function<void(const render::Filter&)> check;
    // Runs on the made object before the conversion.
    std::function<void(Activation&, Object)> after = nullptr;
    // Allocated without running the constructor (whose script needs natives
    // of other classes), its slots as the allocator leaves them.
    bool bare = false;
};

template <FilterKind K>
const auto& as(const render::Filter& f) {
    // Reads the filter as kind K. The result refers into f, so f has to be a named object that
    // outlives it; a filter returned straight into this call would be gone by the next statement.
    const auto* p = f.get<K>();
    if (!p) ADD_FAILURE() << "wrong kind " << f.debug_text();
    // A reference must be returned even for the wrong kind, so each K has one static default value
    // to refer to. The checks that follow then fail on values instead of reading through null.
    static const std::remove_cvref_t<decltype(*p)> none{};
    return p ? *p : none;
}

// One row for each packing rule. The table is built on the first call and kept; it holds only
// functions and member pointers, no garbage-collected values.
const std::vector<PackCase>& pack_cases() {
    static const std::vector<PackCase> cases = {
        {"blur sizes below 0 are 0, quality clamps to 15", &SystemClasses::blur_filter,
         [](Activation&) {
             // Arguments are blurX, blurY and quality. Sizes are packed as 16.16 fixed point, so 4
             // becomes 4 * 65536 = 262144.
             return std::vector<Value>{num(-5), num(4), Value::integer(20)};
         },
         [](const render::Filter& f) {
             const auto& b = as<FilterKind::BlurFilter>(f);
             EXPECT_EQ(b.blur_x.get(), 0);
             EXPECT_EQ(b.blur_y.get(), 262144);  // 4.0
             EXPECT_EQ(b.flags.num_passes(), 15);
             // The number of passes sits above the three lowest bits of the blur flags: 15 << 3 is
             // 120. In the other kinds checked here it takes the low bits instead.
             EXPECT_EQ(b.flags.bits, 15 << 3);
         }},
        {"blur quality -1 gives no passes, NaN size 0", &SystemClasses::blur_filter,
         [](Activation&) {
             // 4.5 * 65536 is exactly 294912, so no rounding hides in this check. Quality is
             // clamped at its lower end as well: -1 becomes 0, not a large unsigned count.
             return std::vector<Value>{num(NaN), num(4.5), Value::integer(-1)};
         },
         [](const render::Filter& f) {
             const auto& b = as<FilterKind::BlurFilter>(f);
             EXPECT_EQ(b.blur_x.get(), 0);
             EXPECT_EQ(b.blur_y.get(), 294912);
             EXPECT_EQ(b.flags.bits, 0);
         }},
        {"glow alpha 0.5 is the byte 127, strength 300 saturates", &SystemClasses::glow_filter,
         [](Activation&) {
             // Alpha is scaled by 255 and truncated: 0.5 * 255 = 127.5 becomes 127. Strength is
             // 8.8 fixed point in a signed 16-bit field, so 300 * 256 = 76800 stops at 32767.
             return std::vector<Value>{Value::integer(0x123456), num(0.5), num(6), num(6), num(300)};
         },
         [](const render::Filter& f) {
             const auto& g = as<FilterKind::GlowFilter>(f);
             EXPECT_EQ(g.color, (swf::Color{0x12, 0x34, 0x56, 127}));
             EXPECT_EQ(g.strength.get(), 32767);
             // Composite source always, one pass by default.
             EXPECT_EQ(g.flags.bits, 0x20 | 1);
         }},
        {"glow alpha 2 is 255, strength 200 saturates, inner and knockout", &SystemClasses::glow_filter,
         [](Activation&) {
             // 200 * 256 = 51200 would still fit an unsigned 16-bit field, so this row shows that
             // the limit is the signed one.
             return std::vector<Value>{Value::integer(0),
                                       num(2),
                                       num(6),
                                       num(6),
                                       num(200),
                                       Value::integer(3),
                                       Value::boolean(true),
                                       Value::boolean(true)};
         },
         [](const render::Filter& f) {
             const auto& g = as<FilterKind::GlowFilter>(f);
             EXPECT_EQ(g.color.a, 255);
             EXPECT_EQ(g.strength.get(), 32767);
             // Inner is 0x80, knockout 0x40, composite source 0x20, and the low bits hold the 3
             // passes: 0xE3 in all.
             EXPECT_EQ(g.flags.bits, 0x80 | 0x40 | 0x20 | 3);
         }},
        {"glow alpha NaN is 0, strength 1 is 256 and NaN strength 0", &SystemClasses::glow_filter,
         [](Activation&) {
             // NaN alpha must end as 0 rather than pass through a float-to-byte conversion, which
             // C++ leaves undefined for NaN.
             return std::vector<Value>{Value::integer(0), num(NaN), num(6), num(6), num(1)};
         },
         [](const render::Filter& f) {
             const auto& g = as<FilterKind::GlowFilter>(f);
             EXPECT_EQ(g.color.a, 0);
             EXPECT_EQ(g.strength.get(), 256);
         }},
        {"drop shadow: 45 degrees is 51471, blurX 4 is 262144, hideObject drops composite source",
         &SystemClasses::drop_shadow_filter,
         [](Activation&) {
             // Order of arguments: distance, angle, colour, alpha, blurX, blurY, strength,
             // quality, inner, knockout, hideObject. The last two are true, and quality 40 is over
             // the limit of 15.
             return std::vector<Value>{num(-2.5),
                                       num(45),
                                       Value::integer(0xFF00FF),
                                       num(1),
                                       num(4),
                                       num(0.5),
                                       num(NaN),
                                       Value::integer(40),
                                       Value::boolean(false),
                                       Value::boolean(true),
                                       Value::boolean(true)};
         },
         [](const render::Filter& f) {
             const auto& d = as<FilterKind::DropShadowFilter>(f);
             // Degrees become radians in 16.16: 45 degrees is 0.785398, times 65536 is 51471.85,
             // truncated to 51471.
             EXPECT_EQ(d.angle.get(), 51471);
             EXPECT_EQ(d.blur_x.get(), 262144);
             EXPECT_EQ(d.blur_y.get(), 32768);
             // -2.5 * 65536 = -163840. A negative distance is meaningful, unlike a negative blur
             // size, so the sign has to survive.
             EXPECT_EQ(d.distance.get(), -163840);  // not clamped
             EXPECT_EQ(d.strength.get(), 0);
             EXPECT_EQ(d.color, (swf::Color{255, 0, 255, 255}));
             // Only knockout (0x40) and 15 passes remain. Composite source, 0x20, is the inverse
             // of hideObject, so it is missing here and present in the next row, where hideObject
             // keeps its default.
             EXPECT_EQ(d.flags.bits, 0x40 | 15);
         }},
        {"drop shadow angle is not clamped and saturates in 16.16", &SystemClasses::drop_shadow_filter,
         [](Activation&) {
             // 1e12 * 65536 is far beyond 32 bits and must stop at the largest int32 rather than
             // wrap.
             return std::vector<Value>{num(1e12), num(-720)};
         },
         [](const render::Filter& f) {
             const auto& d = as<FilterKind::DropShadowFilter>(f);
             EXPECT_EQ(d.distance.get(), std::numeric_limits<int32_t>::max());
             // -4 pi * 65536 is about -823549.66. Rounding down would give -823550, so this value
             // tells truncation from floor.
             EXPECT_EQ(d.angle.get(), -823549);  // -4 pi, truncated toward zero
             EXPECT_EQ(d.flags.bits, 0x20 | 1);
         }},
        {"convolution: a 3x3 matrix of four entries gets five zeros", &SystemClasses::convolution_filter,
         [](Activation& act) {
             // The matrix has four entries for 3 * 3 = 9 places. Preserve alpha is false and clamp
             // is true, which are bits 0x01 and 0x02 of the flags.
             return std::vector<Value>{num(3),
                                       num(3),
                                       numbers(act, {1, 2, 3, 4.1}),
                                       num(2),
                                       num(0.25),
                                       Value::boolean(false),
                                       Value::boolean(true),
                                       Value::integer(0xABCDEF),
                                       num(0.5)};
         },
         [](const render::Filter& f) {
             const auto& c = as<FilterKind::ConvolutionFilter>(f);
             EXPECT_EQ(c.num_matrix_cols, 3);
             EXPECT_EQ(c.num_matrix_rows, 3);
             // Entries are narrowed to float, hence 4.1f: the double 4.1 would not compare equal.
             // Places past the end of the array are filled with 0.
             EXPECT_EQ(c.matrix, (std::vector<float>{1, 2, 3, 4.1f, 0, 0, 0, 0, 0}));
             EXPECT_EQ(c.divisor, 2.0f);
             EXPECT_EQ(c.bias, 0.25f);
             EXPECT_EQ(c.default_color, (swf::Color{0xAB, 0xCD, 0xEF, 127}));
             EXPECT_EQ(c.flags.bits, 0x02);
         }},
        {"convolution: matrixX 300 is capped at 255 columns, surplus entries dropped",
         &SystemClasses::convolution_filter,
         [](Activation& act) {
             // The matrix is sized from the capped column count, 255 * 1 entries, so the two given
             // values come first and 253 zeros follow.
             return std::vector<Value>{num(300), num(1), numbers(act, {1, 2})};
         },
         [](const render::Filter& f) {
             const auto& c = as<FilterKind::ConvolutionFilter>(f);
             EXPECT_EQ(c.num_matrix_cols, 255);
             EXPECT_EQ(c.num_matrix_rows, 1);
             // ASSERT rather than EXPECT: the lines below index the vector up to 254 and must not
             // run on a shorter one.
             ASSERT_EQ(c.matrix.size(), 255u);
             EXPECT_EQ(c.matrix[1], 2.0f);
             EXPECT_EQ(c.matrix[254], 0.0f);
             EXPECT_EQ(c.flags.bits, 0x03);  // the defaults: clamp and preserve alpha
         }},
        {"convolution: a negative matrixX asks for no 2^32 entries", &SystemClasses::convolution_filter,
         [](Activation& act) {
             // Both sides are read as 255, so the matrix has 255 * 255 = 65025 entries. The size
             // has to come from these bounded counts, not from -1 taken as a 32-bit unsigned
             // number.
             return std::vector<Value>{num(-1), num(-1), numbers(act, {5, 6, 7})};
         },
         [](const render::Filter& f) {
             const auto& c = as<FilterKind::ConvolutionFilter>(f);
             EXPECT_EQ(c.num_matrix_cols, 255);
             EXPECT_EQ(c.num_matrix_rows, 255);
             ASSERT_EQ(c.matrix.size(), 255u * 255u);
             EXPECT_EQ(c.matrix[2], 7.0f);
         }},
        {"convolution: a hole reads as NaN, no matrix gives zeros", &SystemClasses::convolution_filter,
         [](Activation& act) {
             // The second entry is a hole inside the array's length. It is read as undefined and
             // becomes NaN, whereas a place past the end, as in the 3x3 case above, becomes 0.
             return std::vector<Value>{num(2), num(1), array(act, {num(1), std::nullopt})};
         },
         [](const render::Filter& f) {
             const auto& c = as<FilterKind::ConvolutionFilter>(f);
             ASSERT_EQ(c.matrix.size(), 2u);
             EXPECT_EQ(c.matrix[0], 1.0f);
             EXPECT_TRUE(std::isnan(c.matrix[1]));
         }},
        {"color matrix of 25 entries uses the first 20, a hole gives 0", &SystemClasses::color_matrix_filter,
         [](Activation&) { return std::vector<Value>{}; },
         [](const render::Filter& f) {
             const auto& m = as<FilterKind::ColorMatrixFilter>(f);
             // Each entry was stored as its index plus 0.1, so a value shows which index it came
             // from.
             EXPECT_EQ(m.matrix[0], 0.1f);
             // A hole is 0 in this kind, while the convolution matrix above turns one into NaN.
             // The two conversions must not share one rule for holes.
             EXPECT_EQ(m.matrix[3], 0.0f);
             EXPECT_EQ(m.matrix[19], 19.1f);
         },
         // Stored straight into the private copy the accessors keep.
         [](Activation& act, Object o) {
             // 25 entries for the 20 places of the filter: indices 20 to 24 must be ignored, not
             // written past the end of the fixed array.
             std::vector<std::optional<Value>> items;
             for (int i = 0; i < 25; ++i) items.emplace_back(num(i + 0.1));
             items[3] = std::nullopt;
             // Writes the slot by its index, so no script accessor runs and the over-long array is
             // not reshaped on the way in.
             ASSERT_TRUE(o.set_slot(fl::color_matrix_filter::_matrix.index(), array(act, items), act));
         },
         true},
        {"color matrix whose private copy is null is all zeros", &SystemClasses::color_matrix_filter,
         [](Activation&) { return std::vector<Value>{}; },
         [](const render::Filter& f) {
             // A null matrix is all zeros, not the identity matrix that would leave colours as
             // they are.
             EXPECT_EQ(as<FilterKind::ColorMatrixFilter>(f).matrix, (std::array<float, 20>{}));
         },
         [](Activation& act, Object o) {
             // Null stands in for a matrix that was never set; the conversion has to accept it
             // without raising an error.
             ASSERT_TRUE(o.set_slot(fl::color_matrix_filter::_matrix.index(), Value::null(), act));
         },
         true},
        {"displacement: componentX 257 is 1, mode null is wrap, map point truncated",
         &SystemClasses::displacement_map_filter,
         [](Activation& act) {
             // Truncation is toward zero on both sides: 2.9 becomes 2 and -3.9 becomes -3, not -4.
             const std::array<Value, 2> xy = {num(2.9), num(-3.9)};
             Object point = make(act, &SystemClasses::point, xy);
             // Order of arguments: bitmap, map point, componentX, componentY, scaleX, scaleY,
             // mode, colour, alpha. 257 is 0x101 and only its low byte, 1, is kept.
             return std::vector<Value>{
                 Value::null(), Value::object(point), Value::integer(257),      Value::integer(2), num(1.5),
                 num(-2.25),    Value::null(),        Value::integer(0x808080), num(0.25)};
         },
         [](const render::Filter& f) {
             const auto& d = as<FilterKind::DisplacementMapFilter>(f);
             EXPECT_EQ(d.component_x, 1);
             EXPECT_EQ(d.component_y, 2);
             EXPECT_EQ(d.map_point, (std::pair<int32_t, int32_t>{2, -3}));
             EXPECT_EQ(d.mode, render::DisplacementMapFilterMode::Wrap);
             EXPECT_EQ(d.scale_x, 1.5f);
             EXPECT_EQ(d.scale_y, -2.25f);
             // The colour's alpha is truncated like the others: 0.25 * 255 = 63.75 becomes 63.
             EXPECT_EQ(d.color, (swf::Color{128, 128, 128, 63}));
             EXPECT_FALSE(d.map_bitmap.has_value());
             EXPECT_EQ(d.viewscale_x, 1.0f);
         }},
        {"displacement mode clamp, no map point", &SystemClasses::displacement_map_filter,
         [](Activation& act) {
             // A null map point is allowed and counts as (0, 0).
             return std::vector<Value>{Value::null(), Value::null(), Value::integer(0), Value::integer(0),
                                       num(0),        num(0),        str(act, "clamp")};
         },
         [](const render::Filter& f) {
             const auto& d = as<FilterKind::DisplacementMapFilter>(f);
             EXPECT_EQ(d.mode, render::DisplacementMapFilterMode::Clamp);
             EXPECT_EQ(d.map_point, (std::pair<int32_t, int32_t>{0, 0}));
         }},
        {"gradient: three colours, one alpha, two ratios give two records",
         &SystemClasses::gradient_glow_filter,
         [](Activation& act) {
             // Three colours meet two ratios, so there are two records and the third colour is
             // dropped. The alpha list does not limit the count: it has a single entry here.
             return std::vector<Value>{num(4),
                                       num(45),
                                       numbers(act, {0xFF0000, 0x00FF00, 0x0000FF}),
                                       numbers(act, {0.5}),
                                       numbers(act, {-4, 300}),
                                       num(2),
                                       num(3),
                                       num(1),
                                       Value::integer(2),
                                       str(act, "outer"),
                                       Value::boolean(true)};
         },
         [](const render::Filter& f) {
             const auto& g = as<FilterKind::GradientGlowFilter>(f);
             ASSERT_EQ(g.colors.size(), 2u);
             // Ratio -4 is clamped to 0, and alpha 0.5 becomes 127.
             EXPECT_EQ(g.colors[0], (swf::GradientRecord{0, swf::Color{255, 0, 0, 127}}));
             // Ratio 300 is clamped to 255. No second alpha was given, so this record is fully
             // opaque.
             EXPECT_EQ(g.colors[1], (swf::GradientRecord{255, swf::Color{0, 255, 0, 255}}));
             EXPECT_EQ(g.angle.get(), 51471);
             EXPECT_EQ(g.flags.bits, 0x20 | 0x40 | 2);
         }},
        {"gradient with colours null has no records; bevel type 'inner'",
         &SystemClasses::gradient_bevel_filter,
         [](Activation& act) {
             // Type and quality are left to the constructor's defaults, which show up in the flags
             // as inner (0x80) and one pass.
             return std::vector<Value>{num(4), num(45), Value::null(), numbers(act, {1}), numbers(act, {0})};
         },
         [](const render::Filter& f) {
             const auto& g = as<FilterKind::GradientBevelFilter>(f);
             EXPECT_TRUE(g.colors.empty());
             EXPECT_EQ(g.flags.bits, 0x80 | 0x20 | 1);
         }},
        {"gradient: holes give colour 0, alpha 0 and ratio 0", &SystemClasses::gradient_bevel_filter,
         [](Activation& act) {
             // The alpha array holds one hole and nothing more. The first record reads the hole as
             // 0; the second lies past the end and is opaque, 255.
             return std::vector<Value>{num(4),
                                       num(45),
                                       array(act, {std::nullopt, num(0x10)}),
                                       array(act, {std::nullopt}),
                                       array(act, {std::nullopt, num(7)}),
                                       num(4),
                                       num(4),
                                       num(1),
                                       Value::integer(1),
                                       str(act, "full")};
         },
         [](const render::Filter& f) {
             const auto& g = as<FilterKind::GradientBevelFilter>(f);
             ASSERT_EQ(g.colors.size(), 2u);
             EXPECT_EQ(g.colors[0], (swf::GradientRecord{0, swf::Color{0, 0, 0, 0}}));
             EXPECT_EQ(g.colors[1], (swf::GradientRecord{7, swf::Color{0, 0, 0x10, 255}}));
             // "full" sets 0x10, here next to composite source 0x20 and one pass.
             EXPECT_EQ(g.flags.bits, 0x20 | 0x10 | 1);
         }},
    };
    return cases;
}

// Takes each row through the same path: build the arguments, make the object, apply the optional
// hook, convert, check. All rows share one player, but each has its own object.
TEST_F(FiltersTest, ObjectsPackTheirSettingsIntoTheRenderFilter) {
    run([](Activation& act) {
        for (const PackCase& c : pack_cases()) {
            SCOPED_TRACE(c.name);
            std::vector<Value> args = c.args(act);
            Object o;
            if (c.bare) {
                ClassObject cls = act.avm2().classes().*c.cls;
                // The class's allocator makes the object with its slots but runs no script. The
                // arguments are not used on this path; the hook below sets the slot the conversion
                // reads.
                o = cls->inner_class_definition()->allocator(act, cls).value();
            } else {
                o = make(act, c.cls, args);
            }
            // make() has already recorded the failure, so the row is left and the remaining rows
            // still run.
            if (!o) continue;
            // Has to come after construction, which would overwrite the slot, and before the
            // conversion, which reads it.
            if (c.after) c.after(act, o);
            c.check(convert(act, o));
        }
    });
}

// The type string is not kept in the render filter; it survives only as flag bits. Any text other
// than exactly "inner" or "outer" counts as full.
TEST_F(FiltersTest, BevelTypesChooseTheFlags) {
    struct Case {
        const char* type;
        bool knockout;
        uint8_t flags;
    };
    // The low bits hold quality 2 and 0x20 is set in each row. Inner adds 0x80, full adds 0x10,
    // knockout adds 0x40, so the empty type with knockout is 0x40 | 0x20 | 0x10 | 2 = 0x72.
    // "Inner" with a capital is full, as the match is case-sensitive.
    constexpr Case CASES[] = {
        {"inner", false, 0xA0 | 2}, {"outer", false, 0x20 | 2}, {"full", false, 0x30 | 2},
        {"Inner", false, 0x30 | 2}, {"", true, 0x70 | 2},       {"outer", true, 0x60 | 2},
    };
    run([&](Activation& act) {
        for (const Case& c : CASES) {
            SCOPED_TRACE(c.type);
            const std::array<Value, 12> args = {num(4),
                                                num(45),
                                                Value::integer(0xFFFFFF),
                                                num(1),
                                                Value::integer(0),
                                                num(0.5),
                                                num(4),
                                                num(4),
                                                num(1),
                                                Value::integer(2),
                                                str(act, c.type),
                                                Value::boolean(c.knockout)};
            Object o = make(act, &SystemClasses::bevel_filter, args);
            // Kept in a named variable because the reference on the next line points into it.
            render::Filter converted = convert(act, o);
            const auto& b = as<FilterKind::BevelFilter>(converted);
            EXPECT_EQ(b.flags.bits, c.flags);
            EXPECT_EQ(b.highlight_color, (swf::Color{255, 255, 255, 255}));
            EXPECT_EQ(b.shadow_color, (swf::Color{0, 0, 0, 127}));
        }
    });
}

// A null mode means wrap, but a string has to match exactly: capitals, an empty string and a
// trailing space are each refused. The constructor accepts them, and the error appears only when
// the object is converted.
TEST_F(FiltersTest, AnUnknownDisplacementModeIsError2008) {
    run([](Activation& act) {
        for (const char* mode : {"WRAP", "", "wrap "}) {
            SCOPED_TRACE(mode);
            const std::array<Value, 7> args = {Value::null(),     Value::null(), Value::integer(0),
                                               Value::integer(0), num(0),        num(0),
                                               str(act, mode)};
            Object o = make(act, &SystemClasses::displacement_map_filter, args);
            auto f = FilterAvm2Ext::from_avm2_object(act, o);
            // Stops here if the conversion succeeded, because error() may be read only when there
            // is no value.
            ASSERT_FALSE(f.has_value());
            EXPECT_EQ(error_id(f.error()), std::optional<uint32_t>(2008));
        }
    });
}

// Skipping is a success with an empty optional, not an error, so a list of filters can leave this
// one out. convert() is not used because it treats a skip as a failure.
TEST_F(FiltersTest, AShaderFilterWithoutAShaderIsSkipped) {
    run([](Activation& act) {
        Object o = make(act, &SystemClasses::shader_filter, {});
        auto f = FilterAvm2Ext::from_avm2_object(act, o);
        ASSERT_TRUE(f.has_value()) << f.error().debug_string();
        EXPECT_FALSE(f->has_value());
    });
}

// Sparse arrays may claim billions of elements: the conversion reads no more
// than the filter can hold, and ends promptly.
TEST_F(FiltersTest, HugeSparseArraysConvertWithoutReadingEveryIndex) {
    run([](Activation& act) {
        auto sparse = [&](double first, double last) {
            ArrayStorage storage;
            (void)storage.push(num(first));
            // One element at 0 and one at 4000000000 give a length of 4000000001 with holes
            // between. The index is still below the Array limit of 2^32 - 1.
            EXPECT_TRUE(storage.set(4000000000u, num(last)).has_value());
            return Value::object(array_from_storage(act, std::move(storage)));
        };
        // A 2 by 1 matrix needs only indices 0 and 1, so the value 8 at the far end must never be
        // looked for.
        const std::array<Value, 3> conv_args = {num(2), num(1), sparse(7, 8)};
        Object conv = make(act, &SystemClasses::convolution_filter, conv_args);
        render::Filter f = convert(act, conv);
        const auto& c = as<FilterKind::ConvolutionFilter>(f);
        ASSERT_EQ(c.matrix.size(), 2u);
        EXPECT_EQ(c.matrix[0], 7.0f);
        EXPECT_TRUE(std::isnan(c.matrix[1]));  // a hole reads as undefined

        // Colours and ratios both claim four billion entries, so the shorter of the two lists is
        // no help here and the conversion needs a limit of its own.
        const std::array<Value, 5> gradient_args = {num(4), num(45), sparse(0xFF, 1), numbers(act, {1}),
                                                    sparse(9, 1)};
        Object gradient = make(act, &SystemClasses::gradient_glow_filter, gradient_args);
        render::Filter g = convert(act, gradient);
        const auto& records = as<FilterKind::GradientGlowFilter>(g).colors;
        ASSERT_FALSE(records.empty());
        // An upper bound and not an exact count, so a lower limit in the conversion would also
        // pass. What matters is that the count stays far below the claimed length.
        EXPECT_LE(records.size(), size_t{1} << 16);
        EXPECT_EQ(records[0], (swf::GradientRecord{9, swf::Color{0, 0, 0xFF, 255}}));
        // Index 1 is a hole in both sparse arrays, hence colour 0 and ratio 0, and lies past the
        // end of the alpha array, hence alpha 255.
        EXPECT_EQ(records[1], (swf::GradientRecord{0, swf::Color{0, 0, 0, 255}}));
    });
}

// ---- render filter to object and back ----

// Render filters compare by their fields; the debug text lists every one.
bool same(const render::Filter& a, const render::Filter& b) {
    // The EXPECT prints both texts on a mismatch. The returned bool lets the caller's EXPECT_TRUE
    // add the line that made the comparison.
    EXPECT_EQ(a.debug_text(), b.debug_text());
    return a.debug_text() == b.debug_text();
}

// A non-null shader for the filter below. Asking for its parsed form aborts the program, so the
// round trip has to manage without parsing.
struct TestShader : render::PixelBenderShaderImpl {
    std::string debug_text() const override { return "TestShader"; }
    const render::PixelBenderShader& parsed_shader() const override { std::abort(); }
};

// Reads a slot directly by its layout index, without a script getter, so private slots such as
// _colors can be checked as well.
Value slot(Object o, layout::SlotId id) { return o.get_slot(id.index()); }

// Converts object to filter, filter to a new object, and in most blocks back to a filter. The
// first step may lose precision or clamp, but the second filter must equal the first: once packed,
// a value may not drift.
TEST_F(FiltersTest, RenderFiltersComeBackAsNewObjectsWithTheConstructorsConversions) {
    run([](Activation& act) {
        // Glow: strength 300 comes back as the 8.8 limit, alpha as the byte / 255.
        {
            const std::array<Value, 5> args = {Value::integer(0x00FF00), num(0.5), num(4.5), num(2),
                                               num(300)};
            Object glow = make(act, &SystemClasses::glow_filter, args);
            render::Filter f = convert(act, glow);
            auto back = FilterAvm2Ext::as_avm2_object(act, f);
            ASSERT_TRUE(back.has_value()) << back.error().debug_string();
            // The new object must not be the one the filter came from; changing it later may not
            // touch the original.
            EXPECT_FALSE(*back == glow);
            EXPECT_TRUE(back->is_of_type(*act.avm2().classes().glow_filter->inner_class_definition()));
            // The packed limit 32767 divided by 256 is 127.99609375, so the original 300 is gone
            // for good.
            EXPECT_EQ(slot(*back, fl::glow_filter::strength), num(127.99609375));
            EXPECT_EQ(slot(*back, fl::glow_filter::alpha), num(127.0 / 255.0));
            EXPECT_EQ(slot(*back, fl::glow_filter::blur_x), num(4.5));
            // Coerced to a number first, so the check does not depend on which numeric form the
            // slot holds. The fallback -1 cannot match a real colour.
            EXPECT_EQ(slot(*back, fl::glow_filter::color).coerce_to_number(act).value_or(-1), 0x00FF00);
            EXPECT_TRUE(same(convert(act, *back), f));
        }
        // Blur 4.5 with quality 2 reads back as set.
        {
            // 4.5 and 3 are exact in 16.16 fixed point, so they can be compared for equality after
            // the trip.
            const std::array<Value, 3> args = {num(4.5), num(3), Value::integer(2)};
            render::Filter f = convert(act, make(act, &SystemClasses::blur_filter, args));
            Object back = FilterAvm2Ext::as_avm2_object(act, f).value();
            EXPECT_EQ(slot(back, fl::blur_filter::blur_x), num(4.5));
            EXPECT_EQ(slot(back, fl::blur_filter::blur_y), num(3));
            EXPECT_EQ(slot(back, fl::blur_filter::quality).coerce_to_number(act).value_or(-1), 2);
        }
        // Drop shadow: hideObject true survives, quality 20 is 15, the angle in degrees.
        {
            // Inner and hideObject are true and knockout is false, so a mix-up between the three
            // booleans would show.
            const std::array<Value, 11> args = {num(4),
                                                num(45),
                                                Value::integer(0),
                                                num(1),
                                                num(4),
                                                num(4),
                                                num(1),
                                                Value::integer(20),
                                                Value::boolean(true),
                                                Value::boolean(false),
                                                Value::boolean(true)};
            render::Filter f = convert(act, make(act, &SystemClasses::drop_shadow_filter, args));
            Object back = FilterAvm2Ext::as_avm2_object(act, f).value();
            EXPECT_EQ(slot(back, fl::drop_shadow_filter::hide_object), Value::boolean(true));
            EXPECT_EQ(slot(back, fl::drop_shadow_filter::inner), Value::boolean(true));
            EXPECT_EQ(slot(back, fl::drop_shadow_filter::quality).coerce_to_number(act).value_or(-1), 15);
            // The angle returns as about 44.99925 degrees, not 45, because the packing dropped a
            // fraction. Converting it again must still give 51471, which the next line covers.
            EXPECT_EQ(slot(back, fl::drop_shadow_filter::angle), num(51471 / 65536.0 * 57.29577951308232));
            EXPECT_TRUE(same(convert(act, back), f));
        }
        // Bevel: "outer" stays "outer", any other text than inner and outer is "full".
        for (auto [given, read] :
             {std::pair{"outer", "outer"}, std::pair{"inner", "inner"}, std::pair{"sideways", "full"}}) {
            SCOPED_TRACE(given);
            // Knockout is left out, so only the type text varies between the three passes.
            std::array<Value, 11> args = {
                num(4), num(45), Value::integer(1), num(1),         Value::integer(2), num(1), num(4),
                num(4), num(1),  Value::integer(1), str(act, given)};
            render::Filter f = convert(act, make(act, &SystemClasses::bevel_filter, args));
            Object back = FilterAvm2Ext::as_avm2_object(act, f).value();
            // The text is rebuilt from the flag bits, which is why "sideways" returns as "full"
            // and not as it was given.
            EXPECT_EQ(slot(back, fl::bevel_filter::type).to_display(), read);
            EXPECT_TRUE(same(convert(act, back), f));
        }
    });
}

TEST_F(FiltersTest, DisplacementAndGradientFiltersComeBackWithTheirLists) {
    run([](Activation& act) {
        {
            // 7.5 is truncated to 7 when the filter is made, so the returned point differs in
            // value as well as in identity.
            const std::array<Value, 2> xy = {num(7.5), num(-1)};
            Object point = make(act, &SystemClasses::point, xy);
            const std::array<Value, 9> args = {Value::null(),
                                               Value::object(point),
                                               Value::integer(1),
                                               Value::integer(4),
                                               num(2),
                                               num(3),
                                               str(act, "ignore"),
                                               Value::integer(0xFF),
                                               num(1)};
            render::Filter f = convert(act, make(act, &SystemClasses::displacement_map_filter, args));
            Object back = FilterAvm2Ext::as_avm2_object(act, f).value();
            EXPECT_TRUE(slot(back, fl::displacement_map_filter::map_bitmap).is_null());
            Object p = slot(back, fl::displacement_map_filter::map_point).as_object();
            // Checked before the slots of the point are read below.
            ASSERT_TRUE(p);
            EXPECT_FALSE(p == point);
            EXPECT_EQ(slot(p, layout::flash::geom::point::x), num(7));
            EXPECT_EQ(slot(back, fl::displacement_map_filter::mode).to_display(), "ignore");
            EXPECT_TRUE(same(convert(act, back), f));
        }
        {
            // Made with the constructor's defaults, so the filter has no gradient records.
            Object made = make(act, &SystemClasses::gradient_bevel_filter, {});
            render::Filter f = convert(act, made);
            Object back = FilterAvm2Ext::as_avm2_object(act, f).value();
            for (layout::SlotId id : {fl::gradient_bevel_filter::_colors, fl::gradient_bevel_filter::_alphas,
                                      fl::gradient_bevel_filter::_ratios}) {
                Object a = slot(back, id).as_object();
                ASSERT_TRUE(a && a.as<ArrayObjectData>());
                // With no records the lists come back as real arrays of length 0, not as null, so
                // a script can use them without a null check.
                EXPECT_EQ(a.as<ArrayObjectData>()->storage()->length(), 0u);
            }
        }
        {
            // 0.2 * 255 is 51, so this alpha survives the byte form: it returns as 51 / 255.
            const std::array<Value, 5> args = {num(4), num(30), numbers(act, {0x102030, 0x405060}),
                                               numbers(act, {0.2, 1}), numbers(act, {10, 250})};
            render::Filter f = convert(act, make(act, &SystemClasses::gradient_glow_filter, args));
            Object back = FilterAvm2Ext::as_avm2_object(act, f).value();
            EXPECT_TRUE(
                back.is_of_type(*act.avm2().classes().gradient_glow_filter->inner_class_definition()));
            // Covers the split of each record into three parallel lists: colours, alphas and
            // ratios must stay in step for the filters to match.
            EXPECT_TRUE(same(convert(act, back), f));
            Object alphas = slot(back, fl::gradient_glow_filter::_alphas).as_object();
            EXPECT_EQ(alphas.as<ArrayObjectData>()->storage()->get(0), num(51 / 255.0));
        }
    });
}

TEST_F(FiltersTest, ConvolutionAndColorMatrixRoundTrip) {
    run([](Activation& act) {
        // The matrix entries are exact in float, so narrowing them loses nothing and the two
        // filters can be compared by their text.
        const std::array<Value, 9> conv_args = {num(2),
                                                num(2),
                                                numbers(act, {1, -1, 0.5, 2}),
                                                num(3),
                                                num(-1),
                                                Value::boolean(false),
                                                Value::boolean(true),
                                                Value::integer(0x010203),
                                                num(1)};
        render::Filter conv = convert(act, make(act, &SystemClasses::convolution_filter, conv_args));
        Object back = FilterAvm2Ext::as_avm2_object(act, conv).value();
        EXPECT_EQ(slot(back, fl::convolution_filter::matrix_x), num(2));
        EXPECT_EQ(slot(back, fl::convolution_filter::preserve_alpha), Value::boolean(false));
        EXPECT_TRUE(same(convert(act, back), conv));

        // ColorMatrixFilter's constructor copies its matrix with Array's concat.
        const std::array<Value, 1> probe = {numbers(act, {1})};
        // A trial construction with a short matrix. If it throws, the rest is skipped instead of
        // failed; the convolution checks above have already run by then.
        if (!act.avm2().classes().color_matrix_filter.construct_with_args(act, probe))
            GTEST_SKIP() << "Array.concat is not built yet";
        // Exactly 20 entries, each exact in float, and all different, so a swapped or lost entry
        // would change the text.
        const std::array<Value, 1> cm_args = {
            numbers(act, {0.5, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19.25})};
        render::Filter cm = convert(act, make(act, &SystemClasses::color_matrix_filter, cm_args));
        Object cm_back = FilterAvm2Ext::as_avm2_object(act, cm).value();
        EXPECT_TRUE(same(convert(act, cm_back), cm));
    });
}

// A shader filter must hand back the very Shader object it was made from. The wrapper holds that
// object through a stashed root, so the render side can carry it without knowing its type.
TEST_F(FiltersTest, AShaderFilterKeepsItsShaderThroughTheWrapper) {
    run([](Activation& act) {
        Namespace ns = Namespace::package(act.gc(), act.strings().intern_static("flash.display"),
                                          ApiVersion::VM_INTERNAL);
        // Shader is looked up by its qualified name in the library's domain, with the internal API
        // version so that version limits do not hide it.
        auto shader_class = Domain::get_defined_value(act, act.avm2().playerglobals_domain,
                                                      QName(ns, act.strings().intern_static("Shader")));
        // Fails if the name was not found and also if it names something other than an object; the
        // next line relies on both.
        ASSERT_TRUE(shader_class && shader_class->is_object());
        auto shader = ClassObject::from_object(shader_class->as_object())->construct_with_args(act, {});
        ASSERT_TRUE(shader.has_value()) << shader.error().debug_string();
        Object shader_object = shader->as_object();

        // Stashing gives a handle that roots the object, so the wrapper keeps the Shader alive on
        // its own.
        auto wrapper = std::make_unique<ObjectWrapper>(act.gc().stash(shader_object.gc_object()));
        auto copy = wrapper->clone_box();
        // Equality is by the object held, not by the wrapper's address: the clone is another
        // wrapper around the same Shader.
        EXPECT_TRUE(wrapper->equals(*copy));
        ObjectWrapper other(act.gc().stash(make(act, &SystemClasses::point, {}).gc_object()));
        EXPECT_FALSE(wrapper->equals(other));
        // rfind with position 0 can only match at the start, so this tests the prefix and leaves
        // the rest of the text open.
        EXPECT_EQ(wrapper->debug_text().rfind("ObjectWrapper { root: ", 0), 0u);

        // The wrapper is moved into the filter and is null afterwards, so the checks on it have to
        // come first.
        render::Filter f = render::Filter::make<FilterKind::ShaderFilter>(
            1, 2, 3, 4, std::move(wrapper), render::PixelBenderShaderHandle::make<TestShader>(),
            std::vector<render::PixelBenderShaderArgument>{});
        // The filter owns its wrapper through a unique pointer, yet copying it must work and leave
        // both copies reading the same.
        render::Filter copied = f;
        EXPECT_TRUE(same(copied, f));
        Object back = FilterAvm2Ext::as_avm2_object(act, f).value();
        // Compares identity: the slot holds the original Shader object, not a new one of the same
        // class.
        EXPECT_TRUE(slot(back, fl::shader_filter::_shader) == Value::object(shader_object));
        // The bottom extension reads 0 although the filter was built with the nonzero numbers 1 to
        // 4: they are not carried into the new object.
        EXPECT_EQ(slot(back, fl::shader_filter::_bottom_extension).coerce_to_number(act).value_or(-1), 0);
    });
}

#else

// Keeps the suite visible in the test report as skipped. It can use the name FiltersTest because
// the fixture of that name is not compiled in this branch.
TEST(FiltersTest, NeedsTheGeneratedLibrary) {
    GTEST_SKIP() << "the class library is not generated in this build";
}

#endif

}  // namespace
}  // namespace vindle::avm2
