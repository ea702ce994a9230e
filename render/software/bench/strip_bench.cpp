// Strip drawing layer benchmarks against cairo drawing the same scene.
//
//   scene_ours / scene_anchor             a 1920x1080 frame of 400 shapes (filled stars and
//                                         circles, stroked outlines, alpha), drawn by the strip
//                                         layer on one thread / by cairo (ARGB32, antialias default)
//   scene_kept_ours / scene_kept_anchor   the same frame drawn again with the shapes' strips kept
//                                         across frames (the strip cache warmed by earlier frames)
//   scene_4bands_ours / _anchor           the frame cut into 4 horizontal bands drawn on 4 threads
//                                         (each its own Tarnstrip), against cairo on one thread
//
// scripts/bench-ratios prints ours / anchor for each pair.

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <thread>
#include <vector>

#include "render/software/bench/scene.hpp"
#include "render/software/raster/shape.hpp"
#include "render/software/strip/strip_cache.hpp"
#include "render/software/strip/tarnstrip.hpp"

namespace {

using namespace vindle;
using namespace vindle::render_software;
using namespace vindle::render_software::bench;

void anchor(benchmark::State& state) {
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

void scene_ours(benchmark::State& state) {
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

void scene_kept_ours(benchmark::State& state) {
    strip_cache::set_short(false);
    strip_cache::release();
    OurScene sc(placed());
    tarnstrip::Tarnstrip ts;
    tarnstrip::Warned warned;
    for (int i = 0; i < 3; ++i) {
        strip_cache::end_frame();
        tarnstrip::render_part(ts, warned, sc.list(), 0, 0, W, H, swf::Color{255, 255, 255, 255}, true);
    }
    for (auto _ : state) {
        strip_cache::end_frame();
        auto px =
            tarnstrip::render_part(ts, warned, sc.list(), 0, 0, W, H, swf::Color{255, 255, 255, 255}, true);
        benchmark::DoNotOptimize(px->data());
    }
    strip_cache::release();
}

void scene_4bands_ours(benchmark::State& state) {
    strip_cache::set_short(true);
    OurScene sc(placed());
    for (auto _ : state) {
        std::vector<std::thread> threads;
        std::vector<uint8_t> frame(size_t(W) * H * 4);
        for (uint32_t b = 0; b < 4; ++b) {
            threads.emplace_back([&, b] {
                thread_local tarnstrip::Tarnstrip ts;
                tarnstrip::Warned warned;
                const uint32_t y = b * (H / 4);
                auto px = tarnstrip::render_part(ts, warned, sc.list(), 0, int32_t(y), W, H / 4,
                                                 swf::Color{255, 255, 255, 255}, true);
                std::copy(px->begin(), px->end(), frame.begin() + ptrdiff_t(size_t(y) * W * 4));
            });
        }
        for (auto& t : threads) t.join();
        benchmark::DoNotOptimize(frame.data());
    }
    strip_cache::set_short(false);
}

}  // namespace

BENCHMARK(scene_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(anchor)->Name("scene_anchor")->Unit(benchmark::kMillisecond);
BENCHMARK(scene_kept_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(anchor)->Name("scene_kept_anchor")->Unit(benchmark::kMillisecond);
BENCHMARK(scene_4bands_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(anchor)->Name("scene_4bands_anchor")->Unit(benchmark::kMillisecond)->UseRealTime();
