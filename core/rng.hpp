#pragma once
// The player's script random generator (Math.random, the RandomNumber action).

#include <cstdint>

namespace vindle {

class AvmRng {
public:
    AvmRng() = default;
    explicit AvmRng(uint32_t state) : state_(state) {}

    // The next number, 0 to 2^31 - 1. A zero state is first seeded from the
    // monotonic clock in microseconds.
    uint32_t generate_random_number();

    uint32_t state() const { return state_; }

private:
    uint32_t state_ = 0;
};

}  // namespace vindle
