#pragma once
// The FLV reader: the stream header and its tags, parsed incrementally. A tag
// that has not fully arrived answers EndOfData with the cursor left where it
// was, so that the caller can try again when more bytes are there. Parsed tags
// hold views of the caller's bytes and must not outlive them.
//
//     vindle::flv::Cursor c(bytes);
//     auto header = flv::Header::parse(c);            // then c.pos = header->data_offset
//     while (auto tag = flv::Tag::parse(c)) { ... }    // EndOfData: wait for more bytes

#include <cstdint>
#include <expected>
#include <variant>

#include "flv/cursor.hpp"
#include "flv/error.hpp"
#include "flv/script.hpp"
#include "flv/sound.hpp"
#include "flv/video.hpp"

namespace vindle::flv {

struct Header {
    uint8_t version;
    uint8_t type_flags;
    uint32_t data_offset;

    static std::expected<Header, Error> parse(Cursor& cursor);
};

enum class TagType : uint8_t { Audio = 8, Video = 9, Script = 18 };

struct TagData {
    struct Invalid {
        Error error;
    };
    std::variant<AudioData, VideoData, ScriptData, Invalid> value;
};

struct Tag {
    uint32_t timestamp;
    uint32_t stream_id;
    TagData data;

    static std::expected<Tag, Error> parse(Cursor& cursor);
};

}  // namespace vindle::flv
