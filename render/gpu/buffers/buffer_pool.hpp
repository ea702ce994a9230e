#pragma once
// Pools of GPU buffers and render textures that the renderer no longer uses for
// a while and hands out again: the read-back buffers, and render textures by key
// (`TexturePool`), with the per-size view-matrix globals of render targets.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gpu/gpu.hpp"
#include "render/gpu/buffers/fnv.hpp"
#include "render/gpu/device/memory.hpp"

namespace vindle::render::gpu {

class Descriptors;

// The description of a read-back buffer.
struct BufferDimensions {
    size_t width = 0;
    size_t height = 0;
    size_t unpadded_bytes_per_row = 0;
    uint32_t padded_bytes_per_row = 0;  // the row pitch of buffer copies
    BufferDimensions() = default;
    BufferDimensions(size_t w, size_t h, size_t unpadded, uint32_t padded)
        : width(w), height(h), unpadded_bytes_per_row(unpadded), padded_bytes_per_row(padded) {}
    // The dimensions of a w x h copy of 4-byte texels.
    static BufferDimensions of(uint32_t w, uint32_t h);
    uint64_t bytes() const { return uint64_t(padded_bytes_per_row) * height; }
    friend bool operator==(const BufferDimensions&, const BufferDimensions&) = default;
};

// The description of pooled render textures: every idle one of a pool fits.
struct AlwaysCompatible {
    friend bool operator==(const AlwaysCompatible&, const AlwaysCompatible&) = default;
};

// The idle entry a take hands out for a description, by index; none when none fits.
template <class T>
std::optional<size_t> choose_idle(
    const std::vector<std::pair<std::pair<T, BufferDimensions>, uint64_t>>& idle,
    const BufferDimensions& wanted) {
    std::optional<size_t> best;
    uint64_t need = wanted.bytes(), excess = 0;
    for (size_t i = 0; i < idle.size(); ++i) {
        uint64_t have = idle[i].first.second.bytes();
        if (have < need) continue;
        if (!best || have - need < excess) {
            best = i;
            excess = have - need;
        }
    }
    return best;
}
template <class T>
std::optional<size_t> choose_idle(
    const std::vector<std::pair<std::pair<T, AlwaysCompatible>, uint64_t>>& idle, const AlwaysCompatible&) {
    if (idle.empty()) return std::nullopt;
    return 0;
}

template <class T, class D>
struct Available {
    std::mutex mu;
    std::vector<std::pair<std::pair<T, D>, uint64_t>> idle;
    uint64_t frame = 0;
    // Entries handed out and not given back yet.
    std::atomic<uint64_t> out{0};
};

// What a pool hands out; gives the thing back to the pool when dropped (or drops
// it when the pool is gone).
template <class T, class D>
class PoolEntry {
public:
    PoolEntry(T thing, D desc, std::weak_ptr<Available<T, D>> pool)
        : thing_(std::move(thing)), desc_(std::move(desc)), pool_(std::move(pool)) {}
    PoolEntry(PoolEntry&& o) noexcept
        : thing_(std::move(o.thing_)), desc_(std::move(o.desc_)), pool_(std::move(o.pool_)) {
        o.thing_.reset();
    }
    PoolEntry& operator=(PoolEntry&&) = delete;
    PoolEntry(const PoolEntry&) = delete;
    ~PoolEntry() {
        if (!thing_) return;
        if (auto pool = pool_.lock()) {
            std::lock_guard lock(pool->mu);
            pool->idle.emplace_back(std::pair<T, D>(std::move(*thing_), std::move(desc_)), pool->frame);
            thing_.reset();
            pool->out.fetch_sub(1);
        }
    }
    T& operator*() { return *thing_; }
    const T& operator*() const { return *thing_; }
    T* operator->() { return &*thing_; }
    const T* operator->() const { return &*thing_; }
    const D& description() const { return desc_; }
    // Whether the entry still holds its thing.
    bool holds() const { return thing_.has_value(); }
    // Drops the thing without giving it back (a texture the device could not make).
    void forget() {
        if (!thing_) return;
        thing_.reset();
        if (auto pool = pool_.lock()) pool->out.fetch_sub(1);
    }
    // "PoolEntry(Some(..))" / "PoolEntry(None)"
    std::string debug() const { return thing_ ? "PoolEntry(Some(..))" : "PoolEntry(None)"; }

private:
    std::optional<T> thing_;
    D desc_;
    std::weak_ptr<Available<T, D>> pool_;
};

template <class T, class D>
class BufferPool {
public:
    using Constructor = std::function<T(Descriptors&, const D&)>;
    using Entry = PoolEntry<T, D>;
    explicit BufferPool(Constructor constructor)
        : available_(std::make_shared<Available<T, D>>()), constructor_(std::move(constructor)) {}

