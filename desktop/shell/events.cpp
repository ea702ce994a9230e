/*
 * Carries events from any thread to the event loop. send appends under the mutex and wakes the
 * loop, which collects the whole batch with take_all. After close, events are refused and dropped,
 * and dropping a task runs its cancel callback.
 */
#include "desktop/shell/events.hpp"

#include <utility>

namespace vindle::desktop {

std::string_view to_string(VindleEventKind kind) {
    switch (kind) {
#define X(name) \
    case VindleEventKind::name: return #name;
        VINDLE_EVENT_KINDS(X)
#undef X
    }
    return {};
}

VindleEvent VindleEvent::run_task(EventTask task) {
    VindleEvent e(VindleEventKind::RunTask);
    e.task = std::move(task);
    return e;
}

void VindleEvent::drop() {
    if (kind == VindleEventKind::RunTask && task.cancel) {
        // The callback is moved out and the task cleared before the call, so a second drop of this
        // event can't cancel twice.
        auto cancel = std::move(task.cancel);
        task = {};
        cancel();
    }
    task = {};
    payload.reset();
    text.clear();
}

bool EventQueue::send(VindleEvent&& event) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        if (closed_) {
            event.drop();
            return false;
        }
        queue_.push_back(std::move(event));
        // Only the first event of a batch wakes the loop: three sends before a take_all make one
        // wake-up.
        if (!wake_pending_) wake_pending_ = wake = true;
    }
    if (wake && wake_ && !wake_()) {
        // The wake-up was not delivered: the next send tries again.
        std::lock_guard lock(mutex_);
        wake_pending_ = false;
    }
    return true;
}

void EventQueue::take_all(std::deque<VindleEvent>& into) {
    into.clear();
    std::lock_guard lock(mutex_);
    // Reset under the same lock that empties the queue, so an event posted right afterwards wakes
    // the loop again.
    wake_pending_ = false;
    into.swap(queue_);
}

std::deque<VindleEvent> EventQueue::take_all() {
    std::lock_guard lock(mutex_);
    wake_pending_ = false;
    return std::exchange(queue_, {});
}

void EventQueue::close() {
    std::deque<VindleEvent> left;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        left.swap(queue_);
    }
    // Done after the lock is released, because drop may run cancel callbacks.
    for (auto& e : left) e.drop();
}

bool EventQueue::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

bool EventLoopProxy::send(VindleEvent&& event) const {
    if (!queue_) {
        event.drop();
        return false;
    }
    return queue_->send(std::move(event));
}

}  // namespace vindle::desktop
