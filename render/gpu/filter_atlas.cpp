// The filter atlas: chains, admission, padding of uploads, packing and the
// computed way of running the chains of many caches together.

#include "render/gpu/filter_atlas.hpp"

#include <algorithm>
#include <cmath>

#include "render/gpu/cache_atlas.hpp"
#include "render/gpu/descriptors.hpp"
#include "render/gpu/upload_buffers.hpp"

namespace vindle::render::gpu {

namespace {

// One set of usages for all three page textures, because their roles rotate: each may be copied
// into, read, written by compute and copied out of.
constexpr vgpu::TextureUsages ATLAS_USAGE = vgpu::TEXTURE_COPY_SRC | vgpu::TEXTURE_COPY_DST | vgpu::TEXTURE_BINDING |
                                            vgpu::TEXTURE_STORAGE_BINDING | vgpu::TEXTURE_RENDER_ATTACHMENT;

// Moves a rectangle from a cache's own coordinates to its place on the page.
IRect irect(const URect& r, uint32_t dx, uint32_t dy) {
    return {int32_t(r.left + dx), int32_t(r.top + dy), int32_t(r.right + dx), int32_t(r.bottom + dy)};
}

}  // namespace

// Converts all of the filters or none: one unsupported filter refuses the whole list, as half a
// chain would give a wrong picture. Without the computed way only a single blur, glow or drop
// shadow is accepted.
std::optional<std::vector<AtlasFilter>> AtlasFilter::chain(std::span<const Filter> filters, bool computed) {
    if (filters.empty()) return std::nullopt;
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
            case FilterKind::DropShadowFilter: {
                const auto& s = *f.get<FilterKind::DropShadowFilter>();
                // A drop shadow is run as a glow whose blurred shape is moved by the offset worked
                // out from angle and distance; a plain glow keeps the default offset.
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

BlurParams AtlasFilter::blur() const {
    if (kind == Kind::Blur) return {blur_x, blur_y, flags};
    // Glow flags hold their low five bits where blur flags hold the high five, so they move up by
    // three and the top three are dropped: 0x21 becomes 0x08.
    return {blur_x, blur_y, uint8_t((flags << 3) & 0xff)};
}

uint32_t filter_atlas_side(uint32_t max_texture_dimension_2d) { return std::min<uint32_t>(max_texture_dimension_2d, 2048); }

bool filter_atlas_admits(const vgpu::Texture& texture, const std::vector<AtlasFilter>& chain, const BlurFilter& blur,
                         uint32_t atlas_side) {
    // Only the computed way is built: without the compute blur every cache takes
    // the single-filter road.
    if (!blur.compute || !blur.use_compute || chain.empty()) return false;
    const auto s = texture.size();
    // A lone blur or glow may be up to 1024 texels a side. Longer chains, and a lone colour
    // matrix, are limited to 256.
    const bool single = chain.size() == 1 && chain[0].kind != AtlasFilter::Kind::ColorMatrix;
    const uint32_t limit = single ? 1024 : 256;
    // The test against the atlas side makes sure that the cache fits on a page, also where the
    // device's own texture limit is below 1024.
    if (s.width > limit || s.height > limit || s.width > atlas_side || s.height > atlas_side) return false;
    if (texture.format() != vgpu::TextureFormat::Rgba8Unorm || texture.sample_count() != 1) return false;
    const uint32_t larger = std::max(s.width, s.height);
    // The atlas runs its blurs at full size. A cache above the limit is therefore refused if any
    // of its blurs would be done at reduced size elsewhere; colour matrices have no blur to ask
    // about.
    if (larger > blur.full_size_cache_limit)
        for (const auto& f : chain)
            if (f.kind != AtlasFilter::Kind::ColorMatrix &&
                BlurFilter::reduction(blur.reduces_big_blurs, f.blur(), 1).has_value())
                return false;
    return true;
}

// Rounds the length up to a power of two and fills the rest with zeros, so uploads come in few
// distinct sizes: 48 bytes become 64. Empty input still gives one byte.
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

URect widen_for_step(const URect& r, const BlurStep& step, uint32_t width, uint32_t height) {
    // A step of size 5 reaches 2 texels to each side, plus one to spare, so 3. A step of size 1 or
    // less still widens by that one texel.
    const double c = std::ceil((double(step.size) - 1.0) / 2.0);
    const uint32_t reach = uint32_t(c > 0 ? c : 0) + 1;
    URect out = r;
    // Only the step's own axis widens. The near edge is compared before subtracting because the
    // coordinates are unsigned; the far edge stops at the cache's size.
    if (step.horizontal) {
        out.left = r.left > reach ? r.left - reach : 0;
        out.right = std::min(width, r.right + reach);
    } else {
        out.top = r.top > reach ? r.top - reach : 0;
        out.bottom = std::min(height, r.bottom + reach);
    }
    return out;
}

URect after_glow(const URect& active, const URect& last, std::pair<float, float> offset, uint32_t width,
                 uint32_t height) {
    // The offset is rounded up and one texel is added: 2.5 gives 4. Using its size without the
    // sign widens both sides, whichever way the shadow falls.
    const uint32_t gx = uint32_t(std::ceil(std::fabs(offset.first))) + 1;
    const uint32_t gy = uint32_t(std::ceil(std::fabs(offset.second))) + 1;
    const URect widened{last.left > gx ? last.left - gx : 0, last.top > gy ? last.top - gy : 0,
                        std::min(width, last.right + gx), std::min(height, last.bottom + gy)};
    // Joins the moved blur with the area from before the glow, so the area never shrinks.
    return {std::min(active.left, widened.left), std::min(active.top, widened.top),
            std::max(active.right, widened.right), std::max(active.bottom, widened.bottom)};
}

// Textures are compared by the identity of their implementation object, not by content. True means
// the commands draw a cache whose filters are still waiting here.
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

void FilterAtlas::apply(Descriptors& d, vgpu::CommandEncoder& encoder, TexturePool& pool, UploadBuffers& uploads) {
    if (caches.empty()) return;
    // Takes the waiting caches out first, so they no longer count as waiting while their work is
    // being recorded.
    std::vector<AtlasCache> queue = std::move(caches);
    caches.clear();
    auto& blur = d.filters().blur;
    if (!blur.compute) return;  // never admitted without it
    ComputeBlur& compute = *blur.compute;
    const uint32_t side = filter_atlas_side(d.limits.max_texture_dimension_2d);
    std::vector<std::pair<uint32_t, uint32_t>> sizes;
    for (const auto& c : queue) sizes.emplace_back(c.texture.size().width, c.texture.size().height);
    for (const auto& page : pack_cache_pages(sizes, side)) {
        atlases_applied++;
        std::vector<TargetTexture> targets;
        // Three textures of the page's size serve every chain on it. Where the pool has none to
        // lend, a new one is created; `targets` owns both sorts until the page is recorded.
        for (int t = 0; t < 3; ++t) {
            if (auto e = pool.get_texture(d, {page.width, page.height, 1}, ATLAS_USAGE, vgpu::TextureFormat::Rgba8Unorm, 1))
                targets.push_back(TargetTexture::lent(std::move(*e)));
            else
                targets.push_back(TargetTexture::given(d.device.create_texture(
                    {.size = {page.width, page.height, 1}, .format = vgpu::TextureFormat::Rgba8Unorm, .usage = ATLAS_USAGE})));
        }
        const size_t n = page.placed.size();
        std::vector<URect> active(n);
        size_t longest = 0;
        for (size_t j = 0; j < n; ++j) {
            // `j` counts places on the page and `p.index` points back into the queue. `active`,
            // `steps` and `rects` go by `j`, so the two must not be mixed up.
            const auto& p = page.placed[j];
            const auto& c = queue[p.index];
            const auto s = c.texture.size();
            encoder.copy_texture_to_texture({.texture = c.texture}, {.texture = targets[0].texture, .origin = {p.x0, p.y0, 0}},
                                            {s.width, s.height, 1});
            // The area that may hold anything but empty texels, widened by 2 and clamped to the
            // cache. Later steps work only on what grows out of it, which saves work on the empty
            // rest.
            active[j] = {c.area.left > 2 ? c.area.left - 2 : 0, c.area.top > 2 ? c.area.top - 2 : 0,
                         std::min(s.width, c.area.right + 2), std::min(s.height, c.area.bottom + 2)};
            longest = std::max(longest, c.chain.size());
        }
        // Indices into `targets`: the input of the current round, the blurred picture and the
        // finished output.
        size_t src = 0, blr = 1, out = 2;
        // Round `k` runs the filter at position `k` of every cache together. Caches with shorter
        // chains sit the round out.
        for (size_t k = 0; k < longest; ++k) {
            std::vector<std::vector<BlurStep>> steps(n);
            std::vector<std::vector<URect>> rects(n);
            size_t most = 0;
            for (size_t j = 0; j < n; ++j) {
                const auto& c = queue[page.placed[j].index];
                if (c.chain.size() <= k) continue;
                const auto& f = c.chain[k];
                if (f.kind == AtlasFilter::Kind::ColorMatrix) continue;
                steps[j] = BlurFilter::steps(f.blur());
                URect r = active[j];
                for (const auto& s : steps[j]) {
                    // The rectangles build on each other: each step must cover what the step
                    // before it could have spread to.
                    r = widen_for_step(r, s, c.texture.size().width, c.texture.size().height);
                    rects[j].push_back(r);
                }
                most = std::max(most, steps[j].size());
            }
            for (size_t i = 0; i < most; ++i) {
                // One dispatch per destination: blurred or output.
                std::array<std::vector<ComputeBlurStep>, 2> to;  // 0: blurred, 1: output
                for (size_t j = 0; j < n; ++j) {
                    const size_t count = steps[j].size();
                    if (i >= count) continue;
                    const auto& p = page.placed[j];
                    const auto& f = queue[p.index].chain[k];
                    const bool final_is_output = f.kind == AtlasFilter::Kind::Blur;
                    const bool into_final = (count - 1 - i) % 2 == 0;
                    // Steps alternate between the two textures so that the last one lands right:
                    // in the output for a blur, in the blurred texture for a glow. A blur of 3
                    // steps writes output, blurred, output; a glow of 2 steps writes output, then
                    // blurred.
                    const bool into_output = into_final == final_is_output;
                    const IRect place{int32_t(p.x0), int32_t(p.y0), int32_t(p.x1), int32_t(p.y1)};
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
                    // The first step reads the round's input. Each later one reads the texture its
                    // cache did not choose this time, which is where its previous step wrote, so a
                    // dispatch never reads the texture it writes.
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
                        active[j] = after_glow(active[j], rects[j].empty() ? active[j] : rects[j].back(), f.offset,
                                               s.width, s.height);
                        break;
                    case AtlasFilter::Kind::ColorMatrix:
                        composites.push_back({.place = place, .kind = ComputeComposite::Kind::ColorMatrix, .matrix = f.matrix});
                        // A positive last entry can make empty texels visible, so the whole cache
                        // becomes active. Otherwise the area stays as it was.
                        if (f.matrix[19] > 0) active[j] = {0, 0, s.width, s.height};
                        break;
                    case AtlasFilter::Kind::Blur:
                        // A blur without steps has written nothing, but the next round and the
                        // copy back both read the output, so the input is copied there. With
                        // steps, the last one already wrote it and no composite is needed.
                        if (steps[j].empty())
                            composites.push_back({.place = place, .kind = ComputeComposite::Kind::Copy});
                        else
                            active[j] = rects[j].back();
                        break;
                }
            }
            // Must follow all blur steps of the round, since a glow reads the finished blurred
            // texture together with the input.
            compute.composite(d, encoder, uploads, targets[src].view, targets[blr].view, targets[out].view, composites);
            for (size_t j = 0; j < n; ++j) {
                const auto& p = page.placed[j];
                const auto& c = queue[p.index];
                // A cache is copied back right after its last filter, because later rounds reuse
                // this texture. A chain of length 1 leaves in round 0; an empty chain would never
                // be copied back, and admission refuses those.
                if (c.chain.size() != k + 1) continue;
                encoder.copy_texture_to_texture({.texture = targets[out].texture, .origin = {p.x0, p.y0, 0}},
                                                {.texture = c.texture}, {p.x1 - p.x0, p.y1 - p.y0, 1});
            }
            // The output becomes the next input and the other two are free to be overwritten: 0,
            // 1, 2 turns into 2, 0, 1. The new indices are all read before any is assigned, so
            // none is lost.
            const size_t next_src = out, next_blr = src, next_out = blr;
            src = next_src;
            blr = next_blr;
            out = next_out;
        }
    }
}

}  // namespace vindle::render::gpu
