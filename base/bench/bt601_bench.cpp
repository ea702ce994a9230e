// Our BT.601 conversion against the per-pixel reference on a 640 x 480 picture.
#include <benchmark/benchmark.h>

#include <random>

#include "base/bt601.hpp"

namespace {

// Seeded noise, so both benchmarks convert the same bytes. Chroma is halved in each direction: 320
// x 240 for a 640 x 480 picture.
struct Planes {
    std::vector<uint8_t> y, u, v;
    Planes() : y(640 * 480), u(320 * 240), v(320 * 240) {
        std::mt19937 rng(1);
        for (auto* p : {&y, &u, &v})
            for (auto& b : *p) b = static_cast<uint8_t>(rng());
    }
};

void yuv420_to_rgba_640x480_ours(benchmark::State& state) {
    Planes p;
    // DoNotOptimize keeps the unused result alive. Only the width is passed; 307200 luma bytes
    // over 640 make 480 rows.
    for (auto _ : state) benchmark::DoNotOptimize(vindle::bt601::yuv420_to_rgba(p.y, p.u, p.v, 640));
}
void yuv420_to_rgba_640x480_anchor(benchmark::State& state) {
    Planes p;
    for (auto _ : state) benchmark::DoNotOptimize(vindle::bt601::yuv420_to_rgba_scalar(p.y, p.u, p.v, 640));
}
BENCHMARK(yuv420_to_rgba_640x480_ours);
BENCHMARK(yuv420_to_rgba_640x480_anchor);

}  // namespace
