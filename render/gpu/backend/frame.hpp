#pragma once
// The recording of a frame's GPU work between two submissions (`ActiveFrame`),
// the texture targets of offscreen work with their read-back copies
// (`TextureTarget`), and the free functions frame submission uses: the drawing
// order of bitmap caches, scaling of command lists, the parts of a partial
// redraw and the release-wait rule.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "gpu/gpu.hpp"
#include "render/backend.hpp"
#include "render/gpu/buffers/buffer_pool.hpp"
#include "render/gpu/buffers/dynamic_transforms.hpp"
#include "render/gpu/buffers/mesh_pool.hpp"
#include "render/gpu/buffers/upload_buffers.hpp"

namespace vindle::render::gpu {

class Descriptors;

// One frame of a target: the texture drawn into.
struct TargetFrame {
    vgpu::Texture texture;
    vgpu::TextureView view;
    uint32_t width = 0;
    uint32_t height = 0;
    vgpu::TextureFormat format = vgpu::TextureFormat::Rgba8Unorm;
};

// A texture of its own that offscreen work draws into, with the region of it
// that is copied into a read-back buffer (when it has one) in the same
// submission as the work.
class TextureTarget {
public:
    using PooledBuffer = ReadbackPool::Entry;

    // A target of `width` x `height` RGBA pixels made on the device; its
    // read-back buffer (when `read_back`) covers the whole texture, taken from
    // `pool` when given, else owned.
    static TextureTarget make(Descriptors& descriptors, uint32_t width, uint32_t height, bool read_back,
                              ReadbackPool* pool = nullptr);
    // A target over a given texture, copying `origin`..`end` (end exclusive).
    TextureTarget(vgpu::Texture texture, std::pair<uint32_t, uint32_t> origin,
                  std::pair<uint32_t, uint32_t> end);

    // The frame to draw into (never none).
    std::optional<TargetFrame> get_next_texture();
    // Submits the buffers, followed by the read-back copy when there is a buffer.
    vgpu::SubmissionIndex submit(vgpu::Device& device, vgpu::Queue& queue,
                                 std::span<const vgpu::CommandBuffer> buffers, TargetFrame frame);

    // Gives the target a read-back buffer of its own, or one from the pool.
    void set_owned_buffer(BufferDimensions dims, vgpu::Buffer buffer);
    void set_pooled_buffer(PooledBuffer entry);

    const vgpu::Texture& texture() const { return texture_; }
    // The texture's size and format (what a window-like target gives its presenter).
    std::pair<uint32_t, uint32_t> size() const { return {texture_.size().width, texture_.size().height}; }
    vgpu::TextureFormat format() const { return texture_.format(); }
    std::pair<uint32_t, uint32_t> copy_origin() const { return origin_; }
    std::pair<uint32_t, uint32_t> copy_end() const { return end_; }
    bool has_buffer() const { return owned_.has_value() || pooled_.has_value(); }
    bool has_pooled_buffer() const { return pooled_.has_value(); }
    // Moves the pooled read-back buffer out of the target.
    std::optional<PooledBuffer> take_pooled_buffer() {
        std::optional<PooledBuffer> out;
        if (pooled_) out.emplace(std::move(*pooled_));
        pooled_.reset();
        return out;
    }
    // The read-back buffer and its dimensions (fatal without one, or when the
    // pooled entry no longer holds its buffer).
    vgpu::Buffer buffer() const;
    const BufferDimensions& dimensions() const;
    // Records the copy of the region into the read-back buffer.
    void record_copy(vgpu::CommandEncoder& encoder) const;
    // The read-back rows, tightly packed (maps the buffer and waits for the device).
    std::optional<std::vector<uint8_t>> read(Descriptors& descriptors);

private:
    vgpu::Texture texture_;
    std::pair<uint32_t, uint32_t> origin_;
    std::pair<uint32_t, uint32_t> end_;
    std::optional<std::pair<BufferDimensions, vgpu::Buffer>> owned_;
    std::optional<PooledBuffer> pooled_;
};

// Offscreen renders, filter applications and cache drawings after which the
// recorded work is submitted at once.
inline constexpr uint32_t MAX_DRAWS_PER_SUBMIT = 100;

// All GPU work recorded between two submissions.
class ActiveFrame {
public:
    explicit ActiveFrame(Descriptors& descriptors);

    vgpu::CommandEncoder encoder;
    // Present only where buffer writes are batched (GL).
    std::optional<StagingBelt> write_belt;
    UploadBuffers upload_buffers;
    MeshPool geometry_pool;
    MeshPool uniform_pool;
    DynamicTransforms dynamic_transforms;
    uint32_t draws_since_submit = 0;
    // Submissions made by submit_direct and submit_for_target (for reports and tests).
    uint64_t submissions = 0;
    // Command buffers in the last submission.
    size_t last_submitted_buffers = 0;

    // The batched writes as a command buffer of their own, or none.
    std::optional<vgpu::CommandBuffer> take_writes(Descriptors& descriptors);
    // Submits everything recorded so far and starts a new recording.
    vgpu::SubmissionIndex submit_direct(Descriptors& descriptors);
    // The same, with the target's read-back copy last in the same submission;
    // the target's frame is released.
    vgpu::SubmissionIndex submit_for_target(Descriptors& descriptors, TextureTarget& target,
                                            TargetFrame frame);
    // Counts one offscreen render, filter application or cache drawing; past
    // MAX_DRAWS_PER_SUBMIT the recorded work is submitted. True when it was.
    bool count_draw(Descriptors& descriptors);
    // Ends a recording: the writes and the frame's command buffer (a fresh
    // encoder takes the old one's place), the counter zeroed.
    std::pair<std::optional<vgpu::CommandBuffer>, vgpu::CommandBuffer> finish(Descriptors& descriptors);
    // After a submission: staging chunks, transforms, upload buffers and freed mesh ranges recycled.
    void recycle();
};

// The bitmap caches in an order where each comes after the caches it samples
// (stable by dependency level); the given order when an entry samples its own
// cache or that of a later entry.
std::vector<BitmapCacheEntry> in_drawing_order(std::vector<BitmapCacheEntry> entries);
// The dependency level of each entry, or none when the given order must stay.
std::optional<std::vector<uint32_t>> drawing_levels(const std::vector<BitmapCacheEntry>& entries);

// Multiplies every matrix of the list by `m` (m applied after); bitmaps are
// then drawn smoothed, and blends' bounds are scaled too.
void scale_commands(CommandList& commands, const Matrix& m);

// One part of a drawing: an optional scissor (left, top, right, bottom; right
// and bottom exclusive) and the bit that commands drawn in it carry.
struct DrawnPart {
    std::optional<std::array<uint32_t, 4>> scissor;
    uint8_t bit = 255;
    friend bool operator==(const DrawnPart&, const DrawnPart&) = default;
};
// The rectangles of a partial redraw and, per top-level command, the rectangles it touches.
struct Scissors {
    std::vector<std::array<uint32_t, 4>> rects;
    std::vector<uint8_t> parts;
};
// One part without scissor (bit 255) when there are no scissors; otherwise one
// per rectangle i with bit 1 << (i mod 8).
std::vector<DrawnPart> drawn_parts(const std::optional<Scissors>& scissors);

// Released-but-unfreed GPU memory above which the recorded work is submitted
// and waited for: the larger of an eighth of the texture memory and 32 MiB.
uint64_t release_wait_bytes(uint64_t texture_memory);
// Waits for released memory counted by the whole process.
extern std::atomic<uint64_t> RELEASE_WAITS;

}  // namespace vindle::render::gpu
