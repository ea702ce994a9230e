#pragma once
// Pieces shared by the disk cache's tests: a clock the test moves, disks
// that are slow or fail, temporary directories and a log capture.

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <spdlog/sinks/ringbuffer_sink.h>

#include "base/log.hpp"
#include "frontend-utils/backends/navigator/cache.hpp"

namespace vindle::frontend_utils::test {

// Unix time and the monotonic clock as the test sets them; sleeping moves
// the monotonic clock and is recorded.
class FakeTime final : public cache::TimeSource {
public:
    mutable std::atomic<uint64_t> unix{1'700'000'000};
    mutable std::atomic<int64_t> mono_ns{1'000'000'000'000};
    mutable std::atomic<int64_t> slept_ns{0};
    // How far every reading of the monotonic clock moves it.
    mutable std::atomic<int64_t> tick_ns{0};

    uint64_t unix_seconds() const override { return unix.load(); }
    cache::Clock::time_point monotonic() const override {
        return cache::Clock::time_point(
            std::chrono::nanoseconds(mono_ns.fetch_add(tick_ns.load()) + tick_ns.load()));
    }
    void sleep(cache::Clock::duration d) const override {
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
        slept_ns += ns;
        mono_ns += ns;
    }
    void advance(std::chrono::nanoseconds d) const { mono_ns += d.count(); }
};

// A disk whose reads take as long as the test says (on the fake clock), or
// wait until the test lets them go, or fail.
class FakeDisk final : public cache::Disk {
public:
    explicit FakeDisk(std::shared_ptr<FakeTime> time) : time_(std::move(time)) {}

    std::optional<std::vector<uint8_t>> read(const std::filesystem::path& path) const override {
        {
            std::unique_lock lock(mutex_);
            ++reads_;
            cv_.notify_all();
            cv_.wait(lock, [&] { return !hold_; });
        }
        if (fail_) return std::nullopt;
        auto out = cache::Disk::read(path);
        if (time_) time_->advance(read_time_);
        return out;
    }
    void set_read_time(std::chrono::nanoseconds d) { read_time_ = d; }
    void hold(bool on) {
        std::lock_guard lock(mutex_);
        hold_ = on;
        cv_.notify_all();
    }
    void fail(bool on) { fail_ = on; }
    int reads() const {
        std::lock_guard lock(mutex_);
        return reads_;
    }

private:
    std::shared_ptr<FakeTime> time_;
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    mutable int reads_ = 0;
    bool hold_ = false;
    std::atomic<bool> fail_{false};
    std::chrono::nanoseconds read_time_{0};
};

// A fresh directory under the system's temporary folder, removed at the end.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vindle-cache-test-XXXXXX").string();
        char* made = ::mkdtemp(tmpl.data());
        path_ = made != nullptr ? made : tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void write_file(const std::filesystem::path& p, std::string_view text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

// Captures the messages of the network backend's log targets, debug included.
class CacheLog {
public:
    static constexpr std::string_view TARGETS[] = {"vindle_frontend_utils::navigator::cache",
                                                   "vindle_frontend_utils::navigator"};
    CacheLog() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(512)) {
        sink_->set_pattern("%l %v");
        for (auto t : TARGETS) {
            auto l = logger(t);
            levels_.push_back(l->level());
            l->set_level(spdlog::level::debug);
            l->sinks().push_back(sink_);
        }
    }
    ~CacheLog() {
        std::size_t i = 0;
        for (auto t : TARGETS) {
            auto l = logger(t);
            std::erase(l->sinks(), sink_);
            l->set_level(levels_[i++]);
        }
    }
    std::vector<std::string> messages() const { return sink_->last_formatted(); }
    std::size_t count(std::string_view m) const {
        std::size_t n = 0;
        for (const auto& s : messages()) n += s.find(m) != std::string::npos;
        return n;
    }

private:
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
    std::vector<spdlog::level::level_enum> levels_;
};

struct FakeCache {
    TempDir dir;
    std::shared_ptr<FakeTime> time = std::make_shared<FakeTime>();
    std::shared_ptr<FakeDisk> disk = std::make_shared<FakeDisk>(time);
    std::optional<HttpCache> cache;

    explicit FakeCache(uint64_t max_bytes = 512ull << 20, uint64_t budget = 256ull << 20) {
        open(max_bytes, budget);
    }
    void open(uint64_t max_bytes = 512ull << 20, uint64_t budget = 256ull << 20) {
        cache::Options options;
        options.max_bytes = max_bytes;
        options.daily_budget = budget;
        options.time = time;
        options.disk = disk;
        cache = HttpCache::open(dir.path(), std::move(options));
        cache->wait_loaded(std::chrono::seconds(10));
    }
    // Drops the handle: the writer writes the index and ends.
    void close() { cache.reset(); }
    HttpCache& operator*() { return *cache; }
    HttpCache* operator->() { return &*cache; }
};

}  // namespace vindle::frontend_utils::test
