// The coarse and fine stages over whole frames: depth fills, layers, clips,
// masks, kept strips, target offsets, filters and allocation once warm.

#include <gtest/gtest.h>
#include <pixman.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <optional>
#include <random>

#include "render/vector-rasterizer/tests/util.hpp"

// Counts allocations so that the steady state can be checked.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
// Counts calls of the operator new below. Tests read it before and after a step and compare the
// difference, so what the process allocated earlier does not matter. It is atomic because operator
// new may run on any thread.
static std::atomic<size_t> g_allocs{0};
// Replaces the global operator for the whole test program; the standard array form forwards to it,
// so arrays count too. malloc(0) may return null, which would look like a failure here, so a
// request for 0 bytes asks for 1.
void* operator new(size_t n) {
    ++g_allocs;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Memory from the operator new above comes from malloc, so both the plain and the sized delete
// must give it back with free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace vindle::tarnstrip_cpu {
namespace {

using test::Image;

// Sets the global BUCKET_WIDTH for a scope and puts the old value back on leaving it, also when an
// ASSERT returns early. Create it before the context whose frame should use the width, and keep it
// alive until that frame is rasterized.
struct BucketWidth {
    uint16_t old;
    explicit BucketWidth(uint16_t w) : old(BUCKET_WIDTH) { BUCKET_WIDTH = w; }
    ~BucketWidth() { BUCKET_WIDTH = old; }
};

// A scene of overlapping opaque and translucent shapes.
struct Scene {
    // One shape with its colour. Circles are drawn from path and the others from the four edges;
    // the edges are filled in for circles too, but draw does not read them.
    struct Item {
        Color color;
        bool is_circle;
        BezPath path;
        double x0, y0, x1, y1;
    };
    std::vector<Item> items;
    // The same seed gives the same 40 shapes, so separate renders can be compared byte for byte.
    // The random calls run in a fixed order, since braced initializers are evaluated from left to
    // right; adding or moving a call changes every later shape.
    explicit Scene(uint32_t seed) {
        std::mt19937 rng(seed);
        for (int i = 0; i < 40; ++i) {
            // Items 0, 3, 6 up to 39 are translucent (14 of 40) and the other 26 opaque, so opaque
            // shapes lie both over and under translucent ones.
            float a = i % 3 == 0 ? 0.6f : 1.0f;
            Item it;
            it.color = Color{float(rng() % 256) / 255, float(rng() % 256) / 255, float(rng() % 256) / 255, a};
            double x = rng() % 150, y = rng() % 90, w = 8 + rng() % 120, h = 6 + rng() % 60;
            it.is_circle = i % 4 == 1;
            if (it.is_circle) it.path = test::circle(x + w / 2, y + h / 2, h / 2 + 0.3);
            // Fractions put some edges inside a pixel, which gives partial coverage. Item 7, a
            // rectangle, starts at x + 0.25 and ends at y + h + 0.5.
            it.x0 = x + 0.25 * (i % 2);
            it.y0 = y;
            it.x1 = x + w;
            it.y1 = y + h + 0.5 * (i % 3);
            items.push_back(std::move(it));
        }
    }
    // Wrapping everything in one layer keeps opaque shapes from becoming depth fills, so the same
    // scene takes the plain compositing path. The context's paint is left at the last item's
    // colour.
    void draw(RenderContext& ctx, bool wrap_in_layer) const {
        if (wrap_in_layer) ctx.push_layer(255, 0, nullptr, nullptr);
        for (const Item& it : items) {
            ctx.paint = it.color;
            if (it.is_circle)
                ctx.fill_path(it.path);
            else
                ctx.fill_rect(it.x0, it.y0, it.x1, it.y1);
        }
        if (wrap_in_layer) ctx.pop_layer();
    }
};

void draw_scene(RenderContext& ctx, bool wrap_in_layer, uint32_t seed = 1) {
    Scene(seed).draw(ctx, wrap_in_layer);
}

// Each call uses a new context and a blank image, so nothing carries over between the renders
// being compared.
Image render(uint16_t w, uint16_t h, uint8_t level, bool wrap, uint32_t seed = 1) {
    auto ctx = RenderContext::new_with(w, h, {level, 0});
    draw_scene(*ctx, wrap, seed);
    Image img = test::blank(w, h);
    ctx->rasterize(img.target(), nullptr);
    return img;
}

TEST(Frame, DepthFillsGiveTheSamePixelsAsPlainCompositing) {
    // Shapes are at most 127 pixels wide, so none spans a whole 128-pixel bucket, while with
    // 8-pixel buckets many opaque ones cover several.
    for (uint16_t bw : {8, 128}) {
        BucketWidth g(bw);
        Image depth = render(198, 130, LEVEL_SCALAR, false);
        Image plain = render(198, 130, LEVEL_SCALAR, true);
        EXPECT_EQ(depth.px, plain.px) << "bucket width " << bw;
    }
}

TEST(Frame, EveryLevelGivesTheSameFrame) {
    BucketWidth g(8);
    Image ref = render(198, 130, LEVEL_SCALAR, false, 3);
    for (uint8_t level : {LEVEL_SSE42, LEVEL_AVX2}) {
        // Where the machine cannot run a level, effective_level gives another one; comparing that
        // would test the wrong kernels, so it is skipped.
        if (effective_level(level) != level) continue;
        EXPECT_EQ(render(198, 130, level, false, 3).px, ref.px) << int(level);
        // The wrapped render is held to the unwrapped scalar reference, so this checks the layer
        // path and the level at once.
        EXPECT_EQ(render(198, 130, level, true, 3).px, ref.px) << int(level);
    }
}

TEST(Frame, MatchesPixmanCompositingOfTheSameRectangles) {
    const int W = 96, H = 64;
    std::vector<uint32_t> bits(W * H, 0);
    // pixman draws straight into bits and does not own it, so the vector must outlive the image.
    // On a little-endian machine this format lies in memory as R, G, B, A, the byte order of
    // img.px, which allows the byte-by-byte comparison below.
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8b8g8r8, W, H, bits.data(), W * 4);
    auto ctx = RenderContext::new_with(W, H, {});
    std::mt19937 rng(9);
    for (int i = 0; i < 30; ++i) {
        int x = rng() % 80, y = rng() % 50, w = 4 + rng() % 40, h = 4 + rng() % 30;
        w = std::min(w, W - x);  // pixman does not clip fills to the image
        h = std::min(h, H - y);
        // Odd rectangles are opaque, even ones have an alpha from 100 to 199.
        uint8_t a = i % 2 ? 255 : 100 + rng() % 100;
        uint8_t r = rng() % 256, gg = rng() % 256, b = rng() % 256;
        ctx->paint = Color{r / 255.0f, gg / 255.0f, b / 255.0f, a / 255.0f};
        ctx->fill_rect(x, y, x + w, y + h);
        // pixman gets the colour as Paint has already rounded it to 8 bits, so the comparison
        // measures blending and not colour conversion. Multiplying by 257 stretches 0..255 exactly
        // onto pixman's 16-bit 0..65535: 128 becomes 32896.
        Paint p = Paint::solid(std::get<Color>(ctx->paint));
        pixman_color_t c{uint16_t((p.packed & 0xFF) * 257), uint16_t(((p.packed >> 8) & 0xFF) * 257),
                         uint16_t(((p.packed >> 16) & 0xFF) * 257), uint16_t((p.packed >> 24) * 257)};
        pixman_rectangle16_t rect{int16_t(x), int16_t(y), uint16_t(w), uint16_t(h)};
        pixman_image_fill_rectangles(PIXMAN_OP_OVER, dst, &c, 1, &rect);
    }
    Image img = test::blank(W, H);
    ctx->rasterize(img.target(), nullptr);
    const uint8_t* theirs = reinterpret_cast<const uint8_t*>(bits.data());
    int worst = 0;
    for (size_t i = 0; i < img.px.size(); ++i)
        worst = std::max(worst, std::abs(int(img.px[i]) - int(theirs[i])));
    EXPECT_LE(worst, 3);  // rounding of up to 15 stacked source-overs
    pixman_image_unref(dst);
}

TEST(Frame, OpaqueFillSplitsIntoDepthFillAndEnds) {
    BucketWidth g(8);
    auto ctx = RenderContext::new_with(64, 8, {});
    ctx->fill_rect(4, 0, 44, 8);  // tiles 1..10: buckets of 2 tiles -> [2,10) whole, ends at tiles 1 and 10
    SingleThreadedDispatcher& d = ctx->dispatcher();
    Image img = test::blank(64, 8);
    ctx->rasterize(img.target(), nullptr);
    const RowState& row = d.bucketer.rows[0];
    ASSERT_EQ(row.depth_cmds.size(), 1u);
    // With 8-pixel buckets the fill from 4 to 44 covers buckets 1 (8..16) to 4 (32..40) whole; the
    // end is exclusive, hence 5. The pieces 4..8 and 40..44 stay behind as the paint fills counted
    // below.
    EXPECT_EQ(row.depth_cmds[0].bucket_range.start, 1);
    EXPECT_EQ(row.depth_cmds[0].bucket_range.end, 5);
    EXPECT_EQ(row.depth.max_draw_id, 1u);
    int paint_fills = 0;
    for (const RenderCmd& c : row.render_cmds) paint_fills += c.kind == RenderCmd::Kind::PaintFill;
    EXPECT_GE(paint_fills, 2);
    // The same fill inside a layer is never a depth fill.
    auto c2 = RenderContext::new_with(64, 8, {});
    c2->push_layer(255, 0, nullptr, nullptr);
    c2->fill_rect(4, 0, 44, 8);
    c2->pop_layer();
    c2->rasterize(img.target(), nullptr);
    EXPECT_TRUE(c2->dispatcher().bucketer.rows[0].depth_cmds.empty());
    // Nor is a fill with alpha 0.999.
    auto c3 = RenderContext::new_with(64, 8, {});
    // 0.999 would round to 255 in 8 bits, so a fill must be judged opaque by its exact alpha and
    // not by the rounded one.
    c3->paint = Color{1, 0, 0, 0.999f};
    c3->fill_rect(4, 0, 44, 8);
    c3->rasterize(img.target(), nullptr);
    EXPECT_TRUE(c3->dispatcher().bucketer.rows[0].depth_cmds.empty());
}

// The texts are compared whole, so a renamed, reordered or added field in them fails here.
TEST(Frame, RowStateDebugTextsNameEveryField) {
    EXPECT_EQ((Span{3, 65535}).debug_text(), "Span { x: 3, width: 65535 }");
    EXPECT_EQ((BucketRange{0, 7}).debug_text(), "BucketRange { start: 0, end: 7 }");
    EXPECT_EQ((DepthState{}).debug_text(), "DepthState { bounds: None, max_draw_id: 0 }");
    // The state the bucketer leaves for a row with one depth fill.
    BucketWidth g(8);
    auto ctx = RenderContext::new_with(64, 8, {});
    ctx->fill_rect(4, 0, 44, 8);
    Image img = test::blank(64, 8);
    ctx->rasterize(img.target(), nullptr);
    const RowState& row = ctx->dispatcher().bucketer.rows[0];
    ASSERT_EQ(row.depth_cmds.size(), 1u);
    // Buckets 1 to 5 at 8 pixels each are x 8 to 40, which the depth bounds below give in pixels
    // as x 8, width 32.
    EXPECT_EQ(row.depth_cmds[0].bucket_range.debug_text(), "BucketRange { start: 1, end: 5 }");
    EXPECT_EQ(row.depth.debug_text(),
              "DepthState { bounds: Some(Span { x: 8, width: 32 }), max_draw_id: 1 }");
}

TEST(Frame, EmptyLayerAddsNoCommandsUnlessItClearsTheBackdrop) {
    Image img = test::blank(32, 32);
    auto a = RenderContext::new_with(32, 32, {});
    a->push_layer(255, 0, nullptr, nullptr);
    a->pop_layer();
    a->rasterize(img.target(), nullptr);
    // Only the first live_rows rows are checked, the ones that belong to this frame.
    for (size_t r = 0; r < a->dispatcher().bucketer.live_rows; ++r)
        EXPECT_TRUE(a->dispatcher().bucketer.rows[r].render_cmds.empty());
    auto b = RenderContext::new_with(32, 32, {});
    // Gives the copy layer something to wipe; on an empty backdrop the alpha check at the end
    // would prove nothing.
    b->fill_rect(0, 0, 32, 32);
    b->push_layer(compose::COPY, 0, nullptr, nullptr);
    b->pop_layer();
    std::fill(img.px.begin(), img.px.end(), 0);
    b->rasterize(img.target(), nullptr);
    EXPECT_FALSE(b->dispatcher().bucketer.rows[0].render_cmds.empty());
    EXPECT_EQ(img.at(5, 5, 3), 0);  // an empty copy layer clears what is under it
}

TEST(Frame, LayerOpacityMaskAndNesting) {
    auto ctx = RenderContext::new_with(16, 16, {});
    SingleThreadedDispatcher& d = ctx->dispatcher();
    ctx->paint = Color{1, 1, 1, 1};
    d.push_layer(nullptr, FillRule::NonZero, {}, 3, 0, 0.5f, std::nullopt, nullptr, std::nullopt);
    ctx->fill_rect(0, 0, 8, 16);
    // The mask holds one byte per pixel, row by row at y * 16 + x: 255 keeps the pixel and 0 drops
    // it. Columns 0 to 11 are kept.
    auto mask = std::make_shared<Mask>(Mask{16, 16, std::vector<uint8_t>(256, 0)});
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) mask->data[y * 16 + x] = x < 12 ? 255 : 0;
    d.push_layer(nullptr, FillRule::NonZero, {}, 3, 0, 1.0f, std::nullopt, mask, std::nullopt);
    ctx->fill_rect(8, 0, 16, 16);
    // The inner layer closes first and lands in the outer one with its mask applied; the outer
    // opacity then halves both fills once. Columns 8 to 11 of the second fill survive the mask, 12
    // to 15 do not.
    d.pop_layer();
    d.pop_layer();
    Image img = test::blank(16, 16);
    ctx->rasterize(img.target(), nullptr);
    EXPECT_EQ(img.at(2, 3, 3), 128);   // opacity 0.5: factor 128
    EXPECT_EQ(img.at(10, 3, 3), 128);  // inner layer, masked in, then the outer opacity
    EXPECT_EQ(img.at(13, 3, 3), 0);    // masked out
}

