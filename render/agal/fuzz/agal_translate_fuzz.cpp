// Fuzz target: every program that parses and meets the register limits either
// translates into a module that validates, or is refused with an error. The
// first byte picks the attribute formats (3 bits per pair of registers). A
// module the player's validator accepts must pass SPIRV-Tools as well.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "render/agal/shader_builder.hpp"
#include "render/spirv/builder.hpp"

using namespace vindle::render;
using namespace vindle::render::agal;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    AttributeFormats formats;
    for (size_t i = 0; i < 8; ++i) {
        unsigned pick = (data[0] >> (i % 4 * 2)) & 3;
        if (i >= 4) pick = (pick + 1) % 6;
        formats[i] = pick == 5 ? std::nullopt : std::optional(static_cast<VertexAttributeFormat>(pick % 5));
    }
    auto program = parse_bytecode(std::span(data + 1, size - 1));
    if (!program || !check_limits(*program)) return 0;
    auto module = AgalShaderBuilder::build_module(*program, formats);
    if (!module) return 0;
    if (auto ok = spirv::validate(module->words); !ok) {
        std::fprintf(stderr, "accepted program gave an invalid module: %s\n", ok.error().c_str());
        std::abort();
    }
    // What the player's validator accepts, SPIRV-Tools must accept too.
    if (auto full = spirv::validate_full(module->words); !full) {
        std::fprintf(stderr, "validate accepted a module SPIRV-Tools refuses: %s\n", full.error().c_str());
        std::abort();
    }
    return 0;
}
