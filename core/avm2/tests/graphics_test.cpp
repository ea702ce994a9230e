// The flash.display.Graphics natives on the drawing of a shape: coordinates
// and shape outlines against graphics_model.py (Python doubles, round() with
// ties to even, fractions), line and gradient styles, drawPath, drawTriangles,
// copyFrom, Graphics data objects and bitmap fills of wrapped BitmapData.

#include <gtest/gtest.h>

#if __has_include("core/avm2/globals/layout.gen.h")
#include "core/avm2/globals/layout.gen.h"
#include "core/avm2/globals/natives.gen.h"
// The natives' tables come from generated headers. Without layout.gen.h the macro is 0 and the
// whole body below drops out, so the file still compiles but registers no tests.
#define VINDLE_GRAPHICS_LIBRARY_BUILT 1
#else
#define VINDLE_GRAPHICS_LIBRARY_BUILT 0
#endif

#include <cmath>
#include <string>
#include <vector>

#include "core/avm2/avm2.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/globals/flash/display/graphics.hpp"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/bitmap_data_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/error_object.hpp"
#include "core/avm2/object/function_object.hpp"
#include "core/avm2/object/stage_object.hpp"
#include "core/avm2/object/vector_object.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/avm2/tests/stand_in.hpp"
#include "core/display_object/graphic.hpp"
#include "core/drawing/drawing.hpp"

namespace vindle::avm2 {
namespace {

#if VINDLE_GRAPHICS_LIBRARY_BUILT

namespace graphics_g = globals::flash::display::graphics;
using render::DrawCommand;
using render::TwipsPoint;
using swf::Twips;

// Owns the arena and the error builder for one test. errors_ is declared before arena_, so it is
// destroyed after it, and the raw pointer that run() stores in the root stays valid for as long as
// the root lives.
class GraphicsTest : public ::testing::Test {
protected:
    GraphicsTest() : arena_([](gc::Mutation& mc) { return mc.alloc<testing::TestRoot>(mc); }) {}

    // Runs a test body inside one arena mutation, with an activation that comes from no script.
    // The callback returns nothing, so an ASSERT_ macro inside it leaves only the callback; code
    // placed after run() would still execute.
    template <class F>
    void run(F&& f) {
        arena_.mutate([&](gc::Mutation& mc, testing::TestRoot& root) {
            // Set before the activation is made and the globals are loaded, so an error raised
            // while loading already finds a builder.
            root.avm2->error_builder = &errors_;
            Activation act = Activation::from_nothing(*root.avm2, mc);
            // class_class doubles as the "globals are loaded" mark: a second run() in the same
            // test reuses the library instead of loading it again.
            if (!root.avm2->class_class) Avm2::load_player_globals(act);
            f(act);
        });
    }

