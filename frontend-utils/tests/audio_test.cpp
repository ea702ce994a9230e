// The device audio backend over a scripted output layer: the choice of device,
// the construction errors, play and pause, removal of a named device, the
// device released while nothing sounds, and the three data callbacks against
// the mixer's own output.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <spdlog/sinks/ringbuffer_sink.h>

#include "base/log.hpp"
#include "core/audio/mixer.hpp"
#include "frontend-utils/backends/audio.hpp"

namespace {

using namespace vindle;
using namespace vindle::frontend_utils;
namespace ao = vindle::frontend_utils::audio_output;

// Captures what the backend logs by hooking an extra sink onto its named logger for the lifetime
// of the object. It must exist before the action whose lines are wanted, since nothing logged
// earlier is kept.
class AudioLog {
public:
    AudioLog() : log_(logger("vindle_frontend_utils::backends::audio")) {
        sink_ = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
        // Level and message only, without time or logger name, so a line can be compared whole, as
        // in "error Audio stream error: buffer underrun".
        sink_->set_pattern("%l %v");
        log_->sinks().push_back(sink_);
    }
    // Removes this sink by pointer and leaves the logger's other sinks in place. Tests that build
    // an AudioLog in a loop would otherwise pile up sinks on the shared logger.
    ~AudioLog() { std::erase(log_->sinks(), sink_); }
    // The lines without their line ends.
    std::vector<std::string> lines() {
        // Reading does not empty the ring, so repeated calls give the lines since construction, up
        // to 64. A later size of 1 therefore means that nothing new was logged.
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

struct FakeDevice {
    std::optional<std::string> name;
    bool output = true;
};

// What the fake layer was asked and what its streams did.
struct Record {
    // Both this and config describe the latest successful build and survive the closing of its
    // stream, so they can be checked after the backend has released the device.
    std::optional<ao::Device> built_on;
    std::optional<ao::StreamConfig> config;
    // The counters run over all streams of one FakeOutput, including the one opened and closed
    // during construction. That is why later tests expect numbers such as 2 starts after a first
    // sound.
    int starts = 0;
    int stops = 0;
    int builds = 0;
    int closes = 0;
    bool closed = false;
};

// Stands in for a device stream: the base class decides when to call start_unit and stop_unit, and
// this class counts the calls or refuses them. No thread runs behind it, so a test plays the
// device's part by calling data itself.
class FakeStream final : public ao::OutputStream {
public:
    // In the initializer list the argument of data(std::move(data)) is the parameter, not the
    // member of the same name. The failure flags are copied here, so changing them on FakeOutput
    // later affects only streams built afterwards.
    FakeStream(ao::DataCallback data, ao::ErrorCallback error, std::shared_ptr<Record> record,
               bool start_fails, bool stop_fails)
        : OutputStream(std::move(error)),
          data(std::move(data)),
          record_(std::move(record)),
          start_fails_(start_fails),
          stop_fails_(stop_fails) {}
    // The record is held jointly with FakeOutput, so what is written here can still be read once
    // the stream is gone.
    ~FakeStream() override {
        record_->closed = true;
        ++record_->closes;
    }

    // Lets a test trigger the base class's handling of a lost device.
    void remove_device() { device_removed(); }

    ao::DataCallback data;

protected:
    std::expected<void, std::string> start_unit() override {
        // A refusal returns before the counter, so starts counts only the starts that succeeded;
        // stop_unit does the same for stops.
        if (start_fails_) return std::unexpected(std::string("unit refused to start"));
        ++record_->starts;
        return {};
    }
    std::expected<void, std::string> stop_unit() override {
        if (stop_fails_) return std::unexpected(std::string("unit refused to stop"));
        ++record_->stops;
        return {};
    }

private:
    std::shared_ptr<Record> record_;
    bool start_fails_;
    bool stop_fails_;
};

// The scripted output layer. Its fields are read at the time of each call, so a test can let
// construction succeed and make a later reopening fail by changing them in between.
class FakeOutput final : public ao::AudioOutput {
public:
    std::vector<FakeDevice> list;
    bool list_fails = false;
    bool has_default = true;
    std::optional<ao::OutputFormat> format = ao::OutputFormat{48000, 2, ao::SampleFormat::F32, "F32"};
    bool build_fails = false;
    bool start_fails = false;
    bool stop_fails = false;
    std::shared_ptr<Record> record = std::make_shared<Record>();
    // Not owned: the backend holds the stream, and this points at the latest one built. Follow it
    // only while the device is open, because it is not cleared when the stream is destroyed.
    FakeStream* stream = nullptr;

    std::expected<std::vector<ao::Device>, std::string> devices() override {
        if (list_fails) return std::unexpected(std::string("cannot list"));
        std::vector<ao::Device> out;
        // The index is the position in list, which supports_output and device_name use to look the
        // entry up again. The order of list is thus the order in which devices are offered.
        for (uint32_t i = 0; i < list.size(); ++i) out.push_back(ao::Device{false, i});
        return out;
    }
    // The default device has no entry in list and must be answered before list.at, which throws
    // when the index is out of range.
    bool supports_output(const ao::Device& d) override { return d.is_default || list.at(d.index).output; }
    std::optional<std::string> device_name(const ao::Device& d) override {
        if (d.is_default) return "Default";
        return list.at(d.index).name;
    }
    std::optional<ao::Device> default_output_device() override {
        if (!has_default) return std::nullopt;
        return ao::Device{true, 0};
    }
    std::optional<ao::OutputFormat> current_output_format(const ao::Device&) override { return format; }
    std::expected<std::unique_ptr<ao::OutputStream>, std::string> build_output_stream(
        const ao::Device& d, const ao::StreamConfig& c, ao::DataCallback data,
        ao::ErrorCallback error) override {
        // Comes before the record is touched, so a failed build leaves builds, built_on and config
        // as they were.
        if (build_fails) return std::unexpected(std::string("no output unit"));
        record->built_on = d;
        record->config = c;
        ++record->builds;
        auto s =
            std::make_unique<FakeStream>(std::move(data), std::move(error), record, start_fails, stop_fails);
        // Taken before ownership goes to the caller, as s is empty once it has been returned.
        stream = s.get();
        return s;
    }
};

struct ChoiceCase {
    const char* what;
    std::vector<FakeDevice> list;
    bool list_fails;
    std::optional<std::string> preferred;
    ao::Device expected;
};

TEST(DeviceAudio, ChoosesTheFirstOutputDeviceNamedExactlyElseTheDefault) {
    const std::vector<FakeDevice> three = {{"Speakers", true}, {"USB Headset", true}, {"usb headset", true}};
    // Expected values read as {is default, index}: "usb headset" matches the third entry exactly
    // and gives {false, 2}, while "speakers" matches none and gives {true, 0}. In the "Mic" case
    // entry 0 has the right name but no output, so entry 1 is taken.
    const ChoiceCase cases[] = {
        {"no preference", three, false, std::nullopt, {true, 0}},
        {"exact name", three, false, "USB Headset", {false, 1}},
        {"lower case is another name", three, false, "usb headset", {false, 2}},
        {"differs in case only", three, false, "speakers", {true, 0}},
        {"no such device", three, false, "Bluetooth", {true, 0}},
        {"list cannot be read", three, true, "Speakers", {true, 0}},
        {"input-only device skipped", {{"Mic", false}, {"Mic", true}}, false, "Mic", {false, 1}},
        {"nameless devices skipped", {{std::nullopt, true}, {"", true}}, false, "", {false, 1}},
        {"first of two equal names", {{"Twin", true}, {"Twin", true}}, false, "Twin", {false, 0}},
    };
    for (const auto& c : cases) {
        AudioLog log;
        auto out = std::make_shared<FakeOutput>();
        out->list = c.list;
        out->list_fails = c.list_fails;
        auto backend = DeviceAudioBackend::create(c.preferred, out);
        ASSERT_TRUE(backend) << c.what;
        // The stream is already closed by now; the record still tells which device it was built
        // on.
        EXPECT_EQ(out->record->built_on, c.expected) << c.what;
        // Falling back to the default is silent. The front() is evaluated only when the check
        // fails, that is, when there is at least one line.
        EXPECT_TRUE(log.lines().empty()) << c.what << ": " << log.lines().front();
    }
}

TEST(DeviceAudio, StreamAndMixerTakeTheDevicesFormat) {
    const ao::OutputFormat formats[] = {
        {48000, 2, ao::SampleFormat::F32, "F32"},
        {22050, 1, ao::SampleFormat::I16, "S16"},
        {96000, 6, ao::SampleFormat::U16, "U16"},
    };
    for (const auto& f : formats) {
        auto out = std::make_shared<FakeOutput>();
        out->format = f;
        auto backend = DeviceAudioBackend::create(std::nullopt, out);
        ASSERT_TRUE(backend) << f.format_name;
        // The two structs order their fields differently: the format is rate then channels, the
        // config channels then rate. {48000, 2, F32} becomes {2, 48000, F32}.
        const ao::StreamConfig want{f.channels, f.sample_rate, f.sample_format};
        EXPECT_EQ((*backend)->config(), want);
        EXPECT_EQ(out->record->config, want);
        EXPECT_EQ((*backend)->mixer().num_output_channels(), f.channels);
        EXPECT_EQ((*backend)->mixer().output_sample_rate(), f.sample_rate);
        // Started at construction, then released: nothing sounds yet.
        EXPECT_EQ(out->record->starts, 1);
        EXPECT_EQ(out->record->closes, 1);
        EXPECT_FALSE((*backend)->is_device_open());
        // is_playing tells the state the player asked for, not whether a stream exists, so it
        // holds although the device is closed.
        EXPECT_TRUE((*backend)->is_playing());
    }
}

TEST(DeviceAudio, ConstructionErrorsAndTheirTexts) {
    struct Case {
        const char* what;
        // The lambdas capture nothing and so convert to plain function pointers; each case is
        // applied to two fresh fakes below.
        void (*setup)(FakeOutput&);
        const char* text;
    };
    const Case cases[] = {
        {"no device", [](FakeOutput& o) { o.has_default = false; }, "No audio devices available"},
        {"no device, named one missing",
         [](FakeOutput& o) {
             o.has_default = false;
             o.list = {{"Other", true}};
         },
         "No audio devices available"},
        {"format unreadable", [](FakeOutput& o) { o.format.reset(); }, "Failed to get default output config"},
        {"no channels", [](FakeOutput& o) { o.format->channels = 0; }, "Failed to get default output config"},
        {"32-bit integers",
         [](FakeOutput& o) {
             o.format->sample_format = ao::SampleFormat::Other;
             o.format->format_name = "S32LSB";
         },
         "Unsupported sample format S32LSB"},
        {"stream not built", [](FakeOutput& o) { o.build_fails = true; }, "Failed to construct audio stream"},
        {"stream does not start", [](FakeOutput& o) { o.start_fails = true; },
         "Couldn't play the audio stream"},
    };
    for (const auto& c : cases) {
        auto out = std::make_shared<FakeOutput>();
        c.setup(*out);
        auto backend = DeviceAudioBackend::create(std::nullopt, out);
        ASSERT_FALSE(backend) << c.what;
        EXPECT_EQ(backend.error().to_string(), c.text) << c.what;
        // A stream that was built is closed again.
        if (out->stream != nullptr) {
            EXPECT_TRUE(out->record->closed) << c.what;
        }

        // The desktop's form: the error in the log, and a player without sound.
        AudioLog log;
        auto again = std::make_shared<FakeOutput>();
        c.setup(*again);
        auto audio = open_device_audio(std::nullopt, again);
        EXPECT_NE(dynamic_cast<NullAudioBackend*>(audio.get()), nullptr) << c.what;
        EXPECT_EQ(log.lines(),
                  std::vector<std::string>{std::string("error Unable to create audio device: ") + c.text})
            << c.what;
    }
    EXPECT_EQ(DeviceAudioError{}.to_string(), "No audio devices available");
}

// Starts a stereo 44.1 kHz sound of `frames` frames at a level of 1000.
SoundInstanceHandle start_tone(DeviceAudioBackend& b, uint32_t frames) {
    // Static, so the samples behind the span still exist after the function returns. Each call
    // refills it with two values per frame: 100 frames make 200 samples, or 400 bytes.
    static std::vector<int16_t> pcm;
    pcm.assign(size_t{frames} * 2, 1000);
    swf::Sound s;
    s.format = swf::SoundFormat{swf::AudioCompression::Uncompressed, 44100, true, true};
    s.num_samples = frames;
    s.data = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(pcm.data()), pcm.size() * 2);
    auto h = b.register_sound(s);
    // The EXPECT form is needed because gtest's ASSERT macros return without a value, which does
    // not compile in a function that returns a handle.
    EXPECT_TRUE(h);
    auto i = b.start_sound(*h, swf::SoundInfo{});
    EXPECT_TRUE(i);
    return i.value_or(SoundInstanceHandle{});
}

TEST(DeviceAudio, OpenDeviceAudioGivesTheDeviceBackend) {
    auto out = std::make_shared<FakeOutput>();
    auto audio = open_device_audio(std::nullopt, out);
    EXPECT_NE(dynamic_cast<DeviceAudioBackend*>(audio.get()), nullptr);
}

// The counts include construction: one start there and one when the tone reopens the device. The
// redundant play leaves it at 2, the two pauses make one stop, and the next pair of plays adds one
// start.
TEST(DeviceAudio, PlayAndPauseSwitchTheStreamOnlyWhenNeeded) {
    AudioLog log;
    auto out = std::make_shared<FakeOutput>();
    auto backend = std::move(*DeviceAudioBackend::create(std::nullopt, out));
    auto& r = *out->record;
    start_tone(*backend, 44100);  // opens the device again, playing
    ASSERT_TRUE(backend->is_device_open());
    backend->play();  // already playing
    EXPECT_EQ(r.starts, 2);
    backend->pause();
    backend->pause();
    EXPECT_EQ(r.stops, 1);
    EXPECT_FALSE(backend->is_stream_playing());
    EXPECT_FALSE(backend->is_playing());
    backend->play();
    backend->play();
    EXPECT_EQ(r.starts, 3);
    EXPECT_TRUE(backend->is_stream_playing());
    EXPECT_TRUE(log.lines().empty());
    // Dropping closes the stream.
    backend.reset();
    EXPECT_TRUE(r.closed);
}

TEST(DeviceAudio, RefusedPauseAndResumeAreLoggedAndChangeNothing) {
    AudioLog log;
    auto out = std::make_shared<FakeOutput>();
    // Set before construction, so both streams refuse to stop. The single line expected below
    // shows that the release during construction logs nothing and that only the pause is reported.
    out->stop_fails = true;
    auto backend = std::move(*DeviceAudioBackend::create(std::nullopt, out));
    start_tone(*backend, 44100);
    backend->pause();
    // A refused stop leaves the stream running, and the backend must go on reporting it as
    // playing.
    EXPECT_TRUE(backend->is_stream_playing());
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "error Audio stream error: couldn't pause the stream (unit refused to stop); the audio device "
              "may not "
              "support this");
}

TEST(DeviceAudio, RemovedDeviceStopsTheStreamAndLogsOneError) {
    AudioLog log;
    auto out = std::make_shared<FakeOutput>();
    out->list = {{"USB Headset", true}};
    auto backend = std::move(*DeviceAudioBackend::create("USB Headset", out));
    start_tone(*backend, 44100);
    ASSERT_TRUE(backend->is_stream_playing());
    out->stream->remove_device();
    out->stream->remove_device();  // a second report of the same removal
    EXPECT_FALSE(backend->is_stream_playing());
    // The removal stops the unit once; the second report finds the stream already stopped and adds
    // neither a stop nor a line.
    EXPECT_EQ(out->record->stops, 1);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"error Audio stream error: The audio device is no longer "
                                                    "available (it may have been unplugged)"});
    // The player goes on without sound: play does not reopen anything.
    backend->pause();
    backend->play();
    // One start at construction and one for the tone; the play after the removal adds none.
    EXPECT_EQ(out->record->starts, 2);
    EXPECT_FALSE(backend->is_stream_playing());
    EXPECT_EQ(log.lines().size(), 1u);
    // Released after the quiet spell, it is not opened again by a sound.
    const auto t0 = std::chrono::steady_clock::now();
    backend->stop_all_sounds();
    backend->release_when_quiet(t0);
    backend->release_when_quiet(t0 + QUIET_RELEASE);
    EXPECT_FALSE(backend->is_device_open());
    start_tone(*backend, 64);
    EXPECT_FALSE(backend->is_device_open());
    // Construction and the first tone; the loss is remembered past the release, so the last tone
    // builds nothing.
    EXPECT_EQ(out->record->builds, 2);
    EXPECT_EQ(log.lines().size(), 1u);
    // Sounds still register and start in the mixer.
    std::vector<int16_t> pcm(64, 1000);
    swf::Sound s;
    // The last flag is false here, unlike in start_tone: 64 frames with one sample each, which
    // matches the 64 values in pcm.
    s.format = swf::SoundFormat{swf::AudioCompression::Uncompressed, 44100, true, false};
    s.num_samples = 64;
    s.data = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(pcm.data()), pcm.size() * 2);
    auto h = backend->register_sound(s);
    ASSERT_TRUE(h);
    EXPECT_TRUE(backend->start_sound(*h, swf::SoundInfo{}));
}

