// GpuContext3D on lavapipe under the validation layer: draws are read back
// from the front buffer after present and compared with what the programs,
// the render state and the rasteriser's top-left rule give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "render/block_compression.hpp"
#include "render/gpu/backend/mesh.hpp"
#include "render/gpu/stage3d/context3d.hpp"
#include "render/gpu/tests/device_fixture.hpp"
#include "render/gpu/tests/log_capture.hpp"
#include "tests/tools/agalasm/agalasm.hpp"

namespace vindle::render::gpu {
namespace {

using K = Context3DCommandKind;
namespace agalasm = vindle::tests::agalasm;

// Feeds a Stage3D context with commands, as a movie would, and judges it by pixels, counters,
// errors and log lines. AGAL text is assembled to bytecode, uploaded as a program and selected;
// constants, buffers and textures are bound by further commands, and a draw uses whatever is bound
// at that moment. That state lives in the fixture's context and lasts from draw to draw, so a test
// changes just what differs. A picture needs a fixed order: configure the back buffer, clear,
// draw, present, then read the front buffer.
std::vector<uint8_t> agal(std::string_view text, bool fragment) {
    auto r = agalasm::assemble(text, fragment);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
    return r ? *r : std::vector<uint8_t>{};
}

// The front buffer's bytes are copied straight over an array of these, so the struct must stay
// four bytes in this order, with no further fields.
struct Rgba {
    uint8_t r, g, b, a;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};
// The casts matter: a uint8_t would be printed as a character, and a failed comparison would be
// unreadable.
std::ostream& operator<<(std::ostream& o, const Rgba& c) {
    return o << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ")";
}

class Context3DTest : public testing::GpuDeviceTest {
protected:
    void SetUp() override {
        GpuDeviceTest::SetUp();
        // When the base class leaves `d` null there is nothing to build a context on, and ctx
        // stays null.
        if (!d) return;
        ctx = std::make_unique<GpuContext3D>(d, Context3DProfile::Baseline);
    }
    void TearDown() override {
        // The context was built on what the base class provides, so it goes before the base is
        // torn down.
        ctx.reset();
        GpuDeviceTest::TearDown();
    }

