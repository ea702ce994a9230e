// The matrix conversions, the filter payloads and their conversions, and the
// BitmapData class: tables of script programs and of numbers computed by the
// models beside this file (numpy float32, Python fractions).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>

#include "core/avm1/globals/display/bitmap_data.hpp"
#include "core/avm1/globals/display/bitmap_filter.hpp"
#include "core/avm1/globals/display/color_transform.hpp"
#include "core/avm1/globals/display/matrix_conv.hpp"
#include "core/avm1/tests/classes_test_util.hpp"
#include "core/avm1/tests/tree_test_util.hpp"
#include "core/bitmap/operations.hpp"
#include "core/bitmap/turbulence.hpp"

namespace vindle::avm1::testing {
namespace {

// Compares bit patterns because == calls 0.0 and -0.0 equal, and the tables tell them apart. Two
// NaNs match whatever their payload bits are, since == would reject them.
bool same_bits(float x, float y) {
    return std::bit_cast<uint32_t>(x) == std::bit_cast<uint32_t>(y) || (std::isnan(x) && std::isnan(y));
}

// ---- matrices (rows printed by matrix_conv_model.py) ----

struct BoxRow {
    // Width, height, rotation in radians, x and y, in the order gradient_box takes them; the
    // offsets are in pixels while tx and ty are twips.
    double in[5];
    float a, b, c, d;
    int32_t tx, ty;
};
// First row: a = 100 / 1638.4 = 0.06103515625, d = 50 / 1638.4, and tx = (10 + 100 / 2) * 20 =
// 1200. The offset and the half size turn into twips separately, each cut towards zero and clamped
// to 32 bits, and then added with wraparound. In the row with width 1e10 both parts of tx clamp to
// 2147483647, and their sum wraps to -2.
const BoxRow BOXES[] = {
    {{100.0, 50.0, 0.0, 10.0, 20.0},
     0x1.f400000000000p-5f,
     0x0.0p+0f,
     -0x0.0p+0f,
     0x1.f400000000000p-6f,
     1200,
     900},
    {{200.0, 100.0, 0.7853981633974483, 0.0, 0.0},
     0x1.618daa0000000p-4f,
     0x1.618daa0000000p-5f,
     -0x1.618daa0000000p-4f,
     0x1.618daa0000000p-5f,
     2000,
     1000},
    {{33.3, 77.7, 1.0, -5.5, 3.25},
     0x1.67d7600000000p-7f,
     0x1.46e9540000000p-5f,
     -0x1.1835b80000000p-6f,
     0x1.a3d09a0000000p-6f,
     222,
     841},
    {{-100.0, 50.0, 3.14159, 0.05, 0.075},
     0x1.f400000000000p-5f,
     0x1.4c4a940000000p-24f,
     0x1.4c4a940000000p-23f,
     -0x1.f400000000000p-6f,
     -999,
     501},
    {{10000000000.0, 1.0, -2.5, 1000000000.0, 0.0},
     -0x1.2a73020000000p+22f,
     -0x1.7f05ac0000000p-12f,
     0x1.bde57e0000000p+21f,
     -0x1.005dae0000000p-11f,
     -2,
     10},
    {{640.0, 480.0, 100.0, -1000000000000.0, 0.001},
     0x1.58ed740000000p-2f,
     -0x1.2fd1c40000000p-3f,
     0x1.9517b00000000p-3f,
     0x1.02b2160000000p-2f,
     -2147477248,
     4800},
    {{0.1, 0.2, 0.3, 0.4, 0.5},
     0x1.e921de0000000p-15f,
     0x1.2e9cda0000000p-15f,
     -0x1.2e9cda0000000p-16f,
     0x1.e921de0000000p-14f,
     9,
     12},
};

// Floats are compared by bits and twips as integers, with no tolerance: arithmetic done in double
// where the model uses float32 would show up as a failure in the last bit.
TEST(MatrixConv, GradientBoxMatchesFloat32Model) {
    for (const BoxRow& r : BOXES) {
        SCOPED_TRACE(::testing::Message() << "box " << r.in[0] << " " << r.in[1] << " " << r.in[2]);
        const render::Matrix m = matrix::gradient_box(r.in[0], r.in[1], r.in[2], r.in[3], r.in[4]);
        EXPECT_TRUE(same_bits(m.a, r.a)) << m.a;
        EXPECT_TRUE(same_bits(m.b, r.b)) << m.b;
        EXPECT_TRUE(same_bits(m.c, r.c)) << m.c;
        EXPECT_TRUE(same_bits(m.d, r.d)) << m.d;
        EXPECT_EQ(m.tx.get(), r.tx);
        EXPECT_EQ(m.ty.get(), r.ty);
    }
}

struct SixRow {
    // The members a, b, c, d, tx and ty, in that order.
    double in[6];
    float a, b, c, d;
    int32_t tx, ty;
};
// The edge rows: 1e40 is too large for a float and becomes infinity, and 1.0000000596046448 lies
// halfway between two floats and rounds to 1. Offsets are multiplied by 20 and cut towards zero,
// so 12.34 gives 246 and -0.025 gives 0. Past 32 bits they clamp, as 107374182.4 does to
// 2147483647, and NaN gives 0.
const SixRow SIX[] = {
    {{1.0, 0.0, 0.0, 1.0, 0.0, 0.0},
     0x1.0000000000000p+0f,
     0x0.0p+0f,
     0x0.0p+0f,
     0x1.0000000000000p+0f,
     0,
     0},
    {{0.1, -0.2, 1e+40, -1e+40, 12.34, -0.025},
     0x1.99999a0000000p-4f,
     -0x1.99999a0000000p-3f,
     INFINITY,
     -INFINITY,
     246,
     0},
    {{3.4028235677973366e+38, 1.0000000596046448, 2.0, 0.5, 107374182.4, -107374182.45},
     INFINITY,
     0x1.0000000000000p+0f,
     0x1.0000000000000p+1f,
     0x1.0000000000000p-1f,
     2147483647,
     -2147483648},
    {{NAN, INFINITY, -0.0, 1e-50, NAN, -INFINITY}, NAN, INFINITY, -0x0.0p+0f, 0x0.0p+0f, 0, -2147483648},
};

// Fixture for tests that mix script and direct C++ calls in one activation. Globals are the
// bridge: the C++ side puts objects in with set_global, the script works on them, and global()
// fetches what it left. Traced lines gather in log.traces until a test clears them.
class DisplayClasses : public ClassesFixture {
protected:
    // Runs `source` in the activation (its trace lines go to log.traces).
    void run_in(Activation& a, const std::vector<uint8_t>& bytes) {
        // An error that leaves the script is added as a trace line, so a test that compares the
        // traces fails on it and doesn't go on with half-made globals.
        auto r = a.run_actions(slice_of(bytes, a.swf_version));
        if (!r) log.traces.push_back("error: " + debug_string(r.error()));
    }
    // A read that fails gives a default Value, whose object_or_null() the callers then check or
    // pass on as a null object.
    Value global(Activation& a, std::string_view name) {
        auto v = obj::get(a, a.global_object(), a.str(name));
        return v ? *v : Value();
    }
    // ASSERT_TRUE needs a function that returns void, and on failure it leaves only this helper,
    // not the test that called it.
    void set_global(Activation& a, std::string_view name, Value v) {
        ASSERT_TRUE(obj::set(a, a.global_object(), a.str(name), v));
    }
};

TEST_F(DisplayClasses, SixNumberFormMatchesFloat32Model) {
    with_context(8, [&](Activation& a) {
        for (const SixRow& r : SIX) {
            // The object has no prototype, so the six members stored below are the only ones the
            // conversion can find.
            Object o = obj::new_without_proto(a.gc());
            const char* names[] = {"a", "b", "c", "d", "tx", "ty"};
            for (int i = 0; i < 6; ++i) obj::set_data(a.gc(), o, a.str(names[i]), Value(r.in[i]), 8);
            auto m = matrix::object_to_matrix(a, o);
            ASSERT_TRUE(m);
            EXPECT_TRUE(same_bits(m->a, r.a)) << m->a;
            EXPECT_TRUE(same_bits(m->b, r.b)) << m->b;
            EXPECT_TRUE(same_bits(m->c, r.c)) << m->c;
            EXPECT_TRUE(same_bits(m->d, r.d)) << m->d;
            EXPECT_EQ(m->tx.get(), r.tx);
            EXPECT_EQ(m->ty.get(), r.ty);
        }
    });
}

TEST_F(DisplayClasses, MatrixObjectsAreReadInOrderAndStopAtAnError) {
    // The getters are added from ty back to a, the reverse of the order expected below, so the
    // trace shows the order in which the converter reads and not the order of definition. The
    // inner function call fixes each name, because the loop variable has moved on by the time a
    // getter runs. In `bad`, tx throws and ty would trace if it were read after that.
    const auto bytes = compile_js(R"(
        var o = {};
        var names = ["ty", "tx", "d", "c", "b", "a"];
        for (var i = 0; i < 6; i++) {
            o.addProperty(names[i], (function (n) { return function () { trace(n); return 2; }; })(names[i]), null);
        }
        ordered = o;
        var bad = {a: 1, b: 0, c: 0, d: 1};
        bad.addProperty("tx", function () { throw "stop"; }, null);
        bad.addProperty("ty", function () { trace("ty read"); return 0; }, null);
        bad = bad;
        box = {matrixType: "box", w: 100, h: 50, r: 0, x: 10, y: 20};
        capital = {matrixType: "Box", w: 100, h: 50, r: 0, x: 10, y: 20, a: 3, b: 0, c: 0, d: 4, tx: 1, ty: 2};
        missing = {a: 2};
    )",
                                  8);
    with_context(8, [&](Activation& a) {
        run_in(a, bytes);
        // The definitions alone trace nothing; an entry here would be a getter run too early or an
        // error from run_in.
        ASSERT_EQ(joined(log.traces), "");
        auto m = matrix::object_to_matrix(a, global(a, "ordered").object_or_null());
        ASSERT_TRUE(m);
        EXPECT_EQ(joined(log.traces), "a|b|c|d|tx|ty");
        EXPECT_EQ(m->a, 2.0f);
        // The getter returns 2 pixels, which is 40 twips, while the factors a to d are taken as
        // they are.
        EXPECT_EQ(m->tx.get(), 40);
        // Cleared so that the next check sees only what the failing conversion reads.
        log.traces.clear();
        // The exception from tx makes the whole conversion fail. The empty trace that follows
        // shows that ty was not read afterwards.
        EXPECT_FALSE(matrix::object_to_matrix(a, global(a, "bad").object_or_null()));
        EXPECT_EQ(joined(log.traces), "");
        // The matrixType "box" selects the members w, h, r, x and y. The numbers are those of the
        // first row of the box table: 1200 is (10 + 50) * 20.
        auto box = matrix::gradient_object_to_matrix(a, global(a, "box").object_or_null());
        ASSERT_TRUE(box);
        EXPECT_EQ(box->a, 0.06103515625f);
        EXPECT_EQ(box->d, 0.030517578125f);
        // With r = 0 the sine is zero and c is its negation, so c is -0.0; an equality check with
        // 0 would not notice a lost sign.
        EXPECT_TRUE(std::signbit(box->c));
        EXPECT_EQ(box->tx.get(), 1200);
        EXPECT_EQ(box->ty.get(), 900);
        // The comparison with "box" respects case. "Box" falls back to the six numbers, so tx is 1
        // * 20 = 20 and not the 1200 that the box members would give.
        auto capital = matrix::gradient_object_to_matrix(a, global(a, "capital").object_or_null());
        ASSERT_TRUE(capital);
        EXPECT_EQ(capital->a, 3.0f);
        EXPECT_EQ(capital->d, 4.0f);
        EXPECT_EQ(capital->tx.get(), 20);
        // Missing members read as undefined: NaN floats and zero twips.
        auto missing = matrix::gradient_object_to_matrix(a, global(a, "missing").object_or_null());
        ASSERT_TRUE(missing);
        EXPECT_EQ(missing->a, 2.0f);
        EXPECT_TRUE(std::isnan(missing->d));
        EXPECT_EQ(missing->ty.get(), 0);
    });
}

// ---- filter numbers (rows printed by filter_numbers_model.py) ----

struct FixedRow {
    // The script's number, the raw 16.16 integer it is stored as, and the number a script reads
    // back.
    double value;
    int32_t raw;
    double back;
};
// The raw value is the number times 65536, cut towards zero: 8.5 gives 557056, and -0.1 gives
// -6553.6, stored as -6553 and read back as -0.0999908447265625. Values outside the signed 32-bit
// range clamp to its ends and NaN becomes 0.
const FixedRow SIXTEEN[] = {
    {8.5, 557056, 8.5},
    {0.3333333333333333, 21845, 0.3333282470703125},
    {-0.1, -6553, -0.0999908447265625},
    {0.0, 0, 0.0},
    {-0.0, 0, 0.0},
    {1e-06, 0, 0.0},
    {-1e-06, 0, 0.0},
    {32767.999999, 2147483647, 32767.99998474121},
    {32768.0, 2147483647, 32767.99998474121},
    {-32768.0, -2147483648, -32768.0},
    {-32768.00001, -2147483648, -32768.0},
    {1e+20, 2147483647, 32767.99998474121},
    {-1e+20, -2147483648, -32768.0},
    {255.0, 16711680, 255.0},
    {4.0, 262144, 4.0},
    {5.5e-05, 3, 4.57763671875e-05},
    {NAN, 0, 0.0},
};

TEST(FilterNumbers, SixteenSixteenAgainstFractions) {
    for (const FixedRow& r : SIXTEEN) {
        const swf::Fixed16 f = bitmap_filter::to_fixed16(r.value);
        EXPECT_EQ(f.get(), r.raw) << r.value;
        // Exact equality is right here: a 32-bit integer divided by 65536 has an exact double.
        EXPECT_EQ(bitmap_filter::from_fixed16(f), r.back) << r.value;
    }
}

TEST(FilterNumbers, StrengthEightEightAgainstFractions) {
    // Each row holds the script's unsigned 16-bit strength, the signed 8.8 value stored for it,
    // and the strength read back. The two sides agree up to 32767, the largest signed value; from
    // 32768 on the stored value stays there, so the original can't be recovered.
    const std::array<std::array<int32_t, 3>, 7> rows{{{0, 0, 0},
                                                      {1, 1, 1},
                                                      {256, 256, 256},
                                                      {32767, 32767, 32767},
                                                      {32768, 32767, 32767},
                                                      {65280, 32767, 32767},
                                                      {65535, 32767, 32767}}};
    for (const auto& r : rows) {
        const swf::Fixed8 f = bitmap_filter::strength_to_fixed8(static_cast<uint16_t>(r[0]));
        EXPECT_EQ(f.get(), r[1]);
        EXPECT_EQ(bitmap_filter::strength_from_fixed8(f), r[2]);
    }
    // 255.0 set by script (0xFF00) renders as 127.99609375 and reads back so.
    EXPECT_EQ(bitmap_filter::strength_to_fixed8(0xFF00).to_f64(), 127.99609375);
    // The script side is unsigned, so a negative stored strength reads as 0 and does not wrap to a
    // large number.
    EXPECT_EQ(bitmap_filter::strength_from_fixed8(swf::Fixed8(-5)), 0);
}

// ---- filter payloads ----

template <size_t I, class T>
swf::Filter swf_filter(T record) {
    // The alternative is chosen by index and not by type, because indices 4 and 7 both take a
    // GradientFilter record and the type alone would be ambiguous.
    return swf::Filter{swf::Filter::Value(std::in_place_index<I>, swf::Box<T>(std::move(record)))};
}

// PlaceObject3 filter records as the timeline gives them to display objects.
std::vector<render::Filter> placed_filters() {
    // The tests pick filters by position, so the order matters: 0 blur, 1 glow, 2 drop shadow, 3
    // to 5 bevels, 6 and 7 gradients, 8 convolution, 9 colour matrix, and the displacement map
    // last. A new filter put in the middle shifts these indices in the tests.
    std::vector<render::Filter> out;
    swf::BlurFilter blur;
    // 557056 is 8.5 * 65536, a fraction that 16.16 holds exactly.
    blur.blur_x = swf::Fixed16(557056);
    blur.blur_y = swf::Fixed16(65536 * 3);
    // For a blur the quality sits above the three low bits, so 20 is stored as 160.
    blur.flags = swf::BlurFilterFlags(20 << 3);
    out.push_back(render::Filter::from(swf_filter<1>(blur)));
    swf::GlowFilter glow;
    glow.color = swf::Color{10, 20, 30, 128};
    glow.blur_x = swf::Fixed16(65536 * 6);
    glow.blur_y = swf::Fixed16(65536 * 6);
    glow.strength = swf::Fixed8(512);
    glow.flags = swf::GlowFilterFlags(0x80 | 0x20 | 3);
    out.push_back(render::Filter::from(swf_filter<2>(glow)));
    swf::DropShadowFilter shadow;
    shadow.color = swf::Color{0, 0, 0, 255};
    shadow.blur_x = shadow.blur_y = swf::Fixed16(65536 * 4);
    // 51472 / 65536 is about 0.7854 radians, or 45 degrees.
    shadow.angle = swf::Fixed16(51472);
    shadow.distance = swf::Fixed16(65536 * 4);
    shadow.strength = swf::Fixed8(256);
    // Leaving out the 0x20 bit, which the other glow, bevel and gradient records here set, is what
    // reads back as hide_object.
    shadow.flags = swf::DropShadowFilterFlags(0x40 | 1);  // hide object, knockout
    out.push_back(render::Filter::from(swf_filter<0>(shadow)));
    swf::BevelFilter bevel;
    bevel.shadow_color = swf::Color{1, 2, 3, 4};
    bevel.highlight_color = swf::Color{5, 6, 7, 8};
    bevel.blur_x = bevel.blur_y = swf::Fixed16(65536);
    // A negative angle and distance, so that losing the sign on the way to script and back would
    // show.
    bevel.angle = swf::Fixed16(-65536);
    bevel.distance = swf::Fixed16(-3 * 65536);
    bevel.strength = swf::Fixed8(300);
    // Only the type bits change between the three records: 0x10 reads back as Full, none as Outer
    // and 0x80 as Inner. The test that checks the types relies on this order.
    for (uint8_t type_bits : {uint8_t(0x10), uint8_t(0x00), uint8_t(0x80)}) {
        bevel.flags = swf::BevelFilterFlags(type_bits | 0x20 | 2);
        out.push_back(render::Filter::from(swf_filter<3>(bevel)));
    }
    swf::GradientFilter gradient;
    for (uint8_t i = 0; i < 3; ++i) gradient.colors.push_back({uint8_t(i * 100), swf::Color{i, 2, 3, 255}});
    gradient.blur_x = gradient.blur_y = swf::Fixed16(65536 * 2);
    gradient.angle = swf::Fixed16(1000);
    gradient.distance = swf::Fixed16(2000);
    gradient.strength = swf::Fixed8(256);
    gradient.flags = swf::GradientFilterFlags(0x10 | 0x20 | 0x40 | 1);
    out.push_back(render::Filter::from(swf_filter<4>(gradient)));
    // The same record is used again with other flags and under another index, so the two gradient
    // filters differ in kind and flags but share their colours and sizes.
    gradient.flags = swf::GradientFilterFlags(0x80 | 0x20 | 3);
    out.push_back(render::Filter::from(swf_filter<7>(gradient)));
    swf::ConvolutionFilter conv;
    conv.num_matrix_cols = 2;
    conv.num_matrix_rows = 1;
    conv.matrix = {1.0f, -2.5f, 3.0f};  // longer than cols x rows
    conv.divisor = 2.0f;
    conv.bias = -1.0f;
    conv.default_color = swf::Color{9, 8, 7, 6};
    conv.flags = swf::ConvolutionFilterFlags(0x2);
    out.push_back(render::Filter::from(swf_filter<5>(conv)));
    swf::ColorMatrixFilter cm;
    // The entries run from -1.0 to 3.75 in steps of 0.25, which floats hold exactly.
    for (size_t i = 0; i < 20; ++i) cm.matrix[i] = float(i) * 0.25f - 1.0f;
    out.push_back(render::Filter::from(swf_filter<6>(cm)));
    // Built directly as a render filter and not through swf_filter. It has no map bitmap, and its
    // place at the end lets the tests reach it with back().
    render::DisplacementMapFilter dm;
    dm.color = swf::Color{1, 2, 3, 200};
    dm.component_x = 4;
    dm.component_y = 1;
    dm.map_point = {-5, 7};
    dm.mode = render::DisplacementMapFilterMode::Color;
    dm.scale_x = 2.5f;
    dm.scale_y = -1.0f;
    out.push_back(render::Filter::make<render::FilterKind::DisplacementMapFilter>(dm));
    return out;
}

TEST_F(DisplayClasses, PlacedFiltersComeBackUnchangedThroughScriptObjects) {
    with_context(8, [&](Activation& a) {
        for (const render::Filter& f : placed_filters()) {
            SCOPED_TRACE(f.debug_text());
            Value v = bitmap_filter::filter_to_avm1(a, f);
            Object o = v.object_or_null();
            ASSERT_TRUE(o);
            auto back = bitmap_filter::avm1_to_filter(o, a.context);
            ASSERT_TRUE(back);
            // The debug texts stand in for a comparison of the whole filters, and a mismatch
            // prints both sides readably.
            EXPECT_EQ(back->debug_text(), f.debug_text());
        }
    });
}

TEST_F(DisplayClasses, FilterRecordsReadFromRenderFilters) {
    with_context(8, [&](Activation& a) {
        const auto filters = placed_filters();
        Object blur = bitmap_filter::filter_to_avm1(a, filters[0]).object_or_null();
        // record_of gives a pointer to the payload inside the script object, or null when the
        // object holds another kind, so the pointer is asserted before use.
        auto* br = bitmap_filter::record_of<NativeKind::BlurFilter>(blur);
        ASSERT_TRUE(br);
        EXPECT_EQ(br->data.blur_x, 8.5);
        EXPECT_EQ(br->data.quality, 20);  // conversions do not clamp
        Object shadow = bitmap_filter::filter_to_avm1(a, filters[2]).object_or_null();
        auto* sr = bitmap_filter::record_of<NativeKind::DropShadowFilter>(shadow);
        ASSERT_TRUE(sr);
        EXPECT_TRUE(sr->data.hide_object);
        EXPECT_TRUE(sr->data.knockout);
        EXPECT_FALSE(sr->data.inner);
        // Matches the order of the type bits 0x10, 0x00 and 0x80 in placed_filters, whose bevels
        // begin at index 3.
        const BevelFilterType types[] = {BevelFilterType::Full, BevelFilterType::Outer,
                                         BevelFilterType::Inner};
        for (size_t i = 0; i < 3; ++i) {
            Object bevel = bitmap_filter::filter_to_avm1(a, filters[3 + i]).object_or_null();
            auto* r = bitmap_filter::record_of<NativeKind::BevelFilter>(bevel);
            ASSERT_TRUE(r);
            EXPECT_EQ(r->data.type, types[i]);
            EXPECT_EQ(r->data.quality, 2);
        }
        // Twenty colour records of a SWF come back as sixteen.
        swf::GradientFilter many;
        // Four more than a script record holds. The first conversion drops the surplus, so the way
        // back can yield no more than sixteen either.
        for (int i = 0; i < 20; ++i) many.colors.push_back({uint8_t(i), swf::Color{uint8_t(i), 0, 0, 255}});
        Object g = bitmap_filter::filter_to_avm1(
                       a, render::Filter::make<render::FilterKind::GradientGlowFilter>(many))
                       .object_or_null();
        auto* gr = bitmap_filter::record_of<NativeKind::GradientGlowFilter>(g);
        ASSERT_TRUE(gr);
        EXPECT_EQ(gr->data.count, 16u);
        auto back = bitmap_filter::avm1_to_filter(g, a.context);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->get<render::FilterKind::GradientGlowFilter>()->colors.size(), 16u);
        // The displacement map keeps the low eight bits of its components and
        // comes back without a map bitmap and with view scales of 1.
        Object dm = bitmap_filter::filter_to_avm1(a, filters.back()).object_or_null();
        auto* dr = bitmap_filter::record_of<NativeKind::DisplacementMapFilter>(dm);
        ASSERT_TRUE(dr);
        EXPECT_FALSE(dr->data.map_bitmap);
        // Written straight into the payload, past any conversion a script setter would do: 0x1FF
        // has nine bits set, and its low eight give the 0xFF expected below.
        dr->data.component_x = 0x1FF;
        // A real bitmap is attached so that its absence after the conversion can't be put down to
        // an empty field.
        bitmap_filter::set_map_bitmap(a.gc(), *dr, bitmap::BitmapData::create(a.gc(), 2, 2, true, 0));
        auto dback = bitmap_filter::avm1_to_filter(dm, a.context);
        ASSERT_TRUE(dback);
        const auto* d = dback->get<render::FilterKind::DisplacementMapFilter>();
        EXPECT_EQ(d->component_x, 0xFF);
        EXPECT_FALSE(d->map_bitmap);  // no renderer: no texture
        EXPECT_EQ(d->viewscale_x, 1.0f);
        EXPECT_EQ(d->map_point, (std::pair<int32_t, int32_t>{-5, 7}));
    });
}

