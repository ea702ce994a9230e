/*
 * Checks how shape records turn into fill and stroke paths, how bounds are computed, and whether a
 * point hits a fill or a stroke. Small builders assemble records for shapes whose results can be
 * worked out by hand. Random paths are then compared with cairo as an independent judge. Those
 * comparisons skip points close to an outline, where two ways of handling curves may disagree, and
 * count the rest so that a test cannot pass by skipping nearly everything.
 */
#include <gtest/gtest.h>

#include <cairo.h>

#include <random>

#include "render/shape_geometry.hpp"

using namespace vindle::render;
using vindle::swf::Twips;
namespace swf = vindle::swf;

namespace {

TwipsPoint pt(int32_t x, int32_t y) { return TwipsPoint{Twips(x), Twips(y)}; }

// A bare move is a style change that sets no style. Its position is absolute, whereas edges are
// relative to the pen.
swf::ShapeRecord move(int32_t x, int32_t y) {
    swf::StyleChangeData s;
    s.move_to = pt(x, y);
    return s;
}
// Indexes are 1-based, and 0 selects no style. A nullopt leaves the field unset, so the style
// chosen earlier stays in force.
swf::ShapeRecord style(std::optional<uint32_t> f0, std::optional<uint32_t> f1, std::optional<uint32_t> ls,
                       std::optional<TwipsPoint> mv = std::nullopt) {
    swf::StyleChangeData s;
    s.move_to = mv;
    s.fill_style_0 = f0;
    s.fill_style_1 = f1;
    s.line_style = ls;
    return s;
}
swf::ShapeRecord line(int32_t dx, int32_t dy) { return swf::StraightEdge{{Twips(dx), Twips(dy)}}; }
// The anchor is relative to the control point, not to the start: from (0, 0), curve(50, -50, 50,
// 50) has its control at (50, -50) and ends at (100, 0).
swf::ShapeRecord curve(int32_t cx, int32_t cy, int32_t ax, int32_t ay) {
    return swf::CurvedEdge{{Twips(cx), Twips(cy)}, {Twips(ax), Twips(ay)}};
}

// Builds a shape whose styles can be told apart: each fill carries its position in its red
// channel, and line widths are 20, 40 and so on.
swf::Shape shape_with(std::vector<swf::ShapeRecord> records, size_t fills = 1, size_t lines = 1) {
    swf::Shape s;
    s.id = 7;
    // The eight bounds are all different and unrelated to the records, so a test can tell copied
    // bounds from computed ones.
    s.shape_bounds = {Twips(1), Twips(2), Twips(3), Twips(4)};
    s.edge_bounds = {Twips(5), Twips(6), Twips(7), Twips(8)};
    for (size_t i = 0; i < fills; ++i) {
        swf::FillStyle f;
        f.value.emplace<swf::Color>(swf::Color{uint8_t(i), 0, 0, 255});
        s.styles.fill_styles.push_back(f);
    }
    for (size_t i = 0; i < lines; ++i) {
        swf::LineStyle l;
        l.width = Twips(20 * static_cast<int32_t>(i + 1));
        s.styles.line_styles.push_back(l);
    }
    s.shape = std::move(records);
    return s;
}

// Gives a brace list the vector type that EXPECT_EQ needs for comparing it with a path's commands.
std::vector<DrawCommand> cmds(std::initializer_list<DrawCommand> c) { return c; }

}  // namespace

// ---------------------------------------------------------------------------
// Conversion

TEST(ShapeConversion, EmptyAndStyleOnly) {
    EXPECT_TRUE(DistilledShape::from(shape_with({})).paths.empty());
    // Moves and style changes without an edge make no path, but the id and both bounds are still
    // carried over.
    auto d = DistilledShape::from(shape_with({style(1, 1, 1, pt(3, 3)), move(5, 5)}));
    EXPECT_TRUE(d.paths.empty());
    EXPECT_EQ(d.id, 7);
    EXPECT_EQ(d.shape_bounds.x_max.get(), 2);
    EXPECT_EQ(d.edge_bounds.y_min.get(), 7);
}

