// Replaying a recorded play session: the recording read back, the navigator
// that answers from it on the recorded clock, and the switches that choose
// recording or replay.
#include "frontend-utils/backends/navigator/session.hpp"
#include "frontend-utils/backends/navigator/timer_thread.hpp"

#include <cerrno>
#include <charconv>
#include <coroutine>
#include <cstring>
#include <functional>

#include <fmt/format.h>

#include "base/debug_quote.hpp"
#include "base/log.hpp"
#include "frontend-utils/backends/navigator/fetch.hpp"
#include "frontend-utils/bundle/bundle.hpp"

namespace vindle::frontend_utils {

namespace {

// Looks up the logger by name at each call rather than holding one in a global, so nothing here
// depends on static initialisation order.
std::shared_ptr<spdlog::logger> session_replay_session_log() {
    return logger("vindle_frontend_utils::navigator::session");
}

// Gives the reason Recording::parse returns when events.jsonl can't be read, for example "No such
// file or directory (os error 2)" for ENOENT.
std::string session_replay_errno_text(int err) {
    return fmt::format("{} (os error {})", std::strerror(err), err);
}

// The failure a recorded fetch ended with. The recording keeps the failure's display text; the
// failure given back carries what that text was made from, so that its own display text is the
// recorded one again rather than the recorded one wrapped a second time. A text of another form (a
// failure of another kind, a hand-made recording) is carried whole.
loader::Error recorded_failure(const std::string& text, uint16_t status, bool redirected) {
    // A nonzero status means the server did answer, so the failure becomes an HttpNotOk even when
    // its text can't be taken apart. In that case the whole text stands in the url field and the
    // length stays 0.
    if (status != 0) {
        loader::Error::HttpNotOk not_ok{text, status, redirected, 0};
        constexpr std::string_view PREFIX = "HTTP Status is not OK: ";
        const std::string tail = fmt::format(" status: {} redirected: {} length: ", status, redirected);
        const size_t at = text.rfind(tail);
        if (text.starts_with(PREFIX) && at != std::string::npos && at >= PREFIX.size()) {
            const std::string_view digits = std::string_view(text).substr(at + tail.size());
            uint64_t length = 0;
            auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
            // The digits must run to the very end of the text. Trailing characters, no digits at
            // all or a number too large for 64 bits leave the text whole.
            if (ec == std::errc() && end == digits.data() + digits.size() && !digits.empty()) {
                not_ok.url = text.substr(PREFIX.size(), at - PREFIX.size());
                not_ok.length = length;
            }
        }
        return loader::Error(std::move(not_ok));
    }
    constexpr std::string_view PREFIX = "Could not fetch: ";
    if (text.starts_with(PREFIX)) {
        // The message stands quoted after the prefix. If it can't be unquoted, control falls
        // through and the full text is used as the message.
        if (auto message = debug_unquoted(std::string_view(text).substr(PREFIX.size())))
            return loader::Error::fetch_error(std::move(*message));
    }
    return loader::Error::fetch_error(text);
}

}  // namespace

}  // namespace vindle::frontend_utils

