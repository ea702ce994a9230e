/*
 * Tracks one run of the player through files named by process id. start() first sweeps the
 * sessions folder for locks nobody holds and turns records with signs of a crash into markers,
 * then writes this process's own session. During the run, try_record_crash() adds a crash to the
 * record in memory and rewrites its JSON, and finish() copies the record to the last folder and
 * deletes the session files. The session in memory is shared state: hold current_mutex() for every
 * use of current(). Outside text becomes a file name only through safe_file_name().
 */
#include "desktop/diagnostics/report_session.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include <fmt/format.h>

#include "base/utf8.hpp"

#ifndef VINDLE_COMMIT
#define VINDLE_COMMIT "0000000000000000000000000000000000000000"
#endif
#ifndef VINDLE_DESKTOP_RELEASE
#define VINDLE_DESKTOP_RELEASE "3.5.0"
#endif

namespace vindle::desktop::reports {

namespace {

int64_t unix_now() {
    auto s =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // A clock set before 1970 gives a negative count, which is reported as 0.
    return s < 0 ? 0 : s;
}

// Gives nullopt only when the file cannot be opened; an empty file gives an empty string.
std::optional<std::string> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The first `n` Unicode scalar values of UTF-8 text.
std::string first_chars(const std::string& s, size_t n) {
    size_t i = 0, count = 0;
    while (i < s.size() && count < n) {
        auto c = static_cast<unsigned char>(s[i]);
        // The lead byte alone tells the length of the sequence. For "aé€" and n = 2, i goes to 1
        // and then to 3, so the result is "aé".
        i += c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
        ++count;
    }
    // A sequence cut off at the end of the text can carry i past its size, hence the bound.
    return s.substr(0, std::min(i, s.size()));
}

}  // namespace

std::optional<fs::path> folder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is passed over, because the folder would then depend on the working
    // directory.
    if (data && data[0] == '/') return fs::path(data) / "vindle" / "reports";
    const char* home = std::getenv("HOME");
    if (!home || !home[0]) return std::nullopt;
    return fs::path(home) / ".local" / "share" / "vindle" / "reports";
}

std::string_view release() { return VINDLE_DESKTOP_RELEASE; }
std::string_view commit() { return VINDLE_COMMIT; }

std::string safe_file_name(std::string_view name) {
    std::string out;
    for (char ch : name) {
        auto c = static_cast<unsigned char>(ch);
        // The unsigned copy matters: as a signed char, a UTF-8 byte such as 0xC3 would be
        // negative, compare below 0x20 and be replaced. Bytes from 0x80 up pass through here.
        out.push_back(c < 0x20 || c == 0x7F || ch == '/' || ch == '\\' ? '_' : ch);
    }
    // No hidden names, and neither "." nor "..".
    for (char& ch : out) {
        // Only the leading run of dots is replaced: "..a.b" becomes "__a.b".
        if (ch != '.') break;
        ch = '_';
    }
    if (out.size() > 100) {
        // out[100] is the first byte to be dropped. If it lies inside a character, the cut moves
        // back to that character's lead byte: a three-byte character at 99 to 101 is dropped whole
        // and 99 bytes remain.
        size_t cut = 100;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
    }
    // Text that was not valid UTF-8 loses all its non-ASCII bytes, so the result can always be
    // stored as a JSON string.
    if (!is_valid_utf8(std::string_view(out))) {
        for (char& ch : out)
            if (static_cast<unsigned char>(ch) >= 0x80) ch = '_';
    }
    // Replacing keeps the length, so this is reached for an empty name, or for an overlong one
    // whose cut ran back to 0 through continuation bytes.
    if (out.empty()) out = "unknown";
    return out;
}

std::string game_id(const std::optional<std::string>& movie_url) {
    // A variable that is set but empty still wins over the movie, and gives "unknown".
    if (const char* game = std::getenv("VINDLE_LAUNCHER_GAME")) return safe_file_name(game);
    if (movie_url) {
        std::string_view u(*movie_url);
        // The query goes first, since it may hold slashes and dots of its own:
        // "games/fish.swf?v=1.2/x" becomes "games/fish.swf", then "fish.swf", then "fish".
        if (auto q = u.find_first_of("?#"); q != std::string_view::npos) u = u.substr(0, q);
        if (auto slash = u.rfind('/'); slash != std::string_view::npos) u = u.substr(slash + 1);
        // A dot in first place is no extension: ".swf" stays whole here and ends up as "_swf".
        if (auto dot = u.rfind('.'); dot != std::string_view::npos && dot > 0) u = u.substr(0, dot);
        // A URL that ends in a slash leaves nothing, and the default name is used.
        if (!u.empty()) return safe_file_name(u);
    }
    return "vindle";
}

nlohmann::json new_report(const std::string& game, int64_t unix_time) {
    return nlohmann::json{{"game", game}, {"release", release()}, {"commit", commit()}, {"time", unix_time}};
}

