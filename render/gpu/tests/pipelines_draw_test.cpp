// GPU draws with gradients, resolves, recipes, background pipeline jobs, samplers
// and bitmaps on a small validated target.

#include <gtest/gtest.h>
#include <pixman.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "gpu/tests/testing.hpp"
#include "render/gpu/device/descriptors.hpp"
#include "render/gpu/pipelines/pipelines.hpp"
#include "render/gpu/pipelines/quad.hpp"
#include "render/gpu/pipelines/shader_code.hpp"
#include "render/gpu/tests/draw_fixture.hpp"

namespace vindle::render::gpu {
namespace {

// A linear gradient over a row of 8 pixels whose t runs from -0.5 to 1.5, with a
// ramp whose red channel at texel i is i.
class GpuGradientTest : public GpuDrawTest {
protected:
    // Draws one 8 x 1 row with the gradient pipeline and returns its 32 bytes of RGBA. The repeat
    // and interpolation codes go unchanged into the uniform record, and mult becomes the multiply
    // colour of the transforms with a zero add colour. Ramp texture, bind group and target are
    // made anew on each call, so calls share no pixels.
    std::vector<uint8_t> draw(int repeat, int interpolation, std::array<float, 4> mult = {1, 1, 1, 1}) {
        std::vector<uint8_t> ramp;
        // 256 texels of 4 bytes give the 1024 bytes per row that the upload below names. With red
        // equal to the texel index, a red byte read back tells directly where on the ramp it was
        // sampled.
        for (int i = 0; i < 256; ++i) ramp.insert(ramp.end(), {uint8_t(i), 0, 0, 255});
        auto tex = d->device.create_texture({.size = {256, 1},
                                             .format = TextureFormat::Rgba8Unorm,
                                             .usage = vgpu::TEXTURE_BINDING | vgpu::TEXTURE_COPY_DST});
        d->queue.write_texture({.texture = tex}, ramp, {.bytes_per_row = 1024}, {256, 1});
        auto sampler = d->device.create_sampler(
            {.mag_filter = vgpu::FilterMode::Linear, .min_filter = vgpu::FilterMode::Linear});
        // The bytes of this struct are the uniform record, so the field order matters as much as
        // the size: the assertion catches a changed size, but not two swapped 4-byte fields. The
        // initialiser is positional too, with shape fixed at 1.
        struct {
            float focal_point;
            int32_t interpolation, shape, repeat;
        } g{0, interpolation, 1, repeat};
        static_assert(sizeof(g) == GRADIENT_SIZE);
        auto u = uniform(std::span(reinterpret_cast<const uint8_t*>(&g), sizeof g));
        auto group = d->device.create_bind_group({.layout = d->bind_layouts().gradient,
                                                  .entries = {{.binding = 0, .buffer = u},
                                                              {.binding = 1, .view = tex.create_view()},
                                                              {.binding = 2, .sampler = sampler}}});
        auto out =
            d->device.create_texture({.size = {8, 1},
                                      .format = TextureFormat::Rgba8Unorm,
                                      .usage = vgpu::TEXTURE_RENDER_ATTACHMENT | vgpu::TEXTURE_COPY_SRC});
        std::vector<float> v;
        float corners[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
        // Five floats per vertex: a clip-space position, then the gradient coordinate. Its first
        // component is 2x - 0.5, so it runs from -0.5 at the left edge to 1.5 at the right. One
        // pixel is a step of 0.25, which puts pixel i's centre at -0.375 + 0.25i, so pixels 0, 1,
        // 6 and 7 fall off the ramp and show the spread mode.
        for (auto& c : corners) v.insert(v.end(), {c[0] * 2 - 1, c[1] * 2 - 1, c[0] * 2 - 0.5f, 0.5f, 1});
        auto vb = vertices(v);
        auto t = transforms(mult, {0, 0, 0, 0});
        auto enc = d->device.create_command_encoder();
        {
            // The block ends the life of the pass object before the copy is recorded on the same
            // encoder.
            auto rp = enc.begin_render_pass({.color_attachments = {{.view = out.create_view()}}});
            // Sample count and format have to be those of the target made above, because a
            // pipeline of another format is refused when it is set in the pass.
            rp.set_pipeline(d->pipelines(1, TextureFormat::Rgba8Unorm)->gradient->get(std::nullopt));
            rp.set_bind_group(0, globals_group);
            rp.set_bind_group(1, t);
            rp.set_bind_group(2, group);
            rp.set_vertex_buffer(0, vb);
            rp.draw(6);
        }
        // The 8 pixels take 32 bytes, but a texture-to-buffer copy needs rows aligned to 256
        // bytes, so the buffer holds one padded row.
        auto buf =
            d->device.create_buffer({.size = 256, .usage = vgpu::BUFFER_MAP_READ | vgpu::BUFFER_COPY_DST});
        enc.copy_texture_to_buffer({.texture = out}, {.buffer = buf, .layout = {.bytes_per_row = 256}},
                                   {8, 1});
        d->queue.submit(enc.finish());
        auto got = vgpu::testing::read_back(d->device, buf);
        // Drops the row padding, leaving 8 pixels of 4 bytes.
        got.resize(32);
        return got;
    }
    // The ramp's red at t, as linear filtering of texel centres gives it.
    static double ramp_at(double t) { return std::clamp(t * 256 - 0.5, 0.0, 255.0); }
};

// Draws the same gradient under three repeat codes and compares the red channel with the ramp at
// the t each spread should fold to. For t = -0.375, pad gives 0, reflect gives 0.375 and repeat
// gives 0.625; for t = 1.125 they give 1, 0.875 and 0.125.
TEST_F(GpuGradientTest, Spreads) {
    // t at the pixel centres: -0.375, -0.125, 0.125, 0.375, 0.625, 0.875, 1.125, 1.375.
    struct Row {
        int repeat;
        const char* name;
        std::array<double, 8> t;
    };
    const Row rows[] = {
        {1, "pad", {0, 0, 0.125, 0.375, 0.625, 0.875, 1, 1}},
        {2, "reflect", {0.375, 0.125, 0.125, 0.375, 0.625, 0.875, 0.875, 0.625}},
        {3, "repeat", {0.625, 0.875, 0.125, 0.375, 0.625, 0.875, 0.125, 0.375}},
    };
    for (const auto& r : rows) {
        auto px = draw(r.repeat, 0);
        for (int i = 0; i < 8; ++i) {
            // The tolerance of 1 is needed because the expected values fall halfway between bytes:
            // t = 0.125 gives 0.125 x 256 - 0.5 = 31.5, which may be stored as 31 or 32.
            EXPECT_NEAR(px[i * 4], ramp_at(r.t[i]), 1) << r.name << " pixel " << i;
            // Alpha is 255 across the ramp and mult is 1, so alpha can be compared exactly, also
            // for the pixels beyond the ends.
            EXPECT_EQ(px[i * 4 + 3], 255) << r.name;
        }
    }
}

// Checks two steps after the ramp lookup: the conversion to sRGB that interpolation code 1
// selects, and the colour transform with its premultiplication. The first half keeps mult at 1 and
// the second returns to code 0, so a failure points at one step.
TEST_F(GpuGradientTest, LinearRgbRampsAreConvertedAndTransformsPremultiply) {
    auto px = draw(1, 1);
    // Pixels 2 to 5 are the ones whose t lies inside the ramp, at 0.125, 0.375, 0.625 and 0.875,
    // so the spread mode plays no part.
    for (int i = 2; i < 6; ++i) {
        // For pixel 2, c is 31.5 / 255, about 0.1235. That is above the linear toe of the sRGB
        // curve, so the power branch gives about 0.386, a byte near 98.5. Without the conversion
        // the byte would be near 31.
        double c = ramp_at(0.125 + 0.25 * (i - 2)) / 255.0;
        double srgb = c < 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
        EXPECT_NEAR(px[i * 4], srgb * 255, 1) << i;
    }
    // Half alpha through the colour transform: premultiplied by the clamped alpha.
    auto half = draw(1, 0, {1, 1, 1, 0.5f});
    // Pixel 3 has t = 0.375, so the ramp gives 95.5 and premultiplying by alpha 0.5 gives 47.75.
    // Alpha itself is 127.5 before rounding.
    EXPECT_NEAR(half[3 * 4], ramp_at(0.375) * 0.5, 1);
    EXPECT_NEAR(half[3 * 4 + 3], 128, 1);
}

// Resolves one multisampled image in two ways, by the render pass's own resolve target and by the
// region pipeline, then compares the region with the matching part of the whole. The whole resolve
// serves as the oracle, so no coverage numbers are written down here.
TEST_F(GpuDrawTest, ResolveRegionAveragesAsTheWholeResolve) {
    constexpr uint32_t S = 8;
    auto msaa = d->device.create_texture({.size = {S, S},
                                          .sample_count = 4,
                                          .format = TextureFormat::Rgba8Unorm,
                                          .usage = vgpu::TEXTURE_RENDER_ATTACHMENT | vgpu::TEXTURE_BINDING});
    auto whole =
        d->device.create_texture({.size = {S, S},
                                  .format = TextureFormat::Rgba8Unorm,
                                  .usage = vgpu::TEXTURE_RENDER_ATTACHMENT | vgpu::TEXTURE_COPY_SRC});
    // A triangle whose slanted edge leaves pixels partly covered.
    auto pipeline = d->pipelines(4, TextureFormat::Rgba8Unorm)->color->get(std::nullopt);
    auto t = transforms({1, 1, 1, 1}, {0, 0, 0, 0});
    // The slanted edge runs from the bottom right corner to (-1, 0.9), just off the diagonal. In
    // pixels it crosses x = 2 at about y = 2.3 and x = 6 at about y = 6.1, so it passes through
    // the region compared below.
    auto v = vertices({-1, -1, 1, 0.5f, 0, 1, 1, -1, 1, 0.5f, 0, 1, -1, 0.9f, 1, 0.5f, 0, 1});
    auto enc = d->device.create_command_encoder();
    {
        // The pass draws into the multisampled texture and resolves into whole. The multisampled
        // texture has binding usage as well, because the region pipeline reads it afterwards
        // through a bind group.
        auto rp = enc.begin_render_pass(
            {.color_attachments = {{.view = msaa.create_view(), .resolve_target = whole.create_view()}}});
        rp.set_pipeline(pipeline);
        rp.set_bind_group(0, globals_group);
        rp.set_bind_group(1, t);
        rp.set_vertex_buffer(0, v);
        rp.draw(3);
    }
    d->queue.submit(enc.finish());
    // The 4 x 4 region at (2, 3), resolved into a target of its size.
    auto region = d->resolve_region_pipeline(4, TextureFormat::Rgba8Unorm);
    ASSERT_TRUE(region.valid());
    // Asking again with the same sample count and format has to return the same pipeline object,
    // not a second one.
    EXPECT_EQ(region.impl, d->resolve_region_pipeline(4, TextureFormat::Rgba8Unorm).impl);
    auto small =
        d->device.create_texture({.size = {4, 4},
                                  .format = TextureFormat::Rgba8Unorm,
                                  .usage = vgpu::TEXTURE_RENDER_ATTACHMENT | vgpu::TEXTURE_COPY_SRC});
    auto group = d->device.create_bind_group(
        {.layout = d->resolve_layout, .entries = {{.binding = 0, .view = msaa.create_view()}}});
    auto enc2 = d->device.create_command_encoder();
    {
        auto rp = enc2.begin_render_pass({.color_attachments = {{.view = small.create_view()}}});
        rp.set_pipeline(region);
        rp.set_bind_group(0, group);
        // The region's origin travels in the first instance index, x in the low 16 bits and y in
        // the high ones: 2 + 65536 x 3 = 196610 stands for (2, 3). The three vertices come without
        // a vertex buffer.
        rp.draw(3, 1, 0, 2 + 65536 * 3);
    }
    // Four rows of 16 bytes, each padded to 256, so pixel (x, y) starts at y * 256 + x * 4 in the
    // bytes read back.
    auto buf =
        d->device.create_buffer({.size = 256 * 4, .usage = vgpu::BUFFER_MAP_READ | vgpu::BUFFER_COPY_DST});
    enc2.copy_texture_to_buffer({.texture = small}, {.buffer = buf, .layout = {.bytes_per_row = 256}},
                                {4, 4});
    d->queue.submit(enc2.finish());
    auto got = vgpu::testing::read_back(d->device, buf);
    target = whole;  // read the whole resolve
    auto px = pixels();
    ASSERT_EQ(got.size(), 1024u);
    // Guards the test against passing for nothing. If the region held just full or empty pixels, a
    // resolve that copied one sample would match too; an alpha strictly between 0 and 255 shows
    // that averaging was exercised.
    bool partial = false;
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 4; ++x) {
            auto want = at(px, x + 2, y + 3);
            if (want[3] != 0 && want[3] != 255) partial = true;
            for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[y * 256 + x * 4 + c], want[c], 1) << x << "," << y;
        }
    }
    EXPECT_TRUE(partial) << "the region holds partly covered pixels";
}

