/*
 * Transforms each path by the given matrix, splits it where it crosses a grid line, and maps the
 * pieces axis by axis. NineSlice::slice drives this: slice_commands follows the pen through a path
 * and hands straight segments to slice_line, while Axis::region and Axis::map_in place the
 * resulting points. Cutting happens in unmapped coordinates, so mapping must come last. The result
 * holds its own adjusted styles, which its paths name by index and distilled() turns into
 * pointers.
 */
#include "render/nine_slice.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/numeric.hpp"

namespace vindle::render {

namespace {

// Halves go away from zero, unlike in round_to_twips: 2.5 gives 3 here and 2 there.
inline int32_t round_twips(double v) { return saturating_i32(std::round(v)); }

struct P {
    double x, y;
};

// Reverses Matrix::from_swf, but cuts extra fraction bits towards zero: 0.1 becomes 6553 / 65536.
// The product is taken in double so that scaling adds no f32 rounding.
swf::Matrix to_swf(const Matrix& m) {
    auto fixed = [](float v) {
        return swf::Fixed16(saturating_i32(std::trunc(static_cast<double>(v) * 65536.0)));
    };
    swf::Matrix r;
    r.a = fixed(m.a);
    r.b = fixed(m.b);
    r.c = fixed(m.c);
    r.d = fixed(m.d);
    r.tx = m.tx;
    r.ty = m.ty;
    return r;
}

// Applies l after the fill's own matrix, so the pattern moves with the shape. Plain colours have
// no matrix and stay as they are.
void adjust_fill(swf::FillStyle& f, const Matrix& l) {
    auto fix = [&l](swf::Matrix& m) { m = to_swf(l * Matrix::from_swf(m)); };
    std::visit(
        [&fix](auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, swf::FillStyle::Bitmap>)
                fix(v.matrix);
            else if constexpr (!std::is_same_v<T, swf::Color>)
                fix(v.gradient.matrix);
        },
        f.value);
}

}  // namespace

// If the two grid lines coincide, no number falls in region 1, which keeps map_in away from
// dividing by a zero grid width there.
int Axis::region(double v) const {
    if (v <= grid_min) return 0;
    if (v >= grid_max) return 2;
    return 1;
}

// Borders keep their size and the middle takes the remaining width. With bounds 0..100, grid
// 20..80 and scale 2, w is 200: 10 stays 10, 90 becomes 190, and 50 becomes 20 + 30 * 160 / 60 =
// 100. Neighbouring formulas agree at the grid lines, so cut pieces still meet.
double Axis::map_in(double v, int r) const {
    const double lo = grid_min - bounds_min, hi = bounds_max - grid_max;
    const double border = lo + hi;
    const double w = scale * bounds_max - scale * bounds_min;
    const bool fit = !(border > w);
    // Used only when the borders are wider than the scaled size. At scale 0.2 in the same example,
    // w is 20 and the borders need 40, so k is 0.5 and 10 maps to 5.
    const double k = w / border;
    switch (r) {
        case 0: return fit ? v - bounds_min + scale * bounds_min : (v - bounds_min) * k + scale * bounds_min;
        case 2:
            return fit ? scale * bounds_max - (bounds_max - v) : scale * bounds_max - (bounds_max - v) * k;
        default: {
            // No width is left for the middle, so all of it collapses onto the point where the two
            // shrunken borders meet.
            if (!fit) return scale * bounds_min + lo * k;
            const double s = (w - lo - hi) / (grid_max - grid_min);
            return scale * bounds_min + lo + (v - grid_min) * s;
        }
    }
}

TwipsPoint NineSlice::map(double px, double py) const {
    return TwipsPoint{Twips(round_twips(x.map_in(px, x.region(px)))),
                      Twips(round_twips(y.map_in(py, y.region(py))))};
}

void NineSlice::slice_line(std::vector<DrawCommand>& out, double x0, double y0, double x1, double y1) const {
    double ts[4];
    int n = 0;
    // Strict on both sides, so an end lying on a grid line causes no cut, and a crossing
    // guarantees a nonzero divisor below.
    auto crosses = [](double a, double b, double g) { return (a < g && b > g) || (a > g && b < g); };
    for (double g : {x.grid_min, x.grid_max})
        if (crosses(x0, x1, g)) ts[n++] = (g - x0) / (x1 - x0);
    for (double g : {y.grid_min, y.grid_max})
        if (crosses(y0, y1, g)) ts[n++] = (g - y0) / (y1 - y0);
    // At most four values: insertion sort (total order of the finite values; NaN stays put).
    for (int i = 1; i < n; ++i)
        for (int j = i; j > 0 && std::isless(ts[j], ts[j - 1]); --j) std::swap(ts[j], ts[j - 1]);
    // Cut points are found on the unmapped line and then mapped. A line through a grid corner has
    // two equal parameters and gives the same point twice.
    for (int i = 0; i < n; ++i) out.push_back(LineTo{map(x0 + (x1 - x0) * ts[i], y0 + (y1 - y0) * ts[i])});
    out.push_back(LineTo{map(x1, y1)});
}

std::vector<DrawCommand> NineSlice::slice_commands(const std::vector<DrawCommand>& commands,
                                                   const Matrix& matrix) const {
    std::vector<DrawCommand> out;
    out.reserve(commands.size());
    // Holds the last point after the matrix but before the grid mapping, because crossings are
    // tested against the unmapped grid. Each branch must update it for the next command.
    P pen{0, 0};
    auto tf = [&matrix](TwipsPoint p) {
        const TwipsPoint q = matrix * p;
        return P{static_cast<double>(q.x.get()), static_cast<double>(q.y.get())};
    };
    for (const DrawCommand& c : commands) {
        if (const auto* m = std::get_if<MoveTo>(&c)) {
            pen = tf(m->point);
            out.push_back(MoveTo{map(pen.x, pen.y)});
        } else if (const auto* l = std::get_if<LineTo>(&c)) {
            const P e = tf(l->point);
            slice_line(out, pen.x, pen.y, e.x, e.y);
            pen = e;
        } else if (const auto* q = std::get_if<QuadraticCurveTo>(&c)) {
            const P s = pen, k = tf(q->control), e = tf(q->anchor);
            std::vector<double> roots;
            // Finds where one coordinate of the curve equals g, as roots of a·t² + b·t + cc.
            auto solve = [&roots](double p0, double c, double p2, double g) {
                const double a = p0 - 2 * c + p2, b = 2 * (c - p0), cc = p0 - g;
                auto keep = [&roots](double t) {
                    // Leaves out cuts at the curve's ends, which would make empty pieces; the
                    // upper limit also keeps 1 - h above zero in the splitting loop.
                    if (t > 1e-9 && t < 0.999999999) roots.push_back(t);
                };
                // Evenly spaced points make the equation linear: 0, 50, 100 with g = 20 gives t =
                // 20 / 100 = 0.2.
                if (std::fabs(a) < 1e-9) {
                    if (std::fabs(b) > 1e-9) keep(-cc / b);
                } else {
                    const double disc = b * b - 4 * a * cc;
                    // A negative value means the curve never reaches this grid line.
                    if (disc >= 0) {
                        keep((-b - std::sqrt(disc)) / (2 * a));
                        keep((-b + std::sqrt(disc)) / (2 * a));
                    }
                }
            };
            solve(s.x, k.x, e.x, x.grid_min);
            solve(s.x, k.x, e.x, x.grid_max);
            solve(s.y, k.y, e.y, y.grid_min);
            solve(s.y, k.y, e.y, y.grid_max);
            // The loop below cuts from the front, so the roots of both axes must be in rising
            // order.
            std::sort(roots.begin(), roots.end());
            // A control point may lie in another cell than its curve, so its formula is chosen by
            // the region of the piece's midpoint, at t = 0.5.
            auto emit = [&](P a, P ctrl, P b) {
                const P mid{0.25 * a.x + 0.5 * ctrl.x + 0.25 * b.x, 0.25 * a.y + 0.5 * ctrl.y + 0.25 * b.y};
                const TwipsPoint cm{Twips(round_twips(x.map_in(ctrl.x, x.region(mid.x)))),
                                    Twips(round_twips(y.map_in(ctrl.y, y.region(mid.y))))};
                out.push_back(QuadraticCurveTo{cm, map(b.x, b.y)});
            };
            P a = s, ctrl = k;
            double h = 0;
            for (double t : roots) {
                // Converts a parameter of the whole curve to one of the remaining part. After a
                // cut at 0.2, the root 0.8 becomes 0.6 / 0.8 = 0.75.
                const double u = (t - h) / (1 - h);
                // De Casteljau's split: c1 is the control point of the piece before the cut, c2
                // that of the rest, and m the shared point. The end e never changes.
                const P c1{a.x + (ctrl.x - a.x) * u, a.y + (ctrl.y - a.y) * u};
                const P c2{ctrl.x + (e.x - ctrl.x) * u, ctrl.y + (e.y - ctrl.y) * u};
                const P m{c1.x + (c2.x - c1.x) * u, c1.y + (c2.y - c1.y) * u};
                emit(a, c1, m);
                a = m;
                ctrl = c2;
                h = t;
            }
            emit(a, ctrl, e);
            pen = e;
        } else {
            const auto& k = std::get<CubicCurveTo>(c);
            const P s = pen, ca = tf(k.control_a), cb = tf(k.control_b), e = tf(k.anchor);
            P prev = s;
            // Cubics are flattened into 16 lines, each cut at the grid, so the output holds no
            // cubic commands. The step 1/16 is exact in binary, so the last point is exactly e.
            for (int i = 1; i <= 16; ++i) {
                const double t = i * 0.0625, u = 1 - t;
                const P b{u * u * u * s.x + 3 * u * u * t * ca.x + 3 * u * t * t * cb.x + t * t * t * e.x,
                          u * u * u * s.y + 3 * u * u * t * ca.y + 3 * u * t * t * cb.y + t * t * t * e.y};
                slice_line(out, prev.x, prev.y, b.x, b.y);
                prev = b;
            }
            pen = e;
        }
    }
    return out;
}

