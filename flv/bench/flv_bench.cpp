// Scanning every tag of an FLV file (ours: read the file and parse each tag in
// process) against ffprobe listing the packets of the same file (anchor).
// Both are timed as wall time; the file is a 60-second 640x480 Sorenson H.263
// stream with ADPCM sound, made by ffmpeg on first run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "flv/tag.hpp"

namespace {

const std::string& bench_file() {
    static const std::string path = [] {
        std::string p = (std::filesystem::temp_directory_path() / "vindle-flv-bench.flv").string();
        if (!std::filesystem::exists(p)) {
            std::string cmd =
                "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=640x480:rate=25:duration=60 "
                "-f lavfi -i sine=sample_rate=22050:duration=60 -c:v flv1 -c:a adpcm_swf -f flv " +
                p;
            if (std::system(cmd.c_str()) != 0) std::abort();
        }
        return p;
    }();
    return path;
}

void BM_scan_file_ours(benchmark::State& state) {
    const auto& path = bench_file();
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        vindle::flv::Cursor c(bytes);
        auto h = vindle::flv::Header::parse(c);
        c.pos = h->data_offset;
        size_t tags = 0;
        while (auto t = vindle::flv::Tag::parse(c)) ++tags;
        benchmark::DoNotOptimize(tags);
        state.SetBytesProcessed(state.bytes_processed() + int64_t(bytes.size()));
    }
}
BENCHMARK(BM_scan_file_ours)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_scan_file_anchor(benchmark::State& state) {
    std::string cmd = "ffprobe -v error -show_packets " + bench_file() + " > /dev/null";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("ffprobe failed");
    }
}
BENCHMARK(BM_scan_file_anchor)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
