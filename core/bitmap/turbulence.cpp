/*
 * Fills a bitmap with seeded gradient noise. The constructor turns a seed into a shuffled lattice
 * and four sets of unit gradients, which the sampling method only reads, so one generator serves a
 * whole image. For each pixel and enabled channel, perlin_noise sums the octaves at that point,
 * turns the sum into a byte and stores the premultiplied colour. The same seed and arguments
 * repeat the same image.
 */
#include "core/bitmap/turbulence.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace vindle::bitmap {

namespace {
// RAND_Q and RAND_R are the quotient and remainder of RAND_M by RAND_A: 16807 * 127773 + 2836 =
// 2147483647.
constexpr int64_t RAND_M = 2147483647;
constexpr int64_t RAND_A = 16807;
constexpr int64_t RAND_Q = 127773;
constexpr int64_t RAND_R = 2836;

// Gives RAND_A * s modulo RAND_M for s in 1 to RAND_M - 1, and stays in that range. The difference
// is above -RAND_M, so one addition is enough: s = 127773 gives 0 - 2836, then 2147480811.
int64_t next_random(int64_t s) {
    int64_t r = RAND_A * (s % RAND_Q) - RAND_R * (s / RAND_Q);
    if (r <= 0) r += RAND_M;
    return r;
}

// Integer part, saturating at the signed 32-bit range (NaN gives 0).
int32_t trunc_i32(double v) {
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

double s_curve(double t) { return t * t * (3.0 - 2.0 * t); }
double lerp(double t, double a, double b) { return a + t * (b - a); }
}  // namespace

// Seeds are brought into 1 to RAND_M - 1, as a multiple of RAND_M would repeat for good: 0 becomes
// 1 and -5 becomes 6. The order of the draws, gradients first and shuffle after, decides the
// noise; changing it changes the image of a given seed.
Turbulence::Turbulence(int64_t seed) {
    // Negated in unsigned arithmetic, so that the most negative seed is no overflow.
    if (seed <= 0) seed = static_cast<int64_t>((0 - static_cast<uint64_t>(seed)) % uint64_t(RAND_M - 1)) + 1;
    seed = std::min<int64_t>(seed, RAND_M - 1);
    for (uint32_t k = 0; k < 4; ++k) {
        for (int32_t i = 0; i < 256; ++i) {
            lattice_[i] = i;
            seed = next_random(seed);
            const double gx = static_cast<double>((seed % 512) - 256) / 256.0;
            seed = next_random(seed);
            const double gy = static_cast<double>((seed % 512) - 256) / 256.0;
            const double len = std::sqrt(gx * gx + gy * gy);
            gradients_[k][i] = {gx / len, gy / len};
        }
    }
    // Here j is drawn from all 256 entries, not just those up to i. Swapping keeps the lattice a
    // permutation either way, but another range would give other noise.
    for (int32_t i = 255; i > 0; --i) {
        seed = next_random(seed);
        const int64_t j = seed % 256;
        std::swap(lattice_[i], lattice_[j]);
    }
    // Lookups add a lattice value to a row index, up to 255 + 255 = 510, so the repeated entries
    // save a wrap. The last two turns read entries 256 and 257, written by the first two.
    for (int32_t i = 0; i < 258; ++i) {
        lattice_[256 + i] = lattice_[i];
        for (uint32_t k = 0; k < 4; ++k) gradients_[k][256 + i] = gradients_[k][i];
    }
}

double Turbulence::turbulence(uint32_t channel, std::pair<double, double> point, bool fractal_sum,
                              bool stitch, std::span<const std::pair<double, double>> offsets,
                              uint32_t octaves, double fx, double fy, double tile_width,
                              double tile_height) const {
    int32_t stitch_width = 0, stitch_height = 0, wrap_x = 0, wrap_y = 0;
    if (stitch) {
        if (fx != 0.0) {
            // Snaps the frequency so that a whole number of cells spans the tile, choosing the
            // nearer by ratio. Width 100 at 0.034 offers 0.03 and 0.04; 1.13 < 1.18 picks 0.03.
            // Below one cell lo is 0, the first ratio is infinite and hi wins.
            const double lo = std::floor(tile_width * fx) / tile_width;
            const double hi = std::ceil(tile_width * fx) / tile_width;
            fx = (fx / lo < hi / fx) ? lo : hi;
        }
        if (fy != 0.0) {
            const double lo = std::floor(tile_height * fy) / tile_height;
            const double hi = std::ceil(tile_height * fy) / tile_height;
            fy = (fy / lo < hi / fy) ? lo : hi;
        }
        stitch_width = trunc_i32(tile_width * fx + 0.5);
        // The 4096 matches the shift added to the coordinates below; 3 cells wrap at 4099.
        wrap_x = static_cast<int32_t>(int64_t{stitch_width} + 4096);
        stitch_height = trunc_i32(tile_height * fy + 0.5);
        wrap_y = static_cast<int32_t>(int64_t{stitch_height} + 4096);
    }
    const auto& g = gradients_[channel & 3];
    // From octave 1024 on the ratio is infinite and the sum NaN for good (a NaN
    // sum stays NaN), so more octaves change nothing: they are not computed.
    octaves = std::min<uint32_t>(octaves, 1025);
    double sum = 0.0, ratio = 1.0;
    for (uint32_t k = 0; k < octaves; ++k) {
        const std::pair<double, double> off = k < offsets.size() ? offsets[k] : std::pair{0.0, 0.0};
        // The shift keeps ordinary coordinates positive, where truncation rounds down and the
        // fraction lies in [0, 1). Each octave doubles the frequency through ratio.
        const double vx = (point.first + off.first) * fx * ratio + 4096.0;
        const double vy = (point.second + off.second) * fy * ratio + 4096.0;
        int64_t bx0 = trunc_i32(vx);
        const double rx0 = vx - static_cast<double>(bx0);
        int64_t bx1 = bx0 + 1;
        int64_t by0 = trunc_i32(vy);
        const double ry0 = vy - static_cast<double>(by0);
        int64_t by1 = by0 + 1;
        if (stitch) {
            // Cells at the far edge take the indices of the near edge, so the tile's sides meet:
            // with 3 cells, 4099 becomes 4096.
            if (bx0 >= wrap_x) bx0 -= stitch_width;
            if (bx1 >= wrap_x) bx1 -= stitch_width;
            if (by0 >= wrap_y) by0 -= stitch_height;
            if (by1 >= wrap_y) by1 -= stitch_height;
        }
        // The second remainder makes negative indices valid: -1 gives 255.
        const auto m256 = [](int64_t v) { return static_cast<int32_t>(((v % 256) + 256) % 256); };
        const int32_t ix0 = m256(bx0), ix1 = m256(bx1), iy0 = m256(by0), iy1 = m256(by1);
        const int32_t i = lattice_[ix0], j = lattice_[ix1];
        const int32_t b00 = lattice_[i + iy0], b10 = lattice_[j + iy0];
        const int32_t b01 = lattice_[i + iy1], b11 = lattice_[j + iy1];
        const double rx1 = rx0 - 1.0, ry1 = ry0 - 1.0;
        const double sx = s_curve(rx0), sy = s_curve(ry0);
        // Each corner's gradient is dotted with the vector from that corner to the point; the
        // results are then blended along x and finally along y.
        double u = rx0 * g[b00][0] + ry0 * g[b00][1];
        double v = rx1 * g[b10][0] + ry0 * g[b10][1];
        const double a = lerp(sx, u, v);
        u = rx0 * g[b01][0] + ry1 * g[b01][1];
        v = rx1 * g[b11][0] + ry1 * g[b11][1];
        const double b = lerp(sx, u, v);
        const double n = lerp(sy, a, b);
        sum += fractal_sum ? n / ratio : std::fabs(n) / ratio;
        // A NaN sum stays NaN: the octaves left cannot change the pixel.
        if (std::isnan(sum)) break;
        ratio *= 2.0;
        if (stitch) {
            stitch_width = static_cast<int32_t>(int64_t{stitch_width} * 2);
            // Doubles the cell count but not the shift: 4099 becomes 8198 - 4096 = 4102, which is
            // 6 cells.
            wrap_x = static_cast<int32_t>(2 * int64_t{wrap_x} - 4096);
            stitch_height = static_cast<int32_t>(int64_t{stitch_height} * 2);
            wrap_y = static_cast<int32_t>(2 * int64_t{wrap_y} - 4096);
        }
    }
    return sum;
}

void perlin_noise(gc::Mutation& mc, BitmapData bitmap, uint32_t octaves, int64_t seed, bool stitch,
                  bool fractal_noise, double base_x, double base_y, uint8_t channels, bool grayscale,
                  std::span<const std::pair<double, double>> offsets) {
    bitmap.cancel_gpu_sync();
    auto b = bitmap.write();
    b->restore_pixels();
    const Turbulence turb(seed);
    // A zero base gives frequency 0, so the noise does not vary along that axis.
    const double fx = base_x == 0.0 ? 0.0 : 1.0 / base_x;
    const double fy = base_y == 0.0 ? 0.0 : 1.0 / base_y;
    const double tw = b->width, th = b->height;
    const bool alpha_on = channels >= 8 && b->transparency;
    // Fractal sums are signed and centred: -1 gives 0, 0 gives 127 and 1 gives 255. Absolute sums
    // map 0 to 0 and 1 to 255. A NaN sum ends as 0.
    const auto to_byte = [&](double n) {
        const double v = fractal_noise ? ((n * 255.0 + 255.0) + 0.5) * 0.5 : n * 255.0 + 0.5;
        return static_cast<uint8_t>(std::clamp(trunc_i32(v), 0, 255));
    };
    // Channel numbers of the enabled colours, in order, and of alpha after them.
    std::array<int32_t, 3> colour_channel{-1, -1, -1};
    // Numbers are given only to enabled colours, so a colour's noise depends on the others chosen:
    // mask 5 gives red 0, blue 1 and alpha 2.
    uint32_t next = 0;
    if (!grayscale)
        for (uint32_t c = 0; c < 3; ++c)
            if (channels & (1u << c)) colour_channel[c] = static_cast<int32_t>(next++);
    const uint32_t alpha_channel = grayscale ? 1 : next;
    const auto noise_at = [&](uint32_t ch, double x, double y) {
        return to_byte(turb.turbulence(ch, {x, y}, fractal_noise, stitch, offsets, octaves, fx, fy, tw, th));
    };
    for (uint32_t y = 0; y < b->height; ++y) {
        for (uint32_t x = 0; x < b->width; ++x) {
            const double px = x, py = y;
            uint8_t rgb[3] = {0, 0, 0};
            if (grayscale) {
                rgb[0] = rgb[1] = rgb[2] = noise_at(0, px, py);
            } else {
                for (uint32_t c = 0; c < 3; ++c)
                    if (colour_channel[c] >= 0)
                        rgb[c] = noise_at(static_cast<uint32_t>(colour_channel[c]), px, py);
            }
            const uint8_t a = alpha_on ? noise_at(alpha_channel, px, py) : 255;
            b->at(x, y) = Color::rgba(rgb[0], rgb[1], rgb[2], 0).premultiplied_with(a);
        }
    }
    b->set_cpu_dirty(mc, b->whole());
}

}  // namespace vindle::bitmap
