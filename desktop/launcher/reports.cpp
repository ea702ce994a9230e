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
#include "desktop/reports/device_id.hpp"
#include "desktop/reports/session.hpp"
#include "desktop/reports/system.hpp"
#include "desktop/reports/text.hpp"

namespace vindle::desktop::launcher::reports {

namespace fs = std::filesystem;
using vindle::reports::Report;
using vindle::reports::ReportExtras;
using clock = std::chrono::system_clock;

namespace {

// A request file older than this is dropped, so one left behind while no launcher was looking
// doesn't open the form much later.
constexpr std::chrono::seconds OLDEST_REQUEST{60};
// The wait between two looks at the request file: a new request is noticed roughly 0.4 seconds
// after it is written at the latest.
constexpr std::chrono::milliseconds PAUSE{400};

// Guards the string behind program_version(): set_version writes it while report threads copy it.
// Hold the lock for as long as the returned reference is in use.
std::mutex version_mutex;
std::string& program_version() {
    static std::string v = "0.0.0";
    return v;
}

// The whole file as bytes, or none when it can't be opened or reading fails. An empty file gives
// an empty text, not none.
std::optional<std::string> read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream s;
    s << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return s.str();
}

// Joins stat's seconds and nanoseconds into a system clock time, which take_request compares with
// now and manual_parts_in with the start of a session. None when stat fails, as for a missing
// file.
std::optional<clock::time_point> modified(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return clock::time_point(std::chrono::duration_cast<clock::duration>(
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

// Accepts 1 to 32 ASCII letters, digits, '-' or '_': "my-game_2" passes, "a/b", "a.b" and the
// empty key don't. The ranges are written out, so the answer doesn't depend on the locale.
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
    // Time and text must both be read before the unlink below, since they go with the file.
    auto time = modified(file);
    if (!time) return std::nullopt;
    auto text = read_text(file);
    ::unlink(file.c_str());  // taken at most once, whatever follows
    // With now at 100 s, a file from 39 s is refused (39 < 40) and one from 40 s still counts.
    if (*time < now - OLDEST_REQUEST || !text) return std::nullopt;
    // The false makes the parser return a discarded value for bad JSON instead of throwing; an
    // exception here would leave the watcher thread uncaught and end the process.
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
    // The folder is looked up once and copied in; the thread then polls until the process ends.
    std::thread([folder = *folder, proxy = std::move(proxy)] {
        // Linux takes thread names of at most 15 characters and this one has exactly 15; a longer
        // one would be refused.
        pthread_setname_np(pthread_self(), "report requests");
        for (;;) {
            if (auto game = take_request(folder, clock::now()))
                proxy.send(LauncherEvent::with_text(LauncherEvent::Kind::OpenReport, std::move(*game)));
            std::this_thread::sleep_for(PAUSE);
        }
    }).detach();
}

// Starts from the record of the game's session when there is one, else from a bare report with the
// launcher's version. The fields that belong to this manual report are then written over it, and
// the rest of the record's report stays as it was.
std::pair<Report, ReportExtras> manual_parts_in(const ManualPlaces& places, std::string_view game_key,
                                                std::string_view reason, std::string_view description,
                                                std::string_view character) {
    std::string game = vindle::desktop::reports::game_name(game_key);
    if (game.empty()) game = "unknown";
    std::optional<vindle::reports::session::Record> record;
    if (places.reports) {
        // The session module's own answer comes first; the game's file under "last" is tried only
        // when that finds nothing. A file that can't be read or parsed leaves the report without a
        // record.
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
    // The report is made now, not at the end of the session, so the record's length is dropped
    // along with its time.
    report.session_seconds.reset();

    ReportExtras extras;
    extras.description = std::string(description);
    extras.character = std::string(character);
    if (places.log) {
        const fs::path crash = *places.log / "crash.txt";
        // A crash text counts only if it was written since the session began: with a start of
        // 1000, a file from 999.9 s floors to 999 and is left out. With no record the limit is 0,
        // so the file's age doesn't matter.
        const auto since = record ? static_cast<int64_t>(record->started) : 0;
        if (auto time = modified(crash);
            time && std::chrono::floor<std::chrono::seconds>(time->time_since_epoch()).count() >= since)
            if (auto text = read_text(crash)) extras.crash_text = vindle::reports::lossy_utf8(*text);
    }
    // The session's own log is preferred; the launcher's log stands in when the record names none.
    if (record && record->log)
        extras.log_tail = vindle::reports::send::log_tail(*record->log);
    else if (places.log)
        extras.log_tail = vindle::reports::send::log_tail(*places.log / "launcher.log");
    return {std::move(report), std::move(extras)};
}

// The last branch takes what is left, Rejected or Failed. std::get would throw on another
// alternative, so a new kind of Outcome needs its own branch before it.
std::string result_json(const vindle::reports::reportnow::Outcome& outcome) {
    namespace rn = vindle::reports::reportnow;
    nlohmann::ordered_json j;
    if (const auto* sent = std::get_if<rn::Sent>(&outcome)) {
        j["status"] = "sent";
        // The page gets an explicit null when the tracker gave no id, so the key is there for
        // every sent report.
        j["id"] = sent->id ? nlohmann::ordered_json(*sent->id) : nlohmann::ordered_json(nullptr);
    } else if (std::holds_alternative<rn::TooSoon>(outcome)) {
        j["status"] = "wait";
    } else if (std::holds_alternative<rn::Busy>(outcome)) {
        j["status"] = "busy";
    } else {
        j["status"] = "failed";
        if (const auto* r = std::get_if<rn::Rejected>(&outcome))
            j["message"] = r->message;
        else
            j["message"] = std::get<rn::Failed>(outcome).message;
    }
    // Texts from the tracker or the system may hold broken UTF-8: replaced, not thrown on.
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string preview_json(std::string_view game, std::string_view reason,
                         const std::vector<std::pair<std::string, std::string>>& fields) {
    nlohmann::ordered_json j;
    j["game"] = std::string(game);
    j["reason"] = std::string(reason);
    // Made an array up front, so that no fields gives [] and not null.
    j["fields"] = nlohmann::ordered_json::array();
    for (const auto& [name, value] : fields) j["fields"].push_back({name, value});
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

LauncherEvent report_answer(const SendPlaces& where, const ReportForm& form) {
    namespace rn = vindle::reports::reportnow;
    // Submitting needs the reports folder, so without one the page gets a failure and nothing is
    // sent.
    if (!where.places.reports)
        return LauncherEvent::with_text(LauncherEvent::Kind::ReportDone,
                                        result_json(rn::Failed{"There's nowhere to keep the report."}));
    auto [report, extras] =
        manual_parts_in(where.places, form.game, form.reason, form.description, form.gamechar);
    const rn::Tracker& tracker = where.tracker ? *where.tracker : rn::Tracker::standard();
    auto outcome =
        rn::submit(*where.places.reports, report, extras, where.device_id, where.places.now, tracker);
    return LauncherEvent::with_text(LauncherEvent::Kind::ReportDone, result_json(outcome));
}

// Uses the same manual_parts_in as a real send, but with description and character empty, and
// stops at the payload. The game key goes back as it was asked for, not as the game's name.
LauncherEvent preview_answer(const SendPlaces& where, std::string_view game, std::string_view reason) {
    auto [report, extras] = manual_parts_in(where.places, game, reason, "", "");
    auto payload = vindle::reports::reportnow::payload(report, extras, where.device_id);
    return LauncherEvent::with_text(LauncherEvent::Kind::ReportPreviewDone,
                                    preview_json(game, reason, payload.fields()));
}

namespace {

// Called on the report threads, so the folder and device id lookups don't hold up the main loop.
// The tracker stays null, which means the standard one.
SendPlaces standard_places() {
    SendPlaces where;
    where.places.now = clock::now();
    where.places.reports = vindle::reports::folder();
    where.places.log = log_folder();
    {
        std::lock_guard lock(version_mutex);
        where.places.version = program_version();
    }
    where.device_id = vindle::reports::device_id::standard();
    return where;
}

}  // namespace

void start_report(EventProxy proxy, ReportForm form) {
    // The thread outlives this call, so it owns its proxy and form; a reference to either would
    // dangle.
    std::thread([proxy = std::move(proxy), form = std::move(form)] {
        pthread_setname_np(pthread_self(), "report");
        proxy.send(report_answer(standard_places(), form));
    }).detach();
}

void start_preview(EventProxy proxy, std::string game, std::string reason) {
    std::thread([proxy = std::move(proxy), game = std::move(game), reason = std::move(reason)] {
        pthread_setname_np(pthread_self(), "report preview");
        proxy.send(preview_answer(standard_places(), game, reason));
    }).detach();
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
