// GPU meshes: gradient ramps and uniforms, pending draws, uploads into the mesh
// pools, and meshes drawn on lavapipe.

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <future>
#include <thread>

#include <cmath>
#include <cstring>
#include <optional>

#include "render/gpu/backend/mesh.hpp"
#include "render/gpu/pipelines/pipelines.hpp"
#include "render/gpu/tests/device_fixture.hpp"
#include "render/gpu/tests/log_capture.hpp"

namespace vindle::render::gpu {
namespace {

using vgpu::TextureFormat;

// The ratio, 0 to 255, is the ramp texel at which the record's colour applies.
swf::GradientRecord rec(uint8_t ratio, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return {ratio, {r, g, b, a}};
}

// A ramp is 256 RGBA texels in 1024 bytes, so channel k of texel j is at j * 4 + k. Without
// records every byte is zero, alpha included; a single record fills the whole ramp whatever its
// ratio.
TEST(GpuGradientRamp, Records) {
    Gradient none;
    auto zero = gradient_ramp(none);
    EXPECT_TRUE(std::all_of(zero.begin(), zero.end(), [](uint8_t v) { return v == 0; }));

    Gradient one;
    one.records = {rec(128, 10, 20, 30, 40)};
    auto flat = gradient_ramp(one);
    for (int j = 0; j < 256; ++j) ASSERT_EQ(flat[j * 4 + 2], 30) << j;

    Gradient full;
    // Red and alpha run from 0 to 255 over 255 steps, so texel j holds exactly j. Green runs only
    // to 100, which shows the rounding: at texel 130 it is 130 * 100 / 255 = 50.98, stored as 50.
    full.records = {rec(0, 0, 0, 0, 0), rec(255, 255, 100, 0, 255)};
    auto ramp = gradient_ramp(full);
    for (int j = 0; j < 256; ++j) {
        ASSERT_EQ(ramp[j * 4], j) << j;
        ASSERT_EQ(ramp[j * 4 + 3], j) << j;
    }
    EXPECT_EQ(ramp[130 * 4 + 1], 50) << "50.98 truncated";

    Gradient step;
    step.records = {rec(0, 0, 0, 0, 255), rec(100, 0, 0, 0, 255), rec(100, 200, 0, 0, 255),
                    rec(255, 200, 0, 0, 255)};
    auto s = gradient_ramp(step);
    // "last" moves one record per texel: past ratio 100 it first reaches the
    // second record (the step's low side), then the third.
    EXPECT_EQ(s[100 * 4], 0);
    EXPECT_EQ(s[101 * 4], 0);
    EXPECT_EQ(s[102 * 4], 200) << "a hard step at the shared ratio";
    EXPECT_EQ(s[255 * 4], 200);

    // Before the first record and after the last, the end colours hold.
    Gradient inner;
    // Texel 128 is halfway between the ratios 64 and 192, so red is 100 + 100 * 64 / 128 = 150.
    inner.records = {rec(64, 100, 0, 0, 255), rec(192, 200, 0, 0, 255)};
    auto in = gradient_ramp(inner);
    EXPECT_EQ(in[0], 100);
    EXPECT_EQ(in[64 * 4], 100);
    EXPECT_EQ(in[128 * 4], 150);
    EXPECT_EQ(in[255 * 4], 200);
}

TEST(GpuGradientRamp, LinearRgbConvertsTheRecords) {
    Gradient g;
    g.interpolation = swf::GradientInterpolation::LinearRgb;
    // Green and blue are equal in both records, so any texel shows the converted record itself
    // without interpolation mixed in. Red keeps its ends, since 0 and 255 convert to themselves.
    g.records = {rec(0, 0, 10, 128, 128), rec(255, 255, 10, 128, 128)};
    auto ramp = gradient_ramp(g);
    // The sRGB decoding curve on a 0..255 scale. The two values tested take different branches: 10
    // / 255 = 0.039 is on the straight part and gives 0.77, stored as 0; 128 is on the power part
    // and gives about 55.04, stored as 55.
    auto linear = [](double v) {
        double s = v / 255;
        return s <= 0.04045 ? 255 * s / 12.92 : 255 * std::pow((s + 0.055) / 1.055, 2.4);
    };
    EXPECT_EQ(ramp[1], uint8_t(linear(10)));
    EXPECT_EQ(ramp[2], uint8_t(linear(128)));
    EXPECT_EQ(ramp[3], 128) << "alpha is not converted";
    EXPECT_EQ(ramp[255 * 4], 255);
}

// Three gradients together cover each shape, spread and interpolation code the uniform can carry
// here, and the focal point's scale and its clamping on both sides.
TEST(GpuGradientUniform, Fields) {
    Gradient g;
    // The focal point counts in 1/256: 255 means 0.996 and is clamped to 0.98, -256 means -1 and
    // is clamped to -0.98, while 128 passes through as 0.5.
    g.focal_point = 255;
    g.gradient_type = GradientType::Focal;
    g.spread = swf::GradientSpread::Reflect;
    g.interpolation = swf::GradientInterpolation::LinearRgb;
    auto u = gradient_uniform(g);
    EXPECT_FLOAT_EQ(u.focal_point, 0.98f);
    EXPECT_EQ(u.shape, 3);
    EXPECT_EQ(u.repeat, 2);
    EXPECT_EQ(u.interpolation, 1);
    g.focal_point = -256;
    g.gradient_type = GradientType::Radial;
    g.spread = swf::GradientSpread::Repeat;
    g.interpolation = swf::GradientInterpolation::Rgb;
    u = gradient_uniform(g);
    EXPECT_FLOAT_EQ(u.focal_point, -0.98f);
    EXPECT_EQ(u.shape, 2);
    EXPECT_EQ(u.repeat, 3);
    EXPECT_EQ(u.interpolation, 0);
    g.focal_point = 128;
    g.gradient_type = GradientType::Linear;
    g.spread = swf::GradientSpread::Pad;
    u = gradient_uniform(g);
    EXPECT_FLOAT_EQ(u.focal_point, 0.5f);
    EXPECT_EQ(u.shape, 1);
    EXPECT_EQ(u.repeat, 1);
}

// A tessellated rectangle (two triangles) in clip space.
render::Draw rect_draw(render::DrawType type, float x0, float y0, float x1, float y1, swf::Color c = {}) {
    // The colour matters to colour draws alone; gradient and bitmap tests leave it at its default.
    render::Draw d;
    d.draw_type = std::move(type);
    for (auto [x, y] : {std::pair{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}) d.vertices.push_back({{x, y}, c});
    // The two triangles share the diagonal from corner 0 to corner 2. Indices count from the
    // draw's own first vertex, so they stay valid wherever the vertices are placed in a pool.
    d.indices = {0, 1, 2, 0, 2, 3};
    // All six indices belong to the mask as well, so num_mask_indices is expected to equal
    // num_indices.
    d.mask_index_count = 6;
    return d;
}
// Maps clip space x, y in -1..1 to 0..1.
Matrix3 clip_to_unit() { return Matrix3{{{0.5f, 0, 0}, {0, 0.5f, 0}, {0.5f, 0.5f, 1}}}; }

// Gives the tests an 8 by 8 target, bitmaps to draw from, and a draw() that renders an uploaded
// mesh straight from its pool buffers and returns the pixels. The ranges and offsets an upload
// reports are thereby checked by what the GPU reads through them.
class GpuMeshTest : public testing::GpuDeviceTest {
protected:
    static constexpr uint32_t W = 8, H = 8;
    void SetUp() override {
        GpuDeviceTest::SetUp();
        // A skip in the base SetUp returns from that function alone, so without a device this one
        // has to stop by itself before it uses d.
        if (!d) return;
        target =
            d->device.create_texture({.size = {W, H},
                                      .format = TextureFormat::Rgba8Unorm,
                                      .usage = vgpu::TEXTURE_RENDER_ATTACHMENT | vgpu::TEXTURE_COPY_SRC});
    }
    // The texture's size and the bitmap's size are separate, so a test can make a bitmap whose
    // texture is larger than its content. Nothing is written to the texture. It shares the
    // device's lost flag, so losing the device loses the bitmap too.
    std::shared_ptr<Texture> bitmap(uint32_t tex_w, uint32_t tex_h, uint32_t w, uint32_t h) {
        auto t = d->device.create_texture({.size = {tex_w, tex_h},
                                           .format = TextureFormat::Rgba8Unorm,
                                           .usage = vgpu::TEXTURE_BINDING | vgpu::TEXTURE_COPY_DST});
        return std::make_shared<Texture>(t, w, h, d->shared->lost);
    }
    // Draws a mesh's draws with identity view and world matrices; gives the pixels.
    std::vector<uint8_t> draw(const MeshBuffers& mesh) {
        // Groups 0 and 1 are the same for all draws of the mesh; group 2 comes from the draw
        // itself.
        auto& layouts = d->bind_layouts();
        float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        auto globals =
            d->device.create_buffer({.size = 64, .usage = vgpu::BUFFER_UNIFORM | vgpu::BUFFER_COPY_DST});
        d->queue.write_buffer(globals, 0, std::span(reinterpret_cast<const uint8_t*>(identity), 64));
        auto globals_group = d->device.create_bind_group(
            {.layout = layouts.globals, .entries = {{.binding = 0, .buffer = globals}}});
        // The buffer is made as long as the shaders' transform array, max_transforms entries of 96
        // bytes, and is filled with default entries.
        std::vector<Transforms> t(d->shaders().max_transforms);
        auto tb = d->device.create_buffer(
            {.size = t.size() * 96, .usage = vgpu::BUFFER_UNIFORM | vgpu::BUFFER_COPY_DST});
        d->queue.write_buffer(tb, 0, std::span(reinterpret_cast<const uint8_t*>(t.data()), t.size() * 96));
        auto transforms = d->device.create_bind_group(
            {.layout = layouts.transforms, .entries = {{.binding = 0, .buffer = tb}}});
        // The pipelines are asked for in the target's own format, since a render pass accepts only
        // pipelines that match its attachment.
        auto pipelines = d->pipelines(1, TextureFormat::Rgba8Unorm);
        auto enc = d->device.create_command_encoder();
        {
            auto rp = enc.begin_render_pass({.color_attachments = {{.view = target.create_view()}}});
            for (const auto& dr : mesh.draws) {
                switch (dr.draw_type.kind) {
                    case DrawType::Kind::Color: rp.set_pipeline(pipelines->color->get(std::nullopt)); break;
                    case DrawType::Kind::Gradient:
                        rp.set_pipeline(pipelines->gradient->get(std::nullopt));
                        break;
                    case DrawType::Kind::Bitmap:
                        rp.set_pipeline(pipelines->bitmaps[0]->get(std::nullopt));
                        break;
                }
                rp.set_bind_group(0, globals_group);
                rp.set_bind_group(1, transforms);
                // Colour pipelines take everything from the vertices, so a colour draw has no
                // third group to bind.
                if (dr.draw_type.kind != DrawType::Kind::Color) rp.set_bind_group(2, dr.draw_type.bind_group);
                // Vertices and indices share one buffer. Binding each at the start of the draw's
                // own range is what lets the indices count from 0; a wrong start would show up as
                // another draw's shape or colour.
                rp.set_vertex_buffer(0, mesh.geometry->buffer(), dr.vertices.start);
                rp.set_index_buffer(mesh.geometry->buffer(), vgpu::IndexFormat::Uint32, dr.indices.start);
                rp.draw_indexed(dr.num_indices);
            }
        }
        // Copies out of a texture need rows padded to an alignment. A row here has 8 * 4 = 32
        // bytes of pixels, and the loop below drops whatever padding follows them.
        uint32_t row = vgpu::padded_bytes_per_row(W, TextureFormat::Rgba8Unorm);
        auto out = d->device.create_buffer(
            {.size = uint64_t(row) * H, .usage = vgpu::BUFFER_MAP_READ | vgpu::BUFFER_COPY_DST});
        enc.copy_texture_to_buffer({.texture = target}, {.buffer = out, .layout = {.bytes_per_row = row}},
                                   {W, H});
        d->queue.submit(enc.finish());
        auto bytes = vgpu::testing::read_back(d->device, out);
        std::vector<uint8_t> px;
        // A failed read-back gives no bytes and leaves the result empty, which the batch tests
        // rule out by checking the size before they index it.
        for (uint32_t y = 0; y < H && !bytes.empty(); ++y)
            px.insert(px.end(), bytes.begin() + y * row, bytes.begin() + y * row + W * 4);
        return px;
    }
    // Points at the four RGBA bytes of a pixel, row 0 first: x 5, y 2 is at byte (2 * 8 + 5) * 4 =
    // 84.
    static const uint8_t* at(const std::vector<uint8_t>& px, uint32_t x, uint32_t y) {
        return &px[(y * W + x) * 4];
    }
    // The ramp i -> i's red at t, as linear filtering of texel centres gives it.
    static double ramp_at(double t) { return std::clamp(t * 256 - 0.5, 0.0, 255.0); }
    // Clip-space centre of pixel i.
    static double centre(uint32_t i) { return (i + 0.5) / 4.0 - 1.0; }

    // Shared by all draw() calls of a test. Each call renders and copies in one submission, so a
    // later mesh cannot disturb the pixels already returned for an earlier one.
    vgpu::Texture target;
};

// The colour draw covers the left half and the gradient the right, so one picture shows that both
// draws find their vertices and indices, which have different vertex sizes and lie in one range.
TEST_F(GpuMeshTest, ColourAndLinearGradientDrawsFromThePool) {
    Gradient black_to_white;
    black_to_white.records = {rec(0, 0, 0, 0, 255), rec(255, 255, 255, 255, 255)};
    render::Mesh mesh;
    mesh.gradients = {black_to_white};
    mesh.draws.push_back(rect_draw({render::DrawType::Color{}}, -1, -1, 0, 1, {255, 0, 0, 255}));
    // The right half: u = x for x in 0..1.
    mesh.draws.push_back(
        rect_draw({render::DrawType::Gradient{Matrix3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, 0}}, 0, -1, 1, 1));
    auto geometry = MeshPool::geometry();
    auto uniforms = MeshPool::uniforms(*d);
    // The returned allocation must be kept in a variable: dropping it would give the 40 bytes
    // back, and the test wants the mesh at a start other than 0, where a forgotten base offset
    // shows.
    auto placed_before = geometry.upload(*d, std::vector<uint8_t>(40));  // the mesh lands at an offset
    auto buffers = upload_mesh(*d, geometry, uniforms, mesh, {}, 1);
    ASSERT_TRUE(buffers);
    ASSERT_EQ(buffers->draws.size(), 2u);
    const auto& colour = buffers->draws[0];
    const auto& gradient = buffers->draws[1];
    EXPECT_EQ(colour.draw_type.debug_name(), "Color");
    EXPECT_EQ(gradient.draw_type.debug_name(), "Gradient");
    // Vertex bytes: 4 coloured (96) then 4 textured (80); index bytes follow all of them.
    uint64_t base = buffers->geometry->range().start;
    EXPECT_EQ(base, 40u);
    // A coloured vertex is 2 position and 4 colour floats, 24 bytes; a textured one is 2 position
    // and 3 uv floats, 20 bytes. With 6 indices of 4 bytes per draw the mesh takes 96 + 80 + 24 +
    // 24 = 224 bytes.
    EXPECT_EQ(colour.vertices, (ByteRange{base, base + 96}));
    EXPECT_EQ(gradient.vertices, (ByteRange{base + 96, base + 176}));
    EXPECT_EQ(colour.indices, (ByteRange{base + 176, base + 200}));
    EXPECT_EQ(gradient.indices, (ByteRange{base + 200, base + 224}));
    EXPECT_EQ(colour.num_indices, 6u);
    EXPECT_EQ(colour.num_mask_indices, 6u);
    EXPECT_EQ(buffers->geometry->range().size(), 224u);
    ASSERT_TRUE(buffers->uniforms);
    // The uniform itself is smaller, but its range is rounded up to the offset alignment so that
    // the next one in the pool can be bound.
    EXPECT_EQ(buffers->uniforms->range().size(), d->limits.min_uniform_buffer_offset_alignment);

    auto px = draw(*buffers);
    for (uint32_t y = 0; y < H; ++y) {
        for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(at(px, x, y)[0], 255) << x << "," << y;
        // Pixel 4 has its centre at 0.125, which gives 0.125 * 256 - 0.5 = 31.5; pixel 7 has it at
        // 0.875 and gives 223.5. The tolerance of 1 takes up rounding either way.
        for (uint32_t x = 4; x < 8; ++x) {
            EXPECT_NEAR(at(px, x, y)[0], ramp_at(centre(x)), 1) << x << "," << y;
            EXPECT_EQ(at(px, x, y)[3], 255);
        }
    }
}

// Meshes uploaded in a batch reach the GPU when the batch ends: each draws its own
// bytes, a range given back and handed out again inside the batch holds its last
// holder's bytes, and nothing is left waiting.
TEST_F(GpuMeshTest, BatchedUploadsWriteEveryMeshWhenTheBatchEnds) {
    auto geometry = MeshPool::geometry();
    auto uniforms = MeshPool::uniforms(*d);
    auto mesh_of = [](swf::Color c) {
        render::Mesh m;
        m.draws.push_back(rect_draw({render::DrawType::Color{}}, -1, -1, 1, 1, c));
        return m;
    };
    // Declared outside the batch's block because the meshes are drawn after it; if they went with
    // the block, their ranges would be given back.
    std::optional<MeshBuffers> red, green, blue;
    {
        // Both pools hold their writes back until these objects are destroyed at the end of the
        // block.
        MeshPool::Batch geometry_batch(geometry, *d), uniform_batch(uniforms, *d);
        red = upload_mesh(*d, geometry, uniforms, mesh_of({255, 0, 0, 255}), {}, 1);
        {
            // This mesh's bytes are still waiting when it is dropped. If they were written after
            // green's they would overwrite them, since green takes the same range.
            auto dropped = upload_mesh(*d, geometry, uniforms, mesh_of({9, 9, 9, 255}), {}, 2);
            ASSERT_TRUE(dropped);
        }
        geometry.release_freed();  // the dropped mesh's range is free again ...
        // ... and handed out again by the geometry's next reservation, which a
        // submission inside the batch starts: green's.
        d->queue.submit(std::span<const vgpu::CommandBuffer>{});
        green = upload_mesh(*d, geometry, uniforms, mesh_of({0, 255, 0, 255}), {}, 3);
        blue = upload_mesh(*d, geometry, uniforms, mesh_of({0, 0, 255, 255}), {}, 4);
        ASSERT_TRUE(red && green && blue);
        // Each mesh takes 4 * 24 + 6 * 4 = 120 bytes. With red at offset 0, the dropped mesh held
        // 120..240, and green starting at 120 proves that this very range was reused.
        EXPECT_EQ(green->geometry->range().start, red->geometry->range().end);
    }
    // Checked before any drawing: the end of the batch alone must have handed on the writes and
    // emptied the list of runs.
    EXPECT_FALSE(geometry.has_writes());
    EXPECT_EQ(geometry.data()->batched.runs.size(), 0u);
    const std::pair<const MeshBuffers*, std::array<uint8_t, 3>> cases[] = {
        {&*red, {255, 0, 0}}, {&*green, {0, 255, 0}}, {&*blue, {0, 0, 255}}};
    for (const auto& [mesh, rgb] : cases) {
        // The colours differ in every mesh, so a mesh that reads another's bytes, or the dropped
        // mesh's 9, 9, 9, fails on its first pixel.
        auto px = draw(*mesh);
        ASSERT_EQ(px.size(), size_t{W} * H * 4);
        for (uint32_t i = 0; i < W * H; ++i)
            for (int k = 0; k < 3; ++k) ASSERT_EQ(px[4 * i + k], rgb[size_t(k)]) << i;
    }
}

// The geometry of a batch comes from one reserved range, whose rest goes back
// when the batch ends; a submission inside the batch ends the reservation (its
// staging bytes are on their way), and the meshes after it still draw their own.
TEST_F(GpuMeshTest, BatchedGeometryComesFromOneReservation) {
    auto geometry = MeshPool::geometry();
    auto uniforms = MeshPool::uniforms(*d);
    auto mesh_of = [](swf::Color c) {
        render::Mesh m;
        m.draws.push_back(rect_draw({render::DrawType::Color{}}, -1, -1, 1, 1, c));
        return m;
    };
    std::optional<MeshBuffers> red, green, blue;
    {
        // Only the geometry pool is batched here, since the meshes have no gradients and so need
        // no uniforms.
        MeshPool::Batch geometry_batch(geometry, *d);
        red = upload_mesh(*d, geometry, uniforms, mesh_of({255, 0, 0, 255}), {}, 1);
        green = upload_mesh(*d, geometry, uniforms, mesh_of({0, 255, 0, 255}), {}, 2);
        ASSERT_TRUE(red && green);
        EXPECT_EQ(green->geometry->range().start, red->geometry->range().end);
        const uint64_t id = red->geometry->chunk_id();
        // Red and green use 240 bytes, yet the free list begins at BATCH_RESERVE: the reservation
        // was taken from the pool as a whole and the meshes are cut from it.
        EXPECT_EQ(geometry.free_ranges(id),
                  (std::vector<ByteRange>{{MeshPool::BATCH_RESERVE, MeshPool::CHUNK_SIZE}}))
            << "the batch holds its reservation";
        // An empty submission is enough to send the pending staging bytes off, which closes the
        // reservation although the batch is still open.
        d->queue.submit(std::span<const vgpu::CommandBuffer>{});
        blue = upload_mesh(*d, geometry, uniforms, mesh_of({0, 0, 255, 255}), {}, 3);
        ASSERT_TRUE(blue);
        // Blue follows directly at 240, so the unused part of the first reservation went back
        // before the second was made; otherwise blue would start at BATCH_RESERVE or later.
        EXPECT_EQ(blue->geometry->range().start, green->geometry->range().end)
            << "a new reservation from the old one's rest, given back";
    }
    // One free range from blue's end to the end of the chunk shows that the returned rest was
    // joined with the free space behind it and no hole is left.
    EXPECT_EQ(geometry.free_ranges(red->geometry->chunk_id()),
              (std::vector<ByteRange>{{blue->geometry->range().end, MeshPool::CHUNK_SIZE}}));
    const std::pair<const MeshBuffers*, std::array<uint8_t, 3>> cases[] = {
        {&*red, {255, 0, 0}}, {&*green, {0, 255, 0}}, {&*blue, {0, 0, 255}}};
    for (const auto& [mesh, rgb] : cases) {
        auto px = draw(*mesh);
        ASSERT_EQ(px.size(), size_t{W} * H * 4);
        for (uint32_t i = 0; i < W * H; ++i)
            for (int k = 0; k < 3; ++k) ASSERT_EQ(px[4 * i + k], rgb[size_t(k)]) << i;
    }
}

// A batch's reservation serves only the thread that opened it, which fills it
// without the pool's lock: another thread's uploads meanwhile, in a batch of
// its own or not, take ranges outside it, and the holder's next upload follows
// its last. When the holder's batch ends while another thread's is still open,
// the reservation's rest goes back at once. Every mesh draws its own bytes.
TEST_F(GpuMeshTest, ABatchsReservationServesOnlyTheThreadThatOpenedIt) {
    auto geometry = MeshPool::geometry();
    auto uniforms = MeshPool::uniforms(*d);
    auto mesh_of = [](swf::Color c) {
        render::Mesh m;
        m.draws.push_back(rect_draw({render::DrawType::Color{}}, -1, -1, 1, 1, c));
        return m;
    };
    // Writes into a variable of the test, so a mesh made on another thread outlives that thread.
    auto upload = [&](std::optional<MeshBuffers>& into, swf::Color c, uint16_t id) {
        into = upload_mesh(*d, geometry, uniforms, mesh_of(c), {}, id);
    };
    std::optional<MeshBuffers> red, green, blue, grey, white;
    // These two fix the order of the last part: the other thread's batch is open before the
    // holder's ends, and its upload starts after that end has been checked.
    std::promise<void> opened, ended;
    std::future<void> ended_seen = ended.get_future();
    // Declared outside the block because the thread keeps running past the end of the holder's
    // batch.
    std::thread other;
    ByteRange reserved;
    {
        MeshPool::Batch batch(geometry, *d);
        // The reservation is made by the first upload, so red's start is also the start of the
        // reserved range computed below.
        upload(red, {255, 0, 0, 255}, 1);
        ASSERT_TRUE(red);
        reserved = {red->geometry->range().start, red->geometry->range().start + MeshPool::BATCH_RESERVE};
        // Joined at once, so the uploads never overlap in time; what is tested is which thread
        // asks, not a race.
        std::thread([&] { upload(green, {0, 255, 0, 255}, 2); }).join();
        // The same again with a batch of its own: opening one must not give this thread a share in
        // the reservation that the first thread still holds.
        std::thread([&] {
            MeshPool::Batch theirs(geometry, *d);
            upload(grey, {90, 90, 90, 255}, 3);
        }).join();
        upload(blue, {0, 0, 255, 255}, 4);
        ASSERT_TRUE(green && grey && blue);
        // Green and grey were placed between red and blue. Blue still follows red, so neither
        // moved the holder's position in its reservation.
        EXPECT_EQ(blue->geometry->range().start, red->geometry->range().end)
            << "the holder's uploads follow on";
        for (const auto* m : {&*green, &*grey}) {
            const auto r = m->geometry->range();
            // A mesh is outside if it is in another chunk, ends before the reservation or starts
            // after it. Offsets in different chunks cannot be compared, so the chunk is tested
            // first.
            EXPECT_TRUE(m->geometry->chunk_id() != red->geometry->chunk_id() || r.end <= reserved.start ||
                        r.start >= reserved.end)
                << "another thread's mesh at " << r.start << " inside the reservation";
        }
        // Another thread's batch outlives the holder's.
        other = std::thread([&] {
            MeshPool::Batch theirs(geometry, *d);
            opened.set_value();
            ended_seen.wait();
            upload(white, {255, 255, 255, 255}, 5);
        });
        // Waits until the other batch is open. Without this the holder's batch could end first,
        // and the case of one batch outliving the other would not be tested.
        opened.get_future().wait();
    }
    // The other thread is still blocked on ended_seen here, so its batch is open and the returned
    // rest can be due to the holder's batch alone.
    const auto free_now = geometry.free_ranges(red->geometry->chunk_id());
    EXPECT_TRUE(std::any_of(free_now.begin(), free_now.end(), [&](const ByteRange& r) {
        return r.start == blue->geometry->range().end;
    })) << "the reservation's rest is back once the holder's batch ends";
    ended.set_value();
    // The join comes before white is read and before has_writes is checked, as that thread's batch
    // hands on its writes when it ends.
    other.join();
    ASSERT_TRUE(white);
    EXPECT_FALSE(geometry.has_writes());
    const std::pair<const MeshBuffers*, std::array<uint8_t, 3>> cases[] = {{&*red, {255, 0, 0}},
                                                                           {&*green, {0, 255, 0}},
                                                                           {&*grey, {90, 90, 90}},
                                                                           {&*blue, {0, 0, 255}},
                                                                           {&*white, {255, 255, 255}}};
    for (const auto& [mesh, rgb] : cases) {
        auto px = draw(*mesh);
        ASSERT_EQ(px.size(), size_t{W} * H * 4);
        for (uint32_t i = 0; i < W * H; ++i)
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(px[4 * i + k], rgb[size_t(k)]) << int(rgb[0]) << " at " << i;
    }
}

// A batch of more meshes than one reservation holds: the meshes on either side
// of each new reservation, and the last, draw their own bytes. One mesh has more
// draws than its record holds in place, and a bitmap draw without its bitmap
// between them: the draws around the gap keep their own vertices and indices.
TEST_F(GpuMeshTest, ABatchPastOneReservationWritesEveryMesh) {
    auto geometry = MeshPool::geometry();
    auto uniforms = MeshPool::uniforms(*d);
    // Neighbouring meshes always differ in red, so a mesh drawn from the bytes of the one before
    // or after it is noticed.
    auto colour_of = [](size_t i) { return swf::Color{uint8_t(i % 251), uint8_t(i / 251 * 40), 77, 255}; };
    // 4 coloured vertices and 6 indices: 120 bytes a mesh.
    constexpr size_t COUNT = 3 * MeshPool::BATCH_RESERVE / 120;
    std::vector<std::optional<MeshBuffers>> made(COUNT);
    const size_t QUADRANTS = COUNT / 2;
    const swf::Color quadrant_colours[] = {
        {200, 0, 0, 255}, {0, 200, 0, 255}, {0, 0, 200, 255}, {90, 90, 0, 255}};
    {
        MeshPool::Batch geometry_batch(geometry, *d), uniform_batch(uniforms, *d);
        for (size_t i = 0; i < COUNT; ++i) {
            render::Mesh m;
            // The middle mesh has five draws, one colour per quadrant and a bitmap draw after the
            // first. No bitmap with id 42 is passed in, so that draw is left out and the three
            // after it must still find their own bytes.
            if (i == QUADRANTS) {
                m.draws.push_back(rect_draw({render::DrawType::Color{}}, -1, -1, 0, 0, quadrant_colours[0]));
                m.draws.push_back(
                    rect_draw({render::DrawType::Bitmap{clip_to_unit(), 42, false, false}}, -1, -1, 1, 1));
                m.draws.push_back(rect_draw({render::DrawType::Color{}}, 0, -1, 1, 0, quadrant_colours[1]));
                m.draws.push_back(rect_draw({render::DrawType::Color{}}, -1, 0, 0, 1, quadrant_colours[2]));
                m.draws.push_back(rect_draw({render::DrawType::Color{}}, 0, 0, 1, 1, quadrant_colours[3]));
            } else {
                m.draws.push_back(rect_draw({render::DrawType::Color{}}, -1, -1, 1, 1, colour_of(i)));
            }
            // The id may wrap at 65536 without harm; it does not decide where the mesh goes.
            made[i] = upload_mesh(*d, geometry, uniforms, m, {}, uint16_t(i));
            ASSERT_TRUE(made[i]) << i;
        }
    }
    EXPECT_FALSE(geometry.has_writes());
    ASSERT_EQ(made[QUADRANTS]->draws.size(), 4u);
    // A mesh that does not fit the rest of the current reservation begins the
    // next one (taken from that rest on: the ranges still follow on).
    std::vector<size_t> checked = {0, QUADRANTS, COUNT - 1};
    // Follows the reservations from outside: a mesh in a new chunk, or one ending past
    // reserved_from + BATCH_RESERVE, cannot be part of the current reservation, so it opens the
    // next.
    uint64_t reserved_from = made[0]->geometry->range().start;
    for (size_t i = 1; i < COUNT; ++i) {
        const auto& last = *made[i - 1]->geometry;
        const auto& now = *made[i]->geometry;
        EXPECT_EQ(now.range().start, last.range().end) << i;
        if (now.chunk_id() != last.chunk_id() || now.range().end > reserved_from + MeshPool::BATCH_RESERVE) {
            // Both sides of the border are drawn: the last mesh of the old reservation and the
            // first of the new one are where a wrong length or start would show.
            checked.push_back(i - 1);
            checked.push_back(i);
            reserved_from = now.range().start;
        }
    }
    // Three entries are there from the start and each new reservation adds two, so two of them
    // make seven.
    EXPECT_GE(checked.size(), 3u + 4u) << "at least two new reservations";
    for (size_t i : checked) {
        auto px = draw(*made[i]);
        ASSERT_EQ(px.size(), size_t{W} * H * 4);
        for (uint32_t y = 0; y < H; ++y)
            for (uint32_t x = 0; x < W; ++x) {
                // Clip space y points up: the first rows show y 0..1.
                const swf::Color c =
                    i == QUADRANTS ? quadrant_colours[(y < H / 2) * 2 + (x >= W / 2)] : colour_of(i);
                const uint8_t* p = at(px, x, y);
                ASSERT_EQ((std::array<int, 3>{p[0], p[1], p[2]}), (std::array<int, 3>{c.r, c.g, c.b}))
                    << "mesh " << i << " at " << x << "," << y;
            }
    }
}

TEST_F(GpuMeshTest, RadialAndFocalGradients) {
    // In units of 1/256, 0 is a plain radial gradient and 128 puts the focal point halfway from
    // the centre to the right edge.
    for (int16_t focal : {int16_t(0), int16_t(128)}) {
        Gradient g;
        g.records = {rec(0, 0, 0, 0, 255), rec(255, 255, 255, 255, 255)};
        g.gradient_type = focal ? GradientType::Focal : GradientType::Radial;
        g.focal_point = focal;
        render::Mesh mesh;
        mesh.gradients = {g};
        // The matrix takes the clip square to 0..1, where the gradient's circle is centred on 0.5
        // and touches the sides. In clip space that is the unit circle, which the formulas below
        // use.
        mesh.draws.push_back(rect_draw({render::DrawType::Gradient{clip_to_unit(), 0}}, -1, -1, 1, 1));
        auto geometry = MeshPool::geometry();
        auto uniforms = MeshPool::uniforms(*d);
        auto buffers = upload_mesh(*d, geometry, uniforms, mesh, {}, 1);
        ASSERT_TRUE(buffers);
        auto px = draw(*buffers);
        double f = focal / 256.0;
        for (uint32_t y = 0; y < H; ++y)
            for (uint32_t x = 0; x < W; ++x) {
                // Target rows run top-down while clip y runs up; only |y| matters for both shapes.
                double px_x = centre(x), px_y = centre(y);
                double t;
                if (!focal) {
                    // Pixel 6, 4 has its centre at 0.625, 0.125, so t = 0.637 and the expected red
                    // is about 162.7.
                    t = std::hypot(px_x, px_y);
                } else {
                    // Takes the vector from the pixel to the focal point, and divides its length
                    // by a term that depends on its direction, so that t is 0 at the focal point
                    // and 1 on the circle. For pixel 6, 4 and f = 0.5, l = 0.177 and the divisor
                    // is 0.935 - 0.354 = 0.582, giving t = 0.304. No pixel centre has y = 0, so l
                    // is never 0.
                    double dx = f - px_x, dy = -px_y, l = std::hypot(dx, dy);
                    dx /= l;
                    dy /= l;
                    t = l / (std::sqrt(1 - f * f * dy * dy) + f * dx);
                }
                // Corner pixels lie outside the circle, for example t = 1.24 at 0.875, 0.875;
                // there the ramp's last colour holds, hence the limit of 1.
                EXPECT_NEAR(at(px, x, y)[0], ramp_at(std::min(t, 1.0)), 1.5)
                    << focal << ": " << x << "," << y;
            }
    }
}

TEST_F(GpuMeshTest, BitmapDrawsPickTheirSlotAndSmoothing) {
    auto own = bitmap(4, 4, 4, 4);
    // An 8 by 8 texture for a 4 by 4 bitmap, the case in which the texture is sampled linearly
    // although the draw did not ask for smoothing.
    auto scaled = bitmap(8, 8, 4, 4);
    // A flag of its own, so that setting it loses this one bitmap and leaves the fixture's device
    // usable. It is set after the texture was made, and the texture has to see the change.
    auto lost_device = DeviceLost();
    auto lost = std::make_shared<Texture>(
        d->device.create_texture({.size = {2, 2}, .usage = vgpu::TEXTURE_BINDING}), 2, 2, lost_device);
    lost_device.set();
    // Id 1 appears twice with different bitmaps, to show that the search takes the first match.
    std::vector<std::pair<uint16_t, BitmapHandle>> bitmaps = {{1, BitmapHandle(own)},
                                                              {2, BitmapHandle(scaled)},
                                                              {3, BitmapHandle(lost)},
                                                              {1, BitmapHandle(scaled)}};
    uint64_t vertex_len = 0, index_len = 0;
    // A deque keeps its elements in place when more are added. A vector would move them as it
    // grows, and the pending draws made earlier would read from freed memory.
    std::deque<render::Draw> draws;  // read again when the pending draws write their bytes
    auto make = [&](uint16_t id, bool smoothed, bool repeating) {
        draws.push_back(
            rect_draw({render::DrawType::Bitmap{clip_to_unit(), id, smoothed, repeating}}, -1, -1, 1, 1));
        // The two lengths are running totals that create() advances, so each draw is placed behind
        // the ones before it. The limits of 1 << 20 are far out of reach here.
        return PendingDraw::create(*d, bitmaps, draws.back(), 9, vertex_len, index_len, 1 << 20, 1 << 20);
    };
    auto plain = make(1, false, false);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->draw_type.kind, DrawType::Kind::Bitmap);
    EXPECT_EQ(plain->draw_type.handle, BitmapHandle(own).shared()) << "the first pair with the id";
    EXPECT_FALSE(plain->draw_type.smoothed_by_flag);
    // has_binds takes repeating first and smoothed second, the reverse of the order in
    // render::DrawType::Bitmap. The two calls on scaled below show it: an unsmoothed,
    // non-repeating draw sampled linearly fills the slot false, true.
    EXPECT_TRUE(own->has_binds(false, false));
    auto smoothed = make(1, true, true);
    EXPECT_TRUE(smoothed->draw_type.smoothed_by_flag);
    EXPECT_TRUE(smoothed->draw_type.repeating);
    EXPECT_TRUE(own->has_binds(true, true));
    auto again = make(1, false, false);
    // Comparing the impl pointers shows that the second draw got the very same bind group and not
    // an equal new one.
    EXPECT_EQ(again->draw_type.bind_group.impl, plain->draw_type.bind_group.impl) << "slots are made once";
    auto other_size = make(2, false, false);
    // The flag records what the draw asked for, not how the texture ends up being sampled.
    EXPECT_FALSE(other_size->draw_type.smoothed_by_flag);
    EXPECT_TRUE(scaled->has_binds(false, true)) << "a texture of another size is sampled linearly";
    EXPECT_FALSE(scaled->has_binds(false, false));
    EXPECT_FALSE(make(3, false, false)) << "a lost bitmap";
    EXPECT_FALSE(make(4, false, false)) << "a missing bitmap";
    // Textured vertices: u, v from the bitmap matrix, w = 1.
    std::vector<uint8_t> vertex_data(vertex_len), index_data(index_len);
    plain->write(vertex_data.data(), index_data.data());
    PosUvVertex first;
    std::memcpy(&first, vertex_data.data() + plain->vertices.start, sizeof first);
    // The first corner is -1, -1 in clip space, which the matrix takes to 0.5 * -1 + 0.5 = 0 in
    // both directions.
    EXPECT_FLOAT_EQ(first.uv[0], 0);
    EXPECT_FLOAT_EQ(first.uv[1], 0);
    EXPECT_FLOAT_EQ(first.uv[2], 1);
}

TEST_F(GpuMeshTest, DrawsThatDoNotFitAreLeftOut) {
    testing::LogCapture logs("vindle_render_gpu::mesh");
    uint64_t vertices = 0, indices = 0;
    auto place = [&](const render::Draw& dr) {
        // The limits are 300 bytes of vertices and 36 bytes of indices, small enough for four
        // draws to run into both.
        return PendingDraw::create(*d, {}, dr, 7, vertices, indices, 300, 36);
    };
    auto dr = rect_draw({render::DrawType::Color{}}, 0, 0, 1, 1);
    EXPECT_TRUE(place(dr));  // 96 + 24 bytes
    // The vertices would fit, 192 of 300, but the indices would reach 48 of 36. This is the case
    // that warns, under the shape id 7 passed above.
    EXPECT_FALSE(place(dr)) << "indices past the limit";
    EXPECT_EQ(logs.take(), (std::vector<std::string>{"warning Shape 7 is too big to draw all of"}));
    auto small = dr;
    // Three indices bring the index total to 24 + 12 = 36, exactly the limit, which is still
    // allowed.
    small.indices = {0, 1, 2};
    EXPECT_TRUE(place(small)) << "a smaller draw still fits";
    // Three times 96: the refused draw's vertices were counted and are not taken back, while its
    // indices were not, or the small draw could not have fitted.
    EXPECT_EQ(vertices, 288u) << "the dropped draw's vertices keep their room";
    // A fourth set of vertices would reach 384 of 300.
    EXPECT_FALSE(place(small)) << "vertices past the limit";
    EXPECT_TRUE(logs.take().empty()) << "vertex overflow is not logged";
}

TEST_F(GpuMeshTest, GradientsPastTheUniformLimitLeaveTheirDrawsOut) {
    testing::LogCapture logs("vindle_render_gpu::mesh");
    uint64_t align = d->limits.min_uniform_buffer_offset_alignment;
    render::Mesh mesh;
    // Three gradients with one draw each, so a gradient without a uniform costs exactly one draw,
    // and the colour draw added last shows that later draws are not lost with it.
    for (int i = 0; i < 3; ++i) {
        Gradient g;
        g.records = {rec(0, uint8_t(i), 0, 0, 255)};
        mesh.gradients.push_back(g);
        auto dr = rect_draw({render::DrawType::Gradient{clip_to_unit(), size_t(i)}}, 0, 0, 1, 1);
        dr.indices = {0, 1, 2};
        mesh.draws.push_back(dr);
    }
    mesh.draws.push_back(rect_draw({render::DrawType::Color{}}, 0, 0, 1, 1));
    auto geometry = MeshPool::geometry();
    auto uniforms = MeshPool::uniforms(*d);
    // Room for two uniforms (0..16 and align..align + 16), not three.
    auto buffers = upload_mesh(*d, geometry, uniforms, mesh, {}, 5, align + 16);
    ASSERT_TRUE(buffers);
    ASSERT_EQ(buffers->draws.size(), 3u);
    EXPECT_EQ(buffers->draws[0].draw_type.kind, DrawType::Kind::Gradient);
    EXPECT_EQ(buffers->draws[1].draw_type.kind, DrawType::Kind::Gradient);
    EXPECT_EQ(buffers->draws[2].draw_type.kind, DrawType::Kind::Color);
    // One line for the whole mesh, with the shape id 5 from the call above.
    EXPECT_EQ(logs.take(),
              (std::vector<std::string>{
                  "warning Shape 5 has more gradients than fit; some of its gradient fills are left out"}));
}

// Coloured vertices reach the GPU as position, then each channel c as c / 255
// exactly as the division gives it, for every channel value, and the indices
// after them; the in-place upload replaces what its record held, and a failed
// one (no memory for a chunk) leaves the record empty.
TEST_F(GpuMeshTest, ColouredVerticesHoldEveryChannelExactly) {
    render::Draw dr;
    dr.draw_type = {render::DrawType::Color{}};
    // Vertex i carries the channels 4i to 4i + 3, so 64 vertices cover 0 to 255 once each. The
    // positions vary too, so a vertex out of place is noticed.
    for (int i = 0; i < 64; ++i)
        dr.vertices.push_back({{float(i) * 0.25f - 3.5f, 1.0f / float(i + 1)},
                               {uint8_t(4 * i), uint8_t(4 * i + 1), uint8_t(4 * i + 2), uint8_t(4 * i + 3)}});
    // Overlapping triples over 64 vertices make 62 triangles, 186 indices. Nothing is drawn; they
    // only have to come back unchanged.
    for (uint32_t i = 0; i + 2 < 64; ++i) dr.indices.insert(dr.indices.end(), {i, i + 1, i + 2});
    dr.mask_index_count = uint32_t(dr.indices.size());
    render::Mesh mesh;
    mesh.draws.push_back(dr);
    // The geometry pool's kind, its buffers readable.
    MeshPool geometry(
        "Mesh geometry", 4,
        vgpu::BUFFER_VERTEX | vgpu::BUFFER_INDEX | vgpu::BUFFER_COPY_DST | vgpu::BUFFER_COPY_SRC);
    geometry.data()->holds_batches = false;
    auto uniforms = MeshPool::uniforms(*d);
    std::optional<MeshBuffers> record = upload_mesh(*d, geometry, uniforms, mesh, {}, 1);
    ASSERT_TRUE(record && record->geometry);
    const ByteRange first = record->geometry->range();
    {
        MeshPool::Batch geometry_batch(geometry, *d), uniform_batch(uniforms, *d);
        // This form replaces the contents of an existing record and tells by its result whether it
        // worked. The batch's block ends before the bytes are read, as they are written only then.
        ASSERT_TRUE(upload_mesh(record, *d, geometry, uniforms, mesh, {}, 2));
    }
    ASSERT_TRUE(record->geometry);
    EXPECT_NE(record->geometry->range().start, first.start)
        << "a new range while the old one is not yet free";
    ASSERT_EQ(record->draws.size(), 1u);
    const Draw& placed = record->draws[0];
    EXPECT_EQ(placed.num_indices, dr.indices.size());
    const uint64_t size = record->geometry->range().size();
    // 64 vertices of 24 bytes and 186 indices of 4 make 1536 + 744 = 2280 bytes, with no gap
    // between them.
    ASSERT_EQ(size, 64u * sizeof(ColorVertex) + dr.indices.size() * 4);
    auto out =
        d->device.create_buffer({.size = size, .usage = vgpu::BUFFER_MAP_READ | vgpu::BUFFER_COPY_DST});
    auto enc = d->device.create_command_encoder();
    // The copy starts at the mesh's range, so base has to be taken off the draw's pool offsets
    // before they index into bytes.
    enc.copy_buffer_to_buffer(record->geometry->buffer(), record->geometry->range().start, out, 0, size);
    d->queue.submit(enc.finish());
    auto bytes = vgpu::testing::read_back(d->device, out);
    ASSERT_EQ(bytes.size(), size);
    const uint64_t base = record->geometry->range().start;
    volatile float denominator = 255.0f;  // divided at run time, as the shaders' inputs were once made
    for (size_t i = 0; i < 64; ++i) {
        float f[6];
        std::memcpy(f, bytes.data() + (placed.vertices.start - base) + i * sizeof(ColorVertex), sizeof f);
        EXPECT_EQ(f[0], dr.vertices[i].position[0]) << i;
        EXPECT_EQ(f[1], dr.vertices[i].position[1]) << i;
        // Compared for exact equality on purpose: multiplying by a rounded 1 / 255 would be off in
        // the last bit for some values.
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(f[2 + k], float(4 * i + size_t(k)) / denominator) << i << " " << k;
    }
    std::vector<uint32_t> indices(dr.indices.size());
    std::memcpy(indices.data(), bytes.data() + (placed.indices.start - base), indices.size() * 4);
    EXPECT_EQ(indices, dr.indices);

    // Every range of the pool's chunk taken, the next chunk cannot be made.
    record.reset();
    d->device.poll(true, d->queue.submit(std::span<const vgpu::CommandBuffer>{}));
    geometry.release_freed();
    std::vector<MeshBuffers> fill;
    // Fills the first chunk until a mesh no longer fits and a second chunk appears. The meshes are
    // kept in fill, since dropping them would free the room again.
    while (geometry.chunk_count() < 2) {
        auto m = upload_mesh(*d, geometry, uniforms, mesh, {}, 3);
        ASSERT_TRUE(m);
        fill.push_back(std::move(*m));
    }
    fill.pop_back();  // the second chunk goes with its only range
    d->device.poll(true, d->queue.submit(std::span<const vgpu::CommandBuffer>{}));
    geometry.release_freed();
    ASSERT_EQ(geometry.chunk_count(), 1u);
    // A mesh without draws takes no range, so the record exists while the chunk stays full. The
    // failing upload must then clear a record that was there.
    record = upload_mesh(*d, geometry, uniforms, render::Mesh{}, {}, 4);
    ASSERT_TRUE(record);
    // Armed only now, after the pool is down to one full chunk: the next upload has to make a
    // chunk and meets the failure there.
    d->device.inject_out_of_memory_at(1, 4);
    EXPECT_FALSE(upload_mesh(record, *d, geometry, uniforms, mesh, {}, 5));
    EXPECT_FALSE(record) << "a failed upload leaves no half-made record";
}

// A batch's quiet upload makes the record and bytes `upload_mesh` makes, for
// meshes of every kind it takes; what would call the device (gradients, a
// bitmap's bind group still to be made) or warn (draws too big) it leaves as it
// found it, for `upload`, which then makes what `upload_mesh` makes. Uploads
// follow one another in the reservation, quiet or not.
TEST_F(GpuMeshTest, AQuietUploadMakesWhatUploadMeshMakes) {
    testing::LogCapture logs("vindle_render_gpu::mesh");
    MeshPool geometry(
        "Mesh geometry", 4,
        vgpu::BUFFER_VERTEX | vgpu::BUFFER_INDEX | vgpu::BUFFER_COPY_DST | vgpu::BUFFER_COPY_SRC);
    geometry.data()->holds_batches = false;
    auto uniforms = MeshPool::uniforms(*d);
    auto made = bitmap(4, 4, 4, 4), unmade = bitmap(8, 8, 4, 4);
    // Makes the two bind groups that the quiet bitmap cases use. The texture unmade gets none, so
    // a draw of it needs the device.
    made->binds(*d, false, false);
    made->binds(*d, true, true);
    const std::vector<std::pair<uint16_t, BitmapHandle>> bitmaps = {{1, BitmapHandle(made)},
                                                                    {2, BitmapHandle(unmade)}};
    using T = render::DrawType;
    auto colour = [](float x, uint8_t r) { return rect_draw({T::Color{}}, x, -1, 1, 1, {r, 40, 80, 255}); };
    auto textured = [](uint16_t id, bool smoothed, bool repeating) {
        return rect_draw({T::Bitmap{clip_to_unit(), id, smoothed, repeating}}, -1, -1, 1, 1);
    };
    auto mesh_of = [](std::vector<render::Draw> draws) {
        render::Mesh m;
        m.draws = std::move(draws);
        return m;
    };
    render::Draw big = colour(0, 1);  // indices past the limit
    // 1100 indices take 4400 bytes, past the 4096 of LIMIT, while the vertices still fit.
    big.indices.resize(1100, 0);
    render::Draw wide = colour(0, 3);  // vertices past the limit
    // 200 coloured vertices take 4800 bytes, past the same limit, while the indices fit.
    wide.vertices.resize(200, wide.vertices.front());
    // A colour draw with neither vertices nor indices, which still counts as a draw.
    render::Draw nothing;
    nothing.draw_type = {T::Color{}};
    render::Mesh with_gradient = mesh_of({colour(0, 2)});
    with_gradient.gradients.push_back(Gradient{});
    with_gradient.gradients.back().records = {rec(0, 1, 2, 3, 255)};
    with_gradient.draws.push_back(rect_draw({T::Gradient{clip_to_unit(), 0}}, -1, -1, 1, 1));
    constexpr uint64_t LIMIT = 4096;
    // The field quiet says whether upload_quietly is expected to take the mesh; if not, upload has
    // to finish it.
    struct Case {
        const char* name;
        render::Mesh mesh;
        bool quiet;
    };
    std::vector<Case> cases;
    cases.push_back({"one colour draw", mesh_of({colour(-1, 200)}), true});
    // The mesh lists no gradients, so there is no uniform to make and no device call: the gradient
    // draw is left out, and the upload can stay quiet.
    cases.push_back({"colours around a gradient draw without gradients",
                     mesh_of({colour(-1, 10), rect_draw({T::Gradient{clip_to_unit(), 0}}, -1, -1, 1, 1),
                              colour(0, 20), colour(0.5f, 30)}),
                     true});
    cases.push_back({"bitmaps whose bind groups are made",
                     mesh_of({textured(1, false, false), colour(0, 50), textured(1, true, true)}), true});
    cases.push_back({"a draw of a missing bitmap keeps zeroed room",
                     mesh_of({colour(-1, 60), textured(9, false, false), colour(0, 70)}), true});
    cases.push_back({"only a missing bitmap", mesh_of({textured(9, false, false)}), true});
    cases.push_back({"no draws", render::Mesh{}, true});
    cases.push_back({"a draw of no bytes", mesh_of({nothing}), true});
    cases.push_back({"gradients", with_gradient, false});
    cases.push_back({"too big", mesh_of({colour(0, 90), big}), false});
    cases.push_back({"vertices too many", mesh_of({colour(0, 95), wide}), false});
    cases.push_back(
        {"colours after a bitmap", mesh_of({textured(1, true, true), colour(0, 55), colour(0, 65)}), true});
    // Kept last because its reference upload makes the bind group; any case after it would find it
    // made and no longer test a refusal.
    cases.push_back({"a bitmap whose bind group is not made",
                     mesh_of({colour(0, 80), textured(2, false, false)}), false});

    std::vector<std::optional<MeshBuffers>> reference(cases.size()), quiet(cases.size());
    {
        MeshBatch batch(*d, geometry, uniforms, LIMIT);
        // A batch's first upload makes its reservation, through the device.
        std::optional<MeshBuffers> first;
        // No reservation exists yet, so even a plain colour mesh is refused here. The upload after
        // it makes the reservation that the quiet ones then use.
        EXPECT_FALSE(batch.upload_quietly(first, cases[0].mesh, bitmaps, 7));
        ASSERT_TRUE(batch.upload(first, cases[0].mesh, bitmaps, 7));
        // Where the last upload's geometry ended: each takes the next range.
        std::optional<uint64_t> end = first->geometry->range().end;
        // Checks that a mesh starts where the last one ended and moves the mark on. Meshes without
        // geometry are passed over, since they take nothing from the reservation.
        auto follows = [&](const std::optional<MeshBuffers>& m) {
            if (!m || !m->geometry) return;
            if (end) {
                EXPECT_EQ(m->geometry->range().start, *end) << "the next range of the reservation";
            }
            end = m->geometry->range().end;
        };
        for (size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].name);
            // Starts from a record that already exists, as for a shape being made again; after a
            // refusal it may be empty but must not hold geometry.
            quiet[i].emplace();
            EXPECT_EQ(batch.upload_quietly(quiet[i], cases[i].mesh, bitmaps, 7), cases[i].quiet);
            // Read right after the quiet attempt, so a warning from it is not mistaken for one
            // from the uploads below, and the log is empty for them.
            EXPECT_TRUE(logs.take().empty());
            if (!cases[i].quiet) {
                // (Until the last case's own reference upload makes it.)
                EXPECT_FALSE(unmade->has_binds(false, true)) << "no bind group made";
                EXPECT_FALSE(quiet[i] && quiet[i]->geometry) << "nothing taken";
            }
            follows(quiet[i]);
            // The reference goes through the same pool and limit inside the open batch, so its
            // range comes out of the same reservation and follows the quiet one.
            ASSERT_TRUE(upload_mesh(reference[i], *d, geometry, uniforms, cases[i].mesh, bitmaps, 7, LIMIT));
            follows(reference[i]);
            const auto warned = logs.take();
            if (!cases[i].quiet) {
                // A refused mesh is uploaded after the reference, so its warnings can be compared
                // with the ones just recorded; had the quiet attempt warned as well, they would
                // have come twice.
                ASSERT_TRUE(batch.upload(quiet[i], cases[i].mesh, bitmaps, 7));
                EXPECT_EQ(logs.take(), warned) << "what upload_mesh says, once";
                follows(quiet[i]);
            }
            ASSERT_TRUE(quiet[i]);
        }
    }
    // The batch has ended and written its bytes; waiting for the device here makes them readable
    // below.
    d->device.poll(true, d->queue.submit(std::span<const vgpu::CommandBuffer>{}));
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const MeshBuffers &want = *reference[i], &got = *quiet[i];
        ASSERT_EQ(got.geometry.has_value(), want.geometry.has_value());
        EXPECT_EQ(got.uniforms.has_value(), want.uniforms.has_value());
        // The two uploads hold different ranges, so offsets are compared relative to where each
        // range starts.
        const uint64_t got_at = got.geometry ? got.geometry->range().start : 0;
        const uint64_t want_at = want.geometry ? want.geometry->range().start : 0;
        ASSERT_EQ(got.draws.size(), want.draws.size());
        for (size_t k = 0; k < want.draws.size(); ++k) {
            const Draw &g = got.draws[k], &w = want.draws[k];
            EXPECT_EQ(g.draw_type.kind, w.draw_type.kind) << k;
            EXPECT_EQ(g.draw_type.repeating, w.draw_type.repeating) << k;
            EXPECT_EQ(g.draw_type.smoothed_by_flag, w.draw_type.smoothed_by_flag) << k;
            // Gradient draws have bind groups over their own mesh's uniforms, so the two uploads
            // differ there. The other kinds must share the same group, or have none on both sides.
            if (w.draw_type.kind != DrawType::Kind::Gradient) {
                EXPECT_EQ(g.draw_type.bind_group.impl, w.draw_type.bind_group.impl) << k;
            }
            EXPECT_EQ(g.draw_type.handle, w.draw_type.handle) << k;
            EXPECT_EQ(g.vertices.start - got_at, w.vertices.start - want_at) << k;
            EXPECT_EQ(g.vertices.size(), w.vertices.size()) << k;
            EXPECT_EQ(g.indices.start - got_at, w.indices.start - want_at) << k;
            EXPECT_EQ(g.indices.size(), w.indices.size()) << k;
            EXPECT_EQ(g.num_indices, w.num_indices) << k;
            EXPECT_EQ(g.num_mask_indices, w.num_mask_indices) << k;
        }
        if (!want.geometry) continue;
        ASSERT_EQ(got.geometry->range().size(), want.geometry->range().size());
        // The bytes the draws take (a draw of no bytes still holds a range, unwritten).
        uint64_t used = 0;
        // Indices come after all vertices, so the highest index end is the length of what was
        // written.
        for (const auto& dr : want.draws) used = std::max(used, dr.indices.end - want_at);
        if (used == 0) continue;
        EXPECT_EQ(read(got.geometry->buffer(), got_at, used), read(want.geometry->buffer(), want_at, used));
    }
    // The bytes of the missing bitmap's room are zero, not what staging held.
    const MeshBuffers& gap = *quiet[3];
    ASSERT_EQ(gap.draws.size(), 2u);
    const uint64_t room = gap.draws[1].vertices.start - gap.draws[0].vertices.end;
    EXPECT_EQ(room, 4 * sizeof(PosUvVertex));
    EXPECT_EQ(read(gap.geometry->buffer(), gap.draws[0].vertices.end, room), std::vector<uint8_t>(room, 0));

    // Past the reservation's room, or once a submission has taken its staging,
    // the next upload reserves anew through the device; the ones after it are
    // quiet again.
    {
        MeshBatch batch(*d, geometry, uniforms);
        const auto& mesh = cases[0].mesh;
        // One reservation holds BATCH_RESERVE / 120 of these meshes; the 8 extra ones run past the
        // reservation that begins at mesh 5.
        std::vector<std::optional<MeshBuffers>> many(MeshPool::BATCH_RESERVE / 120 + 8);
        size_t loud = 0;
        for (size_t i = 0; i < many.size(); ++i) {
            // The submission takes the staging bytes of the first reservation after five meshes,
            // long before it is full.
            if (i == 5) d->queue.submit(std::span<const vgpu::CommandBuffer>{});
            if (batch.upload_quietly(many[i], mesh, bitmaps, 7)) continue;
            ++loud;
            ASSERT_TRUE(batch.upload(many[i], mesh, bitmaps, 7));
            // Past mesh 5 the one permitted reason for a refusal is lack of room: another 120
            // bytes after the previous mesh would pass the end of the reservation that mesh 5
            // began.
            if (i > 5) {
                EXPECT_GT(many[i - 1]->geometry->range().end + 120,
                          MeshPool::BATCH_RESERVE + many[5]->geometry->range().start)
                    << "a new reservation only when the last one is full";
            }
        }
        // The three are the batch's first mesh, mesh 5 after the submission, and the first mesh
        // that no longer fits the second reservation.
        EXPECT_EQ(loud, 3u);
        d->device.poll(true, d->queue.submit(std::span<const vgpu::CommandBuffer>{}));
        const auto& last = *many.back();
        EXPECT_EQ(read(last.geometry->buffer(), last.geometry->range().start, last.geometry->range().size()),
                  read(reference[0]->geometry->buffer(), reference[0]->geometry->range().start,
                       reference[0]->geometry->range().size()));
    }

    // Another thread's batch while this one holds the reservation: nothing quiet.
    MeshPool::Batch held(geometry, *d);
    std::optional<MeshBuffers> elsewhere;
    std::thread([&] {
        MeshBatch other(*d, geometry, uniforms);
        // The refusal depends on the thread, not the mesh: the same mesh went through quietly
        // above. The ordinary upload still works from here, with a range outside the reservation.
        EXPECT_FALSE(other.upload_quietly(elsewhere, cases[0].mesh, bitmaps, 7));
        EXPECT_TRUE(other.upload(elsewhere, cases[0].mesh, bitmaps, 7));
    }).join();
    EXPECT_TRUE(elsewhere && elsewhere->geometry);
}

