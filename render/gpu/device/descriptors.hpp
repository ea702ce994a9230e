#pragma once
// Descriptors: everything that belongs to one opened GPU device and is shared,
// reference-counted, by all code that draws with it: the GPU handles, limits and
// adapter facts, per-device decisions (tile memory, multisampling), and the
// shared state through which running out of memory and device loss are noticed.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "gpu/gpu.hpp"
#include "render/gpu/device/gpu_loss.hpp"
#include "render/gpu/device/memory.hpp"
#include "render/gpu/device/unverified.hpp"
#include "render/quality.hpp"

namespace vindle::render::gpu {

struct Shaders;
struct Shader;
struct BitmapSamplers;
struct BindLayouts;
class Pipelines;
class PipelineCacheFile;
class PipelineCompiler;
struct Quad;
class Filters;

// Process-wide flags.
extern std::atomic<bool> ONE_PIPELINE_AT_A_TIME;  // render pipelines are made one at a time
extern std::atomic<bool> LOST_TO_MEMORY;          // some device of this process was lost to memory

// Logs an unexpected GPU error at error level: the first ten, then when the count
// reaches a power of two.
void unexpected_error(std::string_view text);
// Whether the error numbered `n` (0-based) is logged.
bool unexpected_error_logged(uint32_t n);

// When the device last ran out of memory (monotonic clock).
class RanOutAt {
public:
    void note() { note_at(std::chrono::steady_clock::now()); }
    void note_at(std::chrono::steady_clock::time_point t) {
        std::lock_guard lock(mu_);
        at_ = t;
    }
    std::optional<std::chrono::steady_clock::time_point> get() const {
        std::lock_guard lock(mu_);
        return at_;
    }

private:
    mutable std::mutex mu_;
    std::optional<std::chrono::steady_clock::time_point> at_;
};

// The members the device's callbacks share with the Descriptors.
struct DeviceShared {
    std::atomic<bool> ran_out{false};
    std::atomic<bool> oom_since_frame{false};
    std::atomic<bool> oom_since_check{false};
    std::atomic<uint32_t> pool_oom_count{0};
    RanOutAt ran_out_at;
    DeviceLost lost;
    std::atomic<bool> lost_to_memory{false};
    std::mutex lost_message_mu;
    std::optional<std::string> lost_message;
    std::mutex lost_with_mu;
    std::optional<LostWith> lost_with;
    GpuWorkLog work_log;
};

// The device-lost callback and the uncaptured-error handler that Descriptors
// installs, as functions of the shared members.
void on_device_lost(DeviceShared& shared, vgpu::DeviceLostReason reason, const std::string& message);
void on_uncaptured_error(DeviceShared& shared, vgpu::Backend backend, const vgpu::Error& error);

// Multisampling.
struct FrontendFigures {
    std::optional<uint64_t> machine_memory;               // bytes
    std::optional<std::pair<uint32_t, uint32_t>> screen;  // width, height in pixels
};
struct HighCountDecision {
    uint32_t count = 4;
    std::string log;
};
HighCountDecision decide_high_sample_count(std::optional<std::string_view> msaa_8x_off, vgpu::DeviceType type,
                                           const FrontendFigures& figures,
                                           const std::optional<vgpu::MemoryBudgetReport>& report);
uint32_t base_sample_count(StageQuality quality, uint32_t high);
// VINDLE_MSAA as a cap: an optional "+" then digits; anything else is no cap.
std::optional<uint32_t> parse_msaa_cap(const std::optional<std::string>& text);
// The count after the cap (rounded down to a power of two), the Intel rule and
// what the colour and stencil formats support. `intel_capped` tells whether the
// Intel rule lowered it.
uint32_t fit_sample_count(uint32_t base, std::optional<uint32_t> cap, uint32_t vendor,
                          const vgpu::TextureFormatFeatures& color,
                          const vgpu::TextureFormatFeatures& stencil, bool* intel_capped = nullptr);

// Whether a device of this backend makes its render pipelines one at a time
// (DX12, unless VINDLE_PIPELINES_AT_ONCE is exactly "1").
bool pipelines_one_at_a_time(vgpu::Backend backend, const std::optional<std::string>& at_once);

bool tile_memory_decision(bool adapter_transient_saves_memory, const std::optional<std::string>& tile_memory,
                          const std::optional<std::string>& no_tile_memory);

class Descriptors {
public:
    // Installs the device's lost callback and uncaptured-error handler.
    static std::shared_ptr<Descriptors> create(vgpu::Instance instance, vgpu::Adapter adapter,
                                               vgpu::Device device, vgpu::Queue queue);
    Descriptors(const Descriptors&) = delete;

    vgpu::Instance instance;
    vgpu::Adapter adapter;
    vgpu::Device device;
    vgpu::Queue queue;
    vgpu::Limits limits;
    vgpu::AdapterInfo info;
    vgpu::Backend backend = vgpu::Backend::Vulkan;
    uint32_t vendor = 0;
    bool tile_memory = false;
    bool framebuffer_fetch = false;
    std::optional<std::string_view> msaa_8x_off;
    // Resolves regions of multisampled targets: binding 0, a multisampled 2D
    // texture of unfilterable float samples, for the fragment stage.
    vgpu::BindGroupLayout resolve_layout;
    std::shared_ptr<DeviceShared> shared;
    MemoryCount memory;

    Unverified unverified() const;
    // Notes that GPU work of a kind was given now.
    void gave(WorkKind kind) { shared->work_log.gave(kind); }
    // The loss, built and logged on the first call.
    const Loss& loss();

