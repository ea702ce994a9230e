// The MovieClip drawing methods called as natives on a clip of a played movie:
// what each argument table leaves in the clip's drawing (styles, flags, fixed
// point values, gradient records), and the gradient box matrix against numpy's
// single precision.
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "core/avm1/globals/display/movie_clip.hpp"
#include "core/avm1/globals/globals.hpp"
#include "core/avm1/movie_clip_routines.hpp"
#include "core/avm1/tests/tree_test_util.hpp"
#include "core/backend/ui.hpp"
#include "core/display_object/edit_text.hpp"
#include "core/html/layout.hpp"

namespace vindle::avm1::testing {
namespace {

using display_object::MovieClip;
using Native = Result<Value> (*)(Activation&, Object, std::span<const Value>);

// Calls the drawing natives on the clip a and compares what they leave in its drawing. Drawn wraps
// one activation and its tree: call runs a native, the drawing is distilled into paths, and line
// and fill pick the style of the newest stroke or fill. Because with_clip builds a new player for
// each use, drawings build up within one callback but never across two. The gradient box is also
// checked against a Python script run at test time, and the closing tests cover rectangle objects
// and the cloning of a text field.
const double DrawingApiNaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// Holds references to the activation and the tree, so it must not be kept beyond the callback that
// made it.
struct Drawn {
    Activation& a;
    Tree& tree;

