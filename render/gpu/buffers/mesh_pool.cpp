// The mesh pool and its range allocator.

#include "render/gpu/buffers/mesh_pool.hpp"

#include <fmt/format.h>

#include <cstring>
#include <thread>
#include <vector>

#include "base/fatal.hpp"
#include "render/gpu/device/descriptors.hpp"

namespace vindle::render::gpu {

// Places mesh bytes in ranges of shared GPU buffers. An upload takes its range from the open
// batch's reservation without the lock, or from a chunk under the pool's lock. The bytes then go
// into the queue's staging memory, through the deferred writes, or into the batch's own vector
// until the last open batch ends. A dropped allocation only queues its range in `freed`;
// `release_freed` hands it to the allocator, which joins it with its neighbours so that a wholly
// unused chunk can be recognised and erased.
std::optional<ByteRange> RangeAllocator::allocate(uint64_t len) {
    if (len == 0) return std::nullopt;
    std::optional<size_t> best;
    for (size_t i = 0; i < free_.size(); ++i) {
        uint64_t n = free_[i].size();
        if (n < len) continue;
        // The strict comparison keeps the lowest offset among free ranges of equal size.
        if (!best || n < free_[*best].size()) best = i;
        if (n == len) break;
    }
    if (!best) return std::nullopt;
    auto& r = free_[*best];
    ByteRange out{r.start, r.start + len};
    // Cutting from the front keeps the list sorted. With 0..100 and 200..240 free, 8 bytes come
    // from the second as 200..208 and leave 208..240; 40 bytes use it up, and its entry must go
    // because `is_empty` expects exactly one entry.
    r.start += len;
    if (r.empty()) free_.erase(free_.begin() + ptrdiff_t(*best));
    return out;
}

std::optional<ByteRange> RangeAllocator::allocate_up_to(uint64_t min_len, uint64_t max_len) {
    if (min_len == 0) return std::nullopt;
    // A minimum above the maximum wins: a 300 KiB mesh asked for with a 256 KiB reserve gets 300
    // KiB.
    max_len = std::max(min_len, max_len);
    if (auto r = allocate(max_len)) return r;
    std::optional<size_t> largest;
    for (size_t i = 0; i < free_.size(); ++i)
        if (free_[i].size() >= min_len && (!largest || free_[i].size() > free_[*largest].size())) largest = i;
    if (!largest) return std::nullopt;
    // The range goes out whole and still stays below `max_len`, since a range that long would have
    // satisfied the call above.
    ByteRange out = free_[*largest];
    free_.erase(free_.begin() + ptrdiff_t(*largest));
    return out;
}

void RangeAllocator::free(ByteRange range) {
    if (range.empty() || range.start > range.end || range.end > size_)
        fatal(fmt::format("Freed range {}..{} is not inside its chunk of {} bytes", range.start, range.end,
                          size_));
    // The first free range starting at or after the freed one.
    auto it = std::lower_bound(free_.begin(), free_.end(), range.start,
                               [](const ByteRange& r, uint64_t at) { return r.start < at; });
    // The list is sorted and its ranges are disjoint, so checking the two neighbours is enough.
    // Ends are exclusive, so ranges that merely touch pass.
    if ((it != free_.end() && it->start < range.end) ||
        (it != free_.begin() && std::prev(it)->end > range.start))
        fatal(fmt::format("Freed range {}..{} overlaps a free range", range.start, range.end));
    // With 0..16 and 32..64 free, freeing 16..32 joins both sides into 0..64. Without the joins a
    // chunk whose ranges all came back would stay in pieces, and `is_empty` would not report it.
    bool joins_before = it != free_.begin() && std::prev(it)->end == range.start;
    bool joins_after = it != free_.end() && it->start == range.end;
    if (joins_before && joins_after) {
        std::prev(it)->end = it->end;
        free_.erase(it);
    } else if (joins_before) {
        std::prev(it)->end = range.end;
    } else if (joins_after) {
        it->start = range.start;
    } else {
        free_.insert(it, range);
    }
}

PoolAllocation& PoolAllocation::operator=(PoolAllocation&& o) noexcept {
    if (this != &o) {
        // The range held so far goes back first, or overwriting the fields would lose it for good.
        // Moving `pool_` out leaves the source null, so its destructor gives nothing back.
        give_back();
        pool_ = std::move(o.pool_);
        chunk_id_ = o.chunk_id_;
        buffer_ = o.buffer_;
        range_ = o.range_;
    }
    return *this;
}

void PoolAllocation::give_back() {
    if (!pool_) return;
    // The local pointer is declared before the lock and so destroyed after it: if this was the
    // last owner of the pool data, the mutex is unlocked before it is destroyed.
    auto pool = std::move(pool_);
    pool_.reset();
    std::lock_guard lock(pool->mu);
    // The range is only queued here. The allocator does not see it until `release_freed`, so no
    // upload can take it before then.
    pool->freed.emplace_back(chunk_id_, range_);
}

std::string PoolAllocation::debug() const {
    return fmt::format(
        "PoolAllocation {{ pool: MeshPool {{ .. }}, chunk_id: {}, buffer: Buffer, range: {}..{} }}",
        chunk_id_, range_.start, range_.end);
}

MeshPool::MeshPool(std::string label, uint64_t alignment, vgpu::BufferUsages usage)
    : data_(std::make_shared<PoolData>()) {
    data_->label = std::move(label);
    // Zero would break the rounding in `upload_raw`, which works with `a - 1` and divides by `a`.
    data_->alignment = alignment ? alignment : 1;
    data_->usage = usage;
}

MeshPool MeshPool::geometry() {
    MeshPool pool("Mesh geometry", 4, vgpu::BUFFER_VERTEX | vgpu::BUFFER_INDEX | vgpu::BUFFER_COPY_DST);
    // With this off, uploads during an open batch go to staging memory at once, which is also what
    // lets the batch's holder use a reservation.
    pool.data_->holds_batches = false;
    return pool;
}

MeshPool MeshPool::uniforms(Descriptors& descriptors) {
    // Uniform ranges are bound by offset, so their starts have to follow the device's alignment.
    return MeshPool("Mesh uniforms", descriptors.limits.min_uniform_buffer_offset_alignment,
                    vgpu::BUFFER_UNIFORM | vgpu::BUFFER_COPY_DST);
}

std::optional<PoolAllocation> MeshPool::upload(Descriptors& descriptors, std::span<const uint8_t> data,
                                               std::span<const uint8_t> more) {
    return upload_with(descriptors, uint64_t(data.size()) + more.size(), [&](std::span<uint8_t> to) {
        // An empty span may have a null pointer, which `memcpy` does not allow even for zero
        // bytes.
        if (!data.empty()) std::memcpy(to.data(), data.data(), data.size());
        if (!more.empty()) std::memcpy(to.data() + data.size(), more.data(), more.size());
    });
}

namespace {

// A range of at least `len` bytes of some chunk, up to `most` (from a new chunk
// when none has room); false when the device ran out of memory for the chunk.
// Under the pool's lock.
bool take_range(PoolData& pool, Descriptors& descriptors, uint64_t len, uint64_t most, uint64_t& chunk_id,
                const vgpu::Buffer*& buffer, ByteRange& range) {
    // Chunks are tried in id order, and the first with a free range of `len` wins, even if a later
    // one could give all of `most`.
    for (auto& [id, chunk] : pool.chunks) {
        if (auto r = chunk.allocator.allocate_up_to(len, most)) {
            chunk_id = id;
            buffer = &chunk.buffer;
            range = *r;
            return true;
        }
    }
    // A request above the usual 4 MiB gets a chunk of exactly its own length, so the allocation
    // below cannot fail.
    uint64_t chunk_size = std::max(MeshPool::CHUNK_SIZE, len);
    auto [made, ok] = descriptors.check_memory<vgpu::Buffer>([&] {
        return descriptors.device.create_buffer(
            {.label = pool.label, .size = chunk_size, .usage = pool.usage});
    });
    if (!ok) return false;
    PoolChunk chunk{RangeAllocator(chunk_size),
                    CountedMemory(descriptors.memory, chunk_size, MemoryKind::Geometry), std::move(made)};
    auto r = chunk.allocator.allocate_up_to(len, most);
    if (!r) fatal("A new chunk fits the range");
    // Ids only count up, so a queued range cannot end up in a newer chunk that took over its id.
    chunk_id = pool.next_chunk_id++;
    range = *r;
    // The pointer is taken from the map's node, not from the local chunk. Nodes of a `std::map` do
    // not move, so allocations can hold it while other chunks come and go.
    buffer = &pool.chunks.emplace(chunk_id, std::move(chunk)).first->second.buffer;
    return true;
}

// Gives back what the batch's reservation did not hand out. Under the pool's lock.
void end_reserved(PoolData& pool, Descriptors& descriptors) {
    auto& reserved = pool.batched.reserved;
    if (!reserved) return;
    // The reservation is cleared before anything else, so every way out leaves none behind.
    const auto r = *std::exchange(reserved, std::nullopt);
    if (r.next == r.range.end) return;
    // The write is cut to the bytes handed out before the tail becomes free, because the tail may
    // soon belong to another upload. For a reservation 1000..5096 with `next` at 1400, 400 bytes
    // stay in the write and 1400..5096 goes back.
    descriptors.queue.trim_later_write(r.write, r.next - r.range.start);
    auto it = pool.chunks.find(r.chunk_id);
    // Reserved bytes are not free in the allocator, so `release_freed` cannot find the chunk empty
    // and erase it meanwhile.
    if (it == pool.chunks.end()) fatal("A reserved range's chunk is gone");
    it->second.allocator.free({r.next, r.range.end});
}

// `len` bytes (a multiple of 4) of the batch's reservation and the staging
// memory they are written from, reserving anew when it has no room left or its
// staging may no longer be filled; none when no reservation could be made
// (`no_memory` tells whether the device ran out of memory for a chunk). Under
// the pool's lock.
std::optional<std::pair<BatchedWrites::Reserved*, ByteRange>> take_reserved(PoolData& pool,
                                                                            Descriptors& descriptors,
                                                                            uint64_t len, bool& no_memory) {
    auto& reserved = pool.batched.reserved;
    // A remainder too short for this upload is given up rather than kept for smaller ones, since
    // there is only one reservation at a time.
    if (reserved &&
        (reserved->range.end - reserved->next < len || !descriptors.queue.can_fill(reserved->write)))
        end_reserved(pool, descriptors);
    if (!reserved) {
        BatchedWrites::Reserved r;
        if (!take_range(pool, descriptors, len, MeshPool::BATCH_RESERVE, r.chunk_id, r.buffer, r.range)) {
            no_memory = true;
            return std::nullopt;
        }
        r.write = descriptors.queue.write_buffer_later(*r.buffer, r.range.start, r.range.size());
        // Without staging memory for the whole range the range goes straight back. `no_memory`
        // stays false, so the caller goes on to take a range of its own.
        if (r.write.bytes.size() != r.range.size()) {
            pool.chunks.at(r.chunk_id).allocator.free(r.range);
            return std::nullopt;
        }
        r.next = r.range.start;
        reserved = r;
    }
    ByteRange range{reserved->next, reserved->next + len};
    reserved->next = range.end;
    return std::pair{&*reserved, range};
}

}  // namespace

std::optional<PoolAllocation> MeshPool::upload_raw(Descriptors& descriptors, uint64_t size,
                                                   void (*fill)(void*, std::span<uint8_t>), void* context) {
    auto& pool = *data_;
    // Size 10 gives 12, and 0 stays 0, which later means there is nothing to write.
    const uint64_t rounded = (size + 3) & ~uint64_t(3);
    // An empty upload still takes a byte: the allocator refuses length 0, and freeing an empty
    // range is fatal.
    uint64_t len = std::max<uint64_t>(size, 1);
    // Alignments are powers of two on every device (a mask, not a division, a mesh).
    const uint64_t a = pool.alignment;
    // The allocator knows no alignment; the rounded lengths keep the starts aligned. Ten bytes
    // take 12 at alignment 4 and 256 at alignment 256.
    uint64_t wanted = (a & (a - 1)) == 0 ? (len + a - 1) & ~(a - 1) : (len + a - 1) / a * a;
    auto& batched = pool.batched;
    // The holder's reservation is its own: while it has room, no lock.
    const bool reserving = batched.holder.load(std::memory_order_relaxed) == std::this_thread::get_id() &&
                           !pool.holds_batches && a % 4 == 0 && !DeferredWrites::batches(descriptors);
    auto hand_out = [&](BatchedWrites::Reserved& r, ByteRange range) {
        // The staging memory mirrors the reserved range: in a reservation starting at 4096, the
        // range at 4160 is filled from staging byte 64.
        uint8_t* to = r.write.bytes.data() + (range.start - r.range.start);
        fill(context, std::span(to, size));
        if (rounded != size) std::memset(to + size, 0, rounded - size);
        return PoolAllocation(data_, r.chunk_id, *r.buffer, range);
    };
    // `reserving` has to be tested first, since other threads must not even read `reserved`.
    if (reserving && batched.reserved && batched.reserved->range.end - batched.reserved->next >= wanted &&
        descriptors.queue.can_fill(batched.reserved->write)) {
        auto& r = *batched.reserved;
        const ByteRange range{r.next, r.next + wanted};
        r.next = range.end;
        return hand_out(r, range);
    }
    std::lock_guard lock(pool.mu);
    if (reserving) {
        bool no_memory = false;
        auto taken = take_reserved(pool, descriptors, wanted, no_memory);
        if (no_memory) return std::nullopt;
        if (taken) return hand_out(*taken->first, taken->second);
    }
    uint64_t chunk_id = 0;
    const vgpu::Buffer* buffer = nullptr;
    ByteRange range;
    // Minimum and maximum are equal here, so the range is exactly `wanted` bytes long.
    if (!take_range(pool, descriptors, wanted, wanted, chunk_id, buffer, range)) return std::nullopt;
    if (batched.open && pool.holds_batches && rounded != 0) {
        const uint64_t start = batched.data.size();
        batched.data.resize(start + size);
        fill(context, std::span(batched.data).subspan(start, size));
        // The rest of the range is this allocation's too: zeros there let the
        // next range of the chunk join the run (the uniforms' alignment).
        uint64_t end = start + rounded;
        // For 20 bytes at alignment 256 this adds 236 zeros, so an upload placed 256 bytes further
        // on continues the same run.
        if (range.size() % 4 == 0 && range.size() > rounded) end = start + range.size();
        batched.data.resize(end, 0);
        auto* last = batched.runs.empty() ? nullptr : &batched.runs.back();
        // A run grows only if the new bytes follow on both in the GPU buffer and in `data`,
        // because it is written with a single offset and a single span.
        if (last && last->buffer.impl == buffer->impl && last->offset + last->range.size() == range.start &&
            last->range.end == start)
            last->range.end = end;
        else
            batched.runs.push_back({*buffer, range.start, {start, end}});
    } else if (rounded != 0) {
        // Straight into the staging memory the copy reads: writes that follow
        // one another in a chunk share one copy command.
        pool.writes.write_with(descriptors, *buffer, range.start, rounded, [&](std::span<uint8_t> to) {
            fill(context, to.first(size));
            std::memset(to.data() + size, 0, rounded - size);
        });
    }
    return PoolAllocation(data_, chunk_id, *buffer, range);
}

// The condition has to match `reserving` in `upload_raw`, as it grants the same access to the
// reservation without the lock.
bool MeshPool::reserves_here(Descriptors& descriptors) const {
    const auto& pool = *data_;
    return pool.batched.holder.load(std::memory_order_relaxed) == std::this_thread::get_id() &&
           !pool.holds_batches && pool.alignment % 4 == 0 && !DeferredWrites::batches(descriptors);
}

bool MeshPool::take_from_reservation(Descriptors& descriptors, uint64_t size,
                                     std::optional<PoolAllocation>& into, uint8_t*& to) {
    auto& pool = *data_;
    auto& reserved = pool.batched.reserved;
    const uint64_t a = pool.alignment, len = std::max<uint64_t>(size, 1);
    // This is the same rounding as in `upload_raw`; both cut from one reservation and must keep
    // `next` aligned.
    const uint64_t wanted = (a & (a - 1)) == 0 ? (len + a - 1) & ~(a - 1) : (len + a - 1) / a * a;
    if (!reserved || reserved->range.end - reserved->next < wanted ||
        !descriptors.queue.can_fill(reserved->write))
        return false;
    auto& r = *reserved;
    const ByteRange range{r.next, r.next + wanted};
    r.next = range.end;
    to = r.write.bytes.data() + (range.start - r.range.start);
    into.emplace(data_, r.chunk_id, *r.buffer, range);
    return true;
}

MeshPool::Batch::Batch(MeshPool& pool, Descriptors& descriptors)
    : pool_(pool.data_), descriptors_(descriptors) {
    std::lock_guard lock(pool_->mu);
    auto& batched = pool_->batched;
    // `open` counts the batches of all threads, `holder_depth` only the holder's. If one thread
    // opens two and then another opens one, `open` is 3 and the depth is 2.
    ++batched.open;
    const auto me = std::this_thread::get_id();
    if (batched.holder.load(std::memory_order_relaxed) == std::thread::id{})
        batched.holder.store(me, std::memory_order_relaxed);
    if (batched.holder.load(std::memory_order_relaxed) == me) ++batched.holder_depth;
}

MeshPool::Batch::~Batch() {
    auto& pool = *pool_;
    std::lock_guard lock(pool.mu);
    auto& batched = pool.batched;
    if (batched.holder.load(std::memory_order_relaxed) == std::this_thread::get_id() &&
        --batched.holder_depth == 0) {
        // The reservation ends with the holder's last batch, even while other threads' batches are
        // open, and before the holder is cleared for another thread to claim.
        end_reserved(pool, descriptors_);
        batched.holder.store(std::thread::id{}, std::memory_order_relaxed);
    }
    // Held bytes may come from several threads, so only the last batch to end writes them.
    if (--batched.open != 0) return;
    for (const auto& run : batched.runs)
        pool.writes.write(descriptors_, run.buffer, run.offset,
                          std::span(batched.data).subspan(run.range.start, run.range.size()));
    batched.runs.clear();
    batched.data.clear();
}

void MeshPool::release_freed() {
    auto& pool = *data_;
    std::lock_guard lock(pool.mu);
    auto freed = std::move(pool.freed);
    pool.freed.clear();
    for (auto& [id, range] : freed) {
        auto it = pool.chunks.find(id);
        if (it == pool.chunks.end()) continue;
        it->second.allocator.free(range);
        // An empty allocator means no allocation or reservation points at this chunk's buffer any
        // more, so the chunk can go along with its memory count.
        if (it->second.allocator.is_empty()) pool.chunks.erase(it);
    }
}

bool MeshPool::has_writes() const {
    std::lock_guard lock(data_->mu);
    return data_->writes.has_writes();
}

void MeshPool::record_writes(vgpu::CommandEncoder& encoder, StagingBelt& belt) {
    std::lock_guard lock(data_->mu);
    data_->writes.record(encoder, belt);
}

size_t MeshPool::chunk_count() const {
    std::lock_guard lock(data_->mu);
    return data_->chunks.size();
}

// Returns a copy made under the lock. The result is empty both for an unknown chunk and for a full
// one.
std::vector<ByteRange> MeshPool::free_ranges(uint64_t chunk_id) const {
    std::lock_guard lock(data_->mu);
    auto it = data_->chunks.find(chunk_id);
    if (it == data_->chunks.end()) return {};
    return it->second.allocator.free_ranges();
}

std::optional<uint64_t> MeshPool::chunk_size(uint64_t chunk_id) const {
    std::lock_guard lock(data_->mu);
    auto it = data_->chunks.find(chunk_id);
    if (it == data_->chunks.end()) return std::nullopt;
    return it->second.allocator.size();
}

}  // namespace vindle::render::gpu
