#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vindle {

// Equal bytes, eight at a time: for short texts compared often, where a call
// to memcmp costs more than the comparison itself.
inline bool same_bytes(const char* a, const char* b, size_t n) {
    for (; n >= 8; a += 8, b += 8, n -= 8) {
        uint64_t x, y;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        if (x != y) return false;
    }
    for (; n > 0; ++a, ++b, --n)
        if (*a != *b) return false;
    return true;
}

}  // namespace vindle
