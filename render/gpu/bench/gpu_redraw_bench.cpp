// Partial redraws and layer atlases on the GPU renderer, each against its
// anchor in the same run:
// - redraw_<n>pct_ours: 1920 x 1080 frames of 1,500 rectangles in which one
//   block covering n % of the picture changes colour every frame, drawn with
//   partial redraws; redraw_<n>pct_anchor: the same frames drawn whole
//   (partial redraws off). The goal: the cost of a partial frame in proportion
//   to the damaged area plus a fixed part (at half the picture or more a
//   frame is drawn whole, so the 50 % case draws whole on both sides).
// - blend_layers_ours: 200 small Add blends whose content overlaps, laid out
//   in layer atlases; blend_layers_anchor: the same blends each drawn through
//   a layer texture of its own (a mask step in the content keeps it out of the
//   atlas). The goal: ours / anchor at most 0.5.

#include <benchmark/benchmark.h>

#include <cmath>

#include "gpu/tests/testing.hpp"
#include "render/gpu/backend/render_backend.hpp"

namespace {

using namespace vindle;
using namespace vindle::render;
using namespace vindle::render::gpu;
namespace vg = vindle::gpu;

constexpr uint32_t GPU_REDRAW_BENCH_W = 1920, GPU_REDRAW_BENCH_H = 1080;

Matrix rect_at(double x, double y, double w, double h) {
    return Matrix{float(w), 0.0f, 0.0f, float(h), Twips(int32_t(x * 20)), Twips(int32_t(y * 20))};
}

struct Device {
    vg::testing::Messages messages;
    vg::Instance instance;
    std::shared_ptr<Descriptors> d;
    Device() {
        instance = vg::testing::validated_instance(messages, false);
        if (auto o = vg::testing::open_device(instance))
            d = Descriptors::create(instance, o->adapter, o->device, o->queue);
    }
};

CommandList redraw_frame(double share, int frame) {
    CommandList l;
    l.draw_rect(Color{240, 240, 240, 255}, rect_at(0, 0, GPU_REDRAW_BENCH_W, GPU_REDRAW_BENCH_H));
    for (int i = 0; i < 1500; ++i)
        l.draw_rect(Color{uint8_t(i * 7), uint8_t(i * 13), 120, 255},
                    rect_at(i * 37 % (GPU_REDRAW_BENCH_W - 20), i * 53 % (GPU_REDRAW_BENCH_H - 20), 16, 16));
    // The changing block: share of the picture, the same place every frame.
    const double side = std::sqrt(share * GPU_REDRAW_BENCH_W * GPU_REDRAW_BENCH_H);
    const double bw = std::min<double>(GPU_REDRAW_BENCH_W - 8, side * 1.6),
                 bh = std::min<double>(GPU_REDRAW_BENCH_H - 8,
                                       share * GPU_REDRAW_BENCH_W * GPU_REDRAW_BENCH_H / bw);
    l.draw_rect(Color{uint8_t(frame % 2 ? 200 : 30), 60, 90, 255}, rect_at(4, 4, bw - 4, bh - 4));
    return l;
}

void redraw(benchmark::State& state, double share, bool partial) {
    Device dev;
    if (!dev.d) return state.SkipWithError("no Vulkan");
    GpuRenderBackend<PictureTarget> gpu(dev.d,
                                        PictureTarget(dev.d->device, GPU_REDRAW_BENCH_W, GPU_REDRAW_BENCH_H),
                                        ViewportDimensions{GPU_REDRAW_BENCH_W, GPU_REDRAW_BENCH_H, 1.0});
    gpu.set_quality(StageQuality::Low);
    gpu.core().switches.verify_redraws = false;
    gpu.set_partial_redraw(partial);
    int frame = 0;
    gpu.submit_frame(Color{255, 255, 255, 255}, redraw_frame(share, frame++), {});
    for (auto _ : state) gpu.submit_frame(Color{255, 255, 255, 255}, redraw_frame(share, frame++), {});
    const auto stats = gpu.take_redraw_stats();
    state.counters["partial_frames"] = double(stats.partial);
    state.counters["whole_frames"] =
        double(stats.whole_other + stats.whole_mostly_changed + stats.whole_cheaper + stats.whole_new_setup);
}

CommandList layers_frame(bool own_layers) {
    CommandList l;
    l.draw_rect(Color{20, 30, 40, 255}, rect_at(0, 0, GPU_REDRAW_BENCH_W, GPU_REDRAW_BENCH_H));
    for (int i = 0; i < 200; ++i) {
        const double x = (i % 20) * 90 + 10, y = (i / 20) * 100 + 10;
        CommandList content;
        if (own_layers) {
            content.push_mask();
            content.activate_mask();
            content.deactivate_mask();
            content.pop_mask();
        }
        content.draw_rect(Color{120, 40, 40, 200}, rect_at(x, y, 40, 40));
        content.draw_rect(Color{40, 120, 40, 200}, rect_at(x + 20, y + 20, 40, 40));
        l.blend(std::move(content), RenderBlendMode::builtin(swf::BlendMode::Add),
                {Twips(int32_t(x * 20)), Twips(int32_t((x + 60) * 20)), Twips(int32_t(y * 20)),
                 Twips(int32_t((y + 60) * 20))});
    }
    return l;
}

void layers(benchmark::State& state, bool own_layers) {
    Device dev;
    if (!dev.d) return state.SkipWithError("no Vulkan");
    GpuRenderBackend<PictureTarget> gpu(dev.d,
                                        PictureTarget(dev.d->device, GPU_REDRAW_BENCH_W, GPU_REDRAW_BENCH_H),
                                        ViewportDimensions{GPU_REDRAW_BENCH_W, GPU_REDRAW_BENCH_H, 1.0});
    gpu.set_quality(StageQuality::Low);
    gpu.core().switches.verify_redraws = false;
    gpu.set_partial_redraw(false);
    const CommandList list = layers_frame(own_layers);
    gpu.submit_frame(Color{0, 0, 0, 255}, list, {});
    for (auto _ : state) gpu.submit_frame(Color{0, 0, 0, 255}, list, {});
    state.counters["atlases"] = double(gpu.core().blend_counts.atlases);
    state.counters["layer_textures"] = double(gpu.core().blend_counts.layer_textures);
}

void redraw_1pct_ours(benchmark::State& s) { redraw(s, 0.01, true); }
void redraw_1pct_anchor(benchmark::State& s) { redraw(s, 0.01, false); }
void redraw_10pct_ours(benchmark::State& s) { redraw(s, 0.10, true); }
void redraw_10pct_anchor(benchmark::State& s) { redraw(s, 0.10, false); }
void redraw_50pct_ours(benchmark::State& s) { redraw(s, 0.50, true); }
void redraw_50pct_anchor(benchmark::State& s) { redraw(s, 0.50, false); }
void blend_layers_ours(benchmark::State& s) { layers(s, false); }
void blend_layers_anchor(benchmark::State& s) { layers(s, true); }

BENCHMARK(redraw_1pct_ours)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(redraw_1pct_anchor)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(redraw_10pct_ours)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(redraw_10pct_anchor)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(redraw_50pct_ours)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(redraw_50pct_anchor)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(blend_layers_ours)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(blend_layers_anchor)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
