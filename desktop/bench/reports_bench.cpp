// The log tail a problem report carries, against zlib on the same bytes in the
// same run, on a 4 MiB log file:
//
//   LogTailPayload_ours / LogTailPayload_anchor   (goal <= 1.3)
//
// ours: `send::log_tail` of the file (read, last 2000 lines, gzip level 6),
// then `payload` of a report carrying it (inflate, cut, path cutting).
// anchor: the file read whole, deflated at level 6 as gzip and inflated again.

#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "desktop/reports/reportnow.hpp"

namespace vindle::reports {
namespace {

const std::filesystem::path& log_file() {
    static const std::filesystem::path path = [] {
        auto p =
            std::filesystem::temp_directory_path() / fmt::format("vindle-reports-bench-{}.log", ::getpid());
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        size_t written = 0;
        for (uint64_t i = 0; written < (4u << 20); ++i) {
            const std::string line = fmt::format(
                "2026-12-19T10:{:02}:{:02}.{:06}Z  info vindle_core::player: frame {} drawn in {} us from "
                "/home/ann/games/movie-{}.swf\n",
                i / 60 % 60, i % 60, i * 7919 % 1000000, i, i * 37 % 16000, i % 13);
            out << line;
            written += line.size();
        }
        return p;
    }();
    return path;
}

std::string read_whole(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void LogTailPayload_ours(benchmark::State& state) {
    const auto& path = log_file();
    Report report = Report::make("bcst", "3.5.0", std::string(40, 'a'), std::chrono::system_clock::now());
    for (auto _ : state) {
        ReportExtras extras;
        extras.log_tail = send::log_tail(path);
        auto p = reportnow::payload(report, extras, "0123456789abcdef0123456789abcdef");
        benchmark::DoNotOptimize(p.crash_desc.data());
    }
}

void LogTailPayload_anchor(benchmark::State& state) {
    const auto& path = log_file();
    for (auto _ : state) {
        const std::string bytes = read_whole(path);
        z_stream z{};
        deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
        std::string packed(deflateBound(&z, bytes.size()), '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        z.avail_in = static_cast<uInt>(bytes.size());
        z.next_out = reinterpret_cast<Bytef*>(packed.data());
        z.avail_out = static_cast<uInt>(packed.size());
        deflate(&z, Z_FINISH);
        packed.resize(packed.size() - z.avail_out);
        deflateEnd(&z);
        z_stream u{};
        inflateInit2(&u, 15 + 16);
        std::string out(bytes.size(), '\0');
        u.next_in = reinterpret_cast<Bytef*>(packed.data());
        u.avail_in = static_cast<uInt>(packed.size());
        u.next_out = reinterpret_cast<Bytef*>(out.data());
        u.avail_out = static_cast<uInt>(out.size());
        inflate(&u, Z_FINISH);
        inflateEnd(&u);
        benchmark::DoNotOptimize(out.data());
    }
}

BENCHMARK(LogTailPayload_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(LogTailPayload_anchor)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vindle::reports
