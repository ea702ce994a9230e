// The GPU filter set: the blur way of a device, the layouts and pipelines of
// the drawn passes, and the single-filter road with the colour matrix, glow,
// drop shadow, bevel and displacement map passes.

#include "render/gpu/filters/filters.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "render/gpu/backend/mesh.hpp"
#include "render/gpu/buffers/upload_buffers.hpp"
#include "render/gpu/device/descriptors.hpp"
#include "render/gpu/pipelines/pipeline_cache.hpp"
#include "render/gpu/pipelines/pipelines.hpp"
#include "render/gpu/pipelines/shaders.hpp"
#include "render/gpu/pixel_bender/runner.hpp"

namespace vindle::render::gpu {

namespace {

using vgpu::BindingType;
constexpr vgpu::ShaderStages F = vgpu::STAGE_FRAGMENT, VF = vgpu::STAGE_VERTEX | vgpu::STAGE_FRAGMENT,
                             C = vgpu::STAGE_COMPUTE;

template <class T>
std::span<const uint8_t> bytes_of(const T& value) {
    // A view of the value's own bytes, valid as long as the value is. The layout of the struct
    // passed must therefore equal what the shader expects, padding included.
    return std::span(reinterpret_cast<const uint8_t*>(&value), sizeof(T));
}

bool qualcomm(uint32_t vendor) { return vendor == 0x5143 || vendor == 0x4D4F4351; }

vgpu::PipelineCache device_cache(Descriptors& d) {
    if (auto* file = d.pipeline_cache()) return file->cache();
    return {};
}

// Makes just the two layouts. The pipelines follow on first use, one for each sample count.
void make_drawn(Descriptors& d, DrawnFilter& f, std::vector<vgpu::BindGroupLayoutEntry> entries) {
    f.bind_group_layout = d.device.create_bind_group_layout({.entries = std::move(entries)});
    f.pipeline_layout = d.device.create_pipeline_layout({.bind_group_layouts = {f.bind_group_layout}});
}

// Builds a pipeline whose vertices are pairs of floats, packed one after another at locations 0, 1
// and so on. The stride must be 8 bytes per attribute, as in 16 for 2 or 32 for 4. The colour
// target is fixed to Rgba8Unorm, so the targets drawn to must have that format.
vgpu::RenderPipeline make_filter_pipeline(Descriptors& d, const vgpu::PipelineLayout& layout,
                                          const Shader& shader, uint32_t stride, uint32_t attributes,
                                          uint32_t sample_count) {
    std::unique_lock<std::mutex> one;
    // Held until the function returns when pipelines may not be made in parallel; otherwise the
    // lock stays empty and costs nothing.
    if (ONE_PIPELINE_AT_A_TIME.load()) one = std::unique_lock<std::mutex>(MAKING_A_PIPELINE);
    vgpu::VertexBufferLayout buffer{.array_stride = stride};
    for (uint32_t i = 0; i < attributes; ++i)
        buffer.attributes.push_back({vgpu::VertexFormat::Float32x2, i * 8ull, i});
    vgpu::RenderPipelineDescriptor desc{.layout = layout,
                                        .vertex = {.module = shader.vertex},
                                        .buffers = {buffer},
                                        .sample_count = sample_count,
                                        .fragment = vgpu::ProgrammableStage{.module = shader.fragment},
                                        .targets = {{.format = vgpu::TextureFormat::Rgba8Unorm}},
                                        .cache = device_cache(d)};
    return d.device.create_render_pipeline(desc);
}

constexpr vgpu::Color TRANSPARENT{0, 0, 0, 0};

// An output matches the source region in size and the source texture in format and sample count,
// because the pipelines are picked by the source's sample count. It starts transparent.
CommandTarget new_output(Descriptors& d, TexturePool& pool, vgpu::CommandEncoder& encoder,
                         const FilterSource& source) {
    auto t = CommandTarget::new_at(d, pool, {0, 0}, {source.size.first, source.size.second, 1},
                                   source.texture.format(), source.texture.sample_count(),
                                   TargetStart::clear(TRANSPARENT), encoder);
    t.allocate_samples(d, pool, false);
    return t;
}

// Draws one triangle of three vertices that is big enough to cover the whole target; see
// FilterSource::vertices() for its corners.
void draw_one(vgpu::CommandEncoder& encoder, CommandTarget& target, const vgpu::RenderPipeline& pipeline,
              const vgpu::BindGroup& group, const vgpu::Buffer& vertices) {
    auto pass = encoder.begin_render_pass({.color_attachments = {target.color_attachments()}});
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, group);
    pass.set_vertex_buffer(0, vertices);
    pass.draw(3);
}

// The blur of a glow or bevel, or the source itself; with its texture and
// whether it is the source.
struct Blurred {
    // Keeps the blurred texture alive as long as the view is in use. Empty when the blur had
    // nothing to do.
    std::optional<CommandTarget> target;
    vgpu::TextureView view;
    // Tells the glow and bevel passes how to calculate texture coordinates: the blurred target
    // holds only the region, while the source texture may hold more around it.
    bool is_source = true;
};
// A blur without steps is no failure: the glow or bevel then reads the unblurred source through
// the same binding.
Blurred blur_for(Descriptors& d, TexturePool& pool, vgpu::CommandEncoder& encoder, UploadBuffers& uploads,
                 BlurFilter& blur, const FilterSource& source, const BlurParams& params) {
    Blurred b;
    if (auto t = blur.apply(d, pool, encoder, uploads, source, params)) b.target.emplace(std::move(*t));
    if (b.target) {
        // The target is about to be sampled, so a clear still waiting for its first pass has to
        // happen now.
        settle_clear(*b.target, encoder);
        b.view = b.target->color().view;
        b.is_source = false;
    } else {
        b.view = source.texture.create_view();
    }
    return b;
}

const char* LOG_COMPUTE = "render_gpu::filters::blur_compute";
const char* LOG_BLUR = "render_gpu::filters::blur";

// Guards the set below, which is shared by every renderer of the process. The set stores views, so
// the text from kind_name() has to live as long as the program.
std::mutex WARNED_MU;
std::set<std::string_view> WARNED_FILTERS;

}  // namespace

