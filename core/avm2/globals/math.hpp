#pragma once
// The numeric steps of Math that tests check on their own, and the
// remainder of the `%` operator.

#include <cmath>
#include <cstdint>

namespace vindle::avm2::globals::math {

// x % y: the C library's fmod, bit for bit. Integers within 2^53 either side
// take an integer division instead, which is exact there as fmod is: the
// remainder has x's sign, a zero one too (-0 for a negative or -0 x).
// Anything else (a fraction, NaN, an infinity, a zero y, larger values)
// goes to fmod.
inline double modulo(double x, double y) {
    constexpr double LIMIT = 9007199254740992.0;  // 2^53
    if (x >= -LIMIT && x <= LIMIT && y >= -LIMIT && y <= LIMIT) {
        const auto a = static_cast<int64_t>(x);
        const auto b = static_cast<int64_t>(y);
        if (static_cast<double>(a) == x && static_cast<double>(b) == y && b != 0) {
            const int64_t r = a % b;
            if (r != 0) return static_cast<double>(r);
            return std::signbit(x) ? -0.0 : 0.0;
        }
    }
    return std::fmod(x, y);
}

// Math.pow: integral exponents within 32 bits by repeated squaring (falling
// back when a negative power over- or underflows), the special cases of NaN,
// infinite and zero operands, else the C library.
double power(double x, double y);

// floor(x + 0.5), the addition in double precision.
double round_half_up(double x);

}  // namespace vindle::avm2::globals::math
