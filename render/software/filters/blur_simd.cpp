// The kernels of blur_simd.hpp, written once over Highway vectors and compiled
// for SSE4.2 (4 float lanes) and AVX2 (8 float lanes). No fused multiply-add
// anywhere: every product and sum below is a separate Highway operation, and the
// build turns floating-point contraction off.

// Only the SSE4.2 and AVX2 forms (plus the baseline that Highway always builds)
// are compiled.
#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS (HWY_SSSE3 | HWY_AVX3 | HWY_AVX3_DL)
#endif

#undef HWY_TARGET_INCLUDE
// Highway's foreach_target.h includes the file named here again for each enabled target, so this
// path has to stay equal to the file's own path. Each pass compiles the kernels into a target
// namespace such as N_SSE4 or N_AVX2, which the entry points under HWY_ONCE name directly.
#define HWY_TARGET_INCLUDE "render/software/filters/blur_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include <algorithm>
#include <cstring>

#include "render/software/filters/blur_simd.hpp"
#include "render/software/filters/scalar.hpp"

// Up to HWY_AFTER_NAMESPACE, functions are compiled with the instruction set of the current pass.
// A kernel or helper defined outside this pair would not have the target's instructions enabled.
HWY_BEFORE_NAMESPACE();
namespace vindle::render_software::blur_simd {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
namespace sc = filters::scalar;

using DF = hn::ScalableTag<float>;
using DI = hn::RebindToSigned<DF>;
using DU = hn::RebindToUnsigned<DF>;
using D8 = hn::Rebind<uint8_t, DF>;

// x clamped to 0..255 (NaN gives 0), truncated: integer lanes.
template <class V>
HWY_INLINE hn::Vec<DI> SatI(V x) {
    const DF d;
    const DI di;
    // The comparison is false for NaN, so such a lane becomes 0 here, before the minimum sees it.
    // Swapping the two steps would leave the NaN result to the rules of Min. With the range fixed
    // first, the conversion cannot overflow: 254.9 gives 254 and 300 gives 255.
    auto v = hn::IfThenElseZero(x > hn::Zero(d), x);
    v = hn::Min(v, hn::Set(d, 255.0f));
    return hn::ConvertTo(di, v);
}

// min(max(x, 0), 1) with the maximum first (NaN gives 0).
template <class V>
HWY_INLINE V Clamp01(V x) {
    const DF d;
    auto v = hn::IfThenElseZero(x > hn::Zero(d), x);
    return hn::Min(v, hn::Set(d, 1.0f));
}

// trunc(clamp01(x) * 255 + 0.5) as integer lanes.
template <class V>
HWY_INLINE hn::Vec<DI> Byte01(V x) {
    const DF d;
    const DI di;
    auto v = hn::Mul(Clamp01(x), hn::Set(d, 255.0f));
    // Adding a half turns the truncation into rounding: x = 0.5 gives 127.5 + 0.5 = 128. The
    // largest input gives 255.5, which still truncates to 255, so no second clamp is needed.
    v = hn::Add(v, hn::Set(d, 0.5f));
    return hn::ConvertTo(di, v);
}

// trunc(clamp(x, 0, 255)) as integer lanes (NaN gives 0).
template <class V>
HWY_INLINE hn::Vec<DI> Byte255(V x) {
    // Unlike Byte01, no half is added and nothing is scaled. ColorMatrix adds its own half before
    // calling this.
    return SatI(x);
}

// Builds pixels with r in the lowest byte and a in the highest, which on a little-endian CPU is r,
// g, b, a in memory. The lanes are combined without masking, so each must already be in 0..255; a
// negative or larger lane would spill into its neighbours' bytes.
HWY_INLINE hn::Vec<DU> Pack(hn::Vec<DI> r, hn::Vec<DI> g, hn::Vec<DI> b, hn::Vec<DI> a) {
    const DU du;
    auto v = hn::BitCast(du, r);
    v = hn::Or(v, hn::ShiftLeft<8>(hn::BitCast(du, g)));
    v = hn::Or(v, hn::ShiftLeft<16>(hn::BitCast(du, b)));
    v = hn::Or(v, hn::ShiftLeft<24>(hn::BitCast(du, a)));
    return v;
}

// Takes byte Shift / 8 of each packed pixel as a float in 0..255, the inverse of one step of Pack.
// After the mask the value is at most 255, so viewing it as signed changes nothing and the
// conversion to float is exact.
template <int Shift>
HWY_INLINE hn::Vec<DF> Channel(hn::Vec<DU> px) {
    const DF d;
    const DI di;
    const DU du;
    auto c = hn::And(hn::ShiftRight<Shift>(px), hn::Set(du, 0xFFu));
    return hn::ConvertTo(d, hn::BitCast(di, c));
}

// Reads one pixel per lane, 4 * N bytes in all, with no alignment needed. Callers test i + N <= n
// first, since a shorter run would be read past its end.
HWY_INLINE hn::Vec<DU> LoadPixels(const uint8_t* p) {
    const DU du;
    return hn::LoadU(du, reinterpret_cast<const uint32_t*>(p));
}

HWY_INLINE void StorePixels(hn::Vec<DU> v, uint8_t* p) {
    const DU du;
    hn::StoreU(v, du, reinterpret_cast<uint32_t*>(p));
}

// Box-blurs rows in place, with L floats per pixel, and returns how many floats it finished. A
// step takes R = N / L rows at once, one pixel of each row per vector: with 8 lanes that is two
// rows for L = 4 or eight for L = 1. Rows that do not fill a step are left to the caller. For
// example, L = 1, N = 8, row_len = 100 and total = 1000 give one step of 800 floats, and two rows
// remain. row_len has to be a multiple of L.
template <unsigned L>
size_t RowsVec(float* data, size_t total, size_t row_len, float b, std::vector<float>& line) {
    const DF d;
    const size_t N = hn::Lanes(d);
    const size_t R = N / L;  // rows per step
    // R is 0 when a vector is narrower than one pixel. Leaving here also keeps step_floats from
    // being 0 in the division below.
    if (row_len == 0 || R == 0) return 0;
    const size_t step_floats = R * row_len;
    const size_t steps = total / step_floats;
    if (steps == 0) return 0;
    const size_t n = row_len / L;  // pixels per row
    const sc::BoxShape shape = sc::box_shape(b);
    const size_t c = shape.c;
    const auto ve = hn::Set(d, shape.e);
    const auto vr = hn::Set(d, shape.r);
    const auto bias = hn::Set(d, sc::BOX_BIAS);
    // Separate output is needed only when several rows share a vector, because the result then has
    // to be split up again before it goes back to the rows.
    std::vector<float> out(L == N ? 0 : n * N);
    for (size_t step = 0; step < steps; ++step) {
        float* base = data + step * step_floats;
        // Only the c + 1 elements at each end must be zero: the rest is copied over.
        if (line.size() < (2 * c + 2 + n) * N) line.resize((2 * c + 2 + n) * N);
        // The pointer is taken after the resize, which may have moved the buffer. The line is kept
        // between steps and calls, so it can hold old values, and both margins have to be cleared
        // again for the current c and n.
        float* s = line.data();
        std::fill(s, s + (c + 1) * N, 0.0f);
        std::fill(s + (c + 1 + n) * N, s + (2 * c + 2 + n) * N, 0.0f);
        // Copy the step's rows in, element k of the line holding pixel k - c - 1.
        if (L == N) {
            std::memcpy(s + (c + 1) * N, base, row_len * sizeof(float));
        } else if (L == 4) {
            // With two rows per step, pixel k of row 0 fills lanes 0..3 and pixel k of row 1 fills
            // lanes 4..7 of the same vector.
            for (size_t row = 0; row < R; ++row) {
                const float* src = base + row * row_len;
                for (size_t k = 0; k < n; ++k)
                    std::memcpy(s + (c + 1 + k) * N + row * 4, src + k * 4, 4 * sizeof(float));
            }
        } else {
            // A transpose: lane `row` of vector k receives pixel k of that row, so the sliding sum
            // below runs down R independent rows together.
            for (size_t row = 0; row < R; ++row) {
                const float* src = base + row * row_len;
                float* dst = s + (c + 1) * N + row;
                for (size_t k = 0; k < n; ++k) dst[k * N] = src[k];
            }
        }
        auto sum = hn::Zero(d);
        // The starting window is elements 1 to 2c + 1, which are pixels -c to c around pixel 0.
        // Element 0 is left out because it is the low edge pixel, which enters with weight e
        // instead.
        for (size_t j = 1; j <= 2 * c + 1; ++j) sum = hn::Add(sum, hn::LoadU(d, s + j * N));
        // Each output is ((low + high) * e + sum) * r + bias, truncated: 2c + 1 whole pixels plus
        // the two just outside, weighted by e. With c = 1, e = 0.5, r = 0.25, window 10, 20, 30
        // and edges 4 and 6, that is (5 + 60) * 0.25 = 16.25 before the bias. The sum is moved on
        // after the output is taken, since it must still be centred on pixel k.
        for (size_t k = 0; k < n; ++k) {
            auto low = hn::LoadU(d, s + k * N);
            auto high = hn::LoadU(d, s + (k + 2 * c + 2) * N);
            auto t = hn::Add(low, high);
            t = hn::Mul(t, ve);
            t = hn::Add(t, sum);
            t = hn::Mul(t, vr);
            t = hn::Add(t, bias);
            // One row per step: the output goes straight back (the line is a copy).
            hn::StoreU(hn::Trunc(t), d, (L == N ? base : out.data()) + k * N);
            // Element k + 1 is pixel k - c, the oldest in the window. The difference is formed
            // first and then added, whereas Columns adds the new row and then subtracts the old
            // one. In floats the two groupings can round differently, so they are not
            // interchangeable.
            sum = hn::Add(hn::Sub(high, hn::LoadU(d, s + (k + 1) * N)), sum);
        }
        if (L == N) {
            // Written in place above.
        } else if (L == 4) {
            for (size_t row = 0; row < R; ++row) {
                float* dst = base + row * row_len;
                for (size_t k = 0; k < n; ++k)
                    std::memcpy(dst + k * 4, out.data() + k * N + row * 4, 4 * sizeof(float));
            }
        } else {
            // Undoes the transpose: lane `row` of output vector k goes back to pixel k of that
            // row.
            for (size_t row = 0; row < R; ++row) {
                float* dst = base + row * row_len;
                const float* src = out.data() + row;
                for (size_t k = 0; k < n; ++k) dst[k] = src[k * N];
            }
        }
    }
    return steps * step_floats;
}

// Any lane count other than 4 is treated as one float per pixel.
size_t Rows(unsigned lanes, float* data, size_t total, size_t row_len, float b, std::vector<float>& line) {
    return lanes == 4 ? RowsVec<4>(data, total, row_len, b, line) : RowsVec<1>(data, total, row_len, b, line);
}

// Blurs a band of bw columns vertically, writing out_rows rows that start at image row `first`.
// Source rows are `stride` floats apart while output rows are packed bw apart. The window sum is
// built afresh for `first`, so a band can start at any row without results from the one above. The
// output must not overlap the source, because rows up to c + 1 above the current one are still
// read after earlier output rows were written.
void Columns(const float* src, size_t stride, float* out, size_t out_rows, size_t bw, size_t height,
             size_t first, float b, uint32_t c, float e) {
    const DF d;
    const size_t N = hn::Lanes(d);
    const float r = 1.0f / b;
    std::vector<float> sums(bw, 0.0f);
    std::vector<float> zero(bw, 0.0f);
    // Row numbers are signed 64-bit because m - C - 1 goes below zero near the top; in unsigned
    // arithmetic it would wrap to a huge index.
    const int64_t H = static_cast<int64_t>(height);
    const int64_t C = c;
    // Rows above or below the image read as zeros, so the loops need no special case at the edges.
    // The zero row has bw elements, as many as are read from a real row.
    auto row_at = [&](int64_t m) -> const float* {
        return (m < 0 || m >= H) ? zero.data() : src + static_cast<size_t>(m) * stride;
    };
    const int64_t f = static_cast<int64_t>(first);
    // Sums rows first - c to first + c, one running sum per column, skipping those outside the
    // image since they would add zero. With first = 0 and c = 2 it adds rows 0, 1 and 2.
    for (int64_t l = std::max<int64_t>(f - C, 0); l <= std::min<int64_t>(H - 1, f + C); ++l) {
        const float* row = row_at(l);
        size_t x = 0;
        for (; x + N <= bw; x += N)
            hn::StoreU(hn::Add(hn::LoadU(d, row + x), hn::LoadU(d, sums.data() + x)), d, sums.data() + x);
        for (; x < bw; ++x) sums[x] = row[x] + sums[x];
    }
    const auto ve = hn::Set(d, e);
    const auto vr = hn::Set(d, r);
    const auto bias = hn::Set(d, sc::BOX_BIAS);
    // For output row m the window covers m - c to m + c, with rows m - c - 1 and m + c + 1 as its
    // weighted edges. Afterwards the high edge joins the sum and row m - c leaves it, which
    // centres the window on m + 1.
    for (size_t j = 0; j < out_rows; ++j) {
        const int64_t m = f + static_cast<int64_t>(j);
        const float* low = row_at(m - C - 1);
        const float* high = row_at(m + C + 1);
        const float* leaving = row_at(m - C);
        float* o = out + j * bw;
        float* sm = sums.data();
        size_t x = 0;
        // Output and new sum are both computed from the same loaded vs, so the output uses the sum
        // before it moves on. With bw = 10 and 8 lanes, columns 0..7 are done here and 8..9 by the
        // scalar loop.
        for (; x + N <= bw; x += N) {
            auto vl = hn::LoadU(d, low + x);
            auto vh = hn::LoadU(d, high + x);
            auto vs = hn::LoadU(d, sm + x);
            auto t = hn::Add(vl, vh);
            t = hn::Mul(t, ve);
            t = hn::Add(t, vs);
            t = hn::Mul(t, vr);
            t = hn::Add(t, bias);
            hn::StoreU(hn::Trunc(t), d, o + x);
            hn::StoreU(hn::Sub(hn::Add(vs, vh), hn::LoadU(d, leaving + x)), d, sm + x);
        }
        // The tail keeps the grouping of the vector loop, (sum + high) - leaving, so that a
        // column's running sum rounds alike whichever loop handles it.
        for (; x < bw; ++x) {
            o[x] = sc::box_out(low[x], high[x], sm[x], e, r);
            sm[x] = (sm[x] + high[x]) - leaving[x];
        }
    }
}

// Does one row step of Columns, with the caller owning the sums and choosing the rows. On entry
// `sums` must hold the window of the row being written; on return it has moved on to the next row,
// so rows have to be processed in order. Nothing here checks for the image edge: a row outside it
// has to be passed as zeros to get the result Columns gives.
void ColumnRow(const float* low, const float* high, const float* leaving, float* sums, float* out, size_t n,
               float b, float e) {
    const DF d;
    const size_t N = hn::Lanes(d);
    const float r = 1.0f / b;
    const auto ve = hn::Set(d, e);
    const auto vr = hn::Set(d, r);
    const auto bias = hn::Set(d, sc::BOX_BIAS);
    size_t x = 0;
    for (; x + N <= n; x += N) {
        auto vl = hn::LoadU(d, low + x);
        auto vh = hn::LoadU(d, high + x);
        auto vs = hn::LoadU(d, sums + x);
        auto t = hn::Add(vl, vh);
        t = hn::Mul(t, ve);
        t = hn::Add(t, vs);
        t = hn::Mul(t, vr);
        t = hn::Add(t, bias);
        hn::StoreU(hn::Trunc(t), d, out + x);
        hn::StoreU(hn::Sub(hn::Add(vs, vh), hn::LoadU(d, leaving + x)), d, sums + x);
    }
    for (; x < n; ++x) {
        out[x] = sc::box_out(low[x], high[x], sums[x], e, r);
        sums[x] = (sums[x] + high[x]) - leaving[x];
    }
}

// Splits interleaved pixels into four float planes. Values stay on the 0..255 scale, not 0..1.
void PlanesIn(const uint8_t* px, float* r, float* g, float* b, float* a, size_t n) {
    const DF d;
    const size_t N = hn::Lanes(d);
    size_t i = 0;
    for (; i + N <= n; i += N) {
        auto p = LoadPixels(px + 4 * i);
        hn::StoreU(Channel<0>(p), d, r + i);
        hn::StoreU(Channel<8>(p), d, g + i);
        hn::StoreU(Channel<16>(p), d, b + i);
        hn::StoreU(Channel<24>(p), d, a + i);
    }
    for (; i < n; ++i) {
        r[i] = px[4 * i];
        g[i] = px[4 * i + 1];
        b[i] = px[4 * i + 2];
        a[i] = px[4 * i + 3];
    }
}

// Joins four planes into pixels, limiting each colour to its alpha so that the result stays valid
// as premultiplied colour. With r = 200 and a = 128.7, alpha becomes 128 and red is cut to 128.
// Fractions are dropped, not rounded.
void PlanesOut(const float* r, const float* g, const float* b, const float* a, uint8_t* px, size_t n) {
    const DF d;
    const size_t N = hn::Lanes(d);
    size_t i = 0;
    for (; i + N <= n; i += N) {
        auto va = SatI(hn::LoadU(d, a + i));
        auto vr = hn::Min(SatI(hn::LoadU(d, r + i)), va);
        auto vg = hn::Min(SatI(hn::LoadU(d, g + i)), va);
        auto vb = hn::Min(SatI(hn::LoadU(d, b + i)), va);
        StorePixels(Pack(vr, vg, vb, va), px + 4 * i);
    }
    for (; i < n; ++i) {
        uint8_t al = sc::sat(a[i]);
        px[4 * i] = std::min(sc::sat(r[i]), al);
        px[4 * i + 1] = std::min(sc::sat(g[i]), al);
        px[4 * i + 2] = std::min(sc::sat(b[i]), al);
        px[4 * i + 3] = al;
    }
}

// Widens bytes to floats without rearranging them. Here n counts bytes, not pixels, so it need not
// be a multiple of 4. D8 has as many lanes as the float vector, which means a load reads just N
// bytes.
void QuadsIn(const uint8_t* bytes, float* floats, size_t n) {
    const DF d;
    const DI di;
    const D8 d8;
    const size_t N = hn::Lanes(d);
    size_t k = 0;
    for (; k + N <= n; k += N)
        hn::StoreU(hn::ConvertTo(d, hn::PromoteTo(di, hn::LoadU(d8, bytes + k))), d, floats + k);
    for (; k < n; ++k) floats[k] = bytes[k];
}

// Does the work of PlanesOut for interleaved floats. LoadInterleaved4 reads 4 * N floats and sorts
// them into one vector per channel, so alpha is at hand for limiting the colours. The count is in
// pixels, unlike QuadsIn.
void QuadsOut(const float* floats, uint8_t* px, size_t pixels) {
    const DF d;
    const size_t N = hn::Lanes(d);
    size_t i = 0;
    for (; i + N <= pixels; i += N) {
        hn::Vec<DF> r, g, b, a;
        hn::LoadInterleaved4(d, floats + 4 * i, r, g, b, a);
        auto va = SatI(a);
        StorePixels(Pack(hn::Min(SatI(r), va), hn::Min(SatI(g), va), hn::Min(SatI(b), va), va), px + 4 * i);
    }
    for (; i < pixels; ++i) {
        const float* f = floats + 4 * i;
        uint8_t al = sc::sat(f[3]);
        px[4 * i] = std::min(sc::sat(f[0]), al);
        px[4 * i + 1] = std::min(sc::sat(f[1]), al);
        px[4 * i + 2] = std::min(sc::sat(f[2]), al);
        px[4 * i + 3] = al;
    }
}

// Computes u + (v - u) * t with a separate t for each element. A block's inputs are loaded before
// its result is stored, so `out` may be the same array as one of the inputs.
void Lerp(const float* u, const float* v, const float* t, float* out, size_t n) {
    const DF d;
    const size_t N = hn::Lanes(d);
    size_t i = 0;
    for (; i + N <= n; i += N) {
        auto vu = hn::LoadU(d, u + i);
        auto dd = hn::Sub(hn::LoadU(d, v + i), vu);
        auto p = hn::Mul(dd, hn::LoadU(d, t + i));
        hn::StoreU(hn::Add(vu, p), d, out + i);
    }
    for (; i < n; ++i) out[i] = sc::lerp(u[i], v[i], t[i]);
}

// Interpolates with one t for the whole run, then adds a half and truncates, which rounds
// non-negative results to the nearest whole number. With u = 10, v = 20 and t = 0.26 that is 2.6 +
// 10 + 0.5 = 13.1, stored as 13.
void LerpWhole(const float* u, const float* v, float t, float* out, size_t n) {
    const DF d;
    const size_t N = hn::Lanes(d);
    const auto vt = hn::Set(d, t);
    const auto half = hn::Set(d, 0.5f);
    size_t i = 0;
    for (; i + N <= n; i += N) {
        auto vu = hn::LoadU(d, u + i);
        auto dd = hn::Sub(hn::LoadU(d, v + i), vu);
        auto q = hn::Add(hn::Mul(dd, vt), vu);
        q = hn::Add(q, half);
        hn::StoreU(hn::Trunc(q), d, out + i);
    }
    for (; i < n; ++i) out[i] = sc::lerp_whole(u[i], v[i], t);
}

void AlphaIn(const uint8_t* px, float* out, size_t n) {
    const DF d;
    const size_t N = hn::Lanes(d);
    size_t i = 0;
    for (; i + N <= n; i += N) hn::StoreU(Channel<24>(LoadPixels(px + 4 * i)), d, out + i);
    for (; i < n; ++i) out[i] = px[4 * i + 3];
}

// Scales values in place from 0..255 to 0..1. It divides instead of multiplying by 1 / 255,
// because that reciprocal is not exact in binary and the product can differ in its last bit.
void Over255(float* v, size_t n) {
    const DF d;
    const size_t N = hn::Lanes(d);
    const auto k = hn::Set(d, 255.0f);
    size_t i = 0;
    for (; i + N <= n; i += N) hn::StoreU(hn::Div(hn::LoadU(d, v + i), k), d, v + i);
    for (; i < n; ++i) v[i] = v[i] / 255.0f;
}

// Bilinear mix: the two upper points and the two lower points are mixed by wx, which varies along
// the row, and then top and bottom by wy, which is fixed for the row. With points 0 and 100 above,
// 40 and 80 below, wx = 0.5 and wy = 0.25, top is 50, bottom is 60 and the result is 52.5.
void LerpRow(const float* p00, const float* p01, const float* p10, const float* p11, const float* wx,
             float wy, float* out, size_t n) {
    const DF d;
    const size_t N = hn::Lanes(d);
    const auto vwy = hn::Set(d, wy);
    size_t i = 0;
    for (; i + N <= n; i += N) {
        auto a00 = hn::LoadU(d, p00 + i);
        auto a10 = hn::LoadU(d, p10 + i);
        auto w = hn::LoadU(d, wx + i);
        auto top = hn::Add(hn::Mul(hn::Sub(hn::LoadU(d, p01 + i), a00), w), a00);
        auto bottom = hn::Add(hn::Mul(hn::Sub(hn::LoadU(d, p11 + i), a10), w), a10);
        hn::StoreU(hn::Add(hn::Mul(hn::Sub(bottom, top), vwy), top), d, out + i);
    }
    for (; i < n; ++i) out[i] = sc::lerp_row(p00[i], p01[i], p10[i], p11[i], wx[i], wy);
}

// Mixes the glow described by the parameters into the pixels in place, with v as the blurred value
// on a 0..1 scale. K is a template argument, so the choice of formula is settled at compile time
// and not per pixel. Only whole vectors are processed and the count done is returned: with n = 10
// and 8 lanes it returns 8, and the caller has to finish the last two pixels.
template <sc::GlowCase K>
size_t ComposeCase(const GlowParams& p, uint8_t* px, const float* v, size_t n) {
    const DF d;
    const size_t N = hn::Lanes(d);
    const auto one = hn::Set(d, 1.0f);
    const auto k255 = hn::Set(d, 255.0f);
    const auto s = hn::Set(d, p.strength);
    const auto ca = hn::Set(d, p.ca);
    const hn::Vec<DF> cc[3] = {hn::Set(d, p.cr), hn::Set(d, p.cg), hn::Set(d, p.cb)};
    size_t i = 0;
    for (; i + N <= n; i += N) {
        auto pix = LoadPixels(px + 4 * i);
        auto b = hn::LoadU(d, v + i);
        auto g = hn::Div(Channel<24>(pix), k255);
        hn::Vec<DI> o[4];
        // The glow replaces the pixel: colour times e, with e as the new alpha, so the result is
        // premultiplied. In the knockout case e is first scaled by 1 - g, which leaves nothing
        // where the pixel was opaque.
        if constexpr (K == sc::GlowCase::OuterKnockout || K == sc::GlowCase::Outer) {
            auto e = hn::Mul(Clamp01(hn::Mul(b, s)), ca);
            if constexpr (K == sc::GlowCase::OuterKnockout) e = hn::Mul(hn::Sub(one, g), e);
            for (int c = 0; c < 3; ++c) o[c] = Byte01(hn::Mul(cc[c], e));
            o[3] = Byte01(e);
        } else if constexpr (K == sc::GlowCase::OuterComposite) {
            // The glow goes beneath the existing pixel: it is weighted by 1 - g and the pixel's
            // premultiplied colour is added unchanged. With g = 0.5 and f = 0.5 the new alpha is
            // 0.25 + 0.5 = 0.75.
            auto f = hn::Mul(Clamp01(hn::Mul(b, s)), ca);
            auto ng = hn::Sub(one, g);
            const hn::Vec<DF> src[3] = {hn::Div(Channel<0>(pix), k255), hn::Div(Channel<8>(pix), k255),
                                        hn::Div(Channel<16>(pix), k255)};
            for (int c = 0; c < 3; ++c) o[c] = Byte01(hn::Add(hn::Mul(hn::Mul(cc[c], f), ng), src[c]));
            o[3] = Byte01(hn::Add(hn::Mul(ng, f), g));
        } else if constexpr (K == sc::GlowCase::InnerMasked) {
            // Inner glows use 1 - b, so they are strongest where the blurred value is low.
            // Multiplying by g confines the glow to the pixel's own coverage.
            auto e = hn::Mul(hn::Mul(Clamp01(hn::Mul(hn::Sub(one, b), s)), ca), g);
            for (int c = 0; c < 3; ++c) o[c] = Byte01(hn::Mul(cc[c], e));
            o[3] = Byte01(e);
        } else {
            // The glow is laid over the pixel: the old colour is scaled by 1 - f and the glow
            // colour is weighted by g. Alpha is written back as it was, so the shape's coverage
            // does not change.
            auto f = hn::Mul(Clamp01(hn::Mul(hn::Sub(one, b), s)), ca);
            auto nf = hn::Sub(one, f);
            const hn::Vec<DF> src[3] = {hn::Div(Channel<0>(pix), k255), hn::Div(Channel<8>(pix), k255),
                                        hn::Div(Channel<16>(pix), k255)};
            for (int c = 0; c < 3; ++c)
                o[c] = Byte01(hn::Add(hn::Mul(hn::Mul(cc[c], f), g), hn::Mul(src[c], nf)));
            o[3] = Byte01(g);
        }
        StorePixels(Pack(o[0], o[1], o[2], o[3]), px + 4 * i);
    }
    return i;
}

// Selects the kernel once for the whole run. A case not listed falls through to 0, which tells the
// caller that no pixel was done.
size_t Compose(const GlowParams& p, uint8_t* px, const float* v, size_t n) {
    switch (sc::glow_case(p)) {
        case sc::GlowCase::OuterKnockout: return ComposeCase<sc::GlowCase::OuterKnockout>(p, px, v, n);
        case sc::GlowCase::OuterComposite: return ComposeCase<sc::GlowCase::OuterComposite>(p, px, v, n);
        case sc::GlowCase::Outer: return ComposeCase<sc::GlowCase::Outer>(p, px, v, n);
        case sc::GlowCase::InnerMasked: return ComposeCase<sc::GlowCase::InnerMasked>(p, px, v, n);
        case sc::GlowCase::InnerComposite: return ComposeCase<sc::GlowCase::InnerComposite>(p, px, v, n);
    }
    return 0;
}

// Applies a 4 x 5 colour matrix to premultiplied pixels in place: undo the premultiplication,
// multiply, clamp, premultiply with the new alpha. Row k of the matrix gives output channel k.
// Like ComposeCase, it handles whole vectors and returns the count, leaving up to N - 1 pixels.
size_t ColorMatrix(const float* m, uint8_t* px, size_t n) {
    const DF d;
    const size_t N = hn::Lanes(d);
    const auto zero = hn::Zero(d);
    const auto k255 = hn::Set(d, 255.0f);
    const auto half = hn::Set(d, 0.5f);
    hn::Vec<DF> vm[20];
    for (int k = 0; k < 20; ++k) vm[k] = hn::Set(d, m[k]);
    hn::Vec<DF> off[4];
    // The fifth entry of each row is an offset on the 0..255 scale, while the channels are on
    // 0..1: an entry of 51 adds 0.2.
    for (int k = 0; k < 4; ++k) off[k] = hn::Set(d, m[5 * k + 4] / 255.0f);
    size_t i = 0;
    for (; i + N <= n; i += N) {
        auto pix = LoadPixels(px + 4 * i);
        auto a = hn::Div(Channel<24>(pix), k255);
        // The division is done in all lanes and then masked, so a lane with zero alpha gets factor
        // 0 instead of infinity, and its colours enter the matrix as 0. The matrix offsets can
        // still make such a pixel visible.
        auto inv = hn::IfThenElseZero(a > zero, hn::Div(k255, hn::Mul(a, k255)));
        auto r = hn::Mul(hn::Div(Channel<0>(pix), k255), inv);
        auto g = hn::Mul(hn::Div(Channel<8>(pix), k255), inv);
        auto b = hn::Mul(hn::Div(Channel<16>(pix), k255), inv);
        hn::Vec<DF> o[4];
        // All four channels are finished before any byte is formed, since the colours below are
        // multiplied by the new alpha o[3], not the old one.
        for (int k = 0; k < 4; ++k) {
            auto t = hn::Mul(r, vm[5 * k]);
            t = hn::Add(t, hn::Mul(g, vm[5 * k + 1]));
            t = hn::Add(t, hn::Mul(b, vm[5 * k + 2]));
            t = hn::Add(t, hn::Mul(a, vm[5 * k + 3]));
            t = hn::Add(t, off[k]);
            o[k] = Clamp01(t);
        }
        hn::Vec<DI> bytes[4];
        // With an identity matrix, red 64 and alpha 128 become 0.5 after dividing by alpha; 0.5 *
        // (128 / 255) * 255 + 0.5 = 64.5, which truncates back to 64.
        for (int k = 0; k < 3; ++k) bytes[k] = Byte255(hn::Add(hn::Mul(hn::Mul(o[k], o[3]), k255), half));
        bytes[3] = Byte255(hn::Add(hn::Mul(o[3], k255), half));
        StorePixels(Pack(bytes[0], bytes[1], bytes[2], bytes[3]), px + 4 * i);
    }
    return i;
}

}  // namespace HWY_NAMESPACE
}  // namespace vindle::render_software::blur_simd
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

