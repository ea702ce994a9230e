// Feeds the input to a Screen Video decoder as a run of frames, each prefixed by
// a 16-bit length.
#include <cstddef>
#include <cstdint>

#include "video/software/screen_video.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vindle::video::ScreenVideoDecoder d;
    size_t pos = 0;
    while (pos + 2 <= size) {
        size_t n = size_t{data[pos]} << 8 | data[pos + 1];
        pos += 2;
        if (n > size - pos) n = size - pos;
        vindle::video::EncodedFrame f{std::span<const uint8_t>(data + pos, n), 0,
                                      vindle::video::VideoCodec::ScreenVideo};
        (void)d.preload_frame(f);
        (void)d.decode_frame_dyn(f, [](const vindle::video::DecodedFrame&) {});
        pos += n;
    }
    return 0;
}
