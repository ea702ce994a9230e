#pragma once
// The render model's CPU-side picture and the small types around it.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "render/error.hpp"
#include "render/handles.hpp"
#include "render/quality.hpp"

namespace vindle::render {

enum class BitmapFormat : uint8_t {
    Rgb = 0,       // 3 bytes a pixel: red, green, blue
    Rgba = 1,      // 4 bytes a pixel: red, green, blue, alpha (premultiplied)
    Yuv420p = 2,   // Y plane w*h, then U and V planes of cw*ch each
    Yuva420p = 3,  // as Yuv420p, then an alpha plane of w*h
};
std::string_view debug_name(BitmapFormat f);

// The chroma plane size of a 4:2:0 picture: half sizes round up (5 x 3 gives 3 x 2).
inline uint64_t chroma_width(uint32_t w) { return uint64_t{w} - w / 2; }
inline uint64_t chroma_height(uint32_t h) { return uint64_t{h} - h / 2; }

// The data length of a w x h bitmap of `format`, in 64-bit arithmetic; none when
// it does not fit 64 bits.
std::optional<uint64_t> bitmap_data_len(uint32_t width, uint32_t height, BitmapFormat format);

// The largest data length that construction will pad up to (and the largest RGBA
// picture try_new accepts). Larger pictures come only from callers that already
// hold that many bytes.
inline constexpr uint64_t MAX_BITMAP_BYTES = uint64_t{1} << 31;

// A block of pixels of one format. The data is either owned or a read-only view
// into bytes owned elsewhere; a view is copied into owned storage the first time
// the bitmap must change or grow its bytes, and shrinking a view narrows it.
//
// Invariant: data().size() == bitmap_data_len(width, height, format). Construction
// repairs a mismatched length with resize_data (logged as a warning). A length
// that would need padding beyond MAX_BITMAP_BYTES is refused: the bitmap becomes
// an empty 0 x 0 picture of the same format and an error is logged.
class Bitmap {
public:
    Bitmap(uint32_t width, uint32_t height, BitmapFormat format, std::vector<uint8_t> data);
    // A bitmap viewing `data`, which must outlive it (and any copy still viewing).
    static Bitmap view(uint32_t width, uint32_t height, BitmapFormat format, std::span<const uint8_t> data);
    // As the constructor, but a picture beyond MAX_BITMAP_BYTES (as RGBA) is TooLarge.
    static std::expected<Bitmap, Error> try_new(uint32_t width, uint32_t height, BitmapFormat format,
                                                std::vector<uint8_t> data);

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    BitmapFormat format() const { return format_; }
    std::span<const uint8_t> data() const;
    // Writable bytes; a view is copied into owned storage first.
    std::span<uint8_t> data_mut();
    // The bytes as an owned vector (a view is copied).
    std::vector<uint8_t> into_data() &&;
    bool is_view() const { return is_view_; }

    // The same picture as premultiplied Rgba.
    Bitmap to_rgba() &&;

    // Forces the data to `expected` bytes (logged). Called only when the length
    // differs; equal lengths, or growth beyond MAX_BITMAP_BYTES, are programming errors.
    void resize_data(uint64_t expected);

    // One 32-bit colour per pixel (byte 0 in bits 0-7 ... byte 3 in bits 24-31,
    // 255 for Rgb). Only for Rgb and Rgba bitmaps.
    std::vector<uint32_t> as_colors() const;

private:
    Bitmap() = default;
    void make_owned();

    uint32_t width_ = 0;
    uint32_t height_ = 0;
    BitmapFormat format_ = BitmapFormat::Rgba;
    bool is_view_ = false;
    std::vector<uint8_t> owned_;
    std::span<const uint8_t> view_;
};

// A rectangle of pixels: columns [x_min, x_max), rows [y_min, y_max).
struct PixelRegion {
    uint32_t x_min = 0;
    uint32_t y_min = 0;
    uint32_t x_max = 0;
    uint32_t y_max = 0;

    static PixelRegion for_whole_size(uint32_t width, uint32_t height) { return {0, 0, width, height}; }
    // The region (x, y, width, height); the maxima saturate at the 32-bit range.
    static PixelRegion for_region(uint32_t x, uint32_t y, uint32_t width, uint32_t height);

    uint32_t width() const { return x_max > x_min ? x_max - x_min : 0; }
    uint32_t height() const { return y_max > y_min ? y_max - y_min : 0; }
    bool is_empty() const { return x_min >= x_max || y_min >= y_max; }

    // Narrows this region (A, in A's bitmap) and `other` (B, in B's bitmap), which
    // describe the same rectangle of `size` placed at `self_point` in A and at
    // `other_point` in B, to the part inside both; an empty result empties both.
    void clamp_with_intersection(std::pair<int32_t, int32_t> self_point,
                                 std::pair<int32_t, int32_t> other_point, std::pair<int32_t, int32_t> size,
                                 PixelRegion& other);

    // "PixelRegion { x_min: 0, y_min: 0, x_max: 10, y_max: 10 }"
    std::string debug_text() const;
    bool operator==(const PixelRegion&) const = default;
};

// A renderer handle with the size of its bitmap.
struct BitmapInfo {
    BitmapHandle handle;
    uint32_t width = 0;
    uint32_t height = 0;

    // "BitmapInfo { handle: BitmapHandle(...), width: 1, height: 2 }"
    std::string debug_text() const;
};

enum class PixelSnapping : uint8_t { Always = 0, Auto = 1, Never = 2 };
std::string_view debug_name(PixelSnapping p);

}  // namespace vindle::render

// Exactly "always", "auto" or "never" (case-sensitive), in either unit width.
template <>
struct vindle::wstr::FromWStr<vindle::render::PixelSnapping> {
    using Error = vindle::render::ParseEnumError;
    static std::expected<vindle::render::PixelSnapping, Error> from_wstr(WStr s);
};