TEST(Frame, ClippedLayerCompositesOnlyInsideItsClip) {
    auto ctx = RenderContext::new_with(32, 32, {});
    SingleThreadedDispatcher& d = ctx->dispatcher();
    ctx->paint = Color{0, 0, 1, 1};
    BezPath clip = test::rect(8, 8, 24, 24);
    d.push_layer(&clip, FillRule::NonZero, {}, 3, 0, 1.0f, std::nullopt, nullptr, std::nullopt);
    ctx->fill_rect(0, 0, 32, 32);
    d.pop_layer();
    Image img = test::blank(32, 32);
    ctx->rasterize(img.target(), nullptr);
    // This pixel misses the clip in both directions; (26, 20) below is in rows the clip does
    // cover, but to the right of it.
    EXPECT_EQ(img.at(4, 4, 3), 0);
    EXPECT_EQ(img.at(10, 10, 2), 255);
    EXPECT_EQ(img.at(26, 20, 3), 0);
}

TEST(Frame, ClipPathsIntersectAndPopCleanly) {
    BezPath circle = test::circle(30, 30, 20);
    // The circle without clips supplies the expected alpha, antialiased edge included, for the
    // pixels inside both clips.
    Image unclipped = test::ours(circle, FillRule::NonZero, 64, 64);
    auto ctx = RenderContext::new_with(64, 64, {});
    ctx->paint = Color{1, 1, 1, 1};
    SingleThreadedDispatcher& d = ctx->dispatcher();
    EXPECT_TRUE(d.strips_keepable());
    d.push_clip_path(test::rect(20, 16, 52, 40), FillRule::NonZero, {}, std::nullopt);
    d.push_clip_path(test::rect(0, 24, 64, 64), FillRule::NonZero, {},
                     std::nullopt);  // nested: (20,24)-(52,40)
    // Strips may be kept for replay only while no clip path is pushed; one remaining clip is
    // enough to forbid it.
    EXPECT_FALSE(d.strips_keepable());
    // The clips apply when the fill is recorded: they are popped before the frame is rasterized
    // and must still cut this circle.
    ctx->fill_path(circle);
    d.pop_clip_path();
    d.pop_clip_path();
    EXPECT_TRUE(d.strips_keepable());
    d.pop_clip_path();  // underflow: logged, nothing changes
    Image img = test::blank(64, 64);
    ctx->rasterize(img.target(), nullptr);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            bool in = x >= 20 && x < 52 && y >= 24 && y < 40;
            // The clip edges lie on whole pixels, so each pixel has either the circle's own alpha
            // or 0, with no blend of the two.
            ASSERT_EQ(img.at(x, y, 3), in ? unclipped.at(x, y, 3) : 0) << x << "," << y;
        }
}

