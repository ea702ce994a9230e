#pragma once
// The event loop's application object and the loop itself. `run` builds `App`
// without a window; the loop's first turn creates the window, and every later
// turn hands window events, user events and the idle step to it. The parts
// that later fill the window (graphics, GUI, players) plug in through
// `AppHooks` and `App::route`.

#include <array>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/diagnostics/perf_log.hpp"
#include "desktop/fonts/font_database.hpp"
#include "desktop/input/gamepad_bridge.hpp"
#include "desktop/settings/global_preferences.hpp"
#include "desktop/shell/events.hpp"
#include "desktop/shell/memory_relief.hpp"
#include "desktop/shell/startup.hpp"
#include "desktop/window/screen.hpp"
#include "desktop/window/window_fit.hpp"
#include "url/url.hpp"

struct SDL_Window;
union SDL_Event;

namespace asio {
class io_context;
}

namespace vindle::desktop {

using Instant = std::chrono::steady_clock::time_point;

// The async runtime: an Asio io_context with one worker per core.
class AsyncRuntime {
public:
    static std::expected<AsyncRuntime, std::string> build(size_t workers = 0);
    AsyncRuntime(AsyncRuntime&&) noexcept;
    AsyncRuntime& operator=(AsyncRuntime&&) noexcept;
    ~AsyncRuntime();

    asio::io_context& io() const { return *io_; }
    size_t workers() const { return threads_.size(); }
    // Tells the workers to stop and lets them go without waiting for running
    // or blocking work.
    void shutdown_background();

private:
    AsyncRuntime() = default;
    std::shared_ptr<asio::io_context> io_;
    std::shared_ptr<void> work_;
    std::vector<std::thread> threads_;
};

// SDL's game controllers, with its built-in mappings and those of
// SDL_GAMECONTROLLERCONFIG.
class GamepadManager {
public:
    // Analogue inputs used as buttons: pressed at 0.75, released at 0.65.
    static constexpr double PRESS_THRESHOLD = 0.75;
    static constexpr double RELEASE_THRESHOLD = 0.65;

    static std::expected<GamepadManager, std::string> start();
    GamepadManager(GamepadManager&& o) noexcept
        : events(std::move(o.events)), active_(std::exchange(o.active_, false)) {}
    GamepadManager& operator=(GamepadManager&&) = delete;
    ~GamepadManager();

    // The controllers' filtered events (the controllers close before SDL's subsystem).
    std::unique_ptr<GamepadEvents> events = std::make_unique<GamepadEvents>();

private:
    GamepadManager() = default;
    bool active_ = false;
};

enum class WindowPhase : uint8_t { AwaitingMovie, AwaitingMovieRedraw, Fitting, Ready };

// The player window's state while the main window of the later shell is not
// there: the window, its start-up record and its timing.
class GuiController;
class MovieView;

struct MainWindow {
    SDL_Window* window = nullptr;
    // The window's GPU and GUI side, once graphics are set up.
    std::unique_ptr<GuiController> gui;
    // The main pane's picture, as the movie's player last drew it.
    std::unique_ptr<MovieView> main_view;
    // The picture of the companion beside it, while it is shown there.
    std::unique_ptr<MovieView> side_view;
    uint32_t window_id = 0;
    GlobalPreferences preferences;
    EventLoopProxy event_loop;
    Startup startup;
    WindowPhase phase = WindowPhase::Ready;
    std::optional<std::string> movie_key;
    std::optional<double> width_override, height_override;
    ScreenSizes screen_sizes;
    Size min_size{320, 200};
    Size max_size{32767, 32767};
    std::chrono::nanoseconds frame_interval{};
    std::optional<std::chrono::duration<double>> perf_log_interval;
    std::optional<Instant> next_wake, settle_deadline, surface_note_deadline;
    Instant last_tick, last_memory_check, last_redraw, present_due, last_mouse_move;
    bool start_fullscreen = false;
    std::optional<bool> frame_interpolation;
    bool auto_scale = false;
    bool redraw_requested = false;
    bool surface_made = false;

    // Fitting and pacing.
    std::optional<LogicalSize> movie_size, side_movie_size;
    std::optional<Size> fitted_size;
    std::optional<SavedWindowSize> restore_size;
    std::optional<Instant> fitting_until;  // the phase Fitting's deadline
    bool minimized = false;
    bool occluded = false;
    bool side_beside = false;
    PerfLog perf_log;
    PresentSchedule present_schedule;
    bool first_present_logged = false;
    MemoryRelief memory_relief;

    // Replaces the lost GPU device with the window's players moved onto the
    // new one (set once players are there; unset, the GUI alone moves);
    // false when nothing may be drawn now.
    std::function<bool()> replace_lost_device;

