// The adapter facts and limits the layer reports, against `vulkaninfo --json`
// (vulkan-tools) run on the same lavapipe.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "gpu/tests/testing.hpp"

namespace vindle::gpu {
namespace {

// A non-zero exit code, a missing output file and malformed JSON all end as an empty optional,
// which the test turns into a skip. The process id in the directory name keeps test processes
// running at the same time apart.
std::optional<nlohmann::json> vulkaninfo() {
    auto dir = std::filesystem::temp_directory_path() / ("vindle-vkinfo-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto file = dir / "info.json";
    // The output name is relative, so the command first changes into the temporary directory. The
    // variable set in front of the tool makes it report on lavapipe and not on another installed
    // driver.
    std::string cmd = "cd '" + dir.string() + "' && VK_ICD_FILENAMES=" + testing::LAVAPIPE_ICD +
                      " vulkaninfo --json=0 -o info.json >/dev/null 2>&1";
    int rc = std::system(cmd.c_str());
    std::optional<nlohmann::json> out;
    std::ifstream in(file);
    // With exceptions turned off, a parse error yields a discarded value, which is checked for
    // after the directory has been removed.
    if (rc == 0 && in) out = nlohmann::json::parse(in, nullptr, false);
    std::filesystem::remove_all(dir);
    if (out && out->is_discarded()) return std::nullopt;
    return out;
}

TEST(GpuVulkaninfo, AdapterFactsAndLimitsMatch) {
    auto j = vulkaninfo();
    if (!j) GTEST_SKIP() << "vulkaninfo is not installed or failed";
    testing::Messages messages;
    // Validation is off here, but the callback still records error messages, and the last check
    // expects none.
    auto instance = testing::validated_instance(messages, false);
    auto adapter = instance.request_adapter(PowerPreference::None);
    ASSERT_TRUE(adapter);
    const auto& dev = (*j)["capabilities"]["device"];
    const auto& props = dev["properties"]["VkPhysicalDeviceProperties"];
    const auto& lim = props["limits"];
    const auto& drv = dev["properties"]["VkPhysicalDeviceDriverProperties"];
    AdapterInfo info = adapter->info();
    EXPECT_EQ(info.name, props["deviceName"].get<std::string>());
    EXPECT_EQ(info.vendor, props["vendorID"].get<uint32_t>());
    EXPECT_EQ(info.device, props["deviceID"].get<uint32_t>());
    // Checks the tool's answer on its own first, so that the next line compares the layer with a
    // known CPU device.
    EXPECT_EQ(props["deviceType"].get<std::string>(), "VK_PHYSICAL_DEVICE_TYPE_CPU");
    EXPECT_EQ(info.device_type, DeviceType::Cpu);
    EXPECT_EQ(info.driver, drv["driverName"].get<std::string>());
    EXPECT_EQ(info.driver_info, drv["driverInfo"].get<std::string>());

    Limits l = adapter->limits();
    // Reads at 64 bits, so that neither 32-bit limits nor larger sizes are cut before the
    // comparison.
    auto u = [&](const char* name) { return lim[name].get<uint64_t>(); };
    EXPECT_EQ(l.max_texture_dimension_1d, u("maxImageDimension1D"));
    // A 2D texture can also be a render target, so the reported limit is the smallest of the image
    // and the two framebuffer limits.
    EXPECT_EQ(l.max_texture_dimension_2d,
              std::min({u("maxImageDimension2D"), u("maxFramebufferWidth"), u("maxFramebufferHeight")}));
    EXPECT_EQ(l.max_texture_dimension_3d, u("maxImageDimension3D"));
    EXPECT_EQ(l.max_texture_array_layers, u("maxImageArrayLayers"));
    EXPECT_EQ(l.max_uniform_buffer_binding_size, u("maxUniformBufferRange"));
    EXPECT_EQ(l.max_storage_buffer_binding_size, u("maxStorageBufferRange"));
    EXPECT_EQ(l.min_uniform_buffer_offset_alignment, u("minUniformBufferOffsetAlignment"));
    EXPECT_EQ(l.min_storage_buffer_offset_alignment, u("minStorageBufferOffsetAlignment"));
    EXPECT_EQ(l.max_storage_buffers_per_shader_stage, u("maxPerStageDescriptorStorageBuffers"));
    EXPECT_EQ(l.max_storage_textures_per_shader_stage, u("maxPerStageDescriptorStorageImages"));
    EXPECT_EQ(l.max_compute_invocations_per_workgroup, u("maxComputeWorkGroupInvocations"));
    // Vulkan gives this limit as an array of x, y and z; element 0 is x.
    EXPECT_EQ(l.max_compute_workgroup_size_x, lim["maxComputeWorkGroupSize"][0].get<uint64_t>());
    EXPECT_EQ(l.max_immediate_size, u("maxPushConstantsSize"));
    EXPECT_EQ(l.max_compute_workgroup_storage_size, u("maxComputeSharedMemorySize"));
    // A buffer has to fit into a single memory allocation, so the smaller of the two sizes counts.
    uint64_t max_buffer =
        std::min(dev["properties"]["VkPhysicalDeviceMaintenance4Properties"]["maxBufferSize"].get<uint64_t>(),
                 dev["properties"]["VkPhysicalDeviceMaintenance3Properties"]["maxMemoryAllocationSize"]
                     .get<uint64_t>());
    EXPECT_EQ(l.max_buffer_size, max_buffer);

    // Timestamps: the queue family has valid bits and the device times graphics and compute.
    bool ts =
        lim["timestampComputeAndGraphics"].get<bool>() &&
        dev["queueFamiliesProperties"][0]["VkQueueFamilyProperties"]["timestampValidBits"].get<int>() > 0;
    // The mask result is turned into a bool, since the feature's bit need not have the value 1.
    EXPECT_EQ(bool(adapter->features() & FEATURE_TIMESTAMP_QUERY), ts);
    EXPECT_EQ(bool(adapter->features() & FEATURE_TEXTURE_COMPRESSION_BC),
              dev["features"]["VkPhysicalDeviceFeatures"]["textureCompressionBC"].get<bool>());

    // What the device request asks must be within these limits (the compute values
    // included: lavapipe passes the compute test).
    EXPECT_GE(l.max_storage_buffer_binding_size, 16u << 20);
    EXPECT_GE(l.max_compute_invocations_per_workgroup, 64u);
    EXPECT_GE(l.max_compute_workgroup_size_x, 64u);
    EXPECT_GE(l.max_color_attachments, 4u);
    EXPECT_GE(l.max_buffer_size, 256u << 20);
    EXPECT_TRUE(messages.take().empty());
}

}  // namespace
}  // namespace vindle::gpu
