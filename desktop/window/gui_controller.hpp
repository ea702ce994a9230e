#pragma once
// GuiController: the player window's GPU and GUI side. It owns the window's
// device and surface, copies each movie's picture into its pane of the window
// (MovieViewRenderer) and draws the GUI over it, and keeps the bookkeeping that
// ties the window to its players: pane viewports, the height of the bars above
// the movies, the colour behind them, frames in flight and GPU-loss recovery.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/gui/fonts.hpp"
#include "desktop/settings/launch_options.hpp"
#include "desktop/shell/events.hpp"
#include "desktop/window/graphics.hpp"
#include "desktop/window/movie_view.hpp"
#include "frontend-utils/content.hpp"
#include "render/backend.hpp"

struct SDL_Window;
union SDL_Event;

namespace vindle::desktop {

class GlobalPreferences;
class GuiPainter;
struct FontDatabase;
namespace gui {
class VindleGui;
class GuiPlayer;
enum class PointerShape : uint8_t;
}  // namespace gui
class ThemeController;
class PortalThemeWatcher;

using Instant = std::chrono::steady_clock::time_point;

// Where a pane lies: its left and right edges as fractions of the window width,
// and the size in pixels of the movie picture shown in it.
struct PaneViewport {
    double left = 0.0;
    double right = 1.0;
    uint32_t width = 0;
    uint32_t height = 0;
};

struct FullscreenTransition {
    std::pair<uint32_t, uint32_t> size_before;
    uint32_t resizes = 0;
};

// The window's players as the GUI controller sees them; the player controller
// implements it.
class GuiPlayers {
public:
    virtual ~GuiPlayers() = default;
    // Drops every player and resets the pane state: tab 0, no side pane, no
    // pane under the pointer, main pane focused.
    virtual void close_all() = 0;
    // Makes a player (pane role 0 main, 1 beside, 2 a tab of its own) whose
    // movie view has the window's size, and appends it; `bus` groups players
    // sharing one local-connection bus (0: none). False when none was made.
    virtual bool create(const LaunchOptions& options, const frontend_utils::ContentDescriptor& content,
                        uint8_t pane_role, uint32_t bus) = 0;
    virtual size_t count() const = 0;
    // Sets the stage's letterbox colour of every player (opaque RGB).
    virtual void set_letterbox_color(uint8_t r, uint8_t g, uint8_t b) = 0;
    // Sets every player's sound volume (0 to 1), the main player's first.
    virtual void set_volume(float volume) = 0;
    // Current tab 0; a hidden side pane for the first companion when `beside`.
    virtual void settle(bool beside) = 0;
};

// A player's drawing side as GPU-loss recovery sees it: the GPU renderer over a
// movie view, or the hybrid renderer's presenter. The player wrapper adapts its
// renderers to it.
class MovieShell {
public:
    virtual ~MovieShell() = default;
    // The hybrid renderer frees what its GPU side held on the lost device.
    virtual void let_go_of_lost_device() {}
    // The size in physical pixels of the current target.
    virtual std::pair<uint32_t, uint32_t> target_size() const = 0;
    // From now on the renderer draws with the new device into the new view.
    virtual void replace_device(const std::shared_ptr<render::gpu::Descriptors>& descriptors,
                                MovieView view) = 0;
};

// Logs, shows the fatal message and ends the process (status 70).
[[noreturn]] void give_up_on_the_gpu(std::string_view why);

// The machine's memory and its largest screen (by area; the first of equal
// ones), for the GPU's multisampling fit.
render::gpu::FrontendFigures machine_figures();
std::optional<std::pair<uint32_t, uint32_t>> largest_screen(std::span<const std::pair<int, int>> screens);

// The renderer notice's opacity at `now` (0 once it is over).
float notice_opacity(Instant start, std::optional<Instant> end, Instant now);

// The loss-recovery decisions, apart from the device work.
struct ReplacementState {
    std::optional<Instant> last_replace_attempt;
    std::optional<Instant> first_failed_replace;
    std::deque<Instant> replace_times;
    uint64_t replacements = 0;
    bool handling_loss = false;
    bool adjust_skip_logged = false;

