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

// Events a waiter posts, collected for the test.
struct Inbox {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<LauncherEvent> events;
    EventProxy proxy() {
        return EventProxy(std::make_shared<const EventProxy::Sink>([this](LauncherEvent e) {
            std::lock_guard lock(mutex);
            events.push_back(std::move(e));
            cv.notify_all();
        }));
    }
    bool wait_for_count(size_t n, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, limit, [&] { return events.size() >= n; });
    }
    std::vector<LauncherEvent> copy() {
        std::lock_guard lock(mutex);
        return events;
    }
};

}  // namespace
