/*
 * Keeps one process-wide count of running background jobs and lets a caller block until it drops
 * to zero or a time limit passes. A live GpuJob holds one unit, and the job that gives back the
 * last unit wakes the waiters. The count is touched only under the mutex stored beside it.
 */
#include "render/gpu/device/gpu_jobs.hpp"

#include <condition_variable>
#include <mutex>

#include "base/log.hpp"

namespace vindle::render::gpu {

namespace {

struct Jobs {
    std::mutex mu;
    std::condition_variable cv;
    uint64_t count = 0;
};

Jobs& jobs() {
    static Jobs j;
    return j;
}

}  // namespace

GpuJob GpuJob::start() {
    auto& j = jobs();
    std::lock_guard lock(j.mu);
    ++j.count;
    GpuJob job;
    job.live_ = true;
    return job;
}

// A moved-from job has `live_` false and leaves here early, so a job handed from owner to owner is
// still counted down once.
GpuJob::~GpuJob() {
    if (!live_) return;
    auto& j = jobs();
    std::lock_guard lock(j.mu);
    if (j.count > 0 && --j.count == 0) j.cv.notify_all();
}

uint64_t running_gpu_jobs() {
    auto& j = jobs();
    std::lock_guard lock(j.mu);
    return j.count;
}

WaitOutcome wait_for_finish(std::chrono::milliseconds limit) {
    auto& j = jobs();
    auto start = std::chrono::steady_clock::now();
    WaitOutcome out;
    {
        std::unique_lock lock(j.mu);
        // Jobs started during the wait are not in this figure but do prolong the wait, so
        // `remaining` can exceed it.
        out.waited_for = j.count;
        // The mutex is released while sleeping, which lets finishing jobs count down. With no jobs
        // running this returns at once.
        j.cv.wait_until(lock, start + limit, [&] { return j.count == 0; });
        out.remaining = j.count;
    }
    out.took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    auto l = vindle::logger("vindle_render_gpu::gpu_jobs");
    if (out.remaining != 0) {
        out.log = "GPU: " + std::to_string(out.remaining) +
                  " background jobs of the old device still run after " + std::to_string(out.took.count()) +
                  " ms; replacing it anyway";
        l->warn("{}", out.log);
    } else {
        out.log = "GPU: background jobs of the old device finished (" + std::to_string(out.waited_for) +
                  " waited for, " + std::to_string(out.took.count()) + " ms) before the replacement is made";
        l->info("{}", out.log);
    }
    return out;
}

}  // namespace vindle::render::gpu