// Clips that reach past the context's right or bottom edge: their strips run
// a tile beyond it, and what is filled under them must still be culled to the
// context (a 256 × 64 part of a frame with a small mask on its edge, and sizes
// that are not a multiple of the 4-pixel tile).
TEST(Frame, ClipsReachingPastTheContextCullFillsToIt) {
    // Half-open box: the left and top edges belong to it, the right and bottom do not. The edges
    // used here are whole numbers, so a pixel is wholly in or wholly out and its expected alpha is
    // 255 or 0.
    struct Box {
        double x0, y0, x1, y1;
        bool contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
    };
    struct Case {
        uint16_t w, h;
        Box clip;
        std::optional<Box> inner;  // a second clip, nested in the first
        Box fill;
    };
    // Expected pixels are the overlap of clip, inner clip, fill and context. In the last case that
    // is x 250 to 253 and y 58 to 61, 16 pixels, although clip and fill both run on past 254 × 62.
    const Case cases[] = {
        {256, 64, {250, 42, 258, 50}, std::nullopt, {248, 40, 260, 52}},  // past the right edge
        {256, 64, {100, 60, 108, 68}, std::nullopt, {98, 58, 110, 70}},   // past the bottom edge
        {256, 64, {252, 60, 260, 68}, std::nullopt, {250, 58, 262, 70}},  // past the corner
        {256, 64, {256, 10, 264, 18}, std::nullopt, {250, 8, 262, 20}},   // wholly to the right
        {30, 30, {24, 25, 34, 35}, std::nullopt, {20, 20, 40, 40}},       // neither side a multiple of 4
        {30, 30, {4, 27, 12, 33}, std::nullopt, {0, 0, 30, 40}},          // the last band, 2 rows tall
        {30, 30, {20, 20, 40, 40}, Box{26, 10, 36, 29}, {0, 0, 40, 40}},  // nested, both past the edges
        {254, 62, {240, 50, 260, 70}, Box{250, 58, 256, 64}, {245, 55, 300, 300}},
    };
    for (const Case& c : cases) {
        // A failing pixel then also reports the size and clip of its case.
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " clip " << c.clip.x0 << "," << c.clip.y0);
        auto ctx = RenderContext::new_with(c.w, c.h, {});
        ctx->paint = Color{1, 1, 1, 1};
        SingleThreadedDispatcher& d = ctx->dispatcher();
        d.push_clip_path(test::rect(c.clip.x0, c.clip.y0, c.clip.x1, c.clip.y1), FillRule::NonZero, {},
                         std::nullopt);
        if (c.inner)
            d.push_clip_path(test::rect(c.inner->x0, c.inner->y0, c.inner->x1, c.inner->y1),
                             FillRule::NonZero, {}, std::nullopt);
        ctx->fill_path(test::rect(c.fill.x0, c.fill.y0, c.fill.x1, c.fill.y1));
        if (c.inner) d.pop_clip_path();
        d.pop_clip_path();
        Image img = test::blank(c.w, c.h);
        ctx->rasterize(img.target(), nullptr);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const bool in =
                    c.clip.contains(x, y) && (!c.inner || c.inner->contains(x, y)) && c.fill.contains(x, y);
                ASSERT_EQ(img.at(x, y, 3), in ? 255 : 0) << x << "," << y;
            }
    }
}