TEST(DeviceAudio, ReleasedAtConstructionAndOpenedAgainBeforeTheFirstSoundIsMixed) {
    AudioLog log;
    auto out = std::make_shared<FakeOutput>();
    // The same rate as the tone, so nothing is resampled and the mixed samples can be compared
    // exactly.
    out->format = ao::OutputFormat{44100, 2, ao::SampleFormat::I16, "S16"};
    out->list = {{"USB Headset", true}};
    auto backend = std::move(*DeviceAudioBackend::create("USB Headset", out));
    auto& r = *out->record;
    EXPECT_EQ(r.builds, 1);
    EXPECT_EQ(r.closes, 1);
    EXPECT_FALSE(backend->is_device_open());
    // Nothing to release: no wake-up is asked for.
    EXPECT_EQ(backend->release_when_quiet(std::chrono::steady_clock::now()), std::nullopt);

    start_tone(*backend, 100);
    EXPECT_EQ(r.builds, 2);
    EXPECT_TRUE(backend->is_stream_playing());
    // The same device and format.
    EXPECT_EQ(r.built_on, (ao::Device{false, 0}));
    EXPECT_EQ(r.config, (ao::StreamConfig{2, 44100, ao::SampleFormat::I16}));
    // The first buffer holds the sound from its first sample.
    std::vector<int16_t> buffer(8, -1);
    out->stream->data(buffer.data(), buffer.size());
    EXPECT_EQ(buffer, std::vector<int16_t>(8, 1000));
    // A second sound finds the device open.
    start_tone(*backend, 100);
    EXPECT_EQ(r.builds, 2);
    EXPECT_TRUE(log.lines().empty());
}