    gc::Gc<MovieClip> clip() const { return tree.clips.at("a").as<MovieClip>(); }
    // A native that fails is recorded as a test failure and yields undefined, so the remaining
    // checks still run.
    Value call(Native f, std::vector<Value> args) {
        auto r = f(a, tree.object("a"), args);
        EXPECT_TRUE(r.has_value());
        return r ? *r : Value();
    }
    Value str(const char* s) { return Value(a.str(s)); }
    Value array(std::vector<Value> v) { return Value(ArrayBuilder(a).with(v)); }
    // Builds an ordinary object on the Object prototype of the running version and sets the pairs
    // in order as its own properties.
    Value object(std::vector<std::pair<const char*, Value>> props) {
        Object o =
            obj::new_impl(a.strings(), Value(Object(a.avm1().global_env(a.swf_version).object_proto.get())),
                          NativeObject::none());
        for (const auto& [k, v] : props) EXPECT_TRUE(obj::set(a, o, a.str(k), v).has_value());
        return Value(o);
    }
    // A clip has no drawing until a method creates one. That case gives an empty shape, so line
    // and fill return null and callers need no check of their own.
    render::DistilledShape shape() const {
        const Drawing* d = clip()->drawing();
        return d ? d->distilled() : render::DistilledShape{};
    }
    // The style of the last stroke, or null.
    const swf::LineStyle* line() const {
        // Static so that the distilled copy outlives the return. The next call replaces it, so a
        // pointer from an earlier call must not be used after that.
        static render::DistilledShape keep;
        keep = shape();
        // Searches from the back, because newer paths come later and only the newest stroke is
        // wanted.
        for (auto it = keep.paths.rbegin(); it != keep.paths.rend(); ++it)
            if (const auto* s = std::get_if<render::StrokePath>(&*it)) return s->style;
        return nullptr;
    }
    // The style of the last fill, or null.
    const swf::FillStyle* fill() const {
        // Kept apart from the copy in line, so asking for a stroke does not disturb a fill style
        // still in use.
        static render::DistilledShape keep;
        keep = shape();
        for (auto it = keep.paths.rbegin(); it != keep.paths.rend(); ++it)
            if (const auto* f = std::get_if<render::FillPath>(&*it)) return f->style;
        return nullptr;
    }
};

// Runs f on a new movie each time. The player is always made for version 8, and the version passed
// in applies only to the code that is run.
template <class F>
void with_clip(uint8_t version, F&& f) {
    TreePlayer player(8);
    player.run(version, "a", [&](Activation& a, Tree& tree) {
        Drawn d{a, tree};
        f(d);
    });
}

TEST(DrawingApiTest, LineStyleWidthsColoursAndFlags) {
    namespace dr = drawing_api;
    using F = swf::LineStyleFlag;
    // One call of lineStyle and the stroke style it must leave.
    struct Case {
        std::vector<Value> args;
        // In twips, after the width is cut to whole pixels and limited to 255: 0.5 gives 0, 2
        // gives 40, and 300 gives 255 * 20 = 5100. NaN gives 0.
        int32_t width;
        // Alpha is given in percent: 50 becomes 127.5 and is cut to 127, 200 stops at 255, and NaN
        // gives 0. A colour of -1 keeps its low 24 bits, which is white.
        swf::Color color;
        // NO_CLOSE is set in every case. Scale names are matched with their case, so "NONE" acts
        // like "normal" while "none" sets both scale flags.
        uint16_t flags;
        // Fixed point with 256 steps to the unit. A miter joint without a limit gets 3 * 256 =
        // 768, a limit of 500 stops at 32767, and NaN gives 0. A bevel joint ignores the limit.
        int16_t miter;
    };
    with_clip(8, [&](Drawn& d) {
        const swf::Color black = swf::Color::black();
        const std::vector<Case> cases = {
            {{Value(0.5)}, 0, black, F::NO_CLOSE, 0},
            {{Value(300.0)}, 5100, black, F::NO_CLOSE, 0},
            {{Value(DrawingApiNaN)}, 0, black, F::NO_CLOSE, 0},
            {{Value(2.0), Value(double(0xFF0000))}, 40, {255, 0, 0, 255}, F::NO_CLOSE, 0},
            {{Value(2.0), Value(double(0xFF0000)), Value(50.0)}, 40, {255, 0, 0, 127}, F::NO_CLOSE, 0},
            {{Value(2.0), Value(double(0xFF0000)), Value(200.0)}, 40, {255, 0, 0, 255}, F::NO_CLOSE, 0},
            {{Value(2.0), Value(-1.0), Value(DrawingApiNaN)}, 40, {255, 255, 255, 0}, F::NO_CLOSE, 0},
            {{Value(1.0), Value(0.0), Value(100.0), Value::boolean(true)},
             20,
             black,
             F::NO_CLOSE | F::PIXEL_HINTING,
             0},
            {{Value(1.0), Value(0.0), Value(100.0), Value(), d.str("normal")}, 20, black, F::NO_CLOSE, 0},
            {{Value(1.0), Value(0.0), Value(100.0), Value(), d.str("NONE")}, 20, black, F::NO_CLOSE, 0},
            {{Value(1.0), Value(0.0), Value(100.0), Value(), d.str("none")},
             20,
             black,
             F::NO_CLOSE | F::NO_H_SCALE | F::NO_V_SCALE,
             0},
            {{Value(1.0), Value(0.0), Value(100.0), Value(), d.str("vertical")},
             20,
             black,
             F::NO_CLOSE | F::NO_V_SCALE,
             0},
            {{Value(1.0), Value(0.0), Value(100.0), Value(), d.str("horizontal")},
             20,
             black,
             F::NO_CLOSE | F::NO_H_SCALE,
             0},
            {{Value(1.0), Value(0.0), Value(100.0), Value(), Value(), d.str("square")},
             20,
             black,
             F::NO_CLOSE | 0x80 | 0x200,
             0},
            {{Value(1.0), Value(0.0), Value(100.0), Value(), Value(), d.str("none")},
             20,
             black,
             F::NO_CLOSE | 0x40 | 0x100,
             0},
            {{Value(1.0), Value(0.0), Value(100.0), Value(), Value(), Value(), d.str("miter")},
             20,
             black,
             F::NO_CLOSE | F::MITER,
             768},
            {{Value(1.0), Value(0.0), Value(100.0), Value(), Value(), Value(), d.str("miter"), Value(500.0)},
             20,
             black,
             F::NO_CLOSE | F::MITER,
             32767},
            {{Value(1.0), Value(0.0), Value(100.0), Value(), Value(), Value(), d.str("miter"),
              Value(DrawingApiNaN)},
             20,
             black,
             F::NO_CLOSE | F::MITER,
             0},
            {{Value(1.0), Value(0.0), Value(100.0), Value(), Value(), Value(), d.str("bevel"), Value(5.0)},
             20,
             black,
             F::NO_CLOSE | F::BEVEL,
             0},
        };
        for (size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            d.call(dr::line_style, c.args);
            // The style can only be read from a stroke, so a line has to be drawn with it.
            d.call(dr::line_to, {Value(10.0), Value(10.0)});
            const swf::LineStyle* s = d.line();
            ASSERT_NE(s, nullptr) << "case " << i;
            EXPECT_EQ(s->width.get(), c.width) << "case " << i;
            ASSERT_NE(s->fill_style.color(), nullptr) << "case " << i;
            EXPECT_EQ(*s->fill_style.color(), c.color) << "case " << i;
            // Compares the whole set of bits, so a flag too many fails just like a missing one.
            EXPECT_EQ(s->flags.bits, c.flags) << "case " << i;
            EXPECT_EQ(s->miter_limit.get(), c.miter) << "case " << i;
            // All cases share one clip. Clearing it keeps the next round from finding this stroke
            // and passing on an old style.
            d.call(dr::clear, {});
        }
        d.call(dr::line_style, {Value(3.0)});
        d.call(dr::line_style, {});
        d.call(dr::line_to, {Value(5.0), Value(5.0)});
        for (const auto& p : d.shape().paths) {
            if (const auto* s = std::get_if<render::StrokePath>(&p)) {
                // A stroke may remain from the first style, but only with its starting move. A
                // second command would mean that the line was drawn with it.
                EXPECT_EQ(s->commands.size(), 1u) << "lineStyle() leaves no stroke for later commands";
            }
        }
    });
}

TEST(DrawingApiTest, FillsAndPathCommands) {
    namespace dr = drawing_api;
    with_clip(8, [&](Drawn& d) {
        // moveTo needs two arguments and curveTo four, so both calls are one short. They come
        // first because the check after them needs a clip that has never been drawn on.
        d.call(dr::move_to, {Value(1.0)});
        d.call(dr::curve_to, {Value(1.0), Value(2.0), Value(3.0)});
        EXPECT_EQ(d.clip()->drawing(), nullptr)
            << "too few arguments draw nothing, not even an empty drawing";
        d.call(dr::move_to, {Value(Inf), Value(0.0)});
        // Here positive infinity gives the highest value and negative infinity the lowest, while
        // NaN gives 0.
        EXPECT_EQ(d.clip()->drawing()->cursor().x.get(), 2147483647);
        d.call(dr::move_to, {Value(-Inf), Value(DrawingApiNaN)});
        EXPECT_EQ(d.clip()->drawing()->cursor().x.get(), std::numeric_limits<int32_t>::min());
        EXPECT_EQ(d.clip()->drawing()->cursor().y.get(), 0);
        // 1.05 * 20 = 21, so fractions of a pixel survive as twips.
        d.call(dr::move_to, {Value(1.05), Value(-1.05)});
        EXPECT_EQ(d.clip()->drawing()->cursor().x.get(), 21);
        EXPECT_EQ(d.clip()->drawing()->cursor().y.get(), -21);

        d.call(dr::begin_fill, {Value(double(0xFF0000)), Value(-5.0)});
        // The fill can be seen as soon as it has begun, before anything is drawn in it.
        ASSERT_NE(d.fill(), nullptr);
        EXPECT_EQ(*d.fill()->color(), (swf::Color{255, 0, 0, 0}));
        // Without an alpha argument the fill is opaque.
        d.call(dr::begin_fill, {Value(double(0x123456))});
        EXPECT_EQ(*d.fill()->color(), (swf::Color{0x12, 0x34, 0x56, 255}));
        d.call(dr::curve_to, {Value(1.0), Value(2.0), Value(3.0), Value(4.0)});
        // Without a colour this ends the open fill and starts none. The line after it must
        // therefore not open a new path behind the last fill.
        d.call(dr::begin_fill, {});
        d.call(dr::line_to, {Value(9.0), Value(9.0)});
        // Copied into a local, because the pointers taken from its paths are used in the lines
        // that follow.
        const auto shape = d.shape();
        ASSERT_FALSE(shape.paths.empty());
        const auto* last = std::get_if<render::FillPath>(&shape.paths.back());
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(*last->style->color(), (swf::Color{0x12, 0x34, 0x56, 255})) << "beginFill() ended the fill";
        // Command 0 is the move to the start of the path, so the curve is command 1. Its control x
        // of 1 pixel is 20 twips, and its anchor y of 4 pixels is 80.
        const auto* curve = std::get_if<render::QuadraticCurveTo>(&last->commands[1]);
        ASSERT_NE(curve, nullptr);
        EXPECT_EQ(curve->control.x.get(), 20);
        EXPECT_EQ(curve->anchor.y.get(), 80);
        d.call(dr::end_fill, {});
        d.call(dr::clear, {});
        // clear empties the drawing but keeps the object, so the pointer is no longer null as it
        // was at the start of the test.
        EXPECT_TRUE(d.clip()->drawing()->is_empty());
    });
}

struct GradientCase {
    uint8_t version;
    // Also sets how many colours are passed, one for each ratio.
    std::vector<double> ratios;
    // The case with two ratios and three alphas shows that lists of unequal length are refused.
    size_t alphas = 0;   // 0: as many as ratios
    int extra_args = 0;  // arguments after the matrix
    bool fills;
    // Ratios are cut toward zero before the range 0 to 255 is checked: 255.5 passes as 255 and
    // -0.5 as 0, but 256 and -1 refuse the whole fill. NaN counts as 0.
    std::vector<uint8_t> want_ratios;
};

TEST(DrawingApiTest, GradientArgumentsAndRecords) {
    namespace dr = drawing_api;
    const std::vector<GradientCase> cases = {
        {8, {0, 255}, 0, 0, true, {0, 255}},
        {8, {255.5, -0.5}, 0, 0, true, {255, 0}},
        {8, {0, 256}, 0, 0, false, {}},
        {8, {-1, 3}, 0, 0, false, {}},
        {8, {DrawingApiNaN}, 0, 0, true, {0}},
        {8, {1, 2}, 3, 0, false, {}},
        {8, {}, 0, 0, true, {}},
        {8, {0, 255}, 0, 4, false, {}},  // nine arguments
        {7, {0, 255}, 0, 1, false, {}},  // a spread method before SWF 8
        {6, {0, 255}, 0, 0, true, {0, 255}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const GradientCase& c = cases[i];
        // Each case has its own clip, so finding no fill below means that this very call made
        // none.
        with_clip(c.version, [&](Drawn& d) {
            std::vector<Value> colors, alphas, ratios;
            for (double r : c.ratios) {
                // All colours are the same green, so one expected colour serves for every record.
                colors.push_back(Value(double(0x00FF00)));
                ratios.push_back(Value(r));
            }
            for (size_t k = 0; k < (c.alphas ? c.alphas : c.ratios.size()); ++k)
                alphas.push_back(Value(50.0));
            std::vector<Value> args = {d.str("linear"), d.array(colors), d.array(alphas), d.array(ratios),
                                       d.object({{"a", Value(1.0)},
                                                 {"b", Value(0.0)},
                                                 {"c", Value(0.0)},
                                                 {"d", Value(1.0)},
                                                 {"tx", Value(0.0)},
                                                 {"ty", Value(0.0)}})};
            // Five arguments are always given, so four more make nine, which is too many even in
            // version 8.
            for (int k = 0; k < c.extra_args; ++k) args.push_back(d.str("pad"));
            d.call(dr::begin_gradient_fill, args);
            const swf::FillStyle* f = d.fill();
            if (!c.fills) {
                EXPECT_EQ(f, nullptr) << "case " << i;
                // Leaves only the callback, and the loop goes on to the next case.
                return;
            }
            ASSERT_NE(f, nullptr) << "case " << i;
            const auto* g = f->get_if<swf::FillStyle::LinearGradient>();
            ASSERT_NE(g, nullptr) << "case " << i;
            ASSERT_EQ(g->gradient.records.size(), c.want_ratios.size()) << "case " << i;
            for (size_t k = 0; k < c.want_ratios.size(); ++k) {
                EXPECT_EQ(g->gradient.records[k].ratio, c.want_ratios[k]) << "case " << i;
                EXPECT_EQ(g->gradient.records[k].color, (swf::Color{0, 255, 0, 127})) << "case " << i;
            }
            // The matrix is given here by its plain a to ty values, and 1.0 is 65536 in 16.16
            // fixed point.
            EXPECT_EQ(g->gradient.matrix.a.get(), 65536);
            // No case that fills passes a spread method, so this is the default.
            EXPECT_EQ(g->gradient.spread, swf::GradientSpread::Pad);
        });
    }
}

TEST(DrawingApiTest, GradientTypesSpreadInterpolationAndFocalPoint) {
    namespace dr = drawing_api;
    with_clip(8, [&](Drawn& d) {
        // Builds the five fixed arguments with a box matrix. The extra ones follow in the order of
        // the call: spread, interpolation, focal point.
        auto args = [&](const char* type, std::vector<Value> extra) {
            std::vector<Value> v = {d.str(type), d.array({Value(0.0)}), d.array({Value(100.0)}),
                                    d.array({Value(0.0)}),
                                    d.object({{"matrixType", d.str("box")},
                                              {"w", Value(200.0)},
                                              {"h", Value(100.0)},
                                              {"r", Value(0.0)},
                                              {"x", Value(300.0)},
                                              {"y", Value(200.0)}})};
            v.insert(v.end(), extra.begin(), extra.end());
            return v;
        };
        // Type names are matched with their case. This has to run first, while the clip still has
        // no drawing to compare against.
        d.call(dr::begin_gradient_fill, args("Linear", {}));
        EXPECT_EQ(d.clip()->drawing(), nullptr) << "an unknown type changes nothing";
        d.call(dr::begin_gradient_fill, args("radial", {d.str("reflect"), d.str("linearRGB"), Value(0.75)}));
        const auto* focal = d.fill()->get_if<swf::FillStyle::FocalGradient>();
        ASSERT_NE(focal, nullptr);
        // A focal point other than 0 makes a focal gradient, stored in 1/256 steps: 0.75 * 256 =
        // 192.
        EXPECT_EQ(focal->focal_point.get(), 192);
        EXPECT_EQ(focal->gradient.spread, swf::GradientSpread::Reflect);
        EXPECT_EQ(focal->gradient.interpolation, swf::GradientInterpolation::LinearRgb);
        // Refers into the style that fill handed out, so the checks on it have to come before the
        // next call of fill.
        const swf::Matrix& m = focal->gradient.matrix;
        // The box size is divided by 1638.4 and kept in 16.16 fixed point: 200 / 1638.4 * 65536 =
        // 8000, and 4000 for the height of 100.
        EXPECT_EQ(m.a.get(), 8000);
        EXPECT_EQ(m.b.get(), 0);
        EXPECT_EQ(m.c.get(), 0);
        EXPECT_EQ(m.d.get(), 4000);
        // The offset is the middle of the box in twips: 300 * 20 + 100 * 20 = 8000 across and 200
        // * 20 + 50 * 20 = 5000 down.
        EXPECT_EQ(m.tx.get(), 8000);
        EXPECT_EQ(m.ty.get(), 5000);
        // A focal point of 0 gives a plain radial gradient. The interpolation name in the wrong
        // case falls back to RGB.
        d.call(dr::begin_gradient_fill, args("radial", {d.str("repeat"), d.str("linearrgb"), Value(0.0)}));
        const auto* radial = d.fill()->get_if<swf::FillStyle::RadialGradient>();
        ASSERT_NE(radial, nullptr);
        EXPECT_EQ(radial->gradient.spread, swf::GradientSpread::Repeat);
        EXPECT_EQ(radial->gradient.interpolation, swf::GradientInterpolation::Rgb);
        d.call(dr::begin_gradient_fill, args("radial", {d.str("pad"), d.str("rgb"), Value(DrawingApiNaN)}));
        const auto* nan_focal = d.fill()->get_if<swf::FillStyle::FocalGradient>();
        ASSERT_NE(nan_focal, nullptr) << "NaN counts as a focal point other than 0";
        EXPECT_EQ(nan_focal->focal_point.get(), 0);
        d.call(dr::begin_gradient_fill, args("radial", {d.str("pad"), d.str("rgb"), Value(-9.0)}));
        // The focal point is not limited to -1..1: -9 * 256 = -2304.
        EXPECT_EQ(d.fill()->get_if<swf::FillStyle::FocalGradient>()->focal_point.get(), -2304);
        // A linear gradient ignores the focal point.
        d.call(dr::begin_gradient_fill, args("linear", {d.str("pad"), d.str("rgb"), Value(0.5)}));
        EXPECT_NE(d.fill()->get_if<swf::FillStyle::LinearGradient>(), nullptr);
        d.call(dr::begin_gradient_fill, {Value()});
        // 77 pixels is 1540 twips, a point used nowhere else in this test, so finding it in a fill
        // would prove that the fill was still open.
        d.call(dr::line_to, {Value(77.0), Value(77.0)});
        for (const auto& p : d.shape().paths) {
            if (const auto* f = std::get_if<render::FillPath>(&p)) {
                for (const auto& c : f->commands)
                    EXPECT_NE(c, render::DrawCommand(render::LineTo{{Twips(1540), Twips(1540)}}))
                        << "an undefined type ends the fill";
            }
        }

        d.call(dr::line_style, {Value(4.0)});
        // Changes only what the stroke is filled with. The width of 4 pixels set just before stays
        // at 80 twips.
        d.call(dr::line_gradient_style, args("linear", {}));
        d.call(dr::line_to, {Value(3.0), Value(3.0)});
        const swf::LineStyle* line = d.line();
        ASSERT_NE(line, nullptr);
        EXPECT_NE(line->fill_style.get_if<swf::FillStyle::LinearGradient>(), nullptr);
        EXPECT_TRUE(line->flags.contains(swf::LineStyleFlag::HAS_FILL));
        EXPECT_EQ(line->width.get(), 80);
    });
}

// The box form in single precision, against numpy's float32 arithmetic.
TEST(DrawingApiTest, GradientBoxMatchesFloat32Arithmetic) {
    struct Box {
        double w, h, r, x, y;
    };
    // Covers no rotation, a turn of 45 degrees, fractions with a negative angle, a very wide box
    // turned by half a circle, and an empty box.
    const std::vector<Box> boxes = {
        {200, 100, 0, 300, 200},
        {100, 100, 0.7853981633974483, 10.5, -3.25},
        {33.3, 77.7, -2.5, 0.05, 1e3},
        {1e6, 1, 3.141592653589793, -7, 7},
        {0, 0, 1, 0, 0},
    };
    // Numbers are cut toward zero and clamped to 32 bits, and NaN becomes 0. The list of boxes is
    // filled in by the loop below.
    std::string script =
        "import numpy as np\n"
        "f = np.float32\n"
        "def tw(v):\n"
        "    v = float(v) * 20.0\n"
        "    return 0 if v != v else int(max(-2**31, min(2**31 - 1, np.trunc(v))))\n"
        "for w, h, r, x, y in [";
    for (const Box& b : boxes) {
        char buf[200];
        // 17 significant digits are enough for Python to read back exactly the same double.
        std::snprintf(buf, sizeof buf, "(%.17g, %.17g, %.17g, %.17g, %.17g),", b.w, b.h, b.r, b.x, b.y);
        script += buf;
    }
    // The half sizes are computed in float32 before they become twips. The two parts of an offset
    // are each clamped, but their sum wraps in 32 bits and is turned back into a signed number for
    // printing.
    script +=
        "]:\n"
        "    W, H, R = f(w), f(h), f(r)\n"
        "    S, C = np.sin(R, dtype=np.float32), np.cos(R, dtype=np.float32)\n"
        "    sw, sh = W / f(1638.4), H / f(1638.4)\n"
        "    vals = [C * sw, S * sh, -S * sw, C * sh]\n"
        "    fx = [int(max(-2**31, min(2**31 - 1, np.trunc(float(v) * 65536.0)))) for v in vals]\n"
        "    tx = (tw(x) + tw(W * f(0.5))) & 0xffffffff\n"
        "    ty = (tw(y) + tw(H * f(0.5))) & 0xffffffff\n"
        "    print(*fx, tx - (1 << 32) if tx >= 1 << 31 else tx, ty - (1 << 32) if ty >= 1 << 31 else ty)\n";
    const std::string path = ::testing::TempDir() + "/gradient_box_oracle.py";
    FILE* out = std::fopen(path.c_str(), "w");
    ASSERT_NE(out, nullptr);
    std::fputs(script.c_str(), out);
    // Closing writes out the buffered text, which must be on disk before Python opens the script.
    std::fclose(out);
    FILE* p = ::popen(("/usr/bin/python3 " + path).c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::vector<std::array<long long, 6>> want;
    std::array<long long, 6> row{};
    // Stops at the first line that does not give six numbers, so an interpreter that fails shows
    // up as missing rows.
    while (std::fscanf(p, "%lld %lld %lld %lld %lld %lld", &row[0], &row[1], &row[2], &row[3], &row[4],
                       &row[5]) == 6)
        want.push_back(row);
    // popen succeeds even when the script cannot run. The exit status is what reveals a missing
    // interpreter or numpy.
    ASSERT_EQ(::pclose(p), 0);
    // Also guards the use of want[i] in the loop below.
    ASSERT_EQ(want.size(), boxes.size());
    with_clip(8, [&](Drawn& d) {
        for (size_t i = 0; i < boxes.size(); ++i) {
            const Box& b = boxes[i];
            Value o = d.object({{"matrixType", d.str("box")},
                                {"w", Value(b.w)},
                                {"h", Value(b.h)},
                                {"r", Value(b.r)},
                                {"x", Value(b.x)},
                                {"y", Value(b.y)}});
            // Empty lists are accepted and give a gradient without records, which is enough
            // because only the matrix is compared.
            d.call(drawing_api::begin_gradient_fill,
                   {d.str("linear"), d.array({}), d.array({}), d.array({}), o});
            const auto* g = d.fill()->get_if<swf::FillStyle::LinearGradient>();
            ASSERT_NE(g, nullptr);
            const swf::Matrix& m = g->gradient.matrix;
            // The same order in which the script prints: a, b, c, d, tx, ty.
            const std::array<long long, 6> got = {m.a.get(), m.b.get(),  m.c.get(),
                                                  m.d.get(), m.tx.get(), m.ty.get()};
            EXPECT_EQ(got, want[i]) << "box " << i;
        }
    });
}

TEST(DrawingApiTest, RectangleObjectsAreReadFromOwnStoredValues) {
    with_clip(8, [&](Drawn& d) {
        auto read = [&](Value o) { return movie_clip::object_to_rectangle(d.a, o.object_or_null()); };
        auto r = read(d.object(
            {{"x", Value(1.9)}, {"y", Value(0.0)}, {"width", Value(10.5)}, {"height", Value(10.0)}}));
        // Two layers are checked: r says that the call succeeded, and *r that a rectangle was
        // found.
        ASSERT_TRUE(r && *r);
        // Values are cut to whole pixels before they are added and scaled: 1.9 gives 1, so x_min
        // is 20, and 1 + 10 gives an x_max of 220.
        EXPECT_EQ((*r)->x_min.get(), 20);
        EXPECT_EQ((*r)->x_max.get(), 220);
        EXPECT_EQ((*r)->y_max.get(), 200);
        r = read(d.object({{"x", Value(1.0)}, {"y", Value(1.0)}, {"width", Value(1.0)}}));
        ASSERT_TRUE(r);
        // With the height missing the call still succeeds but yields no rectangle.
        EXPECT_FALSE(*r);
        // The additions and the scaling wrap in 32 bits.
        r = read(d.object({{"x", Value(2147483647.0)},
                           {"y", Value(DrawingApiNaN)},
                           {"width", Value(1.0)},
                           {"height", Value(4294967296.0 + 5)}}));
        ASSERT_TRUE(r && *r);
        // Computed unsigned, since signed overflow is undefined in C++. The results wrap to -20
        // here and to 0 for x_max.
        EXPECT_EQ((*r)->x_min.get(), static_cast<int32_t>(2147483647u * 20u));
        EXPECT_EQ((*r)->x_max.get(), static_cast<int32_t>(2147483648u * 20u));
        EXPECT_EQ((*r)->y_min.get(), 0);
        // 4294967296 + 5 wraps to 5, which is 100 twips.
        EXPECT_EQ((*r)->y_max.get(), 100);
    });
}

// duplicateMovieClip and CloneSprite of a text field made by script: an empty
// field of the default look with the source's read-only flag, its matrix, at the
// new depth of the same parent.
TEST(DrawingApiTest, CloneSpriteOfAScriptTextField) {
    with_clip(8, [&](Drawn& d) {
        UpdateContext& context = d.a.context;
        // The layout below dereferences the library, so the test has to stop here without one.
        ASSERT_NE(context.library, nullptr);
        NullUiBackend ui;
        html::LibraryLayoutContext layout(context.gc(), *context.library, ui);
        const DisplayObject parent = d.tree.clips.at("a");
        auto field = display_object::EditText::make(context, layout, parent->movie(), 5.0, 6.0, 100.0, 20.0);
        // Cleared on the source, so that the flag of the copy can be compared with it at the end.
        field->set_flag(EditTextFlag::READ_ONLY, false);
        // Puts the field among the children of a by hand, and the next line records the same depth
        // in the field itself.
        replace_at_depth(context.gc(), parent, DisplayObject(field), 16385);
        field->base().depth = 16385;
        const DisplayObject copy =
            movie_clip::clone_sprite(d.a, DisplayObject(field), d.a.str("copy"), 16390, std::nullopt);
        ASSERT_TRUE(copy);
        auto made = copy.as<display_object::EditText>();
        ASSERT_TRUE(made);
        EXPECT_EQ(copy->parent(), parent);
        EXPECT_EQ(copy->depth(), 16390);
        EXPECT_EQ(copy->name()->to_utf8(), "copy");
        // The matrix is taken over, and with it the place of the source field.
        EXPECT_EQ(copy->matrix(), field->matrix());
        EXPECT_FALSE(made->has_flag(EditTextFlag::READ_ONLY));
        // The size is not taken over: the source was made 100 wide, while the copy has no width.
        EXPECT_EQ(made->bounds().x_max.get() - made->bounds().x_min.get(), 0);
        EXPECT_FALSE(
            movie_clip::clone_sprite(d.a, DisplayObject(field), d.a.str("far"), 0x7EFFFFFD, std::nullopt))
            << "a depth past the placing range makes no copy";
    });
}

}  // namespace
}  // namespace vindle::avm1::testing
