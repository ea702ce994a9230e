#pragma once
// The textures one command list is drawn into (`CommandTarget`): the frame
// buffer render passes draw to, a resolve buffer when multisampled (its
// samples made late, when the first batch of draws is known), a stencil buffer
// made on demand, and the view-matrix globals of its size; how a target starts
// (`TargetStart`).

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "gpu/gpu.hpp"
#include "render/gpu/buffers/buffer_pool.hpp"

namespace vindle::render::gpu {

class Descriptors;

struct TargetStart {
    enum class Kind : uint8_t { Clear = 0, CopyOf = 1, ClearInto = 2, DrawOnto = 3 };
    Kind kind = Kind::Clear;
    vgpu::Color color;                     // Clear, ClearInto
    std::optional<vgpu::Texture> texture;  // CopyOf, ClearInto, DrawOnto
    bool opaque = false;                   // DrawOnto

    static TargetStart clear(vgpu::Color c) { return {Kind::Clear, c, std::nullopt, false}; }
    static TargetStart copy_of(vgpu::Texture t) { return {Kind::CopyOf, {}, std::move(t), false}; }
    static TargetStart clear_into(vgpu::Color c, vgpu::Texture t) {
        return {Kind::ClearInto, c, std::move(t), false};
    }
    static TargetStart draw_onto(bool opaque, vgpu::Texture t) {
        return {Kind::DrawOnto, {}, std::move(t), opaque};
    }
    // Whether the target starts fully opaque: a clear of alpha 1.0 or more, or a DrawOnto said to be.
    bool known_opaque() const;
    bool clears() const { return kind == Kind::Clear || kind == Kind::ClearInto; }
};

// A texture with its default view: lent by a pool (back to it when dropped) or given.
struct TargetTexture {
    std::optional<TexturePoolEntry> pooled;
    vgpu::Texture texture;
    vgpu::TextureView view;

    static TargetTexture lent(TexturePoolEntry entry);
    static TargetTexture given(vgpu::Texture texture);
};

class CommandTarget {
public:
    // A target at `origin` in the frame's outermost target. A CopyOf start is
    // filled from its texture on `encoder` at once.
    static CommandTarget new_at(Descriptors& descriptors, TexturePool& pool,
                                std::pair<uint32_t, uint32_t> origin, vgpu::Extent3d size,
                                vgpu::TextureFormat format, uint32_t sample_count, TargetStart start,
                                vgpu::CommandEncoder& encoder);
    CommandTarget(CommandTarget&&) noexcept = default;
    // A single-sampled target around a texture already written: no clear pending.
    static CommandTarget written(Descriptors& descriptors, TexturePool& pool, TargetTexture texture);

    // Makes the multisampled frame buffer if not made yet; with `discard` its
    // samples need not outlive each pass.
    void allocate_samples(Descriptors& descriptors, TexturePool& pool, bool discard);
    // The colour attachment of a pass; the first one carries the clear.
    vgpu::RenderPassColorAttachment color_attachments();
    // The stencil attachment of a pass: the buffer is made on first use (and
    // cleared to 0), later passes load it. None when no texture could be had.
    std::optional<vgpu::RenderPassDepthStencilAttachment> stencil_attachment(Descriptors& descriptors,
                                                                             TexturePool& pool);
    // The target's colour: the resolve buffer when multisampled, else the frame buffer.
    TargetTexture take_color_texture() &&;

    const TargetStart& start() const { return start_; }
    const std::shared_ptr<PoolGlobals>& globals() const { return globals_; }
    std::pair<uint32_t, uint32_t> origin() const { return origin_; }
    vgpu::Extent3d size() const { return size_; }
    vgpu::TextureFormat format() const { return format_; }
    uint32_t sample_count() const { return sample_count_; }
    vgpu::StoreOp sample_store() const { return sample_store_; }
    bool attached() const { return attached_; }
    bool samples_allocated() const { return frame_buffer_.has_value(); }
    const std::optional<TargetTexture>& frame_buffer() const { return frame_buffer_; }
    const std::optional<TargetTexture>& resolve_buffer() const { return resolve_buffer_; }
    // The texture holding the target's colour (the resolve buffer when multisampled).
    const TargetTexture& color() const;

private:
    CommandTarget() = default;
    std::optional<TargetTexture> resolve_buffer_;
    TargetStart start_;
    std::shared_ptr<PoolGlobals> globals_;
    std::optional<TargetTexture> frame_buffer_;
    std::optional<TargetTexture> stencil_buffer_;
    std::pair<uint32_t, uint32_t> origin_{0, 0};
    vgpu::TextureFormat format_ = vgpu::TextureFormat::Rgba8Unorm;
    vgpu::Extent3d size_;
    uint32_t sample_count_ = 1;
    vgpu::StoreOp sample_store_ = vgpu::StoreOp::Store;
    bool attached_ = false;
};

}  // namespace vindle::render::gpu