#include "base/fatal.hpp"
#include "base/log.hpp"

namespace vindle::render_software::blur_simd {

std::string_view to_string(SimdLevel level) {
    switch (level) {
        case SimdLevel::None: return "none";
        case SimdLevel::Sse42: return "SSE4.2";
        case SimdLevel::Avx2: return "AVX2";
    }
    // Reached only by a value that is none of the enumerators.
    return "none";
}

// Detects the CPU's level on the first call and keeps it. Initialisation of a function-local
// static runs once even when several threads arrive together, so the debug line is logged once as
// well.
SimdLevel level() {
    static const SimdLevel cell = [] {
        const int64_t targets = hwy::SupportedTargets();
        SimdLevel found = SimdLevel::None;
        // AVX2 is tested first because a CPU that has it reports SSE4 too; the other order would
        // settle for the narrower form.
        if (targets & HWY_AVX2)
            found = SimdLevel::Avx2;
        else if (targets & HWY_SSE4)
            found = SimdLevel::Sse42;
        vindle::logger("vindle_render_software::blur_simd")
            ->debug("CPU blur SIMD level: {}", found == SimdLevel::None ? "absent" : to_string(found));
        return found;
    }();
    return cell;
}

// Runs the SSE4.2 or AVX2 form of a kernel; the None level is handled by each
// entry point before it gets here.
#define VINDLE_SIMD_DISPATCH(level, call)                                 \
    do {                                                                  \
        if ((level) == SimdLevel::Avx2) return N_AVX2::call;              \
        if ((level) == SimdLevel::Sse42) return N_SSE4::call;             \
        ::vindle::fatal("blur_simd: vector kernel without a SIMD level"); \
    } while (0)

namespace {
// The dispatch macro returns from the function it is used in. `rows` still has leftover rows to do
// after the vector kernel, so the dispatch needs a function of its own.
size_t rows_vec(SimdLevel level, unsigned lanes, float* data, size_t total, size_t row_len, float b,
                std::vector<float>& line) {
    VINDLE_SIMD_DISPATCH(level, Rows(lanes, data, total, row_len, b, line));
}
}  // namespace

// Blurs consecutive rows in place: whole vector steps first, then the rest one row at a time
// through scalar_row. That routine is not told the lane count, so the caller has to pass one that
// matches `lanes`. Both paths share `line` as scratch space.
void rows(SimdLevel level, unsigned lanes, std::span<float> data, size_t row_len, float b,
          std::vector<float>& line, RowRoutine scalar_row) {
    // With a zero length the loop below would never advance, since each pass would add 0 to
    // `done`.
    if (row_len == 0) return;
    size_t done = 0;
    if (level != SimdLevel::None) done = rows_vec(level, lanes, data.data(), data.size(), row_len, b, line);
    while (done < data.size()) {
        // If the data is not a multiple of row_len, the last piece is passed on as a shorter row.
        size_t len = std::min(row_len, data.size() - done);
        scalar_row(data.subspan(done, len), line, b);
        done += len;
    }
}

// The number of rows comes from the size of `out`; floats beyond the last whole row are left
// untouched. `src` must hold `height` rows spaced by `stride`, with band_width readable floats in
// the last one too.
void columns(SimdLevel level, std::span<const float> src, size_t stride, std::span<float> out,
             size_t band_width, size_t height, size_t first, float b, uint32_t c, float e) {
    if (band_width == 0) return;
    const size_t out_rows = out.size() / band_width;
    if (out_rows == 0) return;
    if (level == SimdLevel::None) {
        // Scalar form: the same running sums, element by element.
        const float r = 1.0f / b;
        std::vector<float> sums(band_width, 0.0f), zero(band_width, 0.0f);
        const int64_t H = static_cast<int64_t>(height), C = c, f = static_cast<int64_t>(first);
        auto row_at = [&](int64_t m) -> const float* {
            return (m < 0 || m >= H) ? zero.data() : src.data() + static_cast<size_t>(m) * stride;
        };
        // The same clipped starting window as in Columns; the two forms must keep the same row
        // order and grouping to round alike.
        for (int64_t l = std::max<int64_t>(f - C, 0); l <= std::min<int64_t>(H - 1, f + C); ++l) {
            const float* row = row_at(l);
            for (size_t x = 0; x < band_width; ++x) sums[x] = row[x] + sums[x];
        }
        for (size_t j = 0; j < out_rows; ++j) {
            const int64_t m = f + static_cast<int64_t>(j);
            const float *low = row_at(m - C - 1), *high = row_at(m + C + 1), *leaving = row_at(m - C);
            float* o = out.data() + j * band_width;
            // Four columns at a time, inputs read before outputs are stored, so
            // that the compiler may do them side by side; each column takes the
            // steps of `box_out` and its running sum exactly.
            size_t x = 0;
            for (; x + 4 <= band_width; x += 4) {
                float lo[4], hi[4], lv[4], su[4], ou[4];
                std::memcpy(lo, low + x, sizeof lo);
                std::memcpy(hi, high + x, sizeof hi);
                std::memcpy(lv, leaving + x, sizeof lv);
                std::memcpy(su, sums.data() + x, sizeof su);
                for (int k = 0; k < 4; ++k) {
                    ou[k] = filters::scalar::box_out(lo[k], hi[k], su[k], e, r);
                    su[k] = (su[k] + hi[k]) - lv[k];
                }
                std::memcpy(o + x, ou, sizeof ou);
                std::memcpy(sums.data() + x, su, sizeof su);
            }
            for (; x < band_width; ++x) {
                o[x] = filters::scalar::box_out(low[x], high[x], sums[x], e, r);
                sums[x] = (sums[x] + high[x]) - leaving[x];
            }
        }
        return;
    }
    VINDLE_SIMD_DISPATCH(
        level, Columns(src.data(), stride, out.data(), out_rows, band_width, height, first, b, c, e));
}

// Lets a caller blur columns one row at a time while keeping the sums itself. The three input rows
// and both outputs need n elements, and b must not be 0, as its reciprocal is used.
void column_row(SimdLevel level, const float* low, const float* high, const float* leaving, float* sums,
                float* out, size_t n, float b, float e) {
    if (level == SimdLevel::None) {
        const float r = 1.0f / b;
        // Four at a time, inputs read before outputs are stored, as in `columns`.
        size_t x = 0;
        for (; x + 4 <= n; x += 4) {
            float lo[4], hi[4], lv[4], su[4], ou[4];
            std::memcpy(lo, low + x, sizeof lo);
            std::memcpy(hi, high + x, sizeof hi);
            std::memcpy(lv, leaving + x, sizeof lv);
            std::memcpy(su, sums + x, sizeof su);
            for (int k = 0; k < 4; ++k) {
                ou[k] = filters::scalar::box_out(lo[k], hi[k], su[k], e, r);
                su[k] = (su[k] + hi[k]) - lv[k];
            }
            std::memcpy(out + x, ou, sizeof ou);
            std::memcpy(sums + x, su, sizeof su);
        }
        for (; x < n; ++x) {
            out[x] = filters::scalar::box_out(low[x], high[x], sums[x], e, r);
            sums[x] = (sums[x] + high[x]) - leaving[x];
        }
        return;
    }
    VINDLE_SIMD_DISPATCH(level, ColumnRow(low, high, leaving, sums, out, n, b, e));
}

// The length of r sets the pixel count; the other planes and the pixels may be longer, and their
// excess is ignored.
void planes_in(SimdLevel level, std::span<const uint8_t> pixels, std::span<float> r, std::span<float> g,
               std::span<float> b, std::span<float> a) {
    const size_t n = r.size();
    VINDLE_ASSERT(g.size() >= n && b.size() >= n && a.size() >= n && pixels.size() >= 4 * n);
    if (level == SimdLevel::None) {
        for (size_t i = 0; i < n; ++i) {
            r[i] = pixels[4 * i];
            g[i] = pixels[4 * i + 1];
            b[i] = pixels[4 * i + 2];
            a[i] = pixels[4 * i + 3];
        }
        return;
    }
    VINDLE_SIMD_DISPATCH(level, PlanesIn(pixels.data(), r.data(), g.data(), b.data(), a.data(), n));
}

void planes_out(SimdLevel level, std::span<const float> r, std::span<const float> g, std::span<const float> b,
                std::span<const float> a, std::span<uint8_t> pixels) {
    const size_t n = r.size();
    VINDLE_ASSERT(g.size() >= n && b.size() >= n && a.size() >= n && pixels.size() >= 4 * n);
    if (level == SimdLevel::None) {
        // As `quads_out`: eight pixels at a time, each plane's steps in a block
        // of its own, which the compiler does side by side; then a pixel (its
        // four planes' values) at a time.
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            float f[4][8];
            std::memcpy(f[0], r.data() + i, sizeof f[0]);
            std::memcpy(f[1], g.data() + i, sizeof f[1]);
            std::memcpy(f[2], b.data() + i, sizeof f[2]);
            std::memcpy(f[3], a.data() + i, sizeof f[3]);
            float al[8];
            // Alpha is clamped into its own array first because every channel of the same pixel
            // needs it below. Writing the test as x > 0 ? x : 0 sends NaN to 0, matching SatI.
            for (int j = 0; j < 8; ++j) {
                al[j] = f[3][j] > 0.0f ? f[3][j] : 0.0f;
                al[j] = al[j] < 255.0f ? al[j] : 255.0f;
            }
            int32_t t[4][8];
            for (int k = 0; k < 4; ++k)
                for (int j = 0; j < 8; ++j) {
                    float v = f[k][j] > 0.0f ? f[k][j] : 0.0f;
                    v = v < 255.0f ? v : 255.0f;
                    // For k = 3 this compares alpha with itself and changes nothing, so the four
                    // channels can run through the same steps.
                    v = v < al[j] ? v : al[j];
                    t[k][j] = static_cast<int32_t>(v);
                }
            uint8_t o[32];
            // Turns the four blocks of eight into eight pixels: value j of channel k lands at byte
            // 4 * j + k.
            for (int j = 0; j < 8; ++j)
                for (int k = 0; k < 4; ++k) o[4 * j + k] = static_cast<uint8_t>(t[k][j]);
            std::memcpy(pixels.data() + 4 * i, o, sizeof o);
        }
        for (; i < n; ++i) {
            const float f[4] = {r[i], g[i], b[i], a[i]};
            float v[4], al[4];
            int32_t t[4];
            uint8_t o[4];
            // Alpha is copied to four lanes so that each channel has its own limit beside it and
            // the following loops need no special case for channel 3.
            for (int k = 0; k < 4; ++k) al[k] = f[3];
            for (int k = 0; k < 4; ++k) {
                v[k] = f[k] > 0.0f ? f[k] : 0.0f;
                v[k] = v[k] < 255.0f ? v[k] : 255.0f;
                al[k] = al[k] > 0.0f ? al[k] : 0.0f;
                al[k] = al[k] < 255.0f ? al[k] : 255.0f;
            }
            for (int k = 0; k < 4; ++k) v[k] = v[k] < al[k] ? v[k] : al[k];
            for (int k = 0; k < 4; ++k) t[k] = static_cast<int32_t>(v[k]);
            for (int k = 0; k < 4; ++k) o[k] = static_cast<uint8_t>(t[k]);
            std::memcpy(pixels.data() + 4 * i, o, sizeof o);
        }
        return;
    }
    VINDLE_SIMD_DISPATCH(level, PlanesOut(r.data(), g.data(), b.data(), a.data(), pixels.data(), n));
}

