#pragma once
// The desktop's audio backend: one output stream on the system's sound output
// pulling the software mixer's sound. Every time the device wants a buffer, the
// stream's data callback has the mixer fill it in the device's own sample
// format (32-bit float, 16-bit signed, or 16-bit unsigned: signed samples with
// the top bit flipped, so that silence is 32768). `play` and `pause` start and
// stop the stream; the mixer keeps its sounds meanwhile. Every other operation
// is the mixer's (see MixerAudioBackend).
//
// A player gets sound from the device with
//     builder.with_audio(frontend_utils::open_device_audio(preferred_device_name));
// which logs "Unable to create audio device: ..." and gives the null backend
// (the movie plays silent) when no stream can be opened.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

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

class DeviceAudioBackend final : public MixerAudioBackend {
public:
    // Opens a stream on the device named `preferred_device` (exactly, case
    // included) or, when none is given or none has that name, on the default
    // output, in the device's current format; the stream is playing on return.
    static std::expected<std::unique_ptr<DeviceAudioBackend>, DeviceAudioError> create(
        const std::optional<std::string>& preferred_device,
        std::shared_ptr<audio_output::AudioOutput> output = audio_output::sdl_audio_output());

    // Closes the stream (no callback runs after that), then the mixer goes.
    ~DeviceAudioBackend() override;

    void play() override;
    void pause() override;

    const audio_output::StreamConfig& config() const { return config_; }
    bool is_stream_playing() const { return stream_->is_playing(); }

private:
    explicit DeviceAudioBackend(audio_output::StreamConfig config);

    audio_output::StreamConfig config_;
    std::unique_ptr<audio_output::OutputStream> stream_;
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