// Maps 1, 2, 4, 8 and 16 to the slots 0 to 4. Another number is a programming error and ends in
// fatal() rather than in a wrong slot.
size_t sample_count_slot(uint32_t n) {
    switch (n) {
        case 1: return 0;
        case 2: return 1;
        case 4: return 2;
        case 8: return 3;
        case 16: return 4;
        default:
            fatal(
                "internal error: entered unreachable code: Sample counts must be powers of two between "
                "1..=16");
    }
}

// Three vertices of position and texture coordinate. The triangle (0,0), (2,0), (0,2) covers the
// unit square, and the coordinates are extended by the same factor, so they reach the region's
// edge exactly at position 1. For a region from 64 to 192 in a texture 256 wide, left is 0.25,
// right 0.75 and the far vertex gets 1.25.
std::array<float, 12> FilterSource::vertices() const {
    const auto ts = texture.size();
    const float w = float(ts.width), h = float(ts.height);
    const float left = float(point.first) / w, top = float(point.second) / h;
    const float right = float(point.first + size.first) / w, bottom = float(point.second + size.second) / h;
    return {0, 0, left, top, 2, 0, 2 * right - left, top, 0, 2, left, 2 * bottom - top};
}

// Decides from plain values alone and returns its log lines instead of writing them, so the choice
// can be made for a device that is not there. Filters::create() gathers the inputs and logs the
// lines.
BlurWay decide_blur_way(const BlurWayInputs& in) {
    BlurWay way;
    if (in.adapter_name.find("Xclipse") != std::string::npos)
        way.compute_logs.push_back(
            "Shaders compare unsigned values with zero as `< 1u` or `> 0u` on " + in.adapter_name +
            ": Xclipse drivers before 25 get `== 0u` wrong (Samsung's advice, Dawn crbug 543420711)");
    // An unset switch leaves the choice to the rules below. "0" asks for computed blurs, and any
    // other value, the empty string included, asks for drawn ones.
    const bool switch_zero = in.drawn_blurs && *in.drawn_blurs == "0";
    const bool switch_allows = !in.drawn_blurs || switch_zero;
    bool forced_drawn = false;
    // Applies even when the switch is unset; only "0" gets past it. The computed road is then
    // still subject to the limits checked below.
    if (in.backend == vgpu::Backend::Vulkan && !switch_zero && qualcomm(in.vendor)) {
        way.compute_logs.push_back(
            "Blurs are drawn, not computed, on " + in.adapter_name +
            ": a compute pass after a render pass crashes there (Dawn); VINDLE_DRAWN_BLURS=0 "
            "computes them");
        forced_drawn = true;
    }
    if (!forced_drawn && in.backend == vgpu::Backend::Metal && switch_allows)
        way.compute_logs.push_back(
            "Compute blurs add a runtime zero to their u32 divisions, for Apple Silicon before macOS 26.6.1 "
            "(Dawn); "
            "VINDLE_DRAWN_BLURS=1 draws blurs instead");
    const auto& l = in.limits;
    // Each condition must hold, or blurs are drawn. The two limits of 64 go with the 64 lines or
    // pixels per workgroup that blur_record() and composite_record() count with. The last one
    // keeps workgroup_grid() from dividing by zero and leaves its grid enough columns.
    way.computed = !forced_drawn && switch_allows && in.storage_rgba8 && in.compute_shaders &&
                   l.max_storage_buffers_per_shader_stage >= 1 &&
                   l.max_storage_textures_per_shader_stage >= 1 &&
                   l.max_compute_invocations_per_workgroup >= 64 && l.max_compute_workgroup_size_x >= 64 &&
                   l.max_compute_workgroups_per_dimension >= 1024;
    // Set when the limit has been decided by the Vulkan rule below, so that the general rule does
    // not overwrite it. With "0" on such a device, blurs may be computed and the limit still stays
    // 0.
    bool skip_step3 = false;
    if (in.backend == vgpu::Backend::Gl) {
        way.blur_logs.push_back(
            "Big blurs are made at full size: GL, whose passes cost the CPU more than the pixels they save "
            "(and "
            "Adreno 3xx/4xx's shader compiler crashes on their loops, Chromium GPU bug 246)");
    } else if (in.backend == vgpu::Backend::Vulkan && qualcomm(in.vendor)) {
        way.blur_logs.push_back(
            "Small caches' blurs are made smaller, on their own: Qualcomm with Vulkan draws its blurs "
            "(BF-8), "
            "unchecked at full size");
        way.full_size_cache_limit = 0;
        skip_step3 = true;
    }
    // The general rule: drawn blurs get a limit of 0 and computed ones 512. GL comes through here
    // too, so a GL device can log two lines, one for full-size big blurs and one for drawn small
    // caches.
    if (!skip_step3) {
        if (!way.computed) {
            way.blur_logs.push_back(
                "Small caches' blurs are made smaller, on their own: blurs are drawn, not computed");
            way.full_size_cache_limit = 0;
        } else {
            way.full_size_cache_limit = 512;
        }
    }
    // Independent of whether blurs are computed: BlurFilter::apply() reduces first and chooses
    // between computing and drawing afterwards, for the shrunk picture.
    way.reduces_big_blurs = in.backend != vgpu::Backend::Gl;
    return way;
}

