/*
 * Small shapes are built by hand, resolved into a PreparedShape and tessellated into a Mesh, whose
 * draws, index counts, colours and matrices are compared with values worked out from the input.
 * The helpers produce styles and paths, and Source stands in for the bitmap library. Paths point
 * at their styles instead of holding them, so each test keeps its styles in locals that outlive
 * the preparation. Some tests stop at the prepared paths to look at stroke options, and others
 * call the path conversion or the bounds function directly. Coordinates go in as twips and come
 * out as pixels.
 */
#include <gtest/gtest.h>

#include <map>

#include "render/shape_geometry.hpp"
#include "render/tessellator/shape_tessellator.hpp"

using namespace vindle::render;
using vindle::swf::Twips;
namespace swf = vindle::swf;

namespace {

TwipsPoint shape_tessellator_pt(int32_t x, int32_t y) { return TwipsPoint{Twips(x), Twips(y)}; }

// Corner and side are in twips, so a side of 400 is 20 px. The last line returns to the start,
// which makes the outline complete even when the path is not marked closed.
std::vector<DrawCommand> square(int32_t x, int32_t y, int32_t s) {
    return {MoveTo{shape_tessellator_pt(x, y)}, LineTo{shape_tessellator_pt(x + s, y)},
            LineTo{shape_tessellator_pt(x + s, y + s)}, LineTo{shape_tessellator_pt(x, y + s)},
            LineTo{shape_tessellator_pt(x, y)}};
}

// Answers size queries from a map that each test fills. An id that was not entered yields nullopt,
// which is how a missing bitmap is simulated.
class Source : public BitmapSource {
public:
    std::map<uint16_t, BitmapSize> sizes;
    std::optional<BitmapSize> bitmap_size(uint16_t id) const override {
        auto it = sizes.find(id);
        if (it == sizes.end()) return std::nullopt;
        return it->second;
    }
    std::optional<BitmapHandle> bitmap_handle(uint16_t, RenderBackend&) override { return std::nullopt; }
};

swf::FillStyle color_fill(uint8_t r, uint8_t g, uint8_t b) {
    swf::FillStyle f;
    f.value.emplace<swf::Color>(swf::Color{r, g, b, 255});
    return f;
}

// The width is in twips, the flags are raw bits, and the miter limit is raw 8.8 fixed point: 256
// is 1.0, so 128 means 0.5 and 768 means 3.
swf::LineStyle line_style(int32_t width, uint16_t flags = 0, int16_t miter = 0) {
    swf::LineStyle l;
    l.width = Twips(width);
    l.fill_style.value.emplace<swf::Color>(swf::Color{0, 0, 0, 255});
    l.flags.bits = flags;
    l.miter_limit = swf::Fixed8(miter);
    return l;
}

// Only the pointer is stored, so the style must stay alive until the shape has been prepared.
FillPath fill_path(const swf::FillStyle* s, std::vector<DrawCommand> c) {
    FillPath p;
    p.style = s;
    p.commands = std::move(c);
    return p;
}
StrokePath stroke_path(const swf::LineStyle* s, std::vector<DrawCommand> c, bool closed = false) {
    StrokePath p;
    p.style = s;
    p.commands = std::move(c);
    p.is_closed = closed;
    return p;
}

}  // namespace

TEST(ShapeTessellator, EmptyShape) {
    Source src;
    ShapeTessellator t;
    Mesh m = t.tessellate(PreparedShape(DistilledShape{}, src, 1.0f));
    // Nothing to draw means no draws at all, not one draw with empty lists.
    EXPECT_TRUE(m.draws.empty());
    EXPECT_TRUE(m.gradients.empty());
}