TEST(Frame, KeptStripsReplayEqualsRerasterizing) {
    BezPath star = test::star(40, 30, 25);
    auto ctx = RenderContext::new_with(80, 64, {});
    ctx->paint = Color{0.2f, 0.6f, 1, 1};
    SingleThreadedDispatcher& d = ctx->dispatcher();
    ctx->fill_rect(0, 0, 80, 64);  // something before, so the marks are not zero
    ASSERT_TRUE(d.strips_keepable());
    // The marks note where the strip and alpha lists end now, so strips_since returns just what
    // the star adds. They must be taken before the fill.
    auto [sm, bm] = d.strip_marks();
    ctx->paint = Color{1, 0.5f, 0, 0.8f};
    ctx->fill_path(star);
    auto [strips, bytes] = d.strips_since(sm, bm);
    std::vector<Strip> kept(strips.begin(), strips.end());
    // A strip's alpha index counts from the start of the context's bytes; subtracting the mark
    // makes it count from the start of kept_bytes. With a mark of 96, index 128 becomes 32.
    // Without this, replay would read past the kept bytes.
    for (Strip& s : kept) s = Strip::make(s.alpha_idx() - uint32_t(bm), s.fill_gap(), s.x, s.y);
    std::vector<uint8_t> kept_bytes(bytes.begin(), bytes.end());
    Image direct = test::blank(80, 64);
    ctx->rasterize(direct.target(), nullptr);

    // Another frame: the background, then the kept strips replayed.
    auto ctx2 = RenderContext::new_with(80, 64, {});
    ctx2->paint = Color{0.2f, 0.6f, 1, 1};
    ctx2->fill_rect(0, 0, 80, 64);
    ctx2->fill_rect(10, 10, 20, 20);  // shifts the byte positions
    ctx2->paint = Color{0, 0, 0, 0};
    ctx2->fill_rect(10, 10, 20, 20);
    ctx2->paint = Color{0.2f, 0.6f, 1, 1};
    // An opaque square in the background colour hides the two before it, so the pixels equal the
    // first frame's background while the recorded strips and bytes differ.
    ctx2->fill_rect(10, 10, 20, 20);
    Paint p = Paint::solid(Color{1, 0.5f, 0, 0.8f});
    ctx2->dispatcher().replay(kept, kept_bytes, p, 3, 0, nullptr);
    Image replayed = test::blank(80, 64);
    ctx2->rasterize(replayed.target(), nullptr);
    EXPECT_EQ(replayed.px, direct.px);
    // Replaying nothing records an empty fill.
    size_t fills = ctx2->dispatcher().recorder.draws.size();
    // The empty fill still counts as one draw, so the number of draws does not depend on whether a
    // kept shape had any strips.
    ctx2->dispatcher().replay({}, {}, p, 3, 0, nullptr);
    EXPECT_EQ(ctx2->dispatcher().recorder.draws.size(), fills + 1);
}

