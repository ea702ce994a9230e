// Shaders, bind layouts and shape pipelines, drawn on lavapipe and read back.

#include <gtest/gtest.h>
#include <pixman.h>
#include <nlohmann/json.hpp>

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
namespace {

using vgpu::BlendFactor;
using vgpu::BlendOperation;
using vgpu::TextureFormat;

TEST(GpuShaders, MaxTransforms) {
    const std::pair<uint32_t, uint32_t> cases[] = {
        {16384, 170}, {65536, 200}, {1u << 30, 200}, {95, 0}, {96 * 7, 7}};
    for (auto [limit, want] : cases) EXPECT_EQ(max_transforms(limit), want) << limit;
}

TEST(GpuShaders, EveryStageIsBuiltIn) {
    for (auto name : {"color.vert", "color.frag"}) {
        auto code = shader_code(name);
        ASSERT_TRUE(code) << name;
        EXPECT_EQ((*code)[0], 0x07230203u) << name;
    }
    EXPECT_FALSE(shader_code("nothing.frag"));
}

// The uniform blocks' layouts, as spirv-cross reflects them from the built SPIR-V,
// against the records the C++ side writes.
TEST(GpuShaders, UniformLayoutsMatchTheRecords) {
    std::string cmd =
        std::string("spirv-cross ") + VINDLE_SPIRV_DIR + "/color.vert.spv --reflect 2>/dev/null";
    FILE* f = popen(cmd.c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::string out;
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, f)) out.append(buf, n);
    ASSERT_EQ(pclose(f), 0) << "spirv-cross (Debian package spirv-cross) failed";
    auto j = nlohmann::json::parse(out);
    auto type_of = [&](const std::string& block) -> nlohmann::json {
        for (auto& u : j["ubos"])
            if (u["name"] == block) return j["types"][u["type"].get<std::string>()];
        return {};
    };
    auto globals = type_of("common_Globals");
    ASSERT_FALSE(globals.is_null());
    EXPECT_EQ(globals["members"][0]["name"], "global_matrix");
    EXPECT_EQ(globals["members"][0]["offset"], 0);
    bool found = false;
    for (auto& u : j["ubos"]) {
        if (u["name"] != "common_TransformArray") continue;
        found = true;
        EXPECT_EQ(u["set"], 1);
        EXPECT_EQ(u["binding"], 0);
    }
    EXPECT_TRUE(found);
    auto arr = type_of("common_TransformArray");
    ASSERT_FALSE(arr.is_null());
    EXPECT_EQ(arr["members"][0]["array_stride"], TRANSFORMS_SIZE);
    auto t = j["types"][arr["members"][0]["type"].get<std::string>()];
    std::vector<std::pair<std::string, int>> want = {
        {"world_matrix", 0}, {"mult_color", 64}, {"add_color", 80}};
    ASSERT_EQ(t["members"].size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(t["members"][i]["name"], want[i].first);
        EXPECT_EQ(t["members"][i]["offset"], want[i].second);
    }
    // max_transforms is the array's specialisation constant.
    bool constant = false;
    for (auto& c : j["specialization_constants"])
        if (c["id"] == CONSTANT_MAX_TRANSFORMS && c["default_value"] == 200) constant = true;
    EXPECT_TRUE(constant) << out;
}

TEST(GpuPipelineStates, BlendTable) {
    using C = vgpu::BlendComponent;
    const C over{BlendFactor::One, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add};
    const std::pair<BlendKind, vgpu::BlendState> rows[] = {
        {BlendKind::Premultiplied, {over, over}},
        {BlendKind::Replace, {{BlendFactor::One, BlendFactor::Zero}, {BlendFactor::One, BlendFactor::Zero}}},
        {BlendKind::Normal, {over, over}},
        {BlendKind::Add, {{BlendFactor::One, BlendFactor::One}, over}},
        {BlendKind::Subtract, {{BlendFactor::One, BlendFactor::One, BlendOperation::ReverseSubtract}, over}},
        {BlendKind::Screen, {{BlendFactor::One, BlendFactor::OneMinusSrc}, over}},
        {BlendKind::Multiply, {{BlendFactor::Dst, BlendFactor::OneMinusSrcAlpha}, over}},
    };
    for (auto& [kind, state] : rows) EXPECT_EQ(blend_state(kind), state) << int(kind);
    EXPECT_EQ(blend_kind(TrivialBlend::Normal), BlendKind::Normal);
    EXPECT_EQ(blend_kind(TrivialBlend::Multiply), BlendKind::Multiply);
    EXPECT_EQ(debug_name(ComplexBlend::HardLight), "HardLight");
    EXPECT_EQ(debug_name(DrawShader::Gradient), "Gradient");
}

TEST(GpuPipelineStates, StencilByMaskState) {
    using vgpu::CompareFunction;
    using vgpu::StencilOperation;
    EXPECT_FALSE(depth_stencil_for(std::nullopt));
    EXPECT_EQ(color_writes_for(std::nullopt), vgpu::COLOR_WRITE_ALL);
    EXPECT_EQ(mask_slot(std::nullopt), 4u);
    struct Row {
        MaskState mask;
        CompareFunction compare;
        StencilOperation pass;
        vgpu::ColorWrites writes;
    };
    const Row rows[] = {
        {MaskState::NoMask, CompareFunction::Always, StencilOperation::Keep, vgpu::COLOR_WRITE_ALL},
        {MaskState::DrawMaskStencil, CompareFunction::Equal, StencilOperation::IncrementClamp, 0},
        {MaskState::DrawMaskedContent, CompareFunction::Equal, StencilOperation::Keep, vgpu::COLOR_WRITE_ALL},
        {MaskState::ClearMaskStencil, CompareFunction::Equal, StencilOperation::DecrementClamp, 0},
    };
    for (const auto& r : rows) {
        auto ds = depth_stencil_for(r.mask);
        ASSERT_TRUE(ds);
        EXPECT_EQ(ds->format, TextureFormat::Stencil8);
        EXPECT_EQ(ds->front, ds->back);
        EXPECT_EQ(ds->front.compare, r.compare);
        EXPECT_EQ(ds->front.pass_op, r.pass);
        EXPECT_EQ(ds->front.fail_op, StencilOperation::Keep);
        EXPECT_EQ(ds->front.depth_fail_op, StencilOperation::Keep);
        EXPECT_EQ(ds->read_mask, 0xffu);
        EXPECT_EQ(ds->write_mask, 0xffu);
        EXPECT_EQ(color_writes_for(r.mask), r.writes);
    }
}