// Collects what decide_blur_way() needs from the adapter, the device and the environment. The
// environment is read here once, so a later change of the variable does not affect filters that
// already exist.
std::unique_ptr<Filters> Filters::create(Descriptors& d) {
    BlurWayInputs in;
    in.adapter_name = d.info.name;
    in.vendor = d.info.vendor;
    in.backend = d.backend;
    // A null result leaves the optional empty, which means something else than a variable set to
    // an empty string. The text is copied because the environment may change after the call.
    if (const char* v = std::getenv("VINDLE_DRAWN_BLURS")) in.drawn_blurs = std::string(v);
    // Storage use of this format is not a given for an adapter, so it is asked for; the computed
    // road writes its results into such textures.
    in.storage_rgba8 = (d.adapter.texture_format_features(vgpu::TextureFormat::Rgba8Unorm).allowed_usages &
                        vgpu::TEXTURE_STORAGE_BINDING) != 0;
    in.compute_shaders = d.adapter.downlevel_capabilities().compute_shaders;
    in.limits = d.limits;
    const BlurWay way = decide_blur_way(in);
    for (const auto& line : way.compute_logs) logger(LOG_COMPUTE)->info("{}", line);
    for (const auto& line : way.blur_logs) logger(LOG_BLUR)->info("{}", line);
    return create_with(d, way);
}

