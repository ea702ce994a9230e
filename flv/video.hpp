/*
 * Describes a decoded video tag body: its frame type and codec, and a variant with one shape per
 * kind of packet, filled in by VideoData::parse.
 */
#pragma once
// Video tags.

#include <cstdint>
#include <expected>
#include <span>
#include <variant>

#include "flv/cursor.hpp"

namespace vindle::flv {

enum class FrameType : uint8_t {
    Keyframe = 1,
    InterFrame = 2,
    InterFrameDisposable = 3,
    GeneratedKeyframe = 4,
    CommandFrame = 5,
};

// VideoData::parse casts the low nibble to this type after a check for 1 to 7, so a new codec
// needs that range widened as well.
enum class CodecId : uint8_t {
    Jpeg = 1,
    SorensonH263 = 2,
    ScreenVideo = 3,
    On2Vp6 = 4,
    On2Vp6Alpha = 5,
    ScreenVideo2 = 6,
    Avc = 7,
};

enum class CommandFrame : uint8_t { StartOfClientSideSeek = 0, EndOfClientSideSeek = 1 };

struct VideoPacket {
    struct Data {
        std::span<const uint8_t> data;
    };
    struct Vp6Data {
        uint8_t horizontal_adjustment;
        uint8_t vertical_adjustment;
        std::span<const uint8_t> data;
    };
    struct AvcSequenceHeader {
        std::span<const uint8_t> data;
    };
    struct AvcNalu {
        // Added to the tag's timestamp to get the presentation time; it can be negative.
        int32_t composition_time_offset;
        std::span<const uint8_t> data;
    };
    struct AvcEndOfSequence {};
    struct Command {
        CommandFrame command;
    };
    // Alternatives in the order of their codes 0 to 5.
    std::variant<Data, Vp6Data, AvcSequenceHeader, AvcNalu, AvcEndOfSequence, Command> value;
};

struct VideoData {
    FrameType frame_type;
    CodecId codec_id;
    VideoPacket data;

    static std::expected<VideoData, Error> parse(Cursor& cursor, uint32_t size);
};

}  // namespace vindle::flv
