#pragma once
// The player's NetConnection registry. Every script NetConnection that has been
// connected owns one entry: a local connection (connected to null: nothing is
// ever sent) or an AMF remoting connection to an HTTP(S) URL. Each `call` on a
// remoting connection is queued as one message of a remoting packet; once per
// tick the whole queue of each connection leaves as one HTTP POST, and the
// messages of the reply go back to the calls' responders by the call numbers in
// their target URIs ("/2/onResult" is the second call's result).

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/backend/navigator.hpp"
#include "core/slot_map.hpp"
#include "gc/gc.hpp"
#include "lso/packet.hpp"

namespace vindle {

struct UpdateContext;
class SharedPlayer;

struct NetConnectionHandle {
    uint32_t index = 0;
    uint32_t version = 0;
    friend bool operator==(const NetConnectionHandle&, const NetConnectionHandle&) = default;
};

enum class ResponderCallback : uint8_t { Result, Status };
std::string_view to_string(ResponderCallback c);  // "Result", "Status"

// The engine's side of its connections and responders. Each gives the text of the
// script error a handler threw, which the registry logs.
class NetConnectionScriptHooks {
public:
    virtual ~NetConnectionScriptHooks() = default;
    // onStatus with an info object {code, level: "status"}.
    virtual std::optional<std::string> on_status_event(UpdateContext& context, gc::Gc<gc::Object> object,
                                                       std::string_view code) = 0;
    // onStatus without an argument.
    virtual std::optional<std::string> on_empty_status_event(UpdateContext& context,
                                                             gc::Gc<gc::Object> object) = 0;
    // The responder's onResult or onStatus with one reply value.
    virtual std::optional<std::string> send_callback(UpdateContext& context, gc::Gc<gc::Object> responder,
                                                     ResponderCallback callback,
                                                     const lso::Value& message) = 0;
};

// A script object of one engine, kept alive outside the scripts' references.
struct NetScriptObject {
    gc::DynamicRoot<gc::Object> object;
    NetConnectionScriptHooks* hooks = nullptr;
};

struct QueuedCall {
    lso::packet::Message message;
    std::optional<NetScriptObject> responder;
};

struct FlashRemoting {
    std::string url;
    std::vector<lso::packet::PacketHeader> headers;
    std::vector<QueuedCall> queue;
};

struct NetConnection {
    NetScriptObject object;
    // None: a local connection.
    std::optional<FlashRemoting> remoting;
};

// One reply message addressed to a responder of the batch.
struct RoutedReply {
    size_t message = 0;    // index in the reply packet
    size_t responder = 0;  // index in the batch
    ResponderCallback callback = ResponderCallback::Result;
};

// The responder a reply target names: "/" + n + "/onStatus" or "/onResult", at
// least 10 characters, n an unsigned decimal (an optional "+", digits only, no
// overflow of 64 bits). n counts from 1.
std::optional<std::pair<uint64_t, ResponderCallback>> parse_reply_target(std::string_view target);
// The messages of a reply that reach one of `batch_size` responders, in order.
std::vector<RoutedReply> route_reply(const lso::packet::Packet& reply, size_t batch_size);

class NetConnections {
public:
    // Whether `command` names a remoting gateway: it begins with "http://" or
    // "https://", ignoring the case of ASCII letters.
    static bool is_remoting_command(std::string_view command);

    // Called with the new handle before anything is reported, so that the script
    // object holds it when its handlers run.
    using StoreHandle = std::function<void(NetConnectionHandle)>;
    // A local entry; the object's previous connection (when given) is closed as a
    // replacement, then Success is reported to the object at once.
    NetConnectionHandle connect_to_local(UpdateContext& context, NetScriptObject object,
                                         std::optional<NetConnectionHandle> previous,
                                         const StoreHandle& store = {});
    // A remoting entry with no headers and an empty queue; reports nothing (but the
    // Closed of a replaced connection).
    NetConnectionHandle connect_to_remoting(UpdateContext& context, NetScriptObject object, std::string url,
                                            std::optional<NetConnectionHandle> previous,
                                            const StoreHandle& store = {});
    // Removes the entry and reports Closed (then, for an explicit close of a
    // remoting entry, an empty status).
    void close(UpdateContext& context, NetConnectionHandle handle, bool is_explicit);
    // The URL of a remoting entry, "null" for a local one, none for a stale handle.
    std::optional<std::string> get_uri(NetConnectionHandle handle) const;
    bool is_local(NetConnectionHandle handle) const;
    // Replaces every header of the same name (ignoring ASCII case) and appends.
    void set_header(NetConnectionHandle handle, lso::packet::PacketHeader header);
    // Queues one call on a remoting entry, numbered "/1", "/2"... since the last flush.
    void send(NetConnectionHandle handle, std::string target_uri, lso::ValueRef contents,
              std::optional<NetScriptObject> responder);
    const NetConnection* get(NetConnectionHandle handle) const { return connections_.get(handle); }

    // The tick: every remoting entry with queued calls, in slot order, leaves as one
    // request handed to the navigator.
    void flush(UpdateContext& context);

private:
    NetConnectionHandle insert(UpdateContext& context, NetConnection c,
                               std::optional<NetConnectionHandle> previous, const StoreHandle& store);

    SlotMap<NetConnection, NetConnectionHandle> connections_;
};

// The request of one batch: posts the packet, then routes the reply's messages to
// the batch's responders, or reports the failure to the connection's object.
LoadTask flush_queue(std::shared_ptr<SharedPlayer> player, NetConnectionHandle handle, std::string url,
                     lso::packet::Packet packet, std::vector<std::optional<NetScriptObject>> responders);

}  // namespace vindle