TEST(Frame, KeepFlagOffsetsAndShortTargets) {
    auto ctx = RenderContext::new_with(8, 6, {});
    ctx->paint = Color{1, 0, 0, 0.5f};
    ctx->fill_rect(0, 0, 8, 6);
    SingleThreadedDispatcher& d = ctx->dispatcher();
    // Both precisions keep the target's pixels and place the scene at the offset.
    for (const uint64_t precision : {uint64_t{0}, OPT_FLOAT}) {
        SCOPED_TRACE(precision ? "high precision" : "low precision");
        Image t = test::blank(20, 20);
        for (size_t i = 0; i < t.px.size(); i += 4) t.px[i + 2] = 255, t.px[i + 3] = 255;  // opaque blue
        // The options word holds the x offset in its low 16 bits and the y offset from bit 16,
        // with the flags ORed in. Here scene pixel (0, 0) lands on (4, 3) and (7, 5) on (11, 8).
        // The recording is not used up, so each pass can rasterize it again.
        d.rasterize(t.target(), 8, 6, 4 | (3u << 16) | OPT_KEEP | precision, ctx->encoded_paints(), nullptr);
        EXPECT_NEAR(t.at(4, 3, 0), 128, 1);  // red over blue, at the offset
        EXPECT_NEAR(t.at(4, 3, 2), 127, 1);
        EXPECT_EQ(t.at(4, 3, 3), 255);
        EXPECT_EQ(t.at(3, 3, 0), 0);  // left of the offset: untouched
        EXPECT_EQ(t.at(3, 3, 2), 255);
        EXPECT_NEAR(t.at(11, 8, 0), 128, 1);  // last scene pixel (7, 5)
        EXPECT_NEAR(t.at(11, 8, 2), 127, 1);
        EXPECT_EQ(t.at(12, 8, 0), 0);
        EXPECT_EQ(t.at(12, 8, 2), 255);
        EXPECT_EQ(t.at(4, 9, 0), 0);  // below the 6 scene rows
        EXPECT_EQ(t.at(4, 9, 2), 255);
    }
    // A y offset beyond the target stores nothing.
    Image u = test::blank(4, 4);
    // The scene would start at row 10 of a target with 4 rows, so no band has a row to write.
    d.rasterize(u.target(), 8, 6, 10u << 16, ctx->encoded_paints(), nullptr);
    EXPECT_EQ(u.px, test::blank(4, 4).px);
    std::vector<Region> regions;
    Image v = test::blank(8, 6);
    // Six rows are cut into bands of four, so the last band has only two; code that walks a region
    // must use its height and not assume four.
    make_regions(v.px, 8, 6, 8, 6, 0, 0, 100, regions);
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_EQ(regions[0].height, 4);
    EXPECT_EQ(regions[1].height, 2);
}

