#pragma once
// A problem report on its way to the tracker: the fourteen fields of one
// submission, the JSON POST with its rate limit, the tracker's answer as an
// `Outcome`, and the compressed log tail a report carries.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "desktop/reports/report.hpp"

namespace vindle::reports {

namespace fs = std::filesystem;

// What a user's report carries beside its `Report`.
struct ReportExtras {
    std::string description;
    std::string character;
    std::optional<std::string> crash_text;
    std::optional<std::string> log_tail;  // gzip bytes from `send::log_tail`
};

namespace reportnow {

struct Payload {
    uint32_t app_id = 0;
    uint32_t category_id = 68;
    uint32_t engine_type = 16;
    std::string engine_version;
    std::string server_desc;
    std::string gamechar;
    std::string email_address;
    std::string resolution;
    std::string short_desc;
    std::string long_desc;
    std::string crash_desc;
    std::string problem_name;
    std::string problem_desc;
    std::string device_id;

    // The fourteen (name, text) pairs in the tracker's order.
    std::vector<std::pair<std::string, std::string>> fields() const;
    std::string to_json() const;
};

Payload payload(const Report& report, const ReportExtras& extras, std::string_view device_id);
// The same with the home folder given for the path cutting (none: no home).
Payload payload_with_home(const Report& report, const ReportExtras& extras, std::string_view device_id,
                          std::optional<std::string_view> home);

struct Sent {
    std::optional<std::string> id;
};
struct TooSoon {};
struct Busy {};
struct Rejected {
    std::string message;
};
struct Failed {
    std::string message;
};
using Outcome = std::variant<Sent, TooSoon, Busy, Rejected, Failed>;

// Where reports go and how long an exchange may take.
struct Tracker {
    std::string base_url;  // scheme and host (and port); the report path follows
    std::optional<std::string> ca_file;
    std::chrono::milliseconds connect_timeout{10'000};
    std::chrono::milliseconds head_timeout{30'000};
    std::chrono::milliseconds body_timeout{30'000};
    // The build's tracker, or VINDLE_REPORTS_URL; extra authorities from
    // VINDLE_REPORTS_CA_FILE. Read once.
    static const Tracker& standard();
};
inline constexpr std::string_view REPORT_PATH = "/api/crash/ReportNow";
inline constexpr uint64_t SEND_INTERVAL_SECONDS = 180;

// Sends one report, at most one per 180 seconds and reports folder; blocks
// for the whole exchange. One send runs at a time in a process, and the check
// of "last-send" and its write happen under an advisory lock on
// "last-send.lock", so two processes never both pass the limit.
Outcome submit(const fs::path& folder, const Report& report, const ReportExtras& extras,
               std::string_view device_id, std::chrono::system_clock::time_point now,
               const Tracker& tracker = Tracker::standard());

// Whether "last-send" text limits a send at `now` (seconds since the epoch).
bool limited_by(std::string_view last_send, int64_t now);

}  // namespace reportnow

namespace send {
// The last 2000 lines of the last 4 MiB of the log, gzip-compressed (level 6).
std::optional<std::string> log_tail(const fs::path& path);
// gzip of the bytes at level 6; none on a compression error.
std::optional<std::string> gzip(std::string_view bytes);
// What a gzip stream gives, at most `limit` bytes, up to its first error.
std::string gunzip_prefix(std::string_view bytes, size_t limit);
}  // namespace send

}  // namespace vindle::reports