TEST(ShapeConversion, SquareBothDirections) {
    auto s1 = shape_with(
        {style(std::nullopt, 1, std::nullopt), line(100, 0), line(0, 100), line(-100, 0), line(0, -100)});
    auto d1 = DistilledShape::from(s1);
    ASSERT_EQ(d1.paths.size(), 1u);
    const auto& f1 = std::get<FillPath>(d1.paths[0]);
    // The path points into the shape's own table, with index 1 as entry 0, so the shape has to
    // outlive the distilled result.
    EXPECT_EQ(f1.style, &s1.styles.fill_styles[0]);
    EXPECT_EQ(f1.winding_rule, FillRule::EvenOdd);
    EXPECT_EQ(f1.commands, cmds({MoveTo{pt(0, 0)}, LineTo{pt(100, 0)}, LineTo{pt(100, 100)},
                                 LineTo{pt(0, 100)}, LineTo{pt(0, 0)}}));

    auto s0 = shape_with(
        {style(1, std::nullopt, std::nullopt), line(100, 0), line(0, 100), line(-100, 0), line(0, -100)});
    // The winding rule comes from the shape's flags; without this flag it is even-odd, as above.
    s0.flags.bits = swf::ShapeFlag::NON_ZERO_WINDING_RULE;
    auto d0 = DistilledShape::from(s0);
    ASSERT_EQ(d0.paths.size(), 1u);
    const auto& f0 = std::get<FillPath>(d0.paths[0]);
    EXPECT_EQ(f0.winding_rule, FillRule::NonZero);
    // Fill style 0 lies on the other side of an edge, so its edges are taken backwards. The
    // records run right, down, left and up; the path runs down, right, up and left.
    EXPECT_EQ(f0.commands, cmds({MoveTo{pt(0, 0)}, LineTo{pt(0, 100)}, LineTo{pt(100, 100)},
                                 LineTo{pt(100, 0)}, LineTo{pt(0, 0)}}));
}

TEST(ShapeConversion, SegmentsJoinEndToStart) {
    // A=(0,0) B=(100,0) C=(100,100) D=(0,100); edges A->B, C->D, B->C, D->A.
    auto s = shape_with({style(std::nullopt, 1, std::nullopt, pt(0, 0)), line(100, 0), move(100, 100),
                         line(-100, 0), move(100, 0), line(0, 100), move(0, 100), line(0, -100)});
    auto d = DistilledShape::from(s);
    ASSERT_EQ(d.paths.size(), 1u);
    EXPECT_EQ(std::get<FillPath>(d.paths[0]).commands,
              cmds({MoveTo{pt(0, 0)}, LineTo{pt(100, 0)}, LineTo{pt(100, 100)}, LineTo{pt(0, 100)},
                    LineTo{pt(0, 0)}}));

    // Start-to-start only: two subpaths.
    auto s2 =
        shape_with({style(std::nullopt, 1, std::nullopt, pt(0, 0)), line(100, 0), move(0, 0), line(0, 100)});
    auto d2 = DistilledShape::from(s2);
    ASSERT_EQ(d2.paths.size(), 1u);
    // Joining the two would mean reversing one of them, which conversion does not do; both keep
    // their direction and each gets its own MoveTo.
    EXPECT_EQ(std::get<FillPath>(d2.paths[0]).commands,
              cmds({MoveTo{pt(0, 0)}, LineTo{pt(100, 0)}, MoveTo{pt(0, 0)}, LineTo{pt(0, 100)}}));
}