TEST_F(DisplayClasses, ScriptSetRecordsConvertWithTheirNumberForms) {
    with_context(8, [&](Activation& a) {
        using bitmap_filter::new_payload;
        // Wraps a payload in an object without running the script class's constructor, so the
        // fields keep exactly the values the test gives them.
        auto make = [&](NativeObject n) { return obj::new_impl(a.strings(), std::nullopt, std::move(n)); };
        // 8.5 becomes 557056, the NaN becomes 0, and quality 3 moves above the three low bits as
        // 24.
        blur_filter::BlurFilter blur{8.5, NAN, 3};
        auto f =
            bitmap_filter::avm1_to_filter(make(new_payload<NativeKind::BlurFilter>(a.gc(), blur)), a.context);
        ASSERT_TRUE(f);
        const auto* b = f->get<render::FilterKind::BlurFilter>();
        EXPECT_EQ(b->blur_x.get(), 557056);
        EXPECT_EQ(b->blur_y.get(), 0);
        EXPECT_EQ(b->flags.bits, 3 << 3);
        glow_filter::GlowFilter glow;
        glow.strength = 0xFF00;
        // 0x25 is 37; its low five bits are 5, and the bit that is cut off would otherwise land on
        // the 0x20 flag.
        glow.quality = 0x25;  // five bits kept
        f = bitmap_filter::avm1_to_filter(make(new_payload<NativeKind::GlowFilter>(a.gc(), glow)), a.context);
        ASSERT_TRUE(f);
        const auto* g = f->get<render::FilterKind::GlowFilter>();
        EXPECT_EQ(g->strength.to_f64(), 127.99609375);
        EXPECT_EQ(g->flags.bits, 0x20 | 0x05);  // composite source always
        drop_shadow_filter::DropShadowFilter shadow;
        // Not hiding the object is stored as the 0x20 bit and inner as 0x80. The expected flags
        // have no pass bits, as the quality was left at its default.
        shadow.hide_object = false;
        shadow.inner = true;
        f = bitmap_filter::avm1_to_filter(make(new_payload<NativeKind::DropShadowFilter>(a.gc(), shadow)),
                                          a.context);
        EXPECT_EQ(f->get<render::FilterKind::DropShadowFilter>()->flags.bits, 0x80 | 0x20);
        bevel_filter::BevelFilter bevel;
        // Outer sets neither of the two type bits, so 0x20 is the only flag left.
        bevel.type = BevelFilterType::Outer;
        f = bitmap_filter::avm1_to_filter(make(new_payload<NativeKind::BevelFilter>(a.gc(), bevel)),
                                          a.context);
        EXPECT_EQ(f->get<render::FilterKind::BevelFilter>()->flags.bits, 0x20);
        // Objects that are not filters.
        EXPECT_FALSE(bitmap_filter::avm1_to_filter(obj::new_without_proto(a.gc()), a.context));
        // A null object gives no filter, just as an object without a filter payload does.
        EXPECT_FALSE(bitmap_filter::avm1_to_filter(Object(), a.context));
    });
}

