/*
 * Random and hand-built paths are tessellated into triangles and checked against cairo's rendering
 * of the same commands, or against values worked out by hand. In the coverage tests one command
 * list takes two routes: through commands_to_tessellator_path and a tessellator into a Geometry,
 * which draw_triangles paints on one Surface, and through to_cairo straight onto a second.
 * area_difference then reduces the two images to one relative error. Input is in twips, 20 to the
 * pixel, while geometry and surfaces are in pixels. The remaining tests cover miter reach,
 * degenerate and invalid input, and flattening accuracy, mostly without drawing.
 */
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <random>

#include "render/tessellator/path_tessellator.hpp"
#include "render/tessellator/shape_tessellator.hpp"

using namespace vindle::tessellator;
using vindle::render::DrawCommand;
using vindle::render::TwipsPoint;
using vindle::swf::Twips;
namespace vr = vindle::render;

namespace {

// Side of the square test images in pixels. It must exceed the largest random coordinate, 4200
// twips or 210 px, or parts of the shapes would be cut off in both images and go uncompared.
constexpr int SIZE = 220;

TwipsPoint pt(int32_t x, int32_t y) { return TwipsPoint{Twips(x), Twips(y)}; }

// Random subpaths of lines, quadratics and cubics in twips (0..4000 = 0..200 px).
std::vector<DrawCommand> random_commands(std::mt19937& rng, int max_subpaths, int max_edges) {
    // The range is 10 to 210 px, which leaves a 10 px margin inside the image. Curves stay within
    // the hull of their control points, so fills cannot leave that area.
    std::uniform_int_distribution<int32_t> coord(200, 4200);
    std::uniform_int_distribution<int> kind(0, 2), subpaths(1, max_subpaths), edges(1, max_edges);
    std::vector<DrawCommand> c;
    const int n = subpaths(rng);
    for (int s = 0; s < n; ++s) {
        c.push_back(vr::MoveTo{pt(coord(rng), coord(rng))});
        const int m = edges(rng);
        for (int e = 0; e < m; ++e) {
            switch (kind(rng)) {
                case 0: c.push_back(vr::LineTo{pt(coord(rng), coord(rng))}); break;
                case 1:
                    c.push_back(vr::QuadraticCurveTo{pt(coord(rng), coord(rng)), pt(coord(rng), coord(rng))});
                    break;
                default:
                    c.push_back(vr::CubicCurveTo{pt(coord(rng), coord(rng)), pt(coord(rng), coord(rng)),
                                                 pt(coord(rng), coord(rng))});
            }
        }
    }
    return c;
}

// An alpha-only image that starts out zeroed, with a context painting opaque by default, so each
// byte ends up as coverage from 0 to 255. The surface is declared before the context because the
// context is created from it, and the two are released in the opposite order.
struct Surface {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, SIZE, SIZE);
    cairo_t* cr = cairo_create(s);
    // Finer than cairo's default of 0.1, so that the reference's own flattening error stays small
    // next to the differences being measured.
    Surface() { cairo_set_tolerance(cr, 0.01); }
    ~Surface() {
        cairo_destroy(cr);
        cairo_surface_destroy(s);
    }
    std::vector<int> pixels() {
        // Pending drawing has to reach the memory before the bytes are read directly.
        cairo_surface_flush(s);
        std::vector<int> out;
        const unsigned char* d = cairo_image_surface_get_data(s);
        // Rows may be padded, so the row step comes from cairo and not from SIZE; the copied
        // result is tightly packed.
        const int stride = cairo_image_surface_get_stride(s);
        for (int y = 0; y < SIZE; ++y)
            for (int x = 0; x < SIZE; ++x) out.push_back(d[y * stride + x]);
        return out;
    }
};