namespace vindle::frontend_utils {

namespace {

namespace fs = std::filesystem;
using Kind = session::Event::Kind;

// One timer thread for the replay waits of the process.
TimerThread& replay_timers() {
    // Built on the first wait, so a process that never waits in a replay makes no timer thread. It
    // is never deleted, which keeps the reference valid even while other statics are being
    // destroyed.
    static TimerThread* thread = new TimerThread("vindle-replay");  // lives as long as the process
    return *thread;
}

// Suspends until the timer fires, then resumes on the executor; a wait whose
// coroutine was dropped meanwhile resumes nothing.
struct TimerAwaiter {
    std::chrono::steady_clock::time_point when;
    Executor* executor;
    // Shared with the queued timer callback, which can outlive this awaiter. The destructor clears
    // it, and the callback then leaves the dead coroutine handle alone.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    TimerAwaiter(std::chrono::steady_clock::time_point w, Executor* e) : when(w), executor(e) {}
    // A copy would share the flag, and destroying either one would cancel the wait of the other.
    TimerAwaiter(const TimerAwaiter&) = delete;
    ~TimerAwaiter() { *alive = false; }
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        // The callback gets copies of these and not the awaiter itself. The timer may fire and the
        // coroutine resume on the executor before at() has returned, and by then the awaiter may
        // be gone.
        Executor* ex = executor;
        std::shared_ptr<bool> flag = alive;
        replay_timers().at(when, [ex, flag, handle] {
            ex->post([flag, handle] {
                // The flag is read in the posted task and not on the timer thread, so a coroutine
                // dropped between the firing and the task is still noticed.
                if (*flag) handle.resume();
            });
        });
    }
    void await_resume() const noexcept {}
};

// The match is case-sensitive, and its seven characters are the ones strict_key cuts off before it
// looks for the file name.
bool starts_with_file_scheme(std::string_view url) { return url.starts_with("file://"); }

// The method and URL texts of a request, made as the recorder makes them.
std::pair<std::string, std::string> request_texts(const NavigatorBackend& inner, const Request& request) {
    // Any method other than Post is written as GET. These texts become lookup keys, so they must
    // keep the recorder's spelling or no recorded fetch would match.
    std::string method = request.method == NavigationMethod::Post ? "POST" : "GET";
    std::string url;
    if (auto resolved = inner.resolve_url(request.url)) {
        url = inner.pre_process_url(std::move(*resolved)).as_str();
    } else {
        // A URL that can't be resolved is looked up as the movie wrote it, and so can still be
        // found or be named in the log.
        url = request.url;
    }
    return {std::move(method), std::move(url)};
}

// A successful response served from memory. Its tasks are finished when they are returned, since
// any recorded delay has already been waited out in replay_fetch.
class ReplayResponse final : public SuccessResponse {
public:
    ReplayResponse(std::string url, std::vector<uint8_t> body, std::optional<std::string> encoding,
                   uint16_t status, bool redirected)
        : url_(std::move(url)),
          body_(std::move(body)),
          encoding_(std::move(encoding)),
          status_(status),
          redirected_(redirected) {}