// Collects the recipes of one record set, adds the blended draws, compiles everything and checks
// that the global pipeline counter rose by exactly one per recipe and mask slot.
TEST_F(GpuDrawTest, EveryRecipeMakesItsPipelines) {
    auto records = d->pipelines(1, TextureFormat::Rgba8Unorm);
    auto all = records->all();
    EXPECT_EQ(all.size(), 3u + COMPLEX_BLENDS + TRIVIAL_BLENDS + 1);
    for (uint32_t s = 0; s < 3; ++s)
        for (uint32_t b = 0; b < TRIVIAL_BLENDS; ++b) {
            auto r = records->blended_draw(DrawShader(s), false, b);
            // The second request must give the same recipe. A fresh one on each call would compile
            // its slots again at every use.
            EXPECT_EQ(r, records->blended_draw(DrawShader(s), false, b));
            EXPECT_TRUE(r->background);
            all.push_back(r);
        }
    // The blend is passed as a plain index here, and the label shows that index 3 is Screen. The
    // next two checks show that the vertex layout follows the shader, not the blend.
    EXPECT_EQ(records->blended_draw(DrawShader::Bitmap, false, 3)->label, "Bitmap (Screen)");
    EXPECT_EQ(records->blended_draw(DrawShader::Color, false, 0)->vertex_buffers, VertexLayout::Coloured);
    EXPECT_EQ(records->blended_draw(DrawShader::Gradient, false, 0)->vertex_buffers, VertexLayout::Textured);
    // Read after the recipes are collected and before the first compile, so the difference below
    // counts just the pipelines made in this loop.
    auto before = perf::PIPELINES.load();
    for (auto& r : all) {
        r->compile_all();
        for (auto m : {MaskState::NoMask, MaskState::DrawMaskStencil, MaskState::DrawMaskedContent,
                       MaskState::ClearMaskStencil})
            EXPECT_TRUE(r->get(m).valid()) << r->label;
        EXPECT_TRUE(r->get(std::nullopt).valid()) << r->label;
        r->compile_all();  // all made: nothing more
    }
    // An exact count catches both a slot made twice and a slot left out. The get calls and the
    // second compile_all must add nothing, as the slots are filled by then.
    EXPECT_EQ(perf::PIPELINES.load() - before, all.size() * MASK_SLOTS);
    EXPECT_EQ(records->alpha_mask->label, "Alpha Mask");
    EXPECT_EQ(records->complex_blends[uint32_t(ComplexBlend::Overlay)]->label, "Complex Blend: Overlay");
    EXPECT_EQ(records->bitmaps[uint32_t(TrivialBlend::Subtract)]->label, "Bitmap (Subtract)");
}

