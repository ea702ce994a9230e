/*
 * Rebuilds H.263 pictures from a bitstream, one 16 x 16 macroblock at a time. decode_next_picture
 * parses the header, settles the picture's size, then for each coded macroblock derives four
 * motion vectors, reads six coefficient blocks, writes the prediction (or zeros for intra) and
 * adds the inverse-transformed residual on top. `types_` and `vectors_` grow by one entry per
 * finished macroblock, and the vectors serve to predict those of later neighbours. `last_` and
 * `reference_` change only after the whole picture has succeeded, and a picture nobody holds any
 * more is recycled as the buffer of a later one.
 */
#include "video/h263/h263_state.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "video/h263/idct.hpp"
#include "video/h263/parser.hpp"

namespace vindle::h263 {

namespace {

// Maps a position in coded order to the row-major index v * 8 + u: position 2 gives 8, which is
// row 1, column 0.
constexpr uint8_t ZIGZAG[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The transform-domain content of one 8 x 8 block. `values` is always laid out
// row-major (v * 8 + u): Dc uses [0], Horiz row 0, Vert column 0. Entries not
// named in `row_masks` are zero, so a block is cleared by clearing only those.
enum class DctKind : uint8_t { Zero, Dc, Horiz, Vert, Full };
struct DctBlock {
    DctKind kind = DctKind::Zero;
    uint8_t row_masks[8] = {};  // bit u of [v]: values[v * 8 + u] may be non-zero
    alignas(32) float values[64] = {};

    // Relies on `row_masks`: a value stored in a row with no bit set would survive into the next
    // block.
    void clear() {
        for (int v = 0; v < 8; ++v) {
            if (row_masks[v] == 0) continue;
            for (int u = 0; u < 8; ++u) values[v * 8 + u] = 0.0f;
            row_masks[v] = 0;
        }
        kind = DctKind::Zero;
    }
};

// out[k] = sum over u of in[u] * T[u][k], terms of zero coefficients skipped.
inline void idct_1d(const float* in, size_t stride, float* out) {
    for (int k = 0; k < 8; ++k) out[k] = 0.0f;
    for (int u = 0; u < 8; ++u) {
        const float c = in[u * stride];
        if (c == 0.0f) continue;
        const float* t = COS.t[u];
        for (int k = 0; k < 8; ++k) out[k] += c * t[k];
    }
}

// Nearest integer, halves away from zero, clamped to -256..255 (branch-free, so
// that loops over a block vectorise).
inline int32_t round_residual(float r) {
    // Clamping first keeps the cast within int32_t, and the two comparisons then push the
    // truncated value outward: -2.5 truncates to -2 with a fraction of -0.5, giving -3.
    const float c = std::min(std::max(r, -256.0f), 255.0f);
    const int32_t t = static_cast<int32_t>(c);  // toward zero, in range
    const float frac = c - static_cast<float>(t);
    return t + static_cast<int32_t>(frac >= 0.5f) - static_cast<int32_t>(frac <= -0.5f);
}

inline uint8_t clamp_u8(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Adds the block's residual at sample (x, y) of a plane of w x h.
void idct_add(const DctBlock& b, uint8_t* plane, size_t w, size_t h, size_t x, size_t y) {
    // Picture sizes need not be multiples of 16, so blocks at the right or bottom may lie partly
    // or wholly outside. With w = 180, the macroblock at x = 176 has a first block of 4 visible
    // columns and a second, at x = 184, that is dropped here.
    if (b.kind == DctKind::Zero || x >= w || y >= h) return;
    const size_t cols = std::min<size_t>(8, w - x), rows = std::min<size_t>(8, h - y);
    if (b.kind == DctKind::Full && rows == 8 && cols == 8) {
        idct_add_full(b.values, b.row_masks, plane + y * w + x, w);
        return;
    }
    int32_t res[64];
    // A block with a single used row or column needs one 1-D pass. The constant term of the other
    // direction contributes 1/sqrt(2), and 1/4 is the scale the Full case applies at the end.
    const float scale1d = static_cast<float>(1.0 / std::sqrt(2.0)) * 0.25f;
    switch (b.kind) {
        case DctKind::Zero: return;
        case DctKind::Dc: {
            // With both directions constant the factor is 1/sqrt(2) * 1/sqrt(2) * 1/4 = 1/8. An
            // intra DC byte of 100 is stored as 800 and comes back as 100.
            const int32_t r = round_residual(b.values[0] / 8.0f);
            for (int i = 0; i < 64; ++i) res[i] = r;
            break;
        }
        case DctKind::Horiz: {
            float out[8];
            idct_1d(b.values, 1, out);
            for (int k = 0; k < 8; ++k) {
                const int32_t r = round_residual(out[k] * scale1d);
                for (int row = 0; row < 8; ++row) res[row * 8 + k] = r;
            }
            break;
        }
        case DctKind::Vert: {
            float out[8];
            idct_1d(b.values, 8, out);
            for (int k = 0; k < 8; ++k) {
                const int32_t r = round_residual(out[k] * scale1d);
                for (int col = 0; col < 8; ++col) res[k * 8 + col] = r;
            }
            break;
        }
        case DctKind::Full: {
            // Rows, then each column of the result: column k of the output is
            // the 1-D transform of column k of `tmp`, summed row by row so the
            // inner loop runs over the eight columns at once.
            float tmp[64];
            bool row_used[8];
            for (int v = 0; v < 8; ++v) {
                idct_1d(b.values + v * 8, 1, tmp + v * 8);
                row_used[v] = false;
                // An unused row of `tmp` is all zero, so the second pass can skip it without
                // changing the sum.
                for (int u = 0; u < 8; ++u) row_used[v] |= b.values[v * 8 + u] != 0.0f;
            }
            float out[64];
            for (int i = 0; i < 64; ++i) out[i] = 0.0f;
            for (int v = 0; v < 8; ++v) {
                if (!row_used[v]) continue;
                const float* t = COS.t[v];
                for (int row = 0; row < 8; ++row) {
                    const float c = t[row];
                    for (int k = 0; k < 8; ++k) out[row * 8 + k] += tmp[v * 8 + k] * c;
                }
            }
            for (int i = 0; i < 64; ++i) res[i] = round_residual(out[i] * 0.25f);
            break;
        }
    }
    if (rows == 8 && cols == 8) {
        for (size_t r = 0; r < 8; ++r) {
            uint8_t* p = plane + (y + r) * w + x;
            for (size_t c = 0; c < 8; ++c) p[c] = clamp_u8(p[c] + res[r * 8 + c]);
        }
        return;
    }
    for (size_t r = 0; r < rows; ++r) {
        uint8_t* p = plane + (y + r) * w + x;
        for (size_t c = 0; c < cols; ++c) p[c] = clamp_u8(p[c] + res[r * 8 + c]);
    }
}

// Odd quantizers give (2 * |level| + 1) * quant, even ones give one less: level 3 becomes 35 at
// quant 5 and 27 at quant 4. Level 200 at quant 31 gives 12431 and is cut to 2047.
inline int32_t dequant(int32_t level, int32_t quant) {
    const int32_t mag = (2 * (level < 0 ? -level : level) + 1) * quant - ((quant & 1) ? 0 : 1);
    const int32_t v = level < 0 ? -mag : mag;  // |level| <= 1024 and quant <= 31: no overflow
    return v < -2048 ? -2048 : (v > 2047 ? 2047 : v);
}

// Reads one block straight into its transform-domain form: each coefficient is
// run-length placed and dequantized as it is read, into `out` (whose previous
// content is cleared first). A block whose runs pass the last position
// contributes nothing (kind Zero), though all its codes are still read.
// `short_levels[level + 15]` holds the dequantized value of each level a short
// code can give (-15..15) at `quant`.
std::expected<void, Error> read_dct_block(H263Reader& reader, uint32_t decoder_options,
                                          const Picture& picture, MacroblockType mb_type, bool coded,
                                          int32_t quant, const float* short_levels, DctBlock& out) {
    out.clear();
    uint64_t mask = 0;  // bit v * 8 + u: values[v * 8 + u] was set
    size_t pos = 0;
    bool any = false, overflow = false;
    auto r = read_block(
        reader, decoder_options, picture, mb_type, coded,
        [&](uint8_t b) {
            // The DC byte counts in steps of 8, except that 255 stands for 1024, the value 128
            // would give. Coefficients then start at position 1; without a DC byte they start at
            // 0.
            out.values[0] = static_cast<float>(b == 255 ? 1024 : 8 * int32_t{b});
            mask |= 1;
            pos = 1;
        },
        [&](const TCoefficient& c) {
            any = true;
            if (overflow) return;
            // A run counts the positions skipped before this coefficient. After an intra DC, a run
            // of 2 moves `pos` from 1 to 3, ZIGZAG gives index 16 (row 2, column 0), and the next
            // run counts from 4.
            pos += c.run;
            if (pos > 63) {
                overflow = true;
                return;
            }
            const uint8_t place = ZIGZAG[pos];
            out.values[place] =
                c.is_short ? short_levels[c.level + 15] : static_cast<float>(dequant(c.level, quant));
            mask |= uint64_t{1} << place;
            ++pos;
        });
    // Copied before the error check, so that rows touched by a failed read are still marked and
    // clear() will zero them.
    std::memcpy(out.row_masks, &mask, sizeof mask);  // byte v holds row v's bits
    if (!r) return r;
    // Dequantized values are never 0, so the DC (intra or coded) decides alone
    // whether a block of nothing else contributes.
    const bool row_only = (mask & ~uint64_t{0xFF}) == 0;
    // The masks cover row 0 (the low byte) and column 0 (bit 0 of each byte). DC plus index 16
    // lies in column 0 and gives Vert; a further value at index 1 makes the block Full.
    const bool col_only = (mask & ~uint64_t{0x0101010101010101}) == 0;
    // Tested first, because `mask` may hold values placed before the overflow, DC included, and
    // none of them may reach the picture.
    if (overflow) {
        out.kind = DctKind::Zero;
    } else if (!any || (row_only && col_only)) {
        out.kind = mask != 0 ? DctKind::Dc : DctKind::Zero;
    } else if (row_only) {
        out.kind = DctKind::Horiz;
    } else if (col_only) {
        out.kind = DctKind::Vert;
    } else {
        out.kind = DctKind::Full;
    }
    return {};
}

struct PlaneRef {
    const uint8_t* data;
    size_t w, h;
};

// Copies (or averages at half-sample positions) a block from an in-picture source.
template <size_t ROWS, size_t COLS>
inline void interpolate(const uint8_t* s, size_t ss, uint8_t* d, size_t ds, bool hx, bool hy) {
    // `ss` and `ds` are row strides. A half-sample step in x reads one column past COLS and one in
    // y reads one row past ROWS, so the caller must have checked that these lie in the source too.
    // Averages round up: 3 and 4 give 4.
    if (!hx && !hy) {
        for (size_t r = 0; r < ROWS; ++r) std::memcpy(d + r * ds, s + r * ss, COLS);
    } else if (hx && !hy) {
        for (size_t r = 0; r < ROWS; ++r)
            for (size_t c = 0; c < COLS; ++c)
                d[r * ds + c] = static_cast<uint8_t>((s[r * ss + c] + s[r * ss + c + 1] + 1) >> 1);
    } else if (!hx && hy) {
        for (size_t r = 0; r < ROWS; ++r)
            for (size_t c = 0; c < COLS; ++c)
                d[r * ds + c] = static_cast<uint8_t>((s[r * ss + c] + s[(r + 1) * ss + c] + 1) >> 1);
    } else {
        for (size_t r = 0; r < ROWS; ++r)
            for (size_t c = 0; c < COLS; ++c)
                d[r * ds + c] = static_cast<uint8_t>(
                    (s[r * ss + c] + s[r * ss + c + 1] + s[(r + 1) * ss + c] + s[(r + 1) * ss + c + 1] + 2) >>
                    2);
    }
}
#if defined(__SSE2__)
// interpolate<N, N> for N = 8 or 16, a row of N samples per register: the
// rounded average of two samples is exactly pavgb; that of four is summed in
// 16 bits.
template <size_t N>
inline void interpolate_sse(const uint8_t* s, size_t ss, uint8_t* d, size_t ds, bool hx, bool hy) {
    static_assert(N == 8 || N == 16);
    auto load = [](const uint8_t* q) {
        if constexpr (N == 8)
            return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q));
        else
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    };
    auto store = [](uint8_t* q, __m128i v) {
        if constexpr (N == 8)
            _mm_storel_epi64(reinterpret_cast<__m128i*>(q), v);
        else
            _mm_storeu_si128(reinterpret_cast<__m128i*>(q), v);
    };
    if (!hx && !hy) {
        for (size_t r = 0; r < N; ++r) store(d + r * ds, load(s + r * ss));
    } else if (hx && !hy) {
        for (size_t r = 0; r < N; ++r)
            store(d + r * ds, _mm_avg_epu8(load(s + r * ss), load(s + r * ss + 1)));
    } else if (!hx && hy) {
        __m128i above = load(s);
        for (size_t r = 0; r < N; ++r) {
            const __m128i below = load(s + (r + 1) * ss);
            store(d + r * ds, _mm_avg_epu8(above, below));
            above = below;
        }
    } else {
        // Eight-sample rows leave the high halves zero; they are packed but not stored.
        const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2);
        // Adds horizontal neighbours in 16 bits; four samples plus the rounding 2 reach at most
        // 1022, so nothing overflows. Chaining pavgb instead would round twice: samples 0, 1, 0, 0
        // would give 1 where the exact formula gives 0.
        auto pair = [&](const uint8_t* q, __m128i& lo, __m128i& hi) {
            const __m128i a = load(q), b = load(q + 1);
            lo = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
            hi = _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
        };
        __m128i above_lo, above_hi;
        pair(s, above_lo, above_hi);
        for (size_t r = 0; r < N; ++r) {
            __m128i below_lo, below_hi;
            pair(s + (r + 1) * ss, below_lo, below_hi);
            const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(above_lo, below_lo), two), 2);
            const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(above_hi, below_hi), two), 2);
            store(d + r * ds, _mm_packus_epi16(lo, hi));
            above_lo = below_lo;
            above_hi = below_hi;
        }
    }
}
#endif

