/*
 * Keeps a record, across runs of the program, of how each graphics backend fared, in small files
 * in one directory. A running trial is a file whose lock its process holds: a normal end removes
 * the file, while a dead process leaves it behind unlocked, and note_crashes turns such a leftover
 * into a "crashed" mark. Marks are text files named after the mark, with a line of name, count,
 * time and sessions for each backend. Changing one means reading the whole file, altering the list
 * and writing it back. The running trials are also listed in memory under a mutex, so that
 * end_running_trials can end them without their Trial objects.
 */
#include "desktop/window/backend_trials.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>

#include <fmt/format.h>

#include "base/log.hpp"

namespace vindle::desktop {

namespace {

constexpr uint64_t FOURTEEN_DAYS = 14 * 86400;
// These are file names in the directory as well as labels; count_session ages just the marks
// listed here.
constexpr std::string_view MARKS[] = {"worked", "crashed", "lost-often", "unexplained"};

// The entry, not the Trial object, owns the descriptor, and the lock lasts as long as that
// descriptor is open.
struct Running {
    fs::path path;
    int fd = -1;
};
std::mutex RUNNING_MU;
std::vector<Running> RUNNING;
// Kept beside RUNNING so that open_trials can read the number without taking the mutex.
std::atomic<size_t> OPEN{0};

auto backend_trials_log() { return vindle::logger("vindle_desktop::gui::backend_trials"); }

void end(int fd, const fs::path& path) {
    if (fd >= 0) ::close(fd);  // releases the lock
    std::error_code ec;
    fs::remove(path, ec);
}

// The whole text must be a number that fits T: "+12" gives 12, while "", "+", "-1", "12x" and an
// overflowing value give nothing. The plus is stripped by hand because from_chars refuses it.
template <class T>
std::optional<T> parse_unsigned(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    T v{};
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The returned views point into the caller's text, which must outlive them.
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_space(line[i])) ++i;
        size_t j = i;
        while (j < line.size() && !is_space(line[j])) ++j;
        if (j > i) out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

// Decides what count_session keeps. A single event is dropped after 30 sessions or 14 days,
// whichever comes first; from a count of 2 on, an entry stays however old it is, so the next event
// still lengthens the back-off.
bool fresh(const MarkEntry& e, uint64_t now) {
    uint64_t age = now > e.time ? now - e.time : 0;
    return e.count >= 2 || (e.sessions <= 30 && age < FOURTEEN_DAYS);
}

}  // namespace

uint64_t unix_now() {
    auto d = std::chrono::system_clock::now().time_since_epoch();
    auto s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
    return s < 0 ? 0 : uint64_t(s);
}

// The back-off grows with the count: one event holds for 5 sessions or 3 days, whichever ends
// first, two for 14 days, three for 28, four or more for 56.
bool in_force(const MarkEntry& e, uint64_t now) {
    uint64_t age = now > e.time ? now - e.time : 0;
    if (e.count <= 1) return e.sessions <= 5 && age < 3 * 86400;
    uint64_t days = e.count == 2 ? 14 : e.count == 3 ? 28 : 56;
    // A time in the future, as after the clock was set back, gives age 0 until the clock catches
    // up, so the sessions end the back-off instead.
    if (e.time > now && e.sessions > 30) return false;
    return age < days * 86400;
}

// With 129600 seconds and one session this gives "1.5 days ago, 1 session since"; a time in the
// future reads as 0.0 days.
std::string age_text(uint64_t time, uint32_t sessions, uint64_t now) {
    double days = now > time ? double(now - time) / 86400.0 : 0.0;
    return fmt::format("{:.1f} days ago, {} session{} since", days, sessions, sessions == 1 ? "" : "s");
}

// ---- trials

std::optional<Trial> Trial::start(const fs::path& dir, std::string_view api) {
    fs::path path = dir / fmt::format("trial-{}-{}", ::getpid(), api);
    // Close-on-exec keeps a program started from here from inheriting the descriptor, which would
    // hold the lock after this process has died.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return std::nullopt;
    int r;
    // A signal can interrupt the wait for the lock, so it is taken up again.
    do r = ::flock(fd, LOCK_EX);
    while (r != 0 && errno == EINTR);
    if (r != 0) {
        end(fd, path);
        return std::nullopt;
    }
    {
        std::lock_guard lock(RUNNING_MU);
        RUNNING.push_back({path, fd});
    }
    OPEN.fetch_add(1);
    return Trial(path);
}

Trial& Trial::operator=(Trial&& o) noexcept {
    if (this != &o) {
        // The old trial moves into a local whose destructor ends it on leaving this block;
        // clearing the source's path below leaves one object responsible for the new one.
        Trial dropped(std::move(*this));
        path_ = std::move(o.path_);
        o.path_.clear();
    }
    return *this;
}

// An empty path means there is nothing to end. A trial no longer in RUNNING was already ended by
// end_running_trials, so neither its descriptor nor the counter is touched again.
Trial::~Trial() {
    if (path_.empty()) return;
    std::optional<Running> found;
    {
        std::lock_guard lock(RUNNING_MU);
        auto it =
            std::find_if(RUNNING.begin(), RUNNING.end(), [&](const Running& r) { return r.path == path_; });
        if (it != RUNNING.end()) {
            // The order of RUNNING carries no meaning, so the last entry fills the gap.
            found = *it;
            *it = RUNNING.back();
            RUNNING.pop_back();
        }
    }
    if (found) {
        OPEN.fetch_sub(1);
        end(found->fd, found->path);
    } else {
        end(-1, path_);
    }
}

size_t open_trials() { return OPEN.load(); }

void end_running_trials() {
    // Does not wait for the mutex: if it is taken, the call returns and leaves the trials as they
    // are.
    std::unique_lock lock(RUNNING_MU, std::try_to_lock);
    if (!lock.owns_lock()) return;
    // Taking the list out lets the files be closed and removed without the mutex, and a Trial
    // destroyed later finds no entry to end twice.
    auto all = std::move(RUNNING);
    RUNNING.clear();
    lock.unlock();
    for (auto& r : all) {
        OPEN.fetch_sub(1);
        end(r.fd, r.path);
    }
}

// ---- marks

std::vector<MarkEntry> BackendTrials::marks(const fs::path& dir, std::string_view mark, uint64_t now) {
    // A missing or unreadable file counts as no marks.
    std::vector<MarkEntry> out;
    std::ifstream in(dir / std::string(mark), std::ios::binary);
    if (!in) return out;
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    std::string_view rest = text;
    while (true) {
        size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        auto f = fields(line);
        if (!f.empty()) {
            // A line with just a name, or with figures that don't parse, stands for one event
            // happening now. A line "vulkan" therefore reads as count 1, 0 sessions.
            MarkEntry e{std::string(f[0]), 1, now, 0};
            std::optional<uint32_t> count, sessions;
            std::optional<uint64_t> time;
            if (f.size() >= 4) {
                count = parse_unsigned<uint32_t>(f[1]);
                time = parse_unsigned<uint64_t>(f[2]);
                sessions = parse_unsigned<uint32_t>(f[3]);
            }
            if (count && time && sessions) {
                e.count = *count == 0 ? 1 : *count;
                e.time = *time;
                e.sessions = *sessions;
            }
            out.push_back(std::move(e));
        }
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
    return out;
}

void BackendTrials::write(const fs::path& dir, std::string_view mark, const std::vector<MarkEntry>& entries) {
    std::error_code ec;
    fs::path path = dir / std::string(mark);
    // No entries is stored as no file.
    if (entries.empty()) {
        fs::remove(path, ec);
        return;
    }
    fs::create_directories(dir, ec);
    if (ec) return;
    std::string text;
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        if (i) text += '\n';
        text += fmt::format("{} {} {} {}", e.api, e.count, e.time, e.sessions);
    }
    // Written beside the target and then renamed over it, so a reader sees the old list or the new
    // one, never half of it. The process id keeps two processes off the same temporary file, and a
    // failed write leaves the old marks.
    fs::path tmp = dir / fmt::format(".{}.{}.tmp", mark, ::getpid());
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        if (!out) {
            out.close();
            fs::remove(tmp, ec);
            return;
        }
    }
    fs::rename(tmp, path, ec);
    if (ec) fs::remove(tmp, ec);
}

