#pragma once
// Rules that recognise GPUs and drivers known to crash, draw wrong or be slow
// with what the renderer uses. Pure functions of the adapter information: no
// state, no environment.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/gpu.hpp"

namespace vindle::render::gpu {

namespace vgpu = ::vindle::gpu;
using vgpu::AdapterInfo;
using vgpu::Backend;

// The name of our GPU library inside texts, and of the GUI toolkit.
inline constexpr std::string_view GPU_LIBRARY = "vindle-gpu";
inline constexpr std::string_view GUI_TOOLKIT = "Dear ImGui";

inline constexpr uint32_t VENDOR_AMD = 0x1002, VENDOR_INTEL = 0x8086, VENDOR_ARM = 0x13B5,
                          VENDOR_IMAGINATION = 0x1010, VENDOR_QUALCOMM = 0x5143,
                          VENDOR_QUALCOMM_QCOM = 0x4D4F4351, VENDOR_MICROSOFT = 0x1414,
                          VENDOR_VMWARE = 0x15AD, VENDOR_VIRTUALBOX = 0x80EE, VENDOR_PARALLELS = 0x1AB8,
                          VENDOR_VIRTIO = 0x1AF4, VENDOR_QEMU = 0x1234;

// The Adreno model number in an adapter name ("Qualcomm Adreno (TM) 730" gives 730).
std::optional<uint32_t> adreno_model(std::string_view name);
bool framebuffer_fetch_crashes(Backend backend, uint32_t vendor, std::string_view name);
bool framebuffer_fetch_draws_wrong(Backend backend, std::string_view name, std::string_view driver_info);
// Why 8x multisampling is off, why frames never go to this GPU, why frames return
// to the CPU whenever they fit there; none when no rule applies.
std::optional<std::string_view> multisample_8x_off(const AdapterInfo& info);
std::optional<std::string_view> gpu_raster_off(const AdapterInfo& info);
std::optional<std::string_view> router_returns_when_fits(const AdapterInfo& info);

// The DirectX 12 feature level when known.
struct Dx12FeatureLevel {
    bool known = false;
    uint32_t major = 0;
};
// "Blind fix BF-n on ..." lines for the fixes that apply, in table order.
std::vector<std::string> blind_fixes(const AdapterInfo& info, Dx12FeatureLevel level = {});

// Renderer features that stay off until checked on real hardware with the device.
struct Unverified {
    std::string reason;
    bool partial_redraws = false;
    bool cache_sharing = false;
    bool layer_atlas_part = false;
    bool cache_scrolling = false;
    bool whole_index_buffer = false;
    std::optional<std::string> describe() const;
};
// The set of a device: `unverified_switch` is VINDLE_UNVERIFIED's value.
Unverified unverified_for(Backend backend, uint32_t vendor,
                          const std::optional<std::string>& unverified_switch);

// How the window's presenter uploads a picture on this GPU (filled by the presenter).
struct Uploads {
    bool rebind = false;
    bool whole = false;
    bool bands = false;
    bool split = false;
    bool belt = false;
    bool pieces = false;
    std::optional<std::string> describe() const;
    std::string debug() const;
};

}  // namespace vindle::render::gpu