// Same arithmetic as interpolate, for blocks cut short by the destination's edge, where writing 8
// full samples would spill into the next row.
inline void interpolate_n(const uint8_t* s, size_t ss, uint8_t* d, size_t ds, bool hx, bool hy, size_t rows,
                          size_t cols) {
    for (size_t r = 0; r < rows; ++r)
        for (size_t c = 0; c < cols; ++c) {
            int32_t v = s[r * ss + c];
            if (hx && !hy) v = (v + s[r * ss + c + 1] + 1) >> 1;
            if (!hx && hy) v = (v + s[(r + 1) * ss + c] + 1) >> 1;
            if (hx && hy)
                v = (v + s[r * ss + c + 1] + s[(r + 1) * ss + c] + s[(r + 1) * ss + c + 1] + 2) >> 2;
            d[r * ds + c] = static_cast<uint8_t>(v);
        }
}

// Copies the motion-compensated 8 x 8 block at (x, y) of the destination from the
// source moved by the vector (half-pel units), with source coordinates clamped
// to the source plane.
void gather_block(const PlaneRef& src, uint8_t* dst, size_t dw, size_t dh, size_t x, size_t y,
                  MotionVector mv) {
    if (x >= dw || y >= dh || src.w == 0 || src.h == 0) return;
    const size_t cols = std::min<size_t>(8, dw - x), rows = std::min<size_t>(8, dh - y);
    // The low bit of a component is the half-sample flag, the rest the whole-sample step. A
    // component of -3 gives step -2 with the flag set, the point midway between samples -2 and -1.
    const int32_t ix = mv.x >> 1, iy = mv.y >> 1;  // floor
    const bool hx = mv.x & 1, hy = mv.y & 1;
    const int64_t sx0 = static_cast<int64_t>(x) + ix, sy0 = static_cast<int64_t>(y) + iy;
    const int64_t sw = static_cast<int64_t>(src.w), sh = static_cast<int64_t>(src.h);
    // `hx` and `hy` count the extra column or row that interpolation reads. Only the visible
    // `cols` and `rows` are tested, so a clipped block may still take this path.
    const bool inside = sx0 >= 0 && sy0 >= 0 && sx0 + static_cast<int64_t>(cols) + hx <= sw &&
                        sy0 + static_cast<int64_t>(rows) + hy <= sh;
    if (inside) {
        const uint8_t* s = src.data + sy0 * sw + sx0;
        uint8_t* d = dst + y * dw + x;
        if (rows == 8 && cols == 8) {
#if defined(__SSE2__)
            interpolate_sse<8>(s, src.w, d, dw, hx, hy);
#else
            interpolate<8, 8>(s, src.w, d, dw, hx, hy);
#endif
        } else {
            interpolate_n(s, src.w, d, dw, hx, hy, rows, cols);
        }
        return;
    }
    // Vectors may point outside the picture; clamping each coordinate repeats the border samples
    // there. The bounds are the source's own, since its size may differ from the destination's.
    auto at = [&](int64_t sx, int64_t sy) -> int32_t {
        sx = std::clamp<int64_t>(sx, 0, sw - 1);
        sy = std::clamp<int64_t>(sy, 0, sh - 1);
        return src.data[sy * sw + sx];
    };
    for (size_t r = 0; r < rows; ++r) {
        for (size_t c = 0; c < cols; ++c) {
            const int64_t sx = sx0 + static_cast<int64_t>(c), sy = sy0 + static_cast<int64_t>(r);
            const int32_t a = at(sx, sy);
            int32_t v;
            if (!hx && !hy) {
                v = a;
            } else if (hx && !hy) {
                v = (a + at(sx + 1, sy) + 1) / 2;
            } else if (!hx && hy) {
                v = (a + at(sx, sy + 1) + 1) / 2;
            } else {
                v = (a + at(sx + 1, sy) + at(sx, sy + 1) + at(sx + 1, sy + 1) + 2) / 4;
            }
            dst[(y + r) * dw + x + c] = static_cast<uint8_t>(v);
        }
    }
}

