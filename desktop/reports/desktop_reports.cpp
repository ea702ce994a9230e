/*
 * Keeps the report of the running session up to date and builds the parts of a report the user
 * asks for. start_session sets the start time and hands a first record to the session; note and
 * store_run_facts then change that record under the guard from session::current() and rewrite it
 * before letting go. Without a record they do nothing. gpu_lost, performance and report_problem
 * push their work to detached threads, so their callers don't wait for it. manual_parts works on a
 * copy of the record and adds crash text and the log's tail. The start time decides which crash
 * file belongs to this run.
 */
#include "desktop/reports/desktop_reports.hpp"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/utf8.hpp"
#include "desktop/build_stamp.hpp"
#include "desktop/reports/device_id.hpp"
#include "desktop/reports/queue.hpp"
#include "desktop/reports/system.hpp"
#include "desktop/reports/text.hpp"
#include "url/url.hpp"

#ifndef VINDLE_DESKTOP_RELEASE
// Used only when the build doesn't define the release itself.
#define VINDLE_DESKTOP_RELEASE "3.5.0"
#endif

namespace vindle::desktop::reports {

namespace {

// Nanoseconds since the epoch, atomic because several threads may ask for it. Until set_started
// runs it is 0, which makes started() the epoch and any crash file look new.
std::atomic<int64_t> started_ns{0};

std::shared_ptr<spdlog::logger> log() { return vindle::logger("vindle_desktop::reports"); }

// A detached thread with a name (Linux keeps 15 characters of it).
template <class F>
void detached(const char* name, F&& work) {
    try {
        // Only the pointer to the name is captured, so it must outlive the thread; the callers
        // pass literals. They also keep within 15 characters, since pthread_setname_np refuses a
        // longer name and sets none.
        std::thread([name, work = std::forward<F>(work)]() mutable {
            pthread_setname_np(pthread_self(), name);
            work();
        }).detach();
    } catch (const std::system_error&) {
        // No thread: the work is dropped.
    }
}

}  // namespace

std::string_view release() { return VINDLE_DESKTOP_RELEASE; }
std::string_view commit() { return build_stamp::COMMIT; }

// In megabytes; 0 means that nothing was measured yet.
std::atomic<uint64_t> PEAK_MEMORY{0};
std::atomic<uint8_t> DISPLAY_HDR{0};

void set_started(std::chrono::system_clock::time_point when) {
    started_ns.store(std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count());
}
std::chrono::system_clock::time_point started() {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::nanoseconds(started_ns.load())));
}

void raise_peak_memory(uint64_t mb) {
    uint64_t seen = PEAK_MEMORY.load();
    // A failed exchange loads the current value into seen, so the loop ends once another thread
    // has stored more. With 300 seen and 500 to store, a rival's 600 makes the exchange fail, and
    // 500 is then no longer greater.
    while (mb > seen && !PEAK_MEMORY.compare_exchange_weak(seen, mb)) {
    }
}

// Puts a message in the session's record. The first one stays: a crash that already has a message
// keeps it, and one without a message gains this text.
void note(std::string_view text) {
    auto guard = session::current();
    if (!guard->record) return;
    Report& report = guard->record->report;
    // Made valid UTF-8 before it is capped, so the stored text can always go into the report.
    const std::string cut = reportnow::cap(lossy_utf8(text), 500);
    if (!report.crash)
        report.crash = Crash{std::nullopt, std::nullopt, cut};
    else if (!report.crash->message)
        report.crash->message = cut;
    session::rewrite(*guard);
}

void gpu_lost(std::string text) {
    detached("gpu lost note",
             [text = std::move(text)] { note("the GPU was lost (first time this run): " + text); });
}

// 16.666 becomes 16.7; halves go away from zero.
double one_decimal(double v) { return std::round(v * 10.0) / 10.0; }

void store_run_facts(const RunFacts& f) {
    auto guard = session::current();
    if (!guard->record) return;
    Report& r = guard->record->report;
    r.performance =
        Performance{one_decimal(f.frame_ms_median), one_decimal(f.frame_ms_p95), one_decimal(f.game_fps)};
    const uint64_t peak = PEAK_MEMORY.load();
    // A peak of 0 is left out of the report rather than shown as a measured zero.
    r.memory_mb.process_peak = peak ? std::optional<uint64_t>(peak) : std::nullopt;
    // Created only if missing, so graphics facts that were recorded earlier survive the fields set
    // below.
    if (!r.graphics) r.graphics = Graphics{};
    r.graphics->quality = f.quality;
    if (f.gpu) {
        r.graphics->msaa = f.gpu->msaa;
        // The budget goes to the first GPU listed; with an empty list there is no entry to hold
        // it.
        if (!r.gpus.empty()) r.gpus.front().memory_budget_mb = f.gpu->memory_budget_mb;
    }
    if (f.router) {
        const bool cpu = f.router->cpu_frames != 0, gpu = f.router->gpu_frames != 0;
        // Frames counted on one side only name that side: 120 on the CPU and 0 on the GPU give
        // "cpu". With both at zero nothing is claimed.
        r.graphics->frames_on = cpu && gpu ? std::optional<std::string>("both")
                                : cpu      ? std::optional<std::string>("cpu")
                                : gpu      ? std::optional<std::string>("gpu")
                                           : std::nullopt;
        r.graphics->drawing_scale = static_cast<double>(f.router->drawing_scale);
    }
    session::rewrite(*guard);
}

