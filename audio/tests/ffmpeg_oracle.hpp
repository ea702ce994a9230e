#pragma once
// Test helpers that let ffmpeg make and decode real sound files: a scratch
// folder, a command runner and small readers for FLV audio tags and raw s16.
#include <unistd.h>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace vindle::audio::testing {

inline bool have_ffmpeg() {
    static const bool have = std::system("ffmpeg -hide_banner -version >/dev/null 2>&1") == 0;
    return have;
}

inline std::filesystem::path scratch_dir(const std::string& name) {
    auto dir =
        std::filesystem::temp_directory_path() / ("vindle-audio-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::create_directories(dir);
    return dir;
}

inline bool run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

inline std::vector<uint8_t> read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<int16_t> read_s16(const std::filesystem::path& p) {
    auto b = read_file(p);
    std::vector<int16_t> out(b.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<int16_t>(b[2 * i] | (b[2 * i + 1] << 8));
    return out;
}

// The audio tag bodies of an FLV file, in order.
inline std::vector<std::vector<uint8_t>> flv_audio_bodies(const std::vector<uint8_t>& f) {
    std::vector<std::vector<uint8_t>> out;
    if (f.size() < 13) return out;
    size_t pos = (size_t{f[5]} << 24 | size_t{f[6]} << 16 | size_t{f[7]} << 8 | f[8]) + 4;
    while (pos + 11 <= f.size()) {
        const uint8_t type = f[pos] & 0x1f;
        const size_t size = size_t{f[pos + 1]} << 16 | size_t{f[pos + 2]} << 8 | f[pos + 3];
        if (pos + 11 + size > f.size()) break;
        if (type == 8)
            out.emplace_back(f.begin() + static_cast<long>(pos + 11),
                             f.begin() + static_cast<long>(pos + 11 + size));
        pos += 11 + size + 4;
    }
    return out;
}

// Signal-to-noise ratio of `ours` against `ref` in dB after the best alignment
// within +-max_lag samples (cross-correlation), over the overlap.
// With `fixed_lag`, that alignment is used as it is (a periodic channel
// aligns as well one period off: take the lag of a channel that does not).
inline double aligned_snr(const std::vector<double>& ref, const std::vector<double>& ours, int max_lag,
                          int* lag_out = nullptr, std::optional<int> fixed_lag = std::nullopt) {
    int best_lag = fixed_lag.value_or(0);
    double best = -1e300;
    for (int lag = -max_lag; !fixed_lag && lag <= max_lag; ++lag) {
        double s = 0;
        for (size_t i = 0; i < ref.size(); i += 3) {
            const long j = static_cast<long>(i) + lag;
            if (j < 0 || j >= static_cast<long>(ours.size())) continue;
            s += ref[i] * ours[static_cast<size_t>(j)];
        }
        if (s > best) {
            best = s;
            best_lag = lag;
        }
    }
    if (lag_out) *lag_out = best_lag;
    double sig = 0, noise = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
        const long j = static_cast<long>(i) + best_lag;
        if (j < 0 || j >= static_cast<long>(ours.size())) continue;
        sig += ref[i] * ref[i];
        const double d = ref[i] - ours[static_cast<size_t>(j)];
        noise += d * d;
    }
    if (noise == 0) return 200.0;
    return 10.0 * std::log10(sig / noise);
}

}  // namespace vindle::audio::testing
