#pragma once
// Per-process report sessions: each running player keeps a record and a held
// lock file in <reports>/sessions; a lock file nobody holds belongs to a
// process that is gone, whose record the next start turns into a crash marker.
// This is the part of the problem reports that start-up, the crash path and
// the exit need.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vindle::desktop::reports {

namespace fs = std::filesystem;

// <data>/vindle/reports ($XDG_DATA_HOME, else ~/.local/share); none without a home.
std::optional<fs::path> folder();

// The release number reports carry.
std::string_view release();
// The source revision the build was made from (40 hexadecimal digits).
std::string_view commit();

// A name that is safe as one file name: no "/", "\", control bytes or leading
// dots, at most 100 bytes, never empty.
std::string safe_file_name(std::string_view name);

// The game a run belongs to: VINDLE_LAUNCHER_GAME when set, else the movie
// file's name without extension, else "vindle"; always a safe file name.
std::string game_id(const std::optional<std::string>& movie_url);

// A report of this process: {"game", "release", "commit", "time"}.
nlohmann::json new_report(const std::string& game, int64_t unix_time);

// The crash file the crash path writes, when it changed at or after `since`.
fs::path crash_file(const fs::path& reports_folder);
std::optional<std::string> crash_file_since(std::chrono::system_clock::time_point since);

namespace session {

struct Current {
    nlohmann::json record;
    std::chrono::steady_clock::time_point made;
    uint32_t pid = 0;
    int lock_fd = -1;  // -1: no lock
};

// The process's session, behind its lock.
std::mutex& current_mutex();
std::optional<Current>& current();

// Writes "<pid>.json" through "<pid>.json.tmp" and a rename; failures ignored.
void write(const fs::path& sessions_folder, uint32_t pid, const nlohmann::json& record);
// Removes "<pid>.lock" and "<pid>.json" from <reports>/sessions.
void forget(const fs::path& reports_folder, uint32_t pid);
// <reports>/crashed/<game>.json
fs::path crashed_path(const fs::path& reports_folder, std::string_view game);

// The file-name stem of a session file as a process id: decimal digits (one
// leading "+" allowed) within u32.
std::optional<uint32_t> parse_pid(std::string_view stem);

// Start-up: turns sessions of gone processes into crash markers and writes this
// process's session with its held lock. Never fails.
void start(const std::optional<std::string>& movie_url, const std::optional<fs::path>& log_path);

// The exit: releases the lock, keeps the record in <reports>/last/<game>.json and
// removes this process's session files.
void finish();

// The crash path: records the crash in the session when its lock is free.
void try_record_crash(std::string_view module, std::string_view message);

}  // namespace session
}  // namespace vindle::desktop::reports
