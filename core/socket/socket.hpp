#pragma once
// The player's socket registry: every open script socket (AVM1 XMLSocket, AS3
// Socket) with its own outgoing byte channel, whose receiving end belongs to the
// host's connection task (`NavigatorBackend::connect_socket`). All sockets of a
// player share one events channel on which those tasks report back; the player's
// tick reads it and hands each event to the engine that owns the socket.
//
//     SocketHandle h = context.sockets->connect(context, target, hooks, host, port, timeout, previous);
//     context.sockets->send(h, bytes);         // queued for the connection task
//     context.sockets->close(context, h);      // no close event for the script

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/channel.hpp"
#include "core/backend/navigator.hpp"
#include "core/slot_map.hpp"
#include "gc/gc.hpp"

namespace vindle {

struct UpdateContext;

// The engine's side of its sockets. Calls run inside an update, with the socket
// no longer borrowed: they may connect, send and close freely.
class SocketScriptHooks {
public:
    virtual ~SocketScriptHooks() = default;
    // The host reported the connection made (true) or failed or timed out (false).
    virtual void on_connect(UpdateContext& context, gc::Gc<gc::Object> target, bool connected) = 0;
    // Bytes arrived. False asks the registry to close the socket as if the peer
    // had (the engine refuses to buffer more).
    virtual bool on_data(UpdateContext& context, gc::Gc<gc::Object> target, std::vector<uint8_t> bytes) = 0;
    // The peer closed the connection; the socket is already out of the registry.
    virtual void on_close(UpdateContext& context, gc::Gc<gc::Object> target) = 0;
    // The owner lets go of a closed socket: it drops what it had buffered.
    virtual void close_internal(UpdateContext& context, gc::Gc<gc::Object> target) = 0;
};

struct Socket {
    gc::DynamicRoot<gc::Object> target;
    SocketScriptHooks* hooks = nullptr;
    // What the movie writes; released when the socket closes, which ends the
    // outgoing channel and so tells the connection task to hang up.
    std::optional<Sender<std::vector<uint8_t>>> sender;
    bool connected = false;
};

class Sockets {
public:
    Sockets();

    // Registers a socket for `target`, asks the navigator to connect it and gives
    // its handle. A `previous` socket of the same object, when still registered,
    // is then closed without any event.
    SocketHandle connect(UpdateContext& context, gc::Gc<gc::Object> target, SocketScriptHooks* hooks,
                         std::string host, uint16_t port, std::chrono::milliseconds timeout,
                         std::optional<SocketHandle> previous);
    // Queues bytes for the peer; a stale handle drops them.
    void send(SocketHandle handle, std::vector<uint8_t> bytes);
    // Closes a socket at the script's request: no close event follows.
    void close(UpdateContext& context, SocketHandle handle);
    bool is_connected(SocketHandle handle) const;
    bool contains(SocketHandle handle) const { return sockets_.contains(handle); }
    size_t size() const { return sockets_.size(); }

    // The player's tick: every event queued so far, in order, to its socket's
    // engine. Events of sockets no longer registered are ignored. True when an
    // event reached an engine.
    bool update_sockets(UpdateContext& context);

    // The sending end the connection tasks report on (tests post through it).
    const Sender<SocketAction>& events_sender() const { return events_tx_; }

private:
    explicit Sockets(std::pair<Sender<SocketAction>, Receiver<SocketAction>> events);
    // Lets go of a socket already taken out of the registry.
    static void close_internal(UpdateContext& context, Socket socket);

    SlotMap<Socket, SocketHandle> sockets_;
    Sender<SocketAction> events_tx_;
    Receiver<SocketAction> events_rx_;
};

}  // namespace vindle
