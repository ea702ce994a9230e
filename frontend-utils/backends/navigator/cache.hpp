#pragma once
// The disk HTTP cache of the network backend: kept copies of answers in one
// directory ("index" plus one body file per copy), a state shared by every
// cache of that directory in the process, and one writer thread
// ("vindle-http-cache") that does all slow disk work.
//
//   HttpCache cache = HttpCache::with_limits(dir, 512 << 20, 256 << 20);
//   if (auto entry = cache.lookup(url)) { ... read_kept(cache, *entry, kept) ... }
//   std::optional<cache::CacheWriter> w = cache.store(url, final_url, 200, "HTTP/1.1", headers);
//
// Callers on the player's thread reach the state only by try-lock and treat
// a held lock as no cache; only the writer thread and kept-body reads wait.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/task.hpp"

namespace vindle {
// Header names and values in arrival order (as the player's navigator interface has them).
using HeaderList = std::vector<std::pair<std::string, std::string>>;
}  // namespace vindle

namespace vindle::frontend_utils {

class HttpCache;

namespace cache {

using Clock = std::chrono::steady_clock;

// Where the cache takes its times from; tests put in a clock they move.
class TimeSource {
public:
    virtual ~TimeSource() = default;
    // Unix seconds (0 before 1970).
    virtual uint64_t unix_seconds() const;
    virtual Clock::time_point monotonic() const;
    // Used by the writer's pause after a body on a slow disk.
    virtual void sleep(Clock::duration d) const;
};

// How kept bodies are read; tests put in slow or failing disks.
class Disk {
public:
    virtual ~Disk() = default;
    virtual std::optional<std::vector<uint8_t>> read(const std::filesystem::path& path) const;
};

struct Options {
    uint64_t max_bytes = 512ull << 20;
    uint64_t daily_budget = 256ull << 20;
    std::shared_ptr<TimeSource> time;
    std::shared_ptr<Disk> disk;
};

// The 64-bit FNV-1a hash of a URL text.
uint64_t key_of(std::string_view url);
// The body file name of a key: 16 lower-case hexadecimal digits.
std::string key_name(uint64_t key);

struct Entry {
    std::string url;
    std::string final_url;
    std::optional<std::string> etag;
    std::optional<std::string> last_modified;
    std::optional<std::string> content_type;
    uint64_t stored_at = 0;
    uint64_t lifetime = 0;
    uint64_t size = 0;
    uint64_t last_used = 0;

    bool operator==(const Entry&) const = default;
    // Whether the copy may be served without asking the server.
    bool is_fresh(std::string_view url, uint64_t now) const;
};

// The running estimate of one kind of transfer.
struct SpeedEstimate {
    double latency = 0;  // seconds
    double speed = 0;    // bytes per second
    uint32_t samples = 0;

    // One transfer of `bytes` that took `seconds` in all.
    void update(uint64_t bytes, double seconds);
    // The latency part alone (a headers time).
    void update_latency(double seconds);
    // A slow disk: at least 3 samples, and a latency above 0.02 s or a speed below 10 MB/s.
    bool is_slow() const;
    double time_for(uint64_t bytes) const { return latency + static_cast<double>(bytes) / speed; }
};

struct State {
    std::map<uint64_t, Entry> entries;
    std::map<uint64_t, uint64_t> seen;
    uint64_t total_bytes = 0;
    uint64_t budget_day = 0;
    uint64_t budget_used = 0;
    SpeedEstimate disk_read{0.002, 200000000.0, 0};
    SpeedEstimate network{0.15, 2000000.0, 0};
    uint64_t races_won = 0;
    uint64_t races_lost = 0;
    bool off = false;
    uint32_t slow_skips = 0;
    uint32_t added_since_persist = 0;
    bool dirty = false;
    Clock::time_point last_persist{};

    // A fresh state for `today`, then the index text read into it. Bad lines
    // are skipped one by one; a wrong header line gives an empty state.
    static State decode(std::string_view text, uint64_t today);
    // The index file's text.
    std::string encode() const;

    std::optional<Entry> remove(uint64_t key);
    // The keys to evict so that `size` bytes for `key` fit under `limit`:
    // possibly none; nothing when no room can be made.
    std::optional<std::vector<uint64_t>> make_room(uint64_t key, uint64_t size, uint64_t limit,
                                                   uint64_t now) const;
};

// What the headers of an answer allow.
struct Storage {
    enum class Kind : uint8_t { NoStore, Skip, Keep };
    Kind kind = Kind::Skip;
    uint64_t lifetime = 0;