    ~MainWindow();
    void request_redraw() { redraw_requested = true; }
    // Paints the window (the movie's place, until players draw there).
    void redraw();
};

class App;

// What the later parts of the shell plug in.
struct AppHooks {
    // Graphics set-up for the new window; an error ends the process through the
    // graphics error box.
    std::function<std::expected<void, std::string>(App&, MainWindow&)> set_up_graphics;
    // Opens the command line's movie in the new window.
    std::function<void(App&, MainWindow&, const url::Url&)> create_movie;
    // Window events of the main window, after the shell's own handling.
    std::function<void(App&, MainWindow&, const SDL_Event&)> window_event;
    // The idle step of the main window, before the sleep is chosen.
    std::function<void(App&, MainWindow&)> about_to_wait;
    // A redraw of the main window (the shell's own picture when unset).
    std::function<void(App&, MainWindow&)> redraw;
    // The loop's turn starts (`asked` is the instant it asked to wake at, when
    // it woke for it) and ends.
    std::function<void(MainWindow&, Instant now, std::optional<Instant> asked)> turn_started;
    std::function<void(MainWindow&, Instant now)> turn_ended;
    // The loop ends: called before the window and the async runtime go, so
    // that the players go first.
    std::function<void(App&)> loop_exiting;
};

// VINDLE_PERF_LOG: seconds between frame statistics; none when unset, not a
// number, zero, negative or not finite.
std::optional<std::chrono::duration<double>> perf_log_interval(const char* value);

class App {
public:
    enum class StartCause : uint8_t { Init, ResumeTimeReached, WaitCancelled, Poll };
    using Handler = std::function<void(App&, MainWindow&, VindleEvent&)>;

    App(GlobalPreferences preferences, std::optional<AsyncRuntime> runtime, EventLoopProxy proxy,
        std::optional<GamepadManager> gamepads, FontDatabase fonts);
    ~App();

    // The loop's callbacks.
    void new_events(StartCause cause);
    void window_event(const SDL_Event& event);
    void user_event(VindleEvent event);
    void about_to_wait();
    void loop_exiting();

    // Sends events of one kind to a later part's handler.
    void route(VindleEventKind kind, Handler handler);
    AppHooks& hooks() { return hooks_; }

    // The exit request on the running loop.
    void exit() { exit_requested_ = true; }
    bool exit_requested() const { return exit_requested_; }
    // When the loop may sleep until; none: until the next event.
    std::optional<Instant> wait_until() const { return wait_until_; }

    MainWindow* main_window() { return main_window_.get(); }
    const GlobalPreferences& preferences() const { return preferences_; }
    const EventLoopProxy& event_loop_proxy() const { return event_loop_proxy_; }
    AsyncRuntime* runtime() { return runtime_ ? &*runtime_ : nullptr; }
    GamepadManager* gamepads() { return gamepads_ ? &*gamepads_ : nullptr; }
    const FontDatabase& font_database() const { return *font_database_; }

private:
    void initialise();
    void apply_initial_size(MainWindow& w);
    void record_display_facts(MainWindow& w);

    GlobalPreferences preferences_;
    std::unique_ptr<MainWindow> main_window_;
    std::optional<AsyncRuntime> runtime_;
    EventLoopProxy event_loop_proxy_;
    std::optional<GamepadManager> gamepads_;
    std::shared_ptr<const FontDatabase> font_database_;
    std::array<Handler, VINDLE_EVENT_KIND_COUNT> handlers_;
    AppHooks hooks_;
    bool exit_requested_ = false;
    bool exited_ = false;
    std::optional<Instant> wait_until_;
};

// Creates the loop: SDL's video and events, and the user-event type that
// wakes it. Only once per process, on the main thread.
struct EventLoop {
    std::shared_ptr<EventQueue> queue;
    uint32_t user_event_type = 0;

    static std::expected<EventLoop, std::string> create();
    // Starts SDL's video and event subsystems with the shell's hints; SDL's error when no display
    // can be opened. `create` calls it; calling it again is harmless.
    static std::expected<void, std::string> start_video();
    EventLoopProxy proxy() const { return EventLoopProxy(queue); }
    // Runs the loop until the app asks to exit; never polls.
    void run(App& app);
};

// Moves a window that reaches past its screen's edge back onto the screen.
void keep_on_screen(SDL_Window* window);

// Quit on SIGTERM: a pipe written by the handler and read by the thread
// "sigterm", which posts QuitOnSignal. False when it could not be set up.
bool install_sigterm_watcher(EventLoopProxy proxy);

}  // namespace vindle::desktop