// The count is in bytes, taken from the size of `floats`; it need not be a whole number of pixels.
void quads_in(SimdLevel level, std::span<const uint8_t> bytes, std::span<float> floats) {
    const size_t n = floats.size();
    VINDLE_ASSERT(bytes.size() >= n);
    if (level == SimdLevel::None) {
        // Blocks of a fixed length, which the compiler does side by side.
        size_t k = 0;
        for (; k + 16 <= n; k += 16) {
            uint8_t in[16];
            float out[16];
            std::memcpy(in, bytes.data() + k, sizeof in);
            for (size_t j = 0; j < 16; ++j) out[j] = in[j];
            std::memcpy(floats.data() + k, out, sizeof out);
        }
        for (; k < n; ++k) floats[k] = bytes[k];
        return;
    }
    VINDLE_SIMD_DISPATCH(level, QuadsIn(bytes.data(), floats.data(), n));
}

void quads_out(SimdLevel level, std::span<const float> floats, std::span<uint8_t> pixels) {
    // An incomplete group of floats at the end is ignored.
    const size_t n = floats.size() / 4;
    VINDLE_ASSERT(pixels.size() >= 4 * n);
    if (level == SimdLevel::None) {
        // Each colour is min(sat(colour), sat(alpha)), taken here before the
        // truncation (which keeps the order): a pixel is then four lanes of the
        // same steps, all read before any is stored, which the compiler does
        // side by side.
        for (size_t i = 0; i < n; ++i) {
            float f[4], v[4], al[4];
            int32_t t[4];
            uint8_t o[4];
            std::memcpy(f, floats.data() + 4 * i, sizeof f);
            for (int k = 0; k < 4; ++k) al[k] = f[3];
            for (int k = 0; k < 4; ++k) {
                v[k] = f[k] > 0.0f ? f[k] : 0.0f;
                v[k] = v[k] < 255.0f ? v[k] : 255.0f;
                al[k] = al[k] > 0.0f ? al[k] : 0.0f;
                al[k] = al[k] < 255.0f ? al[k] : 255.0f;
            }
            for (int k = 0; k < 4; ++k) v[k] = v[k] < al[k] ? v[k] : al[k];
            for (int k = 0; k < 4; ++k) t[k] = static_cast<int32_t>(v[k]);
            for (int k = 0; k < 4; ++k) o[k] = static_cast<uint8_t>(t[k]);
            std::memcpy(pixels.data() + 4 * i, o, sizeof o);
        }
        return;
    }
    VINDLE_SIMD_DISPATCH(level, QuadsOut(floats.data(), pixels.data(), n));
}

