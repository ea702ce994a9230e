// An unbounded multi-producer, single-consumer channel between threads.
//
//   auto [tx, rx] = channel<Event>();
//   std::thread t([tx] { tx.send(Event{...}); });   // senders are copyable
//   while (auto e = rx.try_recv()) handle(*e);       // never waits
//
// `send` never waits; it reports false once the receiver is gone. The receiver
// sees the channel as disconnected when it is empty and every sender is gone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace vindle {

namespace detail {

template <typename T>
struct ChannelState {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> queue;
    std::size_t senders = 1;
    bool receiver_alive = true;
    // Called, with the lock held, after each send and when the last sender
    // goes; lets a receiver wait on something other than the condition.
    std::function<void()> wake;
};

}  // namespace detail

template <typename T>
class Sender {
public:
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    Sender(const Sender& other) : state_(other.state_) {
        if (state_) {
            std::lock_guard guard(state_->mutex);
            ++state_->senders;
        }
    }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() { release(); }

    // Queues `value`; false when the receiver is gone (the value is dropped).
    bool send(T value) const {
        if (!state_) {
            return false;
        }
        {
            std::lock_guard guard(state_->mutex);
            if (!state_->receiver_alive) {
                return false;
            }
            state_->queue.push_back(std::move(value));
            if (state_->wake) state_->wake();
        }
        state_->ready.notify_one();
        return true;
    }

private:
    void release() {
        if (!state_) {
            return;
        }
        {
            std::lock_guard guard(state_->mutex);
            if (--state_->senders == 0 && state_->wake) state_->wake();
        }
        state_->ready.notify_all();
        state_.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
class Receiver {
public:
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    // The next value, or nothing when none is queued.
    std::optional<T> try_recv() {
        std::lock_guard guard(state_->mutex);
        return pop();
    }

    // Waits up to `timeout` for a value; nothing on time-out or disconnection.
    template <typename Rep, typename Period>
    std::optional<T> recv_timeout(std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock lock(state_->mutex);
        state_->ready.wait_for(lock, timeout, [&] { return !state_->queue.empty() || state_->senders == 0; });
        return pop();
    }

    // Installs (or, with an empty function, removes) the wake-up call made
    // on every send and when the last sender goes. It runs on the sending
    // thread with the channel locked, so it must be quick and must not touch
    // the channel; once removed it is never called again.
    void set_wake(std::function<void()> wake) {
        std::lock_guard guard(state_->mutex);
        state_->wake = std::move(wake);
    }

    // True when nothing is queued and no sender is left.
    bool is_disconnected() const {
        std::lock_guard guard(state_->mutex);
        return state_->queue.empty() && state_->senders == 0;
    }

private:
    std::optional<T> pop() {
        if (state_->queue.empty()) {
            return std::nullopt;
        }
        T value = std::move(state_->queue.front());
        state_->queue.pop_front();
        return value;
    }

    void close() {
        if (!state_) {
            return;
        }
        std::lock_guard guard(state_->mutex);
        state_->receiver_alive = false;
        state_->queue.clear();
        state_->wake = nullptr;
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> channel() {
    auto state = std::make_shared<detail::ChannelState<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace vindle
