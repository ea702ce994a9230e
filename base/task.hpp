// Futures of the player: loads spawned through the navigator, dialog results,
// work handed to background threads. They are C++20 coroutines of one small
// type, `Task<T>`, run by an `Executor` on the thread that owns the player.
//
//   Task<int> fetch_size(OneshotReceiver<Bytes> body) {
//       std::optional<Bytes> bytes = co_await std::move(body);   // resumed on the executor
//       co_return bytes ? int(bytes->size()) : -1;
//   }
//   Task<void> load(...) { int n = co_await fetch_size(...); ... }
//
//   LocalExecutor executor;
//   TaskId id = executor.spawn(load(...));
//   executor.run_until_idle();          // the main loop calls this every iteration
//
// A task does nothing until it is awaited or spawned. Dropping a task cancels
// it: its frame is destroyed at the point where it waits, with every task it
// was awaiting. A background thread hands a result back through a oneshot
// channel; the receiving task resumes on its executor, never on the sender's
// thread, and a send to a cancelled task is dropped.
#pragma once

#include <coroutine>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "base/fatal.hpp"

namespace vindle {

// Runs jobs on the thread that owns it, in the order they were posted.
class Executor {
public:
    virtual ~Executor() = default;
    // Queues `job`; callable from any thread.
    virtual void post(std::function<void()> job) = 0;
};

template <typename T>
class Task;

namespace detail {

struct TaskPromiseBase {
    std::coroutine_handle<> continuation = std::noop_coroutine();

    struct FinalAwaiter {
        bool await_ready() const noexcept { return false; }
        template <typename P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) const noexcept {
            return h.promise().continuation;
        }
        void await_resume() const noexcept {}
    };

    std::suspend_always initial_suspend() const noexcept { return {}; }
    FinalAwaiter final_suspend() const noexcept { return {}; }
    void unhandled_exception() const noexcept { fatal("an exception escaped a task"); }
};

template <typename T>
struct TaskPromise : TaskPromiseBase {
    std::optional<T> value;
    Task<T> get_return_object() noexcept;
    template <typename U>
        requires std::is_convertible_v<U&&, T>
    void return_value(U&& v) {
        value.emplace(std::forward<U>(v));
    }
    T take() {
        VINDLE_ASSERT(value.has_value());
        T out = std::move(*value);
        value.reset();
        return out;
    }
};

template <>
struct TaskPromise<void> : TaskPromiseBase {
    Task<void> get_return_object() noexcept;
    void return_void() const noexcept {}
    void take() const noexcept {}
};

}  // namespace detail

// A lazily started coroutine producing a T. Move-only; dropping it destroys
// the coroutine wherever it is suspended.
template <typename T>
class [[nodiscard]] Task {
public:
    using promise_type = detail::TaskPromise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    Task() = default;
    explicit Task(Handle h) noexcept : handle_(h) {}
    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { reset(); }

    bool valid() const noexcept { return static_cast<bool>(handle_); }
    bool done() const noexcept { return handle_ && handle_.done(); }

    // Runs the task until its next suspension (the first call starts it).
    // Executors call this; code inside tasks awaits instead.
    void resume() {
        VINDLE_ASSERT(handle_ && !handle_.done());
        handle_.resume();
    }

    // The result of a finished task; may be taken once.
    T take_result() {
        VINDLE_ASSERT(done());
        return handle_.promise().take();
    }

    // Cancels the task (a no-op when it has none).
    void reset() noexcept {
        if (handle_) {
            std::exchange(handle_, {}).destroy();
        }
    }

    // Awaiting a task starts it and resumes the awaiter when it finishes.
    auto operator co_await() && noexcept {
        struct Awaiter {
            Handle handle;
            bool await_ready() const noexcept { return !handle || handle.done(); }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept {
                handle.promise().continuation = awaiting;
                return handle;
            }
            T await_resume() {
                VINDLE_ASSERT(handle && handle.done());
                return handle.promise().take();
            }
        };
        return Awaiter{handle_};
    }

private:
    Handle handle_;
};

template <typename T>
Task<T> detail::TaskPromise<T>::get_return_object() noexcept {
    return Task<T>(std::coroutine_handle<TaskPromise<T>>::from_promise(*this));
}

inline Task<void> detail::TaskPromise<void>::get_return_object() noexcept {
    return Task<void>(std::coroutine_handle<TaskPromise<void>>::from_promise(*this));
}

namespace detail {

template <typename T>
struct OneshotState {
    std::mutex mutex;
    std::optional<T> value;
    bool closed = false;  // sent, or the sender is gone
    Executor* executor = nullptr;
    std::coroutine_handle<> waiter;  // set while a task waits; cleared if it is destroyed
};

}  // namespace detail

template <typename T>
class OneshotReceiver;

