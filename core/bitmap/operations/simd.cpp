// The SSE4.2 and AVX2 forms of the bitmap row kernels (Highway), and the scalar
// forms they must match byte for byte. Integer arithmetic only.

#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS (HWY_SSSE3 | HWY_AVX3 | HWY_AVX3_DL)
#endif

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "core/bitmap/operations/simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "core/bitmap/operations/simd.hpp"

HWY_BEFORE_NAMESPACE();
namespace vindle::bitmap::simd {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using DU = hn::ScalableTag<uint32_t>;
using DI = hn::RebindToSigned<DU>;
using VU = hn::Vec<DU>;
using VI = hn::Vec<DI>;

template <int K>
HWY_INLINE VU Byte(VU p) {
    return hn::And(hn::ShiftRight<K>(p), hn::Set(DU(), 0xFFu));
}

// (c * a + 127) / 255 for c, a <= 255.
HWY_INLINE VU Premultiply(VU c, VU a) {
    const DU du;
    const VU x = hn::Add(hn::Mul(c, a), hn::Set(du, 128u));
    return hn::ShiftRight<8>(hn::Add(x, hn::ShiftRight<8>(x)));
}

// Red and blue premultiplied together, one in each 16-bit half (each product
// stays below 65536, so the halves never carry into each other); the result is
// in place: red in bits 0-7, blue in bits 16-23.
HWY_INLINE VU PremultiplyPair(VU r, VU b, VU a) {
    const DU du;
    const VU halves = hn::Set(du, 0x00FF00FFu);
    const VU x = hn::Add(hn::Mul(hn::Or(r, hn::ShiftLeft<16>(b)), a), hn::Set(du, 0x00800080u));
    return hn::And(hn::ShiftRight<8>(hn::Add(x, hn::And(hn::ShiftRight<8>(x), halves))), halves);
}

HWY_INLINE VU Pack(VU r, VU g, VU b, VU a) {
    return hn::Or(hn::Or(r, hn::ShiftLeft<8>(g)), hn::Or(hn::ShiftLeft<16>(b), hn::ShiftLeft<24>(a)));
}

void BlendRow(const Color* s, Color* d, size_t n, bool transparent) {
    const DU du;
    const size_t N = hn::Lanes(du);
    const auto* sp = reinterpret_cast<const uint32_t*>(s);
    auto* dp = reinterpret_cast<uint32_t*>(d);
    size_t i = 0;
    for (; i + N <= n; i += N) {
        const VU sv = hn::LoadU(du, sp + i), dv = hn::LoadU(du, dp + i);
        const VU inv = hn::Sub(hn::Set(du, 256u), hn::ShiftRight<24>(sv));
        const auto ch = [&](VU sc, VU dc) { return hn::Add(sc, hn::ShiftRight<8>(hn::Mul(dc, inv))); };
        const VU r = ch(Byte<0>(sv), Byte<0>(dv));
        const VU g = ch(Byte<8>(sv), Byte<8>(dv));
        const VU b = ch(Byte<16>(sv), Byte<16>(dv));
        const VU a = transparent ? ch(hn::ShiftRight<24>(sv), hn::ShiftRight<24>(dv)) : hn::Set(du, 255u);
        hn::StoreU(Pack(r, g, b, a), du, dp + i);
    }
    if (i < n) scalar::blend_row(s + i, d + i, n - i, transparent);
}

HWY_INLINE VU TransformChannel(VU c, int32_t m, int32_t off) {
    const DI di;
    VI v = hn::Add(hn::ShiftRight<8>(hn::Mul(hn::BitCast(di, c), hn::Set(di, m))), hn::Set(di, off));
    v = hn::Min(hn::Max(v, hn::Zero(di)), hn::Set(di, 255));
    return hn::BitCast(DU(), v);
}

void ColorTransformRow(Color* p, size_t n, const swf::ColorTransform& ct, bool transparent) {
    const DU du;
    const DI di;
    const size_t N = hn::Lanes(du);
    auto* pp = reinterpret_cast<uint32_t*>(p);
    const VU round = hn::Set(du, 32768u);
    const bool r_same = ct.r_multiply.get() == 256 && ct.r_add == 0;
    const bool g_same = ct.g_multiply.get() == 256 && ct.g_add == 0;
    const bool b_same = ct.b_multiply.get() == 256 && ct.b_add == 0;
    size_t i = 0;
    for (; i + N <= n; i += N) {
        const VU v = hn::LoadU(du, pp + i);
        const VU a = hn::ShiftRight<24>(v);
        // Runs of one alpha (opaque areas, flat fills) take their factor once
        // instead of gathering one a lane.
        const uint32_t first_alpha = pp[i] >> 24;
        const VU t = hn::AllTrue(du, hn::Eq(a, hn::Set(du, first_alpha)))
                         ? hn::Set(du, UNMULTIPLY_TABLE[first_alpha])
                         : hn::GatherIndex(du, UNMULTIPLY_TABLE.data(), hn::BitCast(di, a));
        const auto un = [&](VU c) {
            return hn::And(hn::ShiftRight<16>(hn::Add(hn::Mul(c, t), round)), hn::Set(du, 0xFFu));
        };
        // A channel with multiplier 256 and offset 0 keeps its value.
        const VU ur = un(Byte<0>(v)), ug = un(Byte<8>(v)), ub = un(Byte<16>(v));
        const VU r = r_same ? ur : TransformChannel(ur, ct.r_multiply.get(), ct.r_add);
        const VU g = g_same ? ug : TransformChannel(ug, ct.g_multiply.get(), ct.g_add);
        const VU b = b_same ? ub : TransformChannel(ub, ct.b_multiply.get(), ct.b_add);
        const VU na = transparent ? TransformChannel(a, ct.a_multiply.get(), ct.a_add) : hn::Set(du, 255u);
        const VU out = hn::Or(PremultiplyPair(r, b, na),
                              hn::Or(hn::ShiftLeft<8>(Premultiply(g, na)), hn::ShiftLeft<24>(na)));
        hn::StoreU(hn::IfThenElse(hn::Eq(a, hn::Zero(du)), v, out), du, pp + i);
    }
    if (i < n) scalar::color_transform_row(p + i, n - i, ct, transparent);
}

uint32_t ThresholdRow(const Color* s, Color* d, size_t n, Op op, uint32_t threshold, uint32_t mask,
                      Color pass, bool copy_source) {
    const DU du;
    const size_t N = hn::Lanes(du);
    const auto* sp = reinterpret_cast<const uint32_t*>(s);
    auto* dp = reinterpret_cast<uint32_t*>(d);
    const VU t = hn::Set(du, threshold & mask), m = hn::Set(du, mask), pv = hn::Set(du, pass.value);
    const VU keep = hn::Set(du, 0xFF00FF00u);
    uint32_t count = 0;
    size_t i = 0;
    for (; i + N <= n; i += N) {
        const VU sv = hn::LoadU(du, sp + i);
        const VU argb = hn::Or(hn::And(sv, keep), hn::Or(hn::ShiftLeft<16>(Byte<0>(sv)), Byte<16>(sv)));
        const VU v = hn::And(argb, m);
        hn::Mask<DU> hit;
        switch (op) {
            case Op::Equals: hit = hn::Eq(v, t); break;
            case Op::NotEquals: hit = hn::Ne(v, t); break;
            case Op::LessThan: hit = hn::Lt(v, t); break;
            case Op::LessThanOrEquals: hit = hn::Not(hn::Gt(v, t)); break;
            case Op::GreaterThan: hit = hn::Gt(v, t); break;
            default: hit = hn::Not(hn::Lt(v, t)); break;
        }
        count += static_cast<uint32_t>(hn::CountTrue(du, hit));
        const VU other = copy_source ? sv : hn::LoadU(du, dp + i);
        hn::StoreU(hn::IfThenElse(hit, pv, other), du, dp + i);
    }
    if (i < n) count += scalar::threshold_row(s + i, d + i, n - i, op, threshold, mask, pass, copy_source);
    return count;
}

}  // namespace HWY_NAMESPACE
}  // namespace vindle::bitmap::simd
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