// Draws a two-texel maskee through a two-texel mask onto the fixture's target and checks one pixel
// in each half.
TEST_F(GpuDrawTest, AlphaMaskScalesTheMaskeeByTheMaskAlpha) {
    auto texture = [&](std::vector<uint8_t> px) {
        auto t = d->device.create_texture({.size = {2, 1},
                                           .format = TextureFormat::Rgba8Unorm,
                                           .usage = vgpu::TEXTURE_BINDING | vgpu::TEXTURE_COPY_DST});
        d->queue.write_texture({.texture = t}, px, {.bytes_per_row = 8}, {2, 1});
        return t;
    };
    auto maskee = texture({200, 100, 50, 255, 60, 40, 20, 128});
    // The two mask texels differ in colour as well as alpha, and the expected results use alpha
    // alone: a mask colour of 9 must leave no trace in the right half.
    auto mask = texture({0, 0, 0, 128, 9, 9, 9, 255});
    auto sampler = d->device.create_sampler({});
    auto group = d->device.create_bind_group({.layout = d->bind_layouts().alpha_mask,
                                              .entries = {{.binding = 0, .view = maskee.create_view()},
                                                          {.binding = 1, .view = mask.create_view()},
                                                          {.binding = 2, .sampler = sampler}}});
    // Stored by columns, with the translation in the last four floats: x becomes 2x - 1, so 0 maps
    // to -1 and 1 maps to 1. The shared quad spans the unit square and needs this matrix in place
    // of the fixture's globals.
    float m[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1};  // unit square to clip space
    auto g = uniform(std::span(reinterpret_cast<const uint8_t*>(m), 64));
    auto gg = d->device.create_bind_group(
        {.layout = d->bind_layouts().globals, .entries = {{.binding = 0, .buffer = g}}});
    auto t = transforms({1, 1, 1, 1}, {0, 0, 0, 0});
    auto enc = d->device.create_command_encoder();
    {
        auto rp = enc.begin_render_pass(pass(false));
        rp.set_pipeline(d->pipelines(1, TextureFormat::Rgba8Unorm)->alpha_mask->get(std::nullopt));
        rp.set_bind_group(0, gg);
        rp.set_bind_group(1, t);
        rp.set_bind_group(2, group);
        rp.set_vertex_buffer(0, d->quad().quad_positions);
        rp.set_index_buffer(d->quad().quad_indices, vgpu::IndexFormat::Uint32);
        rp.draw_indexed(6);
    }
    d->queue.submit(enc.finish());
    auto px = pixels();
    // Left half: maskee x 128/255, drawn premultiplied over transparent black.
    auto l = at(px, 1, 4), r = at(px, 6, 4);
    // On the left 200 x 128 / 255 is about 100.4, and 100 and 50 scale to about 50 and 25. On the
    // right the mask alpha is 255, so the maskee comes through unchanged.
    const int left[4] = {100, 50, 25, 128}, right[4] = {60, 40, 20, 128};
    for (int c = 0; c < 4; ++c) {
        EXPECT_NEAR(l[c], left[c], 1) << c;
        EXPECT_NEAR(r[c], right[c], 1) << c;
    }
}