TEST(GpuPipelineStates, VertexLayouts) {
    auto c = vertex_buffer_layout(VertexLayout::Coloured);
    EXPECT_EQ(c.array_stride, 24u);
    ASSERT_EQ(c.attributes.size(), 2u);
    EXPECT_EQ(c.attributes[1].offset, 8u);
    EXPECT_EQ(c.attributes[1].format, vgpu::VertexFormat::Float32x4);
    auto t = vertex_buffer_layout(VertexLayout::Textured);
    EXPECT_EQ(t.array_stride, 20u);
    EXPECT_EQ(t.attributes[1].format, vgpu::VertexFormat::Float32x3);
    EXPECT_EQ(vertex_buffer_layout(VertexLayout::Plain).array_stride, 8u);
}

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

TEST_F(GpuDrawTest, RecordsAreSharedPerSampleCountAndFormat) {
    auto a = d->pipelines(1, TextureFormat::Rgba8Unorm);
    EXPECT_EQ(a, d->pipelines(1, TextureFormat::Rgba8Unorm));
    auto b = d->pipelines(4, TextureFormat::Rgba8Unorm);
    auto c = d->pipelines(1, TextureFormat::Bgra8Unorm);
    EXPECT_NE(a, b);
    EXPECT_NE(a, c);
    EXPECT_NE(a->layouts.color.impl, b->layouts.color.impl);
    EXPECT_EQ(a->color->label, "Color");
    EXPECT_EQ(a->lines->topology, vgpu::PrimitiveTopology::LineStrip);
    EXPECT_FALSE(a->color->made(std::nullopt)) << "records make no pipeline";
    EXPECT_FALSE(a->color->background);
}

TEST_F(GpuDrawTest, ColourFillAppliesTheColourTransformAndPremultiplies) {
    auto p = d->pipelines(1, TextureFormat::Rgba8Unorm);
    auto before = perf::PIPELINES.load();
    auto pipeline = p->color->get(std::nullopt);
    ASSERT_TRUE(pipeline.valid());
    EXPECT_EQ(perf::PIPELINES.load(), before + 1);
    EXPECT_EQ(p->color->get(std::nullopt).impl, pipeline.impl) << "a slot is made once";
    auto t = transforms({1, 1, 1, 0.5f}, {0, 0, 0, 0});
    auto v = vertices(rect(-1, -1, 0, 1, {1, 0.5f, 0, 1}));  // the left half
    auto enc = d->device.create_command_encoder();
    {
        auto rp = enc.begin_render_pass(pass(false));
        rp.set_pipeline(pipeline);
        rp.set_bind_group(0, globals_group);
        rp.set_bind_group(1, t);
        rp.set_vertex_buffer(0, v);
        rp.draw(6);
    }
    d->queue.submit(enc.finish());
    auto px = pixels();
    ASSERT_EQ(px.size(), W * H * 4u);
    // (1, 0.5, 0, 1) x (1, 1, 1, 0.5) = (1, 0.5, 0, 0.5), premultiplied (0.5, 0.25, 0, 0.5).
    for (uint32_t y = 0; y < H; ++y) {
        for (uint32_t x = 0; x < W; ++x) {
            auto c = at(px, x, y);
            std::array<int, 4> want =
                x < W / 2 ? std::array<int, 4>{128, 64, 0, 128} : std::array<int, 4>{0, 0, 0, 0};
            for (int i = 0; i < 4; ++i) EXPECT_NEAR(c[i], want[i], 1) << x << "," << y << " channel " << i;
        }
    }
}

TEST_F(GpuDrawTest, ColourIsClampedAfterTheTransform) {
    auto pipeline = d->pipelines(1, TextureFormat::Rgba8Unorm)->color->get(std::nullopt);
    auto t = transforms({2, 1, 1, 1}, {0, -0.25f, 0.5f, 0});
    auto v = vertices(rect(-1, -1, 1, 1, {0.75f, 0.1f, 0.75f, 1}));
    auto enc = d->device.create_command_encoder();
    {
        auto rp = enc.begin_render_pass(pass(false));
        rp.set_pipeline(pipeline);
        rp.set_bind_group(0, globals_group);
        rp.set_bind_group(1, t);
        rp.set_vertex_buffer(0, v);
        rp.draw(6);
    }
    d->queue.submit(enc.finish());
    auto c = at(pixels(), 3, 3);
    EXPECT_EQ(c[0], 255);  // 1.5 clamped
    EXPECT_EQ(c[1], 0);    // -0.15 clamped
    EXPECT_EQ(c[2], 255);  // 1.25 clamped
    EXPECT_EQ(c[3], 255);
}

