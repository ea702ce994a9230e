// The log file writer against spdlog's own asynchronous file logger, in the
// same run, on a burst of 200,000 lines:
//
//   Burst_ours / Burst_anchor            the callers' time for the burst (goal <= 1.2)
//   BurstWritten_ours / BurstWritten_anchor  the burst until the file holds it (goal <= 1.2)
//
// Both are lossy and never block the caller: the anchor's queue has the same
// 128,000 lines and drops its oldest line when full.

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include <benchmark/benchmark.h>
#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>

#include "desktop/diagnostics/log_files.hpp"

namespace vindle::desktop {
namespace {

constexpr int LINES = 200'000;
const std::string PATTERN = "%Y-%m-%dT%H:%M:%S.%fZ %^%5l%$ %n: %v";

std::filesystem::path bench_file(const char* name) { return std::filesystem::temp_directory_path() / name; }

struct Ours {
    std::shared_ptr<LossyWriter> writer;
    std::shared_ptr<spdlog::logger> logger;
    Ours() {
        int fd = ::open(bench_file("vindle-bench-ours.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        auto file = std::make_shared<CappedFile>(fd);
        writer = std::make_shared<LossyWriter>([file](std::string_view line) { file->write_line(line); });
        logger = std::make_shared<spdlog::logger>("bench", std::make_shared<LossySink>(writer, false));
        logger->set_level(spdlog::level::info);
    }
    void finish() { writer->finish(std::chrono::seconds(60)); }
};

struct Anchor {
    std::shared_ptr<spdlog::details::thread_pool> pool;
    std::shared_ptr<spdlog::async_logger> logger;
    Anchor() {
        pool = std::make_shared<spdlog::details::thread_pool>(LossyWriter::QUEUE_LINES, 1);
        auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(
            bench_file("vindle-bench-anchor.log").string(), true);
        logger = std::make_shared<spdlog::async_logger>("bench", sink, pool,
                                                        spdlog::async_overflow_policy::overrun_oldest);
        logger->set_pattern(PATTERN, spdlog::pattern_time_type::utc);
        logger->set_level(spdlog::level::info);
    }
    void finish() {
        logger->flush();
        logger.reset();
        pool.reset();  // joins the worker once the queue is empty
    }
};

template <class Side>
void burst(benchmark::State& state, bool until_written) {
    for (auto _ : state) {
        state.PauseTiming();
        auto side = std::make_unique<Side>();
        state.ResumeTiming();
        for (int i = 0; i < LINES; ++i)
            side->logger->info("frame {} took {} ms in {}", i, 16.6, "vindle_core::player");
        if (until_written) side->finish();
        state.PauseTiming();
        if (!until_written) side->finish();
        side.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * LINES);
}

void Burst_ours(benchmark::State& s) { burst<Ours>(s, false); }
void Burst_anchor(benchmark::State& s) { burst<Anchor>(s, false); }
void BurstWritten_ours(benchmark::State& s) { burst<Ours>(s, true); }
void BurstWritten_anchor(benchmark::State& s) { burst<Anchor>(s, true); }

BENCHMARK(Burst_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Burst_anchor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BurstWritten_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BurstWritten_anchor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vindle::desktop
