// Feeds the input to a Sorenson H.263 decoder as a run of frames, each prefixed
// by a 16-bit length; the first byte picks the deblocking mode.
#include <cstddef>
#include <cstdint>

#include "video/h263/h263_decoder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    vindle::video::H263Decoder d(static_cast<vindle::video::VideoDeblocking>(data[0] % 3));
    size_t pos = 1;
    while (pos + 2 <= size) {
        size_t n = size_t{data[pos]} << 8 | data[pos + 1];
        pos += 2;
        if (n > size - pos) n = size - pos;
        vindle::video::EncodedFrame f{std::span<const uint8_t>(data + pos, n), 0,
                                      vindle::video::VideoCodec::H263};
        (void)d.preload_frame(f);
        (void)d.decode_frame_dyn(f, [](const vindle::video::DecodedFrame&) {});
        pos += n;
    }
    return 0;
}
