#pragma once
// Optional collectors of frame timings kept by the GPU renderer: `GpuTimes`
// (CPU drawing time and the wait for the GPU after it, per frame; switched on by
// VINDLE_GPU_TIMES) and `GpuPasses` (GPU time per named pass, from the pass
// profiler; switched on by VINDLE_GPU_PASSES).

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gpu/gpu.hpp"

namespace vindle::render::gpu {

namespace vgpu = ::vindle::gpu;

class GpuTimes {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr size_t MAX_SAMPLES = 16384;

    GpuTimes() { samples.reserve(1024); }
    // Whether VINDLE_GPU_TIMES is present now (the renderer's builders ask).
    static bool wanted();

    std::vector<float> samples;  // ms of GPU wait per timed frame
    std::optional<Clock::time_point> started;
    double drawing_secs = 0;
    double gpu_secs = 0;
    uint32_t frames = 0;

    // After the frame's submission: waits for the GPU and adds the frame.
    void end(vgpu::Device& device);
    // The same with the wait and the clock given (tests).
    void end_with(const std::function<void()>& wait, const std::function<Clock::time_point()>& now);
    // Moves the samples out, leaving an empty list.
    std::vector<float> take_samples();
};

// One pass of the profiler's tree for a finished frame.
struct ProfiledPass {
    std::string label;
    std::optional<std::pair<double, double>> time;  // start, end in seconds
    std::vector<ProfiledPass> nested;
};

struct PassSeries {
    std::vector<float> samples;
    std::string name;  // "gpu/" + labels joined by "/"
    uint64_t calls = 0;
};

// One record of `GpuPasses::take`.
struct PassRecord {
    std::vector<float> samples;
    std::string group;  // "gpu"
    std::string name;   // the series name without "gpu/"
    uint64_t calls = 0;
};

class GpuPasses {
public:
    // Whether VINDLE_GPU_PASSES is present (whatever its value), decided once.
    static bool on();
    // Decides it from a value (tests).
    static bool on_for(const std::optional<std::string>& value) { return value.has_value(); }

    std::vector<PassSeries> series;
    uint64_t frames = 0;

    void add(const std::vector<ProfiledPass>& passes);
    std::vector<PassRecord> take();

private:
    struct PassTotal {
        std::string name;
        double ms = 0;
        uint64_t occurrences = 0;
    };
    static void walk(const std::string& prefix, const std::vector<ProfiledPass>& passes,
                     std::vector<PassTotal>& entries);
};

// A GPU timer-query profiler: passes are opened and closed in command encoders
// (nested by the order of the scopes), their timestamps written into a query set,
// resolved into a read-back buffer after the frame, and the frame's pass tree
// is yielded once the GPU has finished it and the buffer is mapped.
class PassProfiler {
public:
    // Without the timestamp feature, or with `enabled` false, scopes write no
    // timestamps and finished frames give no tree.
    PassProfiler(vgpu::Device device, vgpu::Queue queue, bool enabled, uint32_t max_passes = 256);
    bool enabled() const { return enabled_; }
    // Opens a pass inside the encoder (nested in the open ones); gives its index.
    uint32_t begin_scope(vgpu::CommandEncoder& encoder, std::string label);
    void end_scope(vgpu::CommandEncoder& encoder, uint32_t index);
    // The same between the draws of a render pass (timed only where the device
    // writes timestamps inside passes).
    uint32_t begin_scope(vgpu::RenderPass& pass, std::string label);
    void end_scope(vgpu::RenderPass& pass, uint32_t index);
    bool times_inside_passes() const { return inside_passes_; }
    // Records the resolve of the frame's timestamps into `encoder` (the frame's
    // last encoder, before its submission).
    void resolve(vgpu::CommandEncoder& encoder);
    // After the frame's submission: starts reading the timestamps back.
    void end_frame();
    // The tree of the oldest read-back frame, once the GPU finished it (polls
    // the device without waiting).
    std::optional<std::vector<ProfiledPass>> finished_frame();

private:
    template <class Recorder>
    uint32_t open_scope(std::string label, bool timed, Recorder& recorder);
    template <class Recorder>
    void close_scope(uint32_t index, Recorder& recorder);
    struct Scope {
        std::string label;
        std::optional<uint32_t> parent;
        uint32_t begin_query = 0;
        bool ended = false;
    };
    struct Pending {
        std::vector<Scope> scopes;
        vgpu::Buffer readback;
        uint32_t queries = 0;
        std::shared_ptr<int> state;  // 0 waiting, 1 mapped, 2 failed
    };
    vgpu::Device device_;
    vgpu::Queue queue_;
    bool enabled_;
    bool inside_passes_ = false;
    uint32_t max_queries_;
    vgpu::QuerySet queries_;
    vgpu::Buffer resolve_;
    std::vector<Scope> scopes_;
    std::vector<uint32_t> open_;
    uint32_t next_query_ = 0;
    bool resolved_ = false;
    std::vector<Pending> pending_;
};

}  // namespace vindle::render::gpu
