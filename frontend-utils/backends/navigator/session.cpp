#include "frontend-utils/backends/navigator/session.hpp"
#include "frontend-utils/backends/navigator/timer_thread.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <coroutine>
#include <cstring>
#include <functional>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include "base/log.hpp"
#include "frontend-utils/backends/navigator/fetch.hpp"
#include "frontend-utils/bundle/bundle.hpp"

namespace vindle::frontend_utils {

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using Kind = session::Event::Kind;

std::shared_ptr<spdlog::logger> session_log() { return logger("vindle_frontend_utils::navigator::session"); }

std::string errno_text(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

// Writes all of `bytes` to a file made with `mode` (private: 0600).
std::expected<void, std::string> write_private_file(const fs::path& file, std::string_view bytes) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(errno_text(errno));
    ::fchmod(fd, 0600);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return std::unexpected(errno_text(err));
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0 && errno != EINTR) return std::unexpected(errno_text(errno));
    return {};
}

// Makes the folder and its missing parents; the folder itself is private.
std::expected<void, std::string> make_private_dirs(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return std::unexpected(ec.message());
    if (::chmod(dir.c_str(), 0700) != 0) return std::unexpected(errno_text(errno));
    return {};
}

bool is_hex_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

// Reads of typed members; a fault throws nlohmann's own errors, which the
// line reader turns into the line's description.
struct Reader {
    const ordered_json& object;
    std::set<std::string, std::less<>> seen;

    const ordered_json* member(std::string_view name, bool required) {
        auto it = object.find(std::string(name));
        if (it == object.end()) {
            if (required) throw std::runtime_error(fmt::format("missing field `{}`", name));
            return nullptr;
        }
        return &*it;
    }
    template <class T>
    T unsigned_member(std::string_view name) {
        const ordered_json* v = member(name, true);
        if (!v->is_number_unsigned()) {
            throw std::runtime_error(fmt::format("invalid type for `{}`: expected an unsigned integer", name));
        }
        uint64_t n = v->get<uint64_t>();
        if (n > std::numeric_limits<T>::max()) {
            throw std::runtime_error(fmt::format("invalid value for `{}`: {} is out of range", name, n));
        }
        return static_cast<T>(n);
    }
    std::string string_member(std::string_view name) {
        const ordered_json* v = member(name, true);
        if (!v->is_string()) throw std::runtime_error(fmt::format("invalid type for `{}`: expected a string", name));
        return v->get<std::string>();
    }
    std::optional<std::string> optional_string(std::string_view name) {
        const ordered_json* v = member(name, false);
        if (!v || v->is_null()) return std::nullopt;
        if (!v->is_string()) throw std::runtime_error(fmt::format("invalid type for `{}`: expected a string", name));
        return v->get<std::string>();
    }
    bool bool_member(std::string_view name) {
        const ordered_json* v = member(name, true);
        if (!v->is_boolean()) throw std::runtime_error(fmt::format("invalid type for `{}`: expected a boolean", name));
        return v->get<bool>();
    }
};

// Objects whose member names repeat are refused while parsing.
struct DuplicateCheck {
    std::vector<std::set<std::string>> keys;
    bool operator()(int /*depth*/, nlohmann::json::parse_event_t event, ordered_json& parsed) {
        using E = nlohmann::json::parse_event_t;
        if (event == E::object_start) keys.emplace_back();
        if (event == E::object_end && !keys.empty()) keys.pop_back();
        if (event == E::key && !keys.empty()) {
            std::string key = parsed.get<std::string>();
            if (!keys.back().insert(key).second) throw std::runtime_error(fmt::format("duplicate field `{}`", key));
        }
        if (event == E::value && parsed.is_number_float()) {
            throw std::runtime_error("numbers must be whole, without fraction or exponent");
        }
        return true;
    }
};

}  // namespace

