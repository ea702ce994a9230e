/*
 * Lets a test drive by hand the work that an application's event loop would do. Executors get a
 * proxy to the Loop's queue; turn() empties that queue, runs the tasks and hands back the other
 * events, from which dialog_of() picks out dialog requests. run_task() repeats such turns until a
 * coroutine has delivered its value. Log sinks belong to the whole process, so a LogCapture
 * affects everything logged while it lives.
 */
#pragma once
// Shared set-up of the player wrapper's tests (player_test.cpp,
// player_backends_test.cpp, file_selection_test.cpp and, through
// active_player_test_util.hpp, active_player_test.cpp and
// player_controller_test.cpp): a loop that runs queued tasks, a log capture,
// temporary folders, preferences and dialog requests. It leaves out the
// player itself, whose headers are most of a test file's compile time.

#include <fcntl.h>
#include <unistd.h>

#include <any>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include "base/log.hpp"
#include "desktop/backends/dialogs.hpp"
#include "desktop/player/executor.hpp"
#include "desktop/settings/global_preferences.hpp"
#include "desktop/shell/events.hpp"

namespace vindle::desktop {
namespace {

namespace fs = std::filesystem;

// ---- helpers

struct Loop {
    std::shared_ptr<EventQueue> queue = std::make_shared<EventQueue>([] { return true; });
    EventLoopProxy proxy() const { return EventLoopProxy(queue); }
    // Runs the queued tasks once (one loop turn); the other events are returned.
    std::vector<VindleEvent> turn() {
        std::vector<VindleEvent> others;
        // The queue is emptied before anything runs, so a task queued by a running task waits for
        // the next turn.
        for (auto& e : queue->take_all()) {
            if (e.kind == VindleEventKind::RunTask) {
                // A task that cannot run is dropped here and is not among the returned events.
                if (e.task.runnable()) e.task();
            } else {
                others.push_back(std::move(e));
            }
        }
        return others;
    }
};

class LogCapture {
public:
    LogCapture() {
        vindle::set_log_filter(LogFilter::parse("info"));
        vindle::set_log_sinks({std::make_shared<spdlog::sinks::ostream_sink_mt>(out_)});
    }
    ~LogCapture() {
        // The sink writes into out_, so it has to be taken out of the logger before out_ is
        // destroyed; then the usual logging is set up again.
        vindle::set_log_sinks({});
        vindle::init_logging();
    }
    std::string text() const { return out_.str(); }
    size_t count(std::string_view needle) const {
        const std::string t = text();
        size_t n = 0;
        // Moves on by one character after a hit, so overlapping matches count: "aa" is found twice
        // in "aaa".
        for (size_t at = t.find(needle); at != std::string::npos; at = t.find(needle, at + 1)) ++n;
        return n;
    }

private:
    std::ostringstream out_;
};

class TempDir {
public:
    TempDir() {
        static int n = 0;
        // The process id keeps test processes running side by side apart, the counter the folders
        // within one process.
        path = fs::temp_directory_path() / fmt::format("vindle-player-{}-{}", getpid(), n++);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    fs::path path;
};

inline void write_file(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

inline GlobalPreferences preferences(const fs::path& config, std::vector<std::string> args = {}) {
    // The parser expects the program name first, so {"-x"} becomes vindle -x --config followed by
    // the path.
    args.insert(args.begin(), "vindle");
    args.push_back("--config");
    args.push_back(config.string());
    auto opt = parse_command_line(args);
    EXPECT_TRUE(opt);
    auto g = GlobalPreferences::load(std::move(*opt));
    EXPECT_TRUE(g);
    return std::move(*g);
}

inline std::shared_ptr<DialogRequest> dialog_of(VindleEvent& e) {
    if (e.kind != VindleEventKind::ShowDialog) return nullptr;
    // The pointer form of any_cast gives null for a payload of another type instead of throwing.
    auto* r = std::any_cast<std::shared_ptr<DialogRequest>>(&e.payload);
    return r ? *r : nullptr;
}

// Wraps the task in one without a result that stores the value in out. That is shared because the
// wrapper may still be waiting when this function gives up and returns an empty optional.
template <class T>
std::optional<T> run_task(Loop& loop, std::shared_ptr<executor_detail::State> state, Task<T> task,
                          const std::function<void(std::vector<VindleEvent>&)>& on_events = {}) {
    auto out = std::make_shared<std::optional<T>>();
    state->spawn([](Task<T> t, std::shared_ptr<std::optional<T>> o) -> Task<void> {
        o->emplace(co_await std::move(t));
    }(std::move(task), out));
    // At most 100 turns with a pause of a millisecond between them, which gives other threads time
    // to wake the task. Events other than tasks go to on_events, for instance to answer a dialog,
    // and are dropped without it.
    for (int i = 0; i < 100 && !*out; ++i) {
        auto events = loop.turn();
        if (on_events) on_events(events);
        if (!*out) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::move(*out);
}

}  // namespace
}  // namespace vindle::desktop
