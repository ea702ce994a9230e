/*
 * Draws small test paths with the rasterizer and works out independently what their coverage
 * should be. A path from circle, rect or star goes through ours into a premultiplied RGBA Image,
 * and the same path can go to cairo_alpha, ExactArea or Polygon for a reference value. ExactArea
 * is analytic but takes no fill rule and needs a path that does not cross itself; Polygon samples
 * and handles either rule. Nothing is shared between calls, so the helpers can be used in any
 * order.
 */
#pragma once
// Helpers shared by the rasterizer's tests.

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "render/vector-rasterizer/render_context.hpp"

namespace vindle::tarnstrip_cpu::test {

struct Image {
    uint16_t w = 0, h = 0;
    std::vector<uint8_t> px;  // RGBA premultiplied
    // Channels are interleaved: with w = 80, at(2, 1, 3) reads byte (80 + 2) * 4 + 3 = 331. The
    // caller must keep x and y inside the image.
    uint8_t at(int x, int y, int c) const { return px[(static_cast<size_t>(y) * w + x) * 4 + c]; }
    // The target only borrows px, so the Image must stay alive and px must not be resized while it
    // is in use.
    RasterTarget target() { return {std::span<uint8_t>(px), w, h}; }
};

inline Image blank(uint16_t w, uint16_t h) { return {w, h, std::vector<uint8_t>(size_t(w) * h * 4, 0)}; }

// Fills `path` in opaque white with our rasterizer at `level`.
inline Image ours(const BezPath& path, FillRule rule, uint16_t w, uint16_t h, uint8_t level = LEVEL_SCALAR,
                  const Affine& xf = {}) {
    // Paint, rule and transform are set before fill_path, which records the shape with the state
    // current at that moment. White at full alpha makes the alpha channel equal to the coverage.
    auto ctx = RenderContext::new_with(w, h, {level, 0});
    ctx->paint = Color{1, 1, 1, 1};
    ctx->fill_rule = rule;
    ctx->transform = xf;
    ctx->fill_path(path);
    Image img = blank(w, h);
    ctx->rasterize(img.target(), nullptr);
    return img;
}

inline void to_cairo(cairo_t* cr, const BezPath& p) {
    for (const PathEl& e : p.els) {
        switch (e.verb) {
            case PathVerb::Move: cairo_move_to(cr, e.p[0].x, e.p[0].y); break;
            case PathVerb::Line: cairo_line_to(cr, e.p[0].x, e.p[0].y); break;
            case PathVerb::Quad: {
                // Cairo has no quadratic segment, so the curve is raised to an equivalent cubic
                // whose handles lie two thirds of the way from each end to the control point. With
                // start 0, control 3 and end 6 they are 2 and 4. The start is cairo's current
                // point, so it must be read before the curve is added.
                double x0, y0;
                cairo_get_current_point(cr, &x0, &y0);
                const Point a = e.p[0], b = e.p[1];
                cairo_curve_to(cr, x0 + 2.0 / 3 * (a.x - x0), y0 + 2.0 / 3 * (a.y - y0),
                               b.x + 2.0 / 3 * (a.x - b.x), b.y + 2.0 / 3 * (a.y - b.y), b.x, b.y);
                break;
            }
            case PathVerb::Cubic:
                cairo_curve_to(cr, e.p[0].x, e.p[0].y, e.p[1].x, e.p[1].y, e.p[2].x, e.p[2].y);
                break;
            case PathVerb::Close: cairo_close_path(cr); break;
        }
    }
}

// Alpha of cairo's rendering of the same fill.
inline std::vector<uint8_t> cairo_alpha(const BezPath& path, FillRule rule, int w, int h) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_set_fill_rule(cr, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    // Finer than cairo's default of 0.1, so that flattening error matters less in the comparison.
    cairo_set_tolerance(cr, 0.05);
    to_cairo(cr, path);
    cairo_fill(cr);
    // Pending drawing must reach memory before the data pointer is read.
    cairo_surface_flush(s);
    std::vector<uint8_t> out(size_t(w) * h);
    int stride = cairo_image_surface_get_stride(s);
    const uint8_t* d = cairo_image_surface_get_data(s);
    // Cairo may pad A8 rows, for instance to a multiple of 4 bytes, so rows are copied one at a
    // time into the tightly packed result.
    for (int y = 0; y < h; ++y) std::memcpy(&out[size_t(y) * w], d + y * stride, w);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return out;
}

// Exact coverage of pixels by a path without self-intersections: the signed
// areas of its subpaths clipped to the pixel (Sutherland-Hodgman), summed.
struct ExactArea {
    std::vector<std::vector<Point>> polys;
    explicit ExactArea(const BezPath& p) {
        std::vector<Line> lines;
        flatten(p, {}, 0.002, {-1e6f, -1e6f, 1e6f, 1e6f}, lines);
        // flatten closes every subpath: split at the closing edges.
        std::vector<Point> cur;
        for (const Line& l : lines) {
            if (cur.empty()) cur.push_back({l.x0, l.y0});
            cur.push_back({l.x1, l.y1});
            // Line ends are compared after rounding to float, because the stored points may hold
            // more precision than the lines they came from.
            if (l.x1 == float(cur.front().x) && l.y1 == float(cur.front().y) && cur.size() > 2) {
                // Drops the repeated start point; clip and coverage wrap round from the last point
                // to the first themselves.
                cur.pop_back();
                polys.push_back(cur);
                cur.clear();
            }
        }
    }
    // Cuts a polygon down to one side of the line at v on the given axis (0 for x, 1 for y).
    // Points on the line count as inside. Empty input gives empty output, since the loop never
    // reaches the modulo.
    static std::vector<Point> clip(const std::vector<Point>& in, int axis, double v, bool keep_less) {
        std::vector<Point> out;
        auto coord = [&](const Point& p) { return axis == 0 ? p.x : p.y; };
        auto inside = [&](const Point& p) { return keep_less ? coord(p) <= v : coord(p) >= v; };
        for (size_t i = 0; i < in.size(); ++i) {
            const Point& a = in[i];
            const Point& b = in[(i + 1) % in.size()];
            bool ia = inside(a), ib = inside(b);
            if (ia) out.push_back(a);
            if (ia != ib) {
                // The ends lie on different sides, so their coordinates differ and the divisor is
                // not zero. An edge from 0 to 4 cut at v = 1 has t = 0.25.
                double t = (v - coord(a)) / (coord(b) - coord(a));
                out.push_back({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t});
            }
        }
        return out;
    }
    double coverage(int x, int y) const {
        double sum = 0;
        for (const auto& poly : polys) {
            // Four cuts leave the part within the pixel. A concave shape may keep edges running
            // back and forth along a cut, but their areas cancel in the sum.
            auto q = clip(clip(clip(clip(poly, 0, x, false), 0, x + 1, true), 1, y, false), 1, y + 1, true);
            double a = 0;
            for (size_t i = 0; i < q.size(); ++i) {
                const Point& p0 = q[i];
                const Point& p1 = q[(i + 1) % q.size()];
                a += p0.x * p1.y - p1.x * p0.y;
            }
            sum += a * 0.5;
        }
        // The sum stays signed until here, so a hole wound the other way is subtracted from its
        // outline. The absolute value then makes the overall direction irrelevant. A rectangle
        // from (0, 0) to (1.5, 1) covers 0.5 of pixel (1, 0).
        return std::min(1.0, std::abs(sum));
    }
};

// Point-in-polygon by winding number over a flattened path (fine tolerance).
struct Polygon {
    std::vector<Line> lines;
    explicit Polygon(const BezPath& p, const Affine& xf = {}) {
        flatten(p, xf, 0.001, {-1e6f, -1e6f, 1e6f, 1e6f}, lines);
    }
    int winding(double x, double y) const {
        int w = 0;
        for (const Line& l : lines) {
            // Half-open test: where edges 0 to 2 and 2 to 4 meet at y = 2, only the second counts,
            // so a shared vertex is not counted twice. Horizontal edges never pass, which also
            // keeps the division below away from zero.
            if ((l.y0 <= y) != (l.y1 <= y)) {
                double t = (y - l.y0) / (l.y1 - l.y0);
                double xi = l.x0 + t * (l.x1 - l.x0);
                if (xi < x) w += l.y1 > l.y0 ? 1 : -1;
            }
        }
        return w;
    }
    bool inside(double x, double y, FillRule r) const {
        int w = winding(x, y);
        // The low bit is also set for odd negative windings such as -1, so direction does not
        // affect the even-odd rule.
        return r == FillRule::EvenOdd ? (w & 1) != 0 : w != 0;
    }
    // Coverage of pixel (x, y) by n × n supersampling.
    double coverage(int x, int y, FillRule r, int n = 16) const {
        // Samples sit at cell centres, off the pixel's own border. The default n = 16 takes 256 of
        // them, so results come in steps of 1/256.
        int c = 0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) c += inside(x + (i + 0.5) / n, y + (j + 0.5) / n, r);
        return double(c) / (n * n);
    }
};

