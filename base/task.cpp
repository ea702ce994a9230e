/*
 * Runs spawned coroutines on one thread: a queued first step carries only the task's id and looks
 * the task up when it runs, so a step left behind by a cancelled task does nothing. The mutex
 * guards the queue alone; the task table and id counter have no lock and belong to the draining
 * thread.
 */
#include "base/task.hpp"

namespace vindle {

LocalExecutor::LocalExecutor() = default;

LocalExecutor::~LocalExecutor() {
    // Cancel what is left before the queue goes away.
    tasks_.clear();
}

void LocalExecutor::post(std::function<void()> job) {
    std::lock_guard guard(mutex_);
    queue_.push_back(std::move(job));
}

TaskId LocalExecutor::spawn(Task<void> task) {
    TaskId id = ++last_id_;
    tasks_.emplace(id, std::move(task));
    post([this, id] { step(id); });
    return id;
}

bool LocalExecutor::cancel(TaskId id) { return tasks_.erase(id) > 0; }

bool LocalExecutor::is_running(TaskId id) const { return tasks_.contains(id); }

std::size_t LocalExecutor::running_tasks() const { return tasks_.size(); }

std::size_t LocalExecutor::run_until_idle() {
    std::size_t ran = 0;
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard guard(mutex_);
            if (queue_.empty()) {
                break;
            }
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        // The mutex is released by now, so the job itself may post.
        job();
        ++ran;
        // Swept after every job, as a task can also finish in a job posted by a oneshot sender,
        // outside step.
        reap();
    }
    return ran;
}

void LocalExecutor::step(TaskId id) {
    auto it = tasks_.find(id);
    if (it != tasks_.end() && !it->second.done()) {
        it->second.resume();
    }
}

void LocalExecutor::reap() {
    std::erase_if(tasks_, [](const auto& entry) { return entry.second.done(); });
}

}  // namespace vindle
