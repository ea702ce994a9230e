#pragma once
// Pixel helpers shared by the image decoders and the renderers, and the decoding
// of the pictures that SWF bitmap tags embed (JPEG, PNG, GIF, alpha planes and
// the lossless layouts; render/utils_image.cpp).

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "render/bitmap/bitmap.hpp"
#include "render/error.hpp"
#include "swf/assets.hpp"

namespace vindle::render {

// Premultiplied to straight alpha, in place, for every whole 4-byte pixel whose
// alpha is not 0: c becomes trunc(clamp(c / (a / 255), 0, 255)) in 32-bit floats.
// Pixels with alpha 0 and a trailing partial pixel are left alone.
void unmultiply_alpha_rgba(std::span<uint8_t> rgba);

// What a DefineBitsJPEG payload holds, from its first bytes.
enum class JpegTagFormat : uint8_t { Jpeg, JpegXr, Png, Gif, Unknown };
std::string_view debug_name(JpegTagFormat f);
JpegTagFormat determine_jpeg_tag_format(std::span<const uint8_t> data);

// The largest picture the JPEG and lossless paths accept, in pixels.
inline constexpr uint64_t MAX_DECODED_PIXELS = 0x7FFFFFF;

// A JPEG, PNG or GIF payload (DefineBits with its tables joined in front,
// DefineBitsJPEG2/3/4) to a bitmap; `alpha` is the zlib-compressed alpha plane of
// DefineBitsJPEG3/4.
std::expected<Bitmap, Error> decode_define_bits_jpeg(std::span<const uint8_t> data,
                                                     std::optional<std::span<const uint8_t>> alpha);
// Width and height from the headers alone (for GIF the logical screen's).
std::expected<std::pair<uint32_t, uint32_t>, Error> decode_define_bits_jpeg_dimensions(
    std::span<const uint8_t> data);

// JPEG bytes repaired: a view of the input when nothing had to change, else an owned copy.
class JpegBytes {
public:
    explicit JpegBytes(std::span<const uint8_t> view) : v_(view) {}
    explicit JpegBytes(std::vector<uint8_t> owned) : v_(std::move(owned)) {}
    std::span<const uint8_t> bytes() const {
        if (const auto* o = std::get_if<std::vector<uint8_t>>(&v_)) return *o;
        return std::get<std::span<const uint8_t>>(v_);
    }
    bool is_view() const { return std::holds_alternative<std::span<const uint8_t>>(v_); }

private:
    std::variant<std::span<const uint8_t>, std::vector<uint8_t>> v_;
};
// Removes a stray end-of-image + start-of-image marker pair (FF D9 FF D8) and
// makes sure the data ends with FF D9.
JpegBytes remove_invalid_jpeg_data(std::span<const uint8_t> data);

// DefineBitsLossless / DefineBitsLossless2 pixels to an Rgba bitmap.
std::expected<Bitmap, Error> decode_define_bits_lossless(const swf::DefineBitsLossless& bitmap);

// The whole decompressed zlib stream. `expected_size` sizes the first allocation;
// output beyond `max_size` bytes is an error (decompression has an output cap).
std::expected<std::vector<uint8_t>, Error> inflate(std::span<const uint8_t> data, size_t expected_size,
                                                   size_t max_size = MAX_BITMAP_BYTES);
// Decompresses into `out` until it is full or the stream ends; the number of bytes written.
std::expected<size_t, Error> inflate_into(std::span<const uint8_t> data, std::span<uint8_t> out);

}  // namespace vindle::render
