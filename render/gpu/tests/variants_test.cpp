// Every usual pipeline made under validation and drawn once (lavapipe compiles a
// pipeline at its first draw, so this is where its shaders really get compiled).

#include <gtest/gtest.h>

#include "render/gpu/pipelines/pipelines.hpp"
#include "render/gpu/tests/device_fixture.hpp"

namespace vindle::render::gpu {
namespace {

using vgpu::TextureFormat;

// Draws with the pipelines of each recipe in each mask slot, at one and at four samples, so that a
// mismatch between shader, layout and render pass shows up under validation. One set of bind
// groups and one vertex buffer serve all the draws; the targets are made anew for each sample
// count. Each draw picks its groups by the recipe's layout and has its own encoder and submission.
// No pixels are compared: the test asks for valid pipelines and counts the draws.
class GpuVariantsTest : public testing::GpuDeviceTest {};

TEST_F(GpuVariantsTest, EveryRecipeAndSlotDrawsOnce) {
    const auto& bl = d->bind_layouts();
    // Buffers and textures from these helpers are never filled, since the draws need resources of
    // the right kind and size but no particular content.
    auto uniform = [&](uint64_t size) {
        return d->device.create_buffer({.size = size, .usage = vgpu::BUFFER_UNIFORM | vgpu::BUFFER_COPY_DST});
    };
    auto texture = [&] {
        return d->device.create_texture({.size = {4, 4},
                                         .format = TextureFormat::Rgba8Unorm,
                                         .usage = vgpu::TEXTURE_BINDING | vgpu::TEXTURE_COPY_DST});
    };
    auto linear = d->device.create_sampler(
        {.mag_filter = vgpu::FilterMode::Linear, .min_filter = vgpu::FilterMode::Linear});
    auto nearest = d->device.create_sampler({});
    auto globals = d->device.create_bind_group(
        {.layout = bl.globals, .entries = {{.binding = 0, .buffer = uniform(64)}}});
    // The buffer has room for the full `max_transforms` entries of 96 bytes each, the same size a
    // transforms chunk has.
    auto transforms = d->device.create_bind_group(
        {.layout = bl.transforms,
         .entries = {{.binding = 0, .buffer = uniform(uint64_t(d->shaders().max_transforms) * 96)}}});
    auto gradient = d->device.create_bind_group({.layout = bl.gradient,
                                                 .entries = {{.binding = 0, .buffer = uniform(16)},
                                                             {.binding = 1, .view = texture().create_view()},
                                                             {.binding = 2, .sampler = linear}}});
    auto bitmap = d->device.create_bind_group(
        {.layout = bl.bitmap,
         .entries = {{.binding = 0, .view = texture().create_view()}, {.binding = 1, .sampler = linear}}});
    // The blend and alpha mask groups have the same shape, two textures and a sampler, but each is
    // made from its own layout so that it matches the pipelines it is used with.
    auto two_textures = [&](const vgpu::BindGroupLayout& layout) {
        return d->device.create_bind_group({.layout = layout,
                                            .entries = {{.binding = 0, .view = texture().create_view()},
                                                        {.binding = 1, .view = texture().create_view()},
                                                        {.binding = 2, .sampler = nearest}}});
    };
    auto blend = two_textures(bl.blend);
    auto mask_group = two_textures(bl.alpha_mask);
    // A draw of three vertices has to fit within these 256 bytes for the vertex layout of
    // whichever recipe is bound.
    auto vertices = d->device.create_buffer({.size = 256, .usage = vgpu::BUFFER_VERTEX});

    uint64_t drawn = 0;
    for (uint32_t samples : {1u, 4u}) {
        auto p = d->pipelines(samples, TextureFormat::Rgba8Unorm);
        // A pipeline's sample count must equal that of the attachments it draws to, so both the
        // colour and the stencil target are made inside this loop.
        auto target = d->device.create_texture({.size = {8, 8},
                                                .sample_count = samples,
                                                .format = TextureFormat::Rgba8Unorm,
                                                .usage = vgpu::TEXTURE_RENDER_ATTACHMENT});
        auto stencil = d->device.create_texture({.size = {8, 8},
                                                 .sample_count = samples,
                                                 .format = TextureFormat::Stencil8,
                                                 .usage = vgpu::TEXTURE_RENDER_ATTACHMENT});
        auto recipes = p->all();
        // Adds the plain draws in each trivial blend: three shaders times `TRIVIAL_BLENDS` more
        // recipes.
        for (uint32_t b = 0; b < TRIVIAL_BLENDS; ++b)
            for (auto s : {DrawShader::Color, DrawShader::Gradient, DrawShader::Bitmap})
                recipes.push_back(p->blended_draw(s, false, b));
        for (const auto& r : recipes) {
            for (uint32_t slot = 0; slot < MASK_SLOTS; ++slot) {
                std::optional<MaskState> mask;
                // Slots 0 to 3 are the mask states; a higher slot leaves `mask` empty and asks for
                // the pipeline that works without a stencil.
                if (slot < 4) mask = MaskState(slot);
                auto pipeline = r->get(mask);
                ASSERT_TRUE(pipeline.valid()) << r->label << " slot " << slot;
                auto enc = d->device.create_command_encoder();
                {
                    // The stencil is attached exactly when the pipeline was made for a mask state,
                    // because a pass and its pipeline must agree on the depth-stencil format. The
                    // inner scope closes the pass before the encoder is finished.
                    vgpu::RenderPassDescriptor pass{.color_attachments = {{.view = target.create_view()}}};
                    if (mask)
                        pass.depth_stencil_attachment =
                            vgpu::RenderPassDepthStencilAttachment{.view = stencil.create_view()};
                    auto rp = enc.begin_render_pass(pass);
                    rp.set_pipeline(pipeline);
                    rp.set_bind_group(0, globals);
                    const auto& l = r->layout.impl;
                    // Layouts are compared by identity. Blend recipes take no transforms, so group
                    // 1 is left unset for them; the others get it. Group 2 depends on the layout,
                    // and a recipe that matches none of the four, such as one with plain colour,
                    // goes without it.
                    if (l != p->layouts.blend.impl) rp.set_bind_group(1, transforms);
                    if (l == p->layouts.gradient.impl) rp.set_bind_group(2, gradient);
                    if (l == p->layouts.bitmap.impl) rp.set_bind_group(2, bitmap);
                    if (l == p->layouts.blend.impl) rp.set_bind_group(2, blend);
                    if (l == p->layouts.alpha_mask.impl) rp.set_bind_group(2, mask_group);
                    rp.set_vertex_buffer(0, vertices);
                    rp.draw(3);
                }
                d->queue.submit(enc.finish());
                ++drawn;
            }
        }
        // The opaque bitmap pipelines are fetched apart from the recipes and have two forms, one
        // for a pass with a stencil and one for a pass without.
        for (bool with_stencil : {false, true}) {
            auto enc = d->device.create_command_encoder();
            {
                vgpu::RenderPassDescriptor pass{.color_attachments = {{.view = target.create_view()}}};
                if (with_stencil)
                    pass.depth_stencil_attachment =
                        vgpu::RenderPassDepthStencilAttachment{.view = stencil.create_view()};
                auto rp = enc.begin_render_pass(pass);
                rp.set_pipeline(p->bitmap_opaque(with_stencil));
                rp.set_bind_group(0, globals);
                rp.set_bind_group(1, transforms);
                rp.set_bind_group(2, bitmap);
                rp.set_vertex_buffer(0, vertices);
                rp.draw(3);
            }
            d->queue.submit(enc.finish());
            ++drawn;
        }
        // Waits for the submitted draws of this sample count before its targets go out of scope.
        d->device.poll(true);
    }
    // For each of the two sample counts, 19 recipes in 5 slots and the 2 opaque draws make 97, so
    // 194 in all. The floor catches a recipe list that came back short, which the loops alone
    // would pass; more recipes are welcome.
    EXPECT_GE(drawn, 2u * (19 * 5 + 2));
}

}  // namespace
}  // namespace vindle::render::gpu
