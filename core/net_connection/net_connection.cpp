/*
 * Moves script calls from per-connection queues to the network and carries the replies back to
 * script objects. send appends to an entry's queue, flush turns that queue into a packet plus a
 * parallel list of responders, and flush_queue posts the packet and uses route_reply to pair reply
 * messages with responders. Position ties these stages together: a call's number is its queue
 * index plus one, so neither list may be reordered or thinned out on the way. Script handlers run
 * from inside connecting, closing and reply delivery, so the registry is brought up to date before
 * anything is reported, and the coroutine holds a handle, not a pointer, while it waits.
 */
#include "core/net_connection/net_connection.hpp"

#include <charconv>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "core/loader/asset_load.hpp"
#include "core/player.hpp"

namespace vindle {

namespace {

std::shared_ptr<spdlog::logger> net_connection_log() {
    static auto l = logger("vindle_core::net_connection");
    return l;
}

// Folds only A to Z by adding 32 ('A' 65 becomes 'a' 97). Bytes outside ASCII must match exactly,
// and the locale plays no part.
bool iequals_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (low(a[i]) != low(b[i])) return false;
    }
    return true;
}

// from_chars takes no leading "+", so one is stripped here; the digit loop then rejects a second
// sign, spaces and an empty rest. "+12" gives 12, while "+", "-1" and "1a" give none.
std::optional<uint64_t> parse_call_number(std::string_view s) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    uint64_t n = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    // A number above 64 bits comes back as an error code from from_chars, not as a wrapped value,
    // and so ends as none.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return n;
}

// Does nothing for an object without hooks or with an empty root. An error thrown by the handler
// is logged and goes no further, so callers carry on as if it had succeeded.
void report_status(UpdateContext& context, const NetScriptObject& o, std::string_view code) {
    if (o.hooks == nullptr || !o.object) return;
    if (auto e = o.hooks->on_status_event(context, o.object.fetch(context.gc()), code))
        net_connection_log()->error("Unhandled error sending connection callback: {}", *e);
}

void report_empty_status(UpdateContext& context, const NetScriptObject& o) {
    if (o.hooks == nullptr || !o.object) return;
    if (auto e = o.hooks->on_empty_status_event(context, o.object.fetch(context.gc())))
        net_connection_log()->error("Unhandled error sending connection callback: {}", *e);
}

}  // namespace

std::string_view to_string(ResponderCallback c) {
    return c == ResponderCallback::Result ? "Result" : "Status";
}

std::optional<std::pair<uint64_t, ResponderCallback>> parse_reply_target(std::string_view t) {
    // Both suffixes are 9 characters long, so the minimum of 10 keeps the size - 1 - 9 below from
    // wrapping around when the target is just "/onStatus".
    if (t.size() < 10 || t[0] != '/') return std::nullopt;
    constexpr std::string_view STATUS = "/onStatus", RESULT = "/onResult";
    if (t.ends_with(STATUS)) {
        // Takes what lies between the first slash and the suffix: "/2/onStatus" has 11 characters,
        // so 11 - 1 - 9 leaves the single character "2". An empty middle part is refused by
        // parse_call_number.
        if (auto n = parse_call_number(t.substr(1, t.size() - 1 - STATUS.size())))
            return std::pair{*n, ResponderCallback::Status};
    }
    if (t.ends_with(RESULT)) {
        if (auto n = parse_call_number(t.substr(1, t.size() - 1 - RESULT.size())))
            return std::pair{*n, ResponderCallback::Result};
    }
    return std::nullopt;
}

std::vector<RoutedReply> route_reply(const lso::packet::Packet& reply, size_t batch_size) {
    std::vector<RoutedReply> out;
    for (size_t i = 0; i < reply.messages.size(); ++i) {
        auto target = parse_reply_target(reply.messages[i].target_uri);
        // Call numbers start at 1, so 0 names nobody, and a number past the batch would index
        // outside the responders. With a batch of 2, "/2/onResult" goes to index 1 and
        // "/3/onResult" is dropped. Two messages may name the same responder; both are kept.
        if (!target || target->first == 0 || target->first > batch_size) continue;
        out.push_back(RoutedReply{i, static_cast<size_t>(target->first - 1), target->second});
    }
    return out;
}