    std::string url() const override { return url_; }
    void set_url(std::string url) override { url_ = std::move(url); }
    std::optional<std::string> text_encoding() const override { return encoding_; }
    uint16_t status() const override { return status_; }
    bool redirected() const override { return redirected_; }
    Task<std::expected<std::optional<std::vector<uint8_t>>, loader::Error>> next_chunk() override {
        using Result = std::expected<std::optional<std::vector<uint8_t>>, loader::Error>;
        // The end of the body is an empty optional, not an empty chunk, so an empty body reports
        // its end on the first call. A body of 150000 bytes comes as 65536, 65536 and 18928 bytes,
        // then the end.
        if (position_ >= body_.size()) return async_return<Result>(Result(std::nullopt));
        size_t n = std::min<size_t>(body_.size() - position_, 65536);
        std::vector<uint8_t> chunk(body_.begin() + static_cast<ptrdiff_t>(position_),
                                   body_.begin() + static_cast<ptrdiff_t>(position_ + n));
        position_ += n;
        return async_return<Result>(Result(std::move(chunk)));
    }
    std::expected<std::optional<uint64_t>, loader::Error> expected_length() const override {
        // The size of the whole body, whatever part of it next_chunk has already handed out.
        return std::optional<uint64_t>(body_.size());
    }

protected:
    Task<std::expected<std::vector<uint8_t>, loader::Error>> take_body(
        std::unique_ptr<SuccessResponse> self) override {
        // Only the bytes next_chunk hasn't given out yet. They are copied to a local before self
        // is reset, because that can destroy this object, and no member is touched afterwards.
        std::vector<uint8_t> rest(body_.begin() + static_cast<ptrdiff_t>(std::min(position_, body_.size())),
                                  body_.end());
        self.reset();
        return async_return<std::expected<std::vector<uint8_t>, loader::Error>>(std::move(rest));
    }

private:
    std::string url_;
    std::vector<uint8_t> body_;
    std::optional<std::string> encoding_;
    size_t position_ = 0;
    uint16_t status_ = 0;
    bool redirected_ = false;
};

// Turns one recorded fetch into a result. The arguments are taken by value so that they live in
// the coroutine frame across the wait, and the shared state keeps the clock and the recording
// alive.
Task<FetchResult> replay_fetch(std::shared_ptr<ReplayState> state, std::optional<FetchRec> record,
                               std::string url, Executor* executor) {
    if (!record) {
        co_return std::unexpected(
            ErrorResponse{url, loader::Error::fetch_error(fmt::format("not in the recording: {}", url))});
    }
    // The recorded duration is counted from now, not from the time in the recording. A fetch that
    // took 80 ms and is asked for at 5000 ms answers at about 5080 ms. Failures wait just as long,
    // as the error is looked at only afterwards.
    if (state->latency) {
        co_await state->clock.sleep_until(state->clock.elapsed() + record->took, executor);
    }
    if (record->error) {
        co_return std::unexpected(ErrorResponse{
            record->final_url, recorded_failure(*record->error, record->status, record->redirected)});
    }
    std::vector<uint8_t> body;
    if (record->blob) {
        auto bytes = state->recording.blob(*record->blob);
        // A missing or unreadable body file fails this one fetch and leaves the rest of the replay
        // running.
        if (!bytes) {
            co_return std::unexpected(ErrorResponse{
                record->final_url,
                loader::Error::fetch_error(fmt::format("recorded body unreadable: {}", bytes.error()))});
        }
        body = std::move(*bytes);
    }
    std::optional<std::string> encoding;
    // The recorded label is mapped through encoding_for_label, so the response carries that
    // function's answer and not the raw label.
    if (record->encoding) encoding = fetch::encoding_for_label(*record->encoding);
    co_return std::make_unique<ReplayResponse>(record->final_url, std::move(body), std::move(encoding),
                                               record->status, record->redirected);
}

// Plays one recorded connection to the movie. It follows the recorded offsets even when replay
// latency is switched off, since that switch is read only in replay_fetch.
LoadTask play_socket(std::shared_ptr<ReplayState> state, std::vector<SocketStep> steps, SocketHandle handle,
                     Receiver<std::vector<uint8_t>> outgoing, Sender<SocketAction> events,
                     Executor* executor) {
    // Offsets are added to this one start time instead of being slept one after another, so a late
    // step doesn't push back those after it. With a start of 2000 ms, offsets 100 and 250 fall due
    // at 2100 and 2250 ms.
    std::chrono::milliseconds start = state->clock.elapsed();
    for (const SocketStep& step : steps) {
        co_await state->clock.sleep_until(start + step.offset, executor);
        // What the movie sent meanwhile goes nowhere.
        while (outgoing.try_recv()) {
        }
        SocketAction action;
        switch (step.kind) {
            case SocketStep::Kind::State: action.value = SocketAction::Connect{handle, step.state}; break;
            case SocketStep::Kind::Close: action.value = SocketAction::Close{handle}; break;
            case SocketStep::Kind::Data: {
                auto bytes = state->recording.blob(step.blob);
                if (!bytes) {
                    session_replay_session_log()->warn("Replay: recorded message unreadable: {}",
                                                       bytes.error());
                    // Continues the for loop, not the switch, so the unreadable message is left
                    // out and no empty action is sent.
                    continue;
                }
                action.value = SocketAction::Data{handle, std::move(*bytes)};
                break;
            }
        }
        // A refused send means nobody listens any more, so the remaining steps are dropped and the
        // task still ends as a success.
        if (!events.send(std::move(action))) co_return std::expected<void, loader::Error>();
    }
    co_return std::expected<void, loader::Error>();
}

}  // namespace

