// Bitmap data operations on 1920 x 1080 pixels against pixman on the same pixels,
// and Perlin noise against rsvg-convert drawing the same feTurbulence.
//
//   copy_pixels: copyPixels with alpha merging, against pixman's OVER composite.
//   color_transform: colorTransform halving alpha, against pixman's OVER through
//     a solid half-alpha mask (the same per-pixel scale and composite work).
//   threshold: threshold with copySource, against pixman's OVER composite.
//   perlin_noise: 512 x 512, 4 octaves, fractal noise, against rsvg-convert of
//     the same SVG feTurbulence (a process run; skipped when it is absent).

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/bitmap/operations.hpp"
#include "core/bitmap/operations/simd.hpp"
#include "core/bitmap/turbulence.hpp"

namespace {

using namespace vindle;
using bitmap::BitmapData;
using bitmap::Color;

// Pairs each bitmap operation with a pixman or rsvg-convert run of comparable work. The full-size
// cases draw on random_pixels with fixed seeds, 1 for the source and 2 for the destination, so
// both sides start from equal pixels. Our side reaches its bitmaps through with_bitmaps inside a
// gc arena, and pixman works on plain vectors held by PixmanPair. Destinations are not refilled
// between iterations, so each pass works on the result of the one before.
constexpr uint32_t W = 1920, H = 1080;

// The arena needs a root object; this one refers to nothing, so its trace has nothing to visit.
struct Root final : gc::Object {
    void trace(gc::Tracer&) const override {}
};

// The fixed seed gives the same pixels in every run. Alpha is random as well, so blending meets
// the whole range and not just opaque or clear pixels.
std::vector<Color> random_pixels(uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<Color> v(size_t{W} * H);
    for (Color& c : v) c = Color::from_argb(rng(), true);
    return v;
}

// Runs `f` once with a fresh source and destination. The root does not hold the bitmaps, so `f`
// does all its work, the timing loop included, before the mutate call returns.
template <class F>
void with_bitmaps(F&& f) {
    gc::Arena<Root> arena([](gc::Mutation& mc) { return mc.alloc<Root>(); });
    arena.mutate([&](gc::Mutation& mc, Root&) {
        BitmapData src = BitmapData::new_with_pixels(mc, W, H, true, random_pixels(1));
        BitmapData dst = BitmapData::new_with_pixels(mc, W, H, true, random_pixels(2));
        f(mc, src, dst);
    });
}

// pixman images over the same words (a8b8g8r8 is red in the low byte).
struct PixmanPair {
    // The pixman images point into these vectors without owning them. Declared first, the vectors
    // are filled before the images are made and outlive the unref calls in the destructor.
    std::vector<Color> s = random_pixels(1), d = random_pixels(2);
    pixman_image_t* src =
        pixman_image_create_bits(PIXMAN_a8b8g8r8, W, H, reinterpret_cast<uint32_t*>(s.data()), W * 4);
    pixman_image_t* dst =
        pixman_image_create_bits(PIXMAN_a8b8g8r8, W, H, reinterpret_cast<uint32_t*>(d.data()), W * 4);
    ~PixmanPair() {
        pixman_image_unref(src);
        pixman_image_unref(dst);
    }
};

// Called after the timed loop, when iterations() is final. Each iteration counts as 1920 * 1080 =
// 2,073,600 items, so it suits only the full-size benchmarks.
void set_counters(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * int64_t{W} * H);
    state.SetLabel(bitmap::simd::level_name());
}

void copy_pixels_ours(benchmark::State& state) {
    with_bitmaps([&](gc::Mutation& mc, BitmapData src, BitmapData dst) {
        for (auto _ : state) {
            bitmap::copy_pixels(mc, nullptr, dst, src, 0, 0, W, H, 0, 0, true);
            // Clears the record of changes, so that each iteration starts with the same empty
            // state instead of what the last one left.
            dst.write()->dirty_state = {};
        }
    });
    set_counters(state);
}
BENCHMARK(copy_pixels_ours)->Unit(benchmark::kMillisecond);

void copy_pixels_anchor(benchmark::State& state) {
    PixmanPair p;
    for (auto _ : state)
        pixman_image_composite32(PIXMAN_OP_OVER, p.src, nullptr, p.dst, 0, 0, 0, 0, 0, 0, W, H);
    set_counters(state);
}
BENCHMARK(copy_pixels_anchor)->Unit(benchmark::kMillisecond);