TEST_F(GpuDrawTest, WithoutBackgroundEveryPipelineIsMadeAtOnce) {
    PipelineCompiler& c = *d->compiler;
    EXPECT_EQ(c.frame.load(), 0u);
    EXPECT_FALSE(c.background_allowed) << "off until the desktop turns it on";
    auto records = d->pipelines(1, TextureFormat::Rgba8Unorm);
    c.frame = 1;
    // Copies the permission that is off by default, so a frame is running but may not defer. The
    // recipe is marked as a background one, and still both slots below have to be made by the
    // caller.
    c.background_now = c.background_allowed;  // false
    auto r = records->bitmaps[uint32_t(TrivialBlend::Add)];
    ASSERT_TRUE(r->background);
    EXPECT_TRUE(r->get(std::nullopt, c));
    EXPECT_TRUE(r->get(MaskState::NoMask, c));
    // No miss and no thread: with deferring off, the compiler object does no work beyond the calls
    // themselves.
    EXPECT_FALSE(c.missed.load());
    EXPECT_EQ(c.threads_started(), 0u);
}

// Follows one missing pipeline through its grace period. The request in frame 10 queues a job and
// returns nothing, frames 11 to 13 go on returning nothing, and in frame 14, four frames after the
// first request, the caller makes the pipeline itself.
TEST_F(GpuDrawTest, BackgroundJobsGetFourFrames) {
    PipelineCompiler c;
    c.background_allowed = true;
    c.hold(true);  // the thread takes no job until let go
    auto records = d->pipelines(1, TextureFormat::Rgba8Unorm);
    auto r = records->bitmaps[uint32_t(TrivialBlend::Screen)];
    // Not background: made at once even in a background frame.
    c.frame = 10;
    c.background_now = true;
    // The plain colour recipe is not a background one, so it must be made in the call and must not
    // raise the missed flag that the loop below tests.
    EXPECT_TRUE(records->color->get(std::nullopt, c));
    EXPECT_FALSE(c.missed.load());
    for (uint32_t f : {10u, 11u, 12u, 13u}) {
        c.frame = f;
        EXPECT_FALSE(r->get(std::nullopt, c)) << f;
        // The exchange clears the flag after reading it, so each of the four frames has to raise
        // it again by itself.
        EXPECT_TRUE(c.missed.exchange(false)) << f;
        EXPECT_EQ(c.jobs_sent(), 1u) << "queued once, in frame 10";
    }
    c.frame = 14;
    // 14 - 10 = 4 frames have passed while the job is still held in the queue, so this valid
    // result can only come from the calling thread.
    auto made = r->get(std::nullopt, c);
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->valid());
    EXPECT_FALSE(c.missed.load());
    // Letting go has to come before wait_idle: the held thread takes no job, so the queue would
    // not empty.
    c.hold(false);
    c.wait_idle();  // the job finds its slot made
    EXPECT_EQ(c.threads_started(), 1u);
}

