#pragma once
// GPU loss: when each kind of GPU work was last given, what the device-lost
// callback recorded, and the one text that explains a loss.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "gpu/gpu.hpp"

namespace vindle::render::gpu {

namespace vgpu = ::vindle::gpu;

// The device's shared lost flag: set once, by the device-lost callback.
class DeviceLost {
public:
    DeviceLost() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
    bool get() const { return flag_->load(); }
    void set() const { flag_->store(true); }
    std::string debug() const { return get() ? "DeviceLost(true)" : "DeviceLost(false)"; }

private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

enum class WorkKind : uint8_t {
    GpuSideFrame = 0,
    PipelineWarmUp = 1,
    PresenterUpload = 2,
    WindowAndMenus = 3
};
inline constexpr size_t WORK_KINDS = 4;

// Milliseconds of the uptime clock (CLOCK_MONOTONIC: stops while the machine
// sleeps) and of the wall clock (CLOCK_REALTIME since the Unix epoch, 0 before it).
int64_t uptime_ms();
uint64_t wall_ms();

using WorkAges = std::array<std::optional<std::chrono::milliseconds>, WORK_KINDS>;
// "presenter upload 0.5 s ago, GPU-side frame 2.0 s ago, pipeline warm-up never, ..."
std::string describe(const WorkAges& ages);

class GpuWorkLog {
public:
    GpuWorkLog() : started_(uptime_ms()) {}
    explicit GpuWorkLog(int64_t started_ms) : started_(started_ms) {}
    // Notes that work of a kind was given now (or at the given clock readings).
    void gave(WorkKind kind) { gave_at(kind, uptime_ms(), wall_ms()); }
    void gave_at(WorkKind kind, int64_t uptime, uint64_t wall);
    WorkAges ages() const { return ages_at(uptime_ms()); }
    WorkAges ages_at(int64_t uptime) const;
    // How long the machine slept since the later of the last GPU-side frame and warm-up.
    std::chrono::milliseconds slept() const { return slept_at(uptime_ms(), wall_ms()); }
    std::chrono::milliseconds slept_at(int64_t uptime, uint64_t wall) const;

private:
    uint64_t now_since_start(int64_t uptime) const;
    int64_t started_;
    std::array<std::atomic<uint64_t>, WORK_KINDS> given_at_{};
    std::array<std::atomic<uint64_t>, WORK_KINDS> wall_at_{};
};

struct LostWith {
    std::string message;
    std::chrono::milliseconds slept{0};
    WorkAges ages;
};

enum class LossKind : uint8_t { Hang = 0, Memory = 1, Other = 2 };

struct Loss {
    std::string text;
    WorkAges ages;
    LossKind kind = LossKind::Other;
};

// The cause text and kind of a loss.
Loss build_loss(vgpu::Backend backend, bool lost, bool lost_to_memory, const LostWith& with);

// The loss text the device-lost callback logs and keeps ("The GPU stopped working: ...").
std::string loss_text(std::string_view message, bool ran_out_before);
// Whether a loss counts as lost to memory: the message says so, or the device ran
// out of memory at most 10 s before.
bool lost_to_memory(std::string_view message, std::optional<std::chrono::steady_clock::time_point> ran_out_at,
                    std::chrono::steady_clock::time_point now);

}  // namespace vindle::render::gpu
