#include "video/software/screen_video.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

namespace vindle::video {

std::string to_string(const ScreenError& error) {
    switch (error.kind) {
        case ScreenErrorKind::UnexpectedEOF: return "Unexpected end of file";
        case ScreenErrorKind::DecompressionError: return "Decompression error";
        case ScreenErrorKind::InvalidFrameType:
            return fmt::format("Invalid frame type: {}", error.frame_type);
        case ScreenErrorKind::MissingReferenceFrame: return "Missing reference frame";
        case ScreenErrorKind::KeyframeInvalid: return "Not all blocks were updated by a supposed keyframe";
    }
    return {};
}

ScreenVideoDecoder::ScreenVideoDecoder() = default;

ScreenVideoDecoder::~ScreenVideoDecoder() {
    if (zs_ready_) inflateEnd(&zs_);
}

std::expected<FrameDependency, Error> ScreenVideoDecoder::preload_frame(EncodedFrame frame) {
    if (frame.data.empty())
        return std::unexpected(Error::decoder(ScreenError{ScreenErrorKind::UnexpectedEOF}));
    const uint8_t type = frame.data[0] >> 4;
    if (type == 1) return FrameDependency::None;
    if (type == 2) return FrameDependency::Past;
    return std::unexpected(Error::decoder(ScreenError{ScreenErrorKind::InvalidFrameType, type}));
}

std::expected<void, Error> ScreenVideoDecoder::decode_frame_dyn(EncodedFrame frame, FrameSink sink) {
    auto r = decode(frame.data);
    if (!r) return std::unexpected(Error::decoder(r.error()));
    sink(DecodedFrame{width_, height_, PictureFormat::Rgb, picture_});
    return {};
}

std::expected<void, ScreenError> ScreenVideoDecoder::decode(std::span<const uint8_t> data) {
    using K = ScreenErrorKind;
    if (data.empty()) return std::unexpected(ScreenError{K::UnexpectedEOF});
    const uint8_t type = data[0] >> 4;
    const bool keyframe = type == 1;
    if (!keyframe && picture_.empty()) return std::unexpected(ScreenError{K::MissingReferenceFrame});
    if (data.size() < 5) return std::unexpected(ScreenError{K::UnexpectedEOF});
    const uint32_t bw = 16u * ((data[1] >> 4) + 1u);
    const uint32_t w = ((data[1] & 0x0Fu) << 8) | data[2];
    const uint32_t bh = 16u * ((data[3] >> 4) + 1u);
    const uint32_t h = ((data[3] & 0x0Fu) << 8) | data[4];
    if (w != width_ || h != height_ || bw != block_width_ || bh != block_height_) {
        width_ = w;
        height_ = h;
        block_width_ = bw;
        block_height_ = bh;
        // At most 4095 x 4095 x 3 bytes: the 12-bit fields bound the allocation.
        work_.assign(size_t{bw} * bh * 3, 0);
        picture_.assign(size_t{w} * h * 3, 0);
    }
    if (!zs_ready_) {
        zs_ = z_stream{};
        if (inflateInit(&zs_) != Z_OK)
            return std::unexpected(ScreenError{K::DecompressionError, 0, Z_MEM_ERROR});
        zs_ready_ = true;
    }

    size_t pos = 5;
    bool skipped = false;
    const size_t row_bytes = size_t{w} * 3;
    for (uint32_t y = 0; y < h; y += bh) {
        const uint32_t ch = std::min(bh, h - y);
        for (uint32_t x = 0; x < w; x += bw) {
            const uint32_t cw = std::min(bw, w - x);
            if (data.size() - pos < 2) return std::unexpected(ScreenError{K::UnexpectedEOF});
            const size_t n = (size_t{data[pos]} << 8) | data[pos + 1];
            pos += 2;
            if (n == 0) {
                skipped = true;
                continue;
            }
            if (data.size() - pos < n) return std::unexpected(ScreenError{K::UnexpectedEOF});
            const size_t block_bytes = size_t{cw} * ch * 3;
            inflateReset(&zs_);
            zs_.next_in = const_cast<Bytef*>(data.data() + pos);
            zs_.avail_in = static_cast<uInt>(n);
            zs_.next_out = work_.data();
            zs_.avail_out = static_cast<uInt>(block_bytes);
            const int rc = inflate(&zs_, Z_FINISH);
            // A stream that ends early or holds more than fits is not an error.
            if (rc != Z_STREAM_END && rc != Z_OK && rc != Z_BUF_ERROR)
                return std::unexpected(ScreenError{K::DecompressionError, 0, rc});
            pos += n;
            const size_t block_row = size_t{cw} * 3;
            for (uint32_t r = 0; r < ch; ++r) {
                // Block row r is picture row y + r counted from the bottom.
                const uint8_t* src = &work_[r * block_row];
                uint8_t* dst = &picture_[(size_t{h} - 1 - y - r) * row_bytes + size_t{x} * 3];
                for (uint32_t i = 0; i < cw; ++i) {
                    dst[3 * i] = src[3 * i + 2];
                    dst[3 * i + 1] = src[3 * i + 1];
                    dst[3 * i + 2] = src[3 * i];
                }
            }
        }
    }
    if (keyframe && skipped) return std::unexpected(ScreenError{K::KeyframeInvalid});

    return {};
}

}  // namespace vindle::video