// Drives release_when_quiet with made-up times. It returns the moment at which it wants to be
// called again, or nothing when a sound plays or the device is already closed.
TEST(DeviceAudio, ReleasedOnlyAfterAQuietSpell) {
    auto out = std::make_shared<FakeOutput>();
    auto backend = std::move(*DeviceAudioBackend::create(std::nullopt, out));
    auto& r = *out->record;
    const auto t0 = std::chrono::steady_clock::now();
    const auto i = start_tone(*backend, 44100);
    // Never released while a sound plays, however long.
    EXPECT_EQ(backend->release_when_quiet(t0), std::nullopt);
    EXPECT_EQ(backend->release_when_quiet(t0 + 10 * QUIET_RELEASE), std::nullopt);
    EXPECT_TRUE(backend->is_device_open());

    // Quiet from the first check that finds no sound.
    backend->stop_sound(i);
    const auto t1 = t0 + std::chrono::seconds(100);
    EXPECT_EQ(backend->release_when_quiet(t1), t1 + QUIET_RELEASE);
    // One millisecond before the end the answer is the same deadline: a repeated check must not
    // push the spell back.
    EXPECT_EQ(backend->release_when_quiet(t1 + QUIET_RELEASE - std::chrono::milliseconds(1)),
              t1 + QUIET_RELEASE);
    EXPECT_TRUE(backend->is_device_open());
    // A sound within the spell starts it again, on the open device.
    const auto j = start_tone(*backend, 44100);
    EXPECT_EQ(r.builds, 2);
    // The old deadline has come, but a tone is playing, so the device stays open and no wake-up is
    // asked for.
    EXPECT_EQ(backend->release_when_quiet(t1 + QUIET_RELEASE), std::nullopt);
    backend->stop_sound(j);
    const auto t2 = t1 + QUIET_RELEASE + std::chrono::seconds(1);
    EXPECT_EQ(backend->release_when_quiet(t2), t2 + QUIET_RELEASE);
    // The deadline itself counts as reached: the device closes on this call. With the release at
    // construction that makes two closes, and the later check at t2 + 2 * QUIET_RELEASE adds none.
    EXPECT_EQ(backend->release_when_quiet(t2 + QUIET_RELEASE), std::nullopt);
    EXPECT_FALSE(backend->is_device_open());
    EXPECT_EQ(r.closes, 2);
    EXPECT_EQ(backend->release_when_quiet(t2 + 2 * QUIET_RELEASE), std::nullopt);
    EXPECT_EQ(r.closes, 2);

    // A sound that starts and stops between two checks starts the spell again.
    const auto t4 = t2 + 5 * QUIET_RELEASE;
    backend->stop_sound(start_tone(*backend, 44100));
    EXPECT_EQ(backend->release_when_quiet(t4), t4 + QUIET_RELEASE);
    // Both checks around this find no sound, so looking at the mixer alone would miss it. Starting
    // a sound has to reset the spell, which moves the deadline from t4 + QUIET_RELEASE to t4 + 2 *
    // QUIET_RELEASE.
    backend->stop_sound(start_tone(*backend, 44100));
    EXPECT_EQ(backend->release_when_quiet(t4 + QUIET_RELEASE), t4 + 2 * QUIET_RELEASE);
    EXPECT_TRUE(backend->is_device_open());
    backend->release_when_quiet(t4 + 2 * QUIET_RELEASE);
    ASSERT_FALSE(backend->is_device_open());

    // A sound that plays to its end counts as gone.
    start_tone(*backend, 4);
    EXPECT_EQ(r.builds, 4);
    std::vector<float> buffer(64);
    out->stream->data(buffer.data(), buffer.size());
    // Earlier than t4, which does not matter: the new spell is counted from the time passed to the
    // first quiet check.
    const auto t3 = t2 + 3 * QUIET_RELEASE;
    EXPECT_EQ(backend->release_when_quiet(t3), t3 + QUIET_RELEASE);
}