// Makes the layouts for a way already chosen and leaves the pipelines to first use. It reads no
// environment, so a caller can impose a way of its own.
std::unique_ptr<Filters> Filters::create_with(Descriptors& d, const BlurWay& way) {
    auto f = std::make_unique<Filters>();
    auto& blur = f->blur;
    blur.full_size_cache_limit = way.full_size_cache_limit;
    blur.reduces_big_blurs = way.reduces_big_blurs;
    // If blurs are drawn, compute stays empty, and that is what sends apply_full() down the drawn
    // road. emplace() builds the object in place, since the once flags inside it can be neither
    // copied nor moved.
    if (way.computed) {
        ComputeBlur& c = blur.compute.emplace();
        // The order is the one ComputeBlur::run() binds: source, destination, step records,
        // dispatch record. Both sides and the shader have to change together.
        c.bind_group_layout =
            d.device.create_bind_group_layout({.entries = {{0, C, BindingType::UnfilterableFloatTexture},
                                                           {1, C, BindingType::StorageTexture},
                                                           {2, C, BindingType::ReadOnlyStorageBuffer},
                                                           {3, C, BindingType::UniformBuffer}}});
        c.pipeline_layout = d.device.create_pipeline_layout({.bind_group_layouts = {c.bind_group_layout}});
        // Matches ComputeBlur::composite(): input, blurred picture, output, composite records,
        // dispatch record.
        c.composite_bind_group_layout =
            d.device.create_bind_group_layout({.entries = {{0, C, BindingType::UnfilterableFloatTexture},
                                                           {1, C, BindingType::UnfilterableFloatTexture},
                                                           {2, C, BindingType::StorageTexture},
                                                           {3, C, BindingType::ReadOnlyStorageBuffer},
                                                           {4, C, BindingType::UniformBuffer}}});
        c.composite_pipeline_layout =
            d.device.create_pipeline_layout({.bind_group_layouts = {c.composite_bind_group_layout}});
    }
    // Blur, colour matrix, glow, bevel, displacement map.
    blur.bind_group_layout =
        d.device.create_bind_group_layout({.entries = {{0, F, BindingType::FloatTexture},
                                                       {1, F, BindingType::FilteringSampler},
                                                       {2, VF, BindingType::UniformBuffer}}});
    blur.pipeline_layout = d.device.create_pipeline_layout({.bind_group_layouts = {blur.bind_group_layout}});
    make_drawn(d, f->color_matrix,
               {{0, F, BindingType::FloatTexture},
                {1, F, BindingType::FilteringSampler},
                {2, F, BindingType::UniformBuffer}});
    // Both textures, the source at 0 and the blurred picture at 3, are declared unfilterable and
    // share one non-filtering sampler. The sampler that apply_glow() binds must therefore be a
    // non-filtering one.
    make_drawn(d, f->glow,
               {{0, F, BindingType::UnfilterableFloatTexture},
                {1, F, BindingType::NonFilteringSampler},
                {2, F, BindingType::UniformBuffer},
                {3, F, BindingType::UnfilterableFloatTexture}});
    make_drawn(d, f->bevel,
               {{0, F, BindingType::UnfilterableFloatTexture},
                {1, F, BindingType::NonFilteringSampler},
                {2, F, BindingType::UniformBuffer},
                {3, F, BindingType::UnfilterableFloatTexture}});
    // The source and the map come first, then one sampler of each sort and the uniform, in the
    // order apply_displacement_map() binds them.
    make_drawn(d, f->displacement_map,
               {{0, F, BindingType::FloatTexture},
                {1, F, BindingType::FloatTexture},
                {2, F, BindingType::FilteringSampler},
                {3, F, BindingType::NonFilteringSampler},
                {4, F, BindingType::UniformBuffer}});
    return f;
}

// Made on first use and shared from then on; concurrent callers wait for the first. Nothing
// reached from Filters::create() may call filters() again, as that would enter the same call_once
// from within.
Filters& Descriptors::filters() {
    std::call_once(filters_once_, [&] { filters_ = Filters::create(*this); });
    return *filters_;
}

// Kept per sample count, since a pipeline fits only targets with the count it was made for. The 16
// bytes per vertex are the position and texture coordinate of FilterSource::vertices().
vgpu::RenderPipeline Filters::color_matrix_pipeline(Descriptors& d, uint32_t n) {
    return color_matrix.pipelines.get(n, [&] {
        return make_filter_pipeline(d, color_matrix.pipeline_layout, d.shaders().color_matrix_shader, 16, 2,
                                    n);
    });
}
// Three pairs per vertex: position, source coordinate and blurred coordinate, the six floats
// apply_glow() writes.
vgpu::RenderPipeline Filters::glow_pipeline(Descriptors& d, uint32_t n) {
    return glow.pipelines.get(
        n, [&] { return make_filter_pipeline(d, glow.pipeline_layout, d.shaders().glow_shader, 24, 3, n); });
}
// Four pairs per vertex: position, source coordinate and the two shifted blur coordinates, the
// eight floats apply_bevel() writes.
vgpu::RenderPipeline Filters::bevel_pipeline(Descriptors& d, uint32_t n) {
    return bevel.pipelines.get(n, [&] {
        return make_filter_pipeline(d, bevel.pipeline_layout, d.shaders().bevel_shader, 32, 4, n);
    });
}
vgpu::RenderPipeline Filters::displacement_map_pipeline(Descriptors& d, uint32_t n) {
    return displacement_map.pipelines.get(n, [&] {
        return make_filter_pipeline(d, displacement_map.pipeline_layout, d.shaders().displacement_map_shader,
                                    16, 2, n);
    });
}
// Shared by the first step, which uses the source's own vertices, and the later ones with the
// ready-made triangle, so both must keep to two pairs of floats.
vgpu::RenderPipeline BlurFilter::pipeline(Descriptors& d, uint32_t n) {
    return pipelines_.get(
        n, [&] { return make_filter_pipeline(d, pipeline_layout, d.shaders().blur_shader, 16, 2, n); });
}

