#pragma once
// PNG writing for the inspector's "Save PNG" buttons: straight-alpha RGBA rows
// in, a PNG file or its bytes out (libpng, 8 bits a channel, no gamma chunk).
//
//     debug_ui::PngPixels px{width, height, rgba};           // top row first
//     if (auto r = debug_ui::write_png_file(path, px); !r) log(r.error());

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace vindle::debug_ui {

// RGBA pixels with straight (not premultiplied) alpha, 4 bytes a pixel, rows
// top first. `stride` is the bytes from one row to the next; 0 means width * 4.
struct PngPixels {
    uint32_t width = 0;
    uint32_t height = 0;
    std::span<const uint8_t> rgba;
    size_t stride = 0;
};

// Premultiplied RGBA (as the renderers and BitmapData keep them) to straight
// alpha, rounding to nearest; fully transparent pixels become 0,0,0,0.
std::vector<uint8_t> unpremultiply_rgba(std::span<const uint8_t> premultiplied);

// The PNG file's bytes; an error for an empty image, one over 2^31-1 pixels a
// side, or too few bytes for the rows.
std::expected<std::vector<uint8_t>, std::string> encode_png(const PngPixels& pixels);

// Encodes, then writes the file whole (an existing file is replaced).
std::expected<void, std::string> write_png_file(const std::filesystem::path& path, const PngPixels& pixels);

}  // namespace vindle::debug_ui
