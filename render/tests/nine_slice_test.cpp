/*
 * Checks that nine-slice scaling keeps the borders outside the grid lines at their size and
 * stretches the middle, that lines and curves are cut where they cross a grid line, and that
 * slicing a shape gives it rescaled styles of its own. The expected points follow from one square
 * box of 0 to 100 with grid lines at 10 and 90 on both axes, of which only the scale varies.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "render/nine_slice.hpp"

using namespace vindle::render;
using vindle::swf::Twips;
namespace swf = vindle::swf;

namespace {
TwipsPoint nine_slice_pt(int32_t x, int32_t y) { return TwipsPoint{Twips(x), Twips(y)}; }
NineSlice grid(double scale) {
    NineSlice n;
    n.x = Axis{0, 100, 10, 90, scale};
    n.y = Axis{0, 100, 10, 90, scale};
    return n;
}
size_t count_lines(const std::vector<DrawCommand>& c) {
    return static_cast<size_t>(std::count_if(
        c.begin(), c.end(), [](const DrawCommand& d) { return std::holds_alternative<LineTo>(d); }));
}
}  // namespace

TEST(NineSlice, Mapping) {
    const NineSlice one = grid(1);
    for (int v : {0, 5, 10, 50, 90, 95, 100}) EXPECT_EQ(one.map(v, v), nine_slice_pt(v, v));
    const NineSlice two = grid(2);
    // At scale 2 the box is 200 wide and the borders stay 10, so 95, which is 5 from the far edge,
    // lands at 195. The middle 10..90 stretches to 10..190, which takes 50 to 100.
    EXPECT_EQ(two.map(5, 95), nine_slice_pt(5, 195));
    EXPECT_EQ(two.map(50, 10), nine_slice_pt(100, 10));
    const NineSlice tenth = grid(0.1);
    // At scale 0.1 the box is 10 wide, too small for two borders of 10. Each border shrinks to 5
    // and the middle collapses to the point 5. So 5 maps to 2.5, giving 3, and 95 maps to 7.5,
    // giving 8.
    EXPECT_EQ(tenth.map(5, 95), nine_slice_pt(3, 8));
    EXPECT_EQ(tenth.map(50, 30), nine_slice_pt(5, 5));
    NineSlice nan = grid(2);
    nan.x.scale = NAN;
    EXPECT_EQ(nan.map(50, 50).x.get(), 0);
    EXPECT_EQ(debug_string(grid(2)),
              "NineSlice { x: Axis { bounds_min: 0.0, bounds_max: 100.0, grid_min: 10.0, grid_max: 90.0, "
              "scale: 2.0 }, "
              "y: Axis { bounds_min: 0.0, bounds_max: 100.0, grid_min: 10.0, grid_max: 90.0, scale: 2.0 } }");
}

TEST(NineSlice, Lines) {
    const NineSlice n = grid(2);
    std::vector<DrawCommand> out;
    n.slice_line(out, 0, 50, 100, 50);
    ASSERT_EQ(out.size(), 3u);
    // The line is cut at x = 10 and x = 90, and each cut is mapped on its own, as one straight
    // stretch from 0 to 200 would ignore the borders.
    EXPECT_EQ(std::get<LineTo>(out[0]).point, nine_slice_pt(10, 100));
    EXPECT_EQ(std::get<LineTo>(out[1]).point, nine_slice_pt(190, 100));
    EXPECT_EQ(std::get<LineTo>(out[2]).point, nine_slice_pt(200, 100));
    out.clear();
    n.slice_line(out, 0, 50, 10, 50);  // ends exactly on a grid line
    // No empty piece follows a cut at the very end.
    EXPECT_EQ(out.size(), 1u);
}

TEST(NineSlice, Curves) {
    const NineSlice n = grid(2);
    auto inside = n.slice_commands(
        {MoveTo{nine_slice_pt(20, 20)}, QuadraticCurveTo{nine_slice_pt(50, 30), nine_slice_pt(80, 20)}},
        Matrix{});
    // A quadratic inside one cell stays a single curve.
    EXPECT_EQ(inside.size(), 2u);
    auto twice = n.slice_commands(
        {MoveTo{nine_slice_pt(0, 50)}, QuadraticCurveTo{nine_slice_pt(50, 200), nine_slice_pt(100, 50)}},
        Matrix{});
    // Four cuts make five curves, and the MoveTo is the sixth command.
    EXPECT_EQ(twice.size(), 1u + 3u + 2u);  // crosses x 10 and 90 and y 90 twice
    auto cubic =
        n.slice_commands({MoveTo{nine_slice_pt(20, 20)},
                          CubicCurveTo{nine_slice_pt(30, 30), nine_slice_pt(60, 30), nine_slice_pt(80, 20)}},
                         Matrix{});
    // A cubic becomes 16 lines even within one cell; below, the crossings of x = 10 and x = 90 add
    // one line each.
    EXPECT_EQ(count_lines(cubic), 16u);
    auto cubic_cross =
        n.slice_commands({MoveTo{nine_slice_pt(0, 50)},
                          CubicCurveTo{nine_slice_pt(30, 50), nine_slice_pt(60, 50), nine_slice_pt(100, 50)}},
                         Matrix{});
    EXPECT_EQ(count_lines(cubic_cross), 18u);
}

TEST(NineSlice, ShapeStylesAndBounds) {
    swf::LineStyle ls;
    ls.width = Twips(20);
    swf::FillStyle::LinearGradient lg;
    lg.gradient.records = {{0, swf::Color{1, 2, 3, 255}}};
    swf::FillStyle grad(lg);
    DistilledShape d;
    // Paths hold pointers to their styles, so grad and ls have to outlive d.
    d.paths.push_back(
        FillPath{&grad, {MoveTo{nine_slice_pt(0, 0)}, LineTo{nine_slice_pt(100, 0)}}, FillRule::NonZero});
    d.paths.push_back(StrokePath{&ls, true, {MoveTo{nine_slice_pt(0, 0)}, LineTo{nine_slice_pt(0, 100)}}});
    d.shape_bounds = {Twips(0), Twips(100), Twips(0), Twips(100)};
    d.edge_bounds = invalid_rectangle();
    d.id = 9;
    const NineSlice n = grid(1);
    SlicedShape s = n.slice(d, Matrix::scale(2, 2));
    ASSERT_EQ(s.paths.size(), 2u);
    EXPECT_EQ(s.line_styles[0].width.get(), 40);
    // The gradient matrix is scaled along with the shape; 65536 is 1.0 in 16.16 fixed point.
    EXPECT_EQ(std::get<swf::FillStyle::LinearGradient>(s.fill_styles[0].value).gradient.matrix.a.get(),
              2 * 65536);
    EXPECT_TRUE(is_invalid(s.edge_bounds));
    EXPECT_EQ(s.shape_bounds.x_max.get(), 200 - 10 + 10);
    DistilledShape back = s.distilled();
    ASSERT_EQ(back.paths.size(), 2u);
    // The distilled paths point into the style lists of s, so s has to outlive back.
    EXPECT_EQ(std::get<FillPath>(back.paths[0]).style, &s.fill_styles[0]);
    EXPECT_EQ(std::get<FillPath>(back.paths[0]).winding_rule, FillRule::NonZero);
    EXPECT_TRUE(std::get<StrokePath>(back.paths[1]).is_closed);
    EXPECT_EQ(back.id, 9);
    // A singular matrix gives stroke width 0.
    EXPECT_EQ(n.slice(d, Matrix::scale(0, 0)).line_styles[0].width.get(), 0);
}
