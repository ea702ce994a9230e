#pragma once
// The launcher's side of problem reports: the watcher of the players' report
// requests ("open-form.json") and the parts of a report made in the page.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/launcher/events.hpp"
#include "desktop/reports/reportnow.hpp"

namespace vindle::desktop::launcher::reports {

// Starts the detached "report requests" thread over the reports folder; with
// no folder it does nothing.
void watch_requests(EventProxy proxy);

// One look at the request file in `folder`: its game key when a fresh, valid
// request was there. The file is taken (removed) whenever its time could be read.
std::optional<std::string> take_request(const std::filesystem::path& folder,
                                        std::chrono::system_clock::time_point now);

// What a report made in the launcher page carries.
std::pair<vindle::reports::Report, vindle::reports::ReportExtras> manual_parts(std::string_view game,
                                                                               std::string_view reason,
                                                                               std::string_view description,
                                                                               std::string_view character);

// The same over given folders, version and time.
struct ManualPlaces {
    std::optional<std::filesystem::path> reports;
    std::optional<std::filesystem::path> log;
    std::string version;
    std::chrono::system_clock::time_point now;
};
std::pair<vindle::reports::Report, vindle::reports::ReportExtras> manual_parts_in(
    const ManualPlaces& places, std::string_view game, std::string_view reason, std::string_view description,
    std::string_view character);

// The page's text for a send's outcome: {"status": "sent", "id": ...},
// {"status": "wait"}, {"status": "busy"} or {"status": "failed", "message": ...}.
std::string result_json(const vindle::reports::reportnow::Outcome& outcome);
// The page's text for a preview: the game and reason asked for and the fields
// a report would send, as [name, value] pairs in the tracker's order.
std::string preview_json(std::string_view game, std::string_view reason,
                         const std::vector<std::pair<std::string, std::string>>& fields);

// What a send or a preview answers, worked out on the calling thread over
// the given reports folder, device id, tracker and time.
struct SendPlaces {
    ManualPlaces places;
    std::string device_id;
    const vindle::reports::reportnow::Tracker* tracker = nullptr;  // none: the standard one
};
LauncherEvent report_answer(const SendPlaces& where, const ReportForm& form);
LauncherEvent preview_answer(const SendPlaces& where, std::string_view game, std::string_view reason);

// A detached thread per request, answering the loop through `proxy` with
// ReportDone or ReportPreviewDone; nobody waits for it.
void start_report(EventProxy proxy, ReportForm form);
void start_preview(EventProxy proxy, std::string game, std::string reason);

// The program's version for reports made without a record.
void set_version(std::string version);

}  // namespace vindle::desktop::launcher::reports
