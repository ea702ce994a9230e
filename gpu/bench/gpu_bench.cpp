// Making, writing and dropping a buffer and a texture, then a submit-and-wait:
// through the GPU layer (`_ours`) and through the same raw Vulkan calls (`_anchor`),
// on the same lavapipe device kind in the same run.

#include <benchmark/benchmark.h>
#include <vulkan/vulkan.h>

#include <cstring>
#include <vector>

#include "gpu/tests/testing.hpp"

namespace {

using namespace vindle::gpu;

// 64 << 10 is 65536 bytes. The anchor also uses this as the offset of the pixels in its staging
// buffer, so the two payloads lie back to back: 65536 for the buffer plus 128 * 128 * 4 = 65536
// for the texture, 131072 in all. That sum must stay within the 1 MiB that Raw::open allocates.
constexpr uint64_t BUFFER_BYTES = 64 << 10;
constexpr uint32_t SIDE = 128;  // texture side in texels (RGBA8)

// The device and the source data are made before the loop, so only creating, writing, dropping,
// submitting and waiting are timed. Each iteration mirrors one of the anchor's, and a change to
// the work in one needs the same change in the other for the numbers to stay comparable.
void BM_make_write_drop_submit_ours(benchmark::State& state) {
    testing::Messages messages;
    auto instance = testing::validated_instance(messages, false);
    auto o = testing::open_device(instance);
    if (!o) {
        state.SkipWithError("no Vulkan");
        return;
    }
    std::vector<uint8_t> bytes(BUFFER_BYTES, 7), pixels(size_t(SIDE) * SIDE * 4, 9);
    for (auto _ : state) {
        auto buffer =
            o->device.create_buffer({.size = BUFFER_BYTES, .usage = BUFFER_COPY_DST | BUFFER_VERTEX});
        o->queue.write_buffer(buffer, 0, bytes);
        auto texture = o->device.create_texture({.size = {SIDE, SIDE, 1},
                                                 .format = TextureFormat::Rgba8Unorm,
                                                 .usage = TEXTURE_COPY_DST | TEXTURE_BINDING});
        // Rows are tightly packed: SIDE * 4 = 512 bytes each, which times 128 rows gives exactly
        // the 65536 bytes in pixels.
        o->queue.write_texture({texture, {}}, pixels, {0, SIDE * 4, 0}, {SIDE, SIDE, 1});
        // Both handles are dropped before the submit, while the anchor destroys its objects only
        // after its wait.
        buffer = {};
        texture = {};
        // The result of submit is what poll waits on, so the iteration ends with the queued writes
        // submitted and waited for even though no command buffer is passed.
        o->device.poll(true, o->queue.submit(std::span<const CommandBuffer>{}));
    }
}

// Owns the Vulkan objects the anchor reuses across iterations. Every handle starts null so that
// the destructor can run after open() has stopped at any of its early returns.
struct Raw {
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice pd = VK_NULL_HANDLE;
    VkDevice dev = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    VkPhysicalDeviceMemoryProperties mem{};
    VkCommandPool pool = VK_NULL_HANDLE;
    VkCommandBuffer cb = VK_NULL_HANDLE;
    VkSemaphore timeline = VK_NULL_HANDLE;
    // The last value signalled on the timeline. It starts at 0 like the semaphore itself, and each
    // submit must signal a larger value than the one before.
    uint64_t value = 0;
    VkBuffer staging = VK_NULL_HANDLE;
    VkDeviceMemory staging_mem = VK_NULL_HANDLE;
    uint8_t* mapped = nullptr;

