// The network backend against the curl command line on the same loopback
// server, in the same run: one 256 MiB body, and 1,000 small GETs.
//
//   BigBody_ours / BigBody_anchor      fetch + next_chunk vs curl -o /dev/null  (goal <= 1.2)
//   SmallGets_ours / SmallGets_anchor  1,000 fetches vs one curl over the same list (goal <= 1.5)

#include <cstdlib>

#include <benchmark/benchmark.h>

#include "frontend-utils/backends/navigator/tests/support.hpp"

namespace vindle::frontend_utils {
namespace {

// 256 shifted left by 20 is 268,435,456 bytes; the server is asked for exactly this many, and
// BigBody_ours checks its received total against the same constant.
constexpr uint64_t BIG = 256ull << 20;
constexpr int SMALL_COUNT = 1000;

// Started on the first call and kept until the process exits, so ours and anchor in each pair talk
// to the same server instance.
test::Server& server() {
    static test::Server s;
    return s;
}

void BigBody_ours(benchmark::State& state) {
    // The backend is built before the timed loop, so its construction is not measured and one
    // navigator serves every iteration.
    test::Backend b(NavigatorOptions(*url::Url::parse(server().url("/"))));
    for (auto _ : state) {
        auto result = test::run_task(
            *b.executor, b.navigator->fetch(Request::get(server().url("/zeros?n=" + std::to_string(BIG)))),
            std::chrono::seconds(300));
        uint64_t total = 0;
        // The loop stops on a failed chunk as well as at the end of the body, so the byte total
        // compared afterwards is what tells a full transfer from a broken one.
        for (;;) {
            auto chunk = test::run_task(*b.executor, (*result)->next_chunk());
            if (!chunk || !*chunk) break;
            total += (*chunk)->size();
        }
        if (total != BIG) state.SkipWithError("short body");
    }
    state.SetBytesProcessed(int64_t(state.iterations() * BIG));
}

// Each iteration launches a new curl through the shell, so process start is part of the measured
// time.
void BigBody_anchor(benchmark::State& state) {
    std::string cmd = "curl -s -o /dev/null '" + server().url("/zeros?n=" + std::to_string(BIG)) + "'";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations() * BIG));
}

void SmallGets_ours(benchmark::State& state) {
    test::Backend b(NavigatorOptions(*url::Url::parse(server().url("/"))));
    for (auto _ : state) {
        // The fetches run one after another, each body drained before the next request; i from 1
        // to 1000 gives the same URLs that the anchor's range expands to.
        for (int i = 1; i <= SMALL_COUNT; ++i) {
            auto result = test::run_task(
                *b.executor,
                b.navigator->fetch(Request::get(server().url("/status/200?i=" + std::to_string(i)))));
            if (!result) {
                state.SkipWithError("fetch failed");
                return;
            }
            auto body = test::run_task(*b.executor, SuccessResponse::body(std::move(*result)));
            benchmark::DoNotOptimize(body);
        }
    }
}

void SmallGets_anchor(benchmark::State& state) {
    // curl itself expands [1-1000] into 1,000 requests within one process; the single quotes keep
    // the shell from treating ? and [ ] as file patterns.
    std::string cmd =
        "curl -s '" + server().url("/status/200?i=[1-" + std::to_string(SMALL_COUNT) + "]") + "' >/dev/null";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("curl failed");
    }
}

// Real time is needed because the anchors' work happens in a child process, which the benchmark's
// own CPU clock would not count.
BENCHMARK(BigBody_ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BigBody_anchor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(SmallGets_ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(SmallGets_anchor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace vindle::frontend_utils
