#pragma once
// Recorded play sessions: a folder with "README.txt", "events.jsonl" (one
// JSON event per line: fetches and socket traffic with their times) and
// "blobs/" (response bodies and server messages, named by their SHA-256).
//
// The `Recorder` writes one such folder per process; a `RecordingNavigator`
// wraps the network backend of each player and hands it what came back.
// Session folders hold account answers in the clear: the folder is made
// 0700 and its files 0600.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/backend/navigator.hpp"

namespace vindle::frontend_utils {

namespace session {

// One line of "events.jsonl": a compact record, the fields of its kind set.
struct Event {
    enum class Kind : uint8_t { Fetch, Socket, SocketState, SocketData, SocketClose, SocketSent };
    enum class State : uint8_t { Connected, Failed, TimedOut };
    Kind kind = Kind::Fetch;
    uint64_t t_ms = 0;
    // Fetch
    uint64_t took_ms = 0;
    std::string method;
    std::string url;
    std::string final_url;
    uint16_t status = 0;
    std::optional<std::string> encoding;
    bool redirected = false;
    std::optional<std::string> error;
    std::optional<std::string> blob;  // also SocketData (required there)
    uint64_t len = 0;                 // Fetch, SocketData, SocketSent
    uint64_t sent_len = 0;
    // Sockets
    uint32_t id = 0;
    std::string host;
    uint16_t port = 0;
    uint32_t ordinal = 0;
    State state = State::Connected;

    bool operator==(const Event&) const = default;
};

std::string_view kind_name(Event::Kind kind);
std::string_view state_name(Event::State state);

// The compact JSON line of an event, without its line feed.
std::string encode_event(const Event& event);
// One line's event, or the reader's description of its fault.
std::expected<Event, std::string> parse_event_line(std::string_view line);

struct ParsedEvents {
    std::vector<Event> events;
    // "events.jsonl line {}: {}" for each unreadable line.
    std::vector<std::string> warnings;
};
// Splits the file's text into lines and reads each; unreadable lines are skipped.
ParsedEvents parse_events(std::string_view text);

// 64 lower-case hex digits of the SHA-256 of `bytes`.
std::string blob_name(std::span<const uint8_t> bytes);
// Reads blob `name` of a session folder; "bad blob name" unless it is all hex digits.
std::expected<std::vector<uint8_t>, std::string> read_blob(const std::filesystem::path& folder,
                                                           std::string_view name);

extern const std::string_view README_TEXT;

// Milliseconds between two instants, fractions dropped; 0 when negative.
uint64_t millis_between(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to);

}  // namespace session

class Recorder {
public:
    // Sets up the session folder; nothing (with the error logged) when it cannot.
    static std::shared_ptr<Recorder> make(const std::filesystem::path& folder);
    ~Recorder();

    void log(const session::Event& event);
    // Writes the bytes as a blob (once per content per process) and gives its name.
    std::string store(std::span<const uint8_t> bytes);

    const std::filesystem::path& folder() const { return folder_; }
    uint64_t now_ms() const;
    std::chrono::steady_clock::time_point start() const { return start_; }
    uint32_t next_socket_id() { return next_socket_id_.fetch_add(1); }
    uint32_t take_ordinal(std::string_view host, uint16_t port);

private:
    Recorder(std::filesystem::path folder, int events_fd);
    std::filesystem::path folder_;
    std::chrono::steady_clock::time_point start_;
    std::mutex events_mutex_;
    int events_fd_ = -1;
    std::mutex stored_mutex_;
    std::set<std::string, std::less<>> stored_;
    std::mutex ordinals_mutex_;
    std::map<std::string, uint32_t, std::less<>> ordinals_;
    std::atomic<uint32_t> next_socket_id_{0};
};

// The session folder inside the folder `VINDLE_RECORD` names: "<unix seconds>-<pid>".
std::filesystem::path session_folder_in(const std::filesystem::path& record_root);

// The process's recorder: made once, by the first caller, from `record_root`
// (later callers get what that attempt gave, even nothing).
std::shared_ptr<Recorder> process_recorder(const std::filesystem::path& record_root);

// Records every fetch (and every socket's connection) of the wrapped backend.
class RecordingNavigator final : public NavigatorBackend {
public:
    RecordingNavigator(std::unique_ptr<NavigatorBackend> inner, std::shared_ptr<Recorder> recorder)
        : inner_(std::move(inner)), recorder_(std::move(recorder)) {}

    void navigate_to_url(std::string_view url, std::string_view target,
                         std::optional<std::pair<NavigationMethod, FormVariables>> vars) override {
        inner_->navigate_to_url(url, target, std::move(vars));
    }
    void navigate_to_url_normalized(std::string_view url, std::string_view target,
                                    std::optional<std::pair<NavigationMethod, FormVariables>> vars) override {
        inner_->navigate_to_url_normalized(url, target, std::move(vars));
    }
    Task<FetchResult> fetch(Request request) override;
    std::expected<url::Url, url::ParseError> resolve_url(std::string_view url) const override {
        return inner_->resolve_url(url);
    }
    void spawn_future(LoadTask task) override { inner_->spawn_future(std::move(task)); }
    Executor* task_executor() const override { return inner_->task_executor(); }
    url::Url pre_process_url(url::Url url) const override { return inner_->pre_process_url(std::move(url)); }
    void connect_socket(std::string host, uint16_t port, std::chrono::milliseconds timeout,
                        SocketHandle handle, Receiver<std::vector<uint8_t>> outgoing,
                        Sender<SocketAction> events) override;

