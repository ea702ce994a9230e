/*
 * Turns an engine string of either width into a double by checking the grammar by hand before any
 * conversion. The special words are matched first, then the units are copied into narrow text,
 * scanned as sign, mantissa and exponent, and passed without the sign to std::from_chars. The
 * digit counts kept by the scan later settle what an out-of-range number becomes.
 */
#include "wstr/parse.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace vindle::wstr {
inline namespace parse {

std::string_view to_string(ParseNumError) { return "failed to parse integer"; }
std::string_view to_string(ParseFloatError) { return "invalid float literal"; }

namespace {

// Exact, case-sensitive comparison; the length test comes first so that unit(i) stays in range.
bool is_text(WStr s, std::string_view t) {
    if (s.len() != t.size()) return false;
    for (size_t i = 0; i < t.size(); ++i)
        if (s.unit(i) != static_cast<uint8_t>(t[i])) return false;
    return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::expected<double, ParseFloatError> FromWStr<double>::from_wstr(WStr s) {
    if (is_text(s, "NaN") || is_text(s, "+NaN") || is_text(s, "-NaN"))
        return std::numeric_limits<double>::quiet_NaN();
    if (is_text(s, "inf") || is_text(s, "+inf")) return std::numeric_limits<double>::infinity();
    if (is_text(s, "-inf")) return -std::numeric_limits<double>::infinity();

    std::string text;
    text.reserve(s.len());
    // This filter makes the narrowing cast lossless and keeps words such as "nan" or "infinity",
    // which from_chars would accept, out of the conversion.
    for (uint16_t u : s) {
        const bool ok = (u >= '0' && u <= '9') || u == '+' || u == '-' || u == '.' || u == 'e' || u == 'E';
        if (!ok) return std::unexpected(ParseFloatError{});
        text.push_back(static_cast<char>(u));
    }

    // [+-]? (digits [. digits*] | . digits) ([eE] [+-]? digits)?
    size_t i = 0;
    const size_t n = text.size();
    bool neg = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) neg = text[i++] == '-';
    const size_t mant_start = i;
    size_t int_digits = 0, frac_digits = 0;
    while (i < n && is_digit(text[i])) ++i, ++int_digits;
    size_t point = std::string::npos;
    if (i < n && text[i] == '.') {
        point = i++;
        while (i < n && is_digit(text[i])) ++i, ++frac_digits;
    }
    const size_t mant_end = i;
    // Refuses the empty string, a lone sign and a lone "."; "1." and ".5" pass with one digit
    // each.
    if (int_digits + frac_digits == 0) return std::unexpected(ParseFloatError{});
    int64_t exp = 0;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool eneg = false;
        if (i < n && (text[i] == '+' || text[i] == '-')) eneg = text[i++] == '-';
        size_t exp_digits = 0;
        while (i < n && is_digit(text[i])) {
            // Stops growing at ten digits, so a very long exponent can't overflow int64_t, yet its
            // digits are still consumed and counted.
            if (exp < 1000000000) exp = exp * 10 + (text[i] - '0');
            ++i, ++exp_digits;
        }
        if (exp_digits == 0) return std::unexpected(ParseFloatError{});
        if (eneg) exp = -exp;
    }
    if (i != n) return std::unexpected(ParseFloatError{});

    double value = 0;
    // Starts after the sign because from_chars refuses a leading "+"; the sign is put back at the
    // end, so "-0" gives -0.0.
    const char* first = text.data() + mant_start;
    const char* last = text.data() + n;
    auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // Decide between overflow and underflow from the position of the first
        // significant digit.
        int64_t magnitude = 0;  // decimal exponent of the first significant digit, plus one
        bool found = false;
        // Each leading zero lowers pos by one. For "0.001e400" it goes from 1 to -2, and -2 + 400
        // = 398 is positive, so the result is infinity; "1e-400" gives 1 - 400 = -399 and so 0.
        int64_t pos = static_cast<int64_t>(int_digits);
        for (size_t k = mant_start; k < mant_end; ++k) {
            if (k == point) continue;
            if (text[k] != '0') {
                found = true;
                break;
            }
            --pos;
        }
        magnitude = pos + exp;
        value = (found && magnitude > 0) ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc() || ptr != last) {
        return std::unexpected(ParseFloatError{});
    }
    return neg ? -value : value;
}

}  // namespace parse
}  // namespace vindle::wstr
