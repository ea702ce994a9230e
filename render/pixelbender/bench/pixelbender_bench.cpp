// Kernel translation against libshaderc compiling the equivalent GLSL fragment
// shader to SPIR-V (the ratio ours / anchor is the figure).
#include <benchmark/benchmark.h>

#include <shaderc/shaderc.hpp>

#include "render/pixelbender/builder.hpp"
#include "render/pixelbender/testing/kernels.hpp"

namespace {

// What the colour-transform kernel computes, written as GLSL.
constexpr const char* COLOR_TRANSFORM_GLSL = R"(#version 450
layout(set = 0, binding = 1) uniform sampler sampler1;
layout(set = 0, binding = 3) uniform FloatParameters { vec4 p[6]; } params;
layout(set = 0, binding = 6) uniform texture2D texture0;
layout(location = 0) out vec4 color;
void main() {
    vec2 coord = gl_FragCoord.xy;
    vec4 src = texture(sampler2D(texture0, sampler1), coord / vec2(textureSize(sampler2D(texture0, sampler1), 0)));
    mat4 m = mat4(params.p[0], params.p[1], params.p[2], params.p[3]);
    color = (m * src) * params.p[4] + params.p[5];
}
)";

// Only the translation is timed, since the kernel is made once before the loop. The figure covers
// emitting the module and validating it, because build() runs the validator before it returns.
void BM_translate_kernel_ours(benchmark::State& state) {
    const auto kernel = vindle::pixelbender::testing::color_transform_kernel();
    for (auto _ : state) {
        auto out = vindle::pixelbender::ShaderBuilder::build(kernel);
        // Keeps the result observable, so the optimizer cannot drop the translation as dead code.
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_translate_kernel_ours);

// The baseline: the same arithmetic, but parsed from GLSL text on each pass.
void BM_translate_kernel_anchor(benchmark::State& state) {
    // Compiler and options are set up once, which keeps their construction out of the measured
    // time.
    shaderc::Compiler compiler;
    shaderc::CompileOptions options;
    options.SetTargetEnvironment(shaderc_target_env_vulkan, shaderc_env_version_vulkan_1_3);
    for (auto _ : state) {
        auto out =
            compiler.CompileGlslToSpv(COLOR_TRANSFORM_GLSL, shaderc_fragment_shader, "kernel.frag", options);
        // A failed compile is reported as an error instead of passing as a fast result.
        if (out.GetCompilationStatus() != shaderc_compilation_status_success)
            state.SkipWithError("shaderc failed");
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_translate_kernel_anchor);

}  // namespace
