#pragma once
// The one path of byte writes into GPU buffers (`DeferredWrites`: through the
// queue, or batched into a staging belt inside the frame's encoder where writes
// are batched), and the small per-frame upload buffers (`UploadBuffers`).

#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "gpu/gpu.hpp"
#include "render/gpu/buffers/buffer_builder.hpp"
#include "render/gpu/buffers/fnv.hpp"
#include "render/gpu/device/memory.hpp"

namespace vindle::render::gpu {

class Descriptors;

// Copies bytes into buffers from mapped staging memory inside command encoders.
// `write_buffer` hands out the bytes to fill; `finish` makes the staging buffer
// and records the copies into each write's encoder, in order; `recall` drops
// the staging buffers of finished frames (the layer keeps them alive while the
// GPU uses them).
class StagingBelt {
public:
    explicit StagingBelt(vgpu::Device device) : device_(std::move(device)) {}
    // The `size` bytes to fill; copied to (target, offset) within `encoder`.
    std::span<uint8_t> write_buffer(vgpu::CommandEncoder& encoder, const vgpu::Buffer& target,
                                    uint64_t offset, uint64_t size);
    void finish();
    void recall() { staging_.clear(); }
    // Staging buffers made so far and not recalled.
    size_t staging_buffers() const { return staging_.size(); }

private:
    struct Copy {
        vgpu::CommandEncoder encoder;
        vgpu::Buffer target;
        uint64_t offset;
        uint64_t start;
        uint64_t size;
    };
    vgpu::Device device_;
    std::vector<uint8_t> bytes_;
    std::vector<Copy> copies_;
    std::vector<vgpu::Buffer> staging_;
};

class DeferredWrites {
public:
    // Writes `data` into `buffer` at `offset`: at once through the queue unless
    // the device batches writes (GL) and there is data.
    void write(Descriptors& descriptors, const vgpu::Buffer& buffer, uint64_t offset,
               std::span<const uint8_t> data);
    // `size` bytes (a multiple of 4) that `fill(std::span<uint8_t>)` writes in
    // place: straight into the queue's staging memory when writes are not
    // batched (`fill` must not call into the device then), else into the list.
    template <class Fill>
    void write_with(Descriptors& descriptors, const vgpu::Buffer& buffer, uint64_t offset, uint64_t size,
                    Fill&& fill) {
        if (!batches(descriptors) || size == 0) {
            queue(descriptors).write_buffer_with(buffer, offset, size, fill);
            return;
        }
        const uint64_t start = data_.size();
        data_.resize(start + size);
        fill(std::span(data_).subspan(start, size));
        writes_.push_back({buffer, offset, {start, data_.size()}});
    }
    // The same with the batching decision given.
    void write_to(vgpu::Queue& queue, bool batch, const vgpu::Buffer& buffer, uint64_t offset,
                  std::span<const uint8_t> data);
    // Records the batched writes through the staging belt into the encoder; the
    // list and data are emptied.
    void record(vgpu::CommandEncoder& encoder, StagingBelt& belt);
    bool has_writes() const { return !writes_.empty(); }
    size_t pending() const { return writes_.size(); }

    // Whether writes are held for the frame's encoder rather than made through the queue.
    static bool batches(Descriptors& descriptors);

private:
    static vgpu::Queue& queue(Descriptors& descriptors);
    struct Write {
        vgpu::Buffer buffer;
        uint64_t offset;
        ByteRange range;
    };
    std::vector<uint8_t> data_;
    std::vector<Write> writes_;
};

// Small GPU buffers filled with given bytes, sized to powers of two, reused
// after each submission and dropped when idle for more than 240 frames.
class UploadBuffers {
public:
    // The buffer size for `len` bytes: 16 below 2 bytes, else the next power of
    // two at or above, at least 16.
    static uint64_t size_for(uint64_t len);
    // A buffer of usage | COPY_DST holding `data` at offset 0.
    vgpu::Buffer upload(Descriptors& descriptors, vgpu::BufferUsages usage, std::span<const uint8_t> data);
    // After each submission: buffers in use become free; long-idle ones go.
    void recycle();
    DeferredWrites& writes() { return writes_; }
    uint64_t frame() const { return frame_; }
    size_t in_use() const { return in_use_.size(); }
    // Free buffers of a size and usage (COPY_DST included).
    size_t free_count(uint64_t size, vgpu::BufferUsages usage) const;
    size_t free_keys() const { return free_.size(); }

private:
    struct Held {
        vgpu::Buffer buffer;
        CountedMemory memory;
        uint64_t frame = 0;
        uint64_t size = 0;
        vgpu::BufferUsages usage = 0;
    };
    std::vector<Held> in_use_;
    DeferredWrites writes_;
    std::unordered_map<std::pair<uint64_t, uint32_t>, std::vector<Held>, FnvPairHash> free_;
    uint64_t frame_ = 0;
};

}  // namespace vindle::render::gpu
