// The filter shaders: their records as reflected from the built SPIR-V, and the
// colour-matrix, blur and displacement-map shaders drawn on lavapipe.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>

#include "render/gpu/pipelines/shaders.hpp"
#include "render/gpu/tests/device_fixture.hpp"

namespace vindle::render::gpu {
namespace {

using vgpu::BindingType;
using vgpu::TextureFormat;

// Runs spirv-cross through the shell on one built module and parses what it prints. Its error
// output is thrown away, so a missing tool or module shows up only as text that is not JSON, and
// the caller has to test the result with is_discarded() before indexing it.
nlohmann::json reflect(const std::string& module) {
    std::string cmd =
        std::string("spirv-cross ") + VINDLE_SPIRV_DIR + "/" + module + ".spv --reflect 2>/dev/null";
    FILE* f = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    // f does not change inside the loop: the condition only skips the reading when popen failed,
    // and a read of zero bytes ends it.
    while (f)
        if (size_t n = fread(buf, 1, sizeof buf, f))
            out.append(buf, n);
        else
            break;
    if (f) pclose(f);
    // The last argument turns parse exceptions off; bad input gives a discarded value instead of a
    // throw.
    return nlohmann::json::parse(out, nullptr, false);
}

// Compares the C++ size constants and the field offsets written here with the uniform block that
// the shader was really built with. Offsets are checked one by one because two swapped fields
// would leave the size unchanged and still feed the shader wrong values.
TEST(GpuFilterShaders, RecordsMatchTheirLayouts) {
    struct Row {
        const char* module;
        uint32_t size;
        uint32_t binding;
        std::vector<std::pair<const char*, uint32_t>> members;
    };
    std::vector<std::pair<const char*, uint32_t>> matrix;
    const char* names[] = {"r_to_r",  "g_to_r", "b_to_r",  "a_to_r", "r_extra", "r_to_g", "g_to_g",
                           "b_to_g",  "a_to_g", "g_extra", "r_to_b", "g_to_b",  "b_to_b", "a_to_b",
                           "b_extra", "r_to_a", "g_to_a",  "b_to_a", "a_to_a",  "a_extra"};
    // Twenty four-byte members in a row, five for each output channel: r_to_r lies at 0, r_to_g
    // (index 5) at 20 and a_extra (index 19) at 76.
    for (uint32_t i = 0; i < 20; ++i) matrix.emplace_back(names[i], i * 4);
    const Row rows[] = {
        {"color_matrix.frag", COLOR_MATRIX_FILTER_SIZE, 2, matrix},
        {"blur.frag",
         BLUR_FILTER_SIZE,
         2,
         {{"dir_x", 0},
          {"dir_y", 4},
          {"full_size", 8},
          {"m", 12},
          {"m2", 16},
          {"first_weight", 20},
          {"last_offset", 24},
          {"last_weight", 28},
          {"bounds", 32}}},
        {"glow.frag",
         GLOW_FILTER_SIZE,
         2,
         {{"color", 0},
          {"strength", 16},
          {"inner", 20},
          {"knockout", 24},
          {"composite_source", 28},
          {"bounds", 32}}},
        {"bevel.frag",
         BEVEL_FILTER_SIZE,
         2,
         {{"highlight_color", 0},
          {"shadow_color", 16},
          {"strength", 32},
          {"bevel_type", 36},
          {"knockout", 40},
          {"composite_source", 44}}},
        {"displacement_map.frag",
         DISPLACEMENT_MAP_FILTER_SIZE,
         4,
         {{"color", 0},
          {"components", 16},
          {"mode", 20},
          {"scale_x", 24},
          {"scale_y", 28},
          {"source_width", 32},
          {"source_height", 36},
          {"map_width", 40},
          {"map_height", 44},
          {"offset_x", 48},
          {"offset_y", 52},
          {"viewscale_x", 56},
          {"viewscale_y", 60}}},
    };
    for (const auto& r : rows) {
        auto j = reflect(r.module);
        // An ASSERT leaves the whole test, so the rows after a failing one are not looked at. The
        // indexing below relies on a parsed document with exactly one uniform block.
        ASSERT_FALSE(j.is_discarded()) << r.module << ": spirv-cross (Debian package spirv-cross) failed";
        ASSERT_EQ(j["ubos"].size(), 1u) << r.module;
        auto& u = j["ubos"][0];
        EXPECT_EQ(u["name"], "Filter") << r.module;
        EXPECT_EQ(u["block_size"], r.size) << r.module;
        EXPECT_EQ(u["set"], 0) << r.module;
        EXPECT_EQ(u["binding"], r.binding) << r.module;
        // The block entry holds only the key of its type; the members are found under that key in
        // the separate "types" table.
        auto& members = j["types"][u["type"].get<std::string>()]["members"];
        // The counts have to agree before one index walks both lists. This also catches a field
        // added to the shader but not to the table.
        ASSERT_EQ(members.size(), r.members.size()) << r.module;
        for (size_t i = 0; i < r.members.size(); ++i) {
            EXPECT_EQ(members[i]["name"], r.members[i].first) << r.module;
            EXPECT_EQ(members[i]["offset"], r.members[i].second) << r.module << " " << r.members[i].first;
        }
    }
}

// Turns a shader and its bindings into plain RGBA bytes. The small helpers make the textures,
// uniform buffers and samplers that go into the bind group entries, and run() does the rest in one
// submission and waits for the pixels.
class GpuFilterTest : public testing::GpuDeviceTest {
protected:
    // rgba has to hold w * h * 4 bytes. The usage allows only sampling and being written from the
    // CPU side, which is enough for a shader input.
    vgpu::Texture texture(uint32_t w, uint32_t h, const std::vector<uint8_t>& rgba) {
        auto t = d->device.create_texture({.size = {w, h},
                                           .format = TextureFormat::Rgba8Unorm,
                                           .usage = vgpu::TEXTURE_BINDING | vgpu::TEXTURE_COPY_DST});
        // Rows are given tightly packed, 16 bytes for a width of 4, whereas the copy back in run()
        // works with padded rows.
        d->queue.write_texture({.texture = t}, rgba, {.bytes_per_row = w * 4}, {w, h});
        return t;
    }
    // data must point at size readable bytes. The tests pass the address of a local record
    // together with its sizeof, so the struct's memory layout is exactly what the shader reads.
    vgpu::Buffer uniform(const void* data, uint64_t size) {
        auto b =
            d->device.create_buffer({.size = size, .usage = vgpu::BUFFER_UNIFORM | vgpu::BUFFER_COPY_DST});
        d->queue.write_buffer(b, 0, std::span(static_cast<const uint8_t*>(data), size));
        return b;
    }
    // Draws a whole-target quad (position and uv both 0..1) with the shader and
    // one bind group; gives the target's RGBA bytes.
    std::vector<uint8_t> run(const Shader& shader, const vgpu::BindGroupLayoutDescriptor& layout_desc,
                             std::vector<vgpu::BindGroupEntry> entries, uint32_t w, uint32_t h) {
        // The layout is used twice, for the bind group and for the pipeline layout, so the group
        // set at index 0 matches what the pipeline expects there.
        auto layout = d->device.create_bind_group_layout(layout_desc);
        auto group = d->device.create_bind_group({.layout = layout, .entries = std::move(entries)});
        auto pl = d->device.create_pipeline_layout({.bind_group_layouts = {layout}});
        // A vertex is 16 bytes: the position in two floats at offset 0 for location 0, then the uv
        // in two floats at offset 8 for location 1.
        vgpu::RenderPipelineDescriptor desc{
            .layout = pl,
            .vertex = {.module = shader.vertex},
            .buffers = {{.array_stride = 16,
                         .attributes = {{vgpu::VertexFormat::Float32x2, 0, 0},
                                        {vgpu::VertexFormat::Float32x2, 8, 1}}}},
            .fragment = vgpu::ProgrammableStage{.module = shader.fragment},
            .targets = {{.format = TextureFormat::Rgba8Unorm}}};
        auto pipeline = d->device.create_render_pipeline(desc);
        std::vector<float> quad;
        // Two triangles that share the diagonal from (0, 0) to (1, 1). Each corner is stored
        // twice, as position and as uv, giving 6 * 4 = 24 floats.
        for (auto [x, y] : {std::pair{0.f, 0.f}, {1.f, 0.f}, {1.f, 1.f}, {0.f, 0.f}, {1.f, 1.f}, {0.f, 1.f}})
            quad.insert(quad.end(), {x, y, x, y});
        auto vb = d->device.create_buffer(
            {.size = quad.size() * 4, .usage = vgpu::BUFFER_VERTEX | vgpu::BUFFER_COPY_DST});
        d->queue.write_buffer(vb, 0,
                              std::span(reinterpret_cast<const uint8_t*>(quad.data()), quad.size() * 4));
        auto target =
            d->device.create_texture({.size = {w, h},
                                      .format = TextureFormat::Rgba8Unorm,
                                      .usage = vgpu::TEXTURE_RENDER_ATTACHMENT | vgpu::TEXTURE_COPY_SRC});
        auto enc = d->device.create_command_encoder();
        {
            // The braces end the pass before the encoder records the texture copy below; a copy
            // cannot be recorded while a render pass is open.
            auto rp = enc.begin_render_pass({.color_attachments = {{.view = target.create_view()}}});
            rp.set_pipeline(pipeline);
            rp.set_bind_group(0, group);
            rp.set_vertex_buffer(0, vb);
            rp.draw(6);
        }
        // Rows in the copy buffer are padded to the alignment that texture copies need, so row can
        // be larger than w * 4.
        uint32_t row = vgpu::padded_bytes_per_row(w, TextureFormat::Rgba8Unorm);
        auto out = d->device.create_buffer(
            {.size = uint64_t(row) * h, .usage = vgpu::BUFFER_MAP_READ | vgpu::BUFFER_COPY_DST});
        enc.copy_texture_to_buffer({.texture = target}, {.buffer = out, .layout = {.bytes_per_row = row}},
                                   {w, h});
        d->queue.submit(enc.finish());
        auto bytes = vgpu::testing::read_back(d->device, out);
        std::vector<uint8_t> px;
        // Takes the first w * 4 bytes of each padded row, so the result is tightly packed. An
        // empty read-back leaves px empty, which is why the callers assert the size before they
        // index it.
        for (uint32_t y = 0; y < h && !bytes.empty(); ++y)
            px.insert(px.end(), bytes.begin() + y * row, bytes.begin() + y * row + w * 4);
        return px;
    }
    // Nearest returns a texel unmixed, which the colour matrix and displacement tests need for
    // exact inputs. The blur test needs linear, since it reads two texels with one sample.
    vgpu::Sampler sampler(bool linear) {
        auto f = linear ? vgpu::FilterMode::Linear : vgpu::FilterMode::Nearest;
        return d->device.create_sampler({.mag_filter = f, .min_filter = f});
    }
};

// The blur test binds its record to both stages through VF; the other bindings here are visible to
// the fragment stage alone.
constexpr vgpu::ShaderStages F = vgpu::STAGE_FRAGMENT, VF = vgpu::STAGE_VERTEX | vgpu::STAGE_FRAGMENT;

// The four texels cover an opaque, a half transparent, an empty and a faint pixel. The matrix
// holds five numbers per output channel, the fifth being added on the 0..255 scale, and it works
// on colours that are not premultiplied.
TEST_F(GpuFilterTest, ColourMatrix) {
    // Premultiplied source texels.
    const std::vector<uint8_t> src = {200, 100, 50, 255, 64, 32, 0, 128, 0, 0, 0, 0, 10, 20, 30, 40};
    // Swap red and blue, halve alpha, add 20 to green.
    float m[20] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 20, 1, 0, 0, 0, 0, 0, 0, 0, 0.5f, 0};
    auto px = run(d->shaders().color_matrix_shader,
                  {.entries = {{0, F, BindingType::FloatTexture},
                               {1, F, BindingType::FilteringSampler},
                               {2, F, BindingType::UniformBuffer}}},
                  {{.binding = 0, .view = texture(4, 1, src).create_view()},
                   {.binding = 1, .sampler = sampler(false)},
                   {.binding = 2, .buffer = uniform(m, sizeof m)}},
                  4, 1);
    ASSERT_EQ(px.size(), 16u);
    for (int i = 0; i < 4; ++i) {
        // The expected value is worked out in four steps: divide by alpha, apply the matrix,
        // clamp, multiply by the new alpha. Texel (64, 32, 0, 128) becomes r 0.5, g 0.25, b 0;
        // swapped and shifted it is 0, 0.328, 0.5 with alpha 0.251, so about (0, 21, 32, 64) is
        // wanted.
        double a = src[i * 4 + 3] / 255.0;
        // With alpha 0 the colour counts as 0 instead of dividing by zero. The 20 added to green
        // does not show there either, because the new alpha is 0 as well.
        double r = a > 0 ? src[i * 4] / 255.0 / a : 0, g = a > 0 ? src[i * 4 + 1] / 255.0 / a : 0,
               b = a > 0 ? src[i * 4 + 2] / 255.0 / a : 0;
        double out[4] = {std::clamp(b, 0.0, 1.0), std::clamp(g + 20 / 255.0, 0.0, 1.0),
                         std::clamp(r, 0.0, 1.0), std::clamp(a * 0.5, 0.0, 1.0)};
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(px[i * 4 + c], out[c] * out[3] * 255, 1.0) << i << " " << c;
        EXPECT_NEAR(px[i * 4 + 3], out[3] * 255, 1.0) << i;
    }
}

TEST_F(GpuFilterTest, BlurIsABoxOfThreeRoundedDown) {
    const uint32_t W = 8;
    std::vector<uint8_t> src;
    const uint8_t alpha[W] = {0, 255, 10, 90, 200, 13, 77, 255};
    for (auto a : alpha) src.insert(src.end(), {a, a, a, a});
    // Texels x - 1, x and x + 1: the pair read between x - 1 and x, then x + 1 alone.
    struct {
        // The fields follow the order of the shader's uniform block, so bounds starts at byte 32
        // and the record takes 48 bytes.
        float dir_x, dir_y, full_size, m, m2, first_weight, last_offset, last_weight;
        float bounds[4];
    } f{1.0f / W, 0, 3, 1, 1, 0, 1, 1, {0, 0, 1, 1}};
    // Guards the size only; the offsets are held to the shader by RecordsMatchTheirLayouts.
    static_assert(sizeof f == BLUR_FILTER_SIZE);
    // The linear sampler is essential: a read halfway between two texels gives their mean, while
    // nearest would return just one of them.
    auto px = run(d->shaders().blur_shader,
                  {.entries = {{0, F, BindingType::FloatTexture},
                               {1, F, BindingType::FilteringSampler},
                               {2, VF, BindingType::UniformBuffer}}},
                  {{.binding = 0, .view = texture(W, 1, src).create_view()},
                   {.binding = 1, .sampler = sampler(true)},
                   {.binding = 2, .buffer = uniform(&f, sizeof f)}},
                  W, 1);
    ASSERT_EQ(px.size(), W * 4);
    for (uint32_t x = 0; x < W; ++x) {
        // Past the ends the edge texel is read again.
        int sum = alpha[x == 0 ? 0 : x - 1] + alpha[x] + alpha[x + 1 < W ? x + 1 : W - 1];
        // For x = 1 the sum is 0 + 255 + 10 = 265 and want is 88. For x = 0 the edge texel counts
        // twice, 0 + 0 + 255 = 255, and want is 85.
        int want = sum / 3;
        EXPECT_LE(std::abs(int(px[x * 4 + 3]) - want), 1) << x;
        // (sum + 2) / 3 is the quotient rounded up. When the sum divides evenly, as 255 does, it
        // equals want, so a result one too high fails here although the tolerance above lets it
        // pass.
        EXPECT_LE(px[x * 4 + 3], (sum + 2) / 3) << "rounded down: " << x;
    }
}

TEST_F(GpuFilterTest, DisplacementOutsideTheMapReadsMidGrey) {
    const uint32_t W = 4;
    std::vector<uint8_t> src;
    // The red values 50, 100, 150 and 200 are all different, so the red of an output pixel tells
    // which source texel was read.
    for (uint32_t x = 0; x < W; ++x) src.insert(src.end(), {uint8_t(50 * (x + 1)), 0, 0, 255});
    // The map lies far away: every pixel reads (0.5, 0.5, 0.5, 0.5), so red gives
    // 127.5 - 128 = -0.5, which a scale of 512 turns into -1 source pixel.
    struct {
        float color[4];
        uint32_t components, mode;
        float scale_x, scale_y, source_width, source_height, map_width, map_height, offset_x, offset_y,
            viewscale_x, viewscale_y;
    } f{{0, 0, 0, 0}, (1u << 8) | 2u, 1, 512, 0, float(W), 1, 1, 1, 1000, 1000, 1, 1};
    // As for the blur, this pins the size of the hand-written record, sixteen four-byte values, to
    // the constant that the reflection test checks.
    static_assert(sizeof f == DISPLACEMENT_MAP_FILTER_SIZE);
    // The map is white on purpose: a pixel that did read it would get 255 - 128 = 127 instead of
    // -0.5 and land far from the wanted texel. The vertical scale of 0 keeps the shift horizontal.
    auto map = texture(1, 1, {255, 255, 255, 255});
    auto px = run(d->shaders().displacement_map_shader,
                  {.entries = {{0, F, BindingType::FloatTexture},
                               {1, F, BindingType::FloatTexture},
                               {2, F, BindingType::FilteringSampler},
                               {3, F, BindingType::FilteringSampler},
                               {4, F, BindingType::UniformBuffer}}},
                  {{.binding = 0, .view = texture(W, 1, src).create_view()},
                   {.binding = 1, .view = map.create_view()},
                   {.binding = 2, .sampler = sampler(false)},
                   {.binding = 3, .sampler = sampler(false)},
                   {.binding = 4, .buffer = uniform(&f, sizeof f)}},
                  W, 1);
    ASSERT_EQ(px.size(), W * 4);
    // Shifted by one pixel to the left's source (clamped at the edge).
    const uint8_t want[W] = {50, 50, 100, 150};
    // The source is read with the nearest sampler, so the bytes come through unmixed and can be
    // compared without a tolerance.
    for (uint32_t x = 0; x < W; ++x) EXPECT_EQ(px[x * 4], want[x]) << x;
}

}  // namespace
}  // namespace vindle::render::gpu
