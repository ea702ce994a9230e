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
#include "render/gpu/tests/draw_fixture.hpp"

namespace vindle::render::gpu {
namespace {

TEST(GpuShaders, MaxTransforms) {
    // The result is the number of whole 96-byte records that fit the limit, capped at 200. 16384 /
    // 96 is 170.67 and gives 170, 65536 would hold 682 and gives 200, 95 holds none, and 96 * 7
    // shows that an exact fit is not rounded down further.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {16384, 170}, {65536, 200}, {1u << 30, 200}, {95, 0}, {96 * 7, 7}};
    for (auto [limit, want] : cases) EXPECT_EQ(max_transforms(limit), want) << limit;
}

TEST(GpuShaders, EveryStageIsBuiltIn) {
    for (auto name : {"color.vert", "color.frag"}) {
        auto code = shader_code(name);
        ASSERT_TRUE(code) << name;
        // A SPIR-V module starts with this magic word. Finding it in the first word shows that the
        // code is present and stored in the host's byte order.
        EXPECT_EQ((*code)[0], 0x07230203u) << name;
    }
    // An unknown name gives an empty result, so callers can test for it.
    EXPECT_FALSE(shader_code("nothing.frag"));
}

// The uniform blocks' layouts, as spirv-cross reflects them from the built SPIR-V,
// against the records the C++ side writes.
TEST(GpuShaders, UniformLayoutsMatchTheRecords) {
    // Runs the external reflector on the built vertex shader and reads its JSON from standard
    // output. Its error output is dropped, so that a failure shows up through the exit status
    // checked below.
    std::string cmd =
        std::string("spirv-cross ") + VINDLE_SPIRV_DIR + "/color.vert.spv --reflect 2>/dev/null";
    FILE* f = popen(cmd.c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::string out;
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, f)) out.append(buf, n);
    // The status is checked before the output is parsed; a missing tool or shader would otherwise
    // surface as a JSON error.
    ASSERT_EQ(pclose(f), 0) << "spirv-cross (Debian package spirv-cross) failed";
    auto j = nlohmann::json::parse(out);
    // Goes from a uniform block's name to its type entry in two steps: the list of blocks gives a
    // type key, and the key is looked up among the types.
    auto type_of = [&](const std::string& block) -> nlohmann::json {
        for (auto& u : j["ubos"])
            if (u["name"] == block) return j["types"][u["type"].get<std::string>()];
        // An unknown block gives a null JSON value, which the callers assert on before they index
        // into members.
        return {};
    };
    auto globals = type_of("common_Globals");
    ASSERT_FALSE(globals.is_null());
    EXPECT_EQ(globals["members"][0]["name"], "global_matrix");
    EXPECT_EQ(globals["members"][0]["offset"], 0);
    // The loop skips other blocks, so without this flag a renamed or missing block would pass with
    // no check run.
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
    // The stride between array elements in the shader must equal the size of the record written on
    // the C++ side, or records after the first would be read from the wrong place.
    EXPECT_EQ(arr["members"][0]["array_stride"], TRANSFORMS_SIZE);
    // The array member's type is itself a key into the types, so the record's own members take one
    // more lookup.
    auto t = j["types"][arr["members"][0]["type"].get<std::string>()];
    // A 4 x 4 float matrix fills bytes 0 to 63, and each colour takes 16 more: 64, then 80, ending
    // at 96, the record size behind the limits in MaxTransforms.
    std::vector<std::pair<std::string, int>> want = {
        {"world_matrix", 0}, {"mult_color", 64}, {"add_color", 80}};
    // Asserted first because the loop indexes by the expected list, and because an extra shader
    // member has to fail the test.
    ASSERT_EQ(t["members"].size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(t["members"][i]["name"], want[i].first);
        EXPECT_EQ(t["members"][i]["offset"], want[i].second);
    }
    // max_transforms is the array's specialisation constant.
    bool constant = false;
    // The default of 200 is the cap that max_transforms applies. The constant's id must be the one
    // the C++ side sets when it specialises the array for a device with smaller bindings.
    for (auto& c : j["specialization_constants"])
        if (c["id"] == CONSTANT_MAX_TRANSFORMS && c["default_value"] == 200) constant = true;
    EXPECT_TRUE(constant) << out;
}

TEST(GpuPipelineStates, BlendTable) {
    using C = vgpu::BlendComponent;
    // Source-over on premultiplied colour: source + destination x (1 - source alpha). It is also
    // the alpha equation of each row below except Replace.
    const C over{BlendFactor::One, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add};
    // Only the colour equation changes between the trivial blends. Reverse subtract is destination
    // minus source, so 0.6 under 0.25 gives 0.35; Screen is s + d x (1 - s), so 0.5 and 0.5 give
    // 0.75; Multiply is s x d + d x (1 - source alpha).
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
    // The trivial blends map to kinds of the same name. Normal and Premultiplied stay separate
    // kinds although their states are equal.
    EXPECT_EQ(blend_kind(TrivialBlend::Normal), BlendKind::Normal);
    EXPECT_EQ(blend_kind(TrivialBlend::Multiply), BlendKind::Multiply);
    EXPECT_EQ(debug_name(ComplexBlend::HardLight), "HardLight");
    EXPECT_EQ(debug_name(DrawShader::Gradient), "Gradient");
}

TEST(GpuPipelineStates, StencilByMaskState) {
    using vgpu::CompareFunction;
    using vgpu::StencilOperation;
    // Without a mask state there is no depth-stencil state at all, which differs from NoMask: that
    // one has a stencil state which lets everything through. The two need different pipelines
    // because the pass's attachments differ.
    EXPECT_FALSE(depth_stencil_for(std::nullopt));
    EXPECT_EQ(color_writes_for(std::nullopt), vgpu::COLOR_WRITE_ALL);
    // The slot without a mask comes after those of the four mask states.
    EXPECT_EQ(mask_slot(std::nullopt), 4u);
    struct Row {
        MaskState mask;
        CompareFunction compare;
        StencilOperation pass;
        vgpu::ColorWrites writes;
    };
    // How a mask at stencil level r works: drawing the mask raises pixels equal to r to r + 1
    // without writing colour, content then draws where the value equals its reference r + 1, and
    // clearing lowers those pixels back to r. Testing for equality is what makes nested masks
    // intersect.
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
        // Front and back faces share one state, so the winding of a shape has no effect on
        // masking.
        EXPECT_EQ(ds->front, ds->back);
        EXPECT_EQ(ds->front.compare, r.compare);
        EXPECT_EQ(ds->front.pass_op, r.pass);
        EXPECT_EQ(ds->front.fail_op, StencilOperation::Keep);
        EXPECT_EQ(ds->front.depth_fail_op, StencilOperation::Keep);
        // Full masks let the stencil comparison and the update use the whole 8 bits.
        EXPECT_EQ(ds->read_mask, 0xffu);
        EXPECT_EQ(ds->write_mask, 0xffu);
        EXPECT_EQ(color_writes_for(r.mask), r.writes);
    }
}

