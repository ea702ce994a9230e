// The render context: sizes, layers, the rectangle fast path, strokes.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>

#include "render/vector-rasterizer/tests/util.hpp"

namespace vindle::tarnstrip_cpu {
namespace {

using test::Image;

TEST(RenderContext, TileSizeRounding) {
    auto a = RenderContext::new_with(100, 50, {});
    EXPECT_EQ(a->width(), 100);
    EXPECT_EQ(a->height(), 50);
    EXPECT_EQ(a->dispatcher().recorder.scene_width, 100);
    EXPECT_EQ(a->dispatcher().recorder.scene_height, 52);
    EXPECT_EQ(a->dispatcher().bucketer.live_rows, 13u);
    auto b = RenderContext::new_with(0, 50, {});
    EXPECT_EQ(b->dispatcher().recorder.scene_width, 0);
    EXPECT_EQ(b->dispatcher().recorder.scene_height, 0);
    b->dispatcher().reset(0, 10);
    EXPECT_EQ(b->dispatcher().recorder.scene_height, 0);
}

TEST(RenderContext, LayerMaskOfTheWrongSizeIsDropped) {
    auto ctx = RenderContext::new_with(100, 50, {});
    auto wrong = std::make_shared<Mask>(Mask{64, 64, std::vector<uint8_t>(64 * 64, 0)});
    auto right = std::make_shared<Mask>(Mask{100, 50, std::vector<uint8_t>(100 * 50, 0)});
    ctx->push_layer(255, 7, wrong, nullptr);
    ctx->pop_layer();
    ctx->push_layer(255, 7, right, nullptr);
    ctx->pop_layer();
    const auto& layers = ctx->dispatcher().recorder.layers;
    EXPECT_EQ(layers[0].mask, nullptr);
    EXPECT_EQ(layers[1].mask, right);
    // Compose 255: source-over with normal mix, whatever the mix byte.
    EXPECT_EQ(layers[0].blend_mode, (BlendMode{compose::SRC_OVER, mix::NORMAL}));
    EXPECT_FALSE(ctx->dispatcher().has_layers());
}

TEST(RenderContext, FilterPaddingAndOneLayerPerDraw) {
    auto ctx = RenderContext::new_with(100, 60, {});
    auto f = std::make_shared<Filter>();
    f->primitives.push_back(OffsetPrimitive{0, 0});
    f->source_expansion = {-5, -5, 5, 5};
    f->filter_expansion = {-5, -5, 5, 5};
    ctx->push_layer(255, 0, nullptr, f);
    const FilterDesc& d = *ctx->dispatcher().recorder.layers[0].filter;
    EXPECT_EQ(d.source_pad, (Padding{8, 8, 8, 8}));
    EXPECT_EQ(ctx->root_transforms().back(), Affine::translate(8, 8));
    EXPECT_FALSE(ctx->dispatcher().strips_keepable());
    ctx->pop_layer();
    EXPECT_TRUE(ctx->dispatcher().strips_keepable());
    EXPECT_EQ(ctx->root_transforms().size(), 1u);
    ctx->filter = f;
    BezPath line;
    line.move_to(10, 10);
    line.line_to(50, 10);
    ctx->stroke_path(line);
    ctx->stroke_path(line);
    EXPECT_EQ(ctx->dispatcher().recorder.filter_layers.size(), 3u);
    EXPECT_EQ(ctx->root_transforms().size(), 1u);
    // The stroke inside the filter layer sits in the layer's enlarged space.
    const RecordedLayer& L = ctx->dispatcher().recorder.layers[1];
    ASSERT_TRUE(L.bbox.has_value());
    EXPECT_EQ(L.placement.dest_box.x0, 0);
}

TEST(RenderContext, FillRectFastPathAndFallback) {
    // Fast path: a pure scale and translation; corners in any order give the same.
    auto fast = [](RenderContext& c) {
        c.transform = Affine{2, 0, 0, 2, 1, 1};
        c.fill_rect(20, 20, 4, 4);
    };
    auto path = [](RenderContext& c) {
        c.transform = Affine{2, 0, 0, 2, 1, 1};
        BezPath p = test::rect(4, 4, 20, 20);
        c.fill_path(p);
    };
    Image a = test::blank(64, 64), b = test::blank(64, 64);
    auto ca = RenderContext::new_with(64, 64, {});
    fast(*ca);
    ca->rasterize(a.target(), nullptr);
    auto cb = RenderContext::new_with(64, 64, {});
    path(*cb);
    cb->rasterize(b.target(), nullptr);
    EXPECT_EQ(a.px, b.px);
    // A 90-degree rotation fills the rotated rectangle as a path.
    auto rot = RenderContext::new_with(64, 64, {});
    rot->transform = Affine{0, 1, -1, 0, 40, 0};
    rot->fill_rect(0, 0, 20, 10);
    Image r = test::blank(64, 64);
    rot->rasterize(r.target(), nullptr);
    EXPECT_EQ(r.at(35, 15, 3), 255);
    EXPECT_EQ(r.at(25, 5, 3), 0);
    EXPECT_NEAR(test::alpha_sum(r), 200, 0.5);
}

// Opaque solid rectangles on whole pixels fill their whole 4-row bands as rows
// with no coverage pass. Drawn as paths instead they must give the same bytes:
// edges at every offset within a tile and a bucket, rectangles one pixel off
// alignment, thinner than a band, touching the target's edges, under and over
// translucent fills, with and without a clip, in a second frame.
TEST(RenderContext, AlignedOpaqueRectanglesMatchTheirPaths) {
    auto scene = [](RenderContext& c, bool as_paths) {
        auto rect = [&](double x0, double y0, double x1, double y1) {
            if (as_paths) {
                BezPath p = test::rect(x0, y0, x1, y1);
                c.fill_path(p);
            } else {
                c.fill_rect(x0, y0, x1, y1);
            }
        };
        int n = 0;
        for (int x0 = 0; x0 < 10; ++x0)
            for (int w : {1, 3, 4, 5, 9, 17}) {
                const int y0 = (n * 5) % 90, h = 1 + (n * 7) % 23;
                c.paint = Color{float(n % 5) / 4, float(n % 3) / 2, 0.25f, 1};
                rect(3 * x0 + (n % 4) * 30, y0, 3 * x0 + (n % 4) * 30 + w, y0 + h);
                if (n % 9 == 0) {
                    c.paint = Color{0.2f, 0.9f, 0.4f, 0.5f};  // translucent: never the row path
                    rect(x0 * 11, y0, x0 * 11 + 13, y0 + 9);
                }
                ++n;
            }
        c.paint = Color{0.1f, 0.2f, 0.3f, 1};
        rect(-5, -5, 7, 130);  // reaches past the target
        rect(117, 60, 140, 140);
        rect(41, 8, 42, 100);  // one pixel wide
        rect(0, 0, 128, 1);    // one row
        BezPath clip = test::rect(20.5, 20.5, 90, 70);
        c.dispatcher().push_clip_path(clip, FillRule::NonZero, Affine{}, std::nullopt);
        c.paint = Color{0.9f, 0.1f, 0.1f, 1};
        rect(10, 12, 100, 80);  // clipped: strips as before
        c.dispatcher().pop_clip_path();
    };
    const uint16_t saved_bucket_width = BUCKET_WIDTH;
    for (uint16_t bucket_width : {uint16_t{8}, uint16_t{16}, uint16_t{128}})
        for (uint8_t level : {LEVEL_SCALAR, LEVEL_SSE42, LEVEL_AVX2}) {
            if (effective_level(level) != level) continue;
            BUCKET_WIDTH = bucket_width;
            auto render = [&](bool as_paths) {
                auto ctx = RenderContext::new_with(125, 118, {level, 0});
                Image img = test::blank(125, 118);
                for (int frame = 0; frame < 2; ++frame) {
                    ctx->dispatcher().reset(125, 118);
                    ctx->encoded_paints().clear();
                    scene(*ctx, as_paths);
                    ctx->rasterize(img.target(), nullptr);
                }
                return img.px;
            };
            EXPECT_EQ(render(false), render(true)) << int(level) << " " << bucket_width;
        }
    BUCKET_WIDTH = saved_bucket_width;
}

// The fast path ignores a skew within 2^-12: its left edge pixels are equal
// down the column, while the path's edge drifts by the skew.
bool took_fast_path(double skew, bool threshold) {
    auto ctx = RenderContext::new_with(64, 64, {});
    ctx->paint = Color{1, 1, 1, 1};
    ctx->transform = Affine{1, 0, skew, 1, 0, 0};
    if (threshold) ctx->aliasing_threshold = 128;
    ctx->fill_rect(4.5, 0, 40, 64);
    Image img = test::blank(64, 64);
    ctx->rasterize(img.target(), nullptr);
    return img.at(4, 1, 3) == img.at(4, 62, 3);
}

TEST(RenderContext, FastPathSkewBoundaryAndThreshold) {
    const double e = 1.0 / 4096.0;
    EXPECT_TRUE(took_fast_path(0.0, false));
    EXPECT_TRUE(took_fast_path(e, false));
    EXPECT_FALSE(took_fast_path(e * 1.01, false));
    // With an aliasing threshold even an unskewed rectangle is a path (hard edges).
    auto ctx = RenderContext::new_with(16, 16, {});
    ctx->aliasing_threshold = 128;
    ctx->fill_rect(2.25, 2.25, 10.75, 10.75);
    Image img = test::blank(16, 16);
    ctx->rasterize(img.target(), nullptr);
    for (size_t i = 3; i < img.px.size(); i += 4) ASSERT_TRUE(img.px[i] == 0 || img.px[i] == 255);
}

TEST(RenderContext, ConsecutiveFillsShareOneNode) {
    auto ctx = RenderContext::new_with(32, 32, {});
    ctx->fill_rect(0, 0, 4, 4);
    ctx->fill_rect(4, 0, 8, 4);
    ctx->fill_rect(8, 0, 12, 4);
    ctx->push_layer(255, 0, nullptr, nullptr);
    ctx->fill_rect(0, 0, 4, 4);
    ctx->pop_layer();
    ctx->fill_rect(0, 8, 4, 12);
    const auto& nodes = ctx->dispatcher().recorder.nodes;
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0].tag, Node::Tag::Fills);
    EXPECT_EQ(nodes[0].b - nodes[0].a, 3u);
    EXPECT_EQ(nodes[1].tag, Node::Tag::Layer);
    EXPECT_EQ(nodes[2].a, 4u);
    // A fill with no strips leaves the open layer's box alone but is recorded.
    ctx->push_layer(255, 0, nullptr, nullptr);
    ctx->fill_rect(100, 100, 120, 120);
    EXPECT_FALSE(ctx->dispatcher().recorder.layers[1].bbox.has_value());
    ctx->pop_layer();
    EXPECT_EQ(ctx->dispatcher().recorder.draws.size(), 6u);
}

