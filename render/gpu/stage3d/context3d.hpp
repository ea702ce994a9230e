#pragma once
// Stage3D on the GPU: GpuContext3D executes a movie's flash.display3D calls
// (buffers, textures, programs, render state, draws, presentation) on the
// renderer's device. Every draw is one render pass and one submission, with
// the uploads made since the last draw recorded before it.
//
// Buffers, textures and programs belong to the context that made them. A
// context made again after its device was lost is a new context on a new
// device: the objects of the old one stay with it, and one handed to another
// context (whose device cannot use it) is refused with a warning.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "gpu/gpu.hpp"
#include "render/agal/agal.hpp"
#include "render/agal/shader_builder.hpp"
#include "render/backend.hpp"
#include "render/gpu/buffers/upload_buffers.hpp"
#include "render/gpu/device/memory.hpp"

namespace vindle::render::gpu {

class Descriptors;

// A Stage3D texture: 2D, or a cube of six layers (faces +x, -x, +y, -y, +z, -z);
// width and height are the GPU texture's.
class TextureWrapper : public render::Texture {
public:
    TextureWrapper(vgpu::Texture texture, CountedMemory memory, bool cube = false, bool compressed = false)
        : texture(std::move(texture)), memory(std::move(memory)), cube(cube), compressed(compressed) {}
    uint32_t width() const override { return texture.size().width; }
    uint32_t height() const override { return texture.size().height; }
    vgpu::Texture texture;
    CountedMemory memory;  // Context3D
    bool cube = false;
    uint64_t owner = 0;  // the id of the context that made it
    // A compressedAlpha texture: its uploads are BC3 blocks, kept as they are
    // in a BC3 texture, or decoded into an RGBA one where the device has none.
    bool compressed = false;
};

class VertexBufferWrapper : public render::VertexBuffer {
public:
    vgpu::Buffer buffer;
    CountedMemory memory;  // Context3D
    uint8_t data32_per_vertex = 0;
    uint32_t num_vertices = 0;
    uint64_t owner = 0;  // the id of the context that made it
};

class IndexBufferWrapper : public render::IndexBuffer {
public:
    std::vector<uint8_t> shadow;  // the buffer's bytes, for 4-byte-aligned partial writes
    CountedMemory memory;         // Context3D
    vgpu::Buffer buffer;
    uint32_t num_indices = 0;
    uint64_t owner = 0;  // the id of the context that made it
};

struct SamplerState {
    agal::Wrapping wrapping = agal::Wrapping::Clamp;
    agal::Filter filter = agal::Filter::Nearest;
    agal::Mipmap mipmap = agal::Mipmap::Disable;
    friend bool operator==(const SamplerState&, const SamplerState&) = default;
};

// The key of a program's compiled modules: what the bindings make of them.
struct ShaderCompileData {
    agal::AttributeFormats vertex_attributes;
    std::array<std::optional<agal::Dimension>, 8> texture_dimensions;
    friend bool operator==(const ShaderCompileData&, const ShaderCompileData&) = default;
};

// What a render pipeline is made from besides the modules: the render state
// and the vertex buffer layouts (attribute formats, offsets, buffer strides
// and which attributes share a buffer).
struct PipelineKey {
    vgpu::BlendComponent color_blend, alpha_blend;
    vgpu::CompareFunction depth_compare = vgpu::CompareFunction::LessEqual;
    vgpu::TextureFormat target_format = vgpu::TextureFormat::Rgba8Unorm;
    vgpu::ColorWrites color_write_mask = vgpu::COLOR_WRITE_ALL;
    uint32_t sample_count = 1;
    bool depth_stencil_present = false;
    bool depth_write = true;
    Context3DTriangleFace culling = Context3DTriangleFace::None;
    vgpu::StencilFaceState stencil_front, stencil_back;
    uint32_t stencil_read_mask = 0, stencil_write_mask = 0;
    // Per attribute: the vertex buffer slot (0xFF unbound), offset in bytes, format, stride.
    std::array<uint8_t, 8> slot{};
    std::array<uint32_t, 8> offset{};
    std::array<uint16_t, 8> stride{};
    friend bool operator==(const PipelineKey&, const PipelineKey&) = default;
};

struct CompiledShaderProgram {
    vgpu::ShaderModule vertex;
    vgpu::ShaderModule fragment;
    vgpu::BindGroupLayout layout;
    vgpu::PipelineLayout pipeline_layout;
    // Pipelines made with these modules, most recently used first.
    std::vector<std::pair<PipelineKey, vgpu::RenderPipeline>> pipelines;
};

// An uploaded program pair with its two most recent compilations.
class ShaderPairAgal : public ShaderProgram {
public:
    agal::AgalProgram vertex;
    agal::AgalProgram fragment;
    std::array<std::optional<SamplerState>, 8> fragment_sampler_states;
    // Most recently used first; at most two.
    std::vector<std::pair<ShaderCompileData, CompiledShaderProgram>> compiled;
    uint32_t compilations = 0;  // module pairs built so far
    uint32_t pipelines_made = 0;
    uint64_t owner = 0;  // the id of the context that made it
};

// The render state pipelines are made from.
struct CurrentPipeline {
    vgpu::BlendComponent color_blend;  // (one, zero, add)
    vgpu::BlendComponent alpha_blend;
    vgpu::CompareFunction depth_compare = vgpu::CompareFunction::LessEqual;
    vgpu::TextureFormat target_format = vgpu::TextureFormat::Rgba8Unorm;
    vgpu::ColorWrites color_write_mask = vgpu::COLOR_WRITE_ALL;
    uint32_t stencil_reference = 0;
    uint32_t sample_count = 1;
    bool depth_stencil_present = false;
    bool depth_write = true;
    Context3DTriangleFace culling = Context3DTriangleFace::None;
    bool dirty = true;
    vgpu::StencilFaceState stencil_front, stencil_back;
    uint32_t stencil_read_mask = 0xFFFFFFFF, stencil_write_mask = 0xFFFFFFFF;
};

// GPU state of the Stage3D enumerations.
vgpu::BlendFactor color_factor(Context3DBlendFactor f);
vgpu::BlendFactor alpha_factor(Context3DBlendFactor f);
vgpu::CompareFunction compare_function(Context3DCompareMode m);
vgpu::StencilOperation stencil_operation(Context3DStencilAction a);

// The sample count of an anti-alias setting: 1 below 2, else the largest power
// of two not above it that both formats support (halving until they do).
uint32_t stage3d_sample_count(uint32_t anti_alias, const vgpu::TextureFormatFeatures& color,
                              const vgpu::TextureFormatFeatures& stencil);

class GpuContext3D : public Context3D {
public:
    GpuContext3D(std::shared_ptr<Descriptors> descriptors, Context3DProfile profile);
    ~GpuContext3D() override;

