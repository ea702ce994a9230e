/*
 * Keeps downloaded HTTP bodies in a directory, one file per URL key beside a text index, and gives
 * them back when the disk is likely to beat the network. Handles on one directory share a core:
 * storing checks an answer against the rules and budgets, then sends start, chunk and finish jobs
 * to a single writer thread, which alone adds entries. Calls on the player's side try the state
 * lock and do without the cache when it is taken or not yet loaded. Kept bodies are read on a
 * small thread pool and reach the waiting coroutine through its executor. When the last handle
 * goes, the writer saves the index and ends.
 */
#include "frontend-utils/backends/navigator/cache.hpp"
#include "frontend-utils/backends/navigator/timer_thread.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>
#include <thread>
#include <tuple>

#include <fmt/format.h>

#include "base/log.hpp"
#include "frontend-utils/backends/navigator/cache_text.hpp"
#include "url/url.hpp"

namespace vindle::frontend_utils {

namespace fs = std::filesystem;
using namespace cache::detail;

namespace {

std::shared_ptr<spdlog::logger> cache_log() { return logger("vindle_frontend_utils::navigator::cache"); }

// Writes all of `bytes` to `fd`.
bool write_all(int fd, const uint8_t* data, std::size_t n) {
    // A write may take fewer bytes than it was given, so the loop moves on by what was taken. Zero
    // bytes succeed without a system call.
    while (n > 0) {
        ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// The directory and its parents, the new ones private to the user.
bool make_directory(const fs::path& dir) {
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return true;
    // Parents come first, since mkdir makes a single level. Their result is ignored: if one is
    // missing, the mkdir below fails. The comparison ends the recursion at the root, which is its
    // own parent.
    if (dir.has_parent_path() && dir.parent_path() != dir) {
        make_directory(dir.parent_path());
    }
    // EEXIST may mean that another process made the directory a moment ago, or that a plain file
    // has the name; the second is_directory tells them apart.
    if (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) {
        return fs::is_directory(dir, ec);
    }
    return false;
}

// Gives nothing when the file cannot be opened or a read fails; load and persist then go on with
// an empty state for today.
std::optional<std::string> read_text(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string out;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        if (out.size() + static_cast<std::size_t>(n) > INDEX_MAX_BYTES) {
            // Read no more than the bound; the lines read so far still count.
            out.append(buffer, INDEX_MAX_BYTES - out.size());
            break;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

// Names that only this cache makes: body files, temporary bodies and temporary indexes.
bool is_cache_file_name(std::string_view name) {
    if (is_hex_name(name, 16)) return true;
    if (name.starts_with("index.tmp-")) return is_decimal(name.substr(10));
    // Sixteen hex digits and the five characters ".tmp-" make 21, and two decimal numbers follow:
    // "0123456789abcdef.tmp-4242-7" splits into process id 4242 and job id 7. These forms must
    // match the names made in persist and in the Start job, or leftovers would never be cleared
    // away.
    if (name.size() > 21 && is_hex_name(name.substr(0, 16), 16) && name.substr(16, 5) == ".tmp-") {
        auto parts = split(name.substr(21), '-');
        return parts.size() == 2 && is_decimal(parts[0]) && is_decimal(parts[1]);
    }
    return false;
}

// A small pool for blocking work (kept-body reads).
class BlockingPool {
public:
    static BlockingPool& get() {
        // Never destroyed: its threads may still be busy when the process exits.
        static BlockingPool* pool = new BlockingPool();
        return *pool;
    }
    void run(std::function<void()> job) {
        std::unique_lock lock(mutex_);
        queue_.push_back(std::move(job));
        // A thread is added when none is idle, up to four; with four at work, further jobs wait in
        // the queue.
        if (idle_ == 0 && threads_ < 4) {
            ++threads_;
            std::thread([this] { loop(); }).detach();
        }
        cv_.notify_one();
    }

private:
    void loop() {
        pthread_setname_np(pthread_self(), "vindle-blocking");
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            cv_.wait(lock, [&] { return !queue_.empty(); });
            --idle_;
            auto job = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            job();
            // The job's captures are destroyed here, before the lock is taken again, so that the
            // destructors they set off do not run under the pool's lock.
            job = nullptr;
            lock.lock();
        }
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    int threads_ = 0;
    int idle_ = 0;
};

// One thread that runs callbacks at deadlines (wake-ups of waiting tasks).
TimerThread& timers() {
    static TimerThread* thread = new TimerThread("vindle-timers");  // lives as long as the process
    return *thread;
}

}  // namespace

namespace cache {

uint64_t TimeSource::unix_seconds() const {
    auto s =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // A clock set before 1970 gives 0 instead of wrapping to a huge unsigned number.
    return s < 0 ? 0 : static_cast<uint64_t>(s);
}
// Used for durations and intervals, which must not jump when the system clock is set; dates that
// go into the index come from unix_seconds.
Clock::time_point TimeSource::monotonic() const { return Clock::now(); }
void TimeSource::sleep(Clock::duration d) const { std::this_thread::sleep_for(d); }

// An empty file gives an empty vector, while a failure to open or read gives nothing. The file's
// size is only a hint for the reservation: a file that has grown since is still read to its end.
std::optional<std::vector<uint8_t>> Disk::read(const fs::path& path) const {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::vector<uint8_t> out;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        auto size = static_cast<std::size_t>(st.st_size);
        out.reserve(size);
        // Large bodies: fewer page faults when the buffer is first touched.
        constexpr std::size_t HUGE_PAGE = 2u << 20;
        if (size >= 4 * HUGE_PAGE) {
            // Start is rounded up and end down, so only whole huge pages inside the buffer are
            // advised. An 8 MiB buffer that begins at 3 MiB ends at 11 MiB; the advised range is 4
            // to 10 MiB.
            auto begin = (reinterpret_cast<std::uintptr_t>(out.data()) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
            auto end = (reinterpret_cast<std::uintptr_t>(out.data()) + size) & ~(HUGE_PAGE - 1);
            if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
        }
    }
    uint8_t buffer[1 << 16];
    for (;;) {
        // Straight into the vector when it has room, else through the buffer.
        if (out.capacity() > out.size()) {
            std::size_t before = out.size();
            std::size_t room = out.capacity() - before;
            // The vector is stretched over its spare room for the read and cut back to what came.
            // It never exceeds its capacity here, so nothing is reallocated.
            out.resize(out.capacity());
            ssize_t n = ::read(fd, out.data() + before, room);
            if (n < 0) {
                out.resize(before);
                if (errno == EINTR) continue;
                ::close(fd);
                return std::nullopt;
            }
            out.resize(before + static_cast<std::size_t>(n));
            if (n == 0) break;
            continue;
        }
        // Reached when the vector is full, as after a file of exactly the reserved size. The read
        // of 0 bytes that ends the loop then needs no larger allocation.
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.insert(out.end(), buffer, buffer + n);
    }
    ::close(fd);
    return out;
}

// What the writer thread, the handles and the kept-body reads share.
struct Core {
    // The directory, limits, time source and disk are set before the writer thread starts and stay
    // unchanged, so they are read without a lock.
    fs::path dir;
    uint64_t max_bytes = 0;
    uint64_t daily_budget = 0;
    std::shared_ptr<TimeSource> time;
    std::shared_ptr<Disk> disk;

    // Guards `state`. It is released before a job is queued, so it is not held while jobs_mutex is
    // taken.
    std::mutex state_mutex;
    State state;
    // Until this is true `state` is still empty, and try_state refuses to hand it out.
    std::atomic<bool> loaded{false};
    std::mutex load_mutex;
    std::condition_variable load_cv;

    // Body bytes sent as chunks that the writer has not yet taken up; CacheWriter::write keeps
    // them under PENDING_LIMIT, which bounds the memory of the queue.
    std::atomic<uint64_t> pending{0};
    std::atomic<uint64_t> next_id{0};

    std::mutex jobs_mutex;
    std::condition_variable jobs_cv;
    std::condition_variable idle_cv;
    std::deque<Job> jobs;
    // The two counts are equal when no job is queued or in work; an empty queue alone would not
    // show that the last job is finished.
    uint64_t jobs_sent = 0;
    uint64_t jobs_handled = 0;
    bool closed = false;

    std::mutex done_mutex;
    std::condition_variable done_cv;
    // True once the writer thread has ended or could not be started; the last handle's destructor
    // waits for it.
    bool done = false;

    void send(Job job) {
        std::lock_guard lock(jobs_mutex);
        // After the writer has ended, a job is dropped uncounted, as nobody would handle it.
        if (closed) return;
        jobs.push_back(std::move(job));
        ++jobs_sent;
        jobs_cv.notify_one();
    }

    void mark_handled() {
        std::lock_guard lock(jobs_mutex);
        ++jobs_handled;
        idle_cv.notify_all();
    }

    // With the state locked: drop the entry and have its body deleted.
    void remove_locked(std::unique_lock<std::mutex>& lock, uint64_t key) {
        // Leaves the lock released on return. The file is deleted by the writer thread, which
        // keeps the deletion in order with the bodies it renames into place.
        bool removed = state.remove(key).has_value();
        lock.unlock();
        if (removed) {
            Job job;
            job.kind = Job::Kind::Remove;
            job.keys.push_back(key);
            send(std::move(job));
        }
    }
};

void persist(Core& core) {
    std::string text;
    {
        std::lock_guard lock(core.state_mutex);
        State& state = core.state;
        if (!state.dirty) return;
        uint64_t now = core.time->unix_seconds();
        State disk_state;
        // Another process may have written the index since it was last read here, so its contents
        // are merged in before the file is replaced. Where both know a key, the entry in memory
        // wins.
        if (auto on_disk = read_text(core.dir / "index")) {
            disk_state = State::decode(*on_disk, today(now));
        } else {
            disk_state.budget_day = today(now);
        }
        for (auto& [key, e] : disk_state.entries) {
            if (state.entries.contains(key)) continue;
            std::error_code ec;
            // An entry from disk comes in only if its body is there. That is why finish deletes
            // evicted bodies before it calls persist: otherwise this merge would bring their
            // entries back.
            if (!fs::exists(core.dir / key_name(key), ec) || ec) continue;
            state.total_bytes += e.size;
            state.entries.emplace(key, std::move(e));
        }
        for (const auto& [key, day] : disk_state.seen) {
            if (state.entries.contains(key) || state.seen.contains(key) || state.seen.size() >= SEEN_CAPACITY)
                continue;
            state.seen.emplace(key, day);
        }
        if (disk_state.budget_day == state.budget_day) {
            // The larger figure is taken, not the sum, because the one on disk may already include
            // bytes this process wrote: 30 MB here and 50 MB there give 50 MB.
            state.budget_used = std::max(state.budget_used, disk_state.budget_used);
        }
        text = state.encode();
        // Cleared while the lock is held, so that a change made during the file write below marks
        // the state dirty again.
        state.dirty = false;
        state.added_since_persist = 0;
        state.last_persist = core.time->monotonic();
    }
    if (!make_directory(core.dir)) return;
    // The text goes to a temporary file named by process id and is then renamed over the index, so
    // that a reader finds the old index or the new one and never half of one.
    fs::path tmp = core.dir / fmt::format("index.tmp-{}", ::getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    bool ok = write_all(fd, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    // A write error may show up only at close, so its result counts. It stands first in the
    // expression so that the file is closed even after a failed write.
    ok = ::close(fd) == 0 && ok;
    std::error_code ec;
    if (!ok) {
        fs::remove(tmp, ec);
        return;
    }
    fs::rename(tmp, core.dir / "index", ec);
    if (ec) fs::remove(tmp, ec);
}

namespace {

// A body on its way to disk. The descriptor is not closed by a destructor: either finish or
// discard has to do it.
struct OpenWrite {
    uint64_t key = 0;
    fs::path tmp;
    int fd = -1;
    std::vector<uint8_t> buffer;
    Entry entry;
    Clock::duration write_time{};

    bool write(std::span<const uint8_t> bytes) {
        if (buffer.size() + bytes.size() > WRITE_BUFFER) {
            // What is buffered must go out first, or a large chunk written directly below would
            // land ahead of earlier bytes.
            if (!flush()) return false;
            if (bytes.size() >= WRITE_BUFFER) return write_all(fd, bytes.data(), bytes.size());
        }
        buffer.insert(buffer.end(), bytes.begin(), bytes.end());
        return true;
    }
    bool flush() {
        bool ok = write_all(fd, buffer.data(), buffer.size());
        // Clearing keeps the reserved memory, so the next chunks fill it again without allocating.
        buffer.clear();
        return ok;
    }
    // Closes the file and deletes it.
    void discard() {
        // The descriptor is -1 after finish has closed the file; then only the deletion is left to
        // do.
        if (fd >= 0) ::close(fd);
        fd = -1;
        std::error_code ec;
        fs::remove(tmp, ec);
    }
};

// Runs on the one writer thread. It is the only place where entries gain bodies, so its table of
// open writes needs no lock.
class Writer {
public:
    explicit Writer(std::shared_ptr<Core> core) : core_(std::move(core)) {}

    void run() {
        load();
        for (;;) {
            std::optional<Job> job;
            bool closed = false;
            {
                std::unique_lock lock(core_->jobs_mutex);
                // Waking after a minute without a job gives quiet_minute its chance to save small
                // changes.
                core_->jobs_cv.wait_for(lock, std::chrono::seconds(60),
                                        [&] { return !core_->jobs.empty() || core_->closed; });
                if (!core_->jobs.empty()) {
                    job = std::move(core_->jobs.front());
                    core_->jobs.pop_front();
                } else if (core_->closed) {
                    closed = true;
                }
            }
            if (closed) {
                shutdown();
                return;
            }
            if (!job) {
                quiet_minute();
                continue;
            }
            // Read before the job is moved into handle.
            bool end = job->kind == Job::Kind::Shutdown;
            handle(std::move(*job));
            // Counted after the work is done, so that wait_idle returns with the files already in
            // place.
            core_->mark_handled();
            if (end) return;
        }
    }

private:
    void load() {
        TimeSource& time = *core_->time;
        uint64_t now = time.unix_seconds();
        State state;
        if (auto text = read_text(core_->dir / "index")) {
            state = State::decode(*text, today(now));
        } else {
            state.budget_day = today(now);
        }
        std::set<uint64_t> present;
        std::error_code ec;
        // The scan notes which entries still have a body and clears away leftovers. Files whose
        // names this cache does not make are left alone.
        for (fs::directory_iterator it(core_->dir, ec), end; !ec && it != end; it.increment(ec)) {
            std::string name = it->path().filename().string();
            if (name == "index") continue;
            if (is_hex_name(name, 16)) {
                auto key = parse_u64(name, true);
                if (key && state.entries.contains(*key)) {
                    present.insert(*key);
                    continue;
                }
            }
            if (!is_cache_file_name(name)) continue;
            struct stat st {};
            // lstat does not follow links, so only regular files in the directory itself are
            // candidates for deletion.
            if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            auto mtime = static_cast<uint64_t>(std::max<int64_t>(st.st_mtime, 0));
            // An hour's grace, since a fresh file may belong to another process still writing it.
            // With now at 10000, a file from 6399 is deleted and one from 6400 stays.
            if (mtime + 3600 < now) {
                std::error_code rm;
                fs::remove(it->path(), rm);
            }
        }
        // An entry without its body cannot be served. The total is then added up again from what
        // is left.
        std::erase_if(state.entries, [&](const auto& item) { return !present.contains(item.first); });
        state.total_bytes = 0;
        for (const auto& [key, e] : state.entries) state.total_bytes += e.size;
        state.last_persist = time.monotonic();
        {
            std::lock_guard lock(core_->state_mutex);
            core_->state = std::move(state);
        }
        {
            std::lock_guard lock(core_->load_mutex);
            // Set after the state is in place, and under load_mutex, so that a waiter which has
            // just found it false cannot miss the notification.
            core_->loaded = true;
        }
        core_->load_cv.notify_all();
    }

    void quiet_minute() {
        bool write = false;
        {
            std::lock_guard lock(core_->state_mutex);
            // Changes that add no body, such as new use times or seen URLs, wait here until the
            // last save is ten minutes old.
            write = core_->state.dirty &&
                    core_->time->monotonic() - core_->state.last_persist >= std::chrono::seconds(600);
        }
        if (write) persist(*core_);
    }

    void handle(Job job) {
        switch (job.kind) {
            case Job::Kind::Start: {
                // When a start fails, no open write is recorded, and the later jobs with this id
                // find nothing and end quietly.
                if (!make_directory(core_->dir)) return;
                OpenWrite w;
                w.key = job.key;
                // The job id keeps two simultaneous downloads of one URL in separate temporary
                // files, and the process id does so between processes.
                w.tmp = core_->dir / fmt::format("{}.tmp-{}-{}", key_name(job.key), ::getpid(), job.id);
                w.fd = ::open(w.tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                if (w.fd < 0) return;
                w.buffer.reserve(WRITE_BUFFER);
                w.entry = std::move(job.entry);
                writes_.emplace(job.id, std::move(w));
                return;
            }
            case Job::Kind::Chunk: {
                // Lowered before the lookup, because chunks of a write already given up were
                // counted too. The minimum stops the unsigned count from wrapping below zero.
                core_->pending -= std::min<uint64_t>(core_->pending, job.bytes.size());
                auto it = writes_.find(job.id);
                if (it == writes_.end()) return;
                auto t0 = core_->time->monotonic();
                bool ok = it->second.write(job.bytes);
                it->second.write_time += core_->time->monotonic() - t0;
                it->second.entry.size += job.bytes.size();
                // After a failed write, such as on a full disk, the body is dropped at once and
                // its remaining jobs are ignored.
                if (!ok) {
                    it->second.discard();
                    writes_.erase(it);
                }
                return;
            }
            case Job::Kind::Finish: finish(job.id); return;
            case Job::Kind::Abandon: {
                auto it = writes_.find(job.id);
                if (it == writes_.end()) return;
                it->second.discard();
                writes_.erase(it);
                return;
            }
            case Job::Kind::Remove: {
                std::vector<uint64_t> keys;
                {
                    std::lock_guard lock(core_->state_mutex);
                    for (uint64_t k : job.keys) {
                        // The URL may have been stored again since its removal was queued; then
                        // the file belongs to a new entry and stays. Entries are added on this
                        // thread alone, so the answer still holds after the lock is released.
                        if (!core_->state.entries.contains(k)) keys.push_back(k);
                    }
                }
                for (uint64_t k : keys) {
                    std::error_code ec;
                    fs::remove(core_->dir / key_name(k), ec);
                }
                return;
            }
            case Job::Kind::Shutdown: shutdown(); return;
        }
    }

    void finish(uint64_t id) {
        auto it = writes_.find(id);
        if (it == writes_.end()) return;
        OpenWrite w = std::move(it->second);
        writes_.erase(it);
        auto t0 = core_->time->monotonic();
        bool ok = w.flush();
        ok = ::close(w.fd) == 0 && ok;
        w.fd = -1;
        fs::path body = core_->dir / key_name(w.key);
        std::error_code ec;
        // The body gets its real name only when it is complete, replacing an older body of the
        // same key in one step.
        if (ok) fs::rename(w.tmp, body, ec);
        w.write_time += core_->time->monotonic() - t0;
        if (!ok || ec) {
            w.discard();
            return;
        }
        std::vector<uint64_t> evicted;
        bool write_index = false;
        bool pause = false;
        {
            std::unique_lock lock(core_->state_mutex);
            State& state = core_->state;
            state.budget_used += w.entry.size;
            // Asked again with the true size: store knew only the Content-Length, or took 0 when
            // there was none.
            auto room = state.make_room(w.key, w.entry.size, core_->max_bytes, core_->time->unix_seconds());
            if (!room) {
                lock.unlock();
                fs::remove(body, ec);
                return;
            }
            evicted = std::move(*room);
            for (uint64_t k : evicted) state.remove(k);
            state.remove(w.key);
            state.total_bytes += w.entry.size;
            state.entries.insert_or_assign(w.key, std::move(w.entry));
            state.dirty = true;
            ++state.added_since_persist;
            // Saving after 32 new bodies or two minutes spares rewriting the whole index for each
            // body.
            write_index = state.added_since_persist >= 32 ||
                          core_->time->monotonic() - state.last_persist >= std::chrono::seconds(120);
            pause = state.disk_read.is_slow();
        }
        // Deleted outside the lock, so that callers are not kept from the state while the disk
        // works.
        for (uint64_t k : evicted) fs::remove(core_->dir / key_name(k), ec);
        if (write_index) persist(*core_);
        // On a slow disk the writer rests as long as this body took to write, up to two seconds:
        // 0.3 s of writing gives a 0.3 s pause, 5 s gives 2 s.
        if (pause) core_->time->sleep(std::min<Clock::duration>(w.write_time, std::chrono::seconds(2)));
    }

    void shutdown() {
        // Bodies still open have had no Finish job, so they count as incomplete and are discarded
        // before the index is saved.
        for (auto& [id, w] : writes_) {
            (void)w.flush();
            w.discard();
        }
        writes_.clear();
        persist(*core_);
    }

    std::shared_ptr<Core> core_;
    // Keyed by job id, not by URL key, since two downloads of one URL may be open together.
    std::map<uint64_t, OpenWrite> writes_;
};

}  // namespace

CacheWriter::CacheWriter(std::shared_ptr<Core> core, std::optional<uint64_t> expected, std::string url,
                         uint64_t id, uint64_t limit)
    : core_(std::move(core)),
      expected_(expected),
      url_(std::move(url)),
      id_(id),
      limit_(limit),
      active_(true) {}

// The source is made inactive, or its destructor would abandon the download that the new object
// carries on.
CacheWriter::CacheWriter(CacheWriter&& o) noexcept
    : core_(std::move(o.core_)),
      expected_(o.expected_),
      url_(std::move(o.url_)),
      id_(o.id_),
      written_(o.written_),
      limit_(o.limit_),
      active_(std::exchange(o.active_, false)) {}

CacheWriter::~CacheWriter() {
    // A writer dropped before finish, as when a download is cancelled, has its temporary file
    // removed.
    if (active_) abandon();
}

void CacheWriter::abandon() {
    active_ = false;
    Job job;
    job.kind = Job::Kind::Abandon;
    job.id = id_;
    core_->send(std::move(job));
}

void CacheWriter::write(std::span<const uint8_t> bytes) {
    if (!active_) return;
    written_ += bytes.size();
    // The first test stops bodies of unknown or wrongly stated length at the size limit; the
    // second gives up a body when the disk falls behind, instead of making the download wait.
    if (written_ > limit_ || core_->pending.load() + bytes.size() > PENDING_LIMIT) {
        abandon();
        return;
    }
    // Added before the job is sent: the writer thread subtracts the same amount and could
    // otherwise get there first.
    core_->pending += bytes.size();
    Job job;
    job.kind = Job::Kind::Chunk;
    job.id = id_;
    job.bytes.assign(bytes.begin(), bytes.end());
    core_->send(std::move(job));
}

void CacheWriter::finish() {
    if (!active_) return;
    // A body cut short or too long must not be kept as whole. Without a Content-Length any count
    // is accepted.
    if (expected_ && *expected_ != written_) {
        cache_log()->warn("Not keeping {}: {} bytes came, Content-Length said {}", url_, written_,
                          *expected_);
        abandon();
        return;
    }
    active_ = false;
    Job job;
    job.kind = Job::Kind::Finish;
    job.id = id_;
    core_->send(std::move(job));
}

// Suspends one coroutine until the body has news. A wake that finds nobody waiting leaves news_
// set, and the next wait takes it up without suspending.
struct Waiter {
    KeptBody* kept;
    std::shared_ptr<std::coroutine_handle<>> slot;

    bool await_ready() {
        std::lock_guard lock(kept->mutex_);
        return std::exchange(kept->news_, false);
    }
    bool await_suspend(std::coroutine_handle<> h) {
        std::lock_guard lock(kept->mutex_);
        // News may have come between await_ready and this lock, so it is checked again; returning
        // false resumes the coroutine at once.
        if (std::exchange(kept->news_, false)) return false;
        // The shared cell identifies this particular wait, so that a wake posted for an earlier
        // one can be told apart.
        slot = std::make_shared<std::coroutine_handle<>>(h);
        kept->waiter_ = slot;
        return true;
    }
    // An empty slot tells the destructor that the coroutine was resumed and has nothing to
    // withdraw.
    void await_resume() { slot.reset(); }
    Waiter(KeptBody* k) : kept(k) {}
    Waiter(Waiter&& o) noexcept : kept(o.kept), slot(std::move(o.slot)) {}
    ~Waiter() {
        // Destroyed while suspended: the waiting task was dropped.
        if (slot) {
            std::lock_guard lock(kept->mutex_);
            if (kept->waiter_ == slot) kept->waiter_.reset();
        }
    }
};

// The caller must hold mutex_. The coroutine is not resumed here but on the executor, so wakes may
// come from the pool or the timer thread.
void KeptBody::wake_locked() {
    news_ = true;
    if (!waiter_) return;
    std::shared_ptr<std::coroutine_handle<>> slot = waiter_;
    std::weak_ptr<KeptBody> self = weak_from_this();
    executor_->post([self, slot] {
        auto kept = self.lock();
        if (!kept) return;
        {
            std::lock_guard lock(kept->mutex_);
            // Two wakes may be posted for one wait. The first clears waiter_; the second finds it
            // empty or holding a newer slot, and must not resume a handle already used.
            if (kept->waiter_ != slot) return;
            kept->waiter_.reset();
            kept->news_ = false;
        }
        // Resumed after the lock is released, because the coroutine is likely to call take or
        // wait, which lock the same mutex.
        slot->resume();
    });
}

// Nothing as the body means that the read failed; done_ is set in both cases, so that the waiter
// learns the outcome.
void KeptBody::deliver(std::optional<std::vector<uint8_t>> body) {
    std::lock_guard lock(mutex_);
    done_ = true;
    body_ = std::move(body);
    wake_locked();
}

bool KeptBody::done() const {
    std::lock_guard lock(mutex_);
    return done_;
}

bool KeptBody::has_body() const {
    std::lock_guard lock(mutex_);
    return body_.has_value();
}

std::optional<std::vector<uint8_t>> KeptBody::take() {
    std::lock_guard lock(mutex_);
    // The body is moved out, so a second call gives nothing and has_body turns false, while done
    // stays true.
    return std::exchange(body_, std::nullopt);
}

void KeptBody::poke() {
    std::lock_guard lock(mutex_);
    wake_locked();
}

// Returns on any news: a delivery, a poke or the deadline. The caller has to check done itself.
// Timers are not cancelled, so one left from an earlier wait can end a later wait early.
Task<void> KeptBody::wait(std::optional<Clock::time_point> deadline) {
    if (deadline) {
        std::weak_ptr<KeptBody> self = weak_from_this();
        timers().at(*deadline, [self] {
            if (auto kept = self.lock()) {
                std::lock_guard lock(kept->mutex_);
                kept->wake_locked();
            }
        });
    }
    co_await Waiter(this);
}

}  // namespace cache

// The part of a cache that the handles share; the last one gone shuts the writer down.
struct HttpCache::Shared {
    // The writer thread holds the core but not this object, so the thread does not keep the last
    // handle's destructor from running.
    std::shared_ptr<cache::Core> core;

    ~Shared() {
        cache::Job shutdown;
        shutdown.kind = cache::Job::Kind::Shutdown;
        // Queued behind the jobs already sent, so finished downloads are still stored. The wait is
        // bounded, so a stuck disk delays the exit by two seconds at most.
        core->send(std::move(shutdown));
        std::unique_lock lock(core->done_mutex);
        if (!core->done_cv.wait_for(lock, std::chrono::seconds(2), [&] { return core->done; })) {
            cache_log()->warn("The download cache's index wasn't written in time");
        }
    }
};

namespace {

std::mutex CACHES_MUTEX;
// Weak pointers, so the list keeps no cache alive; entries of closed caches are swept out at the
// next open.
std::vector<std::pair<fs::path, std::weak_ptr<void>>> CACHES;

}  // namespace

HttpCache HttpCache::with_limits(const fs::path& directory, uint64_t max_bytes, uint64_t daily_budget) {
    cache::Options options;
    options.max_bytes = max_bytes;
    options.daily_budget = daily_budget;
    return open(directory, std::move(options));
}

HttpCache HttpCache::open(const fs::path& directory, cache::Options options) {
    std::lock_guard lock(CACHES_MUTEX);
    std::erase_if(CACHES, [](const auto& item) { return item.second.expired(); });
    for (const auto& [dir, weak] : CACHES) {
        if (dir == directory) {
            // One directory has one writer in this process. A cache that is already open keeps its
            // own limits, and the options given here are ignored.
            if (auto shared = std::static_pointer_cast<Shared>(weak.lock()))
                return HttpCache(std::move(shared));
        }
    }
    auto core = std::make_shared<cache::Core>();
    core->dir = directory;
    core->max_bytes = options.max_bytes;
    core->daily_budget = options.daily_budget;
    core->time = options.time ? options.time : std::make_shared<cache::TimeSource>();
    core->disk = options.disk ? options.disk : std::make_shared<cache::Disk>();
    auto shared = std::make_shared<Shared>();
    shared->core = core;
    try {
        std::thread([core] {
            // "vindle-http-cache", shortened to the 15 characters a thread name may have.
            pthread_setname_np(pthread_self(), "vindle-httpcach");
            cache_log()->debug("The download cache's writer (vindle-http-cache) runs for {}",
                               core->dir.string());
            cache::Writer(core).run();
            {
                std::lock_guard guard(core->jobs_mutex);
                core->closed = true;
            }
            std::lock_guard done(core->done_mutex);
            core->done = true;
            core->done_cv.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        cache_log()->warn("Couldn't start the download cache: {}", e.what());
        std::lock_guard done(core->done_mutex);
        // With no thread, `loaded` stays false, so lookups and stores do nothing; marking it done
        // spares the destructor its two-second wait.
        core->done = true;
    }
    CACHES.emplace_back(directory, shared);
    return HttpCache(std::move(shared));
}

HttpCache HttpCache::desktop() {
    fs::path base;
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    // Only an absolute path is accepted; an empty or relative value falls through to the home
    // directory, then to the temporary one.
    if (xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        base = fs::path(home) / ".cache";
    } else {
        base = fs::temp_directory_path();
    }
    return with_limits(base / "vindle" / "http", 512ull << 20, 256ull << 20);
}

std::shared_ptr<cache::Core> HttpCache::core() const { return shared_->core; }
const fs::path& HttpCache::directory() const { return shared_->core->dir; }
uint64_t HttpCache::max_bytes() const { return shared_->core->max_bytes; }
uint64_t HttpCache::now_unix() const { return shared_->core->time->unix_seconds(); }
cache::Clock::time_point HttpCache::now() const { return shared_->core->time->monotonic(); }

std::optional<HttpCache::Locked> HttpCache::try_state() const {
    cache::Core& core = *shared_->core;
    if (!core.loaded.load()) return std::nullopt;
    // Never waits: a busy lock, for instance while persist merges the index, counts as a cache
    // without an answer. The holder must let go before calling another method that takes the
    // state, since locking a std::mutex twice on one thread is undefined.
    std::unique_lock lock(core.state_mutex, std::try_to_lock);
    if (!lock.owns_lock()) return std::nullopt;
    return Locked{std::move(lock), &core.state};
}

void HttpCache::send(cache::Job job) const { shared_->core->send(std::move(job)); }

void HttpCache::remove(Locked locked, uint64_t key) const { shared_->core->remove_locked(locked.lock, key); }

// Gives a writer when the body is to be kept, and nothing otherwise. The checks run under the
// state lock, which is released before the Start job is sent.
std::optional<cache::CacheWriter> HttpCache::store(std::string_view url, std::string_view final_url,
                                                   uint16_t status, std::string_view version,
                                                   const HeaderList& headers) const {
    using cache::Storage;
    if (status != 200) return std::nullopt;
    auto locked = try_state();
    if (!locked) return std::nullopt;
    cache::Core& core = *shared_->core;
    cache::State& state = *locked->state;
    uint64_t now = core.time->unix_seconds();
    uint64_t key = cache::key_of(url);
    Storage storage = Storage::of(headers, now);
    // Besides not keeping this answer, an earlier copy of the same URL is dropped.
    if (storage.kind == Storage::Kind::NoStore) {
        remove(std::move(*locked), key);
        return std::nullopt;
    }
    if (storage.kind == Storage::Kind::Skip) return std::nullopt;
    // Answers made for one account stay out of a cache that any later run may serve.
    auto cc = header_tokens(headers, "cache-control");
    if (has_header(headers, "set-cookie") || std::find(cc.begin(), cc.end(), "private") != cc.end()) {
        return std::nullopt;
    }
    if (state.off) return std::nullopt;
    if (!cache::is_secure(final_url)) return std::nullopt;
    std::optional<uint64_t> expected;
    if (const std::string* cl = first_header(headers, "content-length"); cl && is_visible(*cl, true)) {
        expected = parse_u64(*cl, false);
    }
    auto te = cache::header_string(headers, "transfer-encoding");
    bool chunked = te && lower(*te).find("chunked") != std::string::npos;
    bool before_2 = version.starts_with("HTTP/0") || version.starts_with("HTTP/1") || version == "HTTP/?";
    // Before HTTP/2 such a body ends when the connection closes, so a broken download would look
    // complete. An unknown version is treated the same way.
    if (before_2 && !expected && !chunked) {
        cache_log()->debug("Not keeping {}: no Content-Length and not chunked", url);
        return std::nullopt;
    }
    auto etag = cache::header_string(headers, "etag");
    auto last_modified = cache::header_string(headers, "last-modified");
    uint64_t lifetime = storage.lifetime;
    if (final_url != url) {
        // An answer reached through a redirect gets no lifetime of its own, so it is kept only
        // with an etag or a modification date to check it by.
        lifetime = 0;
        if (!etag && !last_modified) return std::nullopt;
    }
    if (auto it = state.entries.find(key); it != state.entries.end()) {
        cache::Entry& e = it->second;
        // The kept body is the same by size and by both validators, so the entry's times are
        // renewed and nothing is written again.
        if (e.url == url && expected && *expected == e.size && (etag || last_modified) && etag == e.etag &&
            last_modified == e.last_modified) {
            e.stored_at = now;
            e.last_used = now;
            e.lifetime = lifetime;
            state.dirty = true;
            return std::nullopt;
        }
    }
    // An unknown size counts as 0 and passes the size checks here; the writer's limit and the
    // second make_room in finish catch it later.
    uint64_t size = expected.value_or(0);
    // One body may take a quarter of the cache: with the desktop's 512 MiB, that is 128 MiB.
    uint64_t limit = core.max_bytes / 4;
    if (size > limit) return std::nullopt;
    if (state.budget_day != cache::today(now)) {
        state.budget_day = cache::today(now);
        state.budget_used = 0;
    }
    // With a budget of 256 MiB and 250 MiB used today, a 10 MiB body is refused.
    if (state.budget_used + size > core.daily_budget) return std::nullopt;
    // The writer is too far behind. Only the first write buffer of the body
    // counts here: a larger body is bounded chunk by chunk as it is written,
    // so bodies above the queue bound can still be kept.
    if (core.pending.load() + std::min<uint64_t>(size, WRITE_BUFFER) > PENDING_LIMIT) return std::nullopt;
    // After three measured reads, a disk with more than 20 ms latency or less than 10,000,000
    // bytes a second is not given small bodies.
    if (state.disk_read.samples >= 3) {
        if (state.disk_read.latency > 0.02) {
            if (size < SMALL_BODY) return std::nullopt;
        } else if (size < SMALL_BODY && state.disk_read.speed < 10000000.0) {
            return std::nullopt;
        }
    }
    // Kept only if the network would take longer than the disk. A tie, or a time that is not a
    // number, refuses too, because the comparison is negated.
    if (expected && !(state.network.time_for(size) > state.disk_read.time_for(size))) return std::nullopt;
    auto content_type = cache::header_string(headers, "content-type");
    bool movie = cache::url_path(final_url).ends_with(".swf") ||
                 (content_type && content_type->find("shockwave-flash") != std::string::npos);
    // Large or versioned movies are kept at first sight. Anything else must come twice: the first
    // time its key goes into `seen` and nothing is stored, the second time the key is taken out
    // and the body is kept.
    if (!(movie && (size >= SMALL_BODY || cache::is_versioned(url)))) {
        if (state.seen.erase(key) == 0 && !state.entries.contains(key)) {
            if (state.seen.size() >= SEEN_CAPACITY) {
                // A full list gives up the key with the oldest day, found by a scan of the whole
                // map.
                auto oldest = state.seen.begin();
                for (auto it = state.seen.begin(); it != state.seen.end(); ++it) {
                    if (it->second < oldest->second) oldest = it;
                }
                state.seen.erase(oldest);
            }
            state.seen.emplace(key, cache::today(now));
            state.dirty = true;
            return std::nullopt;
        }
        state.dirty = true;
    }
    // The result is only tested here. Nothing is evicted until finish, when the new body is
    // complete.
    if (!state.make_room(key, size, core.max_bytes, now)) return std::nullopt;
    locked.reset();
    uint64_t id = core.next_id++;
    cache::Job job;
    job.kind = cache::Job::Kind::Start;
    job.id = id;
    job.key = key;
    job.entry.url = std::string(url);
    job.entry.final_url = std::string(final_url);
    job.entry.etag = std::move(etag);
    job.entry.last_modified = std::move(last_modified);
    job.entry.content_type = std::move(content_type);
    job.entry.stored_at = now;
    job.entry.lifetime = lifetime;
    job.entry.last_used = now;
    send(std::move(job));
    return cache::CacheWriter(shared_->core, expected, std::string(url), id, limit);
}

void HttpCache::note_download(std::chrono::steady_clock::duration headers, uint64_t bytes,
                              std::chrono::steady_clock::duration body) const {
    auto locked = try_state();
    if (!locked) return;
    cache::SpeedEstimate& net = locked->state->network;
    net.update_latency(std::chrono::duration<double>(headers).count());
    // Small bodies say little about throughput, so they update just the latency. Larger ones pass
    // on the whole time, latency included, as read_kept does for the disk.
    if (bytes > 65535) {
        net.update(bytes, std::chrono::duration<double>(body).count() + net.latency);
    }
}

std::optional<cache::Entry> HttpCache::lookup(std::string_view url) const {
    auto locked = try_state();
    if (!locked) return std::nullopt;
    cache::State& state = *locked->state;
    auto it = state.entries.find(cache::key_of(url));
    // The key is just 64 bits, so the URL itself is compared as well; two URLs with one key must
    // not get each other's body.
    if (it == state.entries.end() || it->second.url != url || state.off) return std::nullopt;
    if (state.disk_read.is_slow()) {
        uint64_t size = it->second.size;
        if (!(state.network.time_for(size) > state.disk_read.time_for(size))) {
            // Seven such lookups give nothing and the eighth goes to the disk after all, so that
            // the estimate of a slow disk can still be corrected.
            if (++state.slow_skips < 8) return std::nullopt;
            state.slow_skips = 0;
        }
    }
    return it->second;
}

// Gives the seconds still worth waiting for the disk. Take 1,000,000 bytes, a disk at 100 MB/s
// with 1 ms latency and a network at 10 MB/s with 50 ms: the disk is allowed (0.010 + 0.001) * 2 +
// 0.005 = 0.027 s, less than the network's 0.150 s. After 0.020 s, 0.007 s remain.
double HttpCache::disk_patience(uint64_t size, double elapsed) const {
    auto locked = try_state();
    if (!locked) return 0;
    const cache::State& state = *locked->state;
    double n = static_cast<double>(size);
    double disk = (n / state.disk_read.speed + state.disk_read.latency) * 2 + 0.005;
    double net = n / state.network.speed + state.network.latency;
    // If one estimate is not a number, the other is used alone.
    double best = std::isnan(disk) ? net : std::isnan(net) ? disk : std::min(disk, net);
    best = std::min(best, 2.0);
    return elapsed >= best ? 0 : best - elapsed;
}

void HttpCache::note_race(bool disk_won) const {
    auto locked = try_state();
    if (!locked) return;
    cache::State& state = *locked->state;
    if (disk_won) {
        ++state.races_won;
    } else {
        ++state.races_lost;
    }
    // Three losses against two wins turn the cache off; three against three do not. Lookup and
    // store then give nothing.
    if (state.races_lost >= 3 && state.races_lost > state.races_won && !state.off) {
        cache_log()->info(
            "The disk lost {} of {} races with the network: the download cache is off for this session",
            state.races_lost, state.races_won + state.races_lost);
        state.off = true;
    }
}

void HttpCache::refresh(std::string_view url, const HeaderList& headers) const {
    using cache::Storage;
    auto locked = try_state();
    if (!locked) return;
    uint64_t now = shared_->core->time->unix_seconds();
    uint64_t key = cache::key_of(url);
    Storage storage = Storage::of(headers, now);
    if (storage.kind == Storage::Kind::NoStore) {
        remove(std::move(*locked), key);
        return;
    }
    cache::State& state = *locked->state;
    auto it = state.entries.find(key);
    if (it == state.entries.end()) return;
    cache::Entry& e = it->second;
    e.stored_at = now;
    // The old lifetime stands unless the new headers speak about caching themselves; the age
    // starts again from now in either case.
    if (storage.kind == Storage::Kind::Keep &&
        (has_header(headers, "cache-control") || has_header(headers, "expires") ||
         has_header(headers, "pragma"))) {
        e.lifetime = storage.lifetime;
    }
    if (auto etag = cache::header_string(headers, "etag")) e.etag = std::move(etag);
    if (auto lm = cache::header_string(headers, "last-modified")) e.last_modified = std::move(lm);
    state.dirty = true;
}

void HttpCache::read_kept(cache::Entry entry, std::shared_ptr<cache::KeptBody> into) const {
    std::shared_ptr<cache::Core> core = shared_->core;
    BlockingPool::get().run([core, entry = std::move(entry), into = std::move(into)] {
        uint64_t key = cache::key_of(entry.url);
        auto t0 = core->time->monotonic();
        // The file is read without any lock, so a slow disk holds up nobody who needs the state.
        std::optional<std::vector<uint8_t>> body = core->disk->read(core->dir / cache::key_name(key));
        double took = std::chrono::duration<double>(core->time->monotonic() - t0).count();
        {
            std::unique_lock wait(core->load_mutex);
            // Until the index is loaded, there is no entry whose use could be noted or which could
            // be dropped.
            core->load_cv.wait(wait, [&] { return core->loaded.load(); });
        }
        std::unique_lock lock(core->state_mutex);
        cache::State& state = core->state;
        bool usable = body.has_value();
        if (usable) {
            bool movie =
                cache::url_path(entry.final_url).ends_with(".swf") ||
                cache::url_path(entry.url).ends_with(".swf") ||
                (entry.content_type && entry.content_type->find("shockwave-flash") != std::string::npos);
            if (movie) {
                const auto& b = *body;
                // A SWF file begins with FWS, CWS or ZWS and has at least eight header bytes;
                // anything else under a movie's name is treated as damaged.
                bool header = b.size() >= 8 && (b[0] == 'F' || b[0] == 'C' || b[0] == 'Z') && b[1] == 'W' &&
                              b[2] == 'S';
                if (!header) {
                    cache_log()->warn("The kept {} has {} bytes without a SWF header", entry.url, b.size());
                    usable = false;
                }
            }
        }
        if (usable && body->size() != entry.size) usable = false;
        if (usable) {
            // Only a usable read counts for the disk's speed; a truncated or missing file would
            // distort it.
            state.disk_read.update(body->size(), took);
            uint64_t now = core->time->unix_seconds();
            cache_log()->debug("Serving the kept {}: {} bytes, kept {} s ago", entry.url, entry.size,
                               now > entry.stored_at ? now - entry.stored_at : 0);
            // The entry may have been removed during the read; the body is good all the same and
            // is still delivered.
            if (auto it = state.entries.find(key); it != state.entries.end()) {
                it->second.last_used = now;
                state.dirty = true;
            }
            lock.unlock();
            into->deliver(std::move(body));
            return;
        }
        auto it = state.entries.find(key);
        // Dropped only if the entry is still the one that was asked for; if a newer body was
        // stored meanwhile, that one stays.
        if (it != state.entries.end() && it->second.size == entry.size && it->second.etag == entry.etag &&
            it->second.last_modified == entry.last_modified) {
            cache_log()->warn("Dropping the kept {}: missing or not {} bytes", entry.url, entry.size);
            core->remove_locked(lock, key);
        } else {
            lock.unlock();
        }
        // Failure is delivered as well, or the coroutine waiting for this body would not hear of
        // it.
        into->deliver(std::nullopt);
    });
}

// Blocks, unlike the other calls on a handle, and gives false if the index is not loaded within
// the limit.
bool HttpCache::wait_loaded(std::chrono::milliseconds limit) const {
    cache::Core& core = *shared_->core;
    std::unique_lock lock(core.load_mutex);
    return core.load_cv.wait_for(lock, limit, [&] { return core.loaded.load(); });
}

bool HttpCache::wait_idle(std::chrono::milliseconds limit) const {
    cache::Core& core = *shared_->core;
    std::unique_lock lock(core.jobs_mutex);
    // True also once the writer has closed the queue, since jobs left in it would never be counted
    // as handled.
    return core.idle_cv.wait_for(lock, limit,
                                 [&] { return core.jobs_handled == core.jobs_sent || core.closed; });
}

}  // namespace vindle::frontend_utils
