// Shared body of the fuzz targets that play arbitrary bytes as a whole movie:
// the bytes are loaded as the root movie through the player, then three frames
// are ticked and rendered through the null renderer and the null backends.
// Each target passes its own folder name and finishes the player builder (the
// script engines it installs, limits, seeds).
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/task.hpp"
#include "core/backend/navigator.hpp"
#include "core/loader/root_movie.hpp"
#include "core/movie/decompress.hpp"
#include "core/movie/preparse.hpp"
#include "core/player.hpp"
#include "core/player_builder.hpp"
#include "render/backend/null.hpp"

namespace vindle::fuzz {

namespace detail {

inline Task<void> load_root(SharedPlayerRef player, std::optional<std::expected<void, loader::Error>>& out) {
    out = co_await load_root_movie(std::move(player), Request::get("movie.swf"), {}, nullptr);
}

// The folder the inputs are written to: in memory (/dev/shm) where there is
// one, since rewriting a file of a disk-backed folder for every input waits
// for the disk (truncating one frees and discards its blocks); else the
// temporary folder.
inline std::filesystem::path input_folder(const char* prefix) {
    const std::string name = std::string(prefix) + std::to_string(::getpid());
    std::error_code ec;
    const std::filesystem::path shm("/dev/shm");
    if (std::filesystem::is_directory(shm, ec) && ::access(shm.c_str(), W_OK) == 0) {
        std::filesystem::create_directories(shm / name, ec);
        if (!ec) return shm / name;
    }
    auto p = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(p);
    return p;
}

// The threads of this process that are decompressing a movie or parsing its
// tags in the background, found by name: a thread leaves /proc/self/task only
// once it has ended and freed what it held.
inline int background_workers() {
    int count = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream in(task.path() / "comm");
        std::string name;
        std::getline(in, name);
        if (name == common::BackgroundDecompress::THREAD_NAME || name == common::Preparse::THREAD_NAME)
            ++count;
    }
    return count;
}

// Waits (at most ten seconds, far above any real delay) until the movie's
// background threads have ended. libFuzzer takes an input that ends with
// more allocations than frees for a possible leak: it runs the input a second
// time and then scans the whole heap, which costs more than the input itself;
// a worker still freeing its buffers when the input ends would cause both
// for nearly every compressed movie.
inline void wait_for_background_workers() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (background_workers() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
}

}  // namespace detail

// Plays `data` as "movie.swf" in a folder of its own named after `prefix` and
// the process id. `finish` receives the builder with the renderer, navigator
// and autoplay set and returns it with the target's own additions.
template <typename Finish>
void play_movie_file(const std::filesystem::path& folder, Finish& finish);

template <typename Finish>
void play_movie_bytes(const uint8_t* data, size_t size, const char* prefix, Finish&& finish) {
    static const std::filesystem::path folder = detail::input_folder(prefix);
    {
        std::ofstream out(folder / "movie.swf", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    play_movie_file(folder, finish);
    detail::wait_for_background_workers();
}

// The body of `play_movie_bytes`: plays "movie.swf" of `folder`.
template <typename Finish>
void play_movie_file(const std::filesystem::path& folder, Finish& finish) {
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
