#pragma once
// The single call through which bitmaps convert 4:2:0 planes to RGBA: the BT.601
// conversion the video decoders share (base/).

#include <cstdint>
#include <span>
#include <vector>

#include "base/bt601.hpp"

namespace vindle::render::detail {

inline std::vector<uint8_t> yuv420_to_rgba(std::span<const uint8_t> y, std::span<const uint8_t> u,
                                           std::span<const uint8_t> v, uint32_t width) {
    return bt601::yuv420_to_rgba(y, u, v, width);
}

}  // namespace vindle::render::detail