TEST(ShapeConversion, CurvesStrokesAndLayers) {
    auto s = shape_with({style(std::nullopt, 1, 1, pt(0, 0)), curve(50, -50, 50, 50), line(-100, 0),
                         style(std::nullopt, 0, 1, pt(200, 0)), line(10, 0)});
    swf::StyleChangeData ns;
    // A new style table starts a new layer: from here on, indexes refer to this table, which has
    // one fill and no line styles.
    ns.new_styles = swf::ShapeStyles{{swf::Color{9, 9, 9, 255}}, {}};
    ns.fill_style_1 = 1;
    s.shape.push_back(ns);
    s.shape.push_back(line(0, 10));
    s.shape.push_back(line(-10, 0));
    auto d = DistilledShape::from(s);
    // Within a layer the fill comes before the strokes, and layers keep their order: fill, stroke,
    // stroke, then the fill of the new layer. The last two edges add no stroke, as the new table
    // has no line styles.
    ASSERT_EQ(d.paths.size(), 4u);
    const auto& fill = std::get<FillPath>(d.paths[0]);
    EXPECT_EQ(fill.commands,
              cmds({MoveTo{pt(0, 0)}, QuadraticCurveTo{pt(50, -50), pt(100, 0)}, LineTo{pt(0, 0)}}));
    const auto& st = std::get<StrokePath>(d.paths[1]);
    // The stroke ends at (0, 0), where it began, so it is closed. The next one runs from (200, 0)
    // to (210, 0) and stays open.
    EXPECT_TRUE(st.is_closed);
    EXPECT_EQ(st.style, &s.styles.line_styles[0]);
    const auto& st2 = std::get<StrokePath>(d.paths[2]);
    EXPECT_FALSE(st2.is_closed);
    EXPECT_EQ(st2.commands, cmds({MoveTo{pt(200, 0)}, LineTo{pt(210, 0)}}));
    const auto& f2 = std::get<FillPath>(d.paths[3]);
    EXPECT_EQ(f2.style->color()->r, 9);
    // The pen stays at (210, 0) across the change of styles. The fill is left open here, as
    // conversion adds no closing edge.
    EXPECT_EQ(f2.commands, cmds({MoveTo{pt(210, 0)}, LineTo{pt(210, 10)}, LineTo{pt(200, 10)}}));
}

TEST(ShapeConversion, StyleIndexBeyondNewTable) {
    // New styles with one fill; fill style 1 = 2 selects no style.
    swf::StyleChangeData ns;
    ns.move_to = pt(0, 0);
    ns.new_styles = swf::ShapeStyles{{swf::Color{1, 1, 1, 255}}, {}};
    ns.fill_style_1 = 2;
    // The shape's first table has three fills, so index 2 would be valid there. It has to be
    // checked against the new table, which has one.
    auto s = shape_with({ns, line(10, 0), line(0, 10)}, 3, 0);
    EXPECT_TRUE(DistilledShape::from(s).paths.empty());

    // An index kept from the old, larger table exceeds the new one at the next flush:
    // the edges are dropped, nothing is read out of bounds.
    swf::StyleChangeData ns2;
    ns2.new_styles = swf::ShapeStyles{{swf::Color{1, 1, 1, 255}}, {}};
    // The first line belongs to the old table, where fill 3 and stroke 2 exist. The lines after
    // ns2 still carry those indexes, but now against a table with one fill and no line styles.
    auto s2 = shape_with({style(3, std::nullopt, 2), line(10, 0), ns2, line(0, 10), line(-10, 0)}, 3, 2);
    auto d2 = DistilledShape::from(s2);
    ASSERT_EQ(d2.paths.size(), 2u);  // first layer: fill 3 and stroke 2
    EXPECT_EQ(std::get<FillPath>(d2.paths[0]).style, &s2.styles.fill_styles[2]);
    EXPECT_EQ(std::get<StrokePath>(d2.paths[1]).style, &s2.styles.line_styles[1]);
}

TEST(ShapeConversion, FillRuleParsing) {
    using vindle::wstr::from_wstr;
    using vindle::wstr::WStr;
    EXPECT_EQ(from_wstr<FillRule>(WStr("evenOdd")).value(), FillRule::EvenOdd);
    EXPECT_EQ(from_wstr<FillRule>(WStr("nonZero")).value(), FillRule::NonZero);
    // The same word in 16-bit units has to parse just like the narrow string.
    const uint16_t wide[] = {'n', 'o', 'n', 'Z', 'e', 'r', 'o'};
    EXPECT_EQ(from_wstr<FillRule>(WStr::from_units(std::span<const uint16_t>(wide))).value(),
              FillRule::NonZero);
    // The match is exact: other capitals, an underscore, a trailing space and the empty string are
    // all refused.
    for (const char* bad : {"EvenOdd", "even_odd", "", "evenodd", "nonZero "})
        EXPECT_FALSE(from_wstr<FillRule>(WStr(bad)).has_value()) << bad;
    EXPECT_EQ(debug_name(FillRule::NonZero), "NonZero");
    EXPECT_EQ(debug_name(LineScaleMode::Vertical), "Vertical");
}