    // An idle entry fitting the description, else a new one (made with the lock held).
    Entry take(Descriptors& descriptors, const D& desc) {
        std::lock_guard lock(available_->mu);
        auto& idle = available_->idle;
        available_->out.fetch_add(1);
        if (auto i = choose_idle(idle, desc)) {
            auto picked = std::move(idle[*i]);
            if (*i + 1 != idle.size()) idle[*i] = std::move(idle.back());
            idle.pop_back();
            return Entry(std::move(picked.first.first), std::move(picked.first.second), available_);
        }
        return Entry(constructor_(descriptors, desc), desc, available_);
    }
    // Sets the frame number, then drops entries idle for more than `limit` frames.
    void end_frame(uint64_t frame, uint64_t limit = 120) {
        std::lock_guard lock(available_->mu);
        available_->frame = frame;
        std::erase_if(available_->idle, [&](const auto& e) { return frame - e.second > limit; });
    }
    void set_frame(uint64_t frame) {
        std::lock_guard lock(available_->mu);
        available_->frame = frame;
    }
    void release_all() {
        std::lock_guard lock(available_->mu);
        available_->idle.clear();
    }
    bool has_idle() const {
        std::lock_guard lock(available_->mu);
        return !available_->idle.empty();
    }
    size_t idle_count() const {
        std::lock_guard lock(available_->mu);
        return available_->idle.size();
    }
    // Idle entries' last-use frames, in order.
    std::vector<uint64_t> idle_frames() const {
        std::lock_guard lock(available_->mu);
        std::vector<uint64_t> out;
        for (auto& e : available_->idle) out.push_back(e.second);
        return out;
    }
    uint64_t handed_out() const { return available_->out.load(); }
    // Drops the idle entry used longest ago; false when there was none.
    bool release_oldest() {
        std::lock_guard lock(available_->mu);
        auto& idle = available_->idle;
        if (idle.empty()) return false;
        size_t oldest = 0;
        for (size_t i = 1; i < idle.size(); ++i)
            if (idle[i].second < idle[oldest].second) oldest = i;
        if (oldest + 1 != idle.size()) idle[oldest] = std::move(idle.back());
        idle.pop_back();
        return true;
    }
    // The smallest last-use frame of the idle entries.
    std::optional<uint64_t> oldest_frame() const {
        std::lock_guard lock(available_->mu);
        std::optional<uint64_t> o;
        for (auto& e : available_->idle)
            if (!o || e.second < *o) o = e.second;
        return o;
    }
    // Idle entries with last use before the frame.
    size_t idle_before(uint64_t frame) const {
        std::lock_guard lock(available_->mu);
        size_t n = 0;
        for (auto& e : available_->idle) n += e.second < frame;
        return n;
    }

private:
    std::shared_ptr<Available<T, D>> available_;
    Constructor constructor_;
};

// The read-back pool of the backend: buffers of padded_bytes_per_row x height
// bytes, MAP_READ | COPY_DST, counted as Buffers.
using ReadbackPool = BufferPool<CountedBuffer, BufferDimensions>;
ReadbackPool readback_buffer_pool();

struct PooledTexture {
    vgpu::Texture texture;
    vgpu::TextureView view;
    CountedMemory memory;
};
using TexturePoolEntry = PoolEntry<PooledTexture, AlwaysCompatible>;

struct TextureKey {
    vgpu::Extent3d size;
    vgpu::TextureFormat format = vgpu::TextureFormat::Rgba8Unorm;
    vgpu::TextureUsages usage = 0;
    uint32_t sample_count = 1;
    friend bool operator==(const TextureKey&, const TextureKey&) = default;
    // Bytes for the pools' limits: 0 with usage flags beyond the five basic
    // ones; else texels x samples x the format's block size.
    uint64_t estimated_bytes() const;
};
struct TextureKeyHash {
    size_t operator()(const TextureKey& k) const;
};
// Bytes a made texture is counted with: its footprint times its samples; 0 for
// transient attachments.
uint64_t counted_texture_bytes(const vgpu::Extent3d& size, vgpu::TextureFormat format,
                               vgpu::TextureUsages usage, uint32_t sample_count);

// The view matrix of render targets of a size: its uniform buffer and bind group.
struct PoolGlobals {
    vgpu::BindGroup bind_group;
    vgpu::Buffer buffer;
};
// The 4x4 view matrix (column-major) of a width x height target.
std::array<float, 16> view_matrix(uint32_t width, uint32_t height);

class TexturePool {
public:
    using Pool = BufferPool<PooledTexture, AlwaysCompatible>;
    TexturePool(uint64_t idle_limit, uint64_t byte_limit,
                std::shared_ptr<std::atomic<uint32_t>> failed_count);
    // The backend's three pools for its texture memory figure.
    static TexturePool atlas(uint64_t figure, std::shared_ptr<std::atomic<uint32_t>> failed);
    static TexturePool layer(uint64_t figure, std::shared_ptr<std::atomic<uint32_t>> failed);
    static TexturePool offscreen(uint64_t figure, std::shared_ptr<std::atomic<uint32_t>> failed);

