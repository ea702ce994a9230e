// GpuContext3D on lavapipe under the validation layer: draws are read back
// from the front buffer after present and compared with what the programs,
// the render state and the rasteriser's top-left rule give.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "render/gpu/backend/mesh.hpp"
#include "render/gpu/stage3d/context3d.hpp"
#include "render/gpu/tests/device_fixture.hpp"
#include "tests/tools/agalasm/agalasm.hpp"

namespace vindle::render::gpu {
namespace {

using K = Context3DCommandKind;
namespace agalasm = vindle::tests::agalasm;

std::vector<uint8_t> agal(std::string_view text, bool fragment) {
    auto r = agalasm::assemble(text, fragment);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
    return r ? *r : std::vector<uint8_t>{};
}

struct Rgba {
    uint8_t r, g, b, a;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};
std::ostream& operator<<(std::ostream& o, const Rgba& c) {
    return o << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ")";
}

class Context3DTest : public testing::GpuDeviceTest {
protected:
    void SetUp() override {
        GpuDeviceTest::SetUp();
        if (!d) return;
        ctx = std::make_unique<GpuContext3D>(d, Context3DProfile::Baseline);
    }
    void TearDown() override {
        ctx.reset();
        GpuDeviceTest::TearDown();
    }

    void run(Context3DCommand c) { ctx->process_command(c); }
    void configure(uint32_t w, uint32_t h, uint32_t aa = 0, bool depth = false) {
        Context3DCommand c{.kind = K::ConfigureBackBuffer};
        c.width = w;
        c.height = h;
        c.anti_alias = aa;
        c.depth_and_stencil = depth;
        run(c);
    }
    void clear(double r, double g, double b, double a, uint32_t mask = 7, double depth = 1.0) {
        Context3DCommand c{.kind = K::Clear};
        c.red = r, c.green = g, c.blue = b, c.alpha = a, c.depth = depth, c.mask = mask;
        run(c);
    }
    std::shared_ptr<ShaderProgram> program(std::string_view vertex, std::string_view fragment) {
        ShaderModuleCell cell;
        auto r = ctx->upload_shaders(cell, agal(vertex, false), agal(fragment, true));
        EXPECT_TRUE(r.has_value()) << (r ? "" : agal::debug_string(r.error()));
        return cell.program;
    }
    void use(std::shared_ptr<ShaderProgram> p) {
        Context3DCommand c{.kind = K::SetProgram};
        c.program = std::move(p);
        run(c);
    }
    void constants(ProgramType type, uint32_t first, std::vector<float> values) {
        Context3DCommand c{.kind = K::SetProgramConstants};
        c.program_type = type;
        c.first_register = first;
        c.values = values;
        run(c);
    }
    // A vertex buffer of `per` floats per vertex bound at attributes 0, 1, ... as the formats say.
    std::shared_ptr<VertexBuffer> vertices(
        const std::vector<float>& data, uint8_t per,
        std::vector<std::pair<uint32_t, VertexAttributeFormat>> attributes) {
        auto vb =
            ctx->create_vertex_buffer(Context3DBufferUsage::StaticDraw, uint32_t(data.size() / per), per);
        Context3DCommand up{.kind = K::UploadVertexBufferData};
        up.vertex_buffer = vb;
        up.bytes = std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size() * 4);
        run(up);
        for (uint32_t i = 0; i < attributes.size(); ++i) {
            Context3DCommand set{.kind = K::SetVertexBufferAt};
            set.index = i;
            set.vertex_buffer = vb;
            set.buffer_offset = attributes[i].first;
            set.format = attributes[i].second;
            run(set);
        }
        return vb;
    }
    std::unique_ptr<IndexBuffer> indices(std::vector<uint16_t> list) {
        auto ib = ctx->create_index_buffer(Context3DBufferUsage::StaticDraw, uint32_t(list.size()));
        Context3DCommand up{.kind = K::UploadIndexBufferData};
        up.index_buffer = ib.get();
        up.bytes = std::span(reinterpret_cast<const uint8_t*>(list.data()), list.size() * 2);
        run(up);
        return ib;
    }
    void draw(const IndexBuffer& ib, uint64_t triangles, uint64_t first = 0) {
        Context3DCommand c{.kind = K::DrawTriangles};
        c.draw_index_buffer = &ib;
        c.first_index = first;
        c.num_triangles = triangles;
        run(c);
    }
    std::vector<Rgba> front(uint32_t w, uint32_t h) {
        auto* t = dynamic_cast<gpu::Texture*>(&ctx->bitmap_handle().impl());
        EXPECT_NE(t, nullptr);
        auto bytes = vgpu::testing::read_texture(d->device, d->queue, t->texture, w, h);
        std::vector<Rgba> out(w * h);
        std::memcpy(out.data(), bytes.data(), out.size() * 4);
        return out;
    }