TEST(GpuPipelineStates, VertexLayouts) {
    // A coloured vertex is a 2-float position and a 4-float colour: 8 + 16 = 24 bytes, with the
    // colour at offset 8.
    auto c = vertex_buffer_layout(VertexLayout::Coloured);
    EXPECT_EQ(c.array_stride, 24u);
    ASSERT_EQ(c.attributes.size(), 2u);
    EXPECT_EQ(c.attributes[1].offset, 8u);
    EXPECT_EQ(c.attributes[1].format, vgpu::VertexFormat::Float32x4);
    // A textured vertex has 3 floats after the position: 8 + 12 = 20 bytes. A plain one is the
    // position alone, 8 bytes.
    auto t = vertex_buffer_layout(VertexLayout::Textured);
    EXPECT_EQ(t.array_stride, 20u);
    EXPECT_EQ(t.attributes[1].format, vgpu::VertexFormat::Float32x3);
    EXPECT_EQ(vertex_buffer_layout(VertexLayout::Plain).array_stride, 8u);
}

// Sample count and format together select a record set: the same pair gives the same set, and
// changing either gives another. Creating a set builds layouts and recipes but compiles nothing.
TEST_F(GpuDrawTest, RecordsAreSharedPerSampleCountAndFormat) {
    auto a = d->pipelines(1, TextureFormat::Rgba8Unorm);
    EXPECT_EQ(a, d->pipelines(1, TextureFormat::Rgba8Unorm));
    auto b = d->pipelines(4, TextureFormat::Rgba8Unorm);
    auto c = d->pipelines(1, TextureFormat::Bgra8Unorm);
    EXPECT_NE(a, b);
    EXPECT_NE(a, c);
    // Pipeline layouts belong to a record set and are not shared between sets.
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
    // The counter rises by one at the first get, while the second get returns the stored pipeline.
    // The slots are filled on demand.
    EXPECT_EQ(perf::PIPELINES.load(), before + 1);
    EXPECT_EQ(p->color->get(std::nullopt).impl, pipeline.impl) << "a slot is made once";
    auto t = transforms({1, 1, 1, 0.5f}, {0, 0, 0, 0});
    // A vertex colour of (1, 0.5, 0, 1) on the left half; the right half is never drawn, so it
    // shows what the pass cleared to.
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
            // Red and alpha are 0.5 x 255 = 127.5 and green is 0.25 x 255 = 63.75, hence the
            // tolerance of 1. Applying alpha before the transform, or not at all, would leave red
            // near 255.
            std::array<int, 4> want =
                x < W / 2 ? std::array<int, 4>{128, 64, 0, 128} : std::array<int, 4>{0, 0, 0, 0};
            for (int i = 0; i < 4; ++i) EXPECT_NEAR(c[i], want[i], 1) << x << "," << y << " channel " << i;
        }
    }
}