CommandTarget written_target(Descriptors& d, TexturePool& pool, TargetTexture texture,
                             vgpu::CommandEncoder&) {
    return CommandTarget::written(d, pool, std::move(texture));
}
const TargetTexture& target_color(const CommandTarget& target) { return target.color(); }

// A target's clear is carried out by the first pass that attaches it. If none has, this empty pass
// does it, so that the texture does not reach a reader with undefined or earlier contents. After a
// draw it does nothing.
void settle_clear(CommandTarget& target, vgpu::CommandEncoder& encoder) {
    if (target.attached()) return;
    auto pass = encoder.begin_render_pass({.color_attachments = {target.color_attachments()}});
}

// The angle is in radians and both values are 16.16. The result is added to the coordinates where
// the blur is read, hence the minus: at angle 0 and distance 4 the offset is -4 in x, so output
// pixel 10 reads pixel 6 and the shadow appears 4 pixels to the right.
std::pair<float, float> drop_shadow_offset(int32_t angle, int32_t distance) {
    const float a = float(double(angle) / 65536.0), dist = float(double(distance) / 65536.0);
    return {-dist * std::cos(a), -dist * std::sin(a)};
}

// The colour is passed unpremultiplied, unlike in bevel_uniform(). The strength is 8.8, so 384
// becomes 1.5. The low five flag bits are the passes and are used by the blur instead.
GlowUniform glow_uniform(const swf::GlowFilter& g) {
    GlowUniform u;
    u.color = {g.color.r / 255.0f, g.color.g / 255.0f, g.color.b / 255.0f, g.color.a / 255.0f};
    u.strength = float(g.strength.get()) / 256.0f;
    u.inner = (g.flags.bits & 0x80) ? 1 : 0;
    u.knockout = (g.flags.bits & 0x40) ? 1 : 0;
    u.composite_source = (g.flags.bits & 0x20) ? 1 : 0;
    return u;
}

BevelUniform bevel_uniform(const swf::BevelFilter& b) {
    BevelUniform u;
    // Scales the colour by its alpha: red 255 with alpha 128 becomes 0.502 in red and 0.502 in
    // alpha.
    auto premultiplied = [](const swf::Color& c) {
        const float a = c.a / 255.0f;
        return std::array<float, 4>{c.r * a / 255.0f, c.g * a / 255.0f, c.b * a / 255.0f, a};
    };
    u.highlight_color = premultiplied(b.highlight_color);
    u.shadow_color = premultiplied(b.shadow_color);
    u.strength = float(b.strength.get()) / 256.0f;
    const uint8_t flags = b.flags.bits;
    // Bit 0x10 is tested first and wins, so flags with both 0x10 and 0x80 give type 2. With
    // neither bit the type is 0.
    u.bevel_type = (flags & 0x10) ? 2 : (flags & 0x80) ? 1 : 0;
    u.knockout = (flags & 0x40) ? 1 : 0;
    // Set regardless of the filter's flags; bit 0x20 is not read here.
    u.composite_source = 1;
    return u;
}

// True just the first time a kind is seen in the process, because insert() reports whether the
// entry is new. The lock makes that hold when several threads ask at once.
bool warn_unsupported_filter(FilterKind kind) {
    std::lock_guard lock(WARNED_MU);
    return WARNED_FILTERS.insert(kind_name(kind)).second;
}

// Draws the region through a 4 x 5 matrix; its 20 floats are the 80 bytes bound below. With the
// identity matrix this is also how Filters::apply() hands the picture on unchanged.
CommandTarget Filters::apply_color_matrix(Descriptors& d, TexturePool& pool, vgpu::CommandEncoder& encoder,
                                          UploadBuffers& uploads, const FilterSource& source,
                                          const std::array<float, 20>& matrix) {
    auto pipeline = color_matrix_pipeline(d, source.texture.sample_count());
    auto target = new_output(d, pool, encoder, source);
    auto uniform = uploads.upload(d, vgpu::BUFFER_UNIFORM, bytes_of(matrix));
    auto vertices = uploads.upload(d, vgpu::BUFFER_VERTEX, bytes_of(source.vertices()));
    auto group = d.device.create_bind_group(
        {.layout = color_matrix.bind_group_layout,
         .entries = {{.binding = 0, .view = source.texture.create_view()},
                     {.binding = 1, .sampler = d.bitmap_samplers().sampler_for(false, false)},
                     {.binding = 2, .buffer = uniform, .size = 80}}});
    draw_one(encoder, target, pipeline, group, vertices);
    return target;
}

