// A fetch through the recording navigator against the plain backend, on the
// same loopback server in the same run: 200 GETs of a 64 KiB body each, the
// recording writing its events and (once per distinct body) its blobs.
//
//   RecordedGets_ours / RecordedGets_anchor   RecordingNavigator vs ExternalNavigatorBackend  (goal <= 1.1)

#include <unistd.h>

#include <filesystem>

#include <benchmark/benchmark.h>

#include "frontend-utils/backends/navigator/session.hpp"
#include "frontend-utils/backends/navigator/tests/support.hpp"

namespace vindle::frontend_utils {
namespace {

constexpr int GETS = 200;

test::Server& session_server() {
    static test::Server s;
    return s;
}

void run_gets(benchmark::State& state, NavigatorBackend& navigator, LocalExecutor& executor) {
    for (int i = 1; i <= GETS; ++i) {
        auto result = test::run_task(
            executor,
            navigator.fetch(Request::get(session_server().url("/zeros?n=65536&i=" + std::to_string(i % 8)))));
        if (!result) {
            state.SkipWithError("fetch failed");
            return;
        }
        auto body = test::run_task(executor, SuccessResponse::body(std::move(*result)));
        benchmark::DoNotOptimize(body);
    }
}

void RecordedGets_ours(benchmark::State& state) {
    auto folder =
        std::filesystem::temp_directory_path() / ("vindle-session-bench-" + std::to_string(::getpid()));
    auto recorder = Recorder::make(folder);
    if (!recorder) {
        state.SkipWithError("no recorder");
        return;
    }
    test::Backend b(NavigatorOptions(*url::Url::parse(session_server().url("/"))));
    RecordingNavigator navigator(std::move(b.navigator), recorder);
    for (auto _ : state) run_gets(state, navigator, *b.executor);
    std::filesystem::remove_all(folder);
}

void RecordedGets_anchor(benchmark::State& state) {
    test::Backend b(NavigatorOptions(*url::Url::parse(session_server().url("/"))));
    for (auto _ : state) run_gets(state, *b.navigator, *b.executor);
}

BENCHMARK(RecordedGets_ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(RecordedGets_anchor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
}  // namespace vindle::frontend_utils
