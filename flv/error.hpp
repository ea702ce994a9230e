#pragma once
// Errors of the FLV reader.

#include <cstdint>
#include <string>

namespace vindle::flv {

enum class ErrorKind : uint8_t {
    EndOfData,
    OffsetTooLarge,
    WrongMagic,
    UnknownValueType,
    ShortAudioBlock,
    UnknownAudioFormatType,
    UnknownAudioRate,
    UnknownAudioSampleSize,
    UnknownAudioChannelCount,
    UnknownAacPacketType,
    ShortVideoBlock,
    UnknownVideoFrameType,
    UnknownVideoCodec,
    UnknownVideoCommandType,
    UnknownAvcPacketType,
    UnknownTagType,
    IoError,
    // Objects and arrays of script data nested deeper than MAX_VALUE_DEPTH.
    NestingTooDeep,
};

struct Error {
    ErrorKind kind = ErrorKind::EndOfData;
    // The offending code of the Unknown... kinds.
    uint8_t code = 0;
    // IoError: the error kind's description and the error's message.
    std::string io_kind;
    std::string io_message;

    static Error of(ErrorKind kind, uint8_t code = 0) { return Error{kind, code, {}, {}}; }
    static Error io(std::string kind, std::string message) {
        return Error{ErrorKind::IoError, 0, std::move(kind), std::move(message)};
    }
    bool operator==(const Error&) const = default;
};

// The display text of an error.
std::string to_string(const Error& e);

}  // namespace vindle::flv