    // Step 1: false when the last attempt is less than a second old; else the
    // attempt starts at `now`.
    bool begin_attempt(Instant now);
    // No device: true when the program gives up ("couldn't be started again").
    bool failed(Instant start, uint64_t limit);
    // A device: true when the program gives up ("kept stopping").
    bool replaced(Instant start, uint64_t limit);
};

class GuiController {
public:
    struct Options {
        GraphicsSetupOptions graphics;
        bool gui = true;  // the immediate-mode GUI over the movies
        // The system's fonts, for the GUI's faces (none: the toolkit's own font).
        const FontDatabase* fonts = nullptr;
    };

    static std::expected<std::unique_ptr<GuiController>, std::string> create(
        SDL_Window* window, const GlobalPreferences& preferences, EventLoopProxy proxy,
        const Options& options);
    ~GuiController();

    // Whether the GUI consumed the event (the movie gets what it did not).
    bool handle_event(const SDL_Event& event);
    double height_offset() const;
    std::pair<double, double> window_to_movie_position(size_t pane, std::pair<double, double> at) const;
    void set_ime_allowed(bool allowed);
    void set_ime_cursor_area(double x, double y, double width, double height);
    void resize(uint32_t width, uint32_t height);
    void reconfigure_surface();
    void update_movie_view_resolution();

    // Draws one frame of the movies (the main pane's view and the one beside it,
    // if any) and the GUI, and presents it; false when the frame was skipped.
    bool render_to(const std::optional<MovieView>& main, const std::optional<MovieView>& side, bool loading);

    void create_movie(GuiPlayers& players, const LaunchOptions& options,
                      const frontend_utils::ContentDescriptor& content);
    void close_movie(GuiPlayers& players);

    // One attempt to replace the lost device (called while it is flagged lost):
    // false when nothing may be drawn this time. May end the program.
    bool replace_lost_device(std::span<MovieShell* const> shells);
    // Records in the trials that DX12 keeps losing the GPU.
    void note_dx12_losses(vgpu::Backend api, bool lost_twice);
    bool device_lost() const { return descriptors_->shared->lost.get(); }

    // A movie view of this window's device.
    MovieView create_movie_view(uint32_t width, uint32_t height);
    // A movie view for frames drawn on the CPU and uploaded: in the window's
    // own format where the window can copy it in place of drawing it (which
    // costs a software adapter far more), else as `create_movie_view`.
    MovieView create_cpu_movie_view(uint32_t width, uint32_t height);
    // The view the hybrid renderer shows its frames in: a CPU one where the
    // adapter never rasterizes them.
    MovieView create_hybrid_movie_view(uint32_t width, uint32_t height);
    const std::shared_ptr<render::gpu::Descriptors>& descriptors() const { return descriptors_; }
    const std::shared_ptr<ThemeController>& theme() const { return theme_; }
    const std::shared_ptr<MovieViewRenderer>& movie_view_renderer() const { return movie_view_renderer_; }
    vgpu::TextureFormat surface_format() const { return surface_format_; }
    vgpu::PresentMode present_mode() const { return present_mode_in_effect_; }
    std::pair<uint32_t, uint32_t> size() const { return size_; }
    double scale_factor() const;
    // The GUI's faces and language, for another window's GUI of this device.
    const std::vector<LoadedFont>& gui_faces() const { return gui_faces_; }
    const std::string& gui_language() const { return gui_language_; }
    // The GUI's theme: dark or light (none until the theme is known).
    std::optional<bool> dark() const;
    // Whether this controller draws a GUI at all.
    bool has_gui() const { return painter_ != nullptr; }

    // The menu bar is shown unless --no-gui hid it (and never in full screen); tests change it.
    void set_menu_hidden(bool hidden) { menu_hidden_ = hidden; }
    // The GUI's state and frame (tabs, context menu, loading indicator).
    gui::VindleGui& vindle_gui() { return *vindle_gui_; }
    // The players the GUI frame sees, set by the window for each frame
    // (none: no movie).
    gui::GuiPlayer* gui_main_player = nullptr;
    gui::GuiPlayer* gui_side_player = nullptr;