TEST_F(GpuDrawTest, LinesDrawAClosedOutline) {
    auto pipeline = d->pipelines(1, TextureFormat::Rgba8Unorm)->lines->get(std::nullopt);
    auto t = transforms({1, 1, 1, 1}, {0, 0, 0, 0});
    // The corners of pixels 1..6 (centres), in clip space.
    auto px_to_clip = [](float p) { return (p + 0.5f) / 4.0f - 1.0f; };
    float a = px_to_clip(1), b = px_to_clip(6);
    std::vector<float> v;
    for (auto [x, y] : {std::pair{a, a}, {b, a}, {b, b}, {a, b}}) v.insert(v.end(), {x, y, 1, 1, 1, 1});
    auto vb = vertices(v);
    auto ib = indices({0, 1, 2, 3, 0});
    auto enc = d->device.create_command_encoder();
    {
        auto rp = enc.begin_render_pass(pass(false));
        rp.set_pipeline(pipeline);
        rp.set_bind_group(0, globals_group);
        rp.set_bind_group(1, t);
        rp.set_vertex_buffer(0, vb);
        rp.set_index_buffer(ib, vgpu::IndexFormat::Uint32);
        rp.draw_indexed(5);
    }
    d->queue.submit(enc.finish());
    auto px = pixels();
    // Every side of the outline is drawn, the inside and the outside are not.
    EXPECT_EQ(at(px, 3, 1)[3], 255) << "top";
    EXPECT_EQ(at(px, 6, 3)[3], 255) << "right";
    EXPECT_EQ(at(px, 3, 6)[3], 255) << "bottom";
    EXPECT_EQ(at(px, 1, 3)[3], 255) << "left, drawn by the closing index";
    EXPECT_EQ(at(px, 3, 3)[3], 0) << "inside";
    EXPECT_EQ(at(px, 0, 0)[3], 0) << "outside";
}

TEST_F(GpuDrawTest, MaskStatesDrawOnlyInsideTheMask) {
    auto recipe = d->pipelines(1, TextureFormat::Rgba8Unorm)->color;
    recipe->compile_all();
    for (auto m : {MaskState::NoMask, MaskState::DrawMaskStencil, MaskState::DrawMaskedContent,
                   MaskState::ClearMaskStencil})
        EXPECT_TRUE(recipe->made(m));
    EXPECT_TRUE(recipe->made(std::nullopt));
    auto t = transforms({1, 1, 1, 1}, {0, 0, 0, 0});
    auto mask = vertices(rect(-1, 0, 0, 1, {1, 1, 1, 1}));  // top-left quarter (clip space has y up)
    auto content = vertices(rect(-1, -1, 1, 1, {0, 1, 0, 1}));
    auto enc = d->device.create_command_encoder();
    {
        auto rp = enc.begin_render_pass(pass(true));
        rp.set_pipeline(recipe->get(MaskState::DrawMaskStencil));
        rp.set_bind_group(0, globals_group);
        rp.set_bind_group(1, t);
        rp.set_vertex_buffer(0, mask);
        rp.set_stencil_reference(0);
        rp.draw(6);  // stencil 0 -> 1 in the mask, no colour
        rp.set_pipeline(recipe->get(MaskState::DrawMaskedContent));
        rp.set_bind_group(0, globals_group);
        rp.set_bind_group(1, t);
        rp.set_vertex_buffer(0, content);
        rp.set_stencil_reference(1);
        rp.draw(6);
    }
    d->queue.submit(enc.finish());
    auto px = pixels();
    EXPECT_EQ(at(px, 1, 1), (std::array<uint8_t, 4>{0, 255, 0, 255})) << "inside the mask";
    EXPECT_EQ(at(px, 6, 1), (std::array<uint8_t, 4>{0, 0, 0, 0})) << "outside the mask";
    EXPECT_EQ(at(px, 1, 6), (std::array<uint8_t, 4>{0, 0, 0, 0}));
}

TEST_F(GpuDrawTest, PassChecksReachTheErrorScopes) {
    auto pipeline = d->pipelines(1, TextureFormat::Rgba8Unorm)->color->get(std::nullopt);
    auto bgra = d->pipelines(1, TextureFormat::Bgra8Unorm)->color->get(std::nullopt);
    auto masked = d->pipelines(1, TextureFormat::Rgba8Unorm)->color->get(MaskState::NoMask);
    auto t = transforms({1, 1, 1, 1}, {0, 0, 0, 0});
    auto v = vertices(rect(-1, -1, 1, 1, {1, 1, 1, 1}));
    struct Case {
        const char* name;
        std::function<void(vgpu::RenderPass&)> run;
        const char* message;
    };
    const Case cases[] = {
        {"no pipeline", [&](vgpu::RenderPass& rp) { rp.draw(3); }, "no pipeline is set"},
        {"other format", [&](vgpu::RenderPass& rp) { rp.set_pipeline(bgra); },
         "do not match the pass's attachments"},
        {"stencil state without stencil", [&](vgpu::RenderPass& rp) { rp.set_pipeline(masked); },
         "do not match"},
        {"group missing",
         [&](vgpu::RenderPass& rp) {
             rp.set_pipeline(pipeline);
             rp.set_bind_group(0, globals_group);
             rp.set_vertex_buffer(0, v);
             rp.draw(6);
         },
         "bind group 1 is not set"},
        {"group at the wrong index",
         [&](vgpu::RenderPass& rp) {
             rp.set_pipeline(pipeline);
             rp.set_bind_group(0, t);
         },
         "not the pipeline's at this index"},
        {"past the vertices",
         [&](vgpu::RenderPass& rp) {
             rp.set_pipeline(pipeline);
             rp.set_bind_group(0, globals_group);
             rp.set_bind_group(1, t);
             rp.set_vertex_buffer(0, v);
             rp.draw(7);
         },
         "past the end of vertex buffer 0"},
        {"no index buffer",
         [&](vgpu::RenderPass& rp) {
             rp.set_pipeline(pipeline);
             rp.set_bind_group(0, globals_group);
             rp.set_bind_group(1, t);
             rp.set_vertex_buffer(0, v);
             rp.draw_indexed(3);
         },
         "no index buffer is set"},
    };
    for (const auto& c : cases) {
        d->device.push_error_scope(vgpu::ErrorFilter::Validation);
        auto enc = d->device.create_command_encoder();
        {
            auto rp = enc.begin_render_pass(pass(false));
            c.run(rp);
        }
        auto cb = enc.finish();
        auto err = d->device.pop_error_scope();
        ASSERT_TRUE(err) << c.name;
        EXPECT_NE(err->message.find(c.message), std::string::npos) << c.name << ": " << err->message;
        EXPECT_FALSE(cb.valid()) << c.name;
    }
}

