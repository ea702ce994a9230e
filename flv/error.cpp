/*
 * Turns an Error into one line of English by switching on its kind. Kinds with a fixed text ignore
 * the other fields, most Unknown... kinds append the offending code, and IoError prints its two
 * strings.
 */
#include "flv/error.hpp"

#include <fmt/format.h>

namespace vindle::flv {

std::string to_string(const Error& e) {
    // There is no default case, so a compiler that warns about unhandled enumerators can point at
    // a kind added to the enum but not here.
    switch (e.kind) {
        case ErrorKind::EndOfData: return "the FLV parser ran out of data";
        // Cursor::seek reports this when base + n does not fit in 64 bits.
        case ErrorKind::OffsetTooLarge:
            return "the FLV cannot be read as its length exceeds the maximum memory size for this "
                   "architecture";
        case ErrorKind::WrongMagic: return "the data stream does not have a valid FLV header signature";
        // This text has no number because the script reader raises the kind without a code, which
        // leaves e.code at 0.
        case ErrorKind::UnknownValueType:
            return "the FLV contains a script data block with a value of unknown type";
        case ErrorKind::ShortAudioBlock: return "the FLV contains an audio data block that is too short";
        // The code is a uint8_t, which fmt prints as a number and not as a character: audio format
        // 9 ends the text with "type 9".
        case ErrorKind::UnknownAudioFormatType:
            return fmt::format("the FLV contains an audio data block with unknown format type {}", e.code);
        case ErrorKind::UnknownAudioRate:
            return fmt::format("the FLV contains an audio data block with unknown sample rate {}", e.code);
        case ErrorKind::UnknownAudioSampleSize:
            return fmt::format("the FLV contains an audio data block with unknown sample size {}", e.code);
        case ErrorKind::UnknownAudioChannelCount:
            return fmt::format("the FLV contains an audio data block with unknown channel count {}", e.code);
        case ErrorKind::UnknownAacPacketType:
            return fmt::format(
                "the FLV contains an audio data block with AAC data that is of unknown type {}", e.code);
        case ErrorKind::ShortVideoBlock: return "the FLV contains a video data block that is too short";
        case ErrorKind::UnknownVideoFrameType:
            return fmt::format("the FLV contains a video data block with unknown frame type {}", e.code);
        case ErrorKind::UnknownVideoCodec:
            return fmt::format("the FLV contains a video data block with unknown codec {}", e.code);
        case ErrorKind::UnknownVideoCommandType:
            return fmt::format("the FLV contains a video data block with a command frame of unknown type {}",
                               e.code);
        case ErrorKind::UnknownAvcPacketType:
            return fmt::format("the FLV contains a video data block with AVC data that is of unknown type {}",
                               e.code);
        case ErrorKind::UnknownTagType:
            return fmt::format("the FLV contains a tag with unknown type {}", e.code);
        // The kind's description comes first, then the message. A read at a position above the
        // signed 64-bit maximum gives "IO error (invalid input parameter, invalid seek to an
        // overflowing position)".
        case ErrorKind::IoError: return fmt::format("IO error ({}, {})", e.io_kind, e.io_message);
        case ErrorKind::NestingTooDeep:
            return "the FLV contains a script data block whose values are nested too deeply";
    }
    // Reached only when kind holds a value outside the enumerators, such as one made by a cast.
    return "unknown FLV error";
}

}  // namespace vindle::flv