// Draws glows and, with an offset, drop shadows: first the blur is recorded, then one pass
// combines it with the source. The order matters, as the pass samples the blurred target.
CommandTarget Filters::apply_glow(Descriptors& d, TexturePool& pool, vgpu::CommandEncoder& encoder,
                                  UploadBuffers& uploads, std::pair<float, float> offset,
                                  const FilterSource& source, const swf::GlowFilter& g) {
    auto pipeline = glow_pipeline(d, source.texture.sample_count());
    // Moves the passes from bits 0 to 4 up to bits 3 to 7, where BlurParams has them; the cast
    // drops the other flags off the top. Flags 0xA3 become 0x518, then 0x18, which is 3 passes.
    const BlurParams params{g.blur_x.get(), g.blur_y.get(), uint8_t((g.flags.bits << 3) & 0xff)};
    Blurred blurred = blur_for(d, pool, encoder, uploads, blur, source, params);
    auto target = new_output(d, pool, encoder, source);
    const auto src = source.vertices();
    const float w = float(source.size.first), h = float(source.size.second);
    const auto ts = source.texture.size();
    const float W = float(ts.width), H = float(ts.height);
    const float x = float(source.point.first), y = float(source.point.second);
    const auto [ox, oy] = offset;
    std::array<std::array<float, 2>, 3> bl;
    if (!blurred.is_source) {
        // The blurred target is exactly the region, so its coordinates are divided by the region's
        // size. For a width of 100 and an offset of -4, they run from -0.04 to 1.96 at the far
        // vertex, which lies at position 2.
        bl = {{{ox / w, oy / h}, {(2 * w + ox) / w, oy / h}, {ox / w, (2 * h + oy) / h}}};
    } else {
        // Without a blur the source texture itself is read, so the region's position is added and
        // the whole texture's size divides.
        bl = {{{(x + ox) / W, (y + oy) / H},
               {(x + 2 * w + ox) / W, (y + oy) / H},
               {(x + ox) / W, (y + 2 * h + oy) / H}}};
    }
    // Interleaves the vertices as the glow pipeline expects them: four floats from the source
    // vertices, then the two blur coordinates.
    std::array<float, 18> v{};
    for (int i = 0; i < 3; ++i) {
        v[i * 6 + 0] = src[i * 4 + 0];
        v[i * 6 + 1] = src[i * 4 + 1];
        v[i * 6 + 2] = src[i * 4 + 2];
        v[i * 6 + 3] = src[i * 4 + 3];
        v[i * 6 + 4] = bl[i][0];
        v[i * 6 + 5] = bl[i][1];
    }
    const GlowUniform u = glow_uniform(g);
    auto uniform = uploads.upload(d, vgpu::BUFFER_UNIFORM, bytes_of(u));
    auto vertices = uploads.upload(d, vgpu::BUFFER_VERTEX, bytes_of(v));
    auto group = d.device.create_bind_group(
        {.layout = glow.bind_group_layout,
         .entries = {{.binding = 0, .view = source.texture.create_view()},
                     {.binding = 1, .sampler = d.bitmap_samplers().sampler_for(false, false)},
                     {.binding = 2, .buffer = uniform, .size = sizeof u},
                     {.binding = 3, .view = blurred.view}}});
    draw_one(encoder, target, pipeline, group, vertices);
    return target;
}

CommandTarget Filters::apply_bevel(Descriptors& d, TexturePool& pool, vgpu::CommandEncoder& encoder,
                                   UploadBuffers& uploads, const FilterSource& source,
                                   const swf::BevelFilter& b) {
    auto pipeline = bevel_pipeline(d, source.texture.sample_count());
    // A bevel has its passes in the low four bits only. Bit 0x10 selects the type, so it is masked
    // off before the shift; otherwise it would add 16 passes.
    const BlurParams params{b.blur_x.get(), b.blur_y.get(), uint8_t(((b.flags.bits & 0x0f) << 3) & 0xff)};
    Blurred blurred = blur_for(d, pool, encoder, uploads, blur, source, params);
    auto target = new_output(d, pool, encoder, source);
    // Both values are 16.16 and are divided in double, because a float cannot hold every 32-bit
    // integer. The angle is in radians.
    const float a = float(double(b.angle.get()) / 65536.0), dist = float(double(b.distance.get()) / 65536.0);
    const float dx = dist * std::cos(a), dy = dist * std::sin(a);
    const auto src = source.vertices();
    const float w = float(source.size.first), h = float(source.size.second);
    const auto ts = source.texture.size();
    const float W = float(ts.width), H = float(ts.height);
    const float x = float(source.point.first), y = float(source.point.second);
    // Blur coordinates of the three vertices, shifted by (sx, sy) pixels. As in apply_glow(), a
    // blurred target is measured by the region and an unblurred source by its whole texture.
    auto corners = [&](float sx, float sy) -> std::array<std::array<float, 2>, 3> {
        if (!blurred.is_source)
            return {{{sx / w, sy / h}, {(2 * w + sx) / w, sy / h}, {sx / w, (2 * h + sy) / h}}};
        return {{{(x + sx) / W, (y + sy) / H},
                 {(x + 2 * w + sx) / W, (y + sy) / H},
                 {(x + sx) / W, (y + 2 * h + sy) / H}}};
    };
    // The blur is read at two places on opposite sides of each pixel, along the bevel's angle. The
    // shader gets both in one vertex, so a single pass is enough.
    const auto left = corners(dx, dy), right = corners(-dx, -dy);
    std::array<float, 24> v{};
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 4; ++k) v[i * 8 + k] = src[i * 4 + k];
        v[i * 8 + 4] = left[i][0];
        v[i * 8 + 5] = left[i][1];
        v[i * 8 + 6] = right[i][0];
        v[i * 8 + 7] = right[i][1];
    }
    const BevelUniform u = bevel_uniform(b);
    auto uniform = uploads.upload(d, vgpu::BUFFER_UNIFORM, bytes_of(u));
    auto vertices = uploads.upload(d, vgpu::BUFFER_VERTEX, bytes_of(v));
    auto group = d.device.create_bind_group(
        {.layout = bevel.bind_group_layout,
         .entries = {{.binding = 0, .view = source.texture.create_view()},
                     {.binding = 1, .sampler = d.bitmap_samplers().sampler_for(false, false)},
                     {.binding = 2, .buffer = uniform, .size = sizeof u},
                     {.binding = 3, .view = blurred.view}}});
    draw_one(encoder, target, pipeline, group, vertices);
    return target;
}

