/*
 * Draws an object, another bitmap or a filter result into a target bitmap, choosing for each
 * request between CPU pixels and the renderer. `draw` works out which target pixels can change,
 * sends whole-pixel bitmap copies to `copy_on_cpu` or `blend_and_transform`, and otherwise records
 * commands and runs them offscreen on the target's texture. CPU results are marked with
 * `set_cpu_dirty`, renderer results with `set_gpu_dirty` and a read-back ticket. Handles and syncs
 * are obtained before a write borrow is taken, because overlapping borrows stop the process.
 */
#include "core/bitmap/draw.hpp"

#include <algorithm>
#include <cmath>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "core/bitmap/operations.hpp"
#include "core/context.hpp"
#include "core/display_object/bitmap.hpp"
#include "core/library.hpp"
#include "core/render/render_base.hpp"
#include "core/render/render_bounds.hpp"
#include "render/backend.hpp"

namespace vindle::bitmap {

namespace {
constexpr const char* DRAW_LOG_TARGET = "vindle_core::bitmap::draw";

// Rounds towards minus infinity, so -1 twip lies in pixel -1, where integer division would give
// pixel 0.
int64_t floor_px(int32_t twips) { return static_cast<int64_t>(std::floor(twips / 20.0)); }
int64_t ceil_px(int32_t twips) { return static_cast<int64_t>(std::ceil(twips / 20.0)); }

// An invalid rectangle counts as empty: its coordinates must not enter the min and max, so the
// other one is returned unchanged.
render::TwipsRect rect_union(const render::TwipsRect& a, const render::TwipsRect& b) {
    if (render::is_invalid(a)) return b;
    if (render::is_invalid(b)) return a;
    return {std::min(a.x_min, b.x_min), std::max(a.x_max, b.x_max), std::min(a.y_min, b.y_min),
            std::max(a.y_max, b.y_max)};
}

// The product is formed in 64 bits and capped: 107374182 pixels give 2147483640 twips, while one
// pixel more would pass INT32_MAX.
swf::Twips sat_twips(uint64_t px) {
    return swf::Twips(static_cast<int32_t>(std::min<uint64_t>(px * 20, INT32_MAX)));
}

// The scale is the clip's size in pixels while the translation stays in twips: a clip 400 twips
// wide gives a scale of 20. `draw` issues it twice per mask with the same clip.
void clip_rect_commands(render::CommandList& commands, const render::TwipsRect& clip) {
    const float w = static_cast<float>(clip.x_max.get() - clip.x_min.get()) / 20.0f;
    const float h = static_cast<float>(clip.y_max.get() - clip.y_min.get()) / 20.0f;
    render::Matrix m{w, 0.0f, 0.0f, h, clip.x_min, clip.y_min};
    commands.draw_rect(render::Color{0, 0, 0, 255}, m);
}
}  // namespace

// Both regions must already be clipped and equal in size: only `src` sets the loop counts and
// nothing is checked against the bitmaps.
void blend_and_transform(gc::Mutation& mc, render::RenderBackend* renderer, BitmapData source,
                         BitmapData target, PixelRegion src, PixelRegion dst, const swf::ColorTransform& ct) {
    const uint32_t w = src.width(), h = src.height();
    if (w == 0 || h == 0) return;
    // Both syncs come before the borrows below, and the target is synced whole because a CPU write
    // is fatal while the GPU copy is newer.
    target.sync(renderer);
    const bool same = source == target;
    if (!same) source.sync_region(renderer, src);
    {
        // When source and target are one bitmap, a shared borrow beside the exclusive one would be
        // fatal, so its pixels are read through `t` instead.
        std::optional<BitmapData::Ref> s;
        if (!same) s.emplace(source.gc().get());
        auto t = target.write();
        t->restore_pixels();
        const bool transparent = t->transparency;
        for (uint32_t j = 0; j < h; ++j) {
            for (uint32_t i = 0; i < w; ++i) {
                const Color sp =
                    same ? t->get(src.x_min + i, src.y_min + j) : (*s)->get(src.x_min + i, src.y_min + j);
                Color p;
                // A source pixel of alpha 0 leaves `p` transparent black, so the transform's add
                // terms cannot make it visible.
                if (sp.alpha() != 0) {
                    // The transform applies to unpremultiplied channels, and the result is then
                    // stored under the transformed alpha. That keeps every colour channel at or
                    // below its alpha.
                    const Color u = sp.unmultiplied();
                    const uint8_t a = transform_channel(u.alpha(), ct.a_multiply.get(), ct.a_add);
                    p = Color::rgba(transform_channel(u.red(), ct.r_multiply.get(), ct.r_add),
                                    transform_channel(u.green(), ct.g_multiply.get(), ct.g_add),
                                    transform_channel(u.blue(), ct.b_multiply.get(), ct.b_add), 0)
                            .premultiplied_with(a);
                }
                Color& d = t->at(dst.x_min + i, dst.y_min + j);
                d = blend_over(p, d, transparent);
            }
        }
    }
    // A new borrow is possible only here, after the block has released both earlier ones.
    target.write()->set_cpu_dirty(mc, dst);
}

std::expected<void, DrawError> draw(RenderContext& caller, BitmapData target, DrawSource source,
                                    const render::Transform& transform, bool smoothing,
                                    swf::BlendMode blend_mode, std::optional<render::TwipsRect> clip_rect,
                                    render::StageQuality quality) {
    gc::Mutation& mc = *caller.gc_context;
    render::RenderBackend* renderer = caller.renderer;
    const render::Matrix& m = transform.matrix;
    const bool from_bitmap = !source.object;
    // 1-2: the drawn area.
    render::TwipsRect bounds;
    if (from_bitmap) {
        bounds = {swf::Twips(0), sat_twips(source.bitmap.width()), swf::Twips(0),
                  sat_twips(source.bitmap.height())};
    } else {
        bounds = source.object->bounds_with_transform(render::Matrix::identity());
    }
    // An invalid rectangle is passed on untransformed so that the checks after it still recognise
    // it.
    render::TwipsRect area = render::is_invalid(bounds) ? bounds : m * bounds;
    if (!from_bitmap)
        area = rect_union(area, render_bounds_with_transform(source.object, m, true, 1.0f, 1.0f));
    // 3: its pixels, clamped to the target.
    const uint32_t tw = target.width(), th = target.height();
    // Nothing to draw counts as success, here and for an empty pixel region.
    if (render::is_invalid(area)) return {};
    const auto clamp_to = [](int64_t v, uint32_t limit) {
        return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, limit));
    };
    // Minimums round down and maximums round up so that partly covered pixels are included: 30 to
    // 50 twips becomes pixels 1 up to but not including 3. Clamping makes an area wholly outside
    // the target empty.
    const PixelRegion region{
        clamp_to(floor_px(area.x_min.get()), tw), clamp_to(floor_px(area.y_min.get()), th),
        clamp_to(ceil_px(area.x_max.get()), tw), clamp_to(ceil_px(area.y_max.get()), th)};
    if (region.is_empty()) return {};
    // 4
    if (from_bitmap && (blend_mode == swf::BlendMode::Alpha || blend_mode == swf::BlendMode::Erase))
        return {};
    // 5: whole-pixel copies of bitmaps stay on the CPU.
    if (from_bitmap && (blend_mode == swf::BlendMode::Normal || blend_mode == swf::BlendMode::Layer) &&
        m.a == 1.0f && m.b == 0.0f && m.c == 0.0f && m.d == 1.0f) {
        // A fractional translation is floored to a whole pixel: 30 twips moves the bitmap by 1
        // pixel.
        const int64_t ox = floor_px(m.tx.get()), oy = floor_px(m.ty.get());
        const auto sat = [](int64_t v) {
            return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
        };
        PixelRegion dst = PixelRegion::for_whole_size(tw, th);
        PixelRegion src = PixelRegion::for_whole_size(source.bitmap.width(), source.bitmap.height());
        int32_t x0 = 0, y0 = 0, w = sat(tw), h = sat(th);
        if (clip_rect) {
            x0 = sat(floor_px(clip_rect->x_min.get()));
            y0 = sat(floor_px(clip_rect->y_min.get()));
            // The ends are subtracted in 64 bits because their distance may not fit in 32.
            w = sat(static_cast<int64_t>(
                std::ceil((int64_t{clip_rect->x_max.get()} - clip_rect->x_min.get()) / 20.0)));
            h = sat(static_cast<int64_t>(
                std::ceil((int64_t{clip_rect->y_max.get()} - clip_rect->y_min.get()) / 20.0)));
        }
        // The source origin is the clip origin less the offset: a bitmap placed at x 10 and
        // clipped from x 15 is read from its column 5.
        dst.clamp_with_intersection({x0, y0}, {sat(x0 - ox), sat(y0 - oy)}, {w, h}, src);
        if (src.is_empty() || dst.is_empty()) return {};
        // The CPU path is taken only when it needs no read-back. If the GPU holds newer pixels in
        // either place, the drawing goes on to the renderer.
        if (source.bitmap.can_read(src) && target.can_read(target.read()->whole())) {
            if (transform.color_transform.is_identity()) {
                copy_on_cpu(mc, renderer, source.bitmap, target, src, dst, source.bitmap.transparency());
            } else {
                blend_and_transform(mc, renderer, source.bitmap, target, src, dst, transform.color_transform);
            }
            return {};
        }
    }
    // Tested only now, so whole-pixel copies and empty drawings succeed without a renderer.
    if (renderer == nullptr) return std::unexpected(DrawError::RendererFailed);
    // 6-9: record the drawing.
    render::TransformStack stack;
    // The new stack holds just the given transform, so the caller's current one has no effect on
    // the drawing.
    stack.push(transform);
    RenderContext context = caller.nested(stack);
    context.is_offscreen = true;
    context.use_bitmap_cache = false;
    context.draw_target_size = std::pair{tw, th};
    context.cache_scale = 1.0f;
    context.in_between = nullptr;
    std::vector<render::BitmapCacheEntry> cache_entries;
    context.cache_draws = &cache_entries;
    if (clip_rect) {
        // The order is fixed: push, clip shape, activate, content, deactivate, the same shape
        // again, pop.
        context.commands.push_mask();
        clip_rect_commands(context.commands, *clip_rect);
        context.commands.activate_mask();
    }
    if (from_bitmap) {
        source.bitmap.render(context, smoothing, PixelSnapping::Never);
    } else {
        render_with_options(source.object, context, RenderOptions{true, false, false});
    }
    if (clip_rect) {
        context.commands.deactivate_mask();
        clip_rect_commands(context.commands, *clip_rect);
        context.commands.pop_mask();
    }
    // Bitmap caching was switched off above, so any collected entry means that the drawing broke
    // that rule.
    if (!cache_entries.empty()) fatal("BitmapData.draw() should not use cacheAsBitmap");
    // 11-15
    std::optional<render::BitmapHandle> handle = target.bitmap_handle(renderer);
    if (!handle) return {};
    render::CommandList commands = std::move(context.commands);
    // The commands are wrapped as one group, so the mode applies once to the finished picture and
    // not to each command.
    if (blend_mode != swf::BlendMode::Normal) {
        render::CommandList wrapped;
        wrapped.blend(std::move(commands), render::RenderBlendMode::builtin(blend_mode), area);
        commands = std::move(wrapped);
    }
    PixelRegion dirty = region;
    // The abandoned drawing exists only in the texture, so its area must be read back along with
    // the new one: columns 0 to 10 and 20 to 30 become 0 to 30.
    if (std::optional<PixelRegion> abandoned = target.cancel_gpu_sync()) {
        dirty = PixelRegion{std::min(dirty.x_min, abandoned->x_min), std::min(dirty.y_min, abandoned->y_min),
                            std::max(dirty.x_max, abandoned->x_max), std::max(dirty.y_max, abandoned->y_max)};
    }
    // Fitted glyphs drawn into the bitmap need their atlas pages up to date.
    if (context.library != nullptr)
        context.library->finish_text_atlas(context.library->text_frame, *renderer);
    auto sync = renderer->render_offscreen(*handle, std::move(commands), quality, dirty);
    if (!sync) return std::unexpected(DrawError::RendererFailed);
    // From here the texture is the newer copy inside `dirty`, and CPU operations must sync before
    // they touch it.
    target.write()->set_gpu_dirty(mc, std::move(sync), dirty);
    return {};
}