    Context3DProfile profile() const override { return profile_; }
    bool is_lost() const override;
    BitmapHandle bitmap_handle() const override { return front_handle_; }
    std::optional<BitmapHandle> back_buffer_handle() const override;
    std::optional<std::pair<uint32_t, uint32_t>> back_buffer_size() const override;
    bool buffers_cleared() const override { return buffers_cleared_; }
    bool should_render() const override { return current_.color.has_value(); }
    std::unique_ptr<IndexBuffer> create_index_buffer(Context3DBufferUsage usage,
                                                     uint32_t num_indices) override;
    std::shared_ptr<VertexBuffer> create_vertex_buffer(Context3DBufferUsage usage, uint32_t num_vertices,
                                                       uint8_t values_per_vertex) override;
    std::expected<std::shared_ptr<render::Texture>, Error> create_texture(uint32_t width, uint32_t height,
                                                                          Context3DTextureFormat format,
                                                                          TextureOptions options) override;
    std::expected<std::shared_ptr<render::Texture>, Error> create_cube_texture(
        uint32_t size, Context3DTextureFormat format, TextureOptions options) override;
    std::expected<void, agal::AgalError> upload_shaders(ShaderModuleCell& program,
                                                        std::span<const uint8_t> vertex_bytecode,
                                                        std::span<const uint8_t> fragment_bytecode) override;
    void process_command(Context3DCommand& command) override;
    void present() override;

