#pragma once
// The H.263 Annex J deblocking filter as a post-filter on one plane.

#include <cstdint>
#include <span>
#include <vector>

namespace vindle::h263_deblock {

// STRENGTH for a picture quantizer (0 gives 0: no change).
uint8_t strength_for_quantizer(uint8_t quantizer);

// A copy of the plane (rows of `width` samples) with block edges at multiples of
// 8 smoothed. `width` must not be 0.
std::vector<uint8_t> deblock(std::span<const uint8_t> plane, size_t width, uint8_t strength);
// As deblock, appending the result to `out`.
void deblock_into(std::span<const uint8_t> plane, size_t width, uint8_t strength, std::vector<uint8_t>& out);

}  // namespace vindle::h263_deblock