// The order matters: the new entry exists and its handle is stored before the previous connection
// is closed, because that close runs the script's handler, which should already find the new
// handle. The previous one is closed as not explicit, so it reports Closed without the extra empty
// status.
NetConnectionHandle NetConnections::insert(UpdateContext& context, NetConnection c,
                                           std::optional<NetConnectionHandle> previous,
                                           const StoreHandle& store) {
    const NetConnectionHandle h = connections_.insert(std::move(c));
    if (store) store(h);
    if (previous && !(*previous == h)) close(context, *previous, false);
    return h;
}

NetConnectionHandle NetConnections::connect_to_local(UpdateContext& context, NetScriptObject object,
                                                     std::optional<NetConnectionHandle> previous,
                                                     const StoreHandle& store) {
    // A copy kept for the report below, since object is moved into the entry. The entry itself
    // cannot serve, as a handler run during insert may already have removed it.
    NetScriptObject target = object;
    const NetConnectionHandle h =
        insert(context, NetConnection{std::move(object), std::nullopt}, previous, store);
    report_status(context, target, "NetConnection.Connect.Success");
    return h;
}

NetConnectionHandle NetConnections::connect_to_remoting(UpdateContext& context, NetScriptObject object,
                                                        std::string url,
                                                        std::optional<NetConnectionHandle> previous,
                                                        const StoreHandle& store) {
    return insert(context, NetConnection{std::move(object), FlashRemoting{std::move(url), {}, {}}}, previous,
                  store);
}

void NetConnections::close(UpdateContext& context, NetConnectionHandle handle, bool is_explicit) {
    // The entry leaves the map before any handler runs, and the local value keeps its object alive
    // for the reports. A handler that closes the same handle again finds nothing and returns, so
    // Closed is reported once per connection.
    std::optional<NetConnection> gone = connections_.remove(handle);
    if (!gone) return;
    report_status(context, gone->object, "NetConnection.Connect.Closed");
    if (is_explicit && gone->remoting) report_empty_status(context, gone->object);
}

std::optional<std::string> NetConnections::get_uri(NetConnectionHandle handle) const {
    const NetConnection* c = connections_.get(handle);
    if (c == nullptr) return std::nullopt;
    return c->remoting ? c->remoting->url : std::string("null");
}

bool NetConnections::is_local(NetConnectionHandle handle) const {
    const NetConnection* c = connections_.get(handle);
    return c != nullptr && !c->remoting;
}

void NetConnections::set_header(NetConnectionHandle handle, lso::packet::PacketHeader header) {
    NetConnection* c = connections_.get(handle);
    if (c == nullptr || !c->remoting) return;
    // The old header is erased and the new one goes to the end, so replacing a header also changes
    // its place in the packet. The erase must come before the move, because it compares against
    // header.name.
    std::erase_if(c->remoting->headers, [&](const auto& h) { return iequals_ascii(h.name, header.name); });
    c->remoting->headers.push_back(std::move(header));
}

// A stale handle or a local connection drops the call without any report to the responder.
void NetConnections::send(NetConnectionHandle handle, std::string target_uri, lso::ValueRef contents,
                          std::optional<NetScriptObject> responder) {
    NetConnection* c = connections_.get(handle);
    if (c == nullptr || !c->remoting) return;
    std::vector<QueuedCall>& queue = c->remoting->queue;
    QueuedCall call;
    call.message.target_uri = std::move(target_uri);
    // The number is taken before the push, so the first call in an empty queue is "/1". It must
    // stay equal to the call's index plus one, which route_reply undoes.
    call.message.response_uri = "/" + std::to_string(queue.size() + 1);
    call.message.contents = std::move(contents);
    call.responder = std::move(responder);
    queue.push_back(std::move(call));
}

