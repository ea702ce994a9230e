// wrapping_i32 (ours) against a plain in-range cast (anchor): the price of defined
// behaviour for out-of-range values. Reported as time ratio ours/anchor.
#include "base/numeric.hpp"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

std::vector<double> inputs() {
    std::vector<double> v;
    for (int i = 0; i < 4096; ++i) v.push_back((i * 7919) % 100000 - 50000 + 0.25);
    return v;
}

void BM_wrap_i32_anchor(benchmark::State& state) {
    auto v = inputs();
    for (auto _ : state) {
        int32_t acc = 0;
        for (double d : v) acc += static_cast<int32_t>(d);
        benchmark::DoNotOptimize(acc);
    }
}
BENCHMARK(BM_wrap_i32_anchor);

void BM_wrap_i32_ours(benchmark::State& state) {
    auto v = inputs();
    for (auto _ : state) {
        int32_t acc = 0;
        for (double d : v) acc += vindle::wrapping_i32(d);
        benchmark::DoNotOptimize(acc);
    }
}
BENCHMARK(BM_wrap_i32_ours);

}  // namespace
