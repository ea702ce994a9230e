#include "core/avm2/number_format.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <optional>

#include "base/fatal.hpp"
#include "base/numeric.hpp"
#include "core/avm2/whole.hpp"

namespace vindle::avm2 {

// ---------------------------------------------------------------------------
// Digits

namespace {

// The arithmetic the generator runs on, in three forms with the same answers:
// checked 128-bit integers and checked 1280-bit ones, which report an
// overflow, and `Whole`, which has none. Every operation gives false when its
// result does not fit.
struct Fixed128 {
    using T = unsigned __int128;
    static T from(uint64_t v) { return v; }
    static bool shl(T& x, uint32_t bits) {
        if (x == 0) return true;
        if (bits >= 128) return false;
        const uint32_t used =
            128 - (static_cast<uint64_t>(x >> 64) != 0
                       ? static_cast<uint32_t>(__builtin_clzll(static_cast<uint64_t>(x >> 64)))
                       : 64 + static_cast<uint32_t>(__builtin_clzll(static_cast<uint64_t>(x))));
        if (used + bits > 128) return false;
        x <<= bits;
        return true;
    }
    // Two 64 x 64-bit products: the high half's must stay below 2^64.
    static bool mul(T& x, uint64_t factor) {
        if (factor == 10) {
            // The digit loop's factor, in shifts: below 2^124 the product fits.
            if (x >> 124) return false;
            x = (x << 3) + (x << 1);
            return true;
        }
        const T lo = static_cast<T>(static_cast<uint64_t>(x)) * factor;
        const T hi = static_cast<T>(static_cast<uint64_t>(x >> 64)) * factor + (lo >> 64);
        if (hi >> 64) return false;
        x = (hi << 64) | static_cast<uint64_t>(lo);
        return true;
    }
    static bool sum(T& out, const T& a, const T& b) { return !__builtin_add_overflow(a, b, &out); }
    static int compare(const T& a, const T& b) { return a < b ? -1 : a > b ? 1 : 0; }
    // floor(r / s), leaving the remainder in r (the quotient is below 10).
    static uint32_t divide(T& r, const T& s) {
        uint32_t q = 0;
        while (r >= s) {
            r -= s;
            ++q;
        }
        return q;
    }
};

// Up to 20 64-bit limbs on the stack (1280 bits): enough for the quantities of
// every double with the places the number formats ask for, without the heap.
// Little-endian, `n` limbs in use, never a high zero limb.
struct Limbs {
    static constexpr uint32_t N = 20;
    struct T {
        uint32_t n = 0;
        uint64_t v[N];