    // Picks the first memory type that is both allowed by bits and has all the flags in want. With
    // bits 0b110, type 0 is skipped; if type 1 lacks a wanted flag and type 2 has them all, the
    // result is 2. The result is also 0 when nothing matches.
    uint32_t type(uint32_t bits, VkMemoryPropertyFlags want) const {
        for (uint32_t i = 0; i < mem.memoryTypeCount; ++i)
            if ((bits & (1u << i)) && (mem.memoryTypes[i].propertyFlags & want) == want) return i;
        return 0;
    }
    bool open() {
        // This comes before vkCreateInstance because the loader picks its drivers when the
        // instance is created.
        testing::pin_lavapipe();
        VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
        app.apiVersion = VK_API_VERSION_1_3;
        VkInstanceCreateInfo ici{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
        ici.pApplicationInfo = &app;
        if (vkCreateInstance(&ici, nullptr, &instance) != VK_SUCCESS) return false;
        // Asking for one device takes the first that is listed. If there are more, the call
        // returns VK_INCOMPLETE, which is positive, so the test below treats only negative codes
        // as errors.
        uint32_t n = 1;
        if (vkEnumeratePhysicalDevices(instance, &n, &pd) < 0 || n == 0) return false;
        vkGetPhysicalDeviceMemoryProperties(pd, &mem);
        float prio = 1;
        VkDeviceQueueCreateInfo q{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
        // The family index stays 0 from the initializer, and vkGetDeviceQueue below has to ask for
        // that same family and index.
        q.queueCount = 1;
        q.pQueuePriorities = &prio;
        VkPhysicalDeviceVulkan13Features f13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
        // Needed for vkCmdPipelineBarrier2 and vkQueueSubmit2, as timelineSemaphore below is for
        // the semaphore wait. Both structs hang off dci.pNext and must live until vkCreateDevice
        // returns.
        f13.synchronization2 = VK_TRUE;
        VkPhysicalDeviceVulkan12Features f12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
        f12.timelineSemaphore = VK_TRUE;
        f12.pNext = &f13;
        VkDeviceCreateInfo dci{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
        dci.pNext = &f12;
        dci.queueCreateInfoCount = 1;
        dci.pQueueCreateInfos = &q;
        if (vkCreateDevice(pd, &dci, nullptr, &dev) != VK_SUCCESS) return false;
        vkGetDeviceQueue(dev, 0, 0, &queue);
        VkCommandPoolCreateInfo pci{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
        // There is no per-buffer reset flag, so the command buffer is recycled by resetting the
        // whole pool in each iteration.
        pci.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
        vkCreateCommandPool(dev, &pci, nullptr, &pool);
        VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
        ai.commandPool = pool;
        ai.commandBufferCount = 1;
        vkAllocateCommandBuffers(dev, &ai, &cb);
        VkSemaphoreTypeCreateInfo st{VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO};
        // Without this chained struct the semaphore would be binary, and vkWaitSemaphores accepts
        // only timeline semaphores.
        st.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
        VkSemaphoreCreateInfo sci{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
        sci.pNext = &st;
        vkCreateSemaphore(dev, &sci, nullptr, &timeline);
        // A persistently mapped staging buffer, as a staging belt would keep.
        VkBufferCreateInfo bci{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
        bci.size = 1 << 20;
        bci.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
        vkCreateBuffer(dev, &bci, nullptr, &staging);
        VkMemoryRequirements req;
        vkGetBufferMemoryRequirements(dev, staging, &req);
        VkMemoryAllocateInfo mai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
        mai.allocationSize = req.size;
        // Host-coherent memory makes the memcpy writes visible to the device at submit without an
        // explicit flush.
        mai.memoryTypeIndex = type(
            req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
        vkAllocateMemory(dev, &mai, nullptr, &staging_mem);
        vkBindBufferMemory(dev, staging, staging_mem, 0);
        void* p = nullptr;
        vkMapMemory(dev, staging_mem, 0, VK_WHOLE_SIZE, 0, &p);
        mapped = static_cast<uint8_t*>(p);
        return true;
    }
    // Waits for the device to go idle before destroying anything it might still use. Destroying
    // the pool frees cb, and freeing the memory also unmaps it, so neither needs its own call. The
    // instance goes last and has its own test, since it can exist when device creation failed.
    ~Raw() {
        if (dev) {
            vkDeviceWaitIdle(dev);
            vkDestroyBuffer(dev, staging, nullptr);
            vkFreeMemory(dev, staging_mem, nullptr);
            vkDestroySemaphore(dev, timeline, nullptr);
            vkDestroyCommandPool(dev, pool, nullptr);
            vkDestroyDevice(dev, nullptr);
        }
        if (instance) vkDestroyInstance(instance, nullptr);
    }
};

void BM_make_write_drop_submit_anchor(benchmark::State& state) {
    Raw r;
    if (!r.open()) {
        state.SkipWithError("no Vulkan");
        return;
    }
    std::vector<uint8_t> bytes(BUFFER_BYTES, 7), pixels(size_t(SIDE) * SIDE * 4, 9);
    for (auto _ : state) {
        VkBufferCreateInfo bci{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
        bci.size = BUFFER_BYTES;
        bci.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
        VkBuffer buffer;
        vkCreateBuffer(r.dev, &bci, nullptr, &buffer);
        VkMemoryRequirements req;
        vkGetBufferMemoryRequirements(r.dev, buffer, &req);
        VkMemoryAllocateInfo mai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
        mai.allocationSize = req.size;
        mai.memoryTypeIndex = r.type(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
        VkDeviceMemory bmem;
        // Each resource gets its own allocation, so the driver's allocate and free calls are part
        // of the measured time.
        vkAllocateMemory(r.dev, &mai, nullptr, &bmem);
        vkBindBufferMemory(r.dev, buffer, bmem, 0);

        VkImageCreateInfo ici{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
        ici.imageType = VK_IMAGE_TYPE_2D;
        ici.format = VK_FORMAT_R8G8B8A8_UNORM;
        ici.extent = {SIDE, SIDE, 1};
        ici.mipLevels = 1;
        ici.arrayLayers = 1;
        ici.samples = VK_SAMPLE_COUNT_1_BIT;
        // Optimal tiling has no layout the host can write directly, so the pixels have to go
        // through staging and a copy command.
        ici.tiling = VK_IMAGE_TILING_OPTIMAL;
        ici.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
        VkImage image;
        vkCreateImage(r.dev, &ici, nullptr, &image);
        // req and mai are reused from the buffer; only the size and the memory type change.
        vkGetImageMemoryRequirements(r.dev, image, &req);
        mai.allocationSize = req.size;
        mai.memoryTypeIndex = r.type(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
        VkDeviceMemory imem;
        vkAllocateMemory(r.dev, &mai, nullptr, &imem);
        vkBindImageMemory(r.dev, image, imem, 0);
        // No command uses the view. Making and destroying it is simply part of the timed work.
        VkImageViewCreateInfo vci{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
        vci.image = image;
        vci.viewType = VK_IMAGE_VIEW_TYPE_2D;
        vci.format = VK_FORMAT_R8G8B8A8_UNORM;
        vci.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        VkImageView view;
        vkCreateImageView(r.dev, &vci, nullptr, &view);

        // Overwriting staging is allowed here because the previous iteration waited until the GPU
        // had finished reading it. The pool reset below relies on the same wait, as a pending
        // command buffer must not be reset.
        std::memcpy(r.mapped, bytes.data(), bytes.size());
        std::memcpy(r.mapped + BUFFER_BYTES, pixels.data(), pixels.size());
        vkResetCommandPool(r.dev, r.pool, 0);
        VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
        bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkBeginCommandBuffer(r.cb, &bi);
        VkBufferCopy bc{0, 0, BUFFER_BYTES};
        vkCmdCopyBuffer(r.cb, r.staging, buffer, 1, &bc);
        VkImageMemoryBarrier2 ib{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
        // Nothing earlier touches this new image, so there is no stage to wait for. UNDEFINED as
        // the old layout discards the contents, which costs nothing because the copy fills the
        // whole image.
        ib.srcStageMask = VK_PIPELINE_STAGE_2_NONE;
        ib.dstStageMask = VK_PIPELINE_STAGE_2_COPY_BIT;
        ib.dstAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
        ib.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        ib.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        ib.srcQueueFamilyIndex = ib.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        ib.image = image;
        ib.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        VkDependencyInfo di{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
        di.imageMemoryBarrierCount = 1;
        di.pImageMemoryBarriers = &ib;
        vkCmdPipelineBarrier2(r.cb, &di);
        VkBufferImageCopy c{};
        // Row length and image height stay 0, which means tightly packed by imageExtent: 128
        // texels per row.
        c.bufferOffset = BUFFER_BYTES;
        c.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        c.imageExtent = {SIDE, SIDE, 1};
        vkCmdCopyBufferToImage(r.cb, r.staging, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &c);
        vkEndCommandBuffer(r.cb);
        VkCommandBufferSubmitInfo cbi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO};
        cbi.commandBuffer = r.cb;
        VkSemaphoreSubmitInfo sig{VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO};
        sig.semaphore = r.timeline;
        // Incremented before use, so the first iteration signals 1, the second 2. The wait below
        // reads the same r.value and therefore waits for exactly this submit.
        sig.value = ++r.value;
        sig.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
        VkSubmitInfo2 si{VK_STRUCTURE_TYPE_SUBMIT_INFO_2};
        si.commandBufferInfoCount = 1;
        si.pCommandBufferInfos = &cbi;
        si.signalSemaphoreInfoCount = 1;
        si.pSignalSemaphoreInfos = &sig;
        vkQueueSubmit2(r.queue, 1, &si, VK_NULL_HANDLE);
        VkSemaphoreWaitInfo wi{VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO};
        wi.semaphoreCount = 1;
        wi.pSemaphores = &r.timeline;
        wi.pValues = &r.value;
        vkWaitSemaphores(r.dev, &wi, UINT64_MAX);
        // Destruction is legal only now that the wait has returned. The view goes before its
        // image, and each resource before the memory bound to it.
        vkDestroyImageView(r.dev, view, nullptr);
        vkDestroyImage(r.dev, image, nullptr);
        vkFreeMemory(r.dev, imem, nullptr);
        vkDestroyBuffer(r.dev, buffer, nullptr);
        vkFreeMemory(r.dev, bmem, nullptr);
    }
}

BENCHMARK(BM_make_write_drop_submit_ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_make_write_drop_submit_anchor)->Unit(benchmark::kMicrosecond);

}  // namespace