TEST(Frame, FilterLayerBlursItsContent) {
    auto ctx = RenderContext::new_with(64, 64, {});
    auto f = std::make_shared<Filter>();
    f->primitives.push_back(BlurPrimitive{3.0f, EdgeMode::None});
    // The expansion is 9 pixels on each side, three times the blur's deviation of 3, so the
    // blurred edge has room outside the square.
    f->filter_expansion = {-9, -9, 9, 9};
    f->source_expansion = {-9, -9, 9, 9};
    ctx->paint = Color{0, 0, 0, 1};
    // The filter applies to fills made while it is set, and this one fill gets a filter layer of
    // its own. It is cleared afterwards so that later fills are plain.
    ctx->filter = f;
    ctx->fill_rect(24, 24, 40, 40);
    ctx->filter = nullptr;
    EXPECT_EQ(ctx->dispatcher().recorder.filter_layers.size(), 1u);
    Image img = test::blank(64, 64);
    ctx->rasterize(img.target(), nullptr);
    EXPECT_GE(img.at(32, 32, 3), 250);  // 8 px = 2.7 sigma from the edges: 98.5% covered
    EXPECT_GT(img.at(22, 32, 3), 0);    // blurred beyond the square
    // The centre of this pixel is half a pixel inside the edge, where an ideal Gaussian leaves a
    // little over half the coverage, well under 200.
    EXPECT_LT(img.at(24, 32, 3), 200);  // and softened at its edge
    // The expansion ends at 24 - 9 = 15, so pixel 5 is out of the blur's reach.
    EXPECT_EQ(img.at(5, 5, 3), 0);
    // Symmetric around the square's centre.
    EXPECT_EQ(img.at(20, 32, 3), img.at(43, 32, 3));
}

