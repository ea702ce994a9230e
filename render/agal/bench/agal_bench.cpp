// AGAL to validated SPIR-V (parse, check, translate, validate a vertex and a
// fragment program) against libshaderc compiling the equivalent GLSL pair to
// SPIR-V. The ratio ours / anchor is the figure.
#include <benchmark/benchmark.h>

#include <shaderc/shaderc.hpp>

#include "render/agal/shader_builder.hpp"
#include "render/spirv/builder.hpp"
#include "tests/tools/agalasm/agalasm.hpp"

using namespace vindle::render;
using namespace vindle::render::agal;

namespace {

// m44 reads vc0 to vc3 and m33 reads vc4 to vc6, which is why the next constant used is vc7.
// VERTEX_GLSL does the same work, so the two must change together for the ratio to mean anything.
constexpr const char* VERTEX_AGAL = R"(m44 op, va0, vc0
m33 vt0.xyz, va1, vc4
nrm vt0.xyz, vt0.xyz
dp3 vt1.x, vt0.xyz, vc7.xyz
max vt1.x, vt1.x, vc8.x
mov v0, va2
mul v1, vt1.xxxx, vc9
)";
// kil drops the fragment when ft2.x is below zero, which FRAGMENT_GLSL writes as a discard.
constexpr const char* FRAGMENT_AGAL = R"(tex ft0, v0, fs0 <2d, linear, repeat>
mul ft1, ft0, v1
add ft1, ft1, fc0
sub ft2.x, ft0.w, fc1.x
kil ft2.x
mov oc, ft1
)";

// Spells out what the AGAL leaves implicit: the position gets w = 1.0, v0 gets z = 0.0 and w =
// 1.0, and each matrix product becomes one dot product per row.
constexpr const char* VERTEX_GLSL = R"(#version 450
layout(location = 0) in vec3 va0;
layout(location = 1) in vec3 va1;
layout(location = 2) in vec2 va2;
layout(set = 0, binding = 0) uniform C { vec4 vc[128]; };
layout(location = 0) out vec4 v0;
layout(location = 1) out vec4 v1;
void main() {
    vec4 p = vec4(va0, 1.0);
    gl_Position = vec4(dot(p, vc[0]), dot(p, vc[1]), dot(p, vc[2]), dot(p, vc[3]));
    vec3 n = normalize(vec3(dot(va1, vc[4].xyz), dot(va1, vc[5].xyz), dot(va1, vc[6].xyz)));
    float l = max(dot(n, vc[7].xyz), vc[8].x);
    v0 = vec4(va2, 0.0, 1.0);
    v1 = vec4(l) * vc[9];
}
)";
// Texture and sampler are separate bindings, joined in the sampling call. The array length 28
// equals the fragment constant count of register_count.
constexpr const char* FRAGMENT_GLSL = R"(#version 450
layout(location = 0) in vec4 v0;
layout(location = 1) in vec4 v1;
layout(set = 0, binding = 1) uniform C { vec4 fc[28]; };
layout(set = 0, binding = 2) uniform sampler sampler0;
layout(set = 0, binding = 10) uniform texture2D texture0;
layout(location = 0) out vec4 oc;
void main() {
    vec4 t = texture(sampler2D(texture0, sampler0), v0.xy);
    vec4 c = t * v1 + fc[0];
    if (t.w - fc[1].x < 0.0) discard;
    oc = c;
}
)";

void agal_to_spirv_ours(benchmark::State& state) {
    // Assembling the text happens before the loop and is not timed, so each iteration starts from
    // bytecode.
    auto vertex = *vindle::tests::agalasm::assemble(VERTEX_AGAL, false);
    auto fragment = *vindle::tests::agalasm::assemble(FRAGMENT_AGAL, true);
    AttributeFormats formats;
    // These agree with the inputs of VERTEX_GLSL: vec3, vec3 and vec2.
    formats[0] = VertexAttributeFormat::Float3;
    formats[1] = VertexAttributeFormat::Float3;
    formats[2] = VertexAttributeFormat::Float2;
    for (auto _ : state) {
        auto v = parse_bytecode(vertex);
        auto f = parse_bytecode(fragment);
        if (!v || !f || !check_limits(*v) || !check_limits(*f)) state.SkipWithError("refused");
        auto vm = AgalShaderBuilder::build_module(*v, formats);
        // The fragment build takes the varyings of the vertex module, so the vertex module has to
        // be built first.
        auto fm = AgalShaderBuilder::build_module(*f, formats, vm->varyings);
        if (!vm || !fm || !spirv::validate(vm->words) || !spirv::validate(fm->words))
            state.SkipWithError("invalid");
        // Keeps the compiler from dropping work whose result is otherwise unused.
        benchmark::DoNotOptimize(fm->words.data());
    }
}
BENCHMARK(agal_to_spirv_ours);

void agal_to_spirv_anchor(benchmark::State& state) {
    // Compiler and options are set up once, outside the timing. The loop compiles from GLSL text,
    // so unlike the AGAL case its time includes parsing the source language.
    shaderc::Compiler compiler;
    shaderc::CompileOptions options;
    options.SetTargetEnvironment(shaderc_target_env_vulkan, shaderc_env_version_vulkan_1_3);
    for (auto _ : state) {
        auto v = compiler.CompileGlslToSpv(VERTEX_GLSL, shaderc_vertex_shader, "v.vert", options);
        auto f = compiler.CompileGlslToSpv(FRAGMENT_GLSL, shaderc_fragment_shader, "f.frag", options);
        // A failure of either stage marks the run as an error, with the messages of both stages
        // joined.
        if (v.GetCompilationStatus() != shaderc_compilation_status_success ||
            f.GetCompilationStatus() != shaderc_compilation_status_success)
            state.SkipWithError((v.GetErrorMessage() + f.GetErrorMessage()).c_str());
        benchmark::DoNotOptimize(f.cbegin());
    }
}
BENCHMARK(agal_to_spirv_anchor);

}  // namespace

namespace {
// The validation alone, of the two modules the first case builds: a figure
// beside agal_to_spirv_ours, the share of its time that goes to validating.
void agal_validate_only_figures(benchmark::State& state) {
    auto vertex = *vindle::tests::agalasm::assemble(VERTEX_AGAL, false);
    auto fragment = *vindle::tests::agalasm::assemble(FRAGMENT_AGAL, true);
    AttributeFormats formats;
    formats[0] = VertexAttributeFormat::Float3;
    formats[1] = VertexAttributeFormat::Float3;
    formats[2] = VertexAttributeFormat::Float2;
    // Both modules are built once here, so that the loop times nothing but validate.
    auto vm = AgalShaderBuilder::build_module(*parse_bytecode(vertex), formats);
    auto fm = AgalShaderBuilder::build_module(*parse_bytecode(fragment), formats, vm->varyings);
    for (auto _ : state) {
        benchmark::DoNotOptimize(spirv::validate(vm->words));
        benchmark::DoNotOptimize(spirv::validate(fm->words));
    }
}
BENCHMARK(agal_validate_only_figures);
}  // namespace
