// The copying core shared by copyPixels, draw and applyFilter.

#include <cstring>

#include "core/bitmap/operations.hpp"
#include "core/bitmap/operations/simd.hpp"

namespace vindle::bitmap {

// Loop extents come from src alone, so dst must have the same size. Within one bitmap, the
// visiting order keeps source pixels from being overwritten before they are read.
void copy_on_cpu(gc::Mutation& mc, render::RenderBackend* renderer, BitmapData source, BitmapData target,
                 PixelRegion src, PixelRegion dst, bool blend) {
    // With an opaque source, blending equals copying: at alpha 255 the target's weight is 256 -
    // 255 = 1, and a channel times 1 shifted right by 8 is 0.
    blend = blend && source.transparency();
    const bool same = source == target;
    // Blending a region onto itself still changes translucent pixels, so only the plain copy can
    // stop here.
    if (same && !blend && src == dst) return;
    const uint32_t w = src.width(), h = src.height();
    if (w == 0 || h == 0) return;
    target.sync(renderer);
    if (same) {
        auto t = target.write();
        t->restore_pixels();
        const bool transparent = t->transparency;
        // Moving 3 rows from y 0 to y 1 visits rows 2, 1, 0, so row 1 is read as source before it
        // is written as target.
        const bool top_down = dst.y_min < src.y_min;
        const bool left_to_right = dst.x_min < src.x_min;
        for (uint32_t k = 0; k < h; ++k) {
            const uint32_t j = top_down ? k : h - 1 - k;
            Color* drow = &t->at(dst.x_min, dst.y_min + j);
            const Color* srow = &t->at(src.x_min, src.y_min + j);
            if (!blend) {
                // With equal y the two rows can overlap, which memcpy does not allow.
                std::memmove(drow, srow, size_t{w} * sizeof(Color));
                continue;
            }
            if (dst.y_min != src.y_min) {  // distinct rows: no overlap within a row
                simd::blend_row(srow, drow, w, transparent);
                continue;
            }
            // Pixels on the same rows are visited away from the overlap.
            const bool ltr = left_to_right;
            for (uint32_t m = 0; m < w; ++m) {
                const uint32_t i = ltr ? m : w - 1 - m;
                drow[i] = blend_over(srow[i], drow[i], transparent);
            }
        }
    } else {
        source.sync_region(renderer, src);
        auto s = source.read();
        auto t = target.write();
        t->restore_pixels();
        const bool transparent = t->transparency;
        if (blend) {
            for (uint32_t j = 0; j < h; ++j) {
                const Color* srow = &s->get(src.x_min, src.y_min + j);
                Color* drow = &t->at(dst.x_min, dst.y_min + j);
                simd::blend_row(srow, drow, w, transparent);
            }
        } else if (transparent || !s->transparency) {
            if (src == s->whole() && dst == t->whole() && s->pixels.size() == t->pixels.size()) {
                std::memcpy(t->pixels.data(), s->pixels.data(), s->pixels.size() * sizeof(Color));
            } else {
                for (uint32_t j = 0; j < h; ++j)
                    std::memcpy(&t->at(dst.x_min, dst.y_min + j), &s->get(src.x_min, src.y_min + j),
                                size_t{w} * sizeof(Color));
            }
        } else {
            for (uint32_t j = 0; j < h; ++j) {
                const Color* srow = &s->get(src.x_min, src.y_min + j);
                Color* drow = &t->at(dst.x_min, dst.y_min + j);
                for (uint32_t i = 0; i < w; ++i) {
                    // An opaque target keeps no alpha, so the straight colour is stored with alpha
                    // 255: a premultiplied red of 64 at alpha 128 becomes about 128.
                    Color c = srow[i].unmultiplied();
                    drow[i] = Color((c.value & 0x00FFFFFFu) | 0xFF000000u);
                }
            }
        }
    }
    // Reached by both branches once their pixel handles are released; the early returns mark
    // nothing dirty.
    target.write()->set_cpu_dirty(mc, dst);
}

}  // namespace vindle::bitmap
