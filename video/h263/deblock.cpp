// The deblocking post-filter; its edge filter in Highway lanes of 16 bits.

#include "video/h263/deblock.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/fatal.hpp"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "video/h263/deblock.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace vindle::h263_deblock {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The edge filter on lanes of samples A, B, C, D (0..255 in 16-bit lanes; every
// intermediate value stays within 16 bits). Divisions truncate toward zero as
// the one-by-one filter's do: a negative value gets divisor - 1 added before the
// arithmetic shift.
template <class D, class V = hn::Vec<D>>
HWY_INLINE void filter_lanes(D d, V& a, V& b, V& c, V& e, V strength) {
    const V zero = hn::Zero(d);
    const V t = hn::Sub(hn::Add(hn::Sub(a, hn::ShiftLeft<2>(b)), hn::ShiftLeft<2>(c)), e);
    const V delta = hn::ShiftRight<3>(hn::Add(t, hn::And(hn::ShiftRight<15>(t), hn::Set(d, 7))));
    const V mag = hn::Abs(delta);
    const V m1 = hn::Max(zero, hn::Sub(mag, hn::Max(zero, hn::ShiftLeft<1>(hn::Sub(mag, strength)))));
    const V d1 = hn::IfThenElse(hn::Lt(delta, zero), hn::Neg(m1), m1);
    // Clamping B + d1 and C - d1 to 0..255 is left to the saturating narrowing.
    b = hn::Add(b, d1);
    c = hn::Sub(c, d1);
    const V lim = hn::ShiftRight<1>(m1);  // |d1 / 2|
    const V u = hn::Sub(a, e);
    const V q = hn::ShiftRight<2>(hn::Add(u, hn::And(hn::ShiftRight<15>(u), hn::Set(d, 3))));
    const V d2 = hn::Min(hn::Max(q, hn::Neg(lim)), lim);
    // A - d2 and D + d2 stay within 0..255: |d2| is at most |A - D| / 4.
    a = hn::Sub(a, d2);
    e = hn::Add(e, d2);
}

// One horizontal edge: four rows, as many columns at a time as the lanes hold;
// the columns it leaves (fewer than a vector) are the caller's. Returns the
// columns done.
size_t FilterRows(uint8_t* ra, uint8_t* rb, uint8_t* rc, uint8_t* rd, size_t width, int32_t strength) {
    const hn::ScalableTag<int16_t> d;
    const hn::Rebind<uint8_t, decltype(d)> d8;
    const size_t n = hn::Lanes(d);
    const auto s = hn::Set(d, static_cast<int16_t>(strength));
    size_t x = 0;
    for (; x + n <= width; x += n) {
        auto a = hn::PromoteTo(d, hn::LoadU(d8, ra + x));
        auto b = hn::PromoteTo(d, hn::LoadU(d8, rb + x));
        auto c = hn::PromoteTo(d, hn::LoadU(d8, rc + x));
        auto e = hn::PromoteTo(d, hn::LoadU(d8, rd + x));
        filter_lanes(d, a, b, c, e, s);
        hn::StoreU(hn::DemoteTo(d8, a), d8, ra + x);
        hn::StoreU(hn::DemoteTo(d8, b), d8, rb + x);
        hn::StoreU(hn::DemoteTo(d8, c), d8, rc + x);
        hn::StoreU(hn::DemoteTo(d8, e), d8, rd + x);
    }
    return x;
}

