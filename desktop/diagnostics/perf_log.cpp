/*
 * Turns the timings of the main loop into log text and reads the process's memory use from /proc.
 * A turn runs from start_turn through calls of add to end_turn, and these report late wake-ups and
 * freezes under one shared rate limit. note_present collects frame intervals into two lists, one
 * for stats_line and one for summary_line, which each sort and empty their own. The methods return
 * text and leave the logging to the caller. PerfLog takes no lock, so its calls must not overlap.
 * The memory functions at the end are independent of it and lock for themselves.
 */
#include "desktop/diagnostics/perf_log.hpp"

#include <fcntl.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <mutex>
#include <span>

#include <fmt/format.h>

namespace vindle::desktop {

namespace perf_log {

std::string_view name(Work w) {
    switch (w) {
        case Work::Input: return "input";
        case Work::LoadingAndNetwork: return "loading and network";
        case Work::RunningTheGame: return "running the game";
        case Work::FreeingMemory: return "freeing memory";
        case Work::Drawing: return "drawing";
        case Work::WaitingForScreen: return "waiting for the screen";
        case Work::WaitingForGpu: return "waiting for the GPU";
    }
    // Reached only by a value outside the enumeration.
    return "";
}

std::string ms(std::chrono::nanoseconds d) {
    // A negative duration shows as 0, where the unsigned conversion would give a huge number. The
    // division cuts off the rest: 1,999,999 ns is "1 ms".
    const auto n = std::max<int64_t>(d.count(), 0);
    return fmt::format("{} ms", uint64_t(n) / 1'000'000u);
}

// Picks an existing sample by nearest rank, without interpolating, so the input must be sorted in
// ascending order. With 5 samples and q = 0.95 the index is 0.95 * 4 = 3.8, rounded to 4, the
// largest. Two samples at q = 0.5 also give the larger, as round takes halves away from zero. An
// empty list gives zero.
template <class T>
T percentile(const std::vector<T>& sorted, double q) {
    if (sorted.empty()) return T{};
    const double index = std::round(q * double(sorted.size() - 1));
    return sorted[std::min(sorted.size() - 1, static_cast<size_t>(index))];
}
// The template's body is in this file, so other files can link against these two types only;
// another sample type needs its own line here.
template uint32_t percentile(const std::vector<uint32_t>&, double);
template float percentile(const std::vector<float>&, double);

}  // namespace perf_log

using std::chrono::nanoseconds;
using Ms = std::chrono::duration<double, std::milli>;

// Late wake-ups and freezes share this limit, so one can suppress the other. The second is counted
// from the last line let through, not from the last attempt: after a line at 0 s, events at 0.4 s
// and 0.9 s are suppressed and one at 1.0 s passes. A time before the last line counts as too
// soon. A result of false has already used up the slot, so the caller should then produce its
// line.
bool PerfLog::rate_limited(Instant now) {
    if (last_logged && (now < *last_logged || now - *last_logged < std::chrono::seconds(1))) {
        ++suppressed;
        return true;
    }
    last_logged = now;
    return false;
}

std::string PerfLog::suppression_suffix() {
    // Reading the count also clears it, so this is called only for a line that will be returned.
    const uint32_t n = std::exchange(suppressed, 0);
    if (n == 0) return {};
    if (n == 1) return "; 1 more since the last one logged";
    return fmt::format("; {} more since the last one logged", n);
}

std::optional<std::string> PerfLog::start_turn(Instant now, std::optional<Instant> asked_resume) {
    nanoseconds late{0};
    // Without a requested time, or when the turn starts before it, the lateness stays 0.
    if (asked_resume && *asked_resume < now) late = now - *asked_resume;
    // The per-turn figures are cleared before any early return; otherwise the next freeze would be
    // blamed on work from earlier turns.
    turn_work.fill(nanoseconds(0));
    turn_start = now;
    turn_events = turn_mouse_moves = turn_tasks = turn_frames = 0;
    // The first turn starts the clocks of both periodic reports. Until then summary_due is false
    // and stats_line returns nothing.
    if (!summary_since) summary_since = now;
    if (stats && !stats->last_line) stats->last_line = now;
    if (late < std::chrono::milliseconds(50)) return std::nullopt;
    // Counted before the rate limit, so the summary includes late wakes that got no line of their
    // own.
    ++late_wakes;
    if (rate_limited(now)) return std::nullopt;
    return fmt::format("Woke up {} late for the next frame: the system kept the game waiting{}",
                       perf_log::ms(late), suppression_suffix());
}

void PerfLog::add(Work w, nanoseconds d) {
    turn_work[size_t(w)] += d;
    // The period total is not cleared along with the turn's; stats_line subtracts its marks from
    // it to get the work since its last line.
    period_work[size_t(w)] += d;
}

std::optional<std::string> PerfLog::end_turn(Instant now) {
    if (!turn_start) return std::nullopt;
    const Instant start = *turn_start;
    // Clearing the start makes a second end_turn without a new start_turn return nothing.
    turn_start.reset();
    const nanoseconds turn = now > start ? nanoseconds(now - start) : nanoseconds(0);
    if (turn < std::chrono::milliseconds(100)) return std::nullopt;
    ++freezes;
    size_t main = 0;
    for (size_t i = 1; i < perf_log::WORK_COUNT; ++i)
        if (turn_work[i] >= turn_work[main]) main = i;
    const Work main_work = static_cast<Work>(main);
    // The worst turn is recorded before the rate limit, so the summary can name a freeze that was
    // not logged. Of two equally long freezes the first is kept.
    if (!worst_turn || turn > *worst_turn) {
        worst_turn = turn;
        worst_work = main_work;
    }
    if (rate_limited(now)) return std::nullopt;
    nanoseconds accounted{0};
    for (auto d : turn_work) accounted += d;
    // Work measured past the turn (a clock anomaly) leaves nothing unaccounted.
    const nanoseconds unaccounted = accounted >= turn ? nanoseconds(0) : turn - accounted;
    std::string text;
    // The main kind of work gets the blame unless the unmeasured time is more than twice as long.
    // In a 300 ms turn with 90 ms of drawing alone, 210 ms are unaccounted for and 180 < 210, so
    // the cause lies outside. With 120 ms of drawing, 240 is not below 180 and drawing is named.
    if (turn_work[main] * 2 < unaccounted) {
        text = fmt::format(
            "Freeze of {}: the game spent {} outside of its own work, in the window system or elsewhere",
            perf_log::ms(turn), perf_log::ms(unaccounted));
    } else {
        text = fmt::format("Freeze of {}, caused by {}: {}", perf_log::ms(turn), perf_log::name(main_work),
                           perf_log::ms(turn_work[main]));
        switch (main_work) {
            case Work::Input:
                if (turn_mouse_moves > 0)
                    text +=
                        fmt::format(" for {} mouse moves and {} other events", turn_mouse_moves, turn_events);
                else
                    text += fmt::format(" for {} events", turn_events);
                break;
            case Work::LoadingAndNetwork: text += fmt::format(" for {} tasks", turn_tasks); break;
            case Work::RunningTheGame: text += fmt::format(" for {} frames", turn_frames); break;
            default: break;
        }
    }
    std::string also;
    for (size_t i = 0; i < perf_log::WORK_COUNT; ++i) {
        if (i == main || turn_work[i] < std::chrono::milliseconds(1)) continue;
        if (!also.empty()) also += ", ";
        also += fmt::format("{} {}", perf_log::name(static_cast<Work>(i)), perf_log::ms(turn_work[i]));
    }
    if (!also.empty()) text += fmt::format(" (also {})", also);
    return text + suppression_suffix();
}

void PerfLog::note_present(std::optional<nanoseconds> since_last) {
    ++period_presents;
    if (!since_last) return;
    // Stored as whole microseconds in 32 bits to keep the lists small. Negative intervals become
    // 0, and anything above about 71 minutes is held at the maximum.
    const auto us = static_cast<uint32_t>(std::clamp<int64_t>(since_last->count() / 1000, 0, UINT32_MAX));
    // Once a list is full, further samples are discarded until its report empties it, which bounds
    // the memory if no report is made. The percentiles then describe the earlier part of the
    // period.
    if (summary_frame_times.size() < MAX_SAMPLES) summary_frame_times.push_back(us);
    if (stats && stats->frame_times.size() < MAX_SAMPLES) stats->frame_times.push_back(us);
}

std::optional<std::string> PerfLog::stats_line(Instant now, const std::optional<render::PerfReport>& report) {
    if (!stats || !stats->last_line || now - *stats->last_line < stats->interval) return std::nullopt;
    PerfStats& st = *stats;
    const double s = std::chrono::duration<double>(now - *st.last_line).count();
    st.last_line = now;
    std::sort(st.frame_times.begin(), st.frame_times.end());
    const size_t n = st.frame_times.size();
    // At least 1, so that a period without frames does not divide by zero; the per-frame figures
    // are then the totals of the period.
    const double d = double(std::max<size_t>(n, 1));
    // Relies on the sort above. The samples are microseconds, and dividing by 1000 gives
    // milliseconds.
    auto pct = [&](double q) { return n == 0 ? 0.0 : perf_log::percentile(st.frame_times, q) / 1000.0; };
    const nanoseconds running = period_work[size_t(Work::RunningTheGame)];
    const nanoseconds gpu_wait = period_work[size_t(Work::WaitingForGpu)];
    std::string text = fmt::format(
        "{:.1f}s frames={} frame_ms p50={:.1f} p95={:.1f} p99={:.1f} max={:.1f} | cpu_ms/frame "
        "scripts={:.2f} "
        "render={:.2f} present={:.2f}",
        s, n, pct(0.5), pct(0.95), pct(0.99), n == 0 ? 0.0 : st.frame_times.back() / 1000.0,
        Ms(running - st.running_mark).count() / d, Ms(st.render_time).count() / d,
        Ms(gpu_wait - st.gpu_wait_mark + st.present_time).count() / d);
    if (report) {
        if (!report->raster_ms.empty()) {
            auto r = report->raster_ms;
            // The report is const, so a copy is sorted. strong_order ranks every float, NaN
            // included, whereas a plain < with NaN would break the ordering that std::sort
            // requires.
            std::sort(r.begin(), r.end(), [](float a, float b) { return std::strong_order(a, b) < 0; });
            text += fmt::format(" | raster_ms p50={:.2f} p99={:.2f}", perf_log::percentile(r, 0.5),
                                perf_log::percentile(r, 0.99));
        }
        if (!report->stages.empty()) {
            // Pairs each stage's average with a pointer into the report, which stays valid for the
            // whole call. The slowest four are printed; the stable sort keeps the report's order
            // among equal averages. A stage without samples averages 0.
            std::vector<std::pair<double, const render::StageProfile*>> avg;
            for (const auto& stage : report->stages) {
                double sum = 0;
                for (float v : stage.samples_ms) sum += v;
                avg.emplace_back(sum / double(std::max<size_t>(stage.samples_ms.size(), 1)), &stage);
            }
            std::stable_sort(avg.begin(), avg.end(),
                             [](const auto& a, const auto& b) { return a.first > b.first; });
            text += " | stages_ms";
            for (size_t i = 0; i < avg.size() && i < 4; ++i)
                text += fmt::format(" {}/{}={:.2f}", avg[i].second->side, avg[i].second->name, avg[i].first);
        }
        if (!report->gpu_ms.empty()) {
            auto g = report->gpu_ms;
            std::sort(g.begin(), g.end(), [](float a, float b) { return std::strong_order(a, b) < 0; });
            text += fmt::format(" | gpu_ms p50={:.2f} p99={:.2f}", perf_log::percentile(g, 0.5),
                                perf_log::percentile(g, 0.99));
        }
        text += " | mem_MB";
        for (const auto& [name, bytes] : report->memory)
            text += fmt::format(" {}={:.1f}", name, bytes / 1048576.0);
        text += fmt::format(" counted={:.1f}", report->counted / 1048576.0);
        text +=
            report->ceiling ? fmt::format(" ceiling={:.0f}", *report->ceiling / 1048576.0) : " ceiling=none";
        if (report->device_used && report->device_budget)
            text += fmt::format(" os_used={:.0f} os_budget={:.0f}", *report->device_used / 1048576.0,
                                *report->device_budget / 1048576.0);
        text += fmt::format(" | upload_MB/s={:.2f} pipelines={}", report->uploaded / 1048576.0 / s,
                            report->pipelines);
    }
    st.frame_times.clear();
    st.render_time = st.present_time = nanoseconds(0);
    // Moving the marks starts the next period. Without this, the next line would count the same
    // work again.
    st.running_mark = running;
    st.gpu_wait_mark = gpu_wait;
    return text;
}

bool PerfLog::summary_due(Instant now) const {
    // The cast drops fractions of a second, so 59.9 s is not yet due.
    return summary_since &&
           std::chrono::duration_cast<std::chrono::seconds>(now - *summary_since).count() >= 60;
}

// Starts a new period as it reports the old one, so calling it early shortens that period. The
// three output pointers may be null.
std::string PerfLog::summary_line(Instant now, const SummaryFacts& f, double* game_fps, double* p50_out,
                                  double* p95_out) {
    const double s = std::chrono::duration<double>(now - summary_since.value_or(now)).count();
    summary_since = now;
    std::sort(summary_frame_times.begin(), summary_frame_times.end());
    const double p50 =
        summary_frame_times.empty() ? 0 : perf_log::percentile(summary_frame_times, 0.5) / 1000.0;
    const double p95 =
        summary_frame_times.empty() ? 0 : perf_log::percentile(summary_frame_times, 0.95) / 1000.0;
    summary_frame_times.clear();
    // Before any turn the span is 0, and dividing by 1 instead keeps the rates finite.
    const double per = s > 0 ? s : 1.0;
    // f.drawn is a running total. With 9,000 now and a mark of 5,400, 3,600 pictures over 60 s
    // give 60.0 a second. A total that has gone backwards counts as 0 instead of wrapping.
    const uint64_t drawn = f.drawn > drawn_mark ? f.drawn - drawn_mark : 0;
    std::string text =
        fmt::format("Last {:.0f} s: {:.0f} pictures ({:.1f} drawn) and {:.0f} game frames a second, ", s,
                    period_presents / per, double(drawn) / per, period_frames / per);
    if (!worst_turn)
        text += "no freezes";
    else
        text += fmt::format("{} freezes (longest {}, {})", freezes, perf_log::ms(*worst_turn),
                            perf_log::name(worst_work));
    if (late_wakes > 0) text += fmt::format(", {} late wakes", late_wakes);
    if (f.footprint) text += fmt::format(", memory {} MB", *f.footprint / 1048576u);
    if (f.gpu_memory) text += fmt::format(", GPU memory {} MB", *f.gpu_memory / 1048576u);
    if (f.redraw) {
        const auto& r = *f.redraw;
        // Skipped frames stay out of both sums, so the three percentages cover partial, whole and
        // unchanged frames. With 30, 60 and 10 of them the line reads 30%, 60% and 10%.
        const uint64_t whole = r.whole_mostly_changed + r.whole_cheaper + r.whole_new_setup + r.whole_other;
        const uint64_t total = whole + r.partial + r.unchanged;
        if (total != 0) {
            const double t = double(total);
            text += fmt::format("; frames drawn {:.0f}% partly, {:.0f}% whole, {:.0f}% unchanged",
                                r.partial * 100.0 / t, whole * 100.0 / t, r.unchanged * 100.0 / t);
            if (r.partial > 0)
                text += fmt::format(" (partly: {:.1f}% of the picture, {:.1f} rectangles)",
                                    r.partial_area_sum * 100.0 / double(r.partial),
                                    double(r.partial_rect_sum) / double(r.partial));
            if (whole > 0)
                text +=
                    fmt::format(" (whole: {} mostly changed, {} cheaper whole, {} invalidated, {} other)",
                                r.whole_mostly_changed, r.whole_cheaper, r.whole_new_setup, r.whole_other);
            // Joins the two parts of the time into milliseconds: 1 s and 500,000,000 ns make 1500
            // ms, which over 300 frames is 5.000 ms a frame.
            const double finding_ms = double(r.finding_time_secs) * 1000.0 + r.finding_time_nanos / 1e6;
            text += fmt::format(", {} skipped, {:.3f} ms a frame finding changes", r.skipped, finding_ms / t);
            if (r.check_failures > 0) text += fmt::format(", {} drawn wrong", r.check_failures);
        }
    }
    if (game_fps) *game_fps = period_frames / per;
    if (p50_out) *p50_out = p50;
    if (p95_out) *p95_out = p95;
    drawn_mark = f.drawn;
    // Reset only after the text and the output values have used these counts. The rate limit and
    // the totals in period_work carry on across summaries.
    period_presents = period_frames = freezes = late_wakes = 0;
    worst_turn.reset();
    return text;
}

// Adds the anonymous resident memory and the swapped-out memory, in bytes. "RssAnon: 2048 kB" with
// "VmSwap: 1024 kB" gives 3,145,728. Without a readable RssAnon there is no result, while a
// missing VmSwap counts as 0.
std::optional<uint64_t> footprint_of_status(std::string_view status) {
    std::optional<uint64_t> anon, swap;
    auto field = [](std::string_view line, std::string_view key) -> std::optional<uint64_t> {
        if (!line.starts_with(key)) return std::nullopt;
        line.remove_prefix(key.size());
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        uint64_t kb = 0;
        // from_chars skips no leading blanks, hence the loop above, and it stops at the blank
        // before "kB".
        const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), kb);
        if (ec != std::errc() || end == line.data()) return std::nullopt;
        return kb * 1024;
    };
    while (!status.empty()) {
        const size_t eol = status.find('\n');
        const std::string_view line = status.substr(0, eol);
        // A last line without a newline consumes the rest, so the loop ends.
        status.remove_prefix(eol == std::string_view::npos ? status.size() : eol + 1);
        if (auto v = field(line, "RssAnon:")) anon = v;
        if (auto v = field(line, "VmSwap:")) swap = v;
    }
    if (!anon) return std::nullopt;
    return *anon + swap.value_or(0);
}