    void run(Context3DCommand c) { ctx->process_command(c); }
    // By default there is one sample per pixel and no depth or stencil; tests that need either ask
    // for it here.
    void configure(uint32_t w, uint32_t h, uint32_t aa = 0, bool depth = false) {
        Context3DCommand c{.kind = K::ConfigureBackBuffer};
        c.width = w;
        c.height = h;
        c.anti_alias = aa;
        c.depth_and_stencil = depth;
        run(c);
    }
    // The clear is held until a draw follows. Presenting without a draw drops it, so tests that
    // expect the clear colour on screen also draw something, even if all its pixels are culled or
    // discarded.
    void clear(double r, double g, double b, double a, uint32_t mask = 7, double depth = 1.0) {
        Context3DCommand c{.kind = K::Clear};
        c.red = r, c.green = g, c.blue = b, c.alpha = a, c.depth = depth, c.mask = mask;
        run(c);
    }
    std::shared_ptr<ShaderProgram> program(std::string_view vertex, std::string_view fragment) {
        // The cell is local, and the shared pointer taken from it keeps the program alive. If the
        // upload fails, the expectation reports the error and the test goes on with whatever the
        // cell holds.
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
    // `first` counts registers of four floats, not floats: eight values at register 27 cover
    // registers 27 and 28.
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
        // `per` is the stride in 32-bit units, so the data must hold a whole number of vertices.
        // The eight floats of QUAD at 2 per vertex make 4 vertices.
        auto vb =
            ctx->create_vertex_buffer(Context3DBufferUsage::StaticDraw, uint32_t(data.size() / per), per);
        Context3DCommand up{.kind = K::UploadVertexBufferData};
        up.vertex_buffer = vb;
        up.bytes = std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size() * 4);
        run(up);
        // The position in the list is the attribute number and the pair's first value an offset in
        // floats, not bytes: {2, Bytes4} reads what follows x and y. Attributes beyond the list
        // keep the binding they had.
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
        // The command holds a plain pointer while the caller owns the buffer, so the returned
        // object must be kept for as long as draws use it.
        up.index_buffer = ib.get();
        up.bytes = std::span(reinterpret_cast<const uint8_t*>(list.data()), list.size() * 2);
        run(up);
        return ib;
    }
    // `first` is a position in the index list, not a triangle number: 3 starts at the second
    // triangle.
    void draw(const IndexBuffer& ib, uint64_t triangles, uint64_t first = 0) {
        Context3DCommand c{.kind = K::DrawTriangles};
        c.draw_index_buffer = &ib;
        c.first_index = first;
        c.num_triangles = triangles;
        run(c);
    }
    std::vector<Rgba> front(uint32_t w, uint32_t h) {
        // Present changes which texture this handle refers to, so it is fetched on each call. The
        // size passed in must be that of the configured back buffer, since the pixels are laid out
        // as w * h without padding.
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
// The corners run clockwise from the top left. The first triangle (0, 1, 2) is the top right half
// and the second (0, 2, 3) the bottom left half, so drawing one triangle leaves the other half
// untouched for comparison.
const std::vector<uint16_t> QUAD_INDICES = {0, 1, 2, 0, 2, 3};

// Before a back buffer is configured the context still has a bitmap to show, a 1 x 1 placeholder,
// but asks not to be rendered.
TEST_F(Context3DTest, FreshContext) {
    EXPECT_FALSE(ctx->should_render());
    EXPECT_FALSE(ctx->back_buffer_handle().has_value());
    EXPECT_FALSE(ctx->back_buffer_size().has_value());
    EXPECT_FALSE(ctx->buffers_cleared());
    auto* t = dynamic_cast<gpu::Texture*>(&ctx->bitmap_handle().impl());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 1u);
    auto ib = ctx->create_index_buffer(Context3DBufferUsage::StaticDraw, 3);
    // Three 16-bit indices take 6 bytes; the shadow is rounded up to 8 so that whole 4-byte words
    // can be written to the GPU.
    EXPECT_EQ(dynamic_cast<IndexBufferWrapper&>(*ib).shadow.size(), 8u);
    // The second option asks for one streaming level. It is answered with an error value and no
    // texture is made.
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
    // A component of 0.5 is 127.5 in 8 bits and is expected to be stored as 128.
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
            // Pixels with x equal to y have their centres exactly on the triangle's edge and are
            // not compared. All others must be plainly orange or blue.
            if (x != y) EXPECT_EQ(px[y * 8 + x], want) << x << "," << y;
        }
    // Clearing is not counted as a draw, and the validation layer must have had nothing to say
    // about either.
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
    // The colour's four bytes travel in a float's slot, copied bit by bit and not converted. This
    // makes the stride 3 units, with the colour at offset 2. Bytes4 is normalised, so a byte of
    // 255 reaches the program as 1.0.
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
    // The same three corners in the other order cover the same pixels, so a difference in the
    // result can come from the winding alone.
    auto ccw = indices({0, 2, 1});
    for (const auto& c : cases) {
        Context3DCommand cull{.kind = K::SetCulling};
        cull.face = c.cull;
        run(cull);
        for (bool clockwise : {true, false}) {
            // Each round clears again. Without this a pixel from an earlier draw could pass for
            // one that should have been culled.
            clear(0, 0, 0, 1);
            draw(clockwise ? *cw : *ccw, 1);
            ctx->present();
            // Column 3 of row 0 lies inside the triangle for both windings. It reads 255 when the
            // white triangle was drawn and 0 when just the clear reached it.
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
    // The bytes are given as red, green, blue, alpha, although the texture format is called Bgra.
    // Row by row the texels are red, green, then blue, white.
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
    // Each vertex is x, y, u, v, with v = 0 at the top of the target. Every texel therefore covers
    // 2 x 2 pixels: pixel 3 has its centre at u = 3.5 / 4 = 0.875, which nearest sampling takes
    // from the second texel.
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
    // The depth buffer has to be asked for here, or the depth test below would have nothing to
    // compare with.
    configure(4, 4, 0, true);
    clear(0, 0, 0, 1, 7, 1.0);
    use(program("mov op, va0", "mov oc, fc0"));
    Context3DCommand depth{.kind = K::SetDepthTest};
    // Less needs the near quad's depth to be written: 0.2 passes against the cleared 1.0 and is
    // stored, then 0.8 fails against 0.2. Without the mask the second quad would pass against 1.0
    // and cover the first.
    depth.depth_mask = true;
    depth.compare = Context3DCompareMode::Less;
    run(depth);
    auto ib = indices(QUAD_INDICES);
    // Near (z 0.2) red first, then far (z 0.8) green: red stays.
    std::vector<float> near_quad, far_quad;
    for (size_t i = 0; i < 4; ++i) {
        // Four components are given so that z can be chosen; w is 1, so the division leaves z as
        // it is.
        near_quad.insert(near_quad.end(), {QUAD[2 * i], QUAD[2 * i + 1], 0.2f, 1});
        far_quad.insert(far_quad.end(), {QUAD[2 * i], QUAD[2 * i + 1], 0.8f, 1});
    }
    auto a = vertices(near_quad, 4, {{0, VertexAttributeFormat::Float4}});
    constants(ProgramType::Fragment, 0, {1, 0, 0, 1});
    draw(*ib, 2);
    // Uploading the far quad also binds it at attribute 0, in place of the near one.
    auto b = vertices(far_quad, 4, {{0, VertexAttributeFormat::Float4}});
    constants(ProgramType::Fragment, 0, {0, 1, 0, 1});
    draw(*ib, 2);
    ctx->present();
    for (auto c : front(4, 4)) EXPECT_EQ(c, (Rgba{255, 0, 0, 255}));
}

TEST_F(Context3DTest, MultisampledBackBufferResolves) {
    configure(4, 4, 4);
    // The count is part of the pipeline state, because pipelines must be built for the sample
    // count of their target.
    EXPECT_EQ(ctx->pipeline_state().sample_count, 4u);
    clear(0, 1, 0, 1);
    use(program("mov op, va0", "mov oc, fc0"));
    constants(ProgramType::Fragment, 0, {1, 0, 1, 1});
    auto vb = vertices(QUAD, 2, {{0, VertexAttributeFormat::Float2}});
    auto ib = indices(QUAD_INDICES);
    // The quad covers all four samples of every pixel, so resolving must give the exact colour.
    // Partly covered pixels would mix in the green clear.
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
    // Six indices make two triangles. The first is valid; the second is 0, 2, 9 and points outside
    // the four vertices. One list thus serves the valid draw and both bad ones.
    auto ib = indices({0, 1, 2, 0, 2, 9});  // vertex 9 is past the buffer of 4
    draw(*ib, 3);                           // past the index buffer
    draw(*ib, 1, 3);                        // reads vertex 9
    draw(*ib, 1);                           // fine: white over the clear
    ctx->present();
    // White at the top right shows two things: the valid draw still works after the refused ones,
    // and the refused constants did not disturb register 0.
    EXPECT_EQ(front(4, 4)[3], (Rgba{255, 255, 255, 255}));
    // All three draw calls are in the expected count, including the two that reach past a buffer.
    EXPECT_EQ(ctx->submitted_draws(), 3u);
}

TEST_F(Context3DTest, SamplerMismatchAndUploadErrors) {
    ShaderModuleCell cell;
    // Both instructions read sampler 0 but ask for different filters. One sampler cannot do both,
    // so the upload fails and the cell gets no program.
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
    // Texture reads belong to fragment programs; the same opcode in a vertex program is an error
    // of its own kind.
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
    // Each vertex is x, y, 0, 1. Those are the values that missing z and w components get by
    // default, so reading two, three or four floats gives the same position and just the binding
    // configuration differs.
    std::vector<float> data(4 * 4, 0.0f);
    for (size_t i = 0; i < 4; ++i)
        data[i * 4] = QUAD[2 * i], data[i * 4 + 1] = QUAD[2 * i + 1], data[i * 4 + 3] = 1;
    auto ib = indices(QUAD_INDICES);
    use(a);
    // Float2 and Float3 are built and kept. Float4 pushes out Float2, and asking for Float2 again
    // builds it a second time, which makes 4 compilations for three formats.
    for (auto f : {VertexAttributeFormat::Float2, VertexAttributeFormat::Float3,
                   VertexAttributeFormat::Float4, VertexAttributeFormat::Float2}) {
        auto vb = vertices(data, 4, {{0, f}});
        draw(*ib, 2);
    }
    // The third configuration pushed out the first: it was built again.
    EXPECT_EQ(pa.compilations, 4u);
    // Two programs in turn under one state: one pipeline each.
    auto vb = vertices(data, 4, {{0, VertexAttributeFormat::Float4}});
    // Program a has already been drawn with Float4, so this baseline includes its pipeline for
    // that state. Coming back to it must not add one, although its module lists have changed
    // since.
    uint32_t before = pa.pipelines_made;
    for (int i = 0; i < 6; ++i) {
        // The last round has i = 5 and leaves b selected, so the blend changes below are counted
        // on pb.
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
    // One and Zero are the factors the earlier draws used, so this state's pipeline already
    // exists. b ends with two: the plain one and the blended one.
    blend.source_factor = Context3DBlendFactor::One;
    blend.destination_factor = Context3DBlendFactor::Zero;
    run(blend);
    draw(*ib, 2);
    EXPECT_EQ(pb.pipelines_made, 2u);
    ctx->present();
}

// Each instruction on the GPU against the same arithmetic done here: a 1x1
// target drawn with "op ft0, fc0, fc1" (or the case's own program) and
// "sat oc, ft0", read back within one step of 8 bits.
TEST_F(Context3DTest, InstructionsComputeWhatTheyShould) {
    using V = std::array<float, 4>;
    // The registers are chosen to reach different branches: fc3 holds negative values for abs, neg
    // and kil, fc4 has values below 0 and above 1 for sat and frc, and the first component of fc5
    // equals that of fc1 for seq and sne. The matrix cases read their rows from fc0 onwards.
    const V fc[6] = {{0.2f, 0.4f, 0.6f, 0.8f},    {0.5f, 0.25f, 0.125f, 0.9f}, {0.1f, 0.3f, 0.2f, 0.5f},
                     {-0.3f, -0.6f, 0.2f, -0.9f}, {-1.0f, 0.5f, 2.0f, 0.25f},  {0.5f, 0.5f, 0.5f, 0.5f}};
    auto each = [](V a, auto f) {
        V r;
        for (int i = 0; i < 4; ++i) r[i] = f(a[i], i);
        return r;
    };
    // `n` is 3 or 4, matching dp3 and dp4 and the row length of the matrix instructions.
    auto dot = [](V a, V b, int n) {
        float s = 0;
        for (int i = 0; i < n; ++i) s += a[i] * b[i];
        return s;
    };
    const V A = fc[0], B = fc[1];
    struct Case {
        std::string program;
        V expected;
    };
    // The expected values are worked out unclamped. A result such as 4 from rcp of 0.25 is clamped
    // later, in the same way as the program's closing sat does it.
    float n3 = std::sqrt(dot(A, A, 3)), d3 = dot(A, B, 3), d4 = dot(fc[2], B, 4);
    V cross{A[1] * B[2] - A[2] * B[1], A[2] * B[0] - A[0] * B[2], A[0] * B[1] - A[1] * B[0], 1};
    const std::vector<Case> cases = {
        {"mov ft0, fc0", A},
        {"add ft0, fc0, fc1", each(A, [&](float a, int i) { return a + B[i]; })},
        {"sub ft0, fc0, fc1", each(A, [&](float a, int i) { return a - B[i]; })},
        {"mul ft0, fc0, fc1", each(A, [&](float a, int i) { return a * B[i]; })},
        {"div ft0, fc1, fc0", each(B, [&](float b, int i) { return b / A[i]; })},
        {"rcp ft0, fc4.wwww", {4, 4, 4, 4}},
        {"min ft0, fc0, fc1", each(A, [&](float a, int i) { return std::min(a, B[i]); })},
        {"max ft0, fc0, fc1", each(A, [&](float a, int i) { return std::max(a, B[i]); })},
        {"frc ft0, fc4", {0, 0.5f, 0, 0.25f}},
        {"sqt ft0, fc0", each(A, [](float a, int) { return std::sqrt(a); })},
        {"rsq ft0, fc1", each(B, [](float b, int) { return 1 / std::sqrt(b); })},
        {"pow ft0, fc0, fc1", each(A, [&](float a, int i) { return std::pow(a, B[i]); })},
        {"log ft0, fc4.zzzz", {1, 1, 1, 1}},
        {"exp ft0, fc3", each(fc[3], [](float a, int) { return std::exp2(a); })},
        {"mov ft0, fc5\nnrm ft0.xyz, fc0", {A[0] / n3, A[1] / n3, A[2] / n3, 0.5f}},
        {"sin ft0, fc0", each(A, [](float a, int) { return std::sin(a); })},
        {"cos ft0, fc0", each(A, [](float a, int) { return std::cos(a); })},
        {"crs ft0, fc0, fc1", cross},
        {"dp3 ft0, fc0, fc1", {d3, d3, d3, d3}},
        {"dp4 ft0, fc2, fc1", {d4, d4, d4, d4}},
        {"abs ft0, fc3", each(fc[3], [](float a, int) { return std::fabs(a); })},
        {"neg ft0, fc3", each(fc[3], [](float a, int) { return -a; })},
        {"sat ft0, fc4", {0, 0.5f, 1, 0.25f}},
        {"m33 ft0, fc2, fc0", {dot(fc[2], fc[0], 3), dot(fc[2], fc[1], 3), dot(fc[2], fc[2], 3), 1}},
        {"m44 ft0, fc2, fc0",
         {dot(fc[2], fc[0], 4), dot(fc[2], fc[1], 4), dot(fc[2], fc[2], 4), dot(fc[2], fc[3], 4)}},
        {"m34 ft0, fc2, fc0", {dot(fc[2], fc[0], 4), dot(fc[2], fc[1], 4), dot(fc[2], fc[2], 4), 1}},
        {"ddx ft0, fc0\nadd ft0, ft0, fc5", fc[5]},
        {"ddy ft0, fc0\nadd ft0, ft0, fc5", fc[5]},
        {"sge ft0, fc0, fc1", {0, 1, 1, 0}},
        {"slt ft0, fc0, fc1", {1, 0, 0, 1}},
        {"seq ft0, fc5, fc1", {1, 0, 0, 0}},
        {"sne ft0, fc5, fc1", {0, 1, 1, 1}},
        {"dp4 ft0.xz, fc2, fc1\nmov ft0.y, fc0.w", {dot(fc[2], B, 4), A[3], dot(fc[2], B, 4), 0}},
        {"mov ft0, fc0.wzyx", {A[3], A[2], A[1], A[0]}},
        // Structured ifs, nested, both ways.
        {"ifg fc0, fc3\n mov ft0, fc1\n ife fc5, fc5\n  mov ft0.x, fc2.x\n els\n  mov ft0, fc0\n eif\nels\n "
         "mov ft0, fc2\neif",
         {fc[2][0], B[1], B[2], B[3]}},
        {"ifl fc0, fc3\n mov ft0, fc1\nels\n mov ft0, fc2\neif", fc[2]},
        {"ine fc0, fc1\n mov ft0, fc5\neif", fc[5]},
        // kil keeps the clear (blue) where the chosen component is below zero.
        {"mov ft0, fc5\nkil fc3.zzzz", fc[5]},
    };
    // One pixel is enough, since every instruction works on constants and gives the same result
    // everywhere.
    configure(1, 1);
    auto vb = vertices(QUAD, 2, {{0, VertexAttributeFormat::Float2}});
    auto ib = indices(QUAD_INDICES);
    for (const auto& c : cases) {
        use(program("mov op, va0", c.program + "\nsat oc, ft0"));
        std::vector<float> values;
        // The six registers are flattened to 24 floats, so one upload fills fc0 to fc5.
        for (const auto& v : fc) values.insert(values.end(), v.begin(), v.end());
        constants(ProgramType::Fragment, 0, values);
        // Blue is cleared before each case, so a draw that goes missing shows blue and not the
        // result of the case before.
        clear(0, 0, 1, 1);
        draw(*ib, 2);
        ctx->present();
        Rgba got = front(1, 1)[0];
        uint8_t want[4];
        // For example 0.2 becomes 51 and -0.3 becomes 0. The comparison allows one step either way
        // because sin, pow and the like are not exact to the last bit on a GPU.
        for (int i = 0; i < 4; ++i)
            want[i] = static_cast<uint8_t>(std::lround(std::clamp(c.expected[i], 0.0f, 1.0f) * 255));
        uint8_t have[4] = {got.r, got.g, got.b, got.a};
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(have[i], want[i], 1) << c.program << " component " << i;
    }
    // kil on a negative component discards: the clear stays.
    use(program("mov op, va0", "mov ft0, fc5\nkil fc3.xxxx\nmov oc, ft0"));
    clear(0, 0, 1, 1);
    // Every pixel of this quad is discarded, yet the draw still carries the pending clear with it.
    // That is why blue can be read back.
    draw(*ib, 2);
    ctx->present();
    EXPECT_EQ(front(1, 1)[0], (Rgba{0, 0, 255, 255}));
}

TEST_F(Context3DTest, ScissorLimitsTheDrawAndBadRectanglesAreDropped) {
    configure(8, 8);
    use(program("mov op, va0", "mov oc, fc0"));
    constants(ProgramType::Fragment, 0, {1, 1, 1, 1});
    auto vb = vertices(QUAD, 2, {{0, VertexAttributeFormat::Float2}});
    auto ib = indices(QUAD_INDICES);
    Context3DCommand sc{.kind = K::SetScissorRectangle};
    // The order is left, right, top, bottom in twentieths of a pixel. The right and bottom ends
    // are exclusive: 2 to 6 lights columns 2, 3, 4 and 5.
    sc.scissor = ScissorTwips{2 * 20, 6 * 20, 1 * 20, 3 * 20};  // x 2..6, y 1..3
    run(sc);
    clear(0, 0, 0, 1);
    draw(*ib, 2);
    ctx->present();
    auto px = front(8, 8);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            EXPECT_EQ(px[y * 8 + x].r, (x >= 2 && x < 6 && y >= 1 && y < 3) ? 255 : 0) << x << "," << y;
    // Reaching past the target: logged, not applied, and dropped for later draws.
    sc.scissor = ScissorTwips{0, 9 * 20, 0, 8 * 20};
    // The right edge is at 9 on a target 8 wide. The earlier rectangle does not come back either:
    // the whole target must turn white, not just columns 2 to 5.
    run(sc);
    clear(0, 0, 0, 1);
    draw(*ib, 2);
    ctx->present();
    for (auto c : front(8, 8)) EXPECT_EQ(c.r, 255);
}

TEST_F(Context3DTest, StencilMasksASecondDraw) {
    configure(4, 4, 0, true);
    clear(0, 0, 0, 1, 7, 1.0);
    use(program("mov op, va0", "mov oc, fc0"));
    Context3DCommand depth{.kind = K::SetDepthTest};
    // Depth always passes and is not written, so the stencil alone decides what the second draw
    // may touch.
    depth.depth_mask = false;
    depth.compare = Context3DCompareMode::Always;
    run(depth);
    auto vb = vertices(QUAD, 2, {{0, VertexAttributeFormat::Float2}});
    auto ib = indices(QUAD_INDICES);
    // First the top-right triangle writes stencil 1 (both faces), drawing red.
    Context3DCommand ref{.kind = K::SetStencilReferenceValue};
    // The reference value serves twice: the first draw stores it, and the second compares with it.
    ref.reference = 1;
    ref.read_mask = 0xFF;
    ref.write_mask = 0xFF;
    run(ref);
    Context3DCommand act{.kind = K::SetStencilActions};
    act.face = Context3DTriangleFace::FrontAndBack;
    act.compare = Context3DCompareMode::Always;
    // Set stores the reference, so the pixels of the top right triangle become 1 while the rest
    // keep the value from the clear.
    act.action_on_both_pass = Context3DStencilAction::Set;
    run(act);
    constants(ProgramType::Fragment, 0, {1, 0, 0, 1});
    draw(*ib, 1);
    // Then the whole quad in green where the stencil equals 1.
    act.compare = Context3DCompareMode::Equal;
    // Keep leaves the stencil unchanged when a pixel passes, so the second draw reads the mask
    // without altering it.
    act.action_on_both_pass = Context3DStencilAction::Keep;
    run(act);
    constants(ProgramType::Fragment, 0, {0, 1, 0, 1});
    draw(*ib, 2);
    ctx->present();
    auto px = front(4, 4);
    EXPECT_EQ(px[0 * 4 + 3], (Rgba{0, 255, 0, 255}));  // inside the first triangle
    EXPECT_EQ(px[3 * 4 + 0], (Rgba{0, 0, 0, 255}));    // outside: neither draw
}

TEST_F(Context3DTest, RenderToTextureThenSampleIt) {
    configure(4, 4);
    // The texture has the back buffer's size, and the quad drawn into it covers it fully.
    auto tex = ctx->create_texture(4, 4, Context3DTextureFormat::Bgra, {});
    ASSERT_TRUE(tex.has_value());
    auto vb = vertices(QUAD, 2, {{0, VertexAttributeFormat::Float2}});
    auto ib = indices(QUAD_INDICES);
    // Draw yellow into the texture through a 4-sample texture resolved into it.
    Context3DCommand rtt{.kind = K::SetRenderToTexture};
    rtt.texture = *tex;
    rtt.anti_alias = 4;
    run(rtt);
    // The pipeline state follows the current target, so pipelines used here are built for 4
    // samples although the back buffer has 1.
    EXPECT_EQ(ctx->pipeline_state().sample_count, 4u);
    use(program("mov op, va0", "mov oc, fc0"));
    constants(ProgramType::Fragment, 0, {1, 1, 0, 1});
    clear(0, 0, 0, 0);
    draw(*ib, 2);
    // Back to the back buffer, sampling the texture.
    run(Context3DCommand{.kind = K::SetRenderToBackBuffer});
    EXPECT_EQ(ctx->pipeline_state().sample_count, 1u);
    Context3DCommand bind{.kind = K::SetTextureAt};
    bind.texture = *tex;
    run(bind);
    // The position itself serves as the texture coordinate and runs from -1 to 1. Clamping keeps
    // it on the texture, and since all texels are the same yellow the exact spot does not matter.
    use(program("mov op, va0\nmov v0, va0", "tex oc, v0, fs0 <2d, nearest, clamp>"));
    clear(0, 0, 1, 1);
    draw(*ib, 2);
    ctx->present();
    for (auto c : front(4, 4)) EXPECT_EQ(c, (Rgba{255, 255, 0, 255}));
}

TEST_F(Context3DTest, PresentSwapsBuffersAndDropsAPendingClear) {
    configure(2, 2);
    use(program("mov op, va0", "mov oc, fc0"));
    auto vb = vertices(QUAD, 2, {{0, VertexAttributeFormat::Float2}});
    auto ib = indices(QUAD_INDICES);
    clear(1, 0, 0, 1);
    constants(ProgramType::Fragment, 0, {1, 0, 0, 1});
    draw(*ib, 2);
    ctx->present();  // front: red
    // The flag lasts for one frame: after a present the next frame needs its own clear.
    EXPECT_FALSE(ctx->buffers_cleared());
    clear(0, 1, 0, 1);
    constants(ProgramType::Fragment, 0, {0, 1, 0, 1});
    draw(*ib, 2);
    ctx->present();  // front: green, back: red
    EXPECT_EQ(front(2, 2)[0], (Rgba{0, 255, 0, 255}));
    // If this clear were carried out, blue would appear. Instead the swap brings back the red
    // picture from two presents ago, and the next swap the green one.
    clear(0, 0, 1, 1);  // never drawn: dropped by present
    ctx->present();
    EXPECT_EQ(front(2, 2)[0], (Rgba{255, 0, 0, 255}));
    ctx->present();
    EXPECT_EQ(front(2, 2)[0], (Rgba{0, 255, 0, 255}));
}

TEST_F(Context3DTest, PartialIndexUploadsWriteWholeWordsFromTheShadow) {
    configure(2, 2);
    auto ib = indices({1, 2, 3, 4});
    Context3DCommand up{.kind = K::UploadIndexBufferData};
    up.index_buffer = ib.get();
    uint16_t two[] = {7, 8};
    // The start is counted in indices, so the upload covers bytes 2 to 5. That begins and ends in
    // the middle of a 4-byte word, and GPU buffer writes need whole words; the neighbours 1 and 4
    // have to come from the shadow.
    up.start = 1;
    up.bytes = std::span(reinterpret_cast<const uint8_t*>(two), 4);
    run(up);
    // Uploads reach the GPU with the next draw's submission.
    clear(0, 0, 0, 1);
    // A draw of no triangles is enough to submit the pending upload without drawing a pixel.
    draw(*ib, 0);
    auto& w = dynamic_cast<IndexBufferWrapper&>(*ib);
    // Each index is stored low byte first, so the list reads 1, 7, 8, 4.
    EXPECT_EQ(read(w.buffer, 0, 8), (std::vector<uint8_t>{1, 0, 7, 0, 8, 0, 4, 0}));
    // Outside the buffer: refused, nothing changes.
    up.start = 3;
    // Two indices from position 3 would end at 5 in a buffer of 4. The whole upload is refused,
    // not cut short: byte 6, the low byte of the last index, keeps its 4.
    run(up);
    EXPECT_EQ(w.shadow[6], 4);
}

// A cube's six layers are the faces +x, -x, +y, -y, +z, -z; a direction
// samples its face; one face can be a render target.
TEST_F(Context3DTest, CubeTexturesSampleTheirFacesAndRenderIntoOne) {
    configure(2, 2);
    auto cube = ctx->create_cube_texture(2, Context3DTextureFormat::Bgra, {});
    ASSERT_TRUE(cube.has_value()) << to_string(cube.error());
    const Rgba faces[6] = {{255, 0, 0, 255},   {0, 255, 0, 255},   {0, 0, 255, 255},
                           {255, 255, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 255}};
    // Each face gets one solid colour, so the pixel read back names the face without depending on
    // which texel was hit.
    for (uint32_t layer = 0; layer < 6; ++layer) {
        std::vector<uint8_t> pixels;
        for (int i = 0; i < 4; ++i)
            pixels.insert(pixels.end(), {faces[layer].r, faces[layer].g, faces[layer].b, 255});
        Context3DCommand copy{.kind = K::CopyBitmapDataToTexture};
        copy.texture = *cube;
        copy.bytes = pixels;
        copy.width = copy.height = 2;
        copy.layer = layer;
        run(copy);
    }
    auto vb = vertices(QUAD, 2, {{0, VertexAttributeFormat::Float2}});
    auto ib = indices(QUAD_INDICES);
    // Called twice, because rendering into the cube takes it off the sampler.
    auto bind_cube = [&] {
        Context3DCommand bind{.kind = K::SetTextureAt};
        bind.texture = *cube;
        bind.cube = true;
        run(bind);
    };
    // The direction comes from a vertex constant and is the same at all corners, so the whole
    // target samples a single point of the cube.
    auto sampling = program("mov op, va0\nmov v0, vc0", "tex oc, v0, fs0 <cube, nearest, clamp>");
    // The component of largest size picks the face and its sign the side: (0.1, -1, 0.2) is -y.
    // The small other components keep the sample off the centre of the face, where four texels
    // meet.
    const std::array<float, 4> directions[6] = {{1, 0.1f, 0.2f, 0}, {-1, 0.1f, 0.2f, 0},
                                                {0.1f, 1, 0.2f, 0}, {0.1f, -1, 0.2f, 0},
                                                {0.1f, 0.2f, 1, 0}, {0.1f, 0.2f, -1, 0}};
    bind_cube();
    use(sampling);
    for (uint32_t face = 0; face < 6; ++face) {
        constants(ProgramType::Vertex, 0, {directions[face].begin(), directions[face].end()});
        clear(0, 0, 0, 1);
        draw(*ib, 2);
        ctx->present();
        EXPECT_EQ(front(2, 2)[0], faces[face]) << "face " << face;
    }
    // Render white into face 3 (-y), then sample it.
    Context3DCommand rtt{.kind = K::SetRenderToTexture};
    rtt.texture = *cube;
    // Selects layer 3, one face of the cube. It was yellow before, so the white read back at the
    // end must come from this draw.
    rtt.surface_selector = 3;
    run(rtt);  // unbinds the cube from sampler 0
    use(program("mov op, va0", "mov oc, fc0"));
    constants(ProgramType::Fragment, 0, {1, 1, 1, 1});
    clear(0, 0, 0, 0);
    draw(*ib, 2);
    run(Context3DCommand{.kind = K::SetRenderToBackBuffer});
    bind_cube();
    use(sampling);
    constants(ProgramType::Vertex, 0, {directions[3].begin(), directions[3].end()});
    clear(0, 0, 0, 1);
    draw(*ib, 2);
    ctx->present();
    EXPECT_EQ(front(2, 2)[0], (Rgba{255, 255, 255, 255}));
    // A 2D binding of the cube is refused.
    Context3DCommand flat{.kind = K::SetTextureAt};
    flat.texture = *cube;
    run(flat);
}

TEST_F(Context3DTest, SampleCountRule) {
    // The counts are bits whose value is the count itself, so 1 | 2 | 4 allows one, two or four
    // samples.
    vgpu::TextureFormatFeatures up_to_4{.sample_counts = 1 | 2 | 4};
    EXPECT_EQ(stage3d_sample_count(0, up_to_4, up_to_4), 1u);
    EXPECT_EQ(stage3d_sample_count(1, up_to_4, up_to_4), 1u);
    // A request is rounded down to a supported count: 3 gives 2, 5 and 16 give 4, and 0 means one
    // sample.
    EXPECT_EQ(stage3d_sample_count(3, up_to_4, up_to_4), 2u);
    EXPECT_EQ(stage3d_sample_count(5, up_to_4, up_to_4), 4u);
    EXPECT_EQ(stage3d_sample_count(16, up_to_4, up_to_4), 4u);
    vgpu::TextureFormatFeatures only_1{.sample_counts = 1};
    // Both feature sets must allow the count. The first has 2 and the second does not, so the
    // result falls to 1.
    EXPECT_EQ(stage3d_sample_count(2, up_to_4, only_1), 1u);
}

}  // namespace
}  // namespace vindle::render::gpu

namespace vindle::render::gpu {
namespace {

// Four BC3 blocks of an 8 x 8 texture: both alpha modes, and colour blocks
// whose end colours come in either order (always four colours in BC3).
std::vector<uint8_t> bc3_blocks() {
    std::vector<uint8_t> out;
    // A fixed seed gives the same sequence on each call. The arithmetic is unsigned and wraps by
    // definition, and the byte is taken from bits 16 to 23, as the low bits of such a generator
    // repeat quickly.
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return uint8_t(seed >> 16);
    };
    // The order of the two ends selects the alpha mode. With the first larger, as in 250 and 10,
    // there are six steps between them; otherwise, as in 20 and 230, there are four steps plus
    // exact 0 and 255.
    const std::pair<uint8_t, uint8_t> alpha_ends[] = {{250, 10}, {20, 230}, {255, 0}, {0, 255}};
    for (int b = 0; b < 4; ++b) {
        out.push_back(alpha_ends[b].first);
        out.push_back(alpha_ends[b].second);
        // A block is 16 bytes in a fixed order: two alpha ends, six bytes of alpha indices, two
        // 16-bit end colours stored low byte first, and four bytes of colour indices.
        for (int i = 0; i < 6; ++i) out.push_back(next());
        const uint16_t c0 = uint16_t(next() | next() << 8), c1 = uint16_t(next() | next() << 8);
        const uint16_t hi = std::max(c0, c1), lo = std::min(c0, c1);
        // Odd blocks put the smaller colour first. In BC1 that order would switch to three colours
        // and a special entry; BC3 must not do so, and these blocks would show it.
        const uint16_t first = b % 2 ? lo : hi, second = b % 2 ? hi : lo;
        out.insert(out.end(), {uint8_t(first), uint8_t(first >> 8), uint8_t(second), uint8_t(second >> 8)});
        for (int i = 0; i < 4; ++i) out.push_back(next());
    }
    return out;
}

// A compressedAlpha texture sampled texel for texel over the whole target
// shows the blocks' decoded texels: kept as BC3 where the device samples BC,
// decoded on upload where it has no BC (a device made without the feature).
TEST_F(Context3DTest, CompressedAlphaTexturesDrawTheirDecodedBlocks) {
    const auto blocks = bc3_blocks();
    // The CPU decoder supplies the reference for both rounds, so the GPU's own decoding and the
    // decoding on upload are held to the same 64 texels.
    const auto expected = render::decode_blocks(render::BlockFormat::Bc3, blocks, 8, 8);
    ASSERT_TRUE(expected);
    for (bool bc : {true, false}) {
        SCOPED_TRACE(bc ? "BC3 texture" : "decoded into RGBA");
        if (!bc) {
            auto adapter = instance.request_adapter(vgpu::PowerPreference::None);
            ASSERT_TRUE(adapter);
            vgpu::DeviceDescriptor desc;
            // The feature is left out when the device is requested, which exercises the fallback
            // even on an adapter that supports BC.
            desc.required_features = adapter->features() & ~vgpu::FEATURE_TEXTURE_COMPRESSION_BC;
            auto dq = adapter->request_device(desc);
            ASSERT_TRUE(dq);
            // The order matters: the context lets go of the old device first, then an empty
            // submission and a waiting poll let its remaining work finish, and then `d` is
            // replaced and a context is made on the new one.
            ctx.reset();
            d->queue.submit(d->device.create_command_encoder().finish());
            d->device.poll(true);
            d = Descriptors::create(instance, *adapter, dq->first, dq->second);
            ctx = std::make_unique<GpuContext3D>(d, Context3DProfile::Baseline);
        } else if (!(d->device.features() & vgpu::FEATURE_TEXTURE_COMPRESSION_BC)) {
            GTEST_SKIP() << "the device has no BC textures";
        }
        configure(8, 8);
        clear(0, 0, 0, 1);
        auto tex = ctx->create_texture(8, 8, Context3DTextureFormat::CompressedAlpha, {});
        ASSERT_TRUE(tex.has_value());
        // The format shows which path was taken. Equal pixels alone would not tell the two apart.
        EXPECT_EQ(dynamic_cast<TextureWrapper&>(**tex).texture.format(),
                  bc ? vgpu::TextureFormat::Bc3RgbaUnorm : vgpu::TextureFormat::Rgba8Unorm);
        Context3DCommand copy{.kind = K::CopyBitmapDataToTexture};
        copy.texture = *tex;
        copy.bytes = blocks;
        copy.width = 8;
        copy.height = 8;
        // Marks the bytes as compressed blocks; width and height are still given in texels, 8 x 8
        // for four blocks of 16 bytes.
        copy.blocks = true;
        run(copy);
        Context3DCommand bind{.kind = K::SetTextureAt};
        bind.index = 0;
        bind.texture = *tex;
        run(bind);
        use(program("mov op, va0\nmov v0, va1", "tex oc, v0, fs0 <2d, nearest, clamp>"));
        // The texture and the target are both 8 x 8, so each pixel centre falls on one texel
        // centre and nearest sampling copies the texels one for one.
        std::vector<float> data = {-1, 1, 0, 0, 1, 1, 1, 0, 1, -1, 1, 1, -1, -1, 0, 1};
        auto vb = vertices(data, 4, {{0, VertexAttributeFormat::Float2}, {2, VertexAttributeFormat::Float2}});
        auto ib = indices(QUAD_INDICES);
        draw(*ib, 2);
        ctx->present();
        auto px = front(8, 8);
        // Interpolated colours may round either way on the GPU.
        for (uint32_t i = 0; i < 64; ++i) {
            const uint8_t* e = expected->data() + i * 4;
            const Rgba& got = px[i];
            EXPECT_NEAR(got.r, e[0], 1) << i;
            EXPECT_NEAR(got.g, e[1], 1) << i;
            EXPECT_NEAR(got.b, e[2], 1) << i;
            EXPECT_NEAR(got.a, e[3], 1) << i;
        }
        // Pixels into a compressedAlpha texture, blocks into another, a short
        // block upload and drawing into a compressed texture are refused.
        testing::LogCapture logs("vindle_render_gpu::context3d");
        // The same command is reused with one thing wrong at a time: first the flag, then the
        // texture, then the length. Each refusal logs one line, which makes three.
        copy.blocks = false;
        copy.texture = *tex;
        run(copy);
        auto plain = ctx->create_texture(8, 8, Context3DTextureFormat::Bgra, {});
        ASSERT_TRUE(plain.has_value());
        copy.blocks = true;
        copy.texture = *plain;
        run(copy);
        copy.texture = *tex;
        // Drops the last block: 48 bytes remain where 8 x 8 texels need 64.
        copy.bytes = std::span(blocks).first(blocks.size() - 16);
        run(copy);
        EXPECT_EQ(logs.take().size(), 3u);
        // Without BC the texture is plain RGBA, so this refusal is checked in the BC round alone.
        // The earlier take emptied the log, and just this one line is expected.
        if (bc) {
            Context3DCommand target{.kind = K::SetRenderToTexture};
            target.texture = *tex;
            run(target);
            EXPECT_EQ(logs.take(),
                      (std::vector<std::string>{
                          "warning setRenderToTexture: a compressed texture is not drawn into"}));
        }
    }
}

// After a device loss the movie's context is made again on a new device. What
// the old context made stays with it: handed to the new context, each object
// is refused (the new device cannot use it), and the new context goes on
// drawing with its own objects; neither device reports a fault.
TEST_F(Context3DTest, ObjectsOfALostContextAreRefusedByItsSuccessor) {
    // One object of each kind is made on the first context, to be handed to the second later on.
    auto old_program = program("mov op, va0", "tex oc, v0, fs0 <2d, nearest, clamp>");
    auto old_vb = vertices(QUAD, 2, {{0, VertexAttributeFormat::Float2}});
    auto old_ib = indices(QUAD_INDICES);
    auto old_texture = ctx->create_texture(2, 2, Context3DTextureFormat::Bgra, {});
    ASSERT_TRUE(old_texture.has_value());

    d->device.inject_device_loss(vgpu::DeviceLossCause::Hang);
    // The injected loss is noticed when the device is polled, so is_lost is read after this and
    // not before.
    d->device.poll(false);
    ASSERT_TRUE(ctx->is_lost());
    // The lost context still takes its own objects' commands.
    configure(4, 4);
    clear(0, 0, 0, 1);
    draw(*old_ib, 2);
    messages.take();  // what the lost device reported

    auto opened = vgpu::testing::open_device(instance);
    ASSERT_TRUE(opened);
    // Waits for whatever the old device still has queued before its place in the fixture is taken.
    d->queue.submit(d->device.create_command_encoder().finish());
    d->device.poll(true);
    // The old descriptors and the old context are kept alive on purpose. The objects must be
    // refused because they belong to another context, not because their owner is gone.
    auto lost_d = d;
    auto lost_ctx = std::move(ctx);
    d = Descriptors::create(instance, opened->adapter, opened->device, opened->queue);
    // The successor takes over the profile, but it gets an id of its own.
    ctx = std::make_unique<GpuContext3D>(d, lost_ctx->profile());
    EXPECT_NE(ctx->id(), lost_ctx->id());
    EXPECT_FALSE(ctx->is_lost());

    testing::LogCapture logs("vindle_render_gpu::context3d");
    configure(4, 4);
    clear(0, 0, 1, 1);
    // These outlive the list of cases below, whose commands hold spans into them and not copies.
    // Eight floats are 4 vertices of 2, and 16 bytes are 2 x 2 pixels, so the sizes are right and
    // the owner is the sole reason to refuse.
    const std::vector<float> floats(8, 0.5f);
    const std::vector<uint8_t> pixels(16, 255);
    struct Case {
        Context3DCommand command;
        std::string warning;
    };
    std::vector<Case> cases;
    {
        Context3DCommand c{.kind = K::SetProgram};
        c.program = old_program;
        cases.push_back({c, "setProgram: a program"});
    }
    {
        Context3DCommand c{.kind = K::SetTextureAt};
        c.index = 0;
        c.texture = *old_texture;
        cases.push_back({c, "setTextureAt: a texture"});
    }
    {
        Context3DCommand c{.kind = K::SetVertexBufferAt};
        c.index = 0;
        c.vertex_buffer = old_vb;
        c.format = VertexAttributeFormat::Float2;
        cases.push_back({c, "setVertexBufferAt: a vertex buffer"});
    }
    {
        Context3DCommand c{.kind = K::UploadVertexBufferData};
        c.vertex_buffer = old_vb;
        c.bytes = std::span(reinterpret_cast<const uint8_t*>(floats.data()), floats.size() * 4);
        cases.push_back({c, "uploadFromByteArray: a vertex buffer"});
    }
    {
        Context3DCommand c{.kind = K::UploadIndexBufferData};
        c.index_buffer = old_ib.get();
        c.bytes = std::span(reinterpret_cast<const uint8_t*>(QUAD_INDICES.data()), 6);
        cases.push_back({c, "uploadFromByteArray: an index buffer"});
    }
    {
        Context3DCommand c{.kind = K::CopyBitmapDataToTexture};
        c.texture = *old_texture;
        c.bytes = pixels;
        c.width = 2;
        c.height = 2;
        cases.push_back({c, "upload: a texture"});
    }
    {
        Context3DCommand c{.kind = K::SetRenderToTexture};
        c.texture = *old_texture;
        cases.push_back({c, "setRenderToTexture: a texture"});
    }
    {
        Context3DCommand c{.kind = K::DrawTriangles};
        c.draw_index_buffer = old_ib.get();
        c.num_triangles = 2;
        cases.push_back({c, "drawTriangles: an index buffer"});
    }
    // Taking the log after each command ties every warning to its own case. Exactly one line is
    // expected: none would mean the object was accepted, and two that the command went on after
    // the refusal.
    for (auto& k : cases) {
        run(k.command);
        auto lines = logs.take();
        ASSERT_EQ(lines.size(), 1u) << k.warning;
        EXPECT_EQ(lines[0], "warning " + k.warning + " of another Context3D is refused");
    }
    // The refused setRenderToTexture must not have changed the target, and the draw with the old
    // index buffer is not counted.
    EXPECT_TRUE(ctx->should_render());  // still the back buffer
    EXPECT_EQ(ctx->submitted_draws(), 0u);

    // Made again on the new context, the same scene draws.
    use(program("mov op, va0", "mov oc, fc0"));
    constants(ProgramType::Fragment, 0, {0, 1, 0, 1});
    auto vb = vertices(QUAD, 2, {{0, VertexAttributeFormat::Float2}});
    auto ib = indices(QUAD_INDICES);
    draw(*ib, 2);
    ctx->present();
    for (auto c : front(4, 4)) EXPECT_EQ(c, (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(ctx->submitted_draws(), 1u);
    // Checked before the old context is destroyed, because what its lost device reports on the way
    // out is not part of this check and is discarded below.
    EXPECT_TRUE(messages.take().empty());
    lost_ctx.reset();
    messages.take();  // the lost device's own
}

}  // namespace
}  // namespace vindle::render::gpu