#if HWY_TARGET == HWY_SCALAR
// The vertical edges of one band of 8 rows, sample by sample.
void FilterBand(uint8_t* band, size_t width, int32_t strength) {
    const hn::ScalableTag<int16_t> d;
    const auto s = hn::Set(d, static_cast<int16_t>(strength));
    auto put = [](uint8_t& to, hn::Vec<decltype(d)> v) {
        to = static_cast<uint8_t>(std::clamp<int>(hn::GetLane(v), 0, 255));
    };
    for (size_t r = 0; r < 8; ++r) {
        uint8_t* row = band + r * width;
        for (size_t x = 8; x + 2 <= width; x += 8) {
            auto a = hn::Set(d, row[x - 2]), b = hn::Set(d, row[x - 1]);
            auto c = hn::Set(d, row[x]), e = hn::Set(d, row[x + 1]);
            filter_lanes(d, a, b, c, e, s);
            put(row[x - 2], a);
            put(row[x - 1], b);
            put(row[x], c);
            put(row[x + 1], e);
        }
    }
}
#else
// The vertical edges of one band of 8 rows: for each edge the four samples of
// every row (A B C D, side by side in memory) are turned into four vectors of 8
// lanes, filtered, and turned back.
void FilterBand(uint8_t* band, size_t width, int32_t strength) {
    const hn::FixedTag<uint8_t, 16> d8;
    const hn::FixedTag<uint8_t, 8> h8;
    const hn::FixedTag<int16_t, 8> d16;
    const hn::FixedTag<uint32_t, 4> d32;
    const auto s = hn::Set(d16, static_cast<int16_t>(strength));
    // Four rows of "a b c d" each become "a0 a1 a2 a3 b0 .. b3 c0 .. c3 d0 .. d3".
    alignas(16) static constexpr uint8_t GROUP[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
    const auto group = hn::Load(d8, GROUP);
    alignas(16) uint8_t quads[32];
    // Filters one edge from its rows' quads (rows 0-3 in s0, rows 4-7 in s1) and
    // writes them back.
    auto edge = [&](hn::Vec<decltype(d8)> s0, hn::Vec<decltype(d8)> s1, size_t x) {
        const auto g0 = hn::BitCast(d32, hn::TableLookupBytes(s0, group));
        const auto g1 = hn::BitCast(d32, hn::TableLookupBytes(s1, group));
        // ab = a0..a7 b0..b7, cd = c0..c7 d0..d7.
        const auto ab = hn::BitCast(d8, hn::InterleaveLower(d32, g0, g1));
        const auto cd = hn::BitCast(d8, hn::InterleaveUpper(d32, g0, g1));
        auto a = hn::PromoteTo(d16, hn::LowerHalf(h8, ab));
        auto b = hn::PromoteTo(d16, hn::UpperHalf(h8, ab));
        auto c = hn::PromoteTo(d16, hn::LowerHalf(h8, cd));
        auto e = hn::PromoteTo(d16, hn::UpperHalf(h8, cd));
        filter_lanes(d16, a, b, c, e, s);
        // Back to rows: a0 b0 a1 b1 .. and c0 d0 c1 d1 .., then a0 b0 c0 d0 a1 ..
        const auto ab2 = hn::InterleaveLower(d8, hn::ZeroExtendVector(d8, hn::DemoteTo(h8, a)),
                                             hn::ZeroExtendVector(d8, hn::DemoteTo(h8, b)));
        const auto cd2 = hn::InterleaveLower(d8, hn::ZeroExtendVector(d8, hn::DemoteTo(h8, c)),
                                             hn::ZeroExtendVector(d8, hn::DemoteTo(h8, e)));
        const hn::FixedTag<uint16_t, 8> w16;
        hn::Store(hn::BitCast(d8, hn::InterleaveLower(w16, hn::BitCast(w16, ab2), hn::BitCast(w16, cd2))), d8,
                  quads);
        hn::Store(hn::BitCast(d8, hn::InterleaveUpper(w16, hn::BitCast(w16, ab2), hn::BitCast(w16, cd2))), d8,
                  quads + 16);
        for (size_t r = 0; r < 8; ++r) std::memcpy(band + r * width + x - 2, quads + 4 * r, 4);
    };
    size_t x = 8;
    // Where 16 bytes can be read from x - 2, a row's quad is the first lane of a load
    // of its own, gathered in registers: gathering through memory would store four
    // bytes at a time and read sixteen, which the store buffer cannot forward.
    const hn::FixedTag<uint64_t, 2> d64;
    for (; x + 14 <= width; x += 8) {
        auto row = [&](size_t r) { return hn::BitCast(d32, hn::LoadU(d8, band + r * width + x - 2)); };
        auto four = [&](size_t r) {
            const auto lo = hn::BitCast(d64, hn::InterleaveLower(d32, row(r), row(r + 1)));
            const auto hi = hn::BitCast(d64, hn::InterleaveLower(d32, row(r + 2), row(r + 3)));
            return hn::BitCast(d8, hn::InterleaveLower(d64, lo, hi));
        };
        edge(four(0), four(4), x);
    }
    for (; x + 2 <= width; x += 8) {
        for (size_t r = 0; r < 8; ++r) std::memcpy(quads + 4 * r, band + r * width + x - 2, 4);
        edge(hn::Load(d8, quads), hn::Load(d8, quads + 16), x);
    }
}
#endif

}  // namespace HWY_NAMESPACE
}  // namespace vindle::h263_deblock
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace vindle::h263_deblock {

namespace {

constexpr uint8_t STRENGTH[32] = {0, 1, 1, 2, 2, 3, 3, 4,  4,  4,  5,  5,  6,  6,  7,  7,
                                  7, 8, 8, 8, 9, 9, 9, 10, 10, 10, 11, 11, 11, 12, 12, 12};

inline void filter(uint8_t& a, uint8_t& b, uint8_t& c, uint8_t& d, int32_t strength) {
    const int32_t A = a, B = b, C = c, D = d;
    const int32_t delta = (A - 4 * B + 4 * C - D) / 8;
    const int32_t mag = std::abs(delta);
    const int32_t m1 = std::max(0, mag - std::max(0, 2 * (mag - strength)));
    const int32_t d1 = delta < 0 ? -m1 : m1;
    b = static_cast<uint8_t>(std::clamp(B + d1, 0, 255));
    c = static_cast<uint8_t>(std::clamp(C - d1, 0, 255));
    const int32_t lim = std::abs(d1 / 2);
    const int32_t d2 = std::clamp((A - D) / 4, -lim, lim);
    a = static_cast<uint8_t>(A - d2);
    d = static_cast<uint8_t>(D + d2);
}

}  // namespace

HWY_EXPORT(FilterRows);
HWY_EXPORT(FilterBand);

uint8_t strength_for_quantizer(uint8_t quantizer) { return STRENGTH[quantizer & 31]; }

void deblock_into(std::span<const uint8_t> plane, size_t width, uint8_t strength, std::vector<uint8_t>& out) {
    if (width == 0) fatal("deblock: plane width 0");
    const size_t start = out.size();
    out.insert(out.end(), plane.begin(), plane.end());
    if (strength == 0) return;
    uint8_t* p = out.data() + start;
    const size_t height = plane.size() / width;
    // Horizontal edges, top down; each column independently.
    for (size_t y = 8; y + 1 < height; y += 8) {
        uint8_t* ra = p + (y - 2) * width;
        uint8_t* rb = p + (y - 1) * width;
        uint8_t* rc = p + y * width;
        uint8_t* rd = p + (y + 1) * width;
        for (size_t x = HWY_DYNAMIC_DISPATCH(FilterRows)(ra, rb, rc, rd, width, strength); x < width; ++x)
            filter(ra[x], rb[x], rc[x], rd[x], strength);
    }
    // Vertical edges within whole bands of 8 rows, eight rows at a time: the edges
    // of one row never share a sample, so their order does not change the result.
    if (width < 10) return;
    for (size_t y = 0; y + 8 <= height; y += 8)
        HWY_DYNAMIC_DISPATCH(FilterBand)(p + y * width, width, strength);
}

std::vector<uint8_t> deblock(std::span<const uint8_t> plane, size_t width, uint8_t strength) {
    std::vector<uint8_t> out;
    out.reserve(plane.size());
    deblock_into(plane, width, strength, out);
    return out;
}

}  // namespace vindle::h263_deblock
#endif
