#include "core/avm2/number_format.hpp"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "base/fatal.hpp"
#include "core/avm2/whole.hpp"

namespace vindle::avm2 {

// ---------------------------------------------------------------------------
// Digits

Digits Digits::generate(double x, uint32_t extra) {
    x = std::fabs(x);
    if (!std::isfinite(x) || x == 0) fatal("Digits::generate needs a finite nonzero number");
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    const uint32_t biased = static_cast<uint32_t>(bits >> 52) & 0x7FF;
    uint64_t f;
    int32_t e;
    bool lower_closer;
    if (biased > 0) {
        f = fraction | (uint64_t{1} << 52);
        e = static_cast<int32_t>(biased) - 1075;
        lower_closer = fraction == 0 && biased != 1;
    } else {
        f = fraction;
        e = -1074;
        lower_closer = (fraction & (fraction - 1)) == 0;
    }
    // Normalised so that bit 52 is the highest: only subnormal values move,
    // and their lower half-gap follows the lowered exponent.
    while (!(f & (uint64_t{1} << 52))) {
        f <<= 1;
        --e;
    }

    const double estimate = std::ceil(std::log10(x));
    int32_t k = 0;
    if (!std::isnan(estimate)) {
        k = estimate >= 2147483647.0    ? std::numeric_limits<int32_t>::max()
            : estimate <= -2147483648.0 ? std::numeric_limits<int32_t>::min()
                                        : static_cast<int32_t>(estimate);
    }

    Whole r, s, m_plus;
    if (e >= 0) {
        r = Whole(f);
        r.shl(static_cast<uint32_t>(e) + 2);
        s = Whole(4);
        m_plus = Whole(1);
        m_plus.shl(static_cast<uint32_t>(e) + 1);
    } else {
        r = Whole(f * 4);
        s = Whole(1);
        s.shl(static_cast<uint32_t>(2 - e));
        m_plus = Whole(2);
    }
    // The lower half-gap is half the upper one when the lower neighbour is closer.
    Whole m_minus = m_plus;
    if (lower_closer) {
        m_minus = Whole(1);
        if (e >= 0) m_minus.shl(static_cast<uint32_t>(e));
    }
    if (extra > 0) {
        r.times_pow10(extra);
        s.times_pow10(extra);
    }
    if (k < 0 && e < 0) {
        // r, m+ and m- times 10^-k share the factor 2^-k with s = 2^(2-e), which
        // is the larger power: leaving it out of all four keeps the ratios and
        // shortens the numbers by a third.
        const uint32_t n = static_cast<uint32_t>(-static_cast<int64_t>(k));
        r.times_pow5(n);
        m_plus.times_pow5(n);
        m_minus.times_pow5(n);
        Whole reduced(1);
        reduced.shl(static_cast<uint32_t>(2 - e) - n);
        reduced.times_pow10(extra);
        s = reduced;
    } else if (k < 0) {
        const uint32_t n = static_cast<uint32_t>(-static_cast<int64_t>(k));
        r.times_pow10(n);
        m_plus.times_pow10(n);
        m_minus.times_pow10(n);
    } else {
        s.times_pow10(static_cast<uint32_t>(k));
    }
    Whole sum;  // r + m+, in storage kept across the rounds
    for (;;) {
        sum.assign_sum(r, m_plus);
        if (Whole::compare(sum, s) < 0) break;
        s.mul_add(10);
        ++k;
    }
    for (;;) {
        sum.assign_sum(r, m_plus);
        sum.mul_add(10);
        if (Whole::compare(sum, s) >= 0) break;
        r.mul_add(10);
        m_plus.mul_add(10);
        m_minus.mul_add(10);
        --k;
    }

    Digits out;
    out.digits.reserve(24);
    out.exponent = k;
    for (;;) {
        r.mul_add(10);
        m_plus.mul_add(10);
        m_minus.mul_add(10);
        const uint8_t d = static_cast<uint8_t>(r.divide_small_quotient(s));
        sum.assign_sum(r, m_plus);
        const bool low = Whole::compare(r, m_minus) <= 0;
        const bool high = Whole::compare(sum, s) >= 0;
        if (!low && !high) {
            out.digits.push_back(d);
            continue;
        }
        uint8_t last = d;
        if (high && !low) {
            last = d + 1;
        } else if (low && high) {
            Whole twice = r;
            twice.shl(1);
            if (Whole::compare(twice, s) >= 0) last = d + 1;
        }
        if (last == 10) {
            out.increment();
        } else {
            out.digits.push_back(last);
        }
        break;
    }
    return out;
}

void Digits::increment() {
    while (!digits.empty()) {
        if (digits.back() < 9) {
            ++digits.back();
            return;
        }
        digits.pop_back();
    }
    digits.push_back(1);
    ++exponent;
}

void write_exponent(std::string& out, int32_t e) {
    if (e == 0) return;
    out += 'e';
    if (e > 0) out += '+';
    char buf[16];
    auto res = std::to_chars(buf, buf + sizeof buf, e);
    out.append(buf, res.ptr);
}

void Digits::write_exponential(std::string& out, size_t count) const {
    out += digits.empty() ? '0' : static_cast<char>('0' + digits[0]);
    if (count > 1) {
        out += '.';
        for (size_t i = 1; i < count; ++i)
            out += i < digits.size() ? static_cast<char>('0' + digits[i]) : '0';
    }
    write_exponent(out, static_cast<int32_t>(static_cast<int64_t>(exponent) - 1));
}

// ---------------------------------------------------------------------------
// The standard string form

namespace {

constexpr double SMALLEST_NORMAL = 2.2250738585072014e-308;

}  // namespace

NumberText number_to_text(double x) {
    NumberText t;
    char* const begin = t.buf_.data();
    char* const end = begin + NumberText::CAPACITY;
    // Every path returns `t` itself, so that it is built in the caller's
    // object (a copy would read the bytes just written as wider words).
    auto put = [&](std::string_view s) {
        std::memcpy(begin, s.data(), s.size());
        t.len_ = static_cast<uint8_t>(s.size());
    };
    if (std::isnan(x)) {
        put("NaN");
        return t;
    }
    if (std::isinf(x)) {
        put(x > 0 ? "Infinity" : "-Infinity");
        return t;
    }
    if (x == 0) {
        put("0");
        return t;
    }
    const double m = std::fabs(x);
    char* p = begin;
    *p = '-';
    p += std::signbit(x);

    if (m >= 1e-6 && m < 1e21) {
        // The shortest digits (to_chars in fixed notation writes every digit of
        // large integers, not the shortest), laid out without an exponent.
        char sci[32];
        const char* last = std::to_chars(sci, sci + sizeof sci, m, std::chars_format::scientific).ptr;
        // Exponents of this range have two digits: "e-06" to "e+20".
        const char* e_pos = last - 4;
        char digits[20];
        size_t n = 0;
        for (const char* c = sci; c != e_pos; ++c)
            if (*c != '.') digits[n++] = *c;
        int32_t exp = (e_pos[2] - '0') * 10 + (e_pos[3] - '0');
        if (e_pos[1] == '-') exp = -exp;
        if (exp < 0) {
            *p++ = '0';
            *p++ = '.';
            for (int32_t i = -1; i > exp; --i) *p++ = '0';
            std::memcpy(p, digits, n);
            p += n;
        } else {
            const size_t whole = static_cast<size_t>(exp) + 1;
            for (size_t i = 0; i < whole; ++i) *p++ = i < n ? digits[i] : '0';
            if (n > whole) {
                *p++ = '.';
                std::memcpy(p, digits + whole, n - whole);
                p += n - whole;
            }
        }
        t.len_ = static_cast<uint8_t>(p - begin);
        return t;
    }
    if (m < SMALLEST_NORMAL) {
        std::string s;
        const Digits d = Digits::generate(m, 0);
        d.write_exponential(s, d.digits.size());
        std::memcpy(p, s.data(), s.size());
        t.len_ = static_cast<uint8_t>(p - begin + static_cast<std::ptrdiff_t>(s.size()));
        return t;
    }
    if (m == 0x1p1022 || m == 0x1p1023) {
        std::memcpy(p, "1e+308", 6);
        t.len_ = static_cast<uint8_t>(p - begin + 6);
        return t;
    }
    // The shortest digits as "d.ddde-07" / "d.ddde+21": the mantissa stays
    // (cut after 16 characters for positive exponents), the exponent loses its
    // leading zeros.
    char* const last = std::to_chars(p, end, m, std::chars_format::scientific).ptr;
    // The exponent has two digits ("e-07", "e+21") or three ("e+308").
    const bool three = last[-5] == 'e';
    char* const e_pos = three ? last - 5 : last - 4;
    const char sign = e_pos[1];
    const char* exp_digits = e_pos + 2;
    if (!three && *exp_digits == '0') ++exp_digits;
    const size_t exp_len = static_cast<size_t>(last - exp_digits);
    char* q = e_pos;
    if (sign == '+' && q - p > 16) q = p + 16;
    // At most three exponent digits, moved left (or kept) through a copy: the
    // buffer has room past the text for the reads.
    const char e0 = exp_digits[0], e1 = exp_digits[1], e2 = exp_digits[2];
    q[0] = 'e';
    q[1] = sign;
    q[2] = e0;
    q[3] = e1;
    q[4] = e2;
    t.len_ = static_cast<uint8_t>(q + 2 + exp_len - begin);
    return t;
}

}  // namespace vindle::avm2
