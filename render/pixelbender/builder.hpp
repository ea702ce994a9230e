#pragma once
// Translation of a parsed Pixel Bender kernel into a SPIR-V fragment module
// that computes one output pixel. The GPU runner draws it with the renderer's
// filter vertex stage (render/gpu/shaders/filter.vert: position in texture
// space, uv passed on at location 0).
//
// Fragment interface, all in descriptor set 0:
//   0, 1, 2   "sampler0".."sampler2": nearest (SampleNearest), linear (SampleLinear), unused
//   3         "shader_float_parameters": uniform vec4 array, one slot per float parameter slot
//   4         "shader_int_parameters": uniform ivec4 array, one slot per int or bool parameter
//   5         "zeroed_out_of_range_mode": uniform vec4; non-zero makes samples outside the
//             texture transparent black
//   6 + N     "textureN": the image input whose texture index is N
// Output: location 0, vec4. Parameter slots are given in parameter order: a float,
// float vector or 2x2 matrix takes one float slot, a 3x3 matrix three, a 4x4 four
// (one column each); ints and bools one int slot; "_OutCoord" receives the pixel
// centre instead; strings take nothing.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "render/pixel_bender/shader.hpp"

namespace vindle::pixelbender {

struct ShaderBuilderOutput {
    std::vector<uint32_t> fragment_module;  // entry point "main"
    uint64_t float_parameters_buffer_size = 16;
    uint64_t int_parameters_buffer_size = 16;
};

// The texts of refused kernels are the error.
struct ShaderBuilder {
    static std::expected<ShaderBuilderOutput, std::string> build(
        const pixel_bender::PixelBenderShader& shader);
};

// The slot kind of a value parameter.
enum class ParamKind : uint8_t { FloatVector, IntVector, FloatMatrix, None };
ParamKind param_kind(pixel_bender::PixelBenderTypeOpcode type);
// How many 16-byte slots a value of this type takes in its buffer (0 for strings).
uint32_t slot_count(pixel_bender::PixelBenderTypeOpcode type);

}  // namespace vindle::pixelbender
