/*
 * Computes the rectangles that objects can cover, in twips, and how far filters spread them.
 * `render_bounds_with_transform` starts from an object's own rectangle, merges its children
 * recursively and then lets the filters enlarge the union. An invalid rectangle means "nothing
 * here" throughout and must be tested before it is transformed or merged. `filter_reach` and
 * `clip_axis` work in pixels and together find the part of a large image worth drawing.
 */
#include "core/render/render_bounds.hpp"

#include <algorithm>
#include <cmath>

#include "core/display_object/bitmap.hpp"
#include "core/display_object/morph_shape.hpp"
#include "core/drawing/drawing.hpp"

namespace vindle {

TwipsRect own_render_rect(DisplayObject object) {
    // A script drawing takes precedence over the kind: a clip that has one reports its bounds,
    // while a clip without one has no rectangle of its own.
    if (const Drawing* d = object->drawing()) return d->shape_bounds();
    switch (object.kind()) {
        case DisplayObjectKind::Stage:
        case DisplayObjectKind::Avm1Button:
        case DisplayObjectKind::Avm2Button:
        case DisplayObjectKind::LoaderDisplay:
        case DisplayObjectKind::MovieClip: return render::invalid_rectangle();
        case DisplayObjectKind::Bitmap: {
            auto b = object.as<display_object::Bitmap>();
            return TwipsRect{Twips(0), Twips(int32_t{b->width_px()} * 20), Twips(0),
                             Twips(int32_t{b->height_px()} * 20)};
        }
        case DisplayObjectKind::MorphShape: return object.as<display_object::MorphShape>()->frame().bounds;
        default: return object->self_bounds(BoundsMode::Engine);
    }
}

TwipsRect render_bounds_with_transform(DisplayObject object, const Matrix& matrix, bool include_own_filters,
                                       float scale_x, float scale_y) {
    TwipsRect r = own_render_rect(object);
    if (!render::is_invalid(r)) r = matrix * r;
    auto merge = [&r](DisplayObject child, const Matrix& m, float sx, float sy) {
        // Children are measured with their own filters even when the caller left out those of the
        // outer object.
        const TwipsRect c = render_bounds_with_transform(child, m * child->matrix(), true, sx, sy);
        if (render::is_invalid(r))
            r = c;
        else if (!render::is_invalid(c))
            r = {std::min(r.x_min, c.x_min), std::max(r.x_max, c.x_max), std::min(r.y_min, c.y_min),
                 std::max(r.y_max, c.y_max)};
    };
    if (const ChildContainer* children = object->raw_container()) {
        auto list = children->render_list();
        for (const DisplayObject& child : *list) merge(child, matrix, scale_x, scale_y);
    }
    // Applied after the children are merged, because the filters work on the object's whole
    // picture. List order matters: each filter enlarges the result of the one before.
    if (include_own_filters) {
        for (const render::Filter& f : object->base().filters) {
            render::Filter scaled = f;
            scaled.scale(scale_x, scale_y);
            r = scaled.calculate_dest_rect(r);
        }
    }
    return r;
}

std::pair<double, double> filter_reach(const std::vector<render::Filter>& filters, float scale_x,
                                       float scale_y) {
    if (filters.empty()) return {0.0, 0.0};
    // Sends a one-pixel square (20 twips) through the filters and measures the growth. A result
    // from -60 to 80 twips gives 3 on the low side and 4 - 1 = 3 on the high side; the larger
    // counts, and never less than 0.
    TwipsRect r{Twips(0), Twips(20), Twips(0), Twips(20)};
    for (const render::Filter& f : filters) {
        render::Filter scaled = f;
        scaled.scale(scale_x, scale_y);
        r = scaled.calculate_dest_rect(r);
    }
    // max(a, b, 0) where a NaN first value wins the first comparison.
    auto reach = [](double lo_side, double hi_side) {
        double m = lo_side;
        if (!(hi_side <= m)) m = std::isnan(m) ? m : hi_side;
        if (!(0.0 <= m)) m = std::isnan(m) ? m : 0.0;
        return m;
    };
    return {reach(-r.x_min.get() / 20.0, r.x_max.get() / 20.0 - 1.0),
            reach(-r.y_min.get() / 20.0, r.y_max.get() / 20.0 - 1.0)};
}

AxisSpan clip_axis(double p, double e, double v, double r) {
    // Example: p = -1000, e = 3000, v = 500, r = 0. The start is floor(998 / 64) * 64 = 960 and
    // the end ceil(542 / 64) * 64 + 960 = 1536, so 576 pixels remain, covering -40 to 536 of the
    // viewport. The steps of 64 let small movements often keep the same span. With p = 1000 the
    // length comes out as -448: nothing is visible.
    const double reach = std::ceil(r);
    const double start = std::max(std::floor((-2.0 - reach - p) / 64.0) * 64.0, 0.0);
    const double end = std::ceil((v + reach + 2.0 - p - start) / 64.0) * 64.0 + start;
    double stop = std::min(end, e);
    if (std::isnan(stop)) stop = end;
    return {start, stop - start};
}

TwipsRect debug_rect_bounds(DisplayObject object) {
    // The highlight bounds of interactive objects are those of their content here.
    TwipsRect h = render::invalid_rectangle();
    if (is_interactive_kind(object.kind())) h = object->world_bounds();
    const TwipsRect b =
        object->bounds_with_transform(object->local_to_global_matrix_without_own_scroll_rect());
    // With one side invalid the other is returned unchanged, so the union sees only valid
    // rectangles.
    if (render::is_invalid(h)) return b;
    if (render::is_invalid(b)) return h;
    return union_rect(h, b);
}

}  // namespace vindle
