#pragma once
// Numbers read out of script text: decimal numbers with the exponent form and
// "Infinity" (`string_to_f64`), integers in a radix with the "0x" prefix
// (`string_to_int`), and the white-space skipper both use.

#include <cstdint>
#include <optional>

#include "wstr/wstr.hpp"

namespace vindle::avm2 {

// Consumes leading white space: units 9 to 13 and 32, and in 16-bit text also
// U+2000 to U+200B, U+2028, U+2029, U+205F and U+3000.
void skip_spaces(wstr::WStr& cursor);

// A decimal number, or none when the text is not one. `strict`: nothing but
// white space (or a U+0000 unit and anything after it) may follow the number,
// and a text of white space alone is 0; otherwise the rest is ignored.
// `swf_version` is the root movie's: up to version 10 the digits go on being
// read past a second point ("1.5.3" reads as 15.3).
std::optional<double> string_to_f64(wstr::WStr text, uint8_t swf_version, bool strict);
// The same conversion by its plain steps: texts of up to 15 digits by
// Horner's rule in doubles, longer ones scaled as a big integer (the tests
// compare the 64-bit short cuts with it).
std::optional<double> string_to_f64_by_whole(wstr::WStr text, uint8_t swf_version, bool strict);

// An integer in `radix` (2 to 36; 0 means 10 unless the text starts with "0x",
// which 16 also accepts), NaN when the text is not one. `strict`: only white
// space may follow the digits.
double string_to_int(wstr::WStr text, int32_t radix, bool strict);

}  // namespace vindle::avm2
