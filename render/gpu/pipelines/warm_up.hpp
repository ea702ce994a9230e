#pragma once
// Pipeline warm-up: the pipelines a renderer usually needs, made ahead of time
// on background threads ("vindle-warmup"), after which the pipeline cache file
// is saved.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gpu/gpu.hpp"

namespace vindle::render::gpu {

namespace vgpu = ::vindle::gpu;

class Descriptors;

// One (sample count, format) pair pipelines are made for.
struct WarmUpTarget {
    uint32_t sample_count = 1;
    vgpu::TextureFormat format = vgpu::TextureFormat::Rgba8Unorm;
    friend bool operator==(const WarmUpTarget&, const WarmUpTarget&) = default;
};
struct WarmUpTargets {
    std::vector<WarmUpTarget> first;   // High quality: the usual pipelines
    std::vector<WarmUpTarget> second;  // Medium quality, those not in the first list
};
// The targets for a surface format, from the sample counts that High and Medium
// give the surface format and 8-bit RGBA.
WarmUpTargets warm_up_targets(uint32_t high_surface, uint32_t high_rgba, uint32_t medium_surface,
                              uint32_t medium_rgba, vgpu::TextureFormat surface, bool all);

// Workers for a count of logical processors: half, at least 1, at most 4 (1 when unknown).
uint32_t warm_up_workers(std::optional<long> processors);

// Whether every blend variant is made ahead of time too: on for Qualcomm adapters
// and when VINDLE_WARM_UP_ALL is set to anything but "0". The text says why
// (none when off).
std::pair<bool, std::optional<std::string>> warm_up_all_for(uint32_t vendor, std::string_view adapter_name,
                                                            const std::optional<std::string>& switch_value);
// The same, decided once per process from the first device asked about (logged).
bool warm_up_all(const Descriptors& descriptors);

// What one job made, for reports.
struct WarmUpJobReport {
    std::string label;  // "Color", "Bitmap (Normal)", ...
    WarmUpTarget target;
    std::chrono::microseconds took{0};
    uint64_t pipelines = 0;  // render pipelines the job made
};

struct WarmUpShared {
    std::atomic<bool> ready{false};
    std::atomic<bool> stop{false};
    std::atomic<bool> finished{false};
    std::atomic<uint32_t> workers{0};
    std::mutex mu;
    std::vector<WarmUpJobReport> jobs;  // in the order they finished
    std::chrono::milliseconds took{0};
};

// The caller's handle: tells when the usual pipelines are ready and stops the
// work. Dropping it neither stops nor waits for the threads.
class WarmUp {
public:
    explicit WarmUp(std::shared_ptr<WarmUpShared> shared) : shared_(std::move(shared)) {}
    bool ready() const { return shared_->ready.load(); }
    // The warm-up needs nothing from the calling thread.
    bool work() { return true; }
    void set_paused(bool paused) { paused_ = paused; }
    bool paused() const { return paused_; }
    // No further job starts; gives 0 (no job waits on the calling thread).
    uint32_t cancel() {
        shared_->stop.store(true);
        return 0;
    }
    // For reports and tests: whether every worker has ended, and what was made.
    bool finished() const { return shared_->finished.load(); }
    bool wait_finished(std::chrono::milliseconds limit) const;
    std::vector<WarmUpJobReport> jobs() const;
    std::chrono::milliseconds took() const;
    uint32_t workers() const { return shared_->workers.load(); }

private:
    std::shared_ptr<WarmUpShared> shared_;
    bool paused_ = false;
};

// Starts the warm-up for a surface format. `hold_start` (tests) keeps the
// workers from taking jobs until it is released.
WarmUp warm_up_pipelines(std::shared_ptr<Descriptors> descriptors, vgpu::TextureFormat surface_format,
                         std::shared_ptr<std::atomic<bool>> hold_start = nullptr);

// Report lines of a finished warm-up (for `vindle-run --gpu-info`).
std::vector<std::string> describe_warm_up(const WarmUp& warm_up);

}  // namespace vindle::render::gpu
