#include "desktop/shell/open_url.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <SDL.h>
#include <png.h>

#include "base/log.hpp"
#include "desktop/diagnostics/crash.hpp"
#include "url/url.hpp"

extern char** environ;

namespace vindle::desktop {

// The icon's PNG bytes (generated from desktop/resources/icon.png).
extern const unsigned char ICON_PNG[];
extern const size_t ICON_PNG_SIZE;

namespace util {

bool is_openable_url(std::string_view text) {
    auto parsed = url::Url::parse(text);
    if (!parsed) return false;
    auto scheme = parsed->scheme();
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

void open_url(std::string_view url) {
    auto log = vindle::logger("vindle_desktop::util");
    if (!is_openable_url(url)) {
        log->error("Could not open URL {}: only http, https and mailto addresses are opened", url);
        return;
    }
    std::string arg(url);
    char prog[] = "xdg-open";
    char* argv[] = {prog, arg.data(), nullptr};
    pid_t pid = 0;
    int err = ::posix_spawnp(&pid, prog, nullptr, nullptr, argv, environ);
    if (err != 0) {
        log->error("Could not open URL {}: {}", url, std::strerror(err));
        return;
    }
    // Reap the helper without making the caller wait for it.
    try {
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
    }
}

}  // namespace util

namespace icon {

Image decode_icon() {
    Image out;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, ICON_PNG, ICON_PNG_SIZE)) return out;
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
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<char*>(image.rgba.data()), image.width,
                                                              image.height, 32, image.width * 4,
                                                              SDL_PIXELFORMAT_RGBA32);
    if (!surface) return;
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
}

}  // namespace icon
}  // namespace vindle::desktop
