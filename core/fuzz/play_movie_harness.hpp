// Shared body of the fuzz targets that play arbitrary bytes as a whole movie:
// the bytes are loaded as the root movie through the player, then three frames
// are ticked and rendered through the null renderer and the null backends.
// Each target passes its own folder name and finishes the player builder (the
// script engines it installs, limits, seeds).
//
// Building a player with its script engines costs far more than most inputs
// (the AS3 engine loads and runs its whole class library), so a target with
// them builds one player per process, makes its engines, and plays each input
// from that state (`play_movie_bytes_forked`, through a `ChildServer` that puts
// a snapshot of the ready player's memory back after each input): every input
// starts from the same untouched player, and nothing an input changes reaches
// the next one.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "base/task.hpp"
#include "core/backend/log.hpp"
#include "core/backend/navigator.hpp"
#include "core/fuzz/coverage_counters.hpp"
#include "core/fuzz/forked_input.hpp"
#include "core/loader/root_movie.hpp"
#include "core/movie/decompress.hpp"
#include "core/movie/preparse.hpp"
#include "core/player.hpp"
#include "core/player_builder.hpp"
#include "render/backend/null.hpp"

// The sanitizers' call that empties their quarantine of freed blocks and hands
// free memory back to the system (absent without a sanitizer).
extern "C" __attribute__((weak)) void __sanitizer_purge_allocator();

