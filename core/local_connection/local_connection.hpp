#pragma once
// LocalConnection: a movie calls a named method on another movie that listens
// under a connection name. Each player keeps its listeners and a queue of sent
// messages, delivered (and their senders told the outcome) in the local-connection
// step of the next frame. Players of one process may share a bus, `BusState`,
// through which a listener of one player is reached from the others.
//
// Names that begin with "_" are global; the others are scoped by the last label
// of the movie's domain ("com:chat" for a movie from a host ending in .com).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gc/gc.hpp"
#include "lso/value.hpp"
#include "wstr/wstr.hpp"

namespace vindle {

struct UpdateContext;

// A qualified connection name: UTF-16 code units, as scripts give them.
using ConnectionName = std::u16string;

// The units of a script string as a connection name, and back.
ConnectionName connection_name_of(wstr::WStr units);
wstr::WString wstring_of(const ConnectionName& name);

struct ConnectionNameHash {
    size_t operator()(const ConnectionName& s) const;  // FNV-1a over the units
};

// The engine's side: delivering a call to a listener and a status to a sender.
class LocalConnectionScriptHooks {
public:
    virtual ~LocalConnectionScriptHooks() = default;
    virtual void run_method(UpdateContext& context, gc::Gc<gc::Object> listener, const ConnectionName& method,
                            const std::vector<lso::ValueRef>& args) = 0;
    virtual void send_status(UpdateContext& context, gc::Gc<gc::Object> source, std::string_view level) = 0;
};

// A listener or a sender: the script object and the engine it belongs to.
struct LocalConnectionKind {
    enum class Engine : uint8_t { Avm1, Avm2 };
    Engine engine = Engine::Avm1;
    gc::DynamicRoot<gc::Object> object;
    LocalConnectionScriptHooks* hooks = nullptr;

    void run_method(UpdateContext& context, const ConnectionName& method,
                    const std::vector<lso::ValueRef>& args) const;
    void send_status(UpdateContext& context, std::string_view level) const;
};

struct QueuedMessage {
    LocalConnectionKind source;
    ConnectionName method;
    // None: nobody listened when the message was sent.
    std::optional<ConnectionName> name;
    std::vector<lso::ValueRef> args;
};

struct BusMessage {
    std::vector<lso::ValueRef> args;
    ConnectionName name;
    ConnectionName method;
};

// Shared by the players of one bus, all on one thread.
struct BusState {
    std::unordered_map<ConnectionName, uint64_t, ConnectionNameHash> names;
    std::unordered_map<uint64_t, std::vector<BusMessage>> inboxes;
    uint64_t next_id = 0;
};

struct BusMember {
    std::shared_ptr<BusState> bus;
    uint64_t id = 0;

    // Joins `bus`: the next member id and an empty inbox.
    static BusMember join(std::shared_ptr<BusState> bus);
    // Maps the name to `member` (replacing any earlier mapping).
    void listen(ConnectionName name, uint64_t member) const;
    // Removes every name of this member and its inbox.
    void leave() const;
};

class LocalConnections {
public:
    LocalConnections() = default;
    LocalConnections(const LocalConnections&) = delete;
    LocalConnections& operator=(const LocalConnections&) = delete;
    ~LocalConnections();

    // The domain of a movie URL: its host name, "localhost" for file URLs and
    // hosts that are addresses or absent, "unknown" when it does not parse.
    static std::string get_domain(std::string_view url);
    // The label names are scoped by: the part after the last "." of the domain.
    static std::string domain_tail(std::string_view domain);
    // The name a listener registers ("_" names lower-cased, others prefixed by the
    // domain tail and lower-cased as a whole).
    static ConnectionName listen_name(std::string_view domain, const ConnectionName& name);
    // The name a sender addresses (lower-cased; prefixed unless it holds ":" or
    // begins with "_"; the tail itself is not lower-cased).
    static ConnectionName send_name(std::string_view domain, const ConnectionName& name);

    void set_bus(std::optional<BusMember> member) { bus_ = std::move(member); }
    const std::optional<BusMember>& bus() const { return bus_; }

    // Registers a listener under an already qualified name; false when the name
    // is taken here or by another member of the bus.
    bool connect(ConnectionName name, LocalConnectionKind listener);
    const LocalConnectionKind* find_listener(const ConnectionName& name) const;
    bool has_listeners() const { return !listeners_.empty(); }
    // Removes this player's listener (and its bus mapping, when it is this member's).
    void close(const ConnectionName& name);
    // Queues one message; nothing is delivered or reported now.
    void send(std::string_view domain, LocalConnectionKind source, const ConnectionName& connection,
              ConnectionName method, std::vector<lso::ValueRef> args);

    // The frame's local-connection step: the bus inbox, then the own queue.
    void run_frame_step(UpdateContext& context);
    size_t queued() const { return queue_.size(); }

private:
    std::vector<QueuedMessage> queue_;
    std::unordered_map<ConnectionName, LocalConnectionKind, ConnectionNameHash> listeners_;
    std::optional<BusMember> bus_;
};

}  // namespace vindle
