// BT.601 YUV 4:2:0 to RGBA, scalar reference and Highway kernels chosen at run time.

#include "base/bt601.hpp"

#include <cstring>

#include "base/fatal.hpp"

#undef HWY_TARGET_INCLUDE
// foreach_target.h includes this path again for each further SIMD target, so it must keep naming
// this file; the kernels are compiled each time into another HWY_NAMESPACE.
#define HWY_TARGET_INCLUDE "base/bt601.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace vindle::bt601 {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Converts `rows` luma rows. Per pair of luma rows the chroma contributions of
// the chroma row are computed once into `terms` (three arrays of cw + lanes
// entries), then every luma row runs the vector loop and a scalar tail.
void convert_rows(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, size_t width, size_t rows,
                  uint8_t* out, int32_t* terms, size_t terms_stride) {
    const hn::ScalableTag<int32_t> d;
    const hn::Rebind<uint8_t, decltype(d)> d8;
    const hn::RebindToUnsigned<decltype(d)> du;
    const size_t n = hn::Lanes(d);
    // Half the width rounded up, without the overflow that width + 1 could have: 5 gives 3, so an
    // odd last column still has its own chroma sample.
    const size_t cw = width - width / 2;

    int32_t* rt = terms;
    int32_t* gt = terms + terms_stride;
    int32_t* bt = terms + 2 * terms_stride;

    // Lane i of a vector starting at even x takes chroma entry x / 2 + i / 2.
    HWY_ALIGN int32_t idx_src[HWY_MAX_BYTES / sizeof(int32_t)];
    // Each chroma entry is doubled: with 8 lanes the table is 0, 0, 1, 1, 2, 2, 3, 3.
    for (size_t i = 0; i < n; ++i) idx_src[i] = static_cast<int32_t>(i / 2);
    const auto idx = hn::SetTableIndices(d, idx_src);

    const auto k16 = hn::Set(d, 16);
    const auto ky = hn::Set(d, 76309);
    const auto kround = hn::Set(d, 32768);
    const auto zero = hn::Zero(d);
    const auto max = hn::Set(d, 255);
    const auto alpha = hn::Set(du, 0xFF000000u);

    for (size_t y = 0; y < rows; ++y) {
        // An odd row reuses the terms left by the even row above it, so rows must run upwards from
        // 0.
        if ((y & 1) == 0) {
            const uint8_t* ub = cb + (y / 2) * cw;
            const uint8_t* vr = cr + (y / 2) * cw;
            for (size_t c = 0; c < cw; ++c) {
                const int32_t u = int32_t{ub[c]} - 128;
                const int32_t v = int32_t{vr[c]} - 128;
                // These products stay far inside int32_t even after the luma part is added: the
                // largest sum, blue at luma 255 and u = 127, is 18270619 + 16789527 = 35060146.
                rt[c] = 104597 * v;
                gt[c] = -25675 * u - 53279 * v;
                bt[c] = 132201 * u;
            }
        }
        const uint8_t* ly = luma + y * width;
        uint8_t* o = out + y * width * 4;
        size_t x = 0;
        // Lane counts are powers of two, so with two or more lanes x stays even, as idx needs; a
        // single lane leaves the whole row to the scalar tail.
        if (n >= 2) {
            for (; x + n <= width; x += n) {
                const auto yv = hn::PromoteTo(d, hn::LoadU(d8, ly + x));
                const auto l = hn::Add(hn::Mul(hn::Sub(yv, k16), ky), kround);
                const size_t c = x / 2;
                // Loads n entries though idx uses only the first n / 2, so near the row's end it
                // reads past cw; the slack in terms_stride keeps that inside the array.
                const auto rv = hn::TableLookupLanes(hn::LoadU(d, rt + c), idx);
                const auto gv = hn::TableLookupLanes(hn::LoadU(d, gt + c), idx);
                const auto bv = hn::TableLookupLanes(hn::LoadU(d, bt + c), idx);
                // The shift is arithmetic, so negative sums stay negative and clamp to 0. With
                // neutral chroma, luma 16 gives 32768 >> 16 = 0 and luma 235 gives 16744439 >> 16
                // = 255.
                const auto r = hn::Min(hn::Max(hn::ShiftRight<16>(hn::Add(l, rv)), zero), max);
                const auto g = hn::Min(hn::Max(hn::ShiftRight<16>(hn::Add(l, gv)), zero), max);
                const auto b = hn::Min(hn::Max(hn::ShiftRight<16>(hn::Add(l, bv)), zero), max);
                const auto px = hn::Or(hn::Or(hn::BitCast(du, r), hn::ShiftLeft<8>(hn::BitCast(du, g))),
                                       hn::Or(hn::ShiftLeft<16>(hn::BitCast(du, b)), alpha));
                // Little-endian lanes: byte order R, G, B, A.
                hn::StoreU(px, du, reinterpret_cast<uint32_t*>(o + 4 * x));
            }
        }
        // Finishes the columns the vector loop left, with the same integer steps, so the bytes do
        // not depend on the lane count.
        for (; x < width; ++x) {
            const int32_t l = 76309 * (int32_t{ly[x]} - 16) + 32768;
            const size_t c = x / 2;
            auto clamp = [](int32_t v) -> uint8_t {
                return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
            };
            o[4 * x + 0] = clamp((l + rt[c]) >> 16);
            o[4 * x + 1] = clamp((l + gt[c]) >> 16);
            o[4 * x + 2] = clamp((l + bt[c]) >> 16);
            o[4 * x + 3] = 255;
        }
    }
}

