#pragma once
// Sound tags: DefineSound, the SOUNDINFO record of StartSound/StartSound2 and
// button sounds, SoundStreamHead/SoundStreamHead2.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "swf/error.hpp"
#include "swf/read.hpp"

namespace vindle::swf {

// The value is the SWF format number; 9 and numbers above 11 have none.
enum class AudioCompression : uint8_t {
    UncompressedUnknownEndian = 0,
    Adpcm = 1,
    Mp3 = 2,
    Uncompressed = 3,
    Nellymoser16Khz = 4,
    Nellymoser8Khz = 5,
    Nellymoser = 6,
    G711ALawPCM = 7,
    G711MuLawPCM = 8,
    Aac = 10,
    Speex = 11,
};
std::string_view audio_compression_name(AudioCompression c);

struct SoundFormat {
    AudioCompression compression = AudioCompression::UncompressedUnknownEndian;
    uint16_t sample_rate = 5512;  // Hz
    bool is_16_bit = false;
    bool is_stereo = false;
    friend bool operator==(const SoundFormat&, const SoundFormat&) = default;
};
// Decodes the format byte: compression in bits 4-7 ("Invalid audio format." when
// it has no value), rate index in bits 2-3, bit 1 16-bit, bit 0 stereo.
Result<SoundFormat> sound_format_from_u8(uint8_t b);

struct Sound {
    uint16_t id = 0;
    SoundFormat format{};
    uint32_t num_samples = 0;
    std::span<const uint8_t> data;
};

// The sync mode of a sound info.
enum class SoundEvent : uint8_t { Event = 0, Start = 1, Stop = 2 };

struct SoundEnvelopePoint {
    uint32_t sample = 0;
    float left_volume = 0;  // stored level · 2^-15
    float right_volume = 0;
    friend bool operator==(const SoundEnvelopePoint&, const SoundEnvelopePoint&) = default;
};

struct SoundInfo {
    SoundEvent event = SoundEvent::Event;
    std::optional<uint32_t> in_sample;
    std::optional<uint32_t> out_sample;
    uint16_t num_loops = 1;
    std::optional<std::vector<SoundEnvelopePoint>> envelope;
    friend bool operator==(const SoundInfo&, const SoundInfo&) = default;
};

struct StartSound {
    uint16_t id = 0;
    Box<SoundInfo> sound_info;
};

struct StartSound2 {
    SwfStr class_name;
    Box<SoundInfo> sound_info;
};

struct SoundStreamHead {
    SoundFormat playback_format{};
    SoundFormat stream_format{};
    uint16_t num_samples_per_block = 0;
    int16_t latency_seek = 0;  // 0 unless the stream is MP3
    friend bool operator==(const SoundStreamHead&, const SoundStreamHead&) = default;
};

Result<Sound> read_define_sound(Reader& r);
Result<SoundInfo> read_sound_info(Reader& r);
Result<StartSound> read_start_sound_1(Reader& r);
Result<SoundStreamHead> read_sound_stream_head(Reader& r);

}  // namespace vindle::swf
