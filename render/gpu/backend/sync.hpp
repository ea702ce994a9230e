#pragma once
// Read-back of GPU pixels: the sync handles offscreen work hands to the player,
// the mapping of read-back buffers (`capture_image`), and the copy of one
// texture into another of a different format or sample count by drawing it
// (`run_copy_pipeline`).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "gpu/gpu.hpp"
#include "render/backend.hpp"
#include "render/gpu/backend/frame.hpp"
#include "render/gpu/buffers/buffer_pool.hpp"

namespace vindle::render::gpu {

class Descriptors;

// Read-back buffers above this size are used once and destroyed.
inline constexpr uint64_t KEPT_READBACK_BYTES = 4u << 20;

class QueueSyncHandle final : public SyncHandle {
public:
    enum class Kind : uint8_t { AlreadyCopied, NotCopied };

    // The copy was recorded with the work that drew the region.
    static std::unique_ptr<QueueSyncHandle> already_copied(std::optional<vgpu::SubmissionIndex> index,
                                                           ReadbackPool::Entry buffer, BufferDimensions dims,
                                                           std::shared_ptr<Descriptors> descriptors);
    // Nothing copied yet: the region of the texture is copied when resolved.
    static std::unique_ptr<QueueSyncHandle> not_copied(BitmapHandle handle, PixelRegion area,
                                                       std::shared_ptr<Descriptors> descriptors,
                                                       std::shared_ptr<ReadbackPool> pool);

    Kind kind() const { return kind_; }
    // Calls `with_rgba` once with the mapped bytes and their row pitch; false
    // (and the callback dropped) when the pixels could not be read.
    bool capture(SyncCallback with_rgba, ActiveFrame& frame, Descriptors& descriptors);
    std::string debug_text() const override;

private:
    QueueSyncHandle() = default;
    Kind kind_ = Kind::NotCopied;
    std::optional<vgpu::SubmissionIndex> index_;
    std::optional<ReadbackPool::Entry> buffer_;
    BufferDimensions copy_dimensions_;
    std::optional<BitmapHandle> handle_;
    PixelRegion copy_area_;
    std::shared_ptr<Descriptors> descriptors_;
    std::shared_ptr<ReadbackPool> pool_;
};

// Maps the whole buffer once the submission (or all submitted work) is done
// and hands its bytes and the row pitch to `with_rgba`; false when the
// mapping or the wait failed (the callback is not called).
bool capture_image(vgpu::Device& device, vgpu::Buffer buffer, uint32_t row_pitch,
                   std::optional<vgpu::SubmissionIndex> index, const SyncCallback& with_rgba);

// Draws `source` over the whole of `target` (cleared first) with the copy
// pipeline of (sample_count, format), made once per device.
void run_copy_pipeline(Descriptors& descriptors, vgpu::TextureFormat format, const vgpu::TextureView& target,
                       const vgpu::TextureView& source, const vgpu::BindGroup& globals, uint32_t sample_count,
                       vgpu::CommandEncoder& encoder);

}  // namespace vindle::render::gpu