// Returns none without a map bitmap, and Filters::apply() then passes the picture on unchanged. A
// bitmap made by another renderer is fatal, since its texture cannot be bound here.
std::optional<CommandTarget> Filters::apply_displacement_map(Descriptors& d, TexturePool& pool,
                                                             vgpu::CommandEncoder& encoder,
                                                             UploadBuffers& uploads,
                                                             const FilterSource& source,
                                                             const DisplacementMapFilter& filter) {
    if (!filter.map_bitmap) return std::nullopt;
    auto* map = dynamic_cast<Texture*>(&filter.map_bitmap->impl());
    if (map == nullptr) fatal("A displacement map bitmap of another renderer reached the GPU renderer");
    auto pipeline = displacement_map_pipeline(d, source.texture.sample_count());
    auto target = new_output(d, pool, encoder, source);
    DisplacementMapUniform u;
    u.color = {filter.color.r / 255.0f, filter.color.g / 255.0f, filter.color.b / 255.0f,
               filter.color.a / 255.0f};
    // Packs the two channel choices into one number, x in the upper byte: 4 and 2 give 4 * 256 + 2
    // = 1026.
    u.components = uint32_t(filter.component_x) * 256 + filter.component_y;
    // The numbers are part of the agreement with the shader, so they are written out and do not
    // follow the order of the enum.
    switch (filter.mode) {
        case DisplacementMapFilterMode::Wrap: u.mode = 0; break;
        case DisplacementMapFilterMode::Clamp: u.mode = 1; break;
        case DisplacementMapFilterMode::Ignore: u.mode = 2; break;
        case DisplacementMapFilterMode::Color: u.mode = 3; break;
    }
    u.scale_x = filter.scale_x;
    u.scale_y = filter.scale_y;
    // The size of the whole source texture, not of the region, because the texture coordinates are
    // relative to the whole texture.
    u.source_width = float(source.texture.size().width);
    u.source_height = float(source.texture.size().height);
    u.map_width = float(map->texture.size().width);
    u.map_height = float(map->texture.size().height);
    u.offset_x = float(filter.map_point.first);
    u.offset_y = float(filter.map_point.second);
    u.viewscale_x = filter.viewscale_x;
    u.viewscale_y = filter.viewscale_y;
    auto uniform = uploads.upload(d, vgpu::BUFFER_UNIFORM, bytes_of(u));
    auto vertices = uploads.upload(d, vgpu::BUFFER_VERTEX, bytes_of(source.vertices()));
    const auto& samplers = d.bitmap_samplers();
    auto group =
        d.device.create_bind_group({.layout = displacement_map.bind_group_layout,
                                    .entries = {{.binding = 0, .view = source.texture.create_view()},
                                                {.binding = 1, .view = map->texture.create_view()},
                                                {.binding = 2, .sampler = samplers.sampler_for(true, true)},
                                                {.binding = 3, .sampler = samplers.sampler_for(false, false)},
                                                {.binding = 4, .buffer = uniform, .size = sizeof u}}});
    draw_one(encoder, target, pipeline, group, vertices);
    return target;
}

