#pragma once
// Graphics set-up: the window's GPU instance, surface, adapter and device, the
// surface's format and present mode, and the first picture that proves the
// device can draw into the window. No SDL here: the window hands in a function
// that makes its surface on an instance.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/reports/desktop_reports.hpp"
#include "desktop/settings/settings.hpp"
#include "desktop/window/backend_trials.hpp"
#include "gpu/gpu.hpp"
#include "render/gpu/device/descriptors.hpp"

namespace vindle::desktop {

class GlobalPreferences;
namespace vgpu = vindle::gpu;

// What the window gives graphics set-up: the instance extensions its surfaces
// need and a function making its surface on an instance.
struct WindowSurfaceSource {
    std::vector<std::string> instance_extensions;
    std::function<std::optional<vgpu::Surface>(const vgpu::Instance&)> create_surface;
};

// The API short names used in logs, trial files and reports.
std::string_view api_short_name(vgpu::Backend backend);

// VINDLE_PRESENT_MODE over the supported modes (the variable's value given, none when unset).
vgpu::PresentMode present_mode(const std::vector<vgpu::PresentMode>& supported,
                               std::optional<std::string_view> env_value);
vgpu::PresentMode present_mode(const std::vector<vgpu::PresentMode>& supported);

// The surface format: Rgba8Unorm, else Bgra8Unorm, else the first non-Rgba16Float
// format presentable in sRGB, else the first listed.
std::expected<vgpu::TextureFormat, std::string> choose_surface_format(const vgpu::SurfaceCapabilities& caps);

// Configures the surface under a validation scope; the error is the GPU's text.
// `extra_usage` is asked for besides drawing into the surface's textures.
std::expected<void, std::string> configure_surface(vgpu::Device& device, vgpu::Surface& surface,
                                                   vgpu::TextureFormat format, vgpu::PresentMode mode,
                                                   uint32_t width, uint32_t height,
                                                   vgpu::TextureUsages extra_usage = 0);

// Configures the surface, clears one texture to opaque black and presents it.
std::expected<void, std::string> show_first_picture(vgpu::Device& device, vgpu::Queue& queue,
                                                    vgpu::Surface& surface, vgpu::TextureFormat format,
                                                    vgpu::PresentMode mode, uint32_t width, uint32_t height);

// One line summarising a GPU note file ("none" when it cannot be read).
std::string note_summary(const std::filesystem::path& path, uint64_t now_seconds);
std::string note_summary(const std::filesystem::path& path);

// VINDLE_GPU_REPLACE_LIMIT (the value given, none when unset): 4 unless it is an
// unsigned decimal (one leading "+" allowed) that fits 64 bits.
uint64_t replace_limit(std::optional<std::string_view> env_value);
uint64_t replace_limit();

// The APIs to try, in order: Vulkan alone on this platform. A choice of another
// API is warned about.
std::vector<vgpu::Backend> backend_order(GraphicsBackend choice);

struct GraphicsSetup {
    vgpu::Surface surface;
    std::shared_ptr<render::gpu::Descriptors> descriptors;
    vgpu::TextureFormat surface_format = vgpu::TextureFormat::Bgra8Unorm;
    vgpu::PresentMode present_mode = vgpu::PresentMode::Fifo;
    std::filesystem::path trials_dir;
    std::optional<Trial> trial;
    std::string api;
};

// Choices a test can force.
struct GraphicsSetupOptions {
    std::optional<vgpu::TextureFormat> surface_format;  // instead of the format choice
    vgpu::MessageCallback on_message;                   // the GPU library's messages
};

std::expected<GraphicsSetup, std::string> set_up_graphics(const WindowSurfaceSource& window,
                                                          const GlobalPreferences& preferences,
                                                          uint32_t width, uint32_t height,
                                                          const GraphicsSetupOptions& options = {});

}  // namespace vindle::desktop