TEST(RenderContext, RasterizeRefusesOpenLayers) {
    auto ctx = RenderContext::new_with(8, 8, {});
    ctx->push_layer(255, 0, nullptr, nullptr);
    Image img = test::blank(8, 8);
    EXPECT_FALSE(ctx->rasterize(img.target(), nullptr));
    ctx->pop_layer();
    EXPECT_TRUE(ctx->rasterize(img.target(), nullptr));
}

double stroke_area(const BezPath& p, StrokeStyle st) {
    auto ctx = RenderContext::new_with(96, 64, {});
    ctx->paint = Color{1, 1, 1, 1};
    ctx->stroke = std::move(st);
    ctx->stroke_path(p);
    Image img = test::blank(96, 64);
    ctx->rasterize(img.target(), nullptr);
    return test::alpha_sum(img);
}

// A star of `n` spikes around (32, 32): some thousand edges for a large n.
BezPath spikes(int n, double inner, double outer) {
    BezPath p;
    for (int i = 0; i < 2 * n; ++i) {
        const double a = M_PI * i / n, r = i % 2 == 0 ? outer : inner;
        const double x = 32 + r * std::cos(a), y = 32 + r * std::sin(a);
        if (i == 0)
            p.move_to(x, y);
        else
            p.line_to(x, y);
    }
    p.close();
    return p;
}

