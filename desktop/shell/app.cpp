/*
 * Creates the main window, runs SDL's event loop and shuts both down in a fixed order.
 * `EventLoop::run` sleeps until an event or the instant in `wait_until_`, starts a turn with
 * `new_events`, dispatches what arrived, and ends it with `about_to_wait`, which draws and picks
 * the next instant. Work from elsewhere reaches the loop through the event queue, whose wake-up is
 * an SDL event of a registered type. Routed handlers replace the built-in reaction to an event
 * kind, while hooks add or replace steps of the turn. An exit request only sets a flag; teardown
 * happens once the loop has seen it.
 */
#include "desktop/shell/app.hpp"

#include "desktop/window/gui_controller.hpp"
#include "desktop/window/movie_view.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include <SDL.h>
#include <fmt/format.h>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "desktop/diagnostics/crash.hpp"
#include "desktop/reports/desktop_reports.hpp"
#include "desktop/window/icon.hpp"

namespace vindle::desktop {

namespace {

// The two escapes are the UTF-8 bytes of a middle dot, since SDL takes titles in UTF-8. The title
// is set again when a movie closes.
constexpr const char* WINDOW_TITLE = "Kelmo Games Launcher \xC2\xB7 Vindle";

// The window's size limits. SDL hands them to the window manager only for a
// mapped window, so they are given again once the window is shown.
void apply_size_limits(MainWindow& w) {
    SDL_SetWindowMinimumSize(w.window, static_cast<int>(w.min_size.first),
                             static_cast<int>(w.min_size.second));
    // The limits are unsigned 32-bit and SDL takes int, so a larger maximum is capped rather than
    // turned negative.
    SDL_SetWindowMaximumSize(w.window, static_cast<int>(std::min<uint32_t>(w.max_size.first, INT32_MAX)),
                             static_cast<int>(std::min<uint32_t>(w.max_size.second, INT32_MAX)));
}

}  // namespace

void keep_on_screen(SDL_Window* window) {
    // Without a known work area there is nothing to clamp against, and the window stays where it
    // is.
    auto area = work_area(window);
    if (!area) return;
    int x = 0, y = 0, w = 0, h = 0, top = 0, left = 0, bottom = 0, right = 0;
    SDL_GetWindowPosition(window, &x, &y);
    SDL_GetWindowSize(window, &w, &h);
    // SDL's position and size describe the inner area, so the borders are needed to place the
    // whole frame. When they can't be read, the window is treated as borderless.
    if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
    const int64_t ax = area->x, ay = area->y, aw = area->width, ah = area->height;
    // The sums are 64-bit so that large coordinates can't overflow. Example across: area 0 to
    // 1920, x 1500, width 960, borders of 5 each side. The frame is 970 wide and starts at 1495;
    // it is clamped to 0..950, and adding the left border back gives x 955.
    const int64_t outer_w = int64_t(w) + left + right, outer_h = int64_t(h) + top + bottom;
    // The frame's top left corner stays on the screen; then as much as fits.
    int64_t nx = std::clamp<int64_t>(int64_t(x) - left, ax, std::max(ax, ax + aw - outer_w)) + left;
    // The inner `max` keeps the upper bound from falling below the lower one, which `std::clamp`
    // does not allow. A frame taller than the area gets the range ay..ay and so sits at its top.
    int64_t ny = std::clamp<int64_t>(int64_t(y) - top, ay, std::max(ay, ay + ah - outer_h)) + top;
    if (nx != x || ny != y) SDL_SetWindowPosition(window, int(nx), int(ny));
}

// ---- gamepads

std::expected<GamepadManager, std::string> GamepadManager::start() {
    // SDL reads SDL_GAMECONTROLLERCONFIG itself when the subsystem starts.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return std::unexpected(std::string(SDL_GetError()));
    GamepadManager m;
    // Set as soon as the subsystem runs, so that the destructor gives it back. Moving the manager
    // clears the flag in the source, and only the last holder quits the subsystem.
    m.active_ = true;
    m.events->open_attached();
    return m;
}

GamepadManager::~GamepadManager() {
    events.reset();
    if (active_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

// ---- main window

MainWindow::~MainWindow() {
    main_view.reset();
    // Members are destroyed only after this body has run, when the SDL window is gone, so the GUI
    // is released by hand while its window still exists.
    gui.reset();
    if (window) SDL_DestroyWindow(window);
}

void MainWindow::redraw() {
    // Cleared before drawing, so that a request made during the redraw, as after a device
    // replacement below, is kept for a later turn.
    redraw_requested = false;
    last_redraw = std::chrono::steady_clock::now();
    if (gui) {
        // A lost device is replaced first; the frame waits until that works.
        if (gui->device_lost()) {
            if (!replace_lost_device) {
                // With no players to move, the GUI replaces the device alone and this same call
                // goes on to draw the frame.
                if (!gui->replace_lost_device({})) return;
            } else {
                if (!replace_lost_device()) return;
                // The players draw into their new views before the window shows them.
                request_redraw();
                return;
            }
        }
        // The flag is shared with the software path below, so the limits are given again on the
        // first drawing by either path, not by both.
        bool first_frame = !surface_made;
        surface_made = true;
        if (first_frame) apply_size_limits(*this);
        // The views are copied into the call. The last argument is true only before the first
        // RequestRedraw or the movie's header has moved the phase on.
        gui->render_to(main_view ? std::optional<MovieView>(*main_view) : std::nullopt,
                       side_view ? std::optional<MovieView>(*side_view) : std::nullopt,
                       phase == WindowPhase::AwaitingMovie);
        return;
    }
    // Until a renderer draws here, the window shows the movie's place in one colour.
    bool first = !surface_made;
    surface_made = true;
    // The surface belongs to the window and becomes invalid when the window is resized, so it is
    // fetched for each redraw and never freed here.
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface) return;
    // Making the surface resets the size hints the window manager was given.
    if (first) apply_size_limits(*this);
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0x22, 0x22, 0x2a));
    SDL_UpdateWindowSurface(window);
}

