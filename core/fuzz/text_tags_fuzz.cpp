// Plays a movie made of text tags taken from arbitrary bytes: the bytes are a
// list of records, each a kind byte (0 DefineFont3, 1 DefineText, 2 DefineText2,
// 3 DefineEditText, 4 CSMTextSettings), a 16-bit little-endian length and that
// many bytes of tag body. Every text definition is placed on the stage by its
// character id, so the movie's frames instantiate, lay out and draw the texts
// and fields (embedded, device and HTML text, fitted glyphs) through the null
// renderer. Nothing may crash, hang or trip a sanitizer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/fuzz/play_movie_harness.hpp"

namespace {

void put_u16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put_tag(std::vector<uint8_t>& out, uint16_t code, const uint8_t* body, size_t len) {
    put_u16(out, static_cast<uint32_t>(code << 6) | 0x3F);
    put_u16(out, static_cast<uint32_t>(len));
    put_u16(out, static_cast<uint32_t>(len >> 16));
    out.insert(out.end(), body, body + len);
}

std::vector<uint8_t> movie_of(const uint8_t* data, size_t size) {
    static constexpr uint16_t CODES[] = {75, 11, 33, 37, 74};
    std::vector<uint8_t> tags;
    uint16_t depth = 1;
    size_t at = 0;
    while (at + 3 <= size && depth < 64) {
        const uint8_t kind = data[at] % 5;
        size_t len = data[at + 1] | size_t{data[at + 2]} << 8;
        at += 3;
        if (len > size - at) len = size - at;
        const uint8_t* body = data + at;
        at += len;
        put_tag(tags, CODES[kind], body, len);
        if (kind >= 1 && kind <= 3 && len >= 2) {
            // PlaceObject2: a character at the next depth, moved a little each time.
            const uint8_t place[] = {
                0x06, static_cast<uint8_t>(depth), static_cast<uint8_t>(depth >> 8), body[0], body[1], 0x00};
            put_tag(tags, 26, place, sizeof place);
            ++depth;
        }
    }
    put_tag(tags, 1, nullptr, 0);  // ShowFrame
    put_tag(tags, 0, nullptr, 0);  // End
    // SWF 10, 550 x 400 pixels, 24 frames per second, one frame.
    std::vector<uint8_t> swf{'F',  'W',  'S',  10,   0,    0,    0,    0,  0x78, 0x00, 0x05,
                             0x5F, 0x00, 0x00, 0x0F, 0xA0, 0x00, 0x00, 24, 1,    0};
    swf.insert(swf.end(), tags.begin(), tags.end());
    const size_t total = swf.size();
    for (int i = 0; i < 4; ++i) swf[4 + i] = static_cast<uint8_t>(total >> (8 * i));
    return swf;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const std::vector<uint8_t> swf = movie_of(data, size);
    vindle::fuzz::play_movie_bytes(swf.data(), swf.size(), "vindle-text-tags-fuzz-",
                                   [](vindle::PlayerBuilder& b) -> vindle::PlayerBuilder& { return b; });
    return 0;
}
