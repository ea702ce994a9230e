// Partial redraws on the GPU: a table of changing display trees, each second
// frame drawn partly (or not at all) and checked byte for byte against the same
// frame drawn whole, with the redraw counters; the damage bounds' rules.

#include <gtest/gtest.h>

#include <cmath>

#include "render/gpu/backend/damage_bounds.hpp"
#include "render/gpu/backend/redraw_check.hpp"
#include "render/gpu/backend/render_backend.hpp"
#include "render/gpu/tests/device_fixture.hpp"
#include "render/software/tests/backend_support.hpp"

namespace vindle::render::gpu {
namespace {

namespace st = vindle::render_software::test;
using B = swf::BlendMode;

Matrix redraw_rect_at(double x, double y, double w, double h) {
    return Matrix{float(w), 0.0f, 0.0f, float(h), st::px(x), st::px(y)};
}
TwipsRect redraw_px_rect(double x0, double y0, double x1, double y1) {
    return {st::px(x0), st::px(x1), st::px(y0), st::px(y1)};
}

TEST(GpuDamageBounds, RectOf) {
    EXPECT_EQ(rect_of(Matrix{}, 0, 0, 1, 1), (damage::Rect{-2, -2, 3, 3}));
    EXPECT_EQ(rect_of(redraw_rect_at(10.5, 20, 30, 40), 0, 0, 1, 1), (damage::Rect{8, 18, 43, 62}));
    Matrix bad{NAN, 0.0f, 0.0f, 1.0f, {}, {}};
    EXPECT_EQ(rect_of(bad, 0, 0, 1, 1), (damage::Rect{-(1 << 30), -(1 << 30), 1 << 30, 1 << 30}));
    Matrix huge{1e30f, 0.0f, 0.0f, 1.0f, {}, {}};
    EXPECT_EQ(rect_of(huge, 0, 0, 1, 1).x_max, 1 << 30);
}

TEST(GpuRedrawCheck, ComparesRowsOverTheCommonArea) {
    // Two rows of 3 pixels, padded to 16 bytes; padding bytes differ freely.
    std::vector<uint8_t> a(32, 0), b(32, 0);
    a[12] = 9;  // padding
    EXPECT_EQ(compare_rows(a, b, 16, 3, 2).count, 0u);
    b[16 + 4 + 2] = 7;  // pixel (1, 1)
    b[16 + 8] = 1;      // pixel (2, 1)
    auto d = compare_rows(a, b, 16, 3, 2);
    EXPECT_EQ(d.count, 2u);
    EXPECT_EQ(d.x, 1u);
    EXPECT_EQ(d.y, 1u);
    EXPECT_EQ(d.whole, (std::array<uint8_t, 4>{0, 0, 7, 0}));
    // Only the first row is common to both sizes.
    EXPECT_EQ(compare_rows(a, b, 16, 3, 1).count, 0u);
    EXPECT_EQ(compare_rows(a, b, 16, 0, 2).count, 0u);
}

class GpuRedrawTest : public testing::GpuDeviceTest {
protected:
    static constexpr uint32_t W = 160, H = 120;
    std::unique_ptr<GpuRenderBackend<PictureTarget>> make_gpu(StageQuality q) {
        auto g = std::make_unique<GpuRenderBackend<PictureTarget>>(d, PictureTarget(d->device, W, H),
                                                                   ViewportDimensions{W, H, 1.0});
        g->set_quality(q);
        return g;
    }
};

// The scene of one frame: a few shapes of the frame's own, one of them changed by `step`.
struct World {
    explicit World(RenderBackend& r)
        : disc(st::fill_shape(r, styles, swf::FillStyle(Color{220, 120, 20, 200}), st::circle(0, 0, 15))),
          square(st::fill_shape(r, styles, swf::FillStyle(Color{40, 160, 60, 255}),
                                st::rect_path(0, 0, 25, 25))),
          checker(st::checker(r, 8, 8)) {}
    st::Styles styles;
    ShapeHandle disc, square;
    BitmapHandle checker;
};

CommandList scene(const World& w, int variant, int step) {
    CommandList l;
    l.draw_rect(Color{200, 220, 240, 255}, redraw_rect_at(0, 0, 160, 120));
    st::add_shape(l, w.square, st::at(10, 10));
    l.render_bitmap(w.checker, st::at(100, 70, 2, 2), false, PixelSnapping::Never, PixelRegion{0, 0, 8, 8});
    switch (variant) {
        case 0:  // a rectangle moves
            l.draw_rect(Color{250, 30, 30, 255}, redraw_rect_at(20 + step * 7, 60, 12, 12));
            break;
        case 1:  // a colour changes
            l.draw_rect(Color{uint8_t(40 + step * 90), 200, 30, 255}, redraw_rect_at(70, 20, 20, 20));
            break;
        case 2:  // a shape is added
            if (step) st::add_shape(l, w.disc, st::at(120, 30));
            break;
        case 3:  // a blend group's content changes
        {
            CommandList content;
            content.draw_rect(Color{90, 160, 250, 180}, redraw_rect_at(40 + step * 3, 30, 30, 30));
            content.draw_rect(Color{250, 120, 10, 255}, redraw_rect_at(55, 45, 30, 30));
            l.blend(std::move(content), RenderBlendMode::builtin(B::Difference),
                    redraw_px_rect(40, 30, 90, 80));
            CommandList other;
            other.draw_rect(Color{10, 250, 10, 200}, redraw_rect_at(120, 5, 20, 20));
            other.draw_rect(Color{250, 10, 10, 200}, redraw_rect_at(125, 10, 20, 20));
            l.blend(std::move(other), RenderBlendMode::builtin(B::Screen), redraw_px_rect(120, 5, 145, 30));
            break;
        }
        case 4:  // masked content changes
            l.push_mask();
            st::add_shape(l, w.disc, st::at(60, 60));
            l.activate_mask();
            l.draw_rect(Color{20, 20, 120, 255}, redraw_rect_at(30 + step * 5, 30, 60, 60));
            l.deactivate_mask();
            st::add_shape(l, w.disc, st::at(60, 60));
            l.pop_mask();
            break;
        case 5:  // most of the picture changes
            l.draw_rect(Color{uint8_t(step ? 30 : 220), 90, 90, 255}, redraw_rect_at(0, 0, 150, 110));
            break;
        case 6:  // nothing changes
            l.draw_rect(Color{1, 2, 3, 255}, redraw_rect_at(5, 90, 20, 20));
            break;
        case 7:  // an alpha blend inside a layer changes
        {
            CommandList hole;
            hole.draw_rect(Color{0, 0, 0, uint8_t(step ? 60 : 200)}, redraw_rect_at(60, 50, 20, 20));
            CommandList layer;
            layer.draw_rect(Color{200, 100, 50, 255}, redraw_rect_at(50, 40, 40, 40));
            layer.blend(std::move(hole), RenderBlendMode::builtin(B::Alpha), redraw_px_rect(60, 50, 80, 70));
            l.blend(std::move(layer), RenderBlendMode::builtin(B::Layer), redraw_px_rect(50, 40, 90, 80));
            break;
        }
        default: break;
    }
    return l;
}

TEST_F(GpuRedrawTest, PartialAndUnchangedFramesEqualWholeRedraws) {
    struct Case {
        int variant;
        bool partial, unchanged;
    };
    const std::vector<Case> cases = {{0, true, false}, {1, true, false},  {2, true, false}, {3, true, false},
                                     {4, true, false}, {5, false, false}, {6, false, true}, {7, true, false}};
    for (StageQuality q : {StageQuality::Low, StageQuality::High}) {
        for (const auto& c : cases) {
            auto gpu = make_gpu(q);
            ASSERT_TRUE(gpu->core().switches.verify_redraws);
            World w(*gpu);
            for (int step = 0; step < 3; ++step)
                gpu->submit_frame(Color{255, 255, 255, 255}, scene(w, c.variant, step > 0 ? 1 : 0), {});
            // A fourth frame after the pixels of the bitmap change.
            std::vector<uint8_t> px(8 * 8 * 4, 0);
            for (size_t i = 0; i < px.size(); i += 4) px[i] = px[i + 3] = 255;
            ASSERT_TRUE(gpu->update_texture(w.checker, Bitmap(8, 8, BitmapFormat::Rgba, px),
                                            PixelRegion{0, 0, 4, 4}));
            gpu->submit_frame(Color{255, 255, 255, 255}, scene(w, c.variant, 1), {});
            ASSERT_TRUE(gpu->last_frame());
            const auto stats = gpu->take_redraw_stats();
            EXPECT_EQ(stats.check_failures, 0u) << "variant " << c.variant;
            EXPECT_EQ(stats.whole_new_setup, 1u) << "variant " << c.variant;
            // Frame 2 is the change, frame 3 repeats it, frame 4 has new bitmap pixels.
            EXPECT_EQ(stats.partial, (c.partial ? 1u : 0u) + 1u) << "variant " << c.variant;
            EXPECT_EQ(stats.unchanged, (c.unchanged ? 1u : 0u) + 1u) << "variant " << c.variant;
            // And the last picture equals a fresh whole drawing.
            auto fresh = make_gpu(q);
            fresh->submit_frame(Color{255, 255, 255, 255}, scene(w, c.variant, 1), {});
            ASSERT_TRUE(fresh->last_frame());
            EXPECT_TRUE(gpu->last_frame()->rgba == fresh->last_frame()->rgba) << "variant " << c.variant;
            EXPECT_EQ(gpu->redraw_regions().value, 2u) << "variant " << c.variant;
        }
    }
}

TEST_F(GpuRedrawTest, ForcedWholeFrames) {
    auto gpu = make_gpu(StageQuality::High);
    World w(*gpu);
    gpu->submit_frame(Color{255, 255, 255, 255}, scene(w, 0, 0), {});
    gpu->submit_frame(Color{255, 255, 255, 254}, scene(w, 0, 0), {});  // the clear's alpha changes
    gpu->set_quality(StageQuality::Low);
    gpu->submit_frame(Color{255, 255, 255, 254}, scene(w, 0, 0), {});
    gpu->set_partial_redraw(false);
    gpu->submit_frame(Color{255, 255, 255, 254}, scene(w, 0, 0), {});
    const auto stats = gpu->take_redraw_stats();
    EXPECT_EQ(stats.whole_new_setup, 3u);
    EXPECT_EQ(stats.whole_other, 1u);
    EXPECT_EQ(stats.unchanged, 0u);
}

// Small changes behind a translucent background: drawn whole single-sampled
// (the rectangles are drawn over the last picture, which needs an opaque
// background), partly when multisampled (drawn into a cleared copy).
TEST_F(GpuRedrawTest, TranslucentBackgroundsAndPartialFrames) {
    for (const auto& [quality, partial] :
         {std::pair{StageQuality::Low, false}, std::pair{StageQuality::High, true}}) {
        auto gpu = make_gpu(quality);
        World w(*gpu);
        for (int step = 0; step < 3; ++step)
            gpu->submit_frame(Color{255, 255, 255, 200}, scene(w, 0, step), {});
        const auto stats = gpu->take_redraw_stats();
        EXPECT_EQ(stats.whole_new_setup, 1u);
        EXPECT_EQ(stats.whole_other, partial ? 0u : 2u) << int(quality);
        EXPECT_EQ(stats.partial, partial ? 2u : 0u) << int(quality);
        EXPECT_EQ(stats.check_failures, 0u);
    }
}

// Measured redraws: every frame tells the area it redrew, the area the
// frame's entries draw inside it, and that of the changed entries, whether it
// was drawn partly, not at all or whole for another reason.
TEST_F(GpuRedrawTest, MeasuredRedrawAreas) {
    auto gpu = make_gpu(StageQuality::Low);
    EXPECT_FALSE(gpu->core().measured_redraws);
    // Drawn rectangles reach two pixels beyond their edges.
    ASSERT_EQ(rect_of(redraw_rect_at(0, 0, 160, 120), 0, 0, 1, 1), (damage::Rect{-2, -2, 162, 122}));
    ASSERT_EQ(rect_of(redraw_rect_at(100, 50, 20, 20), 0, 0, 1, 1), (damage::Rect{98, 48, 122, 72}));
    const auto frame = [](double box_y) {
        CommandList l;
        l.draw_rect(Color{200, 220, 240, 255},
                    redraw_rect_at(0, 0, 160, 120));  // bounds cut to the viewport: 19200
        l.draw_rect(Color{20, 40, 200, 255}, redraw_rect_at(100, box_y, 20, 20));  // 24 x 24 = 576
        return l;
    };
    // Unmeasured, nothing is told.
    gpu->submit_frame(Color{255, 255, 255, 255}, frame(50), {});
    EXPECT_FALSE(gpu->core().redraw_areas);
    gpu->core().measured_redraws = true;

    using Areas = std::array<uint64_t, 3>;
    enum class Before { Nothing, Force, Resize, PartialOff };
    struct Case {
        const char* name;
        Before before;
        double box_y;
        uint8_t kind;  // of the redraw regions: 0 unchanged, 1 whole, 2 partial
        Areas areas;
    };
    const std::vector<Case> cases = {
        // The last frame was unmeasured but comparable: nothing changed, nothing redrawn.
        {"unchanged", Before::Nothing, 50, 0, {0, 0, 0}},
        // The box moves 10 px down: {98, 48, 122, 82} = 24 x 34 = 816 redrawn; the
        // background covers all of it, the box its own 576, and only the box changed.
        {"partial", Before::Nothing, 60, 2, {816, 816 + 576, 576}},
        {"unchanged again", Before::Nothing, 60, 0, {0, 0, 0}},
        // Forced whole with nothing changed: the viewport, all entries, none changed.
        {"forced, same", Before::Force, 60, 1, {19200, 19200 + 576, 0}},
        // Forced whole with the box moved: only the box changed.
        {"forced, moved", Before::Force, 70, 1, {19200, 19200 + 576, 576}},
        // Partial redraws off: whole, the damage still measured.
        {"partial off", Before::PartialOff, 80, 1, {19200, 19200 + 576, 576}},
        // While resizing nothing is compared: every entry counts as changed.
        {"resizing", Before::Resize, 80, 1, {19200, 19200 + 576, 19200 + 576}},
    };
    for (const auto& c : cases) {
        switch (c.before) {
            case Before::Nothing: break;
            case Before::Force: gpu->core().full_redraw_pending = true; break;
            case Before::PartialOff: gpu->set_partial_redraw(false); break;
            case Before::Resize: gpu->set_resizing(true); break;
        }
        gpu->submit_frame(Color{255, 255, 255, 255}, frame(c.box_y), {});
        EXPECT_EQ(gpu->redraw_regions().value, c.kind) << c.name;
        ASSERT_TRUE(gpu->core().redraw_areas) << c.name;
        EXPECT_EQ(*gpu->core().redraw_areas, c.areas) << c.name;
    }
    EXPECT_EQ(gpu->take_redraw_stats().check_failures, 0u);
}

TEST_F(GpuRedrawTest, DrawsSameAsLast) {
    auto gpu = make_gpu(StageQuality::Low);
    World w(*gpu);
    EXPECT_FALSE(gpu->draws_same_as_last(CommandList{}));
    gpu->submit_frame(Color{255, 255, 255, 255}, CommandList{}, {});
    EXPECT_TRUE(gpu->draws_same_as_last(CommandList{}));
    gpu->submit_frame(Color{255, 255, 255, 255}, scene(w, 1, 0), {});
    EXPECT_TRUE(gpu->draws_same_as_last(scene(w, 1, 0)));
    EXPECT_FALSE(gpu->draws_same_as_last(scene(w, 1, 1)));
    auto longer = scene(w, 1, 0);
    longer.draw_rect(Color{1, 1, 1, 255}, redraw_rect_at(0, 0, 1, 1));
    EXPECT_FALSE(gpu->draws_same_as_last(longer));
}

TEST_F(GpuRedrawTest, DifferingPixels) {
    auto gpu = make_gpu(StageQuality::Low);
    std::vector<uint8_t> px(4 * 4 * 4, 100);
    auto a = gpu->register_bitmap(Bitmap(4, 4, BitmapFormat::Rgba, px));
    px[(1 * 4 + 2) * 4 + 1] = 130;
    px[(3 * 4 + 3) * 4 + 0] = 90;
    auto b = gpu->register_bitmap(Bitmap(4, 4, BitmapFormat::Rgba, px));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(gpu->differing_pixels(*a, *b, PixelRegion{1, 1, 1, 3}), (std::pair<uint64_t, uint8_t>{0, 0}));
    EXPECT_EQ(gpu->differing_pixels(*a, *a, PixelRegion{0, 0, 4, 4}), (std::pair<uint64_t, uint8_t>{0, 0}));
    EXPECT_EQ(gpu->differing_pixels(*a, *b, PixelRegion{0, 0, 4, 4}), (std::pair<uint64_t, uint8_t>{2, 30}));
    EXPECT_EQ(gpu->differing_pixels(*a, *b, PixelRegion{0, 0, 3, 3}), (std::pair<uint64_t, uint8_t>{1, 30}));
}

// A check whose read-back fails passes (the frame goes unchecked).
TEST_F(GpuRedrawTest, UnreadableCheckPasses) {
    auto gpu = make_gpu(StageQuality::Low);
    World w(*gpu);
    gpu->submit_frame(Color{255, 255, 255, 255}, scene(w, 0, 0), {});
    FAIL_NEXT_CHECK_READBACKS.store(1);
    gpu->submit_frame(Color{255, 255, 255, 255}, scene(w, 0, 1), {});
    EXPECT_EQ(FAIL_NEXT_CHECK_READBACKS.load(), 0u);
    const auto stats = gpu->take_redraw_stats();
    EXPECT_EQ(stats.partial, 1u);
    EXPECT_EQ(stats.check_failures, 0u);
}

}  // namespace
}  // namespace vindle::render::gpu
namespace vindle::render::gpu {
namespace {
// Pixels changed behind the damage tracking's back (a texture written without
// raising its version) fail the check; the next frame is drawn whole.
TEST_F(GpuRedrawTest, ChangesTheTrackingMissesFailTheCheck) {
    auto gpu = make_gpu(StageQuality::Low);
    World w(*gpu);
    gpu->submit_frame(Color{255, 255, 255, 255}, scene(w, 0, 0), {});
    std::vector<uint8_t> black(8 * 8 * 4, 0);
    for (size_t i = 3; i < black.size(); i += 4) black[i] = 255;
    auto& t = static_cast<Texture&>(w.checker.impl());
    d->queue.write_texture({.texture = t.texture}, black, {.bytes_per_row = 32}, {8, 8, 1});
    gpu->submit_frame(Color{255, 255, 255, 255}, scene(w, 0, 1), {});
    auto stats = gpu->take_redraw_stats();
    EXPECT_EQ(stats.partial, 1u);
    EXPECT_EQ(stats.check_failures, 1u);
    gpu->submit_frame(Color{255, 255, 255, 255}, scene(w, 0, 1), {});
    stats = gpu->take_redraw_stats();
    EXPECT_EQ(stats.whole_new_setup, 1u);
}
}  // namespace
}  // namespace vindle::render::gpu

