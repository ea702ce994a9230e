#pragma once
// The shared chunks that hold the vertex, index and uniform bytes of all meshes:
// each mesh gets a byte range of one chunk, given back when the mesh goes.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "gpu/gpu.hpp"
#include "render/gpu/buffers/buffer_builder.hpp"
#include "render/gpu/buffers/upload_buffers.hpp"
#include "render/gpu/device/memory.hpp"

namespace vindle::render::gpu {

class Descriptors;

// Free ranges of a byte range, sorted by offset: best-fit allocation, frees
// merged with touching free neighbours.
class RangeAllocator {
public:
    explicit RangeAllocator(uint64_t size) : size_(size) {
        if (size) free_.push_back({0, size});
    }
    // The smallest free range that fits gives its first `len` bytes (an exact fit
    // ends the search); none when no range fits or `len` is 0.
    std::optional<ByteRange> allocate(uint64_t len);
    // `max_len` bytes from the smallest free range that holds them, else all of
    // the largest free range when it holds `min_len`; none when none does (or
    // `min_len` is 0).
    std::optional<ByteRange> allocate_up_to(uint64_t min_len, uint64_t max_len);
    // Gives a range back. A range outside the allocator, empty, or overlapping a
    // free one is a broken invariant (fatal).
    void free(ByteRange range);
    bool is_empty() const { return free_.size() == 1 && free_.front() == ByteRange{0, size_}; }
    const std::vector<ByteRange>& free_ranges() const { return free_; }
    uint64_t size() const { return size_; }

private:
    uint64_t size_;
    std::vector<ByteRange> free_;
};

struct PoolData;
class MeshPool;

// A range of one chunk, held by a mesh; given back to the pool when dropped
// (free again at the next `release_freed`). It refers to the chunk's buffer,
// which stays while any range of the chunk is held (the pool data with it).
class PoolAllocation {
public:
    PoolAllocation(std::shared_ptr<PoolData> pool, uint64_t chunk_id, const vgpu::Buffer& buffer,
                   ByteRange range)
        : pool_(std::move(pool)), chunk_id_(chunk_id), buffer_(&buffer), range_(range) {}
    PoolAllocation(PoolAllocation&&) noexcept = default;
    PoolAllocation& operator=(PoolAllocation&& o) noexcept;
    PoolAllocation(const PoolAllocation&) = delete;
    ~PoolAllocation() { give_back(); }

    uint64_t chunk_id() const { return chunk_id_; }
    const vgpu::Buffer& buffer() const { return *buffer_; }
    ByteRange range() const { return range_; }
    std::string debug() const;

private:
    void give_back();
    std::shared_ptr<PoolData> pool_;
    uint64_t chunk_id_ = 0;
    const vgpu::Buffer* buffer_ = nullptr;  // the chunk's
    ByteRange range_;
};

struct PoolChunk {
    RangeAllocator allocator;
    CountedMemory memory;  // Geometry, the chunk's size
    vgpu::Buffer buffer;
};

// Writes held back while a batch of uploads is open: runs of bytes that
// continue one another in one chunk's buffer are joined into one write.
struct BatchedWrites {
    struct Run {
        vgpu::Buffer buffer;
        uint64_t offset;  // in the buffer
        ByteRange range;  // in `data`
    };
    uint32_t open = 0;  // nesting depth of open batches
    std::vector<uint8_t> data;
    std::vector<Run> runs;
    // In a pool that writes at once (the geometry), an open batch takes a range
    // of a chunk and the staging memory of one queue write covering it, and
    // hands out the uploads' ranges from it in turn, their bytes made in place:
    // one range and one write a few hundred meshes instead of one a mesh. What
    // is left when the batch ends goes back.
    struct Reserved {
        uint64_t chunk_id = 0;
        const vgpu::Buffer* buffer = nullptr;  // the chunk's
        ByteRange range;
        uint64_t next = 0;  // the first byte not handed out
        vgpu::Queue::LaterWrite write;
    };
    std::optional<Reserved> reserved;
    // The thread whose uploads take the reservation: the one that opened the
    // first of the batches still open, while batches of its own are open
    // (`holder_depth` of them). Only it touches `reserved`, so its uploads need
    // no lock while the reservation has room; other threads' uploads in the
    // meantime take ranges of their own. A batch ends on the thread that opened it.
    std::atomic<std::thread::id> holder{};
    uint32_t holder_depth = 0;  // touched by the holder only
};

struct PoolData {
    std::mutex mu;
    std::vector<std::pair<uint64_t, ByteRange>> freed;
    DeferredWrites writes;
    BatchedWrites batched;
    std::string label;
    std::map<uint64_t, PoolChunk> chunks;
    uint64_t alignment = 4;
    uint64_t next_chunk_id = 0;
    vgpu::BufferUsages usage = 0;
    // Whether uploads keep their bytes back while a batch is open (see
    // `MeshPool::Batch`); the geometry pool writes at once.
    bool holds_batches = true;
};

class MeshPool {
public:
    static constexpr uint64_t CHUNK_SIZE = 4u << 20;
    // The most a batch of the geometry takes from a chunk at a time.
    static constexpr uint64_t BATCH_RESERVE = 256u << 10;

