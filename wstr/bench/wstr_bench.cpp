// Building and searching engine strings against std::u16string on the same work.
#include <benchmark/benchmark.h>

#include <string>

#include "wstr/ops.hpp"

using namespace vindle::wstr;

namespace {

// The string starts empty in each iteration and nothing is reserved, so the cost of growing to
// 6000 units is part of the measurement.
void AppendAscii_ours(benchmark::State& state) {
    for (auto _ : state) {
        WString s;
        for (int i = 0; i < state.range(0); ++i) s.push_str("chunk-"_ws);
        benchmark::DoNotOptimize(s);
    }
}
void AppendAscii_anchor(benchmark::State& state) {
    for (auto _ : state) {
        std::u16string s;
        for (int i = 0; i < state.range(0); ++i) s.append(u"chunk-");
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(AppendAscii_ours)->Arg(1000);
BENCHMARK(AppendAscii_anchor)->Arg(1000);

// The haystack is built outside the timed loop. The needle sits after 10000 units, none of them an
// 'n', so the search crosses the whole text without meeting a false first-unit candidate.
void FindNeedle_ours(benchmark::State& state) {
    WString hay = str_repeat("abcdefghij"_ws, 1000);
    hay.push_str("needle"_ws);
    for (auto _ : state) benchmark::DoNotOptimize(str_find(hay, "needle"_ws));
}
void FindNeedle_anchor(benchmark::State& state) {
    std::u16string hay;
    for (int i = 0; i < 1000; ++i) hay += u"abcdefghij";
    hay += u"needle";
    for (auto _ : state) benchmark::DoNotOptimize(hay.find(u"needle"));
}
BENCHMARK(FindNeedle_ours);
BENCHMARK(FindNeedle_anchor);

}  // namespace
