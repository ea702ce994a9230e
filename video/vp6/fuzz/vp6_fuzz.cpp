// Feeds the input to a VP6 decoder (with or without alpha, by the first byte) as
// a run of frames, each prefixed by a 16-bit length.
#include <cstddef>
#include <cstdint>

#include "video/vp6/vp6_decoder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    const bool alpha = data[0] & 1;
    const uint16_t w = static_cast<uint16_t>(data[1] % 128), h = static_cast<uint16_t>(data[2] % 128);
    vindle::video::Vp6Decoder d(alpha, w, h);
    size_t pos = 3;
    while (pos + 2 <= size) {
        size_t n = size_t{data[pos]} << 8 | data[pos + 1];
        pos += 2;
        if (n > size - pos) n = size - pos;
        vindle::video::EncodedFrame f{
            std::span<const uint8_t>(data + pos, n), 0,
            alpha ? vindle::video::VideoCodec::Vp6WithAlpha : vindle::video::VideoCodec::Vp6};
        (void)d.preload_frame(f);
        (void)d.decode_frame_dyn(f, [](const vindle::video::DecodedFrame&) {});
        pos += n;
    }
    return 0;
}
