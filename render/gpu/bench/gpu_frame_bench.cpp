// Frames of synthetic command lists drawn and read back, against a minimal
// direct Vulkan loop drawing the same meshes in the same run:
// - frame_draw_ours: GpuRenderBackend<PictureTarget>::submit_frame of 2,000
//   colour shapes (each its own mesh and transform), read back;
// - frame_draw_anchor: the same vertex, index and transform bytes drawn with
//   the colour shader straight through Vulkan (one pipeline, dynamic rendering,
//   one draw per shape, copy to a buffer, fence, map);
// - frame_mixed_ours: the renderer on the shapes with 200 bitmaps and every
//   tenth shape under a mask (the loop above draws neither);
// - frame_mixed_anchor: the software renderer on the same list (lavapipe runs
//   on the CPU, so this ratio says only how the two renderers compare here).
// The goal is ours / anchor at most 1.5.

#include <benchmark/benchmark.h>
#include <vulkan/vulkan.h>

#include <cstring>
#include <vector>

#include "gpu/tests/testing.hpp"
#include "render/gpu/backend/mesh.hpp"
#include "render/gpu/backend/render_backend.hpp"
#include "render/gpu/device/descriptors.hpp"
#include "render/gpu/pipelines/shader_code.hpp"
#include "render/software/backend.hpp"

