#pragma once
// `Whole`: unsigned whole numbers of any size, the exact arithmetic behind the
// decimal digits of numbers (digit generation) and the reading of long decimal
// texts. Little-endian 32-bit limbs, never with a high zero limb.

#include <cstdint>
#include <vector>

namespace vindle::avm2 {

class Whole {
public:
    Whole() = default;
    explicit Whole(uint64_t v);

    bool is_zero() const { return limbs_.empty(); }
    // Bits up to and including the highest set one (0 for zero).
    uint32_t bit_length() const;

    // this = this * factor + addend.
    void mul_add(uint64_t factor, uint32_t addend = 0);
    // Multiplies in place by 10^n, in steps of at most 10^19.
    void times_pow10(uint32_t n);
    // Multiplies in place by 5^n, in steps of at most 5^27.
    void times_pow5(uint32_t n);
    void shl(uint32_t bits);
    // this -= other; `other` must not be larger.
    void sub(const Whole& other);
    // The sum, made by copying the larger operand and adding the smaller into it.
    static Whole plus(const Whole& a, const Whole& b);
    // this = a + b, reusing this one's storage.
    void assign_sum(const Whole& a, const Whole& b);
    // The quotient q = floor(this / d) for a quotient below 2^32, leaving the
    // remainder in this.
    uint32_t divide_small_quotient(const Whole& d);
    // -1, 0 or 1.
    static int compare(const Whole& a, const Whole& b);

    // The highest 64 bits, with the lowest of them set when any bit below them
    // is set, and the count of bits below them: the value is close to
    // top * 2^shift, and converting `top` to a double rounds it correctly.
    uint64_t top64_sticky(int32_t& shift) const;

private:
    void trim();
    // this -= d * q; d * q must not be larger.
    void sub_mul(const Whole& d, uint32_t q);
    std::vector<uint32_t> limbs_;
};

}  // namespace vindle::avm2