fs::path crash_file(const fs::path& reports_folder) { return reports_folder / "crash.txt"; }

std::optional<std::string> crash_file_since(std::chrono::system_clock::time_point since) {
    auto dir = folder();
    if (!dir) return std::nullopt;
    fs::path p = crash_file(*dir);
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return std::nullopt;
    // Seconds and nanoseconds are joined in the system clock's own unit, so the comparison with
    // `since` keeps fractions of a second.
    auto modified = std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec)) +
                    std::chrono::duration_cast<std::chrono::system_clock::duration>(
                        std::chrono::nanoseconds(st.st_mtim.tv_nsec));
    if (modified < since) return std::nullopt;
    return read_file(p);
}

namespace session {

// Both are function-local statics, made on first use, so they do not depend on the initialisation
// order of other source files.
std::mutex& current_mutex() {
    static std::mutex m;
    return m;
}
std::optional<Current>& current() {
    static std::optional<Current> c;
    return c;
}

void write(const fs::path& sessions_folder, uint32_t pid, const nlohmann::json& record) {
    fs::path target = sessions_folder / fmt::format("{}.json", pid);
    // The temporary file lies in the same folder, so the rename replaces the target in one step
    // and a reader finds either the old record or the new one, not half of one.
    fs::path tmp = target;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return;
        // With the replace handler, invalid UTF-8 in a string becomes a replacement character; the
        // default handler would throw.
        out << record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        // A write that fails, on a full disk for example, shows up here at the latest, and the
        // previous record then stays in place.
        if (!out.flush()) return;
    }
    std::error_code ec;
    fs::rename(tmp, target, ec);
}

// The results of unlink are ignored, so a session whose JSON was never written is removed in the
// same way.
void forget(const fs::path& reports_folder, uint32_t pid) {
    fs::path sessions = reports_folder / "sessions";
    ::unlink((sessions / fmt::format("{}.lock", pid)).c_str());
    ::unlink((sessions / fmt::format("{}.json", pid)).c_str());
}

fs::path crashed_path(const fs::path& reports_folder, std::string_view game) {
    // The name may come from a record read from disk, so it is cleaned here again; a name that is
    // already clean does not change.
    return reports_folder / "crashed" / fmt::format("{}.json", safe_file_name(game));
}

std::optional<uint32_t> parse_pid(std::string_view stem) {
    if (!stem.empty() && stem.front() == '+') stem.remove_prefix(1);
    if (stem.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : stem) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<uint64_t>(c - '0');
        // Checked after each digit, so v cannot overflow its 64 bits however long the text is.
        // 4294967295 passes, 4294967296 does not.
        if (v > UINT32_MAX) return std::nullopt;
    }
    return static_cast<uint32_t>(v);
}

