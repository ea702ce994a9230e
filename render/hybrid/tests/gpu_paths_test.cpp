// The hybrid renderer's GPU side on lavapipe, reached through the test override
// of the adapter rule, with an injected clock: frames drawn straight into the
// shown picture, the CPU pixels of caches let go while the GPU holds them and
// after 10 s on the GPU, idle textures let go and made again, offscreen drawing
// of GPU-only textures read back into software bitmaps, and the pipeline sets a
// small machine gives back.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "render/gpu/tests/device_fixture.hpp"
#include "render/gpu/tests/log_capture.hpp"
#include "render/hybrid/hybrid.hpp"
#include "render/hybrid/tests/psnr.hpp"
#include "render/pixelbender/testing/kernels.hpp"
#include "render/software/tests/backend_support.hpp"
#include "render/software/tests/reference.hpp"

namespace vindle::hybrid {
namespace {

namespace st = render_software::test;
using render::Color;
using render::CommandList;
using render::Matrix;
using Backend = HybridRenderBackend<TextureWindow>;
using EnvSet = render_software::filters::ref::EnvGuard;

using testing::psnr;

// The shapes and bitmap of a frame, registered with one renderer.
struct Scene {
    st::Styles styles;
    render::ShapeHandle disc, bar;
    render::BitmapHandle bits;
    explicit Scene(render::RenderBackend& b)
        : disc(st::fill_shape(b, styles, swf::FillStyle(Color{220, 120, 20, 200}), st::circle(0, 0, 25))),
          bar(st::fill_shape(b, styles, st::linear_gradient({255, 0, 0, 255}, {0, 0, 255, 255}, 0, 80),
                             st::rect_path(0, 0, 80, 20))),
          bits(st::checker(b, 16, 16)) {}
    CommandList frame(int f) const {
        CommandList l;
        l.draw_rect(Color{250, 250, 240, 255}, Matrix{200.0f, 0.0f, 0.0f, 150.0f, {}, {}});
        st::add_shape(l, bar, st::at(10, 100));
        st::add_bitmap(l, bits, st::at(120, 20, 3.0f, 2.0f));
        st::add_shape(l, disc, st::at(30 + 7 * f, 40 + 3 * f));
        return l;
    }
};

class HybridGpuPathTest : public rgpu::testing::GpuDeviceTest {
protected:
    std::unique_ptr<Backend> make(uint32_t w = 200, uint32_t h = 150, uint64_t memory = uint64_t(16) << 30) {
        HybridSetup s;
        s.descriptors = d;
        s.viewport = {w, h, 1.0};
        s.software = std::make_unique<render_software::SoftwareRenderBackend>(
            render::ViewportDimensions{w, h, 1.0}, render_software::BackendOptions{.worker = false});
        s.raster_rule = std::optional<std::string>{};
        s.system_memory = memory;
        s.clock = [this] { return clock_now; };
        auto b = Backend::with_raster_thread(
            std::move(s), TextureWindow::make(*d, w, h),
            [](rgpu::Descriptors& dd, uint32_t nw, uint32_t nh) { return TextureWindow::make(dd, nw, nh); });
        EXPECT_TRUE(b.has_value());
        return std::move(*b);
    }
    std::vector<uint8_t> shown(Backend& b, uint32_t w = 200, uint32_t h = 150) {
        return vgpu::testing::read_texture(d->device, d->queue, b.window().target.texture(), w, h);
    }
    void pass(double seconds) {
        clock_now += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    }
    Instant clock_now = Instant{} + std::chrono::hours(1);
};

TEST_F(HybridGpuPathTest, GpuFramesDrawStraightIntoTheShownPicture) {
    auto b = make();
    render_software::SoftwareRenderBackend reference({200, 150, 1.0},
                                                     render_software::BackendOptions{.worker = false});
    Scene ours(*b), ref(reference);
    auto expected = [&](int f) {
        reference.submit_frame(Color{0, 0, 0, 255}, ref.frame(f), {});
        return st::frame_pixels(reference);
    };
    b->router.switch_to(Side::Gpu, clock_now, "test");
    for (int f = 0; f < 3; ++f) {
        b->submit_frame(Color{0, 0, 0, 255}, ours.frame(f), {});
        EXPECT_GE(psnr(shown(*b), expected(f)), 35.0) << "frame " << f;
    }
    ASSERT_TRUE(b->gpu);
    EXPECT_EQ(b->straight_frames, 3u);
    EXPECT_TRUE(b->last_drew_straight);
    // Nothing went through the side's own picture: it was never made, so nothing was copied.
    EXPECT_EQ(b->gpu->backend->target().owned_bytes(), 0u);
    // A CPU frame shown in between: the next GPU frame redraws the whole picture,
    // not only what changed since the last GPU frame.
    b->router.side = Side::Cpu;
    b->submit_frame(Color{0, 0, 0, 255}, ours.frame(12), {});
    b->show_drawn();
    EXPECT_EQ(shown(*b), st::frame_pixels(*b->software));
    EXPECT_FALSE(b->picture_holds_gpu_frame);
    b->router.side = Side::Gpu;
    b->submit_frame(Color{0, 0, 0, 255}, ours.frame(3), {});
    const auto now_shown = shown(*b);
    EXPECT_GE(psnr(now_shown, expected(3)), 35.0);
    EXPECT_LT(psnr(now_shown, expected(12)), 30.0);
}

TEST_F(HybridGpuPathTest, CachePixelsGoWhileTheGpuHoldsThemAndAfterTenSeconds) {
    rgpu::testing::LogCapture log("vindle_hybrid::backend");
    auto b = make();
    Scene ours(*b);
    // A cache drawn by the GPU frames: its CPU pixels go after the frame that drew it.
    auto cache = b->create_empty_texture(40, 30);
    ASSERT_TRUE(cache);
    auto& cache_bits = render_software::as_soft(*cache);
    // A cache the player filled, drawn by the frames as a bitmap: its twin is current.
    auto shown_cache = b->create_empty_texture(16, 16);
    ASSERT_TRUE(shown_cache);
    std::vector<uint8_t> green(16 * 16 * 4, 0);
    for (size_t i = 0; i < green.size(); i += 4) green[i + 1] = green[i + 3] = 255;
    ASSERT_TRUE(b->update_texture(*shown_cache, render::Bitmap(16, 16, render::BitmapFormat::Rgba, green),
                                  render::PixelRegion::for_whole_size(16, 16)));
    // A cache the player filled that no frame draws: no twin.
    auto hidden_cache = b->create_empty_texture(8, 8);
    ASSERT_TRUE(hidden_cache);
    ASSERT_TRUE(b->update_texture(
        *hidden_cache, render::Bitmap(8, 8, render::BitmapFormat::Rgba, std::vector<uint8_t>(256, 255)),
        render::PixelRegion::for_whole_size(8, 8)));
    auto frame = [&] {
        CommandList l = ours.frame(0);
        st::add_bitmap(l, *shown_cache, st::at(5, 5));
        CommandList inside;
        inside.draw_rect(Color{0, 0, 255, 255}, Matrix{40.0f, 0.0f, 0.0f, 30.0f, {}, {}});
        std::vector<render::BitmapCacheEntry> entries;
        entries.push_back({std::move(inside), {}, *cache, {0.0, 0.0}, Color{0, 0, 0, 0}, 0});
        b->submit_frame(Color{0, 0, 0, 255}, std::move(l), std::move(entries));
    };
    b->router.switch_to(Side::Gpu, clock_now, "test");
    const Instant switched = clock_now;
    frame();
    EXPECT_TRUE(cache_bits.away.load());
    ASSERT_EQ(b->let_go.size(), 1u);
    EXPECT_FALSE(render_software::as_soft(*shown_cache).away.load());
    // 9.9 s on the GPU: nothing more is let go.
    clock_now = switched + std::chrono::milliseconds(9900);
    frame();
    EXPECT_FALSE(b->cpu_pixels_released_at);
    for (const auto& l : log.take()) EXPECT_FALSE(l.starts_with("info Frames stayed on the GPU")) << l;
    // At 10 s: once for this switch.
    clock_now = switched + std::chrono::seconds(10);
    frame();
    EXPECT_EQ(b->cpu_pixels_released_at, switched);
    EXPECT_TRUE(render_software::as_soft(*shown_cache).away.load());
    EXPECT_TRUE(render_software::as_soft(*shown_cache).gpu);  // its twin holds the pixels
    EXPECT_TRUE(render_software::as_soft(*hidden_cache).away.load());
    EXPECT_FALSE(render_software::as_soft(*hidden_cache).gpu);
    EXPECT_EQ(b->let_go.size(), 2u);
    EXPECT_EQ(b->released_caches.size(), 1u);
    EXPECT_EQ(b->router.gpu_cache_pixels, 40u * 30u + 16u * 16u);
    int lines = 0;
    for (const auto& l : log.take())
        lines += l ==
                 "info Frames stayed on the GPU for 10 s: let go of the CPU's pixels of 1 caches its "
                 "textures hold "
                 "and 1 not shown (0.0 MB), and the kept shape strips";
    EXPECT_EQ(lines, 1);
    pass(5);
    frame();
    for (const auto& l : log.take()) EXPECT_FALSE(l.starts_with("info Frames stayed on the GPU")) << l;
    // The GPU frame still shows the let-go bitmap from its twin.
    const auto px = shown(*b);
    EXPECT_EQ(st::pixel(px, 200, 10, 10), (std::array<uint8_t, 4>{0, 255, 0, 255}));
    // Frames back on the CPU: the caches whose pixels only the GPU held are lost, for the player to redraw.
    b->lose_caches();
    EXPECT_TRUE(cache_bits.lost.load());
    EXPECT_TRUE(render_software::as_soft(*shown_cache).lost.load());
    EXPECT_TRUE(render_software::as_soft(*hidden_cache).lost.load());
    EXPECT_TRUE(b->let_go.empty());
    EXPECT_TRUE(b->released_caches.empty());
    EXPECT_TRUE(b->take_dropped_frame());
}

TEST_F(HybridGpuPathTest, AResizedBitmapGetsANewTexture) {
    auto b = make();
    Scene ours(*b);
    b->router.switch_to(Side::Gpu, clock_now, "test");
    b->submit_frame(Color{0, 0, 0, 255}, ours.frame(0), {});
    auto& bits = render_software::as_soft(ours.bits);
    auto* twin = dynamic_cast<BitmapTwin*>(bits.gpu.get());
    ASSERT_TRUE(twin);
    const auto old_texture = twin->handle.identity();
    const uint64_t uploads = b->bitmap_uploads, refills = b->bitmap_refills;
    std::vector<uint8_t> blue(24 * 24 * 4, 0);
    for (size_t i = 0; i < blue.size(); i += 4) blue[i + 2] = blue[i + 3] = 255;
    bits.set_surface(*render_software::raster::Surface::from_pixels(24, 24, blue));
    b->submit_frame(Color{0, 0, 0, 255}, ours.frame(1), {});
    twin = dynamic_cast<BitmapTwin*>(bits.gpu.get());
    ASSERT_TRUE(twin);
    EXPECT_NE(twin->handle.identity(), old_texture);
    EXPECT_EQ(twin->size, (std::pair<uint32_t, uint32_t>{24, 24}));
    EXPECT_EQ(twin->writes, bits.writes.load());
    EXPECT_EQ(b->bitmap_uploads, uploads + 1);
    EXPECT_EQ(b->bitmap_refills, refills);
    // The frame shows the new pixels (drawn at 3 x 2 from (120, 20)).
    EXPECT_EQ(st::pixel(shown(*b), 200, 130, 30), (std::array<uint8_t, 4>{0, 0, 255, 255}));
}

TEST_F(HybridGpuPathTest, TheOldTimingLearnsFromTheSidesOneCell) {
    EnvSet old("VINDLE_ROUTER_OLD", "timing");
    auto b = make();
    ASSERT_TRUE(b->router.old.timing);
    Scene ours(*b);
    b->router.switch_to(Side::Gpu, clock_now, "test");
    for (int f = 0; f < 6; ++f) {
        b->submit_frame(Color{0, 0, 0, 255}, ours.frame(f), {});
        d->device.poll(true);
        ASSERT_TRUE(b->gpu);
        EXPECT_TRUE(b->gpu->frames.empty()) << "frame " << f;  // nothing is queued
    }
    // The old timing keeps a moving average of what the GPU took.
    ASSERT_TRUE(b->router.gpu_ms);
    EXPECT_GT(*b->router.gpu_ms, 0.0f);
    EXPECT_TRUE(b->router.gpu_ms_list.empty());
    EXPECT_EQ(b->gpu->warming_frames, 0u);
}

TEST_F(HybridGpuPathTest, ASmallMachineLetsAnUnusedSideGoAfterAMinute) {
    auto b = make(64, 48, uint64_t(4) << 30);
    ASSERT_TRUE(b->small_machine);
    rgpu::testing::LogCapture log("vindle_hybrid::backend");
    ASSERT_TRUE(b->make_gpu_side());
    CommandList nothing;
    pass(59);
    b->submit_frame(Color{0, 0, 0, 255}, nothing, {});
    ASSERT_TRUE(b->gpu);
    EXPECT_TRUE(b->may_try_gpu);
    pass(1);
    b->submit_frame(Color{0, 0, 0, 255}, nothing, {});
    EXPECT_FALSE(b->gpu);
    EXPECT_FALSE(b->may_try_gpu);
    bool line = false;
    for (const auto& l : log.take())
        line |=
            l ==
            "info Let go of the GPU side: it never drew a frame, and no switch to the GPU was due for 60 s";
    EXPECT_TRUE(line);
}

TEST_F(HybridGpuPathTest, IdleTexturesGoAndComeBackCounted) {
    auto b = make();
    Scene ours(*b);
    b->router.switch_to(Side::Gpu, clock_now, "test");
    b->submit_frame(Color{0, 0, 0, 255}, ours.frame(0), {});
    auto& bits = render_software::as_soft(ours.bits);
    ASSERT_TRUE(bits.gpu);
    const uint64_t let_go_before = IDLE_LET_GO.textures.load(), bytes_before = IDLE_LET_GO.bytes.load();
    const uint64_t remade_before = IDLE_REMADE.textures.load();
    CommandList without;
    without.draw_rect(Color{250, 250, 240, 255}, Matrix{200.0f, 0.0f, 0.0f, 150.0f, {}, {}});
    for (int s = 0; s < 12; ++s) {
        pass(1);
        b->submit_frame(Color{0, 0, 0, 255}, without, {});
    }
    EXPECT_FALSE(bits.gpu);
    EXPECT_TRUE(bits.idle_dropped.load());
    EXPECT_EQ(IDLE_LET_GO.textures.load() - let_go_before, 1u);
    EXPECT_EQ(IDLE_LET_GO.bytes.load() - bytes_before, 16u * 16u * 4u);
    b->submit_frame(Color{0, 0, 0, 255}, ours.frame(1), {});
    EXPECT_TRUE(bits.gpu);
    EXPECT_FALSE(bits.idle_dropped.load());
    EXPECT_EQ(IDLE_REMADE.textures.load() - remade_before, 1u);
}

TEST_F(HybridGpuPathTest, OffscreenDrawingOfGpuTexturesIsReadBack) {
    auto b = make();
    // A texture that exists only on the GPU.
    auto side = b->gpu_for("test");
    ASSERT_TRUE(side);
    std::vector<uint8_t> red(8 * 8 * 4, 0);
    for (size_t i = 0; i < red.size(); i += 4) red[i] = red[i + 3] = 255;
    auto gpu_only = (*side)->backend->register_bitmap(render::Bitmap(8, 8, render::BitmapFormat::Rgba, red));
    ASSERT_TRUE(gpu_only);
    CommandList l;
    l.render_bitmap(*gpu_only, st::at(4, 4), false, render::PixelSnapping::Never,
                    render::PixelRegion{0, 0, 8, 8});
    EXPECT_TRUE(draws_gpu_textures(l));
    CommandList masked;
    masked.commands.emplace_back(render::RenderAlphaMask{CommandList{}, l});
    EXPECT_TRUE(draws_gpu_textures(masked));
    Scene ours(*b);
    EXPECT_FALSE(draws_gpu_textures(ours.frame(0)));

    auto target = b->create_empty_texture(16, 16);
    ASSERT_TRUE(target);
    auto sync =
        b->render_offscreen(*target, l, render::StageQuality::High, render::PixelRegion{0, 0, 16, 16});
    ASSERT_TRUE(sync);
    const auto px = st::bitmap_pixels(*b->software, *target);
    ASSERT_EQ(px.size(), 16u * 16u * 4u);
    EXPECT_EQ(st::pixel(px, 16, 6, 6), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(st::pixel(px, 16, 1, 1), (std::array<uint8_t, 4>{0, 0, 0, 0}));
    // The twin already holds these pixels: equal write counts, so its next use uploads nothing.
    auto& soft = render_software::as_soft(*target);
    auto* twin = dynamic_cast<BitmapTwin*>(soft.gpu.get());
    ASSERT_TRUE(twin);
    EXPECT_EQ(twin->writes, soft.writes.load());
    EXPECT_FALSE(b->twin_bitmap_missing(*target, b->gpu->twins.gpu));
    // Software-only commands are drawn by the software renderer.
    CommandList plain;
    plain.draw_rect(Color{0, 0, 255, 255}, Matrix{2.0f, 0.0f, 0.0f, 2.0f, {}, {}});
    ASSERT_TRUE(
        b->render_offscreen(*target, plain, render::StageQuality::High, render::PixelRegion{0, 0, 16, 16}));
    EXPECT_EQ(st::pixel(st::bitmap_pixels(*b->software, *target), 16, 0, 0),
              (std::array<uint8_t, 4>{0, 0, 255, 255}));
    // Reading back without a GPU side fails.
    b->release_gpu("test");
    EXPECT_FALSE(b->take_from_gpu(*target, nullptr));
    // With the GPU refused: a warning and no result.
    rgpu::testing::LogCapture log("vindle_hybrid::backend");
    b->gpu_raster_off = "the GPU was lost while drawing frames";
    EXPECT_FALSE(
        b->render_offscreen(*target, l, render::StageQuality::High, render::PixelRegion{0, 0, 16, 16}));
    bool warned = false;
    for (const auto& line : log.take())
        warned |= line ==
                  "warning Couldn't draw into a bitmap on the GPU: Not yet implemented: Drawing the GPU's "
                  "textures without the GPU (the GPU was "
                  "lost while drawing frames)";
    EXPECT_TRUE(warned);
}

// Pixel Bender kernels go to the GPU side: a job over a software bitmap (its
// twin) into float bytes, and a shader filter between two software bitmaps.
TEST_F(HybridGpuPathTest, PixelBenderJobsAndFiltersRunOnTheGpuSide) {
    auto b = make();
    const auto kernel =
        std::make_shared<const render::PixelBenderShader>(pixelbender::testing::invert_kernel());
    auto shader = b->compile_pixelbender_shader(kernel);
    ASSERT_TRUE(shader.has_value()) << render::to_string(shader.error());
    EXPECT_FALSE(render_software::is_cpu_shader(*shader));
    std::vector<uint8_t> px;
    for (uint32_t i = 0; i < 4 * 2; ++i)
        px.insert(px.end(), {uint8_t(30 * i), 200, uint8_t(255 - 20 * i), 255});
    auto source = b->register_bitmap(render::Bitmap(4, 2, render::BitmapFormat::Rgba, px));
    ASSERT_TRUE(source);
    const std::vector<render::PixelBenderShaderArgument> args = {
        render::PixelBenderImageInput{0, 4, "src", render::ImageInputTexture(*source)}};
    auto out = b->run_pixelbender_shader(*shader, args, render::PixelBenderTargetBytes{4, 2});
    ASSERT_TRUE(out.has_value()) << render::to_string(out.error());
    const auto& bytes = std::get<std::vector<uint8_t>>(*out);
    ASSERT_EQ(bytes.size(), 4u * 2u * 16u);
    std::vector<float> f(4 * 2 * 4);
    std::memcpy(f.data(), bytes.data(), bytes.size());
    for (size_t i = 0; i < f.size(); ++i) {
        const float want = i % 4 == 3 ? px[i] / 255.0f : 1.0f - px[i] / 255.0f;
        EXPECT_NEAR(f[i], want, 1e-5f) << i;
    }

    auto dest = b->create_empty_texture(4, 2);
    ASSERT_TRUE(dest);
    render::Filter filter{render::ShaderFilter(0, 0, 0, 0, nullptr, *shader,
                                               {render::PixelBenderImageInput{0, 4, "src", std::nullopt}})};
    ASSERT_TRUE(b->apply_filter(*source, {0, 0}, {4, 2}, *dest, {0, 0}, filter));
    const auto got = st::bitmap_pixels(*b->software, *dest);
    ASSERT_EQ(got.size(), px.size());
    for (size_t i = 0; i < px.size(); ++i)
        EXPECT_NEAR(int(got[i]), i % 4 == 3 ? int(px[i]) : 255 - int(px[i]), 1) << i;
}

TEST_F(HybridGpuPathTest, ASmallMachineGivesBackThePipelineSets) {
    auto b = make(64, 48, uint64_t(4) << 30);
    ASSERT_TRUE(b->small_machine);
    Scene ours(*b);
    b->router.switch_to(Side::Gpu, clock_now, "test");
    b->submit_frame(Color{0, 0, 0, 255}, ours.frame(0), {});
    ASSERT_TRUE(b->gpu);
    b->release_gpu("test");
    ASSERT_TRUE(b->give_back);
    EXPECT_GT(b->give_back->pipeline_sets, 0u);
    // A large machine keeps them.
    auto c = make(64, 48);
    Scene theirs(*c);
    c->router.switch_to(Side::Gpu, clock_now, "test");
    c->submit_frame(Color{0, 0, 0, 255}, theirs.frame(0), {});
    c->release_gpu("test");
    ASSERT_TRUE(c->give_back);
    EXPECT_EQ(c->give_back->pipeline_sets, 0u);
}

}  // namespace
}  // namespace vindle::hybrid
