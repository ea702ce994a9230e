/*
 * Reads the stream header and the tags from a cursor over the caller's bytes. Tag::parse decodes
 * the fixed 15 bytes, hands the body to the audio, video or script parser by tag type, and then
 * places the cursor by the stated size. Missing bytes undo the move, while a malformed body
 * becomes an Invalid tag so that reading can go on with the next one.
 */
#include "flv/tag.hpp"

namespace vindle::flv {

std::expected<Header, Error> Header::parse(Cursor& cursor) {
    if (auto ok = cursor.check_position(); !ok) return std::unexpected(ok.error());
    if (cursor.available() < 9) return std::unexpected(Error::of(ErrorKind::EndOfData));
    const uint8_t* p = cursor.data.data() + cursor.pos;
    if (p[0] != 'F' || p[1] != 'L' || p[2] != 'V') return std::unexpected(Error::of(ErrorKind::WrongMagic));
    Header h{p[3], p[4],
             (uint32_t{p[5]} << 24) | (uint32_t{p[6]} << 16) | (uint32_t{p[7]} << 8) | uint32_t{p[8]}};
    cursor.pos += 9;
    return h;
}

std::expected<Tag, Error> Tag::parse(Cursor& cursor) {
    if (auto ok = cursor.check_position(); !ok) return std::unexpected(ok.error());
    const uint64_t start = cursor.pos;
    // Four bytes of previous tag size and eleven of tag header.
    if (cursor.available() < 15) return std::unexpected(Error::of(ErrorKind::EndOfData));
    const uint8_t* p = cursor.data.data() + start;
    auto be24 = [](const uint8_t* q) {
        return (uint32_t{q[0]} << 16) | (uint32_t{q[1]} << 8) | uint32_t{q[2]};
    };
    // p[0..4]: size of the previous tag, not checked.
    const uint8_t tag_type = p[4];
    const uint32_t size = be24(p + 5);
    const uint32_t timestamp = (uint32_t{p[11]} << 24) | be24(p + 8);
    const uint32_t stream_id = be24(p + 12);
    const uint64_t body = start + 15;
    cursor.pos = body;

    Tag tag{timestamp, stream_id, {}};
    std::expected<void, Error> outcome;
    auto keep = [&](auto parsed) {
        if (parsed)
            tag.data.value = std::move(*parsed);
        else
            outcome = std::unexpected(parsed.error());
    };
    switch (tag_type) {
        case 8: keep(AudioData::parse(cursor, size)); break;
        case 9: keep(VideoData::parse(cursor, size)); break;
        case 18: keep(ScriptData::parse(cursor, size)); break;
        default: tag.data.value = TagData::Invalid{Error::of(ErrorKind::UnknownTagType, tag_type)}; break;
    }
    if (!outcome) {
        // Only a lack of bytes is worth a retry, so the cursor returns to the tag's start for the
        // next attempt.
        if (outcome.error().kind == ErrorKind::EndOfData) {
            cursor.pos = start;
            return std::unexpected(outcome.error());
        }
        tag.data.value = TagData::Invalid{outcome.error()};
    }
    // Seeks from the body's start, not from where the parser stopped, since script values may be
    // read past the stated size.
    if (auto moved = cursor.seek(body, size); !moved) {
        cursor.pos = start;
        return std::unexpected(moved.error());
    }
    return tag;
}

}  // namespace vindle::flv
