// The renderer's GPU side against plain Vulkan and plain memory, in the same run:
// - warm_up_pipelines: the warm-up's colour and line recipes of one target (ten
//   render pipelines: five mask slots each) made through a fresh pipeline record
//   (`_ours`), against vkCreateGraphicsPipelines with the same SPIR-V and states
//   (`_anchor`);
// - mesh_pool_upload: 10,000 tessellated shapes turned into GPU meshes in the mesh
//   pool and written to the GPU in one batch (`_ours`), against the same final
//   bytes made from the same meshes into one mapped staging buffer and copied to
//   a device-local buffer by one copy command, waited for (`_anchor`).

#include <benchmark/benchmark.h>
#include <vulkan/vulkan.h>

#include <cstring>
#include <vector>

#include "gpu/tests/testing.hpp"
#include "render/gpu/backend/mesh.hpp"
#include "render/gpu/buffers/mesh_pool.hpp"
#include "render/gpu/device/descriptors.hpp"
#include "render/gpu/pipelines/pipelines.hpp"
#include "render/gpu/pipelines/shader_code.hpp"

namespace {

using namespace vindle;
using namespace vindle::render::gpu;
namespace vg = vindle::gpu;

// Brings up the project's own device for the `_ours` benchmarks. Members go away in reverse order:
// the descriptors first, then the instance, and last the messages that were handed to the instance
// when it was made, so keep this declaration order.
struct Opened {
    vg::testing::Messages messages;
    vg::Instance instance;
    std::shared_ptr<Descriptors> d;
    // On false, `d` is still null, so callers must stop there; both benchmarks skip with an error
    // instead of touching it.
    bool open() {
        instance = vg::testing::validated_instance(messages, false);
        auto o = vg::testing::open_device(instance);
        if (!o) return false;
        d = Descriptors::create(instance, o->adapter, o->device, o->queue);
        return true;
    }
};

// Times compile_all on a colour and a line recipe. Device, shaders, bind layouts and the record
// the recipes are copied from are made before the loop, so none of their cost is counted.
void BM_warm_up_pipelines_ours(benchmark::State& state) {
    Opened o;
    if (!o.open()) return state.SkipWithError("no Vulkan");
    auto& shaders = o.d->shaders();
    auto& layouts = o.d->bind_layouts();
    // Rgba8Unorm here has to agree with VK_FORMAT_R8G8B8A8_UNORM in the anchor; change one without
    // the other and the two sides build different pipelines.
    auto record = Pipelines::create(o.d->device, shaders, layouts, 1, vg::TextureFormat::Rgba8Unorm);
    // Fresh recipes with the record's settings, so that every slot is made anew;
    // the pipeline layout is made anew too, as the anchor makes its own.
    auto fresh = [&](const ShapePipeline& from, const vg::PipelineLayout& layout) {
        // Fields are copied one at a time rather than the whole recipe, so a setting added to
        // ShapePipeline that matters to compilation has to be added here as well.
        auto r = std::make_shared<ShapePipeline>();
        r->label = from.label;
        r->blend = from.blend;
        r->shader = from.shader;
        r->constants = from.constants;
        r->base = from.base;
        r->vertex_buffers = from.vertex_buffers;
        r->layout = layout;
        r->topology = from.topology;
        return r;
    };
    for (auto _ : state) {
        auto layout =
            o.d->device.create_pipeline_layout({.bind_group_layouts = {layouts.globals, layouts.transforms}});
        // Both recipes and the layout are locals of the loop body, so letting go of them falls
        // inside the timed iteration, as the anchor's destroy calls do.
        auto color = fresh(*record->color, layout), lines = fresh(*record->lines, layout);
        color->compile_all();
        lines->compile_all();
        benchmark::DoNotOptimize(color);
    }
    // A plain count for one iteration, not a running total: 2 recipes x 5 mask slots = 10.
    state.counters["pipelines"] = 10;
}

// Plain Vulkan objects shared by the two anchors. The handles start as null and the destructor
// releases what open() got to, so an open() that stops halfway still cleans up. Anything else made
// on `dev` belongs to the benchmark that made it and must be destroyed before this object leaves
// scope.
struct Raw {
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice pd = VK_NULL_HANDLE;
    VkDevice dev = VK_NULL_HANDLE;
    VkShaderModule vert = VK_NULL_HANDLE, frag = VK_NULL_HANDLE;
    VkDescriptorSetLayout set0 = VK_NULL_HANDLE, set1 = VK_NULL_HANDLE;

