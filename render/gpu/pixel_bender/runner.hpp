#pragma once
// Pixel Bender kernels on the GPU: a parsed kernel compiled for one device
// (`PixelBenderGpuShader`), the recording of one run into a caller's encoder
// (`run_pixelbender_shader_impl`) and the GPU texture of one image input.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gpu/gpu.hpp"
#include "render/error.hpp"
#include "render/gpu/device/gpu_loss.hpp"
#include "render/gpu/filters/filters.hpp"
#include "render/pixel_bender/shader.hpp"

namespace vindle::render::gpu {

class Descriptors;

enum class PixelBenderRunKind : uint8_t {
    Job = 0,            // an AS3 ShaderJob: samples outside a texture use the sampler's addressing
    FilterOrBlend = 1,  // a shader filter or blend: samples outside a texture are transparent black
};

// A GPU texture handed to a run by reference (the GPU blend modes' inputs). The
// caller keeps it alive for the run; it equals only itself.
class GpuRawTexture final : public RawTexture {
public:
    explicit GpuRawTexture(vgpu::Texture texture) : texture(std::move(texture)) {}
    std::string debug_text() const override { return "GpuRawTexture"; }
    vgpu::Texture texture;
};

class PixelBenderGpuShader final : public PixelBenderShaderImpl {
public:
    // Compiles the kernel for the device; the error is the translator's text.
    static std::expected<std::shared_ptr<PixelBenderGpuShader>, std::string> create(Descriptors& descriptors,
                                                                                    PixelBenderShader shader);

    std::string debug_text() const override;
    const PixelBenderShader& parsed_shader() const override { return shader; }

    vgpu::BindGroupLayout bind_group_layout;
    vgpu::PipelineLayout pipeline_layout;
    vgpu::ShaderModule vertex_shader;
    vgpu::ShaderModule fragment_shader;
    PixelBenderShader shader;
    vgpu::Buffer float_parameters_buffer;
    uint64_t float_parameters_buffer_size = 16;
    vgpu::Buffer int_parameters_buffer;
    uint64_t int_parameters_buffer_size = 16;
    vgpu::Buffer zeroed_out_of_range_mode;
    DeviceLost lost;

    // Runs of one shader are recorded one at a time.
    std::mutex run_mu;
    // Pipelines by (sample count, target format).
    std::mutex pipelines_mu;
    std::map<std::pair<uint32_t, vgpu::TextureFormat>, vgpu::RenderPipeline> pipelines;
    // This kernel rebuilt on a newer device once this one's device was lost.
    std::mutex replacement_mu;
    std::optional<PixelBenderShaderHandle> replacement;

    size_t pipeline_count() {
        std::lock_guard lock(pipelines_mu);
        return pipelines.size();
    }
};

// The GPU texture of an image input: the input's own (borrowed) or a new one
// made for this run (owned, for float samples).
struct PixelBenderInputTexture {
    vgpu::Texture texture;
    bool owned = false;
};
std::expected<PixelBenderInputTexture, Error> image_input_as_texture(Descriptors& descriptors,
                                                                     const ImageInputTexture& texture);

// Records one run of `shader` into `encoder`: the parameter uploads first, then
// one render pass drawing the kernel through `attachment` (whose view draws into
// `target`). Image inputs that are the target itself are sampled from a copy of
// it taken before the pass. Nothing is recorded when the run fails.
std::expected<void, Error> run_pixelbender_shader_impl(
    Descriptors& descriptors, PixelBenderShaderHandle shader, PixelBenderRunKind kind,
    const std::vector<PixelBenderShaderArgument>& arguments, const vgpu::Texture& target,
    vgpu::CommandEncoder& encoder, const vgpu::RenderPassColorAttachment& attachment, uint32_t sample_count,
    const FilterSource& source);

// The bytes of the parameter buffers a run's value arguments fill, in argument
// order ("_OutCoord" and strings take no slot): (float bytes, int bytes). Fails
// when the values need more slots than the buffers hold.
std::expected<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>, Error> pixel_bender_parameter_bytes(
    const PixelBenderShader& shader, const std::vector<PixelBenderShaderArgument>& arguments,
    uint64_t float_buffer_size, uint64_t int_buffer_size);

}  // namespace vindle::render::gpu