TEST(ShapeTessellator, BatchingAndMaskCounts) {
    Source src;
    const auto red = color_fill(255, 0, 0), blue = color_fill(0, 0, 255);
    const auto black = line_style(40);
    DistilledShape d;
    // Colour is stored per vertex, so fills of different colours can share one draw, and a stroke
    // can follow them in it.
    d.paths.push_back(fill_path(&red, square(0, 0, 400)));
    d.paths.push_back(fill_path(&blue, square(1000, 0, 400)));
    d.paths.push_back(stroke_path(&black, square(0, 1000, 400)));
    ShapeTessellator t;
    Mesh m = t.tessellate(PreparedShape(d, src, 1.0f));
    ASSERT_EQ(m.draws.size(), 1u);
    const Draw& draw = m.draws[0];
    EXPECT_TRUE(std::holds_alternative<DrawType::Color>(draw.draw_type.value));
    // The two squares give two triangles each.
    EXPECT_EQ(draw.mask_index_count, 12u);
    EXPECT_GT(draw.indices.size(), 12u);
    EXPECT_EQ(draw.vertices[0].color, (swf::Color{255, 0, 0, 255}));
    EXPECT_EQ(draw.vertices.back().color, (swf::Color{0, 0, 0, 255}));
    for (uint32_t i : draw.indices) ASSERT_LT(i, draw.vertices.size());
    // Vertices are in pixels.
    float maxx = 0;
    for (const Vertex& v : draw.vertices) maxx = std::max(maxx, v.position[0]);
    // The second square ends at 1000 + 400 twips, which is 70 px; the stroke reaches only about 21
    // px.
    EXPECT_FLOAT_EQ(maxx, 70.0f);

    // Stroke then fill: two draws.
    DistilledShape d2;
    // The mask count can describe only leading indices, so a fill that follows a stroke has to
    // start a new draw. Reusing the tessellator also shows that nothing carries over from the
    // first mesh.
    d2.paths.push_back(stroke_path(&black, square(0, 0, 400)));
    d2.paths.push_back(fill_path(&red, square(0, 0, 400)));
    Mesh m2 = t.tessellate(PreparedShape(d2, src, 1.0f));
    ASSERT_EQ(m2.draws.size(), 2u);
    EXPECT_EQ(m2.draws[0].mask_index_count, 0u);
    EXPECT_EQ(m2.draws[1].mask_index_count, m2.draws[1].indices.size());
}

TEST(ShapeTessellator, GradientsAndBitmaps) {
    Source src;
    src.sizes[5] = BitmapSize{16, 8};
    swf::FillStyle::LinearGradient lg;
    lg.gradient.records = {{0, swf::Color{255, 0, 0, 255}}, {255, swf::Color{0, 0, 255, 255}}};
    swf::FillStyle g1(lg), g2(lg);
    // Moves the second gradient by 100 twips. The matrix is not part of the deduplication key, so
    // both fills share one gradient entry yet need separate draws.
    std::get<swf::FillStyle::LinearGradient>(g2.value).gradient.matrix.tx = Twips(100);
    swf::FillStyle::Bitmap bm;
    bm.id = 5;
    bm.is_smoothed = true;
    swf::FillStyle known(bm);
    // The style above already holds its own copy, so changing the id here affects only the second
    // bitmap style, whose size is not registered.
    bm.id = 6;
    swf::FillStyle unknown(bm);
    const auto red = color_fill(255, 0, 0);
    DistilledShape d;
    d.paths.push_back(fill_path(&red, square(0, 0, 400)));
    d.paths.push_back(fill_path(&g1, square(0, 0, 400)));
    d.paths.push_back(fill_path(&unknown, square(0, 0, 400)));
    d.paths.push_back(fill_path(&g2, square(0, 0, 400)));
    d.paths.push_back(fill_path(&known, square(0, 0, 400)));
    d.paths.push_back(fill_path(&red, square(0, 0, 400)));
    PreparedShape p(d, src, 1.0f);
    ASSERT_EQ(p.paths.size(), 5u);  // the unknown bitmap is dropped
    ASSERT_EQ(p.gradients.size(), 1u);
    ShapeTessellator t;
    Mesh m = t.tessellate(std::move(p));
    // The order is red, two gradients, bitmap, red. The last red does not join the first, because
    // that would change the painting order.
    ASSERT_EQ(m.draws.size(), 5u);
    ASSERT_EQ(m.gradients.size(), 1u);
    const auto* a = std::get_if<DrawType::Gradient>(&m.draws[1].draw_type.value);
    const auto* b = std::get_if<DrawType::Gradient>(&m.draws[2].draw_type.value);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->gradient, 0u);
    EXPECT_EQ(b->gradient, 0u);
    EXPECT_NE(a->matrix, b->matrix);
    // Identity gradient matrix: pixel x maps to x · 20 / 32768 + 0.5.
    EXPECT_FLOAT_EQ(a->matrix[0][0], 20.0f / 32768.0f);
    // The half centres the gradient on the shape's origin: pixel 0 maps to 0.5, pixel -819.2 to 0
    // and pixel 819.2 to 1.
    EXPECT_FLOAT_EQ(a->matrix[2][0], 0.5f);
    // Gradient vertices are white, since their colour comes from the gradient and not from the
    // vertex.
    EXPECT_EQ(m.draws[1].vertices[0].color, swf::Color::white());
    const auto* bd = std::get_if<DrawType::Bitmap>(&m.draws[3].draw_type.value);
    ASSERT_TRUE(bd);
    EXPECT_EQ(bd->id, 5);
    EXPECT_TRUE(bd->is_smoothed);
    // One pixel is 20 twips, and the identity matrix maps a twip to one bitmap pixel. Dividing by
    // the 16 x 8 size gives texture units: 1.25 across and 2.5 down.
    EXPECT_FLOAT_EQ(bd->matrix[0][0], 20.0f / 16.0f);
    EXPECT_FLOAT_EQ(bd->matrix[1][1], 20.0f / 8.0f);
    EXPECT_TRUE(std::holds_alternative<DrawType::Color>(m.draws[4].draw_type.value));
}

