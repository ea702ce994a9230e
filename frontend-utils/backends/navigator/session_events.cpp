// The lines of "events.jsonl": an event written as one compact JSON object and
// read back with every field checked.
#include "frontend-utils/backends/navigator/session.hpp"

#include <limits>
#include <set>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/log.hpp"

namespace vindle::frontend_utils {

namespace {

using nlohmann::ordered_json;
using Kind = session::Event::Kind;

std::shared_ptr<spdlog::logger> session_events_log() {
    return logger("vindle_frontend_utils::navigator::session");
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
            session_events_log()->warn("{}", warning);
            out.warnings.push_back(std::move(warning));
            continue;
        }
        out.events.push_back(std::move(*event));
    }
    return out;
}

}  // namespace session

}  // namespace vindle::frontend_utils
