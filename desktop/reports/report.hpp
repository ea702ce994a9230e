#pragma once
// The problem report of one player session and its JSON form: the record that
// every player keeps in its session file, that the next start and the launcher
// read back, and that a submission to the tracker is made from.
//
// Writing follows the declaration order of the members and leaves out what
// holds nothing; reading is strict about types, ranges, duplicates and required
// members and ignores members it does not know.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vindle::reports {

struct App {
    std::string version;
    std::string commit;
    std::string platform;
    bool operator==(const App&) const = default;
};

struct Os {
    std::string name;
    std::string version;
    std::string arch;
    bool operator==(const Os&) const = default;
};

struct Cpu {
    std::string name;
    std::optional<uint32_t> cores;
    uint32_t threads = 1;
    std::string features;
    bool operator==(const Cpu&) const = default;
};

struct Memory {
    std::optional<uint64_t> total;
    std::optional<uint64_t> free_at_report;
    std::optional<uint64_t> process_peak;
    bool operator==(const Memory&) const = default;
};

struct Gpu {
    std::string name;
    std::string vendor;
    std::string device;
    std::string driver;  // empty: not known, not written
    std::string api;     // empty: not known, not written
    std::optional<uint64_t> memory_budget_mb;
    bool operator==(const Gpu&) const = default;
};

struct Display {
    uint32_t width = 0;
    uint32_t height = 0;
    double scale = 1.0;
    std::optional<uint32_t> refresh_hz;
    std::optional<bool> hdr;
    std::optional<std::pair<uint32_t, uint32_t>> window;
    bool operator==(const Display&) const = default;
};

struct Graphics {
    std::vector<std::string> api_tried;
    std::optional<std::string> api_used;
    std::optional<std::string> renderer;
    std::optional<std::string> frames_on;
    std::optional<double> drawing_scale;
    std::optional<std::string> quality;
    std::optional<uint32_t> msaa;
    bool operator==(const Graphics&) const = default;
};

struct Performance {
    std::optional<double> frame_ms_median;
    std::optional<double> frame_ms_p95;
    std::optional<double> game_fps;
    bool operator==(const Performance&) const = default;
};

struct Crash {
    std::optional<std::string> code;
    std::optional<std::string> module;
    std::optional<std::string> message;
    bool operator==(const Crash&) const = default;
};

struct Android {
    std::optional<std::string> device;
    std::optional<std::string> soc;
    std::optional<std::string> gl_renderer;
    std::optional<std::string> gl_version;
    std::optional<uint32_t> api_level;
    std::optional<bool> tablet;
    bool operator==(const Android&) const = default;
};

struct Ios {
    std::optional<std::string> device;
    std::optional<std::string> thermal_state;
    std::optional<bool> low_power;
    bool operator==(const Ios&) const = default;
};

struct Report {
    uint32_t schema = 1;
    std::string kind = "manual";
    std::optional<std::string> reason;
    std::optional<std::string> description;
    std::string game;
    std::optional<std::string> game_url;
    std::string time;
    std::optional<uint64_t> session_seconds;
    App app;
    Os os;
    Cpu cpu;
    Memory memory_mb;
    std::vector<Gpu> gpus;
    std::optional<Display> display;
    std::optional<Graphics> graphics;
    std::optional<Performance> performance;
    std::optional<Crash> crash;
    std::optional<Android> android;
    std::optional<Ios> ios;
    bool operator==(const Report&) const = default;

    // A new record of this machine (system description, free memory) for the
    // game, made at `time`; every member a writer fills later stays absent.
    static Report make(std::string_view game, std::string_view version, std::string_view commit,
                       std::chrono::system_clock::time_point time);
};

// Why a document did not read as a record.
struct ReadError {
    enum class Kind : uint8_t { Syntax, Type, Value, Length, Duplicate, Missing, Depth };
    Kind kind = Kind::Syntax;
    std::string detail;  // the member, or what was found and what was expected
    size_t line = 1, column = 1;
    std::string to_string() const;
};

// The compact JSON text of the record; never fails. Texts that are not UTF-8
// have their bad bytes replaced by U+FFFD.
std::string to_json(const Report& report);
std::expected<Report, ReadError> report_from_json(std::string_view text);

// The JSON writer the report files share: compact, members in the order they
// are added, texts escaped as RFC 8259 asks and non-ASCII kept as UTF-8, a
// double in its shortest form that reads back the same (null when not finite).
class JsonWriter {
public:
    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    void key(std::string_view name);
    void string(std::string_view text);
    void number(uint64_t v);
    void number(double v);
    void boolean(bool v);
    void null();
    // Writes an already encoded value as it is.
    void raw(std::string_view json);
    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    void comma();
    std::string out_;
    bool first_ = true;
};

void write_report(JsonWriter& w, const Report& report);
void write_crash(JsonWriter& w, const Crash& crash);

namespace json_tree {
struct Node;
}
// The strict readers over a document tree (used by the session records).
std::expected<Report, ReadError> read_report(const json_tree::Node& node, std::string_view text);
std::expected<Crash, ReadError> read_crash(const json_tree::Node& node, std::string_view text);

}  // namespace vindle::reports