namespace vindle::render::gpu {
namespace {
// A shape waiting for memory has no rectangle and an even version; uploaded, an
// odd one; a bitmap's version follows its pixel updates; snapping comes first.
TEST_F(GpuRedrawTest, DrawnBoundsOfWaitingShapesAndBitmaps) {
    auto gpu = make_gpu(StageQuality::Low);
    DrawnBounds bounds(W, H, false, true);
    auto waiting = std::make_shared<Mesh>(redraw_px_rect(0, 0, 10, 10), d->shared->lost);
    const auto shape = ShapeHandle(waiting);
    auto leaf = bounds.leaf(Command(RenderShape{shape, st::at(5, 5)}));
    EXPECT_FALSE(leaf.bounds);
    EXPECT_EQ(leaf.version % 2, 0u);
    World w(*gpu);
    gpu->tessellate_pending_shapes();
    leaf = bounds.leaf(Command(RenderShape{w.square, st::at(5, 5)}));
    ASSERT_TRUE(leaf.bounds);
    EXPECT_EQ(leaf.version % 2, 1u);
    EXPECT_EQ(*leaf.bounds, (damage::Rect{3, 3, 32, 32}));
    Transform t = st::at(10.4, 0);
    t.matrix.a = 1.0005f;
    RenderBitmap bm{w.checker, t, false, PixelSnapping::Auto, PixelRegion{0, 0, 8, 8}};
    auto b = bounds.leaf(Command(bm));
    EXPECT_EQ(b.bounds->x_min, 8);   // snapped to 10 px, minus the margin
    EXPECT_EQ(b.bounds->x_max, 20);  // 10 + 8 + 2
    bm.pixel_snapping = PixelSnapping::Never;
    b = bounds.leaf(Command(bm));
    EXPECT_EQ(b.bounds->x_min, 8);   // floor(10.4 - 2)
    EXPECT_EQ(b.bounds->x_max, 21);  // ceil(10.4 + 8.004 + 2)
    const uint64_t v = b.version;
    std::vector<uint8_t> px(8 * 8 * 4, 0);
    ASSERT_TRUE(
        gpu->update_texture(w.checker, Bitmap(8, 8, BitmapFormat::Rgba, px), PixelRegion{0, 0, 8, 8}));
    EXPECT_EQ(bounds.leaf(Command(bm)).version, v + 1);
}
}  // namespace
}  // namespace vindle::render::gpu