// Pausing sets a wish that outlives the stream. Builds and starts drift apart for that reason: a
// sound that arrives while paused builds a stream without starting it.
TEST(DeviceAudio, PauseIsKeptAcrossARelease) {
    auto out = std::make_shared<FakeOutput>();
    auto backend = std::move(*DeviceAudioBackend::create(std::nullopt, out));
    auto& r = *out->record;
    backend->pause();  // released: nothing to stop
    EXPECT_EQ(r.stops, 0);
    const auto i = start_tone(*backend, 44100);
    EXPECT_TRUE(backend->is_device_open());
    EXPECT_FALSE(backend->is_stream_playing());
    // Still the one start from construction; the tone opened the device but left it stopped.
    EXPECT_EQ(r.starts, 1);
    backend->play();
    EXPECT_TRUE(backend->is_stream_playing());
    EXPECT_EQ(r.starts, 2);

    // Paused, then released: a sound opens it paused again, and play resumes it.
    backend->pause();
    backend->stop_sound(i);
    const auto t0 = std::chrono::steady_clock::now();
    backend->release_when_quiet(t0);
    backend->release_when_quiet(t0 + QUIET_RELEASE);
    ASSERT_FALSE(backend->is_device_open());
    start_tone(*backend, 44100);
    // Construction, the first tone and this one make three builds, while starts stays at 2 until
    // play is called.
    EXPECT_EQ(r.builds, 3);
    EXPECT_FALSE(backend->is_stream_playing());
    EXPECT_FALSE(backend->is_playing());
    backend->play();
    EXPECT_TRUE(backend->is_stream_playing());
    EXPECT_EQ(r.starts, 3);
}

