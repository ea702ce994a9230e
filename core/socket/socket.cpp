#include "core/socket/socket.hpp"

#include "base/log.hpp"
#include "core/context.hpp"

namespace vindle {

namespace {

std::shared_ptr<spdlog::logger> socket_log() {
    static auto l = logger("vindle_core::socket");
    return l;
}

}  // namespace

Sockets::Sockets() : Sockets(channel<SocketAction>()) {}

Sockets::Sockets(std::pair<Sender<SocketAction>, Receiver<SocketAction>> events)
    : events_tx_(std::move(events.first)), events_rx_(std::move(events.second)) {}

SocketHandle Sockets::connect(UpdateContext& context, gc::Gc<gc::Object> target, SocketScriptHooks* hooks,
                              std::string host, uint16_t port, std::chrono::milliseconds timeout,
                              std::optional<SocketHandle> previous) {
    auto [tx, rx] = channel<std::vector<uint8_t>>();
    Socket s;
    s.target = context.gc().stash(target);
    s.hooks = hooks;
    s.sender.emplace(std::move(tx));
    const SocketHandle handle = sockets_.insert(std::move(s));
    if (context.navigator != nullptr)
        context.navigator->connect_socket(std::move(host), port, timeout, handle, std::move(rx), events_tx_);
    else
        events_tx_.send(SocketAction{SocketAction::Connect{handle, ConnectionState::Failed}});
    if (previous && !(*previous == handle)) {
        if (std::optional<Socket> old = sockets_.remove(*previous)) close_internal(context, std::move(*old));
    }
    return handle;
}

void Sockets::send(SocketHandle handle, std::vector<uint8_t> bytes) {
    Socket* s = sockets_.get(handle);
    if (s == nullptr) return;
    if (!s->sender || !s->sender->send(std::move(bytes)))
        socket_log()->error("Failed to send data to socket: {}", "Closed(..)");
}

void Sockets::close(UpdateContext& context, SocketHandle handle) {
    if (std::optional<Socket> s = sockets_.remove(handle)) close_internal(context, std::move(*s));
}

bool Sockets::is_connected(SocketHandle handle) const {
    const Socket* s = sockets_.get(handle);
    return s != nullptr && s->connected;
}

void Sockets::close_internal(UpdateContext& context, Socket socket) {
    socket.sender.reset();
    if (socket.hooks != nullptr && socket.target)
        socket.hooks->close_internal(context, socket.target.fetch(context.gc()));
}

bool Sockets::update_sockets(UpdateContext& context) {
    // Only what is queued now: events that handlers cause wait for the next tick.
    std::vector<SocketAction> actions;
    while (std::optional<SocketAction> a = events_rx_.try_recv()) actions.push_back(std::move(*a));
    bool delivered = false;
    for (SocketAction& action : actions) {
        if (auto* c = std::get_if<SocketAction::Connect>(&action.value)) {
            Socket* s = sockets_.get(c->handle);
            if (s == nullptr) continue;
            const bool ok = c->state == ConnectionState::Connected;
            if (ok) s->connected = true;
            SocketScriptHooks* hooks = s->hooks;
            gc::Gc<gc::Object> target = s->target.fetch(context.gc());
            delivered = true;
            if (hooks != nullptr) hooks->on_connect(context, target, ok);
        } else if (auto* d = std::get_if<SocketAction::Data>(&action.value)) {
            Socket* s = sockets_.get(d->handle);
            if (s == nullptr) continue;
            SocketScriptHooks* hooks = s->hooks;
            gc::Gc<gc::Object> target = s->target.fetch(context.gc());
            delivered = true;
            if (hooks == nullptr || hooks->on_data(context, target, std::move(d->bytes))) continue;
            // The engine refused the data: closed as by the peer.
            if (std::optional<Socket> gone = sockets_.remove(d->handle)) {
                close_internal(context, std::move(*gone));
                hooks->on_close(context, target);
            }
        } else if (auto* cl = std::get_if<SocketAction::Close>(&action.value)) {
            std::optional<Socket> gone = sockets_.remove(cl->handle);
            if (!gone) continue;
            SocketScriptHooks* hooks = gone->hooks;
            gc::Gc<gc::Object> target = gone->target.fetch(context.gc());
            close_internal(context, std::move(*gone));
            delivered = true;
            if (hooks != nullptr) hooks->on_close(context, target);
        }
    }
    return delivered;
}

}  // namespace vindle