    // Each pane's redraw regions of its renderer's last frame, set by the
    // window for each frame (read only while the overlay is shown).
    std::array<std::optional<render::RedrawRegions>, 2> pane_redraw_regions;
    // Set by the window's layout code.
    std::array<std::optional<PaneViewport>, 2> pane_viewports;
    // Movie tabs (shown when a movie has several players and none beside).
    std::vector<std::optional<std::string>> tabs;
    std::array<double, 4> clear_color{0, 0, 0, 1};
    std::chrono::nanoseconds surface_wait{};
    uint32_t frames_not_drawn = 0;
    std::deque<vgpu::SubmissionIndex> submitted_frames;
    uint64_t frames_submitted = 0;
    std::shared_ptr<std::atomic<uint64_t>> frames_finished = std::make_shared<std::atomic<uint64_t>>(0);
    std::optional<FullscreenTransition> fullscreen_transition;
    std::optional<Instant> notice_start, notice_end;
    bool notice_just_started = false;
    // Whether a frame whose panes are copied copies the rest of the window as
    // well on a software adapter (see render_to; tests turn it off to compare).
    bool copy_around = true;
    // The frames so copied, and the times the picture around their panes was drawn.
    uint64_t frames_all_copied = 0;
    uint64_t around_drawn = 0;
    ReplacementState recovery;

private:
    GuiController() = default;
    void draw_overlays(const std::optional<MovieView>& main, const std::optional<MovieView>& side);
    void apply_pointer(bool loading);
    void draw_panes(vgpu::RenderPass& pass, const std::optional<MovieView>& main,
                    const std::optional<MovieView>& side);
    // The copy that shows a pane (0 main, 1 beside) in place of drawing it.
    std::optional<MovieViewCopy> pane_copy(const std::optional<MovieView>& view, size_t pane) const;
    void note_surface_usages();

    SDL_Window* window_ = nullptr;
    const GlobalPreferences* preferences_ = nullptr;
    EventLoopProxy proxy_;
    vgpu::Surface surface_;
    std::shared_ptr<render::gpu::Descriptors> descriptors_;
    vgpu::TextureFormat surface_format_ = vgpu::TextureFormat::Bgra8Unorm;
    vgpu::PresentMode requested_present_mode_ = vgpu::PresentMode::Fifo;
    vgpu::PresentMode present_mode_in_effect_ = vgpu::PresentMode::Fifo;
    std::filesystem::path trials_dir_;
    std::optional<Trial> trial_;
    std::optional<Instant> first_movie_present_;
    std::string api_;
    std::pair<uint32_t, uint32_t> size_{0, 0};
    std::shared_ptr<MovieViewRenderer> movie_view_renderer_;
    // Whether movie views can be copied into the surface's textures.
    bool surface_takes_copies_ = false;
    std::unique_ptr<GuiPainter> painter_;
    std::unique_ptr<gui::VindleGui> vindle_gui_;
    std::vector<LoadedFont> gui_faces_;
    std::string gui_language_;
    std::shared_ptr<ThemeController> theme_;
    std::unique_ptr<PortalThemeWatcher> theme_watcher_;
    std::shared_ptr<std::atomic<int>> dark_;  // the theme for the painter: -1 none yet
    vgpu::Buffer write_probe_;
    std::array<std::pair<float, float>, 2> drawn_shares_{{{1.0f, 1.0f}, {1.0f, 1.0f}}};
    bool fullscreen_ = false;
    bool menu_hidden_ = true;
    bool pointer_over_gui_ = false;
    bool surface_failing_ = false;
    bool mismatch_noted_ = false;
    bool beside_ = false;
    // The window's picture outside the copied panes, and what it was drawn for.
    struct AroundKey {
        std::pair<uint32_t, uint32_t> size;
        std::array<double, 4> clear;
        bool gui = false;
        uint64_t gui_changes = 0;
        bool operator==(const AroundKey&) const = default;
    };
    vgpu::Texture around_;
    std::optional<AroundKey> around_key_;
    // The window's top rows where the GUI draws over a pane, drawn each frame
    // (at most BAND_ROWS of them: more are drawn as a whole window).
    static constexpr uint32_t BAND_ROWS = 64;
    vgpu::Texture band_;
};

// Sets the pointer of the window under it: a system shape, hidden for None,
// left to the player when none.
void set_window_pointer(std::optional<gui::PointerShape> shape);

// Whether the GUI may be painted now: a 4-byte staged write the device accepts.
bool write_probe_can_draw(vgpu::Queue& queue, const vgpu::Buffer& probe,
                          const render::gpu::Descriptors& descriptors, SDL_Window* window);

}  // namespace vindle::desktop
