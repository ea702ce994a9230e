#pragma once
// The reports folder and the per-process session files: every player keeps
// its `Record` in <reports>/sessions/<pid>.json and holds an advisory lock on
// <pid>.lock for its whole life; a lock nobody holds belongs to a process that
// died, whose record the next start turns into the game's crashed record.
//
// Everything here is private to the user: folders are made 0700 and files
// 0600, since records hold game URLs with their queries and log paths.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/reports/report.hpp"

namespace vindle::reports {

namespace fs = std::filesystem;

// <data>/vindle/reports ($XDG_DATA_HOME when absolute, else ~/.local/share);
// none without a home directory. Not created here.
std::optional<fs::path> folder();
// The crash text the crash path writes: <cache>/vindle/log/crash.txt
// ($XDG_CACHE_HOME when absolute, else ~/.cache); none without a home.
std::optional<fs::path> crash_file();

// Creates the folder and its missing parents, each new one 0700.
bool make_private_dirs(const fs::path& dir);
// Writes the bytes to a file (created or truncated) that only its owner may
// read or write.
bool write_private_file(const fs::path& path, std::string_view bytes);
// Writes through <path with extension "tmp"> and a rename.
bool replace_private_file(const fs::path& path, std::string_view bytes);
std::optional<std::string> read_file(const fs::path& path, size_t limit = SIZE_MAX);

namespace session {

struct Record {
    Report report;
    std::optional<std::string> log;
    uint64_t started = 0;
    bool operator==(const Record&) const = default;
};

struct Crashed {
    std::optional<Crash> crash;
    std::optional<std::string> crash_text;
    uint64_t kept = 0;
    bool operator==(const Crashed&) const = default;
};

// The compact JSON; an error when `log` is not UTF-8.
std::expected<std::string, std::string> to_json(const Record& record);
std::string to_json(const Crashed& crashed);
std::expected<Record, ReadError> record_from_json(std::string_view text);
std::expected<Crashed, ReadError> crashed_from_json(std::string_view text);

// This process's session: its id, when it began, its held lock and its record.
struct Current {
    uint32_t pid = 0;
    std::chrono::steady_clock::time_point began{};
    int lock_fd = -1;
    std::optional<Record> record;
};
// The locked current session. The lock is taken whatever another holder did.
class CurrentGuard {
public:
    explicit CurrentGuard(std::unique_lock<std::mutex> lock);
    Current* operator->() { return current_; }
    Current& operator*() { return *current_; }
    bool owns_lock() const { return lock_.owns_lock(); }

private:
    std::unique_lock<std::mutex> lock_;
    Current* current_;
};
CurrentGuard current();
// The same without waiting (the crash path): not owned when another thread holds it.
CurrentGuard try_current();
// Writes the current record to its session file (nothing without a folder
// or a record); the caller holds the guard.
void rewrite(Current& current);

// Writes <pid>.json in the sessions folder through <pid>.tmp; failures ignored.
void write(const fs::path& sessions_folder, uint32_t pid, const Record& record);
// Removes sessions/<pid>.lock, then sessions/<pid>.json.
void forget(const fs::path& folder, uint32_t pid);
// <folder>/crashed/<game>.json
fs::path crashed_path(const fs::path& folder, std::string_view game);
// Whether a game id may name a file of its own: 1 to 100 bytes of ASCII
// letters, digits, "-" and "_".
bool safe_game_name(std::string_view game);
// The record of the most recently started session of the game.
std::optional<Record> latest_for(const fs::path& folder, std::string_view game);

// The file-name stem of a session file as a process id.
std::optional<uint32_t> parse_pid(std::string_view stem);

// Start-up: turns the sessions of dead processes into crashed records (their
// crash text cut to 4000 characters), then takes this process's lock and
// writes its first record, which becomes the current one. `crash_since` gives
// the crash text written at or after a time (none: not looked at).
using CrashTextSince = std::optional<std::string> (*)(std::chrono::system_clock::time_point);
void start(Record record, CrashTextSince crash_since);
// The scan alone (the part of `start` before this process's own files).
void scan_dead(const fs::path& folder, CrashTextSince crash_since, std::optional<uint32_t> skip_pid);
// A normal end: the record becomes last/<game>.json and the session files go.
void finish();
// The crash path: the crash goes into the record when its lock is free.
void try_record_crash(std::string_view module, std::string_view message);

}  // namespace session
}  // namespace vindle::reports