// gather_block over a whole 16 x 16 luma macroblock moved by one vector, when it
// and its source lie inside their planes; false (nothing written) otherwise.
bool gather_macroblock(const PlaneRef& src, uint8_t* dst, size_t dw, size_t dh, size_t x, size_t y,
                       MotionVector mv) {
#if defined(__SSE2__)
    // On false the caller falls back to four gather_block calls, which handle clipping and
    // borders, so both range checks come before the first write.
    if (x + 16 > dw || y + 16 > dh) return false;
    const int32_t ix = mv.x >> 1, iy = mv.y >> 1;  // floor
    const bool hx = mv.x & 1, hy = mv.y & 1;
    const int64_t sx0 = static_cast<int64_t>(x) + ix, sy0 = static_cast<int64_t>(y) + iy;
    const int64_t sw = static_cast<int64_t>(src.w), sh = static_cast<int64_t>(src.h);
    if (sx0 < 0 || sy0 < 0 || sx0 + 16 + hx > sw || sy0 + 16 + hy > sh) return false;
    interpolate_sse<16>(src.data + sy0 * sw + sx0, src.w, dst + y * dw + x, dw, hx, hy);
    return true;
#else
    (void)src, (void)dst, (void)dw, (void)dh, (void)x, (void)y, (void)mv;
    return false;
#endif
}