TEST(ShapeConversion, DebugForms) {
    EXPECT_EQ(debug_string(DrawCommand{MoveTo{pt(0, 20)}}), "MoveTo(Point { x: Twips(0), y: Twips(20) })");
    EXPECT_EQ(
        debug_string(DrawCommand{QuadraticCurveTo{pt(1, 2), pt(3, 4)}}),
        "QuadraticCurveTo { control: Point { x: Twips(1), y: Twips(2) }, anchor: Point { x: Twips(3), y: "
        "Twips(4) } }");
    EXPECT_EQ(
        debug_string_pretty(DrawCommand{LineTo{pt(1, 2)}}),
        "LineTo(\n    Point {\n        x: Twips(\n            1,\n        ),\n        y: Twips(\n            "
        "2,\n        ),\n    },\n)");
}

TEST(ShapeBounds, Curves) {
    auto b = quadratic_curve_bounds(pt(0, 0), Twips(0), pt(200, 400), pt(400, 0));
    // The curve peaks at t = 0.5 with y = 0.5 * 400 = 200, so the box ends at 200 and not at the
    // control point's 400.
    EXPECT_EQ(b, (TwipsRect{Twips(0), Twips(400), Twips(0), Twips(200)}));
    auto w = quadratic_curve_bounds(pt(0, 0), Twips(40), pt(200, 400), pt(400, 0));
    // A stroke width of 40 widens the box by half of it, 20, on each side.
    EXPECT_EQ(w, (TwipsRect{Twips(-20), Twips(420), Twips(-20), Twips(220)}));
    auto neg = quadratic_curve_bounds(pt(0, 0), Twips(-40), pt(0, 0), pt(10, 10));
    // A negative width must not turn the box inside out.
    EXPECT_LE(neg.x_min, neg.x_max);
}

TEST(ShapeBounds, Records) {
    EXPECT_TRUE(is_invalid(calculate_shape_bounds({})));
    std::vector<swf::ShapeRecord> one{move(100, 100)};
    // A move alone already counts as a point and gives a box of zero size, whereas no records, or
    // just a style change, give the invalid rectangle.
    EXPECT_EQ(calculate_shape_bounds(one), (TwipsRect{Twips(100), Twips(100), Twips(100), Twips(100)}));
    std::vector<swf::ShapeRecord> only_style{style(1, 1, 1)};
    EXPECT_TRUE(is_invalid(calculate_shape_bounds(only_style)));
    std::vector<swf::ShapeRecord> recs{move(0, 0), line(100, 50), curve(100, 100, -200, 0)};
    // The curve runs from (100, 50) by control (200, 150) to (0, 150). Its x is greatest at t =
    // 1/3: 100 * 4/9 + 200 * 4/9 = 133.3, stored as 133. That lies beyond both end points but
    // short of the control point.
    EXPECT_EQ(calculate_shape_bounds(recs), (TwipsRect{Twips(0), Twips(133), Twips(0), Twips(150)}));
}

// ---------------------------------------------------------------------------
// Hit tests: fixed cases

