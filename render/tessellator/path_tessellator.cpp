/*
 * Turns paths into triangle lists appended to a caller's Geometry. Path records verbs and points;
 * both tessellators first run flatten, which replaces curves with chords, and then work on the
 * polylines it leaves in their own members. Filling sweeps through the sorted vertex heights,
 * keeps the edges that reach each slab, and merges inside spans from slab to slab before writing
 * trapezoids. Stroking writes a rectangle per segment and lays join and cap pieces over them. Both
 * note the output sizes on entry, so that a failure can cut the lists back.
 */
#include "render/tessellator/path_tessellator.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace vindle::tessellator {

namespace {

// Flattening of one curve never exceeds this many segments.
constexpr double MAX_CURVE_SEGMENTS = 4096;
// A path never flattens to more than this many points in all.
constexpr size_t MAX_POINTS = size_t{1} << 22;
// A fill visits at most this many edges over all its slabs (bounds the time of
// pathological input with many long crossing edges).
constexpr uint64_t MAX_FILL_WORK = uint64_t{1} << 27;
// Splitting a slab at edge crossings recurses at most this deep.
constexpr int MAX_SLAB_DEPTH = 24;

struct V {
    double x, y;
};
inline V operator+(V a, V b) { return {a.x + b.x, a.y + b.y}; }
inline V operator-(V a, V b) { return {a.x - b.x, a.y - b.y}; }
inline V operator*(V a, double k) { return {a.x * k, a.y * k}; }
inline double dot(V a, V b) { return a.x * b.x + a.y * b.y; }
inline double cross(V a, V b) { return a.x * b.y - a.y * b.x; }
inline double length(V a) { return std::sqrt(dot(a, a)); }
inline V vd(Point p) { return {p.x, p.y}; }
inline Point pf(V v) { return {static_cast<float>(v.x), static_cast<float>(v.y)}; }

bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Segments for a curve whose second-derivative bound is `dd` (chord error ≤ dd / (8 n²)).
std::expected<int, TessellationError> segments_for(double dd, double tolerance) {
    // Solves the error bound for n: with dd = 80 and a tolerance of 0.1, sqrt(80 / 0.8) gives 10
    // segments.
    double n = std::ceil(std::sqrt(dd / (8.0 * tolerance)));
    // Must come before the cap: a NaN compares false with it and would reach the int cast, which
    // is undefined for NaN.
    if (std::isnan(n)) return std::unexpected(TessellationError::NonFiniteCoordinates);
    // Keeps the cast in range. For a curve that needs more segments, the cap wins over the
    // tolerance.
    if (n > MAX_CURVE_SEGMENTS) n = MAX_CURVE_SEGMENTS;
    // A straight or zero-length curve has dd = 0 but still needs one segment to reach its end
    // point.
    return std::max(1, static_cast<int>(n));
}

// Triangles of a convex polygon given in order, as a fan from its first point.
void emit_fan(Geometry& out, std::initializer_list<V> pts) {
    // Taken before the points go in, since indices count from the start of the whole vertex list.
    // Four points give the triangles (0, 1, 2) and (0, 2, 3) relative to it.
    const uint32_t base = static_cast<uint32_t>(out.vertices.size());
    for (const V& p : pts) out.vertices.push_back(pf(p));
    const uint32_t n = static_cast<uint32_t>(pts.size());
    for (uint32_t i = 1; i + 1 < n; ++i) {
        out.indices.push_back(base);
        out.indices.push_back(base + i);
        out.indices.push_back(base + i + 1);
    }
}

// Steps for an arc of `angle` radians at radius r.
int arc_steps(double angle, double r, double tolerance) {
    if (!(r > 0) || !(angle > 0)) return 1;
    // A chord spanning the angle s leaves the circle by r (1 - cos(s / 2)); setting that equal to
    // the tolerance gives s = 2 acos(1 - tolerance / r). With r = 10 and a tolerance of 0.1 the
    // step is about 0.283, so a full circle takes 23 steps.
    const double c = 1.0 - tolerance / r;
    // A tolerance of twice the radius or more, infinity included, leaves acos without a valid
    // argument, so half a turn is used as the step.
    double step = c <= -1.0 || !std::isfinite(c) ? std::numbers::pi : 2.0 * std::acos(c);
    // A tiny tolerance can round c to 1 and the step to 0; the floor keeps the division below
    // finite. The negated test also catches NaN.
    if (!(step > 1e-3)) step = 1e-3;
    return std::clamp(static_cast<int>(std::ceil(angle / step)), 1, 1024);
}

// A fan around `c` from direction `from` (length r) turning by `angle` (signed).
void emit_arc(Geometry& out, V c, V from, double angle, double tolerance) {
    const double r = length(from);
    const int n = arc_steps(std::fabs(angle), r, tolerance);
    const uint32_t base = static_cast<uint32_t>(out.vertices.size());
    out.vertices.push_back(pf(c));
    const double a0 = std::atan2(from.y, from.x);
    // Writes n + 1 rim points, both ends included, after the centre. Each angle is computed from
    // the start angle and not by adding steps, so rounding doesn't build up. A full circle has its
    // first and last rim points in the same place as separate vertices.
    for (int i = 0; i <= n; ++i) {
        const double a = a0 + angle * i / n;
        out.vertices.push_back(pf(c + V{std::cos(a) * r, std::sin(a) * r}));
    }
    for (int i = 0; i < n; ++i) {
        out.indices.push_back(base);
        out.indices.push_back(base + 1 + static_cast<uint32_t>(i));
        out.indices.push_back(base + 2 + static_cast<uint32_t>(i));
    }
}

}  // namespace