TEST(DeviceAudio, AFailedReopenIsLoggedOnceAndTheMovieGoesOnSilent) {
    struct Case {
        const char* what;
        bool build_fails;
        bool start_fails;
        const char* line;
    };
    const Case cases[] = {
        {"not built", true, false,
         "error Audio stream error: couldn't open the audio device again (no output unit)"},
        {"not started", false, true,
         "error Audio stream error: couldn't start the audio device again (unit refused to start)"},
    };
    for (const auto& c : cases) {
        AudioLog log;
        auto out = std::make_shared<FakeOutput>();
        auto backend = std::move(*DeviceAudioBackend::create(std::nullopt, out));
        // Changed only after create, so construction succeeds and the failure hits the reopening
        // by the first tone.
        out->build_fails = c.build_fails;
        out->start_fails = c.start_fails;
        start_tone(*backend, 44100);
        // The second tone must neither try again nor log again, hence the single line expected.
        start_tone(*backend, 44100);
        EXPECT_FALSE(backend->is_device_open()) << c.what;
        EXPECT_EQ(log.lines(), std::vector<std::string>{c.line}) << c.what;
        // Not tried again, even once the device could open.
        out->build_fails = out->start_fails = false;
        backend->stop_all_sounds();
        backend->release_when_quiet(std::chrono::steady_clock::now());
        start_tone(*backend, 44100);
        EXPECT_FALSE(backend->is_device_open()) << c.what;
        // A refused build is not counted, leaving the one from construction. A refused start comes
        // after a counted build, which gives 2.
        EXPECT_EQ(out->record->builds, c.build_fails ? 1 : 2) << c.what;
        EXPECT_EQ(log.lines().size(), 1u) << c.what;
    }
}