TEST_F(DisplayClasses, FilterPrototypesAreLookedUpAtEveryConversion) {
    // Keeps the original prototype in a global before the class is overwritten with 5, because
    // afterwards it can't be reached by its name. `plain` is an instance of the base class, which
    // has clone but no filter data.
    const auto replace = compile_js(R"(
        blurProto = flash.filters.BlurFilter.prototype;
        trace(blurProto.__proto__ === flash.filters.BitmapFilter.prototype);
        trace(typeof flash.filters.BitmapFilter.prototype.clone);
        plain = new flash.filters.BitmapFilter();
        flash.filters.BlurFilter = 5;
    )",
                                    8);
    with_context(8, [&](Activation& a) {
        // A copy and not a reference, since the vector it comes from is gone at the end of this
        // statement.
        const render::Filter blur = placed_filters()[0];
        // Made before the script runs, so it gets the prototype of the class that is still in
        // place.
        Object before = bitmap_filter::filter_to_avm1(a, blur).object_or_null();
        run_in(a, replace);
        EXPECT_EQ(joined(log.traces), "true|function");
        // The object converted earlier still has the original prototype; replacing the class
        // affects only later conversions.
        EXPECT_TRUE(Value::identical(obj::proto_of(a, before), global(a, "blurProto")));
        // An instance of the base class is no filter to the converter, which needs a payload of
        // one of the concrete kinds.
        EXPECT_FALSE(bitmap_filter::avm1_to_filter(global(a, "plain").object_or_null(), a.context));
        Object after = bitmap_filter::filter_to_avm1(a, blur).object_or_null();
        // The name now holds the number 5, which has no prototype to give, so the new object is
        // left without a __proto__ member. The filter data does not depend on it and still
        // converts back below.
        EXPECT_FALSE(obj::get_local_stored(a, after, a.str("__proto__")));
        auto back = bitmap_filter::avm1_to_filter(after, a.context);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->debug_text(), blur.debug_text());
    });
}