TEST_F(GpuDrawTest, ModulesAndPipelinesAreChecked) {
    d->device.push_error_scope(vgpu::ErrorFilter::Validation);
    uint32_t junk[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    auto m = d->device.create_shader_module({.label = "junk", .spirv = junk});
    auto err = d->device.pop_error_scope();
    EXPECT_FALSE(m.valid());
    ASSERT_TRUE(err);
    EXPECT_NE(err->message.find("not SPIR-V"), std::string::npos);

    const auto& s = d->shaders();
    auto layout = d->pipelines(1, TextureFormat::Rgba8Unorm)->layouts.color;
    struct Case {
        const char* name;
        std::function<void(vgpu::RenderPipelineDescriptor&)> edit;
        const char* message;
    };
    const Case cases[] = {
        {"invalid module", [&](auto& p) { p.vertex.module = m; }, "vertex module is invalid"},
        {"stencil target", [&](auto& p) { p.targets[0].format = TextureFormat::Stencil8; },
         "depth or stencil format"},
        {"sample count", [&](auto& p) { p.sample_count = 2; }, "neither 1 nor 4"},
        {"strip index on a list", [&](auto& p) { p.strip_index_format = vgpu::IndexFormat::Uint32; },
         "strip index"},
        {"attribute past the stride", [&](auto& p) { p.buffers[0].array_stride = 16; }, "outside its stride"},
    };
    for (const auto& c : cases) {
        vgpu::RenderPipelineDescriptor p;
        p.layout = layout;
        p.vertex = {s.color_shader.vertex, "main", s.draw_constants()};
        p.buffers = {vertex_buffer_layout(VertexLayout::Coloured)};
        p.fragment = vgpu::ProgrammableStage{s.color_shader.fragment, "main", {}};
        p.targets = {{TextureFormat::Rgba8Unorm, blend_state(BlendKind::Premultiplied)}};
        c.edit(p);
        d->device.push_error_scope(vgpu::ErrorFilter::Validation);
        auto made = d->device.create_render_pipeline(p);
        auto e = d->device.pop_error_scope();
        EXPECT_FALSE(made.valid()) << c.name;
        ASSERT_TRUE(e) << c.name;
        EXPECT_NE(e->message.find(c.message), std::string::npos) << c.name << ": " << e->message;
    }
}

// Premultiplied 8-bit colours.
using Rgba = std::array<uint8_t, 4>;

// What pixman's operator gives for src over dst (both premultiplied).
Rgba pixman_blend(pixman_op_t op, Rgba src, Rgba dst) {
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

TEST_F(GpuDrawTest, ComplexBlendsMatchTheirOracles) {
    // Source (blended content) and destination pairs, premultiplied.
    const std::vector<std::pair<Rgba, Rgba>> pairs = {
        {{200, 100, 50, 255}, {10, 128, 240, 255}},  {{255, 255, 255, 255}, {64, 128, 192, 255}},
        {{0, 0, 0, 255}, {64, 128, 192, 255}},       {{60, 30, 90, 128}, {100, 50, 25, 200}},
        {{128, 64, 32, 128}, {0, 0, 0, 0}},          {{20, 200, 100, 230}, {120, 110, 30, 160}},
        {{100, 100, 100, 100}, {250, 10, 128, 255}}, {{1, 2, 3, 4}, {200, 150, 100, 250}},
        {{0, 0, 0, 0}, {90, 90, 90, 255}},           {{255, 0, 128, 255}, {128, 255, 0, 255}},
        {{40, 80, 120, 160}, {30, 60, 90, 120}},     {{255, 255, 0, 255}, {0, 0, 0, 0}},
    };
    const uint32_t n = uint32_t(pairs.size());
    auto texture = [&](bool source) {
        auto t = d->device.create_texture({.size = {n, 1},
                                           .format = TextureFormat::Rgba8Unorm,
                                           .usage = vgpu::TEXTURE_BINDING | vgpu::TEXTURE_COPY_DST});
        std::vector<uint8_t> bytes;
        for (auto& [s, dst] : pairs)
            bytes.insert(bytes.end(), (source ? s : dst).begin(), (source ? s : dst).end());
        d->queue.write_texture({.texture = t}, bytes, {.bytes_per_row = n * 4}, {n, 1});
        return t;
    };
    auto parent = texture(false), current = texture(true);
    auto sampler = d->device.create_sampler({});
    auto out = d->device.create_texture({.size = {n, 1},
                                         .format = TextureFormat::Rgba8Unorm,
                                         .usage = vgpu::TEXTURE_RENDER_ATTACHMENT | vgpu::TEXTURE_COPY_SRC});
    auto records = d->pipelines(1, TextureFormat::Rgba8Unorm);
    auto group = d->device.create_bind_group({.layout = d->bind_layouts().blend,
                                              .entries = {{.binding = 0, .view = parent.create_view()},
                                                          {.binding = 1, .view = current.create_view()},
                                                          {.binding = 2, .sampler = sampler}}});
    auto quad = vertices({0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1});
    const Rgba marker = {51, 102, 153, 204};

    auto run = [&](ComplexBlend x) {
        auto enc = d->device.create_command_encoder();
        {
            auto rp = enc.begin_render_pass(
                {.color_attachments = {{.view = out.create_view(), .clear_value = {0.2, 0.4, 0.6, 0.8}}}});
            rp.set_pipeline(records->complex_blends[uint32_t(x)]->get(std::nullopt));
            rp.set_bind_group(0, globals_group);
            rp.set_bind_group(2, group);
            rp.set_vertex_buffer(0, quad);
            rp.draw(6);
        }
        uint32_t row = vgpu::padded_bytes_per_row(n, TextureFormat::Rgba8Unorm);
        auto buf =
            d->device.create_buffer({.size = row, .usage = vgpu::BUFFER_MAP_READ | vgpu::BUFFER_COPY_DST});
        enc.copy_texture_to_buffer({.texture = out}, {.buffer = buf, .layout = {.bytes_per_row = row}},
                                   {n, 1});
        d->queue.submit(enc.finish());
        return vgpu::testing::read_back(d->device, buf);
    };
    // Alpha and Erase keep or cut the destination by the source's alpha.
    auto mul = [](int a, int b) { return (a * b + 127) / 255; };
    auto alpha = [&](Rgba s, Rgba dst) {
        return Rgba{uint8_t(mul(dst[0], s[3])), uint8_t(mul(dst[1], s[3])), uint8_t(mul(dst[2], s[3])),
                    uint8_t(mul(dst[3], s[3]))};
    };
    auto erase = [&](Rgba s, Rgba dst) {
        int k = 255 - s[3];
        return Rgba{uint8_t(mul(dst[0], k)), uint8_t(mul(dst[1], k)), uint8_t(mul(dst[2], k)),
                    uint8_t(mul(dst[3], k))};
    };
    // Invert: B = 1 - d through the separable formula, computed here in doubles.
    auto invert = [](Rgba s8, Rgba d8) {
        Rgba r{};
        double sa = s8[3] / 255.0, da = d8[3] / 255.0;
        for (int i = 0; i < 3; ++i) {
            double s = s8[i] / 255.0, dst = d8[i] / 255.0;
            double dn = da > 0 ? dst / da : 0;
            r[i] = uint8_t(
                std::lround(std::clamp(s * (1 - da) + dst * (1 - sa) + sa * da * (1 - dn), 0.0, 1.0) * 255));
        }
        r[3] = uint8_t(std::lround((sa + da * (1 - sa)) * 255));
        return r;
    };
    struct Mode {
        ComplexBlend blend;
        std::function<Rgba(Rgba, Rgba)> oracle;
    };
    const Mode modes[] = {
        {ComplexBlend::Multiply, [](Rgba s, Rgba t) { return pixman_blend(PIXMAN_OP_MULTIPLY, s, t); }},
        {ComplexBlend::Lighten, [](Rgba s, Rgba t) { return pixman_blend(PIXMAN_OP_LIGHTEN, s, t); }},
        {ComplexBlend::Darken, [](Rgba s, Rgba t) { return pixman_blend(PIXMAN_OP_DARKEN, s, t); }},
        {ComplexBlend::Difference, [](Rgba s, Rgba t) { return pixman_blend(PIXMAN_OP_DIFFERENCE, s, t); }},
        {ComplexBlend::Invert, invert},
        {ComplexBlend::Alpha, alpha},
        {ComplexBlend::Erase, erase},
        {ComplexBlend::Overlay, [](Rgba s, Rgba t) { return pixman_blend(PIXMAN_OP_OVERLAY, s, t); }},
        {ComplexBlend::HardLight, [](Rgba s, Rgba t) { return pixman_blend(PIXMAN_OP_HARD_LIGHT, s, t); }},
    };
    for (const auto& m : modes) {
        auto got = run(m.blend);
        ASSERT_EQ(got.size(), 256u);
        for (uint32_t i = 0; i < n; ++i) {
            auto [s, dst] = pairs[i];
            Rgba want = s[3] == 0 ? marker : m.oracle(s, dst);
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(got[i * 4 + c], want[c], 1)
                    << debug_name(m.blend) << " pair " << i << " channel " << c;
        }
    }
}

TEST(GpuDrawSwitches, IndexPerDrawAndBatchedWrites) {
    using vgpu::Backend;
    struct Row {
        Backend backend;
        uint32_t vendor;
        std::optional<std::string> unverified;
        bool per_draw;
    };
    const Row rows[] = {
        {Backend::Gl, 0x8086, std::nullopt, true},
        {Backend::Gl, 0x13B5, std::nullopt, true},
        {Backend::Gl, 0x1010, std::nullopt, true},
        {Backend::Gl, 0x10DE, std::nullopt, false},
        {Backend::Vulkan, 0x8086, std::nullopt, false},
        {Backend::Gl, 0x8086, "off", false},
        {Backend::Gl, 0x8086, "OFF", true},
        {Backend::Gl, 0x8086, " off", true},
    };
    for (const auto& r : rows)
        EXPECT_EQ(index_per_draw(r.backend, r.vendor, r.unverified), r.per_draw) << r.vendor;
    EXPECT_TRUE(batches_writes(Backend::Gl, std::nullopt));
    EXPECT_FALSE(batches_writes(Backend::Gl, "0"));
    EXPECT_TRUE(batches_writes(Backend::Gl, "false"));
    EXPECT_FALSE(batches_writes(Backend::Metal, std::nullopt));
    EXPECT_FALSE(batches_writes(Backend::Vulkan, "1"));
}

TEST_F(GpuDrawTest, QuadBuffers) {
    const Quad& q = d->quad();
    EXPECT_EQ(&q, &d->quad());
    EXPECT_FALSE(d->index_per_draw()) << "Vulkan binds the whole index buffer";
    EXPECT_FALSE(d->batches_writes());
    const std::pair<const vgpu::Buffer*, uint64_t> sizes[] = {
        {&q.quad_positions, 32},     {&q.quad_textured, 80}, {&q.triangle_textured, 60},
        {&q.triangle_positions, 24}, {&q.quad_coloured, 96}, {&q.triangle_filter, 48},
        {&q.quad_indices, 24},       {&q.line_indices, 8},   {&q.line_rect_indices, 20}};
    for (auto [b, size] : sizes) {
        EXPECT_TRUE(b->valid());
        EXPECT_EQ(b->size(), size);
    }
    EXPECT_EQ(q.quad_indices.usage(), vgpu::BUFFER_INDEX);
    EXPECT_EQ(q.quad_coloured.usage(), vgpu::BUFFER_VERTEX);
    // The white quad with its indices covers the target with the colour pipeline,
    // and the rectangle outline of the lines is closed.
    auto t = transforms({1, 1, 1, 1}, {0, 0, 0, 0});
    float m[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1};  // unit square to clip space
    auto g = uniform(std::span(reinterpret_cast<const uint8_t*>(m), 64));
    auto gg = d->device.create_bind_group(
        {.layout = d->bind_layouts().globals, .entries = {{.binding = 0, .buffer = g}}});
    auto enc = d->device.create_command_encoder();
    {
        auto rp = enc.begin_render_pass(pass(false));
        rp.set_pipeline(d->pipelines(1, TextureFormat::Rgba8Unorm)->color->get(std::nullopt));
        rp.set_bind_group(0, gg);
        rp.set_bind_group(1, t);
        rp.set_vertex_buffer(0, q.quad_coloured);
        rp.set_index_buffer(q.quad_indices, vgpu::IndexFormat::Uint32);
        rp.draw_indexed(6);
    }
    d->queue.submit(enc.finish());
    auto px = pixels();
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x)
            EXPECT_EQ(at(px, x, y), (std::array<uint8_t, 4>{255, 255, 255, 255})) << x << "," << y;
}

// A linear gradient over a row of 8 pixels whose t runs from -0.5 to 1.5, with a
// ramp whose red channel at texel i is i.
class GpuGradientTest : public GpuDrawTest {
protected:
    std::vector<uint8_t> draw(int repeat, int interpolation, std::array<float, 4> mult = {1, 1, 1, 1}) {
        std::vector<uint8_t> ramp;
        for (int i = 0; i < 256; ++i) ramp.insert(ramp.end(), {uint8_t(i), 0, 0, 255});
        auto tex = d->device.create_texture({.size = {256, 1},
                                             .format = TextureFormat::Rgba8Unorm,
                                             .usage = vgpu::TEXTURE_BINDING | vgpu::TEXTURE_COPY_DST});
        d->queue.write_texture({.texture = tex}, ramp, {.bytes_per_row = 1024}, {256, 1});
        auto sampler = d->device.create_sampler(
            {.mag_filter = vgpu::FilterMode::Linear, .min_filter = vgpu::FilterMode::Linear});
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
        for (auto& c : corners) v.insert(v.end(), {c[0] * 2 - 1, c[1] * 2 - 1, c[0] * 2 - 0.5f, 0.5f, 1});
        auto vb = vertices(v);
        auto t = transforms(mult, {0, 0, 0, 0});
        auto enc = d->device.create_command_encoder();
        {
            auto rp = enc.begin_render_pass({.color_attachments = {{.view = out.create_view()}}});
            rp.set_pipeline(d->pipelines(1, TextureFormat::Rgba8Unorm)->gradient->get(std::nullopt));
            rp.set_bind_group(0, globals_group);
            rp.set_bind_group(1, t);
            rp.set_bind_group(2, group);
            rp.set_vertex_buffer(0, vb);
            rp.draw(6);
        }
        auto buf =
            d->device.create_buffer({.size = 256, .usage = vgpu::BUFFER_MAP_READ | vgpu::BUFFER_COPY_DST});
        enc.copy_texture_to_buffer({.texture = out}, {.buffer = buf, .layout = {.bytes_per_row = 256}},
                                   {8, 1});
        d->queue.submit(enc.finish());
        auto got = vgpu::testing::read_back(d->device, buf);
        got.resize(32);
        return got;
    }
    // The ramp's red at t, as linear filtering of texel centres gives it.
    static double ramp_at(double t) { return std::clamp(t * 256 - 0.5, 0.0, 255.0); }
};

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
            EXPECT_NEAR(px[i * 4], ramp_at(r.t[i]), 1) << r.name << " pixel " << i;
            EXPECT_EQ(px[i * 4 + 3], 255) << r.name;
        }
    }
}