TEST_F(GpuDrawTest, ColourIsClampedAfterTheTransform) {
    auto pipeline = d->pipelines(1, TextureFormat::Rgba8Unorm)->color->get(std::nullopt);
    // Chosen so that red and blue leave the range above and green leaves it below: 0.75 x 2 = 1.5,
    // 0.1 - 0.25 = -0.15 and 0.75 + 0.5 = 1.25. Clamped values are exact bytes, so no tolerance is
    // needed.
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
    // Pixel centres 1 and 6 map to 1.5 / 4 - 1 = -0.625 and 6.5 / 4 - 1 = 0.625. Going through
    // centres keeps each line on one row or column of pixels, and the symmetry makes the result
    // independent of the direction of y.
    float a = px_to_clip(1), b = px_to_clip(6);
    std::vector<float> v;
    for (auto [x, y] : {std::pair{a, a}, {b, a}, {b, b}, {a, b}}) v.insert(v.end(), {x, y, 1, 1, 1, 1});
    auto vb = vertices(v);
    // The recipe draws a line strip, so five indices make four segments, and repeating index 0 at
    // the end draws the left side. With four indices the outline would stay open.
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
    // The corner pixel is checked too, so a shape drawn one pixel too large would be noticed.
    EXPECT_EQ(at(px, 0, 0)[3], 0) << "outside";
}

// Runs the first two steps of masking in one pass: the mask raises the stencil in one quarter,
// then content covering the whole target has to appear in that quarter alone.
TEST_F(GpuDrawTest, MaskStatesDrawOnlyInsideTheMask) {
    auto recipe = d->pipelines(1, TextureFormat::Rgba8Unorm)->color;
    // Fills the five slots beforehand, so the get calls inside the pass just look pipelines up.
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
        // The pass needs its stencil attachment here: the masked pipelines carry a stencil state
        // and are refused in a pass without one.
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
        // The masked pixels now hold 1, so the reference moves from 0 to 1. With the reference
        // left at 0 the content would appear everywhere except inside the mask.
        rp.set_stencil_reference(1);
        rp.draw(6);
    }
    d->queue.submit(enc.finish());
    auto px = pixels();
    // The mask writes white with colour writes off, so green here shows both that the content
    // passed the test and that the mask left no colour of its own.
    EXPECT_EQ(at(px, 1, 1), (std::array<uint8_t, 4>{0, 255, 0, 255})) << "inside the mask";
    // The two outside points lie to the right of the mask and below it, one for each axis.
    EXPECT_EQ(at(px, 6, 1), (std::array<uint8_t, 4>{0, 0, 0, 0})) << "outside the mask";
    EXPECT_EQ(at(px, 1, 6), (std::array<uint8_t, 4>{0, 0, 0, 0}));
}