std::string debug_string(TessellationError e) {
    switch (e) {
        case TessellationError::InvalidTolerance: return "InvalidTolerance";
        case TessellationError::NonFiniteCoordinates: return "NonFiniteCoordinates";
        case TessellationError::TooManyVertices: return "TooManyVertices";
        case TessellationError::TooComplex: return "TooComplex";
    }
    return "Unknown";
}

// ---------------------------------------------------------------------------
// Path

void Path::begin(Point p) {
    // An unfinished subpath is ended as an open one, so each Begin verb after the first is
    // preceded by an End or Close.
    if (open_) end(false);
    verbs_.push_back(Verb::Begin);
    points_.push_back(p);
    open_ = true;
}
// Needs an open subpath, as do the two curve methods: flatten appends to the current polyline, and
// it has none before a Begin or after an End or Close.
void Path::line_to(Point p) {
    verbs_.push_back(Verb::Line);
    points_.push_back(p);
}
void Path::quadratic_bezier_to(Point c, Point to) {
    verbs_.push_back(Verb::Quadratic);
    points_.push_back(c);
    points_.push_back(to);
}
void Path::cubic_bezier_to(Point a, Point b, Point to) {
    verbs_.push_back(Verb::Cubic);
    points_.push_back(a);
    points_.push_back(b);
    points_.push_back(to);
}
void Path::end(bool close) {
    // Makes a second end, or an end without a begin, a no-op, so no stray verb is recorded.
    if (!open_) return;
    verbs_.push_back(close ? Verb::Close : Verb::End);
    open_ = false;
}
void Path::clear() {
    verbs_.clear();
    points_.clear();
    open_ = false;
}

// ---------------------------------------------------------------------------
// Flattening

