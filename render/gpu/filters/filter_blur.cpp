// The GPU blur: its steps and weights, the reduction of big blurs with the
// shrink and grow passes, the drawn road (one render pass per step) and the
// computed road (box-blur steps of many rectangles per compute dispatch), and
// the compute composite of glows and colour matrices.

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/fatal.hpp"
#include "render/gpu/buffers/upload_buffers.hpp"
#include "render/gpu/device/descriptors.hpp"
#include "render/gpu/filters/filters.hpp"
#include "render/gpu/pipelines/pipeline_cache.hpp"
#include "render/gpu/pipelines/pipelines.hpp"
#include "render/gpu/pipelines/quad.hpp"
#include "render/gpu/pipelines/shader_code.hpp"
#include "render/gpu/pipelines/shaders.hpp"

namespace vindle::render::gpu {

namespace {

using vgpu::BindingType;

// The span only views the value and copies nothing, so the value must outlive its use. A temporary
// such as source.vertices() is fine as a direct argument of upload, because it lives until the end
// of that full expression.
template <class T>
std::span<const uint8_t> filter_blur_bytes_of(const T& value) {
    return std::span(reinterpret_cast<const uint8_t*>(&value), sizeof(T));
}
// Views the elements from the first to the last in one piece, which works because a vector keeps
// them contiguous. The view dies with the vector or with a change that reallocates it, and an
// empty vector gives an empty span.
template <class T>
std::span<const uint8_t> bytes_of_all(const std::vector<T>& values) {
    return std::span(reinterpret_cast<const uint8_t*>(values.data()), values.size() * sizeof(T));
}

// Looks the shader up by name and treats a missing one as fatal, so callers get a module or do not
// continue.
vgpu::ShaderModule module_of(Descriptors& d, std::string_view name) {
    auto code = shader_code(name);
    if (!code) fatal("A shader of the renderer is missing: " + std::string(name));
    return d.device.create_shader_module({.spirv = *code});
}

// Without a pipeline cache file this returns an empty handle, and the pipelines are then made
// without a cache.
vgpu::PipelineCache filter_blur_device_cache(Descriptors& d) {
    if (auto* file = d.pipeline_cache()) return file->cache();
    return {};
}

// 16.16 to pixels, capped at 255: 0x00048000 gives 4.5, and 300.0 gives 255. The cap bounds the
// kernel of a step and the factors that reduction() can reach. The division is done in double, so
// the value is rounded to float once.
float blur_size(int32_t fixed) { return std::min(float(double(fixed) / 65536.0), 255.0f); }

// 16.16 from a size: truncated, NaN to 0, saturated at the 32-bit limits.
int32_t to_fixed(float size) {
    const double v = double(size) * 65536.0;
    // NaN must be caught first: it fails both comparisons below and would reach the cast, and
    // casting NaN or an out-of-range double to int32_t is undefined.
    if (std::isnan(v)) return 0;
    if (v >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (v <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

// A work texture is written as storage by one step and read as a texture by the next. The
// remaining usages let the finished blur serve as an ordinary target that is drawn to or copied.
constexpr vgpu::TextureUsages COMPUTED_USAGE = vgpu::TEXTURE_COPY_SRC | vgpu::TEXTURE_COPY_DST |
                                               vgpu::TEXTURE_BINDING | vgpu::TEXTURE_STORAGE_BINDING |
                                               vgpu::TEXTURE_RENDER_ATTACHMENT;

// Prefers a texture lent by the pool. If the pool has none to give, a new one is made with the
// same size, format and usage, so callers need not tell the two apart.
TargetTexture computed_texture(Descriptors& d, TexturePool& pool, uint32_t w, uint32_t h) {
    if (auto e = pool.get_texture(d, {w, h, 1}, COMPUTED_USAGE, vgpu::TextureFormat::Rgba8Unorm, 1))
        return TargetTexture::lent(std::move(*e));
    return TargetTexture::given(d.device.create_texture(
        {.size = {w, h, 1}, .format = vgpu::TextureFormat::Rgba8Unorm, .usage = COMPUTED_USAGE}));
}

}  // namespace

// ---------------------------------------------------------------- steps and weights

std::vector<BlurStep> BlurFilter::steps(const BlurParams& blur) {
    // Each pass blurs horizontally and then vertically, and an axis of size 1 or less is left out.
    // Two passes of 5 x 1 thus give two horizontal steps and nothing else. The list is empty when
    // both axes are that small or there are no passes, and apply_full() then returns no target.
    const float sx = blur_size(blur.blur_x), sy = blur_size(blur.blur_y);
    std::vector<BlurStep> out;
    for (uint32_t i = 0; i < blur.passes(); ++i) {
        if (sx > 1.0f) out.push_back({true, sx});
        if (sy > 1.0f) out.push_back({false, sy});
    }
    return out;
}

// Splits a box of size s into whole texels and two partly weighted ends. The size must be above 1,
// as steps() ensures, or m would be negative. For s = 4 the half width is 1.5, so m = 1, m2 = 2
// and a = 127/255 = 0.498. The weights a, m2 and 1 + a then add up to 3.996, close to s.
BlurUniform BlurFilter::uniform(const BlurStep& step, uint32_t width, uint32_t height) {
    BlurUniform u;
    const float s = step.size;
    u.dir_x = step.horizontal ? 1.0f / float(width) : 0.0f;
    u.dir_y = step.horizontal ? 0.0f : 1.0f / float(height);
    u.full_size = s;
    u.m = std::ceil((s - 1.0f) / 2.0f) - 1.0f;
    u.m2 = 2.0f * u.m;
    const float a = std::floor(((s - 1.0f) / 2.0f - u.m) * 255.0f) / 255.0f;
    u.first_weight = a;
    // Equals a / (1 + a), the share of a in the weight 1 + a. For a size barely above 1, a is
    // rounded down to 0; 1 / a is then infinite and the offset comes out as 0, not NaN.
    u.last_offset = 1.0f / (1.0f / a + 1.0f);
    u.last_weight = 1.0f + a;
    return u;
}

// Picks for each axis a power of two to shrink by and the box size to use on the shrunk picture.
// Returns none when neither axis gains from it. Multisampled sources are refused, as the reduced
// road works with single-sampled targets.
std::optional<BlurReduction> BlurFilter::reduction(bool allowed, const BlurParams& blur,
                                                   uint32_t sample_count) {
    if (!allowed || sample_count != 1) return std::nullopt;
    const uint32_t p = blur.passes();
    auto one = [&](float s) -> std::pair<uint32_t, float> {
        if (p == 0 || s <= 8.0f) return {1, s};
        const float t = p == 1 ? 8.0f : 6.0f;
        // Doubles g until s / (2g) falls below the threshold t, so the size left over stays
        // roughly between t and 2t. With one pass and s = 64, the quotients 32, 16 and 8 go on and
        // 4 stops the loop at g = 8.
        uint32_t g = 1;
        while (s / (2.0f * float(g)) >= t) g *= 2;
        // One pass needs a factor of at least 4, so it is reduced from size 32 on, while several
        // passes are reduced from size 12 on. Otherwise the axis keeps its size and a factor of 1.
        if (g == 1 || (p == 1 && g < 4)) return {1, s};
        const float gg = float(g) * float(g), pp = float(p);
        // A box of width s has variance (s² - 1) / 12, and variances add over passes. The new size
        // r solves p(s² - 1) = g²p(r² - 1) + 3g² - 1, where the last terms are set aside for
        // shrinking and growing. For s = 24 and p = 2 the factor is 4, v is 35.47 and r is about
        // 5.96. The max keeps the root at 1 or more.
        const float v = ((s * s - 1.0f) * pp + 1.0f - 3.0f * gg) / (pp * gg) + 1.0f;
        return {g, std::sqrt(std::max(v, 1.0f))};
    };
    const auto [fx, sx] = one(blur_size(blur.blur_x));
    const auto [fy, sy] = one(blur_size(blur.blur_y));
    if (fx == 1 && fy == 1) return std::nullopt;
    return BlurReduction{fx, sx, fy, sy};
}

// ---------------------------------------------------------------- roads

Resample& BlurFilter::resample(Descriptors& d) {
    // The two resampling pipelines are made on the first reduced blur. call_once makes concurrent
    // first callers wait, so each gets the finished object.
    std::call_once(resample_once_, [&] { resample_ = std::make_unique<Resample>(d); });
    return *resample_;
}

std::optional<CommandTarget> BlurFilter::apply(Descriptors& d, TexturePool& pool,
                                               vgpu::CommandEncoder& encoder, UploadBuffers& uploads,
                                               const FilterSource& source, const BlurParams& blur) {
    // The reduced road needs this format because its targets and the pipelines of Resample are
    // fixed to Rgba8Unorm. Other formats are blurred at full size.
    if (source.texture.format() == vgpu::TextureFormat::Rgba8Unorm) {
        if (auto r = reduction(reduces_big_blurs, blur, source.texture.sample_count()))
            return apply_reduced(d, pool, encoder, uploads, source, blur, *r);
    }
    return apply_full(d, pool, encoder, uploads, source, blur);
}

std::optional<CommandTarget> BlurFilter::apply_reduced(Descriptors& d, TexturePool& pool,
                                                       vgpu::CommandEncoder& encoder, UploadBuffers& uploads,
                                                       const FilterSource& source, const BlurParams& blur,
                                                       const BlurReduction& r) {
    Resample& rs = resample(d);
    const uint32_t w = source.size.first, h = source.size.second;
    // Rounded up, so the last partial block of pixels still gets a texel: a width of 101 at factor
    // 4 gives 26.
    const uint32_t sw = (w + r.factor_x - 1) / r.factor_x, sh = (h + r.factor_y - 1) / r.factor_y;
    auto small = CommandTarget::new_at(d, pool, {0, 0}, {sw, sh, 1}, vgpu::TextureFormat::Rgba8Unorm, 1,
                                       TargetStart::clear({0, 0, 0, 0}), encoder);
    small.allocate_samples(d, pool, false);
    rs.draw(d, encoder, uploads, rs.shrink, small, source.texture.create_view(), int32_t(source.point.first),
            int32_t(source.point.second), int32_t(w), int32_t(h), int32_t(r.factor_x), int32_t(r.factor_y));
    // The reduced sizes go back to 16.16 because apply_full() takes the same parameters as a
    // filter. The flags are kept, so the number of passes stays the one reduction() calculated
    // with.
    const BlurParams smaller{to_fixed(r.size_x), to_fixed(r.size_y), blur.flags};
    auto blurred = apply_full(d, pool, encoder, uploads, FilterSource::whole(small.color().texture), smaller);
    // When apply_full() has no step to make, the shrunk picture itself is grown. Both candidates
    // are sw x sh and start at (0, 0), so the draw below is the same for either.
    CommandTarget& from = blurred ? *blurred : small;
    auto out = CommandTarget::new_at(d, pool, {0, 0}, {w, h, 1}, vgpu::TextureFormat::Rgba8Unorm, 1,
                                     TargetStart::clear({0, 0, 0, 0}), encoder);
    out.allocate_samples(d, pool, false);
    rs.draw(d, encoder, uploads, rs.grow, out, from.color().view, 0, 0, int32_t(sw), int32_t(sh),
            int32_t(r.factor_x), int32_t(r.factor_y));
    return out;
}

// Runs the steps one after another, each reading what the one before it wrote. The result is w x h
// and holds just the source region; none means that there is nothing to blur and the caller should
// go on with the source.
std::optional<CommandTarget> BlurFilter::apply_full(Descriptors& d, TexturePool& pool,
                                                    vgpu::CommandEncoder& encoder, UploadBuffers& uploads,
                                                    const FilterSource& source, const BlurParams& blur) {
    const auto steps = BlurFilter::steps(blur);
    if (steps.empty()) return std::nullopt;
    const uint32_t w = source.size.first, h = source.size.second;
    const auto ts = source.texture.size();
    // Computing needs the compute set up at creation, the switch on, and a single-sampled
    // Rgba8Unorm source, the format of the work textures. Everything else falls through to the
    // drawn road.
    if (compute && use_compute && source.texture.sample_count() == 1 &&
        source.texture.format() == vgpu::TextureFormat::Rgba8Unorm) {
        std::vector<TargetTexture> work;
        // Step i writes work[i % 2] and reads work[(i - 1) % 2], so no step reads the texture it
        // writes. A single step needs one texture.
        for (size_t i = 0; i < std::min<size_t>(steps.size(), 2); ++i)
            work.push_back(computed_texture(d, pool, w, h));
        std::vector<ComputeBlurDispatch> dispatches;
        const IRect whole{0, 0, int32_t(w), int32_t(h)};
        for (size_t i = 0; i < steps.size(); ++i) {
            ComputeBlurStep step{.region = whole,
                                 .reach = whole,
                                 .bounds = whole,
                                 .offset = {0, 0},
                                 .size = steps[i].size,
                                 .horizontal = steps[i].horizontal};
            vgpu::TextureView from;
            if (i == 0) {
                // The first step reads the source texture, which may be larger than the region and
                // start elsewhere. Its bounds are therefore the whole texture, and the offset is
                // the region's place in it. Later steps read work textures of exactly the region's
                // size, for which the defaults hold.
                step.bounds = {0, 0, int32_t(ts.width), int32_t(ts.height)};
                step.offset = {int32_t(source.point.first), int32_t(source.point.second)};
                from = source.texture.create_view();
            } else {
                from = work[(i - 1) % 2].view;
            }
            // Each step is a dispatch entry of its own because it depends on the step before it.
            // Steps put into the same entry share a source and a destination and could not see
            // each other's results.
            dispatches.push_back({{step}, from, work[i % 2].view});
        }
        compute->run(d, encoder, uploads, dispatches);
        // Step n - 1 wrote last: three steps write 0, 1, 0, so texture 0 holds the result.
        return CommandTarget::written(d, pool, std::move(work[(steps.size() - 1) % 2]));
    }
    // Drawn: two targets taking turns.
    std::optional<CommandTarget> targets[2];
    for (auto& t : targets) {
        t.emplace(CommandTarget::new_at(d, pool, {0, 0}, {w, h, 1}, source.texture.format(),
                                        source.texture.sample_count(), TargetStart::clear({0, 0, 0, 0}),
                                        encoder));
        t->allocate_samples(d, pool, false);
    }
    const auto pipeline = this->pipeline(d, source.texture.sample_count());
    const auto source_vertices =
        uploads.upload(d, vgpu::BUFFER_VERTEX, filter_blur_bytes_of(source.vertices()));
    const auto& sampler = d.bitmap_samplers().sampler_for(false, true);
    size_t write = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        vgpu::TextureView view;
        vgpu::Buffer vertices;
        BlurUniform u;
        if (i == 0) {
            view = source.texture.create_view();
            vertices = source_vertices;
            // The direction is one texel of the texture being read. The first step reads the
            // source texture, so its size counts and not the region's; the steps after it read
            // targets of w x h.
            u = uniform(steps[i], ts.width, ts.height);
        } else {
            view = targets[1 - write]->color().view;
            vertices = d.quad().triangle_filter;
            u = uniform(steps[i], w, h);
        }
        auto buffer = uploads.upload(d, vgpu::BUFFER_UNIFORM, filter_blur_bytes_of(u));
        auto group =
            d.device.create_bind_group({.layout = bind_group_layout,
                                        .entries = {{.binding = 0, .view = view},
                                                    {.binding = 1, .sampler = sampler},
                                                    {.binding = 2, .buffer = buffer, .size = sizeof u}}});
        {
            // The inner block lets go of the pass before the targets swap, since the next step
            // samples the texture this pass draws to.
            auto pass =
                encoder.begin_render_pass({.color_attachments = {targets[write]->color_attachments()}});
            pass.set_pipeline(pipeline);
            pass.set_bind_group(0, group);
            pass.set_vertex_buffer(0, vertices);
            pass.draw(3);
        }
        write = 1 - write;
    }
    // write was flipped after the last step, so the finished target is the other one.
    return std::move(*targets[1 - write]);
}

// ---------------------------------------------------------------- resampling

Resample::Resample(Descriptors& d) {
    // There is no sampler: the shaders can fetch texels by coordinate but not sample with
    // filtering. The order of the entries must match the bind group made in draw().
    layout = d.device.create_bind_group_layout(
        {.entries = {{0, vgpu::STAGE_FRAGMENT, BindingType::UnfilterableFloatTexture},
                     {1, vgpu::STAGE_FRAGMENT, BindingType::UniformBuffer}}});
    auto pl = d.device.create_pipeline_layout({.bind_group_layouts = {layout}});
    auto vertex = module_of(d, "resample.vert");
    auto make = [&](std::string_view fragment) {
        // The lock is taken only when pipelines must be made one at a time, and it is held until
        // the lambda returns with the finished pipeline.
        std::unique_lock<std::mutex> one;
        if (ONE_PIPELINE_AT_A_TIME.load()) one = std::unique_lock<std::mutex>(MAKING_A_PIPELINE);
        return d.device.create_render_pipeline(
            {.layout = pl,
             .vertex = {.module = vertex},
             .fragment = vgpu::ProgrammableStage{.module = module_of(d, fragment)},
             .targets = {{.format = vgpu::TextureFormat::Rgba8Unorm}},
             .cache = filter_blur_device_cache(d)});
    };
    shrink = make("resample_shrink.frag");
    grow = make("resample_grow.frag");
}

void Resample::draw(Descriptors& d, vgpu::CommandEncoder& encoder, UploadBuffers& uploads,
                    const vgpu::RenderPipeline& pipeline, CommandTarget& target,
                    const vgpu::TextureView& texture, int32_t x, int32_t y, int32_t width, int32_t height,
                    int32_t factor_x, int32_t factor_y) {
    // Eight 32-bit integers fill the 32 bytes that the binding below names; the last two are zero.
    // A change here must also be made in the resampling shaders.
    const std::array<int32_t, 8> u{x, y, width, height, factor_x, factor_y, 0, 0};
    auto buffer = uploads.upload(d, vgpu::BUFFER_UNIFORM, filter_blur_bytes_of(u));
    auto group = d.device.create_bind_group(
        {.layout = layout,
         .entries = {{.binding = 0, .view = texture}, {.binding = 1, .buffer = buffer, .size = 32}}});
    auto pass = encoder.begin_render_pass({.color_attachments = {target.color_attachments()}});
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, group);
    // No vertex buffer is bound, so the vertex shader must produce the three corners from the
    // vertex index.
    pass.draw(3);
}

// ---------------------------------------------------------------- compute

std::pair<BlurRecord, uint32_t> blur_record(const ComputeBlurStep& step) {
    // Integer form of the calculation in BlurFilter::uniform(), with the edge weight left as 0 to
    // 255. For size 4, m is 1 and the edge weight 127; two edges and three full texels give 2 *
    // 127 + 3 * 255 = 1019 against a divisor of 1020.
    BlurRecord r;
    r.region = {step.region.min_x, step.region.min_y, step.region.max_x, step.region.max_y};
    r.bounds = {step.bounds.min_x, step.bounds.min_y, step.bounds.max_x, step.bounds.max_y};
    r.reach = {step.reach.min_x, step.reach.min_y, step.reach.max_x, step.reach.max_y};
    r.offset = {step.offset.first, step.offset.second};
    r.horizontal = step.horizontal ? 1 : 0;
    const float half = (step.size - 1.0f) / 2.0f;
    r.m = int32_t(std::ceil(half)) - 1;
    r.edge_weight = std::floor((half - float(r.m)) * 255.0f);
    r.divisor = step.size * 255.0f;
    // Longer kernels get longer segments: size 9 has m = 3 and 4m + 4 = 16, raised to 32, while
    // size 255 has m = 126 and gets 508.
    r.segment = uint32_t(std::clamp(4 * r.m + 4, 32, 512));
    const uint32_t lines = uint32_t(step.horizontal ? step.region.height() : step.region.width());
    const uint32_t length = uint32_t(step.horizontal ? step.region.width() : step.region.height());
    // A workgroup takes up to 64 lines and one segment of their length. A horizontal step of size
    // 9 over 100 x 50 pixels has 50 lines in 1 line group and 4 segments of 32, so 4 workgroups.
    // An empty region gives 0, which run() skips.
    r.line_groups = (lines + 63) / 64;
    const uint32_t groups = r.line_groups * ((length + r.segment - 1) / r.segment);
    return {r, groups};
}

std::vector<std::vector<size_t>> blur_batches(const std::vector<ComputeBlurStep>& steps) {
    std::vector<std::vector<size_t>> batches;
    // Starting at the maximum sends the first step into the else branch, which opens the first
    // batch.
    uint64_t weight = std::numeric_limits<uint64_t>::max();
    for (size_t i = 0; i < steps.size(); ++i) {
        if (weight < 128) {
            weight += 1;
        } else {
            batches.emplace_back();
            weight = 1;
        }
        // A step costs 1 plus its area in units of 4096 pixels, and a batch is closed once its
        // weight reaches 128. Steps of 64 x 64 cost 2, so 64 of them share a batch; a step of 1024
        // x 1024 costs 257 and closes its batch at once. Steps are never split, so the weight may
        // go past the limit.
        weight += uint64_t(steps[i].region.width()) * uint64_t(steps[i].region.height()) / 4096;
        batches.back().push_back(i);
    }
    return batches;
}

// Spreads a count over two dimensions because one dimension is limited. With a limit of 1024, 1500
// workgroups become 1024 x 2, which is 548 more than needed. Callers therefore pass the true total
// and the columns to the shader in DispatchRecord.
std::pair<uint32_t, uint32_t> workgroup_grid(uint32_t workgroups, uint32_t max_per_dimension) {
    if (workgroups == 0) return {0, 0};
    const uint32_t columns = std::min(max_per_dimension, workgroups);
    return {columns, (workgroups + columns - 1) / columns};
}

std::pair<CompositeRecord, uint32_t> composite_record(const ComputeComposite& c) {
    CompositeRecord r;
    r.place = {c.place.min_x, c.place.min_y, c.place.max_x, c.place.max_y};
    r.kind = uint32_t(c.kind);
    // A workgroup covers up to 64 pixels of one row, so a place 130 wide and 10 high needs 3 per
    // row and 30 in all.
    r.row_groups = (uint32_t(c.place.width()) + 63) / 64;
    if (c.kind == ComputeComposite::Kind::Glow) {
        r.blur_is_input = c.blur_is_input ? 1 : 0;
        // Colour bytes become 0 to 1 without premultiplying, the 8.8 strength becomes a float, and
        // the flag bits are those glow_uniform() reads. The drawn and the computed glow need to
        // stay in step here.
        r.color = {c.color[0] / 255.0f, c.color[1] / 255.0f, c.color[2] / 255.0f, c.color[3] / 255.0f};
        r.strength = float(c.strength) / 256.0f;
        r.inner = (c.flags & 0x80) ? 1 : 0;
        r.knockout = (c.flags & 0x40) ? 1 : 0;
        r.composite_source = (c.flags & 0x20) ? 1 : 0;
        r.blur_offset = {c.offset.first, c.offset.second};
    } else if (c.kind == ComputeComposite::Kind::ColorMatrix) {
        r.matrix = c.matrix;
    }
    return {r, r.row_groups * uint32_t(c.place.height())};
}

vgpu::ComputePipeline ComputeBlur::pipeline(Descriptors& d) {
    std::call_once(pipeline_once_, [&] {
        auto module = module_of(d, "blur_compute.comp");
        std::unique_lock<std::mutex> one;
        if (ONE_PIPELINE_AT_A_TIME.load()) one = std::unique_lock<std::mutex>(MAKING_A_PIPELINE);
        pipeline_ = d.device.create_compute_pipeline(
            {.layout = pipeline_layout, .compute = {.module = module}, .cache = filter_blur_device_cache(d)});
        // Set last, so whoever sees it as true can count on the pipeline having been made.
        pipeline_made_.store(true);
    });
    return pipeline_;
}

vgpu::ComputePipeline ComputeBlur::composite_pipeline(Descriptors& d) {
    std::call_once(composite_once_, [&] {
        auto module = module_of(d, "composite.comp");
        std::unique_lock<std::mutex> one;
        if (ONE_PIPELINE_AT_A_TIME.load()) one = std::unique_lock<std::mutex>(MAKING_A_PIPELINE);
        composite_pipeline_ = d.device.create_compute_pipeline({.layout = composite_pipeline_layout,
                                                                .compute = {.module = module},
                                                                .cache = filter_blur_device_cache(d)});
        composite_made_.store(true);
    });
    return composite_pipeline_;
}

// Prepares the records and bind groups of all batches first and then issues them in one compute
// pass, in the order of the dispatches. Steps inside one entry run without order among themselves,
// so their regions must not overlap.
void ComputeBlur::run(Descriptors& d, vgpu::CommandEncoder& encoder, UploadBuffers& uploads,
                      const std::vector<ComputeBlurDispatch>& dispatches) {
    struct Batch {
        vgpu::BindGroup group;
        uint32_t columns = 0, rows = 0;
    };
    std::vector<Batch> batches;
    for (const auto& dispatch : dispatches) {
        for (const auto& batch : blur_batches(dispatch.steps)) {
            std::vector<BlurRecord> records;
            uint32_t total = 0;
            for (size_t i : batch) {
                auto [record, groups] = blur_record(dispatch.steps[i]);
                if (groups == 0) continue;
                // Running sum of the groups before this record, which tells where its share of the
                // dispatch begins. Skipped steps add neither a record nor groups, so the shares
                // follow each other without gaps.
                record.first_workgroup = total;
                total += groups;
                records.push_back(record);
            }
            if (records.empty()) continue;
            const auto [columns, rows] = workgroup_grid(total, d.limits.max_compute_workgroups_per_dimension);
            const DispatchRecord rec{uint32_t(records.size()), total, columns, 0};
            auto storage = uploads.upload(d, vgpu::BUFFER_STORAGE, bytes_of_all(records));
            auto uniform = uploads.upload(d, vgpu::BUFFER_UNIFORM, filter_blur_bytes_of(rec));
            auto group = d.device.create_bind_group(
                {.layout = bind_group_layout,
                 .entries = {{.binding = 0, .view = dispatch.source},
                             {.binding = 1, .view = dispatch.destination},
                             {.binding = 2, .buffer = storage, .size = records.size() * sizeof(BlurRecord)},
                             {.binding = 3, .buffer = uniform, .size = sizeof rec}}});
            batches.push_back({group, columns, rows});
        }
    }
    // With nothing to do, neither the pipeline nor a pass is made.
    if (batches.empty()) return;
    const auto p = pipeline(d);
    auto pass = encoder.begin_compute_pass();
    pass.set_pipeline(p);
    // Each dispatch is ordered after the one before it, reads after writes, by
    // the barrier the GPU layer records before every dispatch.
    for (const auto& b : batches) {
        pass.set_bind_group(0, b.group);
        pass.dispatch_workgroups(b.columns, b.rows, 1);
    }
}

// Handles all places in a single dispatch. Its workgroups have no order among themselves, so the
// places must not overlap, and a composite cannot build on the output of another in the same call.
void ComputeBlur::composite(Descriptors& d, vgpu::CommandEncoder& encoder, UploadBuffers& uploads,
                            const vgpu::TextureView& input, const vgpu::TextureView& blurred,
                            const vgpu::TextureView& output,
                            const std::vector<ComputeComposite>& composites) {
    std::vector<CompositeRecord> records;
    uint32_t total = 0;
    for (const auto& c : composites) {
        // An empty place would yield a record with no workgroups. Leaving it out here also means
        // that a list of empty places ends without a pass.
        if (c.place.width() == 0 || c.place.height() == 0) continue;
        auto [record, groups] = composite_record(c);
        record.first_workgroup = total;
        total += groups;
        records.push_back(record);
    }
    if (records.empty()) return;
    const auto [columns, rows] = workgroup_grid(total, d.limits.max_compute_workgroups_per_dimension);
    const DispatchRecord rec{uint32_t(records.size()), total, columns, 0};
    auto storage = uploads.upload(d, vgpu::BUFFER_STORAGE, bytes_of_all(records));
    auto uniform = uploads.upload(d, vgpu::BUFFER_UNIFORM, filter_blur_bytes_of(rec));
    auto group = d.device.create_bind_group(
        {.layout = composite_bind_group_layout,
         .entries = {{.binding = 0, .view = input},
                     {.binding = 1, .view = blurred},
                     {.binding = 2, .view = output},
                     {.binding = 3, .buffer = storage, .size = records.size() * sizeof(CompositeRecord)},
                     {.binding = 4, .buffer = uniform, .size = sizeof rec}}});
    const auto p = composite_pipeline(d);
    auto pass = encoder.begin_compute_pass();
    pass.set_pipeline(p);
    pass.set_bind_group(0, group);
    pass.dispatch_workgroups(columns, rows, 1);
}

}  // namespace vindle::render::gpu
