#pragma once
// Named numeric conversions. A plain C++ cast of an out-of-range floating-point
// value is undefined behaviour; these give the defined results scripts and file
// formats rely on.

#include <bit>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

namespace vindle {

// ECMAScript ToInt32/ToUint32: NaN and infinities give 0, everything else is
// truncated and wrapped modulo 2^32.
inline uint32_t wrapping_u32(double v) {
    // Below 2^63 in magnitude the truncating cast to 64 bits is defined and the
    // narrowing to 32 bits wraps; NaN fails both comparisons.
    if (v > -9223372036854775808.0 && v < 9223372036854775808.0)
        return static_cast<uint32_t>(static_cast<int64_t>(v));
    // From 2^63 up the value is an integer, its 53-bit mantissa times 2^exponent with
    // the exponent at least 11: the low 32 bits are the mantissa's shifted into place,
    // none once the exponent reaches 32 (infinities and NaN have the largest exponent).
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    const int exponent = static_cast<int>((bits >> 52) & 0x7FF) - 1075;
    if (exponent >= 32) return 0;
    const uint64_t mantissa = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
    const auto magnitude = static_cast<uint32_t>(mantissa << exponent);
    return static_cast<int64_t>(bits) < 0 ? 0u - magnitude : magnitude;
}
inline int32_t wrapping_i32(double v) { return static_cast<int32_t>(wrapping_u32(v)); }
inline uint16_t wrapping_u16(double v) { return static_cast<uint16_t>(wrapping_u32(v)); }
inline int16_t wrapping_i16(double v) { return static_cast<int16_t>(wrapping_u32(v)); }
inline uint8_t wrapping_u8(double v) { return static_cast<uint8_t>(wrapping_u32(v)); }

// Float to integer with saturation at the target's bounds; NaN gives 0.
template <std::integral To>
To saturating_cast(double v) {
    if (std::isnan(v)) return 0;
    constexpr double lo = static_cast<double>(std::numeric_limits<To>::min());
    // The largest integer bound of 64-bit types is not representable as a double:
    // compare against 2^bits, which is, and clamp below it.
    constexpr double hi_exclusive = static_cast<double>(std::numeric_limits<To>::max() / 2 + 1) * 2.0;
    if (v <= lo) return std::numeric_limits<To>::min();
    if (v >= hi_exclusive) return std::numeric_limits<To>::max();
    return static_cast<To>(v);
}

// Integer to narrower integer with saturation.
template <std::integral To, std::integral From>
constexpr To saturating_cast(From v) {
    if (std::cmp_less(v, std::numeric_limits<To>::min())) return std::numeric_limits<To>::min();
    if (std::cmp_greater(v, std::numeric_limits<To>::max())) return std::numeric_limits<To>::max();
    return static_cast<To>(v);
}

inline uint16_t saturating_u16(double v) { return saturating_cast<uint16_t>(v); }
inline int16_t saturating_i16(double v) { return saturating_cast<int16_t>(v); }
inline int32_t saturating_i32(double v) { return saturating_cast<int32_t>(v); }
inline uint32_t saturating_u32(double v) { return saturating_cast<uint32_t>(v); }
inline uint8_t saturating_u8(double v) { return saturating_cast<uint8_t>(v); }

}  // namespace vindle
