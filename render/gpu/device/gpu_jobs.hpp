#pragma once
// Background GPU jobs (pipeline warm-up, background compiles, cache saving):
// counted process-wide so that replacing a lost device can wait for them.

#include <chrono>
#include <cstdint>
#include <string>

namespace vindle::render::gpu {

// Holds one unit of the process-wide job count while it lives.
class GpuJob {
public:
    static GpuJob start();
    GpuJob(GpuJob&& o) noexcept : live_(o.live_) { o.live_ = false; }
    GpuJob& operator=(GpuJob&&) = delete;
    GpuJob(const GpuJob&) = delete;
    ~GpuJob();

private:
    GpuJob() = default;
    bool live_ = false;
};

uint64_t running_gpu_jobs();

struct WaitOutcome {
    uint64_t waited_for = 0;  // jobs running when the wait began
    uint64_t remaining = 0;   // jobs still running when it ended
    std::chrono::milliseconds took{0};
    std::string log;  // the line logged (warn when jobs remain, else info)
};
// Blocks until no background GPU job runs or `limit` (2 seconds) has passed, and
// logs the outcome. The caller replaces the device either way.
WaitOutcome wait_for_finish(std::chrono::milliseconds limit = std::chrono::seconds(2));

}  // namespace vindle::render::gpu
