#pragma once
// The fixture of the GPU draw tests: a small validated target drawn with the
// shape pipelines.

#include <gtest/gtest.h>
#include <pixman.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "gpu/tests/testing.hpp"
#include "render/gpu/device/descriptors.hpp"
#include "render/gpu/pipelines/pipelines.hpp"
#include "render/gpu/pipelines/quad.hpp"
#include "render/gpu/pipelines/shader_code.hpp"

namespace vindle::render::gpu {

using vgpu::BlendFactor;
using vgpu::BlendOperation;
using vgpu::TextureFormat;

// A small target drawn with the shape pipelines.
class GpuDrawTest : public ::testing::Test {
protected:
    static constexpr uint32_t W = 8, H = 8;
    void SetUp() override {
        instance = vgpu::testing::validated_instance(messages);
        auto o = vgpu::testing::open_device(instance);
        if (!o) GTEST_SKIP() << instance.failure();
        d = Descriptors::create(instance, o->adapter, o->device, o->queue);
        target =
            d->device.create_texture({.size = {W, H},
                                      .format = TextureFormat::Rgba8Unorm,
                                      .usage = vgpu::TEXTURE_RENDER_ATTACHMENT | vgpu::TEXTURE_COPY_SRC});
        stencil = d->device.create_texture(
            {.size = {W, H}, .format = TextureFormat::Stencil8, .usage = vgpu::TEXTURE_RENDER_ATTACHMENT});
        const auto& layouts = d->bind_layouts();
        float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        globals = uniform(std::span(reinterpret_cast<const uint8_t*>(identity), 64));
        globals_group = d->device.create_bind_group(
            {.layout = layouts.globals, .entries = {{.binding = 0, .buffer = globals}}});
    }
    void TearDown() override {
        if (d) {
            // Queue writes wait for a submission: one is made so that none stays pending.
            d->queue.submit(d->device.create_command_encoder().finish());
            d->device.poll(true);
        }
        for (auto& e : messages.take()) ADD_FAILURE() << "validation: " << e;
    }
    vgpu::Buffer uniform(std::span<const uint8_t> bytes) {
        auto b = d->device.create_buffer(
            {.size = bytes.size(), .usage = vgpu::BUFFER_UNIFORM | vgpu::BUFFER_COPY_DST});
        d->queue.write_buffer(b, 0, bytes);
        return b;
    }
    // The transform array with one record: identity world matrix and the colours.
    vgpu::BindGroup transforms(std::array<float, 4> mult, std::array<float, 4> add) {
        uint32_t n = d->shaders().max_transforms;
        std::vector<float> t(size_t(n) * TRANSFORMS_SIZE / 4, 0.0f);
        for (int i = 0; i < 4; ++i) t[i * 5] = 1.0f;
        std::memcpy(&t[16], mult.data(), 16);
        std::memcpy(&t[20], add.data(), 16);
        auto b = uniform(std::span(reinterpret_cast<const uint8_t*>(t.data()), t.size() * 4));
        return d->device.create_bind_group(
            {.layout = d->bind_layouts().transforms, .entries = {{.binding = 0, .buffer = b}}});
    }
    vgpu::Buffer vertices(const std::vector<float>& v) {
        auto b = d->device.create_buffer(
            {.size = v.size() * 4, .usage = vgpu::BUFFER_VERTEX | vgpu::BUFFER_COPY_DST});
        d->queue.write_buffer(b, 0, std::span(reinterpret_cast<const uint8_t*>(v.data()), v.size() * 4));
        return b;
    }
    vgpu::Buffer indices(const std::vector<uint32_t>& v) {
        auto b = d->device.create_buffer(
            {.size = v.size() * 4, .usage = vgpu::BUFFER_INDEX | vgpu::BUFFER_COPY_DST});
        d->queue.write_buffer(b, 0, std::span(reinterpret_cast<const uint8_t*>(v.data()), v.size() * 4));
        return b;
    }
    // A coloured rectangle in clip space as two triangles.
    static std::vector<float> rect(float x0, float y0, float x1, float y1, std::array<float, 4> c) {
        std::vector<float> v;
        float corners[6][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y0}, {x1, y1}, {x0, y1}};
        for (auto& p : corners) v.insert(v.end(), {p[0], p[1], c[0], c[1], c[2], c[3]});
        return v;
    }
    std::vector<uint8_t> pixels() {
        uint32_t row = vgpu::padded_bytes_per_row(W, TextureFormat::Rgba8Unorm);
        auto out = d->device.create_buffer(
            {.size = uint64_t(row) * H, .usage = vgpu::BUFFER_MAP_READ | vgpu::BUFFER_COPY_DST});
        auto enc = d->device.create_command_encoder();
        enc.copy_texture_to_buffer({.texture = target}, {.buffer = out, .layout = {.bytes_per_row = row}},
                                   {W, H});
        d->queue.submit(enc.finish());
        auto bytes = vgpu::testing::read_back(d->device, out);
        std::vector<uint8_t> px;
        for (uint32_t y = 0; y < H && !bytes.empty(); ++y)
            px.insert(px.end(), bytes.begin() + y * row, bytes.begin() + y * row + W * 4);
        return px;
    }
    static std::array<uint8_t, 4> at(const std::vector<uint8_t>& px, uint32_t x, uint32_t y) {
        const uint8_t* p = &px[(y * W + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    vgpu::RenderPassDescriptor pass(bool with_stencil) {
        vgpu::RenderPassDescriptor p{.color_attachments = {{.view = target.create_view()}}};
        if (with_stencil)
            p.depth_stencil_attachment =
                vgpu::RenderPassDepthStencilAttachment{.view = stencil.create_view()};
        return p;
    }

    vgpu::testing::Messages messages;
    vgpu::Instance instance;
    std::shared_ptr<Descriptors> d;
    vgpu::Texture target, stencil;
    vgpu::Buffer globals;
    vgpu::BindGroup globals_group;
};

// Premultiplied 8-bit colours.
using Rgba = std::array<uint8_t, 4>;

// What pixman's operator gives for src over dst (both premultiplied).
inline Rgba pixman_blend(pixman_op_t op, Rgba src, Rgba dst) {
    auto pack = [](Rgba c) {
        return uint32_t(c[3]) << 24 | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
    };
    uint32_t s = pack(src), d = pack(dst);
    pixman_image_t* si = pixman_image_create_bits(PIXMAN_a8r8g8b8, 1, 1, &s, 4);
    pixman_image_t* di = pixman_image_create_bits(PIXMAN_a8r8g8b8, 1, 1, &d, 4);
    pixman_image_composite32(op, si, nullptr, di, 0, 0, 0, 0, 0, 0, 1, 1);
    pixman_image_unref(si);
    pixman_image_unref(di);
    return {uint8_t(d >> 16), uint8_t(d >> 8), uint8_t(d), uint8_t(d >> 24)};
}

}  // namespace vindle::render::gpu