namespace session {

const std::string_view README_TEXT =
    "This is a recorded play session (Vindle VINDLE_RECORD).\n"
    "\n"
    "IT CONTAINS ACCOUNT DATA. The server's responses are stored whole (character data, login\n"
    "answers, session ids the server sent), and URLs are stored with their query strings. What the\n"
    "client sent (HTTP request bodies, socket messages, headers and cookies) is NOT stored, only when\n"
    "and how many bytes. Even so, keep this folder local: never upload it, attach it to a ticket or\n"
    "commit it.\n"
    "\n"
    "events.jsonl   one event per line (fetches, socket connections, server messages)\n"
    "blobs/         response bodies and server messages, named by their SHA-256\n"
    "\n"
    "Replay: VINDLE_REPLAY=<this folder> (desktop), or tallyrig --replay <this folder>.\n";

std::string_view kind_name(Event::Kind kind) {
    switch (kind) {
        case Kind::Fetch: return "fetch";
        case Kind::Socket: return "socket";
        case Kind::SocketState: return "socket_state";
        case Kind::SocketData: return "socket_data";
        case Kind::SocketClose: return "socket_close";
        case Kind::SocketSent: return "socket_sent";
    }
    return "";
}

std::string_view state_name(Event::State state) {
    switch (state) {
        case Event::State::Connected: return "connected";
        case Event::State::Failed: return "failed";
        case Event::State::TimedOut: return "timed_out";
    }
    return "";
}

std::string encode_event(const Event& e) {
    ordered_json j;
    auto opt = [](const std::optional<std::string>& s) { return s ? ordered_json(*s) : ordered_json(nullptr); };
    j["kind"] = kind_name(e.kind);
    switch (e.kind) {
        case Kind::Fetch:
            j["t_ms"] = e.t_ms;
            j["took_ms"] = e.took_ms;
            j["method"] = e.method;
            j["url"] = e.url;
            j["final_url"] = e.final_url;
            j["status"] = e.status;
            j["encoding"] = opt(e.encoding);
            j["redirected"] = e.redirected;
            j["error"] = opt(e.error);
            j["blob"] = opt(e.blob);
            j["len"] = e.len;
            j["sent_len"] = e.sent_len;
            break;
        case Kind::Socket:
            j["id"] = e.id;
            j["t_ms"] = e.t_ms;
            j["host"] = e.host;
            j["port"] = e.port;
            j["ordinal"] = e.ordinal;
            break;
        case Kind::SocketState:
            j["id"] = e.id;
            j["t_ms"] = e.t_ms;
            j["state"] = state_name(e.state);
            break;
        case Kind::SocketData:
            j["id"] = e.id;
            j["t_ms"] = e.t_ms;
            j["blob"] = opt(e.blob);
            j["len"] = e.len;
            break;
        case Kind::SocketClose:
            j["id"] = e.id;
            j["t_ms"] = e.t_ms;
            break;
        case Kind::SocketSent:
            j["id"] = e.id;
            j["t_ms"] = e.t_ms;
            j["len"] = e.len;
            break;
    }
    // Texts that are not UTF-8 (none should be) get U+FFFD rather than failing the line.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::expected<Event, std::string> parse_event_line(std::string_view line) {
    try {
        DuplicateCheck check;
        ordered_json j = ordered_json::parse(line.begin(), line.end(), std::ref(check), true, false);
        if (!j.is_object()) return std::unexpected(std::string("expected an object"));
        Reader r{j, {}};
        std::string kind = r.string_member("kind");
        Event e;
        if (kind == "fetch") {
            e.kind = Kind::Fetch;
            e.t_ms = r.unsigned_member<uint64_t>("t_ms");
            e.took_ms = r.unsigned_member<uint64_t>("took_ms");
            e.method = r.string_member("method");
            e.url = r.string_member("url");
            e.final_url = r.string_member("final_url");
            e.status = r.unsigned_member<uint16_t>("status");
            e.encoding = r.optional_string("encoding");
            e.redirected = r.bool_member("redirected");
            e.error = r.optional_string("error");
            e.blob = r.optional_string("blob");
            e.len = r.unsigned_member<uint64_t>("len");
            e.sent_len = r.unsigned_member<uint64_t>("sent_len");
        } else if (kind == "socket") {
            e.kind = Kind::Socket;
            e.id = r.unsigned_member<uint32_t>("id");
            e.t_ms = r.unsigned_member<uint64_t>("t_ms");
            e.host = r.string_member("host");
            e.port = r.unsigned_member<uint16_t>("port");
            e.ordinal = r.unsigned_member<uint32_t>("ordinal");
        } else if (kind == "socket_state") {
            e.kind = Kind::SocketState;
            e.id = r.unsigned_member<uint32_t>("id");
            e.t_ms = r.unsigned_member<uint64_t>("t_ms");
            std::string state = r.string_member("state");
            if (state == "connected") {
                e.state = Event::State::Connected;
            } else if (state == "failed") {
                e.state = Event::State::Failed;
            } else if (state == "timed_out") {
                e.state = Event::State::TimedOut;
            } else {
                // Replay takes every other state text as a failure.
                e.state = Event::State::Failed;
            }
        } else if (kind == "socket_data") {
            e.kind = Kind::SocketData;
            e.id = r.unsigned_member<uint32_t>("id");
            e.t_ms = r.unsigned_member<uint64_t>("t_ms");
            e.blob = r.string_member("blob");
            e.len = r.unsigned_member<uint64_t>("len");
        } else if (kind == "socket_close") {
            e.kind = Kind::SocketClose;
            e.id = r.unsigned_member<uint32_t>("id");
            e.t_ms = r.unsigned_member<uint64_t>("t_ms");
        } else if (kind == "socket_sent") {
            e.kind = Kind::SocketSent;
            e.id = r.unsigned_member<uint32_t>("id");
            e.t_ms = r.unsigned_member<uint64_t>("t_ms");
            e.len = r.unsigned_member<uint64_t>("len");
        } else {
            return std::unexpected(fmt::format(
                "unknown variant `{}`, expected one of `fetch`, `socket`, `socket_state`, `socket_data`, "
                "`socket_close`, `socket_sent`",
                kind));
        }
        return e;
    } catch (const std::exception& ex) {
        return std::unexpected(std::string(ex.what()));
    }
}

ParsedEvents parse_events(std::string_view text) {
    ParsedEvents out;
    size_t number = 0;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++number;
        auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
        while (!line.empty() && space(line.front())) line.remove_prefix(1);
        while (!line.empty() && space(line.back())) line.remove_suffix(1);
        if (line.empty()) continue;
        auto event = parse_event_line(line);
        if (!event) {
            std::string warning = fmt::format("events.jsonl line {}: {}", number, event.error());
            session_log()->warn("{}", warning);
            out.warnings.push_back(std::move(warning));
            continue;
        }
        out.events.push_back(std::move(*event));
    }
    return out;
}

