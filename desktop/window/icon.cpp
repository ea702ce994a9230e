/*
 * Decodes the PNG embedded in the program with libpng's simplified API and gives the pixels to SDL
 * as a window icon; the decode runs once, and its result, even an empty one, serves every later
 * call.
 */
#include "desktop/window/icon.hpp"

#include <cstring>

#include <SDL.h>
#include <png.h>

#include "desktop/diagnostics/crash.hpp"

namespace vindle::desktop {

// The icon's PNG bytes (generated from desktop/resources/icon.png).
extern const unsigned char ICON_PNG[];
extern const size_t ICON_PNG_SIZE;

namespace icon {

Image decode_icon() {
    Image out;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, ICON_PNG, ICON_PNG_SIZE)) return out;
    // The limit keeps the RGBA buffer allocated below to at most 1024 * 1024 * 4 bytes, 4 MiB.
    if (image.width == 0 || image.height == 0 || image.width > 1024 || image.height > 1024) {
        png_image_free(&image);
        return out;
    }
    image.format = PNG_FORMAT_RGBA;
    std::string pixels(PNG_IMAGE_SIZE(image), '\0');
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return out;
    }
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.rgba = std::move(pixels);
    return out;
}

void set_icon(SDL_Window* window) {
    if (!window || !crash::on_main_thread()) return;
    static const Image image = decode_icon();
    if (image.rgba.empty()) return;
    // The surface borrows the pixels of the static image, which outlives it; SDL keeps its own
    // copy for the window, so the surface can be freed at once.
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormatFrom(const_cast<char*>(image.rgba.data()), image.width, image.height,
                                           32, image.width * 4, SDL_PIXELFORMAT_RGBA32);
    if (!surface) return;
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
}

}  // namespace icon
}  // namespace vindle::desktop
