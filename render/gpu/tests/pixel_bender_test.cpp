/*
 * Runs Pixel Bender kernels on a GPU device and compares the pixels read back with values worked
 * out on the CPU. The first group of tests calls the runner directly: a helper records one run
 * into a command encoder, submits it and reads the target texture back. The second group goes
 * through the render backend instead, with jobs, a shader filter and a shader blend. Both share
 * the fixture's descriptors d, which the helpers read at the time of the call, so textures,
 * bitmaps and shaders belong to whichever device d named then. The last test needs no device and
 * checks how parameter values are packed into bytes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "render/bitmap/bitmap.hpp"
#include "render/gpu/backend/mesh.hpp"
#include "render/gpu/backend/render_backend.hpp"
#include "render/gpu/pixel_bender/runner.hpp"
#include "render/gpu/tests/device_fixture.hpp"
#include "render/pixelbender/testing/kernels.hpp"
#include "render/software/tests/backend_support.hpp"

namespace vindle::render::gpu {
namespace {

using namespace pixelbender::testing;
using T = PixelBenderTypeOpcode;
using testing::GpuDeviceTest;

class PixelBenderGpuTest : public GpuDeviceTest {
protected:
    // The usages let one texture serve as kernel input, as render target and as source of the
    // readback, which the test that samples its own target depends on. With an empty rgba nothing
    // is uploaded. The row length of w * 4 holds for both formats used here, as each has four
    // bytes a pixel.
    vgpu::Texture make_texture(uint32_t w, uint32_t h, const std::vector<uint8_t>& rgba,
                               vgpu::TextureFormat format = vgpu::TextureFormat::Rgba8Unorm) {
        auto t = d->device.create_texture({.size = {w, h, 1},
                                           .format = format,
                                           .usage = vgpu::TEXTURE_COPY_DST | vgpu::TEXTURE_COPY_SRC |
                                                    vgpu::TEXTURE_BINDING | vgpu::TEXTURE_RENDER_ATTACHMENT});
        if (!rgba.empty()) d->queue.write_texture({.texture = t}, rgba, {.bytes_per_row = w * 4}, {w, h, 1});
        return t;
    }
    // The bitmap is given the lost flag of the device d names now, so one made before a device
    // loss stays tied to the lost device even after d is replaced.
    BitmapHandle bitmap_of(const vgpu::Texture& t) {
        return BitmapHandle::make<Texture>(t, t.size().width, t.size().height, d->shared->lost);
    }
    // The handle holds the shader by its base class. Tests that look at pipelines or the
    // replacement cast shader.impl() back to PixelBenderGpuShader, which holds because this helper
    // creates that type.
    PixelBenderShaderHandle compile(const PixelBenderShader& s) {
        auto made = PixelBenderGpuShader::create(*d, s);
        if (!made) ADD_FAILURE() << made.error();
        return PixelBenderShaderHandle(std::static_pointer_cast<PixelBenderShaderImpl>(*made));
    }
    // Runs into `target` (cleared to transparent black first unless `load`) and
    // reads it back.
    std::expected<std::vector<uint8_t>, Error> run(const PixelBenderShaderHandle& shader,
                                                   const std::vector<PixelBenderShaderArgument>& args,
                                                   const vgpu::Texture& target, PixelBenderRunKind kind,
                                                   bool load = false) {
        auto encoder = d->device.create_command_encoder();
        vgpu::RenderPassColorAttachment attachment{.view = target.create_view(),
                                                   .load = load ? vgpu::LoadOp::Load : vgpu::LoadOp::Clear};
        auto ran = run_pixelbender_shader_impl(*d, shader, kind, args, target, encoder, attachment, 1,
                                               FilterSource::whole(target));
        // Recorded commands do nothing until they are submitted, so this has to come before the
        // readback. It also happens when the run was refused, ahead of the error return.
        d->queue.submit(encoder.finish());
        if (!ran) return std::unexpected(ran.error());
        return vgpu::testing::read_texture(d->device, d->queue, target, target.size().width,
                                           target.size().height);
    }
    // The channel count is 4 even when t holds two or three floats a pixel. The tests that pass
    // such floats expect results that follow the FloatPixelKind inside t instead.
    static PixelBenderShaderArgument image(uint8_t index, ImageInputTexture t) {
        return PixelBenderImageInput{index, 4, "src", std::move(t)};
    }
    // Integer values go in the second list with the first left empty, as in value(2, T::TInt, {},
    // {1}).
    static PixelBenderShaderArgument value(uint8_t index, T type, std::vector<float> f,
                                           std::vector<int16_t> i = {}) {
        return PixelBenderValueInput{index, {type, std::move(f), std::move(i), {}}};
    }
    // One step of slack covers rounding to a byte: 0.5 is 127.5 of 255 and may end up as 127 or
    // 128. The fatal size check leaves only this helper, but it keeps the loop from reading past
    // the shorter list.
    static void expect_near_bytes(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(int(got[i]), int(want[i]), 1) << "byte " << i;
    }
};

// Red depends on the column, green on the row and blue on both, so a result that was flipped,
// shifted or had its channels swapped would not match.
std::vector<uint8_t> pattern(uint32_t w, uint32_t h, bool opaque) {
    std::vector<uint8_t> out;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            out.push_back(uint8_t(x * 40 + 10));
            out.push_back(uint8_t(y * 60 + 5));
            // May pass 255 and wrap: at x = 4, y = 2 it is (28 + 26) * 5 = 270, stored as 14.
            out.push_back(uint8_t((x * 7 + y * 13) * 5));
            out.push_back(opaque ? 255 : 255);
        }
    return out;
}

TEST_F(PixelBenderGpuTest, InvertKernelMatchesADirectComputation) {
    const uint32_t w = 5, h = 3;
    const auto pixels = pattern(w, h, true);
    auto source = make_texture(w, h, pixels);
    auto target = make_texture(w, h, {});
    auto shader = compile(invert_kernel());
    auto out = run(shader, {image(0, bitmap_of(source))}, target, PixelBenderRunKind::Job);
    ASSERT_TRUE(out.has_value()) << to_string(out.error());
    std::vector<uint8_t> want = pixels;
    // Every fourth byte is alpha, which the kernel leaves alone. The first pixel, 10, 5, 0, 255,
    // is expected to become 245, 250, 255, 255.
    for (size_t i = 0; i < want.size(); ++i)
        if (i % 4 != 3) want[i] = uint8_t(255 - want[i]);
    expect_near_bytes(*out, want);
}

TEST_F(PixelBenderGpuTest, ColorTransformTakesMatrixAndVectorParameters) {
    const uint32_t w = 4, h = 2;
    const auto pixels = pattern(w, h, true);
    auto source = make_texture(w, h, pixels);
    auto target = make_texture(w, h, {});
    auto shader = compile(color_transform_kernel());
    // Columns of the matrix: swap red and green, keep blue and alpha.
    const std::vector<float> m = {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const std::vector<float> scale = {0.5f, 1.0f, 0.25f, 1.0f}, offset = {0.1f, 0.0f, 0.2f, 0.0f};
    auto out = run(shader,
                   {image(0, bitmap_of(source)), value(2, T::TFloat4x4, m), value(3, T::TFloat4, scale),
                    value(4, T::TFloat4, offset)},
                   target, PixelBenderRunKind::Job);
    ASSERT_TRUE(out.has_value()) << to_string(out.error());
    std::vector<uint8_t> want(pixels.size());
    // Repeats the kernel's arithmetic on the CPU: matrix, then scale, then offset. For the first
    // pixel, 10, 5, 0, 255, the matrix swaps red and green to 5, 10, 0, 255; red then becomes 2.5
    // + 25.5 = 28, green stays 10, blue becomes 0 + 51 = 51 and alpha stays 255.
    for (size_t p = 0; p < pixels.size() / 4; ++p) {
        float c[4], t[4];
        for (int i = 0; i < 4; ++i) c[i] = pixels[p * 4 + i] / 255.0f;
        for (int r = 0; r < 4; ++r) {
            t[r] = 0;
            for (int k = 0; k < 4; ++k) t[r] += m[k * 4 + r] * c[k];  // column k, row r
        }
        for (int i = 0; i < 4; ++i) {
            // Clamped and rounded as a write to an 8-bit unorm target would be, since that is what
            // gets read back.
            const float v = std::clamp(t[i] * scale[i] + offset[i], 0.0f, 1.0f);
            want[p * 4 + i] = uint8_t(std::lround(v * 255.0f));
        }
    }
    expect_near_bytes(*out, want);
}

TEST_F(PixelBenderGpuTest, BranchyKernelAndPipelineReuse) {
    const uint32_t w = 8, h = 2;
    auto target = make_texture(w, h, {});
    auto shader = compile(branchy_kernel());
    auto* gpu_shader = static_cast<PixelBenderGpuShader*>(&shader.impl());
    // Both picks run on the same shader and the same target format, which is what the pipeline
    // count after the loop relies on.
    for (int pick : {1, 0}) {
        auto out = run(shader, {value(1, T::TFloat, {3.5f}), value(2, T::TInt, {}, {int16_t(pick)})}, target,
                       PixelBenderRunKind::Job);
        ASSERT_TRUE(out.has_value()) << to_string(out.error());
        std::vector<uint8_t> want;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                // The pixel centre x + 0.5 is left of 3.5 for x = 0, 1, 2.
                const bool left = x + 0.5f < 3.5f;
                // Red marks pixels left of the edge; the others are green for pick 1 and blue for
                // pick 0. Pixel 3 has its centre exactly at 3.5 and so counts as not left. All
                // expected bytes are 0 or 255, which need no rounding, so the comparison can be
                // exact.
                want.insert(want.end(), {uint8_t(left ? 255 : 0), uint8_t(!left && pick == 1 ? 255 : 0),
                                         uint8_t(!left && pick == 0 ? 255 : 0), 255});
            }
        EXPECT_EQ(*out, want) << "pick " << pick;
    }
    // Two runs that differ only in their parameter values share one pipeline. The run below, into
    // a target of another format, has to add a second.
    EXPECT_EQ(gpu_shader->pipeline_count(), 1u);
    auto other = make_texture(w, h, {}, vgpu::TextureFormat::Bgra8Unorm);
    ASSERT_TRUE(run(shader, {value(1, T::TFloat, {3.5f}), value(2, T::TInt, {}, {1})}, other,
                    PixelBenderRunKind::Job));
    EXPECT_EQ(gpu_shader->pipeline_count(), 2u);
}

TEST_F(PixelBenderGpuTest, FloatSamplesOfThreeChannelsGetAZeroFourth) {
    auto target = make_texture(2, 1, {});
    PixelBenderShader s = invert_kernel();
    // Keeps the parameters of the invert kernel but replaces its operations with a lone sample
    // into the output register, so the target shows just what sampling returned.
    s.operations = {Operation::sample_nearest(reg(2, "rgba"), reg(0, "rg"), 0)};
    auto shader = compile(s);
    // Six floats make two pixels of three channels.
    ImageInputFloats floats{2, 1, {FloatPixelKind::Rgb, {0.25f, 0.5f, 0.75f, 1.0f, 0.0f, 0.5f}}};
    auto out = run(shader, {image(0, floats)}, target, PixelBenderRunKind::Job);
    ASSERT_TRUE(out.has_value()) << to_string(out.error());
    // 0.25, 0.5 and 0.75 of 255 are 63.75, 127.5 and 191.25. The fourth byte of each pixel is 0,
    // unlike the two-channel case below, where alpha reads as 1.
    expect_near_bytes(*out, {64, 128, 191, 0, 255, 0, 128, 0});
    // Two channels go through an rg32float texture: blue 0, alpha 1.
    ImageInputFloats rg{2, 1, {FloatPixelKind::Rg, {0.25f, 0.5f, 1.0f, 0.0f}}};
    out = run(shader, {image(0, rg)}, target, PixelBenderRunKind::Job);
    ASSERT_TRUE(out.has_value()) << to_string(out.error());
    expect_near_bytes(*out, {64, 128, 0, 255, 255, 0, 0, 255});
}

TEST_F(PixelBenderGpuTest, AnInputThatIsTheTargetIsSampledFromAClone) {
    const uint32_t w = 3, h = 2;
    const auto pixels = pattern(w, h, true);
    // Holds the source pixels from the start, as it is both input and output. Each result must
    // come from what the texture held before the run: red 10 in the first pixel has to become 245.
    auto target = make_texture(w, h, pixels);
    auto shader = compile(invert_kernel());
    auto bitmap = bitmap_of(target);
    // Two inputs naming the target share one copy; the later one's view wins.
    auto out = run(shader, {image(0, bitmap), image(0, bitmap)}, target, PixelBenderRunKind::Job, true);
    ASSERT_TRUE(out.has_value()) << to_string(out.error());
    std::vector<uint8_t> want = pixels;
    for (size_t i = 0; i < want.size(); ++i)
        if (i % 4 != 3) want[i] = uint8_t(255 - want[i]);
    expect_near_bytes(*out, want);
}

TEST_F(PixelBenderGpuTest, SamplesOutsideAreZeroedForFiltersOnly) {
    const uint32_t w = 2, h = 1;
    auto source = make_texture(w, h, {200, 100, 50, 255, 10, 20, 30, 255});
    auto target = make_texture(w, h, {});
    PixelBenderShader s = invert_kernel();
    // Inserting at position 1 moves the later parameters up by one. The value for shift is
    // therefore passed with index 1, while the image keeps index 0 because images are counted by
    // texture.
    s.params.insert(s.params.begin() + 1, input("shift", T::TFloat2, reg(3, "rg")));
    // The shift is added to the coordinate register before sampling, so the pixel centres 0.5 and
    // 1.5 become 5.5 and 6.5, both past the right edge of a source two pixels wide.
    s.operations = {normal(Opcode::Add, reg(0, "rg"), reg(3, "rg")),
                    Operation::sample_nearest(reg(2, "rgba"), reg(0, "rg"), 0)};
    auto shader = compile(s);
    const std::vector<PixelBenderShaderArgument> args = {value(1, T::TFloat2, {5.0f, 0.0f}),
                                                         image(0, bitmap_of(source))};
    auto job = run(shader, args, target, PixelBenderRunKind::Job);
    ASSERT_TRUE(job.has_value());
    EXPECT_EQ(*job, (std::vector<uint8_t>{10, 20, 30, 255, 10, 20, 30, 255}));  // clamped to the edge
    // The same shader and arguments as the job, so the run kind alone decides the result: here
    // both pixels become zero in all four channels, alpha included, instead of repeating the edge
    // pixel.
    auto filter = run(shader, args, target, PixelBenderRunKind::FilterOrBlend);
    ASSERT_TRUE(filter.has_value());
    EXPECT_EQ(*filter, std::vector<uint8_t>(8, 0));
}

TEST_F(PixelBenderGpuTest, RefusedRunsRecordNothing) {
    auto target = make_texture(2, 2, {});
    auto shader = compile(invert_kernel());
    // Pairs arguments that must be refused with a piece of the message expected for them, so that
    // a case cannot pass by failing for another reason.
    struct Case {
        std::vector<PixelBenderShaderArgument> args;
        std::string text;
    };
    // The float images are checked by pixel count: 12 floats of four channels make 3 pixels where
    // 2 x 2 needs 4, and a height of 0 is refused even though its empty list fits. The kernel has
    // one texture, number 0, so leaving it out and adding an image for texture 1 are both errors.
    const std::vector<Case> cases = {
        {{image(0, ImageInputFloats{2, 0, {FloatPixelKind::Rgba, {}}})},
         "float samples of 0 pixels for a 2 x 0"},
        {{image(0, ImageInputFloats{2, 2, {FloatPixelKind::Rgba, std::vector<float>(12, 0.0f)}})},
         "float samples of 3 pixels for a 2 x 2"},
        {{image(0, bitmap_of(target)), PixelBenderValueInput{0, {T::TString, {}, {}, "x"}}},
         "a string value"},
        {{}, "no image for texture 0"},
        {{image(0, bitmap_of(target)), image(1, bitmap_of(target))}, "an image for texture 1"},
        {{PixelBenderImageInput{0, 4, "src", std::nullopt}}, "an image input without an image"},
    };
    for (const auto& c : cases) {
        // Calls the runner directly because only the returned error matters: the encoder is
        // dropped unsubmitted and nothing is read back.
        auto encoder = d->device.create_command_encoder();
        vgpu::RenderPassColorAttachment attachment{.view = target.create_view()};
        auto ran = run_pixelbender_shader_impl(*d, shader, PixelBenderRunKind::Job, c.args, target, encoder,
                                               attachment, 1, FilterSource::whole(target));
        ASSERT_FALSE(ran.has_value()) << c.text;
        EXPECT_EQ(ran.error().kind, ErrorKind::Unimplemented);
        EXPECT_NE(to_string(ran.error()).find(c.text), std::string::npos) << to_string(ran.error());
    }
    // A shader that was only parsed runs nowhere.
    auto parsed = PixelBenderShaderHandle::make<pixel_bender::ParsedShader>(invert_kernel());
    auto encoder = d->device.create_command_encoder();
    auto ran = run_pixelbender_shader_impl(*d, parsed, PixelBenderRunKind::Job, {}, target, encoder,
                                           {.view = target.create_view()}, 1, FilterSource::whole(target));
    ASSERT_FALSE(ran.has_value());
    EXPECT_EQ(ran.error().kind, ErrorKind::Unimplemented);
}

TEST_F(PixelBenderGpuTest, ALostShaderRunsThroughItsReplacement) {
    auto shader = compile(invert_kernel());
    // Stays the original shader object throughout. The handle is not changed by the test, so the
    // lost flag, the replacement and the pipeline count can be followed here.
    auto* first = static_cast<PixelBenderGpuShader*>(&shader.impl());
    auto source = make_texture(1, 1, {0, 0, 0, 255});
    const auto args = std::vector<PixelBenderShaderArgument>{image(0, bitmap_of(source))};

    d->device.inject_device_loss(vgpu::DeviceLossCause::Hang);
    // The flags of the device and of the shader are checked after this poll, as both must be set
    // before the runs below can test for a loss.
    d->device.poll(false);
    ASSERT_TRUE(d->shared->lost.get());
    ASSERT_TRUE(first->lost.get());
    {
        // The run's own device is lost too.
        auto encoder = d->device.create_command_encoder();
        // The arguments are empty, which on a working device is refused as Unimplemented for want
        // of an image. Getting DeviceLost instead shows that the loss is checked before the
        // arguments.
        auto ran =
            run_pixelbender_shader_impl(*d, shader, PixelBenderRunKind::Job, {}, source, encoder,
                                        {.view = source.create_view()}, 1, FilterSource::whole(source));
        ASSERT_FALSE(ran.has_value());
        EXPECT_EQ(ran.error().kind, ErrorKind::DeviceLost);
        // An input bitmap of the lost device.
        ran = run_pixelbender_shader_impl(*d, shader, PixelBenderRunKind::Job, args, source, encoder,
                                          {.view = source.create_view()}, 1, FilterSource::whole(source));
        ASSERT_FALSE(ran.has_value());
        EXPECT_EQ(ran.error().kind, ErrorKind::DeviceLost);
    }
    messages.take();  // what the lost device reported

    // A new device: the first run builds the replacement there, the next reuses it.
    auto opened = vgpu::testing::open_device(instance);
    ASSERT_TRUE(opened);
    // Queue writes of the lost device wait for a submission: one is made so that none stays pending.
    d->queue.submit(d->device.create_command_encoder().finish());
    // Passing true waits for the submitted work, where the earlier poll(false) did not.
    d->device.poll(true);
    // Keeps the old descriptors until the end of the test, since the next line overwrites d.
    auto lost_d = d;
    // From here on the helpers work on the new device. The input and the target have to be made
    // again, because source and args still belong to the lost one.
    d = Descriptors::create(instance, opened->adapter, opened->device, opened->queue);
    auto fresh = make_texture(1, 1, {0, 0, 0, 255});
    auto target = make_texture(1, 1, {});
    const auto fresh_args = std::vector<PixelBenderShaderArgument>{image(0, bitmap_of(fresh))};
    auto out = run(shader, fresh_args, target, PixelBenderRunKind::Job);
    ASSERT_TRUE(out.has_value()) << to_string(out.error());
    expect_near_bytes(*out, {255, 255, 255, 255});
    ASSERT_TRUE(first->replacement.has_value());
    // The identity is noted after the first run and compared after the second: the same value
    // means that the replacement was kept and not built again.
    const void* replacement = first->replacement->identity();
    ASSERT_TRUE(run(shader, fresh_args, target, PixelBenderRunKind::Job).has_value());
    EXPECT_EQ(first->replacement->identity(), replacement);
    // The runs tried on the lost device built no pipeline, and those on the new device did not add
    // theirs to the original shader.
    EXPECT_EQ(first->pipeline_count(), 0u);
}

// The renderer's own roads: a ShaderJob into float bytes and into a bitmap, and
// a shader filter applied to a bitmap.
class PixelBenderBackendTest : public PixelBenderGpuTest {
protected:
    std::unique_ptr<GpuRenderBackend<PictureTarget>> make_gpu() {
        return std::make_unique<GpuRenderBackend<PictureTarget>>(d, PictureTarget(d->device, 8, 8),
                                                                 ViewportDimensions{8, 8, 1.0});
    }
    // Rows arrive pitch bytes apart, which may be more than w * 4, so each is copied without its
    // padding to give a tightly packed image. If the sync handle fails to resolve, a test failure
    // is recorded and the function still returns, with whatever was copied.
    std::vector<uint8_t> pixels_of(GpuRenderBackend<PictureTarget>& gpu, std::unique_ptr<SyncHandle> sync,
                                   uint32_t w, uint32_t h) {
        std::vector<uint8_t> out;
        EXPECT_TRUE(
            gpu.resolve_sync_handle(std::move(sync), [&](std::span<const uint8_t> rgba, uint32_t pitch) {
                for (uint32_t y = 0; y < h; ++y)
                    out.insert(out.end(), rgba.begin() + size_t(y) * pitch,
                               rgba.begin() + size_t(y) * pitch + w * 4);
            }));
        return out;
    }
};

TEST_F(PixelBenderBackendTest, JobIntoBytesGivesFourFloatsAPixel) {
    auto gpu = make_gpu();
    auto shader = gpu->compile_pixelbender_shader(std::make_shared<const PixelBenderShader>(invert_kernel()));
    ASSERT_TRUE(shader.has_value()) << to_string(shader.error());
    const uint32_t w = 3, h = 2;
    std::vector<float> samples;
    // Values differ from pixel to pixel in red and alpha. The later tolerance of about 1e-5 is far
    // finer than a byte step of 1/255, so results that had passed through 8-bit pixels would fail.
    for (uint32_t i = 0; i < w * h; ++i)
        samples.insert(samples.end(), {0.1f * float(i), 0.3f, 1.0f / 3.0f, 0.5f + 0.05f * float(i)});
    // The coordinate value is NaN so that a run which used it, rather than the pixel's own
    // position, would show up in the results.
    const std::vector<PixelBenderShaderArgument> args = {
        value(0, T::TFloat2, {NAN, NAN}), image(0, ImageInputFloats{w, h, {FloatPixelKind::Rgba, samples}})};
    auto out = gpu->run_pixelbender_shader(*shader, args, PixelBenderTargetBytes{w, h});
    ASSERT_TRUE(out.has_value()) << to_string(out.error());
    const auto& bytes = std::get<std::vector<uint8_t>>(*out);
    // Sixteen bytes a pixel are four floats of four bytes, 96 for 3 x 2. The check is fatal
    // because the copy below takes its length from bytes and would overrun got if there were more.
    ASSERT_EQ(bytes.size(), size_t(w) * h * 16);
    std::vector<float> got(w * h * 4);
    std::memcpy(got.data(), bytes.data(), bytes.size());
    for (size_t i = 0; i < got.size(); ++i) {
        const float want = i % 4 == 3 ? samples[i] : 1.0f - samples[i];
        EXPECT_NEAR(got[i], want, 1e-5f * std::max(1.0f, std::fabs(want))) << i;
    }
    // A kernel that was only parsed is refused.
    auto parsed = PixelBenderShaderHandle::make<pixel_bender::ParsedShader>(invert_kernel());
    auto refused = gpu->run_pixelbender_shader(parsed, args, PixelBenderTargetBytes{w, h});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, ErrorKind::Unimplemented);
}

TEST_F(PixelBenderBackendTest, JobIntoABitmapAndAShaderFilter) {
    auto gpu = make_gpu();
    const uint32_t w = 4, h = 3;
    const auto pixels = pattern(w, h, true);
    auto source = gpu->register_bitmap(Bitmap(w, h, BitmapFormat::Rgba, pixels));
    // Starts out all zero, so the expected pixels can only come from the job.
    auto dest = gpu->register_bitmap(Bitmap(w, h, BitmapFormat::Rgba, std::vector<uint8_t>(w * h * 4, 0)));
    ASSERT_TRUE(source && dest);
    auto shader = gpu->compile_pixelbender_shader(std::make_shared<const PixelBenderShader>(invert_kernel()));
    ASSERT_TRUE(shader.has_value());
    std::vector<uint8_t> want = pixels;
    for (size_t i = 0; i < want.size(); ++i)
        if (i % 4 != 3) want[i] = uint8_t(255 - want[i]);

    auto job = gpu->run_pixelbender_shader(*shader, {image(0, *source)}, PixelBenderTarget(*dest));
    ASSERT_TRUE(job.has_value()) << to_string(job.error());
    // A bitmap target gives a sync handle where a byte target gives the bytes themselves, and the
    // pixels are read by resolving it.
    auto& sync = std::get<std::unique_ptr<SyncHandle>>(*job);
    expect_near_bytes(pixels_of(*gpu, std::move(sync), w, h), want);

    // The filter's first image input is the filtered bitmap, whatever it held.
    auto dest2 = gpu->register_bitmap(Bitmap(w, h, BitmapFormat::Rgba, std::vector<uint8_t>(w * h * 4, 0)));
    // The image is left empty, which the runner by itself refuses. Here apply_filter has to put
    // the source bitmap in its place, and the result must equal that of the job.
    Filter filter{
        ShaderFilter(0, 0, 0, 0, nullptr, *shader, {PixelBenderImageInput{0, 4, "src", std::nullopt}})};
    auto applied = gpu->apply_filter(*source, {0, 0}, {w, h}, *dest2, {0, 0}, filter);
    ASSERT_TRUE(applied);
    expect_near_bytes(pixels_of(*gpu, std::move(applied), w, h), want);
}

// A shader blend over the whole target reads the target as "background" and the
// layer as "foreground": here their average.
TEST_F(PixelBenderBackendTest, ShaderBlendOfTheWholeTarget) {
    PixelBenderShader mix;
    mix.params = {input("_OutCoord", T::TFloat2, reg(0, "rg")), texture(0, "background"),
                  texture(1, "foreground"), output("dst", T::TFloat4, reg(3, "rgba"))};
    // Samples both layers at the same coordinate into registers 1 and 2, adds them in register 3
    // and multiplies by 0.5. Register 3 is the output, so the order of the last four operations
    // matters: halving before the add would leave the foreground at full strength.
    mix.operations = {Operation::sample_nearest(reg(1, "rgba"), reg(0, "rg"), 0),
                      Operation::sample_nearest(reg(2, "rgba"), reg(0, "rg"), 1),
                      normal(Opcode::Mov, reg(3, "rgba"), reg(1, "rgba")),
                      normal(Opcode::Add, reg(3, "rgba"), reg(2, "rgba")),
                      Operation::load_float(reg(4, "rgba"), 0.5f),
                      normal(Opcode::Mul, reg(3, "rgba"), reg(4, "rgba"))};
    auto gpu = make_gpu();
    auto shader = gpu->compile_pixelbender_shader(std::make_shared<const PixelBenderShader>(mix));
    ASSERT_TRUE(shader.has_value()) << to_string(shader.error());
    namespace st = vindle::render_software::test;
    CommandList l;
    // The scale of 8 stretches the rectangle over the whole 8 x 8 target, and the blend bounds
    // below cover the same area, so every pixel should come out alike.
    l.draw_rect(Color{200, 0, 0, 255}, Matrix{8.0f, 0.0f, 0.0f, 8.0f, {}, {}});
    CommandList layer;
    layer.draw_rect(Color{0, 0, 100, 255}, Matrix{8.0f, 0.0f, 0.0f, 8.0f, {}, {}});
    l.blend(std::move(layer), RenderBlendMode::shader(*shader), {st::px(0), st::px(8), st::px(0), st::px(8)});
    gpu->submit_frame(Color{0, 0, 0, 255}, l, {});
    ASSERT_TRUE(gpu->last_frame());
    const auto& px = gpu->last_frame()->rgba;
    // All 64 pixels of the target are checked. Red is (200 + 0) / 2 = 100, blue is (0 + 100) / 2 =
    // 50, and alpha is the average of two opaque layers, 255.
    for (uint32_t i = 0; i < 64; ++i) {
        EXPECT_NEAR(px[i * 4 + 0], 100, 1) << i;
        EXPECT_NEAR(px[i * 4 + 1], 0, 1) << i;
        EXPECT_NEAR(px[i * 4 + 2], 50, 1) << i;
        EXPECT_EQ(px[i * 4 + 3], 255) << i;
    }
}

TEST(PixelBenderParameterBytes, SlotsFollowTheValueTypes) {
    PixelBenderShader s;
    s.params = {input("m", T::TFloat3x3, reg(4, "m3")),       input("f", T::TFloat, reg(1, "r")),
                input("_OutCoord", T::TFloat2, reg(0, "rg")), input("i", T::TInt2, ireg(1, "rg")),
                input("b", T::TBool, ireg(2, "r")),           output("dst", T::TFloat4, reg(2, "rgba"))};
    // Each index is the value's position in s.params. The 99s belong to _OutCoord and must not
    // turn up in the packed bytes, as the coordinate takes no slot.
    const std::vector<PixelBenderShaderArgument> args = {
        PixelBenderValueInput{0, {T::TFloat3x3, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {}, {}}},
        PixelBenderValueInput{1, {T::TFloat, {10}, {}, {}}},
        PixelBenderValueInput{2, {T::TFloat2, {99, 99}, {}, {}}},
        PixelBenderValueInput{3, {T::TInt2, {}, {5, -3}, {}}},
        PixelBenderValueInput{4, {T::TBool, {}, {1}, {}}},
    };
    // The sizes are in bytes, with 16 to a slot: 64 gives four float slots and 32 gives two
    // integer slots. The matrix needs three slots and the float one, so the float part is exactly
    // full, and the 48 bytes tried at the end are one slot short.
    auto bytes = pixel_bender_parameter_bytes(s, args, 64, 32);
    ASSERT_TRUE(bytes.has_value());
    float f[16];
    std::memcpy(f, bytes->first.data(), 64);
    // Each group of three matrix values is padded to four floats, and the single float takes a
    // whole slot of its own, with zeros after it.
    const float want_f[16] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 0, 0, 0};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(f[i], want_f[i]) << i;
    int32_t n[8];
    std::memcpy(n, bytes->second.data(), 32);
    // Integers and booleans go to the second buffer with their own slot count: the pair 5, -3
    // fills the first slot and the boolean, as 1, starts the second.
    const int32_t want_n[8] = {5, -3, 0, 0, 1, 0, 0, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(n[i], want_n[i]) << i;
    // More values than slots are refused.
    EXPECT_FALSE(pixel_bender_parameter_bytes(s, args, 48, 32).has_value());
}

}  // namespace
}  // namespace vindle::render::gpu