// `out` sets the count, and the three inputs must be at least as long.
void lerp(SimdLevel level, std::span<const float> u, std::span<const float> v, std::span<const float> t,
          std::span<float> out) {
    const size_t n = out.size();
    VINDLE_ASSERT(u.size() >= n && v.size() >= n && t.size() >= n);
    if (level == SimdLevel::None) {
        // Blocks of eight through local copies, which the compiler does side by side.
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            float a[8], b[8], c[8], o[8];
            std::memcpy(a, u.data() + i, sizeof a);
            std::memcpy(b, v.data() + i, sizeof b);
            std::memcpy(c, t.data() + i, sizeof c);
            for (int j = 0; j < 8; ++j) o[j] = filters::scalar::lerp(a[j], b[j], c[j]);
            std::memcpy(out.data() + i, o, sizeof o);
        }
        for (; i < n; ++i) out[i] = filters::scalar::lerp(u[i], v[i], t[i]);
        return;
    }
    VINDLE_SIMD_DISPATCH(level, Lerp(u.data(), v.data(), t.data(), out.data(), n));
}

void lerp_whole(SimdLevel level, std::span<const float> u, std::span<const float> v, float t,
                std::span<float> out) {
    const size_t n = out.size();
    VINDLE_ASSERT(u.size() >= n && v.size() >= n);
    if (level == SimdLevel::None) {
        // Blocks of eight through local copies, which the compiler does side by side.
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            float a[8], b[8], o[8];
            std::memcpy(a, u.data() + i, sizeof a);
            std::memcpy(b, v.data() + i, sizeof b);
            for (int j = 0; j < 8; ++j) o[j] = filters::scalar::lerp_whole(a[j], b[j], t);
            std::memcpy(out.data() + i, o, sizeof o);
        }
        for (; i < n; ++i) out[i] = filters::scalar::lerp_whole(u[i], v[i], t);
        return;
    }
    VINDLE_SIMD_DISPATCH(level, LerpWhole(u.data(), v.data(), t, out.data(), n));
}