    testing::PlainErrorBuilder errors_;
    gc::Arena<testing::TestRoot> arena_;
};

// A Graphics object of a new shape and the shape's drawing.
struct Canvas {
    Object graphics;
    // Points into the Graphic that the graphics object was made for, so a test can look at the
    // drawing directly after a native has changed it. The Canvas does not own it.
    Drawing* drawing;
};
// Makes a fresh, empty shape. The object handed to the natives and the drawing pointer come from
// the same Graphic, so what a native draws through the one shows up in the other.
Canvas canvas(Activation& act) {
    auto graphic = vindle::display_object::Graphic::empty(act.gc());
    Object o = StageObject::graphics(act.gc(), graphic, act.avm2().classes().graphics);
    return {o, &graphic->drawing_mut()};
}

Value num(double d) { return Value::number(d); }
Value graphics_str(Activation& act, std::string_view s) {
    return Value::string(common::AvmString::new_utf8(act.gc(), s));
}

// Gives no value when the error is not a thrown error object, or when the thrown object is not one
// of the built-in error kind. Callers choose their own fallback for that case.
std::optional<uint32_t> error_id(const Error& e) {
    if (e.record().form != ErrorRecord::Form::ErrorObject) return std::nullopt;
    auto* o = e.record().object.as<ErrorObjectData>();
    return o ? std::optional<uint32_t>(o->error_id()) : std::nullopt;
}

// Calls the native function directly with the Graphics object as its receiver, so no script
// signature fills in left-out arguments: the native sees exactly this list. An error is recorded
// as a test failure and undefined is returned, so the rest of the test still runs.
Value call(Activation& act, NativeMethodImpl f, const Canvas& c, std::vector<Value> args) {
    auto r = f(act, Value::object(c.graphics), args);
    if (!r) ADD_FAILURE() << r.error().to_string(act);
    return r ? *r : Value::undefined();
}

// The error id of a failing call; 0 when it succeeds.
uint32_t fails_with(Activation& act, NativeMethodImpl f, const Canvas& c, std::vector<Value> args) {
    auto r = f(act, Value::object(c.graphics), args);
    if (r) return 0;
    // An error that carries no id becomes 1, so it can be mistaken neither for success (0) nor for
    // one of the ids the tests expect.
    return error_id(r.error()).value_or(1);
}

Value array(Activation& act, std::vector<Value> values) {
    return Value::object(array_from_storage(act, ArrayStorage::from_args(values)));
}

// Builds a script Vector of Number. If the vector cannot be made, the result is null and no
// failure is recorded here; the caller sees it through what the native then does.
Value number_vector(Activation& act, std::vector<double> values, bool fixed = false) {
    std::vector<Value> v;
    for (double d : values) v.push_back(num(d));
    auto made = vector_from_vector(act, VectorStorage::from_values(v, act.avm2().class_defs().number, fixed));
    return made ? Value::object(*made) : Value::null();
}

Value int_vector(Activation& act, std::vector<int32_t> values) {
    std::vector<Value> v;
    for (int32_t i : values) v.push_back(Value::integer(i));
    // Same steps as number_vector, but with int as the element type, which is what the command and
    // index lists of the tests use. The vector is not fixed in length.
    auto made = vector_from_vector(act, VectorStorage::from_values(v, act.avm2().class_defs().int_, false));
    return made ? Value::object(*made) : Value::null();
}

// Constructs a script object and reports an error as a test failure. It then returns null instead
// of stopping, so one bad construction does not hide the later checks.
Value make(Activation& act, ClassObject cls, std::vector<Value> args) {
    auto r = cls.construct_with_args(act, args);
    if (!r) ADD_FAILURE() << r.error().to_string(act);
    return r ? *r : Value::null();
}

// Looks a class up by name in the player's own domain. The namespace carries the VM_INTERNAL
// version, so the lookup is made as the library itself and not as a movie of some older API
// version.
ClassObject display_class(Activation& act, std::string_view name) {
    Namespace ns =
        Namespace::package(act.gc(), act.strings().intern_static("flash.display"), ApiVersion::VM_INTERNAL);
    auto value = Domain::get_defined_value(act, act.avm2().playerglobals_domain,
                                           QName(ns, act.strings().intern_static(name)));
    if (!value || !value->is_object()) ADD_FAILURE() << "no class " << name;
    // The failure is already recorded above when the lookup gives no object. Falling back to the
    // Object class lets the caller go on with a usable ClassObject instead of dereferencing an
    // empty optional.
    auto cls = value && value->is_object() ? ClassObject::from_object(value->as_object()) : std::nullopt;
    return cls ? *cls : act.avm2().classes().object;
}

// Assigns through the ordinary property path, as a script assignment would, so a setter that
// refuses the value shows up as a test failure.
void set_public(Activation& act, const Value& o, std::string_view name, const Value& v) {
    auto r = set_property(
        act, o,
        Multiname::new_qname(act.avm2().namespaces.public_vm_internal(), act.strings().intern_static(name)),
        v);
    if (!r) ADD_FAILURE() << r.error().to_string(act);
}

// Every command of every path, the current ones included, in drawing order.
std::vector<DrawCommand> fill_commands(const Drawing& d) {
    std::vector<DrawCommand> out;
    // Strokes are skipped, so a drawing without a fill gives an empty list. That is why the
    // outline tests begin a fill before they draw.
    for (const render::DrawPath& p : d.distilled().paths)
        if (const auto* f = std::get_if<render::FillPath>(&p))
            out.insert(out.end(), f->commands.begin(), f->commands.end());
    return out;
}

// Takes twips, not pixels: pt(20, 40) is the point (1, 2) in pixels.
TwipsPoint pt(int32_t x, int32_t y) { return TwipsPoint{Twips(x), Twips(y)}; }

// ---- coordinates and outlines (rows printed by graphics_model.py) ----

struct TwipsRow {
    double pixels;
    // Expected result at 20 twips to the pixel, after rounding and after limiting to the int32
    // range.
    int32_t twips;
};
// The first rows are exact ties: 0.125 * 20 = 2.5 goes down to 2, while 0.375 * 20 = 7.5 goes up
// to 8, the even neighbour each time. 1e10 * 20 is beyond int32 and stops at its end, and NaN
// becomes 0. The last two rows sit on the edge: 107374182.35 gives the largest int32 itself,
// 107374182.4 is one past it and stays there.
const TwipsRow TWIPS[] = {
    {0.125, 2},
    {0.375, 8},
    {1e10, 2147483647},
    {-1e10, -2147483648},
    {NAN, 0},
    {2.475, 50},
    // The double product -0.5 is a tie (rounded to 0), though the exact one is below it.
    {-0.025, 0},
    {0.05, 1},
    {107374182.35, 2147483647},
    {107374182.4, 2147483647},
};

TEST_F(GraphicsTest, CoordinatesRoundToTheNearestTwipWithTiesToEven) {
    run([](Activation& act) {
        for (const TwipsRow& r : TWIPS) {
            SCOPED_TRACE(r.pixels);
            // The conversion is checked twice per row, first alone and then through lineTo, so a
            // native that converted in some other way would be noticed.
            EXPECT_EQ(graphics_g::pixels_to_twips(r.pixels).get(), r.twips);
            Canvas c = canvas(act);
            call(act, globals::flash::display::graphics::begin_fill, c, {Value::integer(0)});
            call(act, globals::flash::display::graphics::line_to, c, {num(r.pixels), num(0.0)});
            auto cmds = fill_commands(*c.drawing);
            // One move from beginFill and one line. The count holds for the rows that give 0 too:
            // a line to the point where the pen already stands is still recorded.
            ASSERT_EQ(cmds.size(), 2u);
            EXPECT_EQ(std::get<render::LineTo>(cmds[1]).point, pt(r.twips, 0));
        }
    });
}

struct OutlineCommand {
    // 'M' is a move, 'L' a line, and the comparison takes any other letter as a quadratic curve.
    char kind;
    // One point for a move or a line. A curve has two, the control point first and then the
    // anchor: {{2414, 3000}, {2000, 3000}} bends toward (2414, 3000) and ends at (2000, 3000).
    std::vector<std::pair<int32_t, int32_t>> points;
};
// The round shapes start on the lower right corner's arc at 45 degrees and go round in eight
// curves, with a line between one corner and the next. For the circle of radius 50 at (100, 100),
// the start is 2000 + 1000 * 0.7071 = 2707 on both axes. Its four lines have no length, because
// the corners meet, but they are still expected in the output.
struct OutlineCase {
    const char* name;
    NativeMethodImpl native;
    // The full list as the native receives it, in pixels. drawRoundRect has NAN in the place of
    // the left-out ellipse height: the expected outline has corner radii of 1000 and 400 twips, so
    // the height follows the width of 200 and both are then limited to the 100 by 40 rectangle.
    std::vector<double> args;
    // Expected commands in twips, without the move that beginFill adds. The drawRect row has width
    // 0 and still expects one move and four lines, two of which have no length.
    std::vector<OutlineCommand> commands;
};

// clang-format off
const OutlineCase OUTLINES[] = {
{"drawCircle(100, 100, 50)", globals::flash::display::graphics::draw_circle, {100, 100, 50}, {
{'M', {{2707, 2707}}}, {'C', {{2414, 3000}, {2000, 3000}}}, {'L', {{2000, 3000}}},
{'C', {{1586, 3000}, {1293, 2707}}}, {'C', {{1000, 2414}, {1000, 2000}}}, {'L', {{1000, 2000}}},
{'C', {{1000, 1586}, {1293, 1293}}}, {'C', {{1586, 1000}, {2000, 1000}}}, {'L', {{2000, 1000}}},
{'C', {{2414, 1000}, {2707, 1293}}}, {'C', {{3000, 1586}, {3000, 2000}}}, {'L', {{3000, 2000}}},
{'C', {{3000, 2414}, {2707, 2707}}}}},
{"drawRoundRect(0, 0, 100, 40, 200)", globals::flash::display::graphics::draw_round_rect, {0, 0, 100, 40, 200, NAN}, {
{'M', {{1707, 683}}}, {'C', {{1414, 800}, {1000, 800}}}, {'L', {{1000, 800}}},
{'C', {{586, 800}, {293, 683}}}, {'C', {{0, 566}, {0, 400}}}, {'L', {{0, 400}}},
{'C', {{0, 234}, {293, 117}}}, {'C', {{586, 0}, {1000, 0}}}, {'L', {{1000, 0}}},
{'C', {{1414, 0}, {1707, 117}}}, {'C', {{2000, 234}, {2000, 400}}}, {'L', {{2000, 400}}},
{'C', {{2000, 566}, {1707, 683}}}}},
{"drawRoundRectComplex(10, 20, 100, 50, 5, 10, 15, 20)", globals::flash::display::graphics::draw_round_rect_complex,
 {10, 20, 100, 50, 5, 10, 15, 20}, {
{'M', {{2083, 1283}}}, {'C', {{1966, 1400}, {1800, 1400}}}, {'L', {{500, 1400}}},
{'C', {{376, 1400}, {288, 1312}}}, {'C', {{200, 1224}, {200, 1100}}}, {'L', {{200, 500}}},
{'C', {{200, 459}, {229, 429}}}, {'C', {{259, 400}, {300, 400}}}, {'L', {{2000, 400}}},
{'C', {{2083, 400}, {2141, 459}}}, {'C', {{2200, 517}, {2200, 600}}}, {'L', {{2200, 1000}}},
{'C', {{2200, 1166}, {2083, 1283}}}}},
{"drawEllipse(1.5, 2.25, 33.3, 17.7)", globals::flash::display::graphics::draw_ellipse, {1.5, 2.25, 33.3, 17.7}, {
{'M', {{598, 347}}}, {'C', {{501, 399}, {363, 399}}}, {'L', {{363, 399}}},
{'C', {{225, 399}, {128, 347}}}, {'C', {{30, 295}, {30, 222}}}, {'L', {{30, 222}}},
{'C', {{30, 149}, {128, 97}}}, {'C', {{225, 45}, {363, 45}}}, {'L', {{363, 45}}},
{'C', {{501, 45}, {598, 97}}}, {'C', {{696, 149}, {696, 222}}}, {'L', {{696, 222}}},
{'C', {{696, 295}, {598, 347}}}}},
{"drawRect(1, 2, 0, 3.5)", globals::flash::display::graphics::draw_rect, {1, 2, 0, 3.5}, {
{'M', {{20, 40}}}, {'L', {{20, 40}}}, {'L', {{20, 110}}}, {'L', {{20, 110}}}, {'L', {{20, 40}}}}},
};
// clang-format on

TEST_F(GraphicsTest, ShapesAddTheirOutlinesToTheCurrentFill) {
    run([](Activation& act) {
        for (const OutlineCase& oc : OUTLINES) {
            SCOPED_TRACE(oc.name);
            // A new canvas per row, since commands pile up in a drawing and a row's count must not
            // include the rows before it.
            Canvas c = canvas(act);
            call(act, globals::flash::display::graphics::begin_fill, c, {Value::integer(0xFF0000)});
            std::vector<Value> args;
            for (double d : oc.args) args.push_back(num(d));
            call(act, oc.native, c, args);
            auto cmds = fill_commands(*c.drawing);
            // The fill's own first move to the pen, then the outline.
            ASSERT_EQ(cmds.size(), oc.commands.size() + 1);
            for (size_t i = 0; i < oc.commands.size(); ++i) {
                SCOPED_TRACE(i);
                // Shifted by one to step over the fill's own move at index 0.
                const DrawCommand& got = cmds[i + 1];
                const OutlineCommand& want = oc.commands[i];
                // Reads only the points that the command's kind needs; index 1 exists for curves
                // alone.
                auto p = [&](size_t k) { return pt(want.points[k].first, want.points[k].second); };
                switch (want.kind) {
                    case 'M': EXPECT_EQ(got, DrawCommand(render::MoveTo{p(0)})); break;
                    case 'L': EXPECT_EQ(got, DrawCommand(render::LineTo{p(0)})); break;
                    default: EXPECT_EQ(got, DrawCommand(render::QuadraticCurveTo{p(0), p(1)})); break;
                }
            }
        }
    });
}

// ---- styles ----

struct LineRow {
    const char* name;
    // Pixels as a script would pass them. The rows show rounding to a whole pixel first, ties to
    // even: 0.5 becomes 0, and both 1.5 and 2.5 become 2. The result is kept between 0 and 255
    // pixels, so 300 gives 255 * 20 = 5100 twips and -4 gives 0.
    double thickness;
    // Names are matched by exact case here, and an unknown one is not an error: "none" adds 0x6,
    // "vertical" 0x4 and "horizontal" 0x2, while "NONE" adds nothing, the same as "normal".
    const char* scale;
    // A null pointer is passed to the native as null, which gives round caps, as does the unknown
    // name "ROUND". "none" adds 0x140 and "square" 0x280.
    const char* caps;
    const char* joints;
    double miter;
    bool hinting;
    int32_t width;
    // Expected bits, written as one term per setting so that a row can be read against its names.
    // 0x400 is there in every row, whatever the arguments are.
    uint16_t flags;
    // In units of 1/256, and 0 unless the joint is a miter. 0.5 gives 128, so limits below 1 are
    // not raised to 1; 1e6 does not fit and stops at 32767.
    int16_t miter_limit;
};
// clang-format off
const LineRow LINES[] = {
    {"half pixel", 0.5, "normal", nullptr, nullptr, 3, false, 0, 0x400, 0},
    {"1.5 to even", 1.5, "normal", nullptr, nullptr, 3, false, 40, 0x400, 0},
    {"2.5 to even", 2.5, "normal", nullptr, nullptr, 3, false, 40, 0x400, 0},
    {"clamped", 300, "normal", nullptr, nullptr, 3, false, 5100, 0x400, 0},
    {"negative", -4, "normal", nullptr, nullptr, 3, false, 0, 0x400, 0},
    {"no caps, bevel, no scale", 1, "none", "none", "bevel", 3, true, 20, 0x400 | 0x140 | 0x10 | 0x6 | 0x1, 0},
    {"square caps, vertical", 1, "vertical", "square", "round", 3, false, 20, 0x400 | 0x280 | 0x4, 0},
    {"upper-case caps are round", 1, "horizontal", "ROUND", nullptr, 3, false, 20, 0x400 | 0x2, 0},
    {"miter keeps a limit below 1", 1, "normal", nullptr, "miter", 0.5, false, 20, 0x400 | 0x20, 128},
    {"miter limit saturates", 1, "NONE", nullptr, "miter", 1e6, false, 20, 0x400 | 0x20, 32767},
};
// clang-format on

TEST_F(GraphicsTest, LineStylesTakeWholePixelsAndTheirFlags) {
    run([](Activation& act) {
        for (const LineRow& r : LINES) {
            SCOPED_TRACE(r.name);
            Canvas c = canvas(act);
            // Keeps the difference between a left-out name (null) and a name that is merely
            // unknown.
            auto text = [&](const char* s) { return s ? graphics_str(act, s) : Value::null(); };
            call(act, globals::flash::display::graphics::line_style, c,
                 {num(r.thickness), Value::from_u32(0xFF336699u), num(0.5), Value::boolean(r.hinting),
                  text(r.scale), text(r.caps), text(r.joints), num(r.miter)});
            // A style alone makes no path to look at, so a line is drawn with it. With no fill
            // begun, the stroke is then the single path of the shape.
            call(act, globals::flash::display::graphics::line_to, c, {num(1), num(1)});
            auto shape = c.drawing->distilled();
            ASSERT_EQ(shape.paths.size(), 1u);
            const auto& stroke = std::get<render::StrokePath>(shape.paths[0]);
            EXPECT_EQ(stroke.style->width.get(), r.width);
            EXPECT_EQ(stroke.style->flags.bits, r.flags);
            EXPECT_EQ(stroke.style->miter_limit.get(), r.miter_limit);
            // The colour was given as 0xFF336699, yet its top byte does not count: alpha comes
            // from the separate argument, and 0.5 * 255 = 127.5 is cut to 127.
            EXPECT_EQ(*stroke.style->fill_style.color(), (swf::Color{0x33, 0x66, 0x99, 127}));
        }
    });
}

TEST_F(GraphicsTest, LineStyleWithoutThicknessEndsTheStroke) {
    run([](Activation& act) {
        Canvas c = canvas(act);
        call(act, globals::flash::display::graphics::line_style, c, {num(2)});
        call(act, globals::flash::display::graphics::line_to, c, {num(10), num(0)});
        // An empty argument list stands for lineStyle() without a thickness. The line drawn after
        // it must not join the earlier stroke or start a new one.
        call(act, globals::flash::display::graphics::line_style, c, {});
        call(act, globals::flash::display::graphics::line_to, c, {num(10), num(10)});
        auto shape = c.drawing->distilled();
        ASSERT_EQ(shape.paths.size(), 1u);
        // The move to the start and the line to (10, 0). A third command would mean that the
        // stroke had gone on past the second lineStyle.
        EXPECT_EQ(std::get<render::StrokePath>(shape.paths[0]).commands.size(), 2u);
    });
}

TEST_F(GraphicsTest, SolidFillAlphaIsClampedAndTheTopByteIgnored) {
    run([](Activation& act) {
        // Alpha is limited to 0..1, multiplied by 255 and cut, not rounded: 0.999 * 255 = 254.7
        // gives 254. NaN counts as 0.
        const std::pair<double, uint8_t> rows[] = {{2.0, 255}, {-1.0, 0}, {NAN, 0}, {0.5, 127}, {0.999, 254}};
        for (auto [alpha, byte] : rows) {
            Canvas c = canvas(act);
            call(act, globals::flash::display::graphics::begin_fill, c,
                 {Value::from_u32(0xFF123456u), num(alpha)});
            call(act, globals::flash::display::graphics::line_to, c, {num(1), num(1)});
            auto shape = c.drawing->distilled();
            ASSERT_EQ(shape.paths.size(), 1u);
            EXPECT_EQ(*std::get<render::FillPath>(shape.paths[0]).style->color(),
                      (swf::Color{0x12, 0x34, 0x56, byte}))
                << alpha;
        }
    });
}

struct GradientRow {
    const char* name;
    // The shortest of the lists that are given sets the number of records: three colours with two
    // alphas give two records, and the third colour is dropped.
    std::vector<double> colors, alphas, ratios;
    // Tells a missing list from an empty one, which the vectors above cannot do. When set, null is
    // passed: missing alphas mean opaque, and missing ratios are spread evenly, i * 255 / (n - 1),
    // which for three colours gives 0, 127 and 255. A single colour gets ratio 0.
    bool no_alphas, no_ratios;
    // Ratio and colour per expected record. Ratios above 255 are limited to it, so 300 gives 255;
    // -1 ends at 255 as well, not at 0. Alphas are treated as in solid fills: 0.2 gives 51 and 2
    // gives 255.
    std::vector<std::pair<uint8_t, swf::Color>> records;
};
// clang-format off
const GradientRow GRADIENTS[] = {
    {"shortest list wins", {0xFF0000, 0x00FF00, 0x0000FF}, {1, 0.5}, {0, 255, 255}, false, false,
     {{0, {255, 0, 0, 255}}, {255, {0, 255, 0, 127}}}},
    {"even ratios", {0xFF0000, 0x00FF00, 0x0000FF}, {}, {}, true, true,
     {{0, {255, 0, 0, 255}}, {127, {0, 255, 0, 255}}, {255, {0, 0, 255, 255}}}},
    {"ratios limited, negative wraps", {1, 2}, {0.2, 2}, {300, -1}, false, false,
     {{255, {0, 0, 1, 51}}, {255, {0, 0, 2, 255}}}},
    {"one colour without ratios", {0x808080}, {}, {}, true, true, {{0, {128, 128, 128, 255}}}},
    {"no colours", {}, {}, {}, true, true, {}},
};
// clang-format on

TEST_F(GraphicsTest, GradientRecordsFollowTheShortestList) {
    run([](Activation& act) {
        for (const GradientRow& r : GRADIENTS) {
            SCOPED_TRACE(r.name);
            auto values = [](const std::vector<double>& v) {
                std::vector<Value> out;
                for (double d : v) out.push_back(num(d));
                return out;
            };
            Canvas c = canvas(act);
            call(act, globals::flash::display::graphics::begin_gradient_fill, c,
                 {graphics_str(act, "linear"), array(act, values(r.colors)),
                  r.no_alphas ? Value::null() : array(act, values(r.alphas)),
                  r.no_ratios ? Value::null() : array(act, values(r.ratios)), Value::null(),
                  graphics_str(act, "pad"), graphics_str(act, "rgb"), num(0)});
            call(act, globals::flash::display::graphics::line_to, c, {num(1), num(1)});
            auto shape = c.drawing->distilled();
            // Holds for the row without colours too: an empty gradient is still a fill and makes a
            // path, only with no records.
            ASSERT_EQ(shape.paths.size(), 1u);
            const auto* lg =
                std::get<render::FillPath>(shape.paths[0]).style->get_if<swf::FillStyle::LinearGradient>();
            ASSERT_NE(lg, nullptr);
            // The matrix argument was null, which stands for the identity.
            EXPECT_EQ(lg->gradient.matrix, swf::Matrix::identity());
            ASSERT_EQ(lg->gradient.records.size(), r.records.size());
            for (size_t i = 0; i < r.records.size(); ++i) {
                EXPECT_EQ(lg->gradient.records[i].ratio, r.records[i].first) << i;
                EXPECT_EQ(lg->gradient.records[i].color, r.records[i].second) << i;
            }
        }
    });
}

TEST_F(GraphicsTest, GradientHolesCountAsZero) {
    run([](Activation& act) {
        Canvas c = canvas(act);
        // [0xFF, <hole>] colours and [<hole>, 1] alphas.
        Value colors = array(act, {num(0xFF), num(0xFF)});
        Value alphas = array(act, {num(1), num(1)});
        // Deleting an element leaves the array's length at 2, so both lists still count as two
        // long and two records are made. Shortening the array would test the length rule instead.
        colors.as_object().as<ArrayObjectData>()->storage_mut(act.gc())->delete_(1);
        alphas.as_object().as<ArrayObjectData>()->storage_mut(act.gc())->delete_(0);
        call(act, globals::flash::display::graphics::begin_gradient_fill, c,
             {graphics_str(act, "radial"), colors, alphas, Value::null(), Value::null(),
              graphics_str(act, "reflect"), graphics_str(act, "linearRGB"), num(0.5)});
        call(act, globals::flash::display::graphics::line_to, c, {num(1), num(1)});
        auto shape = c.drawing->distilled();
        const auto* focal =
            std::get<render::FillPath>(shape.paths[0]).style->get_if<swf::FillStyle::FocalGradient>();
        ASSERT_NE(focal, nullptr);
        // The focal point is kept in 1/256 units: 0.5 * 256 = 128.
        EXPECT_EQ(focal->focal_point.get(), 128);
        EXPECT_EQ(focal->gradient.spread, swf::GradientSpread::Reflect);
        EXPECT_EQ(focal->gradient.interpolation, swf::GradientInterpolation::LinearRgb);
        ASSERT_EQ(focal->gradient.records.size(), 2u);
        // The alpha hole reads as 0, so the blue is fully transparent. This differs from a missing
        // alpha list, which gives 255.
        EXPECT_EQ(focal->gradient.records[0].color, (swf::Color{0, 0, 0xFF, 0}));
        // The colour hole reads as 0, which is black, with the alpha of 1 that was given.
        EXPECT_EQ(focal->gradient.records[1].color, (swf::Color{0, 0, 0, 255}));
    });
}

TEST_F(GraphicsTest, GradientErrorsLeaveTheDrawingAlone) {
    run([](Activation& act) {
        Canvas c = canvas(act);
        // The solid fill that has to survive the failing calls below. Were the current fill
        // replaced before the arguments are checked, the last line would be drawn with a gradient
        // or with nothing.
        call(act, globals::flash::display::graphics::begin_fill, c, {Value::integer(0xFF)});
        const std::vector<Value> colors = {array(act, {num(1)})};
        // Type names are matched by case, and here a mismatch is an error, unlike the caps and
        // scale names of lineStyle. A null type fails with the same id, while missing colours have
        // another, 2007.
        EXPECT_EQ(fails_with(act, globals::flash::display::graphics::begin_gradient_fill, c,
                             {graphics_str(act, "LINEAR"), colors[0], Value::null(), Value::null()}),
                  2008u);
        EXPECT_EQ(fails_with(act, globals::flash::display::graphics::begin_gradient_fill, c,
                             {Value::null(), colors[0], Value::null(), Value::null()}),
                  2008u);
        EXPECT_EQ(fails_with(act, globals::flash::display::graphics::line_gradient_style, c,
                             {graphics_str(act, "radial"), Value::null(), Value::null(), Value::null()}),
                  2007u);
        call(act, globals::flash::display::graphics::line_to, c, {num(1), num(1)});
        auto shape = c.drawing->distilled();
        ASSERT_EQ(shape.paths.size(), 1u);
        // color() is non-null for a solid fill, so this shows that the fill begun first is still
        // the current one.
        EXPECT_NE(std::get<render::FillPath>(shape.paths[0]).style->color(), nullptr);
    });
}

// The Graphics object the valueOf below draws into.
Object g_drawn_during_value_of;

// Stands in for a script valueOf with a side effect: it draws a line to (5, 5), which is (100,
// 100) in twips, and then returns blue as the number the caller asked for. A native is a plain
// function pointer and can capture nothing, hence the global for the target.
Result<Value> draw_during_value_of(Activation& act, Value, std::span<const Value>) {
    const std::array<Value, 2> to = {Value::number(5), Value::number(5)};
    VINDLE_TRY(globals::flash::display::graphics::line_to(act, Value::object(g_drawn_during_value_of), to));
    return Value::integer(0xFF);
}

TEST_F(GraphicsTest, ScriptDrawingDuringAConversionComesFirst) {
    run([](Activation& act) {
        Canvas c = canvas(act);
        g_drawn_during_value_of = c.graphics;
        // A method record made by hand: once it is marked native and given its function pointer,
        // it can be wrapped in a function object and set as a property like any script function.
        auto m = act.gc().alloc<MethodData>();
        m->is_native = true;
        m->native = &draw_during_value_of;
        Object fn = FunctionObject::from_method(act, Method(m), ScopeChain::new_(act.domain()), std::nullopt,
                                                Object());
        Value colour = make(act, act.avm2().classes().object, {});
        auto set = set_property(act, colour,
                                Multiname::new_qname(act.avm2().namespaces.public_vm_internal(),
                                                     act.strings().intern_static("valueOf")),
                                Value::object(fn));
        ASSERT_TRUE(set.has_value());
        // Without a line style the line drawn by valueOf would leave no stroke, and there would be
        // nothing to show when it was drawn.
        call(act, globals::flash::display::graphics::line_style, c, {num(1)});
        // Reading the colour list converts its one element to a number, which runs valueOf in the
        // middle of this call, before the new fill may take effect.
        call(act, globals::flash::display::graphics::begin_gradient_fill, c,
             {graphics_str(act, "linear"), array(act, {colour}), Value::null(), Value::null()});
        // The global outlives this test's arena, so it is emptied once the drawing is done and
        // does not keep an object of an arena that is gone.
        g_drawn_during_value_of = Object();
        auto shape = c.drawing->distilled();
        const render::FillPath* fill = nullptr;
        const render::StrokePath* stroke = nullptr;
        // Keeps the last fill and the first stroke. Beginning the gradient may split the drawing
        // into more paths, and these are the two on either side of the conversion.
        for (const auto& p : shape.paths) {
            if (const auto* f = std::get_if<render::FillPath>(&p)) fill = f;
            if (const auto* l = std::get_if<render::StrokePath>(&p); l && !stroke) stroke = l;
        }
        ASSERT_NE(fill, nullptr);
        ASSERT_NE(stroke, nullptr);
        // The line drawn by valueOf is in the stroke, and the fill begins where it ended.
        EXPECT_EQ(stroke->commands.back(), DrawCommand(render::LineTo{pt(100, 100)}));
        // A fill begun before the conversion would start at the pen's old place, (0, 0), and would
        // take in the line drawn by valueOf.
        EXPECT_EQ(fill->commands.front(), DrawCommand(render::MoveTo{pt(100, 100)}));
        EXPECT_EQ(fill->style->get_if<swf::FillStyle::LinearGradient>()->gradient.records.at(0).color,
                  (swf::Color{0, 0, 0xFF, 255}));
    });
}

TEST_F(GraphicsTest, FocalRatioIsNotClampedToOne) {
    run([](Activation& act) {
        // 200 * 256 = 51200 does not fit in 16 bits and stops at 32767; -0.5 gives -128. NaN
        // becomes 0, and the result is still a focal gradient.
        const std::pair<double, int16_t> rows[] = {{200, 32767}, {-0.5, -128}, {NAN, 0}};
        for (auto [ratio, focal] : rows) {
            Canvas c = canvas(act);
            call(act, globals::flash::display::graphics::begin_gradient_fill, c,
                 {graphics_str(act, "radial"), array(act, {num(1)}), Value::null(), Value::null(),
                  Value::null(), graphics_str(act, "pad"), graphics_str(act, "rgb"), num(ratio)});
            call(act, globals::flash::display::graphics::line_to, c, {num(1), num(1)});
            auto shape = c.drawing->distilled();
            const auto* f =
                std::get<render::FillPath>(shape.paths[0]).style->get_if<swf::FillStyle::FocalGradient>();
            ASSERT_NE(f, nullptr) << ratio;
            EXPECT_EQ(f->focal_point.get(), focal) << ratio;
        }
    });
}

// ---- drawPath and drawTriangles ----

struct PathCase {
    const char* name;
    // The numbers are GraphicsPathCommand codes: 1 moves, 2 draws a line, 3 a quadratic curve, 4
    // and 5 are the wide move and line, and 6 is a cubic curve. Any other code, such as 9 or -1,
    // ends the path without an error.
    std::vector<int32_t> commands;
    // Flat x, y pairs. An odd count fails with 2004, but only when there are commands: with an
    // empty command list the same three numbers pass and nothing is added.
    std::vector<double> data;
    // Matched by exact case, so "nonzero" is refused with 2008 where "nonZero" is accepted.
    const char* winding;
    // 0 where the call has to succeed.
    uint32_t error;
    // Fill commands after the call: the first fill's move, then the path's
    // own segment (its move, what it drew, the closing line) and the move of
    // the segment after it.
    size_t commands_after;
};
// clang-format off
const PathCase PATHS[] = {
    {"odd data", {1, 2}, {0, 0, 100}, "evenOdd", 2004, 1},
    {"no commands, no check", {}, {0, 0, 100}, "evenOdd", 0, 1},
    {"data runs out", {1, 2, 2}, {0, 0, 10, 0}, "evenOdd", 0, 1 + 4 + 1},
    {"unknown code stops", {9, 2}, {0, 0}, "evenOdd", 0, 1 + 1 + 1},
    {"negative code stops", {1, -1, 2}, {0, 0, 5, 5}, "evenOdd", 0, 1 + 2 + 1},
    {"wide move skips two", {4, 2}, {7, 7, 1, 1, 2, 2}, "nonZero", 0, 1 + 4 + 1},
    {"curve short of its anchor", {1, 3}, {0, 0, 5, 5}, "evenOdd", 0, 1 + 2 + 1},
    {"lower-case z", {1}, {0, 0}, "nonzero", 2008, 1},
};
// clang-format on

TEST_F(GraphicsTest, DrawPathRunsUntilDataOrCommandsEnd) {
    run([](Activation& act) {
        for (const PathCase& pc : PATHS) {
            SCOPED_TRACE(pc.name);
            Canvas c = canvas(act);
            call(act, globals::flash::display::graphics::begin_fill, c, {Value::integer(0xFF)});
            // Checks error and effect together: a refused call must leave just the one move of
            // beginFill.
            EXPECT_EQ(fails_with(act, globals::flash::display::graphics::draw_path, c,
                                 {int_vector(act, pc.commands), number_vector(act, pc.data),
                                  graphics_str(act, pc.winding)}),
                      pc.error);
            EXPECT_EQ(fill_commands(*c.drawing).size(), pc.commands_after);
        }
    });
}

TEST_F(GraphicsTest, DrawPathReadsOneVectorAsBothCommandsAndData) {
    run([](Activation& act) {
        Canvas c = canvas(act);
        call(act, globals::flash::display::graphics::begin_fill, c, {Value::integer(0xFF)});
        // Codes 1, 2, 2, 2: a move to (1, 2), a line to (2, 2), then no data.
        const Value both = number_vector(act, {1, 2, 2, 2});
        // One object in both roles, and a Vector of Number at that: the native has to turn its
        // elements into codes and must cope with both arguments being the same storage.
        call(act, globals::flash::display::graphics::draw_path, c,
             {both, both, graphics_str(act, "evenOdd")});
        const auto cmds = fill_commands(*c.drawing);
        ASSERT_EQ(cmds.size(), 1u + 4u + 1u);
        // Index 0 is the fill's move and index 1 the segment's own, so the path's first command is
        // at 2.
        EXPECT_EQ(cmds[2], DrawCommand(render::MoveTo{pt(20, 40)}));
        EXPECT_EQ(cmds[3], DrawCommand(render::LineTo{pt(40, 40)}));
    });
}

TEST_F(GraphicsTest, DrawPathIsAFillSegmentOfItsOwnRule) {
    run([](Activation& act) {
        Canvas c = canvas(act);
        call(act, globals::flash::display::graphics::begin_fill, c, {Value::integer(0xFF)});
        // The wide codes use up four numbers and ignore the first two, written here as 9, 9; the
        // cubic uses six. So 4 + 4 + 6 takes all 14 numbers, and a wrong step would bring a 9 into
        // one of the points checked below.
        call(act, globals::flash::display::graphics::draw_path, c,
             {int_vector(act, {4, 5, 6}), number_vector(act, {9, 9, 1, 2, 9, 9, 3, 4, 5, 6, 7, 8, 9, 10}),
              graphics_str(act, "nonZero")});
        call(act, globals::flash::display::graphics::line_to, c, {num(0), num(0)});
        auto shape = c.drawing->distilled();
        // The fill before the call, the path itself, and the fill going on after it. A path has a
        // single winding rule, so drawPath needs one of its own.
        ASSERT_EQ(shape.paths.size(), 3u);
        const auto& path = std::get<render::FillPath>(shape.paths[1]);
        EXPECT_EQ(path.winding_rule, render::FillRule::NonZero);
        // The rule given to drawPath is not kept: what is drawn after it uses even-odd again.
        EXPECT_EQ(std::get<render::FillPath>(shape.paths[2]).winding_rule, render::FillRule::EvenOdd);
        // The segment's own move, the three commands of the path, and the line that closes it.
        ASSERT_EQ(path.commands.size(), 5u);
        EXPECT_EQ(path.commands[1], DrawCommand(render::MoveTo{pt(20, 40)}));
        EXPECT_EQ(path.commands[2], DrawCommand(render::LineTo{pt(60, 80)}));
        EXPECT_EQ(path.commands[3],
                  DrawCommand(render::CubicCurveTo{pt(100, 120), pt(140, 160), pt(180, 200)}));
    });
}

struct TriangleCase {
    const char* name;
    // Flat x, y pairs in pixels. Without indices six numbers make one triangle, and a count that
    // is not a multiple of six is refused with 2004.
    std::vector<double> vertices;
    // Three vertex numbers per triangle. A count that is not a multiple of three is refused. A
    // number outside the vertices stops the drawing there: {0, 1, 5, 0, 1, 2} with three vertices
    // draws nothing, although its second triple is good, while {0, 1, 2, 0, 1, -1} keeps the first
    // triangle.
    std::vector<int32_t> indices;
    // False passes null, since an empty list in the table could not be told from missing indices.
    bool has_indices;
    // Decided by the sign of the cross product c of two edges. Swapping two corners turns c = 400
    // into -400 and with it what "positive" keeps. Points on one line give c = 0, which "negative"
    // culls. An unknown name is error 2004 in this call.
    const char* culling;
    uint32_t error;
    size_t triangles;
};
// clang-format off
const TriangleCase TRIANGLES[] = {
    {"six numbers", {0, 0, 1, 0, 0, 1}, {}, false, "none", 0, 1},
    {"eight numbers", {0, 0, 1, 0, 0, 1, 1, 1}, {}, false, "none", 2004, 0},
    {"four numbers", {0, 0, 1, 0}, {}, false, "none", 2004, 0},
    {"odd numbers", {0, 0, 1}, {}, false, "none", 2004, 0},
    {"out of range ends the list", {0, 0, 1, 0, 0, 1}, {0, 1, 5, 0, 1, 2}, true, "none", 0, 0},
    {"in range then out", {0, 0, 1, 0, 0, 1}, {0, 1, 2, 0, 1, -1}, true, "none", 0, 1},
    {"indices not triples", {0, 0, 1, 0, 0, 1}, {0, 1}, true, "none", 2004, 0},
    // (0,0) (20,0) (0,20) in twips: c = 400 > 0.
    {"positive culls c > 0", {0, 0, 1, 0, 0, 1}, {}, false, "positive", 0, 0},
    {"positive keeps c < 0", {0, 0, 0, 1, 1, 0}, {}, false, "positive", 0, 1},
    {"negative keeps c > 0", {0, 0, 1, 0, 0, 1}, {}, false, "negative", 0, 1},
    {"negative culls flat", {0, 0, 1, 1, 2, 2}, {}, false, "negative", 0, 0},
    {"culling in upper case", {0, 0, 1, 0, 0, 1}, {}, false, "POSITIVE", 2004, 0},
};
// clang-format on

TEST_F(GraphicsTest, DrawTrianglesOutlinesTheTrianglesCullingKeeps) {
    run([](Activation& act) {
        for (const TriangleCase& tc : TRIANGLES) {
            SCOPED_TRACE(tc.name);
            Canvas c = canvas(act);
            call(act, globals::flash::display::graphics::begin_fill, c, {Value::integer(0xFF)});
            EXPECT_EQ(fails_with(act, globals::flash::display::graphics::draw_triangles, c,
                                 {number_vector(act, tc.vertices),
                                  tc.has_indices ? int_vector(act, tc.indices) : Value::null(), Value::null(),
                                  graphics_str(act, tc.culling)}),
                      tc.error);
            // A kept triangle adds four commands, a move and three lines. The leading 1 is the
            // move of beginFill, which is all that remains when the call fails or the triangles
            // are culled.
            EXPECT_EQ(fill_commands(*c.drawing).size(), 1 + 4 * tc.triangles);
        }
    });
}

TEST_F(GraphicsTest, CopyFromCopiesTheWholeDrawing) {
    run([](Activation& act) {
        Canvas a = canvas(act), b = canvas(act);
        call(act, globals::flash::display::graphics::begin_fill, a, {Value::integer(0xFF)});
        call(act, globals::flash::display::graphics::draw_rect, a, {num(0), num(0), num(10), num(10)});
        // Gives the target some use of its own first, so the copy has to replace its state instead
        // of adding to it.
        call(act, globals::flash::display::graphics::line_to, b, {num(5), num(5)});
        call(act, globals::flash::display::graphics::copy_from, b, {Value::object(a.graphics)});
        EXPECT_EQ(fill_commands(*b.drawing), fill_commands(*a.drawing));
        EXPECT_EQ(b.drawing->shape_bounds(), a.drawing->shape_bounds());
        // Copying onto itself changes nothing.
        call(act, globals::flash::display::graphics::copy_from, a, {Value::object(a.graphics)});
        // Six is the fill's move plus the five commands of the rectangle. A copy that emptied the
        // target before reading the source would leave none here.
        EXPECT_EQ(fill_commands(*a.drawing).size(), 6u);
        EXPECT_EQ(fails_with(act, globals::flash::display::graphics::copy_from, a, {Value::null()}), 2007u);
    });
}

// ---- Graphics data objects ----

TEST_F(GraphicsTest, GraphicsDataDrawsLikeTheCalls) {
    run([](Activation& act) {
        const SystemClassDefs& defs = act.avm2().class_defs();
        // The same picture is made in two ways and compared, so the test needs no table of
        // expected commands.
        Canvas by_data = canvas(act), by_calls = canvas(act);
        Value fill =
            make(act, display_class(act, "GraphicsSolidFill"), {Value::from_u32(0x336699), num(0.5)});
        Value path = make(act, display_class(act, "GraphicsPath"),
                          {int_vector(act, {1, 2, 2}), number_vector(act, {1, 1, 10, 1, 10, 10})});
        Value end = make(act, display_class(act, "GraphicsEndFill"), {});
        // The null entry must be passed over without an error and without ending the list, as the
        // path after it still has to be drawn.
        std::vector<Value> list = {fill, Value::null(), path, end};
        auto vec = vector_from_vector(act, VectorStorage::from_values(list, defs.igraphics_data, false));
        ASSERT_TRUE(vec.has_value());
        call(act, globals::flash::display::graphics::draw_graphics_data, by_data, {Value::object(*vec)});

        call(act, globals::flash::display::graphics::begin_fill, by_calls,
             {Value::from_u32(0x336699), num(0.5)});
        // The path object was made without a winding, so its default has to equal the "evenOdd"
        // written out here.
        call(act, globals::flash::display::graphics::draw_path, by_calls,
             {int_vector(act, {1, 2, 2}), number_vector(act, {1, 1, 10, 1, 10, 10}),
              graphics_str(act, "evenOdd")});
        call(act, globals::flash::display::graphics::end_fill, by_calls, {});
        EXPECT_EQ(fill_commands(*by_data.drawing), fill_commands(*by_calls.drawing));
        // Two empty lists would be equal too; this rules out that neither way drew anything.
        EXPECT_FALSE(fill_commands(*by_data.drawing).empty());

        EXPECT_EQ(
            fails_with(act, globals::flash::display::graphics::draw_graphics_data, by_data, {Value::null()}),
            2007u);
    });
}

TEST_F(GraphicsTest, StrokeObjectsSetTheirLineStyle) {
    run([](Activation& act) {
        const SystemClassDefs& defs = act.avm2().class_defs();
        // Draws one line with the stroke object and hands back the style it got, or nothing when
        // no path came of it. The style is copied out because the shape is local to the lambda.
        auto stroke_of = [&](std::vector<Value> args) {
            Canvas c = canvas(act);
            Value stroke = make(act, display_class(act, "GraphicsStroke"), std::move(args));
            std::vector<Value> list = {stroke};
            auto vec = vector_from_vector(act, VectorStorage::from_values(list, defs.igraphics_data, false));
            call(act, globals::flash::display::graphics::draw_graphics_data, c, {Value::object(*vec)});
            call(act, globals::flash::display::graphics::line_to, c, {num(3), num(3)});
            auto shape = c.drawing->distilled();
            return shape.paths.empty()
                       ? std::optional<swf::LineStyle>()
                       : std::optional<swf::LineStyle>(*std::get<render::StrokePath>(shape.paths[0]).style);
        };
        // NaN is the stroke object's way of having no line, like lineStyle without a thickness.
        EXPECT_FALSE(stroke_of({num(NAN)}).has_value());
        // Defaults: caps "none", joints "round", no fill: opaque black.
        auto plain = stroke_of({num(2.5)});
        ASSERT_TRUE(plain);
        EXPECT_EQ(plain->width.get(), 40);
        // 0x140 comes from the caps "none". lineStyle without a caps name gives round caps
        // instead, so the two defaults differ.
        EXPECT_EQ(plain->flags.bits, 0x400 | 0x140);
        EXPECT_EQ(*plain->fill_style.color(), swf::Color::black());
        Value gradient = make(act, display_class(act, "GraphicsGradientFill"),
                              {graphics_str(act, "linear"), array(act, {num(0xFF), num(0xFF00)})});
        auto graded = stroke_of({num(1), Value::boolean(true), graphics_str(act, "vertical"),
                                 graphics_str(act, "square"), graphics_str(act, "miter"), num(2), gradient});
        ASSERT_TRUE(graded);
        // Square caps 0x280, miter joint 0x20, vertical scaling 0x4, hinting 0x1, and 0x8 because
        // the stroke has a fill of its own here. The limit below follows the 1/256 units: 2 * 256
        // = 512.
        EXPECT_EQ(graded->flags.bits, 0x400 | 0x280 | 0x20 | 0x8 | 0x4 | 0x1);
        EXPECT_EQ(graded->miter_limit.get(), 512);
        EXPECT_NE(graded->fill_style.get_if<swf::FillStyle::LinearGradient>(), nullptr);
    });
}

TEST_F(GraphicsTest, TrianglePathCullingIsCheckedAndOtherClassesSkipped) {
    run([](Activation& act) {
        const SystemClassDefs& defs = act.avm2().class_defs();
        Canvas c = canvas(act);
        Value triangles =
            make(act, display_class(act, "GraphicsTrianglePath"), {number_vector(act, {0, 0, 1, 0, 0, 1})});
        // Setting the property accepts the wrong name; the check comes when the object is drawn.
        // The id is then 2008, where drawTriangles itself gives 2004 for the same name.
        set_public(act, triangles, "culling", graphics_str(act, "POSITIVE"));
        // The plain Object comes first, so reaching the error of the second element proves that
        // the first was skipped and did not end the list.
        std::vector<Value> list = {make(act, act.avm2().classes().object, {}), triangles};
        auto vec = vector_from_vector(act, VectorStorage::from_values(list, defs.igraphics_data, false));
        EXPECT_EQ(
            fails_with(act, globals::flash::display::graphics::draw_graphics_data, c, {Value::object(*vec)}),
            2008u);
        // Nothing has been drawn on this canvas, and the result is an empty vector rather than
        // null or an error.
        auto read = globals::flash::display::graphics::read_graphics_data(act, Value::object(c.graphics), {});
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->as_object().as<VectorObjectData>()->storage()->length(), 0u);
    });
}

// The error id of a failing construction; errors thrown by the class
// library's script code carry it in errorID.
uint32_t construct_fails(Activation& act, ClassObject cls, std::vector<Value> args) {
    auto r = cls.construct_with_args(act, args);
    if (r) return 0;
    // An id of 0 means that the object is an error but its native field was never filled. The
    // number is then read from the script property. The record does hold an object here, because
    // error_id gave a value.
    if (error_id(r.error()) == std::optional<uint32_t>(0)) {
        auto id = get_property(act, Value::object(r.error().record().object),
                               Multiname::new_qname(act.avm2().namespaces.public_vm_internal(),
                                                    act.strings().intern_static("errorID")));
        if (id) return static_cast<uint32_t>(id->as_f64());
    }
    return error_id(r.error()).value_or(1);
}

TEST_F(GraphicsTest, DataObjectsCheckTheirNamesAndBuildTheirVectors) {
    run([](Activation& act) {
        // The data classes are stricter than the native lineStyle, which takes "ROUND" and unknown
        // scale names without an error.
        EXPECT_EQ(construct_fails(act, display_class(act, "GraphicsStroke"),
                                  {num(1), Value::boolean(false), graphics_str(act, "normal"),
                                   graphics_str(act, "ROUND")}),
                  2008u);
        EXPECT_EQ(construct_fails(act, display_class(act, "GraphicsStroke"),
                                  {num(1), Value::boolean(false), graphics_str(act, "both")}),
                  2008u);
        EXPECT_EQ(construct_fails(act, display_class(act, "GraphicsPath"),
                                  {Value::null(), Value::null(), graphics_str(act, "nonzero")}),
                  2008u);
        // Made without arguments, so the path has to create its command and data vectors itself
        // when the first command is added.
        Value path = make(act, display_class(act, "GraphicsPath"), {});
        // Called by name as a script would, since this method belongs to the class and is not one
        // of the Graphics natives used elsewhere in the file.
        auto r = call_property(act, path,
                               Multiname::new_qname(act.avm2().namespaces.public_vm_internal(),
                                                    act.strings().intern_static("wideMoveTo")),
                               std::vector<Value>{num(3), num(4)});
        ASSERT_TRUE(r.has_value());
        Canvas c = canvas(act);
        std::vector<Value> list = {make(act, display_class(act, "GraphicsSolidFill"), {}), path};
        auto vec = vector_from_vector(
            act, VectorStorage::from_values(list, act.avm2().class_defs().igraphics_data, false));
        call(act, globals::flash::display::graphics::draw_graphics_data, c, {Value::object(*vec)});
        // The fourth command is the move of the segment that follows the path, as in the drawPath
        // cases. There is no closing line, as the path only moved.
        auto cmds = fill_commands(*c.drawing);
        // The fill's move, then the path's segment: its move and the wide move.
        ASSERT_EQ(cmds.size(), 4u);
        // (3, 4) in pixels. The two unused numbers of a wide move must have been stored in front
        // of it, otherwise the reader would skip these.
        EXPECT_EQ(cmds[2], DrawCommand(render::MoveTo{pt(60, 80)}));
    });
}

// ---- bitmap fills of wrapped BitmapData ----

struct FakeTexture final : render::BitmapHandleImpl {
    std::string debug_text() const override { return "FakeTexture"; }
    bool is_lost() const override { return false; }
    bool needs_remaking() const override { return false; }
};

// Makes a BitmapData object of script around new pixels. with_texture decides whether a fill can
// use it: without a handle beginBitmapFill leaves the drawing as it was.
Value wrapped_bitmap(Activation& act, uint32_t w, uint32_t h, bool with_texture) {
    bitmap::BitmapData data = bitmap::BitmapData::create(act.gc(), w, h, true, 0xFF00FF00u);
    if (with_texture) data.write()->texture = render::BitmapHandle::make<FakeTexture>();
    return Value::object(
        BitmapDataObject::from_bitmap_data_and_class(act, data, act.avm2().classes().bitmap_data));
}

TEST_F(GraphicsTest, BitmapFillsShareOneEntryPerBitmap) {
    run([](Activation& act) {
        Canvas c = canvas(act);
        Value a = wrapped_bitmap(act, 8, 4, true), b = wrapped_bitmap(act, 2, 2, true);
        Value matrix =
            make(act, act.avm2().classes().matrix, {num(0.5), num(0), num(0), num(2), num(1.5), num(-3)});
        // The order a, b, a shows the sharing: a's second fill must find the first entry again, so
        // two entries serve three fills. A line after each fill gives it a path of its own.
        call(act, globals::flash::display::graphics::begin_bitmap_fill, c,
             {a, matrix, Value::boolean(false), Value::boolean(true)});
        call(act, globals::flash::display::graphics::line_to, c, {num(1), num(1)});
        call(act, globals::flash::display::graphics::begin_bitmap_fill, c, {b});
        call(act, globals::flash::display::graphics::line_to, c, {num(2), num(1)});
        call(act, globals::flash::display::graphics::begin_bitmap_fill, c, {a});
        call(act, globals::flash::display::graphics::line_to, c, {num(3), num(1)});
        ASSERT_EQ(c.drawing->bitmaps().size(), 2u);
        EXPECT_EQ(c.drawing->bitmaps()[0].width, 8u);
        auto shape = c.drawing->distilled();
        ASSERT_EQ(shape.paths.size(), 3u);
        const auto& first =
            *std::get<render::FillPath>(shape.paths[0]).style->get_if<swf::FillStyle::Bitmap>();
        EXPECT_EQ(first.id, 0);
        EXPECT_FALSE(first.is_repeating);
        EXPECT_TRUE(first.is_smoothed);
        // 16.16 terms times 20; the translation in twips (truncated).
        EXPECT_EQ(first.matrix, (swf::Matrix{swf::Fixed16(655360), swf::Fixed16(0), swf::Fixed16(0),
                                             swf::Fixed16(2621440), Twips(30), Twips(-60)}));
        const auto& second =
            *std::get<render::FillPath>(shape.paths[1]).style->get_if<swf::FillStyle::Bitmap>();
        EXPECT_EQ(second.id, 1);
        // Only the bitmap was passed for this fill, so these are the defaults: repeating, with an
        // identity matrix, whose 1 becomes 65536 * 20 = 1310720.
        EXPECT_TRUE(second.is_repeating);
        EXPECT_EQ(second.matrix.a.get(), 1310720);
        EXPECT_EQ(std::get<render::FillPath>(shape.paths[2]).style->get_if<swf::FillStyle::Bitmap>()->id, 0);
    });
}

TEST_F(GraphicsTest, BitmapMatrixTermsSaturateInsteadOfWrapping) {
    run([](Activation& act) {
        Canvas c = canvas(act);
        Value a = wrapped_bitmap(act, 1, 1, true);
        // 2000 still fits as a 16.16 number, 131072000, but times 20 it is 2621440000 and passes
        // the int32 limit. The limit therefore has to be applied after the multiplication.
        Value matrix = make(act, act.avm2().classes().matrix, {num(2000), num(-2000), num(0), num(1)});
        call(act, globals::flash::display::graphics::begin_bitmap_fill, c, {a, matrix});
        call(act, globals::flash::display::graphics::line_to, c, {num(1), num(1)});
        auto shape = c.drawing->distilled();
        const auto& fill =
            *std::get<render::FillPath>(shape.paths[0]).style->get_if<swf::FillStyle::Bitmap>();
        EXPECT_EQ(fill.matrix.a.get(), 2147483647);
        // Written as a subtraction because 2147483648 does not fit in an int, so the smallest
        // value cannot be written as one int literal.
        EXPECT_EQ(fill.matrix.b.get(), -2147483647 - 1);
        EXPECT_EQ(fill.matrix.d.get(), 1310720);
    });
}

TEST_F(GraphicsTest, BitmapFillWithoutATextureOrBitmapDoesNothing) {
    run([](Activation& act) {
        Canvas c = canvas(act);
        call(act, globals::flash::display::graphics::begin_fill, c, {Value::integer(0xFF)});
        // The bitmap has no texture, so the call neither fails nor ends the solid fill, and the
        // line below belongs to that fill.
        call(act, globals::flash::display::graphics::begin_bitmap_fill, c,
             {wrapped_bitmap(act, 4, 4, false)});
        call(act, globals::flash::display::graphics::line_to, c, {num(1), num(1)});
        EXPECT_TRUE(c.drawing->bitmaps().empty());
        auto shape = c.drawing->distilled();
        ASSERT_EQ(shape.paths.size(), 1u);
        EXPECT_NE(std::get<render::FillPath>(shape.paths[0]).style->color(), nullptr);
        EXPECT_EQ(fails_with(act, globals::flash::display::graphics::begin_bitmap_fill, c, {Value::null()}),
                  2007u);
        // A bitmap stroke without a line style only takes the entry.
        call(act, globals::flash::display::graphics::line_bitmap_style, c, {wrapped_bitmap(act, 4, 4, true)});
        EXPECT_EQ(c.drawing->bitmaps().size(), 1u);
    });
}

// ---- shader fills ----

// A shader fill draws nothing of its own: as a data object it ends the fill
// (and a stroke's shader fill leaves the stroke its default opaque black),
// and beginShaderFill only reports its stub, so the fill begun before it goes on.
TEST_F(GraphicsTest, ShaderFillsEndTheFillAndBeginShaderFillKeepsIt) {
    run([](Activation& act) {
        const SystemClassDefs& defs = act.avm2().class_defs();
        // The ASSERT_ in here leaves only the lambda, so a failed vector skips the drawing while
        // the test itself goes on to its comparisons.
        auto draw_data = [&](const Canvas& c, std::vector<Value> list) {
            auto vec = vector_from_vector(act, VectorStorage::from_values(list, defs.igraphics_data, false));
            ASSERT_TRUE(vec.has_value());
            call(act, globals::flash::display::graphics::draw_graphics_data, c, {Value::object(*vec)});
        };
        Value shader_fill = make(act, display_class(act, "GraphicsShaderFill"), {});
        Value solid = make(act, display_class(act, "GraphicsSolidFill"), {Value::from_u32(0xFF0000)});
        Value path = make(act, display_class(act, "GraphicsPath"),
                          {int_vector(act, {1, 2, 2}), number_vector(act, {1, 1, 10, 1, 10, 10})});
        Canvas by_data = canvas(act), by_calls = canvas(act);
        // The shader fill stands between the red fill and the path, so the path shows whether red
        // was still current when it was drawn.
        draw_data(by_data, {solid, shader_fill, path});
        call(act, globals::flash::display::graphics::begin_fill, by_calls, {Value::from_u32(0xFF0000)});
        // The reference side says outright what the shader object is expected to do: end the fill
        // and start no other.
        call(act, globals::flash::display::graphics::end_fill, by_calls, {});
        call(act, globals::flash::display::graphics::draw_path, by_calls,
             {int_vector(act, {1, 2, 2}), number_vector(act, {1, 1, 10, 1, 10, 10}),
              graphics_str(act, "evenOdd")});
        EXPECT_EQ(fill_commands(*by_data.drawing), fill_commands(*by_calls.drawing));
        // No outline is filled red (the red fill, a lone move, ended before the path).
        for (const render::DrawPath& p : by_data.drawing->distilled().paths)
            if (const auto* f = std::get_if<render::FillPath>(&p); f && f->commands.size() > 1) {
                // A fill path can come without a style here, so the pointer is tested before its
                // colour is read.
                const swf::Color* color = f->style ? f->style->color() : nullptr;
                EXPECT_FALSE(color && *color == (swf::Color{255, 0, 0, 255}));
            }

        Canvas stroked = canvas(act);
        // The stroke gets the shader fill as its last argument, after the line settings; the
        // remaining ones are written out only to reach that place.
        draw_data(stroked,
                  {make(act, display_class(act, "GraphicsStroke"),
                        {num(2), Value::boolean(false), graphics_str(act, "normal"),
                         graphics_str(act, "none"), graphics_str(act, "round"), num(3), shader_fill})});
        call(act, globals::flash::display::graphics::line_to, stroked, {num(3), num(3)});
        auto shape = stroked.drawing->distilled();
        ASSERT_EQ(shape.paths.size(), 1u);
        const auto& style = *std::get<render::StrokePath>(shape.paths[0]).style;
        EXPECT_EQ(*style.fill_style.color(), swf::Color::black());
        EXPECT_EQ(style.flags.bits & 0x8, 0);  // no HAS_FILL

        Canvas begun = canvas(act), plain = canvas(act);
        call(act, globals::flash::display::graphics::begin_fill, begun, {Value::from_u32(0xFF)});
        // Called by name, as a script would, with null for the shader. It must neither throw nor
        // touch the fill begun just before.
        auto r = call_property(act, Value::object(begun.graphics),
                               Multiname::new_qname(act.avm2().namespaces.public_vm_internal(),
                                                    act.strings().intern_static("beginShaderFill")),
                               std::vector<Value>{Value::null()});
        EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().to_string(act));
        call(act, globals::flash::display::graphics::draw_rect, begun, {num(0), num(0), num(4), num(4)});
        call(act, globals::flash::display::graphics::begin_fill, plain, {Value::from_u32(0xFF)});
        call(act, globals::flash::display::graphics::draw_rect, plain, {num(0), num(0), num(4), num(4)});
        // The rectangle has to come out just as on the canvas where beginShaderFill was never
        // called; the next check rules out that both are empty.
        EXPECT_EQ(fill_commands(*begun.drawing), fill_commands(*plain.drawing));
        EXPECT_FALSE(fill_commands(*begun.drawing).empty());
    });
}

#endif

}  // namespace
}  // namespace vindle::avm2
