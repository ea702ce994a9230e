// wrapping_i32 (ours) against the bit-level ToInt32 that script engines use (anchor):
// both give the defined result for every double, the anchor by shifting the mantissa
// instead of dividing. Most inputs are in range, some are beyond 2^31, beyond 2^53,
// infinite or NaN, as script numbers are. Reported as time ratio ours/anchor.
#include "base/numeric.hpp"

#include "base/fatal.hpp"

#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

std::vector<double> inputs() {
    std::vector<double> v;
    for (int i = 0; i < 4096; ++i) {
        double d = (i * 7919) % 100000 - 50000 + 0.25;
        switch (i % 16) {
            case 3: d *= 1e5; break;   // beyond 2^31
            case 7: d *= 1e12; break;  // beyond 2^53
            case 11: d = i % 32 < 16 ? std::numeric_limits<double>::infinity() : -1e300; break;
            case 13: d = std::numeric_limits<double>::quiet_NaN(); break;
            default: break;
        }
        v.push_back(d);
    }
    return v;
}

// ToInt32 from the bits: the integer part of the mantissa shifted into place,
// modulo 2^32, negated for negative numbers; NaN, infinities and exponents that
// put every mantissa bit at 2^32 or above give 0.
int32_t bit_level_to_int32(double d) {
    const uint64_t bits = std::bit_cast<uint64_t>(d);
    const int exponent = static_cast<int>((bits >> 52) & 0x7FF) - 1075;  // value = mantissa * 2^exponent
    if (exponent <= -53 || exponent >= 32) return 0;                     // |d| < 1, or no bit below 2^32
    const uint64_t mantissa = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
    const uint32_t magnitude = exponent < 0 ? static_cast<uint32_t>(mantissa >> -exponent)
                                            : static_cast<uint32_t>(mantissa << exponent);
    return static_cast<int32_t>(static_cast<int64_t>(bits) < 0 ? 0u - magnitude : magnitude);
}

void BM_wrap_i32_anchor(benchmark::State& state) {
    auto v = inputs();
    for (auto _ : state) {
        int32_t acc = 0;
        for (double d : v) acc += bit_level_to_int32(d);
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

// The two must agree on every input, or the ratio compares different work.
const bool agree = [] {
    for (double d : inputs())
        if (bit_level_to_int32(d) != vindle::wrapping_i32(d)) vindle::fatal("the two ToInt32 forms disagree");
    return true;
}();

}  // namespace