TEST_F(GpuGradientTest, LinearRgbRampsAreConvertedAndTransformsPremultiply) {
    auto px = draw(1, 1);
    for (int i = 2; i < 6; ++i) {
        double c = ramp_at(0.125 + 0.25 * (i - 2)) / 255.0;
        double srgb = c < 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
        EXPECT_NEAR(px[i * 4], srgb * 255, 1) << i;
    }
    // Half alpha through the colour transform: premultiplied by the clamped alpha.
    auto half = draw(1, 0, {1, 1, 1, 0.5f});
    EXPECT_NEAR(half[3 * 4], ramp_at(0.375) * 0.5, 1);
    EXPECT_NEAR(half[3 * 4 + 3], 128, 1);
}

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
    auto v = vertices({-1, -1, 1, 0.5f, 0, 1, 1, -1, 1, 0.5f, 0, 1, -1, 0.9f, 1, 0.5f, 0, 1});
    auto enc = d->device.create_command_encoder();
    {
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
        rp.draw(3, 1, 0, 2 + 65536 * 3);
    }
    auto buf =
        d->device.create_buffer({.size = 256 * 4, .usage = vgpu::BUFFER_MAP_READ | vgpu::BUFFER_COPY_DST});
    enc2.copy_texture_to_buffer({.texture = small}, {.buffer = buf, .layout = {.bytes_per_row = 256}},
                                {4, 4});
    d->queue.submit(enc2.finish());
    auto got = vgpu::testing::read_back(d->device, buf);
    target = whole;  // read the whole resolve
    auto px = pixels();
    ASSERT_EQ(got.size(), 1024u);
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