TEST_F(GpuDrawTest, PassChecksReachTheErrorScopes) {
    auto pipeline = d->pipelines(1, TextureFormat::Rgba8Unorm)->color->get(std::nullopt);
    auto bgra = d->pipelines(1, TextureFormat::Bgra8Unorm)->color->get(std::nullopt);
    // Made with a stencil state, so it does not fit the pass without stencil that the cases run
    // in.
    auto masked = d->pipelines(1, TextureFormat::Rgba8Unorm)->color->get(MaskState::NoMask);
    auto t = transforms({1, 1, 1, 1}, {0, 0, 0, 0});
    auto v = vertices(rect(-1, -1, 1, 1, {1, 1, 1, 1}));
    // A case records one wrong sequence into a fresh pass and names a part of the message expected
    // for it. The calls before the mistake are correct, so that the check under test is the one
    // that fires.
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
             // The transforms group is placed at index 0, where the pipeline's layout expects the
             // globals group.
             rp.set_bind_group(0, t);
         },
         "not the pipeline's at this index"},
        {"past the vertices",
         [&](vgpu::RenderPass& rp) {
             rp.set_pipeline(pipeline);
             rp.set_bind_group(0, globals_group);
             rp.set_bind_group(1, t);
             rp.set_vertex_buffer(0, v);
             // The rectangle has 6 vertices of 24 bytes, 144 in all. A seventh would need 168.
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
        // The scope spans from the creation of the encoder to finish, so the error is caught
        // whether it is raised while recording or on finishing.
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
        // One mistake makes the whole command buffer invalid, so it cannot be mistaken for one
        // that is ready to submit.
        EXPECT_FALSE(cb.valid()) << c.name;
    }
}

TEST_F(GpuDrawTest, ModulesAndPipelinesAreChecked) {
    d->device.push_error_scope(vgpu::ErrorFilter::Validation);
    // The first word is not the SPIR-V magic number, which is enough to have the module refused.
    // The invalid handle is used again in the first pipeline case.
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
    // Each edit breaks one field of a descriptor that is otherwise complete. In the last case the
    // colour attribute starts at 8 and takes 16 bytes, so it ends at 24, past a stride of 16.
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
        // Built anew for each case, so one case's edit does not reach the next.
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
        // The message is searched for a fragment, so a refusal for some other reason fails the
        // test and is printed in full.
        EXPECT_NE(e->message.find(c.message), std::string::npos) << c.name << ": " << e->message;
    }
}

