/*
 * Turns paths into line segments held to a box, and strokes into outlines that can be filled.
 * flatten maps an element through the transform, cuts curves into short lines and sends them
 * through Emitter, which trims by rows first, then by columns, and appends to the caller's list.
 * stroke_to_fill works in the path's own coordinates: it builds polylines in the scratch, splits
 * them into dashes if asked, and writes separate closed polygons of one orientation. Those
 * polygons overlap, so the result needs the non-zero rule. Both entry points give up on a path
 * with NaN before producing output.
 */
#include "render/vector-rasterizer/geometry.hpp"

#include <algorithm>
#include <cmath>

#include "base/log.hpp"

namespace vindle::tarnstrip_cpu {

Affine Affine::inverse() const {
    double det = determinant();
    // A singular matrix has no inverse: inv = 0 then makes all six results zero, so every point
    // maps to the origin instead of to infinities. For a = 2, d = 4, e = 6, f = 8 with b = c = 0,
    // the result is 0.5, 0, 0, 0.25 with translation (-3, -2).
    double inv = det != 0.0 ? 1.0 / det : 0.0;
    double na = d * inv, nb = -b * inv, nc = -c * inv, nd = a * inv;
    return {na, nb, nc, nd, -(na * e + nc * f), -(nb * e + nd * f)};
}

namespace {

// Edges enter at `edge` (rows), go on to `emit_x` (columns) and end in `push` or directly in
// `out`. Both references must outlive the emitter.
struct Emitter {
    const CullBox& box;
    std::vector<Line>& out;

    // Edges are inside the box by construction; coordinates so large that the
    // arithmetic above overflowed are held to it (or dropped when NaN).
    void push(double x0, double y0, double x1, double y1) {
        // Tested before the clamp because NaN compares false with both bounds and would pass
        // through it unchanged.
        if (std::isnan(x0) || std::isnan(y0) || std::isnan(x1) || std::isnan(y1)) return;
        // Clamping is done in double, ahead of the cast, so a huge value never reaches the
        // narrowing to float.
        auto cx = [&](double v) { return static_cast<float>(std::clamp(v, double(box.x0), double(box.x1))); };
        auto cy = [&](double v) { return static_cast<float>(std::clamp(v, double(box.y0), double(box.y1))); };
        out.push_back({cx(x0), cy(y0), cx(x1), cy(y1)});
    }

    // Splits the part of an edge inside the box's rows at the box's left and
    // right edges; left parts go onto the left edge, right parts are dropped.
    void emit_x(double x0, double y0, double x1, double y1) {
        const double bx0 = box.x0, bx1 = box.x1;
        // Most edges lie strictly between the sides: no cut falls inside them
        // and they go on whole. `edge` has held their ends to the box's rows
        // already, so nothing is left to hold or drop.
        if (x0 > bx0 && x0 < bx1 && x1 > bx0 && x1 < bx1) {
            out.push_back({static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1),
                           static_cast<float>(y1)});
            return;
        }
        // An edge at or beyond the right side is kept as a vertical edge on that side, over the
        // same rows.
        if (x0 >= bx1 && x1 >= bx1) {
            push(bx1, y0, bx1, y1);
            return;
        }
        // Projecting onto the left side keeps the edge's height and direction, so the winding it
        // gives the pixels to its right is unchanged.
        if (x0 <= bx0 && x1 <= bx0) {
            push(bx0, y0, bx0, y1);
            return;
        }
        // Cut into up to three pieces along x.
        double ts[4] = {0.0, 0.0, 0.0, 1.0};
        int n = 1;
        double dx = x1 - x0;
        if (dx != 0.0) {
            // Parameters where the edge meets the two sides. With sides 0 and 100, an edge from x
            // = -50 to 150 gives 0.25 and 0.75, hence a left, an inside and a right piece. Run the
            // other way it gives 0.75 and 0.25, and the swap restores rising order.
            double ta = (bx0 - x0) / dx, tb = (bx1 - x0) / dx;
            if (ta > tb) std::swap(ta, tb);
            // A cut at exactly 0 or 1 would only make an empty piece. At most two cuts are added,
            // so `ts` holds at most four entries.
            if (ta > 0.0 && ta < 1.0) ts[n++] = ta;
            if (tb > 0.0 && tb < 1.0) ts[n++] = tb;
        }
        ts[n++] = 1.0;
        double px = x0, py = y0;
        for (int i = 1; i < n; ++i) {
            double t = ts[i];
            // The last piece takes the given end rather than a recomputed one, so rounding opens
            // no gap to the next edge.
            double qx = i == n - 1 ? x1 : x0 + dx * t;
            double qy = i == n - 1 ? y1 : y0 + (y1 - y0) * t;
            // The midpoint decides the side: a piece's ends may sit on a side give or take
            // rounding, but its middle lies clearly in one zone.
            double mx = 0.5 * (px + qx);
            if (mx <= bx0) {
                push(bx0, py, bx0, qy);
            } else if (mx >= bx1) {
                push(bx1, py, bx1, qy);
            } else {
                push(std::clamp(px, bx0, bx1), py, std::clamp(qx, bx0, bx1), qy);
            }
            px = qx;
            py = qy;
        }
    }