std::expected<void, TessellationError> flatten(const Path& path, float tolerance_f,
                                               std::vector<std::vector<Point>>& polylines,
                                               std::vector<bool>* closed) {
    polylines.clear();
    if (closed) closed->clear();
    const double tolerance = tolerance_f;
    if (std::isnan(tolerance) || !(tolerance > 0))
        return std::unexpected(TessellationError::InvalidTolerance);
    const auto& pts = path.points();
    // Cursor into the point list. Begin and Line consume one point, Quadratic two, Cubic three,
    // End and Close none; this has to match what the Path methods push, or every later point is
    // read from the wrong place.
    size_t pi = 0;
    size_t total = 0;
    std::vector<Point>* cur = nullptr;
    Point last{};
    for (Path::Verb verb : path.verbs()) {
        switch (verb) {
            case Path::Verb::Begin:
                last = pts[pi++];
                if (!finite(last)) return std::unexpected(TessellationError::NonFiniteCoordinates);
                polylines.emplace_back();
                if (closed) closed->push_back(false);
                // Taken again for each subpath, because growing the outer vector can move the
                // polylines and leave an older pointer dangling.
                cur = &polylines.back();
                cur->push_back(last);
                break;
            case Path::Verb::Line: {
                const Point p = pts[pi++];
                if (!finite(p)) return std::unexpected(TessellationError::NonFiniteCoordinates);
                cur->push_back(p);
                last = p;
                break;
            }
            case Path::Verb::Quadratic: {
                const V p0 = vd(last), p1 = vd(pts[pi]), p2 = vd(pts[pi + 1]);
                pi += 2;
                // B'' = 2 (p0 - 2 p1 + p2).
                auto n = segments_for(2.0 * length(p0 - p1 * 2.0 + p2), tolerance);
                if (!n) return std::unexpected(n.error());
                // Starts at 1 because the curve's start point is already the last one in the
                // polyline.
                for (int i = 1; i <= *n; ++i) {
                    const double t = static_cast<double>(i) / *n, u = 1 - t;
                    cur->push_back(pf(p0 * (u * u) + p1 * (2 * u * t) + p2 * (t * t)));
                }
                last = cur->back();
                // Replaces the evaluated end, which may be off by rounding, with the exact one.
                // The next segment starts from the same value, and the fill gets the true vertex
                // height.
                cur->back() = pts[pi - 1];
                last = pts[pi - 1];
                if (!finite(last)) return std::unexpected(TessellationError::NonFiniteCoordinates);
                total += static_cast<size_t>(*n);
                break;
            }
            case Path::Verb::Cubic: {
                const V p0 = vd(last), p1 = vd(pts[pi]), p2 = vd(pts[pi + 1]), p3 = vd(pts[pi + 2]);
                pi += 3;
                // |B''| ≤ 6 max(|p0 - 2p1 + p2|, |p1 - 2p2 + p3|).
                const double dd = 6.0 * std::max(length(p0 - p1 * 2.0 + p2), length(p1 - p2 * 2.0 + p3));
                auto n = segments_for(dd, tolerance);
                if (!n) return std::unexpected(n.error());
                for (int i = 1; i <= *n; ++i) {
                    const double t = static_cast<double>(i) / *n, u = 1 - t;
                    cur->push_back(pf(p0 * (u * u * u) + p1 * (3 * u * u * t) + p2 * (3 * u * t * t) +
                                      p3 * (t * t * t)));
                }
                cur->back() = pts[pi - 1];
                last = pts[pi - 1];
                if (!finite(last)) return std::unexpected(TessellationError::NonFiniteCoordinates);
                total += static_cast<size_t>(*n);
                break;
            }
            case Path::Verb::End: cur = nullptr; break;
            case Path::Verb::Close:
                // Closing only sets the flag; the first point isn't repeated at the end. Callers
                // wrap around by index instead.
                if (closed) closed->back() = true;
                cur = nullptr;
                break;
        }
        // Counts one per verb on top of the curve segments added above. As it's tested after each
        // verb, the points can pass the limit by one curve at most.
        if (++total > MAX_POINTS) return std::unexpected(TessellationError::TooComplex);
    }
    return {};
}

// ---------------------------------------------------------------------------
// Fill: scan-line slabs between vertex heights, split further where edges cross;
// the inside spans of every slab become trapezoids.

