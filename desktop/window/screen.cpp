/*
 * Measures displays through SDL and turns the results into whole-pixel sizes, a work area and a
 * frame time. Displays are read into boxes by display_box, multiplied by their scale and rounded
 * by the clamping helpers. A failed SDL query ends in an empty optional or a fallback value. No
 * state is kept, so a call sees the displays as they are at that moment.
 */
#include "desktop/window/screen.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include <SDL.h>

namespace vindle::desktop {

uint32_t round_u32(double v) {
    if (std::isnan(v) || v <= 0) return 0;
    double r = std::round(v);
    // Clamped before the cast, because converting an out-of-range double to an integer is
    // undefined behaviour in C++. Infinity ends here too.
    if (r >= static_cast<double>(std::numeric_limits<uint32_t>::max()))
        return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(r);
}

int32_t round_i32(double v) {
    if (std::isnan(v)) return 0;
    double r = std::round(v);
    if (r >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (r <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(r);
}

namespace {

// SDL on X11 reports displays in physical pixels with a scale of 1.
std::optional<DisplayBox> display_box(int index) {
    SDL_Rect r;
    if (index < 0 || SDL_GetDisplayBounds(index, &r) != 0) return std::nullopt;
    return DisplayBox{double(r.x), double(r.y), double(r.w), double(r.h), 1.0};
}

double window_scale(SDL_Window* window) {
    int w = 0, h = 0, dw = 0, dh = 0;
    SDL_GetWindowSize(window, &w, &h);
    SDL_GetWindowSizeInPixels(window, &dw, &dh);
    if (w <= 0 || dw <= 0) return 1.0;
    return double(dw) / double(w);
}

Size physical_size(const DisplayBox& d) {
    return {round_u32(d.width * d.scale), round_u32(d.height * d.scale)};
}

}  // namespace

ScreenSizes ScreenSizes::of(SDL_Window* window) {
    ScreenSizes out;
    if (window) {
        if (auto d = display_box(SDL_GetWindowDisplayIndex(window))) {
            auto [w, h] = physical_size(*d);
            double scale = window_scale(window);
            // Physical pixels divided by the window's own scale: a 3840 pixel wide display and a
            // window of 800 units drawn with 1600 pixels give 1920.
            out.current = Size{round_u32(w / scale), round_u32(h / scale)};
        }
    }
    if (auto main = display_box(0)) {
        auto [w, h] = physical_size(*main);
        out.primary = Size{round_u32(w / main->scale), round_u32(h / main->scale)};
    } else {
        out.primary = out.current;
    }
    return out;
}

std::optional<WorkArea> work_area(SDL_Window* window) {
    if (!window) return std::nullopt;
    auto d = display_box(SDL_GetWindowDisplayIndex(window));
    if (!d) return std::nullopt;
    auto [w, h] = physical_size(*d);
    return WorkArea{round_i32(d->x * d->scale), round_i32(d->y * d->scale), w, h};
}

Size largest_inner_size(std::span<const DisplayBox> displays) {
    // Starting at 0 keeps the origin in the box: one display 1920 wide at x = 1920 gives a width
    // of 3840. 64 bits hold the sum of an int32 position and a uint32 size.
    int64_t left = 0, top = 0, right = 0, bottom = 0;
    for (const auto& d : displays) {
        int64_t x = round_i32(d.x * d.scale), y = round_i32(d.y * d.scale);
        auto [w, h] = physical_size(d);
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x + int64_t(w));
        bottom = std::max(bottom, y + int64_t(h));
    }
    int64_t width = right - left, height = bottom - top;
    if (displays.empty() || width < 33 || height < 33) return {32767, 32767};
    auto clamp = [](int64_t v) {
        return static_cast<uint32_t>(std::min<int64_t>(v, std::numeric_limits<uint32_t>::max()));
    };
    return {clamp(width), clamp(height)};
}

Size largest_inner_size() {
    std::vector<DisplayBox> boxes;
    int n = SDL_GetNumVideoDisplays();
    // SDL returns a negative count on failure; the loop then adds nothing and the 32767 fallback
    // applies.
    for (int i = 0; i < n; ++i)
        if (auto d = display_box(i)) boxes.push_back(*d);
    return largest_inner_size(boxes);
}

std::chrono::nanoseconds frame_interval(std::optional<uint32_t> refresh_millihertz) {
    if (!refresh_millihertz || *refresh_millihertz == 0) return std::chrono::nanoseconds(1'000'000'000 / 60);
    // Millihertz to nanoseconds: 1e12 / 60000 gives 16666666 once the fraction is cut off.
    return std::chrono::nanoseconds(static_cast<int64_t>(1e12 / double(*refresh_millihertz)));
}

std::chrono::nanoseconds frame_interval(SDL_Window* window) {
    std::optional<uint32_t> mhz;
    SDL_DisplayMode mode;
    int index = window ? SDL_GetWindowDisplayIndex(window) : -1;
    // SDL gives 0 for an unspecified rate; mhz then stays empty and the 1/60 s fallback is used.
    if (index >= 0 && SDL_GetCurrentDisplayMode(index, &mode) == 0 && mode.refresh_rate > 0)
        mhz = static_cast<uint32_t>(mode.refresh_rate) * 1000;
    return frame_interval(mhz);
}

}  // namespace vindle::desktop
