/*
 * Opens a second window beside the main one and shows CPU-drawn frames in it through SDL's window
 * surface, without a renderer. Opening measures the main window, lets side_window_place choose a
 * spot for the outer frame and turns the answer back into the inner position SDL takes. After that
 * the owner reports new sizes through resized and hands each frame to present, which repaints the
 * whole window.
 */
#include "desktop/side_window.hpp"

#include <SDL.h>

#include <algorithm>

#include "desktop/util.hpp"

namespace vindle::desktop {

namespace {

// Red 83 of 255: what the main window shows beside its movies too.
constexpr uint8_t BACKGROUND_RED = 83;

}  // namespace

std::expected<std::unique_ptr<SideWindow>, std::string> SideWindow::open(SDL_Window* main) {
    int px = 0, py = 0, iw = 0, ih = 0, pw = 0, ph = 0;
    SDL_GetWindowPosition(main, &px, &py);
    SDL_GetWindowSize(main, &iw, &ih);
    SDL_GetWindowSizeInPixels(main, &pw, &ph);
    // Pixels per window unit: 1000 pixels over 500 units gives 2.0. A zero size falls back to 1.0
    // instead of dividing by zero.
    const double scale = iw > 0 && pw > 0 ? double(pw) / double(iw) : 1.0;
    int top = 0, left = 0, bottom = 0, right = 0;
    // When the borders can't be read they count as zero, so the outer frame equals the inner area.
    if (SDL_GetWindowBordersSize(main, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
    // The position SDL reports is the inner area's; the rule works on outer frames.
    const std::pair<int32_t, int32_t> outer_position{px - left, py - top};
    const Size inner{uint32_t(std::max(pw, 0)), uint32_t(std::max(ph, 0))};
    const Size outer{uint32_t(std::max(pw + left + right, 0)), uint32_t(std::max(ph + top + bottom, 0))};
    const SideWindowPlace place = side_window_place(outer_position, outer, inner, scale, work_area(main));

    int x = SDL_WINDOWPOS_UNDEFINED, y = SDL_WINDOWPOS_UNDEFINED;
    if (place.position) {
        x = place.position->first + left;
        y = place.position->second + top;
    }
    // The constructor is private, which std::make_unique can't reach. From here on, an early
    // return destroys the SDL window through the destructor.
    auto w = std::unique_ptr<SideWindow>(new SideWindow());
    w->window_ = SDL_CreateWindow(TITLE, x, y, 500, 700, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (w->window_ == nullptr) return std::unexpected(std::string("the window could not be made: ") + SDL_GetError());
    w->id_ = SDL_GetWindowID(w->window_);
    SDL_SetWindowMinimumSize(w->window_, 100, 100);
    icon::set_icon(w->window_);
    // Asked for here so that a missing surface fails the opening; present just returns without
    // one.
    if (SDL_GetWindowSurface(w->window_) == nullptr)
        return std::unexpected(std::string("the GPU can't draw to the window: ") + SDL_GetError());
    int sw = 0, sh = 0;
    SDL_GetWindowSizeInPixels(w->window_, &sw, &sh);
    w->size_ = Size{uint32_t(std::max(sw, 0)), uint32_t(std::max(sh, 0))};
    return w;
}

SideWindow::~SideWindow() {
    if (window_ != nullptr) SDL_DestroyWindow(window_);
}

double SideWindow::scale_factor() const {
    int w = 0, h = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(window_, &w, &h);
    SDL_GetWindowSizeInPixels(window_, &pw, &ph);
    return w > 0 && pw > 0 ? double(pw) / double(w) : 1.0;
}

bool SideWindow::resized(Size size) {
    // A zero size is stored too, so zero_size stays true until a later size has two non-zero
    // sides.
    size_ = size;
    return !zero_size();
}

void SideWindow::present(const uint8_t* rgba, uint32_t width, uint32_t height) {
    last_present = std::chrono::steady_clock::now();
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr) return;
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, BACKGROUND_RED, 0, 0));
    // The frame is cropped, not scaled. A frame 600 wide in a surface 500 wide copies 500 pixels a
    // row, while the source pitch stays 600 * 4 = 2400 bytes.
    const int w = std::min<int>(int(width), surface->w);
    const int h = std::min<int>(int(height), surface->h);
    if (rgba != nullptr && w > 0 && h > 0) {
        if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
        SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_RGBA32, rgba, int(width * 4), surface->format->format, surface->pixels,
                          surface->pitch);
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    }
    SDL_UpdateWindowSurface(window_);
}

}  // namespace vindle::desktop
