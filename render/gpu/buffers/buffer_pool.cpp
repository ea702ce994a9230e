// Read-back buffers and render-texture pools.

#include "render/gpu/buffers/buffer_pool.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "base/log.hpp"
#include "render/gpu/device/descriptors.hpp"
#include "render/gpu/pipelines/shaders.hpp"

namespace vindle::render::gpu {

namespace {
// Keeps GPU read-back buffers and render textures for reuse, and bounds how much idle texture
// memory stays around. get_texture looks up a pool by exact key, trims idle textures before making
// a new one, and empties the pools and retries once when the device runs out of memory. Dropping
// an entry puts its texture back as idle, stamped with the current frame, and those stamps drive
// the eviction. end_frame advances the frame, ages out idle textures and tracks GPU progress
// through a callback. The maps take no lock, so a TexturePool needs its callers to be serialized.
auto buffer_pool_log() { return vindle::logger("vindle_render_gpu::buffer_pool"); }
constexpr uint64_t MIB = 1u << 20;
}  // namespace

BufferDimensions BufferDimensions::of(uint32_t w, uint32_t h) {
    return BufferDimensions(w, h, size_t(w) * 4,
                            vgpu::padded_bytes_per_row(w, vgpu::TextureFormat::Rgba8Unorm));
}

ReadbackPool readback_buffer_pool() {
    // Sized by the padded row pitch, since buffer copies write whole padded rows. A take may
    // instead hand out a larger idle buffer, and its description() then gives that buffer's own
    // dimensions.
    return ReadbackPool([](Descriptors& d, const BufferDimensions& dims) {
        uint64_t size = dims.bytes();
        CountedBuffer b;
        b.buffer =
            d.device.create_buffer({.size = size, .usage = vgpu::BUFFER_MAP_READ | vgpu::BUFFER_COPY_DST});
        b.memory = CountedMemory(d.memory, size, MemoryKind::Buffers);
        return b;
    });
}

uint64_t TextureKey::estimated_bytes() const {
    // Such textures weigh nothing against the byte limits. Otherwise a 100 x 100 single-layer
    // Rgba8Unorm texture with 4 samples gives 100 * 100 * 1 * 4 * 4 = 160,000 bytes.
    if (usage > 31) return 0;
    uint64_t block = vgpu::bytes_per_texel(format);
    if (block == 0) block = 4;
    return uint64_t(size.width) * size.height * size.depth_or_array_layers * sample_count * block;
}

size_t TextureKeyHash::operator()(const TextureKey& k) const {
    // Fields go in one by one because Fnv1a hashes raw bytes: padding inside the whole struct
    // could make equal keys hash differently.
    Fnv1a h;
    h.add(k.size.width);
    h.add(k.size.height);
    h.add(k.size.depth_or_array_layers);
    h.add(k.format);
    h.add(k.usage);
    h.add(k.sample_count);
    return size_t(h.get());
}

uint64_t counted_texture_bytes(const vgpu::Extent3d& size, vgpu::TextureFormat format,
                               vgpu::TextureUsages usage, uint32_t sample_count) {
    if (usage & vgpu::TEXTURE_TRANSIENT) return 0;
    return uint64_t(size.width) * size.height * size.depth_or_array_layers * vgpu::bytes_per_texel(format) *
           sample_count;
}

std::array<float, 16> view_matrix(uint32_t width, uint32_t height) {
    using M = std::array<float, 16>;  // column-major: m[col * 4 + row]
    auto mul = [](const M& a, const M& b) {
        M r{};
        for (int c = 0; c < 4; ++c)
            for (int row = 0; row < 4; ++row) {
                float s = 0;
                for (int k = 0; k < 4; ++k) s += a[k * 4 + row] * b[c * 4 + k];
                r[c * 4 + row] = s;
            }
        return r;
    };
    const float w = float(width), h = float(height), f = 1.9209821f;
    // Maps x to 2x/w - 1 and y to 1 - 2y/h, which flips y so that the top left lands at (-1, 1).
    // Then t adds f to z, and p scales x and y by f and copies z into w. At z = 0 the divide by w
    // = f cancels the scale: in an 800 x 600 target (400, 150) ends at (0, 0.5).
    const M o = {2 / w, 0, 0, 0, 0, -2 / h, 0, 0, 0, 0, 2 / w, 0, -1, 1, 0, 1};
    const M t = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, f, 1};
    const M p = {f, 0, 0, 0, 0, f, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0};
    return mul(p, mul(t, o));
}