void start(const std::optional<std::string>& movie_url, const std::optional<fs::path>& log_path) {
    std::optional<fs::path> reports = folder();
    uint32_t self = static_cast<uint32_t>(::getpid());
    if (reports) {
        fs::path sessions = *reports / "sessions";
        std::optional<uint32_t> current_pid;
        {
            // A second start in the same process must not sweep its own session, which would look
            // abandoned if its lock could not be had. The mutex is released before the file work
            // begins.
            std::lock_guard lock(current_mutex());
            if (current()) current_pid = current()->pid;
        }
        std::vector<nlohmann::json> kept;
        std::error_code ec;
        // On a first run the folder does not exist: ec is set and the loop is skipped. An error
        // while advancing ends the loop without an exception too.
        fs::directory_iterator it(sessions, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            std::string name = it->path().filename().native();
            if (name == "..") continue;
            size_t dot = name.rfind('.');
            if (dot == std::string::npos || dot == 0) continue;
            // Temporary files drop out here: "41.json.tmp" has the stem "41.json", which is not a
            // number.
            auto pid = parse_pid(std::string_view(name).substr(0, dot));
            if (!pid || pid == current_pid) continue;
            if (std::string_view(name).substr(dot + 1) != "lock") continue;
            int fd = ::open(it->path().c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0) continue;
            // The kernel drops an flock when the last descriptor for that open file is closed,
            // which includes the death of its process. Getting the lock without waiting therefore
            // means the owner is gone; any failure counts as still running.
            bool gone = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            ::close(fd);
            if (!gone) continue;
            if (auto text = read_file(sessions / fmt::format("{}.json", *pid))) {
                // Parsing without exceptions yields a discarded value for broken text. The checks
                // that follow make the later lookups and get<double>() valid, as those would throw
                // on other types.
                auto record = nlohmann::json::parse(*text, nullptr, false);
                if (!record.is_discarded() && record.is_object() && record.contains("report") &&
                    record["report"].is_object() && record.contains("started") &&
                    record["started"].is_number())
                    kept.push_back(std::move(record));
            }
            // Runs for unreadable records as well, so a broken session is not met again at every
            // start.
            forget(*reports, *pid);
        }
        for (const auto& record : kept) {
            std::optional<std::string> crash_text;
            auto started = record["started"].get<double>();
            // A start time past what the clock can hold has no crash text.
            if (started >= 0 && started < 1e11) {
                // `started` was stored in whole seconds, rounded down, so a crash file written
                // later in that same second still counts.
                auto since = std::chrono::system_clock::time_point(
                    std::chrono::seconds(static_cast<int64_t>(started)));
                if (auto text = crash_file_since(since)) crash_text = first_chars(*text, 4000);
            }
            const auto& report = record["report"];
            // The record is const, and operator[] on a const object requires the key to exist, so
            // contains() comes first.
            nlohmann::json crash = report.contains("crash") ? report["crash"] : nlohmann::json(nullptr);
            // A process that ended with neither a recorded crash nor a fresh crash file, such as
            // one that was killed, leaves no marker.
            if (!crash_text && crash.is_null()) continue;
            std::string game = report.contains("game") && report["game"].is_string()
                                   ? report["game"].get<std::string>()
                                   : std::string("vindle");
            // There is one marker per game, so a later crash overwrites an earlier one.
            fs::path marker = crashed_path(*reports, game);
            fs::create_directories(marker.parent_path(), ec);
            nlohmann::json crashed{
                {"crash", crash},
                {"crash_text", crash_text ? nlohmann::json(*crash_text) : nlohmann::json(nullptr)},
                {"kept", unix_now()}};
            std::ofstream out(marker, std::ios::binary | std::ios::trunc);
            out << crashed.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        }
    }

    // This process's session.
    std::string game = game_id(movie_url);
    nlohmann::json report = new_report(game, unix_now());
    if (movie_url) report["game_url"] = *movie_url;
    struct sysinfo si {};
    // totalram counts blocks of mem_unit bytes, and the shift turns bytes into MiB: 4194304 blocks
    // of 4096 bytes give 16384.
    if (::sysinfo(&si) == 0) report["memory_mb"] = (static_cast<uint64_t>(si.totalram) * si.mem_unit) >> 20;
    // Without a reports folder no session is set, and after a first start like this finish() and
    // try_record_crash() find nothing to do.
    if (!reports) return;
    fs::path sessions = *reports / "sessions";
    std::error_code ec;
    fs::create_directories(sessions, ec);
    int fd = ::open((sessions / fmt::format("{}.lock", self)).c_str(),
                    O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    // Failing to get the lock does not stop the session: it goes on with lock_fd -1.
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        fd = -1;
    }
    nlohmann::json record{{"report", report},
                          {"log", log_path ? nlohmann::json(log_path->string()) : nlohmann::json(nullptr)},
                          {"started", unix_now()}};
    write(sessions, self, record);
    std::lock_guard lock(current_mutex());
    if (current() && current()->lock_fd >= 0) ::close(current()->lock_fd);
    current() = Current{std::move(record), std::chrono::steady_clock::now(), self, fd};
}

void finish() {
    std::optional<Current> taken;
    {
        std::lock_guard lock(current_mutex());
        // Taking the session out under the mutex lets the file work run without it. A second
        // finish() finds nothing, and a crash from here on no longer rewrites the JSON that is
        // about to be deleted.
        taken.swap(current());
    }
    if (!taken) return;
    if (taken->lock_fd >= 0) ::close(taken->lock_fd);
    auto reports = folder();
    if (!reports) return;
    fs::path last = *reports / "last";
    std::error_code ec;
    fs::create_directories(last, ec);
    std::string game = "vindle";
    const auto& report = taken->record["report"];
    if (report.is_object() && report.contains("game") && report["game"].is_string())
        game = safe_file_name(report["game"].get<std::string>());
    {
        std::ofstream out(last / fmt::format("{}.json", game), std::ios::binary | std::ios::trunc);
        if (out) out << taken->record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    forget(*reports, taken->pid);
}

void try_record_crash(std::string_view module, std::string_view message) {
    // Waiting here could hang the crash path if a thread stopped while holding the mutex, so the
    // crash goes unrecorded instead.
    std::unique_lock lock(current_mutex(), std::try_to_lock);
    if (!lock.owns_lock() || !current()) return;
    auto& record = current()->record;
    // A later crash replaces an earlier one in the record.
    record["report"]["crash"] = nlohmann::json{{"code", nullptr},
                                               {"module", std::string(module)},
                                               {"message", first_chars(std::string(message), 500)}};
    // Written at once, because finish() may never run after a crash; the next start reads it from
    // disk.
    if (auto reports = folder()) write(*reports / "sessions", current()->pid, record);
}

}  // namespace session
}  // namespace vindle::desktop::reports