    MeshPool(std::string label, uint64_t alignment, vgpu::BufferUsages usage);
    // The frame recorder's two pools.
    static MeshPool geometry();
    static MeshPool uniforms(Descriptors& descriptors);

    // A range of `max(len, 1)` bytes rounded up to the alignment, holding the data
    // followed by `more` (written zero-extended to a multiple of 4); none when
    // the device ran out of memory for a new chunk.
    std::optional<PoolAllocation> upload(Descriptors& descriptors, std::span<const uint8_t> data,
                                         std::span<const uint8_t> more = {});
    // The same for `size` bytes that `fill` makes in place (all of them; the
    // bytes up to the next multiple of 4 are zero); `fill` must not call into
    // the pool or the device.
    template <class Fill>
    std::optional<PoolAllocation> upload_with(Descriptors& descriptors, uint64_t size, Fill&& fill) {
        return upload_raw(
            descriptors, size,
            [](void* f, std::span<uint8_t> to) { (*static_cast<std::remove_reference_t<Fill>*>(f))(to); },
            const_cast<void*>(static_cast<const void*>(&fill)));
    }

    // Uploads write their bytes straight into the queue's staging memory, and
    // uploads that follow one another in a chunk share one copy command. While a
    // batch is open, a pool that holds batches (the uniforms) keeps its bytes back
    // and the batch's end writes them, one write per run of ranges that follow
    // one another in a chunk, in the order they were uploaded (a range given
    // back and handed out again inside the batch is written last by its last
    // holder): so the geometry's runs are not split by the uniforms of the same
    // meshes, and many meshes uploaded together cost one copy command a chunk
    // and pool instead of one a mesh. The writes reach the buffers before any
    // later submission, as unbatched ones do.
    class Batch {
    public:
        Batch(MeshPool& pool, Descriptors& descriptors);
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
        ~Batch();

    private:
        std::shared_ptr<PoolData> pool_;
        Descriptors& descriptors_;
    };
    // Whether this thread's uploads take the open batch's reservation (see
    // `BatchedWrites::holder`): the thread holds it and the pool writes at once.
    bool reserves_here(Descriptors& descriptors) const;
    // For a thread that `reserves_here`: `size` bytes from the reservation, made
    // into `into`, and where the caller makes them (`to`; the bytes up to the next
    // multiple of 4 are its too), when the reservation has room and its staging
    // may still be filled: what `upload_with` does on its way without the lock.
    // Otherwise false and nothing taken, nothing asked of the device.
    bool take_from_reservation(Descriptors& descriptors, uint64_t size, std::optional<PoolAllocation>& into,
                               uint8_t*& to);

    // After each submission: ranges given back become free; empty chunks go.
    void release_freed();
    bool has_writes() const;
    void record_writes(vgpu::CommandEncoder& encoder, StagingBelt& belt);

    // "MeshPool { .. }"
    std::string debug() const { return "MeshPool { .. }"; }
    // For reports and tests.
    size_t chunk_count() const;
    std::vector<ByteRange> free_ranges(uint64_t chunk_id) const;
    std::optional<uint64_t> chunk_size(uint64_t chunk_id) const;
    const std::shared_ptr<PoolData>& data() const { return data_; }

private:
    std::optional<PoolAllocation> upload_raw(Descriptors& descriptors, uint64_t size,
                                             void (*fill)(void*, std::span<uint8_t>), void* context);
    std::shared_ptr<PoolData> data_;
};

}  // namespace vindle::render::gpu