// Runs one filter on a region and always returns a new target, never the source. Filters with
// nothing to do or without an implementation draw the region through the identity matrix, so the
// caller can go on with the result in every case.
CommandTarget Filters::apply(Descriptors& d, vgpu::CommandEncoder& encoder, TexturePool& pool,
                             UploadBuffers& uploads, const FilterSource& source, const Filter& filter) {
    // Four rows of five, one per output channel: the first four numbers weigh the input channels
    // and the fifth is added. Here each channel takes just itself.
    static constexpr std::array<float, 20> IDENTITY = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0,
                                                       0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    auto identity = [&] { return apply_color_matrix(d, pool, encoder, uploads, source, IDENTITY); };
    std::optional<CommandTarget> out;
    switch (filter.kind()) {
        case FilterKind::BlurFilter: {
            const auto& b = *filter.get<FilterKind::BlurFilter>();
            if (auto t = blur.apply(d, pool, encoder, uploads, source,
                                    {b.blur_x.get(), b.blur_y.get(), b.flags.bits}))
                out.emplace(std::move(*t));
            // The blur returns none when it has no step to make, for instance with both sizes at 1
            // or with zero passes.
            if (!out) out.emplace(identity());
            break;
        }
        case FilterKind::GlowFilter:
            out.emplace(
                apply_glow(d, pool, encoder, uploads, {0, 0}, source, *filter.get<FilterKind::GlowFilter>()));
            break;
        case FilterKind::DropShadowFilter: {
            const auto& s = *filter.get<FilterKind::DropShadowFilter>();
            // A drop shadow is drawn as a glow with an offset. Its flags can be handed over
            // unchanged because the glow code reads the same bits from them, passes included.
            const swf::GlowFilter g{s.color, s.blur_x, s.blur_y, s.strength,
                                    swf::GlowFilterFlags{s.flags.bits}};
            out.emplace(apply_glow(d, pool, encoder, uploads,
                                   drop_shadow_offset(s.angle.get(), s.distance.get()), source, g));
            break;
        }
        case FilterKind::ColorMatrixFilter:
            out.emplace(apply_color_matrix(d, pool, encoder, uploads, source,
                                           filter.get<FilterKind::ColorMatrixFilter>()->matrix));
            break;
        case FilterKind::BevelFilter:
            out.emplace(
                apply_bevel(d, pool, encoder, uploads, source, *filter.get<FilterKind::BevelFilter>()));
            break;
        case FilterKind::DisplacementMapFilter:
            if (auto t = apply_displacement_map(d, pool, encoder, uploads, source,
                                                *filter.get<FilterKind::DisplacementMapFilter>()))
                out.emplace(std::move(*t));
            if (!out) out.emplace(identity());
            break;
        case FilterKind::ShaderFilter: {
            // The first image input is the filtered source; the run's outcome is
            // not reported (a refused run leaves the target as cleared).
            const auto& s = *filter.get<FilterKind::ShaderFilter>();
            out.emplace(new_output(d, pool, encoder, source));
            const GpuRawTexture source_ref(source.texture);
            // A copy, because the filter is const and its image input is replaced below.
            // source_ref is only pointed to, so it has to stay in scope until the run is over.
            std::vector<PixelBenderShaderArgument> args = s.shader_args;
            for (auto& a : args)
                if (auto* image = std::get_if<PixelBenderImageInput>(&a)) {
                    image->texture = ImageInputTexture(TextureRef{&source_ref});
                    // Only the first image input becomes the source; further ones keep the
                    // textures they came with.
                    break;
                }
            // Taken once and used either by the run or by the empty pass below, so the clear it
            // carries is applied in both cases.
            const auto attachment = out->color_attachments();
            auto ran = run_pixelbender_shader_impl(d, s.shader, PixelBenderRunKind::FilterOrBlend, args,
                                                   out->color().texture, encoder, attachment,
                                                   source.texture.sample_count(), source);
            if (!ran) {
                logger("render_gpu::filters")
                    ->debug("Pixel Bender shader filter not run: {}", to_string(ran.error()));
                // The attachment carries the target's clear.
                auto pass = encoder.begin_render_pass({.color_attachments = {attachment}});
            }
            break;
        }
        case FilterKind::ConvolutionFilter:
        case FilterKind::GradientBevelFilter:
        case FilterKind::GradientGlowFilter:
            // The warning comes once per kind for the whole process, while the identity draw below
            // happens for every such filter.
            if (warn_unsupported_filter(filter.kind()))
                logger("render_gpu::filters")->warn("Unsupported filter {}", filter.debug_text());
            out.emplace(identity());
            break;
    }
    // The result leaves ready to be sampled, with its clear carried out even if a branch recorded
    // no pass on it.
    settle_clear(*out, encoder);
    return std::move(*out);
}

}  // namespace vindle::render::gpu