void performance(RunFacts facts) {
    detached("run facts", [facts = std::move(facts)] { store_run_facts(facts); });
}

// The crash file's text, if the file was modified at or after the given time. A missing, older or
// unreadable file, or one that isn't text, gives nothing.
std::optional<std::string> crash_file_since(std::chrono::system_clock::time_point since) {
    const auto file = crash_file();
    if (!file) return std::nullopt;
    struct stat st {};
    if (::stat(file->c_str(), &st) != 0) return std::nullopt;
    // Compared to the nanosecond.
    const __int128 modified = static_cast<__int128>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    // Compared in 128 bits: seconds times 1000000000 would overflow 64 bits for file times past
    // about 9.2 billion seconds.
    const __int128 limit =
        std::chrono::duration_cast<std::chrono::nanoseconds>(since.time_since_epoch()).count();
    if (modified < limit) return std::nullopt;
    // At most its first 64 KiB; a character cut at that end is dropped.
    constexpr size_t LIMIT = 64 * 1024;
    auto text = read_file(*file, LIMIT);
    if (!text) return std::nullopt;
    if (const size_t bad = invalid_utf8_at(*text); bad != std::string::npos) {
        // A UTF-8 character has at most 4 bytes, so one cut by the limit leaves at most 3 at the
        // end. With 65536 bytes read, a fault at 65534 leaves 2 and is trimmed; one at 65000, or
        // any in a shorter file, means the file isn't text.
        if (text->size() < LIMIT || text->size() - bad > 3) return std::nullopt;
        text->resize(bad);
    }
    return text;
}

// Reduces a value to at most 32 lowercase letters, digits, - and _, dropping the rest: "My
// Game_2!" becomes "mygame_2". The result may be empty, which callers must check.
std::string game_name(std::string_view value) {
    std::string out;
    for (char c : value) {
        if (out.size() == 32) break;
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')
            out += c;
        else if (c >= 'A' && c <= 'Z')
            out += static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Names the game from the launcher's variable first, then from the movie's host, and falls back to
// "unknown". A source that reduces to an empty name passes on to the next.
std::string game_id(const std::optional<std::string>& movie_url) {
    if (const char* v = std::getenv("VINDLE_LAUNCHER_GAME"); v && is_valid_utf8(std::string_view(v))) {
        std::string name = game_name(v);
        if (!name.empty()) return name;
    }
    if (movie_url) {
        auto parsed = url::Url::parse(*movie_url);
        std::optional<std::string> host = parsed ? parsed->host_str() : std::nullopt;
        if (host && !host->empty()) {
            for (char& c : *host)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            std::vector<std::string_view> labels;
            std::string_view h = *host;
            for (size_t from = 0;;) {
                const size_t dot = h.find('.', from);
                labels.push_back(
                    h.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from));
                if (dot == std::string_view::npos) break;
                from = dot + 1;
            }
            // The label before the last: "play.example.com" gives "example". A host of one label,
            // such as "localhost", is used whole.
            std::string label(labels.size() >= 2 ? labels[labels.size() - 2] : labels[0]);
            std::string id;
            if (label == "bcst") {
                id = "bcrm";
            } else {
                // Under these two domains the first label tells the games apart, so it is looked
                // up in place of the domain's own.
                if (label == "kelmo" || label == "frayport") label = std::string(labels[0]);
                auto known = known_game(label);
                id = known ? std::string(*known) : label;
            }
            std::string name = game_name(id);
            if (!name.empty()) return name;
        }
    }
    return "unknown";
}

std::expected<void, std::string> write_open_form(const std::filesystem::path& dir, std::string_view game) {
    // Since only these characters pass, the name can be put between the quotes of the JSON below
    // without escaping.
    const bool fits = !game.empty() && game.size() <= 32 && std::all_of(game.begin(), game.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_';
    });
    if (!fits)
        return std::unexpected(
            std::string("invalid input: the game must be 1 to 32 letters, digits, - or _"));
    if (!make_private_dirs(dir))
        return std::unexpected(fmt::format("{}: {}", dir.string(), std::strerror(errno)));
    const std::string body = fmt::format("{{\"game\":\"{}\"}}", game);
    const auto target = dir / "open-form.json";
    // Written beside the target and then renamed over it, so a reader finds either the old file or
    // the whole new one, never half of it.
    auto tmp = target;
    tmp.replace_extension("tmp");
    if (!write_private_file(tmp, body))
        return std::unexpected(fmt::format("{}: {}", tmp.string(), std::strerror(errno)));
    if (::rename(tmp.c_str(), target.c_str()) != 0)
        return std::unexpected(fmt::format("{}: {}", target.string(), std::strerror(errno)));
    return {};
}

