#include "core/backend/audio.hpp"

#include <fmt/format.h>

#include <limits>

namespace vindle {

std::string to_string(const AudioDecoderError& e) {
    using Kind = AudioDecoderError::Kind;
    switch (e.kind) {
        case Kind::Mp3: return fmt::format("Couldn't decode MP3: {}", e.detail);
        case Kind::Aac: return fmt::format("Couldn't decode AAC: {}", e.detail);
        case Kind::Adpcm: return fmt::format("Couldn't decode ADPCM: {}", e.detail);
        case Kind::UnhandledCompression:
            return fmt::format("Unhandled compression {}", swf::audio_compression_name(e.compression));
        case Kind::TooManySounds: return "Too many sounds are playing";
        case Kind::SoundNotRegistered: return "The sound was unregistered";
    }
    return {};
}

namespace {

uint32_t byte_size(size_t n) {
    return n > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                    : static_cast<uint32_t>(n);
}

// Samples per second of a sound record. The Nellymoser variants with a fixed
// rate play at that rate whatever the format byte says; the lowest SWF rate is
// 5512.5 Hz, stored as 5512.
double playback_rate(const swf::SoundFormat& f) {
    switch (f.compression) {
        case AudioCompression::Nellymoser16Khz: return 16000.0;
        case AudioCompression::Nellymoser8Khz: return 8000.0;
        default: break;
    }
    if (f.sample_rate == 5512) return 5512.5;
    return f.sample_rate;
}

}  // namespace

const NullAudioBackend::Registered* NullAudioBackend::find(SoundHandle sound) const {
    // Sounds are never unregistered here, so every handle handed out has version 1.
    if (sound.version != 1 || sound.slot >= sounds_.size()) return nullptr;
    return &sounds_[sound.slot];
}

AudioResult<SoundHandle> NullAudioBackend::add(Registered r) {
    if (sounds_.size() >= std::numeric_limits<uint32_t>::max())
        return std::unexpected(AudioDecoderError::too_many_sounds());
    sounds_.push_back(r);
    return SoundHandle{static_cast<uint32_t>(sounds_.size() - 1), 1};
}

AudioResult<SoundHandle> NullAudioBackend::register_sound(const swf::Sound& sound) {
    Registered r;
    double rate = playback_rate(sound.format);
    if (rate > 0) r.duration = static_cast<double>(sound.num_samples) * 1000.0 / rate;
    r.size = byte_size(sound.data.size());
    return add(r);
}

AudioResult<SoundHandle> NullAudioBackend::register_mp3(std::span<const uint8_t> data) {
    // The length of an MP3 file is only known by decoding it.
    return add(Registered{std::nullopt, byte_size(data.size())});
}

std::optional<double> NullAudioBackend::get_sound_duration(SoundHandle sound) {
    const Registered* r = find(sound);
    return r ? r->duration : std::nullopt;
}

std::optional<uint32_t> NullAudioBackend::get_sound_size(SoundHandle sound) {
    const Registered* r = find(sound);
    if (!r) return std::nullopt;
    return r->size;
}

SoundInstanceHandle NullAudioBackend::next_instance() {
    // Instances finish at once and keep no state, so slots may wrap around.
    return SoundInstanceHandle{next_instance_slot_++, 1};
}

AudioResult<SoundInstanceHandle> NullAudioBackend::start_sound(SoundHandle sound, const swf::SoundInfo&) {
    if (!find(sound)) return std::unexpected(AudioDecoderError::sound_not_registered());
    return next_instance();
}

AudioResult<SoundInstanceHandle> NullAudioBackend::start_stream(const common::SwfSlice&,
                                                                const swf::SoundStreamHead&,
                                                                const StereoMix&) {
    return next_instance();
}

AudioResult<SoundInstanceHandle> NullAudioBackend::start_substream(
    const common::Substream&, const StreamFormat&, const std::optional<std::vector<uint8_t>>&) {
    return next_instance();
}

}  // namespace vindle