// The path in cairo, in pixels; the last subpath closed when `close_last`, all when `close_all`.
void to_cairo(cairo_t* cr, const std::vector<DrawCommand>& cmds, bool close_last) {
    cairo_new_path(cr);
    // The pen is tracked here because raising a quadratic to a cubic needs the curve's start
    // point; each branch must leave it at its end point.
    double px = 0, py = 0;
    bool open = false;
    auto P = [](TwipsPoint p) { return std::pair<double, double>{p.x.get() / 20.0, p.y.get() / 20.0}; };
    for (const auto& c : cmds) {
        if (const auto* m = std::get_if<vr::MoveTo>(&c)) {
            std::tie(px, py) = P(m->point);
            cairo_move_to(cr, px, py);
            open = true;
        } else if (const auto* l = std::get_if<vr::LineTo>(&c)) {
            std::tie(px, py) = P(l->point);
            cairo_line_to(cr, px, py);
        } else if (const auto* q = std::get_if<vr::QuadraticCurveTo>(&c)) {
            auto [cx, cy] = P(q->control);
            auto [ex, ey] = P(q->anchor);
            // Cairo has no quadratic, so the same curve is written as a cubic whose controls lie
            // two thirds of the way from each end to the quadratic's control. From (0,0) with
            // control (30,60) and end (60,0), they become (20,40) and (40,40).
            cairo_curve_to(cr, px + 2.0 / 3 * (cx - px), py + 2.0 / 3 * (cy - py), ex + 2.0 / 3 * (cx - ex),
                           ey + 2.0 / 3 * (cy - ey), ex, ey);
            px = ex;
            py = ey;
        } else {
            const auto& k = std::get<vr::CubicCurveTo>(c);
            auto [ax, ay] = P(k.control_a);
            auto [bx, by] = P(k.control_b);
            std::tie(px, py) = P(k.anchor);
            cairo_curve_to(cr, ax, ay, bx, by, px, py);
        }
    }
    // Only the last subpath is closed, matching commands_to_tessellator_path. This matters for
    // strokes, where it replaces caps with a join; cairo fills treat open subpaths as closed
    // anyway.
    if (open && close_last) cairo_close_path(cr);
}

// Our triangles as one cairo path of consistently oriented triangles (their union).
void draw_triangles(cairo_t* cr, const Geometry& g) {
    // All triangles go into a single path and a single fill. Filled one by one, two neighbours
    // each covering half of a pixel would blend to 0.75 instead of 1 and leave visible seams.
    cairo_new_path(cr);
    for (size_t i = 0; i + 2 < g.indices.size(); i += 3) {
        Point a = g.vertices[g.indices[i]], b = g.vertices[g.indices[i + 1]],
              c = g.vertices[g.indices[i + 2]];
        const double area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        // Gives every triangle the same orientation, so overlapping windings add up instead of
        // cancelling. For (0,0), (0,1), (1,0) the value is -1, and swapping the last two points
        // makes it 1.
        if (area < 0) std::swap(b, c);
        cairo_move_to(cr, a.x, a.y);
        cairo_line_to(cr, b.x, b.y);
        cairo_line_to(cr, c.x, c.y);
        cairo_close_path(cr);
    }
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
}

// Relative area difference of two coverage images.
double area_difference(const std::vector<int>& ours, const std::vector<int>& ref) {
    double diff = 0, total = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        diff += std::abs(ours[i] - ref[i]);
        total += ref[i];
    }
    // The error is relative to the reference's ink. With an empty reference the raw sum is
    // returned, so even one faintly painted pixel, at least 1, exceeds the limits used below.
    return total == 0 ? diff : diff / total;
}

// The ASSERT macros need a function returning void, and a failure in them leaves this helper only,
// not the calling test.
void check_indices(const Geometry& g) {
    ASSERT_EQ(g.indices.size() % 3, 0u);
    for (uint32_t i : g.indices) ASSERT_LT(i, g.vertices.size());
    for (const Point& p : g.vertices) ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
}

}  // namespace