    void set_render_to_back_buffer();

    // For tests: the pipeline state, and the draws submitted so far.
    const CurrentPipeline& pipeline_state() const { return pipeline_; }
    // Every context of the process has its own; the objects it makes carry it.
    uint64_t id() const { return id_; }
    uint64_t submitted_draws() const { return submitted_draws_; }

private:
    struct ViewSet {
        std::optional<vgpu::TextureView> color, depth_stencil, resolve;
    };
    struct TextureBinding {
        std::shared_ptr<TextureWrapper> texture;
        vgpu::TextureView view;
    };
    struct AttributeBinding {
        std::shared_ptr<VertexBufferWrapper> buffer;
        uint32_t offset = 0;  // in 32-bit units
        VertexAttributeFormat format = VertexAttributeFormat::Float4;
    };

    void configure_back_buffer(const Context3DCommand& c);
    void set_render_to_texture(Context3DCommand& c);
    void upload_index_data(const Context3DCommand& c);
    void upload_vertex_data(Context3DCommand& c);
    void set_program_constants(const Context3DCommand& c);
    void copy_bitmap_to_texture(Context3DCommand& c);
    void draw_triangles(const Context3DCommand& c);
    void set_stencil_actions(const Context3DCommand& c);
    // The pipeline and bind group for the current state, or none when the
    // program's modules cannot be built.
    std::optional<std::pair<vgpu::RenderPipeline, vgpu::BindGroup>> rebuild_pipeline();
    CompiledShaderProgram* compiled_program(ShaderPairAgal& program, const ShaderCompileData& key);
    void write(const vgpu::Buffer& buffer, uint64_t offset, std::span<const uint8_t> bytes);
    void mark_if(bool changed) {
        if (changed) pipeline_.dirty = true;
    }
    // Makes a colour texture (and its resolve texture when multisampled) of the back-buffer kind.
    std::pair<vgpu::Texture, std::optional<vgpu::Texture>> buffer_textures(uint32_t width, uint32_t height,
                                                                           uint32_t samples);
    vgpu::Texture depth_texture(uint32_t width, uint32_t height, uint32_t samples);
    BitmapHandle wrap(const vgpu::Texture& texture);

    // Whether an object that came back in a command was made here; warns
    // (naming the command and the object) when it was not.
    bool made_here(uint64_t owner, const char* command, const char* what) const;

    std::shared_ptr<Descriptors> descriptors_;
    Context3DProfile profile_;
    uint64_t id_;
    struct PendingClear {
        double red, green, blue, alpha;
        float depth;
        uint32_t stencil, mask;
    };
    std::optional<PendingClear> pending_clear_;
    bool buffers_cleared_ = false;
    StagingBelt belt_;
    vgpu::CommandEncoder upload_encoder_;
    vgpu::Buffer vertex_uniforms_, fragment_uniforms_;
    std::optional<std::pair<uint32_t, uint32_t>> back_size_;
    uint32_t back_samples_ = 1;
    std::optional<std::pair<uint32_t, uint32_t>> target_size_;
    ViewSet current_, back_, front_;
    BitmapHandle back_handle_, front_handle_;
    std::array<std::optional<TextureBinding>, 8> textures_;
    std::array<SamplerState, 8> samplers_{};
    std::array<std::optional<AttributeBinding>, 8> attributes_;
    std::shared_ptr<ShaderPairAgal> program_;
    CurrentPipeline pipeline_;
    std::optional<vgpu::RenderPipeline> render_pipeline_;
    std::optional<vgpu::BindGroup> bind_group_;
    std::optional<ScissorTwips> scissor_;
    // Bind groups by layout and bound textures with their sampler settings,
    // most recently used first.
    struct BindGroupEntry {
        const void* layout = nullptr;
        std::array<std::weak_ptr<TextureWrapper>, 8> textures;
        std::array<std::optional<SamplerState>, 8> samplers;
        vgpu::BindGroup group;
    };
    std::vector<BindGroupEntry> bind_groups_;
    uint64_t submitted_draws_ = 0;
    bool warned_no_target_ = false;
};

}  // namespace vindle::render::gpu