TEST_F(DisplayClasses, CloneCopiesRecordsAndKeepsTheReplacedPrototype) {
    // clone is called as a plain function to reach cases a method call would not: on {} it gives
    // undefined, and on a filter with a replaced __proto__ the copy takes that replacement and not
    // the prototype of the class.
    const auto script = compile_js(R"(
        var clone = flash.filters.BitmapFilter.prototype.clone;
        trace(clone.call({}));
        var alt = {tag: "alt"};
        conv.__proto__ = alt;
        copy = clone.call(conv);
        trace(copy.__proto__ === alt);
        trace(copy === conv);
        dcopy = dmap.clone();
    )",
                                   8);
    with_context(8, [&](Activation& a) {
        const auto filters = placed_filters();
        Object conv = bitmap_filter::filter_to_avm1(a, filters[8]).object_or_null();
        Object dmap = bitmap_filter::filter_to_avm1(a, filters.back()).object_or_null();
        auto bitmap = bitmap::BitmapData::create(a.gc(), 1, 1, true, 0);
        // The map bitmap is attached before the script runs, because the script clones dmap.
        bitmap_filter::set_map_bitmap(
            a.gc(), *bitmap_filter::record_of<NativeKind::DisplacementMapFilter>(dmap), bitmap);
        set_global(a, "conv", Value(conv));
        set_global(a, "dmap", Value(dmap));
        run_in(a, script);
        EXPECT_EQ(joined(log.traces), "undefined|true|false");
        Object copy = global(a, "copy").object_or_null();
        auto* source_record = bitmap_filter::record_of<NativeKind::ConvolutionFilter>(conv);
        auto* copy_record = bitmap_filter::record_of<NativeKind::ConvolutionFilter>(copy);
        ASSERT_TRUE(copy_record);
        // Two different payloads, so the change made next can reach the copy only if the matrix
        // storage is shared.
        EXPECT_NE(source_record, copy_record);
        // Changes the source after the copy was made; the copy must keep its own three numbers,
        // with 1.0 in front.
        source_record->data.matrix[0] = 99.0f;
        EXPECT_EQ(copy_record->data.matrix, (std::vector<float>{1.0f, -2.5f, 3.0f}));
        // The displacement map's copy shares the map bitmap.
        auto* dcopy =
            bitmap_filter::record_of<NativeKind::DisplacementMapFilter>(global(a, "dcopy").object_or_null());
        ASSERT_TRUE(dcopy);
        EXPECT_TRUE(dcopy->data.map_bitmap == bitmap);
    });
}