// Checks that a miss on one masked state lasts until the frame ends, even when the worker finishes
// in between. Otherwise a frame could skip drawing a mask's stencil and still draw the content
// that depends on it.
TEST_F(GpuDrawTest, AMaskedMissHoldsForTheWholeFrame) {
    PipelineCompiler c;
    c.background_allowed = true;
    auto records = d->pipelines(1, TextureFormat::Rgba8Unorm);
    auto r = records->complex_blends[uint32_t(ComplexBlend::Darken)];
    c.frame = 5;
    c.background_now = true;
    EXPECT_FALSE(r->get(MaskState::DrawMaskStencil, c));
    EXPECT_EQ(c.jobs_sent(), 1u);
    // The worker is not held here, so the job completes while the frame number is still 5. That is
    // what separates being made from being usable in this frame.
    c.wait_idle();
    for (auto m : {MaskState::NoMask, MaskState::DrawMaskStencil, MaskState::DrawMaskedContent,
                   MaskState::ClearMaskStencil})
        EXPECT_TRUE(r->made(m)) << "one job made the four masked slots";
    // The slot without a mask is not part of the masked job and stays empty until it is asked for
    // at the end.
    EXPECT_FALSE(r->made(std::nullopt));
    EXPECT_FALSE(r->get(MaskState::DrawMaskedContent, c)) << "made meanwhile, but this frame missed";
    c.frame = 6;
    // The same request in the next frame finds the slot made and is no longer held back by frame
    // 5's miss.
    EXPECT_TRUE(r->get(MaskState::DrawMaskedContent, c));
    // Outside a frame nothing is deferred.
    c.background_now = false;
    EXPECT_TRUE(r->get(std::nullopt, c));
}

// Two rules in one test: a slot that is still queued is made by the caller once the frame is over,
// and each compiler runs a thread of its own.
TEST_F(GpuDrawTest, QueuedSlotsAskedOutsideAFrameAreMadeAtOnce) {
    auto records = d->pipelines(1, TextureFormat::Rgba8Unorm);
    auto r = records->bitmaps[uint32_t(TrivialBlend::Subtract)];
    // Declared outside the block so that the names outlive both compilers and are counted after
    // those are gone.
    std::vector<std::string> names;
    {
        // Both compilers are held, so the first one's job is still waiting when its slot is asked
        // for again, and both threads are there to be listed.
        PipelineCompiler c, other;
        c.background_allowed = other.background_allowed = true;
        c.hold(true);
        other.hold(true);
        c.frame = 3;
        c.background_now = true;
        EXPECT_FALSE(r->get(std::nullopt, c));
        c.background_now = false;  // the frame ended
        EXPECT_TRUE(r->get(std::nullopt, c));
        other.frame = 1;
        other.background_now = true;
        // The other compiler gets its own job for a different blend; its thread would have no work
        // to start for otherwise.
        EXPECT_FALSE(records->bitmaps[uint32_t(TrivialBlend::Multiply)]->get(std::nullopt, other));
        // Two compilers, two threads of the same name.
        for (auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
            // Linux gives a thread's name in its comm entry, ended by a newline that getline
            // strips. Names are cut to 15 characters there, and the one compared below has exactly
            // 15.
            std::ifstream comm(e.path() / "comm");
            std::string name;
            std::getline(comm, name);
            if (name == "vindle-pipecomp") names.push_back(name);
        }
        // Both are let go before either wait, since waiting on a held queue would not end.
        c.hold(false);
        other.hold(false);
        c.wait_idle();
        other.wait_idle();
    }
    EXPECT_EQ(names.size(), 2u);
}