// A circle of four cubics; `ccw` runs it the other way round.
inline BezPath circle(double cx, double cy, double r, bool ccw = false) {
    // Handle length for a quarter circle, 4/3 * (sqrt(2) - 1) of the radius. The sign s mirrors
    // the y offsets, which leaves the outline the same and reverses only its winding, as a hole
    // needs.
    const double k = 0.5522847498 * r;
    const double s = ccw ? -1 : 1;
    BezPath p;
    p.move_to(cx + r, cy);
    p.curve_to(cx + r, cy + s * k, cx + k, cy + s * r, cx, cy + s * r);
    p.curve_to(cx - k, cy + s * r, cx - r, cy + s * k, cx - r, cy);
    p.curve_to(cx - r, cy - s * k, cx - k, cy - s * r, cx, cy - s * r);
    p.curve_to(cx + k, cy - s * r, cx + r, cy - s * k, cx + r, cy);
    p.close();
    return p;
}

// Winds the same way as circle's default when x0 < x1 and y0 < y1; swapping one pair of
// coordinates reverses it.
inline BezPath rect(double x0, double y0, double x1, double y1) {
    BezPath p;
    p.move_to(x0, y0);
    p.line_to(x1, y0);
    p.line_to(x1, y1);
    p.line_to(x0, y1);
    p.close();
    return p;
}

inline BezPath star(double cx, double cy, double r, int points = 5) {
    BezPath p;
    for (int i = 0; i < points; ++i) {
        // Starts at the top and advances two points at a time, 144 degrees for five points, so the
        // outline crosses itself. The centre gets winding 2: filled under the non-zero rule, empty
        // under even-odd. The count should be odd, since six points would trace one triangle
        // twice.
        double a = -M_PI / 2 + i * 2 * (2 * M_PI / points);
        if (i == 0)
            p.move_to(cx + r * std::cos(a), cy + r * std::sin(a));
        else
            p.line_to(cx + r * std::cos(a), cy + r * std::sin(a));
    }
    p.close();
    return p;
}

// Covered area in pixels: an opaque 2 by 3 block gives 6.
inline double alpha_sum(const Image& img) {
    double s = 0;
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) s += img.at(x, y, 3);
    return s / 255.0;
}

}  // namespace vindle::tarnstrip_cpu::test
