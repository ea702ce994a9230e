#pragma once
// The player's host interface for sound: registering sounds, starting, stopping
// and steering their instances, and the output itself. A host's backend owns
// the software mixer that answers everything except `play` and `pause`.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "swf/sound.hpp"

namespace vindle {

namespace common {
// The movie container's byte ranges; the backend only reads through them.
class SwfSlice;
class Substream;
}  // namespace common

// A sound registered with the audio backend. Version 0 means no sound.
struct SoundHandle {
    uint32_t slot = 0;
    uint32_t version = 0;
    bool is_some() const { return version != 0; }
    friend bool operator==(const SoundHandle&, const SoundHandle&) = default;
};

// A playing instance of a sound or stream. Version 0 means no instance.
struct SoundInstanceHandle {
    uint32_t slot = 0;
    uint32_t version = 0;
    bool is_some() const { return version != 0; }
    friend bool operator==(const SoundInstanceHandle&, const SoundInstanceHandle&) = default;
};

// Volume and channel mix in percent (100 = unchanged), in this order. The
// identity plays each channel to itself at full volume.
struct SoundTransform {
    int32_t volume = 100;
    int32_t left_to_left = 100;
    int32_t left_to_right = 0;
    int32_t right_to_left = 0;
    int32_t right_to_right = 100;
    friend bool operator==(const SoundTransform&, const SoundTransform&) = default;
};

// The final mix an instance plays with: each factor 1.0 = unchanged, volume
// already folded in. `left_to_right` is the share of the left input that goes to
// the right output.
struct StereoMix {
    float left_to_left = 1.0f;
    float left_to_right = 0.0f;
    float right_to_left = 0.0f;
    float right_to_right = 1.0f;
    friend bool operator==(const StereoMix&, const StereoMix&) = default;
};

using AudioCompression = swf::AudioCompression;
// Compression, sample rate, 16-bit and stereo flags of a stream.
using StreamFormat = swf::SoundFormat;

// Why a sound could not be registered or started.
struct AudioDecoderError {
    enum class Kind : uint8_t {
        Mp3,                   // "Couldn't decode MP3: {detail}"
        Aac,                   // "Couldn't decode AAC: {detail}"
        Adpcm,                 // "Couldn't decode ADPCM: {detail}"
        UnhandledCompression,  // "Unhandled compression {compression}"
        TooManySounds,         // "Too many sounds are playing"
        SoundNotRegistered,    // "The sound was unregistered"
    };
    Kind kind = Kind::SoundNotRegistered;
    std::string detail;
    AudioCompression compression = AudioCompression::UncompressedUnknownEndian;

    static AudioDecoderError mp3(std::string detail) { return {Kind::Mp3, std::move(detail), {}}; }
    static AudioDecoderError aac(std::string detail) { return {Kind::Aac, std::move(detail), {}}; }
    static AudioDecoderError adpcm(std::string detail) { return {Kind::Adpcm, std::move(detail), {}}; }
    static AudioDecoderError unhandled_compression(AudioCompression c) {
        return {Kind::UnhandledCompression, {}, c};
    }
    static AudioDecoderError too_many_sounds() { return {Kind::TooManySounds, {}, {}}; }
    static AudioDecoderError sound_not_registered() { return {Kind::SoundNotRegistered, {}, {}}; }
    friend bool operator==(const AudioDecoderError&, const AudioDecoderError&) = default;
};
std::string to_string(const AudioDecoderError& e);

template <class T>
using AudioResult = std::expected<T, AudioDecoderError>;

// One output frame of the sample history: left, right.
using StereoFrame = std::array<float, 2>;
inline constexpr size_t SAMPLE_HISTORY_FRAMES = 1024;
using SampleHistory = std::array<StereoFrame, SAMPLE_HISTORY_FRAMES>;

class AudioBackend {
public:
    virtual ~AudioBackend() = default;

    // Output.
    virtual void play() = 0;
    virtual void pause() = 0;
    // 1.0 is full volume, 0.0 silence.
    virtual void set_volume(float volume) = 0;
    virtual void set_frame_rate(double frame_rate) = 0;

    // Registering. The backend copies what it keeps of the bytes.
    virtual AudioResult<SoundHandle> register_sound(const swf::Sound& sound) = 0;
    virtual AudioResult<SoundHandle> register_mp3(std::span<const uint8_t> data) = 0;

