/*
 * Turns an object's scaling grid into a nine-slice description and draws shapes cut to it. The
 * slice carries the scale, so the inverse scale is pushed around each sliced draw to cancel the
 * same factor in the transform stack. Registered shapes are cached with the drawing or graphic
 * they came from and remade when the slice, the matrix or the drawing scale no longer fits.
 * Children with effects of their own take the ordinary render path instead.
 */
#include "core/render/nine_slice.hpp"

#include <cmath>
#include <limits>

#include "base/fatal.hpp"
#include "core/display_object/graphic.hpp"
#include "core/drawing/drawing.hpp"
#include "core/library.hpp"
#include "core/render/interpolation.hpp"
#include "core/render/masks.hpp"
#include "core/render/render_base.hpp"
#include "core/render/render_util.hpp"
#include "render/backend.hpp"

namespace vindle {

namespace {

// The comparison is exact, so even a tiny change in scale or bounds makes a different slice.
bool axis_equal(const render::Axis& a, const render::Axis& b) {
    return a.bounds_min == b.bounds_min && a.bounds_max == b.bounds_max && a.grid_min == b.grid_min &&
           a.grid_max == b.grid_max && a.scale == b.scale;
}

bool slice_equal(const render::NineSlice& a, const render::NineSlice& b) {
    return axis_equal(a.x, b.x) && axis_equal(a.y, b.y);
}

bool reusable(const std::optional<SlicedShapeEntry>& e, const render::NineSlice& n, const Matrix& g,
              float s) {
    if (!e) return false;
    if (!slice_equal(e->slice, n) || !(e->matrix == g)) return false;
    // A shape registered at scale 1 serves scales from 0.5 to 2. The negated test below also
    // rejects NaN, which a zero scale on both sides would produce.
    const float r = std::abs(s / e->drawing_scale);
    if (!(r >= 0.5f && r <= 2.0f)) return false;
    return !e->handle->needs_remaking();
}

// The direct sliced path applies matrix and colour only. An object needing more than that has to
// fail this test so that `render_with_options` handles it.
bool draws_plainly(const TDisplayObject& o) {
    const DisplayObjectBase& b = o.base();
    return b.blend_mode == BlendMode::Normal && b.filters.empty() && !b.bitmap_cache && !b.masker() &&
           !b.maskee() && !o.scroll_rect();
}

}  // namespace

std::optional<render::NineSlice> nine_slice(DisplayObject object, const Matrix& m) {
    const TwipsRect& grid = object->base().scaling_grid;
    if (render::is_invalid(grid)) return std::nullopt;
    const float sx = std::hypot(m.a, m.b);
    const float sy = std::hypot(m.c, m.d);
    // This is the cosine of the angle between the columns, so rotation passes and skew is refused.
    // A zero scale gives NaN, which slips past this comparison and is caught by the scale checks
    // below.
    if (std::abs(m.a * m.c + m.b * m.d) / (sx * sy) > 0.0001f) return std::nullopt;
    // Bounds are taken without a transform so that they share the grid's coordinate space.
    const TwipsRect b = object->bounds_with_transform(Matrix::identity());
    constexpr float min_normal = std::numeric_limits<float>::min();
    // Refusing scales below the smallest normal float keeps the reciprocal in `inverse_scale`
    // finite, and the negated comparison also refuses NaN.
    if (!(sx >= min_normal) || !std::isfinite(sx) || !(grid.x_max > grid.x_min)) return std::nullopt;
    if (!(sy >= min_normal) || !std::isfinite(sy) || !(grid.y_max > grid.y_min)) return std::nullopt;
    render::NineSlice n;
    n.x = {static_cast<double>(b.x_min.get()), static_cast<double>(b.x_max.get()),
           static_cast<double>(grid.x_min.get()), static_cast<double>(grid.x_max.get()),
           static_cast<double>(sx)};
    n.y = {static_cast<double>(b.y_min.get()), static_cast<double>(b.y_max.get()),
           static_cast<double>(grid.y_min.get()), static_cast<double>(grid.y_max.get()),
           static_cast<double>(sy)};
    return n;
}

// Scales of 2 and 4 give factors of 0.5 and 0.25. The zero offsets leave the translation already
// on the stack unchanged.
Matrix inverse_scale(const render::NineSlice& n) {
    return Matrix{static_cast<float>(1.0 / n.x.scale), 0.0f, 0.0f,
                  static_cast<float>(1.0 / n.y.scale), {},   {}};
}

void render_child(DisplayObject child, RenderContext& context, const render::NineSlice& n, const Matrix& m) {
    if (auto g = child.as<display_object::Graphic>(); g && draws_plainly(*child)) {
        const Matrix d = drawn_matrix(child, context.in_between);
        // The child's matrix goes into the cut shape rather than onto the transform stack. A child
        // whose drawn matrix changes between frames therefore has its shape cut again each time.
        const Matrix shape_matrix = m * d;
        render::Transform t;
        t.matrix = inverse_scale(n);
        t.color_transform = interpolated_color(child, context.in_between);
        context.transform_stack->push(t);
        g->render_sliced(context, n, shape_matrix);
        context.transform_stack->pop();
        return;
    }
    if (m == Matrix::identity()) {
        render_with_options(child, context, RenderOptions::all());
        return;
    }
    render::Transform t;
    t.matrix = m;
    context.transform_stack->push(t);
    render_with_options(child, context, RenderOptions::all());
    context.transform_stack->pop();
}

void render_sliced_container(DisplayObject object, RenderContext& context, const render::NineSlice& n) {
    // The container's own drawing is recorded first, so it lies beneath the children.
    if (Drawing* d = object->drawing()) {
        render::Transform t;
        t.matrix = inverse_scale(n);
        context.transform_stack->push(t);
        render_drawing_sliced(*d, context, n, Matrix::identity());
        context.transform_stack->pop();
    }
    // Clip-depth masks go through the same drawer as ordinary children, so they are sliced along
    // with the content they clip.
    render_children_with_drawer(object, context, [&n](DisplayObject child, RenderContext& ctx) {
        render_child(child, ctx, n, Matrix::identity());
    });
}

void render_drawing_sliced(Drawing& drawing, RenderContext& context, const render::NineSlice& n,
                           const Matrix& g) {
    if (drawing.is_empty() || context.renderer == nullptr) return;
    // Callers push the inverse scale first, so this measures the transform with the slice's scale
    // already taken out.
    const float s = drawing_scale(context.transform().matrix);
    // There is one entry per drawing, so drawing it alternately with two different slices or
    // matrices registers the shape anew each time.
    std::optional<SlicedShapeEntry>& cache = drawing.sliced_handle();
    if (!reusable(cache, n, g, s)) {
        const render::SlicedShape sliced = n.slice(drawing.distilled(), g);
        render::ShapeHandle h = context.renderer->register_shape_with_scale(sliced.distilled(), drawing, s);
        cache = SlicedShapeEntry{n, g, s, std::move(h)};
    }
    append_shape(context, cache->handle);
}

namespace display_object {

void Graphic::render_sliced(RenderContext& context, const render::NineSlice& n, const Matrix& g) {
    // A graphic with its own drawing uses that, and its shared shape is not looked at.
    if (drawing_) {
        render_drawing_sliced(*drawing_, context, n, g);
        return;
    }
    if (!shared_->shape.has_records()) return;
    const float s = drawing_scale(context.transform().matrix);
    if (!reusable(sliced_, n, g, s)) {
        gc::Gc<MovieLibrary> lib = library_of(context, *this);
        if (context.renderer == nullptr) return;
        const render::DistilledShape distilled = render::DistilledShape::from(shared_->shape.get());
        const render::SlicedShape sliced = n.slice(distilled, g);
        MovieLibrarySource source(lib);
        render::ShapeHandle h = context.renderer->register_shape_with_scale(sliced.distilled(), source, s);
        sliced_ = SlicedShapeEntry{n, g, s, std::move(h)};
    }
    // The entry is certainly filled here: either `reusable` accepted an existing one or the block
    // above has just stored it.
    append_shape(context, sliced_->handle);
}

}  // namespace display_object
}  // namespace vindle
