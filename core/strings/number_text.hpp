#pragma once
// Number text of the script engines: the 15-digit formatting of numbers and the
// digit-summing decimal parser of AVM1. Neither touches the arena, so both engines
// (and tools) can use them.
//
// The results are defined by the exact sequence of floating-point operations
// below, not by correct rounding: `decimal_shift` multiplies or divides by 10,
// 100, 10^4, 10^8, ... one factor per set bit of the shift, lowest bit first, and
// the parser adds its digits one by one. Movies depend on the digits this gives.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "wstr/wstr.hpp"

namespace vindle::common {

// x multiplied (k > 0) or divided (k < 0) by 10^|k|, one power-of-ten factor per
// set bit of |k| from the lowest; factors beyond 10^256 are infinite.
double decimal_shift(int64_t k, double x);

// The text of a number in at most 25 bytes.
class NumberText {
public:
    static constexpr size_t CAPACITY = 25;
    std::string_view view() const { return std::string_view(buf_.data(), len_); }

private:
    friend NumberText format_number_15(double v);
    friend class NumberTextWriter;
    std::array<char, CAPACITY> buf_{};
    uint8_t len_ = 0;
};

// Fifteen significant digits, ties rounded away from zero by a carry over the
// written digits, exponent form ("1e+15", "1e-6") for magnitudes of 1e15 and more
// or below 1e-5; "NaN", "Infinity", "-Infinity"; both zeros give "0"; integral
// values of the signed 32-bit range are written as plain integers.
NumberText format_number_15(double v);

// Truncation towards zero saturating to the signed 32-bit range (NaN gives 0).
int32_t truncate_saturating_i32(double v);

// The sign reader of both engines' number parsers: a leading "-" or "+" is
// consumed from `cursor`; true only for "-". An empty text is left as it is.
bool parse_sign(wstr::WStr& cursor);

// The decimal reader: leading space, tab, LF and CR skipped, a sign, digits with
// an optional point, an optional exponent; no digit at all gives NaN. `strict`: any
// unit left over gives NaN (otherwise it is ignored). The value is the sum of the
// digits, each shifted by its place, leftmost first; every "." met while summing is
// passed over.
double parse_float_impl(wstr::WStr units, bool strict);

// The integer reader: an optional sign, then one or more digits of `radix` (2..36,
// letters of either case), accumulated in wrapping 32-bit arithmetic. Anything
// else (or no digit) gives none.
std::optional<int32_t> parse_wrapping_int(wstr::WStr units, uint32_t radix);

}  // namespace vindle::common