std::string strict_key(std::string_view method, std::string_view url) {
    if (starts_with_file_scheme(url)) {
        std::string_view rest = url.substr(7);
        std::string_view path = rest.substr(0, rest.find_first_of("?#"));
        size_t slash = path.rfind('/');
        std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
        size_t q = url.find('?');
        std::string_view query = q == std::string_view::npos ? std::string_view() : url.substr(q);
        return fmt::format("{} file:///{}{}", method, name, query);
    }
    return fmt::format("{} {}", method, url);
}

std::string loose_key(std::string_view method, std::string_view url) {
    std::string key = strict_key(method, url);
    return key.substr(0, key.find_first_of("?#"));
}

// Reads the event list and files it for lookup: fetches under both keys, sockets under
// "host:port". Only an unreadable events.jsonl is returned as an error here. Bodies stay on disk
// and are read by blob() when needed.
std::expected<Recording, std::string> Recording::parse(const fs::path& folder) {
    auto bytes = read_whole_file(folder / "events.jsonl");
    if (!bytes) return std::unexpected(session_replay_errno_text(bytes.error().value()));
    auto parsed =
        session::parse_events(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    Recording r;
    r.folder_ = folder;

    struct Timed {
        uint64_t t_ms;
        std::string method;
        std::string url;
        FetchRec rec;
    };
    std::vector<Timed> fetches;
    struct Open {
        uint64_t t_ms;
        std::string address;
        uint32_t ordinal;
        SocketRec rec;
        size_t order;
    };
    // Sockets keyed by the recording's id, through which later events find their socket. The map
    // runs in id order, so the opening order is kept separately in Open::order.
    std::map<uint32_t, Open> open;
    size_t order = 0;
    for (session::Event& e : parsed.events) {
        switch (e.kind) {
            case Kind::Fetch:
                fetches.push_back({e.t_ms, std::move(e.method), std::move(e.url),
                                   FetchRec{std::move(e.final_url), std::move(e.encoding), std::move(e.error),
                                            std::move(e.blob), std::chrono::milliseconds(e.took_ms), e.status,
                                            e.redirected}});
                break;
            case Kind::Socket:
                open.insert_or_assign(
                    e.id, Open{e.t_ms, fmt::format("{}:{}", e.host, e.port), e.ordinal, {}, order++});
                break;
            case Kind::SocketState:
            case Kind::SocketData:
            case Kind::SocketClose: {
                auto it = open.find(e.id);
                // A step for an id that was never opened has no connection to belong to and is
                // ignored.
                if (it == open.end()) break;
                SocketStep step;
                // Milliseconds since the socket was opened, held at 0 because the times are
                // unsigned and a difference below zero would wrap to a huge wait. Opened at 1200,
                // a step at 1450 gets 250 and one at 1100 gets 0.
                step.offset =
                    std::chrono::milliseconds(e.t_ms > it->second.t_ms ? e.t_ms - it->second.t_ms : 0);
                if (e.kind == Kind::SocketState) {
                    step.kind = SocketStep::Kind::State;
                    step.state = e.state == session::Event::State::Connected  ? ConnectionState::Connected
                                 : e.state == session::Event::State::TimedOut ? ConnectionState::TimedOut
                                                                              : ConnectionState::Failed;
                } else if (e.kind == Kind::SocketData) {
                    step.kind = SocketStep::Kind::Data;
                    step.blob = e.blob.value_or("");
                } else {
                    step.kind = SocketStep::Kind::Close;
                }
                it->second.rec.steps.push_back(std::move(step));
                break;
            }
            // What the movie sent is not replayed, and play_socket likewise discards what it sends
            // now.
            case Kind::SocketSent: break;
        }
    }
    // Repeated requests are answered from the front of their list, so the fetches must be in time
    // order before they are filed. Equal times keep their order in the file.
    std::stable_sort(fetches.begin(), fetches.end(),
                     [](const Timed& a, const Timed& b) { return a.t_ms < b.t_ms; });
    for (Timed& f : fetches) {
        // The loose list takes a copy and must come first, because the next line moves the record
        // away. Each key is made by pushing a record, so no list is empty, which ReplayState::find
        // relies on.
        r.loose_fetches[loose_key(f.method, f.url)].push_back(f.rec);
        r.strict_fetches[strict_key(f.method, f.url)].push_back(std::move(f.rec));
    }
    // Sockets in the order they were first opened, then grouped and sorted by ordinal.
    std::vector<Open*> sockets;
    for (auto& [id, s] : open) sockets.push_back(&s);
    std::stable_sort(sockets.begin(), sockets.end(),
                     [](const Open* a, const Open* b) { return a->order < b->order; });
    std::map<std::string, std::vector<Open*>> grouped;
    for (Open* s : sockets) grouped[s->address].push_back(s);
    for (auto& [address, list] : grouped) {
        // A stable sort, so sockets with equal ordinals stay in the order they were opened, as set
        // by the sort above.
        std::stable_sort(list.begin(), list.end(),
                         [](const Open* a, const Open* b) { return a->ordinal < b->ordinal; });
        auto& out = r.sockets[address];
        for (Open* s : list) out.push_back(std::move(s->rec));
    }
    return r;
}

size_t Recording::fetch_count() const {
    size_t n = 0;
    // Each fetch is in exactly one strict list and once more in a loose one, so only the strict
    // lists are summed.
    for (const auto& [key, list] : strict_fetches) n += list.size();
    return n;
}

size_t Recording::socket_count() const {
    size_t n = 0;
    for (const auto& [key, list] : sockets) n += list.size();
    return n;
}

std::chrono::milliseconds ReplayClock::elapsed() const {
    auto now = std::chrono::steady_clock::now();
    // Never negative, even if the clock's start lies ahead of now.
    if (now <= start_) return std::chrono::milliseconds(0);
    return std::chrono::duration_cast<std::chrono::milliseconds>(now - start_);
}

Task<void> ReplayClock::sleep_until(std::chrono::milliseconds deadline, Executor* executor) const {
    std::chrono::milliseconds remaining = deadline - elapsed();
    // Returns without suspending when the deadline has passed. Without an executor there is
    // nothing to resume on, so the wait is skipped altogether.
    if (remaining <= std::chrono::milliseconds(0) || executor == nullptr) co_return;
    co_await TimerAwaiter(std::chrono::steady_clock::now() + remaining, executor);
}

// Hands out the records of a key in turn and repeats the last one when they run out. With two
// records, the first call gets the first and each later call the second. The list must not be
// empty.
const FetchRec& ReplayState::find(const std::vector<FetchRec>& list,
                                  std::map<std::string, uint64_t, std::less<>>& uses,
                                  const std::string& key) {
    uint64_t& n = uses[key];
    const FetchRec& rec = n < list.size() ? list[static_cast<size_t>(n)] : list.back();
    ++n;
    return rec;
}

// Logs each missing request once, so a movie that polls for something unrecorded doesn't flood the
// log.
void ReplayState::miss(const std::string& text) {
    for (const auto& seen : stats->reported) {
        if (seen == text) return;
    }
    session_replay_session_log()->warn("Replay: not in the recording: {}", text);
    stats->reported.push_back(text);
}

// Chooses the record during the call itself and leaves only the waiting to replay_fetch. Repeated
// requests therefore get their records in the order they were made, not the order in which they
// finish.
Task<FetchResult> ReplayNavigator::fetch(Request request) {
    auto [method, url] = request_texts(*inner_, request);
    std::optional<FetchRec> record;
    std::string strict = strict_key(method, url);
    if (auto it = state_->recording.strict_fetches.find(strict);
        it != state_->recording.strict_fetches.end()) {
        record = ReplayState::find(it->second, state_->strict_uses, strict);
    } else {
        // The loose key is tried only if the strict key was never recorded. It has its own use
        // counts, so records already given out by strict matches don't advance it.
        std::string loose = loose_key(method, url);
        if (auto lit = state_->recording.loose_fetches.find(loose);
            lit != state_->recording.loose_fetches.end()) {
            record = ReplayState::find(lit->second, state_->loose_uses, loose);
        } else {
            state_->miss(fmt::format("{} {}", method, url));
        }
    }
    return replay_fetch(state_, std::move(record), std::move(url), inner_->task_executor());
}

void ReplayNavigator::connect_socket(std::string host, uint16_t port, std::chrono::milliseconds /*timeout*/,
                                     SocketHandle handle, Receiver<std::vector<uint8_t>> outgoing,
                                     Sender<SocketAction> events) {
    std::string address = fmt::format("{}:{}", host, port);
    // Counts the connections to this address, so the n-th one plays the n-th recorded socket.
    // Beyond the last, the final recorded one is played again.
    uint64_t n = state_->socket_uses[address]++;
    auto it = state_->recording.sockets.find(address);
    if (it == state_->recording.sockets.end()) {
        state_->miss("socket " + address);
        // An address that was never recorded is answered as a failed connection at once, so the
        // movie isn't left waiting for a reply.
        events.send(SocketAction{SocketAction::Connect{handle, ConnectionState::Failed}});
        return;
    }
    const auto& list = it->second;
    // A copy, because the same recorded socket may be played again for a later connection.
    std::vector<SocketStep> steps = n < list.size() ? list[static_cast<size_t>(n)].steps : list.back().steps;
    inner_->spawn_future(play_socket(state_, std::move(steps), handle, std::move(outgoing), std::move(events),
                                     inner_->task_executor()));
}

// Takes the lookup function as a parameter so that a caller can supply its own variables. A null
// pointer means the real environment.
SessionSwitches SessionSwitches::from_environment(const char* (*getenv)(const char*)) {
    auto read = [getenv](const char* name) -> const char* {
        return getenv ? getenv(name) : std::getenv(name);
    };
    SessionSwitches s;
    // A variable that is set but empty counts as not set.
    if (const char* replay = read("VINDLE_REPLAY"); replay && *replay) s.replay = fs::path(replay);
    if (const char* record = read("VINDLE_RECORD"); record && *record) s.record = fs::path(record);
    const char* latency = read("VINDLE_REPLAY_LATENCY");
    // Only the exact text "0" turns the delays off. Unset, empty or any other text, "false"
    // included, keeps them on.
    s.replay_latency = !(latency && std::string_view(latency) == "0");
    return s;
}

// Takes over the backend and returns it, either wrapped or as it came. Replay is looked at first,
// so with both switches set nothing is recorded.
std::unique_ptr<NavigatorBackend> wrap_for_session(std::unique_ptr<NavigatorBackend> backend,
                                                   const SessionSwitches& switches) {
    if (switches.replay) {
        auto recording = Recording::parse(*switches.replay);
        if (!recording) {
            session_replay_session_log()->error("Couldn't load the recording {}: {}",
                                                switches.replay->string(), recording.error());
            // A recording that can't be loaded gives the plain backend back, and the record switch
            // isn't looked at either.
            return backend;
        }
        session_replay_session_log()->warn("Replaying {} ({} fetches, {} sockets); the network is not used",
                                           switches.replay->string(), recording->fetch_count(),
                                           recording->socket_count());
        auto state = std::make_shared<ReplayState>(std::move(*recording), switches.replay_latency);
        return std::make_unique<ReplayNavigator>(std::move(backend), std::move(state));
    }
    if (switches.record) {
        // Without a recorder the session goes on unrecorded with the plain backend.
        if (auto recorder = process_recorder(*switches.record)) {
            return std::make_unique<RecordingNavigator>(std::move(backend), std::move(recorder));
        }
    }
    return backend;
}

}  // namespace vindle::frontend_utils
