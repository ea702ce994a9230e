#pragma once
// Notifications of the player to its host, sent on an unbounded channel with many
// senders and one receiver. Sending never waits. The receiver learns of new items
// (and of the channel's end) through a waker, so that the host's executor can
// resume the task waiting on it; the channel ends when every sender is gone.

#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace vindle {

// Input-method needs of the focused text field. Rectangle in movie pixels.
struct PlayerNotification {
    enum class Kind : uint8_t {
        InputMethodOn = 0,
        PurposeChanged = 1,
        CursorAreaChanged = 2,
        InputMethodOff = 3
    };
    Kind kind = Kind::InputMethodOff;
    bool password = false;
    double x = 0.0, y = 0.0, width = 0.0, height = 0.0;

    static PlayerNotification input_method_off() { return {}; }
    static PlayerNotification input_method_on(bool password, double x, double y, double width,
                                              double height) {
        return {Kind::InputMethodOn, password, x, y, width, height};
    }
    bool operator==(const PlayerNotification&) const = default;
};

// The receiver is gone: the notification was not delivered.
struct NotificationSendError {
    PlayerNotification notification;
};
std::string_view to_string(const NotificationSendError&);  // "sending on a closed channel"

namespace detail {
struct NotificationChannelState;
}

class NotificationSender {
public:
    NotificationSender(const NotificationSender& other);
    NotificationSender& operator=(const NotificationSender& other);
    NotificationSender(NotificationSender&& other) noexcept;
    NotificationSender& operator=(NotificationSender&& other) noexcept;
    ~NotificationSender();

    std::expected<void, NotificationSendError> send(PlayerNotification notification) const;

private:
    friend struct NotificationChannel;
    explicit NotificationSender(std::shared_ptr<detail::NotificationChannelState> s);
    void release();
    std::shared_ptr<detail::NotificationChannelState> state_;
};

class NotificationReceiver {
public:
    NotificationReceiver(NotificationReceiver&&) noexcept = default;
    NotificationReceiver& operator=(NotificationReceiver&&) noexcept;
    NotificationReceiver(const NotificationReceiver&) = delete;
    NotificationReceiver& operator=(const NotificationReceiver&) = delete;
    ~NotificationReceiver();

    // The oldest waiting notification, or none.
    std::optional<PlayerNotification> try_receive();
    bool is_closed() const;  // empty and no sender left
    // Called (on the sending thread, without the channel's lock) after each send and
    // once when the last sender goes. Replaces the previous waker.
    void set_waker(std::function<void()> waker);

private:
    friend struct NotificationChannel;
    explicit NotificationReceiver(std::shared_ptr<detail::NotificationChannelState> s)
        : state_(std::move(s)) {}
    std::shared_ptr<detail::NotificationChannelState> state_;
};

struct NotificationChannel {
    NotificationSender sender;
    NotificationReceiver receiver;
    static NotificationChannel make();
};

}  // namespace vindle