// A repeated event restarts the time and the sessions, so the longer back-off runs from the latest
// one. The count stops at its maximum instead of wrapping to 0.
void BackendTrials::add(const fs::path& dir, std::string_view mark, std::string_view api, uint64_t now) {
    auto entries = marks(dir, mark, now);
    auto it = std::find_if(entries.begin(), entries.end(), [&](const MarkEntry& e) { return e.api == api; });
    if (it != entries.end()) {
        if (it->count != std::numeric_limits<uint32_t>::max()) it->count++;
        it->time = now;
        it->sessions = 0;
    } else {
        entries.push_back({std::string(api), 1, now, 0});
    }
    write(dir, mark, entries);
}

void BackendTrials::remove(const fs::path& dir, std::string_view mark, std::string_view api) {
    // The time only fills in lines without valid figures. If the backend isn't listed, the file is
    // not rewritten.
    auto entries = marks(dir, mark, unix_now());
    if (std::none_of(entries.begin(), entries.end(), [&](const MarkEntry& e) { return e.api == api; }))
        return;
    std::erase_if(entries, [&](const MarkEntry& e) { return e.api == api; });
    write(dir, mark, entries);
}

void BackendTrials::finish(const fs::path& dir, std::optional<Trial> trial, std::string_view api, bool worked,
                           uint64_t now) {
    // The trial ends before the marks change, so that a death while writing them isn't taken for a
    // crash of this backend.
    trial.reset();
    remove(dir, "unexplained", api);
    if (worked) {
        auto entries = marks(dir, "worked", now);
        bool still_fresh = false;
        if (!entries.empty()) {
            const auto& e = entries.front();
            uint64_t age = now > e.time ? now - e.time : 0;
            still_fresh = e.api == api && (e.count >= 2 || (e.sessions <= 30 && age < FOURTEEN_DAYS));
        }
        // An entry still fresh keeps its first time and sessions: renewing it at each success
        // would stop it from ever expiring.
        if (!still_fresh) write(dir, "worked", {{std::string(api), 1, now, 0}});
        remove(dir, "crashed", api);
    } else {
        auto crashed = marks(dir, "crashed", now);
        auto it =
            std::find_if(crashed.begin(), crashed.end(), [&](const MarkEntry& e) { return e.api == api; });
        // Ending without a crash, but without success, clears the crashes only once their back-off
        // is over: with a count of 2, after 10 days they stay, after 15 they go.
        if (it != crashed.end() && !in_force(*it, now)) {
            backend_trials_log()->info(
                "Graphics: {} was tried again without crashing: its crashes are forgotten", api);
            remove(dir, "crashed", api);
        }
    }
}