// Zeroes the n x n samples at (x, y) of a plane of w x h (clipped to it).
void clear_area(uint8_t* plane, size_t w, size_t h, size_t x, size_t y, size_t n) {
    // Residuals are added to what the plane holds, so intra samples must start from 0 and not from
    // a recycled picture's content.
    if (x >= w || y >= h) return;
    const size_t cols = std::min(n, w - x), rows = std::min(n, h - y);
    for (size_t r = 0; r < rows; ++r) std::memset(plane + (y + r) * w + x, 0, cols);
}

inline int16_t median(int16_t a, int16_t b, int16_t c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// Gives the exclusive upper bound of a vector component in half-sample units: a width of 704 gives
// 128, which is 64 whole samples. Sizes between the bands, such as 354, get 64.
int32_t vector_limit(int32_t size, bool horizontal) {
    if (horizontal) {
        if (size <= 352) return 64;
        if (size >= 356 && size <= 704) return 128;
        if (size >= 708 && size <= 1408) return 256;
        if (size >= 1412) return 512;
        return 64;
    }
    if (size <= 288) return 64;
    if (size >= 292 && size <= 576) return 128;
    if (size >= 580) return 256;
    return 64;
}

int16_t mv_decode_component(int16_t pred, int16_t diff, uint32_t options, const Picture& picture,
                            bool horizontal, uint32_t width, uint32_t height) {
    const bool umv = options & PictureOption::UNRESTRICTED_MOTION_VECTORS;
    int32_t limit = 32;
    if (umv && !picture.has_plusptype) {
        // A prediction within -32..31 takes the difference as it is, so the vector can leave that
        // range: 31 plus 20 gives 51. Other predictions go through the wrap below.
        if (pred >= -32 && pred <= 31) return static_cast<int16_t>(pred + diff);
        limit = 64;
    } else if (umv && picture.has_plusptype && picture.motion_vector_range == MotionVectorRange::Limited) {
        const SourceFormatKind k = picture.format ? picture.format->kind : SourceFormatKind::Extended;
        if (k == SourceFormatKind::FourCif) {
            limit = 128;
        } else if (k == SourceFormatKind::SixteenCif) {
            limit = 256;
        } else if (k == SourceFormatKind::Extended) {
            limit = vector_limit(static_cast<int32_t>(horizontal ? width : height), horizontal);
        } else {
            limit = 64;
        }
    }
    int32_t d = diff;
    int32_t v = int32_t{pred} + d;
    // A difference stands for two values 64 apart, and the other one is taken when the sum leaves
    // -limit..limit-1. With limit 32, pred 20 and diff 20 give 40, so the difference becomes -44
    // and the vector -24. A zero difference is exempt and passes the prediction through unchanged.
    if ((v < -limit || v >= limit) && d != 0) {
        d += d > 0 ? -64 : 64;
        v = int32_t{pred} + d;
    }
    return static_cast<int16_t>(v);
}

}  // namespace

