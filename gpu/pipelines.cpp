// Shader modules, pipeline layouts, render pipelines and the drawing commands of
// render passes.

#include <algorithm>
#include <cstring>

#include "gpu/internal.hpp"

namespace vindle::gpu {

using namespace detail;

namespace detail {

// Vulkan objects must outlive the submitted work that may use them, so this destructor, like the
// others here, only queues the destruction through DeviceImpl::defer. The handle is copied out
// because the member is gone when the function runs. The device is captured as a raw pointer: the
// queue belongs to the device, and a shared pointer inside it would keep the device alive through
// its own garbage. defer() takes the device's `mu`, so the last reference must not be dropped
// while that mutex is held.
ShaderModuleImpl::~ShaderModuleImpl() {
    if (!module) return;
    DeviceImpl* d = device.get();
    VkShaderModule m = module;
    device->defer([d, m] { vkDestroyShaderModule(d->device, m, nullptr); });
}

// A pipeline holds its layout by shared pointer, so this runs after the last pipeline that uses
// the layout has let go of it.
PipelineLayoutImpl::~PipelineLayoutImpl() {
    if (!layout) return;
    DeviceImpl* d = device.get();
    VkPipelineLayout l = layout;
    device->defer([d, l] { vkDestroyPipelineLayout(d->device, l, nullptr); });
}

// A pipeline whose creation failed has a null handle and queues nothing.
RenderPipelineImpl::~RenderPipelineImpl() {
    if (!pipeline) return;
    DeviceImpl* d = device.get();
    VkPipeline p = pipeline;
    device->defer([d, p] { vkDestroyPipeline(d->device, p, nullptr); });
}

}  // namespace detail

namespace {

// Compared as one whole word, so code stored in the other byte order (it would read 0x03022307) is
// refused too.
constexpr uint32_t SPIRV_MAGIC = 0x07230203;

// A new enumerator needs a case here and in vertex_format_size; without one it falls through to
// VK_FORMAT_UNDEFINED.
VkFormat vertex_format(VertexFormat f) {
    switch (f) {
        case VertexFormat::Float32: return VK_FORMAT_R32_SFLOAT;
        case VertexFormat::Float32x2: return VK_FORMAT_R32G32_SFLOAT;
        case VertexFormat::Float32x3: return VK_FORMAT_R32G32B32_SFLOAT;
        case VertexFormat::Float32x4: return VK_FORMAT_R32G32B32A32_SFLOAT;
        case VertexFormat::Uint32: return VK_FORMAT_R32_UINT;
        case VertexFormat::Unorm8x4: return VK_FORMAT_R8G8B8A8_UNORM;
    }
    return VK_FORMAT_UNDEFINED;
}

// Bytes one attribute takes up, used to check that it fits in its stride. Each size must agree
// with the Vulkan format chosen in vertex_format: three 32-bit floats make 12.
uint64_t vertex_format_size(VertexFormat f) {
    switch (f) {
        case VertexFormat::Float32: return 4;
        case VertexFormat::Float32x2: return 8;
        case VertexFormat::Float32x3: return 12;
        case VertexFormat::Float32x4: return 16;
        case VertexFormat::Uint32: return 4;
        case VertexFormat::Unorm8x4: return 4;
    }
    return 0;
}

VkPrimitiveTopology topology(PrimitiveTopology t) {
    switch (t) {
        case PrimitiveTopology::TriangleList: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
        case PrimitiveTopology::TriangleStrip: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
        case PrimitiveTopology::LineList: return VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
        case PrimitiveTopology::LineStrip: return VK_PRIMITIVE_TOPOLOGY_LINE_STRIP;
        case PrimitiveTopology::PointList: return VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
    }
    return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
}

// Src and Dst become the COLOR factors. In the alpha equation Vulkan takes the alpha component for
// these, so one table serves both the colour and the alpha half of a blend.
VkBlendFactor factor(BlendFactor f) {
    switch (f) {
        case BlendFactor::Zero: return VK_BLEND_FACTOR_ZERO;
        case BlendFactor::One: return VK_BLEND_FACTOR_ONE;
        case BlendFactor::Src: return VK_BLEND_FACTOR_SRC_COLOR;
        case BlendFactor::OneMinusSrc: return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
        case BlendFactor::SrcAlpha: return VK_BLEND_FACTOR_SRC_ALPHA;
        case BlendFactor::OneMinusSrcAlpha: return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
        case BlendFactor::Dst: return VK_BLEND_FACTOR_DST_COLOR;
        case BlendFactor::OneMinusDst: return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
        case BlendFactor::DstAlpha: return VK_BLEND_FACTOR_DST_ALPHA;
        case BlendFactor::OneMinusDstAlpha: return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
    }
    return VK_BLEND_FACTOR_ONE;
}

VkBlendOp blend_op(BlendOperation o) {
    switch (o) {
        case BlendOperation::Add: return VK_BLEND_OP_ADD;
        case BlendOperation::Subtract: return VK_BLEND_OP_SUBTRACT;
        case BlendOperation::ReverseSubtract: return VK_BLEND_OP_REVERSE_SUBTRACT;
        case BlendOperation::Min: return VK_BLEND_OP_MIN;
        case BlendOperation::Max: return VK_BLEND_OP_MAX;
    }
    return VK_BLEND_OP_ADD;
}

// Both enumerations list their values in Vulkan's order.
static_assert(VK_COMPARE_OP_ALWAYS == int(CompareFunction::Always) &&
              VK_COMPARE_OP_NOT_EQUAL == int(CompareFunction::NotEqual));
// These checks hold up the plain casts below: reordering either enumeration at a tested value
// stops the build instead of silently changing the test or operation.
static_assert(VK_STENCIL_OP_INCREMENT_AND_CLAMP == int(StencilOperation::IncrementClamp) &&
              VK_STENCIL_OP_INVERT == int(StencilOperation::Invert) &&
              VK_STENCIL_OP_DECREMENT_AND_WRAP == int(StencilOperation::DecrementWrap));
// A cast, not a switch, so a new enumerator must be given Vulkan's number.
VkCompareOp compare(CompareFunction f) { return static_cast<VkCompareOp>(f); }
VkStencilOp stencil_op(StencilOperation o) { return static_cast<VkStencilOp>(o); }

// Both faces share one pair of masks, which is why the whole depth-stencil state is passed along
// with the face. `reference` stays 0 and has no effect, since the pipeline declares it dynamic and
// set_stencil_reference supplies it.
VkStencilOpState stencil_face(const StencilFaceState& s, const DepthStencilState& ds) {
    VkStencilOpState o{};
    o.failOp = stencil_op(s.fail_op);
    o.passOp = stencil_op(s.pass_op);
    o.depthFailOp = stencil_op(s.depth_fail_op);
    o.compareOp = compare(s.compare);
    o.compareMask = ds.read_mask;
    o.writeMask = ds.write_mask;
    return o;
}

// The specialisation of one stage: every constant as 4 bytes.
struct Specialisation {
    // `info` points into `entries` and `data`, and the stage description points at `info`, so the
    // object must stay in place and unchanged until the pipeline has been created.
    std::vector<VkSpecializationMapEntry> entries;
    std::vector<uint32_t> data;
    VkSpecializationInfo info{};
    // Call once per object, since entries are appended and never cleared. Two constants give
    // offsets 0 and 4 and a data size of 8. Gives null when the stage has no constants, which
    // Vulkan reads as no specialisation.
    const VkSpecializationInfo* of(const ProgrammableStage& s) {
        for (const auto& c : s.constants) {
            entries.push_back({c.id, static_cast<uint32_t>(data.size() * 4), 4});
            data.push_back(c.bits);
        }
        if (entries.empty()) return nullptr;
        // The pointers are taken only after the loop, because push_back may move the vectors'
        // storage.
        info.mapEntryCount = static_cast<uint32_t>(entries.size());
        info.pMapEntries = entries.data();
        info.dataSize = data.size() * 4;
        info.pData = data.data();
        return &info;
    }
};

}  // namespace

// False for an empty handle and also for one whose creation failed: the create functions return an
// object with `ok` unset instead of an empty handle, and later calls test it here.
bool ShaderModule::valid() const { return impl && impl->ok; }
bool PipelineLayout::valid() const { return impl && impl->ok; }
bool RenderPipeline::valid() const { return impl && impl->ok; }

// On failure the error goes to the device's error scopes and the caller still gets a handle, one
// that valid() rejects, so a bad module is caught again when a pipeline is made from it.
ShaderModule Device::create_shader_module(const ShaderModuleDescriptor& desc) {
    auto m = std::make_shared<ShaderModuleImpl>();
    m->device = impl;
    // A SPIR-V header is five words long. The length is tested first so that word 0 is never read
    // from an empty vector.
    if (desc.spirv.size() < 5 || desc.spirv[0] != SPIRV_MAGIC) {
        impl->validation("In Device::create_shader_module '" + desc.label + "': the code is not SPIR-V");
        return ShaderModule{m};
    }
    VkShaderModuleCreateInfo ci{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    // Vulkan wants bytes here while the vector counts 32-bit words: 5 words give 20.
    ci.codeSize = desc.spirv.size() * 4;
    ci.pCode = desc.spirv.data();
    m->ok = vkCreateShaderModule(impl->device, &ci, nullptr, &m->module) == VK_SUCCESS;
    if (!m->ok)
        impl->report(ErrorFilter::OutOfMemory,
                     "In Device::create_shader_module '" + desc.label + "': Not enough memory left");
    return ShaderModule{m};
}

// Builds the list of set layouts in group order, so that a group's position in the descriptor is
// its set number in shaders and its index in set_bind_group.
PipelineLayout Device::create_pipeline_layout(const PipelineLayoutDescriptor& desc) {
    auto l = std::make_shared<PipelineLayoutImpl>();
    l->device = impl;
    auto where = "In Device::create_pipeline_layout '" + desc.label + "': ";
    if (desc.bind_group_layouts.size() > impl->limits.max_bind_groups) {
        impl->validation(where + "more groups than max_bind_groups");
        return PipelineLayout{l};
    }
    // Empty groups get an empty set layout of their own.
    std::vector<VkDescriptorSetLayout> sets;
    // The temporary empty set layouts, which no object owns. Each way out of this function past
    // this point has to destroy them.
    std::vector<VkDescriptorSetLayout> made;
    for (const auto& g : desc.bind_group_layouts) {
        // A handle with nothing behind it is a deliberate gap, unlike a handle whose creation
        // failed, which is an error below. Groups {A, none, B} keep B at set 2.
        if (!g.impl) {
            VkDescriptorSetLayoutCreateInfo ci{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
            VkDescriptorSetLayout empty = VK_NULL_HANDLE;
            vkCreateDescriptorSetLayout(impl->device, &ci, nullptr, &empty);
            made.push_back(empty);
            sets.push_back(empty);
            // The null keeps `groups` in step with the set numbers and tells the draw and dispatch
            // checks that nothing needs to be bound at this index.
            l->groups.push_back(nullptr);
            continue;
        }
        // valid() comes first because it also proves that `impl` can be read for the device
        // comparison.
        if (!g.valid() || g.impl->device != impl) {
            // The layouts made for earlier gaps are freed here, as this return skips the common
            // clean-up below.
            for (auto e : made) vkDestroyDescriptorSetLayout(impl->device, e, nullptr);
            impl->validation(where + "a bind group layout is invalid or of another device");
            return PipelineLayout{l};
        }
        sets.push_back(g.impl->layout);
        // Holding the layout object lets set_bind_group and the draw checks compare bind groups
        // with it by identity for as long as the pipeline layout lives.
        l->groups.push_back(g.impl);
    }
    VkPipelineLayoutCreateInfo ci{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    ci.setLayoutCount = static_cast<uint32_t>(sets.size());
    ci.pSetLayouts = sets.data();
    l->ok = vkCreatePipelineLayout(impl->device, &ci, nullptr, &l->layout) == VK_SUCCESS;
    // The pipeline layout keeps what it needs of the empty set layouts.
    for (auto e : made) vkDestroyDescriptorSetLayout(impl->device, e, nullptr);
    if (!l->ok) impl->report(ErrorFilter::OutOfMemory, where + "Not enough memory left");
    return PipelineLayout{l};
}

// A pipeline the driver refused, reported in the device's error scopes.
static void report_pipeline_failure(DeviceImpl& impl, VkResult r, const std::string& where) {
    // Running out of memory is told apart from other refusals so that each reaches an error scope
    // with the matching filter.
    if (r == VK_ERROR_OUT_OF_HOST_MEMORY || r == VK_ERROR_OUT_OF_DEVICE_MEMORY)
        impl.report(ErrorFilter::OutOfMemory, where + "Not enough memory left");
    else
        impl.report(ErrorFilter::Internal, where + "the driver could not make the pipeline");
}

// Works in three steps: check the whole descriptor, translate it into Vulkan's structures, then
// make the pipeline. The structures point at each other, at local vectors and into `desc`, so all
// of them must stay alive and unmoved until vkCreateGraphicsPipelines returns. A failure at any
// step reports one error and returns a handle that is not valid.
RenderPipeline Device::create_render_pipeline(const RenderPipelineDescriptor& desc) {
    auto p = std::make_shared<RenderPipelineImpl>();
    p->device = impl;
    auto where = "In Device::create_render_pipeline '" + desc.label + "': ";
    std::string err;
    // Wraps the device's own adapter in a public handle so that the format questions below go
    // through texture_format_features.
    Adapter adapter{impl->adapter};
    auto module_ok = [&](const ShaderModule& m) { return m.valid() && m.impl->device == impl; };
    // The first failing test in this chain gives the message. The order matters: the handles read
    // after the checks, such as the layout and the modules, have been proved valid by then.
    if (!desc.layout.valid() || desc.layout.impl->device != impl)
        err = "the layout is invalid or of another device";
    else if (!module_ok(desc.vertex.module))
        err = "the vertex module is invalid";
    else if (desc.fragment && !module_ok(desc.fragment->module))
        err = "the fragment module is invalid";
    else if (!desc.fragment && !desc.targets.empty())
        err = "colour targets without a fragment stage";
    else if (desc.targets.size() > impl->limits.max_color_attachments)
        err = "more colour targets than max_color_attachments";
    else if (desc.buffers.size() > impl->limits.max_vertex_buffers || desc.buffers.size() > 8)
        err = "more vertex buffers than max_vertex_buffers";
    else if (desc.sample_count != 1 && desc.sample_count != 4)
        err = "the sample count is neither 1 nor 4";
    else if (desc.strip_index_format && desc.topology != PrimitiveTopology::TriangleStrip &&
             desc.topology != PrimitiveTopology::LineStrip)
        err = "a strip index format for a list topology";
    else if (desc.cache.impl && (!desc.cache.valid() || desc.cache.impl->device != impl))
        err = "the pipeline cache is invalid";
    // Skipped once an error is known, so that an earlier message is not replaced by a later one.
    for (const auto& b : desc.buffers) {
        if (!err.empty()) break;
        if (b.array_stride % 4 || b.array_stride > impl->limits.max_vertex_buffer_array_stride)
            err = "a vertex stride is misaligned or too large";
        for (const auto& a : b.attributes) {
            // A stride of 0 makes every vertex read the same bytes, so there is no stride to
            // overrun. Otherwise the attribute must end inside it: Float32x3 at offset 8 ends at
            // 20, which fits a stride of 20 but not one of 16.
            if (a.offset % 4 || (b.array_stride && a.offset + vertex_format_size(a.format) > b.array_stride))
                err = "a vertex attribute lies outside its stride";
            else if (a.shader_location >= impl->limits.max_vertex_attributes)
                err = "a vertex attribute's location is past max_vertex_attributes";
        }
    }
    // Each target must be a colour format that can be rendered to at the requested sample count.
    // Depth and stencil formats are sorted out first, to give a clearer message than the usage
    // test would.
    for (const auto& t : desc.targets) {
        if (!err.empty()) break;
        if (has_stencil(t.format) || has_depth(t.format))
            err = "a colour target has a depth or stencil format";
        else if (!(adapter.texture_format_features(t.format).allowed_usages & TEXTURE_RENDER_ATTACHMENT))
            err = "a colour target's format is not renderable";
        else if (!adapter.texture_format_features(t.format).supports_samples(desc.sample_count))
            err = "a colour target's format does not support the sample count";
    }
    // A format with depth alone is refused, which is what lets the stencil attachment format be
    // filled in without a test further down.
    if (err.empty() && desc.depth_stencil && !has_stencil(desc.depth_stencil->format))
        err = "the depth-stencil format has no stencil";
    if (!err.empty()) {
        impl->validation(where + err);
        return RenderPipeline{p};
    }

    std::vector<VkPipelineShaderStageCreateInfo> stages;
    // Both are declared outside the fragment branch because the stage descriptions keep pointers
    // into them until the pipeline is created.
    Specialisation vs, fs;
    VkPipelineShaderStageCreateInfo v{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
    v.stage = VK_SHADER_STAGE_VERTEX_BIT;
    v.module = desc.vertex.module.impl->module;
    v.pName = desc.vertex.entry_point.c_str();
    v.pSpecializationInfo = vs.of(desc.vertex);
    stages.push_back(v);
    // Without a fragment stage only the vertex stage is passed; the checks above made sure there
    // are no colour targets in that case.
    if (desc.fragment) {
        VkPipelineShaderStageCreateInfo f{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
        f.stage = VK_SHADER_STAGE_FRAGMENT_BIT;
        f.module = desc.fragment->module.impl->module;
        f.pName = desc.fragment->entry_point.c_str();
        f.pSpecializationInfo = fs.of(*desc.fragment);
        stages.push_back(f);
    }

    std::vector<VkVertexInputBindingDescription> bindings;
    std::vector<VkVertexInputAttributeDescription> attributes;
    // The buffer's position is its binding number, the same number that set_vertex_buffer takes as
    // its slot.
    for (uint32_t i = 0; i < desc.buffers.size(); ++i) {
        const auto& b = desc.buffers[i];
        bindings.push_back({i, static_cast<uint32_t>(b.array_stride), VK_VERTEX_INPUT_RATE_VERTEX});
        for (const auto& a : b.attributes)
            attributes.push_back(
                {a.shader_location, i, vertex_format(a.format), static_cast<uint32_t>(a.offset)});
        // Kept for draw_state, which divides the bytes bound at each slot by its stride to see how
        // many vertices are there.
        p->strides.push_back(b.array_stride);
    }
    VkPipelineVertexInputStateCreateInfo vi{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    vi.vertexBindingDescriptionCount = static_cast<uint32_t>(bindings.size());
    vi.pVertexBindingDescriptions = bindings.data();
    vi.vertexAttributeDescriptionCount = static_cast<uint32_t>(attributes.size());
    vi.pVertexAttributeDescriptions = attributes.data();

    VkPipelineInputAssemblyStateCreateInfo ia{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    ia.topology = topology(desc.topology);
    VkPipelineViewportStateCreateInfo vp{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    // The counts are required even though the viewport and scissor are dynamic; only the pointers
    // to their values may stay null.
    vp.viewportCount = 1;
    vp.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo rs{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    rs.polygonMode = VK_POLYGON_MODE_FILL;
    rs.cullMode = desc.cull_mode == CullMode::Front  ? VK_CULL_MODE_FRONT_BIT
                  : desc.cull_mode == CullMode::Back ? VK_CULL_MODE_BACK_BIT
                                                     : VK_CULL_MODE_NONE;
    // The viewport is flipped (y up, as in WebGPU), which keeps clip-space windings as they are.
    rs.frontFace =
        desc.front_face == FrontFace::Cw ? VK_FRONT_FACE_CLOCKWISE : VK_FRONT_FACE_COUNTER_CLOCKWISE;
    rs.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo ms{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    // Vulkan's sample count bits have the value of the count itself, so 1 and 4, the two counts
    // let through above, can be cast.
    ms.rasterizationSamples = static_cast<VkSampleCountFlagBits>(desc.sample_count);
    VkPipelineDepthStencilStateCreateInfo ds{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    if (desc.depth_stencil) {
        bool depth = has_depth(desc.depth_stencil->format);
        // A stencil-only format has no depth to write or test, so both are forced off whatever the
        // descriptor says.
        ds.depthWriteEnable = depth && desc.depth_stencil->depth_write_enabled ? VK_TRUE : VK_FALSE;
        // Vulkan writes depth only while the depth test is enabled, so writing turns the test on
        // even when the comparison is Always. With writes off, Always would do nothing and the
        // test stays off.
        ds.depthTestEnable =
            depth && (ds.depthWriteEnable || desc.depth_stencil->depth_compare != CompareFunction::Always)
                ? VK_TRUE
                : VK_FALSE;
        ds.depthCompareOp = compare(desc.depth_stencil->depth_compare);
        // A stencil that always passes and keeps every value is no test at all.
        auto inert = [](const StencilFaceState& f) {
            // `fail_op` is left out because a comparison of Always never fails. `depth_fail_op`
            // counts, since it runs when the stencil passes and the depth test does not.
            return f.compare == CompareFunction::Always && f.pass_op == StencilOperation::Keep &&
                   f.depth_fail_op == StencilOperation::Keep;
        };
        // Both faces must be inert: Vulkan has a single switch for the two, so one active face
        // turns the test on for both.
        ds.stencilTestEnable =
            inert(desc.depth_stencil->front) && inert(desc.depth_stencil->back) ? VK_FALSE : VK_TRUE;
        ds.front = stencil_face(desc.depth_stencil->front, *desc.depth_stencil);
        ds.back = stencil_face(desc.depth_stencil->back, *desc.depth_stencil);
    }
    // `blends`, `formats` and the pipeline's `targets` grow together, one entry per target, and
    // the index is the colour attachment number.
    std::vector<VkPipelineColorBlendAttachmentState> blends;
    std::vector<VkFormat> formats;
    for (const auto& t : desc.targets) {
        VkPipelineColorBlendAttachmentState b{};
        // Without a blend state the zeroed entry leaves blending off and the shader's output
        // replaces what was there.
        if (t.blend) {
            b.blendEnable = VK_TRUE;
            b.srcColorBlendFactor = factor(t.blend->color.src);
            b.dstColorBlendFactor = factor(t.blend->color.dst);
            b.colorBlendOp = blend_op(t.blend->color.operation);
            b.srcAlphaBlendFactor = factor(t.blend->alpha.src);
            b.dstAlphaBlendFactor = factor(t.blend->alpha.dst);
            b.alphaBlendOp = blend_op(t.blend->alpha.operation);
        }
        b.colorWriteMask = t.write_mask;  // the bits are Vulkan's
        blends.push_back(b);
        formats.push_back(vk_format(*impl->adapter, t.format));
        // Kept in the API's own format type, since set_pipeline compares this list with the
        // formats of the pass.
        p->targets.push_back(t.format);
    }
    VkPipelineColorBlendStateCreateInfo cb{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    cb.attachmentCount = static_cast<uint32_t>(blends.size());
    cb.pAttachments = blends.data();
    // These come from the commands of the pass, so one pipeline serves targets of different sizes
    // and stencil references. Each must have been set in the command buffer before a draw needs
    // it.
    VkDynamicState dyn[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR,
                            VK_DYNAMIC_STATE_STENCIL_REFERENCE};
    VkPipelineDynamicStateCreateInfo dy{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    // Must equal the length of the array above.
    dy.dynamicStateCount = 3;
    dy.pDynamicStates = dyn;
    // Dynamic rendering: the attachment formats are given here, chained through pNext, and take
    // the place of a render pass object. They must match the attachments of the pass the pipeline
    // is used in, which set_pipeline checks.
    VkPipelineRenderingCreateInfo ri{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
    ri.colorAttachmentCount = static_cast<uint32_t>(formats.size());
    ri.pColorAttachmentFormats = formats.data();
    if (desc.depth_stencil) {
        VkFormat f = vk_format(*impl->adapter, desc.depth_stencil->format);
        // Stencil is set without a test because formats lacking it were refused above. Depth is
        // named only for a combined format; otherwise it stays undefined, meaning no depth
        // attachment.
        ri.stencilAttachmentFormat = f;
        if (has_depth(desc.depth_stencil->format)) ri.depthAttachmentFormat = f;
        p->depth_stencil = desc.depth_stencil->format;
    }
    VkGraphicsPipelineCreateInfo ci{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    ci.pNext = &ri;
    ci.stageCount = static_cast<uint32_t>(stages.size());
    ci.pStages = stages.data();
    ci.pVertexInputState = &vi;
    ci.pInputAssemblyState = &ia;
    ci.pViewportState = &vp;
    ci.pRasterizationState = &rs;
    ci.pMultisampleState = &ms;
    ci.pDepthStencilState = desc.depth_stencil ? &ds : nullptr;
    ci.pColorBlendState = &cb;
    ci.pDynamicState = &dy;
    ci.layout = desc.layout.impl->layout;
    // An absent cache becomes a null handle, which Vulkan accepts. A cache that was given but is
    // invalid has already been refused.
    VkPipelineCache cache = desc.cache.valid() ? desc.cache.impl->cache : VK_NULL_HANDLE;
    VkResult r = vkCreateGraphicsPipelines(impl->device, cache, 1, &ci, nullptr, &p->pipeline);
    p->ok = r == VK_SUCCESS;
    if (!p->ok) {
        // Makes sure that the destructor has nothing to destroy.
        p->pipeline = VK_NULL_HANDLE;
        report_pipeline_failure(*impl, r, where);
        return RenderPipeline{p};
    }
    // Set only on success. Code that passed a valid() test may therefore follow `layout` without a
    // null check, as set_bind_group and draw_state do.
    p->layout = desc.layout.impl;
    p->sample_count = desc.sample_count;
    // Counts successes only; the compute path adds to the same counter.
    impl->pipelines_made.fetch_add(1);
    return RenderPipeline{p};
}

// A running total, not the number alive: the pipeline destructors do not lower it.
uint64_t Device::pipeline_count() const { return impl->pipelines_made.load(); }

// ---------------------------------------------------------------- pass commands

namespace {

// The open pass of a render pass handle, or none (ended, or its encoder spoilt).
PassImpl* open_pass(EncoderImpl* e) {
    // `in_pass` is shared with compute passes, so the `pass` pointer is needed too, to tell that
    // the open pass is a render pass.
    if (!e || !e->in_pass || e->error || !e->pass) return nullptr;
    return e->pass.get();
}

// Spoils the encoder as well as reporting. open_pass then gives none, so the calls that follow do
// nothing and one mistake yields one message.
void pass_fail(EncoderImpl& e, const char* what, const std::string& why) {
    e.error = true;
    e.device->validation(std::string("In RenderPass::") + what + " '" + e.label + "': " + why);
}

}  // namespace

// Like the other pass commands, this checks its arguments at once but only appends to the pass's
// command list, which is recorded when the pass ends. Bind groups and buffers set before stay
// noted, and each draw checks them again against the pipeline then current.
void RenderPass::set_pipeline(const RenderPipeline& pipeline) {
    if (!encoder_) return;
    auto& e = *encoder_->impl;
    PassImpl* p = open_pass(&e);
    if (!p) return;
    const auto& pi = pipeline.impl;
    if (!pipeline.valid() || pi->device != e.device)
        return pass_fail(e, "set_pipeline", "the pipeline is invalid or of another device");
    // Compares the formats in order, so the same formats at other attachment positions do not
    // match.
    if (pi->targets != p->formats || pi->depth_stencil != p->depth_stencil)
        return pass_fail(e, "set_pipeline", "the pipeline's targets do not match the pass's attachments");
    if (pi->sample_count != p->sample_count)
        return pass_fail(e, "set_pipeline", "the pipeline's sample count differs from the pass's");
    PassCommand c;
    c.kind = PassCommand::Kind::Pipeline;
    c.pipeline = pi->pipeline;
    c.a = p->pipeline ? 0 : 1;  // the first pipeline sets the viewport and scissor
    p->commands.push_back(c);
    p->pipeline = pi;
    // The command list holds bare Vulkan handles; this reference keeps the pipeline from being
    // destroyed before the submission.
    e.rec->keep.push_back(pi);
}

// Needs a pipeline first, since the group is checked against that pipeline's layout and bound
// through it.
void RenderPass::set_bind_group(uint32_t index, const BindGroup& group) {
    if (!encoder_) return;
    auto& e = *encoder_->impl;
    PassImpl* p = open_pass(&e);
    if (!p) return;
    if (index >= e.device->limits.max_bind_groups)
        return pass_fail(e, "set_bind_group", "the index is past max_bind_groups");
    if (!group.valid() || group.impl->device != e.device)
        return pass_fail(e, "set_bind_group", "the bind group is invalid or of another device");
    if (!p->pipeline) return pass_fail(e, "set_bind_group", "no pipeline is set");
    const auto& groups = p->pipeline->layout->groups;
    // Layouts match by identity: two bind group layouts made separately from equal entries count
    // as different. An index the pipeline leaves empty holds null and refuses any group.
    if (index >= groups.size() || groups[index] != group.impl->layout)
        return pass_fail(e, "set_bind_group", "the group's layout is not the pipeline's at this index");
    PassCommand c;
    c.kind = PassCommand::Kind::BindGroup;
    c.a = index;
    c.set = group.impl->set;
    // Taken now, because a later set_pipeline may change the current layout before the command is
    // recorded.
    c.layout = p->pipeline->layout->layout;
    p->commands.push_back(c);
    // Indices skipped over are filled with null, which draw_state reports as not set if the
    // pipeline needs them.
    if (p->groups.size() <= index) p->groups.resize(index + 1);
    p->groups[index] = group.impl->layout;
    // Adds each sampled texture once per pass, however many groups or calls name it.
    for (const auto& t : group.impl->sampled)
        if (std::find(p->sampled.begin(), p->sampled.end(), t) == p->sampled.end()) p->sampled.push_back(t);
    e.rec->keep.push_back(group.impl);
}

void RenderPass::set_vertex_buffer(uint32_t slot, const Buffer& buffer, uint64_t offset) {
    if (!encoder_) return;
    auto& e = *encoder_->impl;
    PassImpl* p = open_pass(&e);
    if (!p) return;
    // The fixed 8 is the length of `vertex_set`, which a larger device limit must not overrun.
    if (slot >= 8 || slot >= e.device->limits.max_vertex_buffers)
        return pass_fail(e, "set_vertex_buffer", "the slot is past max_vertex_buffers");
    if (!buffer.valid() || buffer.impl->destroyed || buffer.impl->device != e.device)
        return pass_fail(e, "set_vertex_buffer", "the buffer is invalid, destroyed or of another device");
    if (!(buffer.usage() & BUFFER_VERTEX))
        return pass_fail(e, "set_vertex_buffer", "the buffer has no VERTEX usage");
    // An offset equal to the size is allowed and leaves 0 bytes bound; a draw that needs vertices
    // from it at a non-zero stride is then refused.
    if (offset % 4 || offset > buffer.size())
        return pass_fail(e, "set_vertex_buffer", "the offset is misaligned or past the end");
    PassCommand c;
    c.kind = PassCommand::Kind::VertexBuffer;
    c.a = slot;
    c.buffer = buffer.impl->buffer;
    c.offset = offset;
    p->commands.push_back(c);
    if (p->vertex_sizes.size() <= slot) p->vertex_sizes.resize(slot + 1);
    // Counted from the offset to the end of the buffer: 256 bytes bound at offset 64 leave 192.
    p->vertex_sizes[slot] = buffer.size() - offset;
    p->vertex_set[slot] = true;
    e.rec->keep.push_back(buffer.impl);
}

void RenderPass::set_index_buffer(const Buffer& buffer, IndexFormat format, uint64_t offset) {
    if (!encoder_) return;
    auto& e = *encoder_->impl;
    PassImpl* p = open_pass(&e);
    if (!p) return;
    if (!buffer.valid() || buffer.impl->destroyed || buffer.impl->device != e.device)
        return pass_fail(e, "set_index_buffer", "the buffer is invalid, destroyed or of another device");
    if (!(buffer.usage() & BUFFER_INDEX))
        return pass_fail(e, "set_index_buffer", "the buffer has no INDEX usage");
    uint64_t size = format == IndexFormat::Uint16 ? 2 : 4;
    // The offset must be a multiple of the index size: 2 is accepted for Uint16 and refused for
    // Uint32.
    if (offset % size || offset > buffer.size())
        return pass_fail(e, "set_index_buffer", "the offset is misaligned or past the end");
    PassCommand c;
    c.kind = PassCommand::Kind::IndexBuffer;
    c.buffer = buffer.impl->buffer;
    c.offset = offset;
    c.index_type = format == IndexFormat::Uint16 ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32;
    p->commands.push_back(c);
    // Whole indices only. A 100-byte buffer at offset 4 holds 96 / 2 = 48 Uint16 indices, or 24
    // Uint32 ones. draw_indexed checks its range against this.
    p->index_count = (buffer.size() - offset) / size;
    p->index_set = true;
    e.rec->keep.push_back(buffer.impl);
}

void RenderPass::set_viewport(float x, float y, float width, float height, float min_depth, float max_depth) {
    if (!encoder_) return;
    auto& e = *encoder_->impl;
    PassImpl* p = open_pass(&e);
    if (!p) return;
    // Written as the negation of what must hold, so that a NaN, for which every comparison is
    // false, is refused. A width or height of 0 passes.
    if (!(width >= 0 && height >= 0 && x >= 0 && y >= 0) ||
        !(min_depth >= 0 && max_depth <= 1 && min_depth <= max_depth))
        return pass_fail(e, "set_viewport", "the viewport is negative or its depth range is outside 0 to 1");
    PassCommand c;
    c.kind = PassCommand::Kind::Viewport;
    c.rect[0] = x;
    c.rect[1] = y;
    c.rect[2] = width;
    c.rect[3] = height;
    c.rect[4] = min_depth;
    c.rect[5] = max_depth;
    p->commands.push_back(c);
}

void RenderPass::set_scissor_rect(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    if (!encoder_) return;
    auto& e = *encoder_->impl;
    PassImpl* p = open_pass(&e);
    if (!p) return;
    PassCommand c;
    c.kind = PassCommand::Kind::Scissor;
    c.a = x;
    c.b = y;
    c.c = width;
    c.d = height;
    p->commands.push_back(c);
}

void RenderPass::write_timestamp(const QuerySet& set, uint32_t index) {
    if (!encoder_) return;
    auto& e = *encoder_->impl;
    PassImpl* p = open_pass(&e);
    if (!p) return;
    // Timestamps inside a pass are a device feature of their own, which must have been asked for
    // when the device was opened.
    if (!(e.device->features & FEATURE_TIMESTAMP_QUERY_INSIDE_PASSES))
        return pass_fail(e, "write_timestamp",
                         "the device was not opened with TIMESTAMP_QUERY_INSIDE_PASSES");
    if (!set.valid() || set.impl->device.get() != e.device.get())
        return pass_fail(e, "write_timestamp", "the query set is invalid");
    if (index >= set.impl->count) return pass_fail(e, "write_timestamp", "the index is past the query set");
    PassCommand c;
    c.kind = PassCommand::Kind::Timestamp;
    c.a = index;
    // A bare pointer, kept valid by the reference added to `queries` on the next line; the two
    // have the same lifetime, that of the pass.
    c.query = set.impl.get();
    p->queries.push_back(set.impl);
    p->commands.push_back(c);
}

void RenderPass::set_stencil_reference(uint32_t reference) {
    if (!encoder_) return;
    PassImpl* p = open_pass(encoder_->impl.get());
    if (!p) return;
    PassCommand c;
    c.kind = PassCommand::Kind::StencilReference;
    c.a = reference;
    p->commands.push_back(c);
}

namespace {

// What a draw needs set: the pipeline, its groups and its vertex buffers.
std::string draw_state(const PassImpl& p, uint64_t vertices_needed) {
    // Comes first because everything below reads the pipeline.
    if (!p.pipeline) return "no pipeline is set";
    const auto& groups = p.pipeline->layout->groups;
    for (size_t i = 0; i < groups.size(); ++i) {
        if (!groups[i]) continue;
        // Compares with the current pipeline, so a group set under an earlier pipeline still
        // counts if both have the same layout object at this index.
        if (i >= p.groups.size() || p.groups[i] != groups[i])
            return "bind group " + std::to_string(i) + " is not set or does not match the pipeline";
    }
    for (size_t i = 0; i < p.pipeline->strides.size(); ++i) {
        // The index stays inside the array of 8, since create_render_pipeline refuses more buffers
        // than that.
        if (!p.vertex_set[i]) return "vertex buffer " + std::to_string(i) + " is not set";
        uint64_t stride = p.pipeline->strides[i];
        // Only whole strides count: 100 bytes at a stride of 16 hold 6 vertices, so a draw that
        // needs 7 is refused. Skipped when the caller passes 0 and for a stride of 0, where each
        // vertex reads the same bytes and the division would be by zero.
        if (vertices_needed && stride && vertices_needed > p.vertex_sizes[i] / stride)
            return "the draw reads past the end of vertex buffer " + std::to_string(i);
    }
    return {};
}

}  // namespace

void RenderPass::draw(uint32_t vertex_count, uint32_t instance_count, uint32_t first_vertex,
                      uint32_t first_instance) {
    if (!encoder_) return;
    auto& e = *encoder_->impl;
    PassImpl* p = open_pass(&e);
    if (!p) return;
    // Added in 64 bits: a first vertex of 4294967295 and a count of 2 would wrap to 1 in 32 bits
    // and pass the check. Every buffer advances per vertex, so the instance count plays no part.
    auto err = draw_state(*p, uint64_t(first_vertex) + vertex_count);
    if (!err.empty()) return pass_fail(e, "draw", err);
    PassCommand c;
    c.kind = PassCommand::Kind::Draw;
    c.a = vertex_count;
    c.b = instance_count;
    c.c = first_vertex;
    c.d = first_instance;
    p->commands.push_back(c);
}

void RenderPass::draw_indexed(uint32_t index_count, uint32_t instance_count, uint32_t first_index,
                              int32_t base_vertex, uint32_t first_instance) {
    if (!encoder_) return;
    auto& e = *encoder_->impl;
    PassImpl* p = open_pass(&e);
    if (!p) return;
    // 0 turns the vertex range check off: which vertices are read depends on the index values in
    // the buffer, which are not known here.
    auto err = draw_state(*p, 0);
    if (err.empty() && !p->index_set) err = "no index buffer is set";
    // Also summed in 64 bits. With 48 indices bound, first 42 and count 6 just fit; a count of 7
    // does not.
    if (err.empty() && uint64_t(first_index) + index_count > p->index_count)
        err = "the draw reads past the end of the index buffer";
    if (!err.empty()) return pass_fail(e, "draw_indexed", err);
    PassCommand c;
    c.kind = PassCommand::Kind::DrawIndexed;
    c.a = index_count;
    c.b = instance_count;
    c.c = first_index;
    // Has a signed field of its own, since it may be negative.
    c.base_vertex = base_vertex;
    c.d = first_instance;
    p->commands.push_back(c);
}

}  // namespace vindle::gpu

// ---------------------------------------------------------------- compute

namespace vindle::gpu {

namespace detail {
ComputePipelineImpl::~ComputePipelineImpl() {
    if (!pipeline) return;
    DeviceImpl* d = device.get();
    VkPipeline p = pipeline;
    device->defer([d, p] { vkDestroyPipeline(d->device, p, nullptr); });
}
}  // namespace detail

using namespace detail;

bool ComputePipeline::valid() const { return impl && impl->ok; }

// The compute counterpart of create_render_pipeline, with the same contract: an error is reported
// once and the returned handle is not valid.
ComputePipeline Device::create_compute_pipeline(const ComputePipelineDescriptor& desc) {
    auto p = std::make_shared<ComputePipelineImpl>();
    p->device = impl;
    auto where = "In Device::create_compute_pipeline '" + desc.label + "': ";
    std::string err;
    if (!desc.layout.valid() || desc.layout.impl->device != impl)
        err = "the layout is invalid or of another device";
    else if (!desc.compute.module.valid() || desc.compute.module.impl->device != impl)
        err = "the compute module is invalid";
    else if (desc.cache.impl && (!desc.cache.valid() || desc.cache.impl->device != impl))
        err = "the pipeline cache is invalid";
    if (!err.empty()) {
        impl->validation(where + err);
        return ComputePipeline{p};
    }
    // Must live until the create call below, as the stage keeps a pointer into it.
    Specialisation spec;
    VkComputePipelineCreateInfo ci{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
    ci.stage = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
    ci.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    ci.stage.module = desc.compute.module.impl->module;
    ci.stage.pName = desc.compute.entry_point.c_str();
    ci.stage.pSpecializationInfo = spec.of(desc.compute);
    ci.layout = desc.layout.impl->layout;
    VkPipelineCache cache = desc.cache.valid() ? desc.cache.impl->cache : VK_NULL_HANDLE;
    VkResult r = vkCreateComputePipelines(impl->device, cache, 1, &ci, nullptr, &p->pipeline);
    p->ok = r == VK_SUCCESS;
    if (!p->ok) {
        p->pipeline = VK_NULL_HANDLE;
        report_pipeline_failure(*impl, r, where);
        return ComputePipeline{p};
    }
    p->layout = desc.layout.impl;
    impl->pipelines_made.fetch_add(1);
    return ComputePipeline{p};
}

// Hands back a pass object in every case. When no pass can be opened the object is detached from
// the encoder, so calls on it do nothing and the caller need not test it.
ComputePass CommandEncoder::begin_compute_pass(std::string_view label) {
    ComputePass pass(this);
    auto& e = *impl;
    if (e.finished) {
        e.device->validation("In CommandEncoder::begin_compute_pass: the encoder is finished");
        pass.encoder_ = nullptr;
        return pass;
    }
    // Opening a second pass spoils the encoder, and with it the pass already open, whose later
    // commands are then ignored.
    if (e.in_pass) {
        e.error = true;
        e.device->validation("In CommandEncoder::begin_compute_pass '" + e.label + "': a pass is open");
        pass.encoder_ = nullptr;
        return pass;
    }
    // No message here: the encoder was spoilt by an earlier mistake, reported at that time.
    if (e.error) {
        pass.encoder_ = nullptr;
        return pass;
    }
    e.compute = std::make_unique<ComputePassImpl>();
    e.compute->label = label;
    e.in_pass = true;
    return pass;
}

namespace {

// Gives none for a render pass too: `in_pass` is then set, but `compute` is null.
ComputePassImpl* open_compute(EncoderImpl* e) {
    if (!e || !e->in_pass || e->error || !e->compute) return nullptr;
    return e->compute.get();
}

void compute_fail(EncoderImpl& e, const char* what, const std::string& why) {
    e.error = true;
    e.device->validation(std::string("In ComputePass::") + what + " '" + e.label + "': " + why);
}

}  // namespace

// The source is detached, or its destructor would end the pass that the new object now stands for.
ComputePass::ComputePass(ComputePass&& o) noexcept : encoder_(o.encoder_) { o.encoder_ = nullptr; }
// Leaving the scope closes the pass. The object holds a plain pointer to the encoder, which must
// stay in place while the pass is attached.
ComputePass::~ComputePass() { end(); }

void ComputePass::set_pipeline(const ComputePipeline& pipeline) {
    if (!encoder_) return;
    auto& e = *encoder_->impl;
    ComputePassImpl* p = open_compute(&e);
    if (!p) return;
    if (!pipeline.valid() || pipeline.impl->device != e.device)
        return compute_fail(e, "set_pipeline", "the pipeline is invalid or of another device");
    // Unlike the commands of a render pass, which wait in a list, compute commands go straight
    // into the command buffer.
    vkCmdBindPipeline(e.rec->slot.cb, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline.impl->pipeline);
    e.rec->any_command = true;
    p->pipeline = pipeline.impl;
    e.rec->keep.push_back(pipeline.impl);
}

void ComputePass::set_bind_group(uint32_t index, const BindGroup& group) {
    if (!encoder_) return;
    auto& e = *encoder_->impl;
    ComputePassImpl* p = open_compute(&e);
    if (!p) return;
    if (index >= e.device->limits.max_bind_groups)
        return compute_fail(e, "set_bind_group", "the index is past max_bind_groups");
    if (!group.valid() || group.impl->device != e.device)
        return compute_fail(e, "set_bind_group", "the bind group is invalid or of another device");
    if (!p->pipeline) return compute_fail(e, "set_bind_group", "no pipeline is set");
    const auto& groups = p->pipeline->layout->groups;
    if (index >= groups.size() || groups[index] != group.impl->layout)
        return compute_fail(e, "set_bind_group", "the group's layout is not the pipeline's at this index");
    vkCmdBindDescriptorSets(e.rec->slot.cb, VK_PIPELINE_BIND_POINT_COMPUTE, p->pipeline->layout->layout,
                            index, 1, &group.impl->set, 0, nullptr);
    if (p->groups.size() <= index) p->groups.resize(index + 1);
    // Holds the group itself, where a render pass notes its layout, because each dispatch needs
    // the group's textures for their layout changes.
    p->groups[index] = group.impl;
    // The pass's own reference goes away at end(), while the command buffer still names the
    // descriptor set until it is submitted.
    e.rec->keep.push_back(group.impl);
}

// Checks that the state is complete, moves the textures to the layouts needed, then records the
// dispatch. That order is fixed: the barrier has to come before the work it protects.
void ComputePass::dispatch_workgroups(uint32_t x, uint32_t y, uint32_t z) {
    if (!encoder_) return;
    auto& e = *encoder_->impl;
    ComputePassImpl* p = open_compute(&e);
    if (!p) return;
    if (!p->pipeline) return compute_fail(e, "dispatch_workgroups", "no pipeline is set");
    const auto& layouts = p->pipeline->layout->groups;
    for (size_t i = 0; i < layouts.size(); ++i)
        if (layouts[i] && (i >= p->groups.size() || !p->groups[i] || p->groups[i]->layout != layouts[i]))
            return compute_fail(e, "dispatch_workgroups", "bind group " + std::to_string(i) + " is not set");
    uint32_t most = e.device->limits.max_compute_workgroups_per_dimension;
    if (x > most || y > most || z > most)
        return compute_fail(e, "dispatch_workgroups", "a count is past max_compute_workgroups_per_dimension");
    // An empty dispatch records nothing, not even a barrier. It is tested last so that a missing
    // pipeline or group is still reported.
    if (x == 0 || y == 0 || z == 0) return;
    // Textures move to the layouts the groups use them in; the barrier also orders
    // this dispatch after the commands before it.
    std::vector<std::pair<std::shared_ptr<TextureImpl>, VkImageLayout>> uses;
    for (const auto& g : p->groups) {
        if (!g) continue;
        for (const auto& t : g->sampled) uses.emplace_back(t, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        for (const auto& t : g->storage) uses.emplace_back(t, VK_IMAGE_LAYOUT_GENERAL);
    }
    // Called even when no textures are bound, since the memory barrier is also needed for buffers
    // that an earlier dispatch wrote.
    use_textures(*e.rec, uses);
    vkCmdDispatch(e.rec->slot.cb, x, y, z);
    e.rec->any_command = true;
}

void ComputePass::end() {
    if (!encoder_) return;
    auto& e = *encoder_->impl;
    // Detached first, so a second end() and the destructor after an explicit end() do nothing.
    encoder_ = nullptr;
    if (!e.in_pass || !e.compute) return;
    // Cleared even on a spoilt encoder, so that its state no longer shows an open pass.
    e.in_pass = false;
    e.compute.reset();
    // Later commands see what the dispatches wrote.
    if (!e.error) full_barrier(e.rec->slot.cb);
}

}  // namespace vindle::gpu
