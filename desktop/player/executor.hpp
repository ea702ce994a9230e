#pragma once
// The desktop's future executor: every future the player's network backend
// spawns becomes a task polled on the main thread. A task's wake-ups (its first
// run, and each resumption after background work) travel to the window event
// loop as `VindleEvent::RunTask`, and the loop runs them there.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "base/task.hpp"
#include "desktop/shell/events.hpp"
#include "frontend-utils/backends/navigator/navigator.hpp"

namespace vindle::desktop {

// A process-wide number for each player; ids only grow.
struct PlayerId {
    uint64_t value = 0;
    // Takes the next id; the top bit set stops the process ("PlayerId overflowed!").
    static PlayerId next();
    friend bool operator==(PlayerId, PlayerId) = default;
};

namespace executor_detail {

// What the executor and its queued wake-ups share: the proxy, the player's id
// and the tasks still alive (touched on the main thread only).
class State final : public Executor, public JobRunner, public std::enable_shared_from_this<State> {
public:
    // The tasks belong to the constructing thread (the main thread); running
    // one elsewhere ends the process.
    State(EventLoopProxy proxy, PlayerId id)
        : proxy_(std::move(proxy)), id_(id), owner_(std::this_thread::get_id()) {}
    ~State() override;

    // Executor: queues `job` on the event loop (any thread). A closed loop
    // drops it with "Couldn't schedule task - event loop is closed".
    void post(std::function<void()> job) override;

    // JobRunner: a resumption posted above, on the owning thread (a task that
    // finishes in it is let go).
    void run_job(std::function<void()>& job) override;

    void spawn(Task<void> task);
    // Drops every task that is still waiting (their futures are cancelled).
    void cancel_all();
    size_t live_tasks() const { return tasks_.size(); }
    PlayerId id() const { return id_; }

private:
    void step(uint64_t task);
    void reap();
    void check_thread() const;
    void schedule(std::function<void()> run, std::function<void()> cancel);

    EventLoopProxy proxy_;
    PlayerId id_;
    std::map<uint64_t, Task<void>> tasks_;
    uint64_t last_task_ = 0;
    std::thread::id owner_;
};

}  // namespace executor_detail

class EventLoopExecutor final : public frontend_utils::FutureSpawner {
public:
    EventLoopExecutor(EventLoopProxy proxy, PlayerId id);
    ~EventLoopExecutor() override = default;

    // Spawns a task for the future: its first poll happens on the next loop
    // turn, never inside this call; a failed future logs "Async error: {}".
    void spawn(LoadTask task) override;
    Executor& executor() override { return *state_; }

    // The shared part, kept by the player so that it can cancel what is left
    // when it goes (a task that waits forever would keep the player alive).
    const std::shared_ptr<executor_detail::State>& state() const { return state_; }

private:
    std::shared_ptr<executor_detail::State> state_;
};

}  // namespace vindle::desktop
