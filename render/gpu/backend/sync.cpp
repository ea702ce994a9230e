// Sync handles of offscreen work, the mapping of read-back buffers and the
// copy pipeline.

#include "render/gpu/backend/sync.hpp"

#include <fmt/format.h>

#include "base/fatal.hpp"
#include "render/gpu/backend/mesh.hpp"
#include "render/gpu/device/descriptors.hpp"
#include "render/gpu/pipelines/pipelines.hpp"
#include "render/gpu/pipelines/quad.hpp"
#include "render/gpu/pipelines/shaders.hpp"

namespace vindle::render::gpu {

// Brings GPU pixels back to the CPU and copies one texture into another by drawing it. A handle
// either holds a read-back buffer that earlier work was told to fill, or names a texture region
// still to be copied; `kind_` says which members are set. `capture` leads both kinds to
// `capture_image`, which waits, maps the buffer and runs the callback while the mapping is live.
// Resolving gives up the handle's buffer or texture reference on the usual paths, so a handle is
// for one capture. Copy pipelines are cached in `Descriptors` under `copy_mu_`.
std::unique_ptr<QueueSyncHandle> QueueSyncHandle::already_copied(std::optional<vgpu::SubmissionIndex> index,
                                                                 ReadbackPool::Entry buffer,
                                                                 BufferDimensions dims,
                                                                 std::shared_ptr<Descriptors> descriptors) {
    // The constructor is private, so `std::make_unique` can't reach it; a static member can call
    // `new`.
    std::unique_ptr<QueueSyncHandle> h(new QueueSyncHandle());
    h->kind_ = Kind::AlreadyCopied;
    h->index_ = index;
    h->buffer_.emplace(std::move(buffer));
    h->copy_dimensions_ = dims;
    h->descriptors_ = std::move(descriptors);
    return h;
}

// Keeps the texture handle and the pool alive until `capture`, which takes the buffer only then.
// `index_` and `copy_dimensions_` keep their defaults for this kind.
std::unique_ptr<QueueSyncHandle> QueueSyncHandle::not_copied(BitmapHandle handle, PixelRegion area,
                                                             std::shared_ptr<Descriptors> descriptors,
                                                             std::shared_ptr<ReadbackPool> pool) {
    std::unique_ptr<QueueSyncHandle> h(new QueueSyncHandle());
    h->kind_ = Kind::NotCopied;
    h->handle_ = std::move(handle);
    h->copy_area_ = area;
    h->descriptors_ = std::move(descriptors);
    h->pool_ = std::move(pool);
    return h;
}

// Prints only the members that the handle's kind fills in. Doubled braces are fmt's escape for one
// brace, and a missing index prints as None, index 7 as Some(7).
std::string QueueSyncHandle::debug_text() const {
    if (kind_ == Kind::AlreadyCopied)
        return fmt::format(
            "AlreadyCopied {{ index: {}, copy_dimensions: BufferDimensions {{ width: {}, height: {}, "
            "unpadded_bytes_per_row: {}, padded_bytes_per_row: {} }} }}",
            index_ ? fmt::format("Some({})", *index_) : "None", copy_dimensions_.width,
            copy_dimensions_.height, copy_dimensions_.unpadded_bytes_per_row,
            copy_dimensions_.padded_bytes_per_row);
    return fmt::format(
        "NotCopied {{ copy_area: PixelRegion {{ x_min: {}, y_min: {}, x_max: {}, y_max: {} }} }}",
        copy_area_.x_min, copy_area_.y_min, copy_area_.x_max, copy_area_.y_max);
}

bool QueueSyncHandle::capture(SyncCallback with_rgba, ActiveFrame& frame, Descriptors& descriptors) {
    if (kind_ == Kind::AlreadyCopied) {
        auto& entry = *buffer_;
        const bool ok = capture_image(descriptors_->device, entry->buffer,
                                      copy_dimensions_.padded_bytes_per_row, index_, with_rgba);
        // A buffer whose mapping failed is detached from the pool before the entry is dropped, so
        // that no later read-back is given it.
        if (!ok) entry.forget();
        buffer_.reset();
        descriptors_.reset();
        return ok;
    }
    auto& handle = *handle_;
    // Three cases end without a copy and without the callback: the texture is lost, the device is
    // lost, or the handle was made for another `Descriptors` than the frame being recorded. The
    // texture and the encoder must belong to the same device.
    if (handle.impl().is_lost() || descriptors_->shared->lost.get() || descriptors_.get() != &descriptors) {
        handle_.reset();
        descriptors_.reset();
        pool_.reset();
        return false;
    }
    auto* texture = dynamic_cast<Texture*>(&handle.impl());
    if (texture == nullptr) fatal("A bitmap handle of another renderer reached the GPU renderer");
    const uint32_t texel = vgpu::bytes_per_texel(texture->texture.format());
    if (texel == 0) fatal("The texture's format has no block copy size");
    // The maxima are exclusive: x from 10 to 74 gives a width of 64.
    const uint32_t width = copy_area_.x_max - copy_area_.x_min, height = copy_area_.y_max - copy_area_.y_min;
    const BufferDimensions dims = BufferDimensions::of(width, height);
    auto entry = pool_->take(descriptors, dims);
    // The test is strict, so a buffer of exactly 4 MiB (4194304 bytes) still goes the pooled way.
    if (dims.bytes() > KEPT_READBACK_BYTES) {
        // Large read-back buffers are used once: detached from the pool, destroyed after use.
        auto buffer = entry->buffer;
        // `buffer` was taken from the entry first, because the copy and the mapping below still
        // need it once the entry is detached.
        entry.forget();
        frame.encoder.copy_texture_to_buffer(
            {.texture = texture->texture, .origin = {copy_area_.x_min, copy_area_.y_min, 0}},
            {.buffer = buffer, .layout = {.bytes_per_row = dims.padded_bytes_per_row}}, {width, height, 1});
        // The copy has to be submitted before `capture_image` waits; the index lets it wait for
        // this submission alone.
        const auto index = frame.submit_direct(descriptors);
        const bool ok =
            capture_image(descriptors.device, buffer, dims.padded_bytes_per_row, index, with_rgba);
        // The count stops at 255 instead of wrapping to 0, and goes up whether or not the capture
        // succeeded.
        uint8_t c = texture->copy_count.load();
        if (c < 255) texture->copy_count.store(c + 1);
        return ok;
    }
    // Here `entry` stays in scope until the mapping is over, so the pooled buffer is held for the
    // whole read.
    frame.encoder.copy_texture_to_buffer(
        {.texture = texture->texture, .origin = {copy_area_.x_min, copy_area_.y_min, 0}},
        {.buffer = entry->buffer, .layout = {.bytes_per_row = dims.padded_bytes_per_row}},
        {width, height, 1});
    const auto index = frame.submit_direct(descriptors);
    const bool ok =
        capture_image(descriptors.device, entry->buffer, dims.padded_bytes_per_row, index, with_rgba);
    if (!ok) entry.forget();
    uint8_t c = texture->copy_count.load();
    if (c < 255) texture->copy_count.store(c + 1);
    handle_.reset();
    descriptors_.reset();
    pool_.reset();
    return ok;
}

bool capture_image(vgpu::Device& device, vgpu::Buffer buffer, uint32_t row_pitch,
                   std::optional<vgpu::SubmissionIndex> index, const SyncCallback& with_rgba) {
    std::optional<vgpu::MapStatus> status;
    const uint64_t size = buffer.size();
    buffer.map_async(vgpu::MapMode::Read, 0, size, [&](vgpu::MapStatus s) { status = s; });
    // The map callback sets `status` during a poll. Without an index this waits for all submitted
    // work.
    const bool polled = device.poll(true, index);
    if (!status) device.poll(true);  // the mapping completes once all earlier work is done
    // An empty `status` also compares unequal to Success, so a mapping that never completed counts
    // as failed.
    if (!polled || status != vgpu::MapStatus::Success) return false;
    auto bytes = buffer.mapped_range(0, size);
    // The bytes are valid only during the callback, as `unmap` follows at once; the callback must
    // copy what it keeps and step from row to row by `row_pitch`, since rows may be padded.
    with_rgba(std::span<const uint8_t>(bytes.data(), bytes.size()), row_pitch);
    buffer.unmap();
    return true;
}

vgpu::RenderPipeline Descriptors::copy_pipeline(uint32_t sample_count, vgpu::TextureFormat format) {
    // Held while the pipeline is made, so two threads asking for the same pair can't both make it.
    std::lock_guard lock(copy_mu_);
    // Indexing inserts an empty slot for a new pair; a null `impl` marks it as not made yet.
    auto& slot = copy_pipelines_[{sample_count, format}];
    if (slot.impl) return slot;
    const auto& layouts = bind_layouts();
    const auto& shader = shaders().copy_shader;
    vgpu::RenderPipelineDescriptor d;
    // Group 1 is left empty, so the bitmap sits at group 2, where `run_copy_pipeline` binds it.
    d.layout = device.create_pipeline_layout({.bind_group_layouts = {layouts.globals, {}, layouts.bitmap}});
    d.vertex = {shader.vertex, "main", {}};
    // Two floats (8 bytes) and three floats (12 bytes) make the stride of 20; the second attribute
    // therefore starts at 8. The vertices of `triangle_textured` must keep this layout.
    d.buffers = {
        {.array_stride = 20,
         .attributes = {{vgpu::VertexFormat::Float32x2, 0, 0}, {vgpu::VertexFormat::Float32x3, 8, 1}}}};
    d.sample_count = sample_count;
    d.fragment = vgpu::ProgrammableStage{shader.fragment, "main", {}};
    d.targets = {{format, std::nullopt, vgpu::COLOR_WRITE_ALL}};
    std::unique_lock<std::mutex> one;
    // When the flag is set, a second lock lets one pipeline be made at a time among all who take
    // it. It is taken after `copy_mu_` and released before it.
    if (ONE_PIPELINE_AT_A_TIME.load()) one = std::unique_lock<std::mutex>(MAKING_A_PIPELINE);
    slot = device.create_render_pipeline(d);
    return slot;
}

size_t Descriptors::copy_pipeline_count() {
    std::lock_guard lock(copy_mu_);
    return copy_pipelines_.size();
}

void run_copy_pipeline(Descriptors& d, vgpu::TextureFormat format, const vgpu::TextureView& target,
                       const vgpu::TextureView& source, const vgpu::BindGroup& globals, uint32_t sample_count,
                       vgpu::CommandEncoder& encoder) {
    auto group = d.device.create_bind_group(
        {.layout = d.bind_layouts().bitmap,
         .entries = {{.binding = 0, .view = source},
                     {.binding = 1, .sampler = d.bitmap_samplers().sampler_for(false, false)}}});
    // `sample_count` and `format` must be those of `target`, because a pipeline only fits
    // attachments of its own sample count and format.
    auto pipeline = d.copy_pipeline(sample_count, format);
    auto pass = encoder.begin_render_pass({.color_attachments = {{.view = target,
                                                                  .load = vgpu::LoadOp::Clear,
                                                                  .store = vgpu::StoreOp::Store,
                                                                  .clear_value = {0, 0, 0, 0}}}});
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, globals);
    pass.set_bind_group(2, group);
    pass.set_vertex_buffer(0, d.quad().triangle_textured);
    // One triangle is enough to cover the target; what reaches past its edges is clipped.
    pass.draw(3, 1, 0, 0);
    pass.end();
}

}  // namespace vindle::render::gpu
