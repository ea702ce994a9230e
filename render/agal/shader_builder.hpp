#pragma once
// AGAL to SPIR-V: one parsed program becomes one shader module with the entry
// point "main".
//
// Interface (descriptor set 0):
//   binding 0 (vertex) / 1 (fragment)  uniform block "constant_registers":
//                                      vec4[128] (vertex) or vec4[28] (fragment), stride 16
//   binding 2 + N                      sampler "sampler" + N, for each sampler N a tex uses
//   binding 10 + N                     texture "texture" + N (2D, or cube when the first tex
//                                      on N says so)
//   vertex inputs                      location N = attribute register N, typed by its format
//   vertex outputs / fragment inputs   location N = varying register N, vec4
//   fragment output                    location 0, vec4
// Registers become zero-initialised function-local vec4 variables
// ("temporary" + N, "varying_" + N, "dest_temp"); if/els/eif become structured
// selections.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "render/agal/agal.hpp"
#include "render/stage3d.hpp"

namespace vindle::render::agal {

// The format of each attribute register 0-7; none where no vertex buffer is bound.
using AttributeFormats = std::array<std::optional<VertexAttributeFormat>, 8>;

struct ShaderBuildError {
    enum class Kind : uint8_t { Agal, MissingVertexAttributeData, Unimplemented };
    Kind kind = Kind::Unimplemented;
    AgalError agal;    // Agal
    std::string text;  // Unimplemented
    friend bool operator==(const ShaderBuildError&, const ShaderBuildError&) = default;
};
// "MissingVertexAttributeData", "Unimplemented(\"...\")", "Agal(...)".
std::string debug_string(const ShaderBuildError& e);

struct ShaderModuleWords {
    std::vector<uint32_t> words;
    // The varying registers the module writes (vertex) or reads (fragment), one bit each.
    uint32_t varyings = 0;
};

class AgalShaderBuilder {
public:
    // `vertex_varyings` (fragment programs): the varyings the paired vertex
    // program writes; a varying read here that is not among them reads zero.
    static std::expected<ShaderModuleWords, ShaderBuildError> build_module(
        const AgalProgram& program, const AttributeFormats& formats, uint32_t vertex_varyings = 0xFFFFFFFF);
};

// The varying registers a vertex program writes, one bit each.
uint32_t written_varyings(const AgalProgram& vertex_program);

}  // namespace vindle::render::agal
