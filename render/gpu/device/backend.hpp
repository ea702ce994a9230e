#pragma once
// Opening a GPU: the instance, the adapter and device with the features and
// limits the renderers need, and the device's memory hints.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/gpu.hpp"
#include "render/gpu/device/unverified.hpp"

namespace vindle::render::gpu {

// Makes the instance for a backend set. Instance flags start empty; the GPU
// library's own switches (VINDLE_GPU_VALIDATION, VINDLE_GPU_DEBUG) may turn on
// validation and debugging. Never fails: without Vulkan it has no adapters.
vgpu::Instance create_gpu_instance(vgpu::Backends backends, vgpu::MessageCallback on_message = {});

// "Vulkan", "DirectX 12", "Metal", "Open GL", "Web GPU": one per bit present, in this order.
std::vector<std::string> get_backend_names(vgpu::Backends backends);
// "", "A", "A or B", "A, B or C".
std::string format_list(const std::vector<std::string>& names);

// The features asked when the adapter offers them.
inline constexpr vgpu::Features WANTED_FEATURES =
    vgpu::FEATURE_TEXTURE_ADAPTER_SPECIFIC_FORMAT_FEATURES | vgpu::FEATURE_TIMESTAMP_QUERY |
    vgpu::FEATURE_TIMESTAMP_QUERY_INSIDE_ENCODERS | vgpu::FEATURE_TIMESTAMP_QUERY_INSIDE_PASSES |
    vgpu::FEATURE_PIPELINE_CACHE | vgpu::FEATURE_TEXTURE_COMPRESSION_BC | vgpu::FEATURE_FLOAT32_FILTERABLE |
    vgpu::FEATURE_FRAMEBUFFER_FETCH;

// Whether the adapter can run the compute filters.
bool compute_usable(const vgpu::Limits& adapter, const vgpu::DownlevelCapabilities& downlevel);
// The limits the device is opened with.
vgpu::Limits required_limits(const vgpu::Limits& adapter, const vgpu::DownlevelCapabilities& downlevel);

// The switches a decision reads, as raw texts (none: unset).
struct FetchSwitches {
    std::optional<std::string> framebuffer_fetch;  // VINDLE_FRAMEBUFFER_FETCH
    std::optional<std::string> no_tile_memory;     // VINDLE_NO_TILE_MEMORY
};
struct FetchDecision {
    bool on = false;
    std::string log;  // the info line
};
// Made only for adapters that offer framebuffer fetch.
FetchDecision framebuffer_fetch_decision(const AdapterInfo& info, const FetchSwitches& sw);

struct MemorySwitches {
    std::optional<std::string> block_mb;            // VINDLE_GPU_BLOCK_MB
    std::optional<std::string> suballoc_2d;         // VINDLE_SUBALLOC_2D
    std::optional<std::string> texture_not_zeroed;  // VINDLE_TEXTURE_NOT_ZEROED
    static MemorySwitches from_env();
};
struct MemoryHintsDecision {
    vgpu::MemoryHints hints;
    std::vector<std::string> log;  // info lines, in order
};
// How the device allocates memory: the block size range and, on Vulkan and Dx12,
// whether written 2D textures get memory of their own and whether such memory is zeroed.
MemoryHintsDecision memory_hints(const AdapterInfo& info, const MemorySwitches& sw);
// The same with the switches of the environment; logs its lines.
vgpu::MemoryHints memory_hints(const AdapterInfo& info);

struct Opened {
    vgpu::Adapter adapter;
    vgpu::Device device;
    vgpu::Queue queue;
};
// Picks an adapter and opens its device and queue, on the calling thread.
// The error is the text the callers show.
std::expected<Opened, std::string> request_adapter_and_device(const vgpu::Instance& instance,
                                                              vgpu::Backends backends,
                                                              vgpu::PowerPreference power);
std::expected<Opened, std::string> request_device(const vgpu::Adapter& adapter);

// The texts when no adapter is found.
std::string no_adapter_text(vgpu::Backends backends);

}  // namespace vindle::render::gpu
