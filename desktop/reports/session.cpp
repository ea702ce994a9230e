/*
 * Keeps a record of the running session on disk, so that a later process can tell whether an
 * earlier one ended without finishing. start scans for leftovers, locks a file named after the
 * pid, writes the record beside it and stores both in one mutex-guarded cell; the lock lasts as
 * long as its descriptor stays open. rewrite and try_record_crash update the record from that
 * cell, and finish saves it under "last" and deletes the session files. scan_dead takes a lock it
 * can obtain as the sign of a dead process and files that session's crash under "crashed".
 */
#include "desktop/reports/session.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "desktop/reports/json_tree.hpp"
#include "desktop/reports/redact.hpp"
#include "desktop/reports/text.hpp"

namespace vindle::reports {

namespace {

// Only an absolute path in the variable counts; a relative or empty one falls back to the home
// folder. With XDG_DATA_HOME set to "/data", folder gives "/data/vindle/reports". No value means
// that neither the variable nor a home folder was usable.
std::optional<fs::path> xdg(const char* variable, const char* fallback) {
    if (const char* v = std::getenv(variable); v && v[0] == '/') return fs::path(v) / "vindle";
    auto home = home_directory();
    if (!home) return std::nullopt;
    return fs::path(*home) / fallback / "vindle";
}

uint64_t unix_now() {
    const auto s =
        std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    // A clock set before 1970 gives 0 instead of wrapping to a huge unsigned number.
    return s.count() < 0 ? 0 : static_cast<uint64_t>(s.count());
}

}  // namespace

std::optional<fs::path> folder() {
    auto data = xdg("XDG_DATA_HOME", ".local/share");
    if (!data) return std::nullopt;
    return *data / "reports";
}

std::optional<fs::path> crash_file() {
    auto cache = xdg("XDG_CACHE_HOME", ".cache");
    if (!cache) return std::nullopt;
    return *cache / "log" / "crash.txt";
}

// Works upwards by recursion until it meets an existing folder, then creates the missing ones with
// mode 0700 on the way back. Folders that already exist keep their mode.
bool make_private_dirs(const fs::path& dir) {
    // The parent of a relative path with one component is empty and stands for the current folder,
    // so the recursion ends here.
    if (dir.empty()) return true;
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    if (dir.has_parent_path() && dir.parent_path() != dir && !make_private_dirs(dir.parent_path()))
        return false;
    if (::mkdir(dir.c_str(), 0700) == 0) return true;
    // Another process may create the folder between the stat and the mkdir. That counts as
    // success, provided that what exists now is a folder.
    return errno == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Truncates and writes in place, so a failure midway leaves a partial file; replace_private_file
// is the form for files that others may read at the same time. A symbolic link as the last
// component makes the open fail.
bool write_private_file(const fs::path& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    // An older file keeps its mode through O_CREAT: make it private as well.
    ::fchmod(fd, 0600);
    size_t done = 0;
    while (done < bytes.size()) {
        // A write may take fewer bytes than asked, so the loop continues from done until all are
        // out.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // Some file systems report a write error only on close, so its result counts too.
    return ::close(fd) == 0;
}

// Writes the whole text to a neighbouring file and renames it over the target, so a reader sees
// the old content or the new, never half of one. "123.json" goes through "123.tmp", an extension
// that latest_for and scan_dead skip.
bool replace_private_file(const fs::path& path, std::string_view bytes) {
    fs::path tmp = path;
    tmp.replace_extension("tmp");
    if (!write_private_file(tmp, bytes)) return false;
    return ::rename(tmp.c_str(), path.c_str()) == 0;
}

// A file longer than limit is cut at that size without an error. An error partway gives no value
// rather than the part already read.
std::optional<std::string> read_file(const fs::path& path, size_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string out;
    char buf[65536];
    while (out.size() < limit) {
        const ssize_t n = ::read(fd, buf, std::min(sizeof buf, limit - out.size()));
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

namespace session {

// ---- JSON forms

std::expected<std::string, std::string> to_json(const Record& record) {
    // A path on disk may hold any bytes, but JSON text must be UTF-8. The error makes write leave
    // the existing file as it is.
    if (record.log && !is_valid_utf8(std::string_view(*record.log)))
        return std::unexpected(std::string("the log path is not UTF-8"));
    JsonWriter w;
    w.begin_object();
    w.key("report");
    write_report(w, record.report);
    w.key("log");
    if (record.log)
        w.string(*record.log);
    else
        w.null();
    w.key("started");
    w.number(record.started);
    w.end_object();
    return w.take();
}

std::string to_json(const Crashed& c) {
    JsonWriter w;
    w.begin_object();
    w.key("crash");
    if (c.crash)
        write_crash(w, *c.crash);
    else
        w.null();
    w.key("crash_text");
    if (c.crash_text)
        w.string(*c.crash_text);
    else
        w.null();
    w.key("kept");
    w.number(c.kept);
    w.end_object();
    return w.take();
}

namespace {

using json_tree::Node;

// Places the error at the end of the offending value in the text.
ReadError at(ReadError::Kind kind, std::string detail, std::string_view text, const Node& n) {
    return json_tree::error_at(kind, std::move(detail), text, n.end);
}

// A signed integer node is reported as a bad value, and a node that is no integer as a wrong type,
// so the two errors stay distinct.
std::expected<uint64_t, ReadError> read_u64(const Node& n, std::string_view text) {
    if (n.kind == Node::Kind::Unsigned) return n.unsigned_value;
    if (n.kind == Node::Kind::Integer)
        return std::unexpected(at(ReadError::Kind::Value, "a negative integer", text, n));
    return std::unexpected(
        at(ReadError::Kind::Type, fmt::format("{}, expected u64", json_tree::describe(n)), text, n));
}

// Null is a success holding no text, which differs from the error returned for any other kind that
// is not a string.
std::expected<std::optional<std::string>, ReadError> read_opt_text(const Node& n, std::string_view text) {
    if (n.kind == Node::Kind::Null) return std::optional<std::string>();
    if (n.kind != Node::Kind::String)
        return std::unexpected(
            at(ReadError::Kind::Type, fmt::format("{}, expected a string", json_tree::describe(n)), text, n));
    return std::optional<std::string>(n.string);
}

}  // namespace

// Accepts two forms: an object with named members, or an array holding report, log and started in
// that order. In the object, unknown names are skipped, a repeated known name is an error, and
// only "log" may be missing.
std::expected<Record, ReadError> record_from_json(std::string_view text) {
    auto tree = json_tree::parse(text);
    if (!tree) return std::unexpected(tree.error());
    const Node& n = *tree;
    Record r;
    if (n.kind == Node::Kind::Array) {
        // The array form has no names to tell a missing value by, so its length must be exactly 3;
        // an absent log is written as null.
        if (n.items.size() != 3)
            return std::unexpected(at(
                ReadError::Kind::Length,
                fmt::format("{} elements, expected struct Record with 3 elements", n.items.size()), text, n));
        auto report = read_report(n.items[0], text);
        if (!report) return std::unexpected(report.error());
        auto log = read_opt_text(n.items[1], text);
        if (!log) return std::unexpected(log.error());
        auto started = read_u64(n.items[2], text);
        if (!started) return std::unexpected(started.error());
        return Record{std::move(*report), std::move(*log), *started};
    }
    if (n.kind != Node::Kind::Object)
        return std::unexpected(at(ReadError::Kind::Type,
                                  fmt::format("{}, expected struct Record", json_tree::describe(n)), text,
                                  n));
    bool seen[3] = {};
    for (const auto& [name, value] : n.members) {
        const int i = name == "report" ? 0 : name == "log" ? 1 : name == "started" ? 2 : -1;
        if (i < 0) continue;
        if (seen[i])
            return std::unexpected(at(ReadError::Kind::Duplicate, fmt::format("`{}`", name), text, value));
        seen[i] = true;
        if (i == 0) {
            auto report = read_report(value, text);
            if (!report) return std::unexpected(report.error());
            r.report = std::move(*report);
        } else if (i == 1) {
            auto log = read_opt_text(value, text);
            if (!log) return std::unexpected(log.error());
            r.log = std::move(*log);
        } else {
            auto started = read_u64(value, text);
            if (!started) return std::unexpected(started.error());
            r.started = *started;
        }
    }
    if (!seen[0]) return std::unexpected(at(ReadError::Kind::Missing, "`report`", text, n));
    if (!seen[2]) return std::unexpected(at(ReadError::Kind::Missing, "`started`", text, n));
    return r;
}

// Takes only the object form. "kept" is required, while a missing "crash" or "crash_text" simply
// leaves its field empty.
std::expected<Crashed, ReadError> crashed_from_json(std::string_view text) {
    auto tree = json_tree::parse(text);
    if (!tree) return std::unexpected(tree.error());
    const Node& n = *tree;
    if (n.kind != Node::Kind::Object)
        return std::unexpected(at(ReadError::Kind::Type,
                                  fmt::format("{}, expected struct Crashed", json_tree::describe(n)), text,
                                  n));
    Crashed c;
    bool seen[3] = {};
    for (const auto& [name, value] : n.members) {
        const int i = name == "crash" ? 0 : name == "crash_text" ? 1 : name == "kept" ? 2 : -1;
        if (i < 0) continue;
        if (seen[i])
            return std::unexpected(at(ReadError::Kind::Duplicate, fmt::format("`{}`", name), text, value));
        seen[i] = true;
        if (i == 0) {
            // The name was marked as seen above, so a second "crash" is a duplicate even when this
            // one is null.
            if (value.kind == Node::Kind::Null) continue;
            auto crash = read_crash(value, text);
            if (!crash) return std::unexpected(crash.error());
            c.crash = std::move(*crash);
        } else if (i == 1) {
            auto t = read_opt_text(value, text);
            if (!t) return std::unexpected(t.error());
            c.crash_text = std::move(*t);
        } else {
            auto kept = read_u64(value, text);
            if (!kept) return std::unexpected(kept.error());
            c.kept = *kept;
        }
    }
    if (!seen[2]) return std::unexpected(at(ReadError::Kind::Missing, "`kept`", text, n));
    return c;
}

// ---- the current session

namespace {
// A static inside a function is built on first use, so other static objects may reach it during
// start-up whatever the order of initialization.
std::mutex& current_mutex() {
    static std::mutex m;
    return m;
}
Current& current_cell() {
    static Current c;
    return c;
}
}  // namespace

// The pointer is set whether or not the lock was obtained, so after try_current the caller must
// test owns_lock before touching the cell.
CurrentGuard::CurrentGuard(std::unique_lock<std::mutex> lock)
    : lock_(std::move(lock)), current_(&current_cell()) {}

CurrentGuard current() { return CurrentGuard(std::unique_lock(current_mutex())); }
CurrentGuard try_current() { return CurrentGuard(std::unique_lock(current_mutex(), std::try_to_lock)); }

// The caller must hold the guard for c, as nothing is locked here. Without a record, before start
// or after finish, it does nothing, so finished session files are not created again.
void rewrite(Current& c) {
    if (!c.record) return;
    if (auto dir = folder()) write(*dir / "sessions", c.pid, *c.record);
}

// ---- files

void write(const fs::path& sessions_folder, uint32_t pid, const Record& record) {
    auto json = to_json(record);
    if (!json) return;
    replace_private_file(sessions_folder / fmt::format("{}.json", pid), *json);
}

void forget(const fs::path& dir, uint32_t pid) {
    const fs::path sessions = dir / "sessions";
    ::unlink((sessions / fmt::format("{}.lock", pid)).c_str());
    ::unlink((sessions / fmt::format("{}.json", pid)).c_str());
}

// Lets through ASCII letters, digits, "-" and "_" up to 100 bytes. Without dots and slashes, a
// name such as "../x" cannot lead a file out of its folder.
bool safe_game_name(std::string_view game) {
    if (game.empty() || game.size() > 100) return false;
    for (char c : game)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '_'))
            return false;
    return true;
}

fs::path crashed_path(const fs::path& dir, std::string_view game) {
    return dir / "crashed" / fmt::format("{}.json", game);
}

// Looks at each readable record in the sessions folder, whether its process still runs or not, and
// skips those that do not parse.
std::optional<Record> latest_for(const fs::path& dir, std::string_view game) {
    std::error_code ec;
    fs::directory_iterator it(dir / "sessions", ec);
    if (ec) return std::nullopt;
    std::optional<Record> best;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().native();
        const size_t dot = name.rfind('.');
        // Passes over lock and temporary files, and a bare ".json" with nothing before the dot.
        if (dot == std::string::npos || dot == 0 || name.substr(dot + 1) != "json") continue;
        auto text = read_file(it->path());
        if (!text || !is_valid_utf8(std::string_view(*text))) continue;
        auto record = record_from_json(*text);
        if (!record || record->report.game != game) continue;
        // With equal start times the entry met later wins, and the order of a directory listing is
        // not fixed.
        if (!best || record->started >= best->started) best = std::move(*record);
    }
    return best;
}

std::optional<uint32_t> parse_pid(std::string_view stem) {
    if (stem.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : stem) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<uint64_t>(c - '0');
        // Checked after each digit, so v stays below 2^32 before the next multiplication and
        // cannot overflow 64 bits: "4294967295" passes and "4294967296" does not.
        if (v > UINT32_MAX) return std::nullopt;
    }
    return static_cast<uint32_t>(v);
}

// Works in two passes: it first collects the records of dead sessions and deletes their files,
// then looks for crash text and writes the results.
void scan_dead(const fs::path& dir, CrashTextSince crash_since, std::optional<uint32_t> skip_pid) {
    const fs::path sessions = dir / "sessions";
    std::vector<Record> dead;
    std::error_code ec;
    fs::directory_iterator it(sessions, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().native();
        const size_t dot = name.rfind('.');
        if (dot == std::string::npos || dot == 0 || name.substr(dot + 1) != "lock") continue;
        auto pid = parse_pid(std::string_view(name).substr(0, dot));
        // The caller's own pid is left out; start locks and overwrites those files itself.
        if (!pid || pid == skip_pid) continue;
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        // The kernel drops a flock when its last descriptor closes, also when a process is killed,
        // so obtaining the lock means that no owner is left. LOCK_NB keeps a running session from
        // blocking the scan, and closing the descriptor at once gives the probe lock back.
        const bool gone = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        if (!gone) continue;
        // A record that cannot be read or parsed is passed over, yet its files are still removed
        // below, so it is not met again on the next start.
        if (auto text = read_file(sessions / fmt::format("{}.json", *pid)))
            if (auto record = record_from_json(*text)) dead.push_back(std::move(*record));
        forget(dir, *pid);
    }
    for (Record& record : dead) {
        std::optional<std::string> crash_text;
        // The bound is 9223372036 seconds, the most that fit in a signed 64-bit count of
        // nanoseconds. A larger start time skips the search for crash text, but a crash already in
        // the record is still kept.
        if (crash_since && record.started <= static_cast<uint64_t>(INT64_MAX / 1000000000)) {
            const auto since = std::chrono::system_clock::time_point(
                std::chrono::duration_cast<std::chrono::system_clock::duration>(
                    std::chrono::seconds(static_cast<int64_t>(record.started))));
            if (auto text = crash_since(since)) crash_text = reportnow::cap(*text, 4000);
        }
        // A session that ended early with neither a recorded crash nor crash text leaves nothing
        // behind.
        if (!record.report.crash && !crash_text) continue;
        // Another process's game id names a file here only when it is a plain name.
        if (!safe_game_name(record.report.game)) continue;
        const fs::path target = crashed_path(dir, record.report.game);
        make_private_dirs(target.parent_path());
        // There is one file per game, so a later crash replaces an earlier one, including one from
        // this same loop.
        write_private_file(target, to_json(Crashed{record.report.crash, std::move(crash_text), unix_now()}));
    }
}

void start(Record record, CrashTextSince crash_since) {
    const uint32_t self = static_cast<uint32_t>(::getpid());
    const std::optional<fs::path> dir = folder();
    // Done before this session's own files exist and before the cell is locked, so a slow scan
    // does not keep other threads from the current session.
    if (dir) scan_dead(*dir, crash_since, self);
    int fd = -1;
    if (dir) {
        const fs::path sessions = *dir / "sessions";
        make_private_dirs(sessions);
        fd = ::open((sessions / fmt::format("{}.lock", self)).c_str(),
                    O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        // Failing to get the lock does not stop the start: the record is still written, and the
        // cell holds -1 in place of a descriptor.
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            fd = -1;
        }
        // Must come before the record is moved into the cell below, which leaves this variable
        // without its contents.
        write(sessions, self, record);
    }
    auto guard = current();
    // Closes the descriptor of a session started earlier in this process, which would otherwise
    // leak when the field is overwritten.
    if (guard->lock_fd >= 0) ::close(guard->lock_fd);
    guard->pid = self;
    guard->began = std::chrono::steady_clock::now();
    guard->lock_fd = fd;
    guard->record = std::move(record);
}

void finish() {
    std::optional<Record> record;
    uint32_t pid = 0;
    {
        auto guard = current();
        // Swapping the record out under the mutex makes a second finish return early and turns
        // later rewrites into no-ops. The file work then runs without the mutex.
        record.swap(guard->record);
        pid = guard->pid;
        if (guard->lock_fd >= 0) ::close(guard->lock_fd);
        guard->lock_fd = -1;
    }
    if (!record) return;
    auto dir = folder();
    if (!dir) return;
    if (safe_game_name(record->report.game)) {
        const fs::path last = *dir / "last";
        make_private_dirs(last);
        if (auto json = to_json(*record))
            write_private_file(last / fmt::format("{}.json", record->report.game), *json);
    }
    // Reached even when the game name was refused or the copy was not written, so a finished
    // session does not look like a dead one.
    forget(*dir, pid);
}

void try_record_crash(std::string_view module, std::string_view message) {
    // Does not wait for the mutex, since the thread that holds it may be unable to go on during a
    // crash. If it is taken, or no session is running, the crash is not recorded here.
    auto guard = try_current();
    if (!guard.owns_lock() || !guard->record) return;
    Report& report = guard->record->report;
    // An existing crash entry is kept, so a code already set survives while the module and message
    // are replaced.
    if (!report.crash) report.crash = Crash{};
    report.crash->module = std::string(module);
    // The message may hold any bytes; it is made valid UTF-8 first and then limited to 500, so the
    // record can be written as JSON.
    report.crash->message = reportnow::cap(lossy_utf8(message), 500);
    // Runs with the guard still held, so start and finish cannot swap the record while it is being
    // written.
    rewrite(*guard);
}

}  // namespace session
}  // namespace vindle::reports