    static Storage of(const HeaderList& headers, uint64_t now);
    bool operator==(const Storage&) const = default;
};

// The first value of a header (name compared without case) when it is
// visible ASCII without tab, CR or LF.
std::optional<std::string> header_string(const HeaderList& headers, std::string_view name);
// An IMF-fixdate as Unix seconds.
std::optional<uint64_t> parse_http_date(std::string_view text);
uint64_t today(uint64_t unix_seconds);
std::string url_path(std::string_view url);
bool is_versioned(std::string_view url);
bool is_secure(std::string_view url);

struct Job {
    enum class Kind : uint8_t { Start, Chunk, Finish, Abandon, Remove, Shutdown };
    Kind kind = Kind::Shutdown;
    uint64_t id = 0;
    uint64_t key = 0;
    Entry entry;
    std::vector<uint8_t> bytes;
    std::vector<uint64_t> keys;
};

struct Core;

// Writes the index of the state: merged with what is on disk, through a
// temporary file and a rename. Nothing when the state is not dirty.
void persist(Core& core);

// Copies one kept download to the writer; owned by the download's tee.
class CacheWriter {
public:
    CacheWriter(std::shared_ptr<Core> core, std::optional<uint64_t> expected, std::string url, uint64_t id,
                uint64_t limit);
    CacheWriter(CacheWriter&& other) noexcept;
    CacheWriter& operator=(CacheWriter&&) = delete;
    ~CacheWriter();

    void write(std::span<const uint8_t> bytes);
    void finish();
    bool active() const { return active_; }
    uint64_t id() const { return id_; }

private:
    void abandon();

    std::shared_ptr<Core> core_;
    std::optional<uint64_t> expected_;
    std::string url_;
    uint64_t id_ = 0;
    uint64_t written_ = 0;
    uint64_t limit_ = 0;
    bool active_ = false;
};

// A kept body read on a blocking thread, waited for by the fetch. The
// waiting task is resumed on its executor when the body (or nothing) is there,
// or when a deadline given to `wait` passes.
class KeptBody : public std::enable_shared_from_this<KeptBody> {
public:
    explicit KeptBody(Executor& executor) : executor_(&executor) {}

    // From the reading thread, once.
    void deliver(std::optional<std::vector<uint8_t>> body);
    // Whether the read ended; then `take` gives the body or nothing.
    bool done() const;
    // Whether a body is there (and not taken yet).
    bool has_body() const;
    std::optional<std::vector<uint8_t>> take();

    // Wakes the awaiting task early (used by the race's network side).
    void poke();
    // Suspends until something happened since the last wait: the read ended,
    // `poke` was called, or `deadline` passed. Callers look at the state again.
    Task<void> wait(std::optional<Clock::time_point> deadline);

private:
    friend struct Waiter;
    void wake_locked();

    mutable std::mutex mutex_;
    Executor* executor_;
    bool done_ = false;
    // Something happened since the last wait ended (a delivery, a poke or a deadline).
    bool news_ = false;
    std::optional<std::vector<uint8_t>> body_;
    std::shared_ptr<std::coroutine_handle<>> waiter_;
};

}  // namespace cache

// A handle to the disk cache of one directory; cheap to copy.
class HttpCache {
public:
    // The cache of `directory`, shared with any already open in the process
    // (whose limits then stay in force).
    static HttpCache with_limits(const std::filesystem::path& directory, uint64_t max_bytes,
                                 uint64_t daily_budget);
    static HttpCache open(const std::filesystem::path& directory, cache::Options options);
    // The desktop's: "http" in `$XDG_CACHE_HOME/vindle` (~/.cache/vindle), 512 MiB, 256 MiB a day.
    static HttpCache desktop();

    struct Locked {
        std::unique_lock<std::mutex> lock;
        cache::State* state;
        cache::State* operator->() const { return state; }
    };
    // The locked state; nothing while it loads or another thread holds it.
    std::optional<Locked> try_state() const;
    void send(cache::Job job) const;
    void remove(Locked locked, uint64_t key) const;

    // The keep decision for one answer; a writer to feed with its body, or nothing.
    std::optional<cache::CacheWriter> store(std::string_view url, std::string_view final_url, uint16_t status,
                                            std::string_view version, const HeaderList& headers) const;
    void note_download(std::chrono::steady_clock::duration headers, uint64_t bytes,
                       std::chrono::steady_clock::duration body) const;

    std::optional<cache::Entry> lookup(std::string_view url) const;
    // Seconds more to wait for the disk read of `size` bytes begun `elapsed` seconds ago.
    double disk_patience(uint64_t size, double elapsed) const;
    void note_race(bool disk_won) const;
    // A 304 confirmed the kept copy of `url`.
    void refresh(std::string_view url, const HeaderList& headers) const;

    const std::filesystem::path& directory() const;
    uint64_t max_bytes() const;
    uint64_t now_unix() const;
    cache::Clock::time_point now() const;
    // Reads the kept body of `entry` on the blocking pool into `into`.
    void read_kept(cache::Entry entry, std::shared_ptr<cache::KeptBody> into) const;

    // Test hooks: wait (bounded) until the state is loaded / every job sent so far was handled.
    bool wait_loaded(std::chrono::milliseconds limit) const;
    bool wait_idle(std::chrono::milliseconds limit) const;

    std::shared_ptr<cache::Core> core() const;

private:
    struct Shared;
    explicit HttpCache(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    std::shared_ptr<Shared> shared_;
};

}  // namespace vindle::frontend_utils