TEST_F(GpuDrawTest, BitmapSamplers) {
    using vgpu::AddressMode;
    using vgpu::FilterMode;
    const BitmapSamplers* s = &d->bitmap_samplers();
    // The samplers are built once: a second call returns the same object, so the address can be
    // kept as a pointer.
    EXPECT_EQ(s, &d->bitmap_samplers());
    for (auto& x : s->fixed) EXPECT_TRUE(x.valid());
    EXPECT_EQ(s->table.size(), 16u);
    // The first argument chooses repeat over clamp and the second linear over nearest. Turning
    // repeat off adds 2 and turning linear off adds 1, so clamp with linear is 2, the third row of
    // the settings below.
    EXPECT_EQ(BitmapSamplers::index_for(true, true), 0u);
    EXPECT_EQ(BitmapSamplers::index_for(true, false), 1u);
    EXPECT_EQ(BitmapSamplers::index_for(false, true), 2u);
    EXPECT_EQ(BitmapSamplers::index_for(false, false), 3u);
    EXPECT_EQ(s->sampler_for(false, true).impl, s->fixed[2].impl);
    EXPECT_EQ(s->sampler_for(true, false).impl, s->fixed[1].impl);
    // Every fixed sampler, its address modes and filters; all repeat on w and
    // take levels of detail 0 to 100 without anisotropy.
    constexpr auto R = AddressMode::Repeat, C = AddressMode::ClampToEdge;
    constexpr auto L = FilterMode::Linear, N = FilterMode::Nearest;
    const struct {
        AddressMode u, v;
        FilterMode filter;
    } fixed[8] = {{R, R, L}, {R, R, N}, {C, C, L}, {C, C, N}, {C, R, L}, {C, R, N}, {R, C, L}, {R, C, N}};
    for (uint32_t i = 0; i < 8; ++i) {
        // The settings are compared as recorded beside the samplers. Entries 0 to 3 are those
        // index_for can return; 4 to 7 mix clamp and repeat between the axes.
        const auto& got = s->fixed_settings[i];
        EXPECT_EQ(got.address_mode_u, fixed[i].u) << i;
        EXPECT_EQ(got.address_mode_v, fixed[i].v) << i;
        EXPECT_EQ(got.address_mode_w, R) << i;
        EXPECT_EQ(got.mag_filter, fixed[i].filter) << i;
        EXPECT_EQ(got.min_filter, fixed[i].filter) << i;
        EXPECT_EQ(got.mipmap_filter, fixed[i].filter) << i;
        EXPECT_EQ(got.lod_min_clamp, 0.0f) << i;
        EXPECT_EQ(got.lod_max_clamp, 100.0f) << i;
        EXPECT_EQ(got.anisotropy_clamp, 1) << i;
    }
    // The table: levels 2, 4, 8, 16, each with the four pairs of modes, linear throughout.
    ASSERT_EQ(s->table_settings.size(), 16u);
    const std::pair<AddressMode, AddressMode> pairs[4] = {{R, R}, {C, C}, {C, R}, {R, C}};
    for (size_t i = 0; i < 16; ++i) {
        // The table is ordered by level first and by mode pair second. Entry 6 has 6 / 4 = 1 and 6
        // % 4 = 2, so its key is level 2 << 1 = 4 with clamp on u and repeat on v.
        const auto& [key, got] = s->table_settings[i];
        EXPECT_EQ(key.anisotropy, uint8_t(2u << (i / 4))) << i;
        EXPECT_EQ(key.u, pairs[i % 4].first) << i;
        EXPECT_EQ(key.v, pairs[i % 4].second) << i;
        EXPECT_EQ(got.address_mode_u, key.u) << i;
        EXPECT_EQ(got.address_mode_v, key.v) << i;
        EXPECT_EQ(got.address_mode_w, R) << i;
        EXPECT_EQ(got.mag_filter, L) << i;
        EXPECT_EQ(got.min_filter, L) << i;
        EXPECT_EQ(got.mipmap_filter, L) << i;
        EXPECT_EQ(got.lod_min_clamp, 0.0f) << i;
        EXPECT_EQ(got.lod_max_clamp, 100.0f) << i;
        // The level lives in the key alone: the sampler settings keep an anisotropy of 1 at all
        // four levels.
        EXPECT_EQ(got.anisotropy_clamp, 1) << i;
    }
    // Level 8, repeat u, clamp v: linear, those modes, the same settings as level 2.
    auto* eight = s->lookup({8, AddressMode::Repeat, AddressMode::ClampToEdge});
    ASSERT_NE(eight, nullptr);
    EXPECT_TRUE(eight->valid());
    // Keys of different levels keep separate sampler objects even though their settings are equal.
    EXPECT_NE(eight->impl, s->lookup({2, AddressMode::Repeat, AddressMode::ClampToEdge})->impl);
    // A level that is not in the table gives null, not the nearest entry, so callers have to check
    // the result.
    EXPECT_EQ(s->lookup({3, AddressMode::Repeat, AddressMode::Repeat}), nullptr);
}

// The uniform entries take their whole records: a smaller range is refused when
// the bind group is made, not left for the draw to read past.
TEST_F(GpuDrawTest, UniformEntriesHaveMinimumBindingSizes) {
    // One buffer larger than the biggest record, so a refusal comes from the size named in the
    // entry and not from the end of the buffer.
    auto uniforms = d->device.create_buffer({.size = 32768, .usage = vgpu::BUFFER_UNIFORM});
    auto ramp = d->device.create_texture(
        {.size = {256, 1}, .format = TextureFormat::Rgba8Unorm, .usage = vgpu::TEXTURE_BINDING});
    auto sampler = d->bitmap_samplers().fixed[2];
    // What each layout takes on a device with 65,536-byte uniform bindings.
    auto takes = [&](Descriptors& on, const vgpu::BindGroupLayout& layout, uint64_t size, bool gradient,
                     const vgpu::Buffer& buffer) {
        std::vector<vgpu::BindGroupEntry> entries = {{.binding = 0, .buffer = buffer, .size = size}};
        if (gradient) {
            entries.push_back({.binding = 1, .view = ramp.create_view()});
            entries.push_back({.binding = 2, .sampler = sampler});
        }
        // The scope is opened and closed inside the lambda, so an expected refusal is caught here
        // and cannot leak into the next case.
        on.device.push_error_scope(vgpu::ErrorFilter::Validation);
        const bool valid = on.device.create_bind_group({.layout = layout, .entries = entries}).valid();
        const auto error = on.device.pop_error_scope();
        // Result and error must agree: a refused group reports an error and an accepted one
        // reports none.
        EXPECT_EQ(valid, !error.has_value()) << size;
        return valid;
    };
    const auto& l = d->bind_layouts();
    const struct {
        const char* what;
        const vgpu::BindGroupLayout* layout;
        uint64_t size;
        bool gradient;
    } cases[] = {{"globals", &l.globals, 64, false},
                 {"transforms", &l.transforms, 19200, false},
                 {"gradient", &l.gradient, 16, true}};
    for (const auto& c : cases) {
        // The exact size passes and 4 bytes less fails, which pins the minimum to the record. For
        // the transforms, 200 records of 96 bytes make 19200, and 19196 is refused.
        EXPECT_TRUE(takes(*d, *c.layout, c.size, c.gradient, uniforms)) << c.what;
        EXPECT_FALSE(takes(*d, *c.layout, c.size - 4, c.gradient, uniforms)) << c.what;
    }
    // With 16,384-byte bindings the transforms take 170 records.
    auto adapter = instance.request_adapter(vgpu::PowerPreference::None);
    ASSERT_TRUE(adapter);
    vgpu::DeviceDescriptor desc;
    // 16384 / 96 is 170.67, so 170 whole records fit and the minimum becomes 170 x 96 = 16320
    // bytes. One record less, 16224, must be refused.
    desc.required_limits.max_uniform_buffer_binding_size = 16384;
    auto small = adapter->request_device(desc);
    ASSERT_TRUE(small);
    auto sd = Descriptors::create(instance, *adapter, small->first, small->second);
    // The buffer belongs to the second device, like the layout it is bound with. The ramp and
    // sampler belong to the first, so these cases leave the gradient entries out.
    auto small_uniforms = sd->device.create_buffer({.size = 16384, .usage = vgpu::BUFFER_UNIFORM});
    EXPECT_TRUE(takes(*sd, sd->bind_layouts().transforms, 16320, false, small_uniforms));
    EXPECT_FALSE(takes(*sd, sd->bind_layouts().transforms, 16320 - 96, false, small_uniforms));
}

