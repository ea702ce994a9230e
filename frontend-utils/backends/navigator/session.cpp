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
#include <openssl/evp.h>
#include <nlohmann/json.hpp>

#include "base/log.hpp"
#include "frontend-utils/backends/navigator/fetch.hpp"
#include "frontend-utils/bundle/bundle.hpp"

namespace vindle::frontend_utils {

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using Kind = session::Event::Kind;

std::shared_ptr<spdlog::logger> session_log() { return logger("vindle_frontend_utils::navigator::session"); }

std::string session_errno_text(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

// Writes all of `bytes` to a file made with `mode` (private: 0600).
std::expected<void, std::string> write_private_file(const fs::path& file, std::string_view bytes) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(session_errno_text(errno));
    ::fchmod(fd, 0600);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return std::unexpected(session_errno_text(err));
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0 && errno != EINTR) return std::unexpected(session_errno_text(errno));
    return {};
}

// Makes the folder and its missing parents; the folder itself is private.
std::expected<void, std::string> make_private_dirs(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return std::unexpected(ec.message());
    if (::chmod(dir.c_str(), 0700) != 0) return std::unexpected(session_errno_text(errno));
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
            throw std::runtime_error(
                fmt::format("invalid type for `{}`: expected an unsigned integer", name));
        }
        uint64_t n = v->get<uint64_t>();
        if (n > std::numeric_limits<T>::max()) {
            throw std::runtime_error(fmt::format("invalid value for `{}`: {} is out of range", name, n));
        }
        return static_cast<T>(n);
    }
    std::string string_member(std::string_view name) {
        const ordered_json* v = member(name, true);
        if (!v->is_string())
            throw std::runtime_error(fmt::format("invalid type for `{}`: expected a string", name));
        return v->get<std::string>();
    }
    std::optional<std::string> optional_string(std::string_view name) {
        const ordered_json* v = member(name, false);
        if (!v || v->is_null()) return std::nullopt;
        if (!v->is_string())
            throw std::runtime_error(fmt::format("invalid type for `{}`: expected a string", name));
        return v->get<std::string>();
    }
    bool bool_member(std::string_view name) {
        const ordered_json* v = member(name, true);
        if (!v->is_boolean())
            throw std::runtime_error(fmt::format("invalid type for `{}`: expected a boolean", name));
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
            if (!keys.back().insert(key).second)
                throw std::runtime_error(fmt::format("duplicate field `{}`", key));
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
    auto opt = [](const std::optional<std::string>& s) {
        return s ? ordered_json(*s) : ordered_json(nullptr);
    };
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
        auto space = [](char c) {
            return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
        };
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
    if (!bytes) return std::unexpected(session_errno_text(bytes.error().value()));
    return std::move(*bytes);
}

uint64_t millis_between(std::chrono::steady_clock::time_point from,
                        std::chrono::steady_clock::time_point to) {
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
    if (::chmod(folder.c_str(), 0700) != 0) return fail(session_errno_text(errno));
    if (auto written = write_private_file(folder / "README.txt", session::README_TEXT); !written) {
        return fail(written.error());
    }
    int fd =
        ::open((folder / "events.jsonl").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return fail(session_errno_text(errno));
    ::fchmod(fd, 0600);
    std::shared_ptr<Recorder> recorder(new Recorder(folder, fd));
    session_log()->warn("Recording this session to {}: it will hold account data, keep it local",
                        folder.string());
    return recorder;
}

uint64_t Recorder::now_ms() const {
    return session::millis_between(start_, std::chrono::steady_clock::now());
}

void Recorder::log(const session::Event& event) {
    std::string line = session::encode_event(event);
    line += '\n';
    std::lock_guard lock(events_mutex_);
    ssize_t n;
    do {
        n = ::write(events_fd_, line.data(), line.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        session_log()->warn("Couldn't record an event: {}", session_errno_text(errno));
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
    auto written =
        write_private_file(folder_ / "blobs" / name,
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

}  // namespace vindle::frontend_utils