void NetConnections::flush(UpdateContext& context) {
    for (const NetConnectionHandle h : connections_.handles()) {
        NetConnection* c = connections_.get(h);
        if (c == nullptr || !c->remoting || c->remoting->queue.empty()) continue;
        std::vector<QueuedCall> queue;
        // Empties the entry's queue in one step, so later calls gather in a fresh batch numbered
        // from "/1" again. The headers below are copied instead, and so go out with every later
        // batch too.
        queue.swap(c->remoting->queue);
        lso::packet::Packet packet;
        packet.version = lso::AMFVersion::AMF0;
        packet.headers = c->remoting->headers;
        std::vector<std::optional<NetScriptObject>> responders;
        for (QueuedCall& q : queue) {
            packet.messages.push_back(std::move(q.message));
            // Calls without a responder still add an empty slot; skipping them would shift every
            // later call number onto the wrong responder.
            responders.push_back(std::move(q.responder));
        }
        if (context.navigator == nullptr) continue;
        context.navigator->spawn_future(flush_queue(context.player_handle(), h, c->remoting->url,
                                                    std::move(packet), std::move(responders)));
    }
}

// The parameters are taken by value because the coroutine outlives the flush that started it.
// Failures are logged or ignored here, and the task itself finishes with success in each case.
LoadTask flush_queue(std::shared_ptr<SharedPlayer> player, NetConnectionHandle handle, std::string url,
                     lso::packet::Packet packet, std::vector<std::optional<NetScriptObject>> responders) {
    auto bytes = lso::packet::write::write_to_bytes(packet);
    if (!bytes) {
        // The script side writes only what the packet writer accepts (a value it
        // cannot write was serialised as undefined already).
        net_connection_log()->error("Couldn't encode AMF Packet for {}: {}", url,
                                    lso::errors::debug_string(bytes.error()));
        co_return std::expected<void, loader::Error>{};
    }
    Request request = Request::post(url, std::pair{std::move(*bytes), std::string("application/x-amf")});
    // The temporary from lock() dies inside the lambda, before the co_await below, so the player
    // is not held locked while the response is on its way.
    Task<FetchResult> fetch = [&] { return player->lock()->fetch(std::move(request), 2); }();
    auto response = co_await wait_for_full_response(std::move(fetch));
    if (!response) {
        net_connection_log()->error("Couldn't submit AMF Packet to {}: {}", response.error().url,
                                    response.error().error.debug_string());
        player->lock()->update([&](UpdateContext& context) {
            if (context.net_connections == nullptr) return;
            // The connection may have been closed during the wait, so it is looked up again and a
            // stale handle ends the report. The object is copied out because its handler may close
            // the connection and destroy the entry.
            const NetConnection* c = context.net_connections->get(handle);
            if (c == nullptr) return;
            NetScriptObject object = c->object;
            report_empty_status(context, object);
        });
        co_return std::expected<void, loader::Error>{};
    }
    // Replies are the server's: a body that is not a packet is ignored quietly.
    auto reply = lso::packet::read::parse(response->body);
    if (!reply) co_return std::expected<void, loader::Error>{};
    const std::vector<RoutedReply> routed = route_reply(*reply, responders.size());
    if (routed.empty()) co_return std::expected<void, loader::Error>{};
    // Replies are delivered without looking up the handle, so responders still get their results
    // after the connection was closed or replaced. One update covers the whole batch, in the order
    // of the reply's messages.
    player->lock()->update([&](UpdateContext& context) {
        for (const RoutedReply& r : routed) {
            const std::optional<NetScriptObject>& responder = responders[r.responder];
            if (!responder || responder->hooks == nullptr || !responder->object) continue;
            const lso::ValueRef& value = reply->messages[r.message].contents;
            // Stands in for a message without contents, since send_callback takes a reference and
            // needs a value to refer to.
            static const lso::Value undefined_value = lso::Value::make_undefined();
            const lso::Value& v = value ? *value : undefined_value;
            if (auto e = responder->hooks->send_callback(context, responder->object.fetch(context.gc()),
                                                         r.callback, v))
                net_connection_log()->error("Unhandled error sending {} callback: {}", to_string(r.callback),
                                            *e);
        }
    });
    co_return std::expected<void, loader::Error>{};
}

bool NetConnections::is_remoting_command(std::string_view command) {
    auto starts_with = [&](std::string_view prefix) {
        if (command.size() < prefix.size()) return false;
        for (size_t i = 0; i < prefix.size(); ++i) {
            char c = command[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
            if (c != prefix[i]) return false;
        }
        return true;
    };
    return starts_with("http://") || starts_with("https://");
}

}  // namespace vindle