    // A render texture of exactly the key; none when the device ran out of memory.
    std::optional<TexturePoolEntry> get_texture(Descriptors& descriptors, vgpu::Extent3d size,
                                                vgpu::TextureUsages usage, vgpu::TextureFormat format,
                                                uint32_t sample_count);
    std::pair<TexturePoolEntry, bool> take_texture(Descriptors& descriptors, const TextureKey& key);
    // Once per frame after submission.
    void end_frame(vgpu::Queue& queue);
    // Estimated bytes of idle and handed-out textures.
    uint64_t bytes() const;
    // Drops every idle texture (after the device ran out of memory).
    void release_idle() {
        for (auto& [key, pool] : pools_) pool->release_all();
    }
    std::shared_ptr<PoolGlobals> get_globals(Descriptors& descriptors, uint32_t width, uint32_t height);

    void set_watched_size(std::optional<std::pair<uint32_t, uint32_t>> size);
    bool watched_size_failed() const { return watched_failed_; }
    uint64_t idle_limit() const { return idle_limit_; }
    uint64_t byte_figure() const { return byte_figure_; }
    uint64_t byte_limit() const { return byte_limit_; }
    uint64_t recording_frame() const { return frame_; }
    uint64_t finished_frame() const { return finished_->load(); }
    // Test hook: as if the GPU had finished every frame below `n`.
    void set_finished_frame(uint64_t n) { finished_->store(n); }
    size_t key_count() const { return pools_.size(); }
    const Pool* pool(const TextureKey& key) const;

private:
    Pool& pool_for(const TextureKey& key);
    std::unordered_map<TextureKey, std::unique_ptr<Pool>, TextureKeyHash> pools_;
    // Keys in the order their pools were made: the order searches meet them in.
    std::vector<TextureKey> order_;
    std::unordered_map<std::pair<uint32_t, uint32_t>, std::shared_ptr<PoolGlobals>, FnvPairHash> globals_;
    std::shared_ptr<std::atomic<uint64_t>> finished_;
    std::shared_ptr<std::atomic<uint32_t>> failed_;
    uint64_t idle_limit_;
    uint64_t byte_limit_;
    uint64_t byte_figure_;
    uint64_t frame_ = 0;
    bool watched_ = false;
    uint32_t watched_width_ = 0, watched_height_ = 0;
    bool watched_failed_ = false;
};

}  // namespace vindle::render::gpu
