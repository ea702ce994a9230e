#pragma once
// The receiving end of the player's notifications: each one reaches the window
// event loop as `VindleEvent::ImeChanged` (payload: the PlayerNotification),
// in the order the player sent them.

#include <memory>

#include "core/notification.hpp"
#include "desktop/shell/events.hpp"

namespace asio {
class io_context;
}

namespace vindle::desktop {

// Forwards until the channel closes (the player and its senders are gone) or
// the loop ends. With a runtime the forwarding runs on its workers, else on the
// sending thread. The forwarder lives while the returned handle or a pending
// forwarding job holds it; the player's owner keeps the handle.
std::shared_ptr<void> start_notification_forwarder(NotificationReceiver receiver, EventLoopProxy event_loop,
                                                   asio::io_context* runtime);

}  // namespace vindle::desktop
