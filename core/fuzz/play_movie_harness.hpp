// Shared body of the fuzz targets that play arbitrary bytes as a whole movie:
// the bytes are loaded as the root movie through the player, then three frames
// are ticked and rendered through the null renderer and the null backends.
// Each target passes its own folder name and finishes the player builder (the
// script engines it installs, limits, seeds).
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "base/task.hpp"
#include "core/backend/navigator.hpp"
#include "core/loader/root_movie.hpp"
#include "core/player.hpp"
#include "core/player_builder.hpp"
#include "render/backend/null.hpp"

namespace vindle::fuzz {

namespace detail {

inline Task<void> load_root(SharedPlayerRef player, std::optional<std::expected<void, loader::Error>>& out) {
    out = co_await load_root_movie(std::move(player), Request::get("movie.swf"), {}, nullptr);
}

}  // namespace detail

// Plays `data` as "movie.swf" in a temporary folder named after `prefix` and
// the process id. `finish` receives the builder with the renderer, navigator
// and autoplay set and returns it with the target's own additions.
template <typename Finish>
void play_movie_bytes(const uint8_t* data, size_t size, const char* prefix, Finish&& finish) {
    static const std::filesystem::path folder = [prefix] {
        auto p = std::filesystem::temp_directory_path() / (std::string(prefix) + std::to_string(::getpid()));
        std::filesystem::create_directories(p);
        return p;
    }();
    {
        std::ofstream out(folder / "movie.swf", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    auto executor = std::make_shared<LocalExecutor>();
    PlayerBuilder builder;
    builder.with_renderer(std::make_unique<render::NullRenderer>(render::ViewportDimensions{550, 400, 1.0}))
        .with_navigator(std::make_unique<NullNavigatorBackend>(folder, NullSpawner(executor)))
        .with_autoplay(true);
    SharedPlayerRef player = finish(builder).build();
    std::optional<std::expected<void, loader::Error>> result;
    executor->spawn(detail::load_root(player, result));
    executor->run_until_idle();
    if (result && *result) {
        for (int frame = 0; frame < 3; ++frame) {
            {
                auto p = player->lock();
                const double rate = p->frame_rate() > 0.0 ? p->frame_rate() : 1.0;
                p->tick(1000.0 / rate);
                p->render_at(0.0);
            }
            executor->run_until_idle();
        }
    }
    // Tasks hold the player: drop them before it.
    executor.reset();
}

}  // namespace vindle::fuzz
