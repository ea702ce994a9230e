#pragma once
// The software mixer of every sound and stream a player plays, and the audio
// backend that answers through it.
//
// Sounds registered with the mixer are decoded once, whole, at their own rate
// (capped at MAX_SOUND_FRAMES frames). Streams decode as they play, one packet
// at a time, and run free: they are not held to the timeline's frames. Every
// instance goes through a linear resampler to the output rate; its phase is an
// exact fraction (source rate over output rate in half-hertz), so the output
// is the same whatever buffer sizes the device asks for.
//
// In and out points and envelope positions are in 44,100 Hz units; in and out
// points index the sound's own samples, envelope positions count the time the
// instance has played (loops included). Between envelope points the level is
// interpolated linearly; before the first and after the last it holds.
//
// Threads: the device callback calls `AudioMixerProxy::mix`, which holds the
// mixer's lock for the whole call and allocates nothing (stream decoders reuse
// their buffers); every other operation takes the lock briefly, and decoding at
// registration runs outside it.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "audio/decoder.hpp"
#include "core/backend/audio.hpp"

namespace vindle {

namespace common {
class SwfSlice;
class Substream;
}  // namespace common

// Frames a registered sound keeps at most (about 6 minutes at 44.1 kHz stereo).
inline constexpr size_t MAX_SOUND_FRAMES = size_t{1} << 24;
// Frames of output the mixer remembers.
inline constexpr size_t MIXER_HISTORY_FRAMES = 2048;

// Where a stream's packets come from.
class PacketSource {
public:
    virtual ~PacketSource() = default;
    // The next packet (its bytes copied into `out`, which is cleared first), or
    // false when there is none now.
    virtual bool next(std::vector<uint8_t>& out) = 0;
};

class AudioMixer;

// The handle the output device holds: mixes into its buffers.
class AudioMixerProxy {
public:
    // Interleaved frames of the mixer's channel count.
    void mix(std::span<int16_t> out);
    void mix(std::span<float> out);

    struct State;  // the mixer's shared state (mixer.cpp)

private:
    friend class AudioMixer;
    explicit AudioMixerProxy(std::shared_ptr<State> s) : state_(std::move(s)) {}
    std::shared_ptr<State> state_;
};

class AudioMixer {
public:
    AudioMixer(uint8_t num_output_channels, uint32_t output_sample_rate);
    ~AudioMixer();
    AudioMixer(const AudioMixer&) = delete;
    AudioMixer& operator=(const AudioMixer&) = delete;

    uint8_t num_output_channels() const;
    uint32_t output_sample_rate() const;
    std::shared_ptr<AudioMixerProxy> proxy() const;

    AudioResult<SoundHandle> register_sound(const swf::Sound& sound);
    AudioResult<SoundHandle> register_mp3(std::span<const uint8_t> data);
    std::optional<double> get_sound_duration(SoundHandle sound);
    std::optional<uint32_t> get_sound_size(SoundHandle sound);

    AudioResult<SoundInstanceHandle> start_sound(SoundHandle sound, const swf::SoundInfo& info,
                                                 const StereoMix& mix = {});
    AudioResult<SoundInstanceHandle> start_stream(const common::SwfSlice& stream,
                                                  const swf::SoundStreamHead& head, const StereoMix& mix);
    // The substream's chunks are raw codec packets (for AAC, access units).
    AudioResult<SoundInstanceHandle> start_substream(const common::Substream& stream,
                                                     const StreamFormat& format,
                                                     const std::optional<std::vector<uint8_t>>& aac_config);
    // Any packet source; `format` and `aac_config` as for substreams.
    AudioResult<SoundInstanceHandle> start_packets(std::unique_ptr<PacketSource> packets,
                                                   const audio::Format& format,
                                                   std::span<const uint8_t> aac_config, const StereoMix& mix);

