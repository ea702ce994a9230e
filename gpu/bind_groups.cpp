// Bind group layouts and bind groups: descriptor set layouts and sets.

#include <algorithm>

#include "gpu/internal.hpp"

namespace vindle::gpu {

using namespace detail;

namespace detail {

// Hands the destroy call to the device's defer instead of making it here. The lambda copies the
// handle and a plain device pointer rather than this, because it may run after this object is
// gone. When ok is false no layout was created and there is nothing to release.
BindGroupLayoutImpl::~BindGroupLayoutImpl() {
    if (!ok) return;
    VkDescriptorSetLayout l = layout;
    DeviceImpl* d = device.get();
    device->defer([d, l] { vkDestroyDescriptorSetLayout(d->device, l, nullptr); });
}

// Destroying the pool also frees the one set allocated from it, so the set needs no call of its
// own. When ok is false, create_bind_group either never got a pool or has already destroyed it.
BindGroupImpl::~BindGroupImpl() {
    if (!ok) return;
    VkDescriptorPool p = pool;
    DeviceImpl* d = device.get();
    device->defer([d, p] { vkDestroyDescriptorPool(d->device, p, nullptr); });
}

}  // namespace detail

namespace {

// The layout, the pool sizes and the descriptor writes all take their type from here, and Vulkan
// requires them to agree. Several binding types collapse into one: read-only and writable storage
// buffers share a descriptor type, as do both kinds of sampler and both kinds of sampled texture.
// Those distinctions are enforced by validation instead.
VkDescriptorType descriptor_type(const BindGroupLayoutEntry& e) {
    switch (e.type) {
        case BindingType::UniformBuffer:
            return e.has_dynamic_offset ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC
                                        : VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
        case BindingType::StorageBuffer:
        case BindingType::ReadOnlyStorageBuffer:
            return e.has_dynamic_offset ? VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC
                                        : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        case BindingType::FilteringSampler:
        case BindingType::NonFilteringSampler: return VK_DESCRIPTOR_TYPE_SAMPLER;
        case BindingType::FloatTexture:
        case BindingType::UnfilterableFloatTexture: return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
        case BindingType::StorageTexture: return VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    }
    return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
}

// Together with is_sampler this splits bindings three ways. create_bind_group treats whatever
// neither accepts as a texture view, so a new binding type that is not a texture must be added to
// one of them.
bool is_buffer(BindingType t) {
    return t == BindingType::UniformBuffer || t == BindingType::StorageBuffer ||
           t == BindingType::ReadOnlyStorageBuffer;
}
bool is_sampler(BindingType t) {
    return t == BindingType::FilteringSampler || t == BindingType::NonFilteringSampler;
}

}  // namespace

// A handle can be invalid in two ways: it holds no impl at all, or creation failed and left an
// impl whose ok is false.
bool BindGroupLayout::valid() const { return impl && impl->ok; }
bool BindGroup::valid() const { return impl && impl->ok; }

// Always returns a handle holding an impl. Failures are reported through the device and leave ok
// false, so callers find out through valid() or the reported error, not through a null result.
BindGroupLayout Device::create_bind_group_layout(const BindGroupLayoutDescriptor& desc) {
    auto l = std::make_shared<BindGroupLayoutImpl>();
    l->device = impl;
    l->entries = desc.entries;
    // Sorting brings duplicates together, so comparing each entry with its predecessor is enough:
    // 3, 0, 3 becomes 0, 3, 3 and the last one is caught. It works on the impl's own copy, leaving
    // the caller's descriptor as it was.
    std::sort(l->entries.begin(), l->entries.end(),
              [](const auto& a, const auto& b) { return a.binding < b.binding; });
    std::string err;
    const Limits& L = impl->limits;
    uint32_t dyn_uniform = 0, dyn_storage = 0;
    // Stops at the first error, so a single message is reported even if several entries are wrong.
    for (size_t i = 0; i < l->entries.size() && err.empty(); ++i) {
        const auto& e = l->entries[i];
        if (i > 0 && l->entries[i - 1].binding == e.binding)
            err = "binding " + std::to_string(e.binding) + " appears twice";
        else if (e.binding >= L.max_bindings_per_bind_group)
            err = "binding " + std::to_string(e.binding) + " is over max_bindings_per_bind_group";
        else if (e.visibility == 0 || (e.visibility & ~7u))
            err = "binding " + std::to_string(e.binding) + " is visible to no stage";
        else if (e.has_dynamic_offset && !is_buffer(e.type))
            err = "only buffers have dynamic offsets";
        else if (e.min_binding_size != 0 && !is_buffer(e.type))
            err = "only buffers have a minimum binding size";
        else if (e.multisampled && e.type != BindingType::UnfilterableFloatTexture)
            err = "a multisampled texture binding has unfilterable float samples";
        else if (e.type == BindingType::StorageTexture && (e.visibility & STAGE_VERTEX))
            err = "vertex shaders write no storage textures";
        // The conditional selects which counter to increment. Anything dynamic that is not a
        // uniform buffer counts as storage, which holds because a dynamic non-buffer has already
        // set err.
        if (e.has_dynamic_offset) ++(e.type == BindingType::UniformBuffer ? dyn_uniform : dyn_storage);
    }
    // The limits apply to a whole pipeline layout, so this only rules out a single group that
    // exceeds them on its own.
    if (err.empty() && dyn_uniform > L.max_dynamic_uniform_buffers_per_pipeline_layout)
        err = "more dynamic uniform buffers than max_dynamic_uniform_buffers_per_pipeline_layout";
    if (err.empty() && dyn_storage > L.max_dynamic_storage_buffers_per_pipeline_layout)
        err = "more dynamic storage buffers than max_dynamic_storage_buffers_per_pipeline_layout";
    if (!err.empty()) {
        impl->validation("In Device::create_bind_group_layout '" + desc.label + "': " + err);
        return BindGroupLayout{l};
    }
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    for (const auto& e : l->entries) {
        VkDescriptorSetLayoutBinding b{};
        // Binding numbers are kept as given and may have gaps; they are not replaced by the
        // position in the array.
        b.binding = e.binding;
        b.descriptorType = descriptor_type(e);
        b.descriptorCount = 1;
        if (e.visibility & STAGE_VERTEX) b.stageFlags |= VK_SHADER_STAGE_VERTEX_BIT;
        if (e.visibility & STAGE_FRAGMENT) b.stageFlags |= VK_SHADER_STAGE_FRAGMENT_BIT;
        if (e.visibility & STAGE_COMPUTE) b.stageFlags |= VK_SHADER_STAGE_COMPUTE_BIT;
        bindings.push_back(b);
    }
    VkDescriptorSetLayoutCreateInfo ci{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    ci.bindingCount = static_cast<uint32_t>(bindings.size());
    ci.pBindings = bindings.data();
    l->ok = vkCreateDescriptorSetLayout(impl->device, &ci, nullptr, &l->layout) == VK_SUCCESS;
    // Any failure of the Vulkan call is reported as out of memory, since the descriptor has passed
    // validation by this point.
    if (!l->ok)
        impl->report(ErrorFilter::OutOfMemory, "In Device::create_bind_group_layout: Not enough memory left");
    return BindGroupLayout{l};
}

// Checks every entry before creating any Vulkan object, so a validation error has nothing to undo.
// It then makes a pool for exactly one set, allocates the set, writes all the descriptors and
// marks the group valid as the last step.
BindGroup Device::create_bind_group(const BindGroupDescriptor& desc) {
    auto g = std::make_shared<BindGroupImpl>();
    g->device = impl;
    auto where = "In Device::create_bind_group '" + desc.label + "': ";
    // valid() must come first, because it is what guarantees that layout.impl is not null before
    // its device is read.
    if (!desc.layout.valid() || desc.layout.impl->device != impl) {
        impl->validation(where + "the layout is invalid or of another device");
        return BindGroup{g};
    }
    const auto& layout = *desc.layout.impl;
    // The group shares ownership of its layout, so the layout outlives the caller's handle.
    g->layout = desc.layout.impl;
    std::string err;
    // Equal counts, plus the checks below that each entry is in the layout and given once, prove
    // that every binding is filled exactly once. For a layout with bindings 0 and 1, entries 0, 0
    // pass this test and fail as given twice, while 0, 2 fail as not in the layout.
    if (desc.entries.size() != layout.entries.size()) err = "the entries do not match the layout's bindings";
    const Limits& L = impl->limits;
    // Pairs an entry with its layout entry and the resolved range. The pointers refer to the
    // layout's and the descriptor's vectors, so a Write is usable only during this call. size
    // stays 0 for samplers and textures.
    struct Write {
        const BindGroupLayoutEntry* le;
        const BindGroupEntry* e;
        uint64_t size;
    };
    std::vector<Write> writes;
    for (const auto& e : desc.entries) {
        if (!err.empty()) break;
        auto le = std::find_if(layout.entries.begin(), layout.entries.end(),
                               [&](const BindGroupLayoutEntry& x) { return x.binding == e.binding; });
        if (le == layout.entries.end()) {
            err = "binding " + std::to_string(e.binding) + " is not in the layout";
            break;
        }
        if (std::any_of(writes.begin(), writes.end(),
                        [&](const Write& w) { return w.e->binding == e.binding; })) {
            err = "binding " + std::to_string(e.binding) + " is given twice";
            break;
        }
        std::string b = "binding " + std::to_string(e.binding) + ": ";
        uint64_t size = 0;
        if (is_buffer(le->type)) {
            bool uniform = le->type == BindingType::UniformBuffer;
            if (!e.buffer.valid() || e.buffer.impl->device != impl)
                err = b + "the buffer is invalid, destroyed or of another device";
            else if (!(e.buffer.usage() & (uniform ? BUFFER_UNIFORM : BUFFER_STORAGE)))
                err = b + (uniform ? "the buffer has no UNIFORM usage" : "the buffer has no STORAGE usage");
            else if (e.offset > e.buffer.size())
                err = b + "the offset is past the end";
            else {
                // An omitted size means the rest of the buffer: 1024 bytes with offset 256 gives
                // 768. The subtraction cannot wrap, because an offset past the end was rejected
                // above. An offset equal to the buffer size gets this far, yields 0 and is refused
                // below as empty.
                size = e.size.value_or(e.buffer.size() - e.offset);
                uint32_t align =
                    uniform ? L.min_uniform_buffer_offset_alignment : L.min_storage_buffer_offset_alignment;
                uint64_t max =
                    uniform ? L.max_uniform_buffer_binding_size : L.max_storage_buffer_binding_size;
                // With an alignment of 256, offset 512 passes and 384 does not. The range test
                // that follows compares size with the bytes left rather than adding offset and
                // size, so a huge size cannot overflow past it.
                if (e.offset % align != 0)
                    err = b + "the offset is not a multiple of " + std::to_string(align);
                else if (size == 0 || size > e.buffer.size() - e.offset)
                    err = b + "the range is empty or past the end";
                else if (size > max)
                    err = b + "the range is over the binding size limit";
                else if (size < le->min_binding_size)
                    err = b + "the range is smaller than the layout's minimum binding size of " +
                          std::to_string(le->min_binding_size);
                else if (!uniform && size % 4 != 0)
                    err = b + "a storage range is a multiple of 4";
            }
        } else if (is_sampler(le->type)) {
            if (!e.sampler.valid() || e.sampler.impl->device != impl) err = b + "the sampler is invalid";
        } else {
            // A view has no device of its own to compare here; it is reached through the view's
            // texture.
            if (!e.view.valid() || e.view.impl->texture->device != impl) {
                err = b + "the texture view is invalid, destroyed or of another device";
            } else {
                // Usage, sample count and format come from the texture. Only a FloatTexture
                // binding needs a filterable format, which is looked up through the adapter;
                // UnfilterableFloatTexture skips that test. Storage bindings must match the
                // layout's format exactly.
                const auto& td = e.view.impl->texture->desc;
                bool storage = le->type == BindingType::StorageTexture;
                if (!(td.usage & (storage ? TEXTURE_STORAGE_BINDING : TEXTURE_BINDING)))
                    err = b + (storage ? "the texture has no STORAGE_BINDING usage"
                                       : "the texture has no TEXTURE_BINDING usage");
                else if ((td.sample_count > 1) != le->multisampled)
                    err = b + "the texture's sample count does not match the layout";
                else if (storage && td.format != le->storage_format)
                    err = b + "the storage texture's format does not match the layout";
                else if (le->type == BindingType::FloatTexture &&
                         !Adapter{impl->adapter}.texture_format_features(td.format).filterable)
                    err = b + "the texture's format is not filterable";
            }
        }
        // An entry that has just failed is pushed too, but the loop breaks on the next pass and
        // writes is never used once err is set.
        writes.push_back({&*le, &e, size});
    }
    if (!err.empty()) {
        impl->validation(where + err);
        return BindGroup{g};
    }
    // Adds up how many descriptors of each type the set needs. Two plain uniform buffers and a
    // sampler give {UNIFORM_BUFFER, 2} and {SAMPLER, 1}. A pool that is too small could make the
    // allocation fail.
    std::vector<VkDescriptorPoolSize> sizes;
    for (const auto& le : layout.entries) {
        VkDescriptorType t = descriptor_type(le);
        auto it = std::find_if(sizes.begin(), sizes.end(), [&](auto& s) { return s.type == t; });
        if (it == sizes.end())
            sizes.push_back({t, 1});
        else
            ++it->descriptorCount;
    }
    VkDescriptorPoolCreateInfo pci{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    pci.maxSets = 1;
    pci.poolSizeCount = static_cast<uint32_t>(sizes.size());
    pci.pPoolSizes = sizes.data();
    if (sizes.empty()) {
        // An empty layout still makes a set: give the pool one unused size.
        sizes.push_back({VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1});
        pci.poolSizeCount = 1;
        // The pointer must be taken again, because push_back may have moved the vector's storage
        // since it was first stored.
        pci.pPoolSizes = sizes.data();
    }
    bool ok = vkCreateDescriptorPool(impl->device, &pci, nullptr, &g->pool) == VK_SUCCESS;
    if (ok) {
        VkDescriptorSetAllocateInfo ai{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        ai.descriptorPool = g->pool;
        ai.descriptorSetCount = 1;
        ai.pSetLayouts = &layout.layout;
        ok = vkAllocateDescriptorSets(impl->device, &ai, &g->set) == VK_SUCCESS;
        // Destroyed at once rather than deferred, as no GPU work can have used this pool. ok is
        // still false, so the destructor will not destroy it a second time.
        if (!ok) vkDestroyDescriptorPool(impl->device, g->pool, nullptr);
    }
    if (!ok) {
        impl->report(ErrorFilter::OutOfMemory, where + "Not enough memory left");
        return BindGroup{g};
    }
    std::vector<VkWriteDescriptorSet> vw;
    std::vector<VkDescriptorBufferInfo> buffers;
    std::vector<VkDescriptorImageInfo> images;
    // Each descriptor write points into these vectors, so they must not reallocate while being
    // filled. Neither gets more than one element per write, which makes writes.size() enough;
    // without the reserve, earlier pointers would dangle.
    buffers.reserve(writes.size());
    images.reserve(writes.size());
    for (const auto& w : writes) {
        VkWriteDescriptorSet x{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        x.dstSet = g->set;
        x.dstBinding = w.le->binding;
        x.descriptorCount = 1;
        x.descriptorType = descriptor_type(*w.le);
        if (is_buffer(w.le->type)) {
            buffers.push_back({w.e->buffer.impl->buffer, w.e->offset, w.size});
            x.pBufferInfo = &buffers.back();
            // The group holds a reference to each resource it binds, so the objects stay alive
            // after the caller drops its own handles.
            g->resources.push_back(w.e->buffer.impl);
        } else if (is_sampler(w.le->type)) {
            // Vulkan ignores the view and layout fields for a plain sampler descriptor.
            images.push_back({w.e->sampler.impl->sampler, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED});
            x.pImageInfo = &images.back();
            g->resources.push_back(w.e->sampler.impl);
        } else {
            // Decides both the layout written into the descriptor and the list that records the
            // texture. The image must actually be in that layout when the set is used: GENERAL for
            // storage, SHADER_READ_ONLY_OPTIMAL for sampled textures.
            bool storage = w.le->type == BindingType::StorageTexture;
            images.push_back({VK_NULL_HANDLE, w.e->view.impl->handle(),
                              storage ? VK_IMAGE_LAYOUT_GENERAL : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL});
            x.pImageInfo = &images.back();
            g->resources.push_back(w.e->view.impl->texture);
            g->resources.push_back(w.e->view.impl);
            (storage ? g->storage : g->sampled).push_back(w.e->view.impl->texture);
        }
        vw.push_back(x);
    }
    // For an empty layout the count is 0 and the call writes nothing.
    vkUpdateDescriptorSets(impl->device, static_cast<uint32_t>(vw.size()), vw.data(), 0, nullptr);
    // Set only after everything has succeeded. From here valid() returns true and the destructor
    // takes over releasing the pool.
    g->ok = true;
    return BindGroup{g};
}

}  // namespace vindle::gpu
