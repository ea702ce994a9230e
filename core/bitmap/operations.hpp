#pragma once
// The CPU operations on bitmap data behind the script methods of both engines:
// pixel access, fills, copies, scrolling, flood fill, byte-array reads, hit tests,
// colour bounds, and the colour and channel operations.
//
// The natives check and convert script arguments; these operations take what they
// pass. Script colours are ARGB (alpha in the top byte). Every operation brings the
// CPU copy up to date only where it reads, syncs (or, when it overwrites the whole
// bitmap, cancels) the target before writing, and marks what it wrote.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/bitmap/bitmap_data.hpp"
#include "core/bytes/byte_array.hpp"
#include "swf/types.hpp"
#include "wstr/wstr.hpp"

namespace vindle::bitmap {

// A script rectangle (x, y, width, height) made into a region of a bitmap of the
// given size: extents ordered (x + width saturating), each end clamped to the
// bitmap. May be empty.
PixelRegion normalise_rect(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t bitmap_width,
                           uint32_t bitmap_height);

// The source rectangle and destination point clipped against both bitmaps: the
// source region and the destination region (same size), or none when nothing is
// copied (negative sizes copy nothing).
std::optional<std::pair<PixelRegion, PixelRegion>> clip_copy(uint32_t source_width, uint32_t source_height,
                                                             uint32_t target_width, uint32_t target_height,
                                                             int32_t src_x, int32_t src_y, int32_t width,
                                                             int32_t height, int32_t dest_x, int32_t dest_y);

// Composites premultiplied s over d (the Part's >> 8 rule).
inline Color blend_over(Color s, Color d, bool transparent_target) {
    const uint32_t inv = 256 - s.alpha();
    const auto ch = [&](uint8_t sc, uint8_t dc) { return static_cast<uint8_t>(sc + ((dc * inv) >> 8)); };
    const uint8_t a = transparent_target ? ch(s.alpha(), d.alpha()) : 255;
    return Color::rgba(ch(s.red(), d.red()), ch(s.green(), d.green()), ch(s.blue(), d.blue()), a);
}

// clamp(((c * multiplier) >> 8) + offset, 0, 255).
inline uint8_t transform_channel(uint8_t c, int16_t multiplier, int16_t offset) {
    int32_t v = ((int32_t{c} * multiplier) >> 8) + offset;
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// ---- pixel access, copying, hit tests ----

uint32_t get_pixel(render::RenderBackend* renderer, BitmapData bitmap, uint32_t x, uint32_t y);
uint32_t get_pixel32(render::RenderBackend* renderer, BitmapData bitmap, uint32_t x, uint32_t y);
// `colour` holds the unpremultiplied red, green and blue in storage order.
void set_pixel(gc::Mutation& mc, render::RenderBackend* renderer, BitmapData bitmap, uint32_t x, uint32_t y,
               Color colour);
void set_pixel32(gc::Mutation& mc, render::RenderBackend* renderer, BitmapData bitmap, uint32_t x, uint32_t y,
                 uint32_t argb);
void fill_rect(gc::Mutation& mc, render::RenderBackend* renderer, BitmapData bitmap, int32_t x, int32_t y,
               int32_t width, int32_t height, uint32_t argb);

// The copying core: regions already clipped and of one size.
void copy_on_cpu(gc::Mutation& mc, render::RenderBackend* renderer, BitmapData source, BitmapData target,
                 PixelRegion source_region, PixelRegion dest_region, bool blend);
void copy_pixels(gc::Mutation& mc, render::RenderBackend* renderer, BitmapData target, BitmapData source,
                 int32_t src_x, int32_t src_y, int32_t width, int32_t height, int32_t dest_x, int32_t dest_y,
                 bool merge_alpha);
void copy_pixels_with_alpha_source(gc::Mutation& mc, render::RenderBackend* renderer, BitmapData target,
                                   BitmapData source, int32_t src_x, int32_t src_y, int32_t width,
                                   int32_t height, int32_t dest_x, int32_t dest_y, BitmapData alpha_bitmap,
                                   int32_t alpha_x, int32_t alpha_y, bool merge_alpha);
void scroll(gc::Mutation& mc, render::RenderBackend* renderer, BitmapData bitmap, int32_t x, int32_t y);
// True when pixels changed. A scanline fill over 4-connected pixels holding
// exactly the old stored word.
bool flood_fill(gc::Mutation& mc, render::RenderBackend* renderer, BitmapData bitmap, uint32_t x, uint32_t y,
                uint32_t argb);
// Writes the rectangle's pixels (unpremultiplied) at the array's position in its
// byte order; fails with IndexOutOfBounds when the bytes would pass the 32-bit
// range (the pixels that fit stay written).
std::expected<void, common::ByteArrayError> get_pixels_as_byte_array(render::RenderBackend* renderer,
                                                                     BitmapData bitmap, int32_t x, int32_t y,
                                                                     int32_t width, int32_t height,
                                                                     common::ByteArrayStorage& bytes);
// Reads the rectangle's pixels (regions as `normalise_rect`) from the array at
// its position in its byte order, row by row, storing them premultiplied.
// Fails with EndOfFile when fewer than four bytes remain for a pixel; the
// pixels written before stay written.
std::expected<void, common::ByteArrayError> set_pixels_from_byte_array(
    gc::Mutation& mc, render::RenderBackend* renderer, BitmapData bitmap, int32_t x, int32_t y, int32_t width,
    int32_t height, common::ByteArrayStorage& bytes);
// The region's pixels (unpremultiplied ARGB) row by row; the region as
// `normalise_rect`. The pixel count is checked first: none when the words
// cannot be had.
std::optional<std::vector<uint32_t>> get_vector(render::RenderBackend* renderer, BitmapData bitmap, int32_t x,
                                                int32_t y, int32_t width, int32_t height);
// Stores `argb` (row by row, premultiplied) into the region, already clipped to
// the bitmap; `argb` holds at least its pixel count.
void set_vector(gc::Mutation& mc, render::RenderBackend* renderer, BitmapData bitmap, PixelRegion region,
                std::span<const uint32_t> argb);
bool hit_test_point(render::RenderBackend* renderer, BitmapData bitmap, uint8_t threshold, int32_t x,
                    int32_t y);
bool hit_test_rectangle(render::RenderBackend* renderer, BitmapData bitmap, uint8_t threshold, int32_t x,
                        int32_t y, int32_t width, int32_t height);
bool hit_test_bitmapdata(render::RenderBackend* renderer, BitmapData first, int32_t x1, int32_t y1,
                         uint8_t threshold1, BitmapData second, int32_t x2, int32_t y2, uint8_t threshold2);

struct IntRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const IntRect&, const IntRect&) = default;
};
IntRect color_bounds_rect(render::RenderBackend* renderer, BitmapData bitmap, bool find_color, uint32_t mask,
                          uint32_t argb);