// Blends 12 pairs in one draw, a pair to a pixel, for nine complex modes. Source and destination
// are both sampled as textures, and the results are compared with pixman where it has the operator
// and with small formulas where it does not.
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
    // Uploads one side of the pairs as an n x 1 texture, so pixel i of the result depends on pair
    // i alone.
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
    // The parent is the destination and takes binding 0; the current texture is the source and
    // takes binding 1. Swapping them would still pass for symmetric modes such as Difference, but
    // not for Overlay or HardLight.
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
    // The bytes of the clear colour used in run: 0.2, 0.4, 0.6 and 0.8 times 255. A pixel that
    // still has this value was not written by the draw.
    const Rgba marker = {51, 102, 153, 204};

    auto run = [&](ComplexBlend x) {
        auto enc = d->device.create_command_encoder();
        {
            auto rp = enc.begin_render_pass(
                {.color_attachments = {{.view = out.create_view(), .clear_value = {0.2, 0.4, 0.6, 0.8}}}});
            rp.set_pipeline(records->complex_blends[uint32_t(x)]->get(std::nullopt));
            rp.set_bind_group(0, globals_group);
            // Group 2 is set without group 1: the complex blends draw without a transforms group.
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
    // For pair 3, source alpha 128 on (100, 50, 25, 200) gives (50, 25, 13, 100). The source's
    // colour plays no part.
    auto alpha = [&](Rgba s, Rgba dst) {
        return Rgba{uint8_t(mul(dst[0], s[3])), uint8_t(mul(dst[1], s[3])), uint8_t(mul(dst[2], s[3])),
                    uint8_t(mul(dst[3], s[3]))};
    };
    // The complement of the function above: with the same pair, k is 127 and the result is (50,
    // 25, 12, 100). An opaque source erases the destination completely.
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
            // The blend function works on unpremultiplied colour, so the destination is divided by
            // its alpha. At alpha 0 the value does not matter, as the term that uses it is
            // multiplied by that alpha.
            double dn = da > 0 ? dst / da : 0;
            // Pair 0 has both alphas at 1, so the first two terms vanish and 1 - d is left: red 10
            // becomes 245. The source colour counts only where the destination is not opaque.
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
            // Where the source alpha is 0 the shader leaves the pixel alone, so the clear colour
            // has to remain. Elsewhere the oracle ignores the clear colour, which shows that the
            // result replaces the target and is not blended with it.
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
    // Indexing per draw takes the Gl backend and one of certain vendor ids, and the override
    // switches it off only when it is exactly "off": the upper-case form and the one with a
    // leading space have no effect.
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
    // Batched writes are on for Gl unless the override is exactly "0"; "false" does not turn them
    // off. On the other backends tested they stay off, and "1" does not turn them on for Vulkan.
    EXPECT_TRUE(batches_writes(Backend::Gl, std::nullopt));
    EXPECT_FALSE(batches_writes(Backend::Gl, "0"));
    EXPECT_TRUE(batches_writes(Backend::Gl, "false"));
    EXPECT_FALSE(batches_writes(Backend::Metal, std::nullopt));
    EXPECT_FALSE(batches_writes(Backend::Vulkan, "1"));
}

TEST_F(GpuDrawTest, QuadBuffers) {
    const Quad& q = d->quad();
    // The buffers are made once and shared, so a second call returns the same object.
    EXPECT_EQ(&q, &d->quad());
    EXPECT_FALSE(d->index_per_draw()) << "Vulkan binds the whole index buffer";
    EXPECT_FALSE(d->batches_writes());
    // Sizes are vertices times stride: four corners make 32 bytes plain, 80 textured and 96
    // coloured, and three make 24 and 60. Indices are 4 bytes each: 6 for the quad's two
    // triangles, 2 for a line and 5 for a closed outline.
    const std::pair<const vgpu::Buffer*, uint64_t> sizes[] = {
        {&q.quad_positions, 32},     {&q.quad_textured, 80}, {&q.triangle_textured, 60},
        {&q.triangle_positions, 24}, {&q.quad_coloured, 96}, {&q.triangle_filter, 48},
        {&q.quad_indices, 24},       {&q.line_indices, 8},   {&q.line_rect_indices, 20}};
    for (auto [b, size] : sizes) {
        EXPECT_TRUE(b->valid());
        EXPECT_EQ(b->size(), size);
    }
    // Usage is compared for equality, so these buffers have no copy usage either and cannot be the
    // target of a later write.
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
        // Draws two triangles from four shared corners. A wrong index would leave part of the
        // target at its clear colour, which the check of each pixel below would find.
        rp.set_index_buffer(q.quad_indices, vgpu::IndexFormat::Uint32);
        rp.draw_indexed(6);
    }
    d->queue.submit(enc.finish());
    auto px = pixels();
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x)
            EXPECT_EQ(at(px, x, y), (std::array<uint8_t, 4>{255, 255, 255, 255})) << x << "," << y;
}

}  // namespace
}  // namespace vindle::render::gpu