TEST_F(DisplayClasses, FilterListsSkipObjectsThatAreNotFilters) {
    with_context(8, [&](Activation& a) {
        const auto filters = placed_filters();
        Value list = bitmap_filter::filters_to_avm1(a, filters);
        Object array = list.object_or_null();
        ASSERT_TRUE(array);
        EXPECT_EQ(*obj::length(a, array), static_cast<int32_t>(filters.size()));
        // Entry 1 (the glow) becomes a number and entry 2 (the drop shadow) a plain object. Both
        // are passed over without an error and without leaving gaps, so the first bevel, once at
        // index 3, comes back at index 1.
        ASSERT_TRUE(obj::set_element(a, array, 1, Value(5.0)));
        ASSERT_TRUE(obj::set_element(a, array, 2, Value(obj::new_without_proto(a.gc()))));
        auto back = bitmap_filter::avm1_to_filters(a, list);
        ASSERT_TRUE(back);
        ASSERT_EQ(back->size(), filters.size() - 2);
        EXPECT_EQ((*back)[0].debug_text(), filters[0].debug_text());
        EXPECT_EQ((*back)[1].debug_text(), filters[3].debug_text());
        // A value that is not a list converts to an empty list; the conversion itself still
        // succeeds.
        EXPECT_TRUE(bitmap_filter::avm1_to_filters(a, Value(3.0))->empty());
    });
}