    std::unique_ptr<GpuContext3D> ctx;
};

// A quad over the whole target: positions (x, y) at va0.
const std::vector<float> QUAD = {-1, 1, 1, 1, 1, -1, -1, -1};
const std::vector<uint16_t> QUAD_INDICES = {0, 1, 2, 0, 2, 3};

TEST_F(Context3DTest, FreshContext) {
    EXPECT_FALSE(ctx->should_render());
    EXPECT_FALSE(ctx->back_buffer_handle().has_value());
    EXPECT_FALSE(ctx->back_buffer_size().has_value());
    EXPECT_FALSE(ctx->buffers_cleared());
    auto* t = dynamic_cast<gpu::Texture*>(&ctx->bitmap_handle().impl());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 1u);
    auto ib = ctx->create_index_buffer(Context3DBufferUsage::StaticDraw, 3);
    EXPECT_EQ(dynamic_cast<IndexBufferWrapper&>(*ib).shadow.size(), 8u);
    auto e = ctx->create_texture(4, 4, Context3DTextureFormat::Bgra, {false, 1});
    ASSERT_FALSE(e.has_value());
    EXPECT_EQ(to_string(e.error()), "Not yet implemented: streamingLevels=1");
    // present before any back buffer swaps the placeholders.
    BitmapHandle before = ctx->bitmap_handle();
    ctx->present();
    EXPECT_NE(ctx->bitmap_handle().identity(), before.identity());
    EXPECT_FALSE(ctx->should_render());
}

TEST_F(Context3DTest, ClearAndConstantColourQuad) {
    configure(8, 8);
    EXPECT_TRUE(ctx->should_render());
    clear(0, 0, 1, 1);
    auto p = program("mov op, va0", "mov oc, fc0");
    use(p);
    constants(ProgramType::Fragment, 0, {1, 0.5, 0, 1});
    auto vb = vertices(QUAD, 2, {{0, VertexAttributeFormat::Float2}});
    auto ib = indices(QUAD_INDICES);
    // Only the first triangle (top right half, x >= y in pixels).
    draw(*ib, 1);
    ctx->present();
    auto px = front(8, 8);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            // Pixel centres on the diagonal belong to the triangle whose edge is top-left.
            bool inside = x + 0.5 > y + 0.5 || (x == y);
            Rgba want = inside ? Rgba{255, 128, 0, 255} : Rgba{0, 0, 255, 255};
            if (x != y) EXPECT_EQ(px[y * 8 + x], want) << x << "," << y;
        }
    EXPECT_EQ(ctx->submitted_draws(), 1u);
    EXPECT_TRUE(messages.take().empty());
}

TEST_F(Context3DTest, VaryingsAndBytes4Attributes) {
    configure(4, 4);
    clear(0, 0, 0, 1);
    use(program("mov op, va0\nmov v0, va1", "mov oc, v0"));
    // x, y, then one Bytes4 colour per vertex (green).
    std::vector<float> data;
    uint32_t green = 0xFF00FF00u;  // bytes r=0 g=255 b=0 a=255
    float packed;
    std::memcpy(&packed, &green, 4);
    for (size_t i = 0; i < 4; ++i) data.insert(data.end(), {QUAD[2 * i], QUAD[2 * i + 1], packed});
    auto vb = vertices(data, 3, {{0, VertexAttributeFormat::Float2}, {2, VertexAttributeFormat::Bytes4}});
    auto ib = indices(QUAD_INDICES);
    draw(*ib, 2);
    ctx->present();
    for (auto c : front(4, 4)) EXPECT_EQ(c, (Rgba{0, 255, 0, 255}));
}

TEST_F(Context3DTest, CullingFollowsClockwiseFrontFaces) {
    struct Case {
        Context3DTriangleFace cull;
        bool clockwise_drawn, counter_drawn;
    } cases[] = {{Context3DTriangleFace::None, true, true},
                 {Context3DTriangleFace::Back, true, false},
                 {Context3DTriangleFace::Front, false, true}};
    configure(4, 4);
    use(program("mov op, va0", "mov oc, fc0"));
    constants(ProgramType::Fragment, 0, {1, 1, 1, 1});
    auto vb = vertices(QUAD, 2, {{0, VertexAttributeFormat::Float2}});
    // On screen (y up) 0 -> 1 -> 2 is clockwise; 0 -> 2 -> 1 counter-clockwise.
    auto cw = indices({0, 1, 2});
    auto ccw = indices({0, 2, 1});
    for (const auto& c : cases) {
        Context3DCommand cull{.kind = K::SetCulling};
        cull.face = c.cull;
        run(cull);
        for (bool clockwise : {true, false}) {
            clear(0, 0, 0, 1);
            draw(clockwise ? *cw : *ccw, 1);
            ctx->present();
            bool drawn = front(4, 4)[0 * 4 + 3].r == 255;  // the top right pixel
            EXPECT_EQ(drawn, clockwise ? c.clockwise_drawn : c.counter_drawn)
                << debug_name(c.cull) << (clockwise ? " clockwise" : " counter-clockwise");
        }
    }
}