TEST_F(GpuMeshTest, AMeshWithoutDrawsOrGradientsHoldsNoAllocation) {
    auto geometry = MeshPool::geometry();
    auto uniforms = MeshPool::uniforms(*d);
    auto buffers = upload_mesh(*d, geometry, uniforms, render::Mesh{}, {}, 1);
    ASSERT_TRUE(buffers);
    EXPECT_FALSE(buffers->geometry);
    EXPECT_FALSE(buffers->uniforms);
    // The pool makes its chunks on demand, so an empty mesh costs no GPU memory at all.
    EXPECT_EQ(geometry.chunk_count(), 0u);
}

// A bitmap handle whose answers the test sets. The mesh holds it through a shared pointer, so
// changes made from outside reach the mesh's queries at once.
struct FakeBitmap : BitmapHandleImpl {
    BitmapContent c = BitmapContent::fixed();
    bool remake = false;
    std::string debug_text() const override { return "FakeBitmap"; }
    bool is_lost() const override { return false; }
    bool needs_remaking() const override { return remake; }
    BitmapContent content() const override { return c; }
};

// Shows that the mesh asks its bitmaps and the lost flag anew on each query: the same mesh gives
// different answers as they change.
TEST(GpuMeshQueries, RemakingAndFixedContent) {
    DeviceLost lost;
    Mesh mesh(TwipsRect{}, lost);
    EXPECT_TRUE(mesh.is_fixed());
    EXPECT_FALSE(mesh.needs_remaking());
    auto bmp = std::make_shared<FakeBitmap>();
    mesh.bitmaps.push_back(BitmapHandle(bmp));
    EXPECT_TRUE(mesh.is_fixed());
    bmp->c = BitmapContent::id(3);
    EXPECT_FALSE(mesh.is_fixed()) << "only fixed content is fixed";
    bmp->c = BitmapContent::fixed();
    // The content is back to fixed here, so the missing bitmap alone is what makes the mesh not
    // fixed.
    mesh.missing_bitmaps = true;
    EXPECT_FALSE(mesh.is_fixed());
    EXPECT_TRUE(mesh.is_missing_bitmaps());
    bmp->remake = true;
    EXPECT_TRUE(mesh.needs_remaking());
    // Taken back first, so that the lost device is the one remaining reason for remaking.
    bmp->remake = false;
    lost.set();
    EXPECT_TRUE(mesh.needs_remaking()) << "the device is lost";
    EXPECT_NE(mesh.debug_text().find("lost: DeviceLost(true)"), std::string::npos) << mesh.debug_text();
}

