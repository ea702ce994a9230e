/*
 * Keeps shared objects as files and lets one detached thread do the disk writes for the whole
 * process. `put` and `remove_key` pass a wanted state to `Writer::write`, which queues it and
 * waits a bounded time; `thread_body` takes files off the queue in order and saves them through
 * `write_file`. `get` asks the writer's state first, so it sees a queued change before the disk
 * does. `Writer::mutex` guards all of `WriterState` and is released around file I/O. If the thread
 * can't be started, callers write their files themselves.
 */
#include "frontend-utils/backends/storage.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <fmt/std.h>

#include "base/log.hpp"
#include "frontend-utils/bundle/bundle.hpp"

namespace vindle::frontend_utils {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::shared_ptr<spdlog::logger> storage_log() { return logger("vindle_frontend_utils::backends::storage"); }

// Bytes of one wanted state; null stands for a removal.
using Content = std::shared_ptr<const std::vector<uint8_t>>;

// A removal equals only another removal; an empty vector is a real, empty file. Comparing the
// pointers first spares the byte comparison when both share one buffer.
bool same_content(const Content& a, const Content& b) {
    if (!a || !b) return !a && !b;
    return a == b || *a == *b;
}

std::mutex hook_mutex;
std::function<void(const fs::path&)> write_hook;

void run_write_hook(const fs::path& file) {
    std::function<void(const fs::path&)> hook;
    {
        // The hook is copied out and called without the lock, so one that blocks in the middle of
        // a write doesn't stop `set_write_hook`.
        std::lock_guard lock(hook_mutex);
        hook = write_hook;
    }
    if (hook) hook(file);
}

std::string errno_text(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

// fsync, again while a signal interrupts it.
int full_flush(int fd) {
    int rc;
    do {
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

bool storage_write_all(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    // `write` may take fewer bytes than offered, so the rest is offered again from `done`. With 10
    // bytes and a first write of 4, the second starts at offset 4 with 6 left. Empty content
    // succeeds without a call.
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

fs::path temporary_of(const fs::path& file) {
    fs::path tmp = file;
    // Turns save.sol into save.sol.tmp. It stays in the same directory, so the rename never
    // crosses a file system, and it can't be the file of another key, as those all end in .sol.
    tmp.replace_extension("sol.tmp");
    return tmp;
}

// Brings the disk to the wanted state and reports whether it got there. Called without the
// writer's mutex, since a flush can take long. The first failure is the one logged, and after it
// the old file is left in place.
bool write_file(const fs::path& file, const Content& content) {
    if (!content) {
        std::error_code ec;
        // `remove` gives false without an error when the file wasn't there, which counts as
        // removed.
        if (fs::remove(file, ec) || !ec) return true;
        storage_log()->error(
            "Unable to remove the shared object {}: {}. The game's next flush of it tries again.",
            file.string(), ec.message());
        return false;
    }
    fs::path tmp = temporary_of(file);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    std::string failure;
    if (fd < 0) {
        failure = errno_text(errno);
    } else if (!storage_write_all(fd, *content)) {
        failure = errno_text(errno);
    } else {
        run_write_hook(file);
        // The bytes must be on the medium before the rename, or a power loss could leave the final
        // name on an incomplete file.
        if (full_flush(fd) != 0) failure = errno_text(errno);
    }
    // The close comes before the test of `failure` so that the descriptor is released after a
    // failed write too. EINTR is passed over: Linux has released the descriptor by then, and the
    // bytes are already flushed.
    if (fd >= 0 && ::close(fd) != 0 && failure.empty() && errno != EINTR) failure = errno_text(errno);
    // The rename replaces the old file in one step, so a reader finds either the old bytes or the
    // new ones, not a mixture.
    if (failure.empty() && ::rename(tmp.c_str(), file.c_str()) != 0) failure = errno_text(errno);
    if (!failure.empty()) {
        ::unlink(tmp.c_str());
        storage_log()->error(
            "Unable to save the shared object {}: {}. The game's next flush of it tries again.",
            file.string(), failure);
        return false;
    }
    // The rename is on the medium only once the directory is.
    int dir = ::open(file.parent_path().empty() ? "." : file.parent_path().c_str(),
                     O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        full_flush(dir);
        ::close(dir);
    }
    return true;
}

// What is wanted, being written and known to be on disk, per file. A file is in `queue` exactly
// when it is in `pending`, and only once. A null content in any of the maps means removed, which
// differs from having no entry.
struct WriterState {
    std::map<fs::path, Content> pending;
    std::deque<fs::path> queue;
    std::optional<std::pair<fs::path, Content>> in_flight;
    std::map<fs::path, Content> known;
    std::set<fs::path> dirs;
    bool thread_started = false;

    // The newest state of a file: nullopt when none is known, a null content
    // when it is known to be removed.
    std::optional<Content> latest(const fs::path& file) const {
        // The order goes from newest to oldest: a queued state is younger than the one in flight,
        // and that one is younger than what was last settled.
        if (auto it = pending.find(file); it != pending.end()) return it->second;
        if (in_flight && in_flight->first == file) return in_flight->second;
        if (auto it = known.find(file); it != known.end()) return it->second;
        return std::nullopt;
    }

    bool busy_with(const fs::path& file) const {
        return pending.contains(file) || (in_flight && in_flight->first == file);
    }

    void settle(const fs::path& file, const Content& content, bool ok) {
        if (ok) {
            known.insert_or_assign(file, content);
        } else {
            // After a failure the disk's state is uncertain. Forgetting it makes the next write of
            // even the same bytes differ from `latest`, so it is tried again.
            known.erase(file);
        }
    }
};

struct Writer {
    // Starts as the id of no thread. It is atomic because the crash path compares it before it
    // holds the mutex.
    std::atomic<std::thread::id> thread_id{};
    std::mutex mutex;
    WriterState state;
    std::condition_variable work;
    // Shared by callers waiting for one file and callers waiting for everything, so it is notified
    // with `notify_all`.
    std::condition_variable done;

    void thread_body() {
        std::unique_lock lock(mutex);
        for (;;) {
            while (!state.queue.empty()) {
                fs::path file = std::move(state.queue.front());
                state.queue.pop_front();
                // Taking the entry out lets a `put` that arrives during the write queue the file
                // afresh. If A is being written as v1 and v2 comes in, A is queued again and
                // written a second time.
                auto node = state.pending.extract(file);
                Content content = std::move(node.mapped());
                // Keeps the content visible to `latest` and `busy_with` while the lock is
                // released.
                state.in_flight.emplace(file, content);
                lock.unlock();
                bool ok = write_file(file, content);
                lock.lock();
                state.in_flight.reset();
                state.settle(file, content, ok);
                done.notify_all();
            }
            // The queue was found empty under this same lock, so a notification can't slip in
            // between the check and the wait.
            work.wait(lock);
        }
    }

    // True means written, already in that state, or still unfinished after `wait_seconds`; false
    // means that the write failed or that another state of the file was settled instead.
    bool write(const fs::path& file, Content content, uint64_t wait_seconds) {
        std::unique_lock lock(mutex);
        auto newest = state.latest(file);
        // An equal state isn't queued twice, but the caller still waits below if that state is yet
        // to be written.
        if (!newest || !same_content(*newest, content)) {
            if (!state.thread_started) {
                // Without a thread the caller does the write itself, again with the lock released.
                lock.unlock();
                bool ok = write_file(file, content);
                lock.lock();
                state.settle(file, content, ok);
                return ok;
            }
            auto [it, inserted] = state.pending.insert_or_assign(file, content);
            // A file already queued keeps its place and only its content changes. Writes of A1, B1
            // and A2 leave the queue as A, B, and A is written once, as A2.
            if (inserted) state.queue.push_back(file);
            work.notify_one();
        }
        auto deadline = Clock::now() + std::chrono::seconds(wait_seconds);
        while (state.busy_with(file)) {
            if (Clock::now() >= deadline) {
                if (wait_seconds != 0) {
                    storage_log()->warn(
                        "The shared object {} isn't written yet after {}s: its flush is taken as done",
                        file.string(), wait_seconds);
                }
                return true;
            }
            done.wait_until(lock, deadline);
        }
        // A failed write has removed the entry, and a later caller may have replaced it, so the
        // content is compared as well.
        auto it = state.known.find(file);
        return it != state.known.end() && same_content(it->second, content);
    }
};

// Lets the wait functions find the writer without creating one; `writer()` sets it once the thread
// has been started or has failed to start.
std::atomic<Writer*> the_writer{nullptr};

Writer& writer() {
    static Writer* made = [] {
        auto* w = new Writer();  // lives until the process ends, like its thread
        try {
            std::thread thread([w] {
                // Linux allows 15 characters for a thread name, and this one has exactly 15.
                pthread_setname_np(pthread_self(), "vindle-sharedob");
                w->thread_id.store(std::this_thread::get_id(), std::memory_order_release);
                w->thread_body();
            });
            thread.detach();
            std::lock_guard lock(w->mutex);
            w->state.thread_started = true;
        } catch (const std::system_error& e) {
            storage_log()->error("Couldn't start writing shared objects aside: {}", e.what());
        }
        the_writer.store(w, std::memory_order_release);
        return w;
    }();
    return *made;
}

}  // namespace

namespace storage_detail {

bool key_is_safe(std::string_view key) {
    // Joining an absolute path with `/` would discard the storage directory altogether.
    if (key.starts_with('/')) return false;
    // The system calls take C strings, so a name would end at the NUL and mean another file than
    // the key says.
    if (key.find('\0') != std::string_view::npos) return false;
    size_t start = 0;
    for (;;) {
        // Walks the segments between slashes. For "a/../b" it sees "a", then ".." starting at 2,
        // and refuses the key; "a..b" is one segment and passes.
        size_t slash = key.find('/', start);
        std::string_view segment =
            key.substr(start, slash == std::string_view::npos ? key.npos : slash - start);
        if (segment == "..") return false;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    // The last segment gets ".sol", so "a/.." is already refused above and "a/x.." is a plain name.
    return true;
}

bool writer_exists() { return the_writer.load(std::memory_order_acquire) != nullptr; }

void set_write_hook(std::function<void(const fs::path& file)> hook) {
    std::lock_guard lock(hook_mutex);
    write_hook = std::move(hook);
}

}  // namespace storage_detail

DiskStorageBackend::DiskStorageBackend(std::filesystem::path directory) : directory_(std::move(directory)) {
    std::error_code ec;
    if (!fs::exists(directory_, ec)) {
        storage_log()->info("Creating storage dir");
        fs::create_directories(directory_, ec);
        if (ec) storage_log()->warn("Unable to create storage dir {}", ec.message());
    }
}

// The writer is shared, so this also waits for files queued through other backends.
DiskStorageBackend::~DiskStorageBackend() { wait_for_writes(10); }

std::optional<std::filesystem::path> DiskStorageBackend::path_of(std::string_view key) const {
    if (!storage_detail::key_is_safe(key)) return std::nullopt;
    fs::path file = directory_ / fs::path(fmt::format("{}.sol", key));
    // Component-wise form, so that a//b and a/b are one file in the maps.
    fs::path normal;
    for (const auto& part : file) {
        if (!part.empty()) normal /= part;
    }
    return normal;
}

std::optional<std::vector<uint8_t>> DiskStorageBackend::get(std::string_view key) {
    auto file = path_of(key);
    if (!file) return std::nullopt;
    Writer& w = writer();
    {
        std::lock_guard lock(w.mutex);
        if (auto newest = w.state.latest(*file)) {
            if (!*newest) return std::nullopt;
            return **newest;
        }
    }
    // Read without the lock, so a slow disk doesn't hold up the writer or other callers.
    auto read = read_whole_file(*file);
    if (!read) {
        storage_log()->warn("Unable to read file \"{}\": {}", key, errno_text(read.error().value()));
        return std::nullopt;
    }
    std::vector<uint8_t> bytes = std::move(*read);
    std::lock_guard lock(w.mutex);
    // A write may have come in during the read; its state is newer than these bytes and must not
    // be replaced by them.
    if (!w.state.latest(*file)) {
        w.state.known.emplace(*file, std::make_shared<const std::vector<uint8_t>>(bytes));
    }
    return bytes;
}

bool DiskStorageBackend::put(std::string_view key, std::vector<uint8_t> bytes) {
    auto file = path_of(key);
    if (!file) return false;
    Writer& w = writer();
    fs::path dir = file->parent_path();
    bool known_dir;
    {
        std::lock_guard lock(w.mutex);
        known_dir = w.state.dirs.contains(dir);
    }
    // Two callers may both get here for one directory: creating an existing directory is no error,
    // and inserting it twice changes nothing.
    if (!known_dir) {
        std::error_code ec;
        if (!fs::is_directory(dir, ec)) {
            fs::create_directories(dir, ec);
            if (ec || !fs::is_directory(dir)) {
                if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
                storage_log()->warn("Unable to create storage dir {}", ec.message());
                return false;
            }
        }
        std::lock_guard lock(w.mutex);
        w.state.dirs.insert(dir);
    }
    return w.write(*file, std::make_shared<const std::vector<uint8_t>>(std::move(bytes)), 1);
}

std::optional<size_t> DiskStorageBackend::get_size(std::string_view key) {
    auto bytes = get(key);
    if (!bytes) return std::nullopt;
    return bytes->size();
}

void DiskStorageBackend::remove_key(std::string_view key) {
    auto file = path_of(key);
    if (!file) return;
    // Waits for nothing. A later `get` already finds the null content and reports no value, even
    // while the file is still on disk.
    writer().write(*file, nullptr, 0);
}

void wait_for_writes(uint64_t seconds) {
    Writer* w = the_writer.load(std::memory_order_acquire);
    if (!w) return;
    auto deadline = Clock::now() + std::chrono::seconds(seconds);
    std::unique_lock lock(w->mutex);
    if (!w->state.thread_started) return;
    // Both are needed: the file being written has already left the queue.
    while (!w->state.queue.empty() || w->state.in_flight) {
        if (Clock::now() >= deadline) {
            storage_log()->warn("Shared objects weren't all written in time");
            return;
        }
        w->done.wait_until(lock, deadline);
    }
}

void wait_for_writes_on_crash() {
    Writer* w = the_writer.load(std::memory_order_acquire);
    if (!w) return;
    // The writer thread would wait here for its own write, which can't go on while this handler
    // runs.
    if (w->thread_id.load(std::memory_order_acquire) == std::this_thread::get_id()) {
        storage_log()->warn("Shared objects weren't all written in time");
        return;
    }
    // One deadline covers both getting the lock and the wait below: if the lock takes 1.5 of the 2
    // seconds, 0.5 is left for the writes.
    const auto deadline = Clock::now() + std::chrono::seconds(CRASH_WAIT_SECONDS);
    std::unique_lock lock(w->mutex, std::defer_lock);
    while (!lock.try_lock()) {
        if (Clock::now() >= deadline) {
            storage_log()->warn("Shared objects weren't all written in time");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!w->state.thread_started) return;
    while (!w->state.queue.empty() || w->state.in_flight) {
        if (Clock::now() >= deadline) {
            storage_log()->warn("Shared objects weren't all written in time");
            return;
        }
        w->done.wait_until(lock, deadline);
    }
}

CrashHandler flush_shared_objects_then(CrashHandler next) {
    return [next = std::move(next)](const CrashInfo& info) {
        wait_for_writes_on_crash();
        if (next) next(info);
    };
}

}  // namespace vindle::frontend_utils
