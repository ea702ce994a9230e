/*
 * Picks the path of a run's log, moves older logs beside it, and sends formatted lines to the file
 * and to standard output through two background threads. prepare_log_path comes first, because
 * install_logging opens the file without creating its folder. A line is formatted in LossySink,
 * queued by LossyWriter::push and handed by run to the output, which is CappedFile or a write loop
 * on standard output. The writer and its thread own the queue and its flags jointly.
 * LogGuards::finish gives the threads time to write out, since the writer's destructor waits for
 * nothing.
 */
#include "desktop/diagnostics/log_files.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>
#include <spdlog/pattern_formatter.h>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"

namespace vindle::desktop {

namespace fs = std::filesystem;

namespace {

std::mutex path_mutex;
std::optional<fs::path> path_slot;

// A path for a log line, with bytes that are not UTF-8 replaced.
std::string lossy(const fs::path& p) {
    const std::string& s = p.native();
    std::string out;
    size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        size_t len = c < 0x80             ? 1
                     : (c & 0xE0) == 0xC0 ? 2
                     : (c & 0xF0) == 0xE0 ? 3
                     : (c & 0xF8) == 0xF0 ? 4
                                          : 0;
        bool ok = len != 0 && i + len <= s.size();
        // Each byte after the first must have the form 10xxxxxx. On a mismatch one byte is
        // replaced and the scan resumes at the next, so a cut-off E2 82 at the end of a name gives
        // two replacement characters.
        for (size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
        if (!ok) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        out.append(s, i, len);
        i += len;
    }
    return out;
}

}  // namespace

std::optional<fs::path> log_path() {
    std::lock_guard lock(path_mutex);
    return path_slot;
}

// The time is UTC and has no colons: with `now` = 0 the dated form is
// "vindle_1970-01-01_00-00-00.log", 30 characters, well inside the buffer.
std::string log_file_name(FilenamePattern pattern, std::time_t now) {
    if (pattern == FilenamePattern::SingleFile) return "vindle.log";
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[64];
    size_t n = std::strftime(buf, sizeof buf, "vindle_%F_%H-%M-%S.log", &tm);
    return std::string(buf, n);
}

CappedFile::~CappedFile() {
    if (fd_ >= 0) ::close(fd_);
}

void CappedFile::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        // write may accept part of the bytes, so the loop goes on from where it stopped.
        ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // this line is abandoned; its bytes still count
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

void CappedFile::write_line(std::string_view line) {
    if (remaining_ == 0) return;
    uint64_t r = remaining_;
    uint64_t n = line.size();
    // The budget is charged before writing and clamped at 0, as the unsigned subtraction would
    // wrap. With 10 bytes remaining, a 10-byte line already ends the log: it is written whole, the
    // notice follows, and later calls return at once.
    remaining_ = n >= r ? 0 : r - n;
    write_all(line);
    if (n >= r) write_all(NOTICE);
}

LossyWriter::LossyWriter(Output output, size_t capacity, std::string name)
    : state_(std::make_shared<State>()) {
    state_->output = std::move(output);
    state_->capacity = capacity;
    try {
        // The thread holds its own reference to the state, which is filled in before the thread
        // starts and stays valid if the writer is destroyed first.
        thread_ = std::thread([state = state_, name = std::move(name)] {
            // Linux refuses thread names longer than 15 bytes, so a longer one is cut rather than
            // lost.
            if (!name.empty()) pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
            run(state);
        });
    } catch (const std::system_error&) {
        vindle::fatal("failed to spawn thread");
    }
}

LossyWriter::~LossyWriter() {
    // A zero limit tells the thread to stop without waiting for it. Callers that want the queued
    // lines written call finish with a real limit beforehand.
    finish(std::chrono::milliseconds(0));
    if (!thread_.joinable()) return;
    bool done;
    {
        std::lock_guard lock(state_->mutex);
        // Once `done` is set the thread has no output left, so join returns promptly. Otherwise it
        // must be detached, because destroying a joinable std::thread terminates the process.
        done = state_->done;
    }
    // A thread still writing out after its time goes on with the process.
    if (done)
        thread_.join();
    else
        thread_.detach();
}

bool LossyWriter::push(std::string line) {
    State& s = *state_;
    bool was_empty;
    {
        std::lock_guard lock(s.mutex);
        // The capacity covers waiting lines but not the batch that run has already taken, so more
        // than `capacity` lines can be in memory at once.
        if (s.stopping || s.queue.size() >= s.capacity) {
            s.dropped.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        was_empty = s.queue.empty();
        s.queue.push_back(std::move(line));
    }
    // The thread only sleeps on an empty queue: later lines of a burst need no wake-up.
    if (was_empty) s.wake.notify_one();
    return true;
}

void LossyWriter::finish(std::chrono::milliseconds limit) {
    State& s = *state_;
    std::unique_lock lock(s.mutex);
    s.stopping = true;
    s.wake.notify_one();
    // Waiting releases the mutex, which the thread needs to take the last lines and set `done`.
    // `stopping` stays set after a timeout, and a second call returns at once if `done` is already
    // true.
    s.done_wake.wait_for(lock, limit, [&] { return s.done; });
}

void LossyWriter::run(const std::shared_ptr<State>& state) {
    State& s = *state;
    std::deque<std::string> batch;
    for (;;) {
        {
            std::unique_lock lock(s.mutex);
            s.wake.wait(lock, [&] { return s.stopping || !s.queue.empty(); });
            // Stopping counts only once the queue is empty, so lines accepted before finish are
            // still output.
            if (s.queue.empty() && s.stopping) {
                s.done = true;
                s.done_wake.notify_all();
                return;
            }
            // Taking the whole queue in one swap lets the output run without the mutex, so a slow
            // disk or terminal does not hold up push. It also leaves the queue empty, which makes
            // the next push send a wake-up.
            batch.swap(s.queue);
        }
        for (auto& line : batch) s.output(line);
        batch.clear();
    }
}

LossySink::LossySink(std::shared_ptr<LossyWriter> writer, bool colour)
    : writer_(std::move(writer)), colour_(colour) {
    // The %^ and %$ marks record the range that sink_it_ colours, here the level. The formatter
    // also appends the line end, so the outputs add none.
    set_formatter(std::make_unique<spdlog::pattern_formatter>("%Y-%m-%dT%H:%M:%S.%fZ %^%5l%$ %n: %v",
                                                              spdlog::pattern_time_type::utc));
}

void LossySink::sink_it_(const spdlog::details::log_msg& msg) {
    spdlog::memory_buf_t buf;
    formatter_->format(msg, buf);
    std::string line(buf.data(), buf.size());
    if (colour_ && msg.color_range_end > msg.color_range_start && msg.color_range_end <= line.size()) {
        const char* code = "";
        switch (msg.level) {
            case spdlog::level::trace: code = "\x1b[35m"; break;
            case spdlog::level::debug: code = "\x1b[34m"; break;
            case spdlog::level::info: code = "\x1b[32m"; break;
            case spdlog::level::warn: code = "\x1b[33m"; break;
            default: code = "\x1b[31m"; break;
        }
        // The reset goes in first because inserting at the start would shift the end offset. For
        // an info line the range is 28 to 33: the reset lands at 33, then the colour code at 28.
        line.insert(msg.color_range_end, "\x1b[0m");
        line.insert(msg.color_range_start, code);
    }
    writer_->push(std::move(line));
}

std::expected<void, std::error_code> migrate_logs(const fs::path& config_dir, const fs::path& log_dir,
                                                  std::vector<LogNote>& messages) {
    messages.push_back({spdlog::level::debug, "Migrating logs from config directory to log directory"});
    std::error_code ec;
    fs::directory_iterator it(config_dir, ec);
    if (ec) return std::unexpected(ec);
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path& from = it->path();
        const std::string name = from.filename().native();
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".log") != 0) continue;
        fs::path to = log_dir / from.filename();
        messages.push_back(
            {spdlog::level::info, fmt::format("Moving log file {} -> {}", lossy(from), lossy(to))});
        // rename replaces a file of the same name in `log_dir`, and fails if the two folders are
        // on different file systems. A failure is noted and the remaining entries are still tried.
        if (::rename(from.c_str(), to.c_str()) != 0) {
            std::error_code err(errno, std::generic_category());
            messages.push_back({spdlog::level::warn, fmt::format("Failed to move log file {} -> {}: {}",
                                                                 lossy(from), lossy(to), err.message())});
        }
    }
    return {};
}