void color_transform_ours(benchmark::State& state) {
    swf::ColorTransform ct;
    // 128 in 8.8 fixed point is 128 / 256 = 0.5; the other terms keep their defaults.
    ct.a_multiply = swf::Fixed8(128);
    with_bitmaps([&](gc::Mutation& mc, BitmapData, BitmapData dst) {
        for (auto _ : state) {
            bitmap::color_transform(mc, nullptr, dst, 0, 0, W, H, ct);
            dst.write()->dirty_state = {};
        }
    });
    set_counters(state);
}
BENCHMARK(color_transform_ours)->Unit(benchmark::kMillisecond);

void color_transform_anchor(benchmark::State& state) {
    PixmanPair p;
    // pixman colours have 16 bits a channel, so 0x8000 is about one half. OVER scales the source
    // by the mask's alpha, and the zero colour channels play no part.
    pixman_color_t half{0, 0, 0, 0x8000};
    pixman_image_t* mask = pixman_image_create_solid_fill(&half);
    for (auto _ : state) pixman_image_composite32(PIXMAN_OP_OVER, p.src, mask, p.dst, 0, 0, 0, 0, 0, 0, W, H);
    pixman_image_unref(mask);
    set_counters(state);
}
BENCHMARK(color_transform_anchor)->Unit(benchmark::kMillisecond);

void threshold_ours(benchmark::State& state) {
    with_bitmaps([&](gc::Mutation& mc, BitmapData src, BitmapData dst) {
        for (auto _ : state) {
            // The mask keeps only the alpha byte of a source pixel. Alpha 0x7F gives 0x7F000000,
            // below the limit, and the pixel turns opaque green; alpha 0x80 fails the test and the
            // source pixel is copied. Random alpha sends about half the pixels each way.
            benchmark::DoNotOptimize(bitmap::threshold(mc, nullptr, dst, src, 0, 0, W, H, 0, 0,
                                                       bitmap::ThresholdOperation::LessThan, 0x80000000u,
                                                       0xFF00FF00u, 0xFF000000u, true));
            dst.write()->dirty_state = {};
        }
    });
    set_counters(state);
}
BENCHMARK(threshold_ours)->Unit(benchmark::kMillisecond);

void threshold_anchor(benchmark::State& state) {
    PixmanPair p;
    for (auto _ : state)
        pixman_image_composite32(PIXMAN_OP_OVER, p.src, nullptr, p.dst, 0, 0, 0, 0, 0, 0, W, H);
    set_counters(state);
}
BENCHMARK(threshold_anchor)->Unit(benchmark::kMillisecond);

// Has an arena of its own because with_bitmaps makes only full-size bitmaps, and leaves out
// set_counters, whose item count would not fit 512 x 512.
void perlin_noise_ours(benchmark::State& state) {
    gc::Arena<Root> arena([](gc::Mutation& mc) { return mc.alloc<Root>(); });
    arena.mutate([&](gc::Mutation& mc, Root&) {
        BitmapData b = BitmapData::create(mc, 512, 512, true, 0);
        // One zero offset for each of the four octaves.
        const std::vector<std::pair<double, double>> offsets(4, {0.0, 0.0});
        for (auto _ : state) {
            // A base of 64 pixels matches the SVG's baseFrequency, 1 / 64 = 0.015625; the 4
            // octaves and seed 7 match there too.
            bitmap::perlin_noise(mc, b, 4, 7, false, true, 64.0, 64.0, 15, false, offsets);
            b.write()->dirty_state = {};
        }
    });
}
BENCHMARK(perlin_noise_ours)->Unit(benchmark::kMillisecond);

void perlin_noise_anchor(benchmark::State& state) {
    // Asks the shell whether the tool is on the path before any file is written.
    if (std::system("command -v rsvg-convert > /dev/null 2>&1") != 0) {
        state.SkipWithError("rsvg-convert is not installed");
        return;
    }
    const std::string dir = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
    const std::string svg = dir + "/vindle_bench_turbulence.svg", png = dir + "/vindle_bench_turbulence.png";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the tool reads it.
    std::ofstream(svg) << R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="512" height="512">
<filter id="f" x="0" y="0" width="512" height="512" filterUnits="userSpaceOnUse" color-interpolation-filters="sRGB">
<feTurbulence type="fractalNoise" baseFrequency="0.015625" numOctaves="4" seed="7"/></filter>
<rect width="512" height="512" filter="url(#f)"/></svg>)svg";
    const std::string cmd = "rsvg-convert -o " + png + " " + svg;
    for (auto _ : state) {
        // Each iteration includes starting the process, parsing the SVG and writing the PNG,
        // besides the noise itself.
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("rsvg-convert failed");
            // Leaves the loop rather than the function, so the temporary files are still removed.
            break;
        }
    }
    std::remove(svg.c_str());
    std::remove(png.c_str());
}
BENCHMARK(perlin_noise_anchor)->Unit(benchmark::kMillisecond);

}  // namespace
