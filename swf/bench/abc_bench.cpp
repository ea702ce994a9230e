// Reading a large ABC file built by the Haxe compiler (tests/fixtures/haxe/big.swf,
// much of the Haxe standard library) and decoding every op of every method body.
//
//   abc_read_ours / abc_read_anchor: the file reader against a memcpy of the
//     same bytes (the reader copies strings and code out of the input anyway).
//   abc_decode_ours / abc_decode_anchor: reading plus decoding every body, against
//     a plain scan of the same bytes that counts the bytes ending a
//     variable-length integer (the least work any decoder of this format does).
// All report bytes per second of ABC input; scripts/bench-ratios prints ours/anchor.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "swf/avm2/read.hpp"
#include "swf/tests/abc_movie.hpp"

namespace {

using namespace vindle::swf;

// The ABC bytes of the fixture (every DoAbc tag of it, one after another).
const std::vector<std::vector<uint8_t>>& abcs() {
    static const std::vector<std::vector<uint8_t>> files = [] {
        std::filesystem::path swf =
            std::filesystem::path(VINDLE_SOURCE_DIR) / "swf/tests/fixtures/haxe/big.swf";
        auto movie = testing::load_abc_tags(swf.string());
        if (!movie.error.empty() || movie.abcs.empty()) {
            std::fprintf(stderr, "cannot read %s: %s\n", swf.c_str(), movie.error.c_str());
            std::abort();
        }
        std::vector<std::vector<uint8_t>> out;
        for (auto a : movie.abcs) out.emplace_back(a.begin(), a.end());
        return out;
    }();
    return files;
}

int64_t total_bytes() {
    int64_t n = 0;
    for (const auto& a : abcs()) n += static_cast<int64_t>(a.size());
    return n;
}

void abc_read_ours(benchmark::State& state) {
    for (auto _ : state) {
        for (const auto& a : abcs()) {
            auto f = avm2::read::Reader(a).read();
            if (!f) state.SkipWithError("read failed");
            benchmark::DoNotOptimize(f);
        }
    }
    state.SetBytesProcessed(state.iterations() * total_bytes());
}
BENCHMARK(abc_read_ours);

void abc_read_anchor(benchmark::State& state) {
    std::vector<uint8_t> dst;
    for (auto _ : state) {
        for (const auto& a : abcs()) {
            dst.resize(a.size());
            std::memcpy(dst.data(), a.data(), a.size());
            benchmark::DoNotOptimize(dst.data());
            benchmark::ClobberMemory();
            dst.clear();
            dst.shrink_to_fit();
        }
    }
    state.SetBytesProcessed(state.iterations() * total_bytes());
}
BENCHMARK(abc_read_anchor);

void abc_decode_ours(benchmark::State& state) {
    size_t ops = 0;
    for (auto _ : state) {
        for (const auto& a : abcs()) {
            auto f = avm2::read::Reader(a).read();
            if (!f) {
                state.SkipWithError("read failed");
                break;
            }
            for (const auto& body : f->method_bodies) {
                avm2::read::Reader r(body.code);
                while (!r.empty()) {
                    auto op = avm2::read::read_op(r);
                    if (!op) {
                        state.SkipWithError("decode failed");
                        break;
                    }
                    benchmark::DoNotOptimize(op);
                    ++ops;
                }
            }
        }
    }
    state.SetBytesProcessed(state.iterations() * total_bytes());
    state.counters["ops"] = benchmark::Counter(static_cast<double>(ops), benchmark::Counter::kIsRate);
}
BENCHMARK(abc_decode_ours);

void abc_decode_anchor(benchmark::State& state) {
    for (auto _ : state) {
        size_t ends = 0;
        for (const auto& a : abcs())
            for (uint8_t b : a) ends += (b & 0x80) == 0;
        benchmark::DoNotOptimize(ends);
    }
    state.SetBytesProcessed(state.iterations() * total_bytes());
}
BENCHMARK(abc_decode_anchor);

}  // namespace
