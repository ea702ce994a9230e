/*
 * Describes a decoded audio tag body: the format, rate, sample size and channel fields, and a
 * variant that tells plain sound bytes from the two kinds of AAC packet.
 */
#pragma once
// Audio tags.

#include <cstdint>
#include <expected>
#include <span>
#include <variant>

#include "flv/cursor.hpp"

namespace vindle::flv {

// Codes 9, 12 and 13 have no enumerator; a body with format 9 gives UnknownAudioFormatType.
enum class SoundFormat : uint8_t {
    LinearPcmPlatformEndian = 0,
    Adpcm = 1,
    Mp3 = 2,
    LinearPcmLittleEndian = 3,
    Nellymoser16kMono = 4,
    Nellymoser8kMono = 5,
    Nellymoser = 6,
    G711ALawPcm = 7,
    G711MuLawPcm = 8,
    Aac = 10,
    Speex = 11,
    Mp38k = 14,
    DeviceSpecific = 15,
};

enum class SoundRate : uint8_t { R5500 = 0, R11000 = 1, R22000 = 2, R44000 = 3 };
enum class SoundSize : uint8_t { Bits8 = 0, Bits16 = 1 };
enum class SoundType : uint8_t { Mono = 0, Stereo = 1 };

struct AudioDataType {
    struct Raw {
        std::span<const uint8_t> data;
    };
    struct AacSequenceHeader {
        std::span<const uint8_t> data;
    };
    struct AacRaw {
        std::span<const uint8_t> data;
    };
    std::variant<Raw, AacSequenceHeader, AacRaw> value;
};

// A first body byte of 0x2F gives Mp3, R44000, Bits16 and Stereo.
struct AudioData {
    SoundFormat format;
    SoundRate rate;
    SoundSize size;
    SoundType sound_type;
    AudioDataType data;

    // Reads a body of `size` bytes at the cursor (see Tag::parse).
    static std::expected<AudioData, Error> parse(Cursor& cursor, uint32_t size);
};

}  // namespace vindle::flv
