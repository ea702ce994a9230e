// GPU runs of kernels read from byte code against the CPU evaluator of their
// parsed operations: float images in, float bytes out, within 1e-5 relative.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/gpu/backend/render_backend.hpp"
#include "render/gpu/tests/device_fixture.hpp"
#include "render/pixel_bender/parser.hpp"
#include "render/pixel_bender/testing/evaluator.hpp"
#include "render/pixelbender/testing/kernels.hpp"
#include "tests/tools/pbjasm/pbjasm.hpp"

namespace vindle::render::gpu {
namespace {

using namespace pixelbender::testing;
using T = PixelBenderTypeOpcode;
using pixel_bender::testing::Evaluator;
using testing::GpuDeviceTest;

constexpr uint32_t W = 5, H = 3;

// Values wrap inside the range -0.2 to 1.5, so some lie below 0 and some above 1, and a run that
// clamped its input would not match. For example i = 4 gives 1.59 - 0.2 = 1.39, while i = 5 gives
// 1.96 - 1.7 - 0.2 = 0.06.
std::vector<float> samples(uint32_t channels) {
    std::vector<float> out;
    for (uint32_t i = 0; i < W * H * channels; ++i)
        out.push_back(std::fmod(0.37f * float(i) + 0.11f, 1.7f) - 0.2f);
    return out;
}

// The index is the position among all of the kernel's parameters, textures included: in the text
// kernel below the texture sits at 1, so k is 2 and m is 3. Integer values leave f empty and fill
// i.
PixelBenderShaderArgument value(uint8_t index, T type, std::vector<float> f, std::vector<int16_t> i = {}) {
    return PixelBenderValueInput{index, {type, std::move(f), std::move(i), {}}};
}
// This index counts textures only, so it can be 0 next to a value whose index is also 0. The cast
// relies on FloatPixelKind being numbered by channel count less one: three channels give kind 2.
PixelBenderShaderArgument floats(uint8_t index, uint8_t channels) {
    return PixelBenderImageInput{
        index, channels, "src",
        ImageInputFloats{W, H, {static_cast<FloatPixelKind>(channels - 1), samples(channels)}}};
}

struct Case {
    std::string_view what;
    PixelBenderShader kernel;
    std::vector<PixelBenderShaderArgument> args;
};

// Failures are recorded without stopping, since the fatal gtest macros need a void function. After
// an error an empty byte list or an empty shader is passed on, so the caller still gets a value.
PixelBenderShader from_text(std::string_view text) {
    auto bytes = tests::pbjasm::assemble(text);
    if (!bytes) ADD_FAILURE() << bytes.error();
    auto parsed = pixel_bender::parse_shader(bytes.value_or(std::vector<uint8_t>{}));
    if (!parsed) ADD_FAILURE() << pixel_bender::to_string(parsed.error());
    return parsed.value_or(PixelBenderShader{});
}

class PixelBenderEvalTest : public GpuDeviceTest {};

TEST_F(PixelBenderEvalTest, JobsMatchTheEvaluator) {
    // The coordinate is expected to come from the pixel being run, not from this argument. With
    // NaN in it, a run that did use it would spoil its results.
    const PixelBenderShaderArgument coord = value(0, T::TFloat2, {NAN, NAN});
    std::vector<float> matrix = {0.5f, 0.25f, 0, 0, 0, 1, 0, 0.125f, 0.2f, 0, 0.75f, 0, 0, 0, 0.5f, 1};
    const Case cases[] = {
        {"invert", invert_kernel(), {coord, floats(0, 4)}},
        {"colour transform, a 4x4 matrix",
         color_transform_kernel(),
         {coord, floats(0, 4), value(2, T::TFloat4x4, matrix), value(3, T::TFloat4, {2, 0.5f, -1, 1}),
          value(4, T::TFloat4, {0.1f, 0.2f, 0.3f, 0})}},
        {"branchy, Select picking source 1",
         branchy_kernel(),
         {coord, value(1, T::TFloat, {2.5f}), value(2, T::TInt, {}, {1})}},
        {"branchy, Select picking source 2",
         branchy_kernel(),
         {coord, value(1, T::TFloat, {1.5f}), value(2, T::TInt, {}, {0})}},
        {"arithmetic over a three-channel image",
         from_text(R"(
param in float2 f0.rg _OutCoord
texture 0 3 src
param in float4 f5.rgba k
param in matrix3x3 f8 m
param out float4 f2.rgba dst
sample_nearest f1.rgba f0.rg 0
mov f2.rgba f1.rgba
add f2.rgba f5.rgba
div f2.r f5.a
min f2.g f1.b
max f2.b f1.r
mov f3.rg f0.rg
mod f3.r f5.b
floor f3.g f3.g
mul f3.g f5.a
add f2.a f3.r
mov f4.rgb f1.rgb
dotproduct f4.rgb f5.rgb
add f2.rgb f4.rgb
length f6.r f1.rg
sub f2.a f6.r
mov f7.rgb f1.rgb
vecmatmul f7.rgb f8.m3
mul f2.rgb f7.rgb
)"),
         {coord, floats(0, 3), value(2, T::TFloat4, {0.5f, -0.25f, 1.5f, 2}),
          value(3, T::TFloat3x3, {1, 0.5f, 0, 0, 2, 0.25f, -1, 0, 1})}},
    };
    auto gpu = std::make_unique<GpuRenderBackend<PictureTarget>>(d, PictureTarget(d->device, 8, 8),
                                                                 ViewportDimensions{8, 8, 1.0});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Through the byte code and back, so the run is of what the parse gives.
        auto kernel = pixel_bender::parse_shader(tests::pbjasm::encode(c.kernel));
        ASSERT_TRUE(kernel.has_value()) << pixel_bender::to_string(kernel.error());
        // The evaluator and the GPU get the same parsed kernel and the same arguments, so a
        // mismatch comes from how the operations are run.
        auto want = Evaluator::run(*kernel, c.args, W, H);
        ASSERT_TRUE(want.has_value()) << want.error();
        auto shader = gpu->compile_pixelbender_shader(std::make_shared<const PixelBenderShader>(*kernel));
        ASSERT_TRUE(shader.has_value()) << to_string(shader.error());
        auto out = gpu->run_pixelbender_shader(*shader, c.args, PixelBenderTargetBytes{W, H});
        ASSERT_TRUE(out.has_value()) << to_string(out.error());
        const auto& bytes = std::get<std::vector<uint8_t>>(*out);
        // Must be fatal: the copy below takes its length from bytes but its room from want, so a
        // longer output would overrun got.
        ASSERT_EQ(bytes.size(), want->size() * 4);
        std::vector<float> got(want->size());
        std::memcpy(got.data(), bytes.data(), bytes.size());
        // The bound is a flat 1e-5 for expected values up to 1 in size and grows beyond that, to
        // 4e-5 for a value of 4. Without the floor, results near 0 would have almost no room.
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], (*want)[i], 1e-5f * std::max(1.0f, std::fabs((*want)[i]))) << "float " << i;
    }
}

}  // namespace
}  // namespace vindle::render::gpu
