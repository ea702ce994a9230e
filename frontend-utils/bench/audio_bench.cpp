// The device's data callback against the mixer alone: thirty-two looping
// instances of a 22,050 Hz stereo sound resampled to 44,100 Hz, pulled in
// 10 ms device buffers (441 frames), one second of output per iteration.
//
//   Callback{S16,U16,F32}_ours    the stream's data callback of that format, called
//                                 as the device calls it (through the callback object)
//   Callback{S16,U16,F32}_anchor  AudioMixerProxy::mix alone into a buffer of the
//                                 mixer's own type (16-bit signed for U16)   (goal <= 1.1)

#include <cmath>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/audio/mixer.hpp"
#include "frontend-utils/backends/audio.hpp"

namespace vindle::frontend_utils {
namespace {

namespace ao = audio_output;

constexpr int INSTANCES = 32;
constexpr uint32_t SOURCE_RATE = 22050;
constexpr uint32_t OUTPUT_RATE = 44100;
constexpr size_t BUFFER_FRAMES = OUTPUT_RATE / 100;  // 10 ms
constexpr size_t BUFFERS = 100;                      // one second
// Four seconds of sound: 88,200 frames, or 176,400 samples over both channels.
constexpr size_t SOURCE_FRAMES = SOURCE_RATE * 4;

// Built on the first call and kept until the process ends, which matters because the sound made in
// `fill` only points at these samples.
const std::vector<int16_t>& source() {
    static const std::vector<int16_t> s = [] {
        std::vector<int16_t> v(SOURCE_FRAMES * 2);
        for (size_t i = 0; i < SOURCE_FRAMES; ++i) {
            const double t = static_cast<double>(i) / SOURCE_RATE;
            // All 32 instances start together and so peak together: 32 * 800 = 25,600, which still
            // fits a signed 16-bit sample at full volume.
            v[2 * i] = static_cast<int16_t>(std::lround(800.0 * std::sin(2 * M_PI * 440.0 * t)));
            v[2 * i + 1] = static_cast<int16_t>(std::lround(800.0 * std::sin(2 * M_PI * 660.0 * t)));
        }
        return v;
    }();
    return s;
}

// A mixer with the 32 instances playing.
bool fill(AudioMixer& mixer, benchmark::State& state) {
    const auto& src = source();
    swf::Sound sound;
    sound.id = 1;
    sound.format =
        swf::SoundFormat{swf::AudioCompression::Uncompressed, static_cast<uint16_t>(SOURCE_RATE), true, true};
    // Counted in frames, whereas the span below counts bytes: 176,400 samples of 2 bytes are
    // 352,800.
    sound.num_samples = static_cast<uint32_t>(SOURCE_FRAMES);
    sound.data = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(src.data()), src.size() * 2);
    auto handle = mixer.register_sound(sound);
    if (!handle) {
        state.SkipWithError("register_sound failed");
        return false;
    }
    swf::SoundInfo info;
    // Enough that no instance ends during a run: 65,535 rounds of 4 seconds are about 72 hours of
    // sound, and an iteration uses up one second.
    info.num_loops = 65535;
    for (int i = 0; i < INSTANCES; ++i) {
        if (!mixer.start_sound(*handle, info)) {
            // The skip only marks the run as failed, so false tells the caller to return before
            // its timing loop.
            state.SkipWithError("start_sound failed");
            return false;
        }
    }
    return true;
}

template <class Sample>
void callback_ours(benchmark::State& state, ao::SampleFormat format) {
    AudioMixer mixer(2, OUTPUT_RATE);
    if (!fill(mixer, state)) return;
    // Made once, ahead of the loop, so that building the callback isn't timed.
    const ao::DataCallback callback = device_data_callback(format, mixer.proxy());
    std::vector<Sample> out(BUFFER_FRAMES * 2);
    for (auto _ : state) {
        for (size_t b = 0; b < BUFFERS; ++b) {
            // The length is in samples, not frames: 441 stereo frames are 882.
            callback(out.data(), out.size());
            // Keeps the compiler from treating the mixed buffer as unused and dropping work.
            benchmark::DoNotOptimize(out.data());
        }
    }
    // An item is one frame, 100 * 441 = 44,100 per iteration, so the item rate divided by 44,100
    // says how many times faster than real time it runs.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * BUFFERS * BUFFER_FRAMES));
}

template <class Sample>
void callback_anchor(benchmark::State& state) {
    // A fresh mixer, filled in the same way, lets both sides of a pair start from the same playing
    // state.
    AudioMixer mixer(2, OUTPUT_RATE);
    if (!fill(mixer, state)) return;
    auto proxy = mixer.proxy();
    std::vector<Sample> out(BUFFER_FRAMES * 2);
    for (auto _ : state) {
        for (size_t b = 0; b < BUFFERS; ++b) {
            proxy->mix(std::span<Sample>(out));
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * BUFFERS * BUFFER_FRAMES));
}

void CallbackS16_ours(benchmark::State& state) { callback_ours<int16_t>(state, ao::SampleFormat::I16); }
void CallbackS16_anchor(benchmark::State& state) { callback_anchor<int16_t>(state); }
void CallbackU16_ours(benchmark::State& state) { callback_ours<uint16_t>(state, ao::SampleFormat::U16); }
void CallbackU16_anchor(benchmark::State& state) { callback_anchor<int16_t>(state); }
void CallbackF32_ours(benchmark::State& state) { callback_ours<float>(state, ao::SampleFormat::F32); }
void CallbackF32_anchor(benchmark::State& state) { callback_anchor<float>(state); }

// As an iteration is one second of sound, a result of 10 ms means 1% of real time.
BENCHMARK(CallbackS16_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(CallbackS16_anchor)->Unit(benchmark::kMillisecond);
BENCHMARK(CallbackU16_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(CallbackU16_anchor)->Unit(benchmark::kMillisecond);
BENCHMARK(CallbackF32_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(CallbackF32_anchor)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vindle::frontend_utils
