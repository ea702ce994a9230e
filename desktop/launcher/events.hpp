#pragma once
// The launcher's user event, sent from any thread to the main loop, the game
// to start and the record of games that are starting.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vindle::desktop::launcher {

struct Game {
    std::string url;
    std::optional<std::string> name;
    std::optional<std::string> key;
};

struct ReportForm {
    std::string game;
    std::string reason;
    std::string description;
    std::string gamechar;
};

// clang-format off
#define VINDLE_LAUNCHER_EVENTS(X) \
    X(Play) X(StartingEnded) X(Games) X(LaunchGame) X(Open) X(NeedSignIn) X(SignedIn) X(Clear) \
    X(SmoothMotion) X(AutoScale) X(Message) X(Report) X(ReportDone) X(ReportPreview) \
    X(ReportPreviewDone) X(OpenReport) X(Show) X(Quit)
// clang-format on

// A tagged record: `kind` says which fields are meaningful.
//   Play: game; StartingEnded: id; Games: games; LaunchGame, OpenReport: text (key);
//   Open: text (URL); NeedSignIn: game and text (sign-in URL); SmoothMotion, AutoScale: flag;
//   Message: text; Report: form; ReportDone, ReportPreviewDone: text (JSON);
//   ReportPreview: form.game and form.reason.
struct LauncherEvent {
    enum class Kind : uint8_t {
#define VINDLE_X(name) name,
        VINDLE_LAUNCHER_EVENTS(VINDLE_X)
#undef VINDLE_X
    };
    Kind kind = Kind::Show;
    Game game;
    uint64_t id = 0;
    std::string text;
    std::vector<std::pair<std::string, std::string>> games;
    std::optional<bool> flag;
    ReportForm form;

    static LauncherEvent of(Kind k) {
        LauncherEvent e;
        e.kind = k;
        return e;
    }
    static LauncherEvent starting_ended(uint64_t id) {
        LauncherEvent e = of(Kind::StartingEnded);
        e.id = id;
        return e;
    }
    static LauncherEvent message(std::string text) {
        LauncherEvent e = of(Kind::Message);
        e.text = std::move(text);
        return e;
    }
    static LauncherEvent with_text(Kind k, std::string text) {
        LauncherEvent e = of(k);
        e.text = std::move(text);
        return e;
    }
};

const char* name(LauncherEvent::Kind kind);

// Hands events to the main loop from any thread; never blocks. A send after
// the loop ended is dropped by the function behind it.
class EventProxy {
public:
    using Sink = std::function<void(LauncherEvent)>;
    EventProxy() = default;
    explicit EventProxy(std::shared_ptr<const Sink> sink) : sink_(std::move(sink)) {}
    void send(LauncherEvent e) const {
        if (sink_ && *sink_) (*sink_)(std::move(e));
    }

private:
    std::shared_ptr<const Sink> sink_;
};

struct StartingGame {
    std::string url;
    std::chrono::steady_clock::time_point deadline;
    uint64_t id = 0;
};

// The games between their start request and their player's window.
class Starting {
public:
    static constexpr std::chrono::seconds TIMEOUT{30};
    // None when the URL is starting already.
    std::optional<uint64_t> begin(const std::string& url, std::chrono::steady_clock::time_point now);
    std::optional<std::string> end(uint64_t id);
    // Takes out every game whose deadline is not after `now`, in order.
    std::vector<StartingGame> take_expired(std::chrono::steady_clock::time_point now);
    std::optional<std::chrono::steady_clock::time_point> earliest_deadline() const;
    // The loop's look before each event: every game whose deadline passed at
    // `now` goes to `ended`; the answer is how long to wait for the next
    // deadline (rounded up, at least 1 ms), none when no game is starting.
    std::optional<std::chrono::milliseconds> expire(std::chrono::steady_clock::time_point now,
                                                    const std::function<void(const StartingGame&)>& ended);
    const std::vector<StartingGame>& games() const { return games_; }

private:
    std::vector<StartingGame> games_;
    uint64_t last_id_ = 0;
};

}  // namespace vindle::desktop::launcher
