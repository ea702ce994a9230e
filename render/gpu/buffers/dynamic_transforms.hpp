#pragma once
// Chunks of per-draw transforms and vertices: each full pair of builders becomes
// a chunk of GPU buffers with its bind group; chunks are reused frame after frame.

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "gpu/gpu.hpp"
#include "render/gpu/buffers/upload_buffers.hpp"
#include "render/gpu/device/memory.hpp"

namespace vindle::render::gpu {

class Descriptors;

struct ChunkBuffers {
    vgpu::Buffer transforms;     // UNIFORM | COPY_DST, the transforms chunk size
    vgpu::Buffer vertices;       // VERTEX | COPY_DST, the vertex chunk size
    vgpu::BindGroup bind_group;  // `transforms` layout, binding 0 the whole uniform buffer
    CountedMemory memory;        // Buffers: both sizes together
};

class DynamicTransforms {
public:
    DynamicTransforms(uint64_t transforms_chunk_size, uint64_t vertex_chunk_size)
        : transforms_size_(transforms_chunk_size), vertex_size_(vertex_chunk_size) {}
    // The sizes the frame recorder makes it with: max_transforms x 96 bytes and
    // min(the device's maximum buffer size, 16,000) bytes.
    static DynamicTransforms for_device(Descriptors& descriptors);

    // A free chunk (or a new one) holding the bytes, now in use.
    std::shared_ptr<ChunkBuffers> upload(Descriptors& descriptors, std::span<const uint8_t> transforms,
                                         std::span<const uint8_t> vertices);
    // After each submission: every used chunk becomes free.
    void recycle();
    // Drops every free chunk (when memory runs short).
    void release_free();
    // Records the batched writes (GL) through the staging belt.
    void record_writes(vgpu::CommandEncoder& encoder, StagingBelt& belt);
    // Whether batched writes wait to be recorded.
    bool has_writes() {
        std::lock_guard lock(writes_mu_);
        return writes_.has_writes();
    }

    uint64_t transforms_chunk_size() const { return transforms_size_; }
    uint64_t vertex_chunk_size() const { return vertex_size_; }
    size_t free_chunks() const;
    size_t used_chunks() const;

private:
    std::mutex writes_mu_;
    DeferredWrites writes_;
    uint64_t transforms_size_;
    uint64_t vertex_size_;
    mutable std::mutex free_mu_;
    std::vector<std::shared_ptr<ChunkBuffers>> free_;
    mutable std::mutex used_mu_;
    std::vector<std::shared_ptr<ChunkBuffers>> used_;
};

}  // namespace vindle::render::gpu
