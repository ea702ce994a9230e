/*
 * Turns raw bytes into pictures whose data length fits their size and format, converts them to
 * premultiplied RGBA or packed colours, and clips pairs of rectangles to the part they share. The
 * constructor and `view` compute the expected length with `bitmap_data_len` and either accept the
 * bytes, hand the mismatch to `resize_data`, or fall back to an empty picture. Later steps such as
 * `to_rgba` cut planes out of the data without checking again, so they depend on that length being
 * right. `is_view_` decides whether `owned_` or `view_` holds the current bytes.
 */
#include "render/bitmap/bitmap.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "render/bitmap/yuv.hpp"
#include "wstr/ops.hpp"

namespace vindle::render {

namespace {
const char* LOG_TARGET = "vindle_render::bitmap";

// The builtin reports overflow as true, so the result is negated: true here means that `out` holds
// the exact product.
bool mul_u64(uint64_t a, uint64_t b, uint64_t& out) { return !__builtin_mul_overflow(a, b, &out); }
bool add_u64(uint64_t a, uint64_t b, uint64_t& out) { return !__builtin_add_overflow(a, b, &out); }
}  // namespace

std::string_view debug_name(BitmapFormat f) {
    switch (f) {
        case BitmapFormat::Rgb: return "Rgb";
        case BitmapFormat::Rgba: return "Rgba";
        case BitmapFormat::Yuv420p: return "Yuv420p";
        case BitmapFormat::Yuva420p: return "Yuva420p";
    }
    // Reached only by a value cast to the enum that matches no enumerator.
    return "Unknown";
}

// For 5 x 3 pixels this gives 45 bytes as Rgb and 60 as Rgba. The chroma planes are 3 x 2, so
// Yuv420p needs 15 + 2 * 6 = 27 and Yuva420p needs 30 + 12 = 42.
std::optional<uint64_t> bitmap_data_len(uint32_t width, uint32_t height, BitmapFormat format) {
    const uint64_t pixels = uint64_t{width} * uint64_t{height};  // < 2^64
    uint64_t len = 0;
    switch (format) {
        case BitmapFormat::Rgb:
            if (!mul_u64(pixels, 3, len)) return std::nullopt;
            return len;
        case BitmapFormat::Rgba:
            if (!mul_u64(pixels, 4, len)) return std::nullopt;
            return len;
        case BitmapFormat::Yuv420p:
        case BitmapFormat::Yuva420p: {
            uint64_t chroma = chroma_width(width) * chroma_height(height);  // < 2^64
            uint64_t chroma2 = 0;
            if (!mul_u64(chroma, 2, chroma2)) return std::nullopt;
            uint64_t luma = pixels;
            // The alpha plane is as large as the luma plane, so it is counted by doubling the luma
            // share.
            if (format == BitmapFormat::Yuva420p && !mul_u64(pixels, 2, luma)) return std::nullopt;
            if (!add_u64(luma, chroma2, len)) return std::nullopt;
            return len;
        }
    }
    return std::nullopt;
}

Bitmap::Bitmap(uint32_t width, uint32_t height, BitmapFormat format, std::vector<uint8_t> data)
    : width_(width), height_(height), format_(format), owned_(std::move(data)) {
    auto expected = bitmap_data_len(width, height, format);
    // The length is read from `owned_` because `data` has already been moved from.
    const uint64_t actual = owned_.size();
    // An exact match is accepted before the size limit is looked at, so a caller that already
    // holds the bytes may build a picture beyond MAX_BITMAP_BYTES.
    if (expected && *expected == actual) return;
    if (!expected || *expected > MAX_BITMAP_BYTES) {
        logger(LOG_TARGET)
            ->error("Bitmap of {}x{} ({}) is too large, given {} bytes; using an empty bitmap", width, height,
                    debug_name(format), actual);
        width_ = 0;
        height_ = 0;
        owned_.clear();
        // `clear` alone keeps the capacity; this asks for the rejected buffer's memory to be
        // released as well.
        owned_.shrink_to_fit();
        return;
    }
    resize_data(*expected);
}

// Surplus bytes only narrow the view. Missing bytes make `resize_data` copy everything into owned
// storage, so the returned bitmap may report `is_view()` as false.
Bitmap Bitmap::view(uint32_t width, uint32_t height, BitmapFormat format, std::span<const uint8_t> data) {
    Bitmap b;
    b.width_ = width;
    b.height_ = height;
    b.format_ = format;
    b.is_view_ = true;
    b.view_ = data;
    auto expected = bitmap_data_len(width, height, format);
    if (expected && *expected == data.size()) return b;
    if (!expected || *expected > MAX_BITMAP_BYTES) {
        logger(LOG_TARGET)
            ->error("Bitmap of {}x{} ({}) is too large, given {} bytes; using an empty bitmap", width, height,
                    debug_name(format), data.size());
        b.width_ = 0;
        b.height_ = 0;
        b.view_ = {};
        return b;
    }
    b.resize_data(*expected);
    return b;
}

std::expected<Bitmap, Error> Bitmap::try_new(uint32_t width, uint32_t height, BitmapFormat format,
                                             std::vector<uint8_t> data) {
    // The limit is measured as Rgba whatever `format` is, which leaves room for a later `to_rgba`.
    // An Rgb picture of 30000 x 20000 holds 1.8 billion bytes, under the limit of 2147483648, but
    // is refused because its Rgba form would need 2.4 billion.
    auto rgba = bitmap_data_len(width, height, BitmapFormat::Rgba);
    if (!rgba || *rgba > MAX_BITMAP_BYTES) return std::unexpected(Error::too_large());
    return Bitmap(width, height, format, std::move(data));
}

// The span points into the current storage, so it must not be kept across a call that resizes or
// replaces that storage.
std::span<const uint8_t> Bitmap::data() const {
    if (is_view_) return view_;
    return owned_;
}

void Bitmap::make_owned() {
    if (!is_view_) return;
    // The copy has to come before `view_` is reset, since the view is the only record of where the
    // bytes are.
    owned_.assign(view_.begin(), view_.end());
    view_ = {};
    is_view_ = false;
}

std::span<uint8_t> Bitmap::data_mut() {
    make_owned();
    return owned_;
}

std::vector<uint8_t> Bitmap::into_data() && {
    make_owned();
    return std::move(owned_);
}

// Expects width, height and format to be set already and changes only the bytes. Growth pads with
// zeros: a 2 x 2 Rgba picture given 12 bytes gets 4 more, and its last pixel becomes transparent
// black.
void Bitmap::resize_data(uint64_t expected) {
    const uint64_t actual = data().size();
    if (expected == actual) fatal("resize_data called with the bitmap's own data length");
    logger(LOG_TARGET)->warn("Incorrect bitmap data size, expected {} bytes, got {}", expected, actual);
    if (expected < actual) {
        // A view is shortened in place, so the bytes it refers to are neither copied nor modified.
        if (is_view_)
            view_ = view_.first(static_cast<size_t>(expected));
        else
            owned_.resize(static_cast<size_t>(expected));
        return;
    }
    if (expected > MAX_BITMAP_BYTES) fatal("bitmap data grown beyond the size limit");
    if (is_view_) {
        std::vector<uint8_t> grown;
        // Reserving the final size first lets both the copy and the zero padding below fit in a
        // single allocation.
        grown.reserve(static_cast<size_t>(expected));
        grown.assign(view_.begin(), view_.end());
        owned_ = std::move(grown);
        view_ = {};
        is_view_ = false;
    }
    owned_.resize(static_cast<size_t>(expected), 0);
}

Bitmap Bitmap::to_rgba() && {
    const uint32_t w = width_;
    const uint32_t h = height_;
    switch (format_) {
        // Nothing is converted here, so a bitmap that was a view is still a view afterwards.
        case BitmapFormat::Rgba: return std::move(*this);
        case BitmapFormat::Rgb: {
            auto src = data();
            const size_t pixels = src.size() / 3;
            std::vector<uint8_t> out(pixels * 4);
            for (size_t i = 0; i < pixels; ++i) {
                out[i * 4 + 0] = src[i * 3 + 0];
                out[i * 4 + 1] = src[i * 3 + 1];
                out[i * 4 + 2] = src[i * 3 + 2];
                out[i * 4 + 3] = 255;
            }
            return Bitmap(w, h, BitmapFormat::Rgba, std::move(out));
        }
        case BitmapFormat::Yuv420p:
        case BitmapFormat::Yuva420p: {
            auto src = data();
            // The length invariant guarantees the planes; sizes fit since the data does.
            const size_t luma = static_cast<size_t>(uint64_t{w} * h);
            // The planes lie one after another. For 4 x 2 pixels luma is 8 and chroma 2, so Y
            // starts at byte 0, U at 8, V at 10 and alpha at 12, which makes 20 bytes in all.
            const size_t chroma = static_cast<size_t>(chroma_width(w) * chroma_height(h));
            auto y = src.subspan(0, luma);
            auto u = src.subspan(luma, chroma);
            auto v = src.subspan(luma + chroma, chroma);
            std::vector<uint8_t> out = detail::yuv420_to_rgba(y, u, v, w);
            if (format_ == BitmapFormat::Yuva420p) {
                auto alpha = src.subspan(luma + 2 * chroma, luma);
                // Bounded by the converter's output as well, so the loop cannot write past `out`
                // if that holds fewer pixels than the luma plane.
                const size_t n = std::min(luma, out.size() / 4);
                for (size_t i = 0; i < n; ++i) {
                    const uint8_t a = alpha[i];
                    // Premultiplied colour may not exceed its alpha, so each channel is capped
                    // rather than multiplied: (200, 90, 40) with alpha 100 becomes (100, 90, 40,
                    // 100).
                    out[i * 4 + 0] = std::min(out[i * 4 + 0], a);
                    out[i * 4 + 1] = std::min(out[i * 4 + 1], a);
                    out[i * 4 + 2] = std::min(out[i * 4 + 2], a);
                    out[i * 4 + 3] = a;
                }
            }
            return Bitmap(w, h, BitmapFormat::Rgba, std::move(out));
        }
    }
    return std::move(*this);
}

// Bytes are widened to 32 bits before shifting, because a byte promoted to a signed int could be
// shifted into the sign bit. The Rgb bytes 0x11, 0x22, 0x33 give 0xFF332211.
std::vector<uint32_t> Bitmap::as_colors() const {
    auto src = data();
    std::vector<uint32_t> out;
    switch (format_) {
        case BitmapFormat::Rgb:
            out.reserve(src.size() / 3);
            for (size_t i = 0; i + 3 <= src.size(); i += 3)
                out.push_back(uint32_t{src[i]} | uint32_t{src[i + 1]} << 8 | uint32_t{src[i + 2]} << 16 |
                              uint32_t{255} << 24);
            return out;
        case BitmapFormat::Rgba:
            out.reserve(src.size() / 4);
            for (size_t i = 0; i + 4 <= src.size(); i += 4)
                out.push_back(uint32_t{src[i]} | uint32_t{src[i + 1]} << 8 | uint32_t{src[i + 2]} << 16 |
                              uint32_t{src[i + 3]} << 24);
            return out;
        case BitmapFormat::Yuv420p:
        case BitmapFormat::Yuva420p:
            // Planar data has no consecutive bytes that form one pixel, so these formats stop the
            // program instead of returning colours.
            fatal(
                "not implemented: Can't iterate over non-RGB(A) bitmaps as colors, convert with `to_rgba` "
                "first");
    }
    return out;
}

// ---- PixelRegion ----

PixelRegion PixelRegion::for_region(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    // Without saturation x = 4294967290 with width 10 would wrap to a maximum of 4, below the
    // minimum, and the region would count as empty. Here the maximum becomes 4294967295.
    auto sat_add = [](uint32_t a, uint32_t b) {
        uint32_t r;
        return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<uint32_t>::max() : r;
    };
    return {x, y, sat_add(x, width), sat_add(y, height)};
}

namespace {
// Signed overflow is undefined behaviour, so the arithmetic is done unsigned, where it wraps, and
// is then converted back.
int32_t wsub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
int32_t wadd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

struct AxisResult {
    bool ok;
    int32_t lo;
    int32_t hi;
};

// Shifts both intervals so that each one's placement point becomes 0, then intersects them with
// [0, size). With A = 0..10 at point 2, B = 0..5 at point 0 and size 8, they become -2..8 and
// 0..5, and the result is 0..5. The caller adds the points back, giving 2..7 in A and 0..5 in B.
AxisResult clamp_axis(uint32_t a0, uint32_t a1, int32_t pa, uint32_t b0, uint32_t b1, int32_t pb,
                      int32_t size) {
    const int32_t ra0 = wsub(static_cast<int32_t>(a0), pa);
    const int32_t ra1 = wsub(static_cast<int32_t>(a1), pa);
    const int32_t rb0 = wsub(static_cast<int32_t>(b0), pb);
    const int32_t rb1 = wsub(static_cast<int32_t>(b1), pb);
    const int32_t hi = std::min({ra1, rb1, size});
    // The inner minimum keeps `lo` from passing either end when the intervals are disjoint or
    // reversed; `hi > lo` then fails and marks the axis as empty.
    const int32_t lo = std::max(
        std::min(std::max(std::min(ra0, ra1), std::min(rb0, rb1)), std::min(ra1, rb1)), std::min(size, 0));
    return {hi > lo, lo, hi};
}

// Region fields are unsigned, so -3 becomes 0 here, where a plain cast would give 4294967293.
uint32_t non_negative(int32_t v) { return static_cast<uint32_t>(std::max(v, 0)); }
}  // namespace

void PixelRegion::clamp_with_intersection(std::pair<int32_t, int32_t> self_point,
                                          std::pair<int32_t, int32_t> other_point,
                                          std::pair<int32_t, int32_t> size, PixelRegion& other) {
    // Both axes are worked out before either region is written, because the calculation reads the
    // original bounds of both.
    auto x =
        clamp_axis(x_min, x_max, self_point.first, other.x_min, other.x_max, other_point.first, size.first);
    auto y = clamp_axis(y_min, y_max, self_point.second, other.y_min, other.y_max, other_point.second,
                        size.second);
    // One empty axis is enough to leave no shared pixels, so both regions are reset to all zeros
    // together.
    if (!x.ok || !y.ok) {
        *this = {};
        other = {};
        return;
    }
    *this = {non_negative(wadd(x.lo, self_point.first)), non_negative(wadd(y.lo, self_point.second)),
             non_negative(wadd(x.hi, self_point.first)), non_negative(wadd(y.hi, self_point.second))};
    other = {non_negative(wadd(x.lo, other_point.first)), non_negative(wadd(y.lo, other_point.second)),
             non_negative(wadd(x.hi, other_point.first)), non_negative(wadd(y.hi, other_point.second))};
}

std::string PixelRegion::debug_text() const {
    // Doubled braces are fmt's escape for a literal brace.
    return fmt::format("PixelRegion {{ x_min: {}, y_min: {}, x_max: {}, y_max: {} }}", x_min, y_min, x_max,
                       y_max);
}

std::string BitmapInfo::debug_text() const {
    return fmt::format("BitmapInfo {{ handle: {}, width: {}, height: {} }}", handle.debug_text(), width,
                       height);
}

// ---- PixelSnapping ----

std::string_view debug_name(PixelSnapping p) {
    switch (p) {
        case PixelSnapping::Always: return "Always";
        case PixelSnapping::Auto: return "Auto";
        case PixelSnapping::Never: return "Never";
    }
    return "Unknown";
}

}  // namespace vindle::render

// As a member of a full specialization this is defined without `template <>`. Text that matches
// none of the three words gives an error, not a default.
std::expected<vindle::render::PixelSnapping, vindle::render::ParseEnumError>
vindle::wstr::FromWStr<vindle::render::PixelSnapping>::from_wstr(WStr s) {
    using vindle::render::PixelSnapping;
    if (vindle::wstr::str_eq(s, WStr("always"))) return PixelSnapping::Always;
    if (vindle::wstr::str_eq(s, WStr("auto"))) return PixelSnapping::Auto;
    if (vindle::wstr::str_eq(s, WStr("never"))) return PixelSnapping::Never;
    return std::unexpected(vindle::render::ParseEnumError{});
}