// A clip's filters, read into script objects and given to another clip, are the
// filters its placement gave it.
TEST(DisplayClassesOnClips, FiltersPassThroughScriptObjectsBetweenClips) {
    TreePlayer player(8);
    player.run(8, "a", [&](Activation& a, Tree& tree) {
        DisplayObject from = tree.clips.at("a");
        DisplayObject to = tree.clips.at("a.b");
        const auto placed = placed_filters();
        from->set_filters(placed);
        // Reads the filters back from the clip and not from `placed`, so the clip's own storage is
        // part of the round trip.
        Value list = bitmap_filter::filters_to_avm1(a, from->filters());
        auto converted = bitmap_filter::avm1_to_filters(a, list);
        ASSERT_TRUE(converted);
        to->set_filters(std::move(*converted));
        const auto got = to->filters();
        // The sizes are asserted first because the loop uses one index for both lists.
        ASSERT_EQ(got.size(), placed.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].debug_text(), placed[i].debug_text());
    });
}

// ---- BitmapData ----

class BitmapDataPrograms : public DisplayClasses, public ::testing::WithParamInterface<ProgramCase> {};

TEST_P(BitmapDataPrograms, Prints) {
    const ProgramCase& c = GetParam();
    // The class name is shortened once here, so the sources in the table can write BD.
    EXPECT_EQ(joined(run_js(c.swf, std::string("var BD = flash.display.BitmapData;\n") + c.source)),
              c.expected);
}

