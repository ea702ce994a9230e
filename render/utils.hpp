#pragma once
// Pixel helpers shared by the image decoders and the renderers.

#include <cstdint>
#include <span>

namespace vindle::render {

// Premultiplied to straight alpha, in place, for every whole 4-byte pixel whose
// alpha is not 0: c becomes trunc(clamp(c / (a / 255), 0, 255)) in 32-bit floats.
// Pixels with alpha 0 and a trailing partial pixel are left alone.
void unmultiply_alpha_rgba(std::span<uint8_t> rgba);

}  // namespace vindle::render
