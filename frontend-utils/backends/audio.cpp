/*
 * Plays the mixer's output on a sound device that is closed again when it falls quiet. create
 * picks a device, opens and starts a stream to prove that it works, and releases it; the start
 * methods call reopen before they hand the sound to the mixer. release_when_quiet closes the
 * stream after a spell without sounds. Between these calls stream_ is empty while the device is
 * closed, quiet_since_ holds the start of the silence, and silent_ stops further attempts once the
 * device has failed or gone.
 */
#include "frontend-utils/backends/audio.hpp"

#include <span>
#include <utility>

#include <spdlog/spdlog.h>

#include "base/log.hpp"

namespace vindle::frontend_utils {

namespace {

namespace ao = audio_output;

std::shared_ptr<spdlog::logger> audio_log() { return logger("vindle_frontend_utils::backends::audio"); }

// The device the stream goes to: the first output device whose name is the
// preferred one, byte for byte, else the default output.
std::optional<ao::Device> choose_device(ao::AudioOutput& output,
                                        const std::optional<std::string>& preferred) {
    // A failed listing or a name that can't be read or matched isn't an error; the search falls
    // through to the default device.
    if (preferred) {
        if (auto list = output.devices()) {
            for (const ao::Device& d : *list) {
                if (!output.supports_output(d)) continue;
                auto name = output.device_name(d);
                if (name && *name == *preferred) return d;
            }
        }
    }
    return output.default_output_device();
}

}  // namespace

std::string DeviceAudioError::to_string() const {
    switch (kind) {
        case Kind::NoDevice: return "No audio devices available";
        case Kind::NoDefaultConfig: return "Failed to get default output config";
        case Kind::UnsupportedSampleFormat: return "Unsupported sample format " + format;
        case Kind::StreamNotPlayable: return "Couldn't play the audio stream";
        case Kind::StreamNotBuilt: return "Failed to construct audio stream";
    }
    return {};
}

// The callback shares ownership of the proxy and holds no pointer to the backend. count is in
// samples, not bytes. Other yields an empty callback, which create avoids by refusing that format
// first.
ao::DataCallback device_data_callback(ao::SampleFormat format, std::shared_ptr<AudioMixerProxy> mixer) {
    switch (format) {
        case ao::SampleFormat::F32:
            return [mixer = std::move(mixer)](void* samples, size_t count) {
                mixer->mix(std::span<float>(static_cast<float*>(samples), count));
            };
        case ao::SampleFormat::I16:
            return [mixer = std::move(mixer)](void* samples, size_t count) {
                mixer->mix(std::span<int16_t>(static_cast<int16_t*>(samples), count));
            };
        case ao::SampleFormat::U16:
            return [mixer = std::move(mixer)](void* samples, size_t count) {
                mixer->mix(std::span<int16_t>(static_cast<int16_t*>(samples), count));
                // Signed to unsigned: +32768 modulo 65536 is the top bit flipped.
                auto* u = static_cast<uint16_t*>(samples);
                // For example -32768 (0x8000) becomes 0, silence at 0 becomes 0x8000, and 32767
                // (0x7FFF) becomes 0xFFFF.
                for (size_t i = 0; i < count; ++i) u[i] ^= 0x8000u;
            };
        case ao::SampleFormat::Other: break;
    }
    return {};
}

void log_stream_error(const ao::StreamError& error) {
    audio_log()->error("Audio stream error: {}", error.to_string());
}

// The cast to a byte keeps the channel count because create lets through 1 to 255. data_ is
// stored, since each stream that reopen builds gets the same callback.
DeviceAudioBackend::DeviceAudioBackend(ao::StreamConfig config, std::shared_ptr<ao::AudioOutput> output,
                                       ao::Device device)
    : MixerAudioBackend(static_cast<uint8_t>(config.channels), config.sample_rate),
      config_(config),
      output_(std::move(output)),
      device_(device) {
    data_ = device_data_callback(config.sample_format, mixer().proxy());
}

std::expected<std::unique_ptr<DeviceAudioBackend>, DeviceAudioError> DeviceAudioBackend::create(
    const std::optional<std::string>& preferred_device, std::shared_ptr<ao::AudioOutput> output) {
    using Kind = DeviceAudioError::Kind;
    if (!output) return std::unexpected(DeviceAudioError{Kind::NoDevice, {}});
    const auto device = choose_device(*output, preferred_device);
    if (!device) return std::unexpected(DeviceAudioError{Kind::NoDevice, {}});
    const auto format = output->current_output_format(*device);
    // The mixer counts channels in a byte.
    if (!format || format->sample_rate == 0 || format->channels == 0 || format->channels > 255)
        return std::unexpected(DeviceAudioError{Kind::NoDefaultConfig, {}});
    if (format->sample_format == ao::SampleFormat::Other)
        return std::unexpected(DeviceAudioError{Kind::UnsupportedSampleFormat, format->format_name});
    const ao::StreamConfig config{format->channels, format->sample_rate, format->sample_format};

    std::unique_ptr<DeviceAudioBackend> backend(new DeviceAudioBackend(config, output, *device));
    auto stream = output->build_output_stream(*device, config, backend->data_, &log_stream_error);
    if (!stream) {
        audio_log()->debug("Audio stream not built: {}", stream.error());
        return std::unexpected(DeviceAudioError{Kind::StreamNotBuilt, {}});
    }
    backend->stream_ = std::move(*stream);
    // Started here so that a device that can't play is reported to the caller now and not at the
    // first sound.
    if (auto played = backend->stream_->play(); !played) {
        audio_log()->debug("Audio stream not started: {}", played.error());
        return std::unexpected(DeviceAudioError{Kind::StreamNotPlayable, {}});
    }
    // Nothing can sound yet.
    backend->release();
    return backend;
}

DeviceAudioBackend::~DeviceAudioBackend() {
    // The device stops calling back before the mixer is dropped.
    stream_.reset();
}

// The base call runs even while the device is closed; reopen goes by is_playing() when it builds
// the next stream.
void DeviceAudioBackend::play() {
    MixerAudioBackend::play();
    if (!stream_) return;
    if (auto r = stream_->play(); !r)
        audio_log()->error(
            "Audio stream error: couldn't resume the stream ({}); the audio device may not support this",
            r.error());
}

void DeviceAudioBackend::pause() {
    MixerAudioBackend::pause();
    if (!stream_) return;
    if (auto r = stream_->pause(); !r)
        audio_log()->error(
            "Audio stream error: couldn't pause the stream ({}); the audio device may not support this",
            r.error());
}

// Called before a sound starts. The quiet time is cleared even when the stream is already open, so
// the new sound doesn't inherit an old deadline.
void DeviceAudioBackend::reopen() {
    quiet_since_.reset();
    if (stream_ || silent_) return;
    auto stream = output_->build_output_stream(device_, config_, data_, &log_stream_error);
    if (!stream) {
        // No method here clears silent_, so one failure ends the attempts, and the log gets one
        // message and not one per sound.
        silent_ = true;
        audio_log()->error("Audio stream error: couldn't open the audio device again ({})", stream.error());
        return;
    }
    // A paused backend gets an open stream that isn't started; play starts it later. stream_ is
    // set after this step, so a stream that failed to start is dropped on return.
    if (is_playing()) {
        if (auto played = (*stream)->play(); !played) {
            silent_ = true;
            audio_log()->error("Audio stream error: couldn't start the audio device again ({})",
                               played.error());
            return;
        }
    }
    stream_ = std::move(*stream);
}

void DeviceAudioBackend::release() {
    if (!stream_) return;
    // A device that went away is not opened again.
    if (stream_->device_gone()) silent_ = true;
    // Must follow the device_gone check, which needs the stream.
    stream_.reset();
    quiet_since_.reset();
}

// A failed reopen doesn't stop the call: the mixer still gets the sound and its result is
// returned, though no device plays it.
AudioResult<SoundInstanceHandle> DeviceAudioBackend::start_sound(SoundHandle sound,
                                                                 const swf::SoundInfo& info) {
    reopen();
    return MixerAudioBackend::start_sound(sound, info);
}

AudioResult<SoundInstanceHandle> DeviceAudioBackend::start_sound_transformed(SoundHandle sound,
                                                                             const swf::SoundInfo& info,
                                                                             const StereoMix& mix) {
    reopen();
    return MixerAudioBackend::start_sound_transformed(sound, info, mix);
}

AudioResult<SoundInstanceHandle> DeviceAudioBackend::start_stream(const common::SwfSlice& stream,
                                                                  const swf::SoundStreamHead& head,
                                                                  const StereoMix& mix) {
    reopen();
    return MixerAudioBackend::start_stream(stream, head, mix);
}

AudioResult<SoundInstanceHandle> DeviceAudioBackend::start_substream(
    const common::Substream& stream, const StreamFormat& format,
    const std::optional<std::vector<uint8_t>>& aac_config) {
    reopen();
    return MixerAudioBackend::start_substream(stream, format, aac_config);
}

// Returns the time at which to call again, or nothing when there is no deadline: the stream is
// closed, sounds are still there, or the device was released just now. The caller supplies the
// clock, and a sound started in between clears quiet_since_ through reopen.
std::optional<DeviceAudioBackend::Instant> DeviceAudioBackend::release_when_quiet(Instant now) {
    if (!stream_) return std::nullopt;
    if (mixer().has_sounds()) {
        quiet_since_.reset();
        return std::nullopt;
    }
    // Set on the first quiet call alone, so repeated calls don't push the deadline back.
    if (!quiet_since_) quiet_since_ = now;
    const Instant due = *quiet_since_ + QUIET_RELEASE;
    // A call at exactly the due time already releases the device.
    if (now < due) return due;
    release();
    return std::nullopt;
}

// Failure is logged and not returned: the caller gets a NullAudioBackend and needs no check for
// null.
std::unique_ptr<AudioBackend> open_device_audio(const std::optional<std::string>& preferred_device,
                                                std::shared_ptr<ao::AudioOutput> output) {
    auto backend = DeviceAudioBackend::create(preferred_device, std::move(output));
    if (!backend) {
        audio_log()->error("Unable to create audio device: {}", backend.error().to_string());
        return std::make_unique<NullAudioBackend>();
    }
    return std::move(*backend);
}

}  // namespace vindle::frontend_utils
