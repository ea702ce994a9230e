#pragma once
// The pixel surface of the software renderer: width * height premultiplied
// RGBA8 pixels, rows top to bottom without gaps. Both sides are at least 1 and
// the width at most 0x1FFFFFFF, so that a row fits in 2^31 - 1 bytes.
//
// The pixels are kept as packed 32-bit words (red in the low byte, the same
// bytes in memory), so that a surface and a strip pixmap of the strip
// rasterizer can hand their buffers to each other without copying.

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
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
        return Surface(width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height));
    }
    // A surface over a copy of `pixels`, which must hold exactly width * height * 4 bytes.
    static std::optional<Surface> from_pixels(uint32_t width, uint32_t height,
                                              const std::vector<uint8_t>& pixels) {
        if (!valid_size(width, height) || pixels.size() != static_cast<size_t>(width) * height * 4)
            return std::nullopt;
        std::vector<uint32_t> words(static_cast<size_t>(width) * height);
        std::memcpy(words.data(), pixels.data(), pixels.size());
        return Surface(width, height, std::move(words));
    }
    // A surface over `words` (one per pixel), which must hold exactly width * height words.
    static std::optional<Surface> from_words(uint32_t width, uint32_t height, std::vector<uint32_t> words) {
        if (!valid_size(width, height) || words.size() != static_cast<size_t>(width) * height)
            return std::nullopt;
        return Surface(width, height, std::move(words));
    }

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    std::span<uint8_t> pixels() { return {reinterpret_cast<uint8_t*>(words_.data()), words_.size() * 4}; }
    std::span<const uint8_t> pixels() const {
        return {reinterpret_cast<const uint8_t*>(words_.data()), words_.size() * 4};
    }
    std::span<uint32_t> words() { return words_; }
    std::span<const uint32_t> words() const { return words_; }
    // The pixel bytes (a copy), leaving the surface empty. `take_words` moves instead.
    std::vector<uint8_t> take_pixels() && {
        std::vector<uint8_t> out(words_.size() * 4);
        if (!out.empty()) std::memcpy(out.data(), words_.data(), out.size());
        words_ = {};
        return out;
    }
    // The pixel words, leaving the surface empty.
    std::vector<uint32_t> take_words() && { return std::move(words_); }
    // "Surface(Pixmap { width: 2, height: 1, len: 8 })".
    std::string debug_text() const {
        return "Surface(Pixmap { width: " + std::to_string(width_) + ", height: " + std::to_string(height_) +
               ", len: " + std::to_string(words_.size() * 4) + " })";
    }

private:
    Surface(uint32_t w, uint32_t h, std::vector<uint32_t> p) : width_(w), height_(h), words_(std::move(p)) {}
    uint32_t width_;
    uint32_t height_;
    std::vector<uint32_t> words_;
};

}  // namespace vindle::render_software::raster