TEST(ShapeTessellator, SingularMatricesAreLeftOut) {
    Source src;
    src.sizes[1] = BitmapSize{4, 4};
    swf::FillStyle::LinearGradient lg;
    lg.gradient.records = {{0, swf::Color{255, 0, 0, 255}}};
    // With both scale terms zero the matrix flattens the plane and has no inverse, so no mapping
    // from pixels to the gradient exists.
    lg.gradient.matrix.a = swf::Fixed16(0);
    lg.gradient.matrix.d = swf::Fixed16(0);
    swf::FillStyle g(lg);
    swf::FillStyle::Bitmap bm;
    bm.id = 1;
    // All four terms are 1.0, so the determinant is 1 · 1 - 1 · 1 = 0 although no term is zero.
    // The bitmap's size is registered, which leaves the matrix as the only reason to drop the
    // path.
    bm.matrix.a = swf::Fixed16(65536);
    bm.matrix.b = swf::Fixed16(65536);
    bm.matrix.c = swf::Fixed16(65536);
    bm.matrix.d = swf::Fixed16(65536);
    swf::FillStyle b(bm);
    const auto red = color_fill(255, 0, 0);
    DistilledShape d;
    d.paths.push_back(fill_path(&g, square(0, 0, 400)));
    d.paths.push_back(fill_path(&b, square(0, 0, 400)));
    d.paths.push_back(fill_path(&red, square(0, 0, 400)));
    PreparedShape p(d, src, 1.0f);
    // Both fills are dropped during preparation, before the tessellator sees them.
    ASSERT_EQ(p.paths.size(), 1u);
    ShapeTessellator t;
    Mesh m = t.tessellate(std::move(p));
    ASSERT_EQ(m.draws.size(), 1u);
    for (const Vertex& v : m.draws[0].vertices) EXPECT_TRUE(std::isfinite(v.position[0]));
}