TEST_F(GpuDrawTest, EveryRecipeMakesItsPipelines) {
    auto records = d->pipelines(1, TextureFormat::Rgba8Unorm);
    auto all = records->all();
    EXPECT_EQ(all.size(), 3u + COMPLEX_BLENDS + TRIVIAL_BLENDS + 1);
    for (uint32_t s = 0; s < 3; ++s)
        for (uint32_t b = 0; b < TRIVIAL_BLENDS; ++b) {
            auto r = records->blended_draw(DrawShader(s), false, b);
            EXPECT_EQ(r, records->blended_draw(DrawShader(s), false, b));
            EXPECT_TRUE(r->background);
            all.push_back(r);
        }
    EXPECT_EQ(records->blended_draw(DrawShader::Bitmap, false, 3)->label, "Bitmap (Screen)");
    EXPECT_EQ(records->blended_draw(DrawShader::Color, false, 0)->vertex_buffers, VertexLayout::Coloured);
    EXPECT_EQ(records->blended_draw(DrawShader::Gradient, false, 0)->vertex_buffers, VertexLayout::Textured);
    auto before = perf::PIPELINES.load();
    for (auto& r : all) {
        r->compile_all();
        for (auto m : {MaskState::NoMask, MaskState::DrawMaskStencil, MaskState::DrawMaskedContent,
                       MaskState::ClearMaskStencil})
            EXPECT_TRUE(r->get(m).valid()) << r->label;
        EXPECT_TRUE(r->get(std::nullopt).valid()) << r->label;
        r->compile_all();  // all made: nothing more
    }
    EXPECT_EQ(perf::PIPELINES.load() - before, all.size() * MASK_SLOTS);
    EXPECT_EQ(records->alpha_mask->label, "Alpha Mask");
    EXPECT_EQ(records->complex_blends[uint32_t(ComplexBlend::Overlay)]->label, "Complex Blend: Overlay");
    EXPECT_EQ(records->bitmaps[uint32_t(TrivialBlend::Subtract)]->label, "Bitmap (Subtract)");
}