// Surrounding white space is dropped and the rest must be a number to its last character: " 2.5\n"
// gives 2.5 seconds, while "5s" gives none because parsing stops at the "s".
std::optional<std::chrono::duration<double>> perf_log_interval(const char* value) {
    if (!value) return std::nullopt;
    std::string_view v(value);
    auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!v.empty() && space(v.front())) v.remove_prefix(1);
    while (!v.empty() && space(v.back())) v.remove_suffix(1);
    if (v.empty()) return std::nullopt;
    // `strtod` needs a terminated string, and the trimmed view may end in the middle of the
    // original one.
    std::string s(v);
    char* end = nullptr;
    errno = 0;
    double seconds = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size()) return std::nullopt;
    // Values too large to be a wait (inf, 1e30) leave statistics off.
    if (!std::isfinite(seconds) || seconds <= 0 || seconds > 1e9) return std::nullopt;
    // The upper limit also keeps the later conversion to nanoseconds in range: 1e9 seconds are
    // 1e18 ns, below the 64-bit maximum of about 9.2e18.
    return std::chrono::duration<double>(seconds);
}

// ---- App

App::App(GlobalPreferences preferences, std::optional<AsyncRuntime> runtime, EventLoopProxy proxy,
         std::optional<GamepadManager> gamepads, FontDatabase fonts)
    : preferences_(std::move(preferences)),
      runtime_(std::move(runtime)),
      event_loop_proxy_(std::move(proxy)),
      gamepads_(std::move(gamepads)),
      font_database_(std::make_shared<const FontDatabase>(std::move(fonts))) {}

App::~App() = default;

void App::route(VindleEventKind kind, Handler handler) {
    // There is one handler for each kind, so routing a kind again replaces the earlier handler,
    // and an empty one brings back the built-in reaction. Handlers for QuitOnSignal and Exit are
    // never called, because `user_event` acts on those first.
    handlers_[static_cast<size_t>(kind)] = std::move(handler);
}

void App::new_events(StartCause cause) {
    // The window must exist before the hook check below, so that the first turn is reported as
    // well.
    if (cause == StartCause::Init) initialise();
    if (main_window_ && hooks_.turn_started) {
        // `wait_until_` still holds the instant chosen at the end of the previous turn;
        // `about_to_wait` clears it only later in this one.
        const std::optional<Instant> asked =
            cause == StartCause::ResumeTimeReached ? wait_until_ : std::optional<Instant>();
        hooks_.turn_started(*main_window_, std::chrono::steady_clock::now(), asked);
    }
}

