#include "core/rng.hpp"

#include <chrono>

namespace vindle {

// A 32-bit xorshift generator (shifts 13, 17, 5); the number is the state's top 31
// bits. The state is never zero once seeded.
uint32_t AvmRng::generate_random_number() {
    if (state_ == 0) {
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
        state_ = static_cast<uint32_t>(us) ^ static_cast<uint32_t>(static_cast<uint64_t>(us) >> 32);
        if (state_ == 0) state_ = 1;
    }
    uint32_t x = state_;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state_ = x;
    return x >> 1;
}

}  // namespace vindle
