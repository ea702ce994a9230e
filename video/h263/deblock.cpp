#include "video/h263/deblock.hpp"

#include <algorithm>
#include <cstdlib>

#include "base/fatal.hpp"

namespace vindle::h263_deblock {

namespace {

constexpr uint8_t STRENGTH[32] = {0, 1, 1, 2, 2, 3, 3, 4,  4,  4,  5,  5,  6,  6,  7,  7,
                                  7, 8, 8, 8, 9, 9, 9, 10, 10, 10, 11, 11, 11, 12, 12, 12};

inline void filter(uint8_t& a, uint8_t& b, uint8_t& c, uint8_t& d, int32_t strength) {
    const int32_t A = a, B = b, C = c, D = d;
    const int32_t delta = (A - 4 * B + 4 * C - D) / 8;
    const int32_t mag = std::abs(delta);
    const int32_t m1 = std::max(0, mag - std::max(0, 2 * (mag - strength)));
    // No early exit when m1 is 0 (then d1 = 0 leaves B and C alone and clamps
    // d2 to 0), so that loops over a row of columns vectorise.
    const int32_t d1 = delta < 0 ? -m1 : m1;
    b = static_cast<uint8_t>(std::clamp(B + d1, 0, 255));
    c = static_cast<uint8_t>(std::clamp(C - d1, 0, 255));
    const int32_t lim = std::abs(d1 / 2);
    const int32_t d2 = std::clamp((A - D) / 4, -lim, lim);
    a = static_cast<uint8_t>(A - d2);
    d = static_cast<uint8_t>(D + d2);
}

// One horizontal edge: every column of four rows. Built with the loop
// vectoriser on, which the Release flags leave to cheap cases only.
[[gnu::optimize("tree-vectorize")]] void filter_rows(uint8_t* __restrict ra, uint8_t* __restrict rb,
                                                     uint8_t* __restrict rc, uint8_t* __restrict rd,
                                                     size_t width, int32_t strength) {
    for (size_t x = 0; x < width; ++x) filter(ra[x], rb[x], rc[x], rd[x], strength);
}

}  // namespace

uint8_t strength_for_quantizer(uint8_t quantizer) { return STRENGTH[quantizer & 31]; }

void deblock_into(std::span<const uint8_t> plane, size_t width, uint8_t strength, std::vector<uint8_t>& out) {
    if (width == 0) fatal("deblock: plane width 0");
    const size_t start = out.size();
    out.insert(out.end(), plane.begin(), plane.end());
    if (strength == 0) return;
    uint8_t* p = out.data() + start;
    const size_t height = plane.size() / width;
    // Horizontal edges, top down; each column independently.
    for (size_t y = 8; y + 1 < height; y += 8) {
        uint8_t* ra = p + (y - 2) * width;
        uint8_t* rb = p + (y - 1) * width;
        uint8_t* rc = p + y * width;
        uint8_t* rd = p + (y + 1) * width;
        filter_rows(ra, rb, rc, rd, width, strength);
    }
    // Vertical edges within whole bands of 8 rows.
    if (width < 10) return;
    const size_t rows = (height / 8) * 8;
    for (size_t y = 0; y < rows; ++y) {
        uint8_t* row = p + y * width;
        for (size_t x = 8; x + 2 <= width; x += 8)
            filter(row[x - 2], row[x - 1], row[x], row[x + 1], strength);
    }
}

std::vector<uint8_t> deblock(std::span<const uint8_t> plane, size_t width, uint8_t strength) {
    std::vector<uint8_t> out;
    out.reserve(plane.size());
    deblock_into(plane, width, strength, out);
    return out;
}

}  // namespace vindle::h263_deblock
