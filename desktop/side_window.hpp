#pragma once
// The companion movie's own window ("Combat Diary"): opened beside the main
// window when the movie asks for it, closed when it asks again or the user
// closes it. The companion's frames are drawn on the CPU and copied into the
// window, over its dark red background.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "desktop/screen.hpp"
#include "desktop/window_fit.hpp"

struct SDL_Window;

namespace vindle::desktop {

class SideWindow {
public:
    using Instant = std::chrono::steady_clock::time_point;
    static constexpr const char* TITLE = "Combat Diary";

    // Opens the window beside `main` (on its right, else its left, inside
    // the work area of its screen; else where the system puts it).
    static std::expected<std::unique_ptr<SideWindow>, std::string> open(SDL_Window* main);
    SideWindow(const SideWindow&) = delete;
    SideWindow& operator=(const SideWindow&) = delete;
    ~SideWindow();

    SDL_Window* window() const { return window_; }
    uint32_t id() const { return id_; }
    // The inner size in pixels, as last accepted (a zero width or height: none drawn).
    Size size() const { return size_; }
    double scale_factor() const;
    // A new inner size; false when it has a zero side.
    bool resized(Size size);
    bool zero_size() const { return size_.first == 0 || size_.second == 0; }

    // Shows a premultiplied RGBA frame at the top left, the rest dark red.
    void present(const uint8_t* rgba, uint32_t width, uint32_t height);

    bool occluded = false;
    Instant last_present{};

private:
    SideWindow() = default;
    SDL_Window* window_ = nullptr;
    uint32_t id_ = 0;
    Size size_{0, 0};
};

}  // namespace vindle::desktop
