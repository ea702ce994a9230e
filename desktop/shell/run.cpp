#include "desktop/shell/run.hpp"

#include "desktop/window/gui_controller.hpp"

#include <cstdlib>

#include <SDL.h>
#include <fmt/format.h>

#include "base/log.hpp"
#include "desktop/build_stamp.hpp"
#include "desktop/diagnostics/crash.hpp"
#include "desktop/diagnostics/log_files.hpp"
#include "desktop/player/window_players.hpp"
#include "desktop/reports/desktop_reports.hpp"
#include "desktop/settings/global_preferences.hpp"
#include "desktop/shell/app.hpp"
#include "desktop/shell/engine_cache.hpp"
#include "desktop/shell/openh264_preload.hpp"

namespace vindle::desktop {

namespace fs = std::filesystem;

std::string RunError::to_string() const { return fmt::format("{}", fmt::join(chain, ": ")); }

namespace {

RunError os_error(std::error_code ec) { return RunError{{ec.message()}}; }

// SDL's own log lines join ours under the target "sdl", as verbose as the
// filter lets that target be.
void forward_sdl_log() {
    auto target = vindle::logger("sdl");
    SDL_LogPriority priority = SDL_LOG_PRIORITY_CRITICAL;
    switch (target->level()) {
        case spdlog::level::trace: priority = SDL_LOG_PRIORITY_VERBOSE; break;
        case spdlog::level::debug: priority = SDL_LOG_PRIORITY_DEBUG; break;
        case spdlog::level::info: priority = SDL_LOG_PRIORITY_INFO; break;
        case spdlog::level::warn: priority = SDL_LOG_PRIORITY_WARN; break;
        case spdlog::level::err: priority = SDL_LOG_PRIORITY_ERROR; break;
        default: break;
    }
    SDL_LogSetAllPriority(priority);
    SDL_LogSetOutputFunction(
        [](void*, int, SDL_LogPriority p, const char* message) {
            auto level = p <= SDL_LOG_PRIORITY_VERBOSE ? spdlog::level::trace
                         : p == SDL_LOG_PRIORITY_DEBUG ? spdlog::level::debug
                         : p == SDL_LOG_PRIORITY_INFO  ? spdlog::level::info
                         : p == SDL_LOG_PRIORITY_WARN  ? spdlog::level::warn
                                                       : spdlog::level::err;
            vindle::logger("sdl")->log(level, "{}", message);
        },
        nullptr);
}

}  // namespace

std::optional<std::string> no_display_notice() {
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && value[0] != 0;
    };
    auto notice = [](std::string why) {
        return fmt::format(
            "vindle: cannot open a window: {}. To play a movie without a display, use vindle-run "
            "(vindle-run MOVIE --frames N [--png frame-%d.png]).",
            why);
    };
    // A video driver chosen by name (such as SDL's dummy driver) is taken as it is.
    const bool chosen = set("SDL_VIDEODRIVER");
    if (!chosen && !set("DISPLAY") && !set("WAYLAND_DISPLAY"))
        return notice("there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    auto started = EventLoop::start_video();
    std::string why;
    if (!started) {
        why = started.error();
    } else if (!chosen) {
        // When no window system answers, SDL falls back on drivers that show nothing, on which no
        // window can be made.
        const std::string_view driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
        if (driver != "offscreen" && driver != "dummy" && driver != "evdev") return std::nullopt;
        why = "no window system answered";
    } else {
        return std::nullopt;
    }
    std::string where;
    if (set("DISPLAY")) where += fmt::format("; DISPLAY={}", std::getenv("DISPLAY"));
    if (set("WAYLAND_DISPLAY")) where += fmt::format("; WAYLAND_DISPLAY={}", std::getenv("WAYLAND_DISPLAY"));
    return notice(fmt::format("the display could not be opened ({}{})", why, where));
}

std::expected<void, RunError> run(Opt opt) {
    // 1-2: the configuration folder and the settings files.
    const fs::path config_dir = opt.config;
    const fs::path cache_dir = opt.cache_directory;
    const std::optional<std::string> movie =
        opt.movie ? std::optional<std::string>(opt.movie->as_str()) : std::nullopt;
    auto loaded = GlobalPreferences::load(std::move(opt));
    if (!loaded)
        return std::unexpected(
            RunError{{std::string(loaded.error().to_string()), loaded.error().cause.message()}});
    GlobalPreferences preferences = std::move(*loaded);

    // 3: caches of another build.
    std::optional<Wiped> wiped = check_engine_cache(cache_dir, crash::version());

    // 4: the log file's name; old logs move out of the configuration folder.
    std::vector<LogNote> early_notes;
    auto path = prepare_log_path(config_dir, cache_dir, preferences.log_filename_pattern(), early_notes);
    if (!path) return std::unexpected(os_error(path.error()));
    crash::prepare_signal_texts();

    // 5: report sessions.
    reports::start_session(movie, *path);

    // 6: the logger.
    auto guards = install_logging(*path);
    if (!guards) return std::unexpected(os_error(guards.error()));
    forward_sdl_log();

    // 7: first lines, then what was noted before the logger existed.
    auto log = vindle::logger("vindle_desktop");
    log->info("Vindle {}, release {}, on {}", build_stamp::VERSION_STRING, crash::version(), crash::system());
    for (const auto& note : early_notes) log->log(note.level, "{}", note.text);
    if (wiped) {
        if (wiped->errors.empty())
            log->info("{}", wiped->line());
        else
            log->warn("{}", wiped->line());
    }

    // 8: H.264 ahead of the player.
    if (movie && preferences.openh264_enabled()) openh264::preload(cache_dir / "video");

    std::expected<void, RunError> result;
    {
        // 9: the window event loop.
        auto loop = EventLoop::create();
        if (!loop) {
            log->error("{}", loop.error());
            guards->finish();
            return std::unexpected(RunError{{loop.error()}});
        }
        // 10: the application object.
        FontDatabase fonts = FontDatabase::load_system();
        std::optional<GamepadManager> gamepads;
        if (auto started = GamepadManager::start())
            gamepads.emplace(std::move(*started));
        else
            log->warn("Gamepad support could not be initialized: {}", started.error());
        EventLoopProxy proxy = loop->proxy();
        install_sigterm_watcher(loop->proxy());
        auto runtime = AsyncRuntime::build();
        if (!runtime) {
            log->error("{}", runtime.error());
            guards->finish();
            return std::unexpected(RunError{{runtime.error()}});
        }
        App app(std::move(preferences), std::move(*runtime), std::move(proxy), std::move(gamepads),
                std::move(fonts));
        // The window's GPU side: graphics set-up, the movie views and the GUI.
        app.hooks().set_up_graphics = [](App& a, MainWindow& w) -> std::expected<void, std::string> {
            GuiController::Options options;
            options.fonts = &a.font_database();
            auto gui = GuiController::create(w.window, w.preferences, a.event_loop_proxy(), options);
            if (!gui) return std::unexpected(gui.error());
            w.gui = std::move(*gui);
            return {};
        };
        install_window_players(app);
        // 11: the loop, until it is asked to exit.
        loop->run(app);
    }
    // SDL stays initialised: the process ends next, and SDL_Quit would unload
    // the window system's libraries while their allocations are still reported.
    // 12: the writers get a bounded time to write out what they hold.
    set_log_sinks({});
    guards->finish();
    return result;
}

}  // namespace vindle::desktop