TEST_F(GpuMeshTest, DroppedBitmapTexturesBecomeSpares) {
    SpareTextures spares;
    {
        auto t = bitmap(16, 8, 16, 8);
        // Given as a weak reference, so a texture does not keep the collection alive. When the
        // last owner drops the texture, it is handed over under its size, 16 by 8.
        t->spares = spares.weak();
        t->count = d->memory;
    }
    EXPECT_EQ(spares.count(16, 8), 1u);
    {
        // Built without the bitmap() helper because that ties the texture to the fixture's own
        // flag; setting that one would mark the whole device as lost.
        DeviceLost lost;
        auto t = std::make_shared<Texture>(
            d->device.create_texture(
                {.size = {16, 8}, .usage = vgpu::TEXTURE_BINDING | vgpu::TEXTURE_COPY_DST}),
            16, 8, lost);
        t->spares = spares.weak();
        t->count = d->memory;
        lost.set();
    }
    EXPECT_EQ(spares.count(16, 8), 1u) << "its device was lost";
    {
        // This one would be fit for reuse, but it has no collection to go to, so the count stays
        // at 1.
        auto t = bitmap(16, 8, 16, 8);
        t->count = d->memory;
    }
    EXPECT_EQ(spares.count(16, 8), 1u) << "made without spares";
}

}  // namespace
}  // namespace vindle::render::gpu