TEST(RenderContext, ContextsMadeOneAfterAnotherShareTheThreadsRoomAndDrawAlike) {
    // On a thread of its own, so that no other test's room is waiting.
    std::thread([] {
        const BezPath small = spikes(5, 10, 20), big = spikes(3000, 5, 30);
        EXPECT_EQ(spare_generator_room(), (std::pair<size_t, size_t>{0, 0}));
        const test::Image first = test::ours(small, FillRule::NonZero, 64, 64);
        const size_t small_room = spare_generator_room().first;
        EXPECT_GT(small_room, 0u);
        const test::Image big_alone = test::ours(big, FillRule::EvenOdd, 64, 64);
        const size_t big_room = spare_generator_room().first;
        EXPECT_GE(big_room, 6000u);
        EXPECT_GE(spare_generator_room().second, 6000u);

        // A context takes the room; one made while it lives grows its own.
        auto holder = RenderContext::new_with(64, 64, {});
        EXPECT_EQ(spare_generator_room().first, 0u);
        EXPECT_EQ(test::ours(small, FillRule::NonZero, 64, 64).px, first.px);
        EXPECT_EQ(spare_generator_room().first, small_room);
        holder.reset();
        EXPECT_EQ(spare_generator_room().first, big_room);

        // The larger room stays whichever goes first.
        auto a = RenderContext::new_with(64, 64, {});
        auto b = RenderContext::new_with(64, 64, {});
        b->fill_path(small);
        a.reset();
        b.reset();
        EXPECT_EQ(spare_generator_room().first, big_room);

        // Drawn with the room the big star left, both stars come out as when
        // drawn first.
        EXPECT_EQ(test::ours(small, FillRule::NonZero, 64, 64).px, first.px);
        EXPECT_EQ(test::ours(big, FillRule::EvenOdd, 64, 64).px, big_alone.px);

        // Room past the limit is freed with its generator.
        {
            StripGenerator huge(64, 64, LEVEL_SCALAR);
            huge.lines.reserve(SPARE_LINES_MAX + 1);
        }
        EXPECT_EQ(spare_generator_room().first, 0u);
    }).join();
}

