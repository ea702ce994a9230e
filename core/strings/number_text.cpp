/*
 * Turns doubles into decimal text, and decimal or radix text back into numbers. Both
 * floating-point directions rest on decimal_shift and its table of powers. The formatter scales a
 * value to one digit before the point, peels digits into a NumberText through NumberTextWriter,
 * then rounds and trims that buffer in place. The parser weighs digits by place, using a
 * precomputed table for common shifts. Both tables are filled during start-up, the powers first
 * because the digit table is computed from them. Integer parsing shares only the sign reader.
 */
#include "core/strings/number_text.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/fatal.hpp"
#include "base/numeric.hpp"

namespace vindle::common {

namespace {

// 10^(2^i) as doubles, squared in turn: 10, 100, 1e4, 1e8, ..., 1e256, then infinity.
std::array<double, 64> make_powers() {
    // One entry per bit of a 64-bit shift magnitude, so decimal_shift cannot index past the end.
    std::array<double, 64> p{};
    double f = 10.0;
    for (size_t i = 0; i < p.size(); ++i) {
        p[i] = f;
        f = (f > 1e300) ? std::numeric_limits<double>::infinity() : f * f;
    }
    return p;
}
const std::array<double, 64> POWERS = make_powers();

// Adds through unsigned arithmetic because signed overflow is undefined: INT32_MAX plus 1 gives
// INT32_MIN.
int32_t wrap_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace

double decimal_shift(int64_t k, double x) {
    // Adding 1 before negating keeps the smallest int64_t from overflowing. For k = -5 the
    // magnitude 5 has bits 0 and 2 set, so x is divided by 10, then by 1e4; k = 0 returns x
    // unchanged.
    uint64_t a = k < 0 ? static_cast<uint64_t>(-(k + 1)) + 1 : static_cast<uint64_t>(k);
    for (size_t i = 0; a != 0; ++i, a >>= 1) {
        if ((a & 1) == 0) continue;
        x = k > 0 ? x * POWERS[i] : x / POWERS[i];
    }
    return x;
}

int32_t truncate_saturating_i32(double v) { return saturating_i32(std::trunc(v)); }

// Bounds-checked writer over the 25 bytes of a NumberText.
class NumberTextWriter {
public:
    explicit NumberTextWriter(NumberText& t) : t_(t) {}
    void put(char c) {
        if (t_.len_ >= NumberText::CAPACITY) vindle::fatal("number text overflows its buffer");
        t_.buf_[t_.len_++] = c;
    }
    void put(std::string_view s) {
        if (s.size() > NumberText::CAPACITY - t_.len_) vindle::fatal("number text overflows its buffer");
        std::memcpy(t_.buf_.data() + t_.len_, s.data(), s.size());
        t_.len_ = static_cast<uint8_t>(t_.len_ + s.size());
    }
    char* data() { return t_.buf_.data(); }
    // Handed out by reference so the formatter can shorten the text; later puts continue from the
    // shortened end.
    uint8_t& len() { return t_.len_; }

private:
    NumberText& t_;
};

namespace {

int biased_exponent(double n) { return static_cast<int>((std::bit_cast<uint64_t>(n) >> 52) & 0x7FF); }

void write_int(NumberTextWriter& w, int64_t v) {
    // The digits from the last, then the sign, written at once.
    char tmp[24];
    size_t n = sizeof tmp;
    const bool neg = v < 0;
    uint64_t u = neg ? static_cast<uint64_t>(-(v + 1)) + 1 : static_cast<uint64_t>(v);
    if (u <= UINT32_MAX) {  // 32-bit division is the cheaper, two digits at a time
        static constexpr char PAIRS[] =
            "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
            "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
            "8081828384858687888990919293949596979899";
        uint32_t s = static_cast<uint32_t>(u);
        // Fills tmp from its end: 1234 stores "34", leaves 12, and the step after the loop stores
        // "12". Zero skips the loop and still yields one digit.
        while (s >= 100) {
            const uint32_t pair = s % 100;
            s /= 100;
            n -= 2;
            std::memcpy(tmp + n, PAIRS + 2 * pair, 2);
        }
        if (s >= 10) {
            n -= 2;
            std::memcpy(tmp + n, PAIRS + 2 * s, 2);
        } else {
            tmp[--n] = static_cast<char>('0' + s);
        }
    } else {
        do {
            tmp[--n] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u != 0);
    }
    if (neg) tmp[--n] = '-';
    w.put(std::string_view(tmp + n, sizeof tmp - n));
}

}  // namespace

NumberText format_number_15(double v) {
    NumberText out;
    NumberTextWriter w(out);
    if (std::isnan(v)) {
        w.put("NaN");
        return out;
    }
    if (std::isinf(v)) {
        w.put(v > 0 ? "Infinity" : "-Infinity");
        return out;
    }
    if (v == 0) {
        w.put('0');
        return out;
    }
    if (v >= -2147483648.0 && v <= 2147483647.0 && std::trunc(v) == v) {
        write_int(w, static_cast<int64_t>(v));
        return out;
    }
    double n = v;
    if (n < 0) {
        w.put('-');
        n = -n;
    }
    // 1 after a minus sign, otherwise 0; the trimming below must not go before this index.
    const uint8_t sign_len = w.len();
    int e2 = biased_exponent(n) - 1023;
    // Subnormals have a zero exponent field, so the value is first scaled by about 2^54 into the
    // normal range; 1077 is 1023 plus that 54.
    if (biased_exponent(n) == 0) e2 = biased_exponent(n * 1.801439850948198e16) - 1077;
    // Multiplying the binary exponent by log10(2) only estimates the decimal one, so the checks
    // below correct it. For 0.5, e2 is -1 and e rounds to 0, leaving m = 0.5; e then becomes -1
    // and m becomes 5.
    const double scaled = static_cast<double>(e2) * 0.301029995663981;
    int e = static_cast<int>(std::round(scaled));  // halves away from zero
    double m = decimal_shift(-e, n);
    if (truncate_saturating_i32(m) == 0) {
        --e;
        m = decimal_shift(-e, n);
    }
    if (truncate_saturating_i32(m) >= 10) {
        ++e;
        m = decimal_shift(-e, n);
    }
    // Relies on m being below 10, so that d is a single digit. Calls consume m, so the order and
    // number of calls decide the text.
    auto next_digit = [&m]() {
        int32_t d = truncate_saturating_i32(m);
        m = (m - d) * 10.0;
        return static_cast<char>('0' + d);
    };
    bool exponent_form = false;
    if (e >= 15) {
        exponent_form = true;
        w.put(next_digit());
        w.put('.');
        for (int i = 0; i < 14; ++i) w.put(next_digit());
    } else if (e >= 0) {
        // The leading zero is a spare place for a rounding carry: 99999999999.99999 can grow by a
        // digit without moving the buffer. It is dropped at the end if unused.
        w.put('0');
        for (int i = 0; i <= e; ++i) w.put(next_digit());
        w.put('.');
        for (int i = 0; i < 14 - e; ++i) w.put(next_digit());
    } else if (e >= -5) {
        w.put("00.");
        for (int i = 0; i < -e - 1; ++i) w.put('0');
        for (int i = 0; i < 15; ++i) w.put(next_digit());
    } else {
        exponent_form = true;
        w.put('0');
        w.put(next_digit());
        w.put('.');
        for (int i = 0; i < 14; ++i) w.put(next_digit());
    }
    // Rounding: one more digit; 5 or more carries into the written digits.
    if (next_digit() >= '5') {
        char* buf = w.data();
        for (size_t i = w.len(); i > 0; --i) {
            char& c = buf[i - 1];
            if (c == '.' || c == '-') continue;
            if (c == '9') {
                c = '0';
                continue;
            }
            ++c;
            break;
        }
    }
    // This reference aliases the writer's length, so it also follows the puts of the exponent
    // below. Zeros are trimmed before the point, and trimming stops there, so "02147483650.00000"
    // keeps its integer zero.
    uint8_t& len = w.len();
    while (len > sign_len && w.data()[len - 1] == '0') --len;
    if (len > sign_len && w.data()[len - 1] == '.') --len;
    if (exponent_form) {
        char* buf = w.data();
        size_t start = sign_len;
        size_t lead = start;
        while (lead < len && buf[lead] == '0') ++lead;
        std::memmove(buf + start, buf + lead, len - lead);
        len = static_cast<uint8_t>(len - (lead - start));
        // No digit is left when a carry ran out of the front: with e = 15, "9.99999999999999"
        // turns into "0" after trimming, so the text becomes 1 with the exponent raised.
        if (len == start) {
            w.put('1');
            ++e;
        } else if (len - start > 1 && buf[start] != '.') {
            // The small-number form has a spare zero, so a carry there gives "10" instead. Its
            // extra zero moves into the exponent: "10" with e = -7 ends as "1e-6".
            bool rest_zero = true;
            for (size_t i = start + 1; i < len; ++i) rest_zero = rest_zero && buf[i] == '0';
            if (rest_zero) {
                e += static_cast<int>(len - start - 1);
                len = static_cast<uint8_t>(start + 1);
            }
        }
        w.put('e');
        w.put(e < 0 ? '-' : '+');
        write_int(w, e < 0 ? -static_cast<int64_t>(e) : e);
    }
    char* buf = w.data();
    // Drops the spare zero, but keeps one directly before a point: "00.5" becomes "0.5" and "01"
    // becomes "1".
    if (len > sign_len + 1 && buf[sign_len] == '0' && buf[sign_len + 1] != '.') {
        std::memmove(buf + sign_len, buf + sign_len + 1, len - sign_len - 1);
        --len;
    }
    return out;
}

namespace {

// decimal_shift(k, d) for every digit and the places most texts use, computed
// once by decimal_shift itself (so the values are the same, only looked up).
constexpr int32_t SHIFT_MIN = -40, SHIFT_MAX = 40;
struct ShiftTable {
    double v[SHIFT_MAX - SHIFT_MIN + 1][10];
    ShiftTable() {
        for (int32_t k = SHIFT_MIN; k <= SHIFT_MAX; ++k)
            for (int d = 0; d < 10; ++d) v[k - SHIFT_MIN][d] = decimal_shift(k, d);
    }
};
// Must stay defined after POWERS: the constructor calls decimal_shift, and initialization within
// one source file follows definition order.
const ShiftTable SHIFTS;

double shifted_digit(int32_t k, int digit) {
    if (k >= SHIFT_MIN && k <= SHIFT_MAX) return SHIFTS.v[k - SHIFT_MIN][digit];
    return decimal_shift(k, digit);
}

}  // namespace

bool parse_sign(wstr::WStr& cursor) {
    if (cursor.is_empty()) return false;
    const uint16_t u = cursor.unit(0);
    if (u != '-' && u != '+') return false;
    cursor = cursor.slice_from(1);
    return u == '-';
}

double parse_float_impl(wstr::WStr units, bool strict) {
    const size_t n = units.len();
    size_t pos = 0;
    auto unit = [&](size_t i) -> uint16_t { return i < n ? units.unit(i) : 0; };
    auto is_digit = [](uint16_t u) { return u >= '0' && u <= '9'; };
    while (pos < n && (unit(pos) == 32 || unit(pos) == 9 || unit(pos) == 10 || unit(pos) == 13)) ++pos;
    wstr::WStr rest = units.slice_from(pos);
    const bool negative = parse_sign(rest);
    pos = n - rest.len();
    const size_t digits_start = pos;
    int32_t int_digits = 0;
    size_t frac_digits = 0;
    while (pos < n && is_digit(unit(pos))) {
        ++pos;
        int_digits = wrap_add(int_digits, 1);
    }
    if (pos < n && unit(pos) == '.') {
        ++pos;
        while (pos < n && is_digit(unit(pos))) {
            ++pos;
            ++frac_digits;
        }
    }
    if (int_digits == 0 && frac_digits == 0) return std::numeric_limits<double>::quiet_NaN();
    // The place of the leftmost digit. "12.5" starts at 1 and sums 10 + 2 + 0.5; ".5" starts at
    // -1. An exponent simply moves this start, so "12.5e2" starts at 3 and gives 1250.
    int32_t p = wrap_add(int_digits, -1);
    if (pos < n && (unit(pos) == 'e' || unit(pos) == 'E')) {
        ++pos;
        wstr::WStr exp_rest = units.slice_from(pos);
        const bool exp_negative = parse_sign(exp_rest);
        pos = n - exp_rest.len();
        uint32_t exp = 0;
        while (pos < n && is_digit(unit(pos))) {
            // Unsigned, so a very long exponent wraps modulo 2^32. With no digits it stays 0,
            // which makes "5e" read as 5 even when strict.
            exp = exp * 10u + static_cast<uint32_t>(unit(pos) - '0');
            ++pos;
        }
        p = static_cast<int32_t>(exp_negative ? static_cast<uint32_t>(p) - exp
                                              : static_cast<uint32_t>(p) + exp);
    }
    if (strict && pos < n) return std::numeric_limits<double>::quiet_NaN();
    double sum = 0.0;
    // A second pass over the digits, now that the exponent is known. It does not stop at the end
    // found above: without strict, "1.2.3" gives 1.23.
    for (size_t i = digits_start; i < n; ++i) {
        uint16_t u = unit(i);
        if (u == '.') continue;
        if (!is_digit(u)) break;
        sum += shifted_digit(p, u - '0');
        p = wrap_add(p, -1);
    }
    return negative ? -sum : sum;
}

std::optional<int32_t> parse_wrapping_int(wstr::WStr units, uint32_t radix) {
    const size_t n = units.len();
    wstr::WStr rest = units;
    const bool negative = parse_sign(rest);
    size_t pos = n - rest.len();
    // Reached for an empty text and for a lone sign.
    if (pos == n) return std::nullopt;
    uint32_t acc = 0;
    for (; pos < n; ++pos) {
        uint16_t u = units.unit(pos);
        uint32_t d;
        if (u >= '0' && u <= '9')
            d = u - '0';
        else if (u >= 'a' && u <= 'z')
            d = u - 'a' + 10;
        else if (u >= 'A' && u <= 'Z')
            d = u - 'A' + 10;
        else
            return std::nullopt;
        if (d >= radix) return std::nullopt;
        // Wraps modulo 2^32, so "FFFFFFFF" in radix 16 comes back as -1.
        acc = acc * radix + d;
    }
    // Negating while unsigned lets "-2147483648" work without signed overflow.
    return static_cast<int32_t>(negative ? 0u - acc : acc);
}

}  // namespace vindle::common
