/*
 * Delivers LocalConnection messages by name, within one player and, when a bus is joined, between
 * the players that share it. Names are first brought to a common form, then held in the player's
 * own listener map and claimed in the bus's name map, which connect and close keep in step.
 * Sending only queues a message. The frame step later runs the listeners and tells each sender
 * "status" or "error".
 */
#include "core/local_connection/local_connection.hpp"

#include "base/log.hpp"
#include "core/context.hpp"
#include "url/url.hpp"

namespace vindle {

// Copies unit by unit without decoding, so unpaired surrogates survive the trip there and back.
ConnectionName connection_name_of(wstr::WStr units) {
    ConnectionName out;
    out.reserve(units.len());
    for (size_t i = 0; i < units.len(); ++i) out.push_back(static_cast<char16_t>(units[i]));
    return out;
}

wstr::WString wstring_of(const ConnectionName& name) {
    wstr::WString w;
    for (char16_t c : name) w.push(static_cast<uint16_t>(c));
    return w;
}

namespace {

std::shared_ptr<spdlog::logger> log() {
    static auto l = logger("vindle_core::local_connection");
    return l;
}

char16_t ascii_lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// Folds A to Z only; accented letters keep their case and so remain distinct in names.
ConnectionName lowered(ConnectionName s) {
    for (char16_t& c : s) c = ascii_lower(c);
    return s;
}

ConnectionName widened(std::string_view ascii_or_utf8) {
    // Domains are ASCII (the URL parser gives host names in ASCII form).
    ConnectionName out;
    for (unsigned char c : ascii_or_utf8) out.push_back(static_cast<char16_t>(c));
    return out;
}

}  // namespace

// FNV-1a over the bytes of each unit, low byte first. A zero high byte is skipped, so U+0141
// hashes like "A" followed by U+0001. Such collisions are harmless, as equal names still hash
// alike.
size_t ConnectionNameHash::operator()(const ConnectionName& s) const {
    uint64_t h = 0xcbf29ce484222325ull;
    for (char16_t c : s) {
        h = (h ^ static_cast<uint8_t>(c & 0xFF)) * 0x100000001b3ull;
        if (c > 0xFF) h = (h ^ static_cast<uint8_t>(c >> 8)) * 0x100000001b3ull;
    }
    return static_cast<size_t>(h);
}

// Does nothing without hooks or an object. The object is fetched from its root at the time of the
// call.
void LocalConnectionKind::run_method(UpdateContext& context, const ConnectionName& method,
                                     const std::vector<lso::ValueRef>& args) const {
    if (hooks != nullptr && object) hooks->run_method(context, object.fetch(context.gc()), method, args);
}

void LocalConnectionKind::send_status(UpdateContext& context, std::string_view level) const {
    if (hooks != nullptr && object) hooks->send_status(context, object.fetch(context.gc()), level);
}

BusMember BusMember::join(std::shared_ptr<BusState> bus) {
    BusMember m;
    // The counter only goes up here, so a member that left does not pass its id, or messages meant
    // for it, to a later one.
    m.id = ++bus->next_id;
    bus->inboxes[m.id] = {};
    m.bus = std::move(bus);
    return m;
}

// Overwrites any earlier owner of the name, so connect checks for one first.
void BusMember::listen(ConnectionName name, uint64_t member) const {
    bus->names.insert_or_assign(std::move(name), member);
}

// Frees each name this member owns and drops the messages still in its inbox.
void BusMember::leave() const {
    std::erase_if(bus->names, [&](const auto& e) { return e.second == id; });
    bus->inboxes.erase(id);
}

LocalConnections::~LocalConnections() {
    // Without this the names would stay claimed and other players could not connect under them.
    if (bus_) bus_->leave();
}

std::string LocalConnections::get_domain(std::string_view movie_url) {
    auto parsed = url::Url::parse(movie_url);
    if (!parsed) {
        log()->error("LocalConnection: Unable to parse movie URL: {}", movie_url);
        return "unknown";
    }
    if (parsed->scheme() == "file") return "localhost";
    if (const auto& host = parsed->host()) {
        if (const auto* d = std::get_if<url::Host::Domain>(&host->value)) return d->name;
    }
    // Also the answer for hosts that are IP addresses and for URLs with no host.
    return "localhost";
}

std::string LocalConnections::domain_tail(std::string_view domain) {
    const size_t dot = domain.rfind('.');
    return std::string(dot == std::string_view::npos ? domain : domain.substr(dot + 1));
}

ConnectionName LocalConnections::listen_name(std::string_view domain, const ConnectionName& name) {
    if (!name.empty() && name[0] == u'_') return lowered(name);
    return lowered(widened(domain_tail(domain)) + u":" + name);
}

// Differs from listen_name in leaving a name with a colon unprefixed, so "com:Foo" reaches the
// listener "com:foo" from any domain.
ConnectionName LocalConnections::send_name(std::string_view domain, const ConnectionName& name) {
    ConnectionName low = lowered(name);
    if (low.find(u':') != ConnectionName::npos || (!low.empty() && low[0] == u'_')) return low;
    return widened(domain_tail(domain)) + u":" + low;
}

// Expects a name already in listen_name's form. Refuses one that is in use here or owned by
// another bus member, and changes nothing in that case.
bool LocalConnections::connect(ConnectionName name, LocalConnectionKind listener) {
    if (listeners_.contains(name)) return false;
    if (bus_) {
        auto it = bus_->bus->names.find(name);
        if (it != bus_->bus->names.end() && it->second != bus_->id) return false;
        bus_->listen(name, bus_->id);
    }
    listeners_.emplace(std::move(name), std::move(listener));
    return true;
}

// The pointer is good only until the entry is erased, so callers copy the listener before running
// scripts.
const LocalConnectionKind* LocalConnections::find_listener(const ConnectionName& name) const {
    auto it = listeners_.find(name);
    return it == listeners_.end() ? nullptr : &it->second;
}

void LocalConnections::close(const ConnectionName& name) {
    listeners_.erase(name);
    if (bus_) {
        auto it = bus_->bus->names.find(name);
        // The owner is checked so that closing a name held by another player does not take it
        // away.
        if (it != bus_->bus->names.end() && it->second == bus_->id) bus_->bus->names.erase(it);
    }
}

void LocalConnections::send(std::string_view domain, LocalConnectionKind source,
                            const ConnectionName& connection, ConnectionName method,
                            std::vector<lso::ValueRef> args) {
    ConnectionName name = send_name(domain, connection);
    // Reachability is settled at the time of sending. An unreachable message is queued without
    // name or arguments, so its sender hears "error" in the frame step and not during the call.
    bool reachable = listeners_.contains(name);
    if (!reachable && bus_) {
        auto it = bus_->bus->names.find(name);
        reachable = it != bus_->bus->names.end() && it->second != bus_->id;
    }
    QueuedMessage m;
    m.source = std::move(source);
    m.method = std::move(method);
    if (reachable) {
        m.name = std::move(name);
        m.args = std::move(args);
    }
    queue_.push_back(std::move(m));
}

void LocalConnections::run_frame_step(UpdateContext& context) {
    // 1. What other players posted to this one. Scripts run only after the inbox
    //    is taken out, so they may send and close freely.
    if (bus_) {
        std::vector<BusMessage> inbox;
        if (auto it = bus_->bus->inboxes.find(bus_->id); it != bus_->bus->inboxes.end())
            inbox.swap(it->second);
        for (BusMessage& m : inbox) {
            const LocalConnectionKind* listener = find_listener(m.name);
            if (listener == nullptr) continue;  // its sender was told "status" already
            // The method may close this very connection, which would destroy the entry while it
            // runs.
            LocalConnectionKind copy = *listener;
            copy.run_method(context, m.method, m.args);
        }
    }
    // 2. This player's own queue; what is sent meanwhile waits for the next frame.
    std::vector<QueuedMessage> queue;
    queue.swap(queue_);
    for (QueuedMessage& m : queue) {
        if (!m.name) {
            m.source.send_status(context, "error");
            continue;
        }
        // Looked up again because the listener may have closed since the send; the bus is tried
        // next, and then the sender gets "error".
        if (const LocalConnectionKind* listener = find_listener(*m.name)) {
            LocalConnectionKind copy = *listener;
            m.source.send_status(context, "status");
            copy.run_method(context, m.method, m.args);
            continue;
        }
        if (bus_) {
            auto it = bus_->bus->names.find(*m.name);
            if (it != bus_->bus->names.end() && it->second != bus_->id) {
                // The other player runs this in its own frame step. The sender's "status"
                // therefore means posted, not yet handled.
                bus_->bus->inboxes[it->second].push_back(BusMessage{std::move(m.args), *m.name, m.method});
                m.source.send_status(context, "status");
                continue;
            }
        }
        m.source.send_status(context, "error");
    }
}

}  // namespace vindle
