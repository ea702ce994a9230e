// One harness for every video decoder. The first four bytes choose the decoder
// and its set-up: byte 0 the codec (0 H.263, 1 Screen Video, 2 VP6, 3 VP6 with
// alpha, 4 H.264), bytes 1 to 3 its parameters (H.263: the deblocking mode; VP6:
// the stream's width and height; H.264: the NAL length size used when the
// configuration record gives none). The rest is a run of records, each prefixed
// by a 16-bit length: every record is a frame, except that for H.264 the first
// is the stream's decoder configuration. Each frame goes through the decoder's
// `preload_frame` and `decode_frame_dyn`; every picture put out must hold the
// bytes its format and size call for.
//
// OpenH264 is a library fetched at run time, so H.264 runs the adapter's own
// steps before anything reaches it: the configuration record and the rewriting
// of each frame's NAL units with start codes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "video/external/h264_decoder.hpp"
#include "video/h263/h263_decoder.hpp"
#include "video/software/screen_video.hpp"
#include "video/vp6/vp6_decoder.hpp"

namespace {

using namespace vindle::video;

// Splits the input into its 16-bit-length records; a last record may be short.
std::vector<std::span<const uint8_t>> records(std::span<const uint8_t> data) {
    std::vector<std::span<const uint8_t>> out;
    size_t pos = 0;
    while (pos + 2 <= data.size()) {
        size_t n = size_t{data[pos]} << 8 | data[pos + 1];
        pos += 2;
        if (n > data.size() - pos) n = data.size() - pos;
        out.push_back(data.subspan(pos, n));
        pos += n;
    }
    return out;
}

void decode_all(VideoDecoder& decoder, VideoCodec codec,
                const std::vector<std::span<const uint8_t>>& frames) {
    uint32_t id = 0;
    for (auto bytes : frames) {
        EncodedFrame frame{bytes, id++, codec};
        (void)decoder.preload_frame(frame);
        (void)decoder.decode_frame_dyn(frame, [](const DecodedFrame& picture) {
            if (picture.data.size() != picture_size(picture.format, picture.width, picture.height))
                std::abort();
        });
    }
}

void h264_steps(const std::vector<std::span<const uint8_t>>& parts, uint8_t fallback_length_size) {
    if (parts.empty()) return;
    const std::span<const uint8_t> record = parts[0];
    uint8_t length_size = 0;
    auto parsed = parse_avc_configuration(record, length_size);
    // The parameter sets are views into the record.
    if (parsed && (parsed->sps.data() < record.data() ||
                   parsed->pps.data() + parsed->pps.size() > record.data() + record.size()))
        std::abort();
    if (length_size == 0) length_size = static_cast<uint8_t>(fallback_length_size % 4 + 1);
    std::vector<uint8_t> out;
    for (size_t i = 1; i < parts.size(); ++i) {
        auto converted = to_annex_b(parts[i], length_size, out);
        // Each unit gains a three-byte start code and loses its prefix.
        if (converted && out.size() > parts[i].size() * 4) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const std::span<const uint8_t> rest(data + 4, size - 4);
    const auto parts = records(rest);
    switch (data[0] % 5) {
        case 0: {
            H263Decoder d(static_cast<VideoDeblocking>(data[1] % 3));
            decode_all(d, VideoCodec::H263, parts);
            break;
        }
        case 1: {
            ScreenVideoDecoder d;
            decode_all(d, VideoCodec::ScreenVideo, parts);
            break;
        }
        case 2:
        case 3: {
            const bool alpha = data[0] % 5 == 3;
            Vp6Decoder d(alpha, static_cast<uint16_t>(data[1] % 128), static_cast<uint16_t>(data[2] % 128));
            decode_all(d, alpha ? VideoCodec::Vp6WithAlpha : VideoCodec::Vp6, parts);
            break;
        }
        default: h264_steps(parts, data[1]); break;
    }
    return 0;
}
