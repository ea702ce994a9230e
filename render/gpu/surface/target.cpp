// Command targets: their textures by start and sample count, late-made
// samples, attachments and the colour texture taken at the end.

#include "render/gpu/surface/target.hpp"

#include "base/fatal.hpp"
#include "render/gpu/backend/sync.hpp"
#include "render/gpu/device/descriptors.hpp"

namespace vindle::render::gpu {

namespace {
// Builds the textures a run of render passes draws into and hands the finished colour texture on.
// The factory fills a resolve buffer when multisampled, or a frame buffer when not; the
// multisampled frame buffer comes later from allocate_samples, which must run before
// color_attachments. The store op chosen there is shared by the colour and stencil attachments,
// and attached_ records that the starting clear has been spent. Pooled textures travel inside
// TargetTexture, so dropping a target returns whatever was not taken from it.
constexpr vgpu::TextureUsages POOLED_USAGE =
    vgpu::TEXTURE_COPY_SRC | vgpu::TEXTURE_COPY_DST | vgpu::TEXTURE_BINDING | vgpu::TEXTURE_RENDER_ATTACHMENT;

TargetTexture from_pool(Descriptors& d, TexturePool& pool, vgpu::Extent3d size, vgpu::TextureUsages usage,
                        vgpu::TextureFormat format, uint32_t samples) {
    if (auto e = pool.get_texture(d, size, usage, format, samples)) return TargetTexture::lent(std::move(*e));
    // The pool counted the failure; a texture of the device's own keeps the frame going.
    return TargetTexture::given(
        d.device.create_texture({.size = size, .sample_count = samples, .format = format, .usage = usage}));
}
}  // namespace

bool TargetStart::known_opaque() const {
    switch (kind) {
        case Kind::Clear:
        case Kind::ClearInto: return color.a >= 1.0;  // false for NaN
        case Kind::CopyOf: return false;
        case Kind::DrawOnto: return opaque;
    }
    return false;
}

TargetTexture TargetTexture::lent(TexturePoolEntry entry) {
    TargetTexture t;
    // The handles are read out before the entry is moved into pooled, as the moved-from entry
    // can't be used afterwards. Keeping the entry beside them is what holds the loan open while
    // the view is in use.
    t.texture = entry->texture;
    t.view = entry->view;
    t.pooled.emplace(std::move(entry));
    return t;
}

TargetTexture TargetTexture::given(vgpu::Texture texture) {
    TargetTexture t;
    // The view is made before the texture is moved away on the next line. pooled stays empty, so
    // nothing goes back to a pool.
    t.view = texture.create_view();
    t.texture = std::move(texture);
    return t;
}

CommandTarget CommandTarget::new_at(Descriptors& d, TexturePool& pool, std::pair<uint32_t, uint32_t> origin,
                                    vgpu::Extent3d size, vgpu::TextureFormat format, uint32_t samples,
                                    TargetStart start, vgpu::CommandEncoder& encoder) {
    CommandTarget t;
    t.globals_ = pool.get_globals(d, size.width, size.height);
    const bool given =
        start.kind == TargetStart::Kind::ClearInto || start.kind == TargetStart::Kind::DrawOnto;
    // A texture handed in takes the place that will hold the final colour: the frame buffer with
    // one sample, the resolve buffer with more. With 4 samples frame_buffer_ is still empty after
    // this step.
    if (given) {
        auto texture = TargetTexture::given(*start.texture);
        if (samples == 1) {
            t.frame_buffer_.emplace(std::move(texture));
        } else {
            t.resolve_buffer_.emplace(std::move(texture));
        }
    } else if (samples == 1) {
        t.frame_buffer_.emplace(from_pool(d, pool, size, POOLED_USAGE, format, 1));
    } else {
        t.resolve_buffer_.emplace(from_pool(d, pool, size, POOLED_USAGE, format, 1));
    }
    // These members must be set before the CopyOf branch, because allocate_samples reads size_,
    // format_ and sample_count_ to make its texture.
    t.origin_ = origin;
    t.size_ = size;
    t.format_ = format;
    t.sample_count_ = samples;
    t.start_ = std::move(start);  // TargetStart holds no pool entries
    if (t.start_.kind == TargetStart::Kind::CopyOf) {
        const auto& source = *t.start_.texture;
        // The resolve buffer gets its own copy so that color() already shows the source's content
        // even if no pass ever resolves into it.
        if (t.resolve_buffer_)
            encoder.copy_texture_to_texture({.texture = source}, {.texture = t.resolve_buffer_->texture},
                                            size);
        if (samples > 1) {
            // A multisampled texture is no copy destination: the copy is drawn into it.
            t.allocate_samples(d, pool, false);
            run_copy_pipeline(d, format, t.frame_buffer_->view, source.create_view(), t.globals_->bind_group,
                              samples, encoder);
        } else {
            encoder.copy_texture_to_texture({.texture = source}, {.texture = t.frame_buffer_->texture}, size);
        }
    }
    return t;
}

CommandTarget CommandTarget::written(Descriptors& d, TexturePool& pool, TargetTexture texture) {
    CommandTarget t;
    const auto size = texture.texture.size();
    t.globals_ = pool.get_globals(d, size.width, size.height);
    t.size_ = size;
    t.format_ = texture.texture.format();
    // The start takes its handle before the next line moves the texture away.
    t.start_ = TargetStart::draw_onto(false, texture.texture);
    t.frame_buffer_.emplace(std::move(texture));
    // Marks the first attachment as already used, so passes load the existing content.
    t.attached_ = true;
    return t;
}

const TargetTexture& CommandTarget::color() const {
    if (resolve_buffer_) return *resolve_buffer_;
    if (!frame_buffer_) fatal("Item should exist until dropped");
    return *frame_buffer_;
}

void CommandTarget::allocate_samples(Descriptors& d, TexturePool& pool, bool discard) {
    // Repeat calls do nothing, nor do calls on a single-sampled target, whose frame buffer exists
    // from the start; sample_store_ then stays as it was, Store by default.
    if (frame_buffer_) return;
    const bool gl = d.backend == vgpu::Backend::Gl;
    if (!discard) {
        sample_store_ = vgpu::StoreOp::Store;
    } else if (d.tile_memory) {
        sample_store_ = vgpu::StoreOp::Discard;
    } else {
        sample_store_ = gl ? vgpu::StoreOp::Store : vgpu::StoreOp::Discard;
    }
    vgpu::TextureUsages usage = vgpu::TEXTURE_RENDER_ATTACHMENT;
    // Picks the usage to match the store op. With 4 samples, discard and no tile memory, Vulkan
    // gets Discard and a bindable texture, while Gl gets Store and a plain attachment. With tile
    // memory, discard makes the texture transient, so it is not given TEXTURE_BINDING.
    if (discard && d.tile_memory) {
        usage |= vgpu::TEXTURE_TRANSIENT;
    } else if (sample_count_ > 1 && !gl) {
        usage |= vgpu::TEXTURE_BINDING;
    }
    frame_buffer_.emplace(from_pool(d, pool, size_, usage, format_, sample_count_));
}

vgpu::RenderPassColorAttachment CommandTarget::color_attachments() {
    if (!frame_buffer_) fatal("Samples must be allocated before the target is drawn to");
    vgpu::RenderPassColorAttachment a{
        .view = frame_buffer_->view, .load = vgpu::LoadOp::Load, .store = sample_store_};
    if (resolve_buffer_) a.resolve_target = resolve_buffer_->view;
    if (!attached_ && start_.clears()) {
        a.load = vgpu::LoadOp::Clear;
        a.clear_value = start_.color;
    }
    // Calling this changes the target: the clear is handed out once, so each attachment built must
    // go to a pass that really runs, in order.
    attached_ = true;
    return a;
}

std::optional<vgpu::RenderPassDepthStencilAttachment> CommandTarget::stencil_attachment(Descriptors& d,
                                                                                        TexturePool& pool) {
    const bool made_now = !stencil_buffer_;
    if (made_now) {
        vgpu::TextureUsages usage = vgpu::TEXTURE_RENDER_ATTACHMENT;
        // Follows sample_store_, so allocate_samples should have settled it first. A stored
        // stencil can't be transient, since a later pass loads it.
        if (sample_store_ == vgpu::StoreOp::Discard && d.tile_memory) usage |= vgpu::TEXTURE_TRANSIENT;
        auto e = pool.get_texture(d, size_, usage, vgpu::TextureFormat::Stencil8, sample_count_);
        // Unlike from_pool there is no fallback to a device texture; the caller must handle
        // nullopt, and since nothing was kept, a later call tries the pool again.
        if (!e) return std::nullopt;
        stencil_buffer_.emplace(TargetTexture::lent(std::move(*e)));
    }
    return vgpu::RenderPassDepthStencilAttachment{
        .view = stencil_buffer_->view,
        .stencil_load = made_now ? vgpu::LoadOp::Clear : vgpu::LoadOp::Load,
        .stencil_store = sample_store_};
}

// Only the colour leaves, with its pool loan if it has one. Multisampled samples and the stencil
// buffer stay behind and are released with the target, which must not be drawn to after this.
TargetTexture CommandTarget::take_color_texture() && {
    if (resolve_buffer_) return std::move(*resolve_buffer_);
    if (!frame_buffer_) fatal("A target without a resolve buffer has its frame buffer");
    return std::move(*frame_buffer_);
}

}  // namespace vindle::render::gpu