// Failures answer with small negative codes or undefined, not with exceptions. For SWF 10, 4096 x
// 4096 is 16777216 pixels and refused, while 8191 x 2048 is 16775168 and accepted, so the area is
// limited as well as the side. getPixel32 gives a signed number: opaque red, 0xFFFF0000, prints as
// -65536. In the colorTransform row the red 0x10 plus 16 gives 0x20.
INSTANTIATE_TEST_SUITE_P(
    Table, BitmapDataPrograms,
    ::testing::Values(
        // Size limits by SWF version.
        ProgramCase{8,
                    "trace(new BD(2880, 2880).width); trace(new BD(2881, 1)); trace(new BD(-1, 5)); "
                    "trace(new BD(0, 0)); trace(new BD(5)); trace(new BD(2, 3).height);",
                    "2880|undefined|undefined|undefined|undefined|3"},
        ProgramCase{10, "trace(new BD(4096, 4096)); trace(new BD(8191, 2048).width); trace(new BD(8192, 1));",
                    "undefined|8191|undefined"},
        ProgramCase{12, "trace(new BD(10000, 1));", "undefined"},
        ProgramCase{13,
                    "trace(new BD(10000, 1).width); trace(new BD(65536, 8192)); trace(new BD(107374183, 1));",
                    "10000|undefined|undefined"},
        // Transparency and fill.
        ProgramCase{
            8,
            "var b = new BD(2, 2); trace(b.transparent); trace(b.getPixel32(0, 0)); "
            "var c = new BD(2, 2, undefined); trace(c.transparent); "
            "var d = new BD(2, 2, false, 0x00FF0000); trace(d.getPixel32(1, 1)); trace(d.getPixel(1, 1)); "
            "trace(d.getPixel32(5, 5)); trace(d.getPixel(0));",
            "true|-1|false|-65536|16711680|0|-1"},
        // Disposal.
        ProgramCase{
            8,
            "var b = new BD(2, 2); trace(b.dispose()); trace(b.width); trace(b.dispose()); "
            "var t = new BD(2, 2); trace(t.copyPixels(b, {x: 0, y: 0, width: 2, height: 2}, {x: 0, y: 0})); "
            "trace(t.copyPixels(5, {}, {})); trace(t.copyPixels(t, {x: 0}, {}));",
            "undefined|-1|-1|-3|-2|-4"},
        // Members on objects that are not bitmaps.
        ProgramCase{8,
                    "var o = {}; o.f = BD.prototype.getPixel; trace(o.f(0, 0)); trace(BD.prototype.width); "
                    "trace(BD.prototype.transparent); trace(BD(2, 2)); "
                    "trace(BD.RED_CHANNEL + BD.GREEN_CHANNEL + BD.BLUE_CHANNEL + BD.ALPHA_CHANNEL);",
                    "-1|-1|-1|undefined|15"},
        // threshold: "<>" counts as "<"; four arguments are too few.
        ProgramCase{
            8,
            "var s = new BD(2, 2, true, 0x80000000); var t = new BD(2, 2, true, 0); "
            "var r = {x: 0, y: 0, width: 2, height: 2}; var p = {x: 0, y: 0}; "
            "trace(t.threshold(s, r, p, \"<>\", 0x90000000, 0xFFFF0000, 0xFF000000)); "
            "trace(t.threshold(s, r, p, \"==\", 0x90000000, 0xFFFF0000, 0xFF000000)); "
            "trace(t.threshold(s, r, p, \"<\")); trace(t.getPixel32(0, 0) == 0xFFFF0000 - 4294967296);",
            "4|0|-1|true"},
        // pixelDissolve with four arguments changes nothing.
        ProgramCase{
            8,
            "var s = new BD(2, 2, true, 0xFF00FF00); var t = new BD(2, 2, true, 0); "
            "trace(t.pixelDissolve(s, {x: 0, y: 0, width: 2, height: 2}, {x: 0, y: 0}, 1)); "
            "trace(t.getPixel32(0, 0)); trace(t.pixelDissolve(s, {x: 0, y: 0, width: 2, height: 2}));",
            "0|0|-1"},
        // colorTransform, paletteMap, merge and copyChannel answer -1 after their work.
        ProgramCase{8,
                    "var r = {x: 0, y: 0, width: 2, height: 2}; var p = {x: 0, y: 0}; "
                    "var t = new BD(2, 2, false, 0x102030); "
                    "trace(t.colorTransform(r, new flash.geom.ColorTransform(1, 1, 1, 1, 16, 0, 0, 0))); "
                    "trace(t.getPixel(0, 0).toString(16)); "
                    "trace(t.colorTransform({x: 0}, new flash.geom.ColorTransform())); "
                    "trace(t.colorTransform(r, {})); "
                    "var s = new BD(2, 2, false, 0x0000FF); "
                    "trace(t.copyChannel(s, r, p, 4, 1)); trace(t.getPixel(1, 1).toString(16)); "
                    "trace(t.merge(s, r, p, 256, 256, 256)); trace(t.getPixel(1, 1).toString(16)); "
                    "var red = []; for (var i = 0; i < 256; i++) red[i] = 0x00AA0000; "
                    "trace(t.paletteMap(s, r, p, red)); trace(t.getPixel(0, 1).toString(16));",
                    "-1|202030|-2|-3|-1|ff2030|-1|ff|-1|aa00ff"},
        // copyPixels: a usable alpha bitmap merges by default, no alpha bitmap copies.
        ProgramCase{8,
                    "var r = {x: 0, y: 0, width: 1, height: 1}; var p = {x: 0, y: 0}; "
                    "var s = new BD(1, 1, true, 0x80FF0000); var al = new BD(1, 1, true, 0xFF000000); "
                    "var t = new BD(1, 1, true, 0xFF0000FF); t.copyPixels(s, r, p); trace(t.getPixel32(0, 0) "
                    ">>> 24); "
                    "var u = new BD(1, 1, true, 0xFF0000FF); u.copyPixels(s, r, p, al, null); "
                    "trace(u.getPixel32(0, 0) >>> 24); "
                    "var w = new BD(1, 1, true, 0xFF0000FF); w.copyPixels(s, r, p, al, null, false); "
                    "trace(w.getPixel32(0, 0) >>> 24);",
                    "128|255|128"},
        // fillRect: a rectangle missing height is none; members from a prototype count.
        ProgramCase{8,
                    "var b = new BD(2, 2, true, 0); trace(b.fillRect({x: 0, y: 0, width: 1}, 0xFF00FF00)); "
                    "var R = function () {}; R.prototype.x = 1; R.prototype.y = 1; R.prototype.width = 1; "
                    "R.prototype.height = 1; trace(b.fillRect(new R(), 0xFF00FF00)); "
                    "trace(b.getPixel(1, 1).toString(16) + \" \" + b.getPixel(0, 0)); trace(b.fillRect({}));",
                    "-1|0|ff00 0|-1"},
        // hitTest against points, rectangles and other bitmaps.
        ProgramCase{8,
                    "var b = new BD(5, 5, true, 0); b.setPixel32(3, 4, 0xFF000000); var o = {x: 0, y: 0}; "
                    "trace(b.hitTest(o, 1, {x: 3, y: 4})); trace(b.hitTest(o, 1, {x: 2, y: 4})); "
                    "trace(b.hitTest(o, 0, {x: 3, y: 4})); trace(b.hitTest(o, 1, {x: 3, y: 4, width: 1})); "
                    "trace(b.hitTest({x: 0}, 1, {x: 3, y: 4})); trace(b.hitTest(o, 1, {x: 0, y: 0, width: 5, "
                    "height: 5})); "
                    "trace(b.hitTest({x: 1, y: 1}, 1, {x: 4, y: 5})); trace(b.hitTest(o, 1)); "
                    "var c = new BD(1, 1, true, 0xFF000000); trace(b.hitTest(o, 1, c, {x: 3, y: 4})); "
                    "trace(b.hitTest(o, 1, c)); trace(b.hitTest(o, 1, c, {}, 1)); c.dispose(); "
                    "trace(b.hitTest(o, 1, c));",
                    "true|false|true|-3|-2|true|true|-1|true|false|-4|-3"},
        // compare.
        ProgramCase{
            8,
            "var b = new BD(2, 2); trace(b.compare(b)); trace(b.compare(new BD(3, 2))); "
            "trace(b.compare(new BD(2, 3))); trace(b.compare()); trace(b.compare({})); "
            "var d = b.compare(new BD(2, 2, true, 0xFF000000)); trace(d.getPixel(0, 0).toString(16)); "
            "trace(d.__proto__ === BD.prototype);",
            "0|-3|-4|-1|-2|ffffff|true"},
        // draw with nothing drawable, floodFill, scroll, getColorBoundsRect without the class.
        ProgramCase{8,
                    "var b = new BD(3, 3, false, 0xFFFFFF); trace(b.draw(5)); trace(b.draw(\"nothing\")); "
                    "var g = new BD(1, 1); g.dispose(); trace(b.draw(g)); "
                    "trace(b.draw(new BD(1, 1, false, 0xFF0000))); trace(b.getPixel(0, 0).toString(16)); "
                    "trace(b.floodFill(2, 2, 0xFF00FF00)); trace(b.floodFill(2, 2, 0xFF00FF00)); "
                    "trace(b.floodFill(7, 7, 0)); trace(b.getPixel(1, 1).toString(16)); "
                    "trace(b.scroll(1, 0)); trace(b.getPixel(1, 0).toString(16)); "
                    "trace(b.getColorBoundsRect(0xFFFFFFFF, 0xFFFF0000)); trace(b.rectangle); "
                    "trace(b.generateFilterRect());",
                    "-2|-2|-3|0|ff0000|1|0|0|ff00|0|ff0000|-1|-1|undefined"},
        // noise: low above high, a NaN high.
        ProgramCase{8,
                    "var b = new BD(2, 2, false, 0); trace(b.noise(1, 300, 10)); trace(b.getPixel(0, 0)); "
                    "b.noise(1, 10, NaN); trace(b.getPixel(1, 1)); trace(b.noise());",
                    "0|16777215|657930|-1"},
        // clone keeps the object's own __proto__; loadBitmap without a library.
        ProgramCase{
            8,
            "var b = new BD(1, 1, false, 0x345678); var alt = {}; b.__proto__ = alt; var c = "
            "BD.prototype.clone.call(b); "
            "trace(c.__proto__ === alt); b.__proto__ = BD.prototype; b.setPixel(0, 0, 0); "
            "trace(BD.prototype.getPixel.call(c, 0, 0).toString(16)); trace(BD.loadBitmap(\"missing\"));",
            "true|345678|undefined"}));