TEST(DeviceAudio, StreamErrorsAreLogged) {
    AudioLog log;
    log_stream_error(ao::StreamError::backend("buffer underrun"));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"error Audio stream error: buffer underrun"});
}

// A stereo 44.1 kHz 16-bit sound holding the extremes, zero and a ramp; at the
// output rate nothing is resampled, so the mixer gives its samples back.
std::vector<int16_t> test_pcm() {
    std::vector<int16_t> v = {-32768, 32767, 0, 1, -1, 16384, -16384, 32767, -32768, 0};
    for (int i = 0; i < 300; ++i) v.push_back(static_cast<int16_t>(i * 211 - 30000));
    return v;
}

// Hands the fake back through out so the test can reach its stream. The sound has to be started
// first: until then the device is released and out->stream names no living stream.
std::unique_ptr<DeviceAudioBackend> backend_with_sound(ao::SampleFormat format,
                                                       std::shared_ptr<FakeOutput>& out,
                                                       const std::vector<int16_t>& pcm) {
    out = std::make_shared<FakeOutput>();
    out->format = ao::OutputFormat{44100, 2, format, "x"};
    auto backend = std::move(*DeviceAudioBackend::create(std::nullopt, out));
    swf::Sound s;
    s.format = swf::SoundFormat{swf::AudioCompression::Uncompressed, 44100, true, true};
    s.num_samples = static_cast<uint32_t>(pcm.size() / 2);
    // The span refers to the caller's samples, which the test keeps until after its backends are
    // gone.
    s.data = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(pcm.data()), pcm.size() * 2);
    auto h = backend->register_sound(s);
    EXPECT_TRUE(h);
    EXPECT_TRUE(backend->start_sound(*h, swf::SoundInfo{}));
    return backend;
}

