#pragma once
// The renderer's shader modules and the bind-group layouts they are drawn with,
// made once per device.

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "gpu/gpu.hpp"

namespace vindle::render::gpu {

namespace vgpu = vindle::gpu;

// Sizes of the uniform records the shaders read (std140, as the C++ side writes them).
inline constexpr uint32_t GLOBALS_SIZE = 64;     // common_Globals: the view matrix
inline constexpr uint32_t TRANSFORMS_SIZE = 96;  // common_Transforms: world matrix, mult and add colours
inline constexpr uint32_t GRADIENT_SIZE = 16;
// The filters' records.
inline constexpr uint32_t COLOR_MATRIX_FILTER_SIZE = 80;
inline constexpr uint32_t BLUR_FILTER_SIZE = 48;
inline constexpr uint32_t GLOW_FILTER_SIZE = 48;
inline constexpr uint32_t BEVEL_FILTER_SIZE = 48;
inline constexpr uint32_t DISPLACEMENT_MAP_FILTER_SIZE = 64;

// Transforms one uniform binding holds: the binding size limit over 96, at most 200.
uint32_t max_transforms(uint32_t max_uniform_buffer_binding_size);

// The fill shaders of shape draws.
enum class DrawShader : uint8_t { Color, Gradient, Bitmap };
std::string_view debug_name(DrawShader s);

// Blends drawn with fixed-function blending, and those drawn by shaders.
enum class TrivialBlend : uint8_t { Normal, Add, Subtract, Screen, Multiply };
enum class ComplexBlend : uint8_t {
    Multiply,
    Lighten,
    Darken,
    Difference,
    Invert,
    Alpha,
    Erase,
    Overlay,
    HardLight
};
inline constexpr uint32_t TRIVIAL_BLENDS = 5, COMPLEX_BLENDS = 9;
std::string_view debug_name(TrivialBlend b);
std::string_view debug_name(ComplexBlend b);

// One shader: a module per stage. The stages' entry points are "main" in the
// SPIR-V; the renderer names them main_vertex and main_fragment.
struct Shader {
    vgpu::ShaderModule vertex;
    vgpu::ShaderModule fragment;
    bool valid() const { return vertex.valid() && fragment.valid(); }
};

// The modules of a device. Modules not built yet stay invalid.
struct Shaders {
    uint32_t max_transforms = 200;
    Shader color_shader;
    Shader bitmap_shader;
    Shader gradient_shader;
    Shader copy_shader;
    Shader alpha_mask_shader;
    // The filters' modules (their pipelines belong to the GPU filter set).
    Shader color_matrix_shader;
    Shader blur_shader;
    Shader glow_shader;
    Shader bevel_shader;
    Shader displacement_map_shader;
    // One per ComplexBlend: blends drawn from a copy of the background.
    std::array<Shader, COMPLEX_BLENDS> blend_shaders;

    // Makes the modules; failures reach the device's error handling.
    static std::shared_ptr<Shaders> create(vgpu::Device& device);
    // The specialisation constants every draw module takes.
    std::vector<vgpu::OverrideConstant> draw_constants() const;
};

// The bind group layouts of the draw pipelines.
struct BindLayouts {
    vgpu::BindGroupLayout globals;     // group 0: the view matrix
    vgpu::BindGroupLayout transforms;  // group 1: the transform array
    vgpu::BindGroupLayout bitmap;      // texture, filtering sampler
    vgpu::BindGroupLayout gradient;    // Gradient record, ramp texture, filtering sampler
    vgpu::BindGroupLayout blend;       // parent texture, current texture, non-filtering sampler
    vgpu::BindGroupLayout alpha_mask;  // maskee texture, mask texture, non-filtering sampler

    // Made in the order transforms, globals, bitmap, blend, gradient, alpha mask.
    static std::shared_ptr<BindLayouts> create(vgpu::Device& device);
};

// The samplers bitmaps are read through: eight fixed ones and a table of
// anisotropic settings (whose level only tells the entries apart).
struct GpuSamplerConfig {
    uint8_t anisotropy = 2;
    vgpu::AddressMode u = vgpu::AddressMode::ClampToEdge;
    vgpu::AddressMode v = vgpu::AddressMode::ClampToEdge;
    friend bool operator==(const GpuSamplerConfig&, const GpuSamplerConfig&) = default;
};
struct BitmapSamplers {
    // 0 repeat/linear, 1 repeat/nearest, 2 clamp/linear, 3 clamp/nearest, then
    // clamp u with repeat v (4 linear, 5 nearest), repeat u with clamp v (6, 7).
    std::array<vgpu::Sampler, 8> fixed;
    std::array<vgpu::SamplerDescriptor, 8> fixed_settings;
    std::vector<std::pair<GpuSamplerConfig, vgpu::Sampler>> table;
    std::vector<std::pair<GpuSamplerConfig, vgpu::SamplerDescriptor>> table_settings;

    static std::shared_ptr<BitmapSamplers> create(vgpu::Device& device);
    // The fixed sampler index for a bitmap's repeat and smoothing flags.
    static uint32_t index_for(bool repeating, bool smoothed) {
        return (repeating ? 0 : 2) + (smoothed ? 0 : 1);
    }
    const vgpu::Sampler& sampler_for(bool repeating, bool smoothed) const {
        return fixed[index_for(repeating, smoothed)];
    }
    // The table's sampler of a config, or none.
    const vgpu::Sampler* lookup(const GpuSamplerConfig& config) const;
};

}  // namespace vindle::render::gpu
