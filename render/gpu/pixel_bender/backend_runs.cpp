// The GPU renderer's Pixel Bender entry points: compiling a parsed kernel for
// the device and running a ShaderJob.

#include <cstring>

#include "base/log.hpp"
#include "render/gpu/backend/mesh.hpp"
#include "render/gpu/backend/render_backend.hpp"
#include "render/gpu/backend/sync.hpp"
#include "render/gpu/pixel_bender/runner.hpp"

namespace vindle::render::gpu {

// Takes a parsed kernel to a shader object on the current device. A null kernel is a programming
// error and ends in fatal, while a lost device or a kernel the builder refuses comes back as an
// error value. The kernel is passed on by value, so the caller's copy stays as it was.
std::expected<PixelBenderShaderHandle, Error> GpuBackendCore::compile_pixelbender_shader(
    PixelBenderShaderPtr shader) {
    if (!shader) fatal("compile_pixelbender_shader without a shader");
    if (descriptors->shared->lost.get()) return std::unexpected(Error::device_lost());
    auto made = PixelBenderGpuShader::create(*descriptors, *shader);
    if (!made) return std::unexpected(Error::unimplemented("Failed to compile shader: " + made.error()));
    return PixelBenderShaderHandle(std::static_pointer_cast<PixelBenderShaderImpl>(*made));
}

// The result's variant follows the target: index 0 holds a sync handle for a bitmap target, index
// 1 holds float bytes read back before the return.
std::expected<PixelBenderOutput, Error> GpuBackendCore::run_pixelbender_shader(
    PixelBenderShaderHandle shader, const std::vector<PixelBenderShaderArgument>& args,
    const PixelBenderTarget& target) {
    auto& d = *descriptors;
    if (d.shared->lost.get()) return std::unexpected(Error::device_lost());
    if (const auto* bitmap = std::get_if<BitmapHandle>(&target)) {
        auto* to = dynamic_cast<Texture*>(&bitmap->impl());
        if (!to) return std::unexpected(Error::unknown_handle(*bitmap));
        if (to->lost.get()) return std::unexpected(Error::device_lost());
        // Both counters move before the run, so a run that is refused further down has still
        // advanced them.
        texture_changes++;
        to->version.fetch_add(1);
        // Clearing is harmless even when the bitmap is also an input: the runner records a copy of
        // the target ahead of this pass and samples that copy.
        vgpu::RenderPassColorAttachment attachment{.view = to->texture.create_view(),
                                                   .load = vgpu::LoadOp::Clear};
        auto ran =
            run_pixelbender_shader_impl(d, std::move(shader), PixelBenderRunKind::Job, args, to->texture,
                                        frame->encoder, attachment, 1, FilterSource::whole(to->texture));
        if (!ran) return std::unexpected(ran.error());
        frame->count_draw(d);
        const auto size = to->texture.size();
        // Nothing is submitted or read in this branch. The handle gets the bitmap, its whole
        // region and the read-back buffers instead.
        std::unique_ptr<SyncHandle> sync = QueueSyncHandle::not_copied(
            *bitmap, PixelRegion::for_whole_size(size.width, size.height), descriptors, readback_buffers);
        return std::expected<PixelBenderOutput, Error>(std::in_place, std::in_place_index<0>,
                                                       std::move(sync));
    }
    // Float bytes: four 32-bit floats a pixel, rows top first.
    const auto [w, h] = std::get<PixelBenderTargetBytes>(target);
    // An empty target succeeds with no bytes, before a zero-sized texture could be asked for.
    if (w == 0 || h == 0)
        return std::expected<PixelBenderOutput, Error>(std::in_place, std::in_place_index<1>);
    if (w > d.limits.max_texture_dimension_2d || h > d.limits.max_texture_dimension_2d)
        return std::unexpected(Error::too_large());
    auto texture =
        d.device.create_texture({.label = "PixelBender job output",
                                 .size = {w, h, 1},
                                 .format = vgpu::TextureFormat::Rgba32Float,
                                 .usage = vgpu::TEXTURE_RENDER_ATTACHMENT | vgpu::TEXTURE_COPY_SRC});
    auto& encoder = frame->encoder;
    vgpu::RenderPassColorAttachment attachment{.view = texture.create_view(), .load = vgpu::LoadOp::Clear};
    auto ran = run_pixelbender_shader_impl(d, std::move(shader), PixelBenderRunKind::Job, args, texture,
                                           encoder, attachment, 1, FilterSource::whole(texture));
    if (!ran) return std::unexpected(ran.error());
    // Rows are tight in the result but padded in the buffer. If the padding were to 256 bytes, a
    // width of 100 would give a row of 1600 and a padded row of 1792.
    const uint32_t row = w * 16;
    const uint32_t padded = vgpu::padded_bytes_per_row(w, vgpu::TextureFormat::Rgba32Float);
    auto buffer = d.device.create_buffer({.label = "PixelBender job read-back",
                                          .size = uint64_t(padded) * h,
                                          .usage = vgpu::BUFFER_MAP_READ | vgpu::BUFFER_COPY_DST});
    // The copy has to follow the render pass in the same encoder and precede the submit, whose
    // index the read-back below is given.
    encoder.copy_texture_to_buffer({.texture = texture},
                                   {.buffer = buffer, .layout = {.bytes_per_row = padded}}, {w, h, 1});
    frame->count_draw(d);
    const auto index = frame->submit_direct(d);
    std::vector<uint8_t> out;
    const bool read =
        capture_image(d.device, buffer, padded, index, [&](std::span<const uint8_t> bytes, uint32_t) {
            out.resize(size_t(row) * h);
            // Copies row by row to drop the padding: row y moves from y * padded to y * row.
            for (uint32_t y = 0; y < h; ++y)
                std::memcpy(out.data() + size_t(y) * row, bytes.data() + size_t(y) * padded, row);
        });
    // A failed read is reported as a lost device if the flag is set by now, and as lack of memory
    // otherwise.
    if (!read) return std::unexpected(d.shared->lost.get() ? Error::device_lost() : Error::out_of_memory());
    return std::expected<PixelBenderOutput, Error>(std::in_place, std::in_place_index<1>, std::move(out));
}

}  // namespace vindle::render::gpu