    void edge(double x0, double y0, double x1, double y1) {
        // Infinite control points (or an infinite transform) make NaN points: such
        // edges are dropped rather than handed on.
        if (std::isnan(x0) || std::isnan(y0) || std::isnan(x1) || std::isnan(y1)) return;
        const double by0 = box.y0, by1 = box.y1;
        // The box's rows are half open: an edge lying on the top row line is kept, one lying on
        // the bottom line is dropped. Parts outside the rows leave nothing behind, unlike parts
        // outside the columns.
        if (y0 < by0 && y1 < by0) return;
        if (y0 >= by1 && y1 >= by1) return;
        // Horizontal edges leave here, before the division by `dy`.
        if (y0 == y1) {
            emit_x(x0, y0, x1, y1);
            return;
        }
        double dy = y1 - y0;
        // Both cuts are measured from the original ends, so the second does not build on the first
        // one's rounding. With rows 0 to 10, the edge (0, -10) to (40, 30) becomes (10, 0) to (20,
        // 10).
        auto at = [&](double y) { return x0 + (x1 - x0) * ((y - y0) / dy); };
        double ax = x0, ay = y0, bx = x1, by = y1;
        if (ay < by0) {
            ax = at(by0);
            ay = by0;
        } else if (ay > by1) {
            ax = at(by1);
            ay = by1;
        }
        if (by < by0) {
            bx = at(by0);
            by = by0;
        } else if (by > by1) {
            bx = at(by1);
            by = by1;
        }
        emit_x(ax, ay, bx, by);
    }
};

bool has_nan(std::span<const PathEl> els) {
    // Most paths hold no NaN in any slot, the points a verb leaves unused
    // included: one pass over every coordinate, without a branch per element,
    // tells. Only a path with a NaN somewhere is looked at verb by verb, as
    // an unused point may hold one.
    unsigned any = 0;
    for (const PathEl& el : els) {
        const Point* p = el.p;
        // isunordered is true when either argument is NaN, so one test covers a point. All three
        // slots are read whatever the verb.
        any |= unsigned(std::isunordered(p[0].x, p[0].y)) | unsigned(std::isunordered(p[1].x, p[1].y)) |
               unsigned(std::isunordered(p[2].x, p[2].y));
    }
    if (any == 0) return false;
    for (const PathEl& el : els) {
        int n = el.verb == PathVerb::Close   ? 0
                : el.verb == PathVerb::Quad  ? 2
                : el.verb == PathVerb::Cubic ? 3
                                             : 1;
        for (int i = 0; i < n; ++i)
            if (std::isnan(el.p[i].x) || std::isnan(el.p[i].y)) return true;
    }
    return false;
}

// The distance between a curve and its chords shrinks with the square of the number of pieces,
// hence the root. For a quad with dd = 8 and tolerance 0.25, the root of 8 is 2.83, so 3 lines are
// used.
int subdivisions(double dd, double factor, double tolerance) {
    double n = std::ceil(std::sqrt(factor * dd / tolerance));
    // The negated test also catches NaN, and a zero `dd` (evenly spaced control points) ends here
    // too. The cap below is applied before the cast, so infinity becomes 1000.
    if (!(n >= 1.0)) return 1;
    return n > 1000.0 ? 1000 : static_cast<int>(n);
}

double dist(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Calls sink(point) for every point of the flattened curve after p0.
template <class Sink>
void flatten_el(Point p0, const PathEl& el, double tolerance, Sink&& sink) {
    switch (el.verb) {
        case PathVerb::Line:
        case PathVerb::Move: sink(el.p[0]); break;
        case PathVerb::Quad: {
            Point p1 = el.p[0], p2 = el.p[1];
            // A quad strays from its chord by at most a quarter of this length, which is the 0.25
            // passed on.
            double dd = std::hypot(p0.x - 2 * p1.x + p2.x, p0.y - 2 * p1.y + p2.y);
            int n = subdivisions(dd, 0.25, tolerance);
            for (int i = 1; i < n; ++i) {
                double t = double(i) / n, mt = 1 - t;
                sink({mt * mt * p0.x + 2 * mt * t * p1.x + t * t * p2.x,
                      mt * mt * p0.y + 2 * mt * t * p1.y + t * t * p2.y});
            }
            // The end point is handed on exactly, not evaluated at t = 1, so the next element
            // starts where this one stops.
            sink(p2);
            break;
        }
        case PathVerb::Cubic: {
            Point p1 = el.p[0], p2 = el.p[1], p3 = el.p[2];
            double d1 = std::hypot(p0.x - 2 * p1.x + p2.x, p0.y - 2 * p1.y + p2.y);
            double d2 = std::hypot(p1.x - 2 * p2.x + p3.x, p1.y - 2 * p2.y + p3.y);
            // A cubic's second derivative runs linearly between six times these two differences,
            // so the larger one bounds it; 6 / 8 gives the 0.75.
            int n = subdivisions(std::max(d1, d2), 0.75, tolerance);
            for (int i = 1; i < n; ++i) {
                double t = double(i) / n, mt = 1 - t;
                double a = mt * mt * mt, b = 3 * mt * mt * t, c = 3 * mt * t * t, d = t * t * t;
                sink({a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y});
            }
            sink(p3);
            break;
        }
        case PathVerb::Close: break;
    }
}

PathEl transformed(const PathEl& el, const Affine& t) {
    PathEl r = el;
    for (Point& p : r.p) p = t.apply(p);
    return r;
}

// Whether a curve from `p0` lies wholly above or wholly below the box's rows,
// so that every edge flattened from it would be dropped. Its points are
// weighted means of the control points, off by a few ulps of their size at
// most: the margin keeps a curve grazing the box's top or bottom.
bool curve_outside_rows(Point p0, const PathEl& el, const CullBox& box) {
    const int n = el.verb == PathVerb::Quad ? 2 : 3;
    double lo = p0.y, hi = p0.y, size = std::abs(p0.y);
    for (int i = 0; i < n; ++i) {
        lo = std::min(lo, el.p[i].y);
        hi = std::max(hi, el.p[i].y);
        size = std::max(size, std::abs(el.p[i].y));
    }
    // With an infinite coordinate the margin means nothing, so the curve goes on to be flattened
    // and `Emitter` sorts out its edges.
    if (!std::isfinite(size)) return false;
    const double margin = size * 1e-12;
    // The two tests mirror those in `edge`: strictly above the top, at or below the bottom.
    return hi < double(box.y0) - margin || lo - margin >= double(box.y1);
}

}  // namespace

bool flatten(std::span<const PathEl> path, const Affine& transform, double tolerance, const CullBox& box,
             std::vector<Line>& out) {
    if (has_nan(path)) {
        logger("vindle_render::vector_rasterizer")->warn("A path contains NaN, ignoring it.");
        return false;
    }
    Emitter em{box, out};
    Point start{}, cur{};
    bool open = false;
    // Filling needs closed contours, so a subpath left open gets its closing edge here. `cur`
    // returns to the start, where drawing after a Close goes on.
    auto close_sub = [&] {
        if (open && (cur.x != start.x || cur.y != start.y)) em.edge(cur.x, cur.y, start.x, start.y);
        open = false;
        cur = start;
    };
    for (const PathEl& raw : path) {
        if (raw.verb == PathVerb::Move) {
            close_sub();
            start = cur = transform.apply(raw.p[0]);
            continue;
        }
        if (raw.verb == PathVerb::Close) {
            close_sub();
            continue;
        }
        if (!open) {
            open = true;
            start = cur;
        }
        PathEl el = transformed(raw, transform);
        if ((el.verb == PathVerb::Quad || el.verb == PathVerb::Cubic) && curve_outside_rows(cur, el, box)) {
            // The skipped curve must still move the current point, or the next edge and the
            // closing edge would start in the wrong place.
            cur = el.p[el.verb == PathVerb::Quad ? 1 : 2];
            continue;
        }
        // The sink changes `cur` while the curve is being evaluated. That works because flatten_el
        // takes its start point by value; a reference would bend the curve as it went.
        flatten_el(cur, el, tolerance, [&](Point p) {
            em.edge(cur.x, cur.y, p.x, p.y);
            cur = p;
        });
    }
    close_sub();
    return true;
}

// ---- Stroking ----------------------------------------------------------------

namespace {

struct PieceWriter {
    BezPath& out;
    std::vector<Point>& pts;