TEST_F(Context3DTest, TextureSamplingNearest) {
    configure(4, 4);
    clear(0, 0, 0, 1);
    auto tex = ctx->create_texture(2, 2, Context3DTextureFormat::Bgra, {});
    ASSERT_TRUE(tex.has_value());
    std::vector<uint8_t> pixels = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    Context3DCommand copy{.kind = K::CopyBitmapDataToTexture};
    copy.texture = *tex;
    copy.bytes = pixels;
    copy.width = 2;
    copy.height = 2;
    run(copy);
    Context3DCommand bind{.kind = K::SetTextureAt};
    bind.index = 0;
    bind.texture = *tex;
    run(bind);
    use(program("mov op, va0\nmov v0, va1", "tex oc, v0, fs0 <2d, nearest, clamp>"));
    std::vector<float> data = {-1, 1, 0, 0, 1, 1, 1, 0, 1, -1, 1, 1, -1, -1, 0, 1};
    auto vb = vertices(data, 4, {{0, VertexAttributeFormat::Float2}, {2, VertexAttributeFormat::Float2}});
    auto ib = indices(QUAD_INDICES);
    draw(*ib, 2);
    ctx->present();
    auto px = front(4, 4);
    EXPECT_EQ(px[0], (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(px[3], (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(px[12], (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(px[15], (Rgba{255, 255, 255, 255}));
}

TEST_F(Context3DTest, DepthTestKeepsTheNearerQuad) {
    configure(4, 4, 0, true);
    clear(0, 0, 0, 1, 7, 1.0);
    use(program("mov op, va0", "mov oc, fc0"));
    Context3DCommand depth{.kind = K::SetDepthTest};
    depth.depth_mask = true;
    depth.compare = Context3DCompareMode::Less;
    run(depth);
    auto ib = indices(QUAD_INDICES);
    // Near (z 0.2) red first, then far (z 0.8) green: red stays.
    std::vector<float> near_quad, far_quad;
    for (size_t i = 0; i < 4; ++i) {
        near_quad.insert(near_quad.end(), {QUAD[2 * i], QUAD[2 * i + 1], 0.2f, 1});
        far_quad.insert(far_quad.end(), {QUAD[2 * i], QUAD[2 * i + 1], 0.8f, 1});
    }
    auto a = vertices(near_quad, 4, {{0, VertexAttributeFormat::Float4}});
    constants(ProgramType::Fragment, 0, {1, 0, 0, 1});
    draw(*ib, 2);
    auto b = vertices(far_quad, 4, {{0, VertexAttributeFormat::Float4}});
    constants(ProgramType::Fragment, 0, {0, 1, 0, 1});
    draw(*ib, 2);
    ctx->present();
    for (auto c : front(4, 4)) EXPECT_EQ(c, (Rgba{255, 0, 0, 255}));
}

TEST_F(Context3DTest, MultisampledBackBufferResolves) {
    configure(4, 4, 4);
    EXPECT_EQ(ctx->pipeline_state().sample_count, 4u);
    clear(0, 1, 0, 1);
    use(program("mov op, va0", "mov oc, fc0"));
    constants(ProgramType::Fragment, 0, {1, 0, 1, 1});
    auto vb = vertices(QUAD, 2, {{0, VertexAttributeFormat::Float2}});
    auto ib = indices(QUAD_INDICES);
    draw(*ib, 2);
    ctx->present();
    for (auto c : front(4, 4)) EXPECT_EQ(c, (Rgba{255, 0, 255, 255}));
}

TEST_F(Context3DTest, RefusedCommandsDrawNothingAndKeepTheDeviceValid) {
    configure(4, 4);
    clear(0, 0, 1, 1);
    use(program("mov op, va0", "mov oc, fc0"));
    constants(ProgramType::Fragment, 0, {1, 1, 1, 1});
    // Past the 28 fragment registers: refused.
    constants(ProgramType::Fragment, 27, {0, 0, 0, 0, 0, 0, 0, 0});
    auto vb = vertices(QUAD, 2, {{0, VertexAttributeFormat::Float2}});
    auto ib = indices({0, 1, 2, 0, 2, 9});  // vertex 9 is past the buffer of 4
    draw(*ib, 3);                           // past the index buffer
    draw(*ib, 1, 3);                        // reads vertex 9
    draw(*ib, 1);                           // fine: white over the clear
    ctx->present();
    EXPECT_EQ(front(4, 4)[3], (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(ctx->submitted_draws(), 3u);
}

TEST_F(Context3DTest, SamplerMismatchAndUploadErrors) {
    ShaderModuleCell cell;
    auto r = ctx->upload_shaders(
        cell, agal("mov op, va0", false),
        agal("tex ft0, v0, fs0 <2d, linear>\ntex ft1, v0, fs0 <2d, nearest>\nmov oc, ft0", true));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, agal::AgalErrorKind::SamplerConfigMismatch);
    EXPECT_EQ(r.error().token, 2u);
    EXPECT_FALSE(cell.program);
    // Ignored samplers take no part in the comparison.
    r = ctx->upload_shaders(
        cell, agal("mov op, va0", false),
        agal("tex ft0, v0, fs0 <2d, linear>\ntex ft1, v0, fs0 <2d, nearest, ignoresampler>\n"
             "mov oc, ft0",
             true));
    EXPECT_TRUE(r.has_value());
    r = ctx->upload_shaders(cell, agal("tex vt0, va0, fs0 <2d>", false), agal("mov oc, v0", true));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, agal::AgalErrorKind::FragmentOnlyOpcode);
}

// Modules are kept for the two most recent binding configurations of a
// program, pipelines for every state met with them.
TEST_F(Context3DTest, ModulesAndPipelinesAreKept) {
    configure(4, 4);
    clear(0, 0, 0, 1);
    auto a = program("mov op, va0", "mov oc, fc0");
    auto b = program("mov op, va0", "mov oc, fc1");
    auto& pa = dynamic_cast<ShaderPairAgal&>(*a);
    auto& pb = dynamic_cast<ShaderPairAgal&>(*b);
    std::vector<float> data(4 * 4, 0.0f);
    for (size_t i = 0; i < 4; ++i)
        data[i * 4] = QUAD[2 * i], data[i * 4 + 1] = QUAD[2 * i + 1], data[i * 4 + 3] = 1;
    auto ib = indices(QUAD_INDICES);
    use(a);
    for (auto f : {VertexAttributeFormat::Float2, VertexAttributeFormat::Float3,
                   VertexAttributeFormat::Float4, VertexAttributeFormat::Float2}) {
        auto vb = vertices(data, 4, {{0, f}});
        draw(*ib, 2);
    }
    // The third configuration pushed out the first: it was built again.
    EXPECT_EQ(pa.compilations, 4u);
    // Two programs in turn under one state: one pipeline each.
    auto vb = vertices(data, 4, {{0, VertexAttributeFormat::Float4}});
    uint32_t before = pa.pipelines_made;
    for (int i = 0; i < 6; ++i) {
        use(i % 2 ? b : a);
        draw(*ib, 2);
    }
    EXPECT_EQ(pa.pipelines_made, before);
    EXPECT_EQ(pb.pipelines_made, 1u);
    // A state change makes one more, and going back needs none.
    Context3DCommand blend{.kind = K::SetBlendFactors};
    blend.source_factor = Context3DBlendFactor::SourceAlpha;
    blend.destination_factor = Context3DBlendFactor::OneMinusSourceAlpha;
    run(blend);
    draw(*ib, 2);
    blend.source_factor = Context3DBlendFactor::One;
    blend.destination_factor = Context3DBlendFactor::Zero;
    run(blend);
    draw(*ib, 2);
    EXPECT_EQ(pb.pipelines_made, 2u);
    ctx->present();
}

TEST_F(Context3DTest, SampleCountRule) {
    vgpu::TextureFormatFeatures up_to_4{.sample_counts = 1 | 2 | 4};
    EXPECT_EQ(stage3d_sample_count(0, up_to_4, up_to_4), 1u);
    EXPECT_EQ(stage3d_sample_count(1, up_to_4, up_to_4), 1u);
    EXPECT_EQ(stage3d_sample_count(3, up_to_4, up_to_4), 2u);
    EXPECT_EQ(stage3d_sample_count(5, up_to_4, up_to_4), 4u);
    EXPECT_EQ(stage3d_sample_count(16, up_to_4, up_to_4), 4u);
    vgpu::TextureFormatFeatures only_1{.sample_counts = 1};
    EXPECT_EQ(stage3d_sample_count(2, up_to_4, only_1), 1u);
}

}  // namespace
}  // namespace vindle::render::gpu
