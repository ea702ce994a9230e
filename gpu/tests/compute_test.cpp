// Compute pipelines and passes on lavapipe under the validation layer.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

#include "gpu/gpu.hpp"
#include "gpu/tests/testing.hpp"

namespace vindle::gpu {
namespace {

// Runs a compiled compute shader on a real device and checks both its results and the errors for
// misuse. The fixture opens a device under the validation layer and builds the module and layouts
// the tests share, and its teardown turns each validation message into a failure. One test reads
// back what two dispatches wrote; the other records faulty commands inside error scopes and never
// submits them.
std::vector<uint32_t> compute_spirv() {
    std::ifstream in(VINDLE_COMPUTE_SPV, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Bytes beyond the last whole word are dropped: 10 bytes give 2 words and 8 bytes copied, so
    // the copy stays inside both buffers.
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

// Tests get a module, one bind group layout with four bindings and a pipeline layout with that
// group at index 0. Bind groups made in the tests must fill the same binding numbers.
class GpuComputeTest : public ::testing::Test {
protected:
    void SetUp() override {
        instance = testing::validated_instance(messages);
        auto o = testing::open_device(instance);
        // The skip returns from SetUp at once and leaves device empty, which is why TearDown tests
        // device.impl before polling.
        if (!o) GTEST_SKIP() << "no Vulkan here: " << instance.failure();
        device = o->device;
        queue = o->queue;
        // Collects errors that no scope caught. It captures the fixture and takes mu, as
        // take_uncaptured does.
        device.on_uncaptured_error([this](const Error& e) {
            std::lock_guard lock(mu);
            uncaptured.push_back(e.message);
        });
        auto words = compute_spirv();
        module = device.create_shader_module({.spirv = words});
        layout = device.create_bind_group_layout(
            {.entries = {
                 {0, STAGE_COMPUTE, BindingType::StorageBuffer},
                 {1, STAGE_COMPUTE, BindingType::StorageTexture, false, false, TextureFormat::Rgba8Unorm},
                 {2, STAGE_COMPUTE, BindingType::UnfilterableFloatTexture},
                 {3, STAGE_COMPUTE, BindingType::NonFilteringSampler}}});
        pipeline_layout = device.create_pipeline_layout({.bind_group_layouts = {layout}});
    }
    void TearDown() override {
        // Polled before the messages are read, so that anything the validation layer says during
        // the poll still counts against this test.
        if (device.impl) device.poll(true);
        for (auto& e : messages.take()) ADD_FAILURE() << "validation: " << e;
    }
    // Empties the list as it returns it, so a second call sees only errors reported since the
    // first.
    std::vector<std::string> take_uncaptured() {
        std::lock_guard lock(mu);
        return std::exchange(uncaptured, {});
    }

    // Declared before instance and so destroyed after it, since the instance was set up to write
    // its messages here.
    testing::Messages messages;
    Instance instance;
    Device device;
    Queue queue;
    std::mutex mu;
    std::vector<std::string> uncaptured;
    ShaderModule module;
    BindGroupLayout layout;
    PipelineLayout pipeline_layout;
};

// Each dispatch doubles every number and adds the constant 3. The element at index 5 starts as 50,
// becomes 103 and then 209; stopping at 103 would mean the second dispatch missed the first one's
// writes.
TEST_F(GpuComputeTest, DispatchesWriteBuffersAndStorageTextures) {
    constexpr uint32_t N = 16;
    // The count is compared with its earlier value, so pipelines made before this point do not
    // matter.
    uint64_t made_before = device.pipeline_count();
    auto pipeline = device.create_compute_pipeline(
        {.label = "double", .layout = pipeline_layout, .compute = {.module = module, .constants = {{0, 3}}}});
    ASSERT_TRUE(pipeline.valid());
    EXPECT_EQ(device.pipeline_count(), made_before + 1) << "compute pipelines count with render ones";

    std::vector<uint32_t> numbers(N);
    for (uint32_t i = 0; i < N; ++i) numbers[i] = i * 10;
    auto buffer =
        device.create_buffer({.size = N * 4, .usage = BUFFER_STORAGE | BUFFER_COPY_DST | BUFFER_COPY_SRC});
    queue.write_buffer(buffer, 0, std::span(reinterpret_cast<const uint8_t*>(numbers.data()), N * 4));
    auto row = device.create_texture({.size = {N, 1},
                                      .format = TextureFormat::Rgba8Unorm,
                                      .usage = TEXTURE_STORAGE_BINDING | TEXTURE_COPY_SRC});
    auto source = device.create_texture(
        {.size = {N, 1}, .format = TextureFormat::Rgba8Unorm, .usage = TEXTURE_BINDING | TEXTURE_COPY_DST});
    std::vector<uint8_t> src(N * 4);
    // Only the green byte is set, from 200 down to 185. The shader's output can then be told apart
    // from its own red value, which is the index.
    for (uint32_t i = 0; i < N; ++i) src[i * 4 + 1] = uint8_t(200 - i);
    queue.write_texture({.texture = source}, src, {.bytes_per_row = N * 4}, {N, 1});
    auto group =
        device.create_bind_group({.layout = layout,
                                  .entries = {{.binding = 0, .buffer = buffer},
                                              {.binding = 1, .view = row.create_view()},
                                              {.binding = 2, .view = source.create_view()},
                                              {.binding = 3, .sampler = device.create_sampler({})}}});
    auto enc = device.create_command_encoder("compute");
    {
        auto pass = enc.begin_compute_pass("double twice");
        pass.set_pipeline(pipeline);
        pass.set_bind_group(0, group);
        // Two workgroups for 16 numbers, so the expected values below hold only if each group
        // covers 8 of them.
        pass.dispatch_workgroups(N / 8);
        pass.dispatch_workgroups(N / 8);  // sees the first dispatch's writes
    }
    auto out = device.create_buffer({.size = N * 4, .usage = BUFFER_MAP_READ | BUFFER_COPY_DST});
    enc.copy_buffer_to_buffer(buffer, 0, out, 0, N * 4);
    // Rows in a texture-to-buffer copy are spaced in steps of 256 bytes in WebGPU. The 16 texels
    // need only 64 bytes, so the rest of the buffer is padding and the size check below is a lower
    // bound.
    auto pixels = device.create_buffer({.size = 256, .usage = BUFFER_MAP_READ | BUFFER_COPY_DST});
    enc.copy_texture_to_buffer({.texture = row}, {.buffer = pixels, .layout = {.bytes_per_row = 256}},
                               {N, 1});
    queue.submit(enc.finish());
    auto got = testing::read_back(device, out);
    ASSERT_EQ(got.size(), N * 4);
    for (uint32_t i = 0; i < N; ++i) {
        uint32_t v;
        std::memcpy(&v, &got[i * 4], 4);
        EXPECT_EQ(v, (i * 10 * 2 + 3) * 2 + 3) << i;
    }
    auto px = testing::read_back(device, pixels);
    ASSERT_GE(px.size(), N * 4);
    for (uint32_t i = 0; i < N; ++i) {
        // Texel 5 should read red 5, green 195 and alpha 255. Green is carried over from the
        // sampled texture, so it also shows that the upload came before the dispatch.
        EXPECT_EQ(px[i * 4], i) << i;
        EXPECT_EQ(px[i * 4 + 1], 200 - i) << "the sampled texture was ready: " << i;
        EXPECT_EQ(px[i * 4 + 3], 255);
    }
    EXPECT_TRUE(take_uncaptured().empty());
}

// Each row makes one mistake on an encoder and names a piece of the expected message. The error
// must arrive in the scope around the call, and the encoder must then finish as an invalid command
// buffer.
TEST_F(GpuComputeTest, ChecksSpoilTheEncoder) {
    struct Row {
        const char* name;
        std::function<void(CommandEncoder&, ComputePipeline&)> use;
        const char* error;
    };
    auto pipeline =
        device.create_compute_pipeline({.layout = pipeline_layout, .compute = {.module = module}});
    const Row rows[] = {
        {"dispatch without a pipeline",
         [](CommandEncoder& e, ComputePipeline&) { e.begin_compute_pass().dispatch_workgroups(1); },
         "no pipeline is set"},
        {"dispatch without its group",
         [](CommandEncoder& e, ComputePipeline& p) {
             auto pass = e.begin_compute_pass();
             pass.set_pipeline(p);
             pass.dispatch_workgroups(1);
         },
         "bind group 0 is not set"},
        {"copy inside a pass",
         [this](CommandEncoder& e, ComputePipeline&) {
             // The pass has to stay alive in a variable here. As a temporary it would end with its
             // statement, and the clear would no longer be inside a pass.
             auto pass = e.begin_compute_pass();
             auto b = device.create_buffer({.size = 4, .usage = BUFFER_COPY_DST});
             e.clear_buffer(b, 0, std::nullopt);
         },
         "a pass is open"},
        {"too many workgroups",
         [this](CommandEncoder& e, ComputePipeline& p) {
             // Pipeline and bind group are both set properly, so the count is the only thing left
             // to refuse: 1 << 20 is 1048576 workgroups in one dimension.
             auto pass = e.begin_compute_pass();
             pass.set_pipeline(p);
             auto b = device.create_buffer({.size = 64, .usage = BUFFER_STORAGE});
             auto row = device.create_texture(
                 {.size = {8, 1}, .format = TextureFormat::Rgba8Unorm, .usage = TEXTURE_STORAGE_BINDING});
             auto src = device.create_texture(
                 {.size = {8, 1}, .format = TextureFormat::Rgba8Unorm, .usage = TEXTURE_BINDING});
             pass.set_bind_group(0, device.create_bind_group(
                                        {.layout = layout,
                                         .entries = {{.binding = 0, .buffer = b},
                                                     {.binding = 1, .view = row.create_view()},
                                                     {.binding = 2, .view = src.create_view()},
                                                     {.binding = 3, .sampler = device.create_sampler({})}}}));
             pass.dispatch_workgroups(1u << 20);
         },
         "max_compute_workgroups_per_dimension"},
    };
    for (const auto& r : rows) {
        // A fresh encoder for each row, because one error spoils an encoder for good and would
        // hide what the next row does.
        auto e = device.create_command_encoder();
        device.push_error_scope(ErrorFilter::Validation);
        r.use(e, pipeline);
        auto err = device.pop_error_scope();
        // Stops the test when no error came, since the next line reads through err.
        ASSERT_TRUE(err) << r.name;
        EXPECT_NE(err->message.find(r.error), std::string::npos) << r.name << ": " << err->message;
        EXPECT_FALSE(e.finish().valid()) << r.name;
    }
    device.push_error_scope(ErrorFilter::Validation);
    // No module is given, so the fault is found when the pipeline is made, before any encoder is
    // involved.
    auto bad = device.create_compute_pipeline({.layout = pipeline_layout});
    auto err = device.pop_error_scope();
    EXPECT_FALSE(bad.valid());
    ASSERT_TRUE(err);
    EXPECT_NE(err->message.find("the compute module is invalid"), std::string::npos);
}

}  // namespace
}  // namespace vindle::gpu
