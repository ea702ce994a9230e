#pragma once
// Plays a movie through the active player without a window, for the tests of
// the renderers the player is built with: the player made with a renderer
// factory and switches (preferences in a temporary folder, a 550 x 400 view),
// its movie loaded, then one frame ticked and rendered per call.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/player/active_player.hpp"

namespace vindle::desktop::testing {

namespace fs = std::filesystem;

class HeadlessPlay {
public:
    // The sample movie unless another is given.
    HeadlessPlay(const fs::path& dir, const RendererSwitches& switches, const RendererFactory& factory,
                 std::optional<fs::path> movie = std::nullopt)
        : queue_(std::make_shared<EventQueue>([] { return true; })) {
        std::vector<std::string> args{"vindle", "--config", (dir / "config").string()};
        auto prefs = std::move(*GlobalPreferences::load(std::move(*parse_command_line(args))));
        ActivePlayerInputs in{
            .options = LaunchOptions::from(prefs, std::nullopt),
            .event_loop = EventLoopProxy(queue_),
            .movie_url = *url::Url::parse(
                "file://" +
                fs::canonical(movie.value_or(fs::path(VINDLE_SOURCE_DIR) / "examples/sample.swf")).string()),
            .window = nullptr,
            .font_database = std::make_shared<FontDatabase>(),
            .preferences = prefs,
            .role = MovieRole::Main,
            .gamepads_enabled = false,
            .width = 550,
            .height = 400,
            .scale_factor = 1.0,
            .renderers = factory,
            .switches = switches,
            .audio_output = {},
            .runtime = nullptr};
        in.options.save_directory = dir / "saves";
        in.options.cache_directory = dir / "cache";
        player_.emplace(std::move(in));
    }

    // Runs the queued tasks until the movie's header is loaded (at most about 3 s).
    bool load() {
        for (int i = 0; i < 3000; ++i) {
            bool loaded = false;
            for (auto& e : queue_->take_all()) {
                if (e.kind == VindleEventKind::RunTask && e.task.runnable()) e.task();
                loaded = loaded || e.kind == VindleEventKind::MovieHeaderLoaded;
            }
            if (loaded) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // One frame: the queued tasks, a tick of one frame's time, a render.
    void frame() {
        for (auto& e : queue_->take_all())
            if (e.kind == VindleEventKind::RunTask && e.task.runnable()) e.task();
        auto p = player_->lock();
        p->tick(1000.0 / std::max(1.0, p->frame_rate()));
        p->render_at(0.0);
    }
    render::RenderBackend* renderer() { return player_->renderer(); }
    ActivePlayer& active() { return *player_; }

private:
    std::shared_ptr<EventQueue> queue_;
    std::optional<ActivePlayer> player_;
};

}  // namespace vindle::desktop::testing
