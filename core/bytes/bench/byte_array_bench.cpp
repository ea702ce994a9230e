// ByteArray zlib compression and decompression of 16 MB, against zlib's own
// compress2 and uncompress called directly (the anchor).
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include "core/bytes/byte_array.hpp"

namespace {
using namespace vindle::common;

const std::vector<uint8_t>& plain() {
    // Built once, on the first call, from a fixed seed, so each run measures the same bytes. Every
    // fifth byte is random and the others are letters that change every 17 positions in a cycle of
    // nine (index 17 gives 'b'), which leaves the data only partly compressible.
    static const std::vector<uint8_t> data = [] {
        std::mt19937 rng(3);
        std::vector<uint8_t> v(16u << 20);
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = static_cast<uint8_t>(i % 5 == 0 ? rng() : 'a' + (i / 17) % 9);
        return v;
    }();
    return data;
}

const std::vector<uint8_t>& packed() {
    static const std::vector<uint8_t> data = [] {
        // compressBound gives the worst-case size. n goes in as the room available and comes back
        // as the bytes written, hence the resize.
        std::vector<uint8_t> out(compressBound(plain().size()));
        uLongf n = out.size();
        compress2(out.data(), &n, plain().data(), plain().size(), 9);
        out.resize(n);
        return out;
    }();
    return data;
}

void zlib_compress_ours(benchmark::State& st) {
    // The storage is filled before the loop, so the copy of the input is not timed.
    auto s = ByteArrayStorage::from_vec(plain(), vindle::lso::AMFVersion::AMF3);
    for (auto _ : st) {
        auto out = s.compress(CompressionAlgorithm::Zlib);
        benchmark::DoNotOptimize(out);
    }
}
void zlib_compress_anchor(benchmark::State& st) {
    for (auto _ : st) {
        // Allocated inside the loop because compress also makes a new result each time; level 9 is
        // the level the codec uses too.
        std::vector<uint8_t> out(compressBound(plain().size()));
        uLongf n = out.size();
        compress2(out.data(), &n, plain().data(), plain().size(), 9);
        out.resize(n);
        benchmark::DoNotOptimize(out);
    }
}
void zlib_uncompress_ours(benchmark::State& st) {
    auto s = ByteArrayStorage::from_vec(packed(), vindle::lso::AMFVersion::AMF3);
    for (auto _ : st) {
        auto out = s.decompress(CompressionAlgorithm::Zlib);
        benchmark::DoNotOptimize(out);
    }
}
void zlib_uncompress_anchor(benchmark::State& st) {
    // The anchor is told the decoded size, which a ByteArray never knows.
    for (auto _ : st) {
        std::vector<uint8_t> out(plain().size());
        uLongf n = out.size();
        uncompress(out.data(), &n, packed().data(), packed().size());
        benchmark::DoNotOptimize(out);
    }
}

BENCHMARK(zlib_compress_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(zlib_compress_anchor)->Unit(benchmark::kMillisecond);
BENCHMARK(zlib_uncompress_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(zlib_uncompress_anchor)->Unit(benchmark::kMillisecond);

}  // namespace
