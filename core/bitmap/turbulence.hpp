#pragma once
// Perlin noise for bitmap data: the SVG feTurbulence generator (a seeded lattice
// of unit gradients, fractal sum or turbulence of octaves, optional tile
// stitching), with an offset per octave.

#include <array>
#include <cstdint>
#include <span>
#include <utility>

#include "core/bitmap/bitmap_data.hpp"

namespace vindle::bitmap {

class Turbulence {
public:
    explicit Turbulence(int64_t seed);

    // The noise of `channel` (0 to 3) at `point`; 0 with no octaves.
    double turbulence(uint32_t channel, std::pair<double, double> point, bool fractal_sum, bool stitch,
                      std::span<const std::pair<double, double>> offsets, uint32_t octaves, double fx,
                      double fy, double tile_width, double tile_height) const;

private:
    std::array<int32_t, 514> lattice_{};
    std::array<std::array<std::array<double, 2>, 514>, 4> gradients_{};
};

// Fills the whole bitmap with noise. `offsets` holds one pair per octave (missing
// ones count as (0, 0)).
void perlin_noise(gc::Mutation& mc, BitmapData bitmap, uint32_t octaves, int64_t seed, bool stitch,
                  bool fractal_noise, double base_x, double base_y, uint8_t channels, bool grayscale,
                  std::span<const std::pair<double, double>> offsets);

}  // namespace vindle::bitmap
