// Plays arbitrary bytes as a whole movie with the AVM1 engine: loaded as the
// root movie through the player, then three frames ticked and rendered through
// the null renderer and the null backends, the movie's action blocks run by the
// engine under a short script time limit. Nothing may crash, hang or trip a
// sanitizer, whatever the tags and bytecode declare.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "base/task.hpp"
#include "core/avm1/player_engine.hpp"
#include "core/backend/navigator.hpp"
#include "core/loader/root_movie.hpp"
#include "core/player.hpp"
#include "core/player_builder.hpp"
#include "render/backend/null.hpp"

namespace {

using namespace vindle;

// A folder of its own for the movie file that the null navigator serves.
const std::filesystem::path& folder() {
    static const std::filesystem::path path = [] {
        auto p = std::filesystem::temp_directory_path() / ("vindle-avm1-player-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(p);
        return p;
    }();
    return path;
}

// The root load, its result kept for the caller.
Task<void> load_root(SharedPlayerRef player, std::optional<std::expected<void, loader::Error>>& out) {
    out = co_await load_root_movie(std::move(player), Request::get("movie.swf"), {}, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        std::ofstream out(folder() / "movie.swf", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    auto executor = std::make_shared<LocalExecutor>();
    SharedPlayerRef player =
        PlayerBuilder()
            .with_renderer(std::make_unique<render::NullRenderer>(render::ViewportDimensions{550, 400, 1.0}))
            .with_navigator(std::make_unique<NullNavigatorBackend>(folder(), NullSpawner(executor)))
            .with_hooks(avm1::frame_hooks_with_avm1())
            .with_max_execution_duration(std::chrono::milliseconds(50))
            .with_random_seed(1)
            .with_autoplay(true)
            .build();
    std::optional<std::expected<void, loader::Error>> result;
    executor->spawn(load_root(player, result));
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
    return 0;
}