    void begin() { pts.clear(); }
    void add(Point p) { pts.push_back(p); }
    // Writes the polygon with a positive orientation so that pieces add up under non-zero.
    void end() {
        if (pts.size() < 3) return;
        // Twice the signed area. The unit square (0,0), (1,0), (1,1), (0,1) gives +2 and is
        // written as it stands; the reverse order gives -2 and is turned round.
        double area = 0;
        for (size_t i = 0; i < pts.size(); ++i) {
            const Point& a = pts[i];
            const Point& b = pts[(i + 1) % pts.size()];
            area += a.x * b.y - b.x * a.y;
        }
        if (area == 0) return;
        out.move_to(pts[0].x, pts[0].y);
        if (area > 0) {
            for (size_t i = 1; i < pts.size(); ++i) out.line_to(pts[i].x, pts[i].y);
        } else {
            // Keeps the first point and walks the others backwards. Stopping at 1 also keeps the
            // unsigned index from wrapping.
            for (size_t i = pts.size() - 1; i >= 1; --i) out.line_to(pts[i].x, pts[i].y);
        }
        out.close();
    }
};

void arc_points(PieceWriter& w, Point c, double r, double a0, double a1, double tolerance) {
    // The angle whose chord stays within the tolerance of the arc. Radius 10 and tolerance 0.1
    // give about 0.283, so a full circle takes 23 pieces. The -1 keeps acos in its domain when the
    // tolerance exceeds twice the radius.
    double step = 2.0 * std::acos(std::max(-1.0, 1.0 - tolerance / std::max(r, 1e-9)));
    if (!(step > 0.01)) step = 0.01;
    int n = std::clamp(static_cast<int>(std::ceil(std::abs(a1 - a0) / step)), 1, 256);
    for (int i = 0; i <= n; ++i) {
        double a = a0 + (a1 - a0) * i / n;
        w.add({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
}

// Writes one quad per segment, a wedge per turn and a cap per open end as separate pieces, relying
// on `PieceWriter::end` to orient them alike so that overlaps do not cancel.
void stroke_polyline(std::span<const Point> pts, bool closed, const StrokeStyle& st, double tol,
                     PieceWriter& w) {
    const double hw = st.width * 0.5;
    if (!(hw > 0)) return;
    size_t n = pts.size();
    if (n == 0) return;
    // A lone point has no direction, so the square is axis-aligned and the start cap alone
    // decides; a butt cap draws nothing.
    if (n == 1) {
        Point p = pts[0];
        if (st.start_cap == Cap::Round) {
            w.begin();
            arc_points(w, p, hw, 0, 2 * M_PI, tol);
            w.end();
        } else if (st.start_cap == Cap::Square) {
            w.begin();
            w.add({p.x - hw, p.y - hw});
            w.add({p.x + hw, p.y - hw});
            w.add({p.x + hw, p.y + hw});
            w.add({p.x - hw, p.y + hw});
            w.end();
        }
        return;
    }
    size_t segs = closed ? n : n - 1;
    // The segment's left-hand normal in the sense (-dy, dx), scaled to half the width: (0,0) to
    // (10,0) at width 4 gives (0, 2).
    auto normal = [&](size_t i) {
        Point a = pts[i], b = pts[(i + 1) % n];
        double len = dist(a, b);
        return Point{-(b.y - a.y) / len * hw, (b.x - a.x) / len * hw};
    };
    for (size_t i = 0; i < segs; ++i) {
        Point a = pts[i], b = pts[(i + 1) % n], nn = normal(i);
        w.begin();
        w.add({a.x + nn.x, a.y + nn.y});
        w.add({b.x + nn.x, b.y + nn.y});
        w.add({b.x - nn.x, b.y - nn.y});
        w.add({a.x - nn.x, a.y - nn.y});
        w.end();
    }
    // Joins.
    size_t first_join = closed ? 0 : 1, last_join = closed ? n : n - 1;
    for (size_t j = first_join; j < last_join; ++j) {
        size_t prev = (j + n - 1) % n;
        Point p = pts[j];
        Point n0 = normal(prev), n1 = normal(j);
        double cross = n0.x * n1.y - n0.y * n1.x;
        // A full reversal has a zero cross product too, but its dot product is negative, so it
        // still gets a join.
        if (std::abs(cross) < 1e-12 && n0.x * n1.x + n0.y * n1.y > 0) continue;  // straight on
        // Outer side: the side the path turns away from.
        double s = cross > 0 ? -1.0 : 1.0;
        Point o0{p.x + s * n0.x, p.y + s * n0.y}, o1{p.x + s * n1.x, p.y + s * n1.y};
        w.begin();
        w.add(p);
        if (st.join == Join::Round) {
            double a0 = std::atan2(o0.y - p.y, o0.x - p.x), a1 = std::atan2(o1.y - p.y, o1.x - p.x);
            double da = a1 - a0;
            while (da > M_PI) da -= 2 * M_PI;
            while (da < -M_PI) da += 2 * M_PI;
            arc_points(w, p, hw, a0, a0 + da, tol);
        } else {
            w.add(o0);
            if (st.join == Join::Miter) {
                // The normals have length `hw`, so this is the cosine of the turn. A right angle
                // gives 0, `half` = 0.707 and a miter ratio of 1.414: a limit of 4 adds the tip, a
                // limit of 1 leaves the bevel.
                double cos_t = (n0.x * n1.x + n0.y * n1.y) / (hw * hw);
                double half = std::sqrt(std::max(0.0, (1 + cos_t) * 0.5));  // cos of half the turn
                if (half > 1e-9 && 1.0 / half <= st.miter_limit) {
                    Point m{(n0.x + n1.x), (n0.y + n1.y)};
                    double ml = std::hypot(m.x, m.y);
                    double len = hw / half;
                    w.add({p.x + s * m.x / ml * len, p.y + s * m.y / ml * len});
                }
            }
            w.add(o1);
        }
        w.end();
    }
    if (closed) return;
    auto cap = [&](Point p, Point dir_out, Cap c) {
        Point nn{-dir_out.y * hw, dir_out.x * hw};
        if (c == Cap::Square) {
            w.begin();
            w.add({p.x + nn.x, p.y + nn.y});
            w.add({p.x + nn.x + dir_out.x * hw, p.y + nn.y + dir_out.y * hw});
            w.add({p.x - nn.x + dir_out.x * hw, p.y - nn.y + dir_out.y * hw});
            w.add({p.x - nn.x, p.y - nn.y});
            w.end();
        } else if (c == Cap::Round) {
            w.begin();
            double a0 = std::atan2(nn.y, nn.x);
            // `nn` is `dir_out` turned by a quarter, so sweeping back by half a turn passes
            // through `dir_out` and the cap bulges outwards.
            arc_points(w, p, hw, a0, a0 - M_PI, tol);
            w.end();
        }
    };
    auto unit = [](Point a, Point b) {
        double l = dist(a, b);
        return Point{(b.x - a.x) / l, (b.y - a.y) / l};
    };
    // The arguments run from the inner point to the end point, so both directions point away from
    // the line.
    cap(pts[0], unit(pts[1], pts[0]), st.start_cap);
    cap(pts[n - 1], unit(pts[n - 2], pts[n - 1]), st.end_cap);
}

}  // namespace

void stroke_to_fill(const BezPath& path, const StrokeStyle& style, double tolerance, StrokeScratch& s,
                    BezPath& out) {
    out.clear();
    if (has_nan(path.els)) return;
    // 1. Polylines in path coordinates.
    s.poly.clear();
    s.poly_starts.clear();
    s.poly_closed.clear();
    Point start{}, cur{};
    bool open = false;
    auto finish = [&](bool closed) {
        if (open) {
            s.poly_closed.push_back(closed);
            s.poly_starts.push_back(static_cast<uint32_t>(s.poly.size()));
        }
        open = false;
    };
    auto add = [&](Point p) {
        if (!open) {
            s.poly_starts.push_back(static_cast<uint32_t>(s.poly.size()));
            s.poly.push_back(cur);
            open = true;
        }
        const Point& last = s.poly.back();
        // Repeated points are left out because stroke_polyline divides by segment lengths.
        if (p.x != last.x || p.y != last.y) s.poly.push_back(p);
        cur = p;
    };
    // poly_starts holds (start, end) pairs.
    for (const PathEl& el : path.els) {
        if (el.verb == PathVerb::Move) {
            finish(false);
            start = cur = el.p[0];
            continue;
        }
        if (el.verb == PathVerb::Close) {
            if (!open) {  // a lone point closed: a dot
                s.poly_starts.push_back(static_cast<uint32_t>(s.poly.size()));
                s.poly.push_back(cur);
                open = true;
            } else if (s.poly.back().x == start.x && s.poly.back().y == start.y &&
                       s.poly.size() - s.poly_starts.back() > 1) {
                // The closing segment is implied, so a last point equal to the start would make it
                // zero long.
                s.poly.pop_back();
            }
            finish(true);
            cur = start;
            continue;
        }
        if (el.verb == PathVerb::Line && !open && el.p[0].x == cur.x && el.p[0].y == cur.y) {
            // Zero-length line: still a stroke (caps draw a dot).
            s.poly_starts.push_back(static_cast<uint32_t>(s.poly.size()));
            s.poly.push_back(cur);
            open = true;
            continue;
        }
        flatten_el(cur, el, tolerance, add);
    }
    finish(false);

    PieceWriter w{out, s.piece};
    double dash_total = 0;
    bool dashed = !style.dash_pattern.empty();
    for (double d : style.dash_pattern) {
        // A negative or NaN entry turns dashing off, as does a total of zero, with which the phase
        // loop below could not advance.
        if (!(d >= 0)) dashed = false;
        dash_total += d;
    }
    if (!(dash_total > 0)) dashed = false;

    std::vector<Point> dash_pts;
    for (size_t k = 0; 2 * k + 1 < s.poly_starts.size(); ++k) {
        uint32_t b = s.poly_starts[2 * k], e = s.poly_starts[2 * k + 1];
        bool closed = s.poly_closed[k];
        std::span<const Point> pts(s.poly.data() + b, e - b);
        if (!dashed) {
            // With two points or fewer there is no ring to close, so the line is stroked as open
            // and gets caps.
            stroke_polyline(pts, closed && pts.size() > 2, style, tolerance, w);
            continue;
        }
        // Walk the dash pattern along the polyline.
        size_t np = pts.size();
        size_t nseg = closed ? np : np - 1;
        double total = 0;
        for (size_t i = 0; i < nseg; ++i) total += dist(pts[i], pts[(i + 1) % np]);
        if (!(total / dash_total < 1e5)) {
            // A pattern so fine against the path (or a non-finite length) would
            // make millions of dashes: the stroke is drawn solid instead.
            stroke_polyline(pts, closed && pts.size() > 2, style, tolerance, w);
            continue;
        }
        double phase = std::fmod(style.dash_offset, dash_total);
        // fmod keeps the sign of the offset: -3 in a total of 10 becomes 7.
        if (phase < 0) phase += dash_total;
        size_t di = 0;
        // Finds the entry the path starts in. Pattern {4, 2} with offset 5 leaves phase 1 in the
        // second entry, so the path begins in a gap with 1 to go.
        while (phase >= style.dash_pattern[di]) {
            phase -= style.dash_pattern[di];
            di = (di + 1) % style.dash_pattern.size();
        }
        double left = style.dash_pattern[di] - phase;
        bool on = di % 2 == 0;
        dash_pts.clear();
        if (on && np > 0) dash_pts.push_back(pts[0]);
        for (size_t i = 0; i < nseg; ++i) {
            Point a = pts[i], bpt = pts[(i + 1) % np];
            double len = dist(a, bpt), pos = 0;
            while (len - pos > left) {
                pos += left;
                Point q{a.x + (bpt.x - a.x) * pos / len, a.y + (bpt.y - a.y) * pos / len};
                if (on) {
                    dash_pts.push_back(q);
                    // A dash is stroked as an open line with both caps, also on a closed path,
                    // where the last dash is not merged with the first.
                    stroke_polyline(dash_pts, false, style, tolerance, w);
                    dash_pts.clear();
                } else {
                    dash_pts.push_back(q);
                }
                on = !on;
                di = (di + 1) % style.dash_pattern.size();
                left = style.dash_pattern[di];
                if (!on) dash_pts.clear();
            }
            // What remains of the entry carries over the corner, so the pattern does not restart
            // at each segment.
            left -= len - pos;
            if (on) dash_pts.push_back(bpt);
        }
        if (on && dash_pts.size() > 1) stroke_polyline(dash_pts, false, style, tolerance, w);
    }
}

}  // namespace vindle::tarnstrip_cpu
