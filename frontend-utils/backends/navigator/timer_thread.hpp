// A thread that runs callbacks at deadlines: the wake-ups of tasks waiting on
// a clock (the disk cache's patience, a replayed session's pauses).
//
//   static TimerThread& timers = *new TimerThread("vindle-timers");
//   timers.at(std::chrono::steady_clock::now() + 20ms, [] { ... });
//
// The thread starts with the first job and lives until the process ends, so
// an instance is made once and never destroyed. Jobs run one at a time, in
// deadline order, without the lock held.
#pragma once

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace vindle::frontend_utils {

class TimerThread {
public:
    // `name` is the thread's name (at most 15 characters).
    explicit TimerThread(std::string name) : name_(std::move(name)) {}
    TimerThread(const TimerThread&) = delete;
    TimerThread& operator=(const TimerThread&) = delete;

    void at(std::chrono::steady_clock::time_point when, std::function<void()> job) {
        std::lock_guard lock(mutex_);
        jobs_.emplace(when, std::move(job));
        if (!started_) {
            started_ = true;
            std::thread([this] { loop(); }).detach();
        }
        cv_.notify_one();
    }

private:
    void loop() {
        pthread_setname_np(pthread_self(), name_.c_str());
        std::unique_lock lock(mutex_);
        for (;;) {
            if (jobs_.empty()) {
                cv_.wait(lock);
                continue;
            }
            auto first = jobs_.begin();
            if (first->first > std::chrono::steady_clock::now()) {
                cv_.wait_until(lock, first->first);
                continue;
            }
            auto job = std::move(first->second);
            jobs_.erase(first);
            lock.unlock();
            job();
            lock.lock();
        }
    }

    std::string name_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> jobs_;
    bool started_ = false;
};

}  // namespace vindle::frontend_utils