// Reads just the fourth byte of each pixel and leaves it on the 0..255 scale; over_255 can bring
// it to 0..1 afterwards.
void alpha_in(SimdLevel level, std::span<const uint8_t> pixels, std::span<float> out) {
    const size_t n = out.size();
    VINDLE_ASSERT(pixels.size() >= 4 * n);
    if (level == SimdLevel::None) {
        for (size_t i = 0; i < n; ++i) out[i] = pixels[4 * i + 3];
        return;
    }
    VINDLE_SIMD_DISPATCH(level, AlphaIn(pixels.data(), out.data(), n));
}

void over_255(SimdLevel level, std::span<float> values) {
    if (level == SimdLevel::None) {
        for (float& v : values) v = v / 255.0f;
        return;
    }
    VINDLE_SIMD_DISPATCH(level, Over255(values.data(), values.size()));
}

void lerp_row(SimdLevel level, std::span<const float> p00, std::span<const float> p01,
              std::span<const float> p10, std::span<const float> p11, std::span<const float> wx, float wy,
              std::span<float> out) {
    const size_t n = out.size();
    VINDLE_ASSERT(p00.size() >= n && p01.size() >= n && p10.size() >= n && p11.size() >= n && wx.size() >= n);
    if (level == SimdLevel::None) {
        for (size_t i = 0; i < n; ++i)
            out[i] = filters::scalar::lerp_row(p00[i], p01[i], p10[i], p11[i], wx[i], wy);
        return;
    }
    VINDLE_SIMD_DISPATCH(
        level, LerpRow(p00.data(), p01.data(), p10.data(), p11.data(), wx.data(), wy, out.data(), n));
}

// Returns how many leading pixels were composed; the caller handles the rest. Without a SIMD level
// that is 0, so the caller's own code does the whole run. The count is limited by the shorter of v
// and the pixels.
size_t compose(SimdLevel level, const GlowParams& params, std::span<uint8_t> pixels,
               std::span<const float> v) {
    if (level == SimdLevel::None) return 0;
    const size_t n = std::min(v.size(), pixels.size() / 4);
    VINDLE_SIMD_DISPATCH(level, Compose(params, pixels.data(), v.data(), n));
}

// Follows the contract of `compose`: the return value is the number of leading pixels already
// converted, and 0 means that none were touched. Since the pixels change in place, the caller must
// continue from that index and not start over.
size_t color_matrix(SimdLevel level, const std::array<float, 20>& matrix, std::span<uint8_t> pixels) {
    if (level == SimdLevel::None) return 0;
    VINDLE_SIMD_DISPATCH(level, ColorMatrix(matrix.data(), pixels.data(), pixels.size() / 4));
}

}  // namespace vindle::render_software::blur_simd

#endif  // HWY_ONCE
