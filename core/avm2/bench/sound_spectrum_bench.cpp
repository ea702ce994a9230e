// SoundMixer.computeSpectrum's work in spectrum mode (copy, two transforms,
// logarithms, the 2 KiB written) against the two bare kiss_fftr runs on the
// same history, in the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include <kiss_fftr.h>

#include "core/avm2/globals/flash/media/sound_spectrum.hpp"

namespace {

using namespace vindle;
namespace media = vindle::avm2::globals::flash::media;

const SampleHistory& history() {
    // Built once and shared by both cases: a 440 Hz sine on the left and a 1250 Hz one on the
    // right, at 44,100 samples a second.
    static const SampleHistory h = [] {
        SampleHistory s{};
        for (size_t n = 0; n < s.size(); ++n) {
            const double t = double(n) / 44100.0;
            s[n] = {static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440 * t)),
                    static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 1250 * t))};
        }
        return s;
    }();
    return h;
}

void spectrum_ours(benchmark::State& state) {
    const SampleHistory& h = history();
    for (auto _ : state) {
        auto out = media::spectrum_bytes(h, true, 0, false);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(spectrum_ours);

void spectrum_anchor(benchmark::State& state) {
    const SampleHistory& h = history();
    kiss_fftr_cfg cfg = kiss_fftr_alloc(2048, 0, nullptr, nullptr);
    // Only the first 512 samples are filled below, and the zeros after them pad the input to the
    // transform's 2,048 points.
    std::vector<kiss_fft_scalar> left(2048, 0), right(2048, 0);
    // A real transform of 2,048 points gives 2048 / 2 + 1 = 1025 bins, so a change of the length
    // must change this too.
    std::vector<kiss_fft_cpx> bins(1025);
    for (size_t i = 0; i < 512; ++i) {
        left[i] = h[i][0];
        right[i] = h[i][1];
    }
    for (auto _ : state) {
        // The transform leaves its input as it was, so every iteration works on the same samples.
        // Both channels write to the same bins.
        kiss_fftr(cfg, left.data(), bins.data());
        benchmark::DoNotOptimize(bins.data());
        kiss_fftr(cfg, right.data(), bins.data());
        benchmark::DoNotOptimize(bins.data());
    }
    kiss_fftr_free(cfg);
}
BENCHMARK(spectrum_anchor);

}  // namespace
