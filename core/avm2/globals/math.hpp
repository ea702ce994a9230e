#pragma once
// The numeric steps of Math that tests check on their own.

namespace vindle::avm2::globals::math {

// Math.pow: integral exponents within 32 bits by repeated squaring (falling
// back when a negative power over- or underflows), the special cases of NaN,
// infinite and zero operands, else the C library.
double power(double x, double y);

// floor(x + 0.5), the addition in double precision.
double round_half_up(double x);

}  // namespace vindle::avm2::globals::math