void report_problem() {
    auto dir = folder();
    if (!dir) return;
    const char* v = std::getenv("VINDLE_LAUNCHER_GAME");
    if (!v || !is_valid_utf8(std::string_view(v))) return;
    // The folder and the name are copied into the thread, which may outlive this call. A failure
    // is only logged.
    detached("report problem", [dir = *dir, game = std::string(v)] {
        if (auto done = write_open_form(dir, game); !done)
            log()->warn("Couldn't ask the launcher for the report form: {}", done.error());
    });
}

std::pair<Report, ReportExtras> manual_parts(std::string_view reason, std::string_view description,
                                             std::string_view character) {
    const auto now = std::chrono::system_clock::now();
    std::optional<Report> taken;
    {
        // The guard is held for the copy alone and released at the end of this block;
        // session::current() is asked again further down, and the files are read without it.
        // Changes below touch the copy, not the running record.
        auto guard = session::current();
        if (guard->record) {
            Report r = guard->record->report;
            r.kind = "manual";
            r.time = iso_time(now);
            // Measured on the steady clock, so setting the system's time during the run doesn't
            // change the length.
            const auto ran = std::chrono::steady_clock::now() - guard->began;
            r.session_seconds =
                ran.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::seconds>(ran).count();
            r.memory_mb.free_at_report = memory::free_mb();
            taken = std::move(r);
        }
    }
    Report report = taken ? std::move(*taken) : Report::make(game_id(std::nullopt), release(), commit(), now);
    report.reason = std::string(reason);
    ReportExtras extras;
    extras.crash_text = crash_file_since(started());
    const int64_t now_s = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
    // The crash of the run before is looked up only when this run shows none of its own, and only
    // for a game name that may be part of a path.
    if (!report.crash && !extras.crash_text && session::safe_game_name(report.game)) {
        if (auto dir = folder()) {
            const auto path = session::crashed_path(*dir, report.game);
            if (auto text = read_file(path, 1 << 20))
                if (auto crashed = session::crashed_from_json(*text)) {
                    // A stored time too large for a signed number is held at the maximum, so the
                    // check below sees it as lying in the future.
                    const int64_t kept = crashed->kept > static_cast<uint64_t>(INT64_MAX)
                                             ? INT64_MAX
                                             : static_cast<int64_t>(crashed->kept);
                    // Kept for one day: with now at 1000000, times from 913600 to 1000000 are
                    // accepted. An older or future one removes the file.
                    if (kept < now_s - 86400 || kept > now_s) {
                        ::unlink(path.c_str());
                    } else {
                        report.crash = crashed->crash;
                        extras.crash_text = "The run before this one ended in a crash.\n" +
                                            crashed->crash_text.value_or(std::string());
                    }
                }
        }
    }
    std::optional<std::string> log_path;
    {
        // Only the path is copied under the guard; the log itself is read after it is released.
        auto guard = session::current();
        if (guard->record) log_path = guard->record->log;
    }
    if (log_path) extras.log_tail = send::log_tail(*log_path);
    extras.description = std::string(description);
    extras.character = std::string(character);
    return {std::move(report), std::move(extras)};
}

void start_session(const std::optional<std::string>& movie_url,
                   const std::optional<std::filesystem::path>& log) {
    const auto now = std::chrono::system_clock::now();
    set_started(now);
    // Worked out once, before the scan, so that every report of this run names it.
    (void)device_id::standard();
    session::Record record;
    record.report = Report::make(game_id(movie_url), release(), commit(), now);
    if (movie_url) record.report.game_url = *movie_url;
    record.report.memory_mb.total = memory::total_mb();
    // Left empty at the start: manual_parts fills in the free memory when a report is made, and
    // store_run_facts the peak.
    record.report.memory_mb.free_at_report.reset();
    record.report.memory_mb.process_peak.reset();
    if (log) record.log = log->string();
    const auto s = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
    // A system clock set before 1970 gives a negative count, which is stored as 0 instead of
    // wrapping.
    record.started = s < 0 ? 0 : static_cast<uint64_t>(s);
    session::start(std::move(record),
                   [](std::chrono::system_clock::time_point since) { return crash_file_since(since); });
    if (auto dir = folder()) queue::Queue::remove_old_automatic_files_in_background(*dir);
}

}  // namespace vindle::desktop::reports
