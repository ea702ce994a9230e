/*
 * Turns RGBA pixels into a PNG in memory and, through write_png_file, into a file. encode_png
 * checks the sizes, then run_writer drives libpng, whose callbacks append the output to a Sink or
 * leave an error message in it. Failures come back as text in std::expected. encode_png does not
 * convert alpha, so a caller holding premultiplied pixels runs unpremultiply_rgba first.
 */
#include "core/debug_ui/png.hpp"

#include <png.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

namespace vindle::debug_ui {

std::vector<uint8_t> unpremultiply_rgba(std::span<const uint8_t> premultiplied) {
    std::vector<uint8_t> out(premultiplied.begin(), premultiplied.end());
    for (size_t i = 0; i + 3 < out.size(); i += 4) {
        const unsigned a = out[i + 3];
        if (a == 255) continue;
        if (a == 0) {
            out[i] = out[i + 1] = out[i + 2] = 0;
            continue;
        }
        for (size_t c = 0; c < 3; ++c) {
            // Adding a / 2 rounds to nearest: colour 64 at alpha 128 gives (16320 + 64) / 128 =
            // 128. A colour above its alpha would pass 255, such as 200 at alpha 100 giving 510,
            // so it is capped.
            const unsigned v = (out[i + c] * 255u + a / 2) / a;
            out[i + c] = uint8_t(v > 255u ? 255u : v);
        }
    }
    return out;
}

namespace {

constexpr uint32_t MAX_SIDE = 0x7FFFFFFFu;  // PNG's own limit on a side

struct Sink {
    std::vector<uint8_t> bytes;
    char message[128] = {};
};

// libpng's error callback must not return, so it keeps the text, cut to 127 characters, and jumps
// to the setjmp in run_writer.
extern "C" void vindle_png_write_error(png_structp png, png_const_charp msg) {
    auto* sink = static_cast<Sink*>(png_get_error_ptr(png));
    std::snprintf(sink->message, sizeof sink->message, "%s", msg ? msg : "libpng error");
    png_longjmp(png, 1);
}
extern "C" void vindle_png_write_warning(png_structp, png_const_charp) {}
extern "C" void vindle_png_write_data(png_structp png, png_bytep data, size_t len) {
    auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
    sink->bytes.insert(sink->bytes.end(), data, data + len);
}
extern "C" void vindle_png_flush(png_structp) {}

// Runs libpng's writer; kept free of C++ objects with destructors between
// setjmp and the writes, since an error jumps back over them.
bool run_writer(Sink& sink, const PngPixels& px, size_t stride) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, vindle_png_write_error,
                                              vindle_png_write_warning);
    if (png == nullptr) {
        std::snprintf(sink.message, sizeof sink.message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        std::snprintf(sink.message, sizeof sink.message, "out of memory");
        return false;
    }
    // An error in the libpng calls below lands here with `message` already set; both structs are
    // freed on this path as on the normal one.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &sink, vindle_png_write_data, vindle_png_flush);
    png_set_IHDR(png, info, px.width, px.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const uint8_t* row = px.rgba.data();
    for (uint32_t y = 0; y < px.height; ++y, row += stride) png_write_row(png, row);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::expected<std::vector<uint8_t>, std::string> encode_png(const PngPixels& px) {
    if (px.width == 0 || px.height == 0) return std::unexpected(std::string("the image is empty"));
    if (px.width > MAX_SIDE || px.height > MAX_SIDE)
        return std::unexpected(fmt::format("{}x{} is too large for a PNG", px.width, px.height));
    // Widened before multiplying, as a 32-bit product would wrap from a width of 2^30.
    const size_t row_bytes = size_t(px.width) * 4;
    const size_t stride = px.stride == 0 ? row_bytes : px.stride;
    if (stride < row_bytes)
        return std::unexpected(fmt::format("a row of {} bytes is shorter than {} pixels", stride, px.width));
    // The last row needs only its own pixels, not a whole stride.
    const size_t needed = stride * (size_t(px.height) - 1) + row_bytes;
    // `needed` can wrap only when stride * height exceeds size_t, and the first test rejects that
    // case. Two pixels by three rows at stride 10 need 10 * 2 + 8 = 28 bytes, not 30.
    if (stride > std::numeric_limits<size_t>::max() / px.height || px.rgba.size() < needed)
        return std::unexpected(
            fmt::format("{} bytes are too few for a {}x{} image", px.rgba.size(), px.width, px.height));
    Sink sink;
    if (!run_writer(sink, px, stride))
        return std::unexpected(fmt::format("PNG encoding failed: {}", sink.message));
    return std::move(sink.bytes);
}

std::expected<void, std::string> write_png_file(const std::filesystem::path& path, const PngPixels& pixels) {
    // Encoding comes before opening, so rejected pixels leave an existing file untouched.
    auto bytes = encode_png(pixels);
    if (!bytes) return std::unexpected(bytes.error());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return std::unexpected(fmt::format("cannot write {}: {}", path.string(), std::strerror(errno)));
    const bool written = std::fwrite(bytes->data(), 1, bytes->size(), f) == bytes->size();
    // Closing flushes the buffered bytes and can itself fail, so its result counts too; it runs
    // even after a short write, to release the handle.
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed)
        return std::unexpected(fmt::format("cannot write {}: {}", path.string(), std::strerror(errno)));
    return {};
}

}  // namespace vindle::debug_ui