    // The name has to be one that shader_code knows, as its result is dereferenced directly.
    // Vulkan wants codeSize in bytes although pCode points to 32-bit words, hence size_bytes().
    VkShaderModule module(std::string_view name) {
        auto code = shader_code(name);
        VkShaderModuleCreateInfo ci{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
        ci.codeSize = code->size_bytes();
        ci.pCode = code->data();
        VkShaderModule m = VK_NULL_HANDLE;
        vkCreateShaderModule(dev, &ci, nullptr, &m);
        return m;
    }
    // One uniform buffer at binding 0, visible to both stages. open() calls it twice, for sets 0
    // and 1, which gives a pipeline layout of two sets like the globals and transforms pair on the
    // other side.
    VkDescriptorSetLayout uniform_set() {
        VkDescriptorSetLayoutBinding b{0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1,
                                       VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
        VkDescriptorSetLayoutCreateInfo ci{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
        ci.bindingCount = 1;
        ci.pBindings = &b;
        VkDescriptorSetLayout l = VK_NULL_HANDLE;
        vkCreateDescriptorSetLayout(dev, &ci, nullptr, &l);
        return l;
    }
    bool open() {
        // Comes before vkCreateInstance because the Vulkan loader looks for drivers while the
        // instance is being made; pinning later would not change the choice.
        vg::testing::pin_lavapipe();
        VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
        app.apiVersion = VK_API_VERSION_1_3;
        VkInstanceCreateInfo ici{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
        ici.pApplicationInfo = &app;
        if (vkCreateInstance(&ici, nullptr, &instance) != VK_SUCCESS) return false;
        // Room for one device is enough, as the first one is taken. With more devices present the
        // call returns VK_INCOMPLETE, which is positive, so only negative results count as errors.
        uint32_t n = 1;
        if (vkEnumeratePhysicalDevices(instance, &n, &pd) < 0 || n == 0) return false;
        float prio = 1;
        // The queue family index stays 0 from the initialiser; the upload anchor later fetches
        // queue 0 of family 0, so the two must change together.
        VkDeviceQueueCreateInfo q{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
        q.queueCount = 1;
        q.pQueuePriorities = &prio;
        VkPhysicalDeviceVulkan13Features f13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
        // The anchor's pipelines name their attachment formats through
        // VkPipelineRenderingCreateInfo and have no render pass, which needs this feature switched
        // on.
        f13.dynamicRendering = VK_TRUE;
        VkDeviceCreateInfo dci{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
        dci.pNext = &f13;
        dci.queueCreateInfoCount = 1;
        dci.pQueueCreateInfos = &q;
        if (vkCreateDevice(pd, &dci, nullptr, &dev) != VK_SUCCESS) return false;
        vert = module("color.vert");
        frag = module("color.frag");
        set0 = uniform_set();
        set1 = uniform_set();
        return true;
    }
    // Children go before the device and the device before the instance, as Vulkan requires.
    // Destroying a null handle is allowed, so the modules and set layouts need no tests of their
    // own.
    ~Raw() {
        if (dev) {
            vkDestroyShaderModule(dev, vert, nullptr);
            vkDestroyShaderModule(dev, frag, nullptr);
            vkDestroyDescriptorSetLayout(dev, set0, nullptr);
            vkDestroyDescriptorSetLayout(dev, set1, nullptr);
            vkDestroyDevice(dev, nullptr);
        }
        if (instance) vkDestroyInstance(instance, nullptr);
    }
};

// Fills in the state shared by all ten pipelines once, before the loop; only the layout, the
// per-slot state and the creation and destruction calls are timed. The create infos hold pointers
// to these locals, which therefore have to outlive the loop.
void BM_warm_up_pipelines_anchor(benchmark::State& state) {
    Raw r;
    if (!r.open()) return state.SkipWithError("no Vulkan");
    uint32_t max_transforms = 200;
    // Constant id 0 takes 4 bytes at offset 0 of the data, that is the whole of max_transforms.
    // Both stages get the same value, so they are specialised alike.
    VkSpecializationMapEntry entry{0, 0, 4};
    VkSpecializationInfo spec{1, &entry, 4, &max_transforms};
    VkPipelineShaderStageCreateInfo stages[2] = {{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO},
                                                 {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO}};
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = r.vert;
    stages[0].pName = "main";
    stages[0].pSpecializationInfo = &spec;
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = r.frag;
    stages[1].pName = "main";
    stages[1].pSpecializationInfo = &spec;
    // The stride follows from the attributes: two floats of position at 0..7, four floats of
    // colour at 8..23, 24 bytes in all.
    VkVertexInputBindingDescription binding{0, 24, VK_VERTEX_INPUT_RATE_VERTEX};
    VkVertexInputAttributeDescription attrs[2] = {{0, 0, VK_FORMAT_R32G32_SFLOAT, 0},
                                                  {1, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 8}};
    VkPipelineVertexInputStateCreateInfo vi{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    vi.vertexBindingDescriptionCount = 1;
    vi.pVertexBindingDescriptions = &binding;
    vi.vertexAttributeDescriptionCount = 2;
    vi.pVertexAttributeDescriptions = attrs;
    VkPipelineViewportStateCreateInfo vp{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    // Only the counts are given: viewport and scissor are dynamic states below, so their pointers
    // may stay null.
    vp.viewportCount = 1;
    vp.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo rs{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    rs.cullMode = VK_CULL_MODE_NONE;
    rs.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    rs.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo ms{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    ms.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkDynamicState dyn[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR,
                            VK_DYNAMIC_STATE_STENCIL_REFERENCE};
    VkPipelineDynamicStateCreateInfo ds{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    ds.dynamicStateCount = 3;
    ds.pDynamicStates = dyn;
    VkPipelineColorBlendAttachmentState blend{};
    blend.blendEnable = VK_TRUE;
    // Blending for premultiplied colour: result = source + target x (1 - source alpha).
    // Half-transparent red stored as 0.5 over a target red of 1.0 gives 0.5 + 1.0 x 0.5 = 1.0.
    blend.srcColorBlendFactor = blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    blend.dstColorBlendFactor = blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    VkFormat color_format = VK_FORMAT_R8G8B8A8_UNORM;
    VkDescriptorSetLayout sets[2] = {r.set0, r.set1};
    for (auto _ : state) {
        VkPipelineLayoutCreateInfo pli{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
        pli.setLayoutCount = 2;
        pli.pSetLayouts = sets;
        VkPipelineLayout layout = VK_NULL_HANDLE;
        vkCreatePipelineLayout(r.dev, &pli, nullptr, &layout);
        // Filled through `i` with no bounds check, so its length must stay equal to topologies
        // times slots, 2 x 5.
        VkPipeline made[10];
        int i = 0;
        for (VkPrimitiveTopology topology :
             {VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, VK_PRIMITIVE_TOPOLOGY_LINE_STRIP}) {
            // Four mask states over a stencil attachment, then none.
            for (int slot = 0; slot < 5; ++slot) {
                // Slot 4 has no stencil at all: its stencil format is undefined and the
                // depth-stencil pointer is null, so the `op` and `dss` values worked out for it
                // are not used.
                const bool stencil = slot < 4;
                VkPipelineInputAssemblyStateCreateInfo ia{
                    VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
                ia.topology = topology;
                // Slot 1 raises the stencil where it equals the reference, slot 2 draws only where
                // it is equal, slot 3 lowers it again. Traced on one pixel: reference 0 in slot 1
                // takes 0 to 1, reference 1 in slot 2 passes there, reference 1 in slot 3 takes 1
                // back to 0. The reference written here is ignored, being a dynamic state.
                VkStencilOpState op{VK_STENCIL_OP_KEEP,
                                    slot == 1   ? VK_STENCIL_OP_INCREMENT_AND_CLAMP
                                    : slot == 3 ? VK_STENCIL_OP_DECREMENT_AND_CLAMP
                                                : VK_STENCIL_OP_KEEP,
                                    VK_STENCIL_OP_KEEP,
                                    slot == 0 ? VK_COMPARE_OP_ALWAYS : VK_COMPARE_OP_EQUAL,
                                    0xff,
                                    0xff,
                                    0};
                VkPipelineDepthStencilStateCreateInfo dss{
                    VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
                dss.depthCompareOp = VK_COMPARE_OP_ALWAYS;
                // Slot 0 has the stencil attachment but the test is off, so it draws everywhere
                // and leaves the stencil values alone.
                dss.stencilTestEnable = slot != 0;
                dss.front = dss.back = op;
                // The slots that change the stencil write no colour. `blend` is shared and altered
                // on each turn, which works because the pipeline is created before the next turn
                // changes it.
                blend.colorWriteMask = (slot == 1 || slot == 3) ? 0 : 0xf;
                VkPipelineColorBlendStateCreateInfo cb{
                    VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
                cb.attachmentCount = 1;
                cb.pAttachments = &blend;
                VkPipelineRenderingCreateInfo ri{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
                ri.colorAttachmentCount = 1;
                ri.pColorAttachmentFormats = &color_format;
                ri.stencilAttachmentFormat = stencil ? VK_FORMAT_S8_UINT : VK_FORMAT_UNDEFINED;
                VkGraphicsPipelineCreateInfo gp{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
                gp.pNext = &ri;
                gp.stageCount = 2;
                gp.pStages = stages;
                gp.pVertexInputState = &vi;
                gp.pInputAssemblyState = &ia;
                gp.pViewportState = &vp;
                gp.pRasterizationState = &rs;
                gp.pMultisampleState = &ms;
                gp.pDepthStencilState = stencil ? &dss : nullptr;
                gp.pColorBlendState = &cb;
                gp.pDynamicState = &ds;
                gp.layout = layout;
                // One pipeline per call and no pipeline cache object, so nothing is handed from
                // one creation to the next through the API.
                vkCreateGraphicsPipelines(r.dev, VK_NULL_HANDLE, 1, &gp, nullptr, &made[i++]);
            }
        }
        for (auto p : made) vkDestroyPipeline(r.dev, p, nullptr);
        vkDestroyPipelineLayout(r.dev, layout, nullptr);
    }
    state.counters["pipelines"] = 10;
}

constexpr int SHAPES = 10000;

// A tessellated star-like shape: a fan of 16 coloured vertices, 14 triangles.
render::Mesh shape(int n) {
    render::Draw d;
    d.draw_type = {render::DrawType::Color{}};
    for (int i = 0; i < 16; ++i)
        d.vertices.push_back({{float(n % 100) + float(i % 4), float(n / 100) + float(i / 4)},
                              {uint8_t(i * 16), uint8_t(n), 0, 255}});
    // Triangles (0,1,2) up to (0,14,15): 14 x 3 = 42 indices, counted from the shape's own first
    // vertex. All of them are counted in mask_index_count below.
    for (uint32_t i = 1; i + 1 < 16; ++i) d.indices.insert(d.indices.end(), {0, i, i + 1});
    d.mask_index_count = uint32_t(d.indices.size());
    render::Mesh m;
    m.draws.push_back(std::move(d));
    return m;
}

// The timed work of each side out of line, so that a profile can take it
// alone (`valgrind --tool=callgrind --cache-sim=yes --toggle-collect=...`),
// per call, without the set-up around it.
[[gnu::noinline]] void mesh_pool_upload_ours_pass(Opened& o, MeshPool& geometry, MeshPool& uniforms,
                                                  const std::vector<render::Mesh>& meshes,
                                                  std::vector<std::optional<MeshBuffers>>& made) {
    // As the backend uploads the shapes it registered since the last frame
    // (where a mesh is not made quietly, it checks for device errors too).
    MeshBatch batch(*o.d, geometry, uniforms);
    // Prefetching runs in two steps, since a mesh's bytes can only be found through its draws: at
    // i = 0 the draws of mesh 2 and the bytes of mesh 1 are asked for, at i = 1 the bytes of mesh
    // 2. The bounds are written as sums because size() - 2 would wrap for a short list.
    for (size_t i = 0; i < meshes.size(); ++i) {
        if (i + 2 < meshes.size()) prefetch_mesh_draws(meshes[i + 2]);
        if (i + 1 < meshes.size()) prefetch_mesh_bytes(meshes[i + 1]);
        // `made` needs at least as many slots as there are meshes. When the quiet path returns
        // false, the same slot is filled by upload_mesh under a memory check. The index fits
        // uint16_t as long as there are at most 65,536 shapes; 10,000 leaves each its own value.
        if (!batch.upload_quietly(made[i], meshes[i], {}, uint16_t(i)))
            o.d->check_memory<bool>(
                [&] { return upload_mesh(made[i], *o.d, geometry, uniforms, meshes[i], {}, uint16_t(i)); });
    }
}

// Writes each shape's vertices followed by its indices, with no gaps, from `at` onwards. The
// caller must provide room for the sum of these sizes, and only the first draw is read, which is
// enough for what shape() builds.
[[gnu::noinline]] void mesh_pool_upload_anchor_pass(const std::vector<render::Mesh>& meshes, uint8_t* at) {
    for (const auto& m : meshes) {
        const auto& d = m.draws[0];
        for (const auto& t : d.vertices) {
            // Colour bytes become floats from 0 to 1: 255 gives 1.0 and 240 about 0.94. The vertex
            // is built in a local and copied as bytes, so `at` needs no particular alignment.
            const ColorVertex v{
                {t.position[0], t.position[1]},
                {t.color.r / 255.0f, t.color.g / 255.0f, t.color.b / 255.0f, t.color.a / 255.0f}};
            std::memcpy(at, &v, sizeof v);
            at += sizeof v;
        }
        std::memcpy(at, d.indices.data(), d.indices.size() * 4);
        at += d.indices.size() * 4;
    }
}

void BM_mesh_pool_upload_ours(benchmark::State& state) {
    Opened o;
    if (!o.open()) return state.SkipWithError("no Vulkan");
    std::vector<render::Mesh> meshes;
    for (int i = 0; i < SHAPES; ++i) meshes.push_back(shape(i));
    auto geometry = MeshPool::geometry();
    auto uniforms = MeshPool::uniforms(*o.d);
    // The chunks stay, as they do while a movie's shapes live (the anchor's one
    // buffer is made before its loop too): one mesh kept in each chunk.
    std::vector<MeshBuffers> kept;
    {
        // Uploads everything once so that the chunks exist, then keeps the first mesh of each run
        // that shares a chunk id. The rest are dropped with `first`, and release_freed follows
        // only after the device has been waited for.
        std::vector<MeshBuffers> first;
        for (int i = 0; i < SHAPES; ++i)
            first.push_back(*upload_mesh(*o.d, geometry, uniforms, meshes[size_t(i)], {}, uint16_t(i)));
        for (auto& m : first)
            if (kept.empty() || m.geometry->chunk_id() != kept.back().geometry->chunk_id())
                kept.push_back(std::move(m));
        first.clear();
        o.d->device.poll(true, o.d->queue.submit(std::span<const vg::CommandBuffer>{}));
        geometry.release_freed();
    }
    // The records land in room that is already there, as the backend's land in
    // the shapes' handles, made when the shapes were registered.
    std::vector<std::optional<MeshBuffers>> made(SHAPES);
    for (auto _ : state) {
        mesh_pool_upload_ours_pass(o, geometry, uniforms, meshes, made);
        // An empty submission gives the wait something to refer to; poll then blocks until it is
        // done. It stays inside the timed part because the anchor waits for its copy there too.
        o.d->device.poll(true, o.d->queue.submit(std::span<const vg::CommandBuffer>{}));
        state.PauseTiming();
        // Resetting keeps the 10,000 slots and drops only their meshes. It has to come before
        // release_freed, so that the next iteration finds the room of this one free again; the
        // clock is stopped meanwhile.
        for (auto& m : made) m.reset();
        geometry.release_freed();
        state.ResumeTiming();
    }
    state.counters["shapes"] = SHAPES;
}

// The anchor does the same work in plain Vulkan: it makes the same bytes
// (coloured vertices in the GPU layout, then indices) from the same meshes into
// one mapped staging buffer, copies them into a device-local vertex buffer with
// one copy command and waits for the copy, as ours waits for its submission. It
// has none of the pool's bookkeeping (ranges in chunks, the draws' records).
void BM_mesh_pool_upload_anchor(benchmark::State& state) {
    Raw r;
    if (!r.open()) return state.SkipWithError("no Vulkan");
    std::vector<render::Mesh> meshes;
    uint64_t total = 0;
    for (int i = 0; i < SHAPES; ++i) {
        meshes.push_back(shape(i));
        const auto& d = meshes.back().draws[0];
        total += d.vertices.size() * sizeof(ColorVertex) + d.indices.size() * 4;
    }
    // Rounds up to a multiple of 4, e.g. 10 becomes 13 & ~3 = 12, so the buffer is never smaller
    // than what the pass writes.
    const uint64_t size = (total + 3) & ~uint64_t(3);
    VkPhysicalDeviceMemoryProperties mp;
    vkGetPhysicalDeviceMemoryProperties(r.pd, &mp);
    // Makes a buffer and binds memory of the first type that the buffer accepts and that has all
    // wanted properties; extra properties do no harm. On failure it returns false but leaves
    // whatever was created in the caller's handles, for the clean-up at the end.
    auto make = [&](VkBufferUsageFlags usage, VkMemoryPropertyFlags wanted, VkBuffer& buffer,
                    VkDeviceMemory& memory) {
        VkBufferCreateInfo bci{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
        bci.size = size;
        bci.usage = usage;
        if (vkCreateBuffer(r.dev, &bci, nullptr, &buffer) != VK_SUCCESS) return false;
        VkMemoryRequirements req;
        vkGetBufferMemoryRequirements(r.dev, buffer, &req);
        for (uint32_t i = 0; i < mp.memoryTypeCount; ++i) {
            if (!(req.memoryTypeBits & (1u << i)) || (mp.memoryTypes[i].propertyFlags & wanted) != wanted)
                continue;
            VkMemoryAllocateInfo ai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
            ai.allocationSize = req.size;
            ai.memoryTypeIndex = i;
            if (vkAllocateMemory(r.dev, &ai, nullptr, &memory) != VK_SUCCESS) return false;
            return vkBindBufferMemory(r.dev, buffer, memory, 0) == VK_SUCCESS;
        }
        return false;
    };
    VkBuffer staging = VK_NULL_HANDLE, target = VK_NULL_HANDLE;
    VkDeviceMemory staging_memory = VK_NULL_HANDLE, target_memory = VK_NULL_HANDLE;
    VkCommandPool pool = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    void* mapped = nullptr;
    VkQueue queue = VK_NULL_HANDLE;
    vkGetDeviceQueue(r.dev, 0, 0, &queue);
    VkCommandPoolCreateInfo pci{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    // The one command buffer is recorded again in every iteration; vkBeginCommandBuffer may reset
    // it implicitly only if its pool has this flag.
    pci.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    VkFenceCreateInfo fci{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    VkCommandBuffer cb = VK_NULL_HANDLE;
    VkCommandBufferAllocateInfo cai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    // The chain stops at the first failure and later handles stay null, which is what the clean-up
    // tests for. Staging memory is host-coherent, so the mapped writes need no explicit flush
    // before the submission.
    bool ok = make(VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                   VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, staging,
                   staging_memory) &&
              make(VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT |
                       VK_BUFFER_USAGE_INDEX_BUFFER_BIT,
                   VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, target, target_memory) &&
              vkMapMemory(r.dev, staging_memory, 0, size, 0, &mapped) == VK_SUCCESS &&
              vkCreateCommandPool(r.dev, &pci, nullptr, &pool) == VK_SUCCESS &&
              vkCreateFence(r.dev, &fci, nullptr, &fence) == VK_SUCCESS;
    if (ok) {
        cai.commandPool = pool;
        cai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        cai.commandBufferCount = 1;
        ok = vkAllocateCommandBuffers(r.dev, &cai, &cb) == VK_SUCCESS;
    }
    if (ok) {
        for (auto _ : state) {
            mesh_pool_upload_anchor_pass(meshes, static_cast<uint8_t*>(mapped));
            VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
            bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
            // Recording over the old commands is allowed here because the fence wait of the
            // previous iteration has shown that the buffer is no longer in use.
            vkBeginCommandBuffer(cb, &bi);
            VkBufferCopy region{0, 0, size};
            vkCmdCopyBuffer(cb, staging, target, 1, &region);
            vkEndCommandBuffer(cb);
            VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
            si.commandBufferCount = 1;
            si.pCommandBuffers = &cb;
            vkQueueSubmit(queue, 1, &si, fence);
            vkWaitForFences(r.dev, 1, &fence, VK_TRUE, UINT64_MAX);
            // A fence must be unsignalled when it is submitted, so it is reset after each wait,
            // ready for the next turn.
            vkResetFences(r.dev, 1, &fence);
        }
    }
    // Nothing may be in use while it is destroyed. The command buffer goes with its pool, buffers
    // go before the memory bound to them, and freeing the staging memory also ends its mapping.
    vkDeviceWaitIdle(r.dev);
    if (fence) vkDestroyFence(r.dev, fence, nullptr);
    if (pool) vkDestroyCommandPool(r.dev, pool, nullptr);
    for (VkBuffer b : {staging, target})
        if (b) vkDestroyBuffer(r.dev, b, nullptr);
    for (VkDeviceMemory m : {staging_memory, target_memory})
        if (m) vkFreeMemory(r.dev, m, nullptr);
    // Reported only after the clean-up, so a failed set-up releases its objects too before Raw
    // destroys the device.
    if (!ok) return state.SkipWithError("no buffers");
    state.counters["shapes"] = SHAPES;
}

// Each pair shares a unit, so that its two results can be read side by side.
BENCHMARK(BM_warm_up_pipelines_ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_warm_up_pipelines_anchor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_mesh_pool_upload_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_mesh_pool_upload_anchor)->Unit(benchmark::kMillisecond);

}  // namespace
