// Devices, the queue, memory and resources.

#include <algorithm>
#include <cstring>
#include <utility>

#include "gpu/internal.hpp"

namespace vindle::gpu {

using namespace detail;

namespace detail {

namespace {

// Rounds v up to a multiple of a by division, so a need not be a power of two: align_up(10, 4) is
// 13 / 4 * 4 = 12, and 12 stays 12. An alignment of 0 or 1 returns v unchanged, which also keeps 0
// out of the division.
uint64_t align_up(uint64_t v, uint64_t a) { return a <= 1 ? v : (v + a - 1) / a * a; }

}  // namespace

// Teardown goes from the users of memory to the memory itself: waiting releases, then staging
// buffers and command pools, then the shared blocks, and the device last, because Vulkan wants a
// device's child objects gone before vkDestroyDevice. If no device was created there is nothing to
// undo and no callback is made.
DeviceImpl::~DeviceImpl() {
    if (!device) return;
    vkDeviceWaitIdle(device);
    {
        std::lock_guard lock(mu);
        // With the GPU idle each submission counts as finished, so the whole garbage list can run
        // at once, whatever submission its entries were tagged with.
        completed = submitted;
        // The releases queued by recycle_locked() put command slots and staging chunks back on the
        // free lists, so they have to run before those lists are emptied below.
        for (auto& g : garbage) g.run();
        garbage.clear();
        // A recording that was not submitted still holds its own chunks and slot. Moving them to
        // the free lists lets the loops below destroy them with the others.
        if (pending) {
            for (auto& c : pending->staging) free_chunks.push_back(c);
            free_slots.push_back(pending->slot);
            pending.reset();
        }
        for (auto& c : free_chunks) {
            vkDestroyBuffer(device, c.buffer, nullptr);
            // The buffer goes first, then its memory. free() may give a whole block back and erase
            // it from `blocks`, so this loop has to be over before `blocks` is walked.
            free(c.memory);
        }
        free_chunks.clear();
        for (auto& s : free_slots) vkDestroyCommandPool(device, s.pool, nullptr);
        free_slots.clear();
        // free() keeps an empty block of a kind as a spare, so blocks can remain even after their
        // last allocation is returned. vkFreeMemory also ends the mapping of a mapped block.
        for (auto& b : blocks) vkFreeMemory(device, b->memory, nullptr);
        blocks.clear();
    }
    if (timeline) vkDestroySemaphore(device, timeline, nullptr);
    vkDestroyDevice(device, nullptr);
    // lose() sets lost_told when it takes the callback, so the owner hears of the end of the
    // device once: as Unknown from lose(), or as Destroyed from here.
    if (lost_callback && !lost_told) lost_callback(DeviceLostReason::Destroyed, "Device dropped");
}

// Routes an error to the innermost scope of the calling thread whose filter matches, and otherwise
// to the uncaptured handler. Scopes of another kind are passed over: with a validation scope
// inside an out-of-memory scope, an out-of-memory error lands in the outer one. After device loss
// errors are dropped. It takes the device's lock, so callers must not hold it.
void DeviceImpl::report(ErrorFilter kind, std::string message) {
    if (lost.load()) return;
    UncapturedErrorHandler handler;
    {
        std::lock_guard lock(mu);
        auto it = scopes.find(std::this_thread::get_id());
        if (it != scopes.end()) {
            for (auto s = it->second.rbegin(); s != it->second.rend(); ++s) {
                if (s->first != kind) continue;
                // A scope keeps its first error. Later errors of the same kind are still swallowed
                // by it and do not reach an outer scope or the handler.
                if (!s->second) s->second = Error{kind, std::move(message)};
                return;
            }
        }
        handler = uncaptured;
    }
    // The handler was copied under the lock and runs without it, so it can call back into the
    // device.
    if (handler) handler(Error{kind, std::move(message)});
}

// Marks the device lost and settles the bookkeeping so that waiting work can drain: with
// `completed` raised to `submitted`, the next collect_locked() finds every garbage and callback
// entry due. It takes the lock itself, so it has to be called without it.
void DeviceImpl::lose(std::string_view message) {
    // The exchange lets one caller through. Later calls, also from other threads, return here and
    // the callback is not told twice.
    if (lost.exchange(true)) return;
    // Waits for what the GPU may still be running before `completed` is moved up, since that
    // number decides when buffers, images and memory are destroyed.
    vkDeviceWaitIdle(device);
    DeviceLostCallback cb;
    {
        std::lock_guard lock(mu);
        completed = submitted;
        cb = lost_callback;
        lost_told = true;
    }
    if (cb) cb(DeviceLostReason::Unknown, std::string(message));
}

// Finds memory for a resource: it picks a memory type, then makes an allocation of its own or cuts
// a range from a shared block of the same type and kind. Runs under the device's lock, since it
// changes the blocks and counters. On failure it returns nullopt and puts the reason in `why`;
// reporting is left to the caller, after the lock is released.
std::optional<Allocation> DeviceImpl::allocate(const VkMemoryRequirements& req,
                                               VkMemoryPropertyFlags required,
                                               VkMemoryPropertyFlags preferred, bool linear, bool dedicated,
                                               std::string& why) {
    // Counted before anything can fail, so refused requests count too. inject_out_of_memory_at()
    // relies on this numbering.
    ++memory_requests;
    if (oom_at != 0 && memory_requests == oom_at) {
        // Steps a run of injected failures forward. With oom_at 12 and oom_more 2, request 12
        // fails and leaves 13 and 1, request 13 leaves 14 and 0, and request 14 fails and sets
        // oom_at to 0, which ends the run.
        oom_at = oom_more ? oom_at + 1 : 0;
        if (oom_more) --oom_more;
        why = "Not enough memory left (injected)";
        return std::nullopt;
    }
    const auto& mp = adapter->memory;
    int type = -1;
    // The first pass wants the required and the preferred flags together, the second settles for
    // the required ones. Within a pass the lowest index that the resource's memoryTypeBits allow
    // wins.
    for (int pass = 0; pass < 2 && type < 0; ++pass) {
        VkMemoryPropertyFlags want = required | (pass == 0 ? preferred : 0);
        for (uint32_t i = 0; i < mp.memoryTypeCount; ++i) {
            if (!(req.memoryTypeBits & (1u << i))) continue;
            if ((mp.memoryTypes[i].propertyFlags & want) == want) {
                type = int(i);
                break;
            }
        }
    }
    if (type < 0) {
        why = "No memory type fits";
        return std::nullopt;
    }
    VkMemoryPropertyFlags flags = mp.memoryTypes[type].propertyFlags;
    bool host = flags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    // Allocates one Vulkan memory object and, if its type is host visible, maps the whole of it
    // for its lifetime. Vulkan does not let a memory object be mapped twice at once, so the ranges
    // cut from a block share this one mapping. If mapping fails the memory is freed again, so a
    // false return leaves nothing behind.
    auto raw = [&](uint64_t size, VkDeviceMemory& mem, uint8_t*& mapped) {
        VkMemoryAllocateInfo ai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
        ai.allocationSize = size;
        ai.memoryTypeIndex = uint32_t(type);
        if (vkAllocateMemory(device, &ai, nullptr, &mem) != VK_SUCCESS) {
            why = "Not enough memory left";
            return false;
        }
        mapped = nullptr;
        if (host) {
            void* p = nullptr;
            if (vkMapMemory(device, mem, 0, VK_WHOLE_SIZE, 0, &p) != VK_SUCCESS) {
                vkFreeMemory(device, mem, nullptr);
                why = "Not enough memory left to map";
                return false;
            }
            mapped = static_cast<uint8_t*>(p);
        }
        return true;
    };
    Allocation a;
    a.host_coherent = flags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    // Requests larger than the largest block cannot be carved, so they get a memory object of
    // their own. `block` is not set on this path, which is how free() knows to hand the memory
    // straight back to Vulkan.
    if (dedicated || req.size > hints.block_max) {
        if (!raw(req.size, a.memory, a.mapped)) return std::nullopt;
        a.offset = 0;
        a.size = req.size;
        return a;
    }
    // First fit over the block's free ranges, which are keyed by offset. On success it fills in
    // `a` and leaves the unused parts on either side as free ranges; on failure the block is
    // unchanged.
    auto carve = [&](Block& b) -> bool {
        for (auto it = b.free.begin(); it != b.free.end(); ++it) {
            uint64_t off = it->first, sz = it->second;
            // Worked example: a free range at 100 of length 300, with alignment 256 and size 100,
            // gives at = 256. The end, 356, is within 400, so the range is replaced by 100..256
            // and 356..400.
            uint64_t at = align_up(off, req.alignment);
            if (at + req.size > off + sz) continue;
            b.free.erase(it);
            if (at > off) b.free.emplace(off, at - off);
            if (at + req.size < off + sz) b.free.emplace(at + req.size, off + sz - at - req.size);
            // The alignment gap went back as free space, so `used` grows by the requested size
            // alone. free() subtracts the same a.size, which brings an unused block back to
            // exactly 0.
            b.used += req.size;
            a.memory = b.memory;
            a.offset = at;
            a.size = req.size;
            // The pointer already includes the range's offset, so users of an Allocation add only
            // offsets within their own resource.
            a.mapped = b.mapped ? b.mapped + at : nullptr;
            a.block = &b;
            return true;
        }
        return false;
    };
    unsigned same = 0;
    for (auto& b : blocks) {
        // Linear and optimal resources never share a block. Vulkan's bufferImageGranularity can
        // demand extra spacing between neighbours of the two kinds, and keeping them apart makes
        // that question go away.
        if (b->type != uint32_t(type) || b->linear != linear) continue;
        ++same;
        if (carve(*b)) return a;
    }
    // Blocks grow from the smallest size of the range to the largest, doubling.
    uint64_t size = hints.block_min;
    for (unsigned i = 0; i < same && size < hints.block_max; ++i)
        size = size > hints.block_max / 2 ? hints.block_max : size * 2;
    size = std::min(size, hints.block_max);
    // The stepped size may still be too small for this request. The largest block does hold it,
    // because anything over block_max was allocated separately above.
    if (size < req.size) size = hints.block_max;
    auto b = std::make_unique<Block>();
    b->size = size;
    b->type = uint32_t(type);
    b->linear = linear;
    if (!raw(size, b->memory, b->mapped)) return std::nullopt;
    b->free.emplace(0, size);
    // Blocks are held by unique_ptr, so a Block stays at its address when the list grows or loses
    // other entries. Allocation::block points at it and depends on that.
    blocks.push_back(std::move(b));
    // This cannot fail: the block is one free range from offset 0, which suits any alignment, and
    // its size is at least req.size.
    carve(*blocks.back());
    return a;
}

// Gives an allocation back. A dedicated one returns to Vulkan; a carved one rejoins its block's
// free ranges, merged with its neighbours so that larger requests fit again. An Allocation without
// memory is ignored. The block list is changed here, so the device's lock is needed, and the
// resource bound to the range must already be destroyed.
void DeviceImpl::free(const Allocation& a) {
    if (!a.memory) return;
    if (!a.block) {
        vkFreeMemory(device, a.memory, nullptr);
        return;
    }
    Block& b = *a.block;
    uint64_t off = a.offset, sz = a.size;
    // The first free range after the returned one. Example: with free ranges 0..64 and 192..256,
    // returning 64..192 first swallows 192..256, then the range before it, and leaves the single
    // range 0..256.
    auto next = b.free.lower_bound(off);
    if (next != b.free.end() && next->first == off + sz) {
        sz += next->second;
        next = b.free.erase(next);
    }
    if (next != b.free.begin()) {
        auto prev = std::prev(next);
        if (prev->first + prev->second == off) {
            off = prev->first;
            sz += prev->second;
            b.free.erase(prev);
        }
    }
    b.free.emplace(off, sz);
    // Subtracts a.size and not `sz`, which by now may include neighbours that were free already.
    b.used -= a.size;
    if (b.used == 0) {
        // One empty block of a kind is kept for the next objects; more go back.
        bool spare = false;
        // Looks for another empty block of the same type and kind. Without one this block stays,
        // so that creating and dropping a single resource in turn does not allocate device memory
        // each time.
        for (auto& o : blocks)
            if (o.get() != &b && o->used == 0 && o->type == b.type && o->linear == b.linear) spare = true;
        if (spare) {
            vkFreeMemory(device, b.memory, nullptr);
            // The erase destroys the Block, so `b` and Allocation::block dangle from here on.
            // Nothing may touch them afterwards.
            blocks.erase(std::find_if(blocks.begin(), blocks.end(), [&](auto& p) { return p.get() == &b; }));
        }
    }
}

// Hands out a command buffer with a pool of its own, reusing a finished one if there is one. One
// pool for each buffer means that resetting the pool recycles exactly this slot and cannot disturb
// another recording. Slots come back to free_slots by way of the garbage list, once their
// submission is done.
CmdSlot DeviceImpl::take_slot_locked() {
    if (!free_slots.empty()) {
        CmdSlot s = free_slots.back();
        free_slots.pop_back();
        return s;
    }
    CmdSlot s;
    VkCommandPoolCreateInfo pci{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pci.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    pci.queueFamilyIndex = adapter->family;
    vkCreateCommandPool(device, &pci, nullptr, &s.pool);
    VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    ai.commandPool = s.pool;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 1;
    vkAllocateCommandBuffers(device, &ai, &s.cb);
    return s;
}

// Starts a recording in a fresh or recycled slot. It is meant for one submission: after that the
// slot goes through recycle_locked(), which resets its pool before the slot can be begun again.
std::unique_ptr<Recording> DeviceImpl::begin_recording_locked() {
    auto rec = std::make_unique<Recording>();
    rec->slot = take_slot_locked();
    VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(rec->slot.cb, &bi);
    // Earlier submissions' writes are seen by this command buffer's commands.
    full_barrier(rec->slot.cb);
    return rec;
}

// The recording for work the queue itself does, such as buffer writes, texture writes and the
// zeroing of new resources. It opens on first need and Queue::submit() places it before the
// caller's command buffers, so with nothing pending a submission carries no extra command buffer.
Recording& DeviceImpl::pending_locked() {
    if (!pending) pending = begin_recording_locked();
    return *pending;
}

// Sends a recording's slot and staging chunks back for reuse, but not before the GPU has passed
// the current value of `submitted`. Queue::submit() therefore calls it after raising that number.
// The slot and chunks are copied into the closure because the recording itself ends with this
// call.
void DeviceImpl::recycle_locked(std::unique_ptr<Recording> rec) {
    if (!rec) return;
    auto slot = rec->slot;
    auto chunks = std::move(rec->staging);
    VkDevice d = device;
    garbage.push_back({submitted, [this, d, slot, chunks]() mutable {
                           // Resetting the pool returns its command buffer to the initial state,
                           // which begin_recording_locked() needs and which is allowed only when
                           // the GPU no longer uses it.
                           vkResetCommandPool(d, slot.pool, 0);
                           free_slots.push_back(slot);
                           for (auto& c : chunks) {
                               c.used = 0;
                               free_chunks.push_back(c);
                           }
                       }});
}

// Reserves `size` bytes of mapped staging memory that live as long as the pending recording's
// submission. It tries the recording's last chunk, then a recycled chunk, then a new one. A
// successful call also guarantees that `pending` is set, which the callers rely on. The returned
// pointer refers into the recording's chunk list, so use it before asking for more room.
std::optional<std::pair<StagingChunk*, uint64_t>> DeviceImpl::staging_locked(uint64_t size, uint64_t align,
                                                                             std::string& why) {
    Recording& rec = pending_locked();
    if (!rec.staging.empty()) {
        auto& c = rec.staging.back();
        // Example with align 16: if 20 bytes of the chunk are used, the next piece starts at 32,
        // and 32 + size must still fit in the chunk.
        uint64_t at = align_up(c.used, align);
        if (at + size <= c.size) {
            c.used = at + size;
            return std::pair{&c, at};
        }
    }
    constexpr uint64_t CHUNK = 1u << 20;
    for (auto it = free_chunks.begin(); it != free_chunks.end(); ++it) {
        // Takes the first recycled chunk that is big enough, from its start. Offset 0 meets every
        // alignment, so `align` does not matter here. A chunk on this list is no longer read by
        // the GPU, because recycle_locked() puts it there by a deferred release.
        if (it->size >= size) {
            rec.staging.push_back(*it);
            free_chunks.erase(it);
            rec.staging.back().used = size;
            return std::pair{&rec.staging.back(), uint64_t(0)};
        }
    }
    StagingChunk c;
    // A chunk has at least 1 MiB, so small writes share it. A larger request gets a chunk of its
    // own size rounded up to 4: 3,000,001 bytes become 3,000,004.
    c.size = std::max(CHUNK, align_up(size, 4));
    VkBufferCreateInfo bci{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    bci.size = c.size;
    bci.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    if (vkCreateBuffer(device, &bci, nullptr, &c.buffer) != VK_SUCCESS) {
        why = "Not enough memory left for staging";
        return std::nullopt;
    }
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(device, c.buffer, &req);
    // Coherent memory lets the CPU's writes reach the GPU without a flush. It is asked for as
    // linear memory, so chunks share blocks with buffers and not with images.
    auto mem = allocate(req, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, 0,
                        true, false, why);
    if (!mem) {
        // The buffer has no memory bound yet, so destroying it is the whole cleanup. `why` was
        // filled in by allocate().
        vkDestroyBuffer(device, c.buffer, nullptr);
        return std::nullopt;
    }
    c.memory = *mem;
    vkBindBufferMemory(device, c.buffer, c.memory.memory, c.memory.offset);
    c.used = size;
    rec.staging.push_back(c);
    return std::pair{&rec.staging.back(), uint64_t(0)};
}

// Refreshes `completed`, the number of the last submission known to be finished, from the timeline
// semaphore that Queue::submit() signals with the submission's number.
uint64_t DeviceImpl::read_completed_locked() {
    // Once the device is lost the counter may stop for good. Treating all submitted work as done
    // lets resources be released and waiting callbacks be answered.
    if (lost.load()) {
        completed = submitted;
        return completed;
    }
    uint64_t v = 0;
    // A failed read keeps the old value, and max() keeps the number from going backwards.
    if (vkGetSemaphoreCounterValue(device, timeline, &v) == VK_SUCCESS) completed = std::max(completed, v);
    return completed;
}

// Runs the releases that have come due and returns the due user callbacks without calling them.
// Releases change the free lists and blocks and so need the lock that is held here; user callbacks
// may call into the device and so must wait until the caller has let go of it.
std::vector<std::function<void()>> DeviceImpl::collect_locked() {
    std::vector<Deferred> due;
    auto split = [&](std::vector<Deferred>& list, std::vector<Deferred>& out) {
        // Entries still to wait for stay at the front, due ones move out, and both keep their
        // order. With completed = 5 and tags 4, 6, 5, the 6 stays and 4 and 5 leave in that order,
        // so callbacks run in the order they were queued among those due.
        auto mid = std::stable_partition(list.begin(), list.end(),
                                         [&](const Deferred& d) { return d.after > completed; });
        std::move(mid, list.end(), std::back_inserter(out));
        list.erase(mid, list.end());
    };
    std::vector<Deferred> g;
    // Due releases are moved to a local list before they run, so `garbage` is not being walked
    // while they work on the device.
    split(garbage, g);
    for (auto& d : g) d.run();
    split(callbacks, due);
    std::vector<std::function<void()>> out;
    for (auto& d : due) out.push_back(std::move(d.run));
    return out;
}

// Makes the writes of all earlier commands visible to all later ones, at the widest stages. Reads
// are left out of the source access because only writes have to be made available; the stage masks
// alone order a read before a later write.
void full_barrier(VkCommandBuffer cb) {
    VkMemoryBarrier2 mb{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
    mb.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    mb.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
    mb.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    mb.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
    VkDependencyInfo di{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    di.memoryBarrierCount = 1;
    di.pMemoryBarriers = &mb;
    vkCmdPipelineBarrier2(cb, &di);
}

namespace {

// Describes a layout change for a texture's single mip level and all its layers, to be recorded by
// barriers(). If `from` is UNDEFINED the driver may throw the contents away, so that is right only
// when the old texels do not matter.
VkImageMemoryBarrier2 image_barrier(const TextureImpl& t, VkImageLayout from, VkImageLayout to) {
    VkImageMemoryBarrier2 b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
    b.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    b.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
    b.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    b.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
    b.oldLayout = from;
    b.newLayout = to;
    b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = t.image;
    b.subresourceRange = {t.aspects, 0, 1, 0, VK_REMAINING_ARRAY_LAYERS};
    return b;
}

// Records the image barriers and, if `memory` is set, a global one in a single command. With
// nothing to do it records nothing.
void barriers(VkCommandBuffer cb, bool memory, std::span<const VkImageMemoryBarrier2> images) {
    if (!memory && images.empty()) return;
    VkMemoryBarrier2 mb{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
    mb.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    mb.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
    mb.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    mb.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
    VkDependencyInfo di{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    di.memoryBarrierCount = memory ? 1 : 0;
    di.pMemoryBarriers = &mb;
    di.imageMemoryBarrierCount = static_cast<uint32_t>(images.size());
    di.pImageMemoryBarriers = images.data();
    vkCmdPipelineBarrier2(cb, &di);
}

}  // namespace

// Records the buffer copy that queue writes have been growing in open_copy. Until this runs the
// copy is not in the command buffer, so whatever records another command must call it first or the
// order of the writes changes. use_textures() and Queue::submit() both do.
void flush_open_copy(Recording& rec) {
    if (!rec.open_copy) return;
    // The exchange empties open_copy as it is read, so a second flush records nothing.
    auto c = *std::exchange(rec.open_copy, std::nullopt);
    vkCmdCopyBuffer(rec.slot.cb, c.src, c.dst, 1, &c.region);
}

// Prepares a recording for its next command: it flushes the open copy, moves the listed textures
// to the layouts the command needs and separates it from the commands before. An empty list is
// valid and is how plain buffer work gets its ordering. Call it before recording the command, not
// after.
void use_textures(Recording& rec,
                  std::span<const std::pair<std::shared_ptr<TextureImpl>, VkImageLayout>> uses) {
    flush_open_copy(rec);
    std::vector<VkImageMemoryBarrier2> bs;
    for (auto& [tex, layout] : uses) {
        auto it = std::find_if(rec.textures.begin(), rec.textures.end(),
                               [&](const TextureUse& u) { return u.texture == tex; });
        if (it == rec.textures.end()) {
            // On first use the recording cannot know which layout the texture will have when it is
            // submitted. It notes the layout it expects as `first`, and Queue::submit() brings the
            // texture there in a command buffer placed ahead of this one.
            rec.textures.push_back({tex, layout, layout});
            rec.textures.back().copies_only = layout == VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
            continue;
        }
        // Some command other than a copy into the texture now uses it, perhaps before every texel
        // is written. Collecting written rectangles stops, and unless the texture already counts
        // as overwritten it is zeroed at submission.
        if (layout != VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL && it->copies_only) {
            it->copies_only = false;
            it->written.clear();
        }
        if (it->last != layout) bs.push_back(image_barrier(*tex, it->last, layout));
        it->last = layout;
    }
    barriers(rec.slot.cb, rec.any_command && bs.empty(), bs);
    // A command follows each call, so the next call has something to separate itself from. The
    // very first command needs no barrier here, because begin_recording_locked() already recorded
    // a full one.
    rec.any_command = true;
}

// Tells whether the rectangles together cover the whole picture; overlaps do no harm. Example for
// 4x4 with {0,0,4,2} and {0,2,2,2}: the cuts are 0, 2, 4 both ways, and the cell from (2,2) to
// (4,4) lies in neither, so the answer is false. The work grows with the cells times the
// rectangles, which is why the caller limits the list.
bool rectangles_cover(uint32_t width, uint32_t height, std::span<const std::array<uint32_t, 4>> rects) {
    // The picture cut along every rectangle's edges: each cell is inside a
    // rectangle or outside all of them.
    std::vector<uint64_t> xs{0, width}, ys{0, height};
    for (const auto& [x, y, w, h] : rects) {
        // Cuts are clamped to the picture and computed in 64 bits, so x + w cannot wrap.
        xs.push_back(std::min<uint64_t>(x, width));
        xs.push_back(std::min<uint64_t>(uint64_t(x) + w, width));
        ys.push_back(std::min<uint64_t>(y, height));
        ys.push_back(std::min<uint64_t>(uint64_t(y) + h, height));
    }
    for (auto* v : {&xs, &ys}) {
        std::sort(v->begin(), v->end());
        // Equal cuts would make cells of zero width, so duplicates are removed after sorting.
        v->erase(std::unique(v->begin(), v->end()), v->end());
    }
    for (size_t i = 0; i + 1 < xs.size(); ++i)
        for (size_t j = 0; j + 1 < ys.size(); ++j) {
            const bool inside =
                std::any_of(rects.begin(), rects.end(), [&](const std::array<uint32_t, 4>& r) {
                    return r[0] <= xs[i] && xs[i + 1] <= uint64_t(r[0]) + r[2] && r[1] <= ys[j] &&
                           ys[j + 1] <= uint64_t(r[1]) + r[3];
                });
            if (!inside) return false;
        }
    return true;
}

// Follows copies into a texture that this recording first used as a copy target. Once the copied
// rectangles cover the picture, the texture is marked overwritten and Queue::submit() skips
// zeroing it. The texture must already be in the recording's list, so call it after
// use_textures(); otherwise it does nothing.
void note_copied_into(Recording& rec, const std::shared_ptr<TextureImpl>& texture, Origin3d origin,
                      Extent3d size) {
    auto it = std::find_if(rec.textures.begin(), rec.textures.end(),
                           [&](const TextureUse& u) { return u.texture == texture; });
    if (it == rec.textures.end() || it->overwritten || !it->copies_only) return;
    const auto& desc = texture->desc;
    // Depth and multi-layer textures are zeroed whole before their first use.
    if (origin.z != 0 || desc.size.depth_or_array_layers != 1 ||
        (texture->aspects & ~VK_IMAGE_ASPECT_COLOR_BIT)) {
        it->copies_only = false;
        it->written.clear();
        return;
    }
    it->written.push_back({origin.x, origin.y, size.width, size.height});
    if (rectangles_cover(desc.size.width, desc.size.height, it->written)) {
        // Copies alone have touched the texture so far, so no command of this recording has read a
        // texel that was not written yet. That is what makes it right to skip the zeroing.
        it->overwritten = true;
    } else if (it->written.size() < 16) {
        // Fewer than 16 rectangles: keep collecting. At the sixteenth without full cover the
        // tracking is given up and the texture is zeroed as usual, which bounds the cost of
        // rectangles_cover().
        return;
    }
    it->copies_only = false;
    it->written.clear();
}

// Records one copy between a buffer and one layer of a texture, in either direction, with the
// layout change and the tracking of written texels. It checks nothing: the region, row length and
// usages have to be validated by the caller.
void record_buffer_texture_copy(Recording& rec, VkBuffer buffer, const TexelCopyBufferLayout& layout,
                                const std::shared_ptr<TextureImpl>& texture, Origin3d origin, Extent3d size,
                                bool to_texture) {
    std::pair<std::shared_ptr<TextureImpl>, VkImageLayout> use{
        texture, to_texture ? VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL : VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL};
    // Has to be asked before use_textures(), which adds the texture to the list. When it is true,
    // the entry just added is rec.textures.back(), and the code below uses that.
    bool first = std::none_of(rec.textures.begin(), rec.textures.end(),
                              [&](const TextureUse& u) { return u.texture == texture; });
    use_textures(rec, std::span(&use, 1));
    // A first use that writes every texel needs no zeroing before it.
    if (first && to_texture && origin.x == 0 && origin.y == 0 && size.width == texture->desc.size.width &&
        size.height == texture->desc.size.height && texture->desc.size.depth_or_array_layers == 1 &&
        !(texture->aspects & VK_IMAGE_ASPECT_DEPTH_BIT))
        rec.textures.back().overwritten = true;
    if (to_texture) note_copied_into(rec, texture, origin, size);
    // Rows of the buffer are rows of blocks (of one texel but for compressed formats).
    const uint32_t bd = block_dimension(texture->desc.format);
    VkBufferImageCopy c{};
    c.bufferOffset = layout.offset;
    // Vulkan counts the row length in texels, the layout in bytes. With 16-byte blocks of 4x4
    // texels, 48 bytes per row are 3 blocks, so the row length is 12. For uncompressed formats the
    // block dimension is 1 and this is bytes divided by texel size.
    c.bufferRowLength = layout.bytes_per_row / bytes_per_block(texture->desc.format) * bd;
    // rows_per_image counts rows of blocks; 0 means the rows are packed, and the count comes from
    // the height rounded up. A height of 10 with 4-texel blocks gives 3 rows, which is 12 texels.
    c.bufferImageHeight = (layout.rows_per_image ? layout.rows_per_image : (size.height + bd - 1) / bd) * bd;
    VkImageAspectFlags aspect = texture->aspects;
    // A buffer copy may name a single aspect. For an image with both depth and stencil the stencil
    // aspect is the one copied.
    if (aspect & VK_IMAGE_ASPECT_STENCIL_BIT) aspect = VK_IMAGE_ASPECT_STENCIL_BIT;
    c.imageSubresource = {aspect, 0, origin.z, 1};
    c.imageOffset = {int32_t(origin.x), int32_t(origin.y), 0};
    c.imageExtent = {size.width, size.height, 1};
    if (to_texture)
        vkCmdCopyBufferToImage(rec.slot.cb, buffer, texture->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                               &c);
    else
        vkCmdCopyImageToBuffer(rec.slot.cb, texture->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, 1,
                               &c);
}

// Ends the buffer's life for the user at once, while the Vulkan objects go through the device's
// deferred list. A buffer that was not fully created, or was destroyed before, is left alone, so
// calling it twice does no harm.
void BufferImpl::release() {
    if (!ok || destroyed) return;
    destroyed = true;
    VkBuffer b = buffer;
    Allocation m = memory;
    DeviceImpl* d = device.get();
    // The closure holds copies of the handles and a raw device pointer. It needs nothing from this
    // object, which may be gone when it runs, and a release waiting in the device does not keep
    // that device alive.
    device->defer([d, b, m] {
        vkDestroyBuffer(d->device, b, nullptr);
        d->free(m);
    });
    buffer = VK_NULL_HANDLE;
}

// Like the buffer's release, but the view has to be destroyed before its image, and the image
// before its memory goes back to the block.
void TextureImpl::release() {
    if (!ok || destroyed) return;
    destroyed = true;
    if (external) {
        // The swapchain owns the image; only the view is ours.
        VkImageView v = std::exchange(view, VK_NULL_HANDLE);
        DeviceImpl* d = device.get();
        if (v) device->defer([d, v] { vkDestroyImageView(d->device, v, nullptr); });
        return;
    }
    VkImage i = image;
    VkImageView v = view;
    Allocation m = memory;
    DeviceImpl* d = device.get();
    device->defer([d, i, v, m] {
        if (v) vkDestroyImageView(d->device, v, nullptr);
        vkDestroyImage(d->device, i, nullptr);
        d->free(m);
    });
}

SamplerImpl::~SamplerImpl() {
    if (!ok) return;
    VkSampler s = sampler;
    DeviceImpl* d = device.get();
    device->defer([d, s] { vkDestroySampler(d->device, s, nullptr); });
}

QuerySetImpl::~QuerySetImpl() {
    if (!ok) return;
    VkQueryPool p = pool;
    DeviceImpl* d = device.get();
    device->defer([d, p] { vkDestroyQueryPool(d->device, p, nullptr); });
}

PipelineCacheImpl::~PipelineCacheImpl() {
    if (!ok) return;
    VkPipelineCache c = cache;
    DeviceImpl* d = device.get();
    device->defer([d, c] { vkDestroyPipelineCache(d->device, c, nullptr); });
}

}  // namespace detail

// ---------------------------------------------------------------- device

bool Device::valid() const { return impl && impl->device; }
Features Device::features() const { return impl->features; }
Limits Device::limits() const { return impl->limits; }
AdapterInfo Device::adapter_info() const { return impl->adapter->info; }
bool Device::is_lost() const { return impl->lost.load(); }

// Scopes are stacked by thread, so an error is caught only by scopes pushed on the thread that
// raised it, and a scope has to be popped on the thread that pushed it.
void Device::push_error_scope(ErrorFilter filter) {
    std::lock_guard lock(impl->mu);
    impl->scopes[std::this_thread::get_id()].push_back({filter, std::nullopt});
}

// Removes the calling thread's innermost scope and returns the first error it caught, or nullopt
// if there was none. Popping with no scope open is itself a validation error, raised after the
// lock is released.
std::optional<Error> Device::pop_error_scope() {
    {
        std::lock_guard lock(impl->mu);
        auto it = impl->scopes.find(std::this_thread::get_id());
        if (it != impl->scopes.end() && !it->second.empty()) {
            auto e = std::move(it->second.back().second);
            it->second.pop_back();
            // A thread's entry goes away with its last scope, so the map does not grow with
            // threads that have finished.
            if (it->second.empty()) impl->scopes.erase(it);
            return e;
        }
    }
    impl->validation("In Device::pop_error_scope: no error scope is pushed");
    return std::nullopt;
}

void Device::on_uncaptured_error(UncapturedErrorHandler handler) {
    std::lock_guard lock(impl->mu);
    impl->uncaptured = std::move(handler);
}

// A callback set after the loss is stored but not called: lose() has already run, and the
// destructor skips it because lost_told is set.
void Device::set_device_lost_callback(DeviceLostCallback callback) {
    std::lock_guard lock(impl->mu);
    impl->lost_callback = std::move(callback);
}

// Makes `count` memory requests in a row fail, beginning with the nth from now; 0 for either turns
// it off. If 10 requests were made, n = 2 and count = 3 let request 11 through and fail 12, 13 and
// 14.
void Device::inject_out_of_memory_at(uint64_t n, uint64_t count) {
    std::lock_guard lock(impl->mu);
    impl->oom_at = n == 0 || count == 0 ? 0 : impl->memory_requests + n;
    impl->oom_more = impl->oom_at ? count - 1 : 0;
}

// Arms a simulated loss. It takes effect at the next poll, or the next submission that passes its
// checks, not here.
void Device::inject_device_loss(DeviceLossCause cause) {
    std::lock_guard lock(impl->mu);
    impl->loss_armed = cause;
}

// Counts requests made to allocate(), failed ones included. Most share blocks, so this is not the
// number of Vulkan memory objects.
uint64_t Device::allocation_count() const {
    std::lock_guard lock(impl->mu);
    return impl->memory_requests;
}

// The sizes of the shared blocks, empty spares included. Allocations with memory of their own are
// in no block and do not appear.
std::vector<uint64_t> Device::memory_blocks() const {
    std::lock_guard lock(impl->mu);
    std::vector<uint64_t> out;
    for (auto& b : impl->blocks) out.push_back(b->size);
    return out;
}

// Sums budget, usage and size over the device-local heaps, or returns nullopt if the device has no
// budget extension. The query goes to the driver each time, so the numbers are those of the
// moment.
std::optional<MemoryBudgetReport> Device::memory_budget() const {
    if (!impl->memory_budget_ext) return std::nullopt;
    VkPhysicalDeviceMemoryBudgetPropertiesEXT mb{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_BUDGET_PROPERTIES_EXT};
    VkPhysicalDeviceMemoryProperties2 mp{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_PROPERTIES_2};
    mp.pNext = &mb;
    vkGetPhysicalDeviceMemoryProperties2(impl->adapter->physical, &mp);
    MemoryBudgetReport r;
    bool unified = true;
    for (uint32_t h = 0; h < mp.memoryProperties.memoryHeapCount; ++h) {
        if (!(mp.memoryProperties.memoryHeaps[h].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT)) continue;
        r.budget += mb.heapBudget[h];
        r.usage += mb.heapUsage[h];
        r.size += mp.memoryProperties.memoryHeaps[h].size;
        bool host = false;
        for (uint32_t t = 0; t < mp.memoryProperties.memoryTypeCount; ++t)
            if (mp.memoryProperties.memoryTypes[t].heapIndex == h &&
                (mp.memoryProperties.memoryTypes[t].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT))
                host = true;
        // Memory counts as unified when each device-local heap has at least one host-visible type.
        // One such heap the CPU cannot map is enough to make it false.
        unified = unified && host;
    }
    r.unified = unified;
    return r;
}

namespace {

// Fires a loss armed by inject_device_loss() and tells whether it did. The request is taken and
// cleared under the lock, but lose() runs outside it because it locks as well. Clearing it makes
// the loss fire once.
bool take_armed_loss(DeviceImpl& d) {
    std::optional<DeviceLossCause> cause;
    {
        std::lock_guard lock(d.mu);
        cause = d.loss_armed;
        d.loss_armed.reset();
    }
    if (!cause) return false;
    d.lose(*cause == DeviceLossCause::OutOfMemory ? LOST_OOM_MESSAGE : LOST_MESSAGE);
    return true;
}

// Turns a failed wait or submission into device loss. Running out of memory there counts as loss
// too, with its own message; other results are ignored. Call it without the device's lock.
void lose_on(DeviceImpl& d, VkResult r) {
    if (r == VK_ERROR_DEVICE_LOST) d.lose(LOST_MESSAGE);
    if (r == VK_ERROR_OUT_OF_DEVICE_MEMORY || r == VK_ERROR_OUT_OF_HOST_MEMORY) d.lose(LOST_OOM_MESSAGE);
}

}  // namespace

// Moves the device's bookkeeping forward: it optionally waits for a submission, then runs due
// releases and user callbacks. Map results and work-done callbacks are delivered from here and not
// when the GPU finishes, so a program that waits for them has to keep polling. Returns true when
// all submitted work is done, even if `until` named an earlier submission.
bool Device::poll(bool wait, std::optional<SubmissionIndex> until) {
    DeviceImpl& d = *impl;
    take_armed_loss(d);
    uint64_t target;
    {
        std::lock_guard lock(d.mu);
        // Clamped to the last submission made: waiting for a timeline value that nothing will
        // signal would block for ever.
        target = std::min(until.value_or(d.submitted), d.submitted);
        d.read_completed_locked();
    }
    if (wait && !d.lost.load()) {
        VkSemaphoreWaitInfo wi{VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO};
        wi.semaphoreCount = 1;
        wi.pSemaphores = &d.timeline;
        wi.pValues = &target;
        // Waits without a time limit and without the lock, so other threads can go on recording
        // and submitting meanwhile.
        VkResult r = vkWaitSemaphores(d.device, &wi, UINT64_MAX);
        // A failed wait marks the device lost, after which the read below treats all submitted
        // work as done and the callbacks still get their answer.
        if (r != VK_SUCCESS) lose_on(d, r);
    }
    std::vector<std::function<void()>> due;
    bool all;
    {
        std::lock_guard lock(d.mu);
        d.read_completed_locked();
        due = d.collect_locked();
        all = d.completed >= d.submitted;
    }
    // Runs with the lock released, since callbacks may map, write or submit. `all` was read before
    // them, so work they submit is not reflected in the result.
    for (auto& f : due) f();
    return all;
}

// ---------------------------------------------------------------- buffers

Buffer Device::create_buffer(const BufferDescriptor& desc) {
    auto b = std::make_shared<BufferImpl>();
    b->device = impl;
    b->label = desc.label;
    b->size = desc.size;
    b->usage = desc.usage;
    Buffer out{b};
    auto where = "In Device::create_buffer '" + desc.label + "': ";
    std::string err;
    constexpr BufferUsages ALL = 511;
    // 511 has the nine lowest bits set, so a usage bit above those counts as unknown. The checks
    // form a chain and the first that fails is the one reported.
    if (desc.usage == 0 || (desc.usage & ~ALL))
        err = "usage is empty or unknown";
    else if ((desc.usage & BUFFER_MAP_READ) && (desc.usage & ~(BUFFER_MAP_READ | BUFFER_COPY_DST)))
        err = "MAP_READ goes only with COPY_DST";
    else if ((desc.usage & BUFFER_MAP_WRITE) && (desc.usage & ~(BUFFER_MAP_WRITE | BUFFER_COPY_SRC)))
        err = "MAP_WRITE goes only with COPY_SRC";
    else if (desc.size > impl->limits.max_buffer_size)
        err = "size " + std::to_string(desc.size) + " is over the device's max_buffer_size " +
              std::to_string(impl->limits.max_buffer_size);
    else if (desc.mapped_at_creation && desc.size % COPY_BUFFER_ALIGNMENT != 0)
        err = "a buffer mapped at creation has a size that is a multiple of 4";
    if (!err.empty()) {
        impl->validation(where + err);
        return out;
    }
    if (impl->lost.load()) return out;

    VkBufferCreateInfo bci{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    // Vulkan buffers cannot be empty and vkCmdFillBuffer works in units of 4 bytes, so the real
    // size is rounded up: 0 becomes 4 and 5 becomes 8. The size the user sees stays desc.size.
    bci.size = std::max<uint64_t>(4, (desc.size + 3) / 4 * 4);
    // Transfer usage is added to every buffer whatever was asked for, because zeroing one that is
    // not mapped is itself a transfer. The COPY usages are enforced by the checks of this API
    // instead.
    bci.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    if (desc.usage & BUFFER_INDEX) bci.usage |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
    if (desc.usage & BUFFER_VERTEX) bci.usage |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    if (desc.usage & BUFFER_UNIFORM) bci.usage |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    if (desc.usage & BUFFER_STORAGE) bci.usage |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    bool mappable = (desc.usage & (BUFFER_MAP_READ | BUFFER_MAP_WRITE)) || desc.mapped_at_creation;
    // Mappable buffers must be coherent because unmap() does not flush. Cached memory is merely
    // preferred for reading back, where uncached reads by the CPU are slow; the rest prefer
    // device-local memory.
    VkMemoryPropertyFlags required =
        mappable ? VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT : 0;
    VkMemoryPropertyFlags preferred = (desc.usage & BUFFER_MAP_READ) ? VK_MEMORY_PROPERTY_HOST_CACHED_BIT
                                      : mappable                     ? 0
                                                                     : VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    std::string why;
    {
        std::lock_guard lock(impl->mu);
        if (vkCreateBuffer(impl->device, &bci, nullptr, &b->buffer) != VK_SUCCESS) {
            b->buffer = VK_NULL_HANDLE;
            why = "Not enough memory left";
        } else {
            VkMemoryRequirements req;
            vkGetBufferMemoryRequirements(impl->device, b->buffer, &req);
            auto mem = impl->allocate(req, required, preferred, true, false, why);
            if (!mem) {
                vkDestroyBuffer(impl->device, b->buffer, nullptr);
                b->buffer = VK_NULL_HANDLE;
            } else {
                b->memory = *mem;
                vkBindBufferMemory(impl->device, b->buffer, mem->memory, mem->offset);
                // Buffers start out zeroed.
                if (mem->mapped)
                    std::memset(mem->mapped, 0, bci.size);
                else {
                    // The CPU cannot reach this memory, so the fill is recorded in the pending
                    // recording, which runs ahead of the command buffers of the next submission.
                    // use_textures() with no textures keeps it in order with earlier queue work.
                    Recording& rec = impl->pending_locked();
                    use_textures(rec, {});
                    vkCmdFillBuffer(rec.slot.cb, b->buffer, 0, VK_WHOLE_SIZE, 0);
                }
                b->ok = true;
            }
        }
    }
    if (!b->ok) {
        // Outside the lock, because report() takes it.
        impl->report(ErrorFilter::OutOfMemory, where + why);
        return out;
    }
    // Mapped at creation means writable over the full size at once, with no map_async() and no
    // poll. unmap() has to follow before the queue accepts writes to the buffer.
    if (desc.mapped_at_creation) {
        b->map_state = BufferImpl::MapState::Mapped;
        b->map_mode = MapMode::Write;
        b->map_offset = 0;
        b->map_size = desc.size;
    }
    return out;
}

bool Buffer::valid() const { return impl && impl->ok && !impl->destroyed; }
uint64_t Buffer::size() const { return impl ? impl->size : 0; }
BufferUsages Buffer::usage() const { return impl ? impl->usage : 0; }

// Asks for a range to be mapped. The answer comes through the callback from a later poll, once the
// work submitted before this call is done; the state is Pending until then. Work still in the
// pending recording is not waited for, so submit first if its result is to be read.
void Buffer::map_async(MapMode mode, uint64_t offset, uint64_t size, MapCallback callback) {
    DeviceImpl& d = *impl->device;
    std::string err;
    if (!valid())
        err = "the buffer is invalid or destroyed";
    else if (impl->map_state != BufferImpl::MapState::Unmapped)
        err = "the buffer is already mapped or waiting to be";
    else if (!(impl->usage & (mode == MapMode::Read ? BUFFER_MAP_READ : BUFFER_MAP_WRITE)))
        err =
            mode == MapMode::Read ? "the buffer has no MAP_READ usage" : "the buffer has no MAP_WRITE usage";
    else if (offset % 8 != 0 || size % 4 != 0 || offset > impl->size || size > impl->size - offset)
        err = "the range is misaligned or out of the buffer";
    if (!err.empty()) {
        d.validation("In Buffer::map_async '" + impl->label + "': " + err);
        if (callback) {
            std::lock_guard lock(d.mu);
            // Tagged 0, so it is due at the next poll. The callback therefore does not run inside
            // map_async(), not even for an error.
            d.callbacks.push_back({0, [callback] { callback(MapStatus::ValidationError); }});
        }
        return;
    }
    // A weak reference lets the buffer be dropped while the mapping waits. The callback then gets
    // Aborted, as it does if unmap() or destroy() ended the Pending state in the meantime.
    std::weak_ptr<BufferImpl> weak = impl;
    std::lock_guard lock(d.mu);
    impl->map_state = BufferImpl::MapState::Pending;
    impl->map_mode = mode;
    impl->map_offset = offset;
    impl->map_size = size;
    DeviceImpl* dp = &d;
    // `submitted` at this moment is the tag, so with 7 submissions made the mapping waits for the
    // seventh and not for later ones.
    d.callbacks.push_back({d.submitted, [dp, weak, callback] {
                               MapStatus status = MapStatus::Aborted;
                               if (auto b = weak.lock()) {
                                   std::lock_guard lock(dp->mu);
                                   if (b->map_state == BufferImpl::MapState::Pending && !b->destroyed) {
                                       // On a lost device the contents are not to be trusted.
                                       if (dp->lost.load()) {
                                           b->map_state = BufferImpl::MapState::Unmapped;
                                           status = MapStatus::DeviceLost;
                                       } else {
                                           b->map_state = BufferImpl::MapState::Mapped;
                                           status = MapStatus::Success;
                                       }
                                   }
                               }
                               // The lock taken above ended with the inner block, so the user's
                               // callback may use the device. mapped_range() already works inside
                               // it when the status is Success.
                               if (callback) callback(status);
                           }});
}

// Returns the CPU's view of part of the mapped range, or an empty span if the buffer is not mapped
// or the part does not fit. `offset` counts from the start of the buffer: after mapping 16 bytes
// at 8, offset 16 with size 8 is accepted, and size 12 is not, since 24 - 16 is 8.
std::span<uint8_t> Buffer::mapped_range(uint64_t offset, uint64_t size) {
    if (!valid() || impl->map_state != BufferImpl::MapState::Mapped || !impl->memory.mapped) return {};
    if (offset < impl->map_offset || offset > impl->map_offset + impl->map_size ||
        size > impl->map_offset + impl->map_size - offset)
        return {};
    return {impl->memory.mapped + offset, size_t(size)};
}

// Changes the state only: the memory stays mapped underneath for its lifetime. On a mapping that
// is still Pending it acts as a cancel.
void Buffer::unmap() {
    if (!impl) return;
    std::lock_guard lock(impl->device->mu);
    impl->map_state = BufferImpl::MapState::Unmapped;
}

void Buffer::destroy() {
    if (!impl) return;
    {
        std::lock_guard lock(impl->device->mu);
        impl->map_state = BufferImpl::MapState::Unmapped;
    }
    impl->release();
}

// ---------------------------------------------------------------- textures

namespace {

// Copies zero blocks into every layer of a just-made compressed texture through
// the queue's pending recording (under the device's lock).
void zero_compressed_locked(DeviceImpl& d, const std::shared_ptr<TextureImpl>& t) {
    const auto& desc = t->desc;
    const uint32_t b = block_dimension(desc.format);
    // Example for 10x10 texels with 4x4 blocks of 16 bytes: a row has 13 / 4 = 3 blocks or 48
    // bytes, there are 3 rows, and a layer takes 144 bytes.
    const uint64_t row = (uint64_t(desc.size.width) + b - 1) / b * bytes_per_block(desc.format);
    const uint64_t rows = (uint64_t(desc.size.height) + b - 1) / b;
    const uint64_t layer = row * rows;
    std::string why;
    auto room = d.staging_locked(layer, bytes_per_block(desc.format), why);
    if (!room) return;  // the submission skips clearing compressed textures: left as the driver made them
    auto [chunk, at] = *room;
    std::memset(chunk->memory.mapped + at, 0, layer);
    // Set at this point because staging_locked() succeeded, and it opens the pending recording.
    Recording& rec = *d.pending;
    use_textures(rec, {});
    auto barrier = image_barrier(*t, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    barriers(rec.slot.cb, false, std::span(&barrier, 1));
    // UNDEFINED as the first layout equals the texture's current one, so Queue::submit() adds no
    // barrier of its own: the one just recorded does the change. The last flag marks the texture
    // as overwritten.
    rec.textures.push_back({t, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, true});
    std::vector<VkBufferImageCopy> copies(desc.size.depth_or_array_layers);
    for (uint32_t i = 0; i < copies.size(); ++i) {
        auto& c = copies[i];
        c = {};
        c.bufferOffset = at;
        // The row length and height are padded to whole blocks, 12 for the 10 texels of the
        // example, while imageExtent below keeps the true size, as Vulkan wants at the edge of an
        // image.
        c.bufferRowLength = uint32_t(row / bytes_per_block(desc.format) * b);
        c.bufferImageHeight = uint32_t(rows * b);
        c.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, i, 1};
        c.imageExtent = {desc.size.width, desc.size.height, 1};
    }
    vkCmdCopyBufferToImage(rec.slot.cb, chunk->buffer, t->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                           uint32_t(copies.size()), copies.data());
    rec.keep.push_back(t);
}

}  // namespace

// Works like create_buffer(): validate, create, bind, and return a Texture that is not valid() on
// failure. No clear is recorded for ordinary formats; the layout stays UNDEFINED and
// Queue::submit() acts on that at the first use.
Texture Device::create_texture(const TextureDescriptor& desc) {
    auto t = std::make_shared<TextureImpl>();
    t->device = impl;
    t->label = desc.label;
    t->desc = desc;
    Texture out{t};
    auto where = "In Device::create_texture '" + desc.label + "': ";
    Adapter adapter{impl->adapter};
    TextureFormatFeatures ff = adapter.texture_format_features(desc.format);
    std::string err;
    const auto& L = impl->limits;
    constexpr TextureUsages ALL = 63;
    // 63 has the six lowest bits set; higher usage bits are unknown. Format support is checked
    // against what the adapter allows, and a sample count passes only as a power of two: 4 & 3 is
    // 0, but 3 & 2 is not.
    if (desc.usage == 0 || (desc.usage & ~ALL))
        err = "usage is empty or unknown";
    else if (desc.size.width == 0 || desc.size.height == 0 || desc.size.depth_or_array_layers == 0 ||
             desc.size.depth_or_array_layers > L.max_texture_array_layers)
        err = "the size is empty or has more layers than max_texture_array_layers";
    else if (desc.size.depth_or_array_layers > 1 && desc.sample_count > 1)
        err = "a multisampled texture has one layer";
    else if (desc.size.width > L.max_texture_dimension_2d || desc.size.height > L.max_texture_dimension_2d)
        err = "the size " + std::to_string(desc.size.width) + "x" + std::to_string(desc.size.height) +
              " is over max_texture_dimension_2d " + std::to_string(L.max_texture_dimension_2d);
    else if ((desc.usage & ff.allowed_usages) != desc.usage)
        err = "the format " + std::string(debug_name(desc.format)) + " does not allow this usage";
    else if (!ff.supports_samples(desc.sample_count) || (desc.sample_count & (desc.sample_count - 1)))
        err = "the format " + std::string(debug_name(desc.format)) + " has no " +
              std::to_string(desc.sample_count) + "-sample support";
    else if (desc.sample_count > 1 &&
             (!(desc.usage & TEXTURE_RENDER_ATTACHMENT) || (desc.usage & TEXTURE_STORAGE_BINDING)))
        err = "a multisampled texture is a render attachment and no storage texture";
    else if ((desc.usage & TEXTURE_TRANSIENT) &&
             desc.usage != (TEXTURE_TRANSIENT | TEXTURE_RENDER_ATTACHMENT))
        err = "a transient texture is a render attachment only";
    else if (is_compressed(desc.format) && !(impl->features & FEATURE_TEXTURE_COMPRESSION_BC))
        err = "the format " + std::string(debug_name(desc.format)) + " needs TEXTURE_COMPRESSION_BC";
    if (!err.empty()) {
        impl->validation(where + err);
        return out;
    }
    if (impl->lost.load()) return out;

    bool ds = has_stencil(desc.format) || has_depth(desc.format);
    bool transient = desc.usage & TEXTURE_TRANSIENT;
    t->format = vk_format(*impl->adapter, desc.format);
    t->aspects = ds ? ((has_depth(desc.format) ? VK_IMAGE_ASPECT_DEPTH_BIT : 0) |
                       (has_stencil(desc.format) ? VK_IMAGE_ASPECT_STENCIL_BIT : 0))
                    : VK_IMAGE_ASPECT_COLOR_BIT;
    // The Vulkan format picked for the adapter may have both aspects even if the requested format
    // names one. Layout barriers on such a combined image have to name both, so the aspects follow
    // the real format.
    if (t->format == VK_FORMAT_D24_UNORM_S8_UINT || t->format == VK_FORMAT_D32_SFLOAT_S8_UINT)
        t->aspects = VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
    VkImageCreateInfo ici{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    ici.imageType = VK_IMAGE_TYPE_2D;
    ici.format = t->format;
    ici.extent = {desc.size.width, desc.size.height, 1};
    ici.mipLevels = 1;
    ici.arrayLayers = desc.size.depth_or_array_layers;
    // Cube views can be made only from images created with this flag, so it is set whenever the
    // shape allows one: square, with 6, 12 and so on layers.
    if (desc.size.depth_or_array_layers % 6 == 0 && desc.size.width == desc.size.height)
        ici.flags |= VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
    ici.samples = VkSampleCountFlagBits(desc.sample_count);
    ici.tiling = VK_IMAGE_TILING_OPTIMAL;
    // Vulkan does not allow transfer usage on transient attachments. That is also why
    // Queue::submit() leaves these textures out of its zeroing.
    ici.usage = transient ? VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT
                          : VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    if (desc.usage & TEXTURE_BINDING) ici.usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
    if (desc.usage & TEXTURE_STORAGE_BINDING) ici.usage |= VK_IMAGE_USAGE_STORAGE_BIT;
    if (desc.usage & TEXTURE_RENDER_ATTACHMENT)
        ici.usage |= ds ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    ici.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    std::string why;
    {
        std::lock_guard lock(impl->mu);
        if (vkCreateImage(impl->device, &ici, nullptr, &t->image) != VK_SUCCESS) {
            t->image = VK_NULL_HANDLE;
            why = "Not enough memory left";
        } else {
            VkMemoryRequirements req;
            vkGetImageMemoryRequirements(impl->device, t->image, &req);
            // With this hint, textures that are rendered or copied into get memory of their own
            // instead of a range in a shared block.
            bool apart = impl->hints.written_textures_apart &&
                         (desc.usage & (TEXTURE_RENDER_ATTACHMENT | TEXTURE_COPY_DST));
            // Nothing is required of the memory type, so allocation falls back to whatever fits.
            // Lazily allocated memory for transient textures is a wish that many desktop GPUs
            // cannot meet.
            auto mem = impl->allocate(
                req, 0,
                transient ? VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT : VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT,
                false, apart, why);
            if (!mem) {
                vkDestroyImage(impl->device, t->image, nullptr);
                t->image = VK_NULL_HANDLE;
            } else {
                t->memory = *mem;
                vkBindImageMemory(impl->device, t->image, mem->memory, mem->offset);
                // Vulkan refuses a view of an image that has transfer usages alone, so a texture
                // used just for copies gets none.
                if (desc.usage & (TEXTURE_BINDING | TEXTURE_STORAGE_BINDING | TEXTURE_RENDER_ATTACHMENT)) {
                    VkImageViewCreateInfo vci{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
                    vci.image = t->image;
                    uint32_t layers = desc.size.depth_or_array_layers;
                    vci.viewType = layers > 1 ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D;
                    vci.format = t->format;
                    vci.subresourceRange = {t->aspects, 0, 1, 0, layers};
                    vkCreateImageView(impl->device, &vci, nullptr, &t->view);
                }
                t->ok = true;
                // Compressed textures cannot be cleared: they start out as zero
                // blocks copied in before the next submission.
                if (is_compressed(desc.format)) zero_compressed_locked(*impl, t);
            }
        }
    }
    if (!t->ok) impl->report(ErrorFilter::OutOfMemory, where + why);
    return out;
}

bool Texture::valid() const { return impl && impl->ok && !impl->destroyed; }
Extent3d Texture::size() const { return impl->desc.size; }
TextureFormat Texture::format() const { return impl->desc.format; }
uint32_t Texture::sample_count() const { return impl->desc.sample_count; }
TextureUsages Texture::usage() const { return impl->desc.usage; }
// Stands for the whole texture and makes no Vulkan view of its own. The reference it holds keeps
// the texture object alive, though destroy() on the texture still makes the view invalid.
TextureView Texture::create_view() const {
    auto v = std::make_shared<TextureViewImpl>();
    v->texture = impl;
    return TextureView{v};
}
// Makes a view of chosen layers with its own Vulkan handle. An invalid texture gives an invalid
// view without a new error; a bad descriptor is reported and the view loses its texture, which is
// what makes valid() false.
TextureView Texture::create_view(const TextureViewDescriptor& desc) const {
    auto v = std::make_shared<TextureViewImpl>();
    v->texture = impl;
    if (!impl || !impl->ok || impl->destroyed) return TextureView{v};
    auto& d = *impl->device;
    uint32_t layers = impl->desc.size.depth_or_array_layers;
    std::string err;
    // The base is checked first so that the subtraction cannot wrap. With 6 layers, base 4 and
    // count 2 fit, while base 4 and count 3 do not.
    if (desc.array_layer_count == 0 || desc.base_array_layer >= layers ||
        desc.array_layer_count > layers - desc.base_array_layer)
        err = "the layers are outside the texture";
    else if (desc.dimension == TextureViewDimension::D2 && desc.array_layer_count != 1)
        err = "a 2D view has one layer";
    else if (desc.dimension == TextureViewDimension::Cube &&
             (desc.array_layer_count != 6 || impl->desc.size.width != impl->desc.size.height))
        err = "a cube view has six layers of a square texture";
    if (!err.empty()) {
        d.validation("In Texture::create_view '" + impl->label + "': " + err);
        v->texture = nullptr;
        return TextureView{v};
    }
    VkImageViewCreateInfo vci{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    vci.image = impl->image;
    vci.viewType = desc.dimension == TextureViewDimension::Cube      ? VK_IMAGE_VIEW_TYPE_CUBE
                   : desc.dimension == TextureViewDimension::D2Array ? VK_IMAGE_VIEW_TYPE_2D_ARRAY
                                                                     : VK_IMAGE_VIEW_TYPE_2D;
    vci.format = impl->format;
    vci.subresourceRange = {impl->aspects, 0, 1, desc.base_array_layer, desc.array_layer_count};
    if (vkCreateImageView(d.device, &vci, nullptr, &v->own) != VK_SUCCESS) v->own = VK_NULL_HANDLE;
    return TextureView{v};
}
TextureViewImpl::~TextureViewImpl() {
    // Destroyed once the work submitted so far is done, like the texture's own view.
    if (own && texture && texture->device) {
        DeviceImpl* d = texture->device.get();
        VkImageView v = own;
        texture->device->defer([d, v] { vkDestroyImageView(d->device, v, nullptr); });
    }
}
void Texture::destroy() {
    if (impl) impl->release();
}
bool TextureView::valid() const {
    return impl && impl->texture && impl->texture->ok && !impl->texture->destroyed;
}

// ---------------------------------------------------------------- samplers, queries, caches

Sampler Device::create_sampler(const SamplerDescriptor& desc) {
    auto s = std::make_shared<SamplerImpl>();
    s->device = impl;
    auto addr = [](AddressMode m) {
        switch (m) {
            case AddressMode::Repeat: return VK_SAMPLER_ADDRESS_MODE_REPEAT;
            case AddressMode::MirrorRepeat: return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
            case AddressMode::ClampToEdge: break;
        }
        return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    };
    auto filt = [](FilterMode f) { return f == FilterMode::Linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST; };
    // A clamp of 1 means no anisotropy and goes with every filter. 0 is refused, and above 1 all
    // three filters have to be linear.
    if (desc.anisotropy_clamp == 0 ||
        (desc.anisotropy_clamp > 1 &&
         (desc.mag_filter != FilterMode::Linear || desc.min_filter != FilterMode::Linear ||
          desc.mipmap_filter != FilterMode::Linear))) {
        impl->validation("In Device::create_sampler '" + desc.label + "': anisotropy needs linear filtering");
        return Sampler{s};
    }
    // Written so that NaN fails too.
    if (!(desc.lod_min_clamp >= 0.0f) || !(desc.lod_max_clamp >= desc.lod_min_clamp)) {
        impl->validation("In Device::create_sampler '" + desc.label +
                         "': the level-of-detail range is not 0 <= min <= max");
        return Sampler{s};
    }
    VkSamplerCreateInfo ci{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    ci.magFilter = filt(desc.mag_filter);
    ci.minFilter = filt(desc.min_filter);
    ci.mipmapMode = desc.mipmap_filter == FilterMode::Linear ? VK_SAMPLER_MIPMAP_MODE_LINEAR
                                                             : VK_SAMPLER_MIPMAP_MODE_NEAREST;
    ci.addressModeU = addr(desc.address_mode_u);
    ci.addressModeV = addr(desc.address_mode_v);
    ci.addressModeW = addr(desc.address_mode_w);
    ci.minLod = desc.lod_min_clamp;
    ci.maxLod = desc.lod_max_clamp;
    // On a device without anisotropy the request is quietly ignored. Otherwise it is capped at the
    // hardware limit, so 16 on a device that offers 8 becomes 8.
    if (desc.anisotropy_clamp > 1 && impl->anisotropy) {
        ci.anisotropyEnable = VK_TRUE;
        ci.maxAnisotropy =
            std::min<float>(desc.anisotropy_clamp, impl->adapter->props.limits.maxSamplerAnisotropy);
    }
    s->ok = vkCreateSampler(impl->device, &ci, nullptr, &s->sampler) == VK_SUCCESS;
    if (!s->ok) impl->report(ErrorFilter::OutOfMemory, "In Device::create_sampler: Not enough memory left");
    return Sampler{s};
}
bool Sampler::valid() const { return impl && impl->ok; }

QuerySet Device::create_query_set(const QuerySetDescriptor& desc) {
    auto q = std::make_shared<QuerySetImpl>();
    q->device = impl;
    q->count = desc.count;
    std::string err;
    if (!(impl->features & FEATURE_TIMESTAMP_QUERY))
        err = "the device was not opened with TIMESTAMP_QUERY";
    else if (desc.count == 0 || desc.count > 4096)
        err = "the count is 0 or over 4096";
    if (!err.empty()) {
        impl->validation("In Device::create_query_set '" + desc.label + "': " + err);
        return QuerySet{q};
    }
    VkQueryPoolCreateInfo ci{VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
    ci.queryType = VK_QUERY_TYPE_TIMESTAMP;
    ci.queryCount = desc.count;
    q->ok = vkCreateQueryPool(impl->device, &ci, nullptr, &q->pool) == VK_SUCCESS;
    // One flag for each query, none written at the start.
    q->written.assign(desc.count, false);
    if (!q->ok) impl->report(ErrorFilter::OutOfMemory, "In Device::create_query_set: Not enough memory left");
    return QuerySet{q};
}
bool QuerySet::valid() const { return impl && impl->ok; }
uint32_t QuerySet::count() const { return impl ? impl->count : 0; }

// Creates a cache, optionally from data saved by get_data(). Data that does not match the driver
// is an error, unless `fallback` is set; then an empty cache is made instead. Empty data simply
// starts an empty cache.
PipelineCache Device::create_pipeline_cache(const PipelineCacheDescriptor& desc) {
    auto c = std::make_shared<PipelineCacheImpl>();
    c->device = impl;
    if (!(impl->features & FEATURE_PIPELINE_CACHE)) {
        impl->validation("In Device::create_pipeline_cache: the device was not opened with PIPELINE_CACHE");
        return PipelineCache{c};
    }
    // Only bytes written by this very driver build are handed to it.
    bool fits = false;
    const auto& p = impl->adapter->props;
    // The standard cache header takes 32 bytes: four 32-bit values for header size, version,
    // vendor and device, then the 16-byte driver UUID at offset 16. Shorter data cannot be
    // compared and so does not fit.
    if (desc.data.size() >= 32) {
        auto u32 = [&](size_t at) {
            uint32_t v;
            // Copied out byte by byte because the caller's data need not be aligned for a 32-bit
            // read.
            std::memcpy(&v, desc.data.data() + at, 4);
            return v;
        };
        fits = u32(0) >= 32 && u32(0) <= desc.data.size() && u32(4) == VK_PIPELINE_CACHE_HEADER_VERSION_ONE &&
               u32(8) == p.vendorID && u32(12) == p.deviceID &&
               std::memcmp(desc.data.data() + 16, p.pipelineCacheUUID, VK_UUID_SIZE) == 0;
    }
    if (!fits && !desc.data.empty() && !desc.fallback) {
        impl->validation("In Device::create_pipeline_cache: the data is not from this driver");
        return PipelineCache{c};
    }
    VkPipelineCacheCreateInfo ci{VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO};
    if (fits) {
        ci.initialDataSize = desc.data.size();
        ci.pInitialData = desc.data.data();
    }
    c->ok = vkCreatePipelineCache(impl->device, &ci, nullptr, &c->cache) == VK_SUCCESS;
    if (!c->ok)
        impl->report(ErrorFilter::OutOfMemory, "In Device::create_pipeline_cache: Not enough memory left");
    return PipelineCache{c};
}
bool PipelineCache::valid() const { return impl && impl->ok; }
// Asks for the size first, then for the data. If the cache grew in between, the second call
// reports that the data is incomplete and the result is empty rather than cut short. If it shrank,
// the vector is trimmed to the bytes written.
std::vector<uint8_t> PipelineCache::get_data() const {
    if (!valid()) return {};
    size_t n = 0;
    vkGetPipelineCacheData(impl->device->device, impl->cache, &n, nullptr);
    std::vector<uint8_t> out(n);
    if (vkGetPipelineCacheData(impl->device->device, impl->cache, &n, out.data()) != VK_SUCCESS) return {};
    out.resize(n);
    return out;
}

// ---------------------------------------------------------------- queue

float Queue::timestamp_period() const { return impl->adapter->timestamp_period; }

// The callback is tied to the last submission made and runs from a poll after that is done, even
// if it was done already. Writes still in the pending recording do not count as submitted work.
void Queue::on_submitted_work_done(std::function<void()> done) {
    std::lock_guard lock(impl->mu);
    impl->callbacks.push_back({impl->submitted, std::move(done)});
}

// Copies the caller's data to staging before returning, so the span need not live longer than the
// call. The const_cast only serves the untyped context pointer; the fill function reads through it
// and does not write.
void Queue::write_buffer(const Buffer& buffer, uint64_t offset, std::span<const uint8_t> data) {
    write_buffer_with_raw(
        buffer, offset, data.size(),
        [](void* from, std::span<uint8_t> to) {
            std::memcpy(to.data(), static_cast<const uint8_t*>(from), to.size());
        },
        const_cast<uint8_t*>(data.data()));
}

namespace {

// Why a queue write of `size` bytes into `buffer` at `offset` is refused; empty when it is not.
std::string write_refusal(const DeviceImpl& d, const Buffer& buffer, uint64_t offset, uint64_t size) {
    // Validity comes first because the checks after it read the buffer's implementation.
    if (!buffer.valid() || buffer.impl->device.get() != &d)
        return "the buffer is invalid, destroyed or of another device";
    if (!(buffer.impl->usage & BUFFER_COPY_DST)) return "the buffer has no COPY_DST usage";
    if (offset % 4 != 0 || size % 4 != 0) return "the offset and size are multiples of 4";
    if (offset > buffer.impl->size || size > buffer.impl->size - offset)
        return "the write goes past the end of the buffer";
    if (buffer.impl->map_state != BufferImpl::MapState::Unmapped) return "the buffer is mapped";
    return {};
}

// Records the copy of a queue write from staging (`chunk`, `at`): it joins the
// open copy when it follows on in both the staging memory and the target.
void record_write_locked(Recording& rec, const StagingChunk& chunk, uint64_t at, const Buffer& buffer,
                         uint64_t offset, uint64_t size) {
    // Example of joining: the open copy takes staging 0..16 to target 64..80. A write staged at 16
    // for offset 80 of 8 bytes follows on in both, so the copy becomes 24 bytes. For offset 96 it
    // would not, and a new copy is opened.
    auto& open = rec.open_copy;
    if (open && open->src == chunk.buffer && open->dst == buffer.impl->buffer &&
        open->region.srcOffset + open->region.size == at &&
        open->region.dstOffset + open->region.size == offset) {
        open->region.size += size;
        return;
    }
    // Records the old open copy and a barrier after it. Two writes to the same bytes then land in
    // the order they were made, which copies without a barrier between them would not promise.
    use_textures(rec, {});
    open = Recording::OpenCopy{chunk.buffer, buffer.impl->buffer, VkBufferCopy{at, offset, size}};
    // Keeps the buffer object alive until the recording is submitted. Comparing with the last
    // entry alone avoids repeats in a run of writes to one buffer; alternating buffers are listed
    // more than once.
    if (rec.keep.empty() || rec.keep.back() != buffer.impl) rec.keep.push_back(buffer.impl);
}

}  // namespace

// Reserves staging memory, lets `fill` write straight into it and records the copy to the buffer.
// The data arrives with the next submission, ahead of its command buffers. A size of 0 or a lost
// device does nothing.
void Queue::write_buffer_with_raw(const Buffer& buffer, uint64_t offset, uint64_t size,
                                  void (*fill)(void*, std::span<uint8_t>), void* context) {
    DeviceImpl& d = *impl;
    if (std::string err = write_refusal(d, buffer, offset, size); !err.empty()) {
        d.validation("In Queue::write_buffer: " + err);
        return;
    }
    if (size == 0 || d.lost.load()) return;
    std::string why;
    {
        std::lock_guard lock(d.mu);
        auto room = d.staging_locked(size, 4, why);
        if (room) {
            auto [chunk, at] = *room;
            // `fill` runs with the device's lock held, so it must not call device or queue
            // functions that take it. The span may be write-combined memory, so it should be
            // written and not read.
            fill(context, std::span(chunk->memory.mapped + at, size));
            record_write_locked(*d.pending, *chunk, at, buffer, offset, size);
            return;
        }
    }
    d.report(ErrorFilter::OutOfMemory, "In Queue::write_buffer: " + why);
}

// Like write_buffer_with_raw(), but the copy is recorded first and the caller fills the returned
// bytes afterwards, without the lock. The bytes have to be in place before the next submission,
// because the GPU copies whatever is there. An empty result means there is nothing to fill.
Queue::LaterWrite Queue::write_buffer_later(const Buffer& buffer, uint64_t offset, uint64_t size) {
    DeviceImpl& d = *impl;
    if (std::string err = write_refusal(d, buffer, offset, size); !err.empty()) {
        d.validation("In Queue::write_buffer: " + err);
        return {};
    }
    if (size == 0 || d.lost.load()) return {};
    std::string why;
    {
        std::lock_guard lock(d.mu);
        auto room = d.staging_locked(size, 4, why);
        if (room) {
            auto [chunk, at] = *room;
            record_write_locked(*d.pending, *chunk, at, buffer, offset, size);
            return LaterWrite{std::span(chunk->memory.mapped + at, size),
                              d.pending_taken.load(std::memory_order_relaxed),
                              reinterpret_cast<uint64_t>(chunk->buffer), at};
        }
    }
    d.report(ErrorFilter::OutOfMemory, "In Queue::write_buffer: " + why);
    return {};
}

// True while the recording that holds the write is still pending. The acquire load pairs with the
// release increment in Queue::submit(), so no lock is needed to ask. A default LaterWrite has no
// bytes and gives false.
bool Queue::can_fill(const LaterWrite& write) const {
    return !write.bytes.empty() && impl->pending_taken.load(std::memory_order_acquire) == write.epoch;
}

// Gives back the unused tail of a later write, so that it is neither copied nor lost to staging.
// It is an optimization that works only while the write is the end of the open copy; in other
// cases it changes nothing and the full size is copied.
void Queue::trim_later_write(const LaterWrite& write, uint64_t used) {
    DeviceImpl& d = *impl;
    if (used >= write.bytes.size() || used % 4 != 0) return;
    std::lock_guard lock(d.mu);
    if (d.pending_taken.load(std::memory_order_relaxed) != write.epoch || !d.pending) return;
    Recording& rec = *d.pending;
    // Example: a write of 64 bytes staged at 0 with 40 used has end 64 and unused 24. The open
    // copy shrinks from 64 to 40 bytes, and the chunk's used mark goes back from 64 to 40 for the
    // next write.
    const uint64_t end = write.at + write.bytes.size(), unused = write.bytes.size() - used;
    auto& open = rec.open_copy;
    const auto staging = reinterpret_cast<VkBuffer>(write.staging);
    if (!open || open->src != staging || open->region.srcOffset + open->region.size != end ||
        open->region.size < unused)
        return;
    open->region.size -= unused;
    // Vulkan does not accept a copy of 0 bytes, so an open copy that became empty is dropped.
    if (open->region.size == 0) open.reset();
    for (auto& c : rec.staging)
        if (c.buffer == staging && c.used == end) c.used = end - unused;
}

namespace {

// The queue's texture writes: the checks, then each row of blocks written into
// staging memory by `fill` (`data_size`: the bytes the caller's data holds, none
// when it writes its rows itself).
void write_texture_with(DeviceImpl& d, const TexelCopyTextureInfo& dst, std::optional<uint64_t> data_size,
                        const TexelCopyBufferLayout& layout, Extent3d size, const char* what,
                        const std::function<void(uint8_t* out, uint32_t y, uint64_t row)>& fill) {
    // Rows are given to `fill` one at a time, so the staging copy can be packed whatever spacing
    // the caller's data has. `fill` runs under the device's lock and must not call back into the
    // device.
    const Texture& t = dst.texture;
    std::string err;
    uint32_t bpt = 0, bd = 1;
    uint64_t row = 0, rows = 0;
    if (!t.valid() || t.impl->device.get() != &d) {
        err = "the texture is invalid, destroyed or of another device";
    } else {
        // Rows of blocks: of one texel but for compressed formats.
        bpt = bytes_per_block(t.impl->desc.format);
        bd = block_dimension(t.impl->desc.format);
        // Sizes are rounded up to blocks in 64 bits: 10 texels wide with 4-texel blocks of 16
        // bytes is 3 blocks, 48 bytes. These describe the packed rows in staging, not the caller's
        // bytes_per_row.
        row = (uint64_t(size.width) + bd - 1) / bd * bpt;
        rows = (uint64_t(size.height) + bd - 1) / bd;
        auto ext = t.impl->desc.size;
        // Partial blocks are allowed only at the texture's edge: in a texture 10 wide, x = 8 with
        // width 2 passes, x = 4 with width 2 does not. The last row of data needs just its own
        // bytes: 3 rows of 40 bytes at 256 apart need 2 * 256 + 40 = 552 after the offset.
        if (!(t.impl->desc.usage & TEXTURE_COPY_DST))
            err = "the texture has no COPY_DST usage";
        else if (t.impl->desc.sample_count != 1)
            err = "the texture is multisampled";
        else if (size.depth_or_array_layers != 1 || dst.origin.z != 0)
            err = "only one layer is written";
        else if (uint64_t(dst.origin.x) + size.width > ext.width ||
                 uint64_t(dst.origin.y) + size.height > ext.height)
            err = "the region goes past the texture";
        else if (dst.origin.x % bd || dst.origin.y % bd ||
                 (size.width % bd && dst.origin.x + size.width != ext.width) ||
                 (size.height % bd && dst.origin.y + size.height != ext.height))
            err = "the region is not made of whole blocks";
        else if (data_size && rows > 1 && layout.bytes_per_row < row)
            err = "bytes_per_row is less than a row";
        else if (has_depth(t.impl->desc.format))
            err = "depth is not written";
        else if (data_size && size.width && size.height &&
                 (layout.offset > *data_size ||
                  uint64_t(layout.bytes_per_row) * (rows - 1) + row > *data_size - layout.offset))
            err = "the data is too short";
    }
    if (!err.empty()) {
        d.validation(std::string("In Queue::") + what + ": " + err);
        return;
    }
    if (size.width == 0 || size.height == 0 || d.lost.load()) return;
    std::string why;
    {
        std::lock_guard lock(d.mu);
        uint64_t total = row * rows;
        // Vulkan wants the buffer offset of an image copy to be a multiple of the block size,
        // hence the alignment to bpt, with 4 as the minimum.
        auto room = d.staging_locked(total, std::max<uint64_t>(4, bpt), why);
        if (room) {
            auto [chunk, at] = *room;
            for (uint32_t y = 0; y < rows; ++y) fill(chunk->memory.mapped + at + y * row, y, row);
            Recording& rec = *d.pending;
            // The queue's writes go first in the next submission, so the texture's
            // layout is known here: move it now rather than in a command buffer of
            // its own at submission.
            bool whole = dst.origin.x == 0 && dst.origin.y == 0 && size.width == t.impl->desc.size.width &&
                         size.height == t.impl->desc.size.height;
            // If the recording uses the texture already, its last layout is known there and
            // use_textures() makes the change. This shortcut is for the first use alone.
            bool fresh = std::none_of(rec.textures.begin(), rec.textures.end(),
                                      [&](const TextureUse& u) { return u.texture == t.impl; });
            // A partial write to a texture whose layout is still UNDEFINED does not go this way.
            // It is left to the general path, where note_copied_into() tracks the rectangles and
            // the submission zeroes the texture if they do not cover it.
            if (fresh && (whole || t.impl->layout != VK_IMAGE_LAYOUT_UNDEFINED)) {
                VkImageLayout from = t.impl->layout;
                if (from != VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL) {
                    // The barrier below is recorded directly and not through use_textures(), so
                    // the open copy has to be put into the command buffer first.
                    flush_open_copy(rec);
                    auto b = image_barrier(*t.impl, from, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
                    barriers(rec.slot.cb, false, std::span(&b, 1));
                }
                // `from` equals the texture's present layout, so the submission finds nothing to
                // change. The copy below then finds the texture in the list, already in the layout
                // it needs.
                rec.textures.push_back({t.impl, from, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, true});
            }
            TexelCopyBufferLayout staged{at, uint32_t(row), uint32_t(rows)};
            record_buffer_texture_copy(rec, chunk->buffer, staged, t.impl, dst.origin, size, true);
            return;
        }
    }
    d.report(ErrorFilter::OutOfMemory, std::string("In Queue::") + what + ": " + why);
}

}  // namespace

// Rows are read at layout.offset + y * bytes_per_row: with offset 16 and 256 bytes per row, row 2
// starts at 528. The length check has made sure they lie within `data`. The copy is complete when
// the call returns.
void Queue::write_texture(const TexelCopyTextureInfo& dst, std::span<const uint8_t> data,
                          const TexelCopyBufferLayout& layout, Extent3d size) {
    write_texture_with(
        *impl, dst, data.size(), layout, size, "write_texture", [&](uint8_t* out, uint32_t y, uint64_t row) {
            std::memcpy(out, data.data() + layout.offset + uint64_t(y) * layout.bytes_per_row, row);
        });
}

// The caller writes its rows itself, straight into staging, so there is no source layout and the
// checks on data length and bytes_per_row do not apply.
void Queue::write_texture_rows(const TexelCopyTextureInfo& dst, Extent3d size,
                               const std::function<void(uint8_t* out, uint32_t y)>& row) {
    write_texture_with(*impl, dst, std::nullopt, {}, size, "write_texture_rows",
                       [&](uint8_t* out, uint32_t y, uint64_t) { row(out, y); });
}

// Sends the pending queue work and then the given command buffers in one Vulkan submission, and
// returns its index for Device::poll(). Each recording was made without knowing its textures'
// layouts; they are reconciled here, in order, with small command buffers put in between. With no
// buffers it still flushes the queue's pending work.
SubmissionIndex Queue::submit(std::span<const CommandBuffer> buffers) {
    DeviceImpl& d = *impl;
    std::vector<std::string> errors;
    for (auto& cb : buffers) {
        if (!cb.impl || cb.impl->device.get() != &d)
            errors.push_back("a command buffer is of another device or none");
        else if (!cb.impl->ok)
            errors.push_back("a command buffer is invalid");
        else if (cb.impl->submitted)
            errors.push_back("a command buffer was submitted before");
        else
            for (auto& u : cb.impl->rec->textures)
                if (u.texture->destroyed) errors.push_back("a texture was destroyed before submission");
    }
    // Errors are gathered over all buffers and reported together. If there is one, nothing is
    // submitted, no buffer is marked as used, and the pending work stays for a later submission.
    // The index returned is that of the last submission made.
    if (!errors.empty()) {
        for (auto& e : errors) d.validation("In Queue::submit: " + e);
        std::lock_guard lock(d.mu);
        return d.submitted;
    }
    for (auto& cb : buffers) cb.impl->submitted = true;
    if (take_armed_loss(d)) {
        std::lock_guard lock(d.mu);
        return d.submitted;
    }

    // References to resources are collected here because dropping the last one runs a destructor
    // that hands its Vulkan objects to the device, and that must not happen while the lock is
    // held.
    std::vector<std::shared_ptr<void>> keep;  // dropped after the lock is released
    std::vector<std::unique_ptr<Recording>> recs;
    VkResult r = VK_SUCCESS;
    SubmissionIndex index;
    {
        std::lock_guard lock(d.mu);
        if (d.pending) {
            recs.push_back(std::move(d.pending));
            // Ends the epoch of the later writes staged in this recording: from here on can_fill()
            // returns false for them.
            d.pending_taken.fetch_add(1, std::memory_order_release);
        }
        for (auto& cb : buffers) recs.push_back(std::move(cb.impl->rec));
        std::vector<VkCommandBufferSubmitInfo> list;
        std::vector<CmdSlot> extra;
        std::vector<VkSemaphoreSubmitInfo> waits;
        for (auto& rec : recs) {
            for (auto& u : rec->textures) {
                // A surface image is written only after its acquisition is done.
                if (!u.texture->acquire_wait) continue;
                VkSemaphoreSubmitInfo w{VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO};
                w.semaphore = std::exchange(u.texture->acquire_wait, VK_NULL_HANDLE);
                w.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
                waits.push_back(w);
            }
        }
        // Walks the recordings in the order they will run. TextureImpl::layout is the layout at
        // this point of the queue: each recording starts from what the previous one left and
        // leaves its own last layout for the next.
        for (auto& rec : recs) {
            flush_open_copy(*rec);
            vkEndCommandBuffer(rec->slot.cb);
            std::vector<VkImageMemoryBarrier2> pre, post_clear;
            std::vector<std::shared_ptr<TextureImpl>> to_clear;
            for (auto& u : rec->textures) {
                TextureImpl& t = *u.texture;
                // Four conditions lead to zeroing: the texture was not used before, it is not
                // transient, it was not fully overwritten by copies, and its format can be
                // cleared. In other cases only a layout that differs from what the recording
                // expects needs a barrier.
                if (t.layout == VK_IMAGE_LAYOUT_UNDEFINED && !(t.desc.usage & TEXTURE_TRANSIENT) &&
                    !u.overwritten && !is_compressed(t.desc.format)) {
                    // Textures start out zeroed.
                    pre.push_back(
                        image_barrier(t, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL));
                    to_clear.push_back(u.texture);
                    // Clearing happens in the TRANSFER_DST layout. A recording that starts in
                    // another one needs a second change after the clear.
                    if (u.first != VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL)
                        post_clear.push_back(image_barrier(t, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, u.first));
                } else if (t.layout != u.first) {
                    pre.push_back(image_barrier(t, t.layout, u.first));
                }
                t.layout = u.last;
            }
            if (!pre.empty()) {
                // The recording is already complete and cannot be added to at its front, so the
                // preparation goes into a command buffer of its own, listed just before it.
                CmdSlot s = d.take_slot_locked();
                VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
                bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
                vkBeginCommandBuffer(s.cb, &bi);
                barriers(s.cb, false, pre);
                for (auto& t : to_clear) {
                    VkImageSubresourceRange range{t->aspects, 0, 1, 0, 1};
                    if (t->aspects & VK_IMAGE_ASPECT_COLOR_BIT) {
                        VkClearColorValue zero{};
                        vkCmdClearColorImage(s.cb, t->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1,
                                             &range);
                    } else {
                        VkClearDepthStencilValue zero{};
                        vkCmdClearDepthStencilImage(s.cb, t->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                                    &zero, 1, &range);
                    }
                }
                // A texture whose first use is a copy gets no image barrier after its clear. The
                // memory barrier orders the clear before that copy.
                barriers(s.cb, !to_clear.empty(), post_clear);
                vkEndCommandBuffer(s.cb);
                extra.push_back(s);
                list.push_back({VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO, nullptr, s.cb, 0});
            }
            list.push_back({VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO, nullptr, rec->slot.cb, 0});
        }
        VkSemaphoreSubmitInfo sig{VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO};
        sig.semaphore = d.timeline;
        // Timeline values have to rise, and they double as submission numbers: the GPU reaching
        // this value is what read_completed_locked() later sees.
        sig.value = d.submitted + 1;
        sig.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
        VkSubmitInfo2 si{VK_STRUCTURE_TYPE_SUBMIT_INFO_2};
        si.commandBufferInfoCount = static_cast<uint32_t>(list.size());
        si.pCommandBufferInfos = list.data();
        si.signalSemaphoreInfoCount = 1;
        si.pSignalSemaphoreInfos = &sig;
        si.waitSemaphoreInfoCount = static_cast<uint32_t>(waits.size());
        si.pWaitSemaphoreInfos = waits.data();
        // On a lost device nothing is handed to Vulkan, but the code below still recycles the
        // recordings. `submitted` grows only on success, so no one waits for a value that will not
        // be signalled.
        if (!d.lost.load()) {
            r = vkQueueSubmit2(d.queue, 1, &si, VK_NULL_HANDLE);
            if (r == VK_SUCCESS) d.submitted += 1;
        }
        for (auto& rec : recs) {
            // Moved out before the recording is recycled, since that destroys the recording under
            // the lock. This way no resource loses its last reference there.
            for (auto& k : rec->keep) keep.push_back(std::move(k));
            for (auto& u : rec->textures) keep.push_back(std::move(u.texture));
            d.recycle_locked(std::move(rec));
        }
        // Tagged, like the recordings, with the raised `submitted`, so the slots are reset only
        // after this submission is done.
        for (auto& s : extra)
            d.garbage.push_back({d.submitted, [&d, s] {
                                     vkResetCommandPool(d.device, s.pool, 0);
                                     d.free_slots.push_back(s);
                                 }});
        index = d.submitted;
    }
    // After the lock, because lose() takes it. The references are dropped after that for the same
    // reason.
    if (r != VK_SUCCESS) lose_on(d, r);
    keep.clear();
    return index;
}

}  // namespace vindle::gpu
