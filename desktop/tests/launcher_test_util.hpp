#pragma once
// Shared set-up of the launcher's tests (launcher_test.cpp and
// launcher_site_test.cpp): temporary folders, whole files and the events a
// waiter posts.

#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/launcher/events.hpp"

namespace {

namespace fs = std::filesystem;
using vindle::desktop::launcher::EventProxy;
using vindle::desktop::launcher::LauncherEvent;

struct TempDir {
    fs::path path;
    TempDir() {
        char tmpl[] = "/tmp/vindle-launcher-test-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

inline std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Events a waiter posts, collected for the test. Waiters are detached
// threads that may send after the test that started them has ended, so what
// they write into is shared with the sink and outlives the inbox.
class Inbox {
public:
    EventProxy proxy() {
        return EventProxy(std::make_shared<const EventProxy::Sink>([state = state_](LauncherEvent e) {
            std::lock_guard lock(state->mutex);
            state->events.push_back(std::move(e));
            state->cv.notify_all();
        }));
    }
    bool wait_for_count(size_t n, std::chrono::milliseconds limit) {
        std::unique_lock lock(state_->mutex);
        return state_->cv.wait_for(lock, limit, [&] { return state_->events.size() >= n; });
    }
    std::vector<LauncherEvent> copy() {
        std::lock_guard lock(state_->mutex);
        return state_->events;
    }
    void clear() {
        std::lock_guard lock(state_->mutex);
        state_->events.clear();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        std::vector<LauncherEvent> events;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace
