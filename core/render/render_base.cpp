/*
 * Records a display object and its subtree into the context's command list. `render_base` pushes
 * the transform, swaps in an empty command list when the object has a blend mode, and then tries
 * the bitmap cache or the one-off filtered rendering. When neither draws, `render_plain` does.
 * Both the plain and the filtered path hand their drawing to `apply_standard_mask_and_scroll` as a
 * callback. The object's own matrix travels to its content in `nine_slice_matrix`, which is set
 * just before the content is drawn and cleared right after, so it must not outlive that call.
 */
#include "core/render/render_base.hpp"

#include <cmath>
#include <utility>

#include "base/log.hpp"
#include "base/numeric.hpp"
#include "core/display_object/stage.hpp"
#include "core/library.hpp"
#include "core/render/bitmap_cache.hpp"
#include "core/render/interpolation.hpp"
#include "core/render/masks.hpp"
#include "core/render/render_bounds.hpp"

namespace vindle {

std::atomic<bool> CLIPPED_NOTE{false};

namespace {

// The diagonal of the stage's view matrix, by which filter sizes are scaled when bounds are
// computed. Without a stage the filters keep their own size.
std::pair<float, float> render_base_stage_scale(const RenderContext& context) {
    if (!context.stage) return {1.0f, 1.0f};
    const Matrix& v = context.stage->view_matrix();
    return {v.a, v.d};
}

// An object in shader mode that has no shader set blends as Normal.
render::RenderBlendMode blend_command_mode(const TDisplayObject& o) {
    if (o.blend_mode() == BlendMode::Shader) {
        if (o.base().blend_shader) return render::RenderBlendMode::shader(*o.base().blend_shader);
        return render::RenderBlendMode::builtin(swf::BlendMode::Normal);
    }
    return render::RenderBlendMode::builtin(blend_mode_to_swf(o.blend_mode()));
}

void render_plain(DisplayObject object, RenderContext& context, bool in_local_space,
                  const std::optional<Matrix>& nine_slice) {
    const DisplayObjectBase& base = object->base();
    // Recorded before the content, so the background lies beneath it. The rectangle covers the
    // whole subtree with the object's own filters included, and nothing is recorded for invalid
    // bounds.
    if (base.opaque_background && context.commands.maskers_in_progress < 2) {
        const auto [sx, sy] = render_base_stage_scale(context);
        const TwipsRect r = render_bounds_with_transform(object, context.transform().matrix, true, sx, sy);
        if (!render::is_invalid(r)) {
            swf::Color c = *base.opaque_background;
            c.a = 255;
            // The scale is in pixels while the translation stays in twips: bounds from 100 to 500
            // twips give a scale of 20 and a translation of 100.
            const Matrix m{static_cast<float>((r.x_max.get() - r.x_min.get()) / 20.0), 0.0f,    0.0f,
                           static_cast<float>((r.y_max.get() - r.y_min.get()) / 20.0), r.x_min, r.y_min};
            context.commands.draw_rect(c, m);
        }
    }
    apply_standard_mask_and_scroll(
        object, context,
        [&](RenderContext& ctx) {
            // Set inside the callback so that it is in place exactly when the content is drawn.
            // Clips and graphics take the value out themselves; the reset afterwards covers kinds
            // that leave it.
            ctx.nine_slice_matrix = nine_slice;
            object->render_self(ctx);
            ctx.nine_slice_matrix.reset();
        },
        in_local_space);
}

// Up to version 9 each side may be 2880 pixels. Later versions allow 8191 per side and 16777215
// pixels in total, so 4096 x 4096 (16777216) is just refused while 8191 x 2048 passes. A NaN side
// fails the comparisons and is refused too.
bool within_legacy_limits(uint8_t version, double w, double h) {
    if (version <= 9) return w <= 2880 && h <= 2880;
    return w <= 8191 && h <= 8191 && w * h <= 16777215;
}

}  // namespace

void render_base(DisplayObject object, RenderContext& context, RenderOptions options) {
    const DisplayObjectBase& base = object->base();
    if (options.skip_if_mask && base.maskee()) return;

    std::optional<Matrix> nine_slice;
    if (options.push_transform) {
        render::Transform t;
        if (context.in_between != nullptr) {
            t = drawn_transform(object, *context.in_between, options.use_own_matrix);
        } else {
            // Only the matrix is replaced by the identity; the colour transform and the other
            // parts of the object's transform still apply.
            t = base.transform;
            if (!options.use_own_matrix) t.matrix = Matrix::identity();
        }
        // This is the object's own matrix, not the accumulated one on the stack, so slicing
        // answers to the object's own scale. It stays empty when the caller has already placed the
        // object.
        if (options.use_own_matrix) nine_slice = t.matrix;
        context.transform_stack->push(t);
    }

    std::optional<render::CommandList> set_aside;
    if (object->blend_mode() != BlendMode::Normal) {
        // The commands recorded so far are moved out, so that everything below lands in a fresh
        // list that can be wrapped as one blend command.
        set_aside.emplace(std::move(context.commands));
        context.commands = render::CommandList();
    }

    bool drawn = false;
    if (context.use_bitmap_cache) {
        drawn = render_through_bitmap_cache(object, context, options, nine_slice);
    } else if (context.is_offscreen) {
        // Needed here as well because the filtered path copies the value into its nested context.
        // It is cleared even when nothing was drawn; `render_plain` gets the matrix as an
        // argument.
        context.nine_slice_matrix = nine_slice;
        drawn = render_filtered_for_draw(object, context, context.transform(), options.push_transform);
        context.nine_slice_matrix.reset();
    }
    if (!drawn) render_plain(object, context, options.push_transform, nine_slice);

    if (set_aside) {
        render::CommandList recorded = std::move(context.commands);
        // The outer list comes back first, since the mask count tested next and the blend command
        // both belong to it. An empty recording adds no command.
        context.commands = std::move(*set_aside);
        if (!recorded.empty() && context.commands.maskers_in_progress < 2) {
            const auto [sx, sy] = render_base_stage_scale(context);
            const TwipsRect area =
                render_bounds_with_transform(object, context.transform().matrix, true, sx, sy);
            // The recording's own mask count is cleared before it is nested in the blend.
            recorded.maskers_in_progress = 0;
            context.commands.blend(std::move(recorded), blend_command_mode(*object), area);
        }
    }

    // Popped last because the blend area above is still computed from the object's transform at
    // the top of the stack.
    if (options.push_transform) context.transform_stack->pop();
}

void TDisplayObject::render_with_options(RenderContext& context, const RenderOptions& options) {
    render_base(handle(), context, options);
}

bool render_filtered_for_draw(DisplayObject object, RenderContext& context, const render::Transform& top,
                              bool in_local_space) {
    // Filters without effect are left out; if none remain, the caller draws plainly and no texture
    // is made.
    std::vector<render::Filter> filters;
    for (const render::Filter& f : object->base().filters)
        if (!f.impotent()) filters.push_back(f);
    if (filters.empty() || context.renderer == nullptr) return false;

    // The object's own filters are left out of these bounds because they are applied one by one
    // below; those of its children are included.
    const TwipsRect b = render_bounds_with_transform(object, top.matrix, false, 1.0f, 1.0f);
    if (render::is_invalid(b)) return false;

    // Snaps the content to whole pixels and moves it to start at 0. Bounds from 130 to 290 twips
    // give ox = 6 and a width of (15 - 6) * 20 = 180 twips, 9 pixels.
    const double ox = std::floor(b.x_min.get() / 20.0);
    const double oy = std::floor(b.y_min.get() / 20.0);
    TwipsRect r{Twips(0), Twips(saturating_i32((std::ceil(b.x_max.get() / 20.0) - ox) * 20.0)), Twips(0),
                Twips(saturating_i32((std::ceil(b.y_max.get() / 20.0) - oy) * 20.0))};
    for (const render::Filter& f : filters) r = f.calculate_dest_rect(r);
    // The offset the filters add, relative to (ox, oy). If they spread 3 pixels to the left, fox
    // is -3 and the texture starts at pixel 6 - 3 = 3.
    double fox = std::floor(r.x_min.get() / 20.0);
    double foy = std::floor(r.y_min.get() / 20.0);
    double w = std::ceil(r.x_max.get() / 20.0) - fox;
    double h = std::ceil(r.y_max.get() / 20.0) - foy;

    const uint8_t version = object->base().swf_version();
    // Up to version 12 the whole filtered size must fit the limits. Newer versions are tested only
    // after clipping, so a huge object can still be filtered if its visible part is small enough.
    if (version <= 12 && !within_legacy_limits(version, w, h)) return false;

    if (context.draw_target_size) {
        // With one of these filter kinds in the list the content is filtered whole, never clipped
        // to the target.
        bool needs_whole = false;
        for (const render::Filter& f : filters) {
            const auto k = f.kind();
            if (k == render::FilterKind::ConvolutionFilter ||
                k == render::FilterKind::DisplacementMapFilter || k == render::FilterKind::ShaderFilter)
                needs_whole = true;
        }
        if (!needs_whole) {
            const auto [tw, th] = *context.draw_target_size;
            const auto reach = filter_reach(filters, 1.0f, 1.0f);
            const AxisSpan sxs = clip_axis(ox + fox, w, tw, reach.first);
            const AxisSpan sys = clip_axis(oy + foy, h, th, reach.second);
            if (w * h > sxs.length * sys.length) {
                if (!CLIPPED_NOTE.exchange(true)) {
                    logger("vindle_core::display_object")
                        ->info(
                            "BitmapData.draw: a filtered object of {}x{} pixels is filtered only where it "
                            "can "
                            "land in the {}x{} bitmap",
                            w, h, tw, th);
                }
                // The origin moves along with the clipped start, so the remaining part still lands
                // where it would have in the full rendering.
                fox += sxs.start;
                foy += sys.start;
                w = sxs.length;
                h = sys.length;
            }
        }
    }
    if (!within_legacy_limits(version <= 9 ? 9 : 10, w, h)) return false;
    // Written as negated comparisons so that NaN is refused together with empty and negative
    // spans.
    if (!(w >= 1.0) || !(h >= 1.0)) return false;
    const uint32_t width = saturating_u32(w);
    const uint32_t height = saturating_u32(h);
    if (width == 0 || height == 0) return false;

    auto first = context.renderer->create_empty_texture(width, height);
    if (!first) return false;
    auto second = context.renderer->create_empty_texture(width, height);
    if (!second) return false;

    // The texture's origin in twips. It is subtracted from the content's translation here and
    // added back when the bitmap is placed, so with px = 60 a point at 130 is drawn at 70 and
    // returns to 130.
    const Twips px(saturating_i32(20.0 * (ox + fox)));
    const Twips py(saturating_i32(20.0 * (oy + foy)));
    render::TransformStack stack;
    // The colour transform is not copied here: it is applied once, when the finished bitmap is
    // placed, so the filters work on content without it.
    render::Transform inner;
    inner.perspective_projection = top.perspective_projection;
    inner.matrix = Matrix{top.matrix.a, top.matrix.b,       top.matrix.c,
                          top.matrix.d, top.matrix.tx - px, top.matrix.ty - py};
    stack.push(inner);
    RenderContext nested = context.nested(stack);
    nested.is_offscreen = true;
    nested.use_bitmap_cache = false;
    nested.in_between = nullptr;
    nested.allow_cache_redraw = true;
    nested.draw_target_size = std::make_pair(width, height);
    nested.cache_scale = 1.0f;
    nested.nine_slice_matrix = context.nine_slice_matrix;
    // Calls the content directly instead of `render_base`, which would apply the object's
    // transform, blend mode and filters a second time.
    object->render_self(nested);

    const render::PixelRegion region = render::PixelRegion::for_whole_size(width, height);
    const render::StageQuality quality =
        context.stage ? context.stage->quality() : render::StageQuality::High;
    // Fitted glyphs drawn into the texture need their atlas pages up to date.
    if (context.library != nullptr)
        context.library->finish_text_atlas(context.library->text_frame, *context.renderer);
    (void)context.renderer->render_offscreen(*first, std::move(nested.commands), quality, region);

    render::BitmapHandle source = *first;
    render::BitmapHandle dest = *second;
    // The two textures alternate: each filter reads the previous result and writes the other one.
    // After the swap `source` is the newest image, which is why the result is taken from it for
    // odd and even counts alike.
    for (const render::Filter& f : filters) {
        (void)context.renderer->apply_filter(source, {0, 0}, {width, height}, dest, {0, 0}, f);
        std::swap(source, dest);
    }
    const render::BitmapHandle result = source;

    apply_standard_mask_and_scroll(
        object, context,
        [&](RenderContext& ctx) {
            render::Transform t;
            t.matrix = Matrix::translate(px, py);
            t.tz = top.tz;
            t.color_transform = top.color_transform;
            t.perspective_projection = top.perspective_projection;
            ctx.commands.render_bitmap(result, t, true, render::PixelSnapping::Never, region);
        },
        in_local_space);
    return true;
}

}  // namespace vindle