// A finished mark of 0 means that no frame is done yet. Pools given the same failure counter add
// to it together; a null one is replaced by a private counter.
TexturePool::TexturePool(uint64_t idle_limit, uint64_t byte_limit,
                         std::shared_ptr<std::atomic<uint32_t>> failed_count)
    : finished_(std::make_shared<std::atomic<uint64_t>>(0)),
      failed_(failed_count ? std::move(failed_count) : std::make_shared<std::atomic<uint32_t>>(0)),
      idle_limit_(idle_limit),
      byte_limit_(byte_limit),
      byte_figure_(byte_limit) {}

TexturePool TexturePool::atlas(uint64_t figure, std::shared_ptr<std::atomic<uint32_t>> failed) {
    // A figure of 1 GiB gives 64 MiB, capped here to 48 MiB.
    return TexturePool(8, std::min(figure / 16, 48 * MIB), std::move(failed));
}
TexturePool TexturePool::layer(uint64_t figure, std::shared_ptr<std::atomic<uint32_t>> failed) {
    return TexturePool(60, figure / 8, std::move(failed));
}
TexturePool TexturePool::offscreen(uint64_t figure, std::shared_ptr<std::atomic<uint32_t>> failed) {
    return TexturePool(8, figure / 16, std::move(failed));
}

const TexturePool::Pool* TexturePool::pool(const TextureKey& key) const {
    auto it = pools_.find(key);
    return it == pools_.end() ? nullptr : it->second.get();
}

TexturePool::Pool& TexturePool::pool_for(const TextureKey& key) {
    auto it = pools_.find(key);
    if (it != pools_.end()) return *it->second;
    // Captures the key by value because the pool outlives the caller's reference. It runs with the
    // pool's lock held, so it must not call back into that pool.
    auto pool = std::make_unique<Pool>([key](Descriptors& d, const AlwaysCompatible&) {
        PooledTexture t;
        t.texture = d.device.create_texture(
            {.size = key.size, .sample_count = key.sample_count, .format = key.format, .usage = key.usage});
        t.view = t.texture.create_view();
        t.memory =
            CountedMemory(d.memory, counted_texture_bytes(key.size, key.format, key.usage, key.sample_count),
                          MemoryKind::Pooled);
        return t;
    });
    // Without this, a texture given back before the next end_frame would be stamped 0 and look
    // long idle.
    pool->set_frame(frame_);
    auto& ref = *pool;
    pools_.emplace(key, std::move(pool));
    // pools_ and order_ must hold the same keys, since the loops over order_ look each one up with
    // at().
    order_.push_back(key);
    return ref;
}

// The flag is false when making the texture ran out of memory. The caller must then forget() the
// entry, or its destructor would put the failed texture among the idle ones.
std::pair<TexturePoolEntry, bool> TexturePool::take_texture(Descriptors& descriptors, const TextureKey& key) {
    auto& pool = pool_for(key);
    if (pool.has_idle()) return {pool.take(descriptors, {}), true};
    std::optional<TexturePoolEntry> made;
    auto [unused, ok] = descriptors.check_memory<bool>([&] {
        made.emplace(pool.take(descriptors, {}));
        return true;
    });
    (void)unused;
    return {std::move(*made), ok};
}

std::optional<TexturePoolEntry> TexturePool::get_texture(Descriptors& descriptors, vgpu::Extent3d size,
                                                         vgpu::TextureUsages usage,
                                                         vgpu::TextureFormat format, uint32_t sample_count) {
    TextureKey key{size, format, usage, sample_count};
    auto existing = pools_.find(key);
    if (existing == pools_.end() || !existing->second->has_idle()) {
        struct Idle {
            uint64_t frame;
            uint64_t bytes;
            Pool* pool;
        };
        uint64_t e = key.estimated_bytes(), s = 0;
        std::vector<Idle> idle;
        for (const auto& k : order_) {
            auto& p = *pools_.at(k);
            uint64_t bytes = k.estimated_bytes();
            for (uint64_t f : p.idle_frames()) {
                idle.push_back({f, bytes, &p});
                s += bytes;
            }
        }
        // Handed-out textures don't count here. With a limit of 48 MiB, a new 16 MiB texture and
        // five idle ones of 8 MiB, 56 exceeds 48, so one is dropped and the loop stops at 48.
        if (e + s > byte_limit_) {
            std::stable_sort(idle.begin(), idle.end(),
                             [](const Idle& a, const Idle& b) { return a.frame > b.frame; });
            uint64_t still_used = 0, finished = finished_->load();
            // Newest first in the list, so walking backwards meets the oldest. Each step therefore
            // matches the entry release_oldest picks in that pool.
            for (auto it = idle.rbegin(); it != idle.rend() && e + s > byte_limit_; ++it) {
                it->pool->release_oldest();
                s -= it->bytes;
                // Frames from `finished` on may still be running on the GPU, so these bytes are
                // reported as released but perhaps not yet available.
                if (it->frame >= finished) still_used += it->bytes;
            }
            if (still_used) descriptors.memory.add_released(still_used);
        }
    }
    auto [entry, ok] = take_texture(descriptors, key);
    if (ok) return std::move(entry);
    buffer_pool_log()->debug("Out of GPU memory for a {} texture; releasing unused textures",
                             fmt::format("Extent3d {{ width: {}, height: {}, depth_or_array_layers: {} }}",
                                         size.width, size.height, size.depth_or_array_layers));
    entry.forget();
    for (const auto& k : order_)
        while (pools_.at(k)->release_oldest()) {
        }
    auto [again, ok2] = take_texture(descriptors, key);
    if (ok2) return std::move(again);
    again.forget();
    descriptors.note_out_of_memory();
    descriptors.shared->pool_oom_count.fetch_add(1);
    failed_->fetch_add(1);
    // Counts a failure at least as large as the watched size in both dimensions; the flag holds
    // until set_watched_size is called again.
    if (watched_ && size.height >= watched_height_ && size.width >= watched_width_) watched_failed_ = true;
    return std::nullopt;
}

