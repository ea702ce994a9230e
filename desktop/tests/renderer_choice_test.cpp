// The renderer choice on lavapipe: by default the active player draws through
// the hybrid renderer, whose frames reach its movie view byte for byte as the
// software renderer drew them; VINDLE_RENDERER=gpu still takes the all-GPU
// renderer; a window without a GPU device gets the software renderer; a movie
// moved to another window's views is shown whole in the new one.

#include <unistd.h>

#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "desktop/player/active_player.hpp"
#include "desktop/tests/headless_play.hpp"
#include "gpu/tests/testing.hpp"
#include "render/gpu/backend/render_backend.hpp"
#include "render/gpu/device/backend.hpp"
#include "render/hybrid/hybrid.hpp"
#include "render/hybrid/tests/psnr.hpp"
#include "render/software/backend.hpp"

namespace vindle::desktop {
namespace {

namespace fs = std::filesystem;
using Hybrid = hybrid::HybridRenderBackend<MovieView>;

class RendererChoiceGpu : public ::testing::Test {
protected:
    void SetUp() override {
        gpu::testing::pin_lavapipe();
        gpu::testing::keep_lavapipe_loaded();
        auto instance = render::gpu::create_gpu_instance(vindle::gpu::BACKEND_VULKAN);
        auto opened = render::gpu::request_adapter_and_device(instance, vindle::gpu::BACKEND_VULKAN,
                                                              vindle::gpu::PowerPreference::HighPerformance);
        if (!opened) GTEST_SKIP() << "no Vulkan device";
        descriptors =
            render::gpu::Descriptors::create(instance, opened->adapter, opened->device, opened->queue);
        views = MovieViewRenderer::create(descriptors->device, vindle::gpu::TextureFormat::Bgra8Unorm, 0, 400,
                                          1.0);
        dir = fs::temp_directory_path() / fmt::format("vindle-renderer-choice-{}", getpid());
    }
    void TearDown() override {
        // Writes still queued hold the device: they are submitted, as the window's next frame would.
        if (descriptors) {
            descriptors->queue.submit(std::span<const vindle::gpu::CommandBuffer>{});
            descriptors->device.poll(true);
        }
        fs::remove_all(dir);
    }

    // `rule`: in place of the adapter rule (lavapipe's "a software adapter").
    RendererFactory window(std::optional<std::optional<std::string>> rule = std::nullopt) {
        RendererFactory f = RendererFactory::software_only();
        f.hybrid_window = [this, rule]() -> std::optional<HybridWindow> {
            return HybridWindow{descriptors,
                                [this](uint32_t w, uint32_t h) {
                                    ++views_made;
                                    return MovieView::create(views, descriptors->device, w, h);
                                },
                                rule};
        };
        return f;
    }

    // Plays the sample for `frames` frames; `check` sees the player's renderer after each.
    void play(const RendererSwitches& switches, const RendererFactory& factory, int frames,
              const std::function<void(render::RenderBackend&, int)>& check) {
        testing::HeadlessPlay player(dir, switches, factory);
        ASSERT_TRUE(player.load());
        for (int f = 0; f < frames; ++f) {
            player.frame();
            check(*player.renderer(), f);
        }
    }
    std::vector<uint8_t> view_pixels(const MovieView& view, uint32_t w, uint32_t h) {
        return gpu::testing::read_texture(descriptors->device, descriptors->queue, view.texture(), w, h);
    }
    static std::vector<uint8_t> software_frame(render_software::SoftwareRenderBackend& s) {
        s.wait();
        std::lock_guard lock(s.frame()->lock);
        return s.frame()->pixels;
    }

