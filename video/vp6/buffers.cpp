/*
 * Lays out planar pictures in single zeroed allocations and recycles them through a pool. The pool
 * keeps a handle to every picture it made, and a picture is free again once that handle is the
 * sole one left, so callers give one back by dropping theirs.
 */
#include "video/vp6/buffers.hpp"

#include <cstring>
#include <limits>

namespace vindle::vp6 {

std::expected<BufferRef, AllocatorError> alloc_video_buffer(const VideoInfo& info) {
    constexpr size_t MAX = std::numeric_limits<size_t>::max();
    // Tested before rounding, since adding 15 to a larger size would wrap to a tiny picture.
    if (info.width > MAX - 15 || info.height > MAX - 15)
        return std::unexpected(AllocatorError::TooLargeDimensions);
    const size_t w = (info.width + 15) & ~size_t{15}, h = (info.height + 15) & ~size_t{15};
    auto buf = std::make_shared<VideoBuffer>();
    buf->info = info;
    buf->planes = info.has_alpha ? 4 : 3;
    size_t total = 0;
    for (size_t p = 0; p < buf->planes; ++p) {
        const bool chroma = p == 1 || p == 2;
        // A 20 x 10 picture becomes 32 x 16 with 16 x 8 chroma: the planes start at 0, 512 and
        // 640, and alpha, if present, at 768.
        const size_t pw = chroma ? (w + 1) >> 1 : w, ph = chroma ? (h + 1) >> 1 : h;
        if (pw != 0 && ph > MAX / pw) return std::unexpected(AllocatorError::TooLargeDimensions);
        if (total > MAX - pw * ph) return std::unexpected(AllocatorError::TooLargeDimensions);
        buf->offsets[p] = total;
        buf->strides[p] = pw;
        buf->heights[p] = ph;
        total += pw * ph;
    }
    buf->data.assign(total, 0);
    return buf;
}

// Tops the pool up to its total. Pictures already there stay whatever their size, so a new size
// needs clear() first.
std::expected<void, AllocatorError> VideoBufferPool::prealloc_video(const VideoInfo& info) {
    while (pool_.size() < total_) {
        auto b = alloc_video_buffer(info);
        if (!b) return std::unexpected(b.error());
        pool_.push_back(std::move(*b));
    }
    return {};
}

BufferRef VideoBufferPool::get_free() {
    for (auto& b : pool_)
        if (b.use_count() == 1) return b;
    return nullptr;
}

BufferRef VideoBufferPool::get_copy(const VideoBuffer& src) {
    BufferRef b = get_free();
    if (!b || b->data.size() != src.data.size()) return nullptr;
    std::memcpy(b->data.data(), src.data.data(), src.data.size());
    return b;
}

}  // namespace vindle::vp6