void TexturePool::end_frame(vgpu::Queue& queue) {
    uint64_t n = frame_;
    // A weak pointer, so a callback that arrives after the pool is gone does nothing.
    std::weak_ptr<std::atomic<uint64_t>> mark = finished_;
    queue.on_submitted_work_done([mark, n] {
        if (auto m = mark.lock()) {
            uint64_t cur = m->load();
            // Only ever raises the mark, so callbacks running out of order can't move it back.
            while (cur < n + 1 && !m->compare_exchange_weak(cur, n + 1)) {
            }
        }
    });
    frame_ = n + 1;
    for (auto it = order_.begin(); it != order_.end();) {
        auto& pool = *pools_.at(*it);
        pool.end_frame(n + 1, idle_limit_);
        // A pool with textures still out must stay, because their entries hold it weakly and would
        // drop the texture instead of returning it.
        if (!pool.has_idle() && pool.handed_out() == 0) {
            pools_.erase(*it);
            it = order_.erase(it);
        } else {
            ++it;
        }
    }
    uint64_t t = 0;
    // Textures given back during frame n are neither counted nor dropped, so what was just used
    // stays for the next frame.
    for (const auto& k : order_) t += pools_.at(k)->idle_before(n) * k.estimated_bytes();
    while (t > byte_limit_) {
        Pool* best = nullptr;
        uint64_t best_frame = 0, best_bytes = 0;
        for (const auto& k : order_) {
            auto& p = *pools_.at(k);
            auto oldest = p.oldest_frame();
            if (!oldest || *oldest >= n) continue;
            if (!best || *oldest < best_frame) {
                best = &p;
                best_frame = *oldest;
                best_bytes = k.estimated_bytes();
            }
        }
        if (!best) break;
        best->release_oldest();
        // Clamped so that the unsigned total can't wrap below zero.
        t -= std::min(t, best_bytes);
    }
}

uint64_t TexturePool::bytes() const {
    uint64_t total = 0;
    for (const auto& [key, pool] : pools_)
        total += key.estimated_bytes() * (pool->idle_count() + pool->handed_out());
    return total;
}

std::shared_ptr<PoolGlobals> TexturePool::get_globals(Descriptors& descriptors, uint32_t width,
                                                      uint32_t height) {
    auto it = globals_.find({width, height});
    if (it != globals_.end()) return it->second;
    auto matrix = view_matrix(width, height);
    auto g = std::make_shared<PoolGlobals>();
    // Filled while mapped at creation, so the buffer needs no copy usage; it must be unmapped
    // before the GPU uses it.
    g->buffer = descriptors.device.create_buffer(
        {.size = GLOBALS_SIZE, .usage = vgpu::BUFFER_UNIFORM, .mapped_at_creation = true});
    auto bytes = g->buffer.mapped_range(0, GLOBALS_SIZE);
    if (bytes.size() == GLOBALS_SIZE) std::memcpy(bytes.data(), matrix.data(), GLOBALS_SIZE);
    g->buffer.unmap();
    g->bind_group = descriptors.device.create_bind_group(
        {.layout = descriptors.bind_layouts().globals, .entries = {{.binding = 0, .buffer = g->buffer}}});
    globals_.emplace(std::pair{width, height}, g);
    return g;
}

void TexturePool::set_watched_size(std::optional<std::pair<uint32_t, uint32_t>> size) {
    watched_ = size.has_value();
    if (size) {
        watched_width_ = size->first;
        watched_height_ = size->second;
    }
    watched_failed_ = false;
}

}  // namespace vindle::render::gpu