// Builds the window hidden, fills in its state and shows it last. The order matters: graphics come
// before the movie, and the movie before the final size and the first display.
void App::initialise() {
    const Opt& cli = preferences_.cli;
    auto w = std::make_unique<MainWindow>();
    w->preferences = preferences_;
    w->event_loop = event_loop_proxy_;
    w->width_override = cli.width;
    w->height_override = cli.height;
    w->start_fullscreen = cli.fullscreen;
    if (cli.movie) w->movie_key = cli.movie->as_str();

    int width = 960, height = 550;
    Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    // A window drawn through the GPU is made for Vulkan.
    if (hooks_.set_up_graphics) flags |= SDL_WINDOW_VULKAN;
    // Centred on the first display: a window manager may place it elsewhere,
    // but without one the window would start at the screen's corner or past it.
    w->window =
        SDL_CreateWindow(WINDOW_TITLE, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
    if (!w->window) vindle::fatal("Window should be created");
    // Kept so that window events meant for another SDL window can be told apart in `window_event`.
    w->window_id = SDL_GetWindowID(w->window);
    SDL_SetWindowMinimumSize(w->window, static_cast<int>(w->min_size.first),
                             static_cast<int>(w->min_size.second));
    icon::set_icon(w->window);
    w->max_size = largest_inner_size();
    apply_size_limits(*w);
    // The window's facts are logged before graphics set-up, which may end the program.
    w->frame_interval = frame_interval(w->window);
    vindle::logger("vindle_desktop::app")
        ->info("The display refreshes {:.0f} times a second",
               1.0 / std::chrono::duration<double>(w->frame_interval).count());
    {
        auto area = work_area(w->window);
        vindle::logger("vindle_desktop::app")
            ->debug("Window: largest inner size {}x{}, work area {}, frame interval {:.3f} ms",
                    w->max_size.first, w->max_size.second,
                    area ? fmt::format("{}x{} at {},{}", area->width, area->height, area->x, area->y)
                         : std::string("none"),
                    std::chrono::duration<double, std::milli>(w->frame_interval).count());
    }

    // The window is not yet stored in `main_window_`, so during this hook `main_window()` returns
    // null and the hook must use the window it is passed.
    if (hooks_.set_up_graphics) {
        if (auto set_up = hooks_.set_up_graphics(*this, *w); !set_up) {
            vindle::logger("vindle_desktop::app")->error("Couldn't set up graphics: {}", set_up.error());
            // Hidden before the error box opens, so that no empty window stands beside it.
            SDL_HideWindow(w->window);
            crash::show_error(
                fmt::format("{} couldn't draw with this computer's graphics. Updating its graphics driver "
                            "may fix this.\n\n{}",
                            DISPLAY_NAME, set_up.error()));
        }
    }
    w->startup.note(Startup::Milestone::GraphicsReady);

    // Without a movie there is no size to wait for, so the window appears at once. With one it
    // stays hidden until `apply_initial_size` has run.
    if (!cli.movie) {
        SDL_ShowWindow(w->window);
        apply_size_limits(*w);
        w->phase = WindowPhase::Ready;
    } else {
        w->phase = WindowPhase::AwaitingMovie;
    }

    auto [interpolation, auto_scale] = preferences_.reload_saved_choice();
    w->frame_interpolation = interpolation;
    w->auto_scale = auto_scale;
    w->screen_sizes = ScreenSizes::of(w->window);
    // The instants start at the present because a default one is the clock's epoch, which would
    // make the first elapsed times huge.
    w->last_tick = std::chrono::steady_clock::now();
    w->last_memory_check = std::chrono::steady_clock::now();
    w->memory_relief.last_check = w->last_memory_check;
    w->last_redraw = std::chrono::steady_clock::now();
    w->present_due = std::chrono::steady_clock::now();
    w->last_mouse_move = std::chrono::steady_clock::now();
    w->perf_log_interval = perf_log_interval(std::getenv("VINDLE_PERF_LOG"));
    if (w->perf_log_interval) {
        PerfStats stats;
        stats.interval = std::chrono::duration_cast<std::chrono::nanoseconds>(*w->perf_log_interval);
        w->perf_log.stats = std::move(stats);
    }

    auto log = vindle::logger("vindle_desktop::app");

    // From here the app owns the window, and `main_window()` works inside `create_movie`.
    main_window_ = std::move(w);
    MainWindow& mw = *main_window_;
    if (cli.movie) {
        if (hooks_.create_movie) {
            hooks_.create_movie(*this, mw, *cli.movie);
        } else {
            // Until the player joins the window, say so instead of leaving an
            // empty window unexplained.
            log->warn(
                "This build opens the window but does not play movies in it yet; "
                "vindle-run plays \"{}\" headless",
                cli.movie->as_str());
        }
        apply_initial_size(mw);
        // Fullscreen comes after the size, so the window has a windowed size to return to.
        if (cli.fullscreen) SDL_SetWindowFullscreen(mw.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        SDL_ShowWindow(mw.window);
        apply_size_limits(mw);
        // Makes `about_to_wait` wake the loop about 150 ms from now even if no event arrives; the
        // deadline is dropped once it has passed.
        mw.surface_note_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
        mw.startup.note(Startup::Milestone::WindowShown);
        startup::tell_launcher_shown();
        record_display_facts(mw);
        mw.request_redraw();
    }
}

// Later sources override earlier ones: 960x550, the movie's stored sizes, the saved window size,
// then the command line. `cli.movie` must be set, since it is dereferenced without a check.
void App::apply_initial_size(MainWindow& w) {
    const Opt& cli = preferences_.cli;
    double width = 960, height = 550;
    bool maximize = false;
    if (auto sizes = preferences_.movie_sizes(*cli.movie)) {
        width = sizes->width;
        height = sizes->height;
    }
    // One command-line dimension is enough to ignore the saved window altogether. With a width of
    // 800 given and 1280x720 saved, the width is 800 and the height is the movie's, or 550 if none
    // is stored.
    if (!cli.width && !cli.height) {
        if (auto saved = preferences_.window_size(*cli.movie)) {
            // Stored even if it holds no size, because it may still say that the window was
            // maximized.
            w.restore_size = saved;
            maximize = saved->maximized && !cli.fullscreen;
            if (saved->size) std::tie(width, height) = *saved->size;
        }
    }
    if (cli.width) width = *cli.width;
    if (cli.height) height = *cli.height;
    auto clamp = [](double v, uint32_t lo, uint32_t hi) {
        // Rounds first, then clamps: with the default minimum of 320x200, a width of 100.4 becomes
        // 100 and then 320. The minimum must not exceed the maximum.
        return static_cast<int>(std::clamp<uint32_t>(round_u32(v), lo, std::min<uint32_t>(hi, INT32_MAX)));
    };
    SDL_SetWindowSize(w.window, clamp(width, w.min_size.first, w.max_size.first),
                      clamp(height, w.min_size.second, w.max_size.second));
    keep_on_screen(w.window);
    // Maximized last, so that the size and position set above are the ones to go back to.
    if (maximize) SDL_MaximizeWindow(w.window);
}

void App::record_display_facts(MainWindow& w) {
    int index = SDL_GetWindowDisplayIndex(w.window);
    if (index < 0) return;
    reports::Display display;
    int iw = 0, ih = 0, lw = 0, lh = 0;
    SDL_GetWindowSizeInPixels(w.window, &iw, &ih);
    SDL_GetWindowSize(w.window, &lw, &lh);
    // Pixels per window unit: 1920 pixels across 1280 units give 1.5. An empty size falls back to
    // 1.0 instead of dividing by zero.
    display.scale = lw > 0 && iw > 0 ? double(iw) / double(lw) : 1.0;
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(index, &bounds) == 0) {
        // The monitor in physical pixels.
        display.width = static_cast<uint32_t>(std::max(0.0, std::round(bounds.w * display.scale)));
        display.height = static_cast<uint32_t>(std::max(0.0, std::round(bounds.h * display.scale)));
    }
    SDL_DisplayMode mode;
    // A refresh rate of 0 means that SDL doesn't know it, and the field is then left unset.
    if (SDL_GetCurrentDisplayMode(index, &mode) == 0 && mode.refresh_rate > 0)
        display.refresh_hz = static_cast<uint32_t>(mode.refresh_rate);
    const uint8_t hdr = reports::DISPLAY_HDR.load();
    // 0 leaves the field unset, 2 stores true and other values store false.
    if (hdr != 0) display.hdr = hdr == 2;
    if (iw >= 0 && ih >= 0) display.window = std::pair<uint32_t, uint32_t>(uint32_t(iw), uint32_t(ih));
    // The guard is held across both the change and the rewrite below. With no session record, the
    // facts gathered above are discarded.
    auto guard = reports::session::current();
    if (!guard->record) return;
    guard->record->report.display = display;
    reports::session::rewrite(*guard);
}

void App::window_event(const SDL_Event& event) {
    if (!main_window_) return;
    MainWindow& w = *main_window_;
    // Gamepad events are offered first, and one that `feed` claims goes no further.
    if (gamepads_ && gamepads_->events && gamepads_->events->feed(event)) return;
    // With this hook set, only SDL_QUIT is handled here. The hook receives the rest, including
    // window events of other windows, and the redraw requests and GUI forwarding below are its
    // responsibility.
    if (hooks_.window_event) {
        if (event.type == SDL_QUIT) {
            exit();
            return;
        }
        hooks_.window_event(*this, w, event);
        return;
    }
    // Only window events are filtered by window; other kinds, such as keys and mouse, pass on to
    // the GUI whichever window they name.
    if (event.type == SDL_WINDOWEVENT && event.window.windowID != w.window_id) return;
    if (event.type == SDL_QUIT) {
        exit();
        return;
    }
    if (event.type == SDL_WINDOWEVENT) {
        switch (event.window.event) {
            case SDL_WINDOWEVENT_CLOSE: exit(); break;
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_SIZE_CHANGED:
            case SDL_WINDOWEVENT_SHOWN: w.request_redraw(); break;
            default: break;
        }
    }
    if (w.gui) w.gui->handle_event(event);
}

void App::user_event(VindleEvent event) {
    using K = VindleEventKind;
    // Checked before the window, so that a quit request works even while there is none.
    if (event.kind == K::QuitOnSignal || event.kind == K::Exit) {
        exit();
        return;
    }
    if (!main_window_) {
        // An event that nobody will handle is dropped explicitly, so that what it carries is not
        // left pending.
        event.drop();
        return;
    }
    MainWindow& w = *main_window_;
    // A routed handler replaces the built-in case below entirely; the two never both run.
    if (auto& handler = handlers_[static_cast<size_t>(event.kind)]) {
        handler(*this, w, event);
        return;
    }
    switch (event.kind) {
        case K::RequestRedraw:
            // Only the first request while waiting for the movie has an effect here. It moves the
            // phase on, so later ones fall through without drawing.
            if (w.phase == WindowPhase::AwaitingMovie) {
                w.phase = WindowPhase::AwaitingMovieRedraw;
                w.request_redraw();
            }
            break;
        case K::MovieHeaderLoaded:
            w.startup.note(Startup::Milestone::MovieLoaded);
            w.phase = WindowPhase::Ready;
            w.request_redraw();
            break;
        case K::CloseMovie:
            // Closing a movie leaves the window open and only forgets the key and restores the
            // plain title.
            w.movie_key.reset();
            SDL_SetWindowTitle(w.window, WINDOW_TITLE);
            break;
        case K::ReportProblem:
            // Without a GUI to show the dialog in, only the launcher's form is left.
            if (std::getenv("VINDLE_LAUNCHER_GAME") != nullptr) reports::report_problem();
            break;
        case K::RunPageScript:
            vindle::logger("vindle_desktop::app")
                ->warn("SWF tried to run a script on desktop, but javascript calls are not allowed");
            break;
        default:
            // Handled once the part that owns it is there; a task without its player is cancelled.
            event.drop();
            break;
    }
}

void App::about_to_wait() {
    // Cleared first, so that without a window the loop sleeps until an event instead of waking for
    // an old instant.
    wait_until_.reset();
    if (!main_window_) return;
    MainWindow& w = *main_window_;
    // Runs before the redraw check, so that a redraw it asks for is drawn in this same turn.
    if (hooks_.about_to_wait) hooks_.about_to_wait(*this, w);
    std::optional<Instant> earliest;
    // Keeps the earliest of the instants offered and skips unset ones. If none is set, the loop
    // waits for an event with no time limit.
    auto consider = [&](const std::optional<Instant>& t) {
        if (t && (!earliest || *t < *earliest)) earliest = t;
    };
    if (w.redraw_requested) {
        if (hooks_.redraw)
            hooks_.redraw(*this, w);
        else
            w.redraw();
        // A redraw is a turn of its own: the idle step runs again after it (the
        // players may wait for the picture just drawn).
        if (hooks_.redraw) consider(std::chrono::steady_clock::now());
    }
    consider(w.next_wake);
    consider(w.settle_deadline);
    consider(w.fitting_until);
    // A deadline already past would make each wait end at once, so it is cleared before it can be
    // considered.
    if (w.surface_note_deadline && *w.surface_note_deadline <= std::chrono::steady_clock::now())
        w.surface_note_deadline.reset();
    consider(w.surface_note_deadline);
    // The periodic log lines come on time even while nothing else wakes the loop.
    if (w.perf_log.summary_since) consider(*w.perf_log.summary_since + std::chrono::seconds(60));
    // The next statistics line is timed from the last one, so before the first line there is
    // nothing to wait for.
    if (w.perf_log.stats && w.perf_log.stats->last_line)
        consider(*w.perf_log.stats->last_line + w.perf_log.stats->interval);
    wait_until_ = earliest;
    if (hooks_.turn_ended) hooks_.turn_ended(w, std::chrono::steady_clock::now());
}

void App::loop_exiting() {
    // Makes a second call harmless, so the session is finished and the hook called only once.
    if (exited_) return;
    exited_ = true;
    reports::session::finish();
    if (hooks_.loop_exiting) hooks_.loop_exiting(*this);
    main_window_.reset();
    if (runtime_) {
        // The runtime goes after the window, so it still exists while the window's parts are being
        // destroyed.
        runtime_->shutdown_background();
        runtime_.reset();
    }
}

// ---- the loop

std::expected<void, std::string> EventLoop::start_video() {
    // The shell handles SIGTERM itself (through the event loop), not SDL.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Hints must be set before SDL_Init, which reads them as the video driver starts. This one
    // keeps SDL from asking an X11 window manager to bypass the compositor.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // The placeholder picture is copied in software: no GL context for it.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return std::unexpected(std::string(SDL_GetError()));
    return {};
}

std::expected<EventLoop, std::string> EventLoop::create() {
    static std::atomic<bool> created{false};
    // The flag is taken before SDL starts and is not given back, so a failed first attempt also
    // rules out a second.
    if (created.exchange(true))
        return std::unexpected(std::string("Creating EventLoop multiple times is not supported."));
    if (auto started = start_video(); !started)
        return std::unexpected(fmt::format("Failed to create the window event loop: {}", started.error()));
    Uint32 type = SDL_RegisterEvents(1);
    if (type == static_cast<Uint32>(-1)) return std::unexpected(std::string("No user event type is left"));
    EventLoop loop;
    loop.user_event_type = type;
    // The queue calls this to wake a sleeping loop; SDL_PushEvent may be called from any thread.
    // The type is captured by value because `loop` itself is returned. Only a result of 1 means
    // the event was queued: 0 is filtered out and a negative value is an error.
    loop.queue = std::make_shared<EventQueue>([type] {
        SDL_Event e{};
        e.type = type;
        return SDL_PushEvent(&e) == 1;
    });
    return loop;
}

void EventLoop::run(App& app) {
    std::deque<VindleEvent> taken;
    auto dispatch = [&](const SDL_Event& e) {
        if (e.type == user_event_type) {
            // One wake-up empties the whole queue, so a later wake-up may find nothing and do no
            // harm. The events taken together are all delivered, even if one of them asks to exit.
            queue->take_all(taken);
            for (auto& ev : taken) app.user_event(std::move(ev));
            taken.clear();
        } else {
            app.window_event(e);
        }
    };
    // The first turn runs before any waiting: it creates the window and chooses the first instant
    // to wake at.
    app.new_events(App::StartCause::Init);
    app.about_to_wait();
    while (!app.exit_requested()) {
        SDL_Event e;
        int got = 0;
        if (auto until = app.wait_until()) {
            // Rounded up so that the loop doesn't wake early: with 0.4 ms left it waits 1 ms,
            // where rounding down would give 0 and poll repeatedly until the instant came.
            auto ms = std::chrono::ceil<std::chrono::milliseconds>(*until - std::chrono::steady_clock::now())
                          .count();
            got = ms <= 0 ? SDL_PollEvent(&e)
                          : SDL_WaitEventTimeout(&e, static_cast<int>(std::min<int64_t>(ms, INT32_MAX)));
            // Runs before the event is dispatched, so the turn has started by the time handlers
            // see it. No event means that the time ran out.
            app.new_events(got ? App::StartCause::WaitCancelled : App::StartCause::ResumeTimeReached);
        } else {
            got = SDL_WaitEvent(&e);
            app.new_events(App::StartCause::WaitCancelled);
        }
        if (got) {
            dispatch(e);
            // What else arrived with it belongs to the same turn.
            while (!app.exit_requested() && SDL_PollEvent(&e)) dispatch(e);
        }
        // Skipped after an exit request, so nothing more is drawn or scheduled.
        if (!app.exit_requested()) app.about_to_wait();
    }
    // The queue closes before the teardown, while other threads may still hold proxies to it.
    queue->close();
    app.loop_exiting();
}

// ---- quit on SIGTERM

namespace quit_on_sigterm {
// -1 until the pipe exists; the signal handler then writes nothing.
std::atomic<int> WRITE_END{-1};

// Runs in signal context, where locks, allocation and logging are not allowed, so it only loads an
// atomic and calls `write`. It restores errno because the interrupted code may be about to read
// it.
void on_sigterm(int) {
    int fd = WRITE_END.load(std::memory_order_relaxed);
    if (fd >= 0) {
        int saved = errno;
        const char byte = 0x01;
        [[maybe_unused]] auto n = ::write(fd, &byte, 1);
        errno = saved;
    }
}
}  // namespace quit_on_sigterm

bool install_sigterm_watcher(EventLoopProxy proxy) {
    int fds[2];
    // Close-on-exec keeps the pipe out of programs this process starts.
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    // Stored before the handler is installed, so that the first signal already finds the pipe.
    quit_on_sigterm::WRITE_END.store(fds[1]);
    try {
        // The thread serves one signal: it posts the quit event and ends. The byte's value doesn't
        // matter, only that one arrived.
        std::thread watcher([read_end = fds[0], proxy = std::move(proxy)] {
            pthread_setname_np(pthread_self(), "sigterm");
            char byte;
            for (;;) {
                ssize_t n = ::read(read_end, &byte, 1);
                if (n < 0 && errno == EINTR) continue;
                // Any other failure of the pipe leaves the process without SIGTERM handling
                // rather than spinning here or quitting for no signal.
                if (n < 0) return;
                break;
            }
            vindle::logger("vindle_desktop::app")->info("Asked to quit (SIGTERM)");
            proxy.send(VindleEvent(VindleEventKind::QuitOnSignal));
        });
        struct sigaction sa {};
        sa.sa_handler = quit_on_sigterm::on_sigterm;
        // Lets system calls interrupted by the signal resume where the system supports it, instead
        // of failing with EINTR.
        sa.sa_flags = SA_RESTART;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGTERM, &sa, nullptr);
        // The thread may block in `read` for the rest of the run, so it can't be joined, and
        // destroying a joinable `std::thread` would terminate the program.
        watcher.detach();
    } catch (const std::system_error&) {
        // Thread creation failed before `sigaction` was reached, so SIGTERM keeps the behaviour it
        // had.
        return false;
    }
    return true;
}

}  // namespace vindle::desktop
