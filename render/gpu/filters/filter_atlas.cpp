// The filter atlas: chains, admission, padding of uploads, packing and the
// two ways of running the chains of many caches together: computed (compute
// blur and composite) and drawn (blur and glow passes of one quad per cache).

#include "render/gpu/filters/filter_atlas.hpp"

#include <algorithm>
#include <cmath>

#include "render/gpu/buffers/upload_buffers.hpp"
#include "render/gpu/device/descriptors.hpp"
#include "render/gpu/pipelines/quad.hpp"
#include "render/gpu/pipelines/shaders.hpp"
#include "render/gpu/surface/cache_atlas.hpp"

namespace vindle::render::gpu {

namespace {

// All three page textures in apply_computed get the same usages because they swap roles after each
// filter round. The texture that is bound for reading in one round can be written by compute in
// another and copied back to the caches in a third.
constexpr vgpu::TextureUsages ATLAS_USAGE = vgpu::TEXTURE_COPY_SRC | vgpu::TEXTURE_COPY_DST |
                                            vgpu::TEXTURE_BINDING | vgpu::TEXTURE_STORAGE_BINDING |
                                            vgpu::TEXTURE_RENDER_ATTACHMENT;

// Shifts a rectangle from cache coordinates to atlas coordinates. With the cache placed at (256,
// 0), {3, 4, 10, 12} becomes {259, 4, 266, 12}.
IRect irect(const URect& r, uint32_t dx, uint32_t dy) {
    return {int32_t(r.left + dx), int32_t(r.top + dy), int32_t(r.right + dx), int32_t(r.bottom + dy)};
}

}  // namespace

// Translates a filter list into atlas terms, or returns nullopt when the list as a whole can't run
// here. One unsupported filter refuses the entire list, so a caller never gets a partial chain.
std::optional<std::vector<AtlasFilter>> AtlasFilter::chain(std::span<const Filter> filters, bool computed) {
    if (filters.empty()) return std::nullopt;
    // apply_drawn runs only the first entry of a chain, so without compute a longer list has to be
    // refused here.
    if (!computed && filters.size() > 1) return std::nullopt;
    std::vector<AtlasFilter> out;
    for (const auto& f : filters) {
        AtlasFilter a;
        switch (f.kind()) {
            case FilterKind::BlurFilter: {
                const auto& b = *f.get<FilterKind::BlurFilter>();
                a.kind = Kind::Blur;
                a.blur_x = b.blur_x.get();
                a.blur_y = b.blur_y.get();
                a.flags = b.flags.bits;
                break;
            }
            case FilterKind::GlowFilter: {
                const auto& g = *f.get<FilterKind::GlowFilter>();
                a.kind = Kind::Glow;
                a.color = {g.color.r, g.color.g, g.color.b, g.color.a};
                a.blur_x = g.blur_x.get();
                a.blur_y = g.blur_y.get();
                a.strength = g.strength.get();
                a.flags = g.flags.bits;
                break;
            }
            // A drop shadow is handled as a glow whose blurred shape is sampled at an offset, so
            // later code has only three kinds to deal with.
            case FilterKind::DropShadowFilter: {
                const auto& s = *f.get<FilterKind::DropShadowFilter>();
                a.kind = Kind::Glow;
                a.color = {s.color.r, s.color.g, s.color.b, s.color.a};
                a.blur_x = s.blur_x.get();
                a.blur_y = s.blur_y.get();
                a.strength = s.strength.get();
                a.flags = s.flags.bits;
                a.offset = drop_shadow_offset(s.angle.get(), s.distance.get());
                break;
            }
            case FilterKind::ColorMatrixFilter:
                // The drawn path has passes for blur and glow only. A color matrix exists solely
                // as a compute composite.
                if (!computed) return std::nullopt;
                a.kind = Kind::ColorMatrix;
                a.matrix = f.get<FilterKind::ColorMatrixFilter>()->matrix;
                break;
            default: return std::nullopt;
        }
        out.push_back(a);
    }
    return out;
}

// Gives the blur part of a filter in the flag layout of a blur filter, where the pass count sits
// in the upper five bits. Glow and drop shadow flags keep it in the lower five, hence the shift by
// 3: 0b00000011 becomes 0b00011000, and the three upper mode bits fall off the byte. Callers skip
// color matrices before asking for this.
BlurParams AtlasFilter::blur() const {
    if (kind == Kind::Blur) return {blur_x, blur_y, flags};
    return {blur_x, blur_y, uint8_t((flags << 3) & 0xff)};
}

// The device limit can lower the side of a page but not raise it above 2048: a limit of 8192 gives
// 2048, a limit of 1024 gives 1024.
uint32_t filter_atlas_side(uint32_t max_texture_dimension_2d) {
    return std::min<uint32_t>(max_texture_dimension_2d, 2048);
}

// Decides whether a cache may join the queue. The apply functions don't check again, so they
// depend on what is settled here: a chain that isn't empty, a matching format, a size that fits a
// page and, without compute, exactly one blur or glow.
bool filter_atlas_admits(const vgpu::Texture& texture, const std::vector<AtlasFilter>& chain,
                         const BlurFilter& blur, uint32_t atlas_side) {
    if (chain.empty()) return false;
    // Without the compute blur the atlas draws single blurs, glows and drop shadows only.
    if (!blur.computes() && (chain.size() != 1 || chain[0].kind == AtlasFilter::Kind::ColorMatrix))
        return false;
    const auto s = texture.size();
    const bool single = chain.size() == 1 && chain[0].kind != AtlasFilter::Kind::ColorMatrix;
    // A lone blur or glow may be up to 1024 pixels a side. Longer chains and color matrices stop
    // at 256, so a 300x300 cache passes with one blur but not with a blur followed by a glow.
    const uint32_t limit = single ? 1024 : 256;
    if (s.width > limit || s.height > limit || s.width > atlas_side || s.height > atlas_side) return false;
    // Caches and pages exchange pixels through plain texture copies, which need the same format
    // and sample count on both sides. The pages are Rgba8Unorm with one sample.
    if (texture.format() != vgpu::TextureFormat::Rgba8Unorm || texture.sample_count() != 1) return false;
    const uint32_t larger = std::max(s.width, s.height);
    // The atlas runs the steps of BlurFilter::steps at full size. A cache above the limit is
    // therefore refused if any of its blurs would be reduced. The larger side decides, so a 600x20
    // cache is measured as 600.
    if (larger > blur.full_size_cache_limit)
        for (const auto& f : chain)
            if (f.kind != AtlasFilter::Kind::ColorMatrix &&
                BlurFilter::reduction(blur.reduces_big_blurs, f.blur(), 1).has_value())
                return false;
    return true;
}

// Grows the data with zeros to the next power of two, so uploads of similar length share one size:
// 300 bytes become 512, while 256 stay 256. Empty input gives a single zero byte, not an empty
// buffer.
std::vector<uint8_t> padded_upload_bytes(std::span<const uint8_t> bytes) {
    size_t size = 1;
    while (size < bytes.size()) size *= 2;
    std::vector<uint8_t> out(size, 0);
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return out;
}

vgpu::Buffer upload_padded(Descriptors& d, UploadBuffers& uploads, vgpu::BufferUsages usage,
                           std::span<const uint8_t> bytes) {
    return uploads.upload(d, usage, padded_upload_bytes(bytes));
}

// Grows a rectangle along the axis of the step by the reach of its kernel, plus one pixel. Size 5
// gives ceil(4 / 2) + 1 = 3, size 4 also gives 3, and a size of 1 or less gives 1. The other axis
// is left alone, and the result stays within the cache.
URect widen_for_step(const URect& r, const BlurStep& step, uint32_t width, uint32_t height) {
    const double c = std::ceil((double(step.size) - 1.0) / 2.0);
    const uint32_t reach = uint32_t(c > 0 ? c : 0) + 1;
    URect out = r;
    if (step.horizontal) {
        // The coordinates are unsigned, so the comparison has to come before the subtraction.
        // Otherwise a rectangle near the left edge would wrap around to a huge value.
        out.left = r.left > reach ? r.left - reach : 0;
        out.right = std::min(width, r.right + reach);
    } else {
        out.top = r.top > reach ? r.top - reach : 0;
        out.bottom = std::min(height, r.bottom + reach);
    }
    return out;
}

// Finds the pixels that may be covered once a glow is composited: the area before it joined with
// the blurred rectangle, widened by the offset. The absolute value widens both sides, whatever the
// direction. An offset of (-3.2, 0) gives gx = 5 and gy = 1, so {10, 10, 50, 50} widens to {5, 9,
// 55, 51}.
URect after_glow(const URect& active, const URect& last, std::pair<float, float> offset, uint32_t width,
                 uint32_t height) {
    const uint32_t gx = uint32_t(std::ceil(std::fabs(offset.first))) + 1;
    const uint32_t gy = uint32_t(std::ceil(std::fabs(offset.second))) + 1;
    const URect widened{last.left > gx ? last.left - gx : 0, last.top > gy ? last.top - gy : 0,
                        std::min(width, last.right + gx), std::min(height, last.bottom + gy)};
    return {std::min(active.left, widened.left), std::min(active.top, widened.top),
            std::max(active.right, widened.right), std::max(active.bottom, widened.bottom)};
}

// True if the commands draw a texture that is still queued, which means its filters have not been
// run yet. Textures are compared by identity, not by content.
bool FilterAtlas::is_needed_by(const CommandList& commands) const {
    std::vector<const void*> ids;
    for (const auto& c : caches) ids.push_back(c.texture.impl.get());
    return draws_any_texture(commands, ids);
}

bool FilterAtlas::holds(const BitmapHandle& handle) const {
    const void* id = texture_identity(handle);
    for (const auto& c : caches)
        if (c.texture.impl.get() == id) return true;
    return false;
}

// Empties the queue, packs the caches into pages and runs each page through one of the two paths.
// Either path leaves its results in the caches' own textures, so the page textures hold only
// intermediate pixels.
void FilterAtlas::apply(Descriptors& d, vgpu::CommandEncoder& encoder, TexturePool& pool,
                        UploadBuffers& uploads) {
    if (caches.empty()) return;
    std::vector<AtlasCache> queue = std::move(caches);
    // A moved-from vector is valid but its content is unspecified. The clear makes sure the queue
    // starts empty for the next batch.
    caches.clear();
    const bool computed = d.filters().blur.computes();
    const uint32_t side = filter_atlas_side(d.limits.max_texture_dimension_2d);
    std::vector<std::pair<uint32_t, uint32_t>> sizes;
    // The sizes are in queue order, and the index of each placed rectangle leads back into the
    // queue. Reordering or skipping entries here would pair slots with the wrong caches.
    for (const auto& c : queue) sizes.emplace_back(c.texture.size().width, c.texture.size().height);
    for (const auto& page : pack_cache_pages(sizes, side)) {
        atlases_applied++;
        if (computed)
            apply_computed(d, encoder, pool, uploads, queue, page);
        else
            apply_drawn(d, encoder, pool, uploads, queue, page);
    }
}

namespace {
// The records of one pass of quads: one uniform every `stride` bytes, and the quads' vertices.
struct QuadRecords {
    uint64_t stride = 0;
    std::vector<uint8_t> uniforms, vertices;
    size_t count = 0;
    template <class U, size_t N>
    void add(const U& uniform, const std::array<float, N>& corners) {
        // Pads the previous record so that this one starts at count * stride. With a stride of 256
        // and 48-byte uniforms, the second add grows the buffer from 48 to 256 and then appends,
        // ending at 304. A uniform must not be larger than the stride, or this resize would cut
        // off its tail.
        uniforms.resize(count * stride, 0);
        const auto* ub = reinterpret_cast<const uint8_t*>(&uniform);
        uniforms.insert(uniforms.end(), ub, ub + sizeof uniform);
        const auto* vb = reinterpret_cast<const uint8_t*>(corners.data());
        vertices.insert(vertices.end(), vb, vb + sizeof corners);
        count++;
    }
};

// One render pass on the target drawing a quad per bind group, each with its slice of the vertices.
void draw_quads(Descriptors& d, vgpu::CommandEncoder& encoder, CommandTarget& target,
                const vgpu::RenderPipeline& pipeline, const std::vector<vgpu::BindGroup>& groups,
                const vgpu::Buffer& vertices, uint64_t quad_bytes) {
    auto pass = encoder.begin_render_pass({.color_attachments = {target.color_attachments()}});
    pass.set_pipeline(pipeline);
    pass.set_index_buffer(d.quad().quad_indices, vgpu::IndexFormat::Uint32);
    for (size_t q = 0; q < groups.size(); ++q) {
        pass.set_bind_group(0, groups[q]);
        // The same six indices serve each quad. Moving the start of the vertex buffer is what
        // selects its four corners, so quad_bytes must equal the size of the corner array given to
        // add.
        pass.set_vertex_buffer(0, vertices, q * quad_bytes);
        pass.draw_indexed(6);
    }
}

// Takes the area of the cache with a margin of two pixels, clipped to the texture. A left edge of
// 1 or 2 becomes 0, and 5 becomes 3. The blur rectangles grow from here.
URect start_active(const AtlasCache& c) {
    const auto s = c.texture.size();
    return {c.area.left > 2 ? c.area.left - 2 : 0, c.area.top > 2 ? c.area.top - 2 : 0,
            std::min(s.width, c.area.right + 2), std::min(s.height, c.area.bottom + 2)};
}
}  // namespace

// Runs whole chains for one page in rounds, round k applying the k-th filter of each cache that
// has one. Sharing rounds lets many caches go into the same dispatches. The compute blur must
// exist, which apply checks before choosing this path.
void FilterAtlas::apply_computed(Descriptors& d, vgpu::CommandEncoder& encoder, TexturePool& pool,
                                 UploadBuffers& uploads, const std::vector<AtlasCache>& queue,
                                 const CachePage& page) {
    ComputeBlur& compute = *d.filters().blur.compute;
    {
        std::vector<TargetTexture> targets;
        for (int t = 0; t < 3; ++t) {
            if (auto e = pool.get_texture(d, {page.width, page.height, 1}, ATLAS_USAGE,
                                          vgpu::TextureFormat::Rgba8Unorm, 1))
                targets.push_back(TargetTexture::lent(std::move(*e)));
            else
                targets.push_back(
                    TargetTexture::given(d.device.create_texture({.size = {page.width, page.height, 1},
                                                                  .format = vgpu::TextureFormat::Rgba8Unorm,
                                                                  .usage = ATLAS_USAGE})));
        }
        const size_t n = page.placed.size();
        std::vector<URect> active(n);
        size_t longest = 0;
        for (size_t j = 0; j < n; ++j) {
            const auto& p = page.placed[j];
            const auto& c = queue[p.index];
            const auto s = c.texture.size();
            encoder.copy_texture_to_texture({.texture = c.texture},
                                            {.texture = targets[0].texture, .origin = {p.x0, p.y0, 0}},
                                            {s.width, s.height, 1});
            active[j] = start_active(c);
            longest = std::max(longest, c.chain.size());
        }
        // Roles of the three textures: src holds the input of the round, blr the blurred shape for
        // glows, and out the result.
        size_t src = 0, blr = 1, out = 2;
        for (size_t k = 0; k < longest; ++k) {
            std::vector<std::vector<BlurStep>> steps(n);
            std::vector<std::vector<URect>> rects(n);
            size_t most = 0;
            for (size_t j = 0; j < n; ++j) {
                const auto& c = queue[page.placed[j].index];
                if (c.chain.size() <= k) continue;
                const auto& f = c.chain[k];
                // A color matrix has no blur, so its steps and rectangles stay empty and only the
                // composite below touches it.
                if (f.kind == AtlasFilter::Kind::ColorMatrix) continue;
                steps[j] = BlurFilter::steps(f.blur());
                URect r = active[j];
                for (const auto& s : steps[j]) {
                    r = widen_for_step(r, s, c.texture.size().width, c.texture.size().height);
                    rects[j].push_back(r);
                }
                most = std::max(most, steps[j].size());
            }
            // Step i of all caches is recorded before step i + 1, because each step reads what the
            // one before it wrote.
            for (size_t i = 0; i < most; ++i) {
                // One dispatch per destination: blurred or output.
                std::array<std::vector<ComputeBlurStep>, 2> to;  // 0: blurred, 1: output
                for (size_t j = 0; j < n; ++j) {
                    const size_t count = steps[j].size();
                    if (i >= count) continue;
                    const auto& p = page.placed[j];
                    const auto& f = queue[p.index].chain[k];
                    const bool final_is_output = f.kind == AtlasFilter::Kind::Blur;
                    // Steps alternate between two textures, so the parity of the remaining steps
                    // tells where to begin for the last one to land correctly. A blur ends in the
                    // output, a glow in the blurred texture. A blur of three steps goes output,
                    // blurred, output; a glow of two steps goes output, blurred.
                    const bool into_final = (count - 1 - i) % 2 == 0;
                    const bool into_output = into_final == final_is_output;
                    const IRect place{int32_t(p.x0), int32_t(p.y0), int32_t(p.x1), int32_t(p.y1)};
                    // The region and bounds are the whole slot of the cache, while the reach is
                    // only the rectangle this step can affect, moved to atlas coordinates.
                    to[into_output ? 1 : 0].push_back({.region = place,
                                                       .reach = irect(rects[j][i], p.x0, p.y0),
                                                       .bounds = place,
                                                       .offset = {0, 0},
                                                       .size = steps[j][i].size,
                                                       .horizontal = steps[j][i].horizontal});
                }
                std::vector<ComputeBlurDispatch> dispatches;
                for (int dest = 0; dest < 2; ++dest) {
                    if (to[dest].empty()) continue;
                    const size_t written = dest == 1 ? out : blr;
                    const size_t other = dest == 1 ? blr : out;
                    // The first step reads the input of the round. Later ones read the texture
                    // they don't write, which holds the previous step because destinations
                    // alternate for each cache.
                    const size_t read = i == 0 ? src : other;
                    dispatches.push_back({std::move(to[dest]), targets[read].view, targets[written].view});
                }
                compute.run(d, encoder, uploads, dispatches);
            }
            std::vector<ComputeComposite> composites;
            for (size_t j = 0; j < n; ++j) {
                const auto& p = page.placed[j];
                const auto& c = queue[p.index];
                if (c.chain.size() <= k) continue;
                const auto& f = c.chain[k];
                const IRect place{int32_t(p.x0), int32_t(p.y0), int32_t(p.x1), int32_t(p.y1)};
                const auto s = c.texture.size();
                switch (f.kind) {
                    case AtlasFilter::Kind::Glow:
                        composites.push_back({.place = place,
                                              .kind = ComputeComposite::Kind::Glow,
                                              .blur_is_input = steps[j].empty(),
                                              .color = f.color,
                                              .strength = f.strength,
                                              .flags = f.flags,
                                              .offset = f.offset});
                        // Without blur steps there is no blurred rectangle, so the current active
                        // area stands in for it.
                        active[j] = after_glow(active[j], rects[j].empty() ? active[j] : rects[j].back(),
                                               f.offset, s.width, s.height);
                        break;
                    case AtlasFilter::Kind::ColorMatrix:
                        composites.push_back({.place = place,
                                              .kind = ComputeComposite::Kind::ColorMatrix,
                                              .matrix = f.matrix});
                        // Entry 19 is the constant added to alpha. When it is positive, even fully
                        // transparent pixels become visible, so the active area has to grow to the
                        // whole cache.
                        if (f.matrix[19] > 0) active[j] = {0, 0, s.width, s.height};
                        break;
                    case AtlasFilter::Kind::Blur:
                        // The last blur step has already written the output, so normally nothing
                        // is left to composite. A blur without steps wrote nothing, and its pixels
                        // must be copied over because the output becomes the input of the next
                        // round.
                        if (steps[j].empty())
                            composites.push_back({.place = place, .kind = ComputeComposite::Kind::Copy});
                        else
                            active[j] = rects[j].back();
                        break;
                }
            }
            compute.composite(d, encoder, uploads, targets[src].view, targets[blr].view, targets[out].view,
                              composites);
            for (size_t j = 0; j < n; ++j) {
                const auto& p = page.placed[j];
                const auto& c = queue[p.index];
                // A cache is copied back in the round of its last filter. Later rounds no longer
                // process its slot, so its result would not be carried along as the textures
                // change roles.
                if (c.chain.size() != k + 1) continue;
                encoder.copy_texture_to_texture({.texture = targets[out].texture, .origin = {p.x0, p.y0, 0}},
                                                {.texture = c.texture}, {p.x1 - p.x0, p.y1 - p.y0, 1});
            }
            // The output becomes the next input, and the other two are reused. As (src, blr, out)
            // the indices go (0, 1, 2), (2, 0, 1), (1, 2, 0) and back to the start.
            const size_t next_src = out, next_blr = src, next_out = blr;
            src = next_src;
            blr = next_blr;
            out = next_out;
        }
    }
}

// Runs the single filter of each cache with render passes: blur steps alternating between two
// targets, then one pass for all glows, then copies back. Only the front of each chain is read,
// which relies on the chain having been admitted for drawing.
void FilterAtlas::apply_drawn(Descriptors& d, vgpu::CommandEncoder& encoder, TexturePool& pool,
                              UploadBuffers& uploads, const std::vector<AtlasCache>& queue,
                              const CachePage& page) {
    Filters& set = d.filters();
    const float W = float(page.width), H = float(page.height);
    const size_t n = page.placed.size();
    // Per cache: its blur steps with the rectangle each writes, and its rectangle in atlas coordinates.
    std::vector<std::vector<BlurStep>> steps(n);
    std::vector<std::vector<URect>> rects(n);
    std::vector<std::array<float, 4>> place(n);
    size_t most = 0;
    bool glows = false;
    for (size_t j = 0; j < n; ++j) {
        const auto& p = page.placed[j];
        const auto& c = queue[p.index];
        const auto s = c.texture.size();
        const auto& f = c.chain.front();
        steps[j] = BlurFilter::steps(f.blur());
        URect r = start_active(c);
        for (const auto& st : steps[j]) {
            r = widen_for_step(r, st, s.width, s.height);
            rects[j].push_back(r);
        }
        // The slot as fractions of the page, since quads and texture coordinates are both given in
        // the range 0 to 1.
        place[j] = {float(p.x0) / W, float(p.y0) / H, float(p.x1) / W, float(p.y1) / H};
        most = std::max(most, steps[j].size());
        glows = glows || f.kind == AtlasFilter::Kind::Glow;
    }
    const uint64_t align = std::max<uint64_t>(1, d.limits.min_uniform_buffer_offset_alignment);
    // Rounds up to the alignment that uniform buffer offsets must have: 48 bytes at an alignment
    // of 256 give (48 + 255) / 256 * 256 = 256. The glow records use the same stride, so both
    // uniform types have to fit in it.
    const uint64_t stride = (sizeof(BlurUniform) + align - 1) / align * align;
    std::vector<CommandTarget> targets;
    // One step needs one target and more steps need two. If no cache has a step, none is made, and
    // later code must not index into the list.
    for (size_t t = 0; t < std::min<size_t>(most, 2); ++t) {
        targets.push_back(CommandTarget::new_at(d, pool, {0, 0}, {page.width, page.height, 1},
                                                vgpu::TextureFormat::Rgba8Unorm, 1,
                                                TargetStart::clear({0, 0, 0, 0}), encoder));
        targets.back().allocate_samples(d, pool, false);
    }
    if (most > 0) {
        const auto pipeline = set.blur.pipeline(d, 1);
        const auto& sampler = d.bitmap_samplers().sampler_for(false, true);
        for (size_t i = 0; i < most; ++i) {
            // Caches with fewer steps drop out of later passes, so the quad number and the cache
            // number differ. This list maps one to the other.
            std::vector<size_t> drawn;
            QuadRecords records{.stride = stride};
            for (size_t j = 0; j < n; ++j) {
                if (i >= steps[j].size()) continue;
                const auto& p = page.placed[j];
                const auto s = queue[p.index].texture.size();
                const URect& r = rects[j][i];
                // The first step samples the cache's own texture and is scaled by its size. Later
                // steps sample the shared page, so they use the page size and get the slot as
                // bounds to keep neighbouring caches out of the blur.
                BlurUniform u = i == 0 ? BlurFilter::uniform(steps[j][i], s.width, s.height)
                                       : BlurFilter::uniform(steps[j][i], page.width, page.height);
                if (i > 0) u.bounds = place[j];
                const float l = float(r.left + p.x0) / W, t = float(r.top + p.y0) / H;
                const float rr = float(r.right + p.x0) / W, b = float(r.bottom + p.y0) / H;
                std::array<float, 4> uv{l, t, rr, b};
                // The quad lies in the page, but the first step reads the cache itself, so the two
                // coordinates differ. For a 100-pixel cache at x0 = 200 on a 1000-pixel page, a
                // left edge of 10 is drawn at 0.21 and sampled at 0.1. Later steps read the page
                // where they draw.
                if (i == 0)
                    uv = {float(r.left) / float(s.width), float(r.top) / float(s.height),
                          float(r.right) / float(s.width), float(r.bottom) / float(s.height)};
                records.add(u, std::array<float, 16>{l, t, uv[0], uv[1], rr, t, uv[2], uv[1], rr, b, uv[2],
                                                     uv[3], l, b, uv[0], uv[3]});
                drawn.push_back(j);
            }
            auto ubuf = upload_padded(d, uploads, vgpu::BUFFER_UNIFORM, records.uniforms);
            auto vbuf = upload_padded(d, uploads, vgpu::BUFFER_VERTEX, records.vertices);
            std::vector<vgpu::BindGroup> groups;
            for (size_t q = 0; q < drawn.size(); ++q) {
                const size_t j = drawn[q];
                const vgpu::TextureView view = i == 0 ? queue[page.placed[j].index].texture.create_view()
                                                      : targets[(i - 1) % 2].color().view;
                groups.push_back(d.device.create_bind_group({.layout = set.blur.bind_group_layout,
                                                             .entries = {{.binding = 0, .view = view},
                                                                         {.binding = 1, .sampler = sampler},
                                                                         {.binding = 2,
                                                                          .buffer = ubuf,
                                                                          .offset = q * stride,
                                                                          .size = sizeof(BlurUniform)}}}));
            }
            // 64 bytes are four corners of four floats. A cache that is finished keeps its result
            // in its last target while longer blurs go on drawing there, so these passes must
            // leave other slots untouched.
            draw_quads(d, encoder, targets[i % 2], pipeline, groups, vbuf, 64);
        }
    }
    std::optional<CommandTarget> glow_target;
    if (glows) {
        glow_target.emplace(CommandTarget::new_at(d, pool, {0, 0}, {page.width, page.height, 1},
                                                  vgpu::TextureFormat::Rgba8Unorm, 1,
                                                  TargetStart::clear({0, 0, 0, 0}), encoder));
        glow_target->allocate_samples(d, pool, false);
        const auto pipeline = set.glow_pipeline(d, 1);
        const auto& sampler = d.bitmap_samplers().sampler_for(false, false);
        std::vector<size_t> drawn;
        QuadRecords records{.stride = stride};
        std::vector<vgpu::TextureView> inputs;
        for (size_t j = 0; j < n; ++j) {
            const auto& c = queue[page.placed[j].index];
            const auto& f = c.chain.front();
            if (f.kind != AtlasFilter::Kind::Glow) continue;
            const auto s = c.texture.size();
            const size_t count = steps[j].size();
            std::array<float, 4> clamp{0, 0, 1, 1};
            float iw = float(s.width), ih = float(s.height);
            // A blurred glow samples its slot in the target of its last step. Without steps it
            // samples its own texture, so the range is the full 0 to 1 and the offset is scaled by
            // the cache size.
            if (count > 0) {
                clamp = place[j];
                iw = W;
                ih = H;
                inputs.push_back(targets[(count - 1) % 2].color().view);
            } else {
                inputs.push_back(c.texture.create_view());
            }
            const swf::GlowFilter g{swf::Color{f.color[0], f.color[1], f.color[2], f.color[3]},
                                    swf::Fixed16(f.blur_x), swf::Fixed16(f.blur_y), swf::Fixed8(f.strength),
                                    swf::GlowFilterFlags{f.flags}};
            GlowUniform u = glow_uniform(g);
            u.bounds = clamp;
            // The offset is in pixels and is divided by the size of the sampled texture: 10 pixels
            // are 0.01 on a 1000-pixel page but 0.1 on an unblurred 100-pixel cache.
            const float ox = f.offset.first / iw, oy = f.offset.second / ih;
            const auto& pl = place[j];
            // Each corner has six floats: its position in the page, its coordinates in the cache,
            // and its shifted coordinates in the blurred input. Four corners make the 96 bytes
            // passed to draw_quads.
            records.add(u, std::array<float, 24>{pl[0], pl[1], 0, 0, clamp[0] + ox, clamp[1] + oy,
                                                 pl[2], pl[1], 1, 0, clamp[2] + ox, clamp[1] + oy,
                                                 pl[2], pl[3], 1, 1, clamp[2] + ox, clamp[3] + oy,
                                                 pl[0], pl[3], 0, 1, clamp[0] + ox, clamp[3] + oy});
            drawn.push_back(j);
        }
        auto ubuf = upload_padded(d, uploads, vgpu::BUFFER_UNIFORM, records.uniforms);
        auto vbuf = upload_padded(d, uploads, vgpu::BUFFER_VERTEX, records.vertices);
        std::vector<vgpu::BindGroup> groups;
        for (size_t q = 0; q < drawn.size(); ++q) {
            const auto& c = queue[page.placed[drawn[q]].index];
            groups.push_back(d.device.create_bind_group(
                {.layout = set.glow.bind_group_layout,
                 .entries = {
                     {.binding = 0, .view = c.texture.create_view()},
                     {.binding = 1, .sampler = sampler},
                     {.binding = 2, .buffer = ubuf, .offset = q * stride, .size = sizeof(GlowUniform)},
                     {.binding = 3, .view = inputs[q]}}}));
        }
        draw_quads(d, encoder, *glow_target, pipeline, groups, vbuf, 96);
    }
    // The copies come after all passes because the first blur step and the glow pass still read
    // the original pixels of the caches.
    for (size_t j = 0; j < n; ++j) {
        const auto& p = page.placed[j];
        const auto& c = queue[p.index];
        const vgpu::Texture* from = nullptr;
        if (c.chain.front().kind == AtlasFilter::Kind::Glow)
            from = &glow_target->color().texture;
        else if (!steps[j].empty())
            from = &targets[(steps[j].size() - 1) % 2].color().texture;
        if (from == nullptr) continue;  // a blur without steps leaves the cache as it is
        encoder.copy_texture_to_texture({.texture = *from, .origin = {p.x0, p.y0, 0}}, {.texture = c.texture},
                                        {p.x1 - p.x0, p.y1 - p.y0, 1});
    }
}
}  // namespace vindle::render::gpu
