// Instance, adapters and device opening.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gpu/internal.hpp"

namespace vindle::gpu {

using namespace detail;

// Wraps Vulkan start-up: it creates an instance, turns physical devices into adapters, picks one,
// and opens a logical device with its queue. Instance::create gives back an object even on
// failure, with the reason stored in the shared impl, so callers check valid() first. make_adapter
// reads a device's properties, formats and limits once and stores them in AdapterImpl; the Adapter
// getters and request_device then work from that record. request_device tests the wanted features
// and limits against it before any Vulkan object is made. The helpers at the top map formats to
// names and sizes, and turn feature bits and limits into readable text.
std::string_view debug_name(Backend b) {
    switch (b) {
        case Backend::Noop: return "Noop";
        case Backend::Vulkan: return "Vulkan";
        case Backend::Metal: return "Metal";
        case Backend::Dx12: return "Dx12";
        case Backend::Gl: return "Gl";
        case Backend::BrowserWebGpu: return "BrowserWebGpu";
    }
    return "Noop";
}

std::string_view debug_name(DeviceType t) {
    switch (t) {
        case DeviceType::Other: return "Other";
        case DeviceType::IntegratedGpu: return "IntegratedGpu";
        case DeviceType::DiscreteGpu: return "DiscreteGpu";
        case DeviceType::VirtualGpu: return "VirtualGpu";
        case DeviceType::Cpu: return "Cpu";
    }
    // Reached only by a value that is none of the enumerators, such as a bad cast. The switch has
    // no default, so compilers that warn about unhandled enumerators can point here when one is
    // added.
    return "Other";
}

std::string_view debug_name(ErrorFilter f) {
    switch (f) {
        case ErrorFilter::Validation: return "Validation";
        case ErrorFilter::OutOfMemory: return "OutOfMemory";
        case ErrorFilter::Internal: return "Internal";
    }
    return "Validation";
}

std::string_view debug_name(TextureFormat f) {
    switch (f) {
        case TextureFormat::R8Unorm: return "R8Unorm";
        case TextureFormat::Rg8Unorm: return "Rg8Unorm";
        case TextureFormat::Rgba8Unorm: return "Rgba8Unorm";
        case TextureFormat::Rgba8UnormSrgb: return "Rgba8UnormSrgb";
        case TextureFormat::Bgra8Unorm: return "Bgra8Unorm";
        case TextureFormat::Bgra8UnormSrgb: return "Bgra8UnormSrgb";
        case TextureFormat::R16Float: return "R16Float";
        case TextureFormat::Rgba16Float: return "Rgba16Float";
        case TextureFormat::R32Float: return "R32Float";
        case TextureFormat::Rgba32Float: return "Rgba32Float";
        case TextureFormat::Stencil8: return "Stencil8";
        case TextureFormat::Depth24PlusStencil8: return "Depth24PlusStencil8";
        case TextureFormat::Depth32Float: return "Depth32Float";
        case TextureFormat::Rg32Float: return "Rg32Float";
        case TextureFormat::Bc1RgbaUnorm: return "Bc1RgbaUnorm";
        case TextureFormat::Bc3RgbaUnorm: return "Bc3RgbaUnorm";
    }
    return "?";
}

// Size of one texel for uncompressed formats. For block formats it is only an average, so copy
// sizes must come from bytes_per_block and block_dimension instead.
uint32_t bytes_per_texel(TextureFormat f) {
    switch (f) {
        case TextureFormat::R8Unorm:
        case TextureFormat::Stencil8:
        case TextureFormat::Depth24PlusStencil8:
        case TextureFormat::Bc3RgbaUnorm: return 1;
        case TextureFormat::Bc1RgbaUnorm: return 1;  // half a byte: copies go by blocks
        case TextureFormat::Rg8Unorm:
        case TextureFormat::R16Float: return 2;
        case TextureFormat::Rgba8Unorm:
        case TextureFormat::Rgba8UnormSrgb:
        case TextureFormat::Bgra8Unorm:
        case TextureFormat::Bgra8UnormSrgb:
        case TextureFormat::R32Float:
        case TextureFormat::Depth32Float: return 4;
        case TextureFormat::Rgba16Float:
        case TextureFormat::Rg32Float: return 8;
        case TextureFormat::Rgba32Float: return 16;
    }
    return 4;
}

bool is_compressed(TextureFormat f) {
    return f == TextureFormat::Bc1RgbaUnorm || f == TextureFormat::Bc3RgbaUnorm;
}

// Block formats cover 4 by 4 texels at a time. Returning 1 for the rest lets row arithmetic treat
// one texel as a block of one and use a single formula for both.
uint32_t block_dimension(TextureFormat f) { return is_compressed(f) ? 4 : 1; }

// BC1 packs 16 texels into 8 bytes and BC3 into 16. For the other formats a block is one texel, so
// the texel size is the answer.
uint32_t bytes_per_block(TextureFormat f) {
    switch (f) {
        case TextureFormat::Bc1RgbaUnorm: return 8;
        case TextureFormat::Bc3RgbaUnorm: return 16;
        default: return bytes_per_texel(f);
    }
}

// Bytes one row of blocks takes in a buffer copy, rounded up to the row alignment. A partly
// covered block counts as whole: a BC1 row 10 texels wide is (10 + 3) / 4 = 3 blocks, so 24 bytes
// before the rounding.
uint32_t padded_bytes_per_row(uint32_t width, TextureFormat format) {
    const uint32_t b = block_dimension(format);
    // The width is widened first so that neither adding b - 1 nor the multiplication can wrap in
    // 32 bits.
    uint64_t unpadded = (uint64_t(width) + b - 1) / b * bytes_per_block(format);
    uint64_t a = COPY_BYTES_PER_ROW_ALIGNMENT;
    return static_cast<uint32_t>((unpadded + a - 1) / a * a);
}

// Names the bits set in a mask, lowest bit first. The views point at static strings, so they may
// outlive the call.
std::vector<std::string_view> feature_names(Features f) {
    // The position in this table is the bit number, so the order must follow the FEATURE_
    // constants. A new feature needs its name at the index of its bit.
    static constexpr std::string_view NAMES[] = {"TEXTURE_ADAPTER_SPECIFIC_FORMAT_FEATURES",
                                                 "TIMESTAMP_QUERY",
                                                 "TIMESTAMP_QUERY_INSIDE_ENCODERS",
                                                 "TIMESTAMP_QUERY_INSIDE_PASSES",
                                                 "PIPELINE_CACHE",
                                                 "TEXTURE_COMPRESSION_BC",
                                                 "FLOAT32_FILTERABLE",
                                                 "FRAMEBUFFER_FETCH"};
    std::vector<std::string_view> out;
    // Bit i selects NAMES[i]: a mask of 5 (binary 101) gives the entries at 0 and 2. Bits past the
    // end of the table yield no name.
    for (size_t i = 0; i < std::size(NAMES); ++i)
        if (f & (Features(1) << i)) out.push_back(NAMES[i]);
    return out;
}

// Pairs each limit's name with its value, widened to 64 bits so that limits of different widths
// fit one list.
std::vector<std::pair<std::string_view, uint64_t>> limit_list(const Limits& l) {
    std::vector<std::pair<std::string_view, uint64_t>> out;
// VINDLE_GPU_LIMITS expands this once per limit, and #name turns the field name into the text. A
// limit added to that list shows up here and in check_limits without further edits.
#define VINDLE_GPU_LIMIT_ITEM(name, type, def, kind) out.emplace_back(#name, uint64_t(l.name));
    VINDLE_GPU_LIMITS(VINDLE_GPU_LIMIT_ITEM)
#undef VINDLE_GPU_LIMIT_ITEM
    return out;
}

// Returns the message for the first limit that asks for more than the adapter allows, in list
// order, or nullopt when all of them fit.
std::optional<std::string> check_limits(const Limits& asked, const Limits& allowed) {
    auto bad = [](std::string_view name, uint64_t a, uint64_t b) {
        return "Limit '" + std::string(name) + "' value " + std::to_string(a) + " is better than allowed " +
               std::to_string(b);
    };
// For a MAX limit, a larger number asks for more. For the other kinds a smaller one does: with 256
// allowed, asking for an alignment of 64 fails, while 512 passes. ALIGN values must also be powers
// of two: 96 is refused because 96 & 95 is 64, not 0.
#define VINDLE_GPU_LIMIT_CHECK(name, type, def, kind)                                                    \
    if (std::string_view(#kind) == "MAX" ? asked.name > allowed.name : asked.name < allowed.name)        \
        return bad(#name, uint64_t(asked.name), uint64_t(allowed.name));                                 \
    if (std::string_view(#kind) == "ALIGN" && (asked.name == 0 || (asked.name & (asked.name - 1)) != 0)) \
        return "Limit '" + std::string(#name) + "' value " + std::to_string(asked.name) +                \
               " is not a power of two";
    VINDLE_GPU_LIMITS(VINDLE_GPU_LIMIT_CHECK)
#undef VINDLE_GPU_LIMIT_CHECK
    return std::nullopt;
}

// Returns a copy with the environment's overrides applied and leaves the original as it was. A
// variable that isn't set keeps the flag it already had.
InstanceFlags InstanceFlags::with_env() const {
    InstanceFlags f = *this;
    auto on = [](const char* name) -> std::optional<bool> {
        const char* v = std::getenv(name);
        if (!v) return std::nullopt;
        // Only the exact text "0" switches a flag off. Other values switch it on, even "false".
        return std::string_view(v) != "0";
    };
    if (auto v = on("VINDLE_GPU_VALIDATION")) f.validation = *v;
    if (auto v = on("VINDLE_GPU_DEBUG")) f.debug = *v;
    return f;
}

namespace detail {

// The messenger is a child of the instance, so it has to go first. Both handles stay null when
// creation failed early, and then nothing is destroyed. Messages raised by vkDestroyInstance can
// still reach on_message, because members are destroyed only after this body has run.
InstanceImpl::~InstanceImpl() {
    if (messenger) {
        // Extension functions have to be looked up through the instance.
        auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT"));
        if (destroy) destroy(instance, messenger, nullptr);
    }
    if (instance) vkDestroyInstance(instance, nullptr);
}

bool has_stencil(TextureFormat f) {
    return f == TextureFormat::Stencil8 || f == TextureFormat::Depth24PlusStencil8;
}
bool has_depth(TextureFormat f) {
    return f == TextureFormat::Depth24PlusStencil8 || f == TextureFormat::Depth32Float;
}

// Most formats map one to one. The two with stencil depend on the device, so the same
// TextureFormat can be a different VkFormat on another adapter.
VkFormat vk_format(const AdapterImpl& a, TextureFormat f) {
    switch (f) {
        case TextureFormat::R8Unorm: return VK_FORMAT_R8_UNORM;
        case TextureFormat::Rg8Unorm: return VK_FORMAT_R8G8_UNORM;
        case TextureFormat::Rgba8Unorm: return VK_FORMAT_R8G8B8A8_UNORM;
        case TextureFormat::Rgba8UnormSrgb: return VK_FORMAT_R8G8B8A8_SRGB;
        case TextureFormat::Bgra8Unorm: return VK_FORMAT_B8G8R8A8_UNORM;
        case TextureFormat::Bgra8UnormSrgb: return VK_FORMAT_B8G8R8A8_SRGB;
        case TextureFormat::R16Float: return VK_FORMAT_R16_SFLOAT;
        case TextureFormat::Rgba16Float: return VK_FORMAT_R16G16B16A16_SFLOAT;
        case TextureFormat::R32Float: return VK_FORMAT_R32_SFLOAT;
        case TextureFormat::Rgba32Float: return VK_FORMAT_R32G32B32A32_SFLOAT;
        // make_adapter settles this and depth24_stencil8, so it must have run before these are
        // read.
        case TextureFormat::Stencil8: return a.stencil8;
        case TextureFormat::Depth24PlusStencil8: return a.depth24_stencil8;
        case TextureFormat::Depth32Float: return VK_FORMAT_D32_SFLOAT;
        case TextureFormat::Rg32Float: return VK_FORMAT_R32G32_SFLOAT;
        case TextureFormat::Bc1RgbaUnorm: return VK_FORMAT_BC1_RGBA_UNORM_BLOCK;
        case TextureFormat::Bc3RgbaUnorm: return VK_FORMAT_BC3_UNORM_BLOCK;
    }
    return VK_FORMAT_UNDEFINED;
}

}  // namespace detail

namespace {

// Called by Vulkan, possibly from several threads at once, since a message arrives on the thread
// whose call caused it. The user pointer is the InstanceImpl that was set in Instance::create.
VKAPI_ATTR VkBool32 VKAPI_CALL debug_messenger(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                               VkDebugUtilsMessageTypeFlagsEXT,
                                               const VkDebugUtilsMessengerCallbackDataEXT* data, void* user) {
    auto* inst = static_cast<InstanceImpl*>(user);
    if (!inst->on_message || !data || !data->pMessage) return VK_FALSE;
    // Verbose is what remains when none of the higher severities match.
    MessageSeverity s = MessageSeverity::Verbose;
    if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT)
        s = MessageSeverity::Error;
    else if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT)
        s = MessageSeverity::Warning;
    else if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_INFO_BIT_EXT)
        s = MessageSeverity::Info;
    inst->on_message(s, data->pMessage);
    // VK_FALSE lets the Vulkan call that caused the message carry on; VK_TRUE would ask for it to
    // be aborted.
    return VK_FALSE;
}

// Asks for the count, then fills a list of that size. The vector starts zeroed, so entries a
// shorter second answer leaves unfilled have empty names and match no layer.
bool has_layer(const char* name) {
    uint32_t n = 0;
    vkEnumerateInstanceLayerProperties(&n, nullptr);
    std::vector<VkLayerProperties> layers(n);
    vkEnumerateInstanceLayerProperties(&n, layers.data());
    for (auto& l : layers)
        if (std::strcmp(l.layerName, name) == 0) return true;
    return false;
}

bool has_instance_extension(const char* name) {
    uint32_t n = 0;
    // The null layer name asks for extensions of the Vulkan implementation and of implicitly
    // enabled layers, not for those of one named layer.
    vkEnumerateInstanceExtensionProperties(nullptr, &n, nullptr);
    std::vector<VkExtensionProperties> ext(n);
    vkEnumerateInstanceExtensionProperties(nullptr, &n, ext.data());
    for (auto& e : ext)
        if (std::strcmp(e.extensionName, name) == 0) return true;
    return false;
}

DeviceType device_type(VkPhysicalDeviceType t) {
    switch (t) {
        case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return DeviceType::IntegratedGpu;
        case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return DeviceType::DiscreteGpu;
        case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return DeviceType::VirtualGpu;
        case VK_PHYSICAL_DEVICE_TYPE_CPU: return DeviceType::Cpu;
        default: return DeviceType::Other;
    }
}

// True only if all the needed bits are there for optimal tiling; linear tiling is not looked at.
bool format_supported(VkPhysicalDevice pd, VkFormat f, VkFormatFeatureFlags need) {
    VkFormatProperties p{};
    vkGetPhysicalDeviceFormatProperties(pd, f, &p);
    return (p.optimalTilingFeatures & need) == need;
}

// Collects what later calls need to know about a physical device. Returns nullptr for a device
// below Vulkan 1.3 or without a queue family for both graphics and compute, and enumerate_adapters
// leaves such devices out.
std::shared_ptr<AdapterImpl> make_adapter(const std::shared_ptr<InstanceImpl>& inst, VkPhysicalDevice pd) {
    auto a = std::make_shared<AdapterImpl>();
    // Shared ownership: the physical device handle is valid only while its VkInstance lives, so an
    // adapter keeps the instance from being destroyed.
    a->instance = inst;
    a->physical = pd;

    VkPhysicalDeviceDriverProperties driver{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES};
    VkPhysicalDeviceMaintenance4Properties m4{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_4_PROPERTIES};
    VkPhysicalDeviceMaintenance3Properties m3{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_3_PROPERTIES};
    // Chains driver, m4 and m3 behind props2 so that one query fills them all. The chain has to be
    // complete before the call.
    driver.pNext = &m4;
    m4.pNext = &m3;
    VkPhysicalDeviceProperties2 props2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
    props2.pNext = &driver;
    vkGetPhysicalDeviceProperties2(pd, &props2);
    a->props = props2.properties;
    // The loader may offer 1.3 while a single device does not, so each device is tested too. 1.2
    // is turned away; 1.3 and any later major version pass.
    if (VK_API_VERSION_MINOR(a->props.apiVersion) < 3 && VK_API_VERSION_MAJOR(a->props.apiVersion) <= 1)
        return nullptr;

    uint32_t nq = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(pd, &nq, nullptr);
    std::vector<VkQueueFamilyProperties> qf(nq);
    vkGetPhysicalDeviceQueueFamilyProperties(pd, &nq, qf.data());
    bool found = false;
    for (uint32_t i = 0; i < nq; ++i) {
        // Both bits must be in the same family, because request_device opens just one queue and
        // uses it for everything. The first match wins.
        if ((qf[i].queueFlags & (VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT)) ==
            (VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT)) {
            a->family = i;
            found = true;
            break;
        }
    }
    if (!found) return nullptr;

    vkGetPhysicalDeviceMemoryProperties(pd, &a->memory);
    VkPhysicalDeviceFeatures feats{};
    vkGetPhysicalDeviceFeatures(pd, &feats);
    a->anisotropy = feats.samplerAnisotropy;
    a->bc = feats.textureCompressionBC;

    // Extensions are only noted here; request_device is what enables them.
    uint32_t ne = 0;
    vkEnumerateDeviceExtensionProperties(pd, nullptr, &ne, nullptr);
    std::vector<VkExtensionProperties> ext(ne);
    vkEnumerateDeviceExtensionProperties(pd, nullptr, &ne, ext.data());
    for (auto& e : ext) {
        if (std::strcmp(e.extensionName, VK_EXT_MEMORY_BUDGET_EXTENSION_NAME) == 0)
            a->memory_budget_ext = true;
        if (std::strcmp(e.extensionName, VK_KHR_SWAPCHAIN_EXTENSION_NAME) == 0) a->swapchain_ext = true;
    }

    const auto& p = a->props;
    AdapterInfo& info = a->info;
    info.name = p.deviceName;
    info.vendor = p.vendorID;
    info.device = p.deviceID;
    info.device_type = device_type(p.deviceType);
    info.driver = driver.driverName;
    info.driver_info = driver.driverInfo;
    info.backend = Backend::Vulkan;
    // A lazily allocated memory type lets attachments that are never stored go without backing
    // memory, which is what this flag reports.
    for (uint32_t i = 0; i < a->memory.memoryTypeCount; ++i)
        if (a->memory.memoryTypes[i].propertyFlags & VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT)
            info.transient_saves_memory = true;

    // S8_UINT support is optional in Vulkan. When it is absent, a combined depth and stencil
    // format stands in. D32_SFLOAT_S8_UINT needs no test of its own, since Vulkan requires at
    // least one of the two combined formats to work as an attachment.
    if (!format_supported(pd, VK_FORMAT_S8_UINT, VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT))
        a->stencil8 =
            format_supported(pd, VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT)
                ? VK_FORMAT_D24_UNORM_S8_UINT
                : VK_FORMAT_D32_SFLOAT_S8_UINT;
    // The same guarantee covers this case: without D24_UNORM_S8_UINT, the 32-bit float variant
    // must be there.
    if (!format_supported(pd, VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT))
        a->depth24_stencil8 = VK_FORMAT_D32_SFLOAT_S8_UINT;

    const auto& l = p.limits;
    Limits& w = a->limits;
    w.max_texture_dimension_1d = l.maxImageDimension1D;
    // A 2D texture may be used as a render target, so its size is also held to the framebuffer
    // limits.
    w.max_texture_dimension_2d =
        std::min({l.maxImageDimension2D, l.maxFramebufferWidth, l.maxFramebufferHeight});
    w.max_texture_dimension_3d = l.maxImageDimension3D;
    w.max_texture_array_layers = l.maxImageArrayLayers;
    // Several counts are capped below what the device offers, here at 8. With 32 sets reported the
    // limit is still 8; with 4 it is 4.
    w.max_bind_groups = std::min(l.maxBoundDescriptorSets, 8u);
    w.max_vertex_buffers = std::min(l.maxVertexInputBindings, 16u);
    // Built from the capped values above, so it must come after them. It can reach 8 + 16 = 24 at
    // most.
    w.max_bind_groups_plus_vertex_buffers = w.max_bind_groups + w.max_vertex_buffers;
    w.max_bindings_per_bind_group = 65535;
    w.max_dynamic_uniform_buffers_per_pipeline_layout = l.maxDescriptorSetUniformBuffersDynamic;
    w.max_dynamic_storage_buffers_per_pipeline_layout = l.maxDescriptorSetStorageBuffersDynamic;
    w.max_sampled_textures_per_shader_stage = l.maxPerStageDescriptorSampledImages;
    w.max_samplers_per_shader_stage = l.maxPerStageDescriptorSamplers;
    w.max_storage_buffers_per_shader_stage = l.maxPerStageDescriptorStorageBuffers;
    w.max_storage_textures_per_shader_stage = l.maxPerStageDescriptorStorageImages;
    w.max_uniform_buffers_per_shader_stage = l.maxPerStageDescriptorUniformBuffers;
    w.max_uniform_buffer_binding_size = l.maxUniformBufferRange;
    w.max_storage_buffer_binding_size = l.maxStorageBufferRange;
    // A buffer has to be creatable and also fit into one memory allocation, so the smaller of the
    // two maximums counts.
    w.max_buffer_size = std::min<uint64_t>(m4.maxBufferSize, m3.maxMemoryAllocationSize);
    w.max_vertex_attributes = std::min(l.maxVertexInputAttributes, 32u);
    w.max_vertex_buffer_array_stride = l.maxVertexInputBindingStride;
    // Vulkan counts single components, while a variable here takes up to four. The tighter of the
    // vertex and fragment sides decides: 128 and 112 give 112 / 4 = 28.
    w.max_inter_stage_shader_variables =
        std::min(l.maxVertexOutputComponents, l.maxFragmentInputComponents) / 4;
    w.min_uniform_buffer_offset_alignment = static_cast<uint32_t>(l.minUniformBufferOffsetAlignment);
    w.min_storage_buffer_offset_alignment = static_cast<uint32_t>(l.minStorageBufferOffsetAlignment);
    w.max_color_attachments = std::min(l.maxColorAttachments, 8u);
    // Allows 16 bytes, the size of an Rgba32Float texel, for each attachment: 8 attachments give
    // 128.
    w.max_color_attachment_bytes_per_sample = w.max_color_attachments * 16;
    w.max_compute_workgroup_storage_size = l.maxComputeSharedMemorySize;
    w.max_compute_invocations_per_workgroup = l.maxComputeWorkGroupInvocations;
    w.max_compute_workgroup_size_x = l.maxComputeWorkGroupSize[0];
    w.max_compute_workgroup_size_y = l.maxComputeWorkGroupSize[1];
    w.max_compute_workgroup_size_z = l.maxComputeWorkGroupSize[2];
    // One number has to serve x, y and z, so the smallest of the three is taken.
    w.max_compute_workgroups_per_dimension = std::min(
        {l.maxComputeWorkGroupCount[0], l.maxComputeWorkGroupCount[1], l.maxComputeWorkGroupCount[2]});
    w.max_immediate_size = l.maxPushConstantsSize;
    w.max_non_sampler_bindings = UINT32_MAX;
    w.max_buffers_and_acceleration_structures_per_shader_stage =
        l.maxPerStageDescriptorUniformBuffers + l.maxPerStageDescriptorStorageBuffers;
    // Zero here and below means that check_limits refuses any request above zero for these.
    w.max_binding_array_elements_per_shader_stage = 0;
    w.max_binding_array_sampler_elements_per_shader_stage = 0;
    w.max_task_workgroups_per_dimension = 0;
    w.max_mesh_output_layers = 0;
    w.max_acceleration_structures_per_shader_stage = 0;
    w.max_multiview_view_count = 0;

    a->timestamp_period = l.timestampPeriod;
    Features f = FEATURE_TEXTURE_ADAPTER_SPECIFIC_FORMAT_FEATURES | FEATURE_PIPELINE_CACHE;
    // Timestamps need support from the device, valid bits in the chosen queue family and a usable
    // tick length. The three features are granted together or not at all.
    if (l.timestampComputeAndGraphics && qf[a->family].timestampValidBits > 0 && l.timestampPeriod > 0)
        f |= FEATURE_TIMESTAMP_QUERY | FEATURE_TIMESTAMP_QUERY_INSIDE_ENCODERS |
             FEATURE_TIMESTAMP_QUERY_INSIDE_PASSES;
    if (a->bc) f |= FEATURE_TEXTURE_COMPRESSION_BC;
    // Linear filtering has to work for both the one-channel and the four-channel float format
    // before the feature is offered.
    if (format_supported(pd, VK_FORMAT_R32_SFLOAT, VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT) &&
        format_supported(pd, VK_FORMAT_R32G32B32A32_SFLOAT,
                         VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT))
        f |= FEATURE_FLOAT32_FILTERABLE;
    a->features = f;
    return a;
}

}  // namespace

// The result always has an impl, even when creation fails. Then its Vulkan handle stays null and
// failure() tells why.
Instance Instance::create(const InstanceDescriptor& desc) {
    auto impl = std::make_shared<InstanceImpl>();
    impl->on_message = desc.on_message;
    impl->backends = desc.backends;
    Instance out;
    out.impl = impl;
    if (!(desc.backends & BACKEND_VULKAN)) {
        impl->failure = "Vulkan was not asked for";
        return out;
    }
    uint32_t version = 0;
    // The packed version numbers order correctly as plain integers, so one comparison covers both
    // major and minor.
    if (vkEnumerateInstanceVersion(&version) != VK_SUCCESS || version < VK_API_VERSION_1_3) {
        impl->failure = "Vulkan 1.3 is not available";
        return out;
    }
    std::vector<const char*> layers, extensions;
    // A missing validation layer is passed over. Naming one that isn't installed would make
    // vkCreateInstance fail.
    if (desc.flags.validation && has_layer("VK_LAYER_KHRONOS_validation"))
        layers.push_back("VK_LAYER_KHRONOS_validation");
    bool messenger =
        (desc.flags.validation || desc.flags.debug) && has_instance_extension("VK_EXT_debug_utils");
    if (messenger) extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    // Surface extensions the system lacks are skipped rather than treated as errors. The stored
    // pointers refer to strings inside desc, which stays alive until vkCreateInstance has
    // returned.
    for (const auto& name : desc.surface_extensions) {
        if (!has_instance_extension(name.c_str())) continue;
        extensions.push_back(name.c_str());
        // Remembered for request_device, since the swapchain device extension depends on this one.
        if (name == VK_KHR_SURFACE_EXTENSION_NAME) impl->surface_ext = true;
    }

    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.pApplicationName = "Vindle";
    app.pEngineName = "vindle-gpu";
    app.apiVersion = VK_API_VERSION_1_3;
    VkDebugUtilsMessengerCreateInfoEXT dm{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
    dm.messageSeverity =
        VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    if (desc.flags.debug)
        dm.messageSeverity |=
            VK_DEBUG_UTILS_MESSAGE_SEVERITY_INFO_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_VERBOSE_BIT_EXT;
    dm.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                     VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                     VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    dm.pfnUserCallback = debug_messenger;
    // A raw pointer is enough because the InstanceImpl destroys the messenger and the instance in
    // its own destructor. Holding a shared pointer here would make it keep itself alive.
    dm.pUserData = impl.get();

    VkInstanceCreateInfo ci{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    ci.pApplicationInfo = &app;
    ci.enabledLayerCount = static_cast<uint32_t>(layers.size());
    ci.ppEnabledLayerNames = layers.data();
    ci.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
    ci.ppEnabledExtensionNames = extensions.data();
    // Chaining the same description here covers messages from vkCreateInstance and
    // vkDestroyInstance, when the separate messenger doesn't exist.
    if (messenger) ci.pNext = &dm;
    VkResult r = vkCreateInstance(&ci, nullptr, &impl->instance);
    if (r != VK_SUCCESS) {
        // Keeps valid() false and the destructor away from a handle that was never created.
        impl->instance = VK_NULL_HANDLE;
        impl->failure = "vkCreateInstance failed (" + std::to_string(int(r)) + ")";
        return out;
    }
    if (messenger) {
        auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(impl->instance, "vkCreateDebugUtilsMessengerEXT"));
        // If the function can't be found, the instance still works, just without the regular
        // messenger.
        if (create) create(impl->instance, &dm, nullptr, &impl->messenger);
    }
    return out;
}

bool Instance::valid() const { return impl && impl->instance; }
std::string Instance::failure() const { return impl ? impl->failure : "no instance"; }

// Makes new AdapterImpl objects on every call, so the format caches of two calls aren't shared. An
// invalid instance gives an empty list.
std::vector<Adapter> Instance::enumerate_adapters() const {
    std::vector<Adapter> out;
    if (!valid()) return out;
    uint32_t n = 0;
    vkEnumeratePhysicalDevices(impl->instance, &n, nullptr);
    std::vector<VkPhysicalDevice> pds(n);
    vkEnumeratePhysicalDevices(impl->instance, &n, pds.data());
    // The second call writes back how many handles it really filled, so a list that shrank in
    // between leaves no null handles to be queried.
    pds.resize(n);
    for (auto pd : pds)
        if (auto a = make_adapter(impl, pd)) out.push_back(Adapter{a});
    return out;
}

// Ranks every adapter and takes the lowest score. Returns nullopt if there are none, or if a
// fallback was demanded and no CPU adapter exists.
std::optional<Adapter> Instance::request_adapter(PowerPreference power, bool force_fallback) const {
    auto all = enumerate_adapters();
    if (all.empty()) return std::nullopt;
    auto rank = [&](const Adapter& a) {
        DeviceType t = a.impl->info.device_type;
        // With force_fallback only CPU adapters score 0. The power preference plays no part.
        if (force_fallback) return t == DeviceType::Cpu ? 0 : 9;
        DeviceType first =
            power == PowerPreference::LowPower ? DeviceType::IntegratedGpu : DeviceType::DiscreteGpu;
        DeviceType second =
            power == PowerPreference::LowPower ? DeviceType::DiscreteGpu : DeviceType::IntegratedGpu;
        // For LowPower, an integrated GPU scores 0, a discrete one 1, a virtual one 2, Other 3 and
        // a CPU 4. Any other preference swaps the first two. So a LowPower request on a machine
        // with a discrete GPU and a CPU adapter gets the discrete GPU.
        if (t == first) return 0;
        if (t == second) return 1;
        if (t == DeviceType::VirtualGpu) return 2;
        if (t == DeviceType::Other) return 3;
        return 4;
    };
    // min_element keeps the first of equals, so ties go to the device Vulkan listed first.
    auto best = std::min_element(all.begin(), all.end(),
                                 [&](const Adapter& x, const Adapter& y) { return rank(x) < rank(y); });
    if (force_fallback && rank(*best) != 0) return std::nullopt;
    return *best;
}

AdapterInfo Adapter::info() const { return impl->info; }
Limits Adapter::limits() const { return impl->limits; }
Features Adapter::features() const { return impl->features; }
DownlevelCapabilities Adapter::downlevel_capabilities() const { return {.compute_shaders = true}; }

// Works out what a format can do on this adapter and caches the answer. The lock isn't held during
// the Vulkan queries, so two threads may both compute the same entry; they store equal results.
TextureFormatFeatures Adapter::texture_format_features(TextureFormat f) const {
    {
        // The inner scope releases the lock before the function locks the same mutex again further
        // down. Holding on to it would deadlock.
        std::lock_guard lock(impl->formats_mu);
        if (auto it = impl->formats.find(f); it != impl->formats.end()) return it->second;
    }
    TextureFormatFeatures out;
    VkFormat vf = vk_format(*impl, f);
    VkFormatProperties p{};
    vkGetPhysicalDeviceFormatProperties(impl->physical, vf, &p);
    auto t = p.optimalTilingFeatures;
    bool ds = has_stencil(f) || has_depth(f);
    if (t & VK_FORMAT_FEATURE_TRANSFER_SRC_BIT) out.allowed_usages |= TEXTURE_COPY_SRC;
    if (t & VK_FORMAT_FEATURE_TRANSFER_DST_BIT) out.allowed_usages |= TEXTURE_COPY_DST;
    if (t & VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT) out.allowed_usages |= TEXTURE_BINDING;
    if (t & VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT) out.allowed_usages |= TEXTURE_STORAGE_BINDING;
    if (is_compressed(f)) {
        // Only copied into and out of and sampled, and only where the adapter has them.
        if (!impl->bc) out.allowed_usages = 0;
        out.allowed_usages &= TEXTURE_COPY_SRC | TEXTURE_COPY_DST | TEXTURE_BINDING;
        out.filterable = impl->bc && (t & VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT) != 0;
        std::lock_guard lock(impl->formats_mu);
        impl->formats[f] = out;
        return out;
    }
    // Depth and stencil formats report attachment support through a different bit than colour
    // formats do.
    bool attach = ds ? (t & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT)
                     : (t & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT);
    if (attach) out.allowed_usages |= TEXTURE_RENDER_ATTACHMENT | TEXTURE_TRANSIENT;
    out.filterable = (t & VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT) != 0;
    // Resolving is offered for colour attachments only.
    out.resolve = !ds && attach;
    out.sample_counts = 1;
    if (attach) {
        VkImageFormatProperties ip{};
        VkImageUsageFlags usage =
            ds ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
        if (vkGetPhysicalDeviceImageFormatProperties(impl->physical, vf, VK_IMAGE_TYPE_2D,
                                                     VK_IMAGE_TILING_OPTIMAL, usage, 0, &ip) == VK_SUCCESS) {
            const auto& l = impl->props.limits;
            // Depth formats must satisfy both the depth and the stencil framebuffer counts, while
            // Stencil8 needs only the stencil ones.
            VkSampleCountFlags fb =
                ds ? (has_depth(f) ? (l.framebufferDepthSampleCounts & l.framebufferStencilSampleCounts)
                                   : l.framebufferStencilSampleCounts)
                   : l.framebufferColorSampleCounts;
            // Each bit's value is a sample count, and 0x1F keeps 1 to 16. If the image allows 1,
            // 2, 4 and 8 (0xF) and the framebuffer 1 and 4 (0x5), the result is 0x5. The final | 1
            // keeps single sampling in the set whatever the masks say.
            out.sample_counts = (ip.sampleCounts & fb & 0x1F) | 1;
        }
    }
    std::lock_guard lock(impl->formats_mu);
    impl->formats[f] = out;
    return out;
}

// Builds a key from vendor, device and the driver's pipeline cache UUID. Drivers change that UUID
// when their cache data stops being compatible, so old data ends up under a different key.
std::string Adapter::pipeline_cache_key() const {
    char buf[128];
    std::snprintf(buf, sizeof buf, "vulkan-%04x-%04x-", impl->info.vendor, impl->info.device);
    std::string key = buf;
    for (uint8_t b : impl->props.pipelineCacheUUID) {
        // Two digits for each byte, zero padded, so the 16 UUID bytes always add 32 characters.
        std::snprintf(buf, sizeof buf, "%02x", b);
        key += buf;
    }
    return key;
}

// Checks the request, then opens the device and its queue. On refusal it returns nullopt and
// writes the reason to error, which may be null; on success error is left untouched.
std::optional<std::pair<Device, Queue>> Adapter::request_device(const DeviceDescriptor& desc,
                                                                std::string* error) const {
    auto fail = [&](std::string text) -> std::optional<std::pair<Device, Queue>> {
        if (error) *error = std::move(text);
        return std::nullopt;
    };
    // Keeps the bits that were asked for but aren't offered: asking for 6 (110) where the adapter
    // has 3 (011) leaves 4 (100).
    if (Features missing = desc.required_features & ~impl->features) {
        std::string names;
        for (auto n : feature_names(missing)) names += (names.empty() ? "" : ", ") + std::string(n);
        return fail("Unsupported features were requested: " + names);
    }
    if (auto bad = check_limits(desc.required_limits, impl->limits)) return fail(*bad);
    // Equal bounds are accepted and mean a single block size. A minimum of zero is not.
    if (desc.memory_hints.block_min == 0 || desc.memory_hints.block_max < desc.memory_hints.block_min)
        return fail("Memory hints: the block size range is empty");

    float priority = 1.0f;
    VkDeviceQueueCreateInfo qci{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    qci.queueFamilyIndex = impl->family;
    qci.queueCount = 1;
    // Vulkan reads the priority through this pointer, so the variable has to live until
    // vkCreateDevice.
    qci.pQueuePriorities = &priority;

    VkPhysicalDeviceVulkan13Features f13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    // These two and timelineSemaphore below are mandatory in Vulkan 1.3, and make_adapter drops
    // older devices, so they are switched on without a query.
    f13.synchronization2 = VK_TRUE;
    f13.dynamicRendering = VK_TRUE;
    {
        // glslc's Vulkan 1.3 compute modules size their workgroups with LocalSizeId,
        // which needs maintenance4 where the device has it.
        VkPhysicalDeviceVulkan13Features have{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
        VkPhysicalDeviceFeatures2 all{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
        all.pNext = &have;
        vkGetPhysicalDeviceFeatures2(impl->physical, &all);
        f13.maintenance4 = have.maintenance4;
    }
    VkPhysicalDeviceVulkan12Features f12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
    f12.timelineSemaphore = VK_TRUE;
    f12.pNext = &f13;
    VkPhysicalDeviceFeatures2 f2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    // The structs form the chain f2, f12, f13. With the core features passed in f2,
    // pEnabledFeatures in the create info must stay null.
    f2.pNext = &f12;
    // Anisotropy is enabled wherever the device has it. Block compression is enabled only when its
    // feature was requested.
    f2.features.samplerAnisotropy = impl->anisotropy;
    f2.features.textureCompressionBC =
        (desc.required_features & FEATURE_TEXTURE_COMPRESSION_BC) ? VK_TRUE : VK_FALSE;

    std::vector<const char*> ext;
    if (impl->memory_budget_ext) ext.push_back(VK_EXT_MEMORY_BUDGET_EXTENSION_NAME);
    // VK_KHR_swapchain may only be enabled when the instance has the surface extension, so both
    // are tested. The flag stored in swapchain_ext below repeats this condition and must stay in
    // step with it.
    if (impl->swapchain_ext && impl->instance->surface_ext) ext.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
    VkDeviceCreateInfo dci{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    dci.pNext = &f2;
    dci.queueCreateInfoCount = 1;
    dci.pQueueCreateInfos = &qci;
    dci.enabledExtensionCount = static_cast<uint32_t>(ext.size());
    dci.ppEnabledExtensionNames = ext.data();

    auto dev = std::make_shared<DeviceImpl>();
    VkResult r = vkCreateDevice(impl->physical, &dci, nullptr, &dev->device);
    if (r != VK_SUCCESS) {
        dev->device = VK_NULL_HANDLE;
        // Running out of memory and device loss get fixed texts; other results are reported with
        // their number.
        if (r == VK_ERROR_OUT_OF_DEVICE_MEMORY || r == VK_ERROR_OUT_OF_HOST_MEMORY)
            return fail("Out of memory");
        if (r == VK_ERROR_DEVICE_LOST) return fail("Device is lost");
        return fail("vkCreateDevice failed (" + std::to_string(int(r)) + ")");
    }
    dev->adapter = impl;
    vkGetDeviceQueue(dev->device, impl->family, 0, &dev->queue);
    VkSemaphoreTypeCreateInfo st{VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO};
    st.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
    // A timeline semaphore's value may only go up, so starting at 0 means the first signalled
    // value has to be at least 1.
    st.initialValue = 0;
    VkSemaphoreCreateInfo sci{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    sci.pNext = &st;
    if (vkCreateSemaphore(dev->device, &sci, nullptr, &dev->timeline) != VK_SUCCESS)
        return fail("vkCreateSemaphore failed");
    // The device records what was requested, not all the adapter could do, so its features and
    // limits can be narrower than the adapter's.
    dev->features = desc.required_features;
    dev->limits = desc.required_limits;
    dev->hints = desc.memory_hints;
    dev->anisotropy = impl->anisotropy;
    dev->memory_budget_ext = impl->memory_budget_ext;
    dev->swapchain_ext = impl->swapchain_ext && impl->instance->surface_ext;
    // Device and Queue share one DeviceImpl, so either of them keeps it alive.
    return std::pair{Device{dev}, Queue{dev}};
}

}  // namespace vindle::gpu
