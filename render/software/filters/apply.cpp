// filters::apply: dispatch by kind, the arithmetic shared by the kinds and the
// per-kind statistics.

#include <cmath>
#include <limits>

#include "base/numeric.hpp"
#include "render/software/filters/steps.hpp"
#include "render/software/raster/surface.hpp"
#include "render/software/stages.hpp"

namespace vindle::render_software::filters {

// Turns a 16.16 fixed-point width into pixels, capped at 255: 262144 becomes 4.0. Negative widths
// pass through, and `reach` later counts them as no blur.
float blur_width(int32_t fixed) {
    float w = static_cast<float>(fixed) * (1.0f / 65536.0f);
    return w > 255.0f ? 255.0f : w;
}

uint32_t reach(float width) {
    // Written as a negation so that NaN also gives 0. A box of width 4 reaches ceil(1.5) = 2
    // pixels to each side.
    if (!(width > 1.0f)) return 0;
    return saturating_cast<uint32_t>(static_cast<double>(std::ceil((width - 1.0f) * 0.5f)));
}

// Each pass spreads the content by one more reach, so 3 passes of width 4 need 6 pixels. The
// product is formed in 64 bits and saturates instead of wrapping.
uint32_t margin(uint32_t passes, float width) {
    uint64_t m = static_cast<uint64_t>(passes) * reach(width);
    return m > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(m);
}

double round_half_away(double v) { return std::trunc(v + std::copysign(0.49999999999999994, v)); }

// Both inputs are 16.16 fixed point, the angle in radians. The result is whole pixels: a distance
// of 4 at about 45 degrees is 2.83 on each axis and becomes (3, 3).
Offset offset_of(int32_t angle, int32_t distance) {
    const double a = static_cast<double>(angle) * (1.0 / 65536.0);
    const double d = static_cast<double>(distance) * (1.0 / 65536.0);
    return Offset{static_cast<float>(round_half_away(std::cos(a) * d)),
                  static_cast<float>(round_half_away(std::sin(a) * d))};
}

// Finds the smallest box around the pixels with non-zero alpha; colour bytes under zero alpha do
// not count. The right and bottom edges are exclusive. None means there is no such pixel.
std::optional<Rect> content_box(const Target& t) {
    const size_t w = t.width, h = t.height;
    if (w == 0 || h == 0) return std::nullopt;
    uint32_t x0 = t.width, x1 = 0, y0 = t.height, y1 = 0;
    for (size_t y = 0; y < h; ++y) {
        const uint8_t* row = t.pixels.data() + y * w * 4;
        size_t l = 0;
        while (l < w && row[l * 4 + 3] == 0) ++l;
        if (l == w) continue;
        // Pixel l is known to have alpha, so this scan from the right stops at l + 1 at the
        // latest.
        size_t r = w;
        while (r > l && row[(r - 1) * 4 + 3] == 0) --r;
        x0 = std::min<uint32_t>(x0, static_cast<uint32_t>(l));
        x1 = std::max<uint32_t>(x1, static_cast<uint32_t>(r));
        // `y0` still equal to the height marks that no row with content has been met; the test
        // after the loop relies on the same marker.
        if (y0 == t.height) y0 = static_cast<uint32_t>(y);
        y1 = static_cast<uint32_t>(y + 1);
    }
    if (y0 == t.height) return std::nullopt;
    return Rect{x0, y0, x1, y1};
}

Rect grow_region(const Rect& box, uint32_t mx, uint32_t my, uint32_t width, uint32_t height) {
    // Compares before subtracting, because the unsigned difference would wrap: an edge at 3 with a
    // margin of 6 becomes 0.
    auto lo = [](uint32_t v, uint32_t m) { return v > m ? v - m : 0u; };
    auto hi = [](uint32_t v, uint32_t m, uint32_t limit) {
        uint64_t s = static_cast<uint64_t>(v) + m;
        return s > limit ? limit : static_cast<uint32_t>(s);
    };
    return Rect{lo(box.x0, mx), lo(box.y0, my), hi(box.x1, mx, width), hi(box.y1, my, height)};
}

// Bilinear sample with pixel centres at half coordinates: x = 1.5 reads column 1 exactly, while x
// = 0 mixes column 0 half and half with the zero outside the plane.
float sample(std::span<const float> plane, size_t width, size_t height, float x, float y) {
    const float xs = x - 0.5f, ys = y - 0.5f;
    const float fxl = std::floor(xs), fyl = std::floor(ys);
    // Saturated to 32 bits but held in 64, so x0 + 1 cannot overflow even for huge coordinates.
    const int64_t x0 = saturating_cast<int32_t>(static_cast<double>(fxl));
    const int64_t y0 = saturating_cast<int32_t>(static_cast<double>(fyl));
    const float fx = xs - fxl, fy = ys - fyl;
    const int64_t w = static_cast<int64_t>(width), h = static_cast<int64_t>(height);
    auto p = [&](int64_t i, int64_t j) -> float {
        return (i >= 0 && i < w && j >= 0 && j < h) ? plane[static_cast<size_t>(j * w + i)] : 0.0f;
    };
    const float p00 = p(x0, y0), p10 = p(x0 + 1, y0), p01 = p(x0, y0 + 1), p11 = p(x0 + 1, y0 + 1);
    const float top = p00 + fx * (p10 - p00);
    const float bottom = p01 + fx * (p11 - p01);
    return top + fy * (bottom - top);
}

// Runs the filters in order on the same pixels, so each one sees the result of those before it.
// Returns the names of the filters it did not support, one entry per occurrence.
std::vector<std::string_view> apply_at(SimdLevel level, Target target, std::span<const Filter> filters) {
    std::vector<std::string_view> skipped;
    const uint64_t pixels = static_cast<uint64_t>(target.width) * target.height;
    const bool usable = target.width > 0 && target.height > 0 && target.pixels.size() >= pixels * 4;
    for (const Filter& filter : filters) {
        if (filter.kind() == FilterKind::ShaderFilter) {
            // Comes before the size check, so shader filters are reported even for an empty or too
            // short target.
            skipped.push_back("Shader");
            continue;
        }
        if (!usable) continue;
        stages::Scope scope;
        // Kinds that set no column of their own below are counted under this one.
        stages::Stage column = stages::Stage::OtherFilter;
        switch (filter.kind()) {
            case FilterKind::BevelFilter:
                column = stages::Stage::Bevel;
                bevel(level, target, *filter.get<FilterKind::BevelFilter>());
                break;
            case FilterKind::BlurFilter:
                column = stages::Stage::Blur;
                blur_step(level, target, *filter.get<FilterKind::BlurFilter>());
                break;
            case FilterKind::ColorMatrixFilter:
                column = stages::Stage::ColorMatrix;
                color_matrix_at(level, filter.get<FilterKind::ColorMatrixFilter>()->matrix, target);
                break;
            case FilterKind::ConvolutionFilter:
                convolution(target, *filter.get<FilterKind::ConvolutionFilter>());
                break;
            case FilterKind::DisplacementMapFilter:
                displacement_map(target, *filter.get<FilterKind::DisplacementMapFilter>());
                break;
            case FilterKind::DropShadowFilter: {
                column = stages::Stage::DropShadow;
                const swf::DropShadowFilter& f = *filter.get<FilterKind::DropShadowFilter>();
                const Offset o = offset_of(f.angle.get(), f.distance.get());
                // A drop shadow is drawn as a glow moved by the offset; its flag bits are handed
                // over unchanged.
                const swf::GlowFilter as_glow{f.color, f.blur_x, f.blur_y, f.strength,
                                              swf::GlowFilterFlags(f.flags.bits)};
                glow(level, target, as_glow, o.dx, o.dy);
                break;
            }
            case FilterKind::GlowFilter:
                column = stages::Stage::Glow;
                glow(level, target, *filter.get<FilterKind::GlowFilter>(), 0.0f, 0.0f);
                break;
            case FilterKind::GradientBevelFilter:
                // The last argument is what separates the two gradient kinds: true for the bevel,
                // false for the glow.
                gradient_effect(level, target, *filter.get<FilterKind::GradientBevelFilter>(), true);
                break;
            case FilterKind::GradientGlowFilter:
                gradient_effect(level, target, *filter.get<FilterKind::GradientGlowFilter>(), false);
                break;
            case FilterKind::ShaderFilter: break;
        }
        // Charges the whole target's pixel count, even where a filter worked on a smaller region.
        scope.end(column, pixels);
    }
    return skipped;
}

std::vector<std::string_view> apply(Target target, std::span<const Filter> filters) {
    return apply_at(blur_simd::level(), target, filters);
}

std::vector<std::string_view> apply(raster::Surface& surface, std::span<const Filter> filters) {
    return apply(Target{surface.pixels(), surface.width(), surface.height()}, filters);
}

}  // namespace vindle::render_software::filters
