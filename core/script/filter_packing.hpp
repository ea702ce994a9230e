#pragma once
// The number and flag packing of render filters made from script filter
// objects, shared by the AVM1 and AVM2 filter conversions: 16.16 sizes,
// distances and angles, 8.8 strengths, alpha bytes, colours and the flag bytes
// of the SWF filter records.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "base/numeric.hpp"
#include "swf/filters.hpp"
#include "swf/types.hpp"

namespace vindle::filter_packing {

// The placement of a bevel or gradient filter.
enum class BevelType : uint8_t { Inner = 0, Outer = 1, Full = 2 };

// v × 65536 truncated toward zero, saturated to the signed 32-bit range; NaN gives 0.
inline swf::Fixed16 fixed16(double v) { return swf::Fixed16(saturating_i32(v * 65536.0)); }
inline double from_fixed16(swf::Fixed16 v) { return v.get() / 65536.0; }

// A number rounded to single precision (to nearest, ties to even); past the
// largest float it becomes an infinity, as the hardware conversion gives.
inline float to_f32(double v) {
    if (std::isnan(v)) return std::numeric_limits<float>::quiet_NaN();
    // The midpoint between the largest float and 2^128 rounds to 2^128.
    constexpr double OVERFLOW_EDGE = 0x1.ffffffp+127;
    if (v >= OVERFLOW_EDGE) return std::numeric_limits<float>::infinity();
    if (v <= -OVERFLOW_EDGE) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(v);
}

// A blur size: negative and NaN sizes are 0.
inline swf::Fixed16 blur_fixed16(double v) { return fixed16(std::isnan(v) || v < 0.0 ? 0.0 : v); }

// Degrees to 16.16 radians, without clamping.
inline constexpr double DEGREES_TO_RADIANS = 0.017453292519943295;
inline constexpr double RADIANS_TO_DEGREES = 57.29577951308232;
inline swf::Fixed16 angle_fixed16(double degrees) { return fixed16(degrees * DEGREES_TO_RADIANS); }

// A strength in 1/256 units (as AVM1 filter objects store it) to the 8.8 field:
// saturated at the largest 8.8 value.
inline swf::Fixed8 strength_fixed8(uint32_t units) {
    return swf::Fixed8(static_cast<int16_t>(std::min<uint32_t>(units, 32767)));
}
// A strength clamped to 0..255 (NaN gives 0), times 256, truncated and saturated:
// strengths from 128 up all give 32767.
inline swf::Fixed8 strength_fixed8(double strength) {
    const double s = std::isnan(strength) ? 0.0 : std::clamp(strength, 0.0, 255.0);
    return strength_fixed8(static_cast<uint32_t>(s * 256.0));
}

// An alpha byte: alpha × 255 clamped to 0..255 and truncated; NaN gives 0.
inline uint8_t alpha_byte(double alpha) { return saturating_u8(alpha * 255.0); }

// A colour from a 0xRRGGBB word and an alpha byte.
inline swf::Color color(uint32_t rgb, uint8_t alpha) { return swf::Color::from_rgb(rgb, alpha); }
// The 0xRRGGBB word of a colour.
inline uint32_t rgb_word(swf::Color c) { return (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b; }

// Blur passes: a quality clamped to 0..15.
inline uint8_t passes(int32_t quality) { return static_cast<uint8_t>(std::clamp(quality, 0, 15)); }

// Bevel, gradient bevel and gradient glow flags: composite source always,
// inner shadow for Inner, on top for Full, knockout, passes in the low 4 bits.
inline uint8_t bevel_flags(uint8_t passes, BevelType type, bool knockout) {
    uint8_t flags = static_cast<uint8_t>((passes & swf::BevelFilterFlags::PASSES) |
                                         swf::BevelFilterFlags::COMPOSITE_SOURCE);
    if (type == BevelType::Inner) flags |= swf::BevelFilterFlags::INNER_SHADOW;
    if (type == BevelType::Full) flags |= swf::BevelFilterFlags::ON_TOP;
    if (knockout) flags |= swf::BevelFilterFlags::KNOCKOUT;
    return flags;
}
// The placement of bevel flags: on top wins over inner shadow.
inline BevelType bevel_type(uint8_t flags) {
    if (flags & swf::BevelFilterFlags::ON_TOP) return BevelType::Full;
    if (flags & swf::BevelFilterFlags::INNER_SHADOW) return BevelType::Inner;
    return BevelType::Outer;
}

// Glow flags: composite source always, inner, knockout, passes in the low 5 bits.
inline uint8_t glow_flags(uint8_t passes, bool inner, bool knockout) {
    uint8_t flags = static_cast<uint8_t>((passes & swf::GlowFilterFlags::PASSES) |
                                         swf::GlowFilterFlags::COMPOSITE_SOURCE);
    if (inner) flags |= swf::GlowFilterFlags::INNER_GLOW;
    if (knockout) flags |= swf::GlowFilterFlags::KNOCKOUT;
    return flags;
}

// Drop shadow flags: composite source unless the object is hidden.
inline uint8_t drop_shadow_flags(uint8_t passes, bool inner, bool knockout, bool hide_object) {
    uint8_t flags = static_cast<uint8_t>(passes & swf::DropShadowFilterFlags::PASSES);
    if (inner) flags |= swf::DropShadowFilterFlags::INNER_SHADOW;
    if (knockout) flags |= swf::DropShadowFilterFlags::KNOCKOUT;
    if (!hide_object) flags |= swf::DropShadowFilterFlags::COMPOSITE_SOURCE;
    return flags;
}

// Blur flags: the passes in the high 5 bits.
inline uint8_t blur_flags(uint8_t passes) { return static_cast<uint8_t>((passes & 0x1F) << 3); }

inline uint8_t convolution_flags(bool clamp, bool preserve_alpha) {
    return static_cast<uint8_t>((clamp ? swf::ConvolutionFilterFlags::CLAMP : 0) |
                                (preserve_alpha ? swf::ConvolutionFilterFlags::PRESERVE_ALPHA : 0));
}

}  // namespace vindle::filter_packing