TEST(HitTest, SquareEdges) {
    Matrix id{};
    // Filling from either side of the edges has to give the same answers, including those on the
    // boundary.
    for (bool side0 : {false, true}) {
        auto s = side0 ? shape_with({style(1, std::nullopt, std::nullopt), line(100, 0), line(0, 100),
                                     line(-100, 0), line(0, -100)})
                       : shape_with({style(std::nullopt, 1, std::nullopt), line(100, 0), line(0, 100),
                                     line(-100, 0), line(0, -100)});
        EXPECT_TRUE(shape_hit_test(s, pt(50, 50), id));
        // The top and right edges belong to the shape, the left and bottom ones do not. A point on
        // the border between two adjoining squares therefore hits exactly one of them.
        EXPECT_TRUE(shape_hit_test(s, pt(50, 0), id));     // top edge
        EXPECT_TRUE(shape_hit_test(s, pt(100, 50), id));   // right edge
        EXPECT_FALSE(shape_hit_test(s, pt(0, 50), id));    // left edge
        EXPECT_FALSE(shape_hit_test(s, pt(50, 100), id));  // bottom edge
        EXPECT_FALSE(shape_hit_test(s, pt(150, 50), id));
    }
    // Fill on both sides: invisible to the fill test.
    auto both =
        shape_with({style(1, 1, std::nullopt), line(100, 0), line(0, 100), line(-100, 0), line(0, -100)});
    EXPECT_FALSE(shape_hit_test(both, pt(50, 50), id));
    EXPECT_FALSE(shape_hit_test(shape_with({}), pt(0, 0), id));
}

TEST(HitTest, CurveSideAndLayers) {
    Matrix id{};
    // Left side straight, right side a curve bulging right.
    for (bool nonzero : {false, true}) {
        auto s =
            shape_with({style(std::nullopt, 1, std::nullopt), curve(200, 100, -200, 100), line(0, -200)});
        if (nonzero) s.flags.bits = swf::ShapeFlag::NON_ZERO_WINDING_RULE;
        EXPECT_FALSE(shape_hit_test(s, pt(-50, 100), id));
        EXPECT_TRUE(shape_hit_test(s, pt(50, 100), id));
        EXPECT_FALSE(shape_hit_test(s, pt(150, 100), id));
    }
    // Two layers: first square at 0..100, second at 200..300.
    swf::StyleChangeData ns;
    ns.new_styles = swf::ShapeStyles{{swf::Color{1, 1, 1, 255}}, {}};
    ns.fill_style_1 = 1;
    ns.move_to = pt(200, 0);
    // The first square's fill ends with its layer, so the second is tested separately and the gap
    // at x = 150 stays empty.
    auto s = shape_with({style(std::nullopt, 1, std::nullopt), line(100, 0), line(0, 100), line(-100, 0),
                         line(0, -100), ns, line(100, 0), line(0, 100), line(-100, 0), line(0, -100)});
    EXPECT_TRUE(shape_hit_test(s, pt(50, 50), id));
    EXPECT_TRUE(shape_hit_test(s, pt(250, 50), id));
    EXPECT_FALSE(shape_hit_test(s, pt(150, 50), id));
}

TEST(HitTest, Strokes) {
    Matrix id{};
    // Hairline: hit within half a pixel (10 twips).
    auto s = shape_with({style(std::nullopt, std::nullopt, 1), line(1000, 0)}, 0, 1);
    s.styles.line_styles[0].width = Twips(0);
    EXPECT_TRUE(shape_hit_test(s, pt(500, 10), id));
    EXPECT_FALSE(shape_hit_test(s, pt(500, 11), id));
    // (-6, 8) is exactly 10 from the end at (0, 0), so the stroke reaches round its ends as a disc
    // and does not stop flat at x = 0.
    EXPECT_TRUE(shape_hit_test(s, pt(-6, 8), id));
    // A larger matrix scale widens the minimum.
    Matrix m2{};
    m2.a = 2;
    m2.d = 2;
    // At scale 2 the least half width is 20 twips, so this point hits although (500, 11) missed
    // under the identity.
    EXPECT_TRUE(shape_hit_test(s, pt(500, 20), m2));
    // Index beyond the table or 0: no stroke.
    auto s2 =
        shape_with({style(std::nullopt, std::nullopt, 5), line(1000, 0), style(std::nullopt, std::nullopt, 1),
                    style(std::nullopt, std::nullopt, 0), line(0, 10)},
                   0, 1);
    EXPECT_FALSE(shape_hit_test(s2, pt(500, 0), id));
    EXPECT_FALSE(shape_hit_test(s2, pt(1000, 5), id));
}

