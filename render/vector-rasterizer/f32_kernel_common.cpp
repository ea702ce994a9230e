// The portable level of the high-precision kernel and the operations every
// level shares. Built with -ffp-contract=off: each multiply and each add
// rounds on its own, in the order written.

#include <algorithm>
#include <cstring>

#include "base/fatal.hpp"
#include "render/vector-rasterizer/f32_kernel.hpp"
#include "render/vector-rasterizer/kernels.hpp"

namespace vindle::tarnstrip_cpu {

namespace {

// Rounds down: 40 floats are 2 columns, and the last 8 floats are left alone.
size_t columns(size_t len_floats) { return len_floats / 16; }

// A column is 4 pixels and so 4 coverage bytes. Callers run this only when there is coverage; with
// a null pointer the length is not looked at.
void check_coverage(size_t cov_len) {
    if (cov_len % 4 != 0) vindle::fatal("a coverage slice must hold whole columns");
}

// Here n counts pixels, not floats, and each copy moves 16 bytes, one RGBA pixel.
VINDLE_KERNEL_ENTRY void copy_solid_portable(float* dst, size_t len, const float c[4]) {
    const size_t n = columns(len) * 4;
    for (size_t i = 0; i < n; ++i) std::memcpy(dst + 4 * i, c, 16);
}

// Source-over with one colour. Since the colour is premultiplied, its channels are added as they
// are and only the destination is scaled.
VINDLE_KERNEL_ENTRY void composite_solid_portable(float* dst, size_t len, const float c[4],
                                                  const uint8_t* cov, size_t cov_len) {
    size_t cols = columns(len);
    if (cov == nullptr) {
        const float inv = 1.0f - c[3];
        for (size_t i = 0; i < cols * 4; ++i)
            for (size_t ch = 0; ch < 4; ++ch) dst[4 * i + ch] = c[ch] + dst[4 * i + ch] * inv;
        return;
    }
    check_coverage(cov_len);
    // The shorter of the two lengths wins, so columns without coverage bytes keep their pixels.
    cols = std::min(cols, cov_len / 4);
    for (size_t i = 0; i < cols * 4; ++i) {
        // Byte 255 gives exactly 1: the product exceeds 1 by less than half a float step and
        // rounds down to it, so full coverage matches the branch without coverage.
        const float k = static_cast<float>(cov[i]) * COVERAGE_SCALE;
        // Folds the coverage lerp into the blend by scaling the colour and its alpha by k. With k
        // = 0.5, colour 0.5, alpha 0.5 and destination 0.2 this gives 0.25 + 0.2 * 0.75 = 0.4, the
        // same as halfway between 0.2 and the full result 0.6.
        const float inv = 1.0f - k * c[3];
        for (size_t ch = 0; ch < 4; ++ch) dst[4 * i + ch] = k * c[ch] + dst[4 * i + ch] * inv;
    }
}

// Never reads dst, so the columns may hold anything beforehand. Coverage 0 still writes a pixel,
// namely `under`, but columns beyond the coverage are not written at all, so cov has to span
// everything the caller expects to be filled.
VINDLE_KERNEL_ENTRY void composite_solid_over_portable(float* dst, size_t len, const float under[4],
                                                       const float c[4], const uint8_t* cov, size_t cov_len) {
    size_t cols = columns(len);
    if (cov == nullptr) {
        const float inv = 1.0f - c[3];
        for (size_t i = 0; i < cols * 4; ++i)
            for (size_t ch = 0; ch < 4; ++ch) dst[4 * i + ch] = c[ch] + under[ch] * inv;
        return;
    }
    check_coverage(cov_len);
    cols = std::min(cols, cov_len / 4);
    for (size_t i = 0; i < cols * 4; ++i) {
        const float k = static_cast<float>(cov[i]) * COVERAGE_SCALE;
        const float inv = 1.0f - k * c[3];
        for (size_t ch = 0; ch < 4; ++ch) dst[4 * i + ch] = k * c[ch] + under[ch] * inv;
    }
}

// Works like the solid version, except that alpha changes from pixel to pixel, so the destination
// factor is computed inside the loop. The shortest of destination, source and coverage sets how
// many columns are drawn.
VINDLE_KERNEL_ENTRY void composite_buffer_portable(float* dst, size_t dlen, const float* src, size_t slen,
                                                   const uint8_t* cov, size_t cov_len) {
    size_t cols = std::min(columns(dlen), columns(slen));
    if (cov == nullptr) {
        for (size_t i = 0; i < cols * 4; ++i) {
            const float inv = 1.0f - src[4 * i + 3];
            for (size_t ch = 0; ch < 4; ++ch) dst[4 * i + ch] = src[4 * i + ch] + dst[4 * i + ch] * inv;
        }
        return;
    }
    check_coverage(cov_len);
    cols = std::min(cols, cov_len / 4);
    for (size_t i = 0; i < cols * 4; ++i) {
        const float k = static_cast<float>(cov[i]) * COVERAGE_SCALE;
        const float inv = 1.0f - k * src[4 * i + 3];
        for (size_t ch = 0; ch < 4; ++ch) dst[4 * i + ch] = k * src[4 * i + ch] + dst[4 * i + ch] * inv;
    }
}

// There is one factor per float, not per pixel: a mask value has to be repeated over all four
// channels for the pixels to stay premultiplied.
void apply_mask_portable(float* dst, size_t len, const float* f, size_t flen) {
    const size_t n = std::min(columns(len), columns(flen)) * 16;
    for (size_t i = 0; i < n; ++i) dst[i] *= f[i];
}

}  // namespace

// Sets every field of the table, so it may be passed in uninitialized. A new operation in F32Ops
// needs a line here too.
void fill_portable_f32_ops(F32Ops* ops) {
    ops->level = LEVEL_SCALAR;
    ops->copy_solid = &copy_solid_portable;
    ops->composite_solid = &composite_solid_portable;
    ops->composite_solid_over = &composite_solid_over_portable;
    ops->composite_buffer = &composite_buffer_portable;
    ops->apply_mask = &apply_mask_portable;
    ops->unpack = &unpack_f32;
    ops->pack = &pack_f32;
}

// Apart from the default case, an operator is just a pair of factors, fa for the source and fb for
// the destination. With source alpha 0.5 over destination alpha 1, case 3 gives 0.5 + 0.5 = 1,
// while case 11 gives 0 + 0.5 = 0.5.
void compose_f32(const float s[4], const float d[4], uint8_t op, float out[4]) {
    const float as = s[3], ad = d[3];
    float fa = 0, fb = 0;
    switch (op) {
        case 0:
            fa = 0;
            fb = 0;
            break;  // Clear
        case 1:
            fa = 1;
            fb = 0;
            break;  // Copy
        case 2:
            fa = 0;
            fb = 1;
            break;  // Dest
        case 3:
            fa = 1;
            fb = 1 - as;
            break;  // SrcOver
        case 4:
            fa = 1 - ad;
            fb = 1;
            break;  // DestOver
        case 5:
            fa = ad;
            fb = 0;
            break;  // SrcIn
        case 6:
            fa = 0;
            fb = as;
            break;  // DestIn
        case 7:
            fa = 1 - ad;
            fb = 0;
            break;  // SrcOut
        case 8:
            fa = 0;
            fb = 1 - as;
            break;  // DestOut
        case 9:
            fa = ad;
            fb = 1 - as;
            break;  // SrcAtop
        case 10:
            fa = 1 - ad;
            fb = as;
            break;  // DestAtop
        case 11:
            fa = 1 - ad;
            fb = 1 - as;
            break;  // Xor
        // Every code above 11 lands here. A plain sum can pass 1, so it is clamped: 0.7 + 0.6
        // becomes 1. The return skips the factor formula below.
        default:    // Plus, PlusLighter
            for (int c = 0; c < 4; ++c) out[c] = std::max(std::min(s[c] + d[c], 1.0f), 0.0f);
            return;
    }
    // Alpha takes the same factors as the colours, which is right only because both inputs are
    // premultiplied.
    for (int c = 0; c < 4; ++c) out[c] = s[c] * fa + d[c] * fb;
}

void blend_f32(float* dst, size_t dlen, uint16_t x, uint16_t y, const float* src, size_t slen,
               bool src_repeat, BlendMode mode, const uint8_t* cov, size_t cov_len, const Mask* mask) {
    size_t cols = columns(dlen);
    // A repeated source needs one whole column; with fewer than 16 floats nothing is drawn, so the
    // loop cannot read past its end.
    if (!src_repeat)
        cols = std::min(cols, columns(slen));
    else if (slen < 16)
        cols = 0;
    if (cov != nullptr) {
        check_coverage(cov_len);
        cols = std::min(cols, cov_len / 4);
    }
    for (size_t j = 0; j < cols; ++j) {
        const float* s_col = src_repeat ? src : src + 16 * j;
        for (size_t r = 0; r < 4; ++r) {
            const size_t i = 4 * j + r;
            float* d = dst + 4 * i;
            const float* s = s_col + 4 * r;
            bool weighted = false;
            float k = 1.0f;
            if (mask != nullptr) {
                // The sums are made in 32 bits, so x = 65535 with j = 1 gives 65536 instead of
                // wrapping round to mask column 0.
                const uint32_t mx = uint32_t{x} + static_cast<uint32_t>(j),
                               my = uint32_t{y} + static_cast<uint32_t>(r);
                const uint32_t m = (mx < mask->width && my < mask->height)
                                       ? mask->data[size_t{my} * mask->width + mx]
                                       : 255u;
                // Coverage and mask are combined as integers and truncated: 128 and 128 give 16384
                // / 255 = 64. A 255 on either side leaves the other value unchanged.
                const uint32_t b = cov != nullptr ? (uint32_t{cov[i]} * m) / 255u : m;
                k = static_cast<float>(b) * COVERAGE_SCALE;
                weighted = true;
            } else if (cov != nullptr) {
                k = static_cast<float>(cov[i]) * COVERAGE_SCALE;
                weighted = true;
            }
            // The result is built in o and copied at the end, because the lerp below still needs
            // the old destination pixel.
            float t[4], o[4];
            mix_f32(s, d, mode.mix, t);
            compose_f32(t, d, mode.compose, o);
            if (weighted) {
                // The lerp comes after the operator, so partial coverage works for all of them:
                // case 0 with k = 0.25 leaves three quarters of the old pixel. The shortcut of the
                // source-over loops does not fit here, as it relies on that operator's factors.
                const float inv = 1.0f - k;
                for (int c = 0; c < 4; ++c) o[c] = d[c] * inv + o[c] * k;
            }
            std::memcpy(d, o, 16);
        }
    }
}

void apply_tint_f32(float* buf, size_t len, const Tint& tint) {
    const float a = tint.color.a;
    // The tint colour arrives with straight alpha and is premultiplied once, to match the pixels
    // in the buffer.
    const float p[4] = {tint.color.r * a, tint.color.g * a, tint.color.b * a, a};
    const size_t n = columns(len) * 4;
    for (size_t i = 0; i < n; ++i) {
        float* px = buf + 4 * i;
        if (tint.mode == TintMode::Multiply) {
            for (int c = 0; c < 4; ++c) px[c] *= p[c];
        } else {
            // Any mode but Multiply keeps only the pixel's alpha and replaces its colour: alpha
            // 0.5 with an opaque red tint gives (0.5, 0, 0, 0.5).
            const float alpha = px[3];
            for (int c = 0; c < 4; ++c) px[c] = alpha * p[c];
        }
    }
}

// Turns rows into columns: channel 3 of the pixel at x = 2 in row 1 goes to float 32 + 4 + 3 = 39.
// With fewer than 4 rows, the floats of the absent rows keep their old values.
void unpack_f32(const uint8_t* const rows[4], int nrows, uint16_t width, float* buf) {
    for (int r = 0; r < nrows && r < 4; ++r)
        for (uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                buf[16 * size_t{x} + 4 * size_t(r) + size_t(c)] =
                    static_cast<float>(rows[r][4 * size_t{x} + size_t(c)]) / 255.0f;
}

// The inverse layout of unpack_f32. Only the first nrows pointers are used, so the others need not
// be valid. Adding 0.5 before truncation brings bytes back unchanged: 128 becomes about 0.502,
// then 128.5, then 128.
VINDLE_KERNEL_ENTRY void pack_f32(uint8_t* const rows[4], int nrows, uint16_t width, const float* buf) {
    for (int r = 0; r < nrows && r < 4; ++r)
        for (uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                rows[r][4 * size_t{x} + size_t(c)] =
                    pack_channel_f32(buf[16 * size_t{x} + 4 * size_t(r) + size_t(c)]);
}

}  // namespace vindle::tarnstrip_cpu