TEST(Frame, NothingIsAllocatedPerPassOrCommandOnceWarm) {
    BucketWidth g(8);
    auto ctx = RenderContext::new_with(200, 120, {best_level(), 0});
    Image img = test::blank(200, 120);
    // Built once outside the frame, because making its paths and item list allocates and would be
    // counted.
    const Scene scene(1);
    auto frame = [&] {
        ctx->dispatcher().reset(200, 120);
        scene.draw(*ctx, false);
        ctx->rasterize(img.target(), nullptr);
    };
    // The first frames let buffers grow to the size this scene needs. Later frames have the same
    // size and shapes, so reset must keep that storage for the counts below to be 0.
    frame();
    frame();
    size_t before = g_allocs.load();
    // Rasterizes the recorded frame once more, so this count covers the pass alone; the next one
    // adds reset and recording.
    ctx->rasterize(img.target(), nullptr);
    EXPECT_EQ(g_allocs.load() - before, 0u) << "allocations in a pass";
    // Read again, so that anything allocated while the first result was checked is not charged to
    // the frame.
    before = g_allocs.load();
    frame();
    EXPECT_EQ(g_allocs.load() - before, 0u) << "allocations while recording and rasterizing a frame";
}

}  // namespace
}  // namespace vindle::tarnstrip_cpu