    uint32_t quality_sample_count(StageQuality quality, vgpu::TextureFormat format);
    uint32_t high_sample_count();
    void fit_multisampling(const FrontendFigures& figures);
    // Whether High quality's sample count is decided.
    bool multisampling_fixed() const { return high_fixed_.load(); }
    std::optional<FrontendFigures> frontend_figures() const;

    // Marks the device as out of memory (the frame and budget flags, the time).
    void note_out_of_memory();
    // Whether the device has run out of memory or has such reports pending.
    bool has_run_out() const;
    // The background pipeline compiler of the device.
    std::shared_ptr<PipelineCompiler> compiler;

    // The device's shader modules and bind layouts, made on the first call.
    const Shaders& shaders();
    const BindLayouts& bind_layouts();
    const BitmapSamplers& bitmap_samplers();
    // The pipelines of a sample count and target format, made on first request.
    std::shared_ptr<Pipelines> pipelines(uint32_t sample_count, vgpu::TextureFormat format);
    // Drops the pipeline records (to give back GPU memory); holders keep theirs.
    // Gives the number of pipeline sets dropped.
    size_t clear_pipelines();

    // The pipeline resolving a region of a multisampled texture of `sample_count`
    // samples into a single-sampled target of `format` (made on first request).
    // Drawn with 3 vertices and the instance index x + 65536 * y of the region's
    // origin, bound with `resolve_layout` at group 0.
    vgpu::RenderPipeline resolve_region_pipeline(uint32_t sample_count, vgpu::TextureFormat format);
    // The pipeline drawing a texture over a whole target of `format` at
    // `sample_count` samples (made on first request, kept for the device's life).
    vgpu::RenderPipeline copy_pipeline(uint32_t sample_count, vgpu::TextureFormat format);
    size_t copy_pipeline_count();

    // The device's filter set, made on the first call.
    Filters& filters();

    // The device's quad buffers, made on the first call.
    const Quad& quad();
    // Whether each indexed draw binds its own index range (decided once).
    bool index_per_draw();
    // Whether per-frame buffer writes are batched (GL only).
    bool batches_writes() const;

    // The folder of the pipeline cache file; set once (later calls are ignored).
    void set_pipeline_cache_dir(std::string dir);
    std::optional<std::string> pipeline_cache_dir() const;
    // Loads the pipeline cache file once (none without a folder or the feature);
    // pipeline records made afterwards are made through its cache.
    PipelineCacheFile* load_pipeline_cache();
    // The loaded file, when the load has happened and found one.
    PipelineCacheFile* pipeline_cache();
    // Whether frame submission should start a save of the cache file.
    bool pipeline_cache_may_have_grown();
    // Saves the cache file on a detached thread ("vindle-pipcache") holding a
    // GPU job; false when the thread could not be started.
    bool save_pipeline_cache_in_background();
    // On the Descriptors of a replacement device: the old device's frontend
    // figures (re-fitting multisampling when not fixed yet), its pipeline-cache
    // folder when this one has none, and background compiles when the old one
    // had them (unless VINDLE_BACKGROUND_PIPELINES is "0", read again now).
    void keep_pipeline_settings_of(Descriptors& old);

    // Makes one GPU object under error scopes: running out of memory gives the
    // object with `false`; a validation error is logged.
    template <class T>
    std::pair<T, bool> check_memory(const std::function<T()>& create);

private:
    Descriptors() = default;
    void after_scopes(const std::optional<vgpu::Error>& validation);
    std::once_flag loss_once_;
    Loss loss_;
    std::once_flag high_once_;
    std::atomic<bool> high_fixed_{false};
    uint32_t high_ = 4;
    mutable std::mutex figures_mu_;
    std::optional<FrontendFigures> figures_;
    std::once_flag shaders_once_;
    std::shared_ptr<Shaders> shaders_;
    std::once_flag samplers_once_;
    std::shared_ptr<BitmapSamplers> samplers_;
    std::once_flag layouts_once_;
    std::shared_ptr<BindLayouts> layouts_;
    std::mutex resolve_mu_;
    std::shared_ptr<Shader> resolve_shader_;
    std::map<std::pair<uint32_t, vgpu::TextureFormat>, vgpu::RenderPipeline> resolve_pipelines_;
    std::mutex copy_mu_;
    std::map<std::pair<uint32_t, vgpu::TextureFormat>, vgpu::RenderPipeline> copy_pipelines_;
    std::once_flag filters_once_;
    std::shared_ptr<Filters> filters_;
    std::once_flag quad_once_;
    std::shared_ptr<Quad> quad_;
    std::once_flag index_once_;
    bool index_per_draw_ = false;
    mutable std::mutex cache_dir_mu_;
    std::optional<std::string> cache_dir_;
    std::once_flag cache_once_;
    std::shared_ptr<PipelineCacheFile> cache_file_;
    std::atomic<bool> cache_loaded_{false};
    std::mutex pipelines_mu_;
    std::map<std::pair<uint32_t, vgpu::TextureFormat>, std::shared_ptr<Pipelines>> pipelines_;
};

template <class T>
std::pair<T, bool> Descriptors::check_memory(const std::function<T()>& create) {
    if (backend == vgpu::Backend::BrowserWebGpu) return {create(), true};
    device.push_error_scope(vgpu::ErrorFilter::OutOfMemory);
    device.push_error_scope(vgpu::ErrorFilter::Validation);
    T made = create();
    auto validation = device.pop_error_scope();
    auto oom = device.pop_error_scope();
    if (oom) {
        note_out_of_memory();
        return {std::move(made), false};
    }
    after_scopes(validation);
    return {std::move(made), true};
}

}  // namespace vindle::render::gpu