bool BackendTrials::lost_often(const fs::path& dir, uint64_t now) {
    auto entries = marks(dir, "lost-often", now);
    return std::any_of(entries.begin(), entries.end(),
                       [&](const MarkEntry& e) { return e.api == "dx12" && in_force(e, now); });
}

bool BackendTrials::open(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        backend_trials_log()->warn("Couldn't keep track of graphics backends: {}", ec.message());
        return false;
    }
    return true;
}

void BackendTrials::note_crashes(const fs::path& dir, uint64_t now) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::string name = it->path().filename().string();
        if (!name.starts_with("trial-")) continue;
        // The search starts behind "trial-", so it finds the dash after the process id:
        // "trial-4711-vulkan" gives "vulkan", and a name with dashes of its own stays whole.
        size_t dash = name.find('-', 6);
        if (dash == std::string::npos) continue;
        std::string api = name.substr(dash + 1);
        int fd = ::open(it->path().c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) continue;
        // Getting the lock proves that no process holds the trial any more. This process's own
        // trials are refused too, since flock tells separately opened descriptors apart.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);  // a live process runs this trial
            continue;
        }
        ::close(fd);
        // Only the process whose removal succeeds goes on to count the crash, so two starting
        // together don't count it twice.
        std::error_code rm;
        // The removal does not follow links: the directory is the user's to name,
        // but its trial files are only ever ours.
        if (!fs::remove(it->path(), rm) || rm) continue;
        backend_trials_log()->warn("Trying {} ended the program before, so it's tried last", api);
        add(dir, "crashed", api, now);
        remove(dir, "unexplained", api);
    }
}