namespace {

// A file of /proc/self, opened once per process and read again from its start
// at each call: the idle step samples the footprint every turn, where opening
// the file and reading it through streams cost more than the kernel's answer.
class ProcFile {
public:
    // Keeps the pointer and not a copy, so the text must outlive the object; both uses pass
    // literals.
    explicit ProcFile(const char* path) : path_(path) {}
    // The file's whole text into `buffer`; empty when it cannot be read.
    std::string_view read(std::span<char> buffer) {
        std::lock_guard lock(mutex_);
        const pid_t pid = ::getpid();
        // /proc/self is resolved when the file is opened, so a descriptor inherited through fork
        // would go on describing the parent. A failed open leaves fd_ negative and is tried again
        // at the next call.
        if (fd_ < 0 || pid != pid_) {
            // A forked child opens its own.
            if (fd_ >= 0) ::close(fd_);
            fd_ = ::open(path_, O_RDONLY | O_CLOEXEC);
            pid_ = pid;
            if (fd_ < 0) return {};
        }
        size_t got = 0;
        while (got < buffer.size()) {
            const size_t want = buffer.size() - got;
            // Reading at an explicit offset leaves the descriptor's position alone, so each call
            // begins at the start without a seek.
            const ssize_t n = ::pread(fd_, buffer.data() + got, want, static_cast<off_t>(got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
            // The kernel hands over the whole text at once: a short read is its end.
            if (static_cast<size_t>(n) < want) break;
        }
        // The view points into the caller's buffer and is valid only as long as that is. A text
        // longer than the buffer is cut at its end.
        return {buffer.data(), got};
    }

private:
    const char* path_;
    std::mutex mutex_;
    int fd_ = -1;
    pid_t pid_ = 0;
};

// RssAnon from /proc/self/statm: its resident pages less the shared ones (file
// and shared-memory pages) are the anonymous ones, the same count the status
// file shows, at a fraction of its cost.
std::optional<uint64_t> anonymous_resident_bytes() {
    static ProcFile file("/proc/self/statm");
    std::array<char, 256> buffer;
    std::string_view text = file.read(buffer);
    // The first three numbers of statm are total size, resident and shared, in pages. "50000 12000
    // 4000" with 4096-byte pages gives 8000 * 4096 = 32,768,000 bytes.
    uint64_t fields[3] = {};
    for (uint64_t& f : fields) {
        while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), f);
        if (ec != std::errc() || end == text.data()) return std::nullopt;
        text.remove_prefix(static_cast<size_t>(end - text.data()));
    }
    const uint64_t resident = fields[1], shared = fields[2];
    // The unsigned subtraction below would wrap, so such a reading gives no result.
    if (shared > resident) return std::nullopt;
    static const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    return (resident - shared) * page;
}

}  // namespace

std::optional<uint64_t> process_footprint() {
    // Without swap space on the machine VmSwap is 0 and statm says the rest.
    struct sysinfo info {};
    // Asked at every call, so swap space added while the process runs is noticed. If sysinfo
    // fails, the slower status file is used, which gives both figures.
    if (::sysinfo(&info) == 0 && info.totalswap == 0) return anonymous_resident_bytes();
    static ProcFile file("/proc/self/status");
    // The text is about 1.5 KiB.
    std::array<char, 8192> buffer;
    const std::string_view text = file.read(buffer);
    if (text.empty()) return std::nullopt;
    return footprint_of_status(text);
}

}  // namespace vindle::desktop
