// Viewports and scissor rectangles of render passes, and surfaces without a
// window, on lavapipe under the validation layer.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "gpu/gpu.hpp"
#include "gpu/tests/testing.hpp"

namespace vindle::gpu {
namespace {

// SPIR-V is a stream of 32-bit words, so the bytes are regrouped by four and one to three
// left-over bytes are dropped. A path that cannot be opened gives an empty vector, with no error
// raised here.
std::vector<uint32_t> spirv(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

class GpuPassAreaTest : public ::testing::Test {
protected:
    void SetUp() override {
        instance = testing::validated_instance(messages);
        auto o = testing::open_device(instance);
        // A skip in SetUp keeps the test body from running, but TearDown still runs, with the
        // device left default-constructed.
        if (!o) GTEST_SKIP() << "no Vulkan here: " << instance.failure();
        adapter = o->adapter;
        device = o->device;
        queue = o->queue;
        auto vs_words = spirv(VINDLE_FILL_VERT_SPV), fs_words = spirv(VINDLE_FILL_FRAG_SPV);
        auto vs = device.create_shader_module({.spirv = vs_words});
        auto fs = device.create_shader_module({.spirv = fs_words});
        RenderPipelineDescriptor pd;
        pd.layout = device.create_pipeline_layout({});
        pd.vertex = {.module = vs};
        pd.fragment = ProgrammableStage{.module = fs};
        pd.targets = {{.format = TextureFormat::Rgba8Unorm}};
        pipeline = device.create_render_pipeline(pd);
        // COPY_SRC is needed besides the attachment usage because draw() copies the texture out to
        // a buffer.
        target = device.create_texture({.size = {8, 8, 1},
                                        .format = TextureFormat::Rgba8Unorm,
                                        .usage = TEXTURE_RENDER_ATTACHMENT | TEXTURE_COPY_SRC});
    }
    void TearDown() override {
        // The device is unset after a skip, hence the check. Waiting comes before the messages are
        // taken, so that errors reported while the work finishes also fail the test.
        if (device.impl) device.poll(true);
        for (auto& e : messages.take()) ADD_FAILURE() << "validation: " << e;
    }

    // Red where the triangle was drawn, as 8 rows of '#' and '.'.
    std::vector<std::string> draw(const std::function<void(RenderPass&)>& area) {
        // The pass lives in an inner block, so it is gone before the copy is recorded on the same
        // encoder. The area callback runs ahead of the draw, since viewport and scissor only
        // affect draws recorded after them.
        auto encoder = device.create_command_encoder("area");
        {
            auto pass = encoder.begin_render_pass(
                {.color_attachments = {
                     {.view = target.create_view(), .load = LoadOp::Clear, .clear_value = {0, 0, 0, 1}}}});
            area(pass);
            pass.set_pipeline(pipeline);
            pass.draw(3);
        }
        auto buffer = device.create_buffer({.size = 256 * 8, .usage = BUFFER_COPY_DST | BUFFER_MAP_READ});
        // Rows lie 256 bytes apart in the buffer although 8 pixels of 4 bytes fill just 32 of
        // them.
        encoder.copy_texture_to_buffer({.texture = target}, {.buffer = buffer, .layout = {0, 256, 8}},
                                       {8, 8, 1});
        queue.submit(encoder.finish());
        auto bytes = testing::read_back(device, buffer);
        std::vector<std::string> rows;
        // A failed read-back gives no bytes and therefore no rows, which shows up as a mismatch in
        // the caller instead of a read out of range.
        for (int y = 0; y < 8 && !bytes.empty(); ++y) {
            std::string row;
            // Tests the red byte: pixel (6, 1) is at 1 * 256 + 6 * 4 = 280. The clear colour has
            // red 0, so untouched pixels become '.'.
            for (int x = 0; x < 8; ++x) row += bytes[y * 256 + x * 4] == 255 ? '#' : '.';
            rows.push_back(row);
        }
        return rows;
    }

    // Declared before the instance, so destroyed after it: the instance's message callback holds a
    // reference to this object.
    testing::Messages messages;
    Instance instance;
    Adapter adapter;
    Device device;
    Queue queue;
    RenderPipeline pipeline;
    Texture target;
};

// x 4 with width 4 covers columns 4 to 7, and y 2 with height 3 covers rows 2 to 4.
TEST_F(GpuPassAreaTest, TheViewportPlacesTheDrawFromTheTopLeft) {
    auto rows = draw([](RenderPass& p) { p.set_viewport(4, 2, 4, 3); });
    std::vector<std::string> want{"........", "........", "....####", "....####",
                                  "....####", "........", "........", "........"};
    EXPECT_EQ(rows, want);
}

// The rectangle would end at column 106 and is cut to 8, leaving columns 6 and 7 of rows 1 and 2.
TEST_F(GpuPassAreaTest, TheScissorClipsAndIsClampedToTheTarget) {
    auto rows = draw([](RenderPass& p) { p.set_scissor_rect(6, 1, 100, 2); });
    std::vector<std::string> want{"........", "......##", "......##", "........",
                                  "........", "........", "........", "........"};
    EXPECT_EQ(rows, want);
    // Without either the whole target is drawn.
    rows = draw([](RenderPass&) {});
    EXPECT_EQ(rows, std::vector<std::string>(8, "########"));
}

TEST_F(GpuPassAreaTest, ANegativeViewportSpoilsThePass) {
    device.push_error_scope(ErrorFilter::Validation);
    auto encoder = device.create_command_encoder("bad viewport");
    {
        auto pass = encoder.begin_render_pass({.color_attachments = {{.view = target.create_view()}}});
        pass.set_viewport(-1, 0, 4, 4);
    }
    // The bad call throws nothing while recording; it shows as an invalid command buffer from
    // finish(), which therefore has to come before the scope is popped.
    EXPECT_FALSE(encoder.finish().valid());
    auto err = device.pop_error_scope();
    ASSERT_TRUE(err);
    EXPECT_NE(err->message.find("set_viewport"), std::string::npos);
}

TEST_F(GpuPassAreaTest, AnInvalidSurfaceIsNotConfigured) {
    Surface none;
    EXPECT_FALSE(none.valid());
    EXPECT_TRUE(none.get_capabilities(adapter).formats.empty());
    device.push_error_scope(ErrorFilter::Validation);
    // Configuring reports through the device's error scope, while the surface's own queries answer
    // with an empty list or a status.
    none.configure(device, {.width = 8, .height = 8});
    auto err = device.pop_error_scope();
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "In Surface::configure: the surface is invalid");
    EXPECT_EQ(none.get_current_texture().status, SurfaceStatus::Validation);
    EXPECT_FALSE(adapter.is_surface_supported(none));
    EXPECT_EQ(debug_name(PresentMode::Mailbox), "Mailbox");
    EXPECT_EQ(debug_name(SurfaceStatus::Outdated), "Outdated");
}

}  // namespace
}  // namespace vindle::gpu