size_t lanes() { return hn::Lanes(hn::ScalableTag<int32_t>()); }

}  // namespace HWY_NAMESPACE
}  // namespace vindle::bt601
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace vindle::bt601 {

HWY_EXPORT(convert_rows);
HWY_EXPORT(lanes);

namespace {

size_t check_planes(std::span<const uint8_t> luma, std::span<const uint8_t> chroma_b,
                    std::span<const uint8_t> chroma_r, size_t width) {
    if (width == 0) fatal("yuv420_to_rgba: width 0 with a non-empty luma plane");
    const size_t rows = luma.size() / width;
    const size_t cw = width - width / 2;
    // Example: 17 luma samples at width 5 make 3 full rows, so each plane needs 3 * 2 = 6 samples;
    // the 2 luma samples left over are ignored.
    const size_t need = cw * (rows - rows / 2);
    if (chroma_b.size() < need || chroma_r.size() < need) fatal("yuv420_to_rgba: chroma planes too short");
    return rows;
}

}  // namespace

std::vector<uint8_t> yuv420_to_rgba(std::span<const uint8_t> luma, std::span<const uint8_t> chroma_b,
                                    std::span<const uint8_t> chroma_r, size_t width) {
    if (luma.empty()) return {};
    const size_t rows = check_planes(luma, chroma_b, chroma_r, width);
    std::vector<uint8_t> out(luma.size() * 4, 0);
    // Fewer samples than one row: the zero-filled output is already the answer.
    if (rows == 0) return out;
    const size_t cw = width - width / 2;
    // Room for the kernel's full-vector loads beyond cw; the lane count comes from the same
    // run-time target as convert_rows.
    const size_t stride = cw + HWY_DYNAMIC_DISPATCH(lanes)() + 1;
    std::vector<int32_t> terms(3 * stride, 0);
    HWY_DYNAMIC_DISPATCH(convert_rows)
    (luma.data(), chroma_b.data(), chroma_r.data(), width, rows, out.data(), terms.data(), stride);
    return out;
}

std::vector<uint8_t> yuv420_to_rgba_scalar(std::span<const uint8_t> luma, std::span<const uint8_t> chroma_b,
                                           std::span<const uint8_t> chroma_r, size_t width) {
    if (luma.empty()) return {};
    const size_t rows = check_planes(luma, chroma_b, chroma_r, width);
    std::vector<uint8_t> out(luma.size() * 4, 0);
    const size_t cw = width - width / 2;
    for (size_t y = 0; y < rows; ++y) {
        for (size_t x = 0; x < width; ++x) {
            // Column 4 of row 3 at width 5 reads entry 3 * 1 + 2 = 5, the last one check_planes
            // requires.
            const size_t c = cw * (y / 2) + x / 2;
            const Rgb p = yuv_to_rgb(luma[y * width + x], chroma_b[c], chroma_r[c]);
            uint8_t* o = &out[4 * (y * width + x)];
            o[0] = p.r;
            o[1] = p.g;
            o[2] = p.b;
            o[3] = 255;
        }
    }
    return out;
}

}  // namespace vindle::bt601
#endif  // HWY_ONCE