namespace {

using namespace vindle;
using namespace vindle::render;
using namespace vindle::render::gpu;
namespace vg = vindle::gpu;

// Measures whole frames of many small shapes, drawn by the GPU renderer, by a hand-written Vulkan
// loop and by the software renderer. `fan` and `place` give the GPU renderer and the Vulkan loop
// the same geometry and positions, and the software list repeats those positions with plain
// squares. Scenes, buffers and pipelines are made before the timed loops, which then submit the
// same content again and again. `RawFrame` owns the Vulkan objects of the direct loop, including
// some that the benchmark function creates and stores in it. A change to one scene has to be made
// in its partner too, or the ratio loses its meaning.
constexpr uint32_t W = 640, H = 480;
constexpr int GPU_FRAME_BENCH_SHAPES = 2000, BITMAPS = 200;

// A 16-vertex fan of 14 triangles, 12 pixels across.
render::Mesh fan(int n) {
    render::Draw d;
    d.draw_type = {render::DrawType::Color{}};
    // The vertices form a 4 x 4 grid with steps of 4 pixels: vertex 6 lies at (8, 4) with red 96.
    // The shape number is cut to 8 bits for green, so shape 300 gets 44.
    for (int i = 0; i < 16; ++i)
        d.vertices.push_back(
            {{float(i % 4) * 4.0f, float(i / 4) * 4.0f}, {uint8_t(i * 16), uint8_t(n), 90, 255}});
    // `i` runs from 1 to 14, giving triangles (0, 1, 2) to (0, 14, 15) and 42 indices in all.
    for (uint32_t i = 1; i + 1 < 16; ++i) d.indices.insert(d.indices.end(), {0, i, i + 1});
    // All of the indices count for masks too.
    d.mask_index_count = uint32_t(d.indices.size());
    render::Mesh m;
    m.draws.push_back(std::move(d));
    return m;
}
// Spreads the shapes over the target without random numbers, so every renderer gets the same
// places. Shape 20 lands at 740 % 624 = 116 and 1060 % 464 = 132 pixels, or 2320 and 2640 twips.
// The remainders keep anything up to 16 pixels wide and high inside the target.
Matrix place(int n) {
    return Matrix{1.0f, 0.0f, 0.0f, 1.0f, Twips((n * 37 % (W - 16)) * 20), Twips((n * 53 % (H - 16)) * 20)};
}

// Builds the list once and submits it in each iteration. With `mixed` set it adds a mask around
// every tenth shape and a bitmap after each of the first 200.
void frame_gpu(benchmark::State& state, bool mixed) {
    vg::testing::Messages messages;
    auto instance = vg::testing::validated_instance(messages, false);
    auto o = vg::testing::open_device(instance);
    if (!o) return state.SkipWithError("no Vulkan");
    auto d = Descriptors::create(instance, o->adapter, o->device, o->queue);
    GpuRenderBackend<PictureTarget> gpu(d, PictureTarget(d->device, W, H), ViewportDimensions{W, H, 1.0});
    gpu.set_quality(StageQuality::Low);  // one sample, as the anchor draws
    // Every frame drawn whole, as the anchor does (the list never changes, so
    // partial redraws would find nothing to draw).
    gpu.set_partial_redraw(false);
    std::vector<ShapeHandle> shapes;
    for (int i = 0; i < GPU_FRAME_BENCH_SHAPES; ++i) {
        // The mesh is made and uploaded directly from the triangles of `fan`, without
        // `register_shape`, so no tessellation is involved and the triangles are those of the
        // Vulkan loop.
        auto mesh = std::make_shared<vindle::render::gpu::Mesh>(TwipsRect{}, d->shared->lost);
        mesh->buffers = upload_mesh(*d, gpu.core().frame->geometry_pool, gpu.core().frame->uniform_pool,
                                    fan(i), {}, uint16_t(i));
        shapes.emplace_back(std::move(mesh));
    }
    // One 16 x 16 bitmap with every byte 200 is shared by all bitmap draws.
    std::vector<uint8_t> px(16 * 16 * 4, 200);
    auto bitmap = *gpu.register_bitmap(Bitmap(16, 16, BitmapFormat::Rgba, px));
    CommandList list;
    for (int i = 0; i < GPU_FRAME_BENCH_SHAPES; ++i) {
        // Shapes 0, 10, 20 and so on are masked, 200 of the 2000.
        const bool masked = mixed && i % 10 == 0;
        if (masked) {
            // The order matters: the mask's rectangle is drawn between push and activate, then the
            // shape, then the same rectangle again between deactivate and pop. Both rectangles
            // must have the same matrix. At 8 pixels wide the mask covers only part of the
            // 12-pixel fan.
            list.push_mask();
            list.draw_rect(Color{0, 0, 0, 255}, Matrix{8.0f, 0.0f, 0.0f, 8.0f, place(i).tx, place(i).ty});
            list.activate_mask();
        }
        list.render_shape(shapes[size_t(i)], Transform{place(i)});
        if (masked) {
            list.deactivate_mask();
            list.draw_rect(Color{0, 0, 0, 255}, Matrix{8.0f, 0.0f, 0.0f, 8.0f, place(i).tx, place(i).ty});
            list.pop_mask();
        }
        // Bitmaps come between the shapes, not after them, so the renderer has to switch between
        // kinds of draw. Number 3 goes to `place(21)`, away from shape 3.
        if (mixed && i < BITMAPS)
            list.render_bitmap(bitmap, Transform{place(i * 7)}, false, PixelSnapping::Never,
                               PixelRegion{0, 0, 16, 16});
    }
    for (auto _ : state) {
        // The list is passed without a move, as it is needed again in the next iteration.
        gpu.submit_frame(Color{255, 255, 255, 255}, list, {});
        // Asking for the frame makes the read-back part of the measured time, as in the Vulkan
        // loop.
        benchmark::DoNotOptimize(gpu.last_frame());
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_frame_draw_ours(benchmark::State& state) { frame_gpu(state, false); }
void BM_frame_mixed_ours(benchmark::State& state) { frame_gpu(state, true); }

// ---- the direct Vulkan loop

struct RawFrame {
    // Every handle starts null, so the destructor can run after a failed `open` or before all
    // objects are made: Vulkan's destroy calls ignore null handles.
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice pd = VK_NULL_HANDLE;
    VkDevice dev = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    // Each buffer with the memory bound to it, as added by `buffer` and freed by the destructor.
    std::vector<std::pair<VkBuffer, VkDeviceMemory>> buffers;
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory image_memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkShaderModule vert = VK_NULL_HANDLE, frag = VK_NULL_HANDLE;
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
    // The descriptor pool, the command pool and the fence are made by `BM_frame_draw_anchor` but
    // destroyed here.
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkCommandPool cmd_pool = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;

    // Takes the first memory type that the resource allows in `bits` and that has all the flags in
    // `want`. With bits 0b0110 and the wanted flags only on type 2, type 1 is passed over and 2 is
    // returned.
    uint32_t memory_type(uint32_t bits, VkMemoryPropertyFlags want) {
        VkPhysicalDeviceMemoryProperties p;
        vkGetPhysicalDeviceMemoryProperties(pd, &p);
        for (uint32_t i = 0; i < p.memoryTypeCount; ++i)
            if ((bits & (1u << i)) && (p.memoryTypes[i].propertyFlags & want) == want) return i;
        return 0;
    }
    // A host-visible buffer holding `bytes` (or `size` zero bytes).
    VkBuffer buffer(VkBufferUsageFlags usage, uint64_t size, const void* bytes = nullptr,
                    void** mapped = nullptr) {
        VkBufferCreateInfo ci{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
        ci.size = size;
        ci.usage = usage;
        VkBuffer b = VK_NULL_HANDLE;
        vkCreateBuffer(dev, &ci, nullptr, &b);
        // The driver may ask for more than `size`, so the allocation uses the reported
        // requirement.
        VkMemoryRequirements req;
        vkGetBufferMemoryRequirements(dev, b, &req);
        VkMemoryAllocateInfo ai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
        ai.allocationSize = req.size;
        // Coherent memory needs no flush after the copy below, nor an invalidate before the CPU
        // reads the read-back buffer.
        ai.memoryTypeIndex = memory_type(
            req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
        VkDeviceMemory m = VK_NULL_HANDLE;
        vkAllocateMemory(dev, &ai, nullptr, &m);
        vkBindBufferMemory(dev, b, m, 0);
        void* p = nullptr;
        vkMapMemory(dev, m, 0, size, 0, &p);
        if (bytes) std::memcpy(p, bytes, size);
        // A caller that passes `mapped` gets a pointer that stays valid as long as the memory
        // does; the read-back buffer uses this to avoid mapping in every frame. Otherwise the
        // mapping ends here, after the bytes are in.
        if (mapped) {
            *mapped = p;
        } else {
            vkUnmapMemory(dev, m);
        }
        // Recorded so that the destructor frees both; callers must not destroy the buffer
        // themselves.
        buffers.emplace_back(b, m);
        return b;
    }
    VkShaderModule module(std::string_view name) {
        auto code = shader_code(name);
        VkShaderModuleCreateInfo ci{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
        // `codeSize` counts bytes, while `pCode` points to 32-bit words.
        ci.codeSize = code->size_bytes();
        ci.pCode = code->data();
        VkShaderModule m = VK_NULL_HANDLE;
        vkCreateShaderModule(dev, &ci, nullptr, &m);
        return m;
    }
    // Makes the instance, device and queue. On false the object may be half made; the destructor
    // copes with that, so the caller can simply return.
    bool open() {
        // Comes before the instance is created, because that is when the Vulkan loader loads its
        // drivers.
        vg::testing::pin_lavapipe();
        VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
        // Dynamic rendering is part of the core from Vulkan 1.3, so no extension has to be named
        // for `vkCmdBeginRendering`.
        app.apiVersion = VK_API_VERSION_1_3;
        VkInstanceCreateInfo ici{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
        ici.pApplicationInfo = &app;
        if (vkCreateInstance(&ici, nullptr, &instance) != VK_SUCCESS) return false;
        uint32_t n = 1;
        // Room for one device is offered, so the first is taken. With more present the call
        // returns VK_INCOMPLETE, which is positive; only negative results are errors.
        if (vkEnumeratePhysicalDevices(instance, &n, &pd) < 0 || n == 0) return false;
        float prio = 1;
        // The family index stays 0 from the initialiser, matching `vkGetDeviceQueue` below and the
        // command pool made later.
        VkDeviceQueueCreateInfo q{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
        q.queueCount = 1;
        q.pQueuePriorities = &prio;
        VkPhysicalDeviceVulkan13Features f13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
        f13.dynamicRendering = VK_TRUE;
        f13.synchronization2 = VK_TRUE;
        VkDeviceCreateInfo dci{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
        // Features of 1.3 are switched on through the `pNext` chain; without this, dynamic
        // rendering could not be used on the device.
        dci.pNext = &f13;
        dci.queueCreateInfoCount = 1;
        dci.pQueueCreateInfos = &q;
        if (vkCreateDevice(pd, &dci, nullptr, &dev) != VK_SUCCESS) return false;
        vkGetDeviceQueue(dev, 0, 0, &queue);
        return true;
    }
    void make_target() {
        VkImageCreateInfo ci{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
        ci.imageType = VK_IMAGE_TYPE_2D;
        ci.format = VK_FORMAT_R8G8B8A8_UNORM;
        ci.extent = {W, H, 1};
        ci.mipLevels = 1;
        ci.arrayLayers = 1;
        ci.samples = VK_SAMPLE_COUNT_1_BIT;
        // Drawn into, then copied from: both uses must be declared when the image is made.
        ci.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
        vkCreateImage(dev, &ci, nullptr, &image);
        VkMemoryRequirements req;
        vkGetImageMemoryRequirements(dev, image, &req);
        VkMemoryAllocateInfo ai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
        ai.allocationSize = req.size;
        // No flags are asked for, as the CPU never maps the image; its pixels leave through the
        // read-back buffer.
        ai.memoryTypeIndex = memory_type(req.memoryTypeBits, 0);
        vkAllocateMemory(dev, &ai, nullptr, &image_memory);
        // Memory has to be bound before a view of the image can be made.
        vkBindImageMemory(dev, image, image_memory, 0);
        VkImageViewCreateInfo vi{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
        vi.image = image;
        vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
        vi.format = ci.format;
        vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        vkCreateImageView(dev, &vi, nullptr, &view);
    }
    // Needs the device from `open` and doesn't depend on the target image, only on its format and
    // sample count.
    void make_pipeline() {
        vert = module("color.vert");
        frag = module("color.frag");
        // One uniform buffer at binding 0, readable by both stages.
        VkDescriptorSetLayoutBinding b{0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1,
                                       VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
        VkDescriptorSetLayoutCreateInfo sl{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
        sl.bindingCount = 1;
        sl.pBindings = &b;
        vkCreateDescriptorSetLayout(dev, &sl, nullptr, &set_layout);
        // The same layout serves set 0, the view matrix, and set 1, a chunk of transforms, so the
        // benchmark can allocate all its sets from one layout.
        VkDescriptorSetLayout sets[2] = {set_layout, set_layout};
        VkPipelineLayoutCreateInfo pli{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
        pli.setLayoutCount = 2;
        pli.pSetLayouts = sets;
        vkCreatePipelineLayout(dev, &pli, nullptr, &layout);
        // Goes into the shaders as specialization constant 0, four bytes wide. It has to equal
        // `PER_CHUNK` in `BM_frame_draw_anchor`, which is how many transforms each bound range
        // holds.
        uint32_t max_transforms = 200;
        VkSpecializationMapEntry entry{0, 0, 4};
        VkSpecializationInfo spec{1, &entry, 4, &max_transforms};
        VkPipelineShaderStageCreateInfo stages[2] = {{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO},
                                                     {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO}};
        stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
        stages[0].module = vert;
        stages[0].pName = "main";
        stages[0].pSpecializationInfo = &spec;
        stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
        stages[1].module = frag;
        stages[1].pName = "main";
        stages[1].pSpecializationInfo = &spec;
        // Two floats of position and four of colour make 24 bytes, so the colour starts at 8. This
        // must match `ColorVertex`.
        VkVertexInputBindingDescription binding{0, 24, VK_VERTEX_INPUT_RATE_VERTEX};
        VkVertexInputAttributeDescription attrs[2] = {{0, 0, VK_FORMAT_R32G32_SFLOAT, 0},
                                                      {1, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 8}};
        VkPipelineVertexInputStateCreateInfo vis{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
        vis.vertexBindingDescriptionCount = 1;
        vis.pVertexBindingDescriptions = &binding;
        vis.vertexAttributeDescriptionCount = 2;
        vis.pVertexAttributeDescriptions = attrs;
        VkPipelineInputAssemblyStateCreateInfo ia{
            VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
        ia.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
        // Only the counts are fixed here; the viewport and scissor are dynamic and have to be set
        // in each command buffer before drawing.
        VkPipelineViewportStateCreateInfo vp{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
        vp.viewportCount = 1;
        vp.scissorCount = 1;
        VkPipelineRasterizationStateCreateInfo rs{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
        // The fan's triangles don't all turn the same way: (0, 3, 4) and (0, 4, 5) have opposite
        // windings, so culling either side would drop some of them.
        rs.cullMode = VK_CULL_MODE_NONE;
        rs.lineWidth = 1.0f;
        VkPipelineMultisampleStateCreateInfo ms{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
        ms.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
        VkDynamicState dyn[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
        VkPipelineDynamicStateCreateInfo ds{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
        ds.dynamicStateCount = 2;
        ds.pDynamicStates = dyn;
        VkPipelineColorBlendAttachmentState blend{};
        blend.blendEnable = VK_TRUE;
        // Blending for colours already multiplied by alpha: source + target * (1 - source alpha).
        // The fans have alpha 1, so they replace what is below, yet the cost of blending stays in
        // the measurement.
        blend.srcColorBlendFactor = blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
        blend.dstColorBlendFactor = blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
        blend.colorWriteMask = 0xf;
        VkPipelineColorBlendStateCreateInfo cb{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
        cb.attachmentCount = 1;
        cb.pAttachments = &blend;
        VkFormat format = VK_FORMAT_R8G8B8A8_UNORM;
        // With dynamic rendering there is no render pass object, so the colour format is given
        // through `pNext`. It must equal the format of the view that is drawn to.
        VkPipelineRenderingCreateInfo ri{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
        ri.colorAttachmentCount = 1;
        ri.pColorAttachmentFormats = &format;
        VkGraphicsPipelineCreateInfo gp{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
        gp.pNext = &ri;
        gp.stageCount = 2;
        gp.pStages = stages;
        gp.pVertexInputState = &vis;
        gp.pInputAssemblyState = &ia;
        gp.pViewportState = &vp;
        gp.pRasterizationState = &rs;
        gp.pMultisampleState = &ms;
        gp.pColorBlendState = &cb;
        gp.pDynamicState = &ds;
        gp.layout = layout;
        vkCreateGraphicsPipelines(dev, VK_NULL_HANDLE, 1, &gp, nullptr, &pipeline);
    }
    // Without a device only the instance can exist, as everything else is made from the device.
    ~RawFrame() {
        if (!dev) {
            if (instance) vkDestroyInstance(instance, nullptr);
            return;
        }
        // Nothing may be destroyed while the GPU still uses it, so this wait comes first.
        vkDeviceWaitIdle(dev);
        vkDestroyFence(dev, fence, nullptr);
        // This also frees the command buffer, just as the descriptor pool below takes its sets
        // with it.
        vkDestroyCommandPool(dev, cmd_pool, nullptr);
        vkDestroyDescriptorPool(dev, pool, nullptr);
        vkDestroyPipeline(dev, pipeline, nullptr);
        vkDestroyPipelineLayout(dev, layout, nullptr);
        vkDestroyDescriptorSetLayout(dev, set_layout, nullptr);
        vkDestroyShaderModule(dev, vert, nullptr);
        vkDestroyShaderModule(dev, frag, nullptr);
        vkDestroyImageView(dev, view, nullptr);
        // The view goes before its image, and the image before the memory it is bound to.
        vkDestroyImage(dev, image, nullptr);
        vkFreeMemory(dev, image_memory, nullptr);
        for (auto [b, m] : buffers) {
            vkDestroyBuffer(dev, b, nullptr);
            vkFreeMemory(dev, m, nullptr);
        }
        // The device goes after all its objects, and the instance last.
        vkDestroyDevice(dev, nullptr);
        vkDestroyInstance(instance, nullptr);
    }
};

void BM_frame_draw_anchor(benchmark::State& state) {
    RawFrame r;
    if (!r.open()) return state.SkipWithError("no Vulkan");
    r.make_target();
    r.make_pipeline();
    // The same bytes the renderer uploads: coloured vertices, indices, transforms.
    std::vector<ColorVertex> vertices;
    std::vector<uint32_t> indices;
    uint32_t index_count = 0;
    for (int i = 0; i < GPU_FRAME_BENCH_SHAPES; ++i) {
        auto m = fan(i);
        // All shapes share one vertex buffer, so indices are shifted by the vertices already
        // there: index 5 of shape 2 becomes 32 + 5 = 37.
        const uint32_t base = uint32_t(vertices.size());
        for (auto& t : m.draws[0].vertices)
            vertices.push_back(
                {{t.position[0], t.position[1]},
                 {t.color.r / 255.f, t.color.g / 255.f, t.color.b / 255.f, t.color.a / 255.f}});
        for (uint32_t x : m.draws[0].indices) indices.push_back(base + x);
        // Each fan has the same 42 indices, so the last value holds for all and the draw loop can
        // find a shape's first index by multiplying.
        index_count = uint32_t(m.draws[0].indices.size());
    }
    // A chunk is 200 * 96 = 19200 bytes, or 75 * 256. Being a multiple of 256, each chunk's start
    // meets the strictest offset alignment Vulkan lets a device ask for uniform buffers.
    constexpr uint32_t PER_CHUNK = 200, ENTRY = 96;
    // Rounded up, so a part-filled last chunk would still get its full range: (2000 + 199) / 200 =
    // 10.
    const uint32_t chunks = (GPU_FRAME_BENCH_SHAPES + PER_CHUNK - 1) / PER_CHUNK;
    std::vector<uint8_t> transforms(size_t(chunks) * PER_CHUNK * ENTRY);
    for (int i = 0; i < GPU_FRAME_BENCH_SHAPES; ++i) {
        Transforms t = make_transforms(place(i), 0.0f, swf::ColorTransform{});
        std::memcpy(transforms.data() + size_t(i) * ENTRY, &t, ENTRY);
    }
    auto view_m = view_matrix(W, H);
    VkBuffer vb =
        r.buffer(VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, vertices.size() * sizeof(ColorVertex), vertices.data());
    VkBuffer ib = r.buffer(VK_BUFFER_USAGE_INDEX_BUFFER_BIT, indices.size() * 4, indices.data());
    VkBuffer gb = r.buffer(VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, sizeof view_m, view_m.data());
    VkBuffer tb = r.buffer(VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, transforms.size(), transforms.data());
    // Rows are rounded up to 256 bytes. At 640 pixels that is 2560 already, so the pitch equals
    // the row size.
    const VkDeviceSize row_pitch = (W * 4 + 255) / 256 * 256;
    void* mapped = nullptr;
    // Stays mapped for the whole benchmark; the loop reads the pixels through `mapped`.
    VkBuffer readback = r.buffer(VK_BUFFER_USAGE_TRANSFER_DST_BIT, row_pitch * H, nullptr, &mapped);
    VkDescriptorPoolSize ps{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, chunks + 1};
    VkDescriptorPoolCreateInfo pci{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    // One set for the view matrix and one for each of the 10 chunks, 11 together.
    pci.maxSets = chunks + 1;
    pci.poolSizeCount = 1;
    pci.pPoolSizes = &ps;
    vkCreateDescriptorPool(r.dev, &pci, nullptr, &r.pool);
    std::vector<VkDescriptorSet> sets(chunks + 1);
    // Vulkan wants a layout for each set allocated, so the shared one is repeated.
    std::vector<VkDescriptorSetLayout> layouts(chunks + 1, r.set_layout);
    VkDescriptorSetAllocateInfo dai{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    dai.descriptorPool = r.pool;
    dai.descriptorSetCount = chunks + 1;
    dai.pSetLayouts = layouts.data();
    vkAllocateDescriptorSets(r.dev, &dai, sets.data());
    for (uint32_t c = 0; c <= chunks; ++c) {
        // Set 0 covers the view matrix; set c covers chunk c - 1. Set 3, for example, starts at 2
        // * 19200 = 38400 bytes.
        VkDescriptorBufferInfo bi{c == 0 ? gb : tb, c == 0 ? 0 : VkDeviceSize(c - 1) * PER_CHUNK * ENTRY,
                                  c == 0 ? VkDeviceSize(sizeof view_m) : VkDeviceSize(PER_CHUNK * ENTRY)};
        VkWriteDescriptorSet w{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        w.dstSet = sets[c];
        w.descriptorCount = 1;
        w.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
        w.pBufferInfo = &bi;
        vkUpdateDescriptorSets(r.dev, 1, &w, 0, nullptr);
    }
    VkCommandPoolCreateInfo cpi{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    // Lets the single command buffer be reset on its own in every iteration.
    cpi.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    vkCreateCommandPool(r.dev, &cpi, nullptr, &r.cmd_pool);
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    VkCommandBufferAllocateInfo cai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    cai.commandPool = r.cmd_pool;
    cai.commandBufferCount = 1;
    vkAllocateCommandBuffers(r.dev, &cai, &cmd);
    VkFenceCreateInfo fci{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    // Made unsignalled, as a fence must be when it is handed to `vkQueueSubmit`.
    vkCreateFence(r.dev, &fci, nullptr, &r.fence);
    // Records a layout change of the target image into `cmd`, with the accesses and stages that
    // must finish before it and wait after it.
    auto barrier = [&](VkImageLayout from, VkImageLayout to, VkAccessFlags src, VkAccessFlags dst,
                       VkPipelineStageFlags s0, VkPipelineStageFlags s1) {
        VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
        b.srcAccessMask = src;
        b.dstAccessMask = dst;
        b.oldLayout = from;
        b.newLayout = to;
        // The image stays with one queue family, so no ownership is transferred.
        b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        b.image = r.image;
        b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        vkCmdPipelineBarrier(cmd, s0, s1, 0, 0, nullptr, 0, nullptr, 1, &b);
    };
    std::vector<uint8_t> frame(size_t(W) * H * 4);
    for (auto _ : state) {
        // Allowed because the previous iteration waited for its fence, so the GPU no longer uses
        // the buffer.
        vkResetCommandBuffer(cmd, 0);
        VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
        bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkBeginCommandBuffer(cmd, &bi);
        // Starting from UNDEFINED drops the old contents, which the clear would overwrite anyway.
        // It also makes each iteration the same, though the one before left the image in the
        // transfer layout.
        barrier(VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, 0,
                VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
        VkRenderingAttachmentInfo ca{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
        ca.imageView = r.view;
        ca.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        ca.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
        ca.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        // White, the background that `frame_gpu` passes to `submit_frame`.
        ca.clearValue.color = {{1.0f, 1.0f, 1.0f, 1.0f}};
        VkRenderingInfo ri{VK_STRUCTURE_TYPE_RENDERING_INFO};
        ri.renderArea = {{0, 0}, {W, H}};
        ri.layerCount = 1;
        ri.colorAttachmentCount = 1;
        ri.pColorAttachments = &ca;
        vkCmdBeginRendering(cmd, &ri);
        vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, r.pipeline);
        // The negative height turns the y axis over: clip y = 1 lands on row 0 and y = -1 on row
        // 480.
        VkViewport vp{0, float(H), float(W), -float(H), 0, 1};
        VkRect2D sc{{0, 0}, {W, H}};
        vkCmdSetViewport(cmd, 0, 1, &vp);
        vkCmdSetScissor(cmd, 0, 1, &sc);
        VkDeviceSize zero = 0;
        vkCmdBindVertexBuffers(cmd, 0, 1, &vb, &zero);
        vkCmdBindIndexBuffer(cmd, ib, 0, VK_INDEX_TYPE_UINT32);
        // Set 0 is bound once and stays in place while set 1 changes, since both use the same
        // pipeline layout.
        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, r.layout, 0, 1, &sets[0], 0, nullptr);
        for (int i = 0; i < GPU_FRAME_BENCH_SHAPES; ++i) {
            // Happens for i = 0, 200, 400 and so on, ten times per frame.
            if (i % PER_CHUNK == 0)
                vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, r.layout, 1, 1,
                                        &sets[1 + size_t(i) / PER_CHUNK], 0, nullptr);
            // The first-instance value picks the transform within the bound chunk. Shape 450 uses
            // `sets[3]`, first index 450 * 42 = 18900 and instance 50. The vertex offset is 0
            // because the indices were shifted already.
            vkCmdDrawIndexed(cmd, index_count, 1, uint32_t(i) * index_count, 0, uint32_t(i) % PER_CHUNK);
        }
        vkCmdEndRendering(cmd);
        // Has to follow the end of rendering; it makes the colour writes visible to the copy and
        // puts the image in the layout the copy names.
        barrier(VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT,
                VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
        VkBufferImageCopy copy{};
        // Counted in pixels, not bytes: 2560 / 4 = 640.
        copy.bufferRowLength = uint32_t(row_pitch / 4);
        copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        copy.imageExtent = {W, H, 1};
        vkCmdCopyImageToBuffer(cmd, r.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback, 1, &copy);
        vkEndCommandBuffer(cmd);
        VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        si.commandBufferCount = 1;
        si.pCommandBuffers = &cmd;
        vkQueueSubmit(r.queue, 1, &si, r.fence);
        // The mapped pixels may be read only after this wait.
        vkWaitForFences(r.dev, 1, &r.fence, VK_TRUE, UINT64_MAX);
        // The fence must be unsignalled again before the next submit.
        vkResetFences(r.dev, 1, &r.fence);
        // Goes row by row so that the result is tightly packed even if the pitch were larger than
        // a row.
        for (uint32_t y = 0; y < H; ++y)
            std::memcpy(frame.data() + size_t(y) * W * 4, static_cast<uint8_t*>(mapped) + y * row_pitch,
                        W * 4);
        benchmark::DoNotOptimize(frame.data());
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The software renderer on a list of the same places: 12-pixel squares, the
// same bitmaps and the same 8-pixel masks over every tenth square.
void BM_frame_mixed_anchor(benchmark::State& state) {
    render_software::SoftwareRenderBackend soft(
        ViewportDimensions{W, H, 1.0},
        render_software::BackendOptions{.worker = false, .partial_redraw = false});
    // Lives outside the loop because each `FillPath` holds its address, not a copy.
    swf::FillStyle fill(Color{120, 60, 90, 255});
    std::vector<ShapeHandle> shapes;
    for (int i = 0; i < GPU_FRAME_BENCH_SHAPES; ++i) {
        DistilledShape shape;
        std::vector<render::DrawCommand> path;
        // A closed square of 240 twips, which is 12 pixels, as wide as the fan.
        path.emplace_back(render::MoveTo{{Twips(0), Twips(0)}});
        path.emplace_back(render::LineTo{{Twips(240), Twips(0)}});
        path.emplace_back(render::LineTo{{Twips(240), Twips(240)}});
        path.emplace_back(render::LineTo{{Twips(0), Twips(240)}});
        path.emplace_back(render::LineTo{{Twips(0), Twips(0)}});
        shape.paths.emplace_back(FillPath{&fill, std::move(path), FillRule::NonZero});
        // A source that knows no bitmaps is enough here, since the squares are filled with a plain
        // colour.
        struct None final : BitmapSource {
            std::optional<BitmapSize> bitmap_size(uint16_t) const override { return std::nullopt; }
            std::optional<BitmapHandle> bitmap_handle(uint16_t, RenderBackend&) override {
                return std::nullopt;
            }
        } none;
        shapes.push_back(soft.register_shape(std::move(shape), none));
    }
    std::vector<uint8_t> px(16 * 16 * 4, 200);
    auto bitmap = *soft.register_bitmap(Bitmap(16, 16, BitmapFormat::Rgba, px));
    CommandList list;
    // Follows the mixed list of `frame_gpu` command by command: the same mask order, the same
    // tenth shapes and the same bitmap places.
    for (int i = 0; i < GPU_FRAME_BENCH_SHAPES; ++i) {
        const bool masked = i % 10 == 0;
        if (masked) {
            list.push_mask();
            list.draw_rect(Color{0, 0, 0, 255}, Matrix{8.0f, 0.0f, 0.0f, 8.0f, place(i).tx, place(i).ty});
            list.activate_mask();
        }
        list.render_shape(shapes[size_t(i)], Transform{place(i)});
        if (masked) {
            list.deactivate_mask();
            list.draw_rect(Color{0, 0, 0, 255}, Matrix{8.0f, 0.0f, 0.0f, 8.0f, place(i).tx, place(i).ty});
            list.pop_mask();
        }
        if (i < BITMAPS)
            list.render_bitmap(bitmap, Transform{place(i * 7)}, false, PixelSnapping::Never,
                               PixelRegion{0, 0, 16, 16});
    }
    // As in `frame_gpu`, the list is kept and submitted again in each iteration.
    for (auto _ : state) soft.submit_frame(Color{255, 255, 255, 255}, list, {});
    // Iterations divided by the measured time, so the counter reads as frames per second.
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_frame_draw_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_frame_draw_anchor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_frame_mixed_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_frame_mixed_anchor)->Unit(benchmark::kMillisecond);

}  // namespace