#include "core/bitmap/operations.hpp"

namespace vindle::bitmap::simd {

HWY_EXPORT(BlendRow);
HWY_EXPORT(ColorTransformRow);
HWY_EXPORT(ThresholdRow);

namespace {
// Vector forms run only on SSE4.2 or AVX2; anything less takes the scalar form.
bool vector_capable() {
    static const bool ok = (hwy::SupportedTargets() & (HWY_AVX2 | HWY_SSE4)) != 0;
    return ok;
}
}  // namespace

const char* level_name() {
    const int64_t t = hwy::SupportedTargets();
    if (t & HWY_AVX2) return "AVX2";
    if (t & HWY_SSE4) return "SSE4.2";
    return "scalar";
}

void blend_row(const Color* s, Color* d, size_t n, bool transparent_target) {
    if (!vector_capable()) return scalar::blend_row(s, d, n, transparent_target);
    HWY_DYNAMIC_DISPATCH(BlendRow)(s, d, n, transparent_target);
}

void color_transform_row(Color* p, size_t n, const swf::ColorTransform& ct, bool transparent) {
    if (!vector_capable()) return scalar::color_transform_row(p, n, ct, transparent);
    HWY_DYNAMIC_DISPATCH(ColorTransformRow)(p, n, ct, transparent);
}

uint32_t threshold_row(const Color* s, Color* d, size_t n, Op op, uint32_t threshold, uint32_t mask,
                       Color pass, bool copy_source) {
    if (!vector_capable()) return scalar::threshold_row(s, d, n, op, threshold, mask, pass, copy_source);
    return HWY_DYNAMIC_DISPATCH(ThresholdRow)(s, d, n, op, threshold, mask, pass, copy_source);
}

namespace scalar {

void blend_row(const Color* s, Color* d, size_t n, bool transparent_target) {
    for (size_t i = 0; i < n; ++i) d[i] = blend_over(s[i], d[i], transparent_target);
}

void color_transform_row(Color* p, size_t n, const swf::ColorTransform& ct, bool transparent) {
    for (size_t i = 0; i < n; ++i) {
        if (p[i].alpha() == 0) continue;
        const Color u = p[i].unmultiplied();
        const uint8_t a = transparent ? transform_channel(u.alpha(), ct.a_multiply.get(), ct.a_add) : 255;
        p[i] = Color::rgba(transform_channel(u.red(), ct.r_multiply.get(), ct.r_add),
                           transform_channel(u.green(), ct.g_multiply.get(), ct.g_add),
                           transform_channel(u.blue(), ct.b_multiply.get(), ct.b_add), 0)
                   .premultiplied_with(a);
    }
}

uint32_t threshold_row(const Color* s, Color* d, size_t n, Op op, uint32_t threshold, uint32_t mask,
                       Color pass, bool copy_source) {
    uint32_t count = 0;
    const uint32_t t = threshold & mask;
    for (size_t i = 0; i < n; ++i) {
        if (threshold_matches(static_cast<ThresholdOperation>(op), s[i].raw_argb() & mask, t)) {
            d[i] = pass;
            ++count;
        } else if (copy_source) {
            d[i] = s[i];
        }
    }
    return count;
}

}  // namespace scalar
}  // namespace vindle::bitmap::simd

#endif  // HWY_ONCE