std::expected<void, TessellationError> FillTessellator::tessellate(const Path& path,
                                                                   const FillOptions& options,
                                                                   Geometry& out) {
    // Earlier contents of out belong to the caller; these sizes are what a failure further down
    // cuts back to.
    const size_t v0 = out.vertices.size(), i0 = out.indices.size();
    if (auto r = flatten(path, options.tolerance, polylines_, nullptr); !r) return r;
    rule_ = options.fill_rule;
    edges_.clear();
    ys_.clear();
    for (const auto& pl : polylines_) {
        const size_t n = pl.size();
        if (n < 2) continue;
        for (size_t i = 0; i < n; ++i) {
            // The modulo closes every subpath, whatever its last verb was. A two-point subpath
            // becomes two opposite edges that enclose no area.
            const Point a = pl[i], b = pl[(i + 1) % n];
            // Recorded before horizontal edges are skipped, so their height still bounds a slab
            // although they add no edge.
            ys_.push_back(a.y);
            if (a.y == b.y) continue;
            // Edges are stored with y0 < y1, and the original direction survives in the winding
            // sign: +1 when y grows along the path, -1 when it falls.
            if (a.y < b.y)
                edges_.push_back({a.x, a.y, b.x, b.y, 1, -1});
            else
                edges_.push_back({b.x, b.y, a.x, a.y, -1, -1});
        }
    }
    std::sort(ys_.begin(), ys_.end());
    // Neighbouring heights now bound a slab with no vertex inside, so an edge that enters a slab
    // runs through its full height.
    ys_.erase(std::unique(ys_.begin(), ys_.end()), ys_.end());
    // Sorting must be finished before the sweep: active_ and the spans keep pointers into edges_,
    // which must not be reordered or grown from here on.
    std::sort(edges_.begin(), edges_.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });

    active_.clear();
    open_.clear();
    work_ = 0;
    size_t next = 0;
    for (size_t k = 0; k + 1 < ys_.size(); ++k) {
        const double ya = ys_[k], yb = ys_[k + 1];
        std::erase_if(active_, [ya](const Edge* e) { return e->y1 <= ya; });
        // A span needs both its edges to go on. With fewer than two survivors none can, and slab
        // may not run in this round to write them out.
        if (active_.size() < 2) close_spans(out);
        while (next < edges_.size() && edges_[next].y0 <= ya) {
            if (edges_[next].y1 > ya) active_.push_back(&edges_[next]);
            ++next;
        }
        if (active_.size() >= 2) slab(ya, yb, 0, out);
        // Tested once per slab. Indices are 32 bits wide, so a failure drops all that this call
        // wrote, trapezoids of earlier slabs included.
        const bool too_many = out.vertices.size() > std::numeric_limits<uint32_t>::max();
        if (too_many || work_ > MAX_FILL_WORK) {
            out.vertices.resize(v0);
            out.indices.resize(i0);
            return std::unexpected(too_many ? TessellationError::TooManyVertices
                                            : TessellationError::TooComplex);
        }
    }
    // Spans that reach the lowest height are still waiting in open_. A plain square writes its
    // single trapezoid here.
    close_spans(out);
    return {};
}

namespace {

void emit_trapezoid(Geometry& out, double y0, double xl0, double xr0, double y1, double xl1, double xr1) {
    // Widths at the top and bottom. If one is zero, as at a triangle's tip, that side's triangle
    // has no area and is left out below; the four vertices are written all the same.
    const double wa = xr0 - xl0, wb = xr1 - xl1;
    if (!(wa > 0 || wb > 0)) return;
    const uint32_t base = static_cast<uint32_t>(out.vertices.size());
    out.vertices.push_back(pf({xl0, y0}));
    out.vertices.push_back(pf({xr0, y0}));
    out.vertices.push_back(pf({xr1, y1}));
    out.vertices.push_back(pf({xl1, y1}));
    if (wa > 0) out.indices.insert(out.indices.end(), {base, base + 1, base + 2});
    if (wb > 0) out.indices.insert(out.indices.end(), {base, base + 2, base + 3});
}

}  // namespace

void FillTessellator::close_spans(Geometry& out) {
    for (const Span& s : open_) {
        emit_trapezoid(out, s.y0, s.xl0, s.xr0, s.y1, s.xl1, s.xr1);
        // Clears the index, as it would otherwise point into the list emptied below.
        s.left->span = -1;
    }
    open_.clear();
}

