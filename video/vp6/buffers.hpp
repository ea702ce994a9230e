#pragma once
// VP6 pictures: planar YUV 4:2:0 (optionally with a full-size alpha plane) of
// a size rounded up to 16, shared by handle and reused from a small pool.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

namespace vindle::vp6 {

enum class AllocatorError : uint8_t { TooLargeDimensions, FormatError };

struct VideoInfo {
    size_t width = 0, height = 0;
    bool has_alpha = false;
    friend bool operator==(const VideoInfo&, const VideoInfo&) = default;
};

struct VideoBuffer {
    VideoInfo info;
    std::vector<uint8_t> data;
    size_t offsets[4] = {};
    size_t strides[4] = {};
    size_t heights[4] = {};
    size_t planes = 3;
};
using BufferRef = std::shared_ptr<VideoBuffer>;

std::expected<BufferRef, AllocatorError> alloc_video_buffer(const VideoInfo& info);

class VideoBufferPool {
public:
    void set_total(size_t total) { total_ = total; }
    std::expected<void, AllocatorError> prealloc_video(const VideoInfo& info);
    // The first picture nobody but the pool holds.
    BufferRef get_free();
    // A free picture holding a copy of `src` (same size).
    BufferRef get_copy(const VideoBuffer& src);
    bool empty() const { return pool_.empty(); }
    void clear() { pool_.clear(); }

private:
    std::vector<BufferRef> pool_;
    size_t total_ = 3;
};

}  // namespace vindle::vp6