TEST_F(DisplayClasses, ScriptCallsGiveTheBytesOfTheOperations) {
    // Chains several calls on one bitmap, so each works on the pixels the one before left. The C++
    // part below repeats the same steps in the same order; a change to a step or argument here
    // needs the same change there.
    const auto script = compile_js(R"(
        var b = new flash.display.BitmapData(16, 12, true, 0x80102030);
        b.noise(7, 10, 200, 15, false);
        b.fillRect({x: 2, y: 3, width: 5, height: 4}, 0xC0FF8040);
        b.colorTransform({x: 0, y: 0, width: 8, height: 8}, new flash.geom.ColorTransform(0.5, 1, 2, 1, 10, -20, 30, 0));
        b.scroll(3, -2);
        var s = new flash.display.BitmapData(16, 12, true, 0x00000000);
        s.perlinNoise(6, 5, 3, 42, true, true, 15, false, [{x: 1, y: 2}, {x: 3, y: 4}]);
        b.merge(s, {x: 0, y: 0, width: 10, height: 10}, {x: 4, y: 1}, 100, 50, 200, 128);
        trace(b.threshold(s, {x: 0, y: 0, width: 16, height: 12}, {x: 0, y: 0}, ">", 0x80000000, 0xFF00FF00, 0xFF000000, true));
        b = b;
        var deep = new flash.display.BitmapData(16, 12, true, 0);
        deep.perlinNoise(3, 4, 1000, 9, false, false, 15, false);
        deep = deep;
        var huge = new flash.display.BitmapData(4, 4, true, 0);
        huge.perlinNoise(3, 4, 0x7FFFFFFF, 9, false, true, 7, true);
        huge = huge;
    )",
                                   8);
    with_context(8, [&](Activation& a) {
        run_in(a, script);
        // The one line is the count that threshold returned. A script error would change the
        // number of lines and stop the test here.
        ASSERT_EQ(log.traces.size(), 1u) << joined(log.traces);
        gc::Mutation& mc = a.gc();
        auto b = bitmap::BitmapData::create(mc, 16, 12, true, 0x80102030);
        bitmap::noise(mc, b, 7, 10, 200, 15, false);
        bitmap::fill_rect(mc, nullptr, b, 2, 3, 5, 4, 0xC0FF8040);
        // Multipliers are 8.8 numbers: 0.5 is 128 and 2 is 512. Green and alpha keep the default
        // of 1, and the added amounts are plain integers.
        swf::ColorTransform ct;
        ct.r_multiply = swf::Fixed8(128);
        ct.b_multiply = swf::Fixed8(512);
        ct.r_add = 10;
        ct.g_add = -20;
        ct.b_add = 30;
        bitmap::color_transform(mc, nullptr, b, 0, 0, 8, 8, ct);
        bitmap::scroll(mc, nullptr, b, 3, -2);
        auto s = bitmap::BitmapData::create(mc, 16, 12, true, 0);
        // The script gives two offsets for three octaves; the missing third one counts as zero,
        // which is written out here.
        const std::pair<double, double> offsets[] = {{1, 2}, {3, 4}, {0, 0}};
        // The arguments come in another order than in script: octaves and seed (3, 42) stand
        // before the base sizes (6, 5), which the script passes first.
        bitmap::perlin_noise(mc, s, 3, 42, true, true, 6, 5, 15, false, offsets);
        bitmap::merge(mc, nullptr, b, s, 0, 0, 10, 10, 4, 1, 100, 50, 200, 128);
        // Returns how many pixels it changed, which is the number the script traced.
        const uint32_t changed =
            bitmap::threshold(mc, nullptr, b, s, 0, 0, 16, 12, 0, 0, bitmap::ThresholdOperation::GreaterThan,
                              0x80000000, 0xFF00FF00, 0xFF000000, true);
        EXPECT_EQ(log.traces[0], std::to_string(changed));
        auto script_b = bitmap_data::of(global(a, "b").object_or_null());
        ASSERT_TRUE(script_b);
        // Compares whole pixel buffers at the end of the chain, so a difference in an earlier step
        // shows up here unless a later one overwrites it.
        EXPECT_TRUE(script_b->read()->pixels == b.read()->pixels);
        // Octave counts past the cap give the bytes of the cap.
        auto deep = bitmap::BitmapData::create(mc, 16, 12, true, 0);
        bitmap::perlin_noise(mc, deep, 1000, 9, false, false, 3, 4, 15, false, {});
        auto script_deep = bitmap_data::of(global(a, "deep").object_or_null());
        ASSERT_TRUE(script_deep);
        EXPECT_TRUE(script_deep->read()->pixels == deep.read()->pixels);
        auto huge = bitmap::BitmapData::create(mc, 4, 4, true, 0);
        // The script asked for 0x7FFFFFFF octaves and this call for 1025. Equal bytes show that
        // both counts stop at the same cap; without one the script's call would have to work
        // through about two billion octaves.
        bitmap::perlin_noise(mc, huge, 1025, 9, false, true, 3, 4, 7, true, {});
        auto script_huge = bitmap_data::of(global(a, "huge").object_or_null());
        ASSERT_TRUE(script_huge);
        EXPECT_TRUE(script_huge->read()->pixels == huge.read()->pixels);
    });
}

TEST_F(DisplayClasses, ApplyFilterTakesFilterObjectsOnly) {
    // The source rectangle is 2 x 2 and goes to (1, 1), so pixel (1, 1) is filled and (0, 0) stays
    // 0. The remaining calls check the codes: -1 for a filter that is none, -2 for a source that
    // is no bitmap or for no arguments, and -3 for a disposed source.
    const auto script = compile_js(R"(
        var s = new flash.display.BitmapData(3, 3, false, 0x123456);
        var t = new flash.display.BitmapData(3, 3, false, 0);
        var p = {x: 1, y: 1};
        trace(t.applyFilter(s, {x: 0, y: 0, width: 2, height: 2}, p, blur));
        trace(t.getPixel(1, 1).toString(16) + " " + t.getPixel(0, 0));
        trace(t.applyFilter(s, {x: 0, y: 0, width: 2, height: 2}, p, {}));
        trace(t.applyFilter(5, {}, p, blur));
        trace(t.applyFilter());
        s.dispose();
        trace(t.applyFilter(s, {}, p, blur));
    )",
                                   8);
    with_context(8, [&](Activation& a) {
        // Set before the script runs, which uses `blur` as a global it does not define.
        set_global(a, "blur", bitmap_filter::filter_to_avm1(a, placed_filters()[0]));
        run_in(a, script);
        // Without a renderer the filter's area is copied.
        EXPECT_EQ(joined(log.traces), "0|123456 0|-1|-2|-2|-3");
    });
}

TEST_F(DisplayClasses, BitmapsPastThePixelBudgetAreInvalidSizes) {
    // The budget outlives this test, so its old value is kept and put back after the script.
    const uint64_t saved = bitmap::pixel_budget();
    // Pixels that are already charged count against the budget. Adding 1 MiB to them gives the
    // script the same room whatever is still alive.
    const uint64_t live = bitmap::PixelCharge::live_bytes();
    bitmap::set_pixel_budget(live + (1u << 20));
    // At 4 bytes a pixel, 512 x 256 takes 524288 bytes and 400 x 400 takes 640000. Together that
    // is 1164288, above the 1048576 available, so the 400 x 400 bitmap is refused at first.
    // dispose has to release its share at once, as the next line already needs it.
    const auto lines = run_js(8, R"(
        var small = new flash.display.BitmapData(512, 256);
        trace(small.width);
        trace(new flash.display.BitmapData(2000, 2000));
        trace(new flash.display.BitmapData(400, 400));
        small.dispose();
        trace(new flash.display.BitmapData(400, 400).width);
    )");
    // Restored before the check, so the other tests get the normal budget back whatever its
    // outcome.
    bitmap::set_pixel_budget(saved);
    // 512 x 256 takes half the budget; 400 x 400 (625 KiB) fits only once the
    // first bitmap is disposed.
    EXPECT_EQ(joined(lines), "512|undefined|undefined|400");
}

}  // namespace
}  // namespace vindle::avm1::testing
