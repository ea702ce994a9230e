// The launcher's side of problem reports.

#include "desktop/launcher/reports.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "desktop/launcher/launcher.hpp"
#include "desktop/reports/desktop_reports.hpp"
#include "desktop/reports/session.hpp"
#include "desktop/reports/system.hpp"
#include "desktop/reports/text.hpp"

namespace vindle::desktop::launcher::reports {

namespace fs = std::filesystem;
using vindle::reports::Report;
using vindle::reports::ReportExtras;
using clock = std::chrono::system_clock;

namespace {

constexpr std::chrono::seconds OLDEST_REQUEST{60};
constexpr std::chrono::milliseconds PAUSE{400};

std::mutex version_mutex;
std::string& program_version() {
    static std::string v = "0.0.0";
    return v;
}

std::optional<std::string> read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream s;
    s << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return s.str();
}

std::optional<clock::time_point> modified(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return clock::time_point(std::chrono::duration_cast<clock::duration>(
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

bool valid_key(const std::string& key) {
    if (key.empty() || key.size() > 32) return false;
    for (char c : key) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

void set_version(std::string version) {
    std::lock_guard lock(version_mutex);
    program_version() = std::move(version);
}

std::optional<std::string> take_request(const fs::path& folder, clock::time_point now) {
    const fs::path file = folder / "open-form.json";
    auto time = modified(file);
    if (!time) return std::nullopt;
    auto text = read_text(file);
    ::unlink(file.c_str());  // taken at most once, whatever follows
    if (*time < now - OLDEST_REQUEST || !text) return std::nullopt;
    auto j = nlohmann::json::parse(*text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    auto game = j.find("game");
    if (game == j.end() || !game->is_string()) return std::nullopt;
    std::string key = game->get<std::string>();
    if (!valid_key(key)) return std::nullopt;
    return key;
}

void watch_requests(EventProxy proxy) {
    auto folder = vindle::reports::folder();
    if (!folder) return;
    std::thread([folder = *folder, proxy = std::move(proxy)] {
        pthread_setname_np(pthread_self(), "report requests");
        for (;;) {
            if (auto game = take_request(folder, clock::now()))
                proxy.send(LauncherEvent::with_text(LauncherEvent::Kind::OpenReport, std::move(*game)));
            std::this_thread::sleep_for(PAUSE);
        }
    }).detach();
}

std::pair<Report, ReportExtras> manual_parts_in(const ManualPlaces& places, std::string_view game_key,
                                                std::string_view reason, std::string_view description,
                                                std::string_view character) {
    std::string game = vindle::desktop::reports::game_name(game_key);
    if (game.empty()) game = "unknown";
    std::optional<vindle::reports::session::Record> record;
    if (places.reports) {
        record = vindle::reports::session::latest_for(*places.reports, game);
        if (!record)
            if (auto text = read_text(*places.reports / "last" / (game + ".json")))
                if (auto r = vindle::reports::session::record_from_json(*text)) record = std::move(*r);
    }
    Report report = record ? record->report : Report::make(game, places.version, "unknown", places.now);
    if (!record) report.game_url.reset();
    report.kind = "manual";
    report.reason = std::string(reason);
    report.time = vindle::reports::iso_time(places.now);
    report.game = game;
    report.session_seconds.reset();

    ReportExtras extras;
    extras.description = std::string(description);
    extras.character = std::string(character);
    if (places.log) {
        const fs::path crash = *places.log / "crash.txt";
        const auto since = record ? static_cast<int64_t>(record->started) : 0;
        if (auto time = modified(crash);
            time && std::chrono::floor<std::chrono::seconds>(time->time_since_epoch()).count() >= since)
            if (auto text = read_text(crash)) extras.crash_text = vindle::reports::lossy_utf8(*text);
    }
    if (record && record->log)
        extras.log_tail = vindle::reports::send::log_tail(*record->log);
    else if (places.log)
        extras.log_tail = vindle::reports::send::log_tail(*places.log / "launcher.log");
    return {std::move(report), std::move(extras)};
}

std::pair<Report, ReportExtras> manual_parts(std::string_view game, std::string_view reason,
                                             std::string_view description, std::string_view character) {
    ManualPlaces places;
    places.now = clock::now();
    places.reports = vindle::reports::folder();
    places.log = log_folder();
    {
        std::lock_guard lock(version_mutex);
        places.version = program_version();
    }
    return manual_parts_in(places, game, reason, description, character);
}

}  // namespace vindle::desktop::launcher::reports
