#pragma once
// The desktop's audio backend: one output stream on the system's sound output
// pulling the software mixer's sound. Every time the device wants a buffer, the
// stream's data callback has the mixer fill it in the device's own sample
// format (32-bit float, 16-bit signed, or 16-bit unsigned: signed samples with
// the top bit flipped, so that silence is 32768). `play` and `pause` start and
// stop the stream; the mixer keeps its sounds meanwhile. Every other operation
// is the mixer's (see MixerAudioBackend).
//
// The device is held open only while sound can come out: it is released
// (closed, so that its audio thread stops) as soon as the backend is built,
// opened again, on the same device and in the same format, before any sound or
// stream starts, and released again once the mixer has had no sound for
// QUIET_RELEASE. The player's thread asks for that release
// (`release_when_quiet`); nothing is opened or closed on the audio thread.
//
// A player gets sound from the device with
//     builder.with_audio(frontend_utils::open_device_audio(preferred_device_name));
// which logs "Unable to create audio device: ..." and gives the null backend
// (the movie plays silent) when no stream can be opened.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/audio/mixer.hpp"
#include "frontend-utils/backends/audio_output.hpp"

namespace vindle::frontend_utils {

struct DeviceAudioError {
    enum class Kind : uint8_t {
        NoDevice,                 // "No audio devices available"
        NoDefaultConfig,          // "Failed to get default output config"
        UnsupportedSampleFormat,  // "Unsupported sample format {format}"
        StreamNotPlayable,        // "Couldn't play the audio stream"
        StreamNotBuilt,           // "Failed to construct audio stream"
    };
    Kind kind = Kind::NoDevice;
    std::string format;  // the device's format name, for UnsupportedSampleFormat

    std::string to_string() const;
    friend bool operator==(const DeviceAudioError&, const DeviceAudioError&) = default;
};

// How long the device stays open with no sound before it is released.
inline constexpr std::chrono::seconds QUIET_RELEASE{10};

class DeviceAudioBackend final : public MixerAudioBackend {
public:
    using Instant = std::chrono::steady_clock::time_point;

    // Opens a stream on the device named `preferred_device` (exactly, case
    // included) or, when none is given or none has that name, on the default
    // output, in the device's current format, and starts it; with no sound yet,
    // the device is released on return (the backend is playing).
    static std::expected<std::unique_ptr<DeviceAudioBackend>, DeviceAudioError> create(
        const std::optional<std::string>& preferred_device,
        std::shared_ptr<audio_output::AudioOutput> output = audio_output::sdl_audio_output());

    // Closes the stream (no callback runs after that), then the mixer goes.
    ~DeviceAudioBackend() override;

    // The user's play and pause: a released device opens again in that state.
    void play() override;
    void pause() override;

    // Each opens the released device first.
    AudioResult<SoundInstanceHandle> start_sound(SoundHandle sound, const swf::SoundInfo& info) override;
    AudioResult<SoundInstanceHandle> start_sound_transformed(SoundHandle sound, const swf::SoundInfo& info,
                                                             const StereoMix& mix) override;
    AudioResult<SoundInstanceHandle> start_stream(const common::SwfSlice& stream,
                                                  const swf::SoundStreamHead& head,
                                                  const StereoMix& mix) override;
    AudioResult<SoundInstanceHandle> start_substream(
        const common::Substream& stream, const StreamFormat& format,
        const std::optional<std::vector<uint8_t>>& aac_config) override;

    // On the player's thread, at every tick: releases the open device once the
    // mixer has had no sound for QUIET_RELEASE (counted from the first call
    // that finds it quiet). Gives the instant of that release while it is
    // pending, so that a sleeping loop wakes for it; nothing otherwise.
    std::optional<Instant> release_when_quiet(Instant now);

    const audio_output::StreamConfig& config() const { return config_; }
    bool is_device_open() const { return stream_ != nullptr; }
    bool is_stream_playing() const { return stream_ && stream_->is_playing(); }

private:
    DeviceAudioBackend(audio_output::StreamConfig config, std::shared_ptr<audio_output::AudioOutput> output,
                       audio_output::Device device);

    // Opens the released device again, playing unless the user paused; a
    // device that went away, or that failed to open once, stays closed.
    void reopen();
    void release();

    audio_output::StreamConfig config_;
    std::shared_ptr<audio_output::AudioOutput> output_;
    audio_output::Device device_;
    audio_output::DataCallback data_;
    std::unique_ptr<audio_output::OutputStream> stream_;
    std::optional<Instant> quiet_since_;
    bool silent_ = false;  // the device went away or would not open again
};

// The data callback of a stream in `format`, mixing through `mixer`: I16 and
// F32 let the mixer write into the buffer, U16 mixes as I16 and flips the top
// bit of every sample in place. Allocates nothing when called.
audio_output::DataCallback device_data_callback(audio_output::SampleFormat format,
                                                std::shared_ptr<AudioMixerProxy> mixer);

// The stream error callback: logs "Audio stream error: {}" and nothing else.
void log_stream_error(const audio_output::StreamError& error);

// The device backend, or (after logging "Unable to create audio device: {}")
// the null backend, for `PlayerBuilder::with_audio`.
std::unique_ptr<AudioBackend> open_device_audio(
    const std::optional<std::string>& preferred_device,
    std::shared_ptr<audio_output::AudioOutput> output = audio_output::sdl_audio_output());

}  // namespace vindle::frontend_utils