TEST(DeviceAudio, DataCallbacksConvertTheMixersOutput) {
    const auto pcm = test_pcm();
    // 310 samples and 64 of silence, 374 in all.
    const size_t n = pcm.size() + 64;  // the sound, then silence
    std::shared_ptr<FakeOutput> s16_out, u16_out, f32_out;
    auto s16 = backend_with_sound(ao::SampleFormat::I16, s16_out, pcm);
    auto u16 = backend_with_sound(ao::SampleFormat::U16, u16_out, pcm);
    auto f32 = backend_with_sound(ao::SampleFormat::F32, f32_out, pcm);

    // Device buffers of uneven sizes, as a device may ask.
    std::vector<int16_t> a(n);
    std::vector<uint16_t> b(n);
    std::vector<float> c(n);
    // The position advances by the old step before the step changes: 14, 50, 14, 50 and so on.
    // Five pairs cover 320, then 14, and the last 50 is cut to 40. The lengths are even, so no
    // stereo frame is split.
    for (size_t at = 0, step = 14; at < n; at += step, step = step == 14 ? 50 : 14) {
        const size_t len = std::min(step, n - at);
        s16_out->stream->data(a.data() + at, len);
        u16_out->stream->data(b.data() + at, len);
        f32_out->stream->data(c.data() + at, len);
    }
    for (size_t i = 0; i < n; ++i) {
        const int16_t want = i < pcm.size() ? pcm[i] : 0;
        ASSERT_EQ(a[i], want) << i;
        // Unsigned samples are shifted by half the range: -32768 gives 0, 0 gives 32768 and 32767
        // gives 65535.
        ASSERT_EQ(b[i], static_cast<uint16_t>(want + 32768)) << i;
        // Exact comparison is sound here: each 16-bit value fits a float, and dividing by a power
        // of two loses nothing. 16384 gives 0.5 and -32768 gives -1.
        ASSERT_EQ(c[i], static_cast<float>(want) / 32768.0f) << i;
    }
    // The extremes and silence in unsigned form.
    EXPECT_EQ(b[0], 0u);
    EXPECT_EQ(b[1], 65535u);
    EXPECT_EQ(b[n - 1], 32768u);
}

TEST(DeviceAudio, CallbackOfAnUnfedFormatIsEmpty) {
    AudioMixer mixer(2, 44100);
    // The result is tested as a bool: for a sample format without a conversion there is no
    // callable behind it.
    EXPECT_FALSE(device_data_callback(ao::SampleFormat::Other, mixer.proxy()));
    EXPECT_TRUE(device_data_callback(ao::SampleFormat::U16, mixer.proxy()));
}

}  // namespace