    std::shared_ptr<render::gpu::Descriptors> descriptors;
    std::shared_ptr<MovieViewRenderer> views;
    int views_made = 0;
    fs::path dir;
};

TEST_F(RendererChoiceGpu, TheHybridRendererShowsTheSoftwareFramesInItsView) {
    RendererSwitches switches;
    switches.raster_thread = true;
    int shown = 0;
    play(switches, window(), 24, [&](render::RenderBackend& r, int f) {
        auto* h = dynamic_cast<Hybrid*>(&r);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(r.name(), "hybrid");
        auto view = shown_view(r);
        ASSERT_TRUE(view);
        EXPECT_TRUE(view->same_as(h->window().target));
        ASSERT_EQ(view->size(), (std::pair<uint32_t, uint32_t>{550, 400}));
        // Frames stay on the CPU on lavapipe, a software adapter.
        EXPECT_EQ(h->gpu_raster_off, std::optional<std::string>("a software adapter"));
        if (f % 6 == 5) {
            EXPECT_EQ(view_pixels(*view, 550, 400), software_frame(*h->software)) << "frame " << f;
            EXPECT_EQ(view->drawn_share(), (std::pair{1.0f, 1.0f}));
            ++shown;
        }
    });
    EXPECT_EQ(shown, 4);
    EXPECT_EQ(views_made, 1);
}

TEST_F(RendererChoiceGpu, GpuFramesDrawStraightIntoTheMovieView) {
    RendererSwitches switches;
    switches.raster_thread = false;
    // The CPU's frames of the same movie.
    std::vector<std::vector<uint8_t>> cpu(12);
    play(switches, RendererFactory::software_only(), 12, [&](render::RenderBackend& r, int f) {
        auto* s = dynamic_cast<render_software::SoftwareRenderBackend*>(&r);
        ASSERT_NE(s, nullptr);
        cpu[size_t(f)] = software_frame(*s);
    });
    int checked = 0;
    // As on a GPU that the adapter rules let draw frames; the router moves them to the GPU side.
    play(switches, window(std::optional<std::string>{}), 12, [&](render::RenderBackend& r, int f) {
        auto* h = dynamic_cast<Hybrid*>(&r);
        ASSERT_NE(h, nullptr);
        if (f == 3) h->router.switch_to(hybrid::Side::Gpu, hybrid::Clock::now(), "test");
        if (f < 8) return;
        ASSERT_TRUE(h->gpu);
        EXPECT_TRUE(h->last_drew_straight);
        // The view holds what the GPU side drew, with the movie in it, and nothing was copied over.
        auto view = shown_view(r);
        ASSERT_TRUE(view);
        const auto shown = view_pixels(*view, 550, 400);
        const auto& last = h->gpu->backend->last_frame();
        ASSERT_TRUE(last);
        EXPECT_EQ(last->rgba, shown) << "frame " << f;
        size_t drawn = 0;
        for (size_t i = 0; i < shown.size(); i += 4)
            drawn += shown[i] != shown[0] || shown[i + 1] != shown[1];
        EXPECT_GT(drawn, 1000u);
        EXPECT_EQ(h->gpu->backend->target().owned_bytes(), 0u);
        EXPECT_GE(hybrid::testing::psnr(shown, cpu[size_t(f)]), 35.0) << "frame " << f;
        ++checked;
    });
    EXPECT_EQ(checked, 4);
}

TEST_F(RendererChoiceGpu, TheSwitchesAndAWindowWithoutADevice) {
    // VINDLE_RENDERER=gpu: the all-GPU renderer, whatever the window offers.
    RendererSwitches gpu_switch;
    gpu_switch.gpu = true;
    bool gpu_made = false;
    RendererFactory f = window();
    f.gpu = [&](const RendererRequest& request)
        -> std::expected<std::unique_ptr<render::RenderBackend>, std::string> {
        gpu_made = true;
        render::gpu::PictureTarget target(descriptors->device, request.viewport.width,
                                          request.viewport.height);
        return std::make_unique<render::gpu::GpuRenderBackend<render::gpu::PictureTarget>>(
            descriptors, std::move(target), request.viewport);
    };
    RendererRequest request;
    request.viewport = {64, 48, 1.0};
    auto gpu = choose_renderer(gpu_switch, request, f);
    EXPECT_TRUE(gpu_made);
    EXPECT_FALSE(shown_view(*gpu));
    // No GPU device in the window: the software renderer.
    RendererFactory none = RendererFactory::software_only();
    none.hybrid_window = []() -> std::optional<HybridWindow> { return std::nullopt; };
    RendererSwitches plain;
    plain.raster_thread = false;
    auto cpu = choose_renderer(plain, request, none);
    EXPECT_NE(dynamic_cast<render_software::SoftwareRenderBackend*>(cpu.get()), nullptr);
    // The default with a device: the hybrid renderer, with the request's settings.
    request.partial_redraw = false;
    request.cache_directory = dir / "cache";
    request.system_memory = uint64_t(8) << 30;
    auto made = choose_renderer(plain, request, window());
    auto* h = dynamic_cast<Hybrid*>(made.get());
    ASSERT_NE(h, nullptr);
    EXPECT_FALSE(h->partial_redraw);
    EXPECT_FALSE(h->software->partial_redraw);
    EXPECT_EQ(h->cache_directory, dir / "cache");
    EXPECT_EQ(h->system_memory, uint64_t(8) << 30);
    EXPECT_FALSE(h->software->has_worker());
    EXPECT_EQ(h->viewport_dimensions().width, 64u);
}

TEST_F(RendererChoiceGpu, AMovieMovedToOtherViewsIsShownWholeThere) {
    RendererRequest request;
    request.viewport = {120, 90, 1.0};
    RendererSwitches plain;
    plain.raster_thread = false;
    auto r = choose_renderer(plain, request, window());
    auto* h = dynamic_cast<Hybrid*>(r.get());
    ASSERT_NE(h, nullptr);
    render::CommandList l;
    l.draw_rect(render::Color{30, 160, 90, 255}, render::Matrix{120.0f, 0.0f, 0.0f, 90.0f, {}, {}});
    l.draw_rect(render::Color{200, 20, 20, 255}, render::Matrix{10.0f, 0.0f, 0.0f, 10.0f, {}, {}});
    r->submit_frame(render::Color{0, 0, 0, 255}, l, {});
    const auto first = view_pixels(*shown_view(*r), 120, 90);
    EXPECT_EQ(first, software_frame(*h->software));
    // The same commands again draw nothing new; moved to other views, the whole picture is shown there.
    int other = 0;
    ASSERT_TRUE(show_in(*r, [&](uint32_t w, uint32_t hh) {
        ++other;
        return MovieView::create(views, descriptors->device, w, hh);
    }));
    EXPECT_EQ(other, 1);
    auto moved = shown_view(*r);
    ASSERT_TRUE(moved);
    r->submit_frame(render::Color{0, 0, 0, 255}, l, {});
    EXPECT_EQ(view_pixels(*moved, 120, 90), first);
    // While the window is resized the view keeps its larger size: it is told the part the picture covers.
    h->set_resizing(true);
    h->set_viewport_dimensions({100, 80, 1.0});
    r->submit_frame(render::Color{0, 0, 0, 255}, l, {});
    ASSERT_TRUE(shown_view(*r)->same_as(*moved));
    EXPECT_FLOAT_EQ(shown_view(*r)->drawn_share().first, 100.0f / 120.0f);
    EXPECT_FLOAT_EQ(shown_view(*r)->drawn_share().second, 80.0f / 90.0f);
    // A software renderer is not moved.
    auto software = RendererFactory::software_only().cpu(request, plain);
    ASSERT_TRUE(software);
    EXPECT_FALSE(show_in(**software, [&](uint32_t w, uint32_t hh) {
        return MovieView::create(views, descriptors->device, w, hh);
    }));
}

// The run facts of problem reports: the hybrid renderer gives the window
// device's sample count for the quality asked, its budget and the frames each
// side drew with the drawing scale; the all-GPU renderer only the device's
// figures; the software renderer, with no device, nothing.
TEST_F(RendererChoiceGpu, RunFactsComeFromTheDeviceAndTheRouter) {
    using render::StageQuality;
    RendererRequest request;
    request.viewport = {120, 90, 1.0};
    RendererSwitches plain;
    plain.raster_thread = false;
    auto r = choose_renderer(plain, request, window());
    auto* h = dynamic_cast<Hybrid*>(r.get());
    ASSERT_NE(h, nullptr);
    render::CommandList l;
    l.draw_rect(render::Color{30, 160, 90, 255}, render::Matrix{120.0f, 0.0f, 0.0f, 90.0f, {}, {}});
    for (int i = 0; i < 3; ++i) r->submit_frame(render::Color{0, 0, 0, 255}, l, {});
    const auto report = descriptors->device.memory_budget();
    const std::optional<uint64_t> budget =
        report ? std::optional<uint64_t>(report->budget >> 20) : std::nullopt;
    const auto format = h->presenter->format();
    for (StageQuality q : {StageQuality::Low, StageQuality::High, StageQuality::High16x16}) {
        const RendererFacts facts = renderer_facts(*r, q);
        ASSERT_TRUE(facts.gpu);
        EXPECT_EQ(facts.gpu->msaa, descriptors->quality_sample_count(q, format)) << render::to_string(q);
        EXPECT_EQ(facts.gpu->memory_budget_mb, budget);
        ASSERT_TRUE(facts.router);
        EXPECT_EQ(facts.router->cpu_frames, h->router.cpu_frame_count);
        EXPECT_EQ(facts.router->gpu_frames, 0u);
        EXPECT_FLOAT_EQ(facts.router->drawing_scale, 1.0f);
    }
    EXPECT_GE(h->router.cpu_frame_count, 3u);
    EXPECT_NE(renderer_facts(*r, StageQuality::Low).gpu->msaa,
              renderer_facts(*r, StageQuality::High).gpu->msaa);
    h->presenter->draw_scale() = 0.75f;
    h->router.gpu_frame_count = 2;
    const RendererFacts lowered = renderer_facts(*r, StageQuality::High);
    ASSERT_TRUE(lowered.router);
    EXPECT_FLOAT_EQ(lowered.router->drawing_scale, 0.75f);
    EXPECT_EQ(lowered.router->gpu_frames, 2u);

    render::gpu::GpuRenderBackend<MovieView> gpu_only(descriptors,
                                                      MovieView::create(views, descriptors->device, 64, 48),
                                                      render::ViewportDimensions{64, 48, 1.0});
    const RendererFacts g = renderer_facts(gpu_only, StageQuality::High);
    ASSERT_TRUE(g.gpu);
    EXPECT_EQ(g.gpu->msaa, descriptors->quality_sample_count(StageQuality::High, gpu_only.core().format));
    EXPECT_EQ(g.gpu->memory_budget_mb, budget);
    EXPECT_FALSE(g.router);

    auto software = RendererFactory::software_only().cpu(request, plain);
    ASSERT_TRUE(software);
    const RendererFacts none = renderer_facts(**software, StageQuality::High);
    EXPECT_FALSE(none.gpu);
    EXPECT_FALSE(none.router);
}

}  // namespace
}  // namespace vindle::desktop
