#include "video/software/screen_video.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>
#include <libdeflate.h>
#if defined(__SSSE3__)
#include <tmmintrin.h>
#endif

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
    if (whole_inflater_) libdeflate_free_decompressor(whole_inflater_);
}

namespace {

// One block row from bottom-up BGR to RGB.
void bgr_to_rgb(const uint8_t* src, uint8_t* dst, uint32_t pixels) {
    uint32_t i = 0;
#if defined(__SSSE3__)
    // Five pixels (15 bytes) per step; the 16-byte loads and stores stay within
    // the row while a sixth pixel follows.
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    for (; i + 6 <= pixels; i += 5) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * i), _mm_shuffle_epi8(v, order));
    }
#endif
    for (; i < pixels; ++i) {
        dst[3 * i] = src[3 * i + 2];
        dst[3 * i + 1] = src[3 * i + 1];
        dst[3 * i + 2] = src[3 * i];
    }
}

}  // namespace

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
        whole_.assign(size_t{bw} * bh * 3, 0);
        picture_.assign(size_t{w} * h * 3, 0);
    }
    if (!zs_ready_) {
        zs_ = z_stream{};
        if (inflateInit(&zs_) != Z_OK)
            return std::unexpected(ScreenError{K::DecompressionError, 0, Z_MEM_ERROR});
        zs_ready_ = true;
    }
    if (!whole_inflater_) whole_inflater_ = libdeflate_alloc_decompressor();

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
            // A whole zlib stream that fits the block inflates in one call; it
            // lands in a buffer of its own and is then taken into `work_`
            // (bytes the stream does not reach keep their earlier content).
            // Anything else (bad data, a stream cut short, more bytes than fit)
            // is left to zlib's streaming inflate, which decides what counts.
            size_t whole_in = 0, whole_out = 0;
            const bool whole =
                whole_inflater_ &&
                libdeflate_zlib_decompress_ex(whole_inflater_, data.data() + pos, n, whole_.data(),
                                              block_bytes, &whole_in, &whole_out) == LIBDEFLATE_SUCCESS;
            if (whole) {
                std::memcpy(work_.data(), whole_.data(), whole_out);
            } else {
                inflateReset(&zs_);
                zs_.next_in = const_cast<Bytef*>(data.data() + pos);
                zs_.avail_in = static_cast<uInt>(n);
                zs_.next_out = work_.data();
                zs_.avail_out = static_cast<uInt>(block_bytes);
                const int rc = inflate(&zs_, Z_FINISH);
                // A stream that ends early or holds more than fits is not an error.
                if (rc != Z_STREAM_END && rc != Z_OK && rc != Z_BUF_ERROR)
                    return std::unexpected(ScreenError{K::DecompressionError, 0, rc});
            }
            pos += n;
            const size_t block_row = size_t{cw} * 3;
            for (uint32_t r = 0; r < ch; ++r) {
                // Block row r is picture row y + r counted from the bottom.
                bgr_to_rgb(&work_[r * block_row],
                           &picture_[(size_t{h} - 1 - y - r) * row_bytes + size_t{x} * 3], cw);
            }
        }
    }
    if (keyframe && skipped) return std::unexpected(ScreenError{K::KeyframeInvalid});

    return {};
}

}  // namespace vindle::video