// The sending half of a oneshot channel; usable from any thread. Dropping it
// without sending wakes the receiver with nothing.
template <typename T>
class OneshotSender {
public:
    explicit OneshotSender(std::shared_ptr<detail::OneshotState<T>> state) : state_(std::move(state)) {}
    OneshotSender(OneshotSender&&) noexcept = default;
    OneshotSender& operator=(OneshotSender&& other) noexcept {
        if (this != &other) {
            close(std::nullopt);
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~OneshotSender() { close(std::nullopt); }

    void send(T value) { close(std::move(value)); }

private:
    void close(std::optional<T> value) {
        if (!state_) {
            return;
        }
        auto state = std::move(state_);
        std::unique_lock lock(state->mutex);
        if (state->closed) {
            return;
        }
        state->closed = true;
        state->value = std::move(value);
        if (state->waiter && state->executor) {
            Executor* executor = state->executor;
            lock.unlock();
            // Resume on the receiver's executor; the task may have been
            // dropped by the time the job runs, which clears the waiter.
            executor->post([state] {
                std::coroutine_handle<> waiter;
                {
                    std::lock_guard guard(state->mutex);
                    waiter = std::exchange(state->waiter, {});
                }
                if (waiter) {
                    waiter.resume();
                }
            });
        }
    }

    std::shared_ptr<detail::OneshotState<T>> state_;
};

// The receiving half: `co_await std::move(receiver)` gives the value, or
// nothing when the sender was dropped without sending.
template <typename T>
class OneshotReceiver {
public:
    explicit OneshotReceiver(std::shared_ptr<detail::OneshotState<T>> state) : state_(std::move(state)) {}

    // True once a value was sent or the sender is gone.
    bool ready() const {
        std::lock_guard guard(state_->mutex);
        return state_->closed;
    }

    // Takes the value without waiting (nothing if none is there yet).
    std::optional<T> try_take() {
        std::lock_guard guard(state_->mutex);
        return std::exchange(state_->value, std::nullopt);
    }

    auto operator co_await() && noexcept {
        struct Awaiter {
            std::shared_ptr<detail::OneshotState<T>> state;
            bool suspended = false;

            Awaiter(std::shared_ptr<detail::OneshotState<T>> s) : state(std::move(s)) {}
            Awaiter(Awaiter&& other) noexcept : state(std::move(other.state)), suspended(other.suspended) {}
            ~Awaiter() {
                // Destroyed while still waiting: the task was cancelled.
                if (suspended && state) {
                    std::lock_guard guard(state->mutex);
                    state->waiter = {};
                }
            }
            bool await_ready() const {
                std::lock_guard guard(state->mutex);
                return state->closed;
            }
            bool await_suspend(std::coroutine_handle<> h) {
                std::lock_guard guard(state->mutex);
                if (state->closed) {
                    return false;
                }
                VINDLE_ASSERT(state->executor != nullptr);
                state->waiter = h;
                suspended = true;
                return true;
            }
            std::optional<T> await_resume() {
                suspended = false;
                std::lock_guard guard(state->mutex);
                return std::exchange(state->value, std::nullopt);
            }
        };
        return Awaiter{state_};
    }

private:
    std::shared_ptr<detail::OneshotState<T>> state_;
};

// A channel carrying one value from any thread to a task resumed on `executor`.
template <typename T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot(Executor& executor) {
    auto state = std::make_shared<detail::OneshotState<T>>();
    state->executor = &executor;
    return {OneshotSender<T>(state), OneshotReceiver<T>(state)};
}

using TaskId = std::uint64_t;

// An executor for one thread that owns the tasks spawned on it. Jobs posted
// from other threads wait in a locked queue; `run_until_idle` runs queued jobs
// in order on the calling thread until none is left. Tests use it as a
// deterministic executor; the desktop loop drains it every iteration.
class LocalExecutor final : public Executor {
public:
    // The members are compiled once in task.cpp: defined here, every file reading this
    // header would instantiate the task table and the job queue.
    LocalExecutor();
    LocalExecutor(const LocalExecutor&) = delete;
    LocalExecutor& operator=(const LocalExecutor&) = delete;
    ~LocalExecutor() override;

    void post(std::function<void()> job) override;

    // Takes ownership of `task` and starts it from the queue.
    TaskId spawn(Task<void> task);

    // Drops a spawned task; false when it had already finished or is unknown.
    bool cancel(TaskId id);

    bool is_running(TaskId id) const;
    std::size_t running_tasks() const;

    // Runs queued jobs until the queue is empty; returns how many ran.
    std::size_t run_until_idle();

private:
    void step(TaskId id);
    void reap();

    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
    std::map<TaskId, Task<void>> tasks_;
    TaskId last_id_ = 0;
};

}  // namespace vindle