std::expected<fs::path, std::error_code> prepare_log_path(const fs::path& config_dir,
                                                          const fs::path& cache_dir, FilenamePattern pattern,
                                                          std::vector<LogNote>& messages) {
    fs::path log_dir = cache_dir / "log";
    fs::path path;
    {
        std::lock_guard lock(path_mutex);
        // The first call fixes the path for the process. Later calls reuse it even with another
        // pattern or cache folder, which is why the steps below work from its parent rather than
        // from `log_dir`.
        if (!path_slot) path_slot = log_dir / log_file_name(pattern, std::time(nullptr));
        path = *path_slot;
    }
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(ec);
    if (auto migrated = migrate_logs(config_dir, path.parent_path(), messages); !migrated)
        messages.push_back(
            {spdlog::level::warn, fmt::format("Failed to migrate logs: {}", migrated.error().message())});
    return path;
}

bool stdout_colour(const char* no_color) { return no_color == nullptr || no_color[0] == '\0'; }

void LogGuards::finish() {
    // Each writer gets at most a second to write out what it holds.
    if (stdout_writer) stdout_writer->finish(std::chrono::milliseconds(1000));
    if (file) file->finish(std::chrono::milliseconds(1000));
}

std::expected<LogGuards, std::error_code> install_logging(const fs::path& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
    // std::function needs a callable that can be copied, and CappedFile cannot be, so the output
    // shares it. The descriptor closes when the last holder of that output goes.
    auto capped = std::make_shared<CappedFile>(fd);
    LogGuards guards;
    guards.file = std::make_shared<LossyWriter>([capped](std::string_view line) { capped->write_line(line); },
                                                LossyWriter::QUEUE_LINES, "vindle-logfile");
    guards.stdout_writer = std::make_shared<LossyWriter>(
        [](std::string_view line) {
            while (!line.empty()) {
                ssize_t n = ::write(STDOUT_FILENO, line.data(), line.size());
                if (n < 0) {
                    if (errno == EINTR) continue;
                    return;
                }
                line.remove_prefix(static_cast<size_t>(n));
            }
        },
        LossyWriter::QUEUE_LINES, "vindle-stdout");
    std::vector<std::string> rejected;
    const char* env = std::getenv("SPDLOG_LEVEL");
    // Only a value that is UTF-8 text replaces the default.
    bool env_ok = env != nullptr && is_valid_utf8(std::string_view(env));
    auto filter = LogFilter::parse(env_ok ? std::string_view(env) : DEFAULT_LOG_FILTER, &rejected);
    // Rejected directives go straight to standard error because the sinks are not installed yet.
    for (const auto& r : rejected) fmt::print(stderr, "ignoring invalid log directive '{}'\n", r);
    set_log_filter(std::move(filter));
    set_log_sinks(
        {std::make_shared<LossySink>(guards.file, false),
         std::make_shared<LossySink>(guards.stdout_writer, stdout_colour(std::getenv("NO_COLOR")))});
    return guards;
}

}  // namespace vindle::desktop