    NavigatorBackend& inner() { return *inner_; }

private:
    std::unique_ptr<NavigatorBackend> inner_;
    std::shared_ptr<Recorder> recorder_;
};

// ---- replay ----

// One recorded fetch.
struct FetchRec {
    std::string final_url;
    std::optional<std::string> encoding;
    std::optional<std::string> error;
    std::optional<std::string> blob;
    std::chrono::milliseconds took{0};
    uint16_t status = 0;
    bool redirected = false;
};

struct SocketStep {
    enum class Kind : uint8_t { State, Data, Close };
    std::chrono::milliseconds offset{0};
    Kind kind = Kind::Close;
    ConnectionState state = ConnectionState::Failed;
    std::string blob;
};

struct SocketRec {
    std::vector<SocketStep> steps;
};

std::string strict_key(std::string_view method, std::string_view url);
std::string loose_key(std::string_view method, std::string_view url);

class Recording {
public:
    // Loads "events.jsonl" of a session folder; only an unreadable file fails.
    static std::expected<Recording, std::string> parse(const std::filesystem::path& folder);

    size_t fetch_count() const;
    size_t socket_count() const;
    std::expected<std::vector<uint8_t>, std::string> blob(std::string_view name) const {
        return session::read_blob(folder_, name);
    }
    const std::filesystem::path& folder() const { return folder_; }

    std::map<std::string, std::vector<FetchRec>, std::less<>> strict_fetches;
    std::map<std::string, std::vector<FetchRec>, std::less<>> loose_fetches;
    std::map<std::string, std::vector<SocketRec>, std::less<>> sockets;

private:
    std::filesystem::path folder_;
};

// Time since replay was set up, and waits on it that resume on an executor.
class ReplayClock {
public:
    ReplayClock() : start_(std::chrono::steady_clock::now()) {}
    std::chrono::milliseconds elapsed() const;
    // Ends when `elapsed()` reaches the deadline; resumes through `executor`
    // (at once when there is none).
    Task<void> sleep_until(std::chrono::milliseconds deadline, Executor* executor) const;

private:
    std::chrono::steady_clock::time_point start_;
};

struct ReplayStats {
    std::vector<std::string> reported;
};

struct ReplayState {
    explicit ReplayState(Recording r, bool latency_on) : recording(std::move(r)), latency(latency_on) {}
    Recording recording;
    ReplayClock clock;
    std::shared_ptr<ReplayStats> stats = std::make_shared<ReplayStats>();
    std::map<std::string, uint64_t, std::less<>> strict_uses;
    std::map<std::string, uint64_t, std::less<>> loose_uses;
    std::map<std::string, uint64_t, std::less<>> socket_uses;
    bool latency = true;

    static const FetchRec& find(const std::vector<FetchRec>& list,
                                std::map<std::string, uint64_t, std::less<>>& uses, const std::string& key);
    void miss(const std::string& text);
};

// Answers fetches and sockets from a recording; the wrapped backend only
// resolves URLs and runs futures.
class ReplayNavigator final : public NavigatorBackend {
public:
    ReplayNavigator(std::unique_ptr<NavigatorBackend> inner, std::shared_ptr<ReplayState> state)
        : inner_(std::move(inner)), state_(std::move(state)) {}

    void navigate_to_url(std::string_view, std::string_view,
                         std::optional<std::pair<NavigationMethod, FormVariables>>) override {}
    void navigate_to_url_normalized(std::string_view, std::string_view,
                                    std::optional<std::pair<NavigationMethod, FormVariables>>) override {}
    Task<FetchResult> fetch(Request request) override;
    std::expected<url::Url, url::ParseError> resolve_url(std::string_view url) const override {
        return inner_->resolve_url(url);
    }
    void spawn_future(LoadTask task) override { inner_->spawn_future(std::move(task)); }
    Executor* task_executor() const override { return inner_->task_executor(); }
    url::Url pre_process_url(url::Url url) const override { return inner_->pre_process_url(std::move(url)); }
    void connect_socket(std::string host, uint16_t port, std::chrono::milliseconds timeout,
                        SocketHandle handle, Receiver<std::vector<uint8_t>> outgoing,
                        Sender<SocketAction> events) override;

    ReplayState& state() { return *state_; }

private:
    std::unique_ptr<NavigatorBackend> inner_;
    std::shared_ptr<ReplayState> state_;
};

// What the switches ask of a new player: VINDLE_REPLAY (a session folder) wins
// over VINDLE_RECORD (a folder for sessions); VINDLE_REPLAY_LATENCY is off only
// for exactly "0". Read each time a player is made. `getenv` is for tests.
struct SessionSwitches {
    std::optional<std::filesystem::path> replay;
    std::optional<std::filesystem::path> record;
    bool replay_latency = true;
    static SessionSwitches from_environment(const char* (*getenv)(const char*) = nullptr);
};

// Wraps a player's network backend as the switches say: a ReplayNavigator, a
// RecordingNavigator, or the backend itself.
std::unique_ptr<NavigatorBackend> wrap_for_session(std::unique_ptr<NavigatorBackend> backend,
                                                   const SessionSwitches& switches);

}  // namespace vindle::frontend_utils
