#pragma once
// Decoder of the SWF Screen Video codec (codec 3): a grid of blocks, each sent
// as a zlib stream of 24-bit BGR pixels or left out to keep the previous
// picture's pixels.

#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

#include "video/video.hpp"

struct libdeflate_decompressor;

namespace vindle::video {

enum class ScreenErrorKind : uint8_t {
    UnexpectedEOF,
    DecompressionError,
    InvalidFrameType,
    MissingReferenceFrame,
    KeyframeInvalid,
};

struct ScreenError {
    ScreenErrorKind kind;
    uint8_t frame_type = 0;  // InvalidFrameType
    int zlib_code = 0;       // DecompressionError: zlib's return code, the error's source
};
std::string to_string(const ScreenError& error);

class ScreenVideoDecoder final : public VideoDecoder {
public:
    ScreenVideoDecoder();
    ~ScreenVideoDecoder() override;
    ScreenVideoDecoder(const ScreenVideoDecoder&) = delete;
    ScreenVideoDecoder& operator=(const ScreenVideoDecoder&) = delete;

    std::expected<FrameDependency, Error> preload_frame(EncodedFrame frame) override;
    std::expected<void, Error> decode_frame_dyn(EncodedFrame frame, FrameSink sink) override;

private:
    std::expected<void, ScreenError> decode(std::span<const uint8_t> data);

    uint32_t width_ = 0, height_ = 0, block_width_ = 0, block_height_ = 0;
    // The last picture, kept upright and as red, green, blue: it is both the
    // reference of the next frame and the output lent to the callback (the
    // stream's bottom-up blue, green, red rows are turned around as each block
    // is written, so no pass over the whole picture is needed).
    std::vector<uint8_t> picture_;
    std::vector<uint8_t> work_;   // one block's inflated bytes
    std::vector<uint8_t> whole_;  // a block inflated in one call, before it is taken
    z_stream zs_{};
    bool zs_ready_ = false;
    ::libdeflate_decompressor* whole_inflater_ = nullptr;
};

}  // namespace vindle::video