TEST_F(GpuDrawTest, AlphaMaskScalesTheMaskeeByTheMaskAlpha) {
    auto texture = [&](std::vector<uint8_t> px) {
        auto t = d->device.create_texture({.size = {2, 1},
                                           .format = TextureFormat::Rgba8Unorm,
                                           .usage = vgpu::TEXTURE_BINDING | vgpu::TEXTURE_COPY_DST});
        d->queue.write_texture({.texture = t}, px, {.bytes_per_row = 8}, {2, 1});
        return t;
    };
    auto maskee = texture({200, 100, 50, 255, 60, 40, 20, 128});
    auto mask = texture({0, 0, 0, 128, 9, 9, 9, 255});
    auto sampler = d->device.create_sampler({});
    auto group = d->device.create_bind_group({.layout = d->bind_layouts().alpha_mask,
                                              .entries = {{.binding = 0, .view = maskee.create_view()},
                                                          {.binding = 1, .view = mask.create_view()},
                                                          {.binding = 2, .sampler = sampler}}});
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
    c.background_now = c.background_allowed;  // false
    auto r = records->bitmaps[uint32_t(TrivialBlend::Add)];
    ASSERT_TRUE(r->background);
    EXPECT_TRUE(r->get(std::nullopt, c));
    EXPECT_TRUE(r->get(MaskState::NoMask, c));
    EXPECT_FALSE(c.missed.load());
    EXPECT_EQ(c.threads_started(), 0u);
}

TEST_F(GpuDrawTest, BackgroundJobsGetFourFrames) {
    PipelineCompiler c;
    c.background_allowed = true;
    c.hold(true);  // the thread takes no job until let go
    auto records = d->pipelines(1, TextureFormat::Rgba8Unorm);
    auto r = records->bitmaps[uint32_t(TrivialBlend::Screen)];
    // Not background: made at once even in a background frame.
    c.frame = 10;
    c.background_now = true;
    EXPECT_TRUE(records->color->get(std::nullopt, c));
    EXPECT_FALSE(c.missed.load());
    for (uint32_t f : {10u, 11u, 12u, 13u}) {
        c.frame = f;
        EXPECT_FALSE(r->get(std::nullopt, c)) << f;
        EXPECT_TRUE(c.missed.exchange(false)) << f;
        EXPECT_EQ(c.jobs_sent(), 1u) << "queued once, in frame 10";
    }
    c.frame = 14;
    auto made = r->get(std::nullopt, c);
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->valid());
    EXPECT_FALSE(c.missed.load());
    c.hold(false);
    c.wait_idle();  // the job finds its slot made
    EXPECT_EQ(c.threads_started(), 1u);
}

