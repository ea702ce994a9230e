#include "desktop/player/executor.hpp"

#include <atomic>
#include <utility>

#include "base/fatal.hpp"
#include "base/log.hpp"

namespace vindle::desktop {

PlayerId PlayerId::next() {
    static std::atomic<uint64_t> NEXT{0};
    const uint64_t id = NEXT.fetch_add(1, std::memory_order_relaxed);
    if ((id >> 63) != 0) fatal("PlayerId overflowed!");
    return PlayerId{id};
}

namespace executor_detail {

State::~State() {
    // Tasks dropped here may hold the last handle of objects whose teardown
    // looks at nothing of ours.
    auto tasks = std::move(tasks_);
    tasks.clear();
}

void State::schedule(std::function<void()> run, std::function<void()> cancel) {
    EventTask task;
    task.player_id = id_.value;
    task.run = std::move(run);
    task.cancel = std::move(cancel);
    if (!proxy_.send(VindleEvent::run_task(std::move(task))))
        vindle::logger("vindle_desktop::executor")->error("Couldn't schedule task - event loop is closed");
}

void State::check_thread() const {
    if (std::this_thread::get_id() != owner_)
        fatal("A task of the player was run off the thread that owns it");
}

void State::post(std::function<void()> job) {
    // A job is a resumption of a waiting task; it travels inside its RunTask,
    // so dropping the event (the loop ended, the player went) drops the job,
    // which leaves the task waiting until the player goes.
    VindleEvent event(VindleEventKind::RunTask);
    event.task.player_id = id_.value;
    event.task.job = std::move(job);
    event.task.runner = weak_from_this();
    if (!proxy_.send(std::move(event)))
        vindle::logger("vindle_desktop::executor")->error("Couldn't schedule task - event loop is closed");
}

void State::run_job(std::function<void()>& job) {
    // The event holds us while it runs the job (finishing a task may drop the
    // player that owns us).
    check_thread();
    job();
    reap();
}

void State::reap() {
    for (auto it = tasks_.begin(); it != tasks_.end();) {
        if (it->second.done()) {
            auto node = tasks_.extract(it++);
        } else {
            ++it;
        }
    }
}

void State::spawn(Task<void> task) {
    const uint64_t key = ++last_task_;
    tasks_.emplace(key, std::move(task));
    std::weak_ptr<State> weak = weak_from_this();
    schedule(
        [weak, key] {
            if (auto self = weak.lock()) self->step(key);
        },
        [weak, key] {
            // The loop ended before the first poll: the task is cancelled.
            if (auto self = weak.lock()) {
                auto node = self->tasks_.extract(key);
            }
        });
}

void State::step(uint64_t key) {
    // Keep ourselves alive: finishing a task may drop the player that owns us.
    check_thread();
    auto self = shared_from_this();
    auto it = tasks_.find(key);
    if (it == tasks_.end() || it->second.done()) return;
    it->second.resume();
    it = tasks_.find(key);
    if (it != tasks_.end() && it->second.done()) {
        auto node = tasks_.extract(it);
    }
}

void State::cancel_all() {
    auto self = shared_from_this();
    auto tasks = std::move(tasks_);
    tasks_.clear();
    tasks.clear();
}

}  // namespace executor_detail

EventLoopExecutor::EventLoopExecutor(EventLoopProxy proxy, PlayerId id)
    : state_(std::make_shared<executor_detail::State>(std::move(proxy), id)) {}

void EventLoopExecutor::spawn(LoadTask task) {
    state_->spawn([](LoadTask inner) -> Task<void> {
        std::expected<void, loader::Error> result = co_await std::move(inner);
        if (!result)
            vindle::logger("vindle_desktop::executor")->error("Async error: {}", result.error().to_string());
    }(std::move(task)));
}

}  // namespace vindle::desktop
