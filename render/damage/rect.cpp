/*
 * Turns twips rectangles into whole pixel rectangles rounded outward, so no partly covered pixel
 * is lost, and reports as a bit mask which rectangles a drawing touches.
 */
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "render/damage/damage.hpp"

namespace vindle::damage {

std::string Rect::debug_text() const { return fmt::format("({}, {}, {}, {})", x_min, y_min, x_max, y_max); }

namespace {
// Floor and ceiling of a twips value in pixels, in 64 bits (no overflow).
int32_t floor_px(int32_t twips) {
    int64_t t = twips;
    int64_t q = t / 20;
    // Division truncates toward zero, so negatives with a remainder need one less: -30 / 20 gives
    // -1, corrected to -2.
    if (t % 20 != 0 && t < 0) q -= 1;
    return static_cast<int32_t>(q);
}
int32_t ceil_px(int32_t twips) {
    int64_t t = twips;
    int64_t q = t / 20;
    if (t % 20 != 0 && t > 0) q += 1;
    return static_cast<int32_t>(q);
}
}  // namespace

Rect pixel_bounds(const render::TwipsRect& twips) {
    if (render::is_invalid(twips)) return {};
    int32_t x0 = twips.x_min.get(), x1 = twips.x_max.get();
    int32_t y0 = twips.y_min.get(), y1 = twips.y_max.get();
    if (x0 > x1 || y0 > y1) return {};
    return {floor_px(x0), floor_px(y0), ceil_px(x1), ceil_px(y1)};
}

uint8_t overlap_mask(const std::optional<Rect>& bounds, std::span<const Rect> rects) {
    // Without bounds the drawing counts as touching every rectangle, so all bits are set.
    if (!bounds) return 255;
    uint8_t mask = 0;
    for (size_t j = 0; j < rects.size(); ++j)
        if (bounds->overlaps(rects[j])) mask |= static_cast<uint8_t>(1u << (j % 8));
    return mask;
}

}  // namespace vindle::damage
