/*
 * Does exact arithmetic on a vector of 32-bit limbs by carrying or borrowing from the lowest limb
 * up. `compare` and `bit_length` trust the limb count and the top limb, so results that may shrink
 * are trimmed. Scaling by powers splits into `mul_add` steps. Division ties the rest together:
 * `top64_sticky` of both numbers gives an estimate, `sub_mul` takes off that many divisors, and
 * `compare` and `sub` finish the remainder.
 */
#include "core/avm2/whole.hpp"

#include <algorithm>
#include <cmath>

#include "base/fatal.hpp"

namespace vindle::avm2 {

namespace {

// Squares `b` once per bit of `n`: 19 is 16 + 2 + 1, so r = 10 * 10^2 * 10^16. 10^19 is the
// largest power that fits; the last squaring may wrap, but its result is not used.
constexpr uint64_t pow10_u64(uint32_t n) {
    uint64_t r = 1;
    uint64_t b = 10;
    while (n) {
        if (n & 1) r *= b;
        b *= b;
        n >>= 1;
    }
    return r;
}

// 5^27 still fits in 64 bits, 5^28 does not.
constexpr uint64_t pow5_u64(uint32_t n) {
    uint64_t r = 1;
    while (n--) r *= 5;
    return r;
}

}  // namespace

Whole::Whole(uint64_t v) {
    while (v) {
        limbs_.push_back(static_cast<uint32_t>(v));
        v >>= 32;
    }
}

uint32_t Whole::bit_length() const {
    if (limbs_.empty()) return 0;
    // `__builtin_clz` is undefined for 0, hence the need for a nonzero top limb. Limbs {0, 1} give
    // 32 + (32 - 31) = 33.
    return static_cast<uint32_t>((limbs_.size() - 1) * 32 + (32 - __builtin_clz(limbs_.back())));
}

void Whole::trim() {
    while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
}

void Whole::mul_add(uint64_t factor, uint32_t addend) {
    if (factor <= 0xFFFFFFFFu) {
        // 32 x 32 bits per limb fit in 64.
        uint64_t carry = addend;
        for (uint32_t& limb : limbs_) {
            const uint64_t p = uint64_t{limb} * factor + carry;
            limb = static_cast<uint32_t>(p);
            carry = p >> 32;
        }
        // Zero has no limbs, so here the addend alone becomes the number.
        if (carry) limbs_.push_back(static_cast<uint32_t>(carry));
        return;
    }
    // 64 x 32 bits per limb, through 128-bit products.
    unsigned __int128 carry = addend;
    for (uint32_t& limb : limbs_) {
        const unsigned __int128 p = static_cast<unsigned __int128>(limb) * factor + carry;
        limb = static_cast<uint32_t>(p);
        carry = p >> 32;
    }
    // The carry can be up to 64 bits wide, so it may add two limbs.
    while (carry) {
        limbs_.push_back(static_cast<uint32_t>(carry));
        carry >>= 32;
    }
    trim();
}

void Whole::times_pow10(uint32_t n) {
    while (n > 0) {
        const uint32_t step = std::min<uint32_t>(n, 19);
        mul_add(pow10_u64(step));
        n -= step;
    }
}

void Whole::times_pow5(uint32_t n) {
    while (n > 0) {
        const uint32_t step = std::min<uint32_t>(n, 27);
        mul_add(pow5_u64(step));
        n -= step;
    }
}

void Whole::shl(uint32_t bits) {
    // Zero must return early: the insert below would give it high zero limbs.
    if (limbs_.empty() || bits == 0) return;
    const uint32_t words = bits / 32, rest = bits % 32;
    // With `rest` at 0, the shift by 32 - `rest` would be undefined for a 32-bit limb.
    if (rest) {
        uint32_t carry = 0;
        for (uint32_t& limb : limbs_) {
            const uint32_t next = limb >> (32 - rest);
            limb = (limb << rest) | carry;
            carry = next;
        }
        if (carry) limbs_.push_back(carry);
    }
    limbs_.insert(limbs_.begin(), words, 0u);
}

void Whole::sub(const Whole& other) {
    // This check also ensures that `other` has no more limbs than this and that no borrow is left
    // at the end.
    if (compare(*this, other) < 0) fatal("Whole::sub: the subtrahend is larger");
    int64_t borrow = 0;
    for (size_t i = 0; i < limbs_.size(); ++i) {
        int64_t d =
            static_cast<int64_t>(limbs_[i]) - borrow - (i < other.limbs_.size() ? other.limbs_[i] : 0);
        borrow = d < 0;
        if (d < 0) d += int64_t{1} << 32;
        limbs_[i] = static_cast<uint32_t>(d);
    }
    trim();
}

Whole Whole::plus(const Whole& a, const Whole& b) {
    const Whole& big = a.limbs_.size() >= b.limbs_.size() ? a : b;
    const Whole& small = &big == &a ? b : a;
    Whole out = big;
    uint64_t carry = 0;
    for (size_t i = 0; i < out.limbs_.size(); ++i) {
        const uint64_t s = uint64_t{out.limbs_[i]} + (i < small.limbs_.size() ? small.limbs_[i] : 0) + carry;
        out.limbs_[i] = static_cast<uint32_t>(s);
        carry = s >> 32;
        // Past the smaller operand and without a carry, the copied limbs are already right.
        if (!carry && i >= small.limbs_.size()) break;
    }
    if (carry) out.limbs_.push_back(static_cast<uint32_t>(carry));
    return out;
}

// `a` or `b` may be this object: resizing only pads the shorter one with zeros, and each limb is
// read before it is overwritten.
void Whole::assign_sum(const Whole& a, const Whole& b) {
    const Whole& big = a.limbs_.size() >= b.limbs_.size() ? a : b;
    const Whole& small = &big == &a ? b : a;
    limbs_.resize(big.limbs_.size());
    uint64_t carry = 0;
    for (size_t i = 0; i < big.limbs_.size(); ++i) {
        const uint64_t s = uint64_t{big.limbs_[i]} + (i < small.limbs_.size() ? small.limbs_[i] : 0) + carry;
        limbs_[i] = static_cast<uint32_t>(s);
        carry = s >> 32;
    }
    if (carry) limbs_.push_back(static_cast<uint32_t>(carry));
}

void Whole::sub_mul(const Whole& d, uint32_t q) {
    uint64_t mul_carry = 0;
    int64_t borrow = 0;
    for (size_t i = 0; i < limbs_.size(); ++i) {
        uint64_t p = mul_carry;
        if (i < d.limbs_.size()) p += uint64_t{d.limbs_[i]} * q;
        mul_carry = p >> 32;
        int64_t v = static_cast<int64_t>(limbs_[i]) - static_cast<int64_t>(p & 0xFFFFFFFFu) - borrow;
        borrow = v < 0;
        if (v < 0) v += int64_t{1} << 32;
        limbs_[i] = static_cast<uint32_t>(v);
    }
    // Known only once the limbs have been overwritten, unlike the check in `sub`.
    if (mul_carry || borrow) fatal("Whole::sub_mul: the product is larger");
    trim();
}

// `d` must not be zero, since the loop ends only because each `sub` shrinks this. For 100 / 7 the
// ratio 14.28 gives 14, lowered to 13; `sub_mul` leaves 9, and one more `sub` leaves 2 with q =
// 14.
uint32_t Whole::divide_small_quotient(const Whole& d) {
    if (compare(*this, d) < 0) return 0;
    // An estimate from the top bits of both, lowered by one so that it never
    // exceeds the quotient, then corrected upwards.
    int32_t shift_n = 0, shift_d = 0;
    const double n = static_cast<double>(top64_sticky(shift_n));
    const double m = static_cast<double>(d.top64_sticky(shift_d));
    const double ratio = std::ldexp(n / m, shift_n - shift_d);
    // Rounding can lift a ratio just below 2^32 up to it, where the cast would be undefined.
    uint32_t q = ratio >= 4294967296.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(ratio);
    if (q > 0) --q;
    if (q > 0) sub_mul(d, q);
    while (compare(*this, d) >= 0) {
        sub(d);
        ++q;
    }
    return q;
}

int Whole::compare(const Whole& a, const Whole& b) {
    // Without high zero limbs, the longer number is the larger.
    if (a.limbs_.size() != b.limbs_.size()) return a.limbs_.size() < b.limbs_.size() ? -1 : 1;
    for (size_t i = a.limbs_.size(); i-- > 0;) {
        if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
    }
    return 0;
}

uint64_t Whole::top64_sticky(int32_t& shift) const {
    const uint32_t bits = bit_length();
    if (bits <= 64) {
        shift = 0;
        uint64_t v = 0;
        for (size_t i = limbs_.size(); i-- > 0;) v = (v << 32) | limbs_[i];
        return v;
    }
    const uint32_t below = bits - 64;
    shift = static_cast<int32_t>(below);
    // Bits [below, below + 64) gathered limb by limb.
    uint64_t top = 0;
    // With 70 bits, `below` is 6: the first pass joins limbs 0 and 1 for bits 6 to 37, the second
    // limbs 1 and 2 for bits 38 to 69.
    for (uint32_t k = 0; k < 64; k += 32) {
        const uint32_t bit = below + k;
        const uint32_t w = bit / 32, off = bit % 32;
        uint64_t chunk = limbs_[w] >> off;
        if (off && w + 1 < limbs_.size()) chunk |= uint64_t{limbs_[w + 1]} << (32 - off);
        top |= (chunk & 0xFFFFFFFFu) << k;
    }
    bool sticky = false;
    const uint32_t full = below / 32;
    for (uint32_t i = 0; i < full && !sticky; ++i) sticky = limbs_[i] != 0;
    // Tests the dropped low bits of the limb that the window starts inside. Without the sticky
    // bit, a value just above halfway between two doubles would look like a tie and could round
    // down.
    if (!sticky && below % 32) sticky = (limbs_[full] & ((1u << (below % 32)) - 1)) != 0;
    return sticky ? top | 1 : top;
}

}  // namespace vindle::avm2