TEST(HitTest, CurveWindingShortcuts) {
    // The point comes first, then the curve's start, control and end. Y grows downwards, so a
    // curve with larger y values lies below the point. A curve wholly above, below or to the left
    // of the point cannot cross the ray that runs to the right from it.
    EXPECT_EQ(winding_number_curve(pt(0, 0), pt(10, 10), pt(20, 20), pt(30, 10)), 0);     // below
    EXPECT_EQ(winding_number_curve(pt(0, 0), pt(10, -10), pt(20, -20), pt(30, -10)), 0);  // above
    EXPECT_EQ(winding_number_curve(pt(100, 0), pt(10, -10), pt(20, 20), pt(30, 10)), 0);  // left
    // Crossing the ray towards larger y counts +1, and the same curve run backwards counts -1.
    EXPECT_EQ(winding_number_curve(pt(0, 0), pt(10, -10), pt(20, 0), pt(30, 10)), 1);
    EXPECT_EQ(winding_number_curve(pt(0, 0), pt(30, 10), pt(20, 0), pt(10, -10)), -1);
}

TEST(HitTest, DrawCommandFillClosesLastSubpath) {
    // Three sides of a square; the left side, from (0, 100) back to (0, 0), is missing.
    auto c = cmds({MoveTo{pt(0, 0)}, LineTo{pt(100, 0)}, LineTo{pt(100, 100)}, LineTo{pt(0, 100)}});
    EXPECT_TRUE(draw_command_fill_hit_test(c, FillRule::EvenOdd, pt(50, 50)));
    EXPECT_FALSE(draw_command_fill_hit_test(c, FillRule::EvenOdd, pt(150, 50)));
    // An empty path hits nothing, even at the origin.
    EXPECT_FALSE(draw_command_stroke_hit_test({}, Twips(20), pt(0, 0), Matrix{}));
    // The closing edge is not a stroke.
    EXPECT_FALSE(draw_command_stroke_hit_test(c, Twips(20), pt(0, 50), Matrix{}));
    EXPECT_TRUE(draw_command_stroke_hit_test(c, Twips(20), pt(100, 50), Matrix{}));
}

// ---------------------------------------------------------------------------
// Hit tests against cairo at points away from the edges

namespace {

struct RandomPath {
    std::vector<DrawCommand> commands;
};

// For fills every subpath but the last returns to its start (the fill test closes
// only the last one, as cairo closes all).
RandomPath random_path(std::mt19937& rng, bool cubics, bool close_earlier = false) {
    std::uniform_int_distribution<int32_t> coord(0, 4000);
    // The upper bound decides whether cubics occur: kind 2 is drawn only when they are wanted.
    std::uniform_int_distribution<int> kind(0, cubics ? 2 : 1);
    std::uniform_int_distribution<int> subpaths(1, 3), edges(2, 7);
    RandomPath p;
    const int n = subpaths(rng);
    for (int s = 0; s < n; ++s) {
        const TwipsPoint start = pt(coord(rng), coord(rng));
        p.commands.push_back(MoveTo{start});
        const int m = edges(rng);
        for (int e = 0; e < m; ++e) {
            switch (kind(rng)) {
                case 0: p.commands.push_back(LineTo{pt(coord(rng), coord(rng))}); break;
                case 1:
                    p.commands.push_back(
                        QuadraticCurveTo{pt(coord(rng), coord(rng)), pt(coord(rng), coord(rng))});
                    break;
                default:
                    p.commands.push_back(CubicCurveTo{pt(coord(rng), coord(rng)), pt(coord(rng), coord(rng)),
                                                      pt(coord(rng), coord(rng))});
            }
        }
        if (close_earlier && s + 1 < n) p.commands.push_back(LineTo{start});
    }
    return p;
}

// The path in cairo, in twips; subpaths are closed only for fills (`close_all`).
void to_cairo(cairo_t* cr, const std::vector<DrawCommand>& cmds, bool close_all) {
    cairo_new_path(cr);
    // The pen position is tracked because converting a quadratic needs its start point.
    double px = 0, py = 0;
    bool open = false;
    for (const auto& c : cmds) {
        if (const auto* m = std::get_if<MoveTo>(&c)) {
            // A MoveTo closes the subpath before it; the last subpath has no MoveTo after it and
            // is closed after the loop.
            if (open && close_all) cairo_close_path(cr);
            px = m->point.x.get();
            py = m->point.y.get();
            cairo_move_to(cr, px, py);
            open = true;
        } else if (const auto* l = std::get_if<LineTo>(&c)) {
            px = l->point.x.get();
            py = l->point.y.get();
            cairo_line_to(cr, px, py);
        } else if (const auto* q = std::get_if<QuadraticCurveTo>(&c)) {
            const double cx = q->control.x.get(), cy = q->control.y.get();
            const double ex = q->anchor.x.get(), ey = q->anchor.y.get();
            // Cairo has only cubics, so the quadratic is raised by one degree: each new control
            // point lies two thirds of the way from an end to the old control. On one axis, start
            // 0, control 300 and end 600 give 200 and 400. The curve stays the same.
            cairo_curve_to(cr, px + 2.0 / 3 * (cx - px), py + 2.0 / 3 * (cy - py), ex + 2.0 / 3 * (cx - ex),
                           ey + 2.0 / 3 * (cy - ey), ex, ey);
            px = ex;
            py = ey;
        } else {
            const auto& k = std::get<CubicCurveTo>(c);
            cairo_curve_to(cr, k.control_a.x.get(), k.control_a.y.get(), k.control_b.x.get(),
                           k.control_b.y.get(), k.anchor.x.get(), k.anchor.y.get());
            px = k.anchor.x.get();
            py = k.anchor.y.get();
        }
    }
    if (open && close_all) cairo_close_path(cr);
}

// Owns a tiny surface that nothing is drawn on. It exists because a context needs one; the in-fill
// and in-stroke queries take no account of its size. The surface is declared first, as members are
// initialised in that order and cr is created from it.
struct Cairo {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 4, 4);
    cairo_t* cr = cairo_create(surface);
    // Flattens curves to within 0.01 twips, far finer than the margins used below.
    Cairo() { cairo_set_tolerance(cr, 0.01); }
    ~Cairo() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
};