        T() = default;
        T(const T& o) : n(o.n) { std::copy_n(o.v, o.n, v); }
        T& operator=(const T& o) {
            n = o.n;
            std::copy_n(o.v, o.n, v);
            return *this;
        }
        uint32_t bit_length() const {
            return n == 0 ? 0 : 64 * n - static_cast<uint32_t>(__builtin_clzll(v[n - 1]));
        }
    };
    static T from(uint64_t x) {
        T t;
        t.n = x != 0;
        t.v[0] = x;
        return t;
    }
    static bool shl(T& x, uint32_t bits) {
        if (x.n == 0) return true;
        if (bits > N * 64 || x.bit_length() + bits > N * 64) return false;
        const uint32_t words = bits / 64, rest = bits % 64;
        const uint32_t n = x.n;
        uint32_t top = n + words;
        if (rest) {
            const uint64_t spill = x.v[n - 1] >> (64 - rest);
            if (spill) x.v[top++] = spill;
            for (uint32_t i = n; i-- > 1;) x.v[i + words] = (x.v[i] << rest) | (x.v[i - 1] >> (64 - rest));
            x.v[words] = x.v[0] << rest;
        } else {
            for (uint32_t i = n; i-- > 0;) x.v[i + words] = x.v[i];
        }
        std::fill_n(x.v, words, uint64_t{0});
        x.n = top;
        return true;
    }
    static bool mul(T& x, uint64_t factor) {
        uint64_t carry = 0;
        for (uint32_t i = 0; i < x.n; ++i) {
            const unsigned __int128 p = static_cast<unsigned __int128>(x.v[i]) * factor + carry;
            x.v[i] = static_cast<uint64_t>(p);
            carry = static_cast<uint64_t>(p >> 64);
        }
        if (carry) {
            if (x.n == N) return false;
            x.v[x.n++] = carry;
        }
        return true;
    }
    static bool sum(T& out, const T& a, const T& b) {
        const T& big = a.n >= b.n ? a : b;
        const T& small = a.n >= b.n ? b : a;
        uint64_t carry = 0;
        for (uint32_t i = 0; i < big.n; ++i) {
            const unsigned __int128 s =
                static_cast<unsigned __int128>(big.v[i]) + (i < small.n ? small.v[i] : 0) + carry;
            out.v[i] = static_cast<uint64_t>(s);
            carry = static_cast<uint64_t>(s >> 64);
        }
        out.n = big.n;
        if (carry) {
            if (out.n == N) return false;
            out.v[out.n++] = carry;
        }
        return true;
    }
    static int compare(const T& a, const T& b) {
        if (a.n != b.n) return a.n < b.n ? -1 : 1;
        for (uint32_t i = a.n; i-- > 0;)
            if (a.v[i] != b.v[i]) return a.v[i] < b.v[i] ? -1 : 1;
        return 0;
    }
    // r -= s * q; the product must not be larger than r.
    static void sub_mul(T& r, const T& s, uint64_t q) {
        uint64_t mul_carry = 0, borrow = 0;
        for (uint32_t i = 0; i < r.n; ++i) {
            const unsigned __int128 p =
                (i < s.n ? static_cast<unsigned __int128>(s.v[i]) * q : 0) + mul_carry;
            mul_carry = static_cast<uint64_t>(p >> 64);
            const uint64_t lo = static_cast<uint64_t>(p);
            const uint64_t d = r.v[i] - lo - borrow;
            borrow = (r.v[i] < lo) || (r.v[i] - lo < borrow);
            r.v[i] = d;
        }
        while (r.n > 0 && r.v[r.n - 1] == 0) --r.n;
    }
    // floor(r / s), leaving the remainder in r (the quotient is below 10): an
    // estimate from the top limbs that never exceeds the quotient, then
    // corrected upwards.
    static uint32_t divide(T& r, const T& s) {
        if (compare(r, s) < 0) return 0;
        const uint32_t k = s.n - 1;
        constexpr double LIMB = 18446744073709551616.0;
        const double top_r = (r.n > s.n ? static_cast<double>(r.v[k + 1]) * LIMB : 0.0) +
                             static_cast<double>(r.v[k]) +
                             (k > 0 ? static_cast<double>(r.v[k - 1]) / LIMB : 0.0);
        const double top_s =
            static_cast<double>(s.v[k]) + (k > 0 ? static_cast<double>(s.v[k - 1]) / LIMB : 0.0);
        const double ratio = top_r / top_s;
        uint32_t q = ratio >= 2.0 ? static_cast<uint32_t>(std::min(ratio, 1e9)) - 1 : 0;
        if (q > 0) sub_mul(r, s, q);
        while (compare(r, s) >= 0) {
            sub_mul(r, s, 1);
            ++q;
        }
        return q;
    }
};

struct Big {
    using T = Whole;
    static T from(uint64_t v) { return Whole(v); }
    static bool shl(T& x, uint32_t bits) {
        x.shl(bits);
        return true;
    }
    static bool mul(T& x, uint64_t factor) {
        x.mul_add(factor);
        return true;
    }
    static bool sum(T& out, const T& a, const T& b) {
        out.assign_sum(a, b);
        return true;
    }
    static int compare(const T& a, const T& b) { return Whole::compare(a, b); }
    static uint32_t divide(T& r, const T& s) { return r.divide_small_quotient(s); }
};

constexpr uint64_t pow_u64(uint64_t base, uint32_t n) {
    uint64_t r = 1;
    while (n) {
        if (n & 1) r *= base;
        base *= base;
        n >>= 1;
    }
    return r;
}

// x times base^n, in factors of at most base^chunk (each fits in 64 bits).
template <class A>
bool times_pow(typename A::T& x, uint64_t base, uint32_t chunk, uint32_t n) {
    while (n > 0) {
        const uint32_t step = std::min(n, chunk);
        if (!A::mul(x, pow_u64(base, step))) return false;
        n -= step;
    }
    return true;
}

template <class A>
bool times_pow10(typename A::T& x, uint32_t n) {
    return times_pow<A>(x, 10, 19, n);
}

// The split of a double the generator starts from: |x| = f * 2^e with bit 52
// of f its highest, the estimate k and whether the lower neighbour is closer.
struct Split {
    uint64_t f;
    int32_t e;
    bool lower_closer;
    int32_t k;
};

// Steps from the exact quantities on; none when a number outgrows the form.
template <class A>
std::optional<Digits> generate_in(const Split& in, uint32_t extra) {
    using T = typename A::T;
    const uint64_t f = in.f;
    const int32_t e = in.e;
    int32_t k = in.k;
    T r, s, m_plus;
    if (e >= 0) {
        r = A::from(f);
        if (!A::shl(r, static_cast<uint32_t>(e) + 2)) return std::nullopt;
        s = A::from(4);
        m_plus = A::from(1);
        if (!A::shl(m_plus, static_cast<uint32_t>(e) + 1)) return std::nullopt;
    } else {
        r = A::from(f * 4);
        s = A::from(1);
        if (!A::shl(s, static_cast<uint32_t>(2 - e))) return std::nullopt;
        m_plus = A::from(2);
    }
    // The lower half-gap is half the upper one when the lower neighbour is closer.
    // Without a closer lower neighbour both half-gaps are m+, and m- is not
    // carried along.
    const bool own_minus = in.lower_closer;
    T m_minus = m_plus;
    if (own_minus) {
        m_minus = A::from(1);
        if (e >= 0 && !A::shl(m_minus, static_cast<uint32_t>(e))) return std::nullopt;
    }
    if (extra > 0) {
        if (!times_pow10<A>(r, extra)) return std::nullopt;
        if (!times_pow10<A>(s, extra)) return std::nullopt;
    }
    if (k < 0 && e < 0) {
        // r, m+ and m- times 10^-k share the factor 2^-k with s = 2^(2-e), which
        // is the larger power: leaving it out of all four keeps the ratios and
        // shortens the numbers by a third.
        const uint32_t n = static_cast<uint32_t>(-static_cast<int64_t>(k));
        if (!times_pow<A>(r, 5, 27, n) || !times_pow<A>(m_plus, 5, 27, n) ||
            (own_minus && !times_pow<A>(m_minus, 5, 27, n)))
            return std::nullopt;
        T reduced = A::from(1);
        if (!A::shl(reduced, static_cast<uint32_t>(2 - e) - n)) return std::nullopt;
        if (!times_pow10<A>(reduced, extra)) return std::nullopt;
        s = reduced;
    } else if (k < 0) {
        const uint32_t n = static_cast<uint32_t>(-static_cast<int64_t>(k));
        if (!times_pow10<A>(r, n) || !times_pow10<A>(m_plus, n) || (own_minus && !times_pow10<A>(m_minus, n)))
            return std::nullopt;
    } else {
        if (!times_pow10<A>(s, static_cast<uint32_t>(k))) return std::nullopt;
    }
    T sum;  // r + m+, in storage kept across the rounds
    for (;;) {
        if (!A::sum(sum, r, m_plus)) return std::nullopt;
        if (A::compare(sum, s) < 0) break;
        if (!A::mul(s, 10)) return std::nullopt;
        ++k;
    }
    for (;;) {
        if (!A::sum(sum, r, m_plus) || !A::mul(sum, 10)) return std::nullopt;
        if (A::compare(sum, s) >= 0) break;
        if (!A::mul(r, 10) || !A::mul(m_plus, 10) || (own_minus && !A::mul(m_minus, 10))) return std::nullopt;
        --k;
    }

    Digits out;
    out.digits.reserve(24 + extra);
    out.exponent = k;
    for (;;) {
        if (!A::mul(r, 10) || !A::mul(m_plus, 10) || (own_minus && !A::mul(m_minus, 10))) return std::nullopt;
        const uint8_t d = static_cast<uint8_t>(A::divide(r, s));
        if (!A::sum(sum, r, m_plus)) return std::nullopt;
        const bool low = A::compare(r, own_minus ? m_minus : m_plus) <= 0;
        const bool high = A::compare(sum, s) >= 0;
        if (!low && !high) {
            out.digits.push_back(d);
            continue;
        }
        uint8_t last = d;
        if (high && !low) {
            last = d + 1;
        } else if (low && high) {
            T twice = r;
            if (!A::shl(twice, 1)) return std::nullopt;
            if (A::compare(twice, s) >= 0) last = d + 1;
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

// Steps 1 to 3: the bits of |x|, normalised, and the estimate of k.
Split split_of(double x) {
    x = std::fabs(x);
    if (!std::isfinite(x) || x == 0) fatal("Digits::generate needs a finite nonzero number");
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    const uint32_t biased = static_cast<uint32_t>(bits >> 52) & 0x7FF;
    Split split;
    if (biased > 0) {
        split.f = fraction | (uint64_t{1} << 52);
        split.e = static_cast<int32_t>(biased) - 1075;
        split.lower_closer = fraction == 0 && biased != 1;
    } else {
        split.f = fraction;
        split.e = -1074;
        split.lower_closer = (fraction & (fraction - 1)) == 0;
    }
    // Normalised so that bit 52 is the highest: only subnormal values move,
    // and their lower half-gap follows the lowered exponent.
    while (!(split.f & (uint64_t{1} << 52))) {
        split.f <<= 1;
        --split.e;
    }
    const double estimate = std::ceil(std::log10(x));
    split.k = std::isnan(estimate) ? 0 : saturating_i32(estimate);
    return split;
}

}  // namespace

Digits Digits::generate(double x, uint32_t extra) {
    const Split split = split_of(x);
    if (auto fast = generate_in<Fixed128>(split, extra)) return std::move(*fast);
    if (auto limbs = generate_in<Limbs>(split, extra)) return std::move(*limbs);
    return *generate_in<Big>(split, extra);
}

Digits Digits::generate_whole(double x, uint32_t extra) { return *generate_in<Big>(split_of(x), extra); }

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

void Digits::write_fixed(std::string& out, uint32_t fraction_digits) const {
    auto digit_at = [&](int64_t pos) -> char {
        return pos >= 0 && static_cast<uint64_t>(pos) < digits.size() ? static_cast<char>('0' + digits[pos])
                                                                      : '0';
    };
    if (exponent < 1) {
        out += '0';
    } else {
        for (int64_t i = 0; i < exponent; ++i) out += digit_at(i);
    }
    if (fraction_digits > 0) {
        out += '.';
        for (uint32_t i = 0; i < fraction_digits; ++i) out += digit_at(int64_t{exponent} + i);
    }
}

// ---------------------------------------------------------------------------
// The standard string form

namespace {

// Magnitudes compared as their bit patterns, which order like the numbers.
constexpr uint64_t SIGN_BIT = uint64_t{1} << 63;
constexpr uint64_t SMALLEST_NORMAL_BITS = std::bit_cast<uint64_t>(2.2250738585072014e-308);
constexpr uint64_t INFINITY_BITS = std::bit_cast<uint64_t>(std::numeric_limits<double>::infinity());
constexpr uint64_t POSITIONAL_LOW_BITS = std::bit_cast<uint64_t>(1e-6);
constexpr uint64_t POSITIONAL_HIGH_BITS = std::bit_cast<uint64_t>(1e21);
constexpr uint64_t POW2_1022_BITS = std::bit_cast<uint64_t>(0x1p1022);
constexpr uint64_t POW2_1023_BITS = std::bit_cast<uint64_t>(0x1p1023);

// `m` (positive, below 2^53) with few decimals, written at `p` as to_chars
// in fixed notation writes it, or null when that is not decided here. An
// integer n reads back as m at k places when n / 10^k (a division of two
// exact values, so its result is the double the text reads as) gives m.
// While m * 10^k stays below 2^50 the doubles reading as m span less than a
// quarter of a unit there, so at most one n does, and the product rounded
// (off by at most 2^-4) is that n when there is one. Any n at fewer places,
// times a power of ten, reads back at more, so it is found at k places
// within the bound, less its trailing zeros: the fewest digits, which is
// to_chars' text. Values needing more places are left to to_chars.
char* write_short_decimal(char* p, double m) {
    static constexpr std::array<double, 18> POW10 = {1e0, 1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,
                                                     1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17};
    // The places: floor((49 - e) * log10(2)) for m in [2^e, 2^(e+1)), so
    // m * 10^k < 2^50 (1233 / 4096 is log10(2) a hair over: one step back
    // when that shows). Fewer than the most the bound allows only sends a
    // few more values to to_chars.
    const int e = static_cast<int>(std::bit_cast<uint64_t>(m) >> 52) - 1023;
    if (e > 49) return nullptr;
    size_t k = std::min<size_t>(static_cast<size_t>(((49 - e) * 1233) >> 12), POW10.size() - 1);
    double scaled = m * POW10[k];
    if (!(scaled < 0x1p50)) {
        if (k == 0) return nullptr;
        scaled = m * POW10[--k];
    }
    auto n = static_cast<int64_t>(scaled + 0.5);
    if (static_cast<double>(n) / POW10[k] != m) return nullptr;
    while (k >= 8 && n % 100000000 == 0) {
        n /= 100000000;
        k -= 8;
    }
    for (const auto [places, unit] : {std::pair<size_t, int64_t>{4, 10000}, {2, 100}, {1, 10}})
        if (k >= places && n % unit == 0) {
            n /= unit;
            k -= places;
        }
    char digits[24];
    const size_t len = static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, n).ptr - digits);
    if (k == 0) {
        std::memcpy(p, digits, len);
        return p + len;
    }
    if (len <= k) {
        *p++ = '0';
        *p++ = '.';
        for (size_t i = len; i < k; ++i) *p++ = '0';
        std::memcpy(p, digits, len);
        return p + len;
    }
    std::memcpy(p, digits, len - k);
    p += len - k;
    *p++ = '.';
    std::memcpy(p, digits + (len - k), k);
    return p + k;
}

// `m` (positive, 1e-6 <= m < 1e21) written positionally at `p` (room up to
// `end`); the end.
char* write_positional(char* p, char* end, double m) {
    // Below 2^53 to_chars in fixed notation writes the shortest digits laid
    // out as wanted (a whole number there has no shorter digits than its
    // own). Above, it writes every digit of a whole number, not the
    // shortest: those are laid out from the exponent form.
    if (m < 0x1p53) {
        if (char* q = write_short_decimal(p, m)) return q;
        return std::to_chars(p, end, m, std::chars_format::fixed).ptr;
    }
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
        return p + n;
    }
    const size_t whole = static_cast<size_t>(exp) + 1;
    for (size_t i = 0; i < whole; ++i) *p++ = i < n ? digits[i] : '0';
    if (n > whole) {
        *p++ = '.';
        std::memcpy(p, digits + whole, n - whole);
        p += n - whole;
    }
    return p;
}

// Every form but the exponent form of normal numbers, kept out of the common
// path so that it stays short.
[[gnu::noinline]] void write_other_number_text(char* const begin, uint8_t& len, double x) {
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    const uint64_t mag = bits & ~SIGN_BIT;
    auto put = [&](std::string_view s) {
        std::memcpy(begin, s.data(), s.size());
        len = static_cast<uint8_t>(s.size());
    };
    char* p = begin;
    *p = '-';
    p += bits >> 63;
    if (mag > INFINITY_BITS) {
        put("NaN");
    } else if (mag == INFINITY_BITS) {
        put(bits >> 63 ? "-Infinity" : "Infinity");
    } else if (mag == 0) {
        put("0");
    } else if (mag < SMALLEST_NORMAL_BITS) {
        std::string s;
        const Digits d = Digits::generate(std::bit_cast<double>(mag), 0);
        d.write_exponential(s, d.digits.size());
        std::memcpy(p, s.data(), s.size());
        len = static_cast<uint8_t>(p - begin + static_cast<std::ptrdiff_t>(s.size()));
    } else if (mag == POW2_1022_BITS || mag == POW2_1023_BITS) {
        std::memcpy(p, "1e+308", 6);
        len = static_cast<uint8_t>(p - begin + 6);
    } else {
        len = static_cast<uint8_t>(
            write_positional(p, begin + NumberText::CAPACITY, std::bit_cast<double>(mag)) - begin);
    }
}

}  // namespace

NumberText number_to_text(double x) {
    // Every path returns `t` itself, so that it is built in the caller's
    // object (a copy would read the bytes just written as wider words).
    NumberText t;
    char* const begin = t.buf_.data();
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    const uint64_t mag = bits & ~SIGN_BIT;
    // Most doubles are normal numbers outside the positional range, written
    // in exponent form; every other case is taken apart.
    const bool normal = mag - SMALLEST_NORMAL_BITS < INFINITY_BITS - SMALLEST_NORMAL_BITS;
    const bool positional = mag - POSITIONAL_LOW_BITS < POSITIONAL_HIGH_BITS - POSITIONAL_LOW_BITS;
    if (!normal || positional || mag == POW2_1022_BITS || mag == POW2_1023_BITS) [[unlikely]] {
        write_other_number_text(begin, t.len_, x);
        return t;
    }
    char* p = begin;
    *p = '-';
    p += bits >> 63;
    // The shortest digits as "d.ddde-07" / "d.ddde+21": the mantissa stays
    // (cut after 16 characters for positive exponents), the exponent loses
    // its leading zero. Exponents here are -308 to -7 and 21 to 308, so only
    // "e-07" to "e-09" have one.
    char* last = std::to_chars(p, begin + NumberText::CAPACITY, std::bit_cast<double>(mag),
                               std::chars_format::scientific)
                     .ptr;
    char* const e_pos = last[-5] == 'e' ? last - 5 : last - 4;
    if (e_pos[2] == '0') {
        e_pos[2] = e_pos[3];
        --last;
    }
    if (e_pos[1] == '+' && e_pos - p > 16) {
        // "e+ddd" moved left as one 8-byte word: the buffer has room for it
        // on both sides (the text takes at most 25 of its 32 bytes).
        char word[8];
        std::memcpy(word, e_pos, sizeof word);
        std::memcpy(p + 16, word, sizeof word);
        last = p + 16 + (last - e_pos);
    }
    t.len_ = static_cast<uint8_t>(last - begin);
    return t;
}

// ---------------------------------------------------------------------------
// toExponential, toFixed and toPrecision

namespace {

// Cuts `d` to `n` digits; when the first digit removed is 5 or more the rest
// rounds up with carry. Gives whether the carry raised the exponent.
bool round_to(Digits& d, size_t n) {
    if (d.digits.size() <= n) return false;
    const bool up = d.digits[n] >= 5;
    d.digits.resize(n);
    if (!up) return false;
    const int32_t before = d.exponent;
    d.increment();
    return d.exponent != before;
}

// ---------------------------------------------------------------------------
// The three forms without the generator
//
// With `extra` places the generator returns the shortest decimal in an
// interval around |x| narrowed by 10^extra: [x - a, x + b], b half the gap to
// the upper neighbour over 10^extra, a the same towards the lower one. Let u be
// the unit of the last digit a form reads (the digit it rounds by, or the last
// one it keeps when it cuts). When the interval holds no multiple of u, it
// holds none of any coarser unit either, so the generator runs past that digit
// and returns a number strictly between the two multiples of u around x: its
// digits down to u are those of floor(x / u). When x is itself a multiple of u
// and the interval is narrower than u, the generator returns x's own digits,
// which again are floor(x / u). Both are decided here on exact integers; every
// other case (a remainder too near either multiple, quantities past 128 bits,
// subnormal numbers) is left to the generator.

using u128 = unsigned __int128;

// Room for every text written here: at most a sign, 31 digits and a point, or
// "0." and 51 places before 22 digits.
constexpr size_t FAST_TEXT_CAPACITY = 128;

constexpr std::array<u128, 33> POW5 = [] {
    std::array<u128, 33> t{};
    u128 v = 1;
    for (auto& p : t) {
        p = v;
        v *= 5;
    }
    return t;
}();

constexpr std::array<u128, 23> POW10 = [] {
    std::array<u128, 23> t{};
    u128 v = 1;
    for (auto& p : t) {
        p = v;
        v *= 10;
    }
    return t;
}();

uint32_t bit_length(u128 v) {
    const auto hi = static_cast<uint64_t>(v >> 64);
    if (hi != 0) return 128 - static_cast<uint32_t>(__builtin_clzll(hi));
    const auto lo = static_cast<uint64_t>(v);
    return lo == 0 ? 0 : 64 - static_cast<uint32_t>(__builtin_clzll(lo));
}

// |x| = f * 2^e with bit 52 of f its highest; normal numbers only.
struct NormalSplit {
    uint64_t f;
    int32_t e;
    bool lower_closer;
};

bool split_normal(double m, NormalSplit& out) {
    const uint64_t bits = std::bit_cast<uint64_t>(m);
    const uint32_t biased = static_cast<uint32_t>(bits >> 52) & 0x7FF;
    if (biased == 0 || biased == 0x7FF) return false;
    const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    out.f = fraction | (uint64_t{1} << 52);
    out.e = static_cast<int32_t>(biased) - 1075;
    out.lower_closer = fraction == 0 && biased != 1;
    return true;
}

// f * 2^e / 10^q = whole + rem / den exactly (rem < den); false when a
// quantity would not fit in 128 bits.
struct Quotient {
    u128 whole, rem, den;
};

bool divide_by_pow10(uint64_t f, int32_t e, int32_t q, Quotient& out) {
    if (q <= 0) {
        const int32_t fives = -q;
        if (fives >= static_cast<int32_t>(POW5.size())) return false;
        const u128 num = f * POW5[static_cast<size_t>(fives)];  // f < 2^53, 5^32 < 2^75
        const int32_t twos = e + fives;
        if (twos >= 0) {
            if (bit_length(num) + static_cast<uint32_t>(twos) > 128) return false;
            out = {num << twos, 0, 1};
        } else {
            if (twos <= -128) return false;
            const u128 den = u128{1} << -twos;
            out = {num >> -twos, num & (den - 1), den};
        }
        return true;
    }
    if (q > 27) return false;
    const auto p5 = static_cast<uint64_t>(POW5[static_cast<size_t>(q)]);
    const int32_t twos = e - q;
    if (twos >= 0) {
        if (twos > 74) return false;
        const u128 num = u128{f} << twos;
        const u128 whole = num / p5;
        out = {whole, num - whole * p5, p5};
    } else {
        if (-twos > 64) return false;  // 5^27 < 2^63: the denominator stays below 2^127
        const u128 den = u128{p5} << -twos;
        out = {f / den, f % den, den};
    }
    return true;
}

// v * 2^shift > 10, for the small shifts of the fixed form's margins.
bool times_pow2_above_ten(u128 v, uint32_t shift) {
    return v > 10 || (static_cast<uint64_t>(v) << shift) > 10;
}

// The decimal digits of v at p; the end.
char* put_decimal(char* p, u128 v) {
    if (static_cast<uint64_t>(v >> 64) == 0) return std::to_chars(p, p + 20, static_cast<uint64_t>(v)).ptr;
    constexpr uint64_t TEN19 = 10000000000000000000u;
    const u128 hi = v / TEN19;
    const auto lo = static_cast<uint64_t>(v - hi * TEN19);
    p = put_decimal(p, hi);
    char low[20];
    const size_t n = static_cast<size_t>(std::to_chars(low, low + sizeof low, lo).ptr - low);
    std::memset(p, '0', 19 - n);
    std::memcpy(p + 19 - n, low, n);
    return p + 19;
}

// v / 10^places with `places` digits after the point ("0" before it below 1).
char* put_with_places(char* p, u128 v, uint32_t places) {
    char ds[40];
    const auto n = static_cast<size_t>(put_decimal(ds, v) - ds);
    if (places == 0) {
        std::memcpy(p, ds, n);
        return p + n;
    }
    if (n > places) {
        const size_t whole = n - places;
        std::memcpy(p, ds, whole);
        p += whole;
        *p++ = '.';
        std::memcpy(p, ds + whole, places);
        return p + places;
    }
    *p++ = '0';
    *p++ = '.';
    std::memset(p, '0', places - n);
    p += places - n;
    std::memcpy(p, ds, n);
    return p + n;
}

// v's `count` digits as "d.ddd" (no point for one digit).
char* put_mantissa(char* p, u128 v, size_t count) {
    char ds[40];
    put_decimal(ds, v);
    *p++ = ds[0];
    if (count > 1) {
        *p++ = '.';
        std::memcpy(p, ds + 1, count - 1);
        p += count - 1;
    }
    return p;
}

char* put_exponent(char* p, int32_t e) {
    if (e == 0) return p;
    *p++ = 'e';
    if (e > 0) *p++ = '+';
    return std::to_chars(p, p + 12, e).ptr;
}

// toFixed: the last digit kept is at 10^-places, the one rounded by at
// 10^-(places + 1). Gives the end, or nullptr.
char* fixed_fast(char* p, const NormalSplit& s, uint32_t places, uint8_t swf_version) {
    Quotient qt;
    if (!divide_by_pow10(s.f, s.e, -static_cast<int32_t>(places) - 1, qt)) return nullptr;
    if (qt.rem == 0) {
        // b over the unit is 5 * 2^e.
        if (s.e > -3) return nullptr;
    } else {
        // a and b over the unit are 10 * 2^(e-2) (or 2^(e-1)) and 10 * 2^(e-1),
        // and the denominator is 2^-(e + places + 1).
        if (!times_pow2_above_ten(qt.rem, places + (s.lower_closer ? 3 : 2)) ||
            !times_pow2_above_ten(qt.den - qt.rem, places + 2))
            return nullptr;
    }
    const u128 ranks = qt.whole;  // floor(x * 10^(places + 1))
    if (ranks < 10) {
        // Below the last place asked for; the generator's first digit is the
        // rounding one when there is one.
        if (swf_version >= 15) {
            *p++ = '0';
            if (places > 0) {
                *p++ = '.';
                std::memset(p, '0', places);
                p += places;
            }
            return p;
        }
        if (ranks == 0) return nullptr;
        const char c = ranks >= 5 ? '1' : '0';
        if (places == 0) {
            *p++ = c;
            *p++ = '.';
        } else {
            *p++ = '0';
            *p++ = '.';
            std::memset(p, '0', places - 1);
            p += places - 1;
            *p++ = c;
        }
        return p;
    }
    const u128 kept = ranks / 10;
    const bool up = ranks - kept * 10 >= 5;
    return put_with_places(p, kept + up, places);
}

// Whether the remainder's distances to both multiples of the unit exceed a
// and b over the unit, 2^(e-2) (or 2^(e-1)) and 2^(e-1) times 10^(1-k), for
// remainders near either end (short decimals written to their own length).
// In doubles, each quantity within a few parts in 2^53, held to a margin of
// 2^-45.
[[gnu::noinline]] bool clear_of_both_ends(const Quotient& qt, const NormalSplit& s, int32_t k) {
    const double b = std::ldexp(1.0, s.e - 1) / std::pow(10.0, k - 1) * (1 + 0x1p-45);
    const double a = s.lower_closer ? b / 2 : b;
    const auto den = static_cast<double>(qt.den);
    return static_cast<double>(qt.rem) / den > a && static_cast<double>(qt.den - qt.rem) / den > b;
}

// The first `count` digits of x, truncated, and its exponent k (10^(k-1) <= x
// < 10^k), when the generator with count - 1 extra places begins with them.
bool leading_digits(const NormalSplit& s, uint32_t count, u128& digits, int32_t& k) {
    // 10^(k-1) <= 2^(e+52) <= x < 2^(e+53) < 10^(k+1).
    k = ((s.e + 52) * 78913 >> 18) + 1;
    Quotient qt;
    if (!divide_by_pow10(s.f, s.e, k - static_cast<int32_t>(count), qt)) return false;
    if (qt.whole >= POW10[count]) {
        ++k;
        if (!divide_by_pow10(s.f, s.e, k - static_cast<int32_t>(count), qt)) return false;
    }
    if (qt.whole < POW10[count - 1] || qt.whole >= POW10[count]) return false;
    if (qt.rem != 0) {
        // a and b over the unit are at most 2^(e-1) * 10^(1-k) < 10 * 2^-53,
        // below 2^-49: a remainder past den / 2^49 from both ends keeps every
        // multiple of the unit out of the interval.
        const u128 margin = qt.den >> 49;
        if ((qt.rem <= margin || qt.den - qt.rem <= margin) && !clear_of_both_ends(qt, s, k)) return false;
    }
    digits = qt.whole;
    return true;
}

// toExponential and toPrecision. Gives the end, or nullptr.
char* exponential_fast(char* p, const NormalSplit& s, uint32_t places) {
    u128 digits;
    int32_t k;
    if (!leading_digits(s, places + 1, digits, k)) return nullptr;
    p = put_mantissa(p, digits, places + 1);
    return put_exponent(p, k - 1);
}

char* precision_fast(char* p, const NormalSplit& s, uint32_t precision) {
    u128 digits;
    int32_t k;
    if (!leading_digits(s, precision + 1, digits, k)) return nullptr;
    const u128 kept = digits / 10;
    const u128 rounded = kept + (digits - kept * 10 >= 5);
    const bool raised = rounded == POW10[precision];
    if (int64_t{precision} < k) {
        if (raised && precision >= 2) {
            *p++ = '0';
            *p++ = '.';
            return put_exponent(p, static_cast<int32_t>(precision) + k - 2);
        }
        if (raised) {
            *p++ = '1';
            return put_exponent(p, k);
        }
        p = put_mantissa(p, rounded, precision);
        return put_exponent(p, k - 1);
    }
    return put_with_places(p, rounded, static_cast<uint32_t>(int64_t{precision} - k));
}

// The text of the three forms when it follows from x's own digits; its length
// in `out` (FAST_TEXT_CAPACITY bytes), or 0 when the generator must decide.
size_t format_number_fast(char* out, double x, uint32_t digits, NumberForm form, uint8_t swf_version) {
    const double m = std::fabs(x);
    NormalSplit s;
    if (!split_normal(m, s) || m == 0x1p1022 || m == 0x1p1023) return 0;
    char* p = out;
    if (x < 0) *p++ = '-';
    switch (form) {
        case NumberForm::Fixed: p = fixed_fast(p, s, digits, swf_version); break;
        case NumberForm::Exponential: p = exponential_fast(p, s, digits); break;
        case NumberForm::Precision: p = precision_fast(p, s, digits); break;
    }
    return p == nullptr ? 0 : static_cast<size_t>(p - out);
}

}  // namespace

std::optional<std::string> format_number(double x, uint32_t digits, NumberForm form, uint8_t swf_version) {
    const uint32_t low = form == NumberForm::Precision ? 1 : 0;
    const uint32_t high = form == NumberForm::Precision ? 21 : 20;
    if (digits < low || digits > high) return std::nullopt;
    char buf[FAST_TEXT_CAPACITY];
    if (const size_t n = format_number_fast(buf, x, digits, form, swf_version)) return std::string(buf, n);
    return format_number_by_digits(x, digits, form, swf_version);
}

std::optional<std::string> format_number_by_digits(double x, uint32_t digits, NumberForm form,
                                                   uint8_t swf_version) {
    const uint32_t low = form == NumberForm::Precision ? 1 : 0;
    const uint32_t high = form == NumberForm::Precision ? 21 : 20;
    if (digits < low || digits > high) return std::nullopt;
    if (!std::isfinite(x)) return std::string(number_to_text(x).view());

    std::string out;
    const bool zero = x == 0;
    const bool special = std::fabs(x) == 0x1p1022 || std::fabs(x) == 0x1p1023;
    if (!zero && x < 0) out += '-';
    switch (form) {
        case NumberForm::Fixed: {
            if (zero) {
                out += '0';
                if (digits > 0) {
                    out += '.';
                    out.append(digits, '0');
                } else if (swf_version <= 14) {
                    out += '.';
                }
                return out;
            }
            if (special) {
                out.append(307, '0');
                if (digits > 0) {
                    out += '.';
                    out.append(digits, '0');
                }
                return out;
            }
            Digits d = Digits::generate(x, digits);
            const int64_t kept = int64_t{digits} + d.exponent;
            if (kept < 1) {
                // The value lies below the last place asked for.
                if (swf_version >= 15) {
                    out += '0';
                    if (digits > 0) {
                        out += '.';
                        out.append(digits, '0');
                    }
                    return out;
                }
                const char c = !d.digits.empty() && d.digits[0] >= 5 ? '1' : '0';
                if (digits == 0) {
                    out += c;
                    out += '.';
                } else {
                    out += "0.";
                    out.append(digits - 1, '0');
                    out += c;
                }
                return out;
            }
            round_to(d, static_cast<size_t>(kept));
            d.write_fixed(out, digits);
            return out;
        }
        case NumberForm::Exponential: {
            if (zero) return digits > 0 ? "0." + std::string(digits, '0') + "e-16" : std::string("1e-15");
            if (special) {
                if (digits == 0) {
                    out += "1e+308";
                } else {
                    out += "0.";
                    write_exponent(out, static_cast<int32_t>(digits) + 307);
                }
                return out;
            }
            Digits d = Digits::generate(x, digits);
            if (d.digits.size() > digits + 1) d.digits.resize(digits + 1);
            d.write_exponential(out, digits + 1);
            return out;
        }
        case NumberForm::Precision: {
            if (zero) return "0." + std::string(digits, '0');
            if (special) {
                if (digits == 1) {
                    out += "1e+308";
                } else {
                    out += "0.";
                    write_exponent(out, static_cast<int32_t>(digits) + 306);
                }
                return out;
            }
            Digits d = Digits::generate(x, digits);
            const int32_t k = d.exponent;
            const bool raised = round_to(d, digits);
            if (int64_t{digits} < k) {
                if (digits >= 2 && raised) {
                    out += "0.";
                    write_exponent(out, static_cast<int32_t>(digits) + k - 2);
                } else {
                    d.write_exponential(out, digits);
                }
            } else {
                d.write_fixed(out, static_cast<uint32_t>(std::max<int64_t>(int64_t{digits} - k, 0)));
            }
            return out;
        }
    }
    return out;
}

}  // namespace vindle::avm2
