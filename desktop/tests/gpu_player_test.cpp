// VINDLE_RENDERER=gpu: the active player drawing through the all-GPU renderer
// (into an offscreen picture on lavapipe, standing in for the window's movie
// view) matches the CPU renderer's frame of the same movie.

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "desktop/player/active_player.hpp"
#include "gpu/tests/testing.hpp"
#include "render/gpu/backend.hpp"
#include "render/gpu/render_backend.hpp"
#include "render/software/backend.hpp"

namespace vindle::desktop {
namespace {

namespace fs = std::filesystem;
using GpuPicture = render::gpu::GpuRenderBackend<render::gpu::PictureTarget>;

GlobalPreferences preferences(const fs::path& config) {
    std::vector<std::string> args{"vindle", "--config", config.string()};
    auto opt = parse_command_line(args);
    auto g = GlobalPreferences::load(std::move(*opt));
    return std::move(*g);
}

struct Run {
    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
};

// Plays the sample for `frames` frames with the given switches; the last frame.
std::optional<Run> play(const RendererSwitches& switches, const RendererFactory& factory, int frames) {
    const fs::path dir = fs::temp_directory_path() / fmt::format("vindle-gpu-player-{}", getpid());
    auto queue = std::make_shared<EventQueue>([] { return true; });
    auto prefs = preferences(dir / "config");
    ActivePlayerInputs in{.options = LaunchOptions::from(prefs, std::nullopt),
                          .event_loop = EventLoopProxy(queue),
                          .movie_url = *url::Url::parse(
                              "file://" + fs::canonical(fs::path(VINDLE_SOURCE_DIR) / "examples/sample.swf").string()),
                          .window = nullptr,
                          .font_database = std::make_shared<FontDatabase>(),
                          .preferences = prefs,
                          .role = MovieRole::Main,
                          .gamepads_enabled = false,
                          .width = 550,
                          .height = 400,
                          .scale_factor = 1.0,
                          .renderers = factory,
                          .switches = switches,
                          .audio_output = {},
                          .runtime = nullptr};
    in.options.save_directory = dir / "saves";
    in.options.cache_directory = dir / "cache";
    std::optional<Run> out;
    {
        ActivePlayer player(std::move(in));
        bool loaded = false;
        for (int i = 0; i < 3000 && !loaded; ++i) {
            for (auto& e : queue->take_all()) {
                if (e.kind == VindleEventKind::RunTask && e.task.run) e.task.run();
                loaded = loaded || e.kind == VindleEventKind::MovieHeaderLoaded;
            }
            if (!loaded) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!loaded) return std::nullopt;
        for (int f = 0; f < frames; ++f) {
            for (auto& e : queue->take_all())
                if (e.kind == VindleEventKind::RunTask && e.task.run) e.task.run();
            auto p = player.lock();
            p->tick(1000.0 / std::max(1.0, p->frame_rate()));
            p->render_at(0.0);
        }
        if (auto* gpu = dynamic_cast<GpuPicture*>(player.renderer())) {
            if (gpu->last_frame()) out = Run{gpu->last_frame()->rgba, gpu->last_frame()->width, gpu->last_frame()->height};
        } else if (auto* cpu = dynamic_cast<render_software::SoftwareRenderBackend*>(player.renderer())) {
            cpu->wait();
            std::lock_guard lock(cpu->frame()->lock);
            out = Run{cpu->frame()->pixels, cpu->frame()->width, cpu->frame()->height};
        }
    }
    fs::remove_all(dir);
    return out;
}

TEST(GpuPlayer, TheGpuSwitchDrawsTheSampleAsTheCpuDoes) {
    gpu::testing::pin_lavapipe();
    gpu::testing::keep_lavapipe_loaded();
    RendererFactory factory = RendererFactory::software_only();
    factory.gpu = [](const RendererRequest& request)
        -> std::expected<std::unique_ptr<render::RenderBackend>, std::string> {
        auto instance = render::gpu::create_gpu_instance(vindle::gpu::BACKEND_VULKAN);
        auto opened = render::gpu::request_adapter_and_device(instance, vindle::gpu::BACKEND_VULKAN,
                                                              vindle::gpu::PowerPreference::HighPerformance);
        if (!opened) return std::unexpected(opened.error());
        auto d = render::gpu::Descriptors::create(instance, opened->adapter, opened->device, opened->queue);
        render::gpu::PictureTarget target(d->device, request.viewport.width, request.viewport.height);
        return std::make_unique<GpuPicture>(d, std::move(target), request.viewport);
    };
    {
        auto instance = render::gpu::create_gpu_instance(vindle::gpu::BACKEND_VULKAN);
        if (!render::gpu::request_adapter_and_device(instance, vindle::gpu::BACKEND_VULKAN,
                                                     vindle::gpu::PowerPreference::HighPerformance))
            GTEST_SKIP() << "no Vulkan device";
    }
    RendererSwitches cpu_switches;
    cpu_switches.raster_thread = false;
    RendererSwitches gpu_switches = cpu_switches;
    gpu_switches.gpu = true;
    auto cpu = play(cpu_switches, factory, 24);
    auto gpu = play(gpu_switches, factory, 24);
    ASSERT_TRUE(cpu);
    ASSERT_TRUE(gpu);
    ASSERT_EQ(gpu->width, cpu->width);
    ASSERT_EQ(gpu->height, cpu->height);
    ASSERT_EQ(gpu->rgba.size(), cpu->rgba.size());
    double squared = 0;
    size_t n = 0;
    for (size_t i = 0; i < cpu->rgba.size(); i += 4)
        for (size_t c = 0; c < 3; ++c, ++n) {
            const double d = double(cpu->rgba[i + c]) - double(gpu->rgba[i + c]);
            squared += d * d;
        }
    const double mse = squared / double(n);
    const double psnr = mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
    size_t drawn = 0;
    for (size_t i = 0; i < gpu->rgba.size(); i += 4)
        if (gpu->rgba[i] != gpu->rgba[0] || gpu->rgba[i + 1] != gpu->rgba[1]) ++drawn;
    EXPECT_GT(drawn, 1000u);  // the movie is drawn, not only its background
    EXPECT_GE(psnr, 35.0);
    std::printf("PSNR of the GPU frame against the CPU frame: %.1f dB\n", psnr);
}

}  // namespace
}  // namespace vindle::desktop