SlicedShape NineSlice::slice(const DistilledShape& shape, const Matrix& m) const {
    SlicedShape out;
    // Fills get the plain axis scales after m, not the per-cell mapping, so gradients and bitmaps
    // stretch evenly across the grid.
    const Matrix l = Matrix::scale(static_cast<float>(x.scale), static_cast<float>(y.scale)) * m;
    for (const DrawPath& dp : shape.paths) {
        SlicedPath sp;
        if (const auto* f = std::get_if<FillPath>(&dp)) {
            // A path without a style is dropped, since a SlicedPath needs a valid index.
            if (!f->style) continue;
            swf::FillStyle copy = *f->style;
            adjust_fill(copy, l);
            // The index is the size before the push, so the two lines must stay in this order.
            sp.style = out.fill_styles.size();
            out.fill_styles.push_back(std::move(copy));
            sp.winding_rule = f->winding_rule;
            sp.commands = slice_commands(f->commands, m);
        } else {
            const auto& s = std::get<StrokePath>(dp);
            if (!s.style) continue;
            swf::LineStyle copy = *s.style;
            const float det = m.a * m.d - m.b * m.c;
            // Width follows the square root of m's area factor, leaving out the axis scales: terms
            // 2 and 8 give a factor of 4, so 20 twips become 80.
            copy.width = Twips(round_twips(static_cast<double>(s.style->width.get()) *
                                           std::sqrt(static_cast<double>(std::fabs(det)))));
            sp.is_stroke = true;
            sp.style = out.line_styles.size();
            out.line_styles.push_back(std::move(copy));
            sp.is_closed = s.is_closed;
            sp.commands = slice_commands(s.commands, m);
        }
        out.paths.push_back(std::move(sp));
    }
    auto bounds = [&](const TwipsRect& r) {
        const TwipsRect t = m * r;
        // Returned unmapped, because mapping could turn the marker coordinate into an ordinary
        // one.
        if (is_invalid(t)) return t;
        const TwipsPoint lo = map(t.x_min.get(), t.y_min.get()), hi = map(t.x_max.get(), t.y_max.get());
        return TwipsRect{lo.x, hi.x, lo.y, hi.y};
    };
    out.shape_bounds = bounds(shape.shape_bounds);
    out.edge_bounds = bounds(shape.edge_bounds);
    out.id = shape.id;
    return out;
}

DistilledShape SlicedShape::distilled() const {
    DistilledShape d;
    d.paths.reserve(paths.size());
    for (const SlicedPath& p : paths) {
        // Decides which style vector the index refers to. The pointers go into this object's
        // vectors, so adding styles afterwards can leave them dangling.
        if (p.is_stroke)
            d.paths.push_back(StrokePath{&line_styles[p.style], p.is_closed, p.commands});
        else
            d.paths.push_back(FillPath{&fill_styles[p.style], p.commands, p.winding_rule});
    }
    d.shape_bounds = shape_bounds;
    d.edge_bounds = edge_bounds;
    d.id = id;
    return d;
}

std::string debug_string(const NineSlice& n) {
    // Floating-point debug form: integral values keep one decimal ("2.0").
    auto f = [](double v) {
        // The finite test comes first because infinity also equals its own truncation. 2 prints as
        // "2.0", while 0.5 falls through to the shortest form.
        if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e16) return fmt::format("{:.1f}", v);
        if (std::isnan(v)) return std::string("NaN");
        if (std::isinf(v)) return std::string(v > 0 ? "inf" : "-inf");
        return fmt::format("{}", v);
    };
    auto axis = [&f](const Axis& a) {
        return fmt::format("Axis {{ bounds_min: {}, bounds_max: {}, grid_min: {}, grid_max: {}, scale: {} }}",
                           f(a.bounds_min), f(a.bounds_max), f(a.grid_min), f(a.grid_max), f(a.scale));
    };
    return "NineSlice { x: " + axis(n.x) + ", y: " + axis(n.y) + " }";
}

}  // namespace vindle::render
