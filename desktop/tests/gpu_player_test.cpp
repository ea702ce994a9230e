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
#include "desktop/tests/headless_play.hpp"
#include "gpu/tests/testing.hpp"
#include "render/gpu/backend/render_backend.hpp"
#include "render/gpu/device/backend.hpp"
#include "render/software/backend.hpp"
#include "tests/tools/swf_builder.hpp"

namespace vindle::desktop {
namespace {

namespace fs = std::filesystem;
using GpuPicture = render::gpu::GpuRenderBackend<render::gpu::PictureTarget>;

// A copy of the last frame that outlives the player and its renderer. Each pixel takes four bytes,
// the fourth being alpha.
struct Run {
    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
};

// Plays the sample for `frames` frames with the given switches; the last frame.
std::optional<Run> play(const RendererSwitches& switches, const RendererFactory& factory, int frames,
                        std::optional<fs::path> movie = std::nullopt) {
    const fs::path dir = fs::temp_directory_path() / fmt::format("vindle-gpu-player-{}", getpid());
    std::optional<Run> out;
    {
        testing::HeadlessPlay player(dir, switches, factory, movie);
        if (!player.load()) return std::nullopt;
        for (int f = 0; f < frames; ++f) player.frame();
        // The concrete type decides how the picture is read back. Without a finished frame the
        // result stays empty, which the callers assert against.
        if (auto* gpu = dynamic_cast<GpuPicture*>(player.renderer())) {
            if (gpu->last_frame())
                out = Run{gpu->last_frame()->rgba, gpu->last_frame()->width, gpu->last_frame()->height};
        } else if (auto* cpu = dynamic_cast<render_software::SoftwareRenderBackend*>(player.renderer())) {
            // Waiting comes before locking, so the lock is held only while the pixels and their
            // size are copied.
            cpu->wait();
            std::lock_guard lock(cpu->frame()->lock);
            out = Run{cpu->frame()->pixels, cpu->frame()->width, cpu->frame()->height};
        }
    }
    // The inner block has destroyed the player by now, so nothing is still using the folder.
    fs::remove_all(dir);
    return out;
}

// Adds a GPU maker to the software-only factory. Both runs can then share one factory and let the
// switches choose the renderer.
RendererFactory gpu_factory() {
    RendererFactory factory = RendererFactory::software_only();
    factory.gpu = [](const RendererRequest& request)
        -> std::expected<std::unique_ptr<render::RenderBackend>, std::string> {
        auto instance = render::gpu::create_gpu_instance(vindle::gpu::BACKEND_VULKAN);
        auto opened = render::gpu::request_adapter_and_device(instance, vindle::gpu::BACKEND_VULKAN,
                                                              vindle::gpu::PowerPreference::HighPerformance);
        // A missing device is handed back as an error text, not thrown.
        if (!opened) return std::unexpected(opened.error());
        auto d = render::gpu::Descriptors::create(instance, opened->adapter, opened->device, opened->queue);
        // The picture gets the size of the requested viewport, which lets its pixels be compared
        // one to one with the CPU frame.
        render::gpu::PictureTarget target(d->device, request.viewport.width, request.viewport.height);
        return std::make_unique<GpuPicture>(d, std::move(target), request.viewport);
    };
    return factory;
}

// Peak signal-to-noise ratio over red, green and blue; alpha is left out. With each channel off by
// 4 the mean square is 16 and the result about 36.1 dB, which passes a limit of 35; off by 5 it is
// 25 and about 34.2 dB, which fails.
double psnr_of(const Run& a, const Run& b) {
    double squared = 0;
    size_t n = 0;
    // Stops at the shorter buffer, so callers compare the sizes first; otherwise a cut-off frame
    // could still score well.
    for (size_t i = 0; i + 3 < a.rgba.size() && i + 3 < b.rgba.size(); i += 4)
        for (size_t c = 0; c < 3; ++c, ++n) {
            const double d = double(a.rgba[i + c]) - double(b.rgba[i + c]);
            squared += d * d;
        }
    const double mse = n ? squared / double(n) : 0;
    // Equal frames have no error to divide by, so 99 stands for a perfect match.
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

TEST(GpuPlayer, TheGpuSwitchDrawsTheSampleAsTheCpuDoes) {
    // Comes before the first instance is created, because the Vulkan loader looks for drivers at
    // that moment.
    gpu::testing::pin_lavapipe();
    gpu::testing::keep_lavapipe_loaded();
    RendererFactory factory = gpu_factory();
    {
        // Tries for a device first, so a machine without one skips the test instead of failing it.
        // The probe is released at the end of the block, before the players open their own.
        auto instance = render::gpu::create_gpu_instance(vindle::gpu::BACKEND_VULKAN);
        if (!render::gpu::request_adapter_and_device(instance, vindle::gpu::BACKEND_VULKAN,
                                                     vindle::gpu::PowerPreference::HighPerformance))
            GTEST_SKIP() << "no Vulkan device";
    }
    RendererSwitches cpu_switches;
    cpu_switches.raster_thread = false;
    // Copied after the raster thread is turned off, so the two runs differ in the gpu switch
    // alone.
    RendererSwitches gpu_switches = cpu_switches;
    gpu_switches.gpu = true;
    auto cpu = play(cpu_switches, factory, 24);
    auto gpu = play(gpu_switches, factory, 24);
    ASSERT_TRUE(cpu);
    ASSERT_TRUE(gpu);
    ASSERT_EQ(gpu->width, cpu->width);
    ASSERT_EQ(gpu->height, cpu->height);
    // The loop below uses one index for both buffers, so their sizes have to agree first.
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
    // Counts pixels whose red or green differs from the first pixel, taken as background. Two
    // blank frames would match perfectly, and this count is what catches them.
    size_t drawn = 0;
    for (size_t i = 0; i < gpu->rgba.size(); i += 4)
        if (gpu->rgba[i] != gpu->rgba[0] || gpu->rgba[i + 1] != gpu->rgba[1]) ++drawn;
    EXPECT_GT(drawn, 1000u);  // the movie is drawn, not only its background
    EXPECT_GE(psnr, 35.0);
    std::printf("PSNR of the GPU frame against the CPU frame: %.1f dB\n", psnr);
}

// A movie of a square under every blend mode, moving over a striped
// background: the GPU renderer's frames (partial redraws checked against whole
// ones) match the CPU renderer's.
TEST(GpuPlayer, BlendModesMatchTheCpu) {
    gpu::testing::pin_lavapipe();
    gpu::testing::keep_lavapipe_loaded();
    {
        auto instance = render::gpu::create_gpu_instance(vindle::gpu::BACKEND_VULKAN);
        if (!render::gpu::request_adapter_and_device(instance, vindle::gpu::BACKEND_VULKAN,
                                                     vindle::gpu::PowerPreference::HighPerformance))
            GTEST_SKIP() << "no Vulkan device";
    }
    using namespace vindle::tests;
    // PlaceObject3 with a matrix, an alpha colour transform and a blend mode.
    auto place3 = [](bool move, uint16_t depth, std::optional<uint16_t> id, int32_t tx, int32_t ty,
                     uint8_t blend) {
        SwfBuilder s;
        // The first byte says which fields follow: 0x01 move, 0x02 character id, 0x04 matrix, 0x08
        // colour transform. A first placement gives 0x0E and a later move 0x0D. The second byte
        // announces the blend mode. The fields after it must be written in the order the tag
        // defines.
        s.u8(uint8_t((move ? 0x01 : 0) | (id ? 0x02 : 0) | 0x04 | 0x08)).u8(0x02).u16(depth);
        if (id) s.u16(*id);
        // The scale is 16.16 fixed point, so 65536 is 1 and the square keeps its size.
        s.matrix(65536, 0, 0, 65536, tx, ty);
        // Multipliers count in 256ths: colours stay as they are, and alpha becomes 190/256, about
        // 0.74, so the stripes show through in each mode.
        s.cxform(true, {256, 256, 256, 190}, {0, 0, 0, 0});
        s.u8(blend);
        return tag(70, s.take());
    };
    Bytes tags = concat({define_shape(1, 11000, 1000, 40, 200, 90), define_shape(2, 11000, 1000, 220, 60, 30),
                         define_shape(3, 1400, 1400, 90, 120, 250)});
    // Eight stripes at depths 1 to 8, alternating between the first two shapes and each 1000 units
    // lower than the last. The squares start at depth 20 and so lie above them all.
    for (int i = 0; i < 8; ++i)
        tags = concat({tags, Place2(uint16_t(1 + i)).id(i % 2 ? 2 : 1).translate(0, i * 1000).bytes()});
    const std::vector<uint8_t> modes = {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 14};
    for (int frame = 0; frame < 12; ++frame) {
        for (size_t m = 0; m < modes.size(); ++m) {
            // Two rows of six, all moving 60 units right per frame. For m = 7 the square starts at
            // x = 300 + 1800 = 2100, y = 600 + 3600 = 4200, and in frame 11 it has reached x =
            // 2760.
            const int32_t x = 300 + int32_t(m % 6) * 1800 + frame * 60, y = 600 + int32_t(m / 6) * 3600;
            // The first frame places shape 3 at each depth; later frames name only the depth and
            // move what is already there.
            tags = concat(
                {tags, place3(frame > 0, uint16_t(20 + m),
                              frame == 0 ? std::optional<uint16_t>(3) : std::nullopt, x, y, modes[m])});
        }
        tags = concat({tags, show_frame()});
    }
    tags = concat({tags, end_tag()});
    const fs::path file = fs::temp_directory_path() / fmt::format("vindle-blend-movie-{}.swf", getpid());
    {
        const Bytes movie = swf_file_frames(10, 12, tags);
        std::FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(movie.data(), 1, movie.size(), f);
        // Closing flushes the buffered bytes, which must be on disk before a player loads the
        // file.
        std::fclose(f);
    }
    // Has to be set before the players are made, and stays set for the rest of the process.
    setenv("VINDLE_VERIFY_REDRAW", "on", 1);
    RendererSwitches cpu_switches;
    cpu_switches.raster_thread = false;
    RendererSwitches gpu_switches = cpu_switches;
    gpu_switches.gpu = true;
    // One frame shows the first placement; 6 and 11 show squares that have moved, where partial
    // redraws come into play. Each count plays the movie again from the start with new players.
    for (int frames : {1, 6, 11}) {
        auto cpu = play(cpu_switches, gpu_factory(), frames, file);
        auto gpu = play(gpu_switches, gpu_factory(), frames, file);
        ASSERT_TRUE(cpu && gpu);
        ASSERT_EQ(gpu->rgba.size(), cpu->rgba.size());
        EXPECT_GE(psnr_of(*gpu, *cpu), 35.0) << frames << " frames";
        std::printf("PSNR of the GPU blend frame %d against the CPU frame: %.1f dB\n", frames,
                    psnr_of(*gpu, *cpu));
        if (const char* out = std::getenv("VINDLE_GPU_TEST_OUT")) {
            std::FILE* f = std::fopen(fmt::format("{}/blend-movie-{}.ppm", out, frames).c_str(), "wb");
            std::fprintf(f, "P6\n%u %u\n255\n", gpu->width, gpu->height);
            // This picture format holds three bytes per pixel, so each step of four writes the
            // colours and passes over alpha.
            for (size_t i = 0; i + 3 < gpu->rgba.size(); i += 4) std::fwrite(&gpu->rgba[i], 1, 3, f);
            std::fclose(f);
        }
    }
    fs::remove(file);
}

}  // namespace
}  // namespace vindle::desktop
