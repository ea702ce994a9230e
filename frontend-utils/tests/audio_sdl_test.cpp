// The device audio backend on SDL2: the dummy driver for the device's format,
// play and pause, the removal watch, and the device released while quiet; the disk driver for what reaches
// the device, held against vindle-run --audio of the same movie (aligned by cross-correlation in numpy, then
// compared sample for sample).

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <SDL2/SDL.h>
#include <unistd.h>

#include <spdlog/sinks/ringbuffer_sink.h>

#include "base/log.hpp"
#include "base/task.hpp"
#include "core/backend/navigator.hpp"
#include "core/loader/root_movie.hpp"
#include "core/player.hpp"
#include "core/player_builder.hpp"
#include "frontend-utils/backends/audio.hpp"
#include "render/backend/null.hpp"
#include "tests/tools/swf_builder.hpp"

namespace {

using namespace vindle;
using namespace vindle::frontend_utils;
namespace ao = vindle::frontend_utils::audio_output;
namespace fs = std::filesystem;

// Collects what the audio backend logs while the object lives, by adding a sink to that backend's
// named logger. It has to exist before the calls whose messages a test wants to see. The ring
// keeps the last 64 lines, and older ones drop out.
class AudioSdlAudioLog {
public:
    AudioSdlAudioLog() : log_(logger("vindle_frontend_utils::backends::audio")) {
        sink_ = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
        // Level, a space, then the message, with no time stamp, so tests can compare whole lines
        // such as "error Unable to create audio device: ...".
        sink_->set_pattern("%l %v");
        log_->sinks().push_back(sink_);
    }
    // The logger outlives this object through its own shared pointer, so the sink must be taken
    // out again or it would go on collecting during later tests.
    ~AudioSdlAudioLog() { std::erase(log_->sinks(), sink_); }
    // The lines without their line ends.
    std::vector<std::string> lines() {
        auto out = sink_->last_formatted();
        for (auto& l : out) {
            while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
        }
        return out;
    }

private:
    std::shared_ptr<spdlog::logger> log_;
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

// SDL reads its audio variables when its audio subsystem starts.
void sdl_env(const char* driver, const char* format = nullptr, const char* rate = nullptr,
             const char* channels = nullptr) {
    // Must run before the backend is created, since a driver that has already started does not
    // look again.
    setenv("SDL_AUDIODRIVER", driver, 1);
    const std::pair<const char*, const char*> vars[] = {
        {"SDL_AUDIO_FORMAT", format}, {"SDL_AUDIO_FREQUENCY", rate}, {"SDL_AUDIO_CHANNELS", channels}};
    for (const auto& [name, value] : vars) {
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            // A null argument removes the variable, so a format, rate or channel count set by an
            // earlier test does not carry over into this one.
            unsetenv(name);
        }
    }
}

fs::path scratch(const std::string& name) {
    // The process id keeps test programs running at the same time apart. Removing the folder first
    // clears what an earlier process with the same id may have left.
    fs::path p = fs::temp_directory_path() / ("vindle-audio-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

// A second of a stereo sound at a level of 1000, started.
std::optional<SoundInstanceHandle> start_second(DeviceAudioBackend& b) {
    // Static because the sound refers to these samples through a span, and they must stay valid
    // after this function returns. At two bytes each, the 44100 values make a span of 88200 bytes.
    static const std::vector<int16_t> pcm(44100, 1000);
    swf::Sound s;
    s.format = swf::SoundFormat{swf::AudioCompression::Uncompressed, 44100, true, false};
    s.num_samples = static_cast<uint32_t>(pcm.size());
    s.data = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(pcm.data()), pcm.size() * 2);
    auto h = b.register_sound(s);
    if (!h) return std::nullopt;
    auto i = b.start_sound(*h, swf::SoundInfo{});
    if (!i) return std::nullopt;
    return *i;
}

// The threads of this process (an open SDL device runs one of its own).
int threads() {
    // Linux lists each thread of the process as one entry in this folder, so the distance between
    // the iterators is the thread count.
    return static_cast<int>(
        std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
}

// Follows one sound on the dummy driver from creation through playing and pausing. The position
// serves as the evidence, because it moves only when the device asks the mixer for samples.
TEST(DeviceAudioSdl, DummyDriverOpensTheProposedFormatAndPulls) {
    sdl_env("dummy");
    AudioSdlAudioLog log;
    auto backend = DeviceAudioBackend::create(std::nullopt);
    ASSERT_TRUE(backend) << backend.error().to_string();
    auto& b = **backend;
    EXPECT_EQ(b.config(), (ao::StreamConfig{2, 44100, ao::SampleFormat::F32}));
    // Creating the backend settles the format but does not hold a device open; starting a sound
    // does that.
    EXPECT_FALSE(b.is_device_open());

    // The device pulls the mixer: a long sound's position moves.
    std::vector<int16_t> pcm(44100, 1000);
    swf::Sound s;
    s.format = swf::SoundFormat{swf::AudioCompression::Uncompressed, 44100, true, false};
    s.num_samples = static_cast<uint32_t>(pcm.size());
    s.data = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(pcm.data()), pcm.size() * 2);
    auto h = b.register_sound(s);
    ASSERT_TRUE(h);
    auto i = b.start_sound(*h, swf::SoundInfo{});
    ASSERT_TRUE(i);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polls with a 5 s deadline instead of sleeping for a fixed time, so a quick machine goes on
    // at once and a stalled device fails the check below rather than hanging the test.
    while (b.get_sound_position(*i).value_or(0.0) == 0.0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GT(b.get_sound_position(*i).value_or(0.0), 0.0);

    // Paused, the device stops pulling and the sound keeps its place.
    b.pause();
    // Pausing twice, like playing twice further down, checks that a repeated call changes nothing.
    b.pause();
    EXPECT_FALSE(b.is_stream_playing());
    // Gives a callback that was already running time to finish before the position is sampled.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The fallbacks differ, -1.0 here and -2.0 below, so a sound that has vanished cannot pass as
    // one that kept its place.
    const double held = b.get_sound_position(*i).value_or(-1.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(b.get_sound_position(*i).value_or(-2.0), held);
    b.play();
    b.play();
    EXPECT_TRUE(b.is_stream_playing());
    EXPECT_TRUE(log.lines().empty());
}

// The environment makes the dummy driver report a chosen format. The backend must either adopt it
// exactly or refuse it with the text given in the case.
TEST(DeviceAudioSdl, TheDriversFormatChoosesTheCallback) {
    struct Case {
        const char* env_format;
        const char* rate;
        const char* channels;
        std::optional<ao::StreamConfig> config;
        const char* error;
    };
    // In each row exactly one of config and error is given. An empty config means that creation
    // must fail.
    const Case cases[] = {
        {"S16", "22050", "1", ao::StreamConfig{1, 22050, ao::SampleFormat::I16}, nullptr},
        {"U16", "48000", "2", ao::StreamConfig{2, 48000, ao::SampleFormat::U16}, nullptr},
        {"F32", "44100", "6", ao::StreamConfig{6, 44100, ao::SampleFormat::F32}, nullptr},
        {"S32", "44100", "2", std::nullopt, "Unsupported sample format S32LSB"},
        {"U8", "8000", "1", std::nullopt, "Unsupported sample format U8"},
        {"S16MSB", "44100", "2", std::nullopt, "Unsupported sample format S16MSB"},
    };
    for (const auto& c : cases) {
        // The backend of the previous round was destroyed at the end of the loop body, so SDL's
        // audio starts anew here and reads the new variables.
        sdl_env("dummy", c.env_format, c.rate, c.channels);
        auto backend = DeviceAudioBackend::create(std::nullopt);
        if (c.config) {
            ASSERT_TRUE(backend) << c.env_format << ": " << backend.error().to_string();
            EXPECT_EQ((*backend)->config(), *c.config) << c.env_format;
            // Starting a sound goes beyond the reported config: it makes the backend open the
            // device in that format.
            EXPECT_TRUE(start_second(**backend)) << c.env_format;
            EXPECT_TRUE((*backend)->is_stream_playing());
        } else {
            ASSERT_FALSE(backend) << c.env_format;
            EXPECT_EQ(backend.error().to_string(), c.error);
        }
    }
}

TEST(DeviceAudioSdl, NoDriverMeansNoDevice) {
    sdl_env("no-such-driver");
    AudioSdlAudioLog log;
    auto audio = open_device_audio(std::nullopt);
    // Failure to open a device is not passed to the caller: the null backend takes its place, and
    // a single logged line is the only trace.
    EXPECT_NE(dynamic_cast<NullAudioBackend*>(audio.get()), nullptr);
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"error Unable to create audio device: No audio devices available"});
}

// Tells every opened device that it went away (SDL numbers them from 1).
void announce_removals() {
    // The test does not know which number SDL gave the device, so it announces a range wide enough
    // to include it.
    for (Uint32 id = 1; id <= 32; ++id) {
        SDL_Event e{};
        e.type = SDL_AUDIODEVICEREMOVED;
        e.adevice.which = id;
        e.adevice.iscapture = 0;
        // SDL runs event watches inside SDL_PushEvent, so the effects can be checked right after
        // this function without an event loop.
        SDL_PushEvent(&e);
    }
}

// A stream that fell back to the default device must survive removal events, while one opened on a
// device by name must stop. Both halves use the same dummy device, so only the way it was chosen
// differs.
TEST(DeviceAudioSdl, RemovalStopsAStreamOnANamedDeviceOnly) {
    sdl_env("dummy");
    // The dummy driver's one device by its name.
    auto named_output = ao::sdl_audio_output();
    auto list = named_output->devices();
    ASSERT_TRUE(list && !list->empty());
    const auto name = named_output->device_name(list->front());
    ASSERT_TRUE(name);

    AudioSdlAudioLog log;
    // No device has this name, so the backend uses the default one, and creation still succeeds.
    auto on_default = DeviceAudioBackend::create("no such device");
    ASSERT_TRUE(on_default);
    ASSERT_TRUE(start_second(**on_default));
    announce_removals();
    EXPECT_TRUE((*on_default)->is_stream_playing());
    EXPECT_TRUE(log.lines().empty());
    // Resets the unique_ptr inside the expected, which destroys the first backend so that it takes
    // no part in the second half.
    on_default->reset();

    auto named = DeviceAudioBackend::create(*name, named_output);
    ASSERT_TRUE(named);
    ASSERT_TRUE(start_second(**named));
    EXPECT_TRUE((*named)->is_stream_playing());
    announce_removals();
    // The second round finds the stream already stopped; the log check below expects one message,
    // not two.
    announce_removals();
    EXPECT_FALSE((*named)->is_stream_playing());
    EXPECT_EQ(log.lines(), std::vector<std::string>{"error Audio stream error: The audio device is no longer "
                                                    "available (it may have been unplugged)"});
    (*named)->play();
    // Once its device has gone, a stream stays stopped even when asked to play.
    EXPECT_FALSE((*named)->is_stream_playing());
}

// Counts threads to show that the device is really closed, not merely paused. The release times
// are passed in as arguments, so the test steps past the quiet period without waiting for it.
TEST(DeviceAudioSdl, TheDevicesThreadRunsOnlyWhileSoundCanComeOut) {
    sdl_env("dummy");
    AudioSdlAudioLog log;
    auto backend = DeviceAudioBackend::create(std::nullopt);
    ASSERT_TRUE(backend) << backend.error().to_string();
    auto& b = **backend;
    // The baseline is taken with the backend already created but no device open, so whatever
    // threads exist by then are not counted as the device's.
    const int quiet = threads();

    auto i = start_second(b);
    ASSERT_TRUE(i);
    EXPECT_EQ(threads(), quiet + 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (b.get_sound_position(*i).value_or(0.0) == 0.0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GT(b.get_sound_position(*i).value_or(0.0), 0.0);

    b.stop_sound(*i);
    const auto t0 = std::chrono::steady_clock::now();
    // Called at the moment the sound stops, it returns the time at which to ask again and leaves
    // the device open, as the unchanged thread count shows.
    EXPECT_EQ(b.release_when_quiet(t0), t0 + QUIET_RELEASE);
    EXPECT_EQ(threads(), quiet + 1);
    // Once the quiet period is over, the device is closed and there is no further time to wait
    // for, hence the empty result.
    EXPECT_EQ(b.release_when_quiet(t0 + QUIET_RELEASE), std::nullopt);
    EXPECT_FALSE(b.is_device_open());
    EXPECT_EQ(threads(), quiet);

    // Opened again, it pulls again.
    auto j = start_second(b);
    ASSERT_TRUE(j);
    EXPECT_TRUE(b.is_stream_playing());
    const auto again = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (b.get_sound_position(*j).value_or(0.0) == 0.0 && std::chrono::steady_clock::now() < again)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GT(b.get_sound_position(*j).value_or(0.0), 0.0);
    EXPECT_TRUE(log.lines().empty());
}

// --- the disk driver against vindle-run --audio ---

// One second of a 22,050 Hz mono 16-bit event sound: a rising chirp with a
// little noise, so that its cross-correlation has one clear peak.
tests::Bytes chirp_movie() {
    constexpr uint32_t n = 22050;
    tests::SwfBuilder sound;
    sound.u16(1).u8(0x3A);  // uncompressed little-endian, 22 kHz, 16-bit, mono
    sound.u32(n);
    // A fixed seed gives the same noise, and so the same movie, on each run. The multiplication
    // below wraps, which is well defined for unsigned numbers.
    uint32_t noise = 12345;
    for (uint32_t k = 0; k < n; ++k) {
        const double t = static_cast<double>(k) / 22050.0;
        noise = noise * 1664525u + 1013904223u;
        // The phase (200 + 1500t)t sweeps the frequency from 200 Hz to 3200 Hz over the second.
        // The shift leaves 12 bits of noise, 0 to 4095, which become -2048 to 2047, so the sum
        // stays within about 14048 and fits 16 bits.
        const double v = 12000.0 * std::sin(2 * M_PI * (200.0 + 1500.0 * t) * t) +
                         static_cast<double>(static_cast<int32_t>(noise >> 20) - 2048);
        sound.i16(static_cast<int16_t>(std::lround(v)));
    }
    tests::SwfBuilder start;
    // This 1 is the id written at the head of the sound, and the two must match. The defining tag
    // also has to come before the one that starts it.
    start.u16(1).u8(0);
    return tests::swf_file(8, tests::concat({tests::tag(14, sound.take()), tests::tag(15, start.take()),
                                             tests::show_frame(), tests::end_tag()}));
}

// Plays the movie's first frame through the device backend and lets the
// device run for `seconds`.
void play_on_device(const fs::path& swf, double seconds, ao::SampleFormat want) {
    auto audio = open_device_audio(std::nullopt);
    auto* device = dynamic_cast<DeviceAudioBackend*>(audio.get());
    ASSERT_NE(device, nullptr);
    // Checks that the driver accepted the requested format, since the capture is later read as
    // exactly that. The ASSERT macros are also why this helper returns void.
    ASSERT_EQ(device->config(), (ao::StreamConfig{2, 44100, want}));

    auto executor = std::make_shared<LocalExecutor>();
    PlayerBuilder builder;
    // No picture is needed, so the renderer is a null one. The navigator is rooted in the movie's
    // folder, which is why the load below passes only the file name.
    builder.with_renderer(std::make_unique<render::NullRenderer>(render::ViewportDimensions{550, 400, 1.0}))
        .with_audio(std::move(audio))
        .with_navigator(std::make_unique<NullNavigatorBackend>(swf.parent_path(), NullSpawner(executor)))
        .with_autoplay(true);
    SharedPlayerRef player = builder.build();
    // The outer optional tells a load that never finished from one that finished with an error;
    // both fail the assertion below.
    std::optional<std::expected<void, loader::Error>> result;
    // The lambda captures nothing and takes its arguments as parameters, because a coroutine's
    // frame keeps parameters but not the captures of its lambda. `out` refers to a local that
    // outlives the run.
    auto run = [](SharedPlayerRef p, std::string url,
                  std::optional<std::expected<void, loader::Error>>& out) -> Task<void> {
        out = co_await load_root_movie(std::move(p), Request::get(std::move(url)), {}, nullptr);
    };
    executor->spawn(run(player, swf.filename().string(), result));
    while (executor->run_until_idle() > 0) {
    }
    ASSERT_TRUE(result && *result);
    {
        // The lock ends with this block, before the sleep. The single tick of 1000 / 24, about
        // 41.7 ms, advances the movie by one frame.
        auto p = player->lock();
        p->tick(1000.0 / 24.0);
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // Dropping the player closes the stream, and SDL its file.
}

std::string python() { return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

// Mixes one movie twice, once by vindle-run into a WAV file and once through SDL's disk driver in
// each sample format, and lets a Python script align and compare them. The script is needed
// because the capture does not start at a known point of the sound.
TEST(DeviceAudioSdl, DiskDriverCapturesWhatVindleRunMixes) {
#ifndef VINDLE_RUN
    GTEST_SKIP() << "vindle-run is not part of this build";
#else
    const fs::path dir = scratch("disk");
    const fs::path swf = dir / "chirp.swf";
    {
        const auto bytes = chirp_movie();
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before vindle-run opens it.
        std::ofstream(swf, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // 36 frames at 24 fps: the second of sound and half a second of silence.
    const std::string run = std::string(VINDLE_RUN) + " " + swf.string() + " --frames 36 --audio " +
                            (dir / "ref.wav").string() + " --trace /dev/null";
    ASSERT_EQ(std::system(run.c_str()), 0);

    // The name does double duty, as the word SDL reads from the environment and as the argument
    // telling the script how to decode the capture.
    const struct {
        const char* name;
        ao::SampleFormat format;
    } formats[] = {
        {"S16", ao::SampleFormat::I16}, {"U16", ao::SampleFormat::U16}, {"F32", ao::SampleFormat::F32}};
    for (const auto& f : formats) {
        const fs::path raw = dir / (std::string("capture-") + f.name + ".raw");
        sdl_env("disk", f.name, "44100", "2");
        // Tells the disk driver where to write, so it has to be set before the backend is created.
        // Each format gets its own file.
        setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
        // Two seconds leave room for the one-second sound and the silence around it. The player is
        // gone when this returns, so the capture is closed before the script reads it.
        play_on_device(swf, 2.0, f.format);
        const std::string check = python() + " " + VINDLE_FRONTEND_UTILS_TESTS + "/align_audio.py " +
                                  (dir / "ref.wav").string() + " " + raw.string() + " " + f.name + " > " +
                                  (dir / "check.txt").string() + " 2>&1";
        const int status = std::system(check.c_str());
        std::ifstream in(dir / "check.txt");
        // The extra parentheses keep this from being parsed as a function declaration. The whole
        // output is kept so that a failure can show what the script said.
        const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(status, 0) << f.name << ": " << said;
        // A zero exit status is not enough; the script must also have printed its verdict.
        EXPECT_NE(said.find("equal"), std::string::npos) << said;
        std::printf("%s: %s", f.name, said.c_str());
    }
    // sdl_env does not touch this variable, so it is cleared here to keep later tests from
    // inheriting the path.
    unsetenv("SDL_DISKAUDIOFILE");
    // A failed comparison still gets here, but a failed assertion on vindle-run returns earlier
    // and leaves the folder in place.
    fs::remove_all(dir);
#endif
}

}  // namespace
