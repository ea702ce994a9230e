#pragma once
// The companion movie's own window ("Combat Diary"): opened beside the main
// window when the movie asks for it, closed when it asks again or the user
// closes it. It has a surface of its own on the main window's device, its own
// movie-view renderer (pipeline and vertex buffer) and its own GUI context,
// which only ever shows the companion's context menu. The companion's picture
// fills the whole window over a dark red clear colour.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/gui/context_menu.hpp"
#include "desktop/gui/fonts.hpp"
#include "desktop/shell/events.hpp"
#include "desktop/window/movie_view.hpp"
#include "desktop/window/screen.hpp"
#include "desktop/window/window_fit.hpp"

struct SDL_Window;
union SDL_Event;

namespace vindle::desktop {

class GuiController;
class GuiPainter;
namespace gui {
class GuiPlayer;
}

class SideWindow {
public:
    using Instant = std::chrono::steady_clock::time_point;
    static constexpr const char* TITLE = "Combat Diary";
    // Red 83 of 255: what the main window shows beside its movies too.
    static constexpr double CLEAR_RED = 83.0 / 255.0;

    // Opens the window beside `main` (on its right, else its left, inside
    // the work area of its screen; else where the system puts it), with a
    // surface on the device of the main window's GUI controller.
    static std::expected<std::unique_ptr<SideWindow>, std::string> open(SDL_Window* main,
                                                                        const GuiController& gui);
    SideWindow(const SideWindow&) = delete;
    SideWindow& operator=(const SideWindow&) = delete;
    ~SideWindow();

    SDL_Window* window() const { return window_; }
    uint32_t id() const { return id_; }
    // The inner size in pixels, as last accepted (a zero width or height: none drawn).
    Size size() const { return size_; }
    double scale_factor() const;
    // A new inner size; false when it has a zero side (nothing configured then).
    // Otherwise the surface is configured for it.
    bool resized(Size size);
    bool zero_size() const { return size_.first == 0 || size_.second == 0; }

    // Configures the surface for the window's size with its present mode
    // (FIFO when that fails and becomes the mode when it works), and rewrites
    // the vertex buffer. Every failure is logged; the surface stays marked
    // failing until a configuration works.
    void configure();
    bool surface_failing() const { return surface_failing_; }

    // After the device was replaced: the window's renderers, GUI and write
    // probe are made again on the GUI controller's new device, and the surface
    // is configured again. Views made before are of the old device.
    void renew(const GuiController& gui);
    uint32_t renewals = 0;

    // A movie view of the window's device, drawn with this window's renderer.
    MovieView create_movie_view(uint32_t width, uint32_t height) const;
    const std::shared_ptr<render::gpu::Descriptors>& descriptors() const { return descriptors_; }

    // The window's GUI sees the event first: true when it consumed it (only
    // while a context menu is open; without one the GUI ignores its input).
    // Asks for a redraw when the GUI wants to be painted again.
    bool gui_event(const SDL_Event& event);
    void open_context_menu(gui::ContextMenu menu);
    bool context_menu_open() const { return context_menu_.has_value(); }
    const std::optional<gui::ContextMenu>& context_menu() const { return context_menu_; }
    // Closes the open menu (if any): its close event to `player`, the
    // movie's own items forgotten unless one of the player's was chosen; then
    // a redraw of the window is requested.
    void close_context_menu(gui::GuiPlayer* player);

    struct Frame {
        // The companion's picture (none: only the clear colour).
        const MovieView* view = nullptr;
        // The locked companion player, for the context menu.
        gui::GuiPlayer* player = nullptr;
        std::string_view language = "en-US";
        // The main window's theme (none: not known yet).
        std::optional<bool> dark;
        bool auto_scale = false;
        const EventLoopProxy* proxy = nullptr;
    };
    // Draws one picture and presents it; false when none was presented.
    // `redraw_wanted` tells whether another picture was asked for.
    bool render(const Frame& frame);
    // A redraw of this window is due (asked by the GUI or a surface problem);
    // the window layer takes it.
    bool redraw_wanted = false;
    void request_redraw();

    bool occluded = false;
    Instant last_present{};
    // Pictures presented (for tests and logs).
    uint64_t presents = 0;

private:
    SideWindow() = default;
    void write_vertices();
    double clear_red() const;

    SDL_Window* window_ = nullptr;
    uint32_t id_ = 0;
    Size size_{0, 0};
    std::shared_ptr<render::gpu::Descriptors> descriptors_;
    vgpu::Surface surface_;
    vgpu::TextureFormat format_ = vgpu::TextureFormat::Bgra8Unorm;
    vgpu::PresentMode present_mode_ = vgpu::PresentMode::Fifo;
    bool surface_failing_ = true;
    std::shared_ptr<MovieViewRenderer> renderer_;
    std::pair<float, float> drawn_share_{1.0f, 1.0f};
    std::unique_ptr<GuiPainter> painter_;
    vgpu::Buffer write_probe_;
    std::optional<gui::ContextMenu> context_menu_;
};

}  // namespace vindle::desktop
