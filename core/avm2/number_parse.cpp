#include "core/avm2/number_parse.hpp"

#include <cmath>
#include <limits>
#include <span>

#include "core/avm2/whole.hpp"
#include "core/strings/number_text.hpp"

namespace vindle::avm2 {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

bool is_space(uint16_t u, bool wide) {
    if ((u >= 9 && u <= 13) || u == 32) return true;
    if (!wide) return false;
    return (u >= 0x2000 && u <= 0x200B) || u == 0x2028 || u == 0x2029 || u == 0x205F || u == 0x3000;
}

bool is_digit(uint16_t u) { return u >= '0' && u <= '9'; }

bool starts_with(wstr::WStr text, std::string_view prefix) {
    if (text.len() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (text.unit(i) != static_cast<uint8_t>(prefix[i])) return false;
    return true;
}

// 10^n by repeated squaring in double precision.
double pow10(uint64_t n) {
    double result = 1.0, base = 10.0;
    while (n) {
        if (n & 1) result *= base;
        n >>= 1;
        if (n) base *= base;
    }
    return result;
}

long double pow10_long(uint64_t n) {
    long double result = 1.0L, base = 10.0L;
    while (n) {
        if (n & 1) result *= base;
        n >>= 1;
        if (n) base *= base;
    }
    return result;
}

// v / 10^k, the division in two steps when 10^k alone would overflow.
double divide_pow10(double v, uint64_t k) {
    if (k <= 307) return v / pow10(k);
    return (v / pow10(k - 307)) / pow10(307);
}

// The digits of the number: its units from just after the sign, read while
// they are digits or a point (every point resets the fraction count), or, with
// `one_point`, stopping at a second point.
struct DigitRun {
    wstr::WStr units;    // the digits and points read
    uint64_t count = 0;  // digits
    uint64_t fraction = 0;
    uint64_t leading_zeros = 0;  // digits before the first nonzero one
    uint64_t top = 0;            // the value of the first 19 significant digits (or fewer)
};

// Calls f(unit) for every unit of `text` in order while f answers true; the
// width is looked at once. The count of units f accepted.
template <class F>
size_t scan_units(wstr::WStr text, F&& f) {
    auto run = [&](auto units) {
        size_t i = 0;
        while (i < units.size() && f(static_cast<uint16_t>(units[i]))) ++i;
        return i;
    };
    return text.is_wide() ? run(text.units16()) : run(text.units8());
}

template <class Unit>
size_t read_digit_units(std::span<const Unit> units, bool one_point, DigitRun& run) {
    bool seen_point = false;
    uint64_t count = 0, fraction = 0, zeros = 0, top = 0, taken = 0;
    size_t i = 0;
    for (; i < units.size(); ++i) {
        const uint32_t u = units[i];
        const uint32_t d = u - '0';
        if (d < 10) {
            ++count;
            fraction += seen_point;
            if (taken == 0 && d == 0) {
                ++zeros;
            } else if (taken < 19) {
                top = top * 10 + d;
                ++taken;
            }
            continue;
        }
        if (u != '.' || (one_point && seen_point)) break;
        seen_point = true;
        fraction = 0;
    }
    run.count = count;
    run.fraction = fraction;
    run.leading_zeros = zeros;
    run.top = top;
    return i;
}

DigitRun read_digit_run(wstr::WStr text, bool one_point) {
    DigitRun run;
    const size_t i = text.is_wide() ? read_digit_units(text.units16(), one_point, run)
                                    : read_digit_units(text.units8(), one_point, run);
    run.units = text.slice_to(i);
    return run;
}

// Calls f(digit) for the significant digits of a run, at most `limit` of them.
template <class F>
void for_significant_digits(const DigitRun& run, uint64_t limit, F&& f) {
    uint64_t skipped = 0, taken = 0;
    scan_units(run.units, [&](uint16_t u) {
        if (taken >= limit) return false;
        if (u == '.') return true;
        if (skipped < run.leading_zeros) {
            ++skipped;
            return true;
        }
        f(static_cast<uint32_t>(u - '0'));
        ++taken;
        return true;
    });
}

// digits x 10^p for a run of at least 16 digits with a nonzero one among them.
// `whole_only` takes the big integer even where the digits fit 64 bits.
double convert_long(const DigitRun& run, int64_t p, bool whole_only) {
    const uint64_t n = run.count - run.leading_zeros;
    if (n <= 19 && p <= 0 && !whole_only) {
        // Up to 19 digits are their own 64-bit value: the big integer's top
        // 64 bits with no shift, converted the same way below.
        const double v = static_cast<double>(run.top);
        if (p == 0) return v;
        return divide_pow10(v, static_cast<uint64_t>(-p));
    }
    if (p >= 0 || n <= 310) {
        Whole w;
        for_significant_digits(run, n, [&](uint32_t d) { w.mul_add(10, d); });
        if (p > 0) w.times_pow10(static_cast<uint32_t>(p));
        int32_t shift = 0;
        const uint64_t top = w.top64_sticky(shift);
        const double v = std::ldexp(static_cast<double>(top), shift);
        if (p >= 0) return v;
        const uint64_t k = static_cast<uint64_t>(-p);
        // The plain division cannot be carried out when the digits alone
        // overflow a double or when 10^(k - 307) does: those fractions are
        // scaled in extended precision instead.
        if (std::isfinite(v) && k <= 307 + 308) return divide_pow10(v, k);
        return static_cast<double>(std::ldexp(static_cast<long double>(top), shift) / pow10_long(k));
    }
    // Hundreds of digits before a negative exponent: the first 19 significant
    // ones decide the double; a nonzero digit among the rest only nudges it.
    uint64_t t = 0;
    for_significant_digits(run, 18, [&](uint32_t d) { t = t * 10 + d; });
    bool sticky = false;
    uint64_t seen = 0;
    for_significant_digits(run, n, [&](uint32_t d) {
        if (++seen > 18 && d != 0) sticky = true;
    });
    t = t * 10 + (sticky ? 1 : 0);
    const int64_t e = p + static_cast<int64_t>(n) - 19;
    const long double lt = static_cast<long double>(t);
    const long double r =
        e >= 0 ? lt * pow10_long(static_cast<uint64_t>(e)) : lt / pow10_long(static_cast<uint64_t>(-e));
    return static_cast<double>(r);
}

}  // namespace

void skip_spaces(wstr::WStr& cursor) {
    const bool wide = cursor.is_wide();
    size_t i = 0;
    while (i < cursor.len() && is_space(cursor.unit(i), wide)) ++i;
    cursor = cursor.slice_from(i);
}

namespace {

std::optional<double> parse_f64(wstr::WStr text, uint8_t swf_version, bool strict, bool whole_only) {
    wstr::WStr cur = text;
    skip_spaces(cur);
    if (cur.is_empty()) return strict ? std::optional<double>(0.0) : std::nullopt;
    const bool negative = common::parse_sign(cur);
    const wstr::WStr after_sign = cur;

    const DigitRun parsed = read_digit_run(cur, true);
    cur = cur.slice_from(parsed.units.len());

    // The exponent, saturating at the bounds of a signed 32-bit value.
    int64_t exponent = 0;
    if (!cur.is_empty() && (cur.unit(0) == 'e' || cur.unit(0) == 'E')) {
        cur = cur.slice_from(1);
        const bool exp_negative = common::parse_sign(cur);
        if (exp_negative && cur.is_empty()) return std::nullopt;
        size_t i = 0;
        int64_t magnitude = 0;
        for (; i < cur.len() && is_digit(cur.unit(i)); ++i)
            magnitude = std::min<int64_t>(magnitude * 10 + (cur.unit(i) - '0'), int64_t{1} << 31);
        cur = cur.slice_from(i);
        exponent = exp_negative ? -magnitude : std::min<int64_t>(magnitude, 0x7FFFFFFF);
    }
    skip_spaces(cur);

    if (parsed.count == 0) {
        if (!starts_with(cur, "Infinity")) return std::nullopt;
        const wstr::WStr after = cur.slice_from(8);
        if (!after.is_empty() && !is_space(after.unit(0), after.is_wide())) return std::nullopt;
        return negative ? -INF : INF;
    }
    if (strict && !cur.is_empty() && cur.unit(0) != 0) return std::nullopt;

    // Up to version 10 the conversion reads on past a second point.
    const DigitRun run = swf_version >= 11 ? parsed : read_digit_run(after_sign, false);
    const int64_t p = exponent - static_cast<int64_t>(run.fraction);
    const int64_t significant = static_cast<int64_t>(run.count - run.leading_zeros);

    double result;
    if (significant == 0) {
        // Zero whatever the exponent (0e400 would otherwise be 0 x infinity).
        result = 0.0;
    } else if (significant + p > 310) {
        result = INF;
    } else if (significant + p < -324) {
        result = 0.0;
    } else if (run.count <= 15) {
        // Horner's rule in doubles is exact below 10^15: the digits' value.
        double v = static_cast<double>(run.top);
        if (whole_only) {
            v = 0;
            scan_units(run.units, [&](uint16_t u) {
                if (u != '.') v = v * 10 + (u - '0');
                return true;
            });
        }
        if (p > 0) {
            result = v * pow10(static_cast<uint64_t>(p));
        } else if (p == 0) {
            result = v;
        } else {
            result = divide_pow10(v, static_cast<uint64_t>(-p));
        }
    } else {
        result = convert_long(run, p, whole_only);
    }
    return negative ? -result : result;
}

}  // namespace

std::optional<double> string_to_f64(wstr::WStr text, uint8_t swf_version, bool strict) {
    return parse_f64(text, swf_version, strict, false);
}

std::optional<double> string_to_f64_by_whole(wstr::WStr text, uint8_t swf_version, bool strict) {
    return parse_f64(text, swf_version, strict, true);
}

double string_to_int(wstr::WStr text, int32_t radix, bool strict) {
    wstr::WStr cur = text;
    skip_spaces(cur);
    const bool negative = common::parse_sign(cur);
    if ((radix == 0 || radix == 16) && cur.len() >= 2 && cur.unit(0) == '0' &&
        (cur.unit(1) == 'x' || cur.unit(1) == 'X')) {
        cur = cur.slice_from(2);
        radix = 16;
    } else if (radix == 0) {
        radix = 10;
    }
    if (radix < 2 || radix > 36) return NaN;
    if (cur.is_empty()) return NaN;
    double v = 0;
    size_t i = 0;
    for (; i < cur.len(); ++i) {
        const uint16_t u = cur.unit(i);
        int32_t d;
        if (u >= '0' && u <= '9') {
            d = u - '0';
        } else if (u >= 'a' && u <= 'z') {
            d = u - 'a' + 10;
        } else if (u >= 'A' && u <= 'Z') {
            d = u - 'A' + 10;
        } else {
            break;
        }
        if (d >= radix) break;
        v = v * radix + d;
    }
    if (i == 0) return NaN;
    cur = cur.slice_from(i);
    if (strict) {
        skip_spaces(cur);
        if (!cur.is_empty()) return NaN;
    }
    return negative ? -v : v;
}

}  // namespace vindle::avm2
