/*
 * Turns a parsed Pixel Bender kernel into GPU objects and records single runs of it as one render
 * pass. Creation fixes a binding scheme (samplers, uniform buffers, then textures) that the run's
 * bind group must repeat exactly. A run first settles which shader object to use, rebuilding it
 * from the stored kernel if its device was lost, then checks the arguments, records the uniform
 * uploads, binds the inputs and draws one triangle. The uniform buffers belong to the shader and
 * are reused from run to run, so recording is serialized by a per-shader lock. Submitting the
 * encoder is left to the caller.
 */
#include "render/gpu/pixel_bender/runner.hpp"

#include <cstring>

#include <fmt/format.h>

#include "base/log.hpp"
#include "render/gpu/backend/mesh.hpp"
#include "render/gpu/device/descriptors.hpp"
#include "render/gpu/pipelines/pipelines.hpp"
#include "render/gpu/pipelines/shader_code.hpp"
#include "render/gpu/pipelines/shaders.hpp"
#include "render/pixelbender/builder.hpp"

namespace vindle::render::gpu {

using pixel_bender::PixelBenderNormalParam;
using pixel_bender::PixelBenderTextureParam;

namespace {

constexpr const char* PIXEL_BENDER_LOG_TARGET = "vindle_render_gpu::pixel_bender";

// A buffer made mapped, filled with `bytes` and closed, whose copy into `dst`
// is recorded in the encoder: each run's values travel in its own encoder.
void pixel_bender_upload(Descriptors& d, vgpu::CommandEncoder& encoder, const vgpu::Buffer& dst,
                         std::span<const uint8_t> bytes) {
    // Going through a copy in the encoder keeps the values in order with the passes. Two runs of
    // one shader in the same encoder write the same uniform buffers, and each pass must see the
    // values recorded just before it.
    auto staging = d.device.create_buffer({.label = "PixelBender staging",
                                           .size = bytes.size(),
                                           .usage = vgpu::BUFFER_COPY_SRC,
                                           .mapped_at_creation = true});
    auto range = staging.mapped_range(0, bytes.size());
    if (range.size() == bytes.size()) std::memcpy(range.data(), bytes.data(), bytes.size());
    // A buffer has to be unmapped before the GPU may use it, so this comes before any submit of
    // the encoder.
    staging.unmap();
    encoder.copy_buffer_to_buffer(staging, 0, dst, 0, bytes.size());
}

template <class T>
void pixel_bender_put(std::vector<uint8_t>& out, size_t offset, T v) {
    // The width written is that of the argument's type, which is why integers are cast to int32_t
    // by the caller. There is no bounds check here: the caller makes sure that the slots fit.
    // memcpy avoids any alignment demand on the offset.
    std::memcpy(out.data() + offset, &v, sizeof v);
}

Error pixel_bender_refusal(std::string what) { return Error::unimplemented("Pixel Bender run with " + what); }

}  // namespace

std::string PixelBenderGpuShader::debug_text() const {
    return fmt::format("PixelBenderGpuShader {{ shader: {}, lost: {} }}", pixel_bender::debug_text(shader),
                       lost.debug());
}

// Builds everything that does not depend on a particular run. Pipelines are left out, because they
// need the sample count and target format, and are made on first use. A kernel the builder cannot
// translate gives the builder's message as the error.
std::expected<std::shared_ptr<PixelBenderGpuShader>, std::string> PixelBenderGpuShader::create(
    Descriptors& d, PixelBenderShader parsed) {
    auto built = pixelbender::ShaderBuilder::build(parsed);
    if (!built) return std::unexpected(built.error());
    auto s = std::make_shared<PixelBenderGpuShader>();
    const auto fragment = vgpu::STAGE_FRAGMENT;
    std::vector<vgpu::BindGroupLayoutEntry> entries;
    // Bindings 0 to 2 are samplers, 3 holds float parameters, 4 int parameters and 5 the
    // out-of-range mode. Textures start at 6. The run fills the same numbers, so a change here
    // needs the same change there.
    for (uint32_t b = 0; b < 3; ++b)
        entries.push_back(
            {.binding = b, .visibility = fragment, .type = vgpu::BindingType::FilteringSampler});
    for (uint32_t b = 3; b < 6; ++b)
        entries.push_back({.binding = b, .visibility = fragment, .type = vgpu::BindingType::UniformBuffer});
    for (const auto& p : parsed.params)
        if (const auto* t = std::get_if<PixelBenderTextureParam>(&p)) {
            const uint32_t binding = 6u + t->index;
            // Two parameters may name the same texture index, but a layout may hold a binding
            // number just once. Indices 0, 0 and 1 therefore give bindings 6 and 7.
            bool seen = false;
            for (const auto& e : entries) seen = seen || e.binding == binding;
            if (!seen)
                entries.push_back(
                    {.binding = binding, .visibility = fragment, .type = vgpu::BindingType::FloatTexture});
        }
    s->bind_group_layout = d.device.create_bind_group_layout({.label = "PixelBender", .entries = entries});
    s->pipeline_layout = d.device.create_pipeline_layout(
        {.label = "PixelBender", .bind_group_layouts = {s->bind_group_layout}});
    s->float_parameters_buffer_size = built->float_parameters_buffer_size;
    s->int_parameters_buffer_size = built->int_parameters_buffer_size;
    const auto usage = vgpu::BUFFER_UNIFORM | vgpu::BUFFER_COPY_DST;
    s->float_parameters_buffer = d.device.create_buffer(
        {.label = "PixelBender float parameters", .size = s->float_parameters_buffer_size, .usage = usage});
    s->int_parameters_buffer = d.device.create_buffer(
        {.label = "PixelBender int parameters", .size = s->int_parameters_buffer_size, .usage = usage});
    s->zeroed_out_of_range_mode = d.device.create_buffer({.label = "PixelBender zeroed_out_of_range_mode",
                                                          .size = s->int_parameters_buffer_size,
                                                          .usage = usage});
    auto vertex = shader_code("filter.vert");
    // The vertex shader is shared with the filters and is part of the program, so its absence is a
    // broken build rather than an error in the kernel.
    if (!vertex) vindle::fatal("the filter vertex shader is not built in");
    s->vertex_shader = d.device.create_shader_module({.label = "filter.vert", .spirv = *vertex});
    s->fragment_shader =
        d.device.create_shader_module({.label = "PixelBender fragment", .spirv = built->fragment_module});
    // Lets a later run notice that these objects belong to a device that is gone.
    s->lost = d.shared->lost;
    // The parsed kernel is kept because a run needs its parameter list and, after a device loss,
    // its whole content to build a replacement. It is moved last, since the layout above still
    // reads its parameters.
    s->shader = std::move(parsed);
    return s;
}

// Packs the value arguments into the contents of the two uniform buffers, in slots of 16 bytes.
// Positions follow the order of the arguments, not their parameter index, so callers must give
// values in the order the shader lays them out. Two one-slot floats and then a one-slot int land
// at float bytes 0 and 16 and int byte 0. Image inputs are passed over, and bytes no value reaches
// stay zero.
std::expected<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>, Error> pixel_bender_parameter_bytes(
    const PixelBenderShader& shader, const std::vector<PixelBenderShaderArgument>& arguments,
    uint64_t float_buffer_size, uint64_t int_buffer_size) {
    std::vector<uint8_t> floats(float_buffer_size, 0), ints(int_buffer_size, 0);
    uint64_t float_counter = 0, int_counter = 0;
    for (const auto& a : arguments) {
        const auto* v = std::get_if<PixelBenderValueInput>(&a);
        if (!v) continue;
        if (v->index >= shader.params.size())
            return std::unexpected(pixel_bender_refusal(
                fmt::format("a value for parameter {} of {}", v->index, shader.params.size())));
        const auto* param = std::get_if<PixelBenderNormalParam>(&shader.params[v->index]);
        if (!param)
            return std::unexpected(pixel_bender_refusal(fmt::format("a value for image input {}", v->index)));
        const auto type = v->value.type;
        if (type == PixelBenderTypeOpcode::TString)
            return std::unexpected(pixel_bender_refusal("a string value for parameter " + param->name));
        // This parameter takes no slot, so it must be skipped before the counter moves or the
        // values after it would shift.
        if (param->name == "_OutCoord") continue;
        const uint32_t slots = pixelbender::slot_count(type);
        const bool is_float = pixelbender::param_kind(type) != pixelbender::ParamKind::IntVector;
        uint64_t& counter = is_float ? float_counter : int_counter;
        std::vector<uint8_t>& out = is_float ? floats : ints;
        // Checked before any write. With a 48-byte buffer and two slots used, a one-slot value
        // just fits (3 * 16 = 48), while a two-slot value would need 64 and is refused.
        if ((counter + slots) * 16 > out.size())
            return std::unexpected(pixel_bender_refusal("more values than the shader has parameters"));
        const size_t base = counter * 16;
        if (!is_float) {
            // A value with fewer than four integers leaves the rest of its slot zero.
            for (size_t i = 0; i < std::min<size_t>(4, v->value.ints.size()); ++i)
                pixel_bender_put(out, base + 4 * i, int32_t(v->value.ints[i]));
        } else if (type == PixelBenderTypeOpcode::TFloat3x3) {
            // Each group of three floats gets a 16-byte slot of its own, with the fourth float
            // left zero. Element 4 goes to base + 16 * 1 + 4 * 1, which is base + 20. Packing the
            // nine floats tightly would misplace everything from element 3 on.
            for (size_t i = 0; i < std::min<size_t>(9, v->value.floats.size()); ++i)
                pixel_bender_put(out, base + 16 * (i / 3) + 4 * (i % 3), v->value.floats[i]);
        } else {
            // Other float types are packed without gaps across their slots, and floats beyond 4 *
            // slots are dropped.
            for (size_t i = 0; i < std::min<size_t>(4 * slots, v->value.floats.size()); ++i)
                pixel_bender_put(out, base + 4 * i, v->value.floats[i]);
        }
        counter += slots;
    }
    return std::pair{std::move(floats), std::move(ints)};
}

// Gives a texture for any of the three input forms. Bitmaps and raw textures are used in place and
// marked false; float samples are uploaded to a new texture marked true. The run reads that mark
// to know whether the texture could be the render target itself.
std::expected<PixelBenderInputTexture, Error> image_input_as_texture(Descriptors& d,
                                                                     const ImageInputTexture& texture) {
    if (const auto* bitmap = std::get_if<BitmapHandle>(&texture)) {
        const auto* t = dynamic_cast<const Texture*>(&bitmap->impl());
        if (!t) return std::unexpected(Error::unknown_handle(*bitmap));
        return PixelBenderInputTexture{t->texture, false};
    }
    if (const auto* ref = std::get_if<TextureRef>(&texture)) {
        const auto* raw = dynamic_cast<const GpuRawTexture*>(ref->texture);
        if (!raw) return std::unexpected(pixel_bender_refusal("a texture of another renderer"));
        return PixelBenderInputTexture{raw->texture, false};
    }
    const auto& f = std::get<ImageInputFloats>(texture);
    // The product is taken in 64 bits because in 32 bits a 65536 x 65536 image would wrap to 0
    // pixels and pass the size check below.
    const uint64_t pixels = uint64_t(f.width) * f.height;
    if (f.width == 0 || f.height == 0 || f.data.pixel_count() < pixels)
        return std::unexpected(pixel_bender_refusal(fmt::format(
            "float samples of {} pixels for a {} x {} image", f.data.pixel_count(), f.width, f.height)));
    if (f.width > d.limits.max_texture_dimension_2d || f.height > d.limits.max_texture_dimension_2d)
        return std::unexpected(Error::too_large());
    const uint32_t per_pixel = f.data.floats_per_pixel();
    vgpu::TextureFormat format = vgpu::TextureFormat::Rgba32Float;
    // Channels stored per pixel. Kinds other than R and Rg are widened to four channels.
    uint32_t written = 4;
    if (f.data.kind == FloatPixelKind::R) format = vgpu::TextureFormat::R32Float, written = 1;
    if (f.data.kind == FloatPixelKind::Rg) format = vgpu::TextureFormat::Rg32Float, written = 2;
    std::vector<float> samples(pixels * written, 0.0f);
    // Source and destination strides can differ. With three floats a pixel stored as four, pixel 2
    // is read from values 6 to 8 and written to samples 8 to 10, and sample 11 keeps its 0.
    for (uint64_t p = 0; p < pixels; ++p)
        for (uint32_t c = 0; c < std::min(per_pixel, written); ++c)
            samples[p * written + c] = f.data.values[p * per_pixel + c];
    auto made = d.device.create_texture({.label = "Temporary PixelBender output texture",
                                         .size = {f.width, f.height, 1},
                                         .format = format,
                                         .usage = vgpu::TEXTURE_COPY_DST | vgpu::TEXTURE_BINDING});
    const auto bytes = std::span(reinterpret_cast<const uint8_t*>(samples.data()), samples.size() * 4);
    // The division is exact, as the sample count is a multiple of the height. An Rg image 10
    // pixels wide gives 10 * 2 * 4 = 80 bytes a row.
    d.queue.write_texture({.texture = made}, bytes,
                          {.offset = 0, .bytes_per_row = static_cast<uint32_t>(bytes.size() / f.height)},
                          {f.width, f.height, 1});
    return PixelBenderInputTexture{std::move(made), true};
}

// Records one run into the caller's encoder. The attachment must be a view that fits `target` and
// `sample_count`, because the pipeline is chosen from those two and the check for reading the
// target looks at `target`. Errors can be returned after some uploads were recorded, but the pass
// itself is recorded last.
std::expected<void, Error> run_pixelbender_shader_impl(Descriptors& d, PixelBenderShaderHandle handle,
                                                       PixelBenderRunKind kind,
                                                       const std::vector<PixelBenderShaderArgument>& given,
                                                       const vgpu::Texture& target,
                                                       vgpu::CommandEncoder& encoder,
                                                       const vgpu::RenderPassColorAttachment& attachment,
                                                       uint32_t sample_count, const FilterSource& source) {
    // 1. Inputs whose device is gone.
    for (const auto& a : given)
        if (const auto* image = std::get_if<PixelBenderImageInput>(&a); image && image->texture)
            if (const auto* bitmap = std::get_if<BitmapHandle>(&*image->texture);
                bitmap && bitmap->impl().is_lost())
                return std::unexpected(Error::device_lost());

    // 2. The shader object, or its replacement on a newer device.
    auto* first = dynamic_cast<PixelBenderGpuShader*>(&handle.impl());
    if (!first)
        return std::unexpected(Error::unimplemented("running a Pixel Bender shader that was only parsed"));
    std::optional<PixelBenderShaderHandle> chosen_handle;
    PixelBenderGpuShader* shader = first;
    // The caller may hold a handle from before a device loss. The first object then acts as the
    // anchor: its replacement is stored under its own lock, so later runs with the old handle
    // reuse it. If the replacement is lost in turn, a new one is built from the first object's
    // kernel and takes its place.
    if (first->lost.get()) {
        std::lock_guard lock(first->replacement_mu);
        auto* current =
            first->replacement ? dynamic_cast<PixelBenderGpuShader*>(&first->replacement->impl()) : nullptr;
        if (current && !current->lost.get()) {
            chosen_handle = *first->replacement;
        } else {
            // Building on a device that is lost as well would just store another dead replacement.
            if (d.shared->lost.get()) return std::unexpected(Error::device_lost());
            auto rebuilt = PixelBenderGpuShader::create(d, first->shader);
            if (!rebuilt)
                return std::unexpected(Error::unimplemented("Failed to compile shader " + rebuilt.error()));
            first->replacement =
                PixelBenderShaderHandle(std::static_pointer_cast<PixelBenderShaderImpl>(*rebuilt));
            chosen_handle = *first->replacement;
        }
        shader = static_cast<PixelBenderGpuShader*>(&chosen_handle->impl());
    } else {
        chosen_handle = handle;
    }
    handle = *chosen_handle;  // the caller's handle is released with this one at the end

    // 3. One run of a shader at a time.
    std::lock_guard run_lock(shader->run_mu);

    // Refusals before anything is uploaded: the parameter values, the images.
    auto parameters = pixel_bender_parameter_bytes(
        shader->shader, given, shader->float_parameters_buffer_size, shader->int_parameters_buffer_size);
    if (!parameters) return std::unexpected(parameters.error());
    // Maps each declared texture index to whether an image was given for it. A kernel with
    // textures 0 and 1 that gets an image just for 0 is refused, since the bind group must fill
    // each texture entry of the layout. An image for an undeclared index is refused too, having no
    // entry to go to.
    std::map<uint8_t, bool> declared;
    for (const auto& p : shader->shader.params)
        if (const auto* t = std::get_if<PixelBenderTextureParam>(&p)) declared[t->index] = false;
    size_t image_count = 0;
    for (const auto& a : given) {
        const auto* image = std::get_if<PixelBenderImageInput>(&a);
        if (!image) continue;
        ++image_count;
        if (!image->texture) return std::unexpected(pixel_bender_refusal("an image input without an image"));
        auto it = declared.find(image->index);
        if (it == declared.end())
            return std::unexpected(pixel_bender_refusal(
                fmt::format("an image for texture {} the shader does not have", image->index)));
        it->second = true;
        // The same test is made when the samples are uploaded. Making it here as well refuses bad
        // samples before any texture is created or copy recorded.
        if (const auto* f = std::get_if<ImageInputFloats>(&*image->texture)) {
            if (f->width == 0 || f->height == 0 || f->data.pixel_count() < uint64_t(f->width) * f->height)
                return std::unexpected(
                    pixel_bender_refusal(fmt::format("float samples of {} pixels for a {} x {} image",
                                                     f->data.pixel_count(), f->width, f->height)));
        }
    }
    for (const auto& [index, given_one] : declared)
        if (!given_one)
            return std::unexpected(pixel_bender_refusal(fmt::format("no image for texture {}", index)));
    // Counts distinct indices, which is also the number of texture entries in the layout.
    if (declared.size() > d.limits.max_sampled_textures_per_shader_stage)
        return std::unexpected(
            pixel_bender_refusal(fmt::format("{} textures, over the device's limit of {}", declared.size(),
                                             d.limits.max_sampled_textures_per_shader_stage)));
    (void)image_count;

    // 4-7. The uploads and the image views.
    const float mode_value = kind == PixelBenderRunKind::FilterOrBlend ? 1.0f : 0.0f;
    // The value is repeated to fill 16 bytes, the size bound at binding 5. Jobs get 0 and filters
    // or blends get 1.
    const float mode[4] = {mode_value, mode_value, mode_value, mode_value};
    // A copy, because an input that is also the target is swapped for a clone below while the
    // caller's list stays unchanged.
    std::vector<PixelBenderShaderArgument> arguments = given;
    std::vector<PixelBenderInputTexture> textures;  // kept until the run is recorded
    std::optional<BitmapHandle> target_clone;
    std::map<uint8_t, vgpu::TextureView> views;
    for (auto& a : arguments) {
        auto* image = std::get_if<PixelBenderImageInput>(&a);
        if (!image) continue;
        auto texture = image_input_as_texture(d, *image->texture);
        if (!texture) return std::unexpected(texture.error());
        // A texture cannot be sampled while it is the attachment of the same pass. Inputs that
        // share the target's texture read a clone of it instead. Textures made from float samples
        // are new, so they cannot be the target.
        if (!texture->owned && texture->texture.impl == target.impl) {
            // One clone serves each input that aliases the target, so a kernel reading it twice
            // still costs one copy.
            if (!target_clone) {
                const auto size = target.size();
                auto clone =
                    d.device.create_texture({.label = "PixelBenderShader target clone",
                                             .size = {size.width, size.height, 1},
                                             .format = vgpu::TextureFormat::Rgba8Unorm,
                                             .usage = vgpu::TEXTURE_COPY_DST | vgpu::TEXTURE_BINDING});
                // Recorded before the render pass, so the clone holds the target's contents from
                // before the pass clears or draws over them.
                encoder.copy_texture_to_texture({.texture = target}, {.texture = clone},
                                                {size.width, size.height, 1});
                auto wrapped = std::make_shared<Texture>(clone, size.width, size.height, d.shared->lost);
                wrapped->count = d.memory;
                // Counts the clone as four bytes a pixel of bitmap memory: 100 x 50 pixels add
                // 20000 bytes.
                wrapped->ticket =
                    CountedMemory(d.memory, uint64_t(size.width) * size.height * 4, MemoryKind::Bitmaps);
                target_clone = BitmapHandle(wrapped);
            }
            image->texture = ImageInputTexture(*target_clone);
            texture = image_input_as_texture(d, *image->texture);
            if (!texture) return std::unexpected(texture.error());
        }
        // If two images are given for one index, the later one is bound.
        views.insert_or_assign(image->index, texture->texture.create_view());
        textures.push_back(std::move(*texture));
    }
    // These copies must be recorded before the pass that reads the buffers. They overwrite what
    // the previous run left there, which is why the run lock is still held.
    pixel_bender_upload(d, encoder, shader->zeroed_out_of_range_mode,
                        std::span(reinterpret_cast<const uint8_t*>(mode), sizeof mode));
    pixel_bender_upload(d, encoder, shader->float_parameters_buffer, parameters->first);
    pixel_bender_upload(d, encoder, shader->int_parameters_buffer, parameters->second);

    // 8-9. The bind group.
    const auto& samplers = d.bitmap_samplers();
    const vgpu::Sampler& nearest = samplers.sampler_for(false, false);
    const vgpu::Sampler& linear = samplers.sampler_for(false, true);
    std::vector<vgpu::BindGroupEntry> entries = {
        {.binding = 0, .sampler = nearest},
        {.binding = 1, .sampler = linear},
        {.binding = 2, .sampler = linear},
        {.binding = 3,
         .buffer = shader->float_parameters_buffer,
         .size = shader->float_parameters_buffer_size},
        {.binding = 4, .buffer = shader->int_parameters_buffer, .size = shader->int_parameters_buffer_size},
        {.binding = 5, .buffer = shader->zeroed_out_of_range_mode, .size = 16},
    };
    // Same numbering as the layout: texture 2 is bound at 8. The checks above made sure that each
    // declared index has a view.
    for (const auto& [index, view] : views) entries.push_back({.binding = 6u + index, .view = view});
    auto bind_group = d.device.create_bind_group(
        {.label = "PixelBender", .layout = shader->bind_group_layout, .entries = std::move(entries)});

    // 10. The triangle.
    const auto vertices = source.vertices();
    // Each vertex is 16 bytes, two pairs of floats at offsets 0 and 8, as the pipeline's vertex
    // layout says. The draw takes three of them without an index buffer.
    auto vertex_buffer = d.device.create_buffer({.label = "PixelBender vertices",
                                                 .size = sizeof vertices,
                                                 .usage = vgpu::BUFFER_VERTEX,
                                                 .mapped_at_creation = true});
    if (auto range = vertex_buffer.mapped_range(0, sizeof vertices); range.size() == sizeof vertices)
        std::memcpy(range.data(), vertices.data(), sizeof vertices);
    vertex_buffer.unmap();

    // 11. The pipeline of this sample count and target format.
    vgpu::RenderPipeline pipeline;
    {
        std::lock_guard lock(shader->pipelines_mu);
        // Both parts of the key are fixed in a pipeline, so a shader used on a new format or
        // sample count makes one more pipeline, which then stays with the shader.
        const auto key = std::pair{sample_count, target.format()};
        auto it = shader->pipelines.find(key);
        if (it == shader->pipelines.end()) {
            // Blending for colours already multiplied by alpha: source + target * (1 - source
            // alpha). A source of 0.5 with alpha 0.5 over 0.4 gives 0.5 + 0.4 * 0.5 = 0.7.
            const vgpu::BlendComponent over{vgpu::BlendFactor::One, vgpu::BlendFactor::OneMinusSrcAlpha,
                                            vgpu::BlendOperation::Add};
            // Float targets (job output) cannot blend on every device; a job's
            // target is cleared first, where blending over it changes nothing.
            const auto format = target.format();
            const bool float_target = format == vgpu::TextureFormat::Rgba32Float ||
                                      format == vgpu::TextureFormat::Rg32Float ||
                                      format == vgpu::TextureFormat::R32Float;
            std::optional<vgpu::BlendState> blend;
            if (!float_target) blend = vgpu::BlendState{over, over};
            vgpu::RenderPipelineDescriptor desc{
                .label = "PixelBender",
                .layout = shader->pipeline_layout,
                .vertex = {.module = shader->vertex_shader, .entry_point = "main"},
                .buffers = {{.array_stride = 16,
                             .attributes = {{vgpu::VertexFormat::Float32x2, 0, 0},
                                            {vgpu::VertexFormat::Float32x2, 8, 1}}}},
                .sample_count = sample_count,
                .fragment = vgpu::ProgrammableStage{.module = shader->fragment_shader, .entry_point = "main"},
                .targets = {{.format = target.format(), .blend = blend}},
            };
            // Holds no lock unless the switch is on, in which case pipeline creation is serialized
            // across the program's users of this mutex. It is taken after the shader's pipeline
            // lock, and code taking both should keep that order.
            std::unique_lock<std::mutex> one;
            if (ONE_PIPELINE_AT_A_TIME.load()) one = std::unique_lock<std::mutex>(MAKING_A_PIPELINE);
            it = shader->pipelines.emplace(key, d.device.create_render_pipeline(desc)).first;
        }
        // Taken out of the map while the lock is held, so the pass below can use it after the lock
        // is released.
        pipeline = it->second;
    }

    // 12. The pass.
    {
        auto pass = encoder.begin_render_pass(
            {.label = "PixelBender render pass", .color_attachments = {attachment}});
        pass.set_pipeline(pipeline);
        pass.set_bind_group(0, bind_group);
        pass.set_vertex_buffer(0, vertex_buffer);
        pass.draw(3, 1, 0, 0);
        // Ends the pass so that the caller can go on recording in the same encoder, such as the
        // copy that reads a job's output back.
        pass.end();
    }
    return {};
}

}  // namespace vindle::render::gpu