namespace vindle::fuzz {

namespace detail {

inline void release_freed_memory() {
    if (__sanitizer_purge_allocator != nullptr) __sanitizer_purge_allocator();
}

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

// The input folder of one target process: removed when the process that made
// it leaves normally (libFuzzer ends its runs through `exit`), so that every
// campaign does not leave a folder behind in /dev/shm. A child forked for one
// input leaves through `_exit` and never reaches this; a copy destroyed in
// another process would not remove the folder either.
class InputFolder {
public:
    explicit InputFolder(const char* prefix) : path_(input_folder(prefix)), owner_(::getpid()) {}
    InputFolder(const InputFolder&) = delete;
    InputFolder& operator=(const InputFolder&) = delete;
    ~InputFolder() {
        if (::getpid() != owner_) return;
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    pid_t owner_;
};

inline void write_input(const std::filesystem::path& folder, const uint8_t* data, size_t size) {
    std::ofstream out(folder / "movie.swf", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// The ids and names of this process's threads.
struct TaskEntry {
    pid_t tid;
    std::string name;
};
inline std::vector<TaskEntry> tasks() {
    std::vector<TaskEntry> out;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        TaskEntry e{static_cast<pid_t>(std::strtol(task.path().filename().c_str(), nullptr, 10)), {}};
        std::ifstream in(task.path() / "comm");
        std::getline(in, e.name);
        out.push_back(std::move(e));
    }
    return out;
}

inline std::vector<pid_t> thread_ids() {
    std::vector<pid_t> ids;
    for (const TaskEntry& t : tasks()) ids.push_back(t.tid);
    return ids;
}

// The threads of this process that are decompressing a movie or parsing its
// tags in the background: those named so, and those started since
// `started_before` was taken that have no name of their own yet (a worker
// names itself once it runs, so a scan just after its start sees the process's
// name). A thread leaves /proc/self/task only once it has ended and freed what
// it held. Threads in `long_lived` are not counted.
inline int background_workers(const std::vector<pid_t>& started_before, const std::vector<pid_t>& long_lived,
                              std::vector<pid_t>* unnamed_new = nullptr) {
    const pid_t main = ::getpid();
    std::string main_name;
    const std::vector<TaskEntry> all = tasks();
    for (const TaskEntry& t : all)
        if (t.tid == main) main_name = t.name;
    auto listed = [](const std::vector<pid_t>& ids, pid_t tid) {
        return std::find(ids.begin(), ids.end(), tid) != ids.end();
    };
    int count = 0;
    for (const TaskEntry& t : all) {
        if (t.tid == main || listed(long_lived, t.tid)) continue;
        if (t.name == common::BackgroundDecompress::THREAD_NAME || t.name == common::Preparse::THREAD_NAME) {
            ++count;
        } else if (!started_before.empty() && t.name == main_name && !listed(started_before, t.tid)) {
            ++count;
            if (unnamed_new != nullptr) unnamed_new->push_back(t.tid);
        }
    }
    return count;
}

// Waits (at most ten seconds, far above any real delay) until the movie's
// background threads have ended. libFuzzer takes an input that ends with
// more allocations than frees for a possible leak: it runs the input a second
// time and then scans the whole heap, which costs more than the input itself;
// a worker still freeing its buffers when the input ends would cause both
// for nearly every compressed movie. `started_before` (the threads before the
// input) lets a worker that has not named itself yet count too; an unnamed
// thread still running at the deadline is taken for one that lives on, and
// is not waited for again.
inline void wait_for_background_workers(const std::vector<pid_t>& started_before = {}) {
    static std::vector<pid_t> long_lived;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        std::vector<pid_t> unnamed;
        if (background_workers(started_before, long_lived, &unnamed) == 0) return;
        if (std::chrono::steady_clock::now() >= deadline) {
            long_lived.insert(long_lived.end(), unnamed.begin(), unnamed.end());
            return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

// The movie's trace lines, one per line: what the harness gives back as the
// outcome of an input.
class OutcomeLog final : public LogBackend {
public:
    explicit OutcomeLog(std::string& out) : out_(out) {}
    void avm_trace(std::string_view text) override {
        out_.append(text);
        out_.push_back('\n');
    }

private:
    std::string& out_;
};

// A player ready for a movie: built, with its script engines made.
struct ReadyPlayer {
    std::string outcome;
    std::shared_ptr<LocalExecutor> executor;
    SharedPlayerRef player;
    ReadyPlayer() = default;
    ReadyPlayer(const ReadyPlayer&) = delete;
    ReadyPlayer& operator=(const ReadyPlayer&) = delete;
    ~ReadyPlayer() {
        // Tasks hold the player: drop them before it.
        executor.reset();
        player.reset();
    }
};

// With `for_children`, the engines are made now and the heap is brought to rest
// (see `play_movie_bytes_forked`); else the player is as a host builds it.
template <typename Finish>
std::unique_ptr<ReadyPlayer> make_player(const std::filesystem::path& folder, Finish& finish,
                                         bool for_children) {
    auto ready = std::make_unique<ReadyPlayer>();
    ready->executor = std::make_shared<LocalExecutor>();
    PlayerBuilder builder;
    builder.with_renderer(std::make_unique<render::NullRenderer>(render::ViewportDimensions{550, 400, 1.0}))
        .with_navigator(std::make_unique<NullNavigatorBackend>(folder, NullSpawner(ready->executor)))
        .with_log(std::make_unique<OutcomeLog>(ready->outcome))
        .with_autoplay(true);
    ready->player = finish(builder).build();
    if (!for_children) return ready;
    // The engines are made by the first update; a movie's loading would make them.
    auto p = ready->player->lock();
    p->mutate_with_update_context([](UpdateContext&) {});
    // What making them left behind is collected now, so that a child starts with
    // a heap at rest and copies only the memory its own movie touches; the
    // sanitizer's memory of freed blocks is handed back for the same reason.
    p->request_full_collection();
    p->collect_garbage();
    release_freed_memory();
    return ready;
}

// Plays "movie.swf" of the player's folder; the outcome: whether the movie
// loaded, then its trace lines.
inline std::string play(ReadyPlayer& ready) {
    std::optional<std::expected<void, loader::Error>> result;
    ready.executor->spawn(load_root(ready.player, result));
    ready.executor->run_until_idle();
    const bool loaded = result && *result;
    if (loaded) {
        for (int frame = 0; frame < 3; ++frame) {
            {
                auto p = ready.player->lock();
                const double rate = p->frame_rate() > 0.0 ? p->frame_rate() : 1.0;
                p->tick(1000.0 / rate);
                p->render_at(0.0);
            }
            ready.executor->run_until_idle();
        }
    }
    return (loaded ? "loaded\n" : "not loaded\n") + ready.outcome;
}

}  // namespace detail

// Plays `data` as "movie.swf" in a folder of its own named after `prefix` and
// the process id, on a player built for this input alone, and gives the
// outcome: "loaded" or "not loaded", then the movie's trace lines. `finish`
// receives the builder with the renderer, navigator, log and autoplay set and
// returns it with the target's own additions. For targets whose player is
// cheap to build next to what a movie does (no script engines); what building
// it counts is dropped, the same for every input.
template <typename Finish>
std::string play_movie_bytes(const uint8_t* data, size_t size, const char* prefix, Finish&& finish) {
    static const detail::InputFolder owned(prefix);
    const std::filesystem::path& folder = owned.path();
    detail::write_input(folder, data, size);
    const std::vector<pid_t> threads_before = detail::thread_ids();
    std::string outcome;
    {
        std::unique_ptr<detail::ReadyPlayer> ready;
        {
            const UncountedStretch uncounted;
            ready = detail::make_player(folder, finish, false);
        }
        outcome = detail::play(*ready);
    }
    detail::wait_for_background_workers(threads_before);
    return outcome;
}

namespace detail {

// The one ready player of a process and the server of the children each input
// plays in.
struct ForkedPlayer {
    InputFolder folder;
    std::unique_ptr<ReadyPlayer> ready;
    std::optional<ChildServer> server;
    explicit ForkedPlayer(const char* prefix) : folder(prefix) {}
};

template <typename Finish>
ForkedPlayer& forked_player(const char* prefix, Finish& finish) {
    static const std::unique_ptr<ForkedPlayer> forked = [&] {
        auto made = std::make_unique<ForkedPlayer>(prefix);
        made->ready = make_player(made->folder.path(), finish, true);
        ReadyPlayer& ready = *made->ready;
        // What the C library and the sanitizers set up on a process's first
        // thread (signal handlers among it) is made part of the ready state:
        // set up during an input, it would be a change the snapshot cannot put
        // back, and cost a fresh worker for every movie that starts a thread.
        std::thread([] {}).join();
        // The movie's background threads have ended before the snapshot is put
        // back (a thread still running would cost a fresh worker).
        made->server.emplace(
            [&ready](std::span<const uint8_t>) {
                const std::vector<pid_t> threads_before = thread_ids();
                std::string outcome = play(ready);
                wait_for_background_workers(threads_before);
                return outcome;
            },
            CHILD_RSS_LIMIT_MB, InputReset::Snapshot);
        return made;
    }();
    return *forked;
}

}  // namespace detail

// The same from the process's one ready player (`finish` is called once per
// process), in a worker forked from it that puts back a snapshot of its memory
// after each input (or, where the system refuses the snapshot, in a child
// forked for each input): for targets whose script engines cost far more to
// make than most movies take to play. The player is never torn down, which
// would run every destructor of the engines' heap. A target calls `prepare_forked_player` with the same
// `finish` type from `LLVMFuzzerInitialize`, before libFuzzer makes its own
// tables, so that the keeper the children are forked from holds none of them.
template <typename Finish>
std::string play_movie_bytes_forked(const uint8_t* data, size_t size, const char* prefix, Finish&& finish) {
    detail::ForkedPlayer& forked = detail::forked_player<std::remove_cvref_t<Finish>>(prefix, finish);
    detail::write_input(forked.folder.path(), data, size);
    return forked.server->run({});
}

template <typename Finish>
void prepare_forked_player(const char* prefix, Finish&& finish) {
    detail::forked_player<std::remove_cvref_t<Finish>>(prefix, finish);
}

}  // namespace vindle::fuzz