// A row of bitmap texels drawn once over a row-sized target cleared to `clear`.
class GpuBitmapDrawTest : public GpuDrawTest {
protected:
    // Draws n texels onto an n x 1 target, one texel to a pixel, and returns the n x 4 bytes
    // without row padding. The pipeline comes from the caller; with_stencil has to be true exactly
    // when that pipeline was made with a stencil state, as a mismatch with the pass is refused.
    std::vector<uint8_t> draw_row(const std::vector<Rgba>& texels, const vgpu::RenderPipeline& pipeline,
                                  vgpu::Color clear, std::array<float, 4> mult, std::array<float, 4> add,
                                  bool with_stencil = false) {
        uint32_t n = uint32_t(texels.size());
        auto tex = d->device.create_texture({.size = {n, 1},
                                             .format = TextureFormat::Rgba8Unorm,
                                             .usage = vgpu::TEXTURE_BINDING | vgpu::TEXTURE_COPY_DST});
        std::vector<uint8_t> bytes;
        for (auto& t : texels) bytes.insert(bytes.end(), t.begin(), t.end());
        d->queue.write_texture({.texture = tex}, bytes, {.bytes_per_row = n * 4}, {n, 1});
        auto sampler = d->device.create_sampler({});
        auto group = d->device.create_bind_group(
            {.layout = d->bind_layouts().bitmap,
             .entries = {{.binding = 0, .view = tex.create_view()}, {.binding = 1, .sampler = sampler}}});
        auto out =
            d->device.create_texture({.size = {n, 1},
                                      .format = TextureFormat::Rgba8Unorm,
                                      .usage = vgpu::TEXTURE_RENDER_ATTACHMENT | vgpu::TEXTURE_COPY_SRC});
        auto st = d->device.create_texture(
            {.size = {n, 1}, .format = TextureFormat::Stencil8, .usage = vgpu::TEXTURE_RENDER_ATTACHMENT});
        auto t = transforms(mult, add);
        std::vector<float> v;
        float corners[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
        // Positions are the corners mapped from 0..1 to -1..1 and the texture coordinates are the
        // corners themselves. Texel i therefore lands on pixel i, and results can be compared by
        // index.
        for (auto& c : corners) v.insert(v.end(), {c[0] * 2 - 1, c[1] * 2 - 1, c[0], c[1], 1});
        auto vb = vertices(v);
        auto enc = d->device.create_command_encoder();
        {
            vgpu::RenderPassDescriptor p{
                .color_attachments = {{.view = out.create_view(), .clear_value = clear}}};
            if (with_stencil)
                p.depth_stencil_attachment = vgpu::RenderPassDepthStencilAttachment{.view = st.create_view()};
            auto rp = enc.begin_render_pass(p);
            rp.set_pipeline(pipeline);
            rp.set_bind_group(0, globals_group);
            rp.set_bind_group(1, t);
            rp.set_bind_group(2, group);
            rp.set_vertex_buffer(0, vb);
            rp.draw(6);
        }
        // Pads the row for the copy: 6 texels are 24 bytes but take a 256-byte row.
        uint32_t row = vgpu::padded_bytes_per_row(n, TextureFormat::Rgba8Unorm);
        auto buf =
            d->device.create_buffer({.size = row, .usage = vgpu::BUFFER_MAP_READ | vgpu::BUFFER_COPY_DST});
        enc.copy_texture_to_buffer({.texture = out}, {.buffer = buf, .layout = {.bytes_per_row = row}},
                                   {n, 1});
        d->queue.submit(enc.finish());
        auto got = vgpu::testing::read_back(d->device, buf);
        got.resize(n * 4);
        return got;
    }
};

TEST_F(GpuBitmapDrawTest, TrivialBlendsMatchPixman) {
    const std::vector<Rgba> src = {{200, 100, 50, 255},  {60, 30, 90, 128},   {0, 0, 0, 255},
                                   {255, 255, 255, 255}, {20, 200, 100, 230}, {10, 20, 30, 40}};
    // The clear colour is this same value divided by 255, so the target holds exactly these bytes.
    // Full alpha matters: pixman's multiply has a term s x (1 - destination alpha) which the fixed
    // blend factors lack, and it vanishes here.
    const Rgba dst = {64, 128, 191, 255};
    vgpu::Color clear{64 / 255.0, 128 / 255.0, 191 / 255.0, 1.0};
    auto records = d->pipelines(1, TextureFormat::Rgba8Unorm);
    struct Mode {
        TrivialBlend blend;
        pixman_op_t op;
        int channels;  // Add's alpha is source-over, not a sum
    };
    for (auto m :
         {Mode{TrivialBlend::Normal, PIXMAN_OP_OVER, 4}, Mode{TrivialBlend::Screen, PIXMAN_OP_SCREEN, 4},
          Mode{TrivialBlend::Add, PIXMAN_OP_ADD, 3}, Mode{TrivialBlend::Multiply, PIXMAN_OP_MULTIPLY, 3}}) {
        auto recipe = records->bitmaps[uint32_t(m.blend)];
        // Normal is the one of these four that may not be deferred to the background compiler.
        EXPECT_EQ(recipe->background, m.blend != TrivialBlend::Normal);
        auto got = draw_row(src, recipe->get(std::nullopt), clear, {1, 1, 1, 1}, {0, 0, 0, 0});
        for (size_t i = 0; i < src.size(); ++i) {
            // For texel 1 the red source is 60 and the target 64. Normal gives 60 + 64 x 127 /
            // 255, about 92; Screen gives 60 + 64 - 60 x 64 / 255, about 109; Multiply gives 15 +
            // 32, about 47.
            Rgba want = pixman_blend(m.op, src[i], dst);
            for (int c = 0; c < m.channels; ++c)
                EXPECT_NEAR(got[i * 4 + c], want[c], 1)
                    << debug_name(m.blend) << " texel " << i << " channel " << c;
        }
    }
}

TEST_F(GpuBitmapDrawTest, ColourTransformOfTexels) {
    auto recipe = d->pipelines(1, TextureFormat::Rgba8Unorm)->bitmaps[uint32_t(TrivialBlend::Normal)];
    // A transparent texel stays transparent even with an add colour; the others are
    // unpremultiplied, transformed, clamped and premultiplied again.
    const std::vector<Rgba> src = {{0, 0, 0, 0}, {100, 50, 0, 200}, {255, 0, 0, 255}};
    // Multiplying alpha by 0.5 while adding 0.5 to red shows the order of steps: the addition
    // applies to the unpremultiplied colour, and the halved alpha scales the result afterwards.
    auto got = draw_row(src, recipe->get(std::nullopt), {0, 0, 0, 0}, {1, 1, 1, 0.5f}, {0.5f, 0, 0, 0});
    auto px = [&](size_t i) { return Rgba{got[i * 4], got[i * 4 + 1], got[i * 4 + 2], got[i * 4 + 3]}; };
    // Compared exactly: the added red must not show up where alpha is 0, and there is no colour to
    // recover by dividing by that alpha.
    EXPECT_EQ(px(0), (Rgba{0, 0, 0, 0}));
    // (0.5, 0.25, 0, 0.784) x (1, 1, 1, 0.5) + (0.5, 0, 0, 0) = (1, 0.25, 0, 0.392) -> premultiplied.
    auto p1 = px(1);
    EXPECT_NEAR(p1[0], 100, 1);
    EXPECT_NEAR(p1[1], 25, 1);
    EXPECT_NEAR(p1[3], 100, 1);
    // Red 1.0 + 0.5 clamps to 1 before premultiplying by alpha 0.5.
    auto p2 = px(2);
    EXPECT_NEAR(p2[0], 128, 1);
    EXPECT_NEAR(p2[3], 128, 1);
}

TEST_F(GpuBitmapDrawTest, OpaqueBitmapsKeepTheTargetAlpha) {
    auto records = d->pipelines(1, TextureFormat::Rgba8Unorm);
    const std::vector<Rgba> src = {{255, 0, 0, 255}, {0, 128, 0, 128}};
    // Both variants must give the same pixels; the flag goes to the pipeline and to the pass
    // together, so that their attachments agree.
    for (bool stencil : {false, true}) {
        auto got = draw_row(src, records->bitmap_opaque(stencil), {0, 0, 1, 0.25}, {1, 1, 1, 1}, {0, 0, 0, 0},
                            stencil);
        EXPECT_EQ(got[0], 255) << stencil;
        EXPECT_EQ(got[2], 0) << "replaced, not blended";
        // The clear alpha of 0.25 is stored as 64. Neither the source alpha of 255 nor the 128 of
        // the second texel may replace it.
        EXPECT_EQ(got[3], 64) << "alpha stays";
        EXPECT_EQ(got[7], 64);
        EXPECT_NEAR(got[5], 128, 1);
    }
    // The opaque pipeline is kept after its first use, so asking twice gives the same object.
    EXPECT_EQ(records->bitmap_opaque(true).impl, records->bitmap_opaque(true).impl);
}

}  // namespace
}  // namespace vindle::render::gpu