TEST(ShapeTessellator, StrokeOptions) {
    Source src;
    const auto hair = line_style(0);
    // A limit of 128 is 0.5, below 1, which no miter can meet; the join is therefore expected as a
    // bevel, with the limit option at 4.
    const auto miter_half = line_style(200, vindle::swf::LineStyleFlag::MITER, 128);
    // Bits 6 and up hold the start cap and bits 8 and up the end cap. The values 1 and 2 come out
    // as butt and square, while 0 gives the round cap seen on the hairline.
    const auto miter_three = line_style(200, vindle::swf::LineStyleFlag::MITER | (1 << 6) | (2 << 8), 768);
    DistilledShape d;
    d.paths.push_back(stroke_path(&hair, square(0, 0, 400)));
    d.paths.push_back(stroke_path(&miter_half, square(0, 0, 400)));
    d.paths.push_back(stroke_path(&miter_three, square(0, 0, 400)));
    PreparedShape at2(d, src, 2.0f);
    auto opt = [](const PreparedPath& p) { return std::get<vindle::tessellator::StrokeOptions>(p.options); };
    // A zero-width line is kept one device pixel wide: 1 / 2 = 0.5 at scale 2, and 1 / 0.5 = 2 at
    // scale 0.5. The tolerance follows the scale in the same way, 0.1 / 2 = 0.05.
    EXPECT_FLOAT_EQ(opt(at2.paths[0]).line_width, 0.5f);
    EXPECT_FLOAT_EQ(opt(at2.paths[0]).tolerance, 0.05f);
    EXPECT_EQ(opt(at2.paths[0]).start_cap, vindle::tessellator::LineCap::Round);
    EXPECT_EQ(opt(at2.paths[0]).line_join, vindle::tessellator::LineJoin::Round);
    EXPECT_EQ(opt(at2.paths[1]).line_join, vindle::tessellator::LineJoin::Bevel);
    EXPECT_FLOAT_EQ(opt(at2.paths[1]).miter_limit, 4.0f);
    EXPECT_EQ(opt(at2.paths[2]).line_join, vindle::tessellator::LineJoin::MiterClip);
    EXPECT_FLOAT_EQ(opt(at2.paths[2]).miter_limit, 3.0f);
    EXPECT_EQ(opt(at2.paths[2]).start_cap, vindle::tessellator::LineCap::Butt);
    EXPECT_EQ(opt(at2.paths[2]).end_cap, vindle::tessellator::LineCap::Square);
    PreparedShape half(d, src, 0.5f);
    EXPECT_FLOAT_EQ(opt(half.paths[0]).line_width, 2.0f);
    PreparedShape zero(d, src, 0.0f);
    // At scale zero the width is 1 instead of the infinity that a division would give.
    EXPECT_FLOAT_EQ(opt(zero.paths[0]).line_width, 1.0f);
    // A zero scale gives an infinite tolerance; tessellation still succeeds.
    ShapeTessellator t;
    // All three strokes are plain colour, so they end up in a single draw.
    EXPECT_EQ(t.tessellate(std::move(zero)).draws.size(), 1u);
}

TEST(ShapeTessellator, PathConversionClosesOnlyTheLastSubpath) {
    std::vector<DrawCommand> c{MoveTo{shape_tessellator_pt(0, 0)},   LineTo{shape_tessellator_pt(20, 0)},
                               LineTo{shape_tessellator_pt(20, 20)}, MoveTo{shape_tessellator_pt(40, 40)},
                               LineTo{shape_tessellator_pt(60, 40)}, LineTo{shape_tessellator_pt(60, 60)},
                               MoveTo{shape_tessellator_pt(99, 99)}};
    auto p = commands_to_tessellator_path(c, true);
    using Verb = vindle::tessellator::Path::Verb;
    // The trailing move ends the second subpath too, so nothing is closed.
    EXPECT_EQ(p.verbs(), (std::vector<Verb>{Verb::Begin, Verb::Line, Verb::Line, Verb::End, Verb::Begin,
                                            Verb::Line, Verb::Line, Verb::End}));
    // Without the trailing move the second subpath is the last one, so its End turns into Close
    // while the first stays open.
    c.pop_back();
    EXPECT_EQ(commands_to_tessellator_path(c, true).verbs(),
              (std::vector<Verb>{Verb::Begin, Verb::Line, Verb::Line, Verb::End, Verb::Begin, Verb::Line,
                                 Verb::Line, Verb::Close}));
    EXPECT_EQ(p.points()[0], (vindle::tessellator::Point{0, 0}));
    EXPECT_EQ(p.points()[1], (vindle::tessellator::Point{1, 0}));
    // A line without a move starts at the pen (0, 0).
    auto q =
        commands_to_tessellator_path(std::vector<DrawCommand>{LineTo{shape_tessellator_pt(20, 20)}}, false);
    EXPECT_EQ(q.verbs(), (std::vector<Verb>{Verb::Begin, Verb::Line, Verb::End}));
}