    // The sound's length in milliseconds, when known.
    virtual std::optional<double> get_sound_duration(SoundHandle sound) = 0;
    // The sound's size in bytes, when known.
    virtual std::optional<uint32_t> get_sound_size(SoundHandle sound) = 0;

    // Starting.
    virtual AudioResult<SoundInstanceHandle> start_sound(SoundHandle sound, const swf::SoundInfo& info) = 0;
    // Starts a sound that plays with the given mix from its first sample.
    virtual AudioResult<SoundInstanceHandle> start_sound_transformed(SoundHandle sound,
                                                                     const swf::SoundInfo& info,
                                                                     const StereoMix& mix) {
        auto instance = start_sound(sound, info);
        if (instance) set_sound_transform(*instance, mix);
        return instance;
    }
    // A clip's stream sound: `stream` runs from the first block of the starting
    // frame to the end of the clip's definition.
    virtual AudioResult<SoundInstanceHandle> start_stream(const common::SwfSlice& stream,
                                                          const swf::SoundStreamHead& head,
                                                          const StereoMix& mix) = 0;
    // A stream of a net stream, with the AAC configuration bytes when the
    // stream is AAC and a sequence header has come.
    virtual AudioResult<SoundInstanceHandle> start_substream(
        const common::Substream& stream, const StreamFormat& format,
        const std::optional<std::vector<uint8_t>>& aac_config) = 0;

    // Stopping. An unknown or finished instance is ignored.
    virtual void stop_sound(SoundInstanceHandle instance) = 0;
    virtual void stop_all_sounds() = 0;

    // Per instance. Nothing when the backend no longer knows the instance.
    virtual bool is_sound_playing(SoundInstanceHandle instance) = 0;
    // Play position in milliseconds.
    virtual std::optional<double> get_sound_position(SoundInstanceHandle instance) = 0;
    // Current (left, right) peak levels.
    virtual std::optional<std::pair<float, float>> get_sound_peak(SoundInstanceHandle instance) = 0;
    virtual void set_sound_transform(SoundInstanceHandle instance, const StereoMix& mix) = 0;

    // A copy of the newest output frames, oldest first.
    virtual SampleHistory get_sample_history() = 0;
};

// For players without sound output. Sounds register and keep what can be known
// without decoding (length from the sample count and rate, byte size); every
// start gives a fresh instance that has already finished, so scripts see their
// sounds complete on the next frame and no instance is ever left playing.
class NullAudioBackend final : public AudioBackend {
public:
    void play() override {}
    void pause() override {}
    void set_volume(float) override {}
    void set_frame_rate(double) override {}

    AudioResult<SoundHandle> register_sound(const swf::Sound& sound) override;
    AudioResult<SoundHandle> register_mp3(std::span<const uint8_t> data) override;
    std::optional<double> get_sound_duration(SoundHandle sound) override;
    std::optional<uint32_t> get_sound_size(SoundHandle sound) override;

    AudioResult<SoundInstanceHandle> start_sound(SoundHandle sound, const swf::SoundInfo& info) override;
    AudioResult<SoundInstanceHandle> start_stream(const common::SwfSlice& stream,
                                                  const swf::SoundStreamHead& head,
                                                  const StereoMix& mix) override;
    AudioResult<SoundInstanceHandle> start_substream(
        const common::Substream& stream, const StreamFormat& format,
        const std::optional<std::vector<uint8_t>>& aac_config) override;

    void stop_sound(SoundInstanceHandle) override {}
    void stop_all_sounds() override {}

    bool is_sound_playing(SoundInstanceHandle) override { return false; }
    std::optional<double> get_sound_position(SoundInstanceHandle) override { return std::nullopt; }
    std::optional<std::pair<float, float>> get_sound_peak(SoundInstanceHandle) override {
        return std::nullopt;
    }
    void set_sound_transform(SoundInstanceHandle, const StereoMix&) override {}

    SampleHistory get_sample_history() override { return {}; }

private:
    struct Registered {
        std::optional<double> duration;
        uint32_t size = 0;
    };
    const Registered* find(SoundHandle sound) const;
    AudioResult<SoundHandle> add(Registered r);
    SoundInstanceHandle next_instance();

    std::vector<Registered> sounds_;
    uint32_t next_instance_slot_ = 0;
};

}  // namespace vindle