// With a renderer that supports the filter, the work is done between textures. Otherwise the
// clipped source pixels are copied to the target unfiltered.
void apply_filter(RenderContext& context, BitmapData target, BitmapData source, int32_t src_x, int32_t src_y,
                  int32_t width, int32_t height, int32_t dest_x, int32_t dest_y,
                  const render::Filter& filter) {
    if (width == 0 || height == 0) return;
    gc::Mutation& mc = *context.gc_context;
    render::RenderBackend* renderer = context.renderer;
    if (renderer != nullptr && renderer->is_filter_supported(filter)) {
        std::optional<render::BitmapHandle> src = source.bitmap_handle(renderer);
        if (!src) return;
        target.cancel_gpu_sync();
        std::optional<render::BitmapHandle> dst = target.bitmap_handle(renderer);
        if (!dst) return;
        auto sync = renderer->apply_filter(
            *src, {static_cast<uint32_t>(std::max(src_x, 0)), static_cast<uint32_t>(std::max(src_y, 0))},
            {static_cast<uint32_t>(std::max(width, 0)), static_cast<uint32_t>(std::max(height, 0))}, *dst,
            {dest_x, dest_y}, filter);
        if (sync) {
            auto w = target.write();
            // The whole bitmap is marked, which also covers any drawing whose read-back was
            // cancelled above.
            w->set_gpu_dirty(mc, std::move(sync), w->whole());
        } else {
            logger(DRAW_LOG_TARGET)->warn("BitmapData.apply_filter: Renderer not yet implemented");
        }
        return;
    }
    auto regions = clip_copy(source.width(), source.height(), target.width(), target.height(), src_x, src_y,
                             width, height, dest_x, dest_y);
    if (!regions) return;
    copy_on_cpu(mc, renderer, source, target, regions->first, regions->second, false);
}

}  // namespace vindle::bitmap
