/*
 * Implements the channel as one shared state, guarded by a mutex, that the senders and the
 * receiver own together. Senders count themselves in and out, and the receiver marks its own end,
 * so each side can tell when the other is gone. Changes are made under the lock, and the waker is
 * called only after it is released.
 */
#include "core/notification.hpp"

#include <utility>

namespace vindle {

namespace detail {
struct NotificationChannelState {
    std::mutex mutex;
    std::deque<PlayerNotification> items;
    size_t senders = 0;
    bool receiver_alive = true;
    std::function<void()> waker;
};
}  // namespace detail

std::string_view to_string(const NotificationSendError&) { return "sending on a closed channel"; }

namespace {
// Copies the waker under the lock and calls it outside, so it may itself call try_receive or
// set_waker; with the lock held, that would deadlock on the non-recursive mutex.
void wake(detail::NotificationChannelState& s) {
    std::function<void()> waker;
    {
        std::lock_guard lock(s.mutex);
        waker = s.waker;
    }
    if (waker) waker();
}
}  // namespace

NotificationSender::NotificationSender(std::shared_ptr<detail::NotificationChannelState> s)
    : state_(std::move(s)) {
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
}

NotificationSender::NotificationSender(const NotificationSender& other) : NotificationSender(other.state_) {}

NotificationSender& NotificationSender::operator=(const NotificationSender& other) {
    if (this != &other) {
        // The copy is counted before the old state is released. When both senders share a channel,
        // the count goes from 1 to 2 and back, never touching 0, so no false end is signalled.
        NotificationSender copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// The count stays as it is: the reference changes hands, and the emptied source is skipped by
// release.
NotificationSender::NotificationSender(NotificationSender&& other) noexcept
    : state_(std::move(other.state_)) {}

NotificationSender& NotificationSender::operator=(NotificationSender&& other) noexcept {
    if (this != &other) {
        release();
        state_ = std::move(other.state_);
    }
    return *this;
}

NotificationSender::~NotificationSender() { release(); }

void NotificationSender::release() {
    if (!state_) return;
    bool last;
    {
        std::lock_guard lock(state_->mutex);
        last = --state_->senders == 0;
    }
    // Must run before the reset, which may free the state. The waker tells a waiting receiver that
    // nothing more will come.
    if (last) wake(*state_);
    state_.reset();
}

std::expected<void, NotificationSendError> NotificationSender::send(PlayerNotification notification) const {
    {
        std::lock_guard lock(state_->mutex);
        // Checked under the same lock as the push, so nothing is queued after the receiver has
        // cleared the items. The error hands the notification back.
        if (!state_->receiver_alive) return std::unexpected(NotificationSendError{notification});
        state_->items.push_back(notification);
    }
    wake(*state_);
    return {};
}

NotificationReceiver& NotificationReceiver::operator=(NotificationReceiver&& other) noexcept {
    if (this != &other) {
        // Ends the old channel as the destructor would for its senders. The inner scope releases
        // the lock before state_ is replaced, since that may destroy the mutex.
        if (state_) {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            state_->items.clear();
        }
        state_ = std::move(other.state_);
    }
    return *this;
}

NotificationReceiver::~NotificationReceiver() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    state_->items.clear();
    state_->waker = nullptr;
}

std::optional<PlayerNotification> NotificationReceiver::try_receive() {
    std::lock_guard lock(state_->mutex);
    if (state_->items.empty()) return std::nullopt;
    PlayerNotification n = state_->items.front();
    state_->items.pop_front();
    return n;
}

bool NotificationReceiver::is_closed() const {
    std::lock_guard lock(state_->mutex);
    // Items left by departed senders still count as open, so a receiver drains them before it sees
    // the end.
    return state_->items.empty() && state_->senders == 0;
}

void NotificationReceiver::set_waker(std::function<void()> waker) {
    std::lock_guard lock(state_->mutex);
    state_->waker = std::move(waker);
}

NotificationChannel NotificationChannel::make() {
    auto state = std::make_shared<detail::NotificationChannelState>();
    return NotificationChannel{NotificationSender(state), NotificationReceiver(state)};
}

}  // namespace vindle
