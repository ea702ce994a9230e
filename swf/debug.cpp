/*
 * Turns numbers, flag sets and SWF value types into text in two styles: a debug style that keeps a
 * float recognisable as one, and a display style in plain decimal notation. The overloads for
 * compound types such as rectangles and matrices format their members through the overloads for
 * the member types. Where the caller gives no precision, floats get the fewest digits that parse
 * back to the same value.
 */
#include "swf/debug.hpp"

#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

namespace vindle::swf {

namespace {

// The shortest exponent form that reads back exactly, written "1.5e-5" (no "+", no
// leading zeros in the exponent).
template <typename F>
std::string shortest_exp(F v) {
    std::string s;
    // Adds one digit per round until the text parses back to v. The parse has to use F's own
    // width: 1e-5f matches at once as "1e-05" through strtof, while strtod would give a double
    // that differs from the widened float.
    for (int prec = 0; prec <= 17; ++prec) {
        s = fmt::format("{:.{}e}", v, prec);
        if constexpr (sizeof(F) == 4) {
            if (std::strtof(s.c_str(), nullptr) == v) break;
        } else {
            if (std::strtod(s.c_str(), nullptr) == v) break;
        }
    }
    auto e = s.find('e');
    std::string mant = s.substr(0, e);
    std::string ex = s.substr(e + 1);
    bool neg = false;
    size_t i = 0;
    if (i < ex.size() && (ex[i] == '+' || ex[i] == '-')) {
        neg = ex[i] == '-';
        ++i;
    }
    while (i + 1 < ex.size() && ex[i] == '0') ++i;
    return mant + "e" + (neg ? "-" : "") + ex.substr(i);
}

template <typename F>
std::string debug_float_impl(F v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    double a = std::fabs(static_cast<double>(v));
    // Zero is below 1e-4 too, so it is excluded here and comes out as "0.0".
    if (a != 0.0 && (a >= 1e16 || a < 1e-4)) return shortest_exp(v);
    std::string s = fmt::format("{}", v);
    // fmt prints whole values without a point, so 3.0 arrives as "3" and leaves as "3.0".
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

}  // namespace

std::string debug_float(double v) { return debug_float_impl(v); }
std::string debug_float(float v) { return debug_float_impl(v); }

std::string display_float(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    // Plain decimal notation, shortest digits that read back exactly.
    for (int prec = 0; prec <= 40; ++prec) {
        std::string t = fmt::format("{:.{}f}", v, prec);
        if (std::strtod(t.c_str(), nullptr) == v) return t;
    }
    // Reached by values too small for 40 decimals, such as 1e-50; fmt's shortest form then uses an
    // exponent.
    return fmt::format("{}", v);
}

std::string debug_flags(std::string_view type_name, uint32_t bits,
                        std::initializer_list<std::pair<std::string_view, uint32_t>> members) {
    std::string out(type_name);
    out += '(';
    uint32_t rest = bits;
    bool first = true;
    // List order decides both output order and which member claims shared bits. A member of
    // several bits needs them all: bits 0x45 with KNOCKOUT 0x40 and PASSES 0x1F give "KNOCKOUT |
    // 0x5".
    for (const auto& [name, mask] : members) {
        if (mask == 0) continue;
        // Bits already named by an earlier (wider) member are not named again.
        if ((rest & mask) == mask) {
            if (!first) out += " | ";
            out += name;
            first = false;
            rest &= ~mask;
        }
    }
    // If `first` is still true, no member matched, and a number is written so that the parentheses
    // are not left empty.
    if (rest != 0 || first) {
        if (!first) out += " | ";
        out += fmt::format("{:#x}", rest);
    }
    out += ')';
    return out;
}

std::string to_string(Twips t) { return display_float(t.to_pixels()); }
std::string to_string(Twips t, int precision) {
    // fmt rejects a negative precision with an exception, so it is raised to 0.
    return fmt::format("{:.{}f}", t.to_pixels(), precision < 0 ? 0 : precision);
}
std::string to_string(Fixed8 f) { return display_float(f.to_f64()); }
// Prints the stored integer, not pixels: 30 gives "Twips(30)" where to_string gives "1.5".
std::string debug_string(Twips t) { return fmt::format("Twips({})", t.get()); }
std::string debug_string(Fixed8 f) { return debug_float(f.to_f64()); }
std::string debug_string(Fixed16 f) { return debug_float(f.to_f64()); }
std::string debug_string(Color c) {
    return fmt::format("Color(0x{:02x}{:02x}{:02x}{:02x})", c.r, c.g, c.b, c.a);
}
std::string debug_string(const Point<Twips>& p) {
    return fmt::format("Point {{ x: {}, y: {} }}", debug_string(p.x), debug_string(p.y));
}
std::string debug_string(const PointDelta<Twips>& p) {
    return fmt::format("PointDelta {{ dx: {}, dy: {} }}", debug_string(p.dx), debug_string(p.dy));
}
std::string debug_string(const Rectangle<Twips>& r) {
    return fmt::format("Rectangle(x={}..{}, y={}..{})", debug_string(r.x_min), debug_string(r.x_max),
                       debug_string(r.y_min), debug_string(r.y_max));
}
std::string debug_string(const Matrix& m) {
    return fmt::format("Matrix {{ a: {}, b: {}, c: {}, d: {}, tx: {}, ty: {} }}", debug_string(m.a),
                       debug_string(m.b), debug_string(m.c), debug_string(m.d), debug_string(m.tx),
                       debug_string(m.ty));
}
std::string debug_string(const ColorTransform& c) {
    return fmt::format(
        "ColorTransform {{ r_multiply: {}, g_multiply: {}, b_multiply: {}, a_multiply: {}, r_add: {}, g_add: "
        "{}, "
        "b_add: {}, a_add: {} }}",
        debug_string(c.r_multiply), debug_string(c.g_multiply), debug_string(c.b_multiply),
        debug_string(c.a_multiply), c.r_add, c.g_add, c.b_add, c.a_add);
}
std::string debug_string(BlendMode m) { return std::string(blend_mode_name(m)); }

}  // namespace vindle::swf
