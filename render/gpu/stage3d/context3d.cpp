/*
 * Executes Stage3D commands on the GPU. process_command takes them one at a time; state commands
 * update members and uploads are recorded in upload_encoder_ through belt_, while a clear waits in
 * pending_clear_. draw_triangles is where these meet: it rebuilds the pipeline if the state is
 * dirty, then submits the recorded uploads followed by one render pass that performs the clear and
 * the draw. Back and front buffers are made as a pair by configure_back_buffer and exchanged by
 * present. Programs, textures and buffers carry the id of the context that made them, and a
 * command that names another context's object is refused.
 */
#include "render/gpu/stage3d/context3d.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>

#include <fmt/format.h>

#include "base/log.hpp"
#include "render/block_compression.hpp"
#include "render/gpu/backend/mesh.hpp"
#include "render/gpu/device/descriptors.hpp"
#include "render/gpu/pipelines/pipelines.hpp"
#include "render/gpu/pipelines/shaders.hpp"
#include "render/spirv/builder.hpp"

namespace vindle::render::gpu {

namespace {

constexpr const char* LOG_TARGET = "vindle_render_gpu::context3d";
// 128 registers of four 32-bit floats, 2048 bytes. The same constant sizes the buffer and bounds
// the writes in set_program_constants, so the two stay in step.
constexpr uint64_t VERTEX_UNIFORM_BYTES = 128 * 16;
// 28 registers of four floats, 448 bytes.
constexpr uint64_t FRAGMENT_UNIFORM_BYTES = 28 * 16;

auto log() { return logger(LOG_TARGET); }

// Adding 3 and clearing the two low bits gives the next multiple of four: 5 becomes 8, while 8
// stays 8.
uint64_t round_up4(uint64_t v) { return (v + 3) & ~uint64_t(3); }

// Bytes one attribute reads from its vertex. draw_triangles adds this to the attribute's offset to
// see that the read ends inside the stride, so each size has to agree with the format that
// vertex_format returns.
uint32_t format_size(VertexAttributeFormat f) {
    switch (f) {
        case VertexAttributeFormat::Float1: return 4;
        case VertexAttributeFormat::Float2: return 8;
        case VertexAttributeFormat::Float3: return 12;
        case VertexAttributeFormat::Float4: return 16;
        case VertexAttributeFormat::Bytes4: return 4;
    }
    // Reached by a value outside the enumeration. The largest size makes the range check strict,
    // and it matches the four floats that vertex_format falls back to.
    return 16;
}

// Bytes4 is read as four normalised bytes, so the shader sees floats from 0 to 1, with 255
// becoming 1.0.
vgpu::VertexFormat vertex_format(VertexAttributeFormat f) {
    switch (f) {
        case VertexAttributeFormat::Float1: return vgpu::VertexFormat::Float32;
        case VertexAttributeFormat::Float2: return vgpu::VertexFormat::Float32x2;
        case VertexAttributeFormat::Float3: return vgpu::VertexFormat::Float32x3;
        case VertexAttributeFormat::Float4: return vgpu::VertexFormat::Float32x4;
        case VertexAttributeFormat::Bytes4: return vgpu::VertexFormat::Unorm8x4;
    }
    return vgpu::VertexFormat::Float32x4;
}

// Widening the first factor makes the whole product 64-bit. A cube of 1024x1024 faces at four
// bytes per texel counts 1024 * 1024 * 6 * 4 = 25165824 bytes.
uint64_t texture_bytes(uint32_t w, uint32_t h, uint32_t layers, vgpu::TextureFormat f) {
    return uint64_t(w) * h * layers * vgpu::bytes_per_texel(f);
}

// Context ids start at 1, so that 0 is nobody's.
uint64_t next_context_id() {
    // Relaxed order is enough, since the ids need only differ from one another and no other memory
    // is published through the counter.
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

// ---- the enumerations' GPU state

vgpu::BlendFactor color_factor(Context3DBlendFactor f) {
    using B = vgpu::BlendFactor;
    switch (f) {
        case Context3DBlendFactor::DestinationAlpha: return B::DstAlpha;
        case Context3DBlendFactor::DestinationColor: return B::Dst;
        case Context3DBlendFactor::One: return B::One;
        case Context3DBlendFactor::OneMinusDestinationAlpha: return B::OneMinusDstAlpha;
        case Context3DBlendFactor::OneMinusDestinationColor: return B::OneMinusDst;
        case Context3DBlendFactor::OneMinusSourceAlpha: return B::OneMinusSrcAlpha;
        case Context3DBlendFactor::OneMinusSourceColor: return B::OneMinusSrc;
        case Context3DBlendFactor::SourceAlpha: return B::SrcAlpha;
        case Context3DBlendFactor::SourceColor: return B::Src;
        case Context3DBlendFactor::Zero: return B::Zero;
    }
    // Reached by a value outside the enumeration.
    return B::One;
}

// Factors for the alpha channel. There a colour factor amounts to the matching alpha, so the four
// colour factors are replaced by their alpha counterparts, and the rest are shared with
// color_factor.
vgpu::BlendFactor alpha_factor(Context3DBlendFactor f) {
    using B = vgpu::BlendFactor;
    switch (f) {
        case Context3DBlendFactor::DestinationColor: return B::DstAlpha;
        case Context3DBlendFactor::OneMinusDestinationColor: return B::OneMinusDstAlpha;
        case Context3DBlendFactor::OneMinusSourceColor: return B::OneMinusSrcAlpha;
        case Context3DBlendFactor::SourceColor: return B::SrcAlpha;
        default: return color_factor(f);
    }
}

vgpu::CompareFunction compare_function(Context3DCompareMode m) {
    // The cast relies on both enumerations giving the same number to the same comparison.
    // Reordering either of them would change depth and stencil tests without a compile error.
    return static_cast<vgpu::CompareFunction>(static_cast<uint8_t>(m));
}

// Saturate stops at the ends of the stencil range and Wrap runs over them. Set writes the stencil
// reference, which draw_triangles hands to the render pass.
vgpu::StencilOperation stencil_operation(Context3DStencilAction a) {
    using S = vgpu::StencilOperation;
    switch (a) {
        case Context3DStencilAction::DecrementSaturate: return S::DecrementClamp;
        case Context3DStencilAction::DecrementWrap: return S::DecrementWrap;
        case Context3DStencilAction::IncrementSaturate: return S::IncrementClamp;
        case Context3DStencilAction::IncrementWrap: return S::IncrementWrap;
        case Context3DStencilAction::Invert: return S::Invert;
        case Context3DStencilAction::Keep: return S::Keep;
        case Context3DStencilAction::Set: return S::Replace;
        case Context3DStencilAction::Zero: return S::Zero;
    }
    return S::Keep;
}

// Finds the largest power of two that is not above the request or 16, then halves it until both
// the colour and the stencil format support it. A request of 5 starts at 4, and ends at 2 if one
// of the formats has no 4-sample support.
uint32_t stage3d_sample_count(uint32_t anti_alias, const vgpu::TextureFormatFeatures& color,
                              const vgpu::TextureFormatFeatures& stencil) {
    // Requests of 0 and 1 both mean no multisampling.
    if (anti_alias < 2) return 1;
    uint32_t count = 1;
    while (count * 2 <= anti_alias && count < 16) count *= 2;
    while (count >= 2 && !(color.supports_samples(count) && stencil.supports_samples(count))) count /= 2;
    return std::max(count, 1u);
}

// ---- creation and the interface's queries

GpuContext3D::GpuContext3D(std::shared_ptr<Descriptors> descriptors, Context3DProfile profile)
    : descriptors_(std::move(descriptors)),
      profile_(profile),
      id_(next_context_id()),
      belt_(descriptors_->device),
      back_handle_(nullptr),
      front_handle_(nullptr) {
    // Gives both handles a real 1x1 texture before any back buffer is configured, so that present
    // can swap them and wrap's bookkeeping holds from the start. back_buffer_handle does not hand
    // these out, because back_size_ is still empty.
    auto placeholder = [&] {
        vgpu::Texture t = descriptors_->device.create_texture(
            {.size = {1, 1, 1}, .format = vgpu::TextureFormat::Rgba8Unorm, .usage = vgpu::TEXTURE_COPY_SRC});
        return wrap(t);
    };
    back_handle_ = placeholder();
    front_handle_ = placeholder();
    // The two uniform buffers last as long as the context. Bind groups refer to them directly, so
    // new constants change their contents and need neither a new group nor a new pipeline.
    vertex_uniforms_ =
        descriptors_->device.create_buffer({.label = "Vertex shader uniforms",
                                            .size = VERTEX_UNIFORM_BYTES,
                                            .usage = vgpu::BUFFER_UNIFORM | vgpu::BUFFER_COPY_DST});
    fragment_uniforms_ =
        descriptors_->device.create_buffer({.label = "Fragment shader uniforms",
                                            .size = FRAGMENT_UNIFORM_BYTES,
                                            .usage = vgpu::BUFFER_UNIFORM | vgpu::BUFFER_COPY_DST});
    // An encoder has to be open before the first upload command arrives. draw_triangles puts a
    // fresh one in its place whenever it submits.
    upload_encoder_ = descriptors_->device.create_command_encoder();
}

GpuContext3D::~GpuContext3D() {
    // Writes recorded since the last draw still reach their buffers.
    belt_.finish();
    // The order is the one draw_triangles uses: the belt is finished before the encoder holding
    // its copies is submitted, and recalled after that.
    descriptors_->queue.submit(upload_encoder_.finish());
    belt_.recall();
}

// Makes a bitmap handle over an existing texture without copying its texels. The bitmap shares the
// device's lost flag and its bytes are counted as bitmap memory, with one layer assumed.
BitmapHandle GpuContext3D::wrap(const vgpu::Texture& texture) {
    auto size = texture.size();
    auto t = std::make_shared<gpu::Texture>(texture, size.width, size.height, descriptors_->shared->lost);
    t->ticket =
        CountedMemory(descriptors_->memory, texture_bytes(size.width, size.height, 1, texture.format()),
                      MemoryKind::Bitmaps);
    t->written = Written::Never;
    return BitmapHandle(t);
}

bool GpuContext3D::is_lost() const { return descriptors_->shared->lost.get(); }

// Compares an object's owner id with this context's and logs a refusal. Since 0 is no context's
// id, an object whose owner is 0 matches no context. Callers then ignore the command or treat the
// object as absent.
bool GpuContext3D::made_here(uint64_t owner, const char* command, const char* what) const {
    if (owner == id_) return true;
    log()->warn("{}: {} of another Context3D is refused", command, what);
    return false;
}

// Empty until configure_back_buffer has once accepted a size. present swaps the handles, so the
// answer names a different texture after each present.
std::optional<BitmapHandle> GpuContext3D::back_buffer_handle() const {
    if (!back_size_) return std::nullopt;
    return back_handle_;
}

std::optional<std::pair<uint32_t, uint32_t>> GpuContext3D::back_buffer_size() const { return back_size_; }

// The usage hint has no effect, so static and dynamic buffers are made alike.
std::unique_ptr<IndexBuffer> GpuContext3D::create_index_buffer(Context3DBufferUsage, uint32_t num_indices) {
    auto b = std::make_unique<IndexBufferWrapper>();
    // Indices take two bytes and writes go in whole words, so the size is rounded up and is at
    // least 4. Three indices need 6 bytes and get 8.
    uint64_t size = std::max<uint64_t>(4, round_up4(uint64_t(num_indices) * 2));
    b->buffer = descriptors_->device.create_buffer(
        {.size = size, .usage = vgpu::BUFFER_INDEX | vgpu::BUFFER_COPY_DST | vgpu::BUFFER_COPY_SRC});
    b->memory = CountedMemory(descriptors_->memory, size, MemoryKind::Context3D);
    // A copy of the contents on the CPU side. upload_index_data takes neighbouring bytes from it
    // when it widens a write to whole words, and draw_triangles scans it for the highest index. It
    // must therefore follow each change to the GPU buffer.
    b->shadow.assign(size, 0);
    b->num_indices = num_indices;
    b->owner = id_;
    return b;
}

std::shared_ptr<VertexBuffer> GpuContext3D::create_vertex_buffer(Context3DBufferUsage, uint32_t num_vertices,
                                                                 uint8_t values_per_vertex) {
    auto b = std::make_shared<VertexBufferWrapper>();
    // Each value is 32 bits wide, so 3 vertices of 5 values take 60 bytes. The size is a multiple
    // of four without rounding.
    uint64_t size = uint64_t(num_vertices) * values_per_vertex * 4;
    // A buffer of no bytes cannot be made; it is never bound for drawing either.
    b->buffer = descriptors_->device.create_buffer(
        {.size = std::max<uint64_t>(size, 4), .usage = vgpu::BUFFER_VERTEX | vgpu::BUFFER_COPY_DST});
    b->memory = CountedMemory(descriptors_->memory, size, MemoryKind::Context3D);
    // The stride, in 32-bit values. The vertex layouts and the range checks multiply it by four to
    // get bytes.
    b->data32_per_vertex = values_per_vertex;
    b->num_vertices = num_vertices;
    b->owner = id_;
    return b;
}

std::expected<std::shared_ptr<render::Texture>, Error> GpuContext3D::create_texture(
    uint32_t width, uint32_t height, Context3DTextureFormat format, TextureOptions options) {
    // A request for streaming levels fails here, before anything is created.
    if (options.streaming_levels != 0)
        return std::unexpected(
            Error::unimplemented(fmt::format("streamingLevels={}", options.streaming_levels)));
    // Half float has its own format. The other uncompressed formats all become 8-bit RGBA.
    vgpu::TextureFormat f = format == Context3DTextureFormat::RgbaHalfFloat ? vgpu::TextureFormat::Rgba16Float
                                                                            : vgpu::TextureFormat::Rgba8Unorm;
    vgpu::TextureUsages usage = vgpu::TEXTURE_COPY_DST | vgpu::TEXTURE_BINDING |
                                vgpu::TEXTURE_RENDER_ATTACHMENT | vgpu::TEXTURE_COPY_SRC;
    // This flag is kept in the wrapper even when the device cannot sample BC3 and the texture is
    // really RGBA. copy_bitmap_to_texture uses it to insist on blocks, whatever the GPU format is.
    const bool compressed = format == Context3DTextureFormat::CompressedAlpha;
    // BC3 where the device samples it (never drawn into); else RGBA that the
    // uploads are decoded into.
    if (compressed && (descriptors_->device.features() & vgpu::FEATURE_TEXTURE_COMPRESSION_BC)) {
        f = vgpu::TextureFormat::Bc3RgbaUnorm;
        // Render attachment is left out because block-compressed formats cannot be drawn into.
        // set_render_to_texture refuses such textures for the same reason.
        usage = vgpu::TEXTURE_COPY_DST | vgpu::TEXTURE_BINDING | vgpu::TEXTURE_COPY_SRC;
    }
    vgpu::Texture t =
        descriptors_->device.create_texture({.size = {width, height, 1}, .format = f, .usage = usage});
    // Checked before the memory is counted, so a failed creation adds nothing to the total.
    if (!t.valid()) return std::unexpected(Error::out_of_memory());
    CountedMemory memory(descriptors_->memory, texture_bytes(width, height, 1, f), MemoryKind::Context3D);
    auto made = std::make_shared<TextureWrapper>(std::move(t), std::move(memory), false, compressed);
    made->owner = id_;
    return made;
}

std::expected<std::shared_ptr<render::Texture>, Error> GpuContext3D::create_cube_texture(
    uint32_t size, Context3DTextureFormat format, TextureOptions options) {
    // Unlike create_texture, this only warns and goes on to make the cube with its full contents
    // expected from ordinary uploads.
    if (options.streaming_levels != 0)
        log()->warn("createCubeTexture: streaming_levels={} is not yet implemented",
                    options.streaming_levels);
    if (format == Context3DTextureFormat::CompressedAlpha)
        return std::unexpected(Error::unimplemented("compressedAlpha textures"));
    vgpu::TextureFormat f = format == Context3DTextureFormat::RgbaHalfFloat ? vgpu::TextureFormat::Rgba16Float
                                                                            : vgpu::TextureFormat::Rgba8Unorm;
    // A cube is a 2D texture of six layers, one for each face. Sampling uses one cube view over
    // all six, and drawing uses a 2D view of a single layer.
    vgpu::Texture t = descriptors_->device.create_texture(
        {.size = {size, size, 6},
         .format = f,
         .usage = vgpu::TEXTURE_COPY_DST | vgpu::TEXTURE_BINDING | vgpu::TEXTURE_RENDER_ATTACHMENT |
                  vgpu::TEXTURE_COPY_SRC});
    if (!t.valid()) return std::unexpected(Error::out_of_memory());
    CountedMemory memory(descriptors_->memory, texture_bytes(size, size, 6, f), MemoryKind::Context3D);
    auto made = std::make_shared<TextureWrapper>(std::move(t), std::move(memory), true);
    made->owner = id_;
    return made;
}

// ---- programs

std::expected<void, agal::AgalError> GpuContext3D::upload_shaders(
    ShaderModuleCell& cell, std::span<const uint8_t> vertex_bytecode,
    std::span<const uint8_t> fragment_bytecode) {
    // Both stages are parsed and checked before the cell is touched, so on any error it keeps the
    // program it had. No GPU module is made here, because compilation also depends on the vertex
    // formats and texture kinds bound at draw time.
    auto vertex = agal::parse_bytecode(vertex_bytecode);
    if (!vertex) return std::unexpected(vertex.error());
    auto fragment = agal::parse_bytecode(fragment_bytecode);
    if (!fragment) return std::unexpected(fragment.error());
    if (auto ok = agal::check_limits(*vertex); !ok) return std::unexpected(ok.error());
    if (auto ok = agal::check_limits(*fragment); !ok) return std::unexpected(ok.error());
    auto pair = std::make_shared<ShaderPairAgal>();
    pair->owner = id_;
    // Collects one sampler state for each sampler register from the fragment tokens. SetProgram
    // later copies these into the context, and draw_triangles takes a filled slot to mean that the
    // program needs a texture there.
    for (size_t i = 0; i < fragment->tokens.size(); ++i) {
        const agal::Token& t = fragment->tokens[i];
        // A token that does not sample, or whose sampler is marked to be ignored, says nothing
        // about the register's state.
        if (t.source2.kind != agal::Source2::Kind::Sampler || t.source2.sampler.special.ignore_sampler)
            continue;
        const agal::SamplerField& s = t.source2.sampler;
        SamplerState state{s.wrapping, s.filter, s.mipmap};
        auto& slot = pair->fragment_sampler_states[s.reg_num];  // below 8: check_limits
        // The first use of a register fixes its state, and later uses have to agree. If tokens 0
        // and 3 sample register 0, one with linear and the other with nearest filtering, the
        // upload fails.
        if (!slot) {
            slot = state;
        } else if (*slot != state) {
            agal::AgalError e;
            e.kind = agal::AgalErrorKind::SamplerConfigMismatch;
            // Token numbers in errors count from 1, so a mismatch at index 3 is reported as token
            // 4.
            e.token = i + 1;
            e.shader_type = fragment->shader_type;
            return std::unexpected(e);
        }
    }
    // Moved only now, since the loop above still reads the fragment's tokens.
    pair->vertex = std::move(*vertex);
    pair->fragment = std::move(*fragment);
    cell.program = std::move(pair);
    return {};
}

// Finds or builds the variant of a program for the given attribute formats and texture dimensions.
// The list keeps the most recently used variant in front. The returned pointer refers into that
// list, so it must not be kept across another call for the same program; null means that the build
// failed.
CompiledShaderProgram* GpuContext3D::compiled_program(ShaderPairAgal& p, const ShaderCompileData& key) {
    for (size_t i = 0; i < p.compiled.size(); ++i) {
        if (p.compiled[i].first == key) {
            // Rotating the range up to and including i brings entry i to the front and moves those
            // before it back by one, so [A, B] with i = 1 becomes [B, A].
            std::rotate(p.compiled.begin(), p.compiled.begin() + static_cast<ptrdiff_t>(i),
                        p.compiled.begin() + static_cast<ptrdiff_t>(i) + 1);
            return &p.compiled.front().second;
        }
    }
    // The vertex stage is built first because the fragment stage takes its varyings. A vertex
    // error is passed on as the fragment result, so the single check below covers both stages.
    auto vertex = agal::AgalShaderBuilder::build_module(p.vertex, key.vertex_attributes);
    std::expected<agal::ShaderModuleWords, agal::ShaderBuildError> fragment =
        vertex ? agal::AgalShaderBuilder::build_module(p.fragment, key.vertex_attributes, vertex->varyings)
               : std::unexpected(vertex.error());
    if (!fragment) {
        // Missing vertex attribute data is left out of the log. The caller still gets null, and
        // the draw is skipped like one with any other build error.
        if (fragment.error().kind != agal::ShaderBuildError::Kind::MissingVertexAttributeData)
            log()->error("Failed to compile AGAL shaders: {}", agal::debug_string(fragment.error()));
        return nullptr;
    }
    // The device sees only modules that validate.
    for (const auto* words : {&vertex->words, &fragment->words}) {
        if (auto ok = spirv::validate(*words); !ok) {
            log()->error("Failed to compile AGAL shaders: Unimplemented(\"invalid module: {}\")", ok.error());
            return nullptr;
        }
    }
    CompiledShaderProgram c;
    c.vertex =
        descriptors_->device.create_shader_module({.label = "AGAL vertex shader", .spirv = vertex->words});
    c.fragment = descriptors_->device.create_shader_module(
        {.label = "AGAL fragment shader", .spirv = fragment->words});
    // Binding numbers are 0 and 1 for the uniforms, 2 to 9 for samplers and 10 to 17 for textures;
    // slot 3 uses 5 and 13. rebuild_pipeline fills its entries with the same numbers, so both
    // places have to change together.
    vgpu::BindGroupLayoutDescriptor layout;
    layout.entries.push_back(
        {.binding = 0, .visibility = vgpu::STAGE_VERTEX, .type = vgpu::BindingType::UniformBuffer});
    layout.entries.push_back(
        {.binding = 1, .visibility = vgpu::STAGE_FRAGMENT, .type = vgpu::BindingType::UniformBuffer});
    for (uint32_t i = 0; i < 8; ++i) {
        // Just the slots with a texture enter the layout. Binding or unbinding one therefore gives
        // another key and another variant.
        if (!key.texture_dimensions[i]) continue;
        layout.entries.push_back({.binding = 2 + i,
                                  .visibility = vgpu::STAGE_FRAGMENT,
                                  .type = vgpu::BindingType::FilteringSampler});
        layout.entries.push_back(
            {.binding = 10 + i, .visibility = vgpu::STAGE_FRAGMENT, .type = vgpu::BindingType::FloatTexture});
    }
    c.layout = descriptors_->device.create_bind_group_layout(layout);
    c.pipeline_layout = descriptors_->device.create_pipeline_layout({.bind_group_layouts = {c.layout}});
    ++p.compilations;
    // At most two variants are kept for a program. Dropping the last one also drops the pipelines
    // cached inside it.
    if (p.compiled.size() >= 2) p.compiled.pop_back();
    p.compiled.insert(p.compiled.begin(), {key, std::move(c)});
    return &p.compiled.front().second;
}

std::optional<std::pair<vgpu::RenderPipeline, vgpu::BindGroup>> GpuContext3D::rebuild_pipeline() {
    // Works in four steps: compile the variant, find or make its bind group, lay out the vertex
    // buffers, then find or make the pipeline. An empty result tells draw_triangles to skip the
    // draw.
    if (!program_) return std::nullopt;
    const BitmapSamplers& samplers = descriptors_->bitmap_samplers();
    ShaderCompileData key;
    for (uint32_t i = 0; i < 8; ++i) {
        // The shader key holds just the format of an attribute. Its offset, stride and buffer slot
        // do not alter the shader code and belong to the pipeline key below.
        if (attributes_[i]) key.vertex_attributes[i] = attributes_[i]->format;
        if (textures_[i])
            key.texture_dimensions[i] =
                textures_[i]->texture->cube ? agal::Dimension::Cube : agal::Dimension::TwoD;
    }
    CompiledShaderProgram* compiled = compiled_program(*program_, key);
    if (!compiled) return std::nullopt;
    // Cleared only after the shaders have compiled. A failed build leaves the state dirty, so the
    // next draw tries again.
    pipeline_.dirty = false;

    std::vector<vgpu::BindGroupEntry> entries;
    entries.push_back({.binding = 0, .buffer = vertex_uniforms_});
    entries.push_back({.binding = 1, .buffer = fragment_uniforms_});
    for (uint32_t i = 0; i < 8; ++i) {
        if (!textures_[i]) continue;
        using A = vgpu::AddressMode;
        const SamplerState& s = samplers_[i];
        A u = A::ClampToEdge, v = A::ClampToEdge;
        // Index of the linear sampler for the wrapping mode; the nearest one follows it. Repeat
        // uses 0 and 1, clamp 2 and 3, and the mixed modes 4 to 7, so ClampURepeatV with nearest
        // filtering picks 4 + 1 = 5.
        uint32_t fixed = 2;  // clamp
        switch (s.wrapping) {
            case agal::Wrapping::Clamp: break;
            case agal::Wrapping::Repeat:
                u = v = A::Repeat;
                fixed = 0;
                break;
            case agal::Wrapping::ClampURepeatV:
                v = A::Repeat;
                fixed = 4;
                break;
            case agal::Wrapping::RepeatUClampV:
                u = A::Repeat;
                fixed = 6;
                break;
        }
        const vgpu::Sampler* sampler = nullptr;
        switch (s.filter) {
            case agal::Filter::Nearest: sampler = &samplers.fixed[fixed + 1]; break;
            case agal::Filter::Linear: sampler = &samplers.fixed[fixed]; break;
            // The anisotropic filters look their sampler up by level and address modes. When the
            // lookup finds none, the linear sampler with the same wrapping is used.
            default: {
                uint8_t level = s.filter == agal::Filter::Anisotropic2x   ? 2
                                : s.filter == agal::Filter::Anisotropic4x ? 4
                                : s.filter == agal::Filter::Anisotropic8x ? 8
                                                                          : 16;
                sampler = samplers.lookup(GpuSamplerConfig{level, u, v});
                if (!sampler) sampler = &samplers.fixed[fixed];
            }
        }
        entries.push_back({.binding = 2 + i, .sampler = *sampler});
        entries.push_back({.binding = 10 + i, .view = textures_[i]->view});
    }
    // A bind group made before for the same layout, textures and samplers serves again.
    const void* layout_id = compiled->layout.impl.get();
    // Textures are held weakly here, so the cache does not keep a released wrapper alive. An
    // expired one locks to null and cannot match a bound texture. Sampler states are compared for
    // bound slots alone, as the others are not part of the group.
    auto same_bindings = [&](const BindGroupEntry& e) {
        if (e.layout != layout_id) return false;
        for (uint32_t i = 0; i < 8; ++i) {
            auto held = e.textures[i].lock();
            TextureWrapper* bound = textures_[i] ? textures_[i]->texture.get() : nullptr;
            if (held.get() != bound) return false;
            if (bound && e.samplers[i] != samplers_[i]) return false;
        }
        return true;
    };
    vgpu::BindGroup group;
    if (auto it = std::find_if(bind_groups_.begin(), bind_groups_.end(), same_bindings);
        it != bind_groups_.end()) {
        // Moves the hit to the front, so that the entry dropped from the back is the least
        // recently used one.
        std::rotate(bind_groups_.begin(), it, it + 1);
        group = bind_groups_.front().group;
    } else {
        group = descriptors_->device.create_bind_group({.layout = compiled->layout, .entries = entries});
        BindGroupEntry e{.layout = layout_id, .group = group};
        for (uint32_t i = 0; i < 8; ++i) {
            if (!textures_[i]) continue;
            e.textures[i] = textures_[i]->texture;
            e.samplers[i] = samplers_[i];
        }
        // Eight groups are kept for the whole context, across programs; the layout pointer tells
        // them apart.
        if (bind_groups_.size() >= 8) bind_groups_.pop_back();
        bind_groups_.insert(bind_groups_.begin(), std::move(e));
    }

    // One layout per vertex buffer, in the order of first use.
    std::vector<std::pair<const VertexBufferWrapper*, vgpu::VertexBufferLayout>> buffers;
    for (uint32_t i = 0; i < 8; ++i) {
        if (!attributes_[i]) continue;
        const AttributeBinding& a = *attributes_[i];
        auto it =
            std::find_if(buffers.begin(), buffers.end(), [&](auto& b) { return b.first == a.buffer.get(); });
        if (it == buffers.end()) {
            // Attributes that share a buffer share one layout. With 5 values per vertex, attribute
            // 0 at offset 0 and attribute 1 at offset 3 give one layout of stride 20 with byte
            // offsets 0 and 12.
            buffers.push_back({a.buffer.get(), {.array_stride = uint64_t(a.buffer->data32_per_vertex) * 4}});
            // The push may have moved the vector's storage, so the iterator is taken again.
            it = buffers.end() - 1;
        }
        it->second.attributes.push_back(
            {.format = vertex_format(a.format), .offset = uint64_t(a.offset) * 4, .shader_location = i});
    }
    // Holds the state that is fixed when a pipeline is made. The stencil reference is absent
    // because the render pass sets it. Attribute formats are absent because this cache belongs to
    // one shader variant, whose own key already includes them.
    PipelineKey pkey{pipeline_.color_blend,           pipeline_.alpha_blend,      pipeline_.depth_compare,
                     pipeline_.target_format,         pipeline_.color_write_mask, pipeline_.sample_count,
                     pipeline_.depth_stencil_present, pipeline_.depth_write,      pipeline_.culling,
                     pipeline_.stencil_front,         pipeline_.stencil_back,     pipeline_.stencil_read_mask,
                     pipeline_.stencil_write_mask};
    // 0xFF marks an attribute that is not bound. Real slots run from 0 to 7, so the two cannot be
    // confused.
    pkey.slot.fill(0xFF);
    for (uint32_t i = 0; i < 8; ++i) {
        if (!attributes_[i]) continue;
        auto it = std::find_if(buffers.begin(), buffers.end(),
                               [&](auto& b) { return b.first == attributes_[i]->buffer.get(); });
        // The slot is the buffer's position in order of first use. draw_triangles binds the vertex
        // buffers by the same rule.
        pkey.slot[i] = static_cast<uint8_t>(it - buffers.begin());
        pkey.offset[i] = attributes_[i]->offset * 4;
        pkey.stride[i] = static_cast<uint16_t>(attributes_[i]->buffer->data32_per_vertex * 4);
    }
    auto& made = compiled->pipelines;
    for (size_t i = 0; i < made.size(); ++i) {
        if (made[i].first == pkey) {
            std::rotate(made.begin(), made.begin() + static_cast<ptrdiff_t>(i),
                        made.begin() + static_cast<ptrdiff_t>(i) + 1);
            // A hit returns the existing pipeline, together with the bind group found or made
            // above.
            return std::pair{made.front().second, std::move(group)};
        }
    }
    vgpu::RenderPipelineDescriptor desc;
    desc.layout = compiled->pipeline_layout;
    desc.vertex = {.module = compiled->vertex, .entry_point = "main"};
    // The layouts are moved out here, so the list must not be read for strides or attributes after
    // this point.
    for (auto& [_, l] : buffers) desc.buffers.push_back(std::move(l));
    // Clockwise triangles face the front, which decides what the culling and the two stencil faces
    // below refer to.
    desc.front_face = vgpu::FrontFace::Cw;
    switch (pipeline_.culling) {
        case Context3DTriangleFace::None: desc.cull_mode = vgpu::CullMode::None; break;
        case Context3DTriangleFace::Back: desc.cull_mode = vgpu::CullMode::Back; break;
        case Context3DTriangleFace::Front: desc.cull_mode = vgpu::CullMode::Front; break;
        // There is no cull mode for both faces, so this logs an error and draws with culling off.
        case Context3DTriangleFace::FrontAndBack:
            log()->error("FrontAndBack culling not supported!");
            desc.cull_mode = vgpu::CullMode::None;
            break;
    }
    // A pipeline must agree with its render pass on whether there is a depth-stencil attachment.
    // That is why changing to a target with or without one affects the pipeline.
    if (pipeline_.depth_stencil_present) {
        desc.depth_stencil = vgpu::DepthStencilState{.format = vgpu::TextureFormat::Depth24PlusStencil8,
                                                     .depth_write_enabled = pipeline_.depth_write,
                                                     .depth_compare = pipeline_.depth_compare,
                                                     .front = pipeline_.stencil_front,
                                                     .back = pipeline_.stencil_back,
                                                     .read_mask = pipeline_.stencil_read_mask,
                                                     .write_mask = pipeline_.stencil_write_mask};
    }
    desc.sample_count = pipeline_.sample_count;
    desc.fragment = vgpu::ProgrammableStage{.module = compiled->fragment, .entry_point = "main"};
    desc.targets.push_back({.format = pipeline_.target_format,
                            .blend = vgpu::BlendState{pipeline_.color_blend, pipeline_.alpha_blend},
                            .write_mask = pipeline_.color_write_mask});
    vgpu::RenderPipeline pipeline;
    // When the flag is set, pipeline creation takes a shared mutex, so threads make their
    // pipelines one after another.
    if (ONE_PIPELINE_AT_A_TIME.load()) {
        std::lock_guard lock(MAKING_A_PIPELINE);
        pipeline = descriptors_->device.create_render_pipeline(desc);
    } else {
        pipeline = descriptors_->device.create_render_pipeline(desc);
    }
    ++program_->pipelines_made;
    // Each shader variant keeps at most sixteen pipelines, dropping the least recently used.
    if (made.size() >= 16) made.pop_back();
    made.insert(made.begin(), {pkey, pipeline});
    return std::pair{std::move(pipeline), std::move(group)};
}

// ---- buffers of the back and front

std::pair<vgpu::Texture, std::optional<vgpu::Texture>> GpuContext3D::buffer_textures(uint32_t width,
                                                                                     uint32_t height,
                                                                                     uint32_t samples) {
    auto& device = descriptors_->device;
    const vgpu::TextureUsages full =
        vgpu::TEXTURE_COPY_SRC | vgpu::TEXTURE_BINDING | vgpu::TEXTURE_RENDER_ATTACHMENT;
    // With one sample the same texture is drawn into and read back. The empty second member tells
    // configure_back_buffer to wrap the colour texture itself.
    if (samples == 1)
        return {device.create_texture({.size = {width, height, 1}, .usage = full}), std::nullopt};
    vgpu::Texture color = device.create_texture(
        {.size = {width, height, 1}, .sample_count = samples, .usage = vgpu::TEXTURE_RENDER_ATTACHMENT});
    // A multisampled texture is used here purely as an attachment. The single-sample resolve
    // texture is the one that can be copied or sampled afterwards.
    vgpu::Texture resolve = device.create_texture({.size = {width, height, 1}, .usage = full});
    return {std::move(color), std::move(resolve)};
}

// The format is the one rebuild_pipeline names in its depth-stencil state, and the sample count
// has to equal that of the colour attachment in the same pass.
vgpu::Texture GpuContext3D::depth_texture(uint32_t width, uint32_t height, uint32_t samples) {
    return descriptors_->device.create_texture({.label = "Context3D depth texture",
                                                .size = {width, height, 1},
                                                .sample_count = samples,
                                                .format = vgpu::TextureFormat::Depth24PlusStencil8,
                                                .usage = vgpu::TEXTURE_RENDER_ATTACHMENT});
}

void GpuContext3D::configure_back_buffer(const Context3DCommand& c) {
    // A refused size leaves the earlier back buffer and all target state as they were.
    if (c.width == 0 || c.height == 0 || c.width > descriptors_->limits.max_texture_dimension_2d ||
        c.height > descriptors_->limits.max_texture_dimension_2d) {
        log()->warn("configureBackBuffer: the size {}x{} is refused", c.width, c.height);
        return;
    }
    uint32_t samples = stage3d_sample_count(
        c.anti_alias, descriptors_->adapter.texture_format_features(vgpu::TextureFormat::Rgba8Unorm),
        descriptors_->adapter.texture_format_features(vgpu::TextureFormat::Stencil8));
    // Both sets are made now, with the same size and sample count, so that present can exchange
    // them without changing the pipeline.
    auto [back_color, back_resolve] = buffer_textures(c.width, c.height, samples);
    auto [front_color, front_resolve] = buffer_textures(c.width, c.height, samples);
    // Configuring also selects the back buffer as the current target, even if a texture was being
    // drawn into.
    current_.color = back_color.create_view();
    if (c.depth_and_stencil) {
        back_.depth_stencil = depth_texture(c.width, c.height, samples).create_view();
        front_.depth_stencil = depth_texture(c.width, c.height, samples).create_view();
        current_.depth_stencil = back_.depth_stencil;
    } else {
        back_.depth_stencil = front_.depth_stencil = current_.depth_stencil = std::nullopt;
    }
    // back_size_ stays with the back buffer, while target_size_ follows whatever is being drawn
    // into. set_render_to_back_buffer copies the first into the second.
    back_size_ = target_size_ = std::pair{c.width, c.height};
    back_samples_ = samples;
    back_.color = current_.color;
    back_.resolve = back_resolve ? std::optional(back_resolve->create_view()) : std::nullopt;
    front_.color = front_color.create_view();
    front_.resolve = front_resolve ? std::optional(front_resolve->create_view()) : std::nullopt;
    // The handles have to name textures that can be read: the colour textures with one sample, the
    // resolve textures with more.
    if (samples == 1) {
        back_handle_ = wrap(back_color);
        front_handle_ = wrap(front_color);
        current_.resolve = std::nullopt;
    } else {
        current_.resolve = back_.resolve;
        back_handle_ = wrap(*back_resolve);
        front_handle_ = wrap(*front_resolve);
    }
    // The comparison reads the old pipeline values, so it has to come before the three assignments
    // below.
    mark_if(pipeline_.depth_stencil_present != c.depth_and_stencil || pipeline_.sample_count != samples ||
            pipeline_.target_format != vgpu::TextureFormat::Rgba8Unorm);
    pipeline_.depth_stencil_present = c.depth_and_stencil;
    pipeline_.sample_count = samples;
    pipeline_.target_format = vgpu::TextureFormat::Rgba8Unorm;
    // The new textures have not been cleared, so a draw before the next Clear logs a warning.
    buffers_cleared_ = false;
}

void GpuContext3D::set_render_to_back_buffer() {
    // Before the first successful configuration this leaves the target size empty, and
    // draw_triangles then refuses to draw.
    target_size_ = back_size_;
    current_ = back_;
    mark_if(pipeline_.depth_stencil_present != current_.depth_stencil.has_value() ||
            pipeline_.sample_count != back_samples_ ||
            pipeline_.target_format != vgpu::TextureFormat::Rgba8Unorm);
    pipeline_.depth_stencil_present = current_.depth_stencil.has_value();
    pipeline_.sample_count = back_samples_;
    pipeline_.target_format = vgpu::TextureFormat::Rgba8Unorm;
}

void GpuContext3D::present() {
    // Handles and views are swapped together so that back_handle_ keeps naming the texture behind
    // back_. Nothing is submitted here; uploads recorded since the last draw wait for the next
    // one.
    std::swap(back_handle_, front_handle_);
    std::swap(back_, front_);
    // current_ is a copy of back_, so it has to be taken again after the swap.
    set_render_to_back_buffer();
    buffers_cleared_ = false;
    // A clear that no draw has picked up is dropped and does not carry over into the next frame.
    pending_clear_.reset();
}

// Redirects later draws into a texture. A refused request keeps the current target, and once the
// texture is recognised each way out releases the command's reference to it.
void GpuContext3D::set_render_to_texture(Context3DCommand& c) {
    auto* texture = dynamic_cast<TextureWrapper*>(c.texture.get());
    if (!texture) return;
    if (!made_here(texture->owner, "setRenderToTexture", "a texture")) {
        c.texture.reset();
        return;
    }
    if (vgpu::is_compressed(texture->texture.format())) {
        log()->warn("setRenderToTexture: a compressed texture is not drawn into");
        c.texture.reset();
        return;
    }
    uint32_t layers = texture->cube ? 6 : 1;
    // A 2D texture accepts surface 0, a cube 0 to 5, which is also the array layer to draw into.
    if (c.surface_selector >= layers) {
        log()->warn("setRenderToTexture: surface {} of a texture with {} surfaces is refused",
                    c.surface_selector, layers);
        c.texture.reset();
        return;
    }
    // An attachment is a single 2D layer, so a cube face is viewed as a plain 2D texture.
    vgpu::TextureViewDescriptor face{.dimension = vgpu::TextureViewDimension::D2,
                                     .base_array_layer = c.surface_selector,
                                     .array_layer_count = 1};
    vgpu::TextureFormat format = texture->texture.format();
    // As for the back buffer: a supported power of two (3 is no sample count).
    uint32_t samples =
        stage3d_sample_count(c.anti_alias, descriptors_->adapter.texture_format_features(format),
                             descriptors_->adapter.texture_format_features(vgpu::TextureFormat::Stencil8));
    uint32_t w = texture->width(), h = texture->height();
    target_size_ = std::pair{w, h};
    // With several samples the draws go to a temporary multisampled texture, and the given texture
    // becomes the resolve target. With one sample it is drawn into directly.
    if (samples > 1) {
        vgpu::Texture ms = descriptors_->device.create_texture({.size = {w, h, 1},
                                                                .sample_count = samples,
                                                                .format = format,
                                                                .usage = vgpu::TEXTURE_RENDER_ATTACHMENT});
        current_.resolve = texture->texture.create_view(face);
        current_.color = ms.create_view();
    } else {
        current_.resolve = std::nullopt;
        current_.color = texture->texture.create_view(face);
    }
    // Each call makes a new depth-stencil texture, so depth from an earlier use of the same target
    // is not carried over.
    current_.depth_stencil =
        c.depth_and_stencil ? std::optional(depth_texture(w, h, samples).create_view()) : std::nullopt;
    mark_if(pipeline_.depth_stencil_present != c.depth_and_stencil);
    pipeline_.depth_stencil_present = c.depth_and_stencil;
    // A texture cannot be sampled in the pass that draws into it, so each slot holding it is
    // unbound. It has to be bound again with SetTextureAt, and until then a program that samples
    // the slot does not draw.
    for (auto& binding : textures_) {
        if (binding && binding->texture.get() == texture) {
            binding.reset();
            pipeline_.dirty = true;
        }
    }
    mark_if(pipeline_.sample_count != samples || pipeline_.target_format != format);
    pipeline_.sample_count = samples;
    pipeline_.target_format = format;
    c.texture.reset();
}

// ---- uploads

void GpuContext3D::write(const vgpu::Buffer& buffer, uint64_t offset, std::span<const uint8_t> bytes) {
    if (bytes.empty()) return;
    // The belt copies whole 4-byte words.
    uint64_t size = round_up4(bytes.size());
    // Records a copy into upload_encoder_, which is submitted ahead of the next draw. The offset
    // has to be a multiple of four; the index upload rounds its offset down, and the others have
    // one by construction.
    auto dst = belt_.write_buffer(upload_encoder_, buffer, offset, size);
    std::memcpy(dst.data(), bytes.data(), bytes.size());
    // Fills the rest of the last word with zeros, which also reach the buffer: 6 bytes of data
    // write 8, the last two zero.
    if (size > bytes.size()) std::memset(dst.data() + bytes.size(), 0, size - bytes.size());
}

void GpuContext3D::upload_index_data(const Context3DCommand& c) {
    auto* b = dynamic_cast<IndexBufferWrapper*>(c.index_buffer);
    if (!b || c.bytes.empty() || !made_here(b->owner, "uploadFromByteArray", "an index buffer")) return;
    uint64_t offset = c.start * 2, n = c.bytes.size();
    // The start is bounded on its own first, so a huge value cannot wrap when doubled and appear
    // to fit.
    if (c.start > b->shadow.size() || offset + n > uint64_t(b->num_indices) * 2) {
        log()->warn("uploadFromByteArray: indices {} to {} are outside the index buffer of {}", c.start,
                    c.start + n / 2, b->num_indices);
        return;
    }
    std::memcpy(b->shadow.data() + offset, c.bytes.data(), n);
    // Widens the range to whole words and takes the extra bytes from the shadow. Two indices at
    // index 3 cover bytes 6 to 10, so bytes 4 to 12 are written and indices 2 and 5 keep their
    // values. The shadow was updated first, so the new data is in it.
    uint64_t start = offset & ~uint64_t(3), end = round_up4(offset + n);
    write(b->buffer, start, std::span(b->shadow).subspan(start, end - start));
}

void GpuContext3D::upload_vertex_data(Context3DCommand& c) {
    auto* b = dynamic_cast<VertexBufferWrapper*>(c.vertex_buffer.get());
    if (b && !c.bytes.empty() && made_here(b->owner, "uploadFromByteArray", "a vertex buffer")) {
        uint64_t per_vertex = uint64_t(b->data32_per_vertex) * 4;
        // The start counts vertices, not bytes: vertex 2 with 5 values each begins at byte 40.
        uint64_t offset = c.start * per_vertex;
        uint64_t size = uint64_t(b->num_vertices) * per_vertex;
        if (c.start > b->num_vertices || offset + c.bytes.size() > size)
            log()->warn(
                "uploadFromByteArray: {} bytes at vertex {} are outside the vertex buffer of {} vertices",
                c.bytes.size(), c.start, b->num_vertices);
        else
            write(b->buffer, offset, c.bytes);
    }
    // The command's reference is released whether or not the upload was accepted.
    c.vertex_buffer.reset();
}

void GpuContext3D::set_program_constants(const Context3DCommand& c) {
    if (c.values.empty()) return;
    bool vertex = c.program_type == ProgramType::Vertex;
    uint64_t limit = vertex ? VERTEX_UNIFORM_BYTES : FRAGMENT_UNIFORM_BYTES;
    // A register is four floats, 16 bytes. For the fragment stage, 4 values from register 27 begin
    // at 432 and end exactly at the limit of 448.
    uint64_t offset = uint64_t(c.first_register) * 16, size = c.values.size() * 4;
    // Comparing with the space left avoids adding two large numbers. A write that would go past
    // the end is refused whole, not cut short.
    if (offset > limit || size > limit - offset) {
        log()->warn("setProgramConstants: {} values from register {} go past the {} registers",
                    c.values.size(), c.first_register, limit / 16);
        return;
    }
    write(vertex ? vertex_uniforms_ : fragment_uniforms_, offset,
          std::span(reinterpret_cast<const uint8_t*>(c.values.data()), size));
}

void GpuContext3D::copy_bitmap_to_texture(Context3DCommand& c) {
    auto* texture = dynamic_cast<TextureWrapper*>(c.texture.get());
    if (!texture) return;
    if (!made_here(texture->owner, "upload", "a texture")) {
        c.texture.reset();
        return;
    }
    vgpu::TextureFormat format = texture->texture.format();
    // Blocks go into compressedAlpha textures and pixels into the others. The test uses the
    // wrapper's flag, since the GPU format may be RGBA in both cases.
    if (c.blocks != texture->compressed) {
        log()->warn("upload: {} into a {} texture is refused", c.blocks ? "compressed blocks" : "pixels",
                    texture->compressed ? "compressedAlpha" : "uncompressed");
        c.texture.reset();
        return;
    }
    std::optional<std::vector<uint8_t>> decoded;
    if (c.blocks) {
        // Blocks have to cover the whole texture in exactly the expected number of bytes; partial
        // uploads are possible for pixels only.
        if (c.width != texture->width() || c.height != texture->height() || c.layer != 0 ||
            c.bytes.size() != render::block_bytes(render::BlockFormat::Bc3, c.width, c.height)) {
            log()->warn("upload: {} bytes of blocks do not cover the {}x{} texture", c.bytes.size(),
                        texture->width(), texture->height());
            c.texture.reset();
            return;
        }
        // The device could not sample BC3 when this texture was made, so the blocks are expanded
        // to texels. From here on the upload is treated like ordinary pixels, and the size check
        // below applies to the decoded bytes.
        if (!vgpu::is_compressed(format)) {
            decoded = render::decode_blocks(render::BlockFormat::Bc3, c.bytes, c.width, c.height);
            if (!decoded) {
                c.texture.reset();
                return;
            }
            c.bytes = *decoded;
        }
    }
    // Rows of blocks for a compressed texture, of texels else.
    const uint32_t bd = vgpu::block_dimension(format);
    // Rounds the width up to whole blocks. For BC3, with 4x4 blocks of 16 bytes, a width of 10
    // gives 3 blocks and 48 bytes; an uncompressed format has a block dimension of 1.
    const uint64_t row = (uint64_t(c.width) + bd - 1) / bd * vgpu::bytes_per_block(format);
    const uint32_t rows = (c.height + bd - 1) / bd;
    // Every buffer copy's rows are padded to the copy alignment.
    uint64_t padded = (row + vgpu::COPY_BYTES_PER_ROW_ALIGNMENT - 1) / vgpu::COPY_BYTES_PER_ROW_ALIGNMENT *
                      vgpu::COPY_BYTES_PER_ROW_ALIGNMENT;
    // Pixels may cover less than the texture and then land at its top left corner. The byte count
    // has to match the unpadded rows exactly, which keeps the row copies below inside the source.
    if (c.width == 0 || c.height == 0 || c.width > texture->width() || c.height > texture->height() ||
        c.layer >= (texture->cube ? 6u : 1u) || c.bytes.size() != row * rows) {
        log()->warn("upload: {} bytes of {}x{} (layer {}) do not fit the {}x{} texture", c.bytes.size(),
                    c.width, c.height, c.layer, texture->width(), texture->height());
        c.texture.reset();
        return;
    }
    // The staging buffer is mapped from creation, so it can be filled without waiting for the GPU.
    // Its rows are wider than the source rows: at an alignment of 256, a row of 40 bytes takes
    // 256.
    vgpu::Buffer staging = descriptors_->device.create_buffer(
        {.size = padded * rows, .usage = vgpu::BUFFER_COPY_SRC, .mapped_at_creation = true});
    auto dst = staging.mapped_range(0, padded * rows);
    // If the mapped range does not have the expected size, nothing is written and no copy is
    // recorded.
    if (dst.size() == padded * rows) {
        for (uint32_t y = 0; y < rows; ++y) {
            std::memcpy(dst.data() + y * padded, c.bytes.data() + y * row, row);
            std::memset(dst.data() + y * padded + row, 0, padded - row);
        }
        // A buffer must not be mapped while the GPU uses it, so it is unmapped before the copy can
        // be submitted.
        staging.unmap();
        // Recorded in the same encoder as the buffer writes, so it too takes effect before the
        // next draw.
        upload_encoder_.copy_buffer_to_texture(
            {.buffer = staging,
             .layout = {.offset = 0, .bytes_per_row = uint32_t(padded), .rows_per_image = rows}},
            {.texture = texture->texture, .origin = {0, 0, c.layer}}, {c.width, c.height, 1});
    }
    c.texture.reset();
}

void GpuContext3D::set_stencil_actions(const Context3DCommand& c) {
    // The three actions go in as stencil fail, depth fail and both pass.
    vgpu::StencilFaceState given{
        compare_function(c.compare), stencil_operation(c.action_on_depth_pass_stencil_fail),
        stencil_operation(c.action_on_depth_fail), stencil_operation(c.action_on_both_pass)};
    vgpu::StencilFaceState inert;
    bool front = c.face == Context3DTriangleFace::Front || c.face == Context3DTriangleFace::FrontAndBack;
    bool back = c.face == Context3DTriangleFace::Back || c.face == Context3DTriangleFace::FrontAndBack;
    pipeline_.stencil_front = front ? given : inert;
    pipeline_.stencil_back = back ? given : inert;
    pipeline_.dirty = true;
}

// ---- drawing

void GpuContext3D::draw_triangles(const Context3DCommand& c) {
    auto* indices = dynamic_cast<const IndexBufferWrapper*>(c.draw_index_buffer);
    if (!indices || !made_here(indices->owner, "drawTriangles", "an index buffer")) return;
    // Without a target there can be no pass, so this returns early. Recorded uploads and a pending
    // clear stay in place for a later draw.
    if (!current_.color || !target_size_) {
        if (!warned_no_target_) log()->warn("drawTriangles: no back buffer or render target to draw into");
        warned_no_target_ = true;
        return;
    }
    // From here on a bad draw is skipped but not abandoned. The pass still runs without the draw
    // call, so that uploads are submitted and a pending clear takes effect.
    bool skip = false;
    if (!program_) {
        if (!warned_no_target_) log()->warn("drawTriangles: no program is set");
        warned_no_target_ = true;
        skip = true;
    }
    // Checks left to the device elsewhere: the index range, and indices within every bound buffer.
    uint64_t count = c.num_triangles * 3;
    // The first index is checked before the subtraction, which therefore cannot wrap. With 12
    // indices, starting at 6 leaves room for two triangles and no more.
    if (!skip && (c.first_index > indices->num_indices || count > indices->num_indices - c.first_index)) {
        log()->warn("drawTriangles: indices {} to {} are past the index buffer of {}", c.first_index,
                    c.first_index + count, indices->num_indices);
        skip = true;
    }
    if (!skip && count > 0) {
        // Indices are two bytes each, low byte first: 0x2C followed by 0x01 is 300. Only the range
        // that is drawn is scanned, so large indices elsewhere in the buffer do no harm.
        uint32_t highest = 0;
        for (uint64_t i = c.first_index; i < c.first_index + count; ++i)
            highest = std::max<uint32_t>(
                highest, uint32_t(indices->shadow[2 * i]) | uint32_t(indices->shadow[2 * i + 1]) << 8);
        for (uint32_t i = 0; i < 8 && !skip; ++i) {
            if (!attributes_[i]) continue;
            const AttributeBinding& a = *attributes_[i];
            uint64_t per_vertex = uint64_t(a.buffer->data32_per_vertex) * 4;
            // The first test keeps an attribute inside its own vertex, the second keeps the
            // highest index inside the buffer. Two floats at offset 3 end at byte 12 + 8 = 20,
            // which is past a stride of 16.
            if (uint64_t(a.offset) * 4 + format_size(a.format) > per_vertex ||
                highest >= a.buffer->num_vertices) {
                log()->warn(
                    "drawTriangles: attribute {} reads past its vertex buffer (index {}, {} vertices)", i,
                    highest, a.buffer->num_vertices);
                skip = true;
            }
        }
    }
    if (!skip && program_) {
        // A program that samples a register with no texture bound draws nothing, and this case is
        // not logged.
        for (uint32_t i = 0; i < 8; ++i)
            if (program_->fragment_sampler_states[i] && !textures_[i]) skip = true;
    }
    std::optional<std::pair<vgpu::RenderPipeline, vgpu::BindGroup>> rebuilt;
    // With a clean state, the pipeline and bind group kept from an earlier draw are used again.
    if (!skip && pipeline_.dirty) {
        rebuilt = rebuild_pipeline();
        if (!rebuilt) skip = true;
    }
    // Just a warning; the draw goes on over whatever the target holds.
    if (!buffers_cleared_)
        log()->warn("Context3D::present: drawTriangles called without first calling clear()");
    belt_.finish();
    // Takes the uploads recorded so far for this submission and opens a new encoder, so later
    // uploads belong to the next one.
    vgpu::CommandEncoder uploads =
        std::exchange(upload_encoder_, descriptors_->device.create_command_encoder());
    if (rebuilt) {
        render_pipeline_ = std::move(rebuilt->first);
        bind_group_ = std::move(rebuilt->second);
    }
    vgpu::CommandEncoder encoder = descriptors_->device.create_command_encoder();
    {
        // Taking the clear out of the member means one pass performs it, and the next draws load
        // what is already there.
        std::optional<PendingClear> clear = std::exchange(pending_clear_, std::nullopt);
        vgpu::RenderPassDescriptor desc{.label = "Context3D render pass"};
        // In the clear mask, 1 is colour, 2 is depth and 4 is stencil. A mask of 5 clears colour
        // and stencil while depth is loaded.
        vgpu::RenderPassColorAttachment color{
            .view = *current_.color,
            .resolve_target = current_.resolve,
            .load = clear && (clear->mask & 1) ? vgpu::LoadOp::Clear : vgpu::LoadOp::Load,
            .store = vgpu::StoreOp::Store};
        if (clear) color.clear_value = {clear->red, clear->green, clear->blue, clear->alpha};
        desc.color_attachments.push_back(color);
        if (current_.depth_stencil) {
            vgpu::RenderPassDepthStencilAttachment ds{.view = *current_.depth_stencil};
            ds.depth_load = clear && (clear->mask & 2) ? vgpu::LoadOp::Clear : vgpu::LoadOp::Load;
            ds.depth_clear_value = clear ? clear->depth : 1.0f;
            ds.stencil_load = clear && (clear->mask & 4) ? vgpu::LoadOp::Clear : vgpu::LoadOp::Load;
            ds.stencil_clear_value = clear ? clear->stencil : 0;
            desc.depth_stencil_attachment = ds;
        }
        vgpu::RenderPass pass = encoder.begin_render_pass(desc);
        // Our layer binds groups against the pipeline's layout: the pipeline comes first.
        if (render_pipeline_) pass.set_pipeline(*render_pipeline_);
        if (render_pipeline_ && bind_group_) pass.set_bind_group(0, *bind_group_);
        if (scissor_) {
            auto [w, h] = *target_size_;
            const ScissorTwips& r = *scissor_;
            // The rectangle is in twips, twenty to the pixel, so an x_min of 200 starts at pixel
            // 10.
            double x0 = r.x_min / 20.0, y0 = r.y_min / 20.0, x1 = r.x_max / 20.0, y1 = r.y_max / 20.0;
            // Converting a double outside the integer's range is undefined in C++, so the value is
            // clamped to the 32-bit range first.
            auto sat = [](double v) { return v <= 0 ? 0u : v >= 4294967295.0 ? 4294967295u : uint32_t(v); };
            // Refuses rectangles that are empty, reversed or partly outside the current target.
            if (x0 < 0 || y0 < 0 || sat(x1) > w || sat(y1) > h || r.x_max == r.x_min || r.y_max == r.y_min ||
                x1 < x0 || y1 < y0) {
                log()->error("Invalid scissor rectangle ({}, {}, {}, {}) for texture size {}x{}", r.x_min,
                             r.x_max, r.y_min, r.y_max, w, h);
                // An invalid rectangle is forgotten, so this draw and the following ones run
                // unclipped until another rectangle is set.
                scissor_.reset();
            } else {
                // The origin and the size are truncated separately, and the minimum keeps their
                // sum within the target.
                pass.set_scissor_rect(sat(x0), sat(y0), std::min(sat(x1 - x0), w - sat(x0)),
                                      std::min(sat(y1 - y0), h - sat(y0)));
            }
        }
        // Given to the pass and not built into the pipeline, so a new reference value needs no
        // rebuild.
        if (current_.depth_stencil) pass.set_stencil_reference(pipeline_.stencil_reference);
        if (!skip && render_pipeline_) {
            std::vector<const VertexBufferWrapper*> bound;
            for (uint32_t i = 0; i < 8; ++i) {
                if (!attributes_[i]) continue;
                const VertexBufferWrapper* b = attributes_[i]->buffer.get();
                // Each buffer is bound once, at its position in order of first use. The pipeline's
                // layouts were numbered the same way, so the two loops must stay alike.
                if (std::find(bound.begin(), bound.end(), b) != bound.end()) continue;
                pass.set_vertex_buffer(static_cast<uint32_t>(bound.size()), b->buffer);
                bound.push_back(b);
            }
            pass.set_index_buffer(indices->buffer, vgpu::IndexFormat::Uint16);
            // A draw of no triangles still runs the pass, and with it any pending clear.
            if (count > 0) pass.draw_indexed(uint32_t(count), 1, uint32_t(c.first_index), 0, 0);
        }
        pass.end();
    }
    // Command buffers run in the order given. The uploads come first, so the draw sees the data
    // recorded before it.
    vgpu::CommandBuffer buffers[] = {uploads.finish(), encoder.finish()};
    descriptors_->queue.submit(buffers);
    belt_.recall();
    // Counts submitted passes, including those whose draw call was skipped.
    ++submitted_draws_;
}

// Commands have to arrive in program order, since each works on the state left by those before it.
// Bad arguments are logged or ignored, and no error is returned to the caller. References held by
// a command are released as it is handled, which is why it is taken as non-const.
void GpuContext3D::process_command(Context3DCommand& c) {
    using K = Context3DCommandKind;
    switch (c.kind) {
        case K::Clear:
            // No GPU work happens here. The next draw turns this into the load operations of its
            // pass, and another Clear before then replaces it.
            pending_clear_ =
                PendingClear{c.red, c.green, c.blue, c.alpha, static_cast<float>(c.depth), c.stencil, c.mask};
            buffers_cleared_ = true;
            break;
        case K::ConfigureBackBuffer: configure_back_buffer(c); break;
        case K::SetRenderToTexture: set_render_to_texture(c); break;
        case K::SetRenderToBackBuffer: set_render_to_back_buffer(); break;
        case K::UploadIndexBufferData: upload_index_data(c); break;
        case K::UploadVertexBufferData: upload_vertex_data(c); break;
        case K::DrawTriangles: draw_triangles(c); break;
        case K::SetVertexBufferAt: {
            if (c.index >= 8) {
                log()->warn("setVertexBufferAt: index {} is above 7", c.index);
                break;
            }
            auto b = std::dynamic_pointer_cast<VertexBufferWrapper>(c.vertex_buffer);
            if (b && !made_here(b->owner, "setVertexBufferAt", "a vertex buffer")) b.reset();
            // A null, refused or empty buffer clears the attribute, so draw_triangles finds a
            // usable buffer behind each attribute that is set.
            if (b && b->num_vertices > 0 && b->data32_per_vertex > 0)
                attributes_[c.index] = AttributeBinding{std::move(b), c.buffer_offset, c.format};
            else
                attributes_[c.index].reset();
            c.vertex_buffer.reset();
            pipeline_.dirty = true;
            break;
        }
        case K::SetProgram: {
            pipeline_.dirty = true;
            program_ = std::dynamic_pointer_cast<ShaderPairAgal>(c.program);
            if (program_ && !made_here(program_->owner, "setProgram", "a program")) program_.reset();
            // The program's own sampler states replace those of the registers it samples. Other
            // registers keep theirs, and a later SetSamplerStateAt can override either.
            if (program_)
                for (uint32_t i = 0; i < 8; ++i)
                    if (program_->fragment_sampler_states[i])
                        samplers_[i] = *program_->fragment_sampler_states[i];
            c.program.reset();
            break;
        }
        case K::SetProgramConstants: set_program_constants(c); break;
        case K::SetCulling:
            pipeline_.culling = c.face;
            pipeline_.dirty = true;
            break;
        case K::CopyBitmapDataToTexture: copy_bitmap_to_texture(c); break;
        case K::SetTextureAt: {
            if (c.index >= 8) {
                log()->warn("setTextureAt: sampler {} is above 7", c.index);
                break;
            }
            auto t = std::dynamic_pointer_cast<TextureWrapper>(c.texture);
            if (t && !made_here(t->owner, "setTextureAt", "a texture")) t.reset();
            // A kind that does not match the request counts as no texture, so the slot is emptied
            // and its earlier texture does not stay bound.
            if (t && t->cube != c.cube) {
                log()->warn("setTextureAt: a {} texture bound as a {} texture is refused",
                            t->cube ? "cube" : "2D", c.cube ? "cube" : "2D");
                t.reset();
            }
            // The view is made once, at binding, and used again for each bind group. For a cube it
            // spans the six faces.
            if (t)
                textures_[c.index] = TextureBinding{
                    t, t->cube ? t->texture.create_view({.dimension = vgpu::TextureViewDimension::Cube,
                                                         .base_array_layer = 0,
                                                         .array_layer_count = 6})
                               : t->texture.create_view()};
            else
                textures_[c.index].reset();
            c.texture.reset();
            pipeline_.dirty = true;
            break;
        }
        case K::SetColorMask: {
            // One bit for each channel: red and alpha together give 1 + 8 = 9.
            vgpu::ColorWrites m = (c.mask_red ? 1 : 0) | (c.mask_green ? 2 : 0) | (c.mask_blue ? 4 : 0) |
                                  (c.mask_alpha ? 8 : 0);
            mark_if(m != pipeline_.color_write_mask);
            pipeline_.color_write_mask = m;
            break;
        }
        case K::SetDepthTest: {
            vgpu::CompareFunction f = compare_function(c.compare);
            mark_if(f != pipeline_.depth_compare || c.depth_mask != pipeline_.depth_write);
            pipeline_.depth_compare = f;
            pipeline_.depth_write = c.depth_mask;
            break;
        }
        case K::SetBlendFactors: {
            vgpu::BlendComponent color{color_factor(c.source_factor), color_factor(c.destination_factor)};
            // One pair of factors gives two blend components. SourceColor becomes Src for colour
            // and SrcAlpha for alpha.
            vgpu::BlendComponent alpha{alpha_factor(c.source_factor), alpha_factor(c.destination_factor)};
            mark_if(color != pipeline_.color_blend || alpha != pipeline_.alpha_blend);
            pipeline_.color_blend = color;
            pipeline_.alpha_blend = alpha;
            break;
        }
        case K::SetSamplerStateAt: {
            if (c.index >= 8) {
                log()->warn("setSamplerStateAt: sampler {} is above 7", c.index);
                break;
            }
            pipeline_.dirty = true;
            // Both tables are indexed by the command's numbers, so their order matters: wrap 2 is
            // Repeat and filter 5 is Nearest.
            constexpr agal::Wrapping WRAPS[] = {agal::Wrapping::Clamp, agal::Wrapping::ClampURepeatV,
                                                agal::Wrapping::Repeat, agal::Wrapping::RepeatUClampV};
            constexpr agal::Filter FILTERS[] = {agal::Filter::Anisotropic16x, agal::Filter::Anisotropic2x,
                                                agal::Filter::Anisotropic4x,  agal::Filter::Anisotropic8x,
                                                agal::Filter::Linear,         agal::Filter::Nearest};
            // The remainder keeps an out-of-range number inside its table; a wrap of 6 is read as
            // 2.
            samplers_[c.index] =
                SamplerState{WRAPS[c.wrap % 4], FILTERS[c.filter % 6], agal::Mipmap::Disable};
            break;
        }
        // Stored unchecked, because the target may change before the next draw. draw_triangles
        // tests it against the target in use by then.
        case K::SetScissorRectangle: scissor_ = c.scissor; break;
        case K::SetStencilActions: set_stencil_actions(c); break;
        case K::SetStencilReferenceValue:
            pipeline_.stencil_reference = c.reference;
            // The masks are part of the pipeline, so a change to either needs a rebuild, which the
            // reference alone does not.
            if (c.read_mask != pipeline_.stencil_read_mask || c.write_mask != pipeline_.stencil_write_mask) {
                pipeline_.stencil_read_mask = c.read_mask;
                pipeline_.stencil_write_mask = c.write_mask;
                pipeline_.dirty = true;
            }
            break;
    }
}

}  // namespace vindle::render::gpu
