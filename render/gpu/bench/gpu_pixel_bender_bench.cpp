// A 1024 x 1024 ShaderJob on lavapipe against the GPU renderer's colour-matrix
// filter over the same bitmap, both read back as bytes:
// - shader_job_1024_ours: the colour-transform kernel (a 4x4 matrix, a scale and
//   an offset; its source sampled nearest) run as a ShaderJob into a bitmap,
//   then read back;
// - shader_job_1024_anchor: a ColorMatrixFilter applied to the same bitmap, read
//   back. Lavapipe runs on the CPU, so only the ratio means anything (goal: at
//   most 1.5).

#include <benchmark/benchmark.h>

#include "gpu/tests/testing.hpp"
#include "render/bitmap/bitmap.hpp"
#include "render/gpu/backend/render_backend.hpp"
#include "render/pixelbender/testing/kernels.hpp"

namespace {

using namespace vindle;
using namespace vindle::render;
using namespace vindle::render::gpu;
namespace vg = vindle::gpu;

constexpr uint32_t PB_BENCH_SIDE = 1024;

struct PixelBenderBench {
    vg::testing::Messages messages;
    vg::Instance instance;
    std::shared_ptr<Descriptors> d;
    std::unique_ptr<GpuRenderBackend<PictureTarget>> gpu;
    std::optional<BitmapHandle> source, dest;
    PixelBenderBench() {
        instance = vg::testing::validated_instance(messages, false);
        auto o = vg::testing::open_device(instance);
        if (!o) return;
        d = Descriptors::create(instance, o->adapter, o->device, o->queue);
        gpu = std::make_unique<GpuRenderBackend<PictureTarget>>(d, PictureTarget(d->device, 8, 8),
                                                                ViewportDimensions{8, 8, 1.0});
        std::vector<uint8_t> px(size_t(PB_BENCH_SIDE) * PB_BENCH_SIDE * 4);
        for (size_t i = 0; i < px.size(); ++i) px[i] = (i % 4 == 3) ? 255 : uint8_t(i * 7 / 5);
        if (auto s = gpu->register_bitmap(Bitmap(PB_BENCH_SIDE, PB_BENCH_SIDE, BitmapFormat::Rgba, px)))
            source = *s;
        if (auto t = gpu->register_bitmap(Bitmap(PB_BENCH_SIDE, PB_BENCH_SIDE, BitmapFormat::Rgba, px)))
            dest = *t;
    }
    void read(std::unique_ptr<SyncHandle> sync) {
        size_t bytes = 0;
        (void)gpu->resolve_sync_handle(std::move(sync),
                                       [&](std::span<const uint8_t> rgba, uint32_t) { bytes = rgba.size(); });
        benchmark::DoNotOptimize(bytes);
    }
};

PixelBenderBench& pixel_bender_bench() {
    static PixelBenderBench b;
    return b;
}

void shader_job_1024(benchmark::State& state, bool ours) {
    auto& b = pixel_bender_bench();
    if (!b.gpu || !b.source || !b.dest) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    const std::vector<float> m = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Sampled nearest, as the colour-matrix filter samples its source.
    auto kernel = pixelbender::testing::color_transform_kernel();
    kernel.operations[0].kind = pixel_bender::OperationKind::SampleNearest;
    auto shader = b.gpu->compile_pixelbender_shader(std::make_shared<const PixelBenderShader>(kernel));
    if (!shader) {
        state.SkipWithError("the kernel did not compile");
        return;
    }
    using T = PixelBenderTypeOpcode;
    const std::vector<PixelBenderShaderArgument> args = {
        PixelBenderImageInput{0, 4, "src", ImageInputTexture(*b.source)},
        PixelBenderValueInput{2, {T::TFloat4x4, m, {}, {}}},
        PixelBenderValueInput{3, {T::TFloat4, {0.5f, 1.0f, 1.0f, 1.0f}, {}, {}}},
        PixelBenderValueInput{4, {T::TFloat4, {0.1f, 0.0f, 0.0f, 0.0f}, {}, {}}}};
    swf::ColorMatrixFilter cm;
    cm.matrix = {0.5f, 0, 0, 0, 25.5f, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    const Filter filter{cm};
    for (auto _ : state) {
        if (ours) {
            auto out = b.gpu->run_pixelbender_shader(*shader, args, PixelBenderTarget(*b.dest));
            if (!out) {
                state.SkipWithError("the job failed");
                return;
            }
            b.read(std::move(std::get<std::unique_ptr<SyncHandle>>(*out)));
        } else {
            b.read(b.gpu->apply_filter(*b.source, {0, 0}, {PB_BENCH_SIDE, PB_BENCH_SIDE}, *b.dest, {0, 0},
                                       filter));
        }
    }
}

// Named <case>_ours and <case>_anchor, so that scripts/bench-ratios pairs them.
void shader_job_1024_ours(benchmark::State& state) { shader_job_1024(state, true); }
void shader_job_1024_anchor(benchmark::State& state) { shader_job_1024(state, false); }
BENCHMARK(shader_job_1024_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(shader_job_1024_anchor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
