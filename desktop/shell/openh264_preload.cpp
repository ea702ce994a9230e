/*
 * Loads the OpenH264 codec once and keeps the result for the life of the process. preload may
 * start the work early on its own thread; get then takes over that future and waits for it, or
 * loads on the calling thread if there is none.
 */
#include "desktop/shell/openh264_preload.hpp"

#include <pthread.h>

#include <future>
#include <mutex>
#include <thread>

namespace vindle::desktop::openh264 {

namespace {

std::mutex loading_mutex;
std::optional<std::future<Loaded>> loading;  // the preload's result, while it runs
std::once_flag loaded_once;
std::optional<Loaded> loaded;
std::atomic<bool> made{false};
std::function<Loaded(const std::filesystem::path&)> test_loader;

Loaded do_load(const std::filesystem::path& folder) {
    if (test_loader) return test_loader(folder);
    return load(folder);
}

}  // namespace

// A failure comes back as a value with its text, so get keeps it like a success and doesn't try
// again.
Loaded load(const std::filesystem::path& folder) {
    auto codec = video::OpenH264Codec::load(folder);
    if (!codec) return Loaded{std::nullopt, codec.error().text};
    return Loaded{std::move(*codec), {}};
}

void set_loader_for_tests(std::function<Loaded(const std::filesystem::path&)> loader) {
    test_loader = std::move(loader);
}

void preload(const std::filesystem::path& folder) {
    std::lock_guard lock(loading_mutex);
    if (loading || made.load()) return;
    std::packaged_task<Loaded()> task([folder] { return do_load(folder); });
    auto future = task.get_future();
    try {
        std::thread thread([task = std::move(task)]() mutable {
            pthread_setname_np(pthread_self(), "openh264");
            task();
        });
        thread.detach();
        // Stored only once the thread has started; otherwise get would wait on a task that never
        // runs.
        loading = std::move(future);
    } catch (const std::system_error&) {
        // No thread: the codec is loaded on first use.
    }
}

const Loaded& get(const std::filesystem::path& folder) {
    // Concurrent callers wait here for the first one, whose folder is the one used if get has to
    // load.
    std::call_once(loaded_once, [&] {
        std::optional<std::future<Loaded>> handle;
        {
            // Held only to take the future, not while waiting for the load.
            std::lock_guard lock(loading_mutex);
            handle.swap(loading);
        }
        if (handle) {
            try {
                loaded = handle->get();
            } catch (...) {
                // The preload ended in an exception, so the load is tried again on this thread.
                loaded = do_load(folder);
            }
        } else {
            loaded = do_load(folder);
        }
        made.store(true);
    });
    return *loaded;
}

}  // namespace vindle::desktop::openh264