TEST(Stroke, CapsJoinsAndDashes) {
    BezPath line;
    line.move_to(10, 20);
    line.line_to(50, 20);
    StrokeStyle st;
    st.width = 4;
    EXPECT_NEAR(stroke_area(line, st), 160, 0.5);  // butt
    st.start_cap = st.end_cap = Cap::Square;
    EXPECT_NEAR(stroke_area(line, st), 176, 0.5);
    st.start_cap = st.end_cap = Cap::Round;
    // Arcs are flattened to a quarter pixel: a little under the true disc.
    EXPECT_NEAR(stroke_area(line, st), 160 + M_PI * 4, 1.5);
    // A right angle: bevel adds half a square of the half width, miter a whole one.
    BezPath corner;
    corner.move_to(10, 10);
    corner.line_to(50, 10);
    corner.line_to(50, 50);
    st = {};
    st.width = 4;
    double butt_legs = 2 * 40 * 4;  // the two legs, overlapping in a 2 × 2 square
    EXPECT_NEAR(stroke_area(corner, st), butt_legs - 4 + 2, 0.6);
    st.join = Join::Miter;
    EXPECT_NEAR(stroke_area(corner, st), butt_legs - 4 + 4, 0.6);
    st.miter_limit = 1.2;  // sqrt(2) exceeds it: bevel
    EXPECT_NEAR(stroke_area(corner, st), butt_legs - 4 + 2, 0.6);
    st.join = Join::Round;
    EXPECT_NEAR(stroke_area(corner, st), butt_legs - 4 + M_PI, 1.0);
    // Dashes: 10 on, 10 off along 40 px gives 20 px of stroke.
    st = {};
    st.width = 2;
    st.dash_pattern = {10, 10};
    EXPECT_NEAR(stroke_area(line, st), 40, 0.5);
    st.dash_offset = 5;
    EXPECT_NEAR(stroke_area(line, st), 40, 0.5);
    // A closed square outline: no caps, four joins.
    BezPath sq = test::rect(10, 10, 40, 40);
    st = {};
    st.width = 2;
    st.join = Join::Miter;
    EXPECT_NEAR(stroke_area(sq, st), 32 * 32 - 28 * 28, 0.6);
}

}  // namespace
}  // namespace vindle::tarnstrip_cpu
