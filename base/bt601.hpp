#pragma once
// BT.601 studio-range YUV 4:2:0 to RGBA conversion: the one routine that decides
// the colours of YUV video pictures.
//
// Fixed point 16.16 with the exact factors 76309, 104597, 25675, 53279 and
// 132201; each chroma sample serves the 2 x 2 luma block whose top-left sample
// has even coordinates (nearest sample, no interpolation).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vindle::bt601 {

// Converts planar YUV 4:2:0 to RGBA (R, G, B, 255 per luma sample).
//
// `luma` holds rows of `width` samples; its length fixes the number of rows
// (floor(length / width)); a trailing partial row stays 0, 0, 0, 0 in the
// output. `chroma_b` (Cb, U) and `chroma_r` (Cr, V) hold ceil(width / 2)
// samples per row, one row per two luma rows. The result has exactly
// 4 x luma.size() bytes. An empty luma plane gives an empty result whatever the
// other arguments.
//
// The caller guarantees width > 0 for a non-empty luma plane and chroma planes of
// at least ceil(width / 2) x ceil(rows / 2) samples; a violation is a bug and
// ends the process (it is never read out of bounds).
//
// SIMD kernels are chosen at run time; every path gives the same bytes as
// `yuv420_to_rgba_scalar`.
std::vector<uint8_t> yuv420_to_rgba(std::span<const uint8_t> luma, std::span<const uint8_t> chroma_b,
                                    std::span<const uint8_t> chroma_r, size_t width);

// The per-pixel definition, one pixel at a time (the reference of the SIMD
// kernels; exposed for tests and benchmarks).
std::vector<uint8_t> yuv420_to_rgba_scalar(std::span<const uint8_t> luma, std::span<const uint8_t> chroma_b,
                                           std::span<const uint8_t> chroma_r, size_t width);

// One pixel's conversion.
struct Rgb {
    uint8_t r, g, b;
};
constexpr Rgb yuv_to_rgb(uint8_t y, uint8_t u, uint8_t v) {
    const int32_t l = 76309 * (int32_t{y} - 16) + 32768;
    const int32_t cu = int32_t{u} - 128;
    const int32_t cv = int32_t{v} - 128;
    auto clamp = [](int32_t x) -> uint8_t { return static_cast<uint8_t>(x < 0 ? 0 : (x > 255 ? 255 : x)); };
    return Rgb{clamp((l + 104597 * cv) >> 16), clamp((l - 25675 * cu - 53279 * cv) >> 16),
               clamp((l + 132201 * cu) >> 16)};
}

}  // namespace vindle::bt601