namespace vindle::render::gpu {
namespace {

// Ramps against an independent Python model of the same arithmetic.
TEST(GpuGradientRamp, MatchesThePythonModel) {
    struct Case {
        bool linear;
        std::vector<swf::GradientRecord> records;
    };
    // The cases cover neighbouring ratios with no texel between them, a hard step, a single
    // record, and ramps that begin late and end early, in both interpolations. The last has no
    // records, so the script gets no record arguments.
    const Case cases[] = {
        {false, {rec(0, 0, 0, 0, 0), rec(255, 255, 100, 0, 255)}},
        {false,
         {rec(10, 250, 3, 77, 128), rec(11, 0, 200, 1, 255), rec(200, 90, 90, 90, 0), rec(201, 1, 2, 3, 4)}},
        {false,
         {rec(0, 0, 0, 0, 255), rec(100, 0, 0, 0, 255), rec(100, 200, 0, 0, 255), rec(255, 200, 0, 0, 255)}},
        {false, {rec(255, 9, 8, 7, 6)}},
        {true, {rec(0, 0, 10, 128, 128), rec(255, 255, 10, 128, 128)}},
        {true, {rec(30, 255, 0, 0, 255), rec(128, 0, 255, 0, 200), rec(220, 0, 0, 255, 100)}},
        {true, {}},
    };
    for (const auto& c : cases) {
        Gradient g;
        g.records = c.records;
        g.interpolation = c.linear ? swf::GradientInterpolation::LinearRgb : swf::GradientInterpolation::Rgb;
        // The test needs python3 on the path and the source tree in place; if either is missing,
        // the check of the exit status below fails.
        std::string cmd = std::string("python3 ") + VINDLE_SOURCE_DIR +
                          "/render/gpu/tests/gradient_ramp.py " + (c.linear ? "linear" : "rgb");
        // Each record becomes one argument, ratio:r:g:b:a in decimal, such as 100:200:0:0:255.
        for (const auto& r : c.records)
            cmd += " " + std::to_string(r.ratio) + ":" + std::to_string(r.color.r) + ":" +
                   std::to_string(r.color.g) + ":" + std::to_string(r.color.b) + ":" +
                   std::to_string(r.color.a);
        FILE* f = popen(cmd.c_str(), "r");
        ASSERT_NE(f, nullptr);
        std::string hex;
        char buf[4096];
        while (size_t n = fread(buf, 1, sizeof buf, f)) hex.append(buf, n);
        ASSERT_EQ(pclose(f), 0) << cmd;
        // 256 texels of 4 bytes are 1024 bytes, at two hex digits each 2048 characters. Even a
        // trailing newline from the script would fail here.
        ASSERT_EQ(hex.size(), 2048u) << cmd;
        auto ramp = gradient_ramp(g);
        for (size_t i = 0; i < 1024; ++i) {
            // Byte i is at digits 2i and 2i + 1, so byte 5, the green of texel 1, is read from
            // digits 10 and 11. The comparison allows no tolerance, so the script must truncate in
            // the same way.
            int want = std::stoi(hex.substr(i * 2, 2), nullptr, 16);
            ASSERT_EQ(int(ramp[i]), want) << cmd << " byte " << i;
        }
    }
}

}  // namespace
}  // namespace vindle::render::gpu