// Each call counts as one session, so it belongs once in a run. The sessions go up before the
// check: an entry at 30 with count 1 becomes 31 and is forgotten.
void BackendTrials::count_session(const fs::path& dir, uint64_t now) {
    for (auto mark : MARKS) {
        auto entries = marks(dir, mark, now);
        if (entries.empty()) continue;
        std::vector<MarkEntry> kept;
        for (auto e : entries) {
            if (e.sessions != std::numeric_limits<uint32_t>::max()) e.sessions++;
            if (fresh(e, now)) {
                kept.push_back(e);
            } else {
                backend_trials_log()->info(
                    "Graphics: forgot `{}` for {} ({}): {}", mark, e.api, age_text(e.time, e.sessions, now),
                    mark == "worked" ? "the default order is tried again" : "it's old enough");
            }
        }
        write(dir, mark, kept);
    }
}

// Only reads the marks. The limits in these texts repeat the numbers in fresh and in_force and
// must change with them.
std::string BackendTrials::describe_marks(const fs::path& dir, uint64_t now) {
    std::vector<std::string> items;
    for (auto& e : marks(dir, "worked", now))
        items.push_back(fmt::format("worked: {} ({}; put first for {} sessions or {} days at most)", e.api,
                                    age_text(e.time, e.sessions, now), 30, 14));
    for (auto mark : {std::string_view("crashed"), std::string_view("lost-often")}) {
        for (auto& e : marks(dir, mark, now)) {
            std::string status;
            if (in_force(e, now)) {
                status = e.count <= 1 ? fmt::format("held back for {} sessions or {} days", 5, 3)
                                      : fmt::format("held back for {} days", e.count == 2   ? 14
                                                                             : e.count == 3 ? 28
                                                                                            : 56);
            } else {
                status = "back-off over, tried again";
            }
            items.push_back(fmt::format("{}: {} ({} time{}, {}; {})",
                                        mark == "crashed" ? "crashed" : "lost the GPU often", e.api, e.count,
                                        e.count == 1 ? "" : "s", age_text(e.time, e.sessions, now), status));
        }
    }
    for (auto& e : marks(dir, "unexplained", now))
        items.push_back(fmt::format("ended without a crash report: {} ({} of {}; {})", e.api, e.count, 2,
                                    age_text(e.time, e.sessions, now)));
    if (items.empty()) return "none";
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) out += (i ? "; " : "") + items[i];
    return out;
}

bool BackendTrials::held_by_other(const fs::path& dir, std::string_view api) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return false;
    // The closing dash matters: without it, process 12 would take the trials of process 123 for
    // its own.
    std::string own = fmt::format("trial-{}-", ::getpid());
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::string name = it->path().filename().string();
        if (!name.starts_with("trial-") || name.starts_with(own)) continue;
        size_t dash = name.find('-', 6);
        if (dash == std::string::npos || name.substr(dash + 1) != api) continue;
        int fd = ::open(it->path().c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) continue;
        // Only a refused lock means held; other errors don't count. A lock gained by this probe
        // goes with the close, and the leftover file stays for note_crashes.
        bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(fd);
        if (held) return true;
    }
    return false;
}

}  // namespace vindle::desktop
