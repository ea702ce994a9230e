/*
 * Turns premultiplied RGBA pixels back to straight alpha in place.
 */
#include "render/utils.hpp"

#include <algorithm>

namespace vindle::render {

void unmultiply_alpha_rgba(std::span<uint8_t> rgba) {
    for (size_t i = 0; i + 4 <= rgba.size(); i += 4) {
        const uint8_t a = rgba[i + 3];
        if (a == 0) continue;
        const float factor = static_cast<float>(a) / 255.0f;
        for (size_t c = 0; c < 3; ++c) {
            // At alpha 128, a colour of 64 becomes 127, and 200 would become about 398 and is
            // clamped to 255.
            const float v = std::clamp(static_cast<float>(rgba[i + c]) / factor, 0.0f, 255.0f);
            rgba[i + c] = static_cast<uint8_t>(v);
        }
    }
}

}  // namespace vindle::render
