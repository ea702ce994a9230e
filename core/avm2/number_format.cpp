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
    if (k < 0) {
        const uint32_t n = static_cast<uint32_t>(-static_cast<int64_t>(k));
        r.times_pow10(n);
        m_plus.times_pow10(n);
        m_minus.times_pow10(n);
    } else {
        s.times_pow10(static_cast<uint32_t>(k));
    }
    while (Whole::compare(Whole::plus(r, m_plus), s) >= 0) {
        s.mul_add(10);
        ++k;
    }
    for (;;) {
        Whole t = Whole::plus(r, m_plus);
        t.mul_add(10);
        if (Whole::compare(t, s) >= 0) break;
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
        uint8_t d = 0;
        while (Whole::compare(r, s) >= 0) {
            r.sub(s);
            ++d;
        }
        const bool low = Whole::compare(r, m_minus) <= 0;
        const bool high = Whole::compare(Whole::plus(r, m_plus), s) >= 0;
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
    auto put = [&](std::string_view s) {
        std::memcpy(begin, s.data(), s.size());
        t.len_ = static_cast<uint8_t>(s.size());
        return t;
    };
    if (std::isnan(x)) return put("NaN");
    if (std::isinf(x)) return put(x > 0 ? "Infinity" : "-Infinity");
    if (x == 0) return put("0");
    const double m = std::fabs(x);
    char* p = begin;
    if (x < 0) *p++ = '-';

    if (m >= 1e-6 && m < 1e21) {
        // The shortest digits (to_chars in fixed notation writes every digit of
        // large integers, not the shortest), laid out without an exponent.
        char sci[32];
        auto res = std::to_chars(sci, sci + sizeof sci, m, std::chars_format::scientific);
        char digits[20];
        size_t n = 0;
        const char* c = sci;
        for (; *c != 'e'; ++c)
            if (*c != '.') digits[n++] = *c;
        int32_t exp = 0;
        std::from_chars(c + (c[1] == '+' ? 2 : 1), res.ptr, exp);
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
    // The shortest digits as "d.ddde-07" / "d.ddde+21": keep the mantissa,
    // rewrite the exponent without padding.
    auto res = std::to_chars(p, end, m, std::chars_format::scientific);
    char* e_pos = static_cast<char*>(std::memchr(p, 'e', static_cast<size_t>(res.ptr - p)));
    const bool negative_exp = e_pos[1] == '-';
    int32_t exp = 0;
    std::from_chars(e_pos + 2, res.ptr, exp);
    char* q = e_pos;
    if (!negative_exp && q - p > 16) q = p + 16;
    *q++ = 'e';
    *q++ = negative_exp ? '-' : '+';
    auto er = std::to_chars(q, end, exp);
    t.len_ = static_cast<uint8_t>(er.ptr - begin);
    return t;
}

}  // namespace vindle::avm2