// Holds at most one picture, the latest that qualifies. `p` arrives by value, so the caller must
// move its pointer in and drop other copies first, or the count will not be 1. Writing through the
// cast pointer is allowed because decode_next_picture creates the pictures as non-const objects.
void H263State::keep_spare(std::shared_ptr<const DecodedPicture> p) {
    // Only a picture this state holds the last reference to may be written again.
    if (p && p.use_count() == 1 && p != last_ && p != reference_)
        spare_ = std::const_pointer_cast<DecodedPicture>(std::move(p));
}

// The formula of dequant worked out in 64 bits, leaving room for larger levels before the clamp;
// quant 4 turns level -3 into -27.
int32_t dequantize(int32_t level, int32_t quant) {
    const int64_t mag = (2 * static_cast<int64_t>(std::abs(level)) + 1) * quant - ((quant % 2 == 0) ? 1 : 0);
    const int64_t v = level < 0 ? -mag : mag;
    return static_cast<int32_t>(std::clamp<int64_t>(v, -2048, 2047));
}

// Averages four luma vectors and halves the result for the half-size chroma planes, so the sum
// counts sixteenths of a chroma sample. `q` is the whole part, and the remainder rounds to 0, a
// half or a whole sample. A sum of 20 gives q = 1, rem = 4 and so 3, meaning 1.5 samples; -4 gives
// q = -1, rem = 12 and so -1.
int16_t chroma_vector_component(int32_t sum_of_four) {
    const int16_t s = static_cast<int16_t>(sum_of_four);
    const int32_t q = (s >= 0) ? s / 16 : -((-s + 15) / 16);  // floor
    const int32_t rem = s - 16 * q;                           // 0..15
    const int32_t add = rem <= 2 ? 0 : (rem <= 13 ? 1 : 2);
    return static_cast<int16_t>(2 * q + add);
}

