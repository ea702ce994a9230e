#pragma once
// Debug forms of the SWF value types and records (as used in logs, messages and
// tests), and the display forms of twips and fixed-point numbers.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "swf/types.hpp"

namespace vindle::swf {

// A floating-point number in the debug style: shortest form that reads back
// exactly, at least one digit after the point ("1.0"), exponent form ("1e16",
// "1.52587890625e-5") when the magnitude is at least 1e16 or below 1e-4 and not zero.
std::string debug_float(double v);
std::string debug_float(float v);  // shortest form of the 32-bit value
// The display style: shortest round-trip form without a forced ".0" ("1.5", "1").
std::string display_float(double v);

// A flag set: "<Name>(A | B | 0x40)", members printed only when all their bits are
// set, leftover bits in hexadecimal, the empty set as "<Name>(0x0)".
std::string debug_flags(std::string_view type_name, uint32_t bits,
                        std::initializer_list<std::pair<std::string_view, uint32_t>> members);

std::string to_string(Twips t);  // display: 30 -> "1.5"
// Display with a requested number of digits after the point: (30, 2) -> "1.50".
std::string to_string(Twips t, int precision);
std::string to_string(Fixed8 f);  // display: value / 256
std::string debug_string(Twips t);
std::string debug_string(Fixed8 f);
std::string debug_string(Fixed16 f);
std::string debug_string(Color c);
std::string debug_string(const Point<Twips>& p);
std::string debug_string(const PointDelta<Twips>& p);
std::string debug_string(const Rectangle<Twips>& r);
std::string debug_string(const Matrix& m);
std::string debug_string(const ColorTransform& c);
std::string debug_string(BlendMode m);

}  // namespace vindle::swf