void FillTessellator::slab(double ya, double yb, int depth, Geometry& out) {
    // One list per recursion depth, reused between slabs.
    if (scratch_.size() <= static_cast<size_t>(depth)) scratch_.resize(static_cast<size_t>(depth) + 1);
    std::vector<Active>& act = scratch_[static_cast<size_t>(depth)];
    act.clear();
    work_ += active_.size();
    // Leaves early with the output incomplete; tessellate then sees the same counter and discards
    // it.
    if (work_ > MAX_FILL_WORK) return;
    for (Edge* e : active_) {
        const double dy = e->y1 - e->y0;
        auto x_at = [&](double y) {
            // Returns the stored end points unchanged at the ends, so edges meeting in a vertex
            // get the same x there, free of interpolation error.
            if (y <= e->y0) return e->x0;
            if (y >= e->y1) return e->x1;
            return e->x0 + (e->x1 - e->x0) * ((y - e->y0) / dy);
        };
        act.push_back({x_at(ya), x_at(yb), e->winding, e});
    }
    std::sort(act.begin(), act.end(), [](const Active& a, const Active& b) {
        // Orders by the x halfway down the slab, without the division by two. For edges that don't
        // cross, this is their left-to-right order throughout.
        const double ma = a.xa + a.xb, mb = b.xa + b.xb;
        if (ma != mb) return ma < mb;
        return a.xa < b.xa;
    });
    // Edges that cross inside the slab: split it at the crossings.
    if (depth < MAX_SLAB_DEPTH) {
        // Shared by all depths, so a nested call overwrites it.
        std::vector<double>& splits = splits_scratch_;
        splits.clear();
        const double h = yb - ya;
        // Looks at neighbours only. Crossings between edges further apart show up once the smaller
        // slabs are sorted again.
        for (size_t i = 0; i + 1 < act.size(); ++i) {
            const Active& l = act[i];
            const Active& r = act[i + 1];
            const double dt = l.xa - r.xa, db = l.xb - r.xb;
            const double eps = 1e-9 * (1.0 + std::fabs(l.xa) + std::fabs(r.xb));
            // The gap changes sign between top and bottom. The margin grows with the coordinates,
            // so edges that just touch or share a vertex aren't taken for crossing.
            if ((dt > eps && db < -eps) || (dt < -eps && db > eps)) {
                // The gap is linear in y, so this is where it reaches zero. Edges going from x 0
                // to 8 and from 6 to 6 have gaps of -6 and 2: t = -6 / -8 = 0.75, which is y = 13
                // in a slab from 10 to 14.
                const double t = dt / (dt - db);
                const double y = ya + t * h;
                // A crossing rounded onto the border can't split the slab; using it would repeat
                // the same slab one level deeper.
                if (y > ya && y < yb) splits.push_back(y);
            }
        }
        if (!splits.empty()) {
            std::sort(splits.begin(), splits.end());
            splits.erase(std::unique(splits.begin(), splits.end()), splits.end());
            // A copy, since the nested calls refill the shared list. They may also resize scratch_
            // and move act, so act must not be used after the first of them.
            std::vector<double> cuts(splits.begin(), splits.end());
            double y = ya;
            for (double s : cuts) {
                slab(y, s, depth + 1, out);
                y = s;
            }
            slab(y, yb, depth + 1, out);
            return;
        }
    }
    // Inside spans of this slab: extend the open span with the same two edges that
    // ended at the top of this slab, else start a new one.
    next_open_.clear();
    int32_t winding = 0;
    const Active* start = nullptr;
    // Two nested squares drawn in the same direction give the windings 1, 2, 1, 0 from left to
    // right: one span over all for NonZero, two spans with a hole between for EvenOdd.
    auto inside = [this](int32_t w) { return rule_ == FillRule::NonZero ? w != 0 : (w & 1) != 0; };
    for (const Active& a : act) {
        const bool was = inside(winding);
        winding += a.winding;
        const bool now = inside(winding);
        if (!was && now) {
            start = &a;
        } else if (was && !now && start) {
            const int32_t idx = start->edge->span;
            // The index may be stale, so both edges are checked as well. The exact comparison of
            // y1 and ya works because adjoining slabs are passed the same double.
            if (idx >= 0 && static_cast<size_t>(idx) < open_.size() &&
                open_[static_cast<size_t>(idx)].left == start->edge &&
                open_[static_cast<size_t>(idx)].right == a.edge && open_[static_cast<size_t>(idx)].y1 == ya) {
                // Keeps the top and moves the bottom. Edges are straight, so slabs 0 to 5 and 5 to
                // 10 between the same pair merge into one trapezoid with 4 vertices instead of 8.
                Span s = open_[static_cast<size_t>(idx)];
                s.y1 = yb;
                s.xl1 = start->xb;
                s.xr1 = a.xb;
                open_[static_cast<size_t>(idx)].left = nullptr;  // carried over
                next_open_.push_back(s);
            } else {
                next_open_.push_back(Span{start->edge, a.edge, ya, start->xa, a.xa, yb, start->xb, a.xb});
            }
            start = nullptr;
        }
    }
    // What is left has ended at the top of this slab and is written now.
    for (const Span& s : open_) {
        if (s.left == nullptr) continue;
        emit_trapezoid(out, s.y0, s.xl0, s.xr0, s.y1, s.xl1, s.xr1);
        if (s.left->span >= 0) s.left->span = -1;
    }
    open_.swap(next_open_);
    // Has to follow the resets above: an edge whose old span just ended may also be the left side
    // of a new one, and its new index must be the one that stays.
    for (size_t i = 0; i < open_.size(); ++i) open_[i].left->span = static_cast<int32_t>(i);
}