// ---- colour and channel operations ----

enum class ThresholdOperation : uint8_t {
    Equals,
    NotEquals,
    LessThan,
    LessThanOrEquals,
    GreaterThan,
    GreaterThanOrEquals
};
// Exactly "==", "!=", "<", "<=", ">", ">="; none for anything else.
std::optional<ThresholdOperation> threshold_operation_from_wstr(wstr::WStr text);
bool threshold_matches(ThresholdOperation op, uint32_t value, uint32_t threshold);

void color_transform(gc::Mutation& mc, render::RenderBackend* renderer, BitmapData bitmap, uint32_t x_min,
                     uint32_t y_min, uint32_t x_max, uint32_t y_max, const swf::ColorTransform& ct);
void copy_channel(gc::Mutation& mc, render::RenderBackend* renderer, BitmapData target, int32_t dest_x,
                  int32_t dest_y, int32_t src_x, int32_t src_y, int32_t width, int32_t height,
                  BitmapData source, uint32_t source_channel, uint32_t dest_channel);
void merge(gc::Mutation& mc, render::RenderBackend* renderer, BitmapData target, BitmapData source,
           int32_t src_x, int32_t src_y, int32_t width, int32_t height, int32_t dest_x, int32_t dest_y,
           int32_t red_mult, int32_t green_mult, int32_t blue_mult, int32_t alpha_mult);
void palette_map(gc::Mutation& mc, render::RenderBackend* renderer, BitmapData target, BitmapData source,
                 int32_t src_x, int32_t src_y, int32_t width, int32_t height, int32_t dest_x, int32_t dest_y,
                 const std::array<uint32_t, 256>& red, const std::array<uint32_t, 256>& green,
                 const std::array<uint32_t, 256>& blue, const std::array<uint32_t, 256>& alpha);
uint32_t threshold(gc::Mutation& mc, render::RenderBackend* renderer, BitmapData target, BitmapData source,
                   int32_t src_x, int32_t src_y, int32_t width, int32_t height, int32_t dest_x,
                   int32_t dest_y, ThresholdOperation operation, uint32_t threshold_value, uint32_t colour,
                   uint32_t mask, bool copy_source);
std::optional<BitmapData> compare(gc::Mutation& mc, render::RenderBackend* renderer, BitmapData first,
                                  BitmapData second);
void noise(gc::Mutation& mc, BitmapData bitmap, int32_t seed, uint8_t low, uint8_t high, uint8_t channels,
           bool grayscale);
int32_t pixel_dissolve(gc::Mutation& mc, render::RenderBackend* renderer, BitmapData target,
                       BitmapData source, int32_t src_x, int32_t src_y, int32_t width, int32_t height,
                       int32_t dest_x, int32_t dest_y, int32_t seed, int32_t num_pixels, uint32_t fill_argb);

}  // namespace vindle::bitmap