TEST_F(GpuDrawTest, AMaskedMissHoldsForTheWholeFrame) {
    PipelineCompiler c;
    c.background_allowed = true;
    auto records = d->pipelines(1, TextureFormat::Rgba8Unorm);
    auto r = records->complex_blends[uint32_t(ComplexBlend::Darken)];
    c.frame = 5;
    c.background_now = true;
    EXPECT_FALSE(r->get(MaskState::DrawMaskStencil, c));
    EXPECT_EQ(c.jobs_sent(), 1u);
    c.wait_idle();
    for (auto m : {MaskState::NoMask, MaskState::DrawMaskStencil, MaskState::DrawMaskedContent,
                   MaskState::ClearMaskStencil})
        EXPECT_TRUE(r->made(m)) << "one job made the four masked slots";
    EXPECT_FALSE(r->made(std::nullopt));
    EXPECT_FALSE(r->get(MaskState::DrawMaskedContent, c)) << "made meanwhile, but this frame missed";
    c.frame = 6;
    EXPECT_TRUE(r->get(MaskState::DrawMaskedContent, c));
    // Outside a frame nothing is deferred.
    c.background_now = false;
    EXPECT_TRUE(r->get(std::nullopt, c));
}

TEST_F(GpuDrawTest, QueuedSlotsAskedOutsideAFrameAreMadeAtOnce) {
    auto records = d->pipelines(1, TextureFormat::Rgba8Unorm);
    auto r = records->bitmaps[uint32_t(TrivialBlend::Subtract)];
    std::vector<std::string> names;
    {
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
        EXPECT_FALSE(records->bitmaps[uint32_t(TrivialBlend::Multiply)]->get(std::nullopt, other));
        // Two compilers, two threads of the same name.
        for (auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream comm(e.path() / "comm");
            std::string name;
            std::getline(comm, name);
            if (name == "vindle-pipecomp") names.push_back(name);
        }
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
    EXPECT_EQ(s, &d->bitmap_samplers());
    for (auto& x : s->fixed) EXPECT_TRUE(x.valid());
    EXPECT_EQ(s->table.size(), 16u);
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
        EXPECT_EQ(got.anisotropy_clamp, 1) << i;
    }
    // Level 8, repeat u, clamp v: linear, those modes, the same settings as level 2.
    auto* eight = s->lookup({8, AddressMode::Repeat, AddressMode::ClampToEdge});
    ASSERT_NE(eight, nullptr);
    EXPECT_TRUE(eight->valid());
    EXPECT_NE(eight->impl, s->lookup({2, AddressMode::Repeat, AddressMode::ClampToEdge})->impl);
    EXPECT_EQ(s->lookup({3, AddressMode::Repeat, AddressMode::Repeat}), nullptr);
}

// The uniform entries take their whole records: a smaller range is refused when
// the bind group is made, not left for the draw to read past.
TEST_F(GpuDrawTest, UniformEntriesHaveMinimumBindingSizes) {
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
        on.device.push_error_scope(vgpu::ErrorFilter::Validation);
        const bool valid = on.device.create_bind_group({.layout = layout, .entries = entries}).valid();
        const auto error = on.device.pop_error_scope();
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
        EXPECT_TRUE(takes(*d, *c.layout, c.size, c.gradient, uniforms)) << c.what;
        EXPECT_FALSE(takes(*d, *c.layout, c.size - 4, c.gradient, uniforms)) << c.what;
    }
    // With 16,384-byte bindings the transforms take 170 records.
    auto adapter = instance.request_adapter(vgpu::PowerPreference::None);
    ASSERT_TRUE(adapter);
    vgpu::DeviceDescriptor desc;
    desc.required_limits.max_uniform_buffer_binding_size = 16384;
    auto small = adapter->request_device(desc);
    ASSERT_TRUE(small);
    auto sd = Descriptors::create(instance, *adapter, small->first, small->second);
    auto small_uniforms = sd->device.create_buffer({.size = 16384, .usage = vgpu::BUFFER_UNIFORM});
    EXPECT_TRUE(takes(*sd, sd->bind_layouts().transforms, 16320, false, small_uniforms));
    EXPECT_FALSE(takes(*sd, sd->bind_layouts().transforms, 16320 - 96, false, small_uniforms));
}

// A row of bitmap texels drawn once over a row-sized target cleared to `clear`.
class GpuBitmapDrawTest : public GpuDrawTest {
protected:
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
        EXPECT_EQ(recipe->background, m.blend != TrivialBlend::Normal);
        auto got = draw_row(src, recipe->get(std::nullopt), clear, {1, 1, 1, 1}, {0, 0, 0, 0});
        for (size_t i = 0; i < src.size(); ++i) {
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
    auto got = draw_row(src, recipe->get(std::nullopt), {0, 0, 0, 0}, {1, 1, 1, 0.5f}, {0.5f, 0, 0, 0});
    auto px = [&](size_t i) { return Rgba{got[i * 4], got[i * 4 + 1], got[i * 4 + 2], got[i * 4 + 3]}; };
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
    for (bool stencil : {false, true}) {
        auto got = draw_row(src, records->bitmap_opaque(stencil), {0, 0, 1, 0.25}, {1, 1, 1, 1}, {0, 0, 0, 0},
                            stencil);
        EXPECT_EQ(got[0], 255) << stencil;
        EXPECT_EQ(got[2], 0) << "replaced, not blended";
        EXPECT_EQ(got[3], 64) << "alpha stays";
        EXPECT_EQ(got[7], 64);
        EXPECT_NEAR(got[5], 128, 1);
    }
    EXPECT_EQ(records->bitmap_opaque(true).impl, records->bitmap_opaque(true).impl);
}

}  // namespace
}  // namespace vindle::render::gpu
