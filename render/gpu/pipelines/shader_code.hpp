#pragma once
// The SPIR-V of the renderer's shaders, compiled from render/gpu/shaders at
// build time (checked by spirv-val there) and embedded in the program.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vindle::render::gpu {

// One stage of one shader: "color.vert", "color.frag", ...
struct ShaderCode {
    std::string_view name;
    std::span<const uint32_t> words;
};
const std::vector<ShaderCode>& shader_codes();
// The code of a stage by its name, or none.
std::optional<std::span<const uint32_t>> shader_code(std::string_view name);

// Specialisation constant ids shared by the shaders.
inline constexpr uint32_t CONSTANT_MAX_TRANSFORMS = 0;
inline constexpr uint32_t CONSTANT_LATE_SATURATE = 1;
inline constexpr uint32_t CONSTANT_SAMPLES = 2;

}  // namespace vindle::render::gpu