TEST(ShapeTessellator, TessellatedBounds) {
    const auto round10 = line_style(200);
    const auto miter = line_style(200, vindle::swf::LineStyleFlag::MITER, 768);
    DistilledShape d;
    // The fields are x min, x max, y min and y max. The expected results grow from this rectangle,
    // not from the much smaller squares used as paths.
    d.shape_bounds = {Twips(0), Twips(2000), Twips(0), Twips(2000)};
    d.paths.push_back(stroke_path(&round10, square(0, 0, 100)));
    auto b = tessellated_bounds(d, 1.0f);
    // Half the width is 100 twips, and a factor of √2 allows for corners such as those of a square
    // cap: 141.4, cut to 141.
    EXPECT_EQ(b, (TwipsRect{Twips(-141), Twips(2141), Twips(-141), Twips(2141)}));
    d.paths.push_back(stroke_path(&miter, square(0, 0, 100)));
    // A miter limit of 3 reaches 3 · 100 = 300 twips, more than 141, and the widest reach among
    // the strokes decides.
    EXPECT_EQ(tessellated_bounds(d, 1.0f).x_max.get(), 2000 + 300);
    // An invalid rectangle has to stay invalid; growing it could turn it into something that looks
    // like real bounds.
    d.shape_bounds = invalid_rectangle();
    EXPECT_TRUE(is_invalid(tessellated_bounds(d, 1.0f)));
    DistilledShape none;
    none.shape_bounds = {Twips(1), Twips(2), Twips(3), Twips(4)};
    EXPECT_EQ(tessellated_bounds(none, 1.0f), none.shape_bounds);
}

TEST(ShapeTessellator, FailuresAreLoggedAndLeftOut) {
    Source src;
    const auto red = color_fill(255, 0, 0);
    DistilledShape d;
    d.paths.push_back(fill_path(&red, square(0, 0, 400)));
    d.paths.push_back(fill_path(&red, square(1000, 0, 400)));
    PreparedShape p(d, src, 1.0f);
    // Set after preparation, so that the error arises in the fill tessellator and not in the
    // styles. The six indices expected below are the two triangles of the first square.
    std::get<vindle::tessellator::FillOptions>(p.paths[1].options).tolerance = NAN;
    ShapeTessellator t;
    Mesh m = t.tessellate(std::move(p));
    ASSERT_EQ(m.draws.size(), 1u);
    EXPECT_EQ(m.draws[0].indices.size(), 6u);
}

TEST(ShapeTessellator, ConvertedShapeEndToEnd) {
    // A SWF shape through conversion and tessellation: a curved fill with an outline.
    swf::Shape s;
    s.styles.fill_styles.push_back(color_fill(10, 20, 30));
    s.styles.line_styles.push_back(line_style(40));
    swf::StyleChangeData sc;
    sc.move_to = shape_tessellator_pt(0, 0);
    // Style numbers start at 1, with 0 meaning none. In y-down coordinates the outline runs
    // clockwise, so the inside lies to the right of its edges, the side that this style fills.
    sc.fill_style_1 = 1;
    sc.line_style = 1;
    s.shape.push_back(sc);
    // Edges are stored as deltas, the anchor's counted from the control point. In pixels the curve
    // goes from (0,0) by way of (50,0) to (50,50), and the two lines return through (0,50).
    s.shape.push_back(swf::CurvedEdge{{Twips(1000), Twips(0)}, {Twips(0), Twips(1000)}});
    s.shape.push_back(swf::StraightEdge{{Twips(-1000), Twips(0)}});
    s.shape.push_back(swf::StraightEdge{{Twips(0), Twips(-1000)}});
    Source src;
    ShapeTessellator t;
    Mesh m = t.tessellate(PreparedShape(DistilledShape::from(s), src, 1.0f));
    ASSERT_EQ(m.draws.size(), 1u);
    EXPECT_GT(m.draws[0].mask_index_count, 0u);
    EXPECT_LT(m.draws[0].mask_index_count, m.draws[0].indices.size());
    double area = 0;
    const auto& v = m.draws[0].vertices;
    const auto& idx = m.draws[0].indices;
    // Stops at the mask count, so the outline's triangles add nothing. Absolute areas accept
    // either orientation, and overlapping triangles would be counted twice and push the sum over.
    for (size_t i = 0; i < m.draws[0].mask_index_count; i += 3) {
        const auto& a = v[idx[i]].position;
        const auto& b = v[idx[i + 1]].position;
        const auto& c = v[idx[i + 2]].position;
        area += std::fabs((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])) / 2;
    }
    // The triangle (0,0) (50,50) (0,50) plus the parabolic segment, 2/3 of its control triangle.
    EXPECT_NEAR(area, 1250.0 + 2500.0 / 3.0, 5.0);
}
