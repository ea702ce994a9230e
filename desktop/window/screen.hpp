#pragma once
// Measurements of the displays that the window and the players need.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

struct SDL_Window;

namespace vindle::desktop {

using Size = std::pair<uint32_t, uint32_t>;

struct ScreenSizes {
    std::optional<Size> primary;  // the main display, logical pixels
    std::optional<Size> current;  // the window's display, in the window's logical pixels
    friend bool operator==(const ScreenSizes&, const ScreenSizes&) = default;

    static ScreenSizes of(SDL_Window* window);
};

struct WorkArea {
    int32_t x = 0;
    int32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    friend bool operator==(const WorkArea&, const WorkArea&) = default;
};

// The whole area of the display that shows the window, physical pixels.
std::optional<WorkArea> work_area(SDL_Window* window);

// One display as the window shell reports it.
struct DisplayBox {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double scale = 1;
};

// The largest inner size a window may take: the box around every display and
// the origin, or 32767 x 32767 without displays or when the box is below 33
// pixels either way.
Size largest_inner_size(std::span<const DisplayBox> displays);
// Every display SDL reports.
Size largest_inner_size();

// One refresh of the window's display: 1/60 s when the rate is unknown or 0.
std::chrono::nanoseconds frame_interval(std::optional<uint32_t> refresh_millihertz);
std::chrono::nanoseconds frame_interval(SDL_Window* window);

// Rounds to the nearest integer, halves away from zero, clamped to the type.
uint32_t round_u32(double v);
int32_t round_i32(double v);

}  // namespace vindle::desktop
