#pragma once
// The player's log: one file per run in <cache>/log, capped at 32 MiB, and the
// same lines on standard output. Each output has a writer thread fed through a
// lossy queue, so that no thread that logs ever waits for the disk or terminal.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "desktop/settings/settings.hpp"

namespace vindle::desktop {

// This run's log file, set once at start-up (see `prepare_log_path`).
std::optional<std::filesystem::path> log_path();

// "vindle.log", or "vindle_%F_%H-%M-%S.log" of `now` in UTC.
std::string log_file_name(FilenamePattern pattern, std::time_t now);

// Writes whole lines to a file until 32 MiB have been written; the line that
// crosses the cap is written whole, then the notice, then nothing more.
class CappedFile {
public:
    static constexpr uint64_t CAP = 33'554'432;
    static constexpr std::string_view NOTICE = "(The log stops here: it reached its size limit.)\n";

    explicit CappedFile(int fd, uint64_t cap = CAP) : fd_(fd), remaining_(cap) {}
    ~CappedFile();
    CappedFile(const CappedFile&) = delete;
    CappedFile& operator=(const CappedFile&) = delete;

    void write_line(std::string_view line);
    uint64_t remaining() const { return remaining_; }

private:
    void write_all(std::string_view bytes);
    int fd_;
    uint64_t remaining_;
};

// A bounded queue of finished lines and the thread that hands them to an
// output in order. A line that finds the queue full is dropped.
class LossyWriter {
public:
    static constexpr size_t QUEUE_LINES = 128'000;
    using Output = std::function<void(std::string_view line)>;

    // Starts the thread; a thread that cannot start ends the process through
    // the crash path.
    // `name` names the thread (at most 15 bytes).
    LossyWriter(Output output, size_t capacity = QUEUE_LINES, std::string name = {});
    ~LossyWriter();
    LossyWriter(const LossyWriter&) = delete;
    LossyWriter& operator=(const LossyWriter&) = delete;

    // Never blocks on the output; false when the line was dropped.
    bool push(std::string line);
    // Tells the thread to finish what it holds and waits for it at most
    // `limit`; later lines are dropped.
    void finish(std::chrono::milliseconds limit);
    uint64_t dropped() const { return state_->dropped.load(std::memory_order_relaxed); }

private:
    // Shared with the thread, which may outlive the writer when it is still
    // writing out after its time.
    struct State {
        Output output;
        size_t capacity;
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::string> queue;
        bool stopping = false;
        bool done = false;
        std::condition_variable done_wake;
        std::atomic<uint64_t> dropped{0};
    };
    static void run(const std::shared_ptr<State>& state);
    std::shared_ptr<State> state_;
    std::thread thread_;
};

// An spdlog output that formats on the logging thread and queues the line.
class LossySink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    LossySink(std::shared_ptr<LossyWriter> writer, bool colour);

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override {}

private:
    std::shared_ptr<LossyWriter> writer_;
    bool colour_;
};

// Start-up's first log step: records `log_path()` (cache/log/<name>), creates
// the log folder and moves "*.log" files out of the configuration folder. Only
// the folder's creation can fail. `messages` receives the migration's lines
// (level, text) for when the logger exists.
struct LogNote {
    spdlog::level::level_enum level;
    std::string text;
};
std::expected<std::filesystem::path, std::error_code> prepare_log_path(
    const std::filesystem::path& config_dir, const std::filesystem::path& cache_dir, FilenamePattern pattern,
    std::vector<LogNote>& messages);

// Moves every entry of `config_dir` whose name ends in ".log" into `log_dir`.
std::expected<void, std::error_code> migrate_logs(const std::filesystem::path& config_dir,
                                                  const std::filesystem::path& log_dir,
                                                  std::vector<LogNote>& messages);

// The writers that start-up installs; `finish` gives each a bounded time.
struct LogGuards {
    std::shared_ptr<LossyWriter> file;
    std::shared_ptr<LossyWriter> stdout_writer;
    void finish();
};

// The filter start-up installs when SPDLOG_LEVEL gives none.
inline constexpr std::string_view DEFAULT_LOG_FILTER =
    "warn,vindle=info,avm_trace=info,vindle_core::focus_tracker=warn,mpg123=error";

// Start-up's second log step: opens (truncates) the file at `path` and sends
// every logger to it and to standard output. Fails when the file cannot be opened.
std::expected<LogGuards, std::error_code> install_logging(const std::filesystem::path& path);

// Standard output gets colour codes unless NO_COLOR is set to a non-empty value.
bool stdout_colour(const char* no_color);

}  // namespace vindle::desktop