std::string blob_name(std::span<const uint8_t> bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
    std::string out;
    out.reserve(64);
    static constexpr char HEX[] = "0123456789abcdef";
    for (unsigned int i = 0; i < size; ++i) {
        out += HEX[digest[i] >> 4];
        out += HEX[digest[i] & 15];
    }
    return out;
}

std::expected<std::vector<uint8_t>, std::string> read_blob(const fs::path& folder, std::string_view name) {
    if (!is_hex_name(name)) return std::unexpected(std::string("bad blob name"));
    auto bytes = read_whole_file(folder / "blobs" / std::string(name));
    if (!bytes) return std::unexpected(errno_text(bytes.error().value()));
    return std::move(*bytes);
}

uint64_t millis_between(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    if (to <= from) return 0;
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

}  // namespace session

// ---- the recorder ----

Recorder::Recorder(fs::path folder, int events_fd)
    : folder_(std::move(folder)), start_(std::chrono::steady_clock::now()), events_fd_(events_fd) {}

Recorder::~Recorder() {
    if (events_fd_ >= 0) ::close(events_fd_);
}

std::shared_ptr<Recorder> Recorder::make(const fs::path& folder) {
    auto fail = [&](const std::string& error) -> std::shared_ptr<Recorder> {
        session_log()->error("Couldn't start recording to {}: {}", folder.string(), error);
        return nullptr;
    };
    if (auto made = make_private_dirs(folder / "blobs"); !made) return fail(made.error());
    if (::chmod(folder.c_str(), 0700) != 0) return fail(errno_text(errno));
    if (auto written = write_private_file(folder / "README.txt", session::README_TEXT); !written) {
        return fail(written.error());
    }
    int fd = ::open((folder / "events.jsonl").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return fail(errno_text(errno));
    ::fchmod(fd, 0600);
    std::shared_ptr<Recorder> recorder(new Recorder(folder, fd));
    session_log()->warn("Recording this session to {}: it will hold account data, keep it local", folder.string());
    return recorder;
}

uint64_t Recorder::now_ms() const { return session::millis_between(start_, std::chrono::steady_clock::now()); }

void Recorder::log(const session::Event& event) {
    std::string line = session::encode_event(event);
    line += '\n';
    std::lock_guard lock(events_mutex_);
    ssize_t n;
    do {
        n = ::write(events_fd_, line.data(), line.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        session_log()->warn("Couldn't record an event: {}", errno_text(errno));
    } else if (static_cast<size_t>(n) != line.size()) {
        session_log()->warn("Couldn't record an event: {}", "short write");
    }
}

std::string Recorder::store(std::span<const uint8_t> bytes) {
    std::string name = session::blob_name(bytes);
    {
        std::lock_guard lock(stored_mutex_);
        if (!stored_.insert(name).second) return name;
    }
    auto written = write_private_file(folder_ / "blobs" / name,
                                      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!written) session_log()->warn("Couldn't record a body: {}", written.error());
    return name;
}

uint32_t Recorder::take_ordinal(std::string_view host, uint16_t port) {
    std::string key = fmt::format("{}:{}", host, port);
    std::lock_guard lock(ordinals_mutex_);
    return ordinals_[key]++;
}

fs::path session_folder_in(const fs::path& record_root) {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return record_root / fmt::format("{}-{}", seconds < 0 ? 0 : seconds, ::getpid());
}

std::shared_ptr<Recorder> process_recorder(const fs::path& record_root) {
    static std::shared_ptr<Recorder> recorder = Recorder::make(session_folder_in(record_root));
    return recorder;
}

// ---- the recording navigator ----

namespace {

struct Pending {
    std::string method;
    std::string url;
    std::string final_url;
    std::vector<uint8_t> body;
    std::optional<std::string> encoding;
    std::chrono::steady_clock::time_point start;
    std::shared_ptr<Recorder> recorder;
    uint64_t t_ms = 0;
    uint64_t sent_len = 0;
    uint16_t status = 0;
    bool redirected = false;
    bool finished = false;

    void finish() {
        if (finished) return;
        finished = true;
        session::Event e;
        e.kind = Kind::Fetch;
        e.blob = recorder->store(body);
        e.took_ms = session::millis_between(start, std::chrono::steady_clock::now());
        e.t_ms = t_ms;
        e.method = std::move(method);
        e.url = std::move(url);
        e.final_url = std::move(final_url);
        e.status = status;
        e.encoding = std::move(encoding);
        e.redirected = redirected;
        e.len = body.size();
        e.sent_len = sent_len;
        body = {};
        recorder->log(e);
    }
};

class RecordingResponse final : public SuccessResponse {
  public:
    RecordingResponse(std::unique_ptr<SuccessResponse> inner, std::shared_ptr<Pending> pending)
        : inner_(std::move(inner)), pending_(std::move(pending)) {}

    std::string url() const override { return inner_->url(); }
    void set_url(std::string url) override { inner_->set_url(std::move(url)); }
    std::optional<std::string> text_encoding() const override { return inner_->text_encoding(); }
    uint16_t status() const override { return inner_->status(); }
    bool redirected() const override { return inner_->redirected(); }
    Task<std::expected<std::optional<std::vector<uint8_t>>, loader::Error>> next_chunk() override {
        return record_chunk(inner_->next_chunk(), pending_);
    }
    std::expected<std::optional<uint64_t>, loader::Error> expected_length() const override {
        return inner_->expected_length();
    }

  protected:
    Task<std::expected<std::vector<uint8_t>, loader::Error>> take_body(std::unique_ptr<SuccessResponse> self) override {
        // `self` is this object: keep the wrapped response and the pending
        // record, and let the wrapper go.
        std::unique_ptr<SuccessResponse> inner = std::move(inner_);
        std::shared_ptr<Pending> pending = std::move(pending_);
        self.reset();
        return record_body(std::move(inner), std::move(pending));
    }

  private:
    static Task<std::expected<std::optional<std::vector<uint8_t>>, loader::Error>> record_chunk(
        Task<std::expected<std::optional<std::vector<uint8_t>>, loader::Error>> inner, std::shared_ptr<Pending> pending) {
        auto chunk = co_await std::move(inner);
        if (chunk) {
            if (*chunk) {
                pending->body.insert(pending->body.end(), (*chunk)->begin(), (*chunk)->end());
            } else {
                pending->finish();
            }
        }
        co_return chunk;
    }
    static Task<std::expected<std::vector<uint8_t>, loader::Error>> record_body(std::unique_ptr<SuccessResponse> inner,
                                                                               std::shared_ptr<Pending> pending) {
        auto body = co_await SuccessResponse::body(std::move(inner));
        if (body) {
            pending->body = *body;
            pending->finish();
        }
        co_return body;
    }

    std::unique_ptr<SuccessResponse> inner_;
    std::shared_ptr<Pending> pending_;
};

Task<FetchResult> record_fetch(Task<FetchResult> inner, std::shared_ptr<Pending> pending) {
    FetchResult result = co_await std::move(inner);
    if (result) {
        SuccessResponse& response = **result;
        pending->final_url = response.url();
        pending->status = response.status();
        pending->encoding = response.text_encoding();
        pending->redirected = response.redirected();
        co_return std::make_unique<RecordingResponse>(std::move(*result), std::move(pending));
    }
    const ErrorResponse& failure = result.error();
    session::Event e;
    e.kind = Kind::Fetch;
    e.t_ms = pending->t_ms;
    e.took_ms = session::millis_between(pending->start, std::chrono::steady_clock::now());
    e.method = pending->method;
    e.url = pending->url;
    e.final_url = failure.url;
    if (const auto* not_ok = failure.error.get<loader::Error::HttpNotOk>()) {
        e.status = not_ok->status;
        e.redirected = not_ok->redirected;
    }
    e.error = failure.error.to_string();
    e.sent_len = pending->sent_len;
    pending->finished = true;
    pending->recorder->log(e);
    co_return result;
}

// Moves what arrives on one channel to another on the executor's thread,
// noting each value first. It keeps itself alive through the channel's wake-up
// call until either side is gone, then lets go of both ends.
template <class T>
struct Forwarder : std::enable_shared_from_this<Forwarder<T>> {
    Forwarder(Receiver<T> f, Sender<T> t, Executor* e, std::function<void(const T&)> n)
        : from(std::move(f)), to(std::move(t)), executor(e), note(std::move(n)) {}
    Receiver<T> from;
    std::optional<Sender<T>> to;
    Executor* executor;
    std::function<void(const T&)> note;

    void start() {
        auto self = this->shared_from_this();
        from.set_wake([self] { self->schedule(); });
        schedule();
    }
    // Runs under the channel's lock: only posts.
    void schedule() {
        executor->post([self = this->shared_from_this()] { self->drain(); });
    }
    void drain() {
        if (!to) return;
        while (auto value = from.try_recv()) {
            note(*value);
            if (!to->send(std::move(*value))) {
                stop();
                return;
            }
        }
        if (from.is_disconnected()) stop();
    }
    void stop() {
        from.set_wake({});
        to.reset();
    }
};

}  // namespace

Task<FetchResult> RecordingNavigator::fetch(Request request) {
    auto pending = std::make_shared<Pending>();
    pending->method = request.method == NavigationMethod::Post ? "POST" : "GET";
    if (auto resolved = inner_->resolve_url(request.url)) {
        pending->url = inner_->pre_process_url(std::move(*resolved)).as_str();
    } else {
        pending->url = request.url;
    }
    pending->sent_len = request.body ? request.body->first.size() : 0;
    pending->recorder = recorder_;
    pending->t_ms = recorder_->now_ms();
    pending->start = std::chrono::steady_clock::now();
    return record_fetch(inner_->fetch(std::move(request)), std::move(pending));
}

void RecordingNavigator::connect_socket(std::string host, uint16_t port, std::chrono::milliseconds timeout,
                                        SocketHandle handle, Receiver<std::vector<uint8_t>> outgoing,
                                        Sender<SocketAction> events) {
    session::Event e;
    e.kind = Kind::Socket;
    e.id = recorder_->next_socket_id();
    e.ordinal = recorder_->take_ordinal(host, port);
    e.t_ms = recorder_->now_ms();
    e.host = host;
    e.port = port;
    recorder_->log(e);
    Executor* executor = inner_->task_executor();
    if (executor == nullptr) {
        inner_->connect_socket(std::move(host), port, timeout, handle, std::move(outgoing), std::move(events));
        return;
    }
    uint32_t id = e.id;
    auto [actions_tx, actions_rx] = channel<SocketAction>();
    auto [messages_tx, messages_rx] = channel<std::vector<uint8_t>>();
    inner_->connect_socket(std::move(host), port, timeout, handle, std::move(messages_rx), std::move(actions_tx));
    std::shared_ptr<Recorder> recorder = recorder_;
    auto incoming = std::make_shared<Forwarder<SocketAction>>(
        std::move(actions_rx), std::move(events), executor, [recorder, id](const SocketAction& action) {
            session::Event step;
            step.id = id;
            step.t_ms = recorder->now_ms();
            if (const auto* connect = std::get_if<SocketAction::Connect>(&action.value)) {
                step.kind = Kind::SocketState;
                step.state = connect->state == ConnectionState::Connected  ? session::Event::State::Connected
                             : connect->state == ConnectionState::TimedOut ? session::Event::State::TimedOut
                                                                           : session::Event::State::Failed;
            } else if (const auto* data = std::get_if<SocketAction::Data>(&action.value)) {
                step.kind = Kind::SocketData;
                step.blob = recorder->store(data->bytes);
                step.len = data->bytes.size();
            } else {
                step.kind = Kind::SocketClose;
            }
            recorder->log(step);
        });
    auto outgoing_forwarder = std::make_shared<Forwarder<std::vector<uint8_t>>>(
        std::move(outgoing), std::move(messages_tx), executor, [recorder, id](const std::vector<uint8_t>& message) {
            session::Event sent;
            sent.kind = Kind::SocketSent;
            sent.id = id;
            sent.t_ms = recorder->now_ms();
            sent.len = message.size();
            recorder->log(sent);
        });
    incoming->start();
    outgoing_forwarder->start();
}

}  // namespace vindle::frontend_utils

// ---- replay ----

namespace vindle::frontend_utils {

namespace {

namespace fs = std::filesystem;
using Kind = session::Event::Kind;

// One timer thread for the replay waits of the process.
TimerThread& replay_timers() {
    static TimerThread* thread = new TimerThread("vindle-replay");  // lives as long as the process
    return *thread;
}

// Suspends until the timer fires, then resumes on the executor; a wait whose
// coroutine was dropped meanwhile resumes nothing.
struct TimerAwaiter {
    std::chrono::steady_clock::time_point when;
    Executor* executor;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    TimerAwaiter(std::chrono::steady_clock::time_point w, Executor* e) : when(w), executor(e) {}
    TimerAwaiter(const TimerAwaiter&) = delete;
    ~TimerAwaiter() { *alive = false; }
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        Executor* ex = executor;
        std::shared_ptr<bool> flag = alive;
        replay_timers().at(when, [ex, flag, handle] {
            ex->post([flag, handle] {
                if (*flag) handle.resume();
            });
        });
    }
    void await_resume() const noexcept {}
};

bool starts_with_file_scheme(std::string_view url) { return url.starts_with("file://"); }

// The method and URL texts of a request, made as the recorder makes them.
std::pair<std::string, std::string> request_texts(const NavigatorBackend& inner, const Request& request) {
    std::string method = request.method == NavigationMethod::Post ? "POST" : "GET";
    std::string url;
    if (auto resolved = inner.resolve_url(request.url)) {
        url = inner.pre_process_url(std::move(*resolved)).as_str();
    } else {
        url = request.url;
    }
    return {std::move(method), std::move(url)};
}

class ReplayResponse final : public SuccessResponse {
  public:
    ReplayResponse(std::string url, std::vector<uint8_t> body, std::optional<std::string> encoding, uint16_t status,
                   bool redirected)
        : url_(std::move(url)), body_(std::move(body)), encoding_(std::move(encoding)), status_(status),
          redirected_(redirected) {}

    std::string url() const override { return url_; }
    void set_url(std::string url) override { url_ = std::move(url); }
    std::optional<std::string> text_encoding() const override { return encoding_; }
    uint16_t status() const override { return status_; }
    bool redirected() const override { return redirected_; }
    Task<std::expected<std::optional<std::vector<uint8_t>>, loader::Error>> next_chunk() override {
        using Result = std::expected<std::optional<std::vector<uint8_t>>, loader::Error>;
        if (position_ >= body_.size()) return async_return<Result>(Result(std::nullopt));
        size_t n = std::min<size_t>(body_.size() - position_, 65536);
        std::vector<uint8_t> chunk(body_.begin() + static_cast<ptrdiff_t>(position_),
                                   body_.begin() + static_cast<ptrdiff_t>(position_ + n));
        position_ += n;
        return async_return<Result>(Result(std::move(chunk)));
    }
    std::expected<std::optional<uint64_t>, loader::Error> expected_length() const override {
        return std::optional<uint64_t>(body_.size());
    }

  protected:
    Task<std::expected<std::vector<uint8_t>, loader::Error>> take_body(std::unique_ptr<SuccessResponse> self) override {
        std::vector<uint8_t> rest(body_.begin() + static_cast<ptrdiff_t>(std::min(position_, body_.size())), body_.end());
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

Task<FetchResult> replay_fetch(std::shared_ptr<ReplayState> state, std::optional<FetchRec> record, std::string url,
                               Executor* executor) {
    if (!record) {
        co_return std::unexpected(ErrorResponse{url, loader::Error::fetch_error(fmt::format("not in the recording: {}", url))});
    }
    if (state->latency) {
        co_await state->clock.sleep_until(state->clock.elapsed() + record->took, executor);
    }
    if (record->error) {
        if (record->status != 0) {
            co_return std::unexpected(ErrorResponse{
                record->final_url,
                loader::Error(loader::Error::HttpNotOk{*record->error, record->status, record->redirected, 0})});
        }
        co_return std::unexpected(ErrorResponse{record->final_url, loader::Error::fetch_error(*record->error)});
    }
    std::vector<uint8_t> body;
    if (record->blob) {
        auto bytes = state->recording.blob(*record->blob);
        if (!bytes) {
            co_return std::unexpected(ErrorResponse{
                record->final_url, loader::Error::fetch_error(fmt::format("recorded body unreadable: {}", bytes.error()))});
        }
        body = std::move(*bytes);
    }
    std::optional<std::string> encoding;
    if (record->encoding) encoding = fetch::encoding_for_label(*record->encoding);
    co_return std::make_unique<ReplayResponse>(record->final_url, std::move(body), std::move(encoding), record->status,
                                               record->redirected);
}

LoadTask play_socket(std::shared_ptr<ReplayState> state, std::vector<SocketStep> steps, SocketHandle handle,
                     Receiver<std::vector<uint8_t>> outgoing, Sender<SocketAction> events, Executor* executor) {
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
                    session_log()->warn("Replay: recorded message unreadable: {}", bytes.error());
                    continue;
                }
                action.value = SocketAction::Data{handle, std::move(*bytes)};
                break;
            }
        }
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

std::expected<Recording, std::string> Recording::parse(const fs::path& folder) {
    auto bytes = read_whole_file(folder / "events.jsonl");
    if (!bytes) return std::unexpected(errno_text(bytes.error().value()));
    auto parsed = session::parse_events(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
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
                open.insert_or_assign(e.id, Open{e.t_ms, fmt::format("{}:{}", e.host, e.port), e.ordinal, {}, order++});
                break;
            case Kind::SocketState:
            case Kind::SocketData:
            case Kind::SocketClose: {
                auto it = open.find(e.id);
                if (it == open.end()) break;
                SocketStep step;
                step.offset = std::chrono::milliseconds(e.t_ms > it->second.t_ms ? e.t_ms - it->second.t_ms : 0);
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
            case Kind::SocketSent: break;
        }
    }
    std::stable_sort(fetches.begin(), fetches.end(), [](const Timed& a, const Timed& b) { return a.t_ms < b.t_ms; });
    for (Timed& f : fetches) {
        r.loose_fetches[loose_key(f.method, f.url)].push_back(f.rec);
        r.strict_fetches[strict_key(f.method, f.url)].push_back(std::move(f.rec));
    }
    // Sockets in the order they were first opened, then grouped and sorted by ordinal.
    std::vector<Open*> sockets;
    for (auto& [id, s] : open) sockets.push_back(&s);
    std::stable_sort(sockets.begin(), sockets.end(), [](const Open* a, const Open* b) { return a->order < b->order; });
    std::map<std::string, std::vector<Open*>> grouped;
    for (Open* s : sockets) grouped[s->address].push_back(s);
    for (auto& [address, list] : grouped) {
        std::stable_sort(list.begin(), list.end(), [](const Open* a, const Open* b) { return a->ordinal < b->ordinal; });
        auto& out = r.sockets[address];
        for (Open* s : list) out.push_back(std::move(s->rec));
    }
    return r;
}

size_t Recording::fetch_count() const {
    size_t n = 0;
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
    if (now <= start_) return std::chrono::milliseconds(0);
    return std::chrono::duration_cast<std::chrono::milliseconds>(now - start_);
}

Task<void> ReplayClock::sleep_until(std::chrono::milliseconds deadline, Executor* executor) const {
    std::chrono::milliseconds remaining = deadline - elapsed();
    if (remaining <= std::chrono::milliseconds(0) || executor == nullptr) co_return;
    co_await TimerAwaiter(std::chrono::steady_clock::now() + remaining, executor);
}

const FetchRec& ReplayState::find(const std::vector<FetchRec>& list, std::map<std::string, uint64_t, std::less<>>& uses,
                                  const std::string& key) {
    uint64_t& n = uses[key];
    const FetchRec& rec = n < list.size() ? list[static_cast<size_t>(n)] : list.back();
    ++n;
    return rec;
}

void ReplayState::miss(const std::string& text) {
    for (const auto& seen : stats->reported) {
        if (seen == text) return;
    }
    session_log()->warn("Replay: not in the recording: {}", text);
    stats->reported.push_back(text);
}

Task<FetchResult> ReplayNavigator::fetch(Request request) {
    auto [method, url] = request_texts(*inner_, request);
    std::optional<FetchRec> record;
    std::string strict = strict_key(method, url);
    if (auto it = state_->recording.strict_fetches.find(strict); it != state_->recording.strict_fetches.end()) {
        record = ReplayState::find(it->second, state_->strict_uses, strict);
    } else {
        std::string loose = loose_key(method, url);
        if (auto lit = state_->recording.loose_fetches.find(loose); lit != state_->recording.loose_fetches.end()) {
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
    uint64_t n = state_->socket_uses[address]++;
    auto it = state_->recording.sockets.find(address);
    if (it == state_->recording.sockets.end()) {
        state_->miss("socket " + address);
        events.send(SocketAction{SocketAction::Connect{handle, ConnectionState::Failed}});
        return;
    }
    const auto& list = it->second;
    std::vector<SocketStep> steps = n < list.size() ? list[static_cast<size_t>(n)].steps : list.back().steps;
    inner_->spawn_future(play_socket(state_, std::move(steps), handle, std::move(outgoing), std::move(events),
                                     inner_->task_executor()));
}

SessionSwitches SessionSwitches::from_environment(const char* (*getenv)(const char*)) {
    auto read = [getenv](const char* name) -> const char* {
        return getenv ? getenv(name) : std::getenv(name);
    };
    SessionSwitches s;
    if (const char* replay = read("VINDLE_REPLAY"); replay && *replay) s.replay = fs::path(replay);
    if (const char* record = read("VINDLE_RECORD"); record && *record) s.record = fs::path(record);
    const char* latency = read("VINDLE_REPLAY_LATENCY");
    s.replay_latency = !(latency && std::string_view(latency) == "0");
    return s;
}

std::unique_ptr<NavigatorBackend> wrap_for_session(std::unique_ptr<NavigatorBackend> backend,
                                                   const SessionSwitches& switches) {
    if (switches.replay) {
        auto recording = Recording::parse(*switches.replay);
        if (!recording) {
            session_log()->error("Couldn't load the recording {}: {}", switches.replay->string(), recording.error());
            return backend;
        }
        session_log()->warn("Replaying {} ({} fetches, {} sockets); the network is not used", switches.replay->string(),
                            recording->fetch_count(), recording->socket_count());
        auto state = std::make_shared<ReplayState>(std::move(*recording), switches.replay_latency);
        return std::make_unique<ReplayNavigator>(std::move(backend), std::move(state));
    }
    if (switches.record) {
        if (auto recorder = process_recorder(*switches.record)) {
            return std::make_unique<RecordingNavigator>(std::move(backend), std::move(recorder));
        }
    }
    return backend;
}

}  // namespace vindle::frontend_utils