    void stop_sound(SoundInstanceHandle instance);
    void stop_all_sounds();
    bool is_sound_playing(SoundInstanceHandle instance);
    // Whether any sound or stream instance is playing.
    bool has_sounds();
    std::optional<double> get_sound_position(SoundInstanceHandle instance);
    std::optional<std::pair<float, float>> get_sound_peak(SoundInstanceHandle instance);
    void set_sound_transform(SoundInstanceHandle instance, const StereoMix& mix);
    void set_volume(float volume);
    // The newest 1024 output frames of the 2048 kept, oldest first.
    SampleHistory get_sample_history();

    // The same as the proxy's.
    void mix(std::span<int16_t> out) { proxy_->mix(out); }
    void mix(std::span<float> out) { proxy_->mix(out); }

private:
    std::shared_ptr<AudioMixerProxy::State> state_;
    std::shared_ptr<AudioMixerProxy> proxy_;
};

// The audio backend of a host: the mixer answers everything; `play` and
// `pause` only set the flag the host's output reads.
class MixerAudioBackend : public AudioBackend {
public:
    MixerAudioBackend(uint8_t num_output_channels, uint32_t output_sample_rate)
        : mixer_(num_output_channels, output_sample_rate) {}

    AudioMixer& mixer() { return mixer_; }
    bool is_playing() const { return playing_; }
    double frame_rate() const { return frame_rate_; }

    void play() override { playing_ = true; }
    void pause() override { playing_ = false; }
    void set_volume(float volume) override { mixer_.set_volume(volume); }
    void set_frame_rate(double frame_rate) override { frame_rate_ = frame_rate; }

    AudioResult<SoundHandle> register_sound(const swf::Sound& sound) override {
        return mixer_.register_sound(sound);
    }
    AudioResult<SoundHandle> register_mp3(std::span<const uint8_t> data) override {
        return mixer_.register_mp3(data);
    }
    std::optional<double> get_sound_duration(SoundHandle s) override { return mixer_.get_sound_duration(s); }
    std::optional<uint32_t> get_sound_size(SoundHandle s) override { return mixer_.get_sound_size(s); }
    AudioResult<SoundInstanceHandle> start_sound(SoundHandle s, const swf::SoundInfo& info) override {
        return mixer_.start_sound(s, info);
    }
    AudioResult<SoundInstanceHandle> start_sound_transformed(SoundHandle s, const swf::SoundInfo& info,
                                                             const StereoMix& mix) override {
        return mixer_.start_sound(s, info, mix);
    }
    AudioResult<SoundInstanceHandle> start_stream(const common::SwfSlice& stream,
                                                  const swf::SoundStreamHead& head,
                                                  const StereoMix& mix) override {
        return mixer_.start_stream(stream, head, mix);
    }
    AudioResult<SoundInstanceHandle> start_substream(
        const common::Substream& stream, const StreamFormat& format,
        const std::optional<std::vector<uint8_t>>& aac_config) override {
        return mixer_.start_substream(stream, format, aac_config);
    }
    void stop_sound(SoundInstanceHandle i) override { mixer_.stop_sound(i); }
    void stop_all_sounds() override { mixer_.stop_all_sounds(); }
    bool is_sound_playing(SoundInstanceHandle i) override { return mixer_.is_sound_playing(i); }
    std::optional<double> get_sound_position(SoundInstanceHandle i) override {
        return mixer_.get_sound_position(i);
    }
    std::optional<std::pair<float, float>> get_sound_peak(SoundInstanceHandle i) override {
        return mixer_.get_sound_peak(i);
    }
    void set_sound_transform(SoundInstanceHandle i, const StereoMix& mix) override {
        mixer_.set_sound_transform(i, mix);
    }
    SampleHistory get_sample_history() override { return mixer_.get_sample_history(); }

private:
    AudioMixer mixer_;
    bool playing_ = true;
    double frame_rate_ = 0.0;
};

// The swf format as the decoders name it.
audio::Format to_audio_format(const swf::SoundFormat& f);
AudioDecoderError to_backend_error(const audio::Error& e);

}  // namespace vindle
