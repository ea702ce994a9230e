/*
 * Blends 8-bit premultiplied pixels held in 16-byte columns, with plain integer and float
 * arithmetic that fixes the bytes the vector levels must match. The general blend handles two
 * columns at a time: it mixes source with backdrop, in floats or integers depending on the mode,
 * then composes the two and fades the result by coverage and mask. Single-purpose loops cover the
 * frequent cases, and fill_scalar_ops publishes those as table entries. The loops work on whole
 * chunks and leave a shorter remainder of the buffer untouched. No state is kept between calls.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/vector-rasterizer/kernels.hpp"

namespace vindle::tarnstrip_cpu {

namespace {

// 255 times this value rounds to exactly 1.0f, so an opaque pixel has alpha 1 and the `1 - da`
// term in mix_f32 vanishes for it.
constexpr float INV255 = 0.003921568859f;  // bits 0x3B808081

float lum(const float c[3]) { return (0.3f * c[0] + 0.59f * c[1]) + 0.11f * c[2]; }

// Shifts the colour to luminosity l, then pulls it back into 0..1 by scaling about its own
// luminosity, which leaves that luminosity unchanged. With c = (1, 0, 0) and l = 0.59 the shift
// gives (1.29, 0.29, 0.29); scaling by 0.41 / 0.70 then gives about (1, 0.41, 0.41), still at
// 0.59.
void set_lum(float c[3], float l) {
    float dl = l - lum(c);
    for (int k = 0; k < 3; ++k) c[k] += dl;
    float L = lum(c);
    float n = std::min({c[0], c[1], c[2]}), x = std::max({c[0], c[1], c[2]});
    if (n < 0)
        for (int k = 0; k < 3; ++k) c[k] = L + (c[k] - L) * L / (L - n);
    if (x > 1)
        for (int k = 0; k < 3; ++k) c[k] = L + (c[k] - L) * (1 - L) / (x - L);
}

float sat(const float c[3]) { return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}); }

// Stretches the channels so that the smallest becomes 0 and the largest becomes s: (0.2, 0.4, 0.6)
// with s = 0.8 gives (0, 0.4, 0.8). A grey has no spread to scale, so it becomes black instead of
// dividing by zero; set_lum then restores its brightness.
void set_sat(float c[3], float s) {
    float n = std::min({c[0], c[1], c[2]}), x = std::max({c[0], c[1], c[2]});
    for (int k = 0; k < 3; ++k) c[k] = x == n ? 0.0f : (c[k] - n) * s / (x - n);
}

// One channel of a separable mode, on colours already divided by their alpha: cb is the backdrop
// and cs the source. An unlisted mode returns the source, as NORMAL would.
float blend_sep(uint8_t mode, float cb, float cs) {
    switch (mode) {
        case mix::MULTIPLY: return cb * cs;
        case mix::SCREEN: return cb + cs - cb * cs;
        case mix::OVERLAY: return cb <= 0.5f ? 2 * cb * cs : cs + (2 * cb - 1) - cs * (2 * cb - 1);
        case mix::DARKEN: return std::min(cb, cs);
        case mix::LIGHTEN: return std::max(cb, cs);
        case mix::COLOR_DODGE:
            // The order of these two tests matters: a black backdrop stays black even under a full
            // source, and the second test keeps the division below away from zero.
            if (cb == 0) return 0;
            if (cs == 1) return 1;
            return std::min(1.0f, cb / (1 - cs));
        case mix::COLOR_BURN:
            // Mirror image of the dodge: a full backdrop wins over a zero source, and only then is
            // the zero divisor handled.
            if (cb == 1) return 1;
            if (cs == 0) return 0;
            return 1 - std::min(1.0f, (1 - cb) / cs);
        case mix::HARD_LIGHT: return cs <= 0.5f ? 2 * cs * cb : cb + (2 * cs - 1) - cb * (2 * cs - 1);
        case mix::SOFT_LIGHT: {
            // The polynomial and the square root meet at cb = 0.25, where both give 0.5, so the
            // curve has no step there.
            float d = cb <= 0.25f ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(cb);
            return cs <= 0.5f ? cb - (1 - 2 * cs) * cb * (1 - cb) : cb + (2 * cs - 1) * (d - cb);
        }
        case mix::DIFFERENCE: return std::abs(cb - cs);
        case mix::EXCLUSION: return cb + cs - 2 * cb * cs;
        default: return cs;
    }
}

}  // namespace

void mix_f32(const float s[4], const float d[4], uint8_t mode, float out[4]) {
    // The source goes through still premultiplied, which skips a divide and multiply that could
    // change its low bits.
    if (mode == mix::NORMAL) {
        std::memcpy(out, s, 16);
        return;
    }
    float sa = s[3], da = d[3];
    float cs[3], cb[3], b[3];
    for (int k = 0; k < 3; ++k) {
        // The blend formulas want plain colours, so alpha is divided out here and multiplied back
        // at the end. A fully transparent pixel has no colour to recover and counts as black.
        cs[k] = sa == 0 ? 0.0f : s[k] / sa;
        cb[k] = da == 0 ? 0.0f : d[k] / da;
    }
    // Relies on the whole-colour modes being numbered from HUE upwards; a separable mode numbered
    // above it would end up in the luminosity case.
    if (mode >= mix::HUE) {
        switch (mode) {
            case mix::HUE:
                std::memcpy(b, cs, 12);
                // Saturation has to be set before luminosity, because set_sat moves the smallest
                // channel to 0 and so changes the brightness that set_lum then fixes.
                set_sat(b, sat(cb));
                set_lum(b, lum(cb));
                break;
            case mix::SATURATION:
                std::memcpy(b, cb, 12);
                set_sat(b, sat(cs));
                set_lum(b, lum(cb));
                break;
            case mix::COLOR:
                std::memcpy(b, cs, 12);
                set_lum(b, lum(cb));
                break;
            default:  // luminosity
                std::memcpy(b, cb, 12);
                set_lum(b, lum(cs));
                break;
        }
    } else {
        for (int k = 0; k < 3; ++k) b[k] = blend_sep(mode, cb[k], cs[k]);
    }
    // Where the backdrop is absent the source shows unmixed, where it is present the blended
    // colour does. The backdrop's own share is not added here; that is left to the compose step,
    // which is why the alpha stays the source's.
    for (int k = 0; k < 3; ++k) out[k] = ((1 - da) * cs[k] + da * b[k]) * sa;
    out[3] = sa;
}

namespace {

// Rounds to nearest by adding a half and truncating. The negated test also sends NaN to 0, and the
// two range checks come before the cast because converting an out-of-range float is undefined.
inline uint8_t to_u8_trunc(float v) {
    float x = v * 255.0f + 0.5f;
    if (!(x > 0)) return 0;
    if (x >= 255.0f) return 255;
    return static_cast<uint8_t>(x);
}

// Modes that need a division, a square root or whole-colour arithmetic take the float path; the
// others have integer forms in mix_pixel_u8.
inline bool float_mix(uint8_t m) {
    return m == mix::COLOR_DODGE || m == mix::COLOR_BURN || m == mix::SOFT_LIGHT || m >= mix::HUE;
}

// Shared by OVERLAY and HARD_LIGHT, which differ only in whose half decides `test`. The terms are
// summed at full precision and rounded once. For s = 100, d = 200 and both alphas 255 under
// OVERLAY, x = 65025 - 2·155·55 = 47975, and (47975 + 255) >> 8 = 188.
inline uint32_t overlay_like(uint32_t s, uint32_t d, uint32_t sa, uint32_t da, bool test) {
    int32_t x = test ? int32_t(2 * s * d)
                     : int32_t(sa * da) - 2 * (int32_t(sa) - int32_t(s)) * (int32_t(da) - int32_t(d));
    uint32_t sum = (s * (255 - da) + 255 + static_cast<uint32_t>(x)) & 0xFFFFu;
    return sum >> 8;
}

// Integer mixing directly on premultiplied bytes, with no division by alpha. Several cases start
// from mul255(sc, 255 - da), the part of the source lying outside the backdrop, and add the
// blended part to it.
void mix_pixel_u8(const uint8_t* s, const uint8_t* d, uint8_t mode, uint8_t* out) {
    uint32_t sa = s[3], da = d[3];
    for (int k = 0; k < 3; ++k) {
        uint32_t sc = s[k], dc = d[k], r = 0;
        switch (mode) {
            case mix::MULTIPLY: r = mul255(sc, 255 - da) + mul255(sc, dc); break;
            // The subtraction cannot wrap, since mul255(sc, dc) is at most sc.
            case mix::SCREEN: r = sc + mul255(dc, sa) - mul255(sc, dc); break;
            case mix::OVERLAY: r = overlay_like(sc, dc, sa, da, 2 * dc <= da); break;
            // Scaling each colour by the other's alpha brings both to a common factor, so min and
            // max compare the real colours without dividing.
            case mix::DARKEN: r = mul255(sc, 255 - da) + std::min(mul255(sc, da), mul255(dc, sa)); break;
            case mix::LIGHTEN: r = mul255(sc, 255 - da) + std::max(mul255(sc, da), mul255(dc, sa)); break;
            case mix::HARD_LIGHT: r = overlay_like(sc, dc, sa, da, 2 * sc <= sa); break;
            case mix::DIFFERENCE: {
                uint32_t a = mul255(sc, da), b = mul255(dc, sa);
                r = mul255(sc, 255 - da) + std::max(a, b) - std::min(a, b);
                break;
            }
            case mix::EXCLUSION: {
                // Signed, because a source channel larger than its alpha can push the sum below
                // zero: sc = 200, sa = 0, dc = 255 gives 200 + 0 - 400.
                int32_t v = int32_t(sc) + mul255(dc, sa) - 2 * int32_t(mul255(sc, dc));
                r = v < 0 ? 0 : uint32_t(v);
                break;
            }
            default: r = sc; break;
        }
        r = std::min<uint32_t>(r, 255);
        // mul255 tends to round up, so two parts can add to more than the alpha. MULTIPLY with sc
        // = sa = 1 and dc = da = 128 gives 1 + 1 = 2, cut back to 1 here; compose_byte needs
        // channels no larger than alpha for its sums to fit a byte.
        r = std::min<uint32_t>(r, sa);
        out[k] = static_cast<uint8_t>(r);
    }
    out[3] = static_cast<uint8_t>(sa);
}

// Works for alpha as well as colour, since for the fourth byte s equals sa and d equals da. The
// two-term sums stay within 255 as long as s <= sa and d <= da: in SRC_OVER, mul255(d, 255 - sa)
// is at most 255 - sa. Only the PLUS modes can exceed that, so they clamp.
inline uint8_t compose_byte(uint8_t op, uint32_t s, uint32_t d, uint32_t sa, uint32_t da) {
    switch (op) {
        case compose::CLEAR: return 0;
        case compose::COPY: return uint8_t(s);
        case compose::DEST: return uint8_t(d);
        case compose::SRC_OVER: return uint8_t(s + mul255(d, 255 - sa));
        case compose::DEST_OVER: return uint8_t(mul255(s, 255 - da) + d);
        case compose::SRC_IN: return mul255(s, da);
        case compose::DEST_IN: return mul255(d, sa);
        case compose::SRC_OUT: return mul255(s, 255 - da);
        case compose::DEST_OUT: return mul255(d, 255 - sa);
        case compose::SRC_ATOP: return uint8_t(mul255(s, da) + mul255(d, 255 - sa));
        case compose::DEST_ATOP: return uint8_t(mul255(s, 255 - da) + mul255(d, sa));
        case compose::XOR: return uint8_t(mul255(s, 255 - da) + mul255(d, 255 - sa));
        case compose::PLUS:
        case compose::PLUS_LIGHTER: return uint8_t(std::min<uint32_t>(s + d, 255));
        default: return uint8_t(d);
    }
}

}  // namespace

void blend_u8(uint8_t* dst, size_t dlen, uint16_t x, uint16_t y, const uint8_t* src, size_t slen,
              bool src_repeat, BlendMode mode, const uint8_t* cov, size_t cov_len, const Mask* mask) {
    // A chunk is 32 bytes, two columns of four pixels, and the shortest of the buffers sets the
    // count. A repeated source is one chunk long, so its length does not limit anything.
    size_t chunks = dlen / 32;
    if (!src_repeat) chunks = std::min(chunks, slen / 32);
    if (cov) chunks = std::min(chunks, cov_len / 8);
    const bool fmix = float_mix(mode.mix);
    for (size_t ch = 0; ch < chunks; ++ch) {
        const uint8_t* S = src_repeat ? src : src + ch * 32;
        uint8_t* D = dst + ch * 32;
        uint8_t M[32];
        if (mode.mix == mix::NORMAL) {
            std::memcpy(M, S, 32);
        } else if (fmix) {
            for (int p = 0; p < 8; ++p) {
                float sf[4], df[4], of[4];
                for (int k = 0; k < 4; ++k) {
                    sf[k] = static_cast<float>(S[p * 4 + k]) * INV255;
                    df[k] = static_cast<float>(D[p * 4 + k]) * INV255;
                }
                mix_f32(sf, df, mode.mix, of);
                for (int k = 0; k < 4; ++k) M[p * 4 + k] = to_u8_trunc(of[k]);
            }
        } else {
            for (int p = 0; p < 8; ++p) mix_pixel_u8(S + p * 4, D + p * 4, mode.mix, M + p * 4);
        }
        for (int p = 0; p < 8; ++p) {
            bool has_m = false;
            uint32_t m = 255;
            if (cov) {
                m = cov[ch * 8 + p];
                has_m = true;
            }
            if (mask) {
                // Pixels run down a column before moving right, so p / 4 picks the column and p %
                // 4 the row. With x = 10, chunk 3 and p = 6 the mask is read at column 10 + 6 + 1
                // = 17, row y + 2.
                uint32_t cx = uint32_t(x) + uint32_t(ch) * 2 + uint32_t(p / 4),
                         cy = uint32_t(y) + uint32_t(p % 4);
                // Outside its rectangle the mask counts as 255 and hides nothing.
                uint32_t mv =
                    (cx < mask->width && cy < mask->height) ? mask->data[cy * mask->width + cx] : 255;
                m = has_m ? mul255(m, mv) : mv;
                has_m = true;
            }
            uint8_t* dp = D + p * 4;
            const uint8_t* mp = M + p * 4;
            uint32_t sa = mp[3], da = dp[3];
            uint8_t out[4];
            for (int k = 0; k < 4; ++k) {
                uint32_t r = compose_byte(mode.compose, mp[k], dp[k], sa, da);
                // Fades between the untouched destination and the composed byte: m = 0 returns
                // dp[k] exactly and m = 255 returns r exactly. Coverage therefore limits every
                // compose mode, including CLEAR and COPY.
                out[k] = has_m ? static_cast<uint8_t>((r * m + uint32_t(dp[k]) * (255 - m) + 255) >> 8)
                               : static_cast<uint8_t>(r);
            }
            std::memcpy(dp, out, 4);
        }
    }
}

// The colour is multiplied by alpha before rounding, so each byte is rounded once. A channel of 1
// at alpha 0.5 gives 127.5 + 0.5, hence 128, the same byte as the alpha.
void tint_bytes(const Tint& tint, uint8_t out[4]) {
    auto conv = [](float v) {
        float x = v * 255.0f + 0.5f;
        return static_cast<uint8_t>(std::clamp(x, 0.0f, 255.0f));
    };
    const Color& c = tint.color;
    out[0] = conv(c.r * c.a);
    out[1] = conv(c.g * c.a);
    out[2] = conv(c.b * c.a);
    out[3] = conv(c.a);
}

void apply_tint_u8(uint8_t* buf, size_t len, const Tint& tint) {
    uint8_t T[4];
    tint_bytes(tint, T);
    size_t n = len / 32 * 32;
    for (size_t i = 0; i < n; i += 4) {
        uint8_t* p = buf + i;
        if (tint.mode == TintMode::Multiply) {
            for (int k = 0; k < 4; ++k) p[k] = mul255(p[k], T[k]);
        } else {
            uint32_t pa = p[3];
            for (int k = 0; k < 4; ++k) p[k] = mul255(pa, T[k]);
        }
    }
}

// With fewer than 4 rows, the remaining pixels of each column keep whatever the buffer held.
void unpack_u8(uint8_t* const rows[4], int nrows, uint16_t width, uint8_t* buf) {
    for (int r = 0; r < nrows; ++r) {
        const uint8_t* row = rows[r];
        for (uint32_t x = 0; x < width; ++x) std::memcpy(buf + 16 * x + 4 * r, row + 4 * x, 4);
    }
}

// Rows are told apart by address, not by content. Upper taps A, A, B, B with lower taps B, B, C, C
// give src = A, B, C, ia = 0, 0, 1, 1 and ib = 1, 1, 2, 2, returning 3. Eight entries are enough
// even if no tap is shared.
size_t distinct_tap_rows(const uint32_t* const row_a[4], const uint32_t* const row_b[4],
                         const uint32_t* src[8], size_t ia[4], size_t ib[4]) {
    size_t ns = 0;
    auto index_of = [&](const uint32_t* row) {
        for (size_t i = 0; i < ns; ++i)
            if (src[i] == row) return i;
        src[ns] = row;
        return ns++;
    };
    for (int r = 0; r < 4; ++r) {
        ia[r] = index_of(row_a[r]);
        ib[r] = index_of(row_b[r]);
    }
    return ns;
}

// The four-row branch gives the same bytes as the general loop but reads the buffer once, front to
// back. Fewer rows write only the first nrows pixels of each column, so the missing row pointers
// are not touched.
void pack_u8(uint8_t* const rows[4], int nrows, uint16_t width, const uint8_t* buf) {
    if (nrows == 4) {
        uint8_t* r0 = rows[0];
        uint8_t* r1 = rows[1];
        uint8_t* r2 = rows[2];
        uint8_t* r3 = rows[3];
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* c = buf + 16 * x;
            std::memcpy(r0 + 4 * x, c, 4);
            std::memcpy(r1 + 4 * x, c + 4, 4);
            std::memcpy(r2 + 4 * x, c + 8, 4);
            std::memcpy(r3 + 4 * x, c + 12, 4);
        }
        return;
    }
    for (int r = 0; r < nrows; ++r) {
        uint8_t* row = rows[r];
        for (uint32_t x = 0; x < width; ++x) std::memcpy(row + 4 * x, buf + 16 * x + 4 * r, 4);
    }
}

// ---- The scalar level -----------------------------------------------------------

namespace {

void s_copy_solid(uint8_t* dst, size_t len, uint32_t color) {
    for (size_t i = 0; i + 4 <= len; i += 4) std::memcpy(dst + i, &color, 4);
}

void s_composite_solid(uint8_t* dst, size_t len, uint32_t color, const uint8_t* cov, size_t cov_len) {
    uint8_t c[4];
    std::memcpy(c, &color, 4);
    const uint32_t ca = c[3];
    if (!cov) {
        // Without coverage only whole 64-byte groups are painted, against 32 with it; the vector
        // level rounds the same way.
        size_t n = len / 64 * 64;
        for (size_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(c[i & 3] + mul255(dst[i], 255 - ca));
        return;
    }
    size_t n = std::min(len / 32, cov_len / 8) * 32;
    for (size_t i = 0; i < n; ++i) {
        uint32_t m = cov[i / 4];
        // Coverage scales the source alpha first, then the destination keeps the rest. For a
        // channel and alpha of 128, m = 128 and a destination of 200: inv = 255 - 64 = 191, and
        // (16384 + 38200 + 255) >> 8 = 214.
        uint32_t inv = 255 - mul255(ca, m);
        dst[i] = static_cast<uint8_t>((c[i & 3] * m + dst[i] * inv + 255) >> 8);
    }
}

void s_composite_buffer(uint8_t* dst, size_t dlen, const uint8_t* src, size_t slen, const uint8_t* cov,
                        size_t cov_len) {
    size_t chunks = std::min(dlen / 32, slen / 32);
    if (cov) chunks = std::min(chunks, cov_len / 8);
    size_t n = chunks * 32;
    for (size_t i = 0; i < n; ++i) {
        // Clearing the low two bits finds the start of the pixel and 3 more its alpha: byte 10
        // reads byte 11.
        uint32_t sa = src[(i & ~size_t{3}) + 3];
        if (!cov) {
            dst[i] = static_cast<uint8_t>(src[i] + mul255(dst[i], 255 - sa));
        } else {
            uint32_t m = cov[i / 4];
            uint32_t inv = 255 - mul255(sa, m);
            dst[i] = static_cast<uint8_t>((src[i] * m + dst[i] * inv + 255) >> 8);
        }
    }
}

void s_apply_mask(uint8_t* buf, size_t len, const uint8_t* mask) {
    size_t n = len / 16 * 16;
    for (size_t i = 0; i < n; ++i) buf[i] = mul255(buf[i], mask[i]);
}

void s_apply_opacity(uint8_t* buf, size_t len, uint8_t f) {
    size_t n = len / 16 * 16;
    for (size_t i = 0; i < n; ++i) buf[i] = mul255(buf[i], f);
}

void s_gradient_lookup(uint8_t* dst, size_t len, const float* t, const uint32_t* lut, float scale,
                       uint8_t extend) {
    size_t px = len / 64 * 16;
    for (size_t i = 0; i < px; ++i) {
        float v = t[i];
        if (extend == 0) {
            if (std::isnan(v)) v = 0;
            v = std::min(std::max(v, 0.0f), 1.0f);
        } else if (extend == 1) {
            // For a tiny negative t, v - floor(v) can round up to exactly 1; taking off the whole
            // part again wraps it to 0, the start of the gradient.
            float u = v - std::floor(v);
            v = u - std::trunc(u);
        } else {
            // Folds t into a triangle wave of period 2: 1.25 gives |0.25 - 0 - 1| = 0.75, and
            // -0.25 gives 0.25. An infinite t turns into NaN here and falls to 0.
            float r = std::abs((v - 1.0f) - 2.0f * std::floor((v - 1.0f) * 0.5f) - 1.0f);
            if (std::isnan(r)) r = 0;
            v = std::min(std::max(r, 0.0f), 1.0f);
        }
        float idx = v * scale;
        if (std::isnan(idx)) idx = 0;
        // The clamp includes `scale` itself, so t = 1 reads lut[scale] and the table needs an
        // entry at that index.
        idx = std::min(std::max(idx, 0.0f), scale);
        uint32_t p = lut[static_cast<int32_t>(idx)];
        std::memcpy(dst + 4 * i, &p, 4);
    }
}

// Blends two channels per multiplication, each in its own 16-bit field. With f at most 255 a field
// reaches at most 255·255 + 255 = 65280, so nothing carries into its neighbour. The second pair is
// shifted down beforehand, so its result already sits in the high bytes and needs only the mask.
inline uint32_t lerp_px(uint32_t a, uint32_t b, uint32_t f) {
    const uint32_t inv = 255 - f;
    uint32_t rb = (((a & 0x00FF00FFu) * inv + (b & 0x00FF00FFu) * f + 0x00FF00FFu) >> 8) & 0x00FF00FFu;
    uint32_t ag = (((a >> 8) & 0x00FF00FFu) * inv + ((b >> 8) & 0x00FF00FFu) * f + 0x00FF00FFu) & 0xFF00FF00u;
    return rb | ag;
}

void s_bilinear_rows4(uint32_t* out, size_t cols, const uint32_t* const row_a[4],
                      const uint32_t* const row_b[4], const uint32_t* xa, const uint32_t* xb,
                      const uint32_t* fx, const uint32_t fy[4]) {
    // Each distinct source row among the eight taps is interpolated across the
    // columns once (an enlarged image shares source rows between output rows),
    // then each output row blends its two: the same three blends per pixel as
    // tap by tap, with fewer horizontal ones.
    const uint32_t* src[8];
    size_t ia[4], ib[4];
    const size_t ns = distinct_tap_rows(row_a, row_b, src, ia, ib);
    constexpr size_t CH = 64;  // columns per batch
    uint32_t h[8][CH];
    for (size_t k0 = 0; k0 < cols; k0 += CH) {
        const size_t n = std::min(CH, cols - k0);
        for (size_t s = 0; s < ns; ++s) {
            const uint32_t* row = src[s];
            // xa and xb are used as given, so they must already lie inside the source rows.
            for (size_t k = 0; k < n; ++k) h[s][k] = lerp_px(row[xa[k0 + k]], row[xb[k0 + k]], fx[k0 + k]);
        }
        for (size_t k = 0; k < n; ++k)
            for (int r = 0; r < 4; ++r) out[4 * (k0 + k) + r] = lerp_px(h[ia[r]][k], h[ib[r]][k], fy[r]);
    }
}

}  // namespace

// Leaves `level` for the caller to set. The lambda without captures serves as a plain function
// pointer and fixes the row count that pack_u8 expects.
void fill_scalar_ops(U8Ops* ops) {
    ops->bilinear_rows4 = &s_bilinear_rows4;
    ops->copy_solid = &s_copy_solid;
    ops->composite_solid = &s_composite_solid;
    ops->composite_buffer = &s_composite_buffer;
    ops->apply_mask = &s_apply_mask;
    ops->apply_opacity = &s_apply_opacity;
    ops->gradient_lookup_u8 = &s_gradient_lookup;
    ops->pack_rows4 = [](uint8_t* const rows[4], uint16_t width, const uint8_t* buf) {
        pack_u8(rows, 4, width, buf);
    };
    ops->apply_tint = &apply_tint_u8;
}

}  // namespace vindle::tarnstrip_cpu
