// Path drawing layer (AGG) benchmarks on the shared 1920x1080 scene.
//
//   paths_scene_ours / paths_scene_anchor     the path layer against cairo drawing the
//                                             same scene (goal: ours <= 1.5x of cairo)
//   paths_vs_strips_ours / _anchor            the path layer against the strip layer
//                                             (one thread each, strips not kept)
//   f32_composite_ours / f32_composite_anchor the high-precision kernel's coverage-weighted
//                                             source-over of a colour over a 1920-column strip
//                                             row (7680 pixels, one f32 a channel) against the
//                                             same formula over the same floats and coverage
//                                             bytes as a plain loop that the compiler vectorizes
//                                             for AVX2 (the 8-bit kernel, the anchor until then,
//                                             works on a quarter of the bytes at a quarter of the
//                                             width; pixman's float pipeline takes 18 times ours)
//
// scripts/bench-ratios prints ours / anchor for each pair.

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <vector>

#include "render/software/bench/scene.hpp"
#include "render/software/draw.hpp"
#include "render/software/strip/strip_cache.hpp"
#include "render/software/strip/tarnstrip.hpp"
#include "render/vector-rasterizer/f32_kernel.hpp"

namespace {

using namespace vindle;
using namespace vindle::render_software;
using namespace vindle::render_software::bench;

raster::Surface white_frame() {
    auto s = *raster::Surface::make(W, H);
    std::ranges::fill(s.words(), 0xFFFFFFFFu);
    return s;
}

void paths_scene_ours(benchmark::State& state) {
    OurScene sc(placed());
    tarnstrip::Warned warned;
    for (auto _ : state) {
        Draw d(white_frame(), warned, nullptr, true);
        d.run(sc.list());
        benchmark::DoNotOptimize(d.layers.front().surface.words().data());
    }
}

void cairo_scene(benchmark::State& state) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
    for (auto _ : state) {
        cairo_t* cr = cairo_create(s);
        draw_cairo(cr, placed());
        cairo_destroy(cr);
        cairo_surface_flush(s);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(s));
    }
    cairo_surface_destroy(s);
}

void strips_scene(benchmark::State& state) {
    strip_cache::set_short(true);
    OurScene sc(placed());
    tarnstrip::Tarnstrip ts;
    tarnstrip::Warned warned;
    for (auto _ : state) {
        auto px =
            tarnstrip::render_part(ts, warned, sc.list(), 0, 0, W, H, swf::Color{255, 255, 255, 255}, true);
        benchmark::DoNotOptimize(px->data());
    }
    strip_cache::set_short(false);
}

std::vector<uint8_t> coverage_row() {
    std::vector<uint8_t> cov(size_t(W) * 4);
    for (size_t i = 0; i < cov.size(); ++i) cov[i] = static_cast<uint8_t>((i * 37) & 0xFF);
    return cov;
}

void f32_composite_ours(benchmark::State& state) {
    const auto& ops = tarnstrip_cpu::f32_ops(tarnstrip_cpu::best_level());
    std::vector<float> row(size_t(W) * 16, 0.5f);
    const auto cov = coverage_row();
    const float colour[4] = {0.2f, 0.3f, 0.1f, 0.6f};
    for (auto _ : state) {
        ops.composite_solid(row.data(), row.size(), colour, cov.data(), cov.size());
        benchmark::DoNotOptimize(row.data());
    }
}

// The same source-over written as the plain loop over the same row and coverage
// bytes, which the compiler vectorizes itself for AVX2 (-O3 and no floating-point
// traps for this file).
[[gnu::target("avx2"), gnu::noinline]] void plain_composite(float* dst, size_t len, const float c[4],
                                                            const uint8_t* cov) {
    for (size_t i = 0; i < len / 4; ++i) {
        const float k = static_cast<float>(cov[i]) * tarnstrip_cpu::COVERAGE_SCALE;
        const float inv = 1.0f - k * c[3];
        for (size_t ch = 0; ch < 4; ++ch) dst[4 * i + ch] = k * c[ch] + dst[4 * i + ch] * inv;
    }
}

void f32_composite_anchor(benchmark::State& state) {
    if (!__builtin_cpu_supports("avx2")) return state.SkipWithError("no AVX2");
    std::vector<float> row(size_t(W) * 16, 0.5f);
    const auto cov = coverage_row();
    const float colour[4] = {0.2f, 0.3f, 0.1f, 0.6f};
    for (auto _ : state) {
        plain_composite(row.data(), row.size(), colour, cov.data());
        benchmark::DoNotOptimize(row.data());
    }
}

}  // namespace

BENCHMARK(paths_scene_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(cairo_scene)->Name("paths_scene_anchor")->Unit(benchmark::kMillisecond);
BENCHMARK(paths_scene_ours)->Name("paths_vs_strips_ours")->Unit(benchmark::kMillisecond);
BENCHMARK(strips_scene)->Name("paths_vs_strips_anchor")->Unit(benchmark::kMillisecond);
BENCHMARK(f32_composite_ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(f32_composite_anchor)->Unit(benchmark::kMicrosecond);
