#include "core/render/bitmap_cache.hpp"

#include <array>
#include <cmath>

#include "base/log.hpp"
#include "base/numeric.hpp"
#include "core/display_object/stage.hpp"
#include "core/render/masks.hpp"
#include "core/render/render_bounds.hpp"

namespace vindle {

namespace {

bool needs_whole_input(const std::vector<render::Filter>& filters) {
    for (const render::Filter& f : filters) {
        const auto k = f.kind();
        if (k == render::FilterKind::ConvolutionFilter || k == render::FilterKind::DisplacementMapFilter ||
            k == render::FilterKind::ShaderFilter)
            return true;
    }
    return false;
}

bool draws_same_uncached(DisplayObject object) {
    return !is_container_kind(object.kind()) || blends_normally(object);
}

int32_t twips_of(double v) { return saturating_i32(v); }

}  // namespace

// Draws the object from a texture of its own: the content (with its filters) is
// drawn into the texture when the cache is new, marked dirty, or drawn under
// another linear transform or at another size; otherwise the texture is reused.
// Not in place yet: clipping huge caches to the screen, memory-saving scale,
// slack, scrolling and shared textures (those renders redraw the whole texture).
bool render_through_bitmap_cache(DisplayObject object, RenderContext& context, const RenderOptions& options,
                                 const std::optional<Matrix>& nine_slice) {
    DisplayObjectBase& base = object->base();
    // Without a list to fill textures through, a new texture would stay empty.
    if (!base.bitmap_cache || context.renderer == nullptr || context.transform_stack == nullptr ||
        context.cache_draws == nullptr)
        return false;
    BitmapCache& cache = *base.bitmap_cache;
    const render::Transform top = context.transform();
    const Matrix& m = top.matrix;
    const float sx = context.stage ? context.stage->view_matrix().a : 1.0f;
    const float sy = context.stage ? context.stage->view_matrix().d : 1.0f;

    const TwipsRect b = render_bounds_with_transform(object, m, false, sx, sy);
    std::vector<render::Filter> filters;
    for (const render::Filter& f : base.filters)
        if (!f.impotent()) filters.push_back(f);
    const float f_scale = context.cache_scale;

    // Content origin and size, with one pixel of slack for the sub-pixel phase
    // unless the filters need the exact span or a background fills it.
    const bool exact = needs_whole_input(filters);
    double ox = 0, oy = 0, w = 0, h = 0;
    if (!render::is_invalid(b)) {
        ox = std::floor(b.x_min.get() / 20.0);
        oy = std::floor(b.y_min.get() / 20.0);
        if (exact || base.opaque_background) {
            w = std::ceil(b.x_max.get() / 20.0) - ox;
            h = std::ceil(b.y_max.get() / 20.0) - oy;
        } else {
            w = std::ceil((static_cast<double>(b.x_max.get()) - b.x_min.get()) / 20.0) + 1;
            h = std::ceil((static_cast<double>(b.y_max.get()) - b.y_min.get()) / 20.0) + 1;
        }
    }

    const swf::ColorTransform& ct = top.color_transform;
    if (filters.empty() && w * h > 262144 && context.renderer->is_short_of_memory() && ct.a_multiply.get() == 256 &&
        ct.r_add == 0 && ct.g_add == 0 && ct.b_add == 0 && ct.a_add == 0 && draws_same_uncached(object)) {
        cache.clear();
        return false;
    }
    if (w > 65535 || h > 65535) {
        if (!cache.warned_too_large) {
            cache.warned_too_large = true;
            const auto name = object->name();
            logger("vindle_core::display_object")
                ->warn("Skipping cacheAsBitmap for incredibly large object {} ({} x {})",
                       name ? "\"" + name->to_utf8() + "\"" : std::string("None"), w, h);
        }
        cache.clear();
        return false;
    }
    const uint32_t wu = static_cast<uint32_t>(w);
    const uint32_t hu = static_cast<uint32_t>(h);

    // Filter geometry, in the texture's pixels.
    int32_t fox = 0, foy = 0;
    uint32_t tw = wu, th = hu;
    if (!filters.empty()) {
        TwipsRect r{Twips(0), Twips(twips_of(w * 20.0)), Twips(0), Twips(twips_of(h * 20.0))};
        for (render::Filter& f : filters) {
            f.scale(sx * f_scale, sy * f_scale);
            r = f.calculate_dest_rect(r);
        }
        fox = static_cast<int32_t>(std::floor(r.x_min.get() / 20.0));
        foy = static_cast<int32_t>(std::floor(r.y_min.get() / 20.0));
        tw = static_cast<uint32_t>(std::max(0.0, std::ceil(r.x_max.get() / 20.0) - fox));
        th = static_cast<uint32_t>(std::max(0.0, std::ceil(r.y_max.get() / 20.0) - foy));
    }

    // Size limits of older movies, on the unscaled size with the filters' growth.
    bool limit_met = true;
    if (!render::is_invalid(b)) {
        const double uw = ((std::ceil(b.x_max.get() / 20.0) - ox) + (double(tw) - w)) / f_scale;
        const double uh = ((std::ceil(b.y_max.get() / 20.0) - oy) + (double(th) - h)) / f_scale;
        const uint8_t version = base.swf_version();
        if (version <= 9) limit_met = uw <= 2880 && uh <= 2880;
        else if (version <= 12) limit_met = uw <= 8191 && uh <= 8191 && uw * uh <= 16777215;
    }

    const std::pair<int32_t, int32_t> position{twips_of(20.0 * ox + 20.0 * fox - m.tx.get()),
                                               twips_of(20.0 * oy + 20.0 * foy - m.ty.get())};

    const bool validating =
        context.allow_cache_redraw && (context.in_between == nullptr || context.in_between->redraw_in_between);
    const bool have_texture = cache.texture && !(*cache.texture)->is_lost();
    bool redraw;
    std::optional<std::array<float, 4>> source_matrix;
    if (!validating) {
        redraw = std::isnan(cache.matrix_a) || !have_texture;
        if (!redraw) source_matrix = std::array<float, 4>{cache.matrix_a, cache.matrix_b, cache.matrix_c, cache.matrix_d};
    } else {
        const bool same_matrix =
            cache.matrix_a == m.a && cache.matrix_b == m.b && cache.matrix_c == m.c && cache.matrix_d == m.d;
        redraw = cache.is_dirty() || !same_matrix || cache.width != wu || cache.height != hu || !have_texture;
    }

    std::pair<int32_t, int32_t> draw_position = cache.position;
    uint32_t draw_w = cache.texture_width, draw_h = cache.texture_height;
    if (redraw) {
        if (!limit_met || tw == 0 || th == 0 || !context.renderer->is_offscreen_supported()) {
            cache.clear();
            return false;
        }
        cache.matrix_a = m.a;
        cache.matrix_b = m.b;
        cache.matrix_c = m.c;
        cache.matrix_d = m.d;
        cache.width = wu;
        cache.height = hu;
        cache.filter_offset = {fox, foy};
        cache.position = position;
        if (!(have_texture && cache.texture_width == tw && cache.texture_height == th)) {
            auto made = context.renderer->create_empty_texture(tw, th);
            if (!made) {
                cache.clear();
                return false;
            }
            cache.texture = *made;
            cache.texture_width = tw;
            cache.texture_height = th;
        }
        cache.clear_dirty();

        render::TransformStack stack;
        render::Transform inner;
        inner.perspective_projection = top.perspective_projection;
        inner.matrix = Matrix{m.a, m.b, m.c, m.d, Twips(-position.first), Twips(-position.second)};
        stack.push(inner);
        RenderContext nested = context.nested(stack);
        nested.is_offscreen = true;
        nested.use_bitmap_cache = true;
        nested.in_between = nullptr;
        nested.allow_cache_redraw = true;
        nested.draw_target_size.reset();
        nested.cache_scale = f_scale;
        nested.nine_slice_matrix = nine_slice;
        object->render_self(nested);

        swf::Color clear{0, 0, 0, 0};
        if (base.opaque_background) {
            clear = *base.opaque_background;
            clear.a = 255;
        }
        {
            const auto reach = filter_reach(filters, 1.0f, 1.0f);
            render::BitmapCacheEntry entry{std::move(nested.commands), std::move(filters), *cache.texture, reach,
                                           clear, 0};
            context.cache_draws->push_back(std::move(entry));
        }
        draw_position = position;
        draw_w = tw;
        draw_h = th;
    } else if (!cache.texture) {
        return false;
    }
    const render::BitmapHandle texture = *cache.texture;

    apply_standard_mask_and_scroll(
        object, context,
        [&](RenderContext& ctx) {
            render::Transform t = top;
            const Matrix& cur = top.matrix;
            bool mapped = false;
            if (source_matrix) {
                const auto [sa, sb, sc, sd] = *source_matrix;
                const Matrix src{sa, sb, sc, sd, Twips(0), Twips(0)};
                const float det = sa * sd - sb * sc;
                const bool differs = !(sa == cur.a && sb == cur.b && sc == cur.c && sd == cur.d);
                if (std::abs(det) > 1.1920929e-7f && differs) {
                    if (auto inv = src.inverse()) {
                        const Matrix k = Matrix{cur.a, cur.b, cur.c, cur.d, Twips(0), Twips(0)} * *inv;
                        const TwipsPoint p = k * TwipsPoint{Twips(draw_position.first), Twips(draw_position.second)};
                        t.matrix = Matrix{k.a, k.b, k.c, k.d, cur.tx + p.x, cur.ty + p.y};
                        mapped = true;
                    }
                }
            }
            if (!mapped)
                t.matrix = Matrix::translate(cur.tx + Twips(draw_position.first), cur.ty + Twips(draw_position.second));
            ctx.commands.render_bitmap(texture, t, true,
                                       mapped ? render::PixelSnapping::Never : render::PixelSnapping::Always,
                                       render::PixelRegion::for_whole_size(draw_w, draw_h));
        },
        options.push_transform);
    return true;
}

}  // namespace vindle
