// The strip drawing layer's masks: vector masks gathered into one clip path,
// and alpha masks rendered into a separate context.

#include <cmath>
#include <limits>

#include "base/fatal.hpp"
#include "render/software/stages.hpp"
#include "render/software/strip/internal.hpp"
#include "render/software/strip/tarnstrip.hpp"

namespace vindle::render_software::tarnstrip {

using tarnstrip_cpu::Affine;
using tarnstrip_cpu::BezPath;

void collect_shape(BezPath& mask, const ShapeData& shape, const Affine& t) {
    for (const Item& item : shape.items) {
        // Only fills shape the mask; strokes add nothing. The converted path is kept in the item
        // on first use, so later masks from the same shape only pay for the transform.
        if (const auto* fill = std::get_if<FillItem>(&item))
            append_transformed(mask, fill->tarnstrip_path.get_or_init([&] { return bez(fill->path); }), t);
    }
}

void collect_rect(BezPath& mask, const Affine& t, double w, double h) {
    BezPath r;
    r.move_to(0, 0);
    r.line_to(w, 0);
    r.line_to(w, h);
    r.line_to(0, h);
    r.close();
    append_transformed(mask, r, t);
}

namespace {

// Extremes of one coordinate of a quadratic or cubic segment, added to [lo, hi].
void quad_extreme(double p0, double p1, double p2, double& lo, double& hi) {
    // The derivative is zero at t = (p0 - p1) / den. For 0, 10, 0 that is -10 / -20 = 0.5, where
    // the curve reaches 5, well short of its control point. A zero den means a constant slope and
    // no turning point.
    const double den = p0 - 2 * p1 + p2;
    if (den == 0) return;
    const double t = (p0 - p1) / den;
    // The ends are left out because path_bounds adds the end points itself.
    if (t > 0 && t < 1) {
        const double u = 1 - t;
        const double v = u * u * p0 + 2 * u * t * p1 + t * t * p2;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
}

void cubic_extreme(double p0, double p1, double p2, double p3, double& lo, double& hi) {
    // Derivative: 3(a t² + b t + c).
    const double a = -p0 + 3 * p1 - 3 * p2 + p3;
    const double b = 2 * (p0 - 2 * p1 + p2);
    const double c = p1 - p0;
    auto at = [&](double t) {
        if (!(t > 0 && t < 1)) return;
        const double u = 1 - t;
        const double v = u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    };
    // With almost no t² term the derivative is a straight line with one root. For 0, 10, 10, 0: a
    // = 0, b = -20, c = 10, so t = 0.5 and the extreme is 7.5. The test also keeps the divisions
    // by 2a below away from zero.
    if (std::fabs(a) < 1e-12) {
        if (b != 0) at(-c / b);
        return;
    }
    const double disc = b * b - 4 * a * c;
    // No real root means the coordinate runs one way only, so the end points already bound it.
    if (disc < 0) return;
    const double s = std::sqrt(disc);
    at((-b + s) / (2 * a));
    at((-b - s) / (2 * a));
}

// The path's tight bounding box; (0, 0, 0, 0) for an empty path.
ClipRect path_bounds(const BezPath& path) {
    const double inf = std::numeric_limits<double>::infinity();
    // Inverted infinities let the first point set all four sides. An empty path leaves x0 > x1,
    // which the check at the end turns into the zero box.
    double x0 = inf, y0 = inf, x1 = -inf, y1 = -inf;
    auto add = [&](tarnstrip_cpu::Point p) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    };
    tarnstrip_cpu::Point cur{}, start{};
    for (const auto& el : path.els) {
        switch (el.verb) {
            case tarnstrip_cpu::PathVerb::Move:
                cur = start = el.p[0];
                add(cur);
                break;
            case tarnstrip_cpu::PathVerb::Line:
                cur = el.p[0];
                add(cur);
                break;
            case tarnstrip_cpu::PathVerb::Quad:
                quad_extreme(cur.x, el.p[0].x, el.p[1].x, x0, x1);
                quad_extreme(cur.y, el.p[0].y, el.p[1].y, y0, y1);
                cur = el.p[1];
                add(cur);
                break;
            case tarnstrip_cpu::PathVerb::Cubic:
                cubic_extreme(cur.x, el.p[0].x, el.p[1].x, el.p[2].x, x0, x1);
                cubic_extreme(cur.y, el.p[0].y, el.p[1].y, el.p[2].y, y0, y1);
                cur = el.p[2];
                add(cur);
                break;
            // The pen returns to the contour's start, so a curve that follows without a move is
            // measured from there. That point is already in the box.
            case tarnstrip_cpu::PathVerb::Close: cur = start; break;
        }
    }
    if (x0 > x1 || y0 > y1) return {};
    return {x0, y0, x1, y1};
}

// max/min that yield `fallback`'s coordinate when the box's is not a number.
double lower(double box, double top) { return std::isnan(box) ? top : std::max(box, top); }
double upper(double box, double top) { return std::isnan(box) ? top : std::min(box, top); }

}  // namespace

// Masks run from idle to collecting here, back to idle with a clip in activate_mask, to skipping
// in deactivate_mask, and to idle again in pop_mask. A push in another state changes nothing, so a
// mask already being gathered keeps its path.
void VDraw::push_mask() {
    if (std::holds_alternative<MaskIdle>(mask)) mask = MaskCollecting{};
}

void VDraw::activate_mask() {
    // Activating while skipping only returns to idle; no clip is pushed and the depth stays.
    if (std::holds_alternative<MaskSkipping>(mask)) {
        mask = MaskIdle{};
        return;
    }
    auto* collecting = std::get_if<MaskCollecting>(&mask);
    if (collecting == nullptr) return;
    // The path has to be moved out first: the assignment to mask destroys the collecting state
    // that holds it.
    BezPath path = std::move(collecting->path);
    mask = MaskIdle{};
    stages::Scope scope;
    context->transform = Affine{};
    context->fill_rule = tarnstrip_cpu::FillRule::NonZero;
    // The outlines were transformed as they were gathered, hence the identity here. An empty path
    // is pushed too, which keeps the later pop balanced.
    context->dispatcher().push_clip_path(path, tarnstrip_cpu::FillRule::NonZero, Affine{},
                                         context->aliasing_threshold);
    ClipRect r = path_bounds(path);
    if (!clip_rects.empty()) {
        const ClipRect& top = clip_rects.back();
        // Intersects with the enclosing clip. A box from 0 to 10 inside one from 20 to 30 gives x0
        // = 20 and x1 = 10; the next lines raise x1 to 20, so the result is empty, not inverted.
        r = {lower(r.x0, top.x0), lower(r.y0, top.y0), upper(r.x1, top.x1), upper(r.y1, top.y1)};
        r.x1 = std::max(r.x1, r.x0);
        r.y1 = std::max(r.y1, r.y0);
    }
    clip_rects.push_back(r);
    // Makes blend avoid exact_blend while the clip is open.
    ++mask_depth;
    scope.end(stages::Stage::Layers, 0);
}

void VDraw::deactivate_mask() {
    if (std::holds_alternative<MaskIdle>(mask)) mask = MaskSkipping{};
}

void VDraw::pop_mask() {
    // Only a deactivated mask can be popped; in the idle or collecting state the call does
    // nothing.
    if (!std::holds_alternative<MaskSkipping>(mask)) return;
    stages::Scope scope;
    // A list that pops a mask this layer never activated would close a clip it
    // does not own: only clips this layer pushed are closed.
    if (!clip_rects.empty()) {
        context->dispatcher().pop_clip_path();
        clip_rects.pop_back();
    }
    if (mask_depth > 0) --mask_depth;
    mask = MaskIdle{};
    scope.end(stages::Stage::Layers, 0);
}

// Draws the mask commands into a separate context of the same size, keeps just the alpha of the
// result, and draws the maskee in a layer limited by it.
void VDraw::render_alpha_mask(render::CommandList maskee_commands, render::CommandList mask_commands) {
    stages::Scope scope;
    const uint16_t w = context->width(), h = context->height();
    VDraw nested(RenderContext::new_with(w, h, settings), warned, tarnstrip, origin[0], origin[1], size[0],
                 size[1], high_quality, false);
    std::move(mask_commands).execute(nested);
    auto ctx = nested.take_context();
    // Times the rasterizing separately, so that it counts as Rasterize and not as Layers.
    stages::Scope raster_scope;
    std::vector<uint8_t> pixels(size_t(w) * h * 4);
    if (w > 0 && h > 0) rasterize_into(*ctx, tarnstrip, pixels, w, h);
    raster_scope.end(stages::Stage::Rasterize, uint64_t(w) * h);
    auto m = std::make_shared<tarnstrip_cpu::Mask>();
    m->width = w;
    m->height = h;
    m->data.resize(size_t(w) * h);
    // The fourth byte of each pixel is its alpha; the mask's colours play no part.
    for (size_t i = 0; i < m->data.size(); ++i) m->data[i] = pixels[i * 4 + 3];
    // The full pixels and the mask's context are released before the maskee is drawn, which may
    // itself need large buffers.
    pixels = {};
    ctx.reset();
    context->transform = Affine{};
    context->push_layer(255, 0, std::move(m), nullptr);
    std::move(maskee_commands).execute(*this);
    context->pop_layer();
    scope.end(stages::Stage::Layers, uint64_t(w) * h);
}

}  // namespace vindle::render_software::tarnstrip
