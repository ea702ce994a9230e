// Transform chunks.

#include "render/gpu/buffers/dynamic_transforms.hpp"

#include <algorithm>

#include "render/gpu/device/descriptors.hpp"
#include "render/gpu/pipelines/shaders.hpp"

namespace vindle::render::gpu {

// Hands out chunks of GPU buffers for transforms and vertices and reuses them across frames.
// upload takes a free chunk or makes one, writes the bytes and lists it as used; record_writes
// then records batched writes, and recycle frees the used chunks after submission. Free chunks,
// used chunks and writes each have their own mutex.
DynamicTransforms DynamicTransforms::for_device(Descriptors& descriptors) {
    uint64_t transforms = uint64_t(descriptors.shaders().max_transforms) * TRANSFORMS_SIZE;
    return DynamicTransforms(transforms, std::min<uint64_t>(descriptors.limits.max_buffer_size, 16000));
}

std::shared_ptr<ChunkBuffers> DynamicTransforms::upload(Descriptors& descriptors,
                                                        std::span<const uint8_t> transforms,
                                                        std::span<const uint8_t> vertices) {
    std::shared_ptr<ChunkBuffers> chunk;
    {
        std::lock_guard lock(free_mu_);
        if (!free_.empty()) {
            // Any free chunk will do, since all are made with the same two sizes; the bytes passed
            // in must fit them.
            chunk = std::move(free_.back());
            free_.pop_back();
        } else {
            chunk = std::make_shared<ChunkBuffers>();
            auto& device = descriptors.device;
            chunk->transforms = device.create_buffer(
                {.size = transforms_size_, .usage = vgpu::BUFFER_UNIFORM | vgpu::BUFFER_COPY_DST});
            chunk->vertices = device.create_buffer(
                {.size = vertex_size_, .usage = vgpu::BUFFER_VERTEX | vgpu::BUFFER_COPY_DST});
            chunk->bind_group =
                device.create_bind_group({.layout = descriptors.bind_layouts().transforms,
                                          .entries = {{.binding = 0, .buffer = chunk->transforms}}});
            chunk->memory =
                CountedMemory(descriptors.memory, transforms_size_ + vertex_size_, MemoryKind::Buffers);
        }
    }
    {
        std::lock_guard lock(writes_mu_);
        // Writes start at offset 0 and cover just the given bytes, so a reused chunk keeps older
        // data past their end.
        if (!transforms.empty()) writes_.write(descriptors, chunk->transforms, 0, transforms);
        if (!vertices.empty()) writes_.write(descriptors, chunk->vertices, 0, vertices);
    }
    std::lock_guard lock(used_mu_);
    used_.push_back(chunk);
    return chunk;
}

void DynamicTransforms::recycle() {
    // The one place that holds two of the locks at once; upload lets go of free_mu_ before it
    // takes used_mu_. Recycling before submission would let a later upload overwrite data that
    // recorded draws still need.
    std::lock_guard used(used_mu_);
    std::lock_guard free(free_mu_);
    for (auto& c : used_) free_.push_back(std::move(c));
    used_.clear();
}

void DynamicTransforms::release_free() {
    std::lock_guard lock(free_mu_);
    // Used chunks are untouched and become free at the next recycle.
    free_.clear();
}

void DynamicTransforms::record_writes(vgpu::CommandEncoder& encoder, StagingBelt& belt) {
    std::lock_guard lock(writes_mu_);
    writes_.record(encoder, belt);
}

size_t DynamicTransforms::free_chunks() const {
    std::lock_guard lock(free_mu_);
    return free_.size();
}

size_t DynamicTransforms::used_chunks() const {
    std::lock_guard lock(used_mu_);
    return used_.size();
}

}  // namespace vindle::render::gpu