// Whether the point is within `margin` twips of the path's outline (all subpaths closed or not).
bool near_outline(cairo_t* cr, double x, double y, double margin) {
    // The line width covers both sides, hence twice the margin. Round caps and joins make the
    // stroke exactly the set of points within that distance, without the spikes of mitred corners.
    // The query keeps the current path, so it can be followed by more queries, but the line
    // settings stay changed.
    cairo_set_line_width(cr, 2 * margin);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    return cairo_in_stroke(cr, x, y);
}

}  // namespace

TEST(HitTest, FillsAgreeWithCairo) {
    // A fixed seed draws the same paths on each run, so a failing iteration can be repeated.
    std::mt19937 rng(1234);
    Cairo c;
    int compared = 0;
    for (int iter = 0; iter < 120; ++iter) {
        const bool cubics = iter % 2 == 1;
        const RandomPath p = random_path(rng, cubics, true);
        // The rule follows iter % 3 and the cubics iter % 2, so both rules are tried with and
        // without cubics.
        const FillRule rule = iter % 3 == 0 ? FillRule::NonZero : FillRule::EvenOdd;
        to_cairo(c.cr, p.commands, true);
        cairo_set_fill_rule(c.cr,
                            rule == FillRule::NonZero ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
        // Reaches 100 twips beyond the range of the path's coordinates, so some points lie clearly
        // outside.
        std::uniform_int_distribution<int32_t> coord(-100, 4100);
        for (int k = 0; k < 60; ++k) {
            const int32_t x = coord(rng), y = coord(rng);
            if (near_outline(c.cr, x, y, 6.0)) continue;
            const bool expected = cairo_in_fill(c.cr, x, y);
            ASSERT_EQ(draw_command_fill_hit_test(p.commands, rule, pt(x, y)), expected)
                << "iter " << iter << " point " << x << "," << y;
            ++compared;
        }
    }
    // Of the 120 * 60 = 7200 points drawn, more than 4000 have to survive the margin.
    EXPECT_GT(compared, 4000);
}

TEST(HitTest, StrokesAgreeWithCairo) {
    std::mt19937 rng(99);
    Cairo c;
    int compared = 0, hits = 0;
    for (int iter = 0; iter < 60; ++iter) {
        // Subpaths stay open here, since a stroke gets no closing edge; to_cairo is likewise told
        // not to close them.
        const RandomPath p = random_path(rng, iter % 2 == 1);
        // Widths run from 40 to 220, so the smaller half width h - 4 is at least 16 and stays
        // positive.
        const int32_t width = 40 + 20 * (iter % 10);
        to_cairo(c.cr, p.commands, false);
        const double h = width / 2.0;
        std::uniform_int_distribution<int32_t> coord(-300, 4300);
        for (int k = 0; k < 80; ++k) {
            const int32_t x = coord(rng), y = coord(rng);
            const bool inner = near_outline(c.cr, x, y, h - 4);
            const bool outer = near_outline(c.cr, x, y, h + 4);
            // The two strokes differ by 4 twips either way from the real half width. If they
            // disagree, the point is in the narrow band around the stroke's border and is skipped;
            // if they agree, that is the expected answer.
            if (inner != outer) continue;
            ASSERT_EQ(draw_command_stroke_hit_test(p.commands, Twips(width), pt(x, y), Matrix{}), inner)
                << "iter " << iter << " point " << x << "," << y;
            ++compared;
            hits += inner;
        }
    }
    EXPECT_GT(compared, 2500);
    // Most of the area is empty, so a test that always said "no hit" would mostly agree; requiring
    // 150 hits rules that out.
    EXPECT_GT(hits, 150);
}

TEST(HitTest, ShapeRecordsAgreeWithCairo) {
    // Random closed outlines of straight and curved edges with fill style 1, tested
    // through the records, the distilled paths and cairo alike.
    std::mt19937 rng(77);
    Cairo c;
    std::uniform_int_distribution<int32_t> d(-800, 800);
    for (int iter = 0; iter < 80; ++iter) {
        std::vector<swf::ShapeRecord> recs{style(std::nullopt, 1, std::nullopt, pt(2000, 2000))};
        int32_t x = 2000, y = 2000;
        for (int e = 0; e < 6; ++e) {
            // Straight and curved edges alternate, three of each.
            if (e % 2) {
                const int32_t cx = d(rng), cy = d(rng), ax = d(rng), ay = d(rng);
                recs.push_back(curve(cx, cy, ax, ay));
                // The anchor is relative to the control point, so the pen moves by the sum of both
                // offsets.
                x += cx + ax;
                y += cy + ay;
            } else {
                const int32_t dx = d(rng), dy = d(rng);
                recs.push_back(line(dx, dy));
                x += dx;
                y += dy;
            }
        }
        // Returns to the start exactly, in integers, so the outline is closed and the open-edge
        // rules play no part.
        recs.push_back(line(2000 - x, 2000 - y));
        auto s = shape_with(recs, 1, 0);
        if (iter % 2) s.flags.bits = swf::ShapeFlag::NON_ZERO_WINDING_RULE;
        const FillRule rule = iter % 2 ? FillRule::NonZero : FillRule::EvenOdd;
        auto dist = DistilledShape::from(s);
        // One fill, no line styles and one connected outline make a single path.
        ASSERT_EQ(dist.paths.size(), 1u);
        const auto& fill = std::get<FillPath>(dist.paths[0]);
        to_cairo(c.cr, fill.commands, true);
        cairo_set_fill_rule(c.cr,
                            rule == FillRule::NonZero ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
        std::uniform_int_distribution<int32_t> coord(0, 4000);
        for (int k = 0; k < 60; ++k) {
            const int32_t px = coord(rng), py = coord(rng);
            if (near_outline(c.cr, px, py, 6.0)) continue;
            const bool expected = cairo_in_fill(c.cr, px, py);
            // The test on the records and the one on the distilled commands both have to match
            // cairo, so a mismatch in only one of them points to that route.
            ASSERT_EQ(shape_hit_test(s, pt(px, py), Matrix{}), expected) << iter << " " << px << "," << py;
            ASSERT_EQ(draw_command_fill_hit_test(fill.commands, rule, pt(px, py)), expected);
        }
    }
}
