// Solid colour spans of the path drawing layer, on the build's baseline SIMD
// (Highway's static target).

#include "render/software/raster/solid_span.hpp"

#include <hwy/highway.h>

#include <cstring>

namespace vindle::render_software::raster {

namespace {

namespace hn = hwy::HWY_NAMESPACE;

using D8 = hn::Full128<uint8_t>;
using D16 = hn::Full128<uint16_t>;
using V16 = hn::Vec<D16>;

// a × b / 255 as the rasteriser rounds it, on 16-bit lanes (no lane passes 65,535).
HWY_INLINE V16 multiply(V16 a, V16 b) {
    const D16 d;
    const V16 t = hn::Add(hn::Mul(a, b), hn::Set(d, 128));
    return hn::ShiftRight<8>(hn::Add(hn::ShiftRight<8>(t), t));
}

// One pixel by the rasteriser's formula.
void blend_one(uint8_t* p, const uint8_t c[4], uint8_t cover) {
    auto mul = [](unsigned a, unsigned b) {
        const unsigned t = a * b + 128;
        return ((t >> 8) + t) >> 8;
    };
    const unsigned alpha = mul(c[3], cover);
    for (int k = 0; k < 4; ++k) {
        const unsigned s = k == 3 ? alpha : mul(c[k], cover);
        p[k] = static_cast<uint8_t>(p[k] + s - mul(p[k], alpha));
    }
}

}  // namespace

void blend_solid_span(uint8_t* pixels, unsigned len, const uint8_t colour[4], const uint8_t* covers) {
    const D8 d8;
    const D16 d16;
    const hn::Full64<uint8_t> d8h;
    uint32_t colour_word;
    std::memcpy(&colour_word, colour, 4);
    // The colour over two pixels, as 16-bit lanes.
    const V16 c16 =
        hn::PromoteTo(d16, hn::LowerHalf(hn::BitCast(d8, hn::Set(hn::Full128<uint32_t>(), colour_word))));
    // Byte shuffles: each pixel's cover over its four channels; each pixel's
    // alpha (16-bit lane 3 of its half) over its four lanes.
    alignas(16) static constexpr uint8_t SPREAD[16] = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3};
    alignas(16) static constexpr uint8_t ALPHAS[16] = {6,  7,  6,  7,  6,  7,  6,  7,
                                                       14, 15, 14, 15, 14, 15, 14, 15};
    const auto spread = hn::Load(d8, SPREAD);
    const auto alphas = hn::Load(d8, ALPHAS);
    const V16 low_byte = hn::Set(d16, 0xFF);
    auto half = [&](V16 cov, V16 dst) {
        const V16 s = multiply(c16, cov);
        const V16 sa = hn::BitCast(d16, hn::TableLookupBytes(hn::BitCast(d8, s), alphas));
        return hn::And(hn::Sub(hn::Add(dst, s), multiply(dst, sa)), low_byte);
    };
    const bool opaque = colour[3] == 255;
    const auto solid = hn::BitCast(d8, hn::Set(hn::Full128<uint32_t>(), colour_word));
    unsigned i = 0;
    for (; i + 4 <= len; i += 4) {
        uint32_t cov_word;
        std::memcpy(&cov_word, covers + i, 4);
        // The formula leaves pixels of cover 0 as they are and gives an opaque
        // colour itself at cover 255: whole steps of either need no arithmetic.
        if (cov_word == 0) continue;
        if (opaque && cov_word == 0xFFFFFFFFu) {
            hn::StoreU(solid, d8, pixels + 4 * size_t{i});
            continue;
        }
        const auto cov8 =
            hn::TableLookupBytes(hn::BitCast(d8, hn::Set(hn::Full128<uint32_t>(), cov_word)), spread);
        uint8_t* p = pixels + 4 * size_t{i};
        const auto px = hn::LoadU(d8, p);
        const V16 lo = half(hn::PromoteTo(d16, hn::LowerHalf(cov8)), hn::PromoteTo(d16, hn::LowerHalf(px)));
        const V16 hi =
            half(hn::PromoteTo(d16, hn::UpperHalf(d8h, cov8)), hn::PromoteTo(d16, hn::UpperHalf(d8h, px)));
        // Every lane is a byte already: the narrowing saturates nothing.
        const auto out = hn::Combine(d8, hn::DemoteTo(d8h, hn::BitCast(hn::Full128<int16_t>(), hi)),
                                     hn::DemoteTo(d8h, hn::BitCast(hn::Full128<int16_t>(), lo)));
        hn::StoreU(out, d8, p);
    }
    for (; i < len; ++i) blend_one(pixels + 4 * size_t{i}, colour, covers[i]);
}

}  // namespace vindle::render_software::raster
