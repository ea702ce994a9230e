#pragma once
// The pixel surface of the software renderer: width * height premultiplied
// RGBA8 pixels, rows top to bottom without gaps. Both sides are at least 1 and
// the width at most 0x1FFFFFFF, so that a row fits in 2^31 - 1 bytes.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace vindle::render_software::raster {

class Surface {
public:
    static constexpr uint32_t MAX_WIDTH = 0x1FFFFFFF;

    static bool valid_size(uint32_t width, uint32_t height) {
        return width >= 1 && height >= 1 && width <= MAX_WIDTH;
    }
    // A zero-filled surface, or none for an invalid size.
    static std::optional<Surface> make(uint32_t width, uint32_t height) {
        if (!valid_size(width, height)) return std::nullopt;
        return Surface(width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4));
    }
    // A surface over `pixels`, which must hold exactly width * height * 4 bytes.
    static std::optional<Surface> from_pixels(uint32_t width, uint32_t height, std::vector<uint8_t> pixels) {
        if (!valid_size(width, height) || pixels.size() != static_cast<size_t>(width) * height * 4)
            return std::nullopt;
        return Surface(width, height, std::move(pixels));
    }

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    std::span<uint8_t> pixels() { return pixels_; }
    std::span<const uint8_t> pixels() const { return pixels_; }
    std::vector<uint8_t> take_pixels() && { return std::move(pixels_); }

private:
    Surface(uint32_t w, uint32_t h, std::vector<uint8_t> p) : width_(w), height_(h), pixels_(std::move(p)) {}
    uint32_t width_;
    uint32_t height_;
    std::vector<uint8_t> pixels_;
};

}  // namespace vindle::render_software::raster
