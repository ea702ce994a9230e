// Fuzz target: DefineBits image decoding. The first byte picks the entry point:
//   0 decode_define_bits_jpeg without alpha, 1 with the last third as the alpha plane,
//   2 decode_define_bits_jpeg_dimensions, 3 decode_define_bits_lossless with a
//   5-byte header (version, format, num_colors, width, height as bytes ·4) before the data.
#include <cstddef>
#include <cstdint>
#include <span>

#include "render/utils.hpp"

using namespace vindle::render;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::span<const uint8_t> in(data + 1, size - 1);
    switch (data[0] % 4) {
        case 0: (void)decode_define_bits_jpeg(in, std::nullopt); break;
        case 1: {
            const size_t cut = in.size() - in.size() / 3;
            (void)decode_define_bits_jpeg(in.first(cut), in.subspan(cut));
            break;
        }
        case 2: (void)decode_define_bits_jpeg_dimensions(in); break;
        default: {
            if (in.size() < 5) return 0;
            vindle::swf::DefineBitsLossless b;
            b.version = in[0] % 2 ? 2 : 1;
            b.format.kind = static_cast<vindle::swf::BitmapFormat::Kind>(in[1] % 3);
            b.format.num_colors = in[2];
            b.width = static_cast<uint16_t>(in[3] * 4);
            b.height = static_cast<uint16_t>(in[4] * 4);
            b.data = in.subspan(5);
            (void)decode_define_bits_lossless(b);
        }
    }
    return 0;
}