std::expected<void, Error> H263State::decode_next_picture(H263Reader& reader) {
    const Picture* prev = last_ ? &last_->picture : nullptr;
    auto header = decode_picture(reader, decoder_options_, prev);
    if (!header) return std::unexpected(header.error());
    if (!header->has_value()) return std::unexpected(Error::MiddleOfBitstream);
    // A picture no longer referenced from outside is reused, so its planes keep
    // their memory instead of being allocated (and faulted in) for every frame.
    std::shared_ptr<DecodedPicture> pic = std::move(spare_);
    // `spare_` is empty from here on, and a failure below does not put the picture back.
    if (!pic) pic = std::make_shared<DecodedPicture>();
    pic->picture = std::move(**header);
    const Picture& picture = pic->picture;
    const uint32_t options = picture.effective_options();

    if (picture.format) {
        pic->format = *picture.format;
    } else if (picture.picture_type.kind != PictureTypeKind::IFrame && last_) {
        pic->format = last_->format;
    } else {
        return std::unexpected(Error::PictureFormatMissing);
    }
    const auto size = pic->format.size();
    if (!size) return std::unexpected(Error::PictureFormatInvalid);
    const uint32_t width = size->first, height = size->second;
    // The product is formed in 64 bits and bounded before the planes are sized, so a damaged
    // header cannot ask for an enormous buffer.
    if (width == 0 || height == 0 || uint64_t{width} * height > MAX_PICTURE_SAMPLES)
        return std::unexpected(Error::PictureFormatInvalid);
    pic->width = width;
    pic->height = height;
    const size_t cw = (width + 1) / 2, ch = (height + 1) / 2;
    pic->chroma_samples_per_row = cw;
    // Every sample is written below (predicted, or cleared under an intra
    // macroblock), so a reused picture's old content needs no clearing.
    pic->samples.resize(size_t{width} * height + 2 * cw * ch);
    uint8_t* const luma = pic->samples.data();
    uint8_t* const chroma_b = luma + size_t{width} * height;
    uint8_t* const chroma_r = chroma_b + cw * ch;

    const size_t mb_cols = (width + 15) / 16, mb_rows = (height + 15) / 16;
    const size_t mb_count = mb_cols * mb_rows;
    types_.clear();
    vectors_.clear();
    types_.reserve(mb_count);
    vectors_.reserve(mb_count);

    const DecodedPicture* ref = reference_.get();
    bool needs_reference = false;
    const PlaneRef ref_y =
        ref ? PlaneRef{ref->luma().data(), ref->width, ref->height} : PlaneRef{nullptr, 0, 0};
    const PlaneRef ref_b =
        ref ? PlaneRef{ref->chroma_b().data(), ref->chroma_samples_per_row, (ref->height + 1) / 2}
            : PlaneRef{};
    const PlaneRef ref_r =
        ref ? PlaneRef{ref->chroma_r().data(), ref->chroma_samples_per_row, (ref->height + 1) / 2}
            : PlaneRef{};

    auto predict = [&](size_t col, size_t row, const std::array<MotionVector, 4>& v) {
        if (!ref) {
            // Recorded, not returned: a picture made wholly of intra macroblocks needs no
            // reference, and the check after the loops reports the rest.
            needs_reference = true;
            return;
        }
        const size_t x = 16 * col, y = 16 * row;
        if (!(v[1] == v[0] && v[2] == v[0] && v[3] == v[0]) ||
            !gather_macroblock(ref_y, luma, width, height, x, y, v[0])) {
            gather_block(ref_y, luma, width, height, x, y, v[0]);
            gather_block(ref_y, luma, width, height, x + 8, y, v[1]);
            gather_block(ref_y, luma, width, height, x, y + 8, v[2]);
            gather_block(ref_y, luma, width, height, x + 8, y + 8, v[3]);
        }
        const MotionVector cv{chroma_vector_component(int32_t{v[0].x} + v[1].x + v[2].x + v[3].x),
                              chroma_vector_component(int32_t{v[0].y} + v[1].y + v[2].y + v[3].y)};
        gather_block(ref_b, chroma_b, cw, ch, 8 * col, 8 * row, cv);
        gather_block(ref_r, chroma_r, cw, ch, 8 * col, 8 * row, cv);
    };

    int32_t quant = picture.quantizer;
    DctBlock dct[6];
    float short_levels[31];
    int32_t short_levels_quant = -1;  // the quantizer short_levels was made for
    size_t col = 0, row = 0;          // of macroblock `index`, kept in step with it
    while (types_.size() < mb_count) {
        const size_t index = types_.size();
        auto decoded = decode_macroblock_into(reader, picture, options, mb_);
        if (!decoded) {
            const Error e = decoded.error();
            // Data that runs out in a macroblock header is not an error; the remaining macroblocks
            // are filled from the reference after the loop.
            if (is_eof_error(e)) break;
            if (!(decoder_options_ & DecoderOption::SORENSON_SPARK_BITSTREAM) &&
                (e == Error::InvalidMacroblockHeader || e == Error::InvalidMacroblockCodedBits)) {
                auto sc = reader.recognize_start_code();
                if (!sc || !sc->has_value()) return std::unexpected(Error::InvalidGobHeader);
                // The group number is read through a copy, so `reader` itself does not move past
                // the start code. Numbers 0 and 15 end this picture; others are refused.
                H263Reader probe = reader;
                probe.skip_bits(**sc + 17);
                auto gn = probe.read_bits(5);
                if (!gn) return std::unexpected(Error::InvalidGobHeader);
                if (*gn == 0 || *gn == 15) break;
                return std::unexpected(Error::UnimplementedDecoding);
            }
            return std::unexpected(e);
        }
        const Macroblock* mb = &mb_;
        if (mb->kind == MacroblockKind::Stuffing) continue;
        std::array<MotionVector, 4> v{};
        if (mb->kind == MacroblockKind::Uncoded) {
            // An uncoded macroblock copies the reference at the same place, and its zero vector
            // still takes part in its neighbours' predictions.
            types_.push_back(MacroblockType::Inter);
            vectors_.push_back(v);
            predict(col, row, v);
            if (++col == mb_cols) col = 0, ++row;
            continue;
        }
        const MacroblockHeader& h = mb->header;
        if (h.d_quantizer) quant = std::clamp(quant + *h.d_quantizer, 1, 31);
        // The table depends on the quantizer alone, so it is rebuilt just when that changes; the
        // initial -1 forces the first build.
        if (quant != short_levels_quant) {
            for (int32_t level = -15; level <= 15; ++level)
                short_levels[level + 15] = static_cast<float>(dequant(level, quant));
            short_levels_quant = quant;
        }
        if (!is_intra(h.mb_type)) {
            const bool first_col = col == 0, first_row = row == 0, last_col = col + 1 == mb_cols;
            const MotionVector zero{};
            // Blocks are numbered 0 and 1 across the top, 2 and 3 across the bottom, so the
            // neighbours above are 2 and 3 of the upper macroblock. above_mb must not be called in
            // the first row, nor above_right_mb in the first row or last column; the conditions
            // below ensure it.
            auto left_mb = [&](int k) { return first_col ? zero : vectors_[index - 1][k]; };
            auto above_mb = [&](int k) { return vectors_[index - mb_cols][k]; };
            auto above_right_mb = [&](int k) { return vectors_[index - mb_cols + 1][k]; };
            auto med = [](MotionVector a, MotionVector b, MotionVector c) {
                return MotionVector{median(a.x, b.x, c.x), median(a.y, b.y, c.y)};
            };
            auto decode_mv = [&](MotionVector pred, MotionVector diff) {
                return MotionVector{
                    mv_decode_component(pred.x, diff.x, options, picture, true, width, height),
                    mv_decode_component(pred.y, diff.y, options, picture, false, width, height)};
            };
            // In the first row the left vector stands in for the missing upper ones, so the median
            // is that left vector, even in the last column where the third candidate is zero.
            const MotionVector l1 = left_mb(1);
            const MotionVector a1 = first_row ? l1 : above_mb(2);
            const MotionVector ar1 = last_col ? zero : (first_row ? l1 : above_right_mb(2));
            v[0] = decode_mv(med(l1, a1, ar1), h.motion_vector.value_or(zero));
            if (h.addl_motion_vectors) {
                const auto& more = *h.addl_motion_vectors;
                // Each further block predicts from vectors just decoded, so v[0] to v[3] must be
                // computed in this order.
                const MotionVector l2 = v[0];
                const MotionVector a2 = first_row ? v[0] : above_mb(3);
                const MotionVector ar2 = last_col ? zero : (first_row ? v[0] : above_right_mb(2));
                v[1] = decode_mv(med(l2, a2, ar2), more[0]);
                const MotionVector l3 = left_mb(3);
                v[2] = decode_mv(med(l3, v[0], v[1]), more[1]);
                v[3] = decode_mv(med(v[0], v[1], v[2]), more[2]);
            } else {
                v[1] = v[2] = v[3] = v[0];
            }
        }
        // Six blocks: Y1..Y4, Cb, Cr.
        const auto& cbp = h.coded_block_pattern;
        const bool coded[6] = {cbp.codes_luma[0], cbp.codes_luma[1],  cbp.codes_luma[2],
                               cbp.codes_luma[3], cbp.codes_chroma_b, cbp.codes_chroma_r};
        // All six blocks are read, in bitstream order, before any sample of this macroblock is
        // written, and a failure in one abandons the whole picture.
        for (int i = 0; i < 6; ++i) {
            auto b = read_dct_block(reader, decoder_options_, picture, h.mb_type, coded[i], quant,
                                    short_levels, dct[i]);
            if (!b) return std::unexpected(b.error());
        }
        types_.push_back(h.mb_type);
        // Intra macroblocks store zeros here, which keeps `vectors_` indexed by position and gives
        // their neighbours a zero candidate.
        vectors_.push_back(v);
        const size_t x = 16 * col, y = 16 * row;
        if (!is_intra(h.mb_type)) {
            predict(col, row, v);
        } else {
            clear_area(luma, width, height, x, y, 16);
            clear_area(chroma_b, cw, ch, 8 * col, 8 * row, 8);
            clear_area(chroma_r, cw, ch, 8 * col, 8 * row, 8);
        }
        idct_add(dct[0], luma, width, height, x, y);
        idct_add(dct[1], luma, width, height, x + 8, y);
        idct_add(dct[2], luma, width, height, x, y + 8);
        idct_add(dct[3], luma, width, height, x + 8, y + 8);
        idct_add(dct[4], chroma_b, cw, ch, 8 * col, 8 * row);
        idct_add(dct[5], chroma_r, cw, ch, 8 * col, 8 * row);
        if (++col == mb_cols) col = 0, ++row;
    }
    // Macroblocks the data did not reach copy the reference picture.
    for (size_t index = types_.size(); index < mb_count; ++index) {
        types_.push_back(MacroblockType::Inter);
        vectors_.push_back({});
        predict(index % mb_cols, index / mb_cols, {});
    }
    if (needs_reference) return std::unexpected(Error::UncodedIFrameBlocks);

    // The last failure exit is behind this point, so after an error `last_` and `reference_` still
    // describe the previous pictures and the reader is not committed.
    std::shared_ptr<const DecodedPicture> done = std::move(pic);
    std::shared_ptr<const DecodedPicture> old_last = std::move(last_), old_reference = reference_;
    last_ = done;
    if (done->picture.picture_type.kind != PictureTypeKind::DisposablePFrame) reference_ = done;
    // When both pointers hold the same picture, one must go, or a count of 2 would keep it from
    // being recycled. If it is still the reference, keep_spare turns it away by that same count.
    if (old_last == old_reference) old_last.reset();
    keep_spare(std::move(old_last));
    keep_spare(std::move(old_reference));
    reader.commit();
    return {};
}

}  // namespace vindle::h263