TEST(PathTessellator, FillCoverageMatchesCairo) {
    std::mt19937 rng(5);
    // One tessellator serves all iterations, so state left over from an earlier path would show up
    // as a wrong image.
    FillTessellator fill;
    for (int iter = 0; iter < 60; ++iter) {
        SCOPED_TRACE(iter);
        const auto cmds = random_commands(rng, 3, 6);
        // Both rules get 30 shapes. Random edges cross themselves often, which is where the two
        // rules give different areas.
        const bool nonzero = iter % 2 == 0;
        Geometry g;
        Path path = vr::commands_to_tessellator_path(cmds, true);
        ASSERT_TRUE(
            fill.tessellate(path, FillOptions{0.02f, nonzero ? FillRule::NonZero : FillRule::EvenOdd}, g));
        check_indices(g);
        Surface ours, ref;
        draw_triangles(ours.cr, g);
        to_cairo(ref.cr, cmds, true);
        cairo_set_fill_rule(ref.cr, nonzero ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
        cairo_fill(ref.cr);
        EXPECT_LT(area_difference(ours.pixels(), ref.pixels()), 0.01);
    }
}

TEST(PathTessellator, StrokeCoverageMatchesCairo) {
    struct Style {
        LineCap cap;
        LineJoin join;
        cairo_line_cap_t ccap;
        cairo_line_join_t cjoin;
    };
    // Miter joins are absent because past the limit cairo falls back to a bevel while MiterClip
    // cuts the tip; MiterJoins covers them separately.
    const Style styles[] = {
        {LineCap::Round, LineJoin::Round, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_JOIN_ROUND},
        {LineCap::Butt, LineJoin::Bevel, CAIRO_LINE_CAP_BUTT, CAIRO_LINE_JOIN_BEVEL},
        {LineCap::Square, LineJoin::Bevel, CAIRO_LINE_CAP_SQUARE, CAIRO_LINE_JOIN_BEVEL},
    };
    std::mt19937 rng(8);
    StrokeTessellator stroke;
    for (int iter = 0; iter < 45; ++iter) {
        SCOPED_TRACE(iter);
        const Style& st = styles[iter % 3];
        const auto cmds = random_commands(rng, 2, 4);
        // The cycles of 3 styles, 4 closing steps and 7 widths share no factor, so every style
        // meets both open and closed paths within 12 iterations and every width within 21.
        const bool closed = iter % 4 == 1;
        // Widths run from 2 to 17 px in steps of 2.5.
        const float width = 2.0f + static_cast<float>(iter % 7) * 2.5f;
        StrokeOptions o;
        o.line_width = width;
        o.start_cap = o.end_cap = st.cap;
        o.line_join = st.join;
        o.tolerance = 0.02f;
        Geometry g;
        ASSERT_TRUE(stroke.tessellate(vr::commands_to_tessellator_path(cmds, closed), o, g));
        check_indices(g);
        Surface ours, ref;
        draw_triangles(ours.cr, g);
        to_cairo(ref.cr, cmds, closed);
        cairo_set_line_width(ref.cr, width);
        cairo_set_line_cap(ref.cr, st.ccap);
        cairo_set_line_join(ref.cr, st.cjoin);
        cairo_stroke(ref.cr);
        EXPECT_LT(area_difference(ours.pixels(), ref.pixels()), 0.015);
    }
}

TEST(PathTessellator, MiterJoins) {
    // A hexagon: every miter is within a limit of 4 in both.
    std::vector<DrawCommand> hex{vr::MoveTo{pt(2000 + 1400, 2000)}};
    // The sixth point falls back on the start, so closing adds an edge of no length that must not
    // disturb the join there. The corners are 120 degrees, giving a miter ratio of 1 / sin(60°),
    // about 1.15.
    for (int i = 1; i <= 6; ++i) {
        const double a = i * M_PI / 3;
        hex.push_back(vr::LineTo{pt(2000 + static_cast<int32_t>(1400 * std::cos(a)),
                                    2000 + static_cast<int32_t>(1400 * std::sin(a)))});
    }
    StrokeTessellator stroke;
    StrokeOptions o;
    o.line_width = 16;
    o.line_join = LineJoin::MiterClip;
    o.miter_limit = 4;
    Geometry g;
    ASSERT_TRUE(stroke.tessellate(vr::commands_to_tessellator_path(hex, true), o, g));
    Surface ours, ref;
    draw_triangles(ours.cr, g);
    to_cairo(ref.cr, hex, true);
    cairo_set_line_width(ref.cr, 16);
    cairo_set_line_join(ref.cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(ref.cr, 4);
    cairo_stroke(ref.cr);
    EXPECT_LT(area_difference(ours.pixels(), ref.pixels()), 0.01);

    // A sharp spike: clipped at the limit, so it reaches farther than a bevel but not to the tip.
    std::vector<DrawCommand> spike{vr::MoveTo{pt(200, 2000)}, vr::LineTo{pt(4000, 2200)},
                                   vr::LineTo{pt(200, 2400)}};
    // Returns the largest x among the stroke's vertices. The corner lies at x = 200 px, so
    // whatever exceeds 200 is how far the join sticks out.
    auto reach = [&](LineJoin j, float limit) {
        StrokeOptions so;
        so.line_width = 10;
        so.line_join = j;
        so.miter_limit = limit;
        Geometry sg;
        EXPECT_TRUE(stroke.tessellate(vr::commands_to_tessellator_path(spike, false), so, sg));
        float m = 0;
        for (const Point& p : sg.vertices) m = std::max(m, p.x);
        return m;
    };
    // The half angle at the tip has a sine of about 0.053, so a full miter would be 19 times the
    // half width, some 95 px. Limits 3 and 10 both cut it, at limit times the half width of 5.
    const float bevel = reach(LineJoin::Bevel, 4), clip3 = reach(LineJoin::MiterClip, 3),
                clip10 = reach(LineJoin::MiterClip, 10);
    EXPECT_LT(bevel, 200.5f);
    EXPECT_NEAR(clip3, 200 + 3 * 5, 0.5f);
    EXPECT_NEAR(clip10, 200 + 10 * 5, 0.5f);
}

TEST(PathTessellator, DegenerateInput) {
    FillTessellator fill;
    StrokeTessellator stroke;
    Geometry g;
    Path empty;
    EXPECT_TRUE(fill.tessellate(empty, {}, g));
    EXPECT_TRUE(stroke.tessellate(empty, {}, g));
    EXPECT_TRUE(g.vertices.empty());

    // Collinear, repeated and zero-area input gives no triangles and no error.
    Path line;
    line.begin({0, 0});
    line.line_to({10, 10});
    line.line_to({20, 20});
    line.line_to({20, 20});
    line.end(true);
    EXPECT_TRUE(fill.tessellate(line, {}, g));
    EXPECT_TRUE(g.indices.empty());

    // A zero-length stroke with round caps is a dot.
    Path dot;
    dot.begin({5, 5});
    dot.line_to({5, 5});
    dot.end(false);
    StrokeOptions round;
    round.start_cap = round.end_cap = LineCap::Round;
    round.line_width = 4;
    EXPECT_TRUE(stroke.tessellate(dot, round, g));
    EXPECT_GT(g.indices.size(), 0u);

    // Bad numbers are errors and leave the output as it was.
    const size_t before = g.vertices.size();
    Path nan;
    nan.begin({0, 0});
    nan.line_to({NAN, 1});
    nan.line_to({1, 1});
    nan.end(true);
    // The geometry still holds the dot here, so the size check below would notice output that was
    // cleared as well as output that was added.
    EXPECT_EQ(fill.tessellate(nan, {}, g).error(), TessellationError::NonFiniteCoordinates);
    Path tri;
    tri.begin({0, 0});
    tri.line_to({10, 0});
    tri.line_to({0, 10});
    tri.end(true);
    EXPECT_EQ(fill.tessellate(tri, FillOptions{NAN, FillRule::EvenOdd}, g).error(),
              TessellationError::InvalidTolerance);
    EXPECT_EQ(stroke.tessellate(tri, StrokeOptions{.tolerance = -1}, g).error(),
              TessellationError::InvalidTolerance);
    EXPECT_EQ(g.vertices.size(), before);
    // An infinite tolerance flattens curves to single segments.
    Path curve;
    curve.begin({0, 0});
    curve.quadratic_bezier_to({50, 100}, {100, 0});
    curve.end(true);
    Geometry cg;
    // The curve becomes the chord from (0,0) to (100,0) and the closing edge runs back along it,
    // which encloses no area. Infinity is thus a valid tolerance, unlike NaN or a negative one.
    EXPECT_TRUE(fill.tessellate(curve, FillOptions{INFINITY, FillRule::EvenOdd}, cg));
    EXPECT_TRUE(cg.indices.empty());

    // Many edges crossing at one point (a star) are handled.
    Path star;
    star.begin({100, 0});
    // Each step turns 19/40 of a circle. As 19 and 40 share no factor, the 40 chords visit all 40
    // points and end at the start, each passing about 7.8 px from the centre.
    for (int i = 1; i <= 40; ++i) {
        const double a = i * 2 * M_PI * 19 / 40;
        star.line_to(
            {static_cast<float>(100 + 100 * std::sin(a)), static_cast<float>(100 - 100 * std::cos(a))});
    }
    star.end(true);
    Geometry sg;
    EXPECT_TRUE(fill.tessellate(star, FillOptions{0.1f, FillRule::NonZero}, sg));
    check_indices(sg);
}

TEST(PathTessellator, FlatteningTolerance) {
    // A quadratic flattened at tolerance t stays within t of the curve.
    Path p;
    p.begin({0, 0});
    p.quadratic_bezier_to({100, 200}, {200, 0});
    p.end(false);
    for (float tol : {1.0f, 0.1f, 0.01f}) {
        std::vector<std::vector<Point>> lines;
        ASSERT_TRUE(flatten(p, tol, lines, nullptr));
        ASSERT_EQ(lines.size(), 1u);
        const auto& l = lines[0];
        EXPECT_EQ(l.front(), (Point{0, 0}));
        EXPECT_EQ(l.back(), (Point{200, 0}));
        // The curve's peak (100, 100) lies within tolerance of the polyline.
        double best = 1e9;
        for (size_t i = 0; i + 1 < l.size(); ++i) {
            const double ax = l[i].x, ay = l[i].y, bx = l[i + 1].x, by = l[i + 1].y;
            const double dx = bx - ax, dy = by - ay;
            // Projects the peak onto the segment; clamping keeps the nearest point between the two
            // ends rather than on the extended line.
            double t = ((100 - ax) * dx + (100 - ay) * dy) / (dx * dx + dy * dy);
            t = std::clamp(t, 0.0, 1.0);
            best = std::min(best, std::hypot(ax + t * dx - 100, ay + t * dy - 100));
        }
        // The extra one per cent allows for rounding of the float points.
        EXPECT_LE(best, tol * 1.01);
    }
}
