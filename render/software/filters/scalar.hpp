#pragma once
// Per-element rules shared by the scalar forms of the kernels and by the tails
// of their vector forms. Every function here performs its operations in the
// order written, each rounded to single precision (the build turns
// floating-point contraction off), so that vector and scalar forms agree.

#include <array>
#include <cmath>
#include <cstdint>

#include "render/software/filters/blur_simd.hpp"

namespace vindle::render_software::filters::scalar {

// The single-precision value nearest to 0.001, added before truncation.
inline constexpr float BOX_BIAS = 0.001f;

// Shape of one box pass of width b > 1.
struct BoxShape {
    uint32_t c;  // integer half-width
    float e;     // edge weight, a multiple of 1/255
    float r;     // 1 / b
};

inline BoxShape box_shape(float b) {
    float a = (b - 1.0f) * 0.5f;
    float fl = std::floor(a);
    float c = (a == fl) ? a - 1.0f : fl;
    if (!(c > 0.0f)) c = 0.0f;
    float e = std::floor((a - c) * 255.0f) / 255.0f;
    return BoxShape{static_cast<uint32_t>(c), e, 1.0f / b};
}

// out = trunc(((low + high) * e + sum) * r + 0.001)
inline float box_out(float low, float high, float sum, float e, float r) {
    float t = low + high;
    t = t * e;
    t = t + sum;
    t = t * r;
    t = t + BOX_BIAS;
    return std::trunc(t);
}

// x clamped to 0..255 (NaN gives 0), truncated to a byte.
inline uint8_t sat(float x) {
    float v = x > 0.0f ? x : 0.0f;
    v = v < 255.0f ? v : 255.0f;
    return static_cast<uint8_t>(static_cast<int32_t>(v));
}

// min(max(x, 0), 1), the maximum first so that NaN gives 0.
inline float clamp01(float x) {
    float v = x > 0.0f ? x : 0.0f;
    return v < 1.0f ? v : 1.0f;
}

// trunc(clamp01(x) * 255 + 0.5)
inline uint8_t byte01(float x) {
    float v = clamp01(x) * 255.0f;
    v = v + 0.5f;
    return static_cast<uint8_t>(static_cast<int32_t>(v));
}

// trunc(clamp(x, 0, 255)), the maximum first so that NaN gives 0.
inline uint8_t byte255(float x) {
    float v = x > 0.0f ? x : 0.0f;
    v = v < 255.0f ? v : 255.0f;
    return static_cast<uint8_t>(static_cast<int32_t>(v));
}

inline float lerp(float u, float v, float t) {
    float d = v - u;
    float p = d * t;
    return u + p;
}

inline float lerp_whole(float u, float v, float t) {
    float d = v - u;
    float p = d * t;
    float q = p + u;
    q = q + 0.5f;
    return std::trunc(q);
}

inline float lerp_row(float p00, float p01, float p10, float p11, float wx, float wy) {
    float top = ((p01 - p00) * wx) + p00;
    float bottom = ((p11 - p10) * wx) + p10;
    return ((bottom - top) * wy) + top;
}

// The five cases of the glow pixel rule.
enum class GlowCase : uint8_t { OuterKnockout, OuterComposite, Outer, InnerMasked, InnerComposite };

inline GlowCase glow_case(const blur_simd::GlowParams& p) {
    if (!p.inner) {
        if (p.knockout) return GlowCase::OuterKnockout;
        if (p.composite) return GlowCase::OuterComposite;
        return GlowCase::Outer;
    }
    if (p.knockout || !p.composite) return GlowCase::InnerMasked;
    return GlowCase::InnerComposite;
}

// The glow pixel rule for one pixel (bytes px[0..3] changed in place) with
// blurred value b.
template <GlowCase K>
inline void glow_px(const blur_simd::GlowParams& p, uint8_t* px, float b) {
    float g = static_cast<float>(px[3]) / 255.0f;
    const float cc[3] = {p.cr, p.cg, p.cb};
    if constexpr (K == GlowCase::OuterKnockout || K == GlowCase::Outer) {
        float e = clamp01(b * p.strength) * p.ca;
        if constexpr (K == GlowCase::OuterKnockout) e = (1.0f - g) * e;
        for (int i = 0; i < 3; ++i) px[i] = byte01(cc[i] * e);
        px[3] = byte01(e);
    } else if constexpr (K == GlowCase::OuterComposite) {
        float f = clamp01(b * p.strength) * p.ca;
        float ng = 1.0f - g;
        for (int i = 0; i < 3; ++i) {
            float s = static_cast<float>(px[i]) / 255.0f;
            px[i] = byte01(((cc[i] * f) * ng) + s);
        }
        px[3] = byte01((ng * f) + g);
    } else if constexpr (K == GlowCase::InnerMasked) {
        float e = (clamp01((1.0f - b) * p.strength) * p.ca) * g;
        for (int i = 0; i < 3; ++i) px[i] = byte01(cc[i] * e);
        px[3] = byte01(e);
    } else {
        float f = clamp01((1.0f - b) * p.strength) * p.ca;
        float nf = 1.0f - f;
        for (int i = 0; i < 3; ++i) {
            float s = static_cast<float>(px[i]) / 255.0f;
            px[i] = byte01(((cc[i] * f) * g) + (s * nf));
        }
        px[3] = byte01(g);
    }
}

// Rewrites one premultiplied pixel by a 4 x 5 colour matrix; `offsets` holds
// m[5k + 4] / 255 for the four rows.
inline void color_matrix_px(const std::array<float, 20>& m, const float (&offsets)[4], uint8_t* px) {
    float a = static_cast<float>(px[3]) / 255.0f;
    float inv = a > 0.0f ? 255.0f / (a * 255.0f) : 0.0f;
    float r = (static_cast<float>(px[0]) / 255.0f) * inv;
    float g = (static_cast<float>(px[1]) / 255.0f) * inv;
    float b = (static_cast<float>(px[2]) / 255.0f) * inv;
    float out[4];
    for (int k = 0; k < 4; ++k) {
        float v = r * m[5 * k];
        v = v + g * m[5 * k + 1];
        v = v + b * m[5 * k + 2];
        v = v + a * m[5 * k + 3];
        v = v + offsets[k];
        out[k] = clamp01(v);
    }
    for (int k = 0; k < 3; ++k) {
        float v = (out[k] * out[3]) * 255.0f;
        px[k] = byte255(v + 0.5f);
    }
    px[3] = byte255(out[3] * 255.0f + 0.5f);
}

inline void color_matrix_offsets(const std::array<float, 20>& m, float (&offsets)[4]) {
    for (int k = 0; k < 4; ++k) offsets[k] = m[5 * k + 4] / 255.0f;
}

}  // namespace vindle::render_software::filters::scalar
