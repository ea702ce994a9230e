// Morph shapes: interpolation between the start and end shapes, the frame cache
// and the display object's bounds and hit tests at its ratio.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/display_object/morph_shape.hpp"
#include "core/tests/display/test_util.hpp"

namespace vindle {
namespace {

using test::px;

// A red square 100 px wide at the origin, morphing into a blue one 200 px wide at
// (100, 100) whose right side is a curve bulging out to x = 400.
swf::DefineMorphShape square_morph() {
    swf::DefineMorphShape m;
    m.version = 1;
    m.id = 9;
    m.start.shape_bounds = {px(0), px(100), px(0), px(100)};
    m.start.edge_bounds = m.start.shape_bounds;
    m.end.shape_bounds = {px(100), px(400), px(100), px(300)};
    m.end.edge_bounds = m.end.shape_bounds;
    m.start.fill_styles.push_back(swf::FillStyle(swf::Color{255, 0, 0, 255}));
    m.end.fill_styles.push_back(swf::FillStyle(swf::Color{0, 0, 255, 255}));
    swf::LineStyle ls;
    ls.width = px(1);
    m.start.line_styles.push_back(ls);
    ls.width = px(3);
    m.end.line_styles.push_back(ls);

    swf::StyleChangeData s0;
    s0.move_to = swf::Point<Twips>{px(0), px(0)};
    s0.fill_style_1 = 1;
    s0.line_style = 1;
    m.start.shape = {s0, swf::StraightEdge{{px(100), px(0)}}, swf::StraightEdge{{px(0), px(100)}},
                     swf::StraightEdge{{px(-100), px(0)}}, swf::StraightEdge{{px(0), px(-100)}}};
    swf::StyleChangeData e0;
    e0.move_to = swf::Point<Twips>{px(100), px(100)};
    m.end.shape = {e0, swf::StraightEdge{{px(200), px(0)}},
                   swf::CurvedEdge{{px(100), px(100)}, {px(-100), px(100)}},
                   swf::StraightEdge{{px(-200), px(0)}}, swf::StraightEdge{{px(0), px(-200)}}};
    return m;
}

// The absolute points of a shape's records in pixels: "M x,y" for moves, "L x,y"
// for straight edges, "Q cx,cy x,y" for curves.
std::string outline(const swf::Shape& s) {
    std::string out;
    int32_t x = 0, y = 0;
    auto pt = [](int32_t tx, int32_t ty) { return std::to_string(tx / 20) + "," + std::to_string(ty / 20); };
    for (const swf::ShapeRecord& r : s.shape) {
        if (!out.empty()) out += ' ';
        if (const auto* sc = std::get_if<swf::StyleChangeData>(&r)) {
            if (sc->move_to) {
                x = sc->move_to->x.get();
                y = sc->move_to->y.get();
                out += "M " + pt(x, y);
            } else {
                out += "S";
            }
        } else if (const auto* e = std::get_if<swf::StraightEdge>(&r)) {
            x += e->delta.dx.get();
            y += e->delta.dy.get();
            out += "L " + pt(x, y);
        } else {
            const auto& c = std::get<swf::CurvedEdge>(r);
            const int32_t cx = x + c.control_delta.dx.get(), cy = y + c.control_delta.dy.get();
            x = cx + c.anchor_delta.dx.get();
            y = cy + c.anchor_delta.dy.get();
            out += "Q " + pt(cx, cy) + " " + pt(x, y);
        }
    }
    return out;
}

TEST(MorphInterpolation, RatiosZeroHalfAndOne) {
    struct Case {
        uint16_t ratio;
        const char* outline;
        swf::Color fill;
        int32_t line_width;  // twips
        swf::Rectangle<Twips> bounds;
    };
    // clang-format off
    const Case cases[] = {
        // The start shape; the straight edge paired with the end's curve is a curve
        // with its control point halfway along.
        {0, "M 0,0 L 100,0 Q 100,50 100,100 L 0,100 L 0,0", swf::Color{255, 0, 0, 255}, 20,
         {px(0), px(100), px(0), px(100)}},
        // Halfway (t = 32768 / 65535, a hair above one half).
        {32768, "M 50,50 L 200,50 Q 250,125 200,200 L 50,200 L 50,50", swf::Color{127, 0, 128, 255}, 40,
         {px(50), px(250), px(50), px(200)}},
        // The end shape exactly.
        {65535, "M 100,100 L 300,100 Q 400,200 300,300 L 100,300 L 100,100", swf::Color{0, 0, 255, 255}, 60,
         {px(100), px(400), px(100), px(300)}},
    };
    // clang-format on
    const swf::DefineMorphShape morph = square_morph();
    for (const Case& c : cases) {
        const swf::Shape s = interpolate_morph(morph, c.ratio);
        EXPECT_EQ(outline(s), c.outline) << "ratio " << c.ratio;
        ASSERT_EQ(s.styles.fill_styles.size(), 1u);
        EXPECT_EQ(*s.styles.fill_styles[0].color(), c.fill) << "ratio " << c.ratio;
        ASSERT_EQ(s.styles.line_styles.size(), 1u);
        EXPECT_EQ(s.styles.line_styles[0].width.get(), c.line_width) << "ratio " << c.ratio;
        EXPECT_EQ(s.shape_bounds, c.bounds) << "ratio " << c.ratio;
        EXPECT_EQ(s.id, 9);
        // The style change keeps its style indices.
        const auto& sc = std::get<swf::StyleChangeData>(s.shape[0]);
        EXPECT_EQ(sc.fill_style_1, 1u);
        EXPECT_EQ(sc.line_style, 1u);
    }
}

TEST(MorphInterpolation, GradientsAndMatricesMoveWithTheRatio) {
    swf::DefineMorphShape m = square_morph();
    swf::Gradient g0;
    g0.matrix.tx = px(0);
    g0.records = {{0, swf::Color{0, 0, 0, 255}}, {255, swf::Color{255, 255, 255, 255}}};
    swf::Gradient g1 = g0;
    g1.matrix.tx = px(100);
    g1.matrix.a = swf::Fixed16(3 * 65536);
    g1.records = {{100, swf::Color{0, 0, 0, 55}}, {255, swf::Color{255, 255, 255, 255}}};
    m.start.fill_styles[0] = swf::FillStyle(swf::FillStyle::LinearGradient{g0});
    m.end.fill_styles[0] = swf::FillStyle(swf::FillStyle::LinearGradient{g1});
    const swf::Shape s = interpolate_morph(m, 65535 / 2);  // t just under one half
    const auto* lg = s.styles.fill_styles[0].get_if<swf::FillStyle::LinearGradient>();
    ASSERT_NE(lg, nullptr);
    EXPECT_EQ(lg->gradient.matrix.tx, px(50));
    EXPECT_EQ(lg->gradient.matrix.a.get(), 131071);  // 65536 + 131072 × 32767 / 65535, rounded
    EXPECT_EQ(lg->gradient.records[0].ratio, 50);
    EXPECT_EQ(lg->gradient.records[0].color.a, 155);
}

TEST(MorphInterpolation, MismatchedVersionsStillGiveAShape) {
    swf::DefineMorphShape m = square_morph();
    // An end version with two edges too few and a gradient where the start has a colour.
    m.end.shape.resize(3);
    m.end.fill_styles[0] = swf::FillStyle(swf::FillStyle::RadialGradient{});
    m.end.line_styles.clear();
    for (uint16_t ratio : {uint16_t{0}, uint16_t{30000}, uint16_t{65535}}) {
        const swf::Shape s = interpolate_morph(m, ratio);
        EXPECT_EQ(s.shape.size(), m.start.shape.size());
        EXPECT_NE(s.styles.fill_styles[0].color(), nullptr);  // the start's kind stands
        EXPECT_EQ(s.styles.line_styles[0].width, px(1));
    }
    // An empty morph gives an empty shape.
    EXPECT_TRUE(interpolate_morph(swf::DefineMorphShape{}, 100).shape.empty());
}

TEST(MorphFrames, CachedByRatioAndReleasedWhenUnused) {
    MorphShapeShared shared(9, square_morph());
    MorphFrame& a = shared.get_frame(100);
    EXPECT_EQ(&shared.get_frame(100), &a);
    shared.get_frame(200);
    EXPECT_EQ(shared.cached_frames(), 2u);
    shared.release_unused_frames();  // both were used: kept, marks cleared
    EXPECT_EQ(shared.cached_frames(), 2u);
    shared.get_frame(200);
    shared.release_unused_frames();
    EXPECT_EQ(shared.cached_frames(), 1u);
    shared.release_unused_frames();
    EXPECT_EQ(shared.cached_frames(), 0u);
}

TEST(MorphShapeObject, BoundsAndHitsFollowTheRatio) {
    auto arena = test::make_arena();
    arena.mutate([&](gc::Mutation& mc, test::TestRoot&) {
        auto proto = display_object::MorphShape::from_shared(
            mc, std::make_shared<MorphShapeShared>(9, square_morph()));
        DisplayObject obj = proto->instantiate(mc);
        auto morph = obj.as<display_object::MorphShape>();
        ASSERT_TRUE(morph);
        EXPECT_EQ(morph->shared(), proto->shared());
        EXPECT_EQ(morph->bounds(), (TwipsRect{px(0), px(100), px(0), px(100)}));
        EXPECT_TRUE(morph->hit_test_shape({px(50), px(50)}, {}));
        EXPECT_FALSE(morph->hit_test_shape({px(250), px(250)}, {}));

        swf::PlaceObject place;
        place.ratio = 65535;
        morph->apply_place_object(mc, place);
        EXPECT_EQ(morph->ratio(), 65535);
        EXPECT_EQ(morph->bounds(), (TwipsRect{px(100), px(400), px(100), px(300)}));
        EXPECT_TRUE(morph->hit_test_shape({px(250), px(250)}, {}));
        EXPECT_TRUE(morph->hit_test_shape({px(320), px(200)}, {}));  // inside the curve's bulge
        EXPECT_FALSE(morph->hit_test_shape({px(50), px(50)}, {}));
        EXPECT_TRUE(morph->base().has(DisplayObjectFlags::CACHE_INVALIDATED));
    });
}

}  // namespace
}  // namespace vindle
