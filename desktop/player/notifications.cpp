/*
 * Each wake-up of the notification channel leads to a drain, which empties the channel into the
 * event loop under one lock. A refused send or a closed channel ends the forwarding for good.
 */
#include "desktop/player/notifications.hpp"

#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <memory>
#include <mutex>

namespace vindle::desktop {
namespace {

struct Forwarder : std::enable_shared_from_this<Forwarder> {
    Forwarder(NotificationReceiver r, EventLoopProxy p) : receiver(std::move(r)), proxy(std::move(p)) {}
    std::mutex mutex;
    NotificationReceiver receiver;
    EventLoopProxy proxy;
    bool stopped = false;

    void drain() {
        // The runtime's workers may run several drains at once; holding the lock across both
        // receive and send keeps the notifications in order.
        std::lock_guard lock(mutex);
        if (stopped) return;
        while (auto n = receiver.try_receive()) {
            VindleEvent event(VindleEventKind::ImeChanged);
            event.payload = *n;
            if (!proxy.send(std::move(event))) {
                stop();
                return;
            }
        }
        if (receiver.is_closed()) stop();
    }
    void stop() { stopped = true; }
};

}  // namespace

std::shared_ptr<void> start_notification_forwarder(NotificationReceiver receiver, EventLoopProxy event_loop,
                                                   asio::io_context* runtime) {
    auto forwarder = std::make_shared<Forwarder>(std::move(receiver), std::move(event_loop));
    // Weak, because the forwarder owns the receiver this waker is given to; a strong capture could
    // keep both alive after the handle is dropped.
    std::weak_ptr<Forwarder> weak = forwarder;
    forwarder->receiver.set_waker([weak, runtime] {
        auto f = weak.lock();
        if (!f) return;
        if (runtime != nullptr)
            asio::post(*runtime, [f] { f->drain(); });
        else
            f->drain();
    });
    return forwarder;
}

}  // namespace vindle::desktop
