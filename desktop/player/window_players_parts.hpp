#pragma once
// What the files of the window's players share (window_players.cpp, its
// pictures, the companion's window and the GUI's view of the panes): the clock,
// the window's GUI scale, the movie's address and the loggers. Included by
// those files only.

#include <chrono>
#include <optional>

#include "base/log.hpp"
#include "desktop/player/window_players.hpp"
#include "desktop/window/gui_controller.hpp"
#include "render/gpu/backend/render_backend.hpp"
#include "url/url.hpp"

namespace vindle::desktop::window_players_parts {

using Clock = std::chrono::steady_clock;

// The GPU renderer drawing straight into a movie view of the window's device.
using WindowGpuRenderer = render::gpu::GpuRenderBackend<MovieView>;

inline auto log() { return vindle::logger("vindle_desktop::player"); }
inline auto perf() { return vindle::logger("vindle_desktop::perf_log"); }

inline double scale_of(MainWindow& w) { return w.gui ? w.gui->scale_factor() : 1.0; }
inline double height_offset_of(MainWindow& w) { return w.gui ? w.gui->height_offset() : 0.0; }

// The address of the movie the window plays, from the key its sizes are kept under.
inline std::optional<url::Url> movie_url(const MainWindow& w) {
    if (!w.movie_key) return std::nullopt;
    auto u = url::Url::parse(*w.movie_key);
    if (!u) return std::nullopt;
    return *u;
}

}  // namespace vindle::desktop::window_players_parts