// ---------------------------------------------------------------------------
// Stroke

std::expected<void, TessellationError> StrokeTessellator::tessellate(const Path& path, const StrokeOptions& o,
                                                                     Geometry& out) {
    const size_t v0 = out.vertices.size(), i0 = out.indices.size();
    if (auto r = flatten(path, o.tolerance, polylines_, &closed_); !r) return r;
    if (!std::isfinite(o.line_width) || !std::isfinite(o.miter_limit))
        return std::unexpected(TessellationError::NonFiniteCoordinates);
    const double hw = o.line_width * 0.5;
    // A zero or negative width draws nothing and counts as success.
    if (!(hw > 0)) return {};
    const double tol = o.tolerance;

    std::vector<V> pts;
    for (size_t s = 0; s < polylines_.size(); ++s) {
        pts.clear();
        for (const Point& p : polylines_[s])
            if (pts.empty() || length(vd(p) - pts.back()) > 1e-9) pts.push_back(vd(p));
        bool closed = closed_[s];
        // A closed subpath that returns to its start by itself would otherwise get a zero-length
        // closing segment.
        if (closed && pts.size() > 1 && length(pts.front() - pts.back()) <= 1e-9) pts.pop_back();
        if (pts.size() == 1) {
            // A zero-length subpath: a dot for round and square caps.
            const V c = pts[0];
            const LineCap cap = o.start_cap;
            if (cap == LineCap::Round)
                emit_arc(out, c, V{hw, 0}, 2 * std::numbers::pi, tol);
            else if (cap == LineCap::Square)
                emit_fan(out, {c + V{-hw, -hw}, c + V{hw, -hw}, c + V{hw, hw}, c + V{-hw, hw}});
            continue;
        }
        if (pts.size() < 2) continue;
        // Closing two points would only run back over the same segment, so it's drawn as an open
        // line with caps.
        if (pts.size() == 2) closed = false;
        const size_t n = pts.size();
        const size_t nseg = closed ? n : n - 1;
        auto dir = [&](size_t i) {
            const V d = pts[(i + 1) % n] - pts[i];
            return d * (1.0 / length(d));
        };
        for (size_t i = 0; i < nseg; ++i) {
            const V a = pts[i], b = pts[(i + 1) % n];
            const V d = dir(i);
            // The direction turned by a quarter and scaled to half the line width; it gives both
            // long sides of the rectangle.
            const V nrm{-d.y * hw, d.x * hw};
            emit_fan(out, {a + nrm, b + nrm, b - nrm, a - nrm});
        }
        // Joins.
        auto join = [&](size_t vi, V d0, V d1) {
            const V p = pts[vi];
            const double cr = cross(d0, d1), dt = dot(d0, d1);
            // The line goes straight on, so the two rectangles already meet without a gap.
            if (std::fabs(cr) < 1e-12 && dt > 0) return;
            const V n0{-d0.y * hw, d0.x * hw}, n1{-d1.y * hw, d1.x * hw};
            // Picks the outer side of the corner, where the rectangles leave a wedge open. For the
            // directions (1, 0) and (0, 1), cr is 1, so A is p + (0, -hw) and B is p + (hw, 0).
            const double sgn = cr > 0 ? -1.0 : 1.0;
            const V A = p + n0 * sgn, B = p + n1 * sgn;
            switch (o.line_join) {
                case LineJoin::Bevel: emit_fan(out, {p, A, B}); break;
                case LineJoin::Round: {
                    // Rotating the outer normal by the turn sweeps the outer wedge.
                    const double turn = cr == 0 ? std::numbers::pi : std::atan2(cr, dt);
                    emit_arc(out, p, A - p, turn, tol);
                    break;
                }
                case LineJoin::MiterClip: {
                    const V u = n0 + n1;
                    const double ul = length(u);
                    const double L = o.miter_limit * hw;
                    // Tested first because the tip calculation divides by ul squared, which is
                    // near zero when the normals cancel.
                    if (ul < 1e-9 * hw) {
                        // A U-turn: the miter is clipped at the limit straight ahead.
                        emit_fan(out, {A, A + d0 * L, B + d0 * L, B});
                        break;
                    }
                    // Cosine of half the turning angle. The miter tip m lies hw / cos_half from p,
                    // so its inverse is the ratio to hold against the limit: about 1.41 for a
                    // right angle.
                    const double cos_half = ul / (2 * hw);
                    const V m = p + u * (sgn * 2 * hw * hw / (ul * ul));
                    if (1.0 / cos_half <= o.miter_limit) {
                        // Within the limit the full tip is drawn.
                        emit_fan(out, {p, A, m, B});
                    } else if (L <= hw * cos_half) {
                        emit_fan(out, {p, A, B});
                    } else {
                        // Slides both corners from the bevel line towards the tip until they're L
                        // away from p along the miter. With hw = 1, a limit of 2 and cos_half =
                        // 0.25, the bevel is at 0.25 and the tip at 4, so t = 1.75 / 3.75, about
                        // 0.47.
                        const double t = (L - hw * cos_half) / (hw / cos_half - hw * cos_half);
                        emit_fan(out, {p, A, A + (m - A) * t, B + (m - B) * t, B});
                    }
                    break;
                }
            }
        };
        for (size_t i = 1; i + 1 <= nseg && i < n; ++i) {
            if (!closed && i == n - 1) break;
            join(i, dir(i - 1), dir(i));
        }
        // The loop above starts at vertex 1, so the corner where a closed line meets its start is
        // joined here.
        if (closed) join(0, dir(n - 1), dir(0));
        // Caps.
        if (!closed) {
            // d must point out of the line, hence the negated direction at the start. Turning the
            // normal by minus half a circle then sweeps through d and not back over the segment.
            // Butt adds nothing.
            auto cap = [&](LineCap c, V p, V d) {
                const V nrm{-d.y * hw, d.x * hw};
                if (c == LineCap::Square)
                    emit_fan(out, {p + nrm, p + nrm + d * hw, p - nrm + d * hw, p - nrm});
                else if (c == LineCap::Round)
                    emit_arc(out, p, nrm, -std::numbers::pi, tol);
            };
            cap(o.start_cap, pts[0], dir(0) * -1.0);
            cap(o.end_cap, pts[n - 1], dir(n - 2));
        }
        if (out.vertices.size() > std::numeric_limits<uint32_t>::max()) {
            // Also removes the subpaths already finished in this call, so a path is written whole
            // or not at all.
            out.vertices.resize(v0);
            out.indices.resize(i0);
            return std::unexpected(TessellationError::TooManyVertices);
        }
    }
    return {};
}

}  // namespace vindle::tessellator
