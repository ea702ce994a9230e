// Deferred writes, the staging belt and the upload buffers.

#include "render/gpu/buffers/upload_buffers.hpp"

#include <bit>
#include <cstring>

#include "render/gpu/device/descriptors.hpp"

namespace vindle::render::gpu {

// Moves bytes into GPU buffers, at once or by recorded copies. `DeferredWrites` passes a write to
// the queue, or stores it until `record` puts it on the staging belt; the belt collects bytes and
// copies until `finish` turns them into one staging buffer. `UploadBuffers` sends its data the
// same way, into buffers it reuses by size and usage. A span returned by the belt must be filled
// before the next request, which may move the bytes, and before `finish` reads them.
std::span<uint8_t> StagingBelt::write_buffer(vgpu::CommandEncoder& encoder, const vgpu::Buffer& target,
                                             uint64_t offset, uint64_t size) {
    uint64_t start = (bytes_.size() + vgpu::COPY_BUFFER_ALIGNMENT - 1) & ~(vgpu::COPY_BUFFER_ALIGNMENT - 1);
    bytes_.resize(start + size, 0);
    copies_.push_back({encoder, target, offset, start, size});
    return std::span(bytes_).subspan(start, size);
}

void StagingBelt::finish() {
    if (copies_.empty()) return;
    // The buffer's size is rounded up to a multiple of 4, so 10 bytes make a buffer of 12.
    uint64_t size = (bytes_.size() + 3) & ~uint64_t(3);
    auto staging = device_.create_buffer(
        {.label = "Staging belt", .size = size, .usage = vgpu::BUFFER_COPY_SRC, .mapped_at_creation = true});
    auto mapped = staging.mapped_range(0, size);
    if (mapped.size() == size) std::memcpy(mapped.data(), bytes_.data(), bytes_.size());
    staging.unmap();
    // Copies are recorded in the order they were requested, so for overlapping targets in one
    // encoder the later one wins.
    for (auto& c : copies_) c.encoder.copy_buffer_to_buffer(staging, c.start, c.target, c.offset, c.size);
    copies_.clear();
    bytes_.clear();
    staging_.push_back(std::move(staging));
}

bool DeferredWrites::batches(Descriptors& descriptors) {
    return descriptors.backend == vgpu::Backend::Gl && descriptors.batches_writes();
}

vgpu::Queue& DeferredWrites::queue(Descriptors& descriptors) { return descriptors.queue; }

void DeferredWrites::write(Descriptors& descriptors, const vgpu::Buffer& buffer, uint64_t offset,
                           std::span<const uint8_t> data) {
    write_to(descriptors.queue, batches(descriptors), buffer, offset, data);
}

void DeferredWrites::write_to(vgpu::Queue& queue, bool batch, const vgpu::Buffer& buffer, uint64_t offset,
                              std::span<const uint8_t> data) {
    // An empty write goes to the queue even when batching, so no empty range is stored.
    if (!batch || data.empty()) {
        queue.write_buffer(buffer, offset, data);
        return;
    }
    uint64_t start = data_.size();
    data_.insert(data_.end(), data.begin(), data.end());
    // The range holds offsets into `data_` rather than pointers, because the vector moves its
    // bytes as it grows.
    writes_.push_back({buffer, offset, {start, data_.size()}});
}

void DeferredWrites::record(vgpu::CommandEncoder& encoder, StagingBelt& belt) {
    auto writes = std::move(writes_);
    writes_.clear();
    for (auto& w : writes) {
        if (w.range.empty()) continue;
        auto view = belt.write_buffer(encoder, w.buffer, w.offset, w.range.size());
        std::memcpy(view.data(), data_.data() + w.range.start, w.range.size());
    }
    // The bytes can only go now, since the ranges copied above point into them.
    data_.clear();
}

uint64_t UploadBuffers::size_for(uint64_t len) {
    if (len < 2) return 16;
    // Rounding up to powers of two lets uploads of similar length share buffers: 16 bytes take 16,
    // 17 take 32.
    return std::max<uint64_t>(16, std::bit_ceil(len));
}

vgpu::Buffer UploadBuffers::upload(Descriptors& descriptors, vgpu::BufferUsages usage,
                                   std::span<const uint8_t> data) {
    uint64_t size = size_for(data.size());
    // The flag is added before the lookup, because `recycle` files buffers under the full usage.
    usage |= vgpu::BUFFER_COPY_DST;
    Held held;
    auto it = free_.find({size, usage});
    if (it != free_.end() && !it->second.empty()) {
        held = std::move(it->second.back());
        it->second.pop_back();
    } else {
        held.buffer = descriptors.device.create_buffer({.size = size, .usage = usage});
        held.memory = CountedMemory(descriptors.memory, size, MemoryKind::Buffers);
        held.size = size;
        held.usage = usage;
    }
    writes_.write(descriptors, held.buffer, 0, data);
    held.frame = frame_;
    // The caller gets its own handle, while the entry in `in_use_` keeps the buffer from being
    // handed out again until `recycle`.
    auto buffer = held.buffer;
    in_use_.push_back(std::move(held));
    return buffer;
}

void UploadBuffers::recycle() {
    ++frame_;
    for (auto& h : in_use_) free_[{h.size, h.usage}].push_back(std::move(h));
    in_use_.clear();
    for (auto it = free_.begin(); it != free_.end();) {
        auto& v = it->second;
        // The age counts from the last upload: a buffer used in frame 10 is still kept at frame
        // 250 and dropped at 251.
        std::erase_if(v, [&](const Held& h) { return frame_ - h.frame > 240; });
        if (v.empty())
            it = free_.erase(it);
        else
            ++it;
    }
}

size_t UploadBuffers::free_count(uint64_t size, vgpu::BufferUsages usage) const {
    auto it = free_.find({size, usage});
    return it == free_.end() ? 0 : it->second.size();
}

}  // namespace vindle::render::gpu
