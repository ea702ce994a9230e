/*
 * Fits a glyph outline to the pixel grid by measuring a flattened copy of it and then warping one
 * coordinate of the real outline. The polylines from flatten go to find_edges, whose long, nearly
 * axis-aligned runs become pairs of source and target positions in fit, and apply sends the points
 * of the outline through the map made of those pairs. Curves stay curves, because their control
 * points pass through the same map as their ends. An outline without a long enough run is left as
 * it was, and nothing is kept between calls.
 */
#include "core/font/fit.hpp"

#include <algorithm>
#include <cmath>

namespace vindle::font {

namespace {

FitPoint quad_at(FitPoint p0, FitPoint c, FitPoint p1, float t) {
    const float u = 1.0f - t;
    return {u * u * p0.first + 2 * u * t * c.first + t * t * p1.first,
            u * u * p0.second + 2 * u * t * c.second + t * t * p1.second};
}

FitPoint cubic_at(FitPoint p0, FitPoint c1, FitPoint c2, FitPoint p1, float t) {
    const float u = 1.0f - t;
    const float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    return {a * p0.first + b * c1.first + c * c2.first + d * p1.first,
            a * p0.second + b * c1.second + c * c2.second + d * p1.second};
}

// Along and across coordinates for an axis: Y looks at horizontal runs.
float along(FitPoint p, FitAxis axis) { return axis == FitAxis::Y ? p.first : p.second; }
float across(FitPoint p, FitAxis axis) { return axis == FitAxis::Y ? p.second : p.first; }

// Half away from zero.
float round_away(float v) { return std::round(v); }

struct Control {
    float src = 0, dst = 0, priority = 0;
};

// Needs a map that is not empty and whose source values strictly rise. Beyond either end a value
// shifts by that end's offset; between two pairs it is interpolated. With pairs {10, 10} and
// {12.4, 13}, 11.2 becomes 10 + 3 * 1.2 / 2.4 = 11.5 and 14 becomes 14.6.
float apply_map(const std::vector<std::pair<float, float>>& map, float v) {
    const auto& first = map.front();
    const auto& last = map.back();
    if (v <= first.first) return v + (first.second - first.first);
    if (v >= last.first) return v + (last.second - last.first);
    // The returns above leave a finite v strictly between the first and last source, so the pair
    // found has a predecessor and is not the end.
    auto it = std::upper_bound(map.begin(), map.end(), v, [](float x, const auto& e) { return x < e.first; });
    const auto& c = *it;
    const auto& a = *(it - 1);
    return a.second + (c.second - a.second) * (v - a.first) / (c.first - a.first);
}

void apply(std::vector<FittedContour>& contours, FitAxis axis,
           const std::vector<std::pair<float, float>>& map) {
    auto move = [&](FitPoint& p) {
        float& v = axis == FitAxis::Y ? p.second : p.first;
        v = apply_map(map, v);
    };
    for (FittedContour& c : contours) {
        move(c.start);
        for (Seg& s : c.segs) {
            if (s.kind != Seg::Kind::Line) move(s.c1);
            if (s.kind == Seg::Kind::Cubic) move(s.c2);
            move(s.to);
        }
    }
}

// Even-odd: edges crossing the horizontal line through p to its right.
bool inside(const std::vector<std::vector<FitPoint>>& polylines, FitPoint p) {
    bool odd = false;
    for (const auto& pl : polylines) {
        const size_t n = pl.size();
        for (size_t i = 0; i < n; ++i) {
            const FitPoint a = pl[i], b = pl[(i + 1) % n];
            // Strict comparison at both ends gives a vertex on the line to one side, so a crossing
            // at a shared vertex toggles once. It also skips horizontal edges, which would divide
            // by zero below.
            if ((a.second > p.second) == (b.second > p.second)) continue;
            const float x = a.first + (p.second - a.second) * (b.first - a.first) / (b.second - a.second);
            if (x > p.first) odd = !odd;
        }
    }
    return odd;
}

}  // namespace

std::vector<std::vector<FitPoint>> flatten(const std::vector<FittedContour>& contours) {
    std::vector<std::vector<FitPoint>> out;
    out.reserve(contours.size());
    for (const FittedContour& c : contours) {
        std::vector<FitPoint> pts{c.start};
        FitPoint cur = c.start;
        for (const Seg& s : c.segs) {
            switch (s.kind) {
                case Seg::Kind::Line: pts.push_back(s.to); break;
                case Seg::Kind::Quad:
                    // The sixth sample is the end point itself, not a computed one, so that the
                    // exact comparison with the start further down is not spoilt by rounding.
                    for (int i = 1; i <= 6; ++i)
                        pts.push_back(i == 6 ? s.to : quad_at(cur, s.c1, s.to, i / 6.0f));
                    break;
                case Seg::Kind::Cubic:
                    for (int i = 1; i <= 6; ++i)
                        pts.push_back(i == 6 ? s.to : cubic_at(cur, s.c1, s.c2, s.to, i / 6.0f));
                    break;
            }
            cur = s.to;
        }
        // Readers of a polyline wrap from the last point to the first. A repeated start would add
        // a segment of no length, which find_edges classes as unaligned and which would cut a run
        // in two.
        if (pts.size() > 1 && pts.back() == pts.front()) pts.pop_back();
        out.push_back(std::move(pts));
    }
    return out;
}

// Gives each polyline segment a class (growing, shrinking or unaligned along the axis), joins
// neighbours of one class into runs, and turns each run of at least min_len into an edge with a
// single position across the axis.
std::vector<Edge> find_edges(const std::vector<std::vector<FitPoint>>& polylines, FitAxis axis,
                             float min_len) {
    constexpr int UNALIGNED = 2;
    std::vector<Edge> edges;
    for (const auto& pl : polylines) {
        const size_t n = pl.size();
        if (n < 3) continue;
        std::vector<int> cls(n);
        for (size_t i = 0; i < n; ++i) {
            const FitPoint a = pl[i], b = pl[(i + 1) % n];
            const float m = along(b, axis) - along(a, axis);
            const float p = across(b, axis) - across(a, axis);
            // A segment is aligned when it strays across by at most 0.3 of its length along: 10
            // along with 2 across passes, 10 with 4 does not. The two sides of a stem are walked
            // in opposite directions and so get different classes, which fit relies on to pair
            // them.
            cls[i] =
                (std::abs(m) > 0.0001f && 0.3f * std::abs(m) >= std::abs(p)) ? (m > 0 ? 1 : 0) : UNALIGNED;
        }
        // Begins at a change of class, so that a run passing over the end of the point list is not
        // split.
        size_t start = n;
        for (size_t i = 0; i < n; ++i)
            if (cls[i] != cls[(i + n - 1) % n]) {
                start = i;
                break;
            }
        if (start == n) continue;  // one class all round
        size_t k = 0;
        while (k < n) {
            const size_t first = (start + k) % n;
            const int c = cls[first];
            size_t count = 1;
            while (k + count < n && cls[(start + k + count) % n] == c) ++count;
            k += count;
            if (c == UNALIGNED) continue;
            // Points first .. first + count.
            const FitPoint p0 = pl[first], p1 = pl[(first + count) % n];
            const float len = std::abs(along(p1, axis) - along(p0, axis));
            if (len < min_len) continue;
            float lo_c = across(p0, axis), hi_c = lo_c;
            for (size_t j = 0; j <= count; ++j) {
                const float v = across(pl[(first + j) % n], axis);
                lo_c = std::min(lo_c, v);
                hi_c = std::max(hi_c, v);
            }
            float pos;
            // A nearly flat run takes the length-weighted mean of its segments. One with more
            // spread, such as a shallow arc, takes the extreme farther from the middle of its
            // ends: ends at 5 and a bulge to 4.4 give 4.4.
            if (hi_c - lo_c <= 0.3f) {
                float sum = 0;
                for (size_t j = 0; j < count; ++j) {
                    const FitPoint a = pl[(first + j) % n], b = pl[(first + j + 1) % n];
                    sum +=
                        std::abs(along(b, axis) - along(a, axis)) * ((across(a, axis) + across(b, axis)) / 2);
                }
                pos = sum / len;
            } else {
                const float mid = (across(p0, axis) + across(p1, axis)) / 2;
                pos = (mid - lo_c > hi_c - mid) ? lo_c : hi_c;
            }
            const float a0 = along(p0, axis), a1 = along(p1, axis);
            edges.push_back(Edge{pos, std::min(a0, a1), std::max(a0, a1), len, static_cast<uint8_t>(c)});
        }
    }
    // Sorting puts edges of one direction and similar position next to each other, which the merge
    // needs because it looks only at the last merged edge.
    std::stable_sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) {
        if (a.dir != b.dir) return a.dir < b.dir;
        return a.pos < b.pos;
    });
    std::vector<Edge> merged;
    for (const Edge& e : edges) {
        // Joined edges meet at their length-weighted position: 10 with length 3 and 10.1 with
        // length 1 give 10.025.
        if (!merged.empty() && merged.back().dir == e.dir && std::abs(e.pos - merged.back().pos) < 0.15f) {
            Edge& m = merged.back();
            m.pos = (m.pos * m.len + e.pos * e.len) / (m.len + e.len);
            m.len += e.len;
            m.lo = std::min(m.lo, e.lo);
            m.hi = std::max(m.hi, e.hi);
        } else {
            merged.push_back(e);
        }
    }
    return merged;
}

void fit(std::vector<FittedContour>& contours, FitAxis axis, float size) {
    const auto polylines = flatten(contours);
    const float min_len = std::max(0.05f * size, 0.5f);
    const std::vector<Edge> edges = find_edges(polylines, axis, min_len);
    if (edges.empty()) return;
    if (axis == FitAxis::Y) {
        float top = edges.front().pos;
        for (const Edge& e : edges) top = std::min(top, e.pos);
        // y grows downwards, so the top is the smallest position. Glyphs that rise less than a
        // quarter em, or less than one pixel, above the baseline are not moved.
        if (-top < std::max(0.25f * size, 1.0f)) return;
        // The top goes up to the next boundary unless it is less than a sixth of a pixel above
        // one: -7.3 becomes -8, but -7.1 becomes -7. The pair at zero holds the baseline and all
        // below it in place.
        const float target = std::floor(top + 1.0f / 6.0f);
        apply(contours, axis, {{top, target}, {0.0f, 0.0f}});
        return;
    }
    struct Stem {
        size_t p, q;
        float w;
    };
    std::vector<Stem> stems;
    for (size_t i = 0; i < edges.size(); ++i)
        for (size_t j = 0; j < edges.size(); ++j) {
            const Edge& p = edges[i];
            const Edge& q = edges[j];
            // Both orders of each pair are tried, so either direction can be the left side and the
            // winding of the outline does not matter.
            if (p.dir == q.dir || !(q.pos > p.pos)) continue;
            const float w = q.pos - p.pos;
            if (w > 0.3f * size) continue;
            const float o = std::min(p.hi, q.hi) - std::max(p.lo, q.lo);
            if (!(o > 0) || o < 0.3f * std::min(p.len, q.len)) continue;
            const FitPoint mid{(p.pos + q.pos) / 2, std::max(p.lo, q.lo) + o / 2};
            // The gap between two stems is also bounded by opposite edges; testing the middle of
            // the shared stretch for ink keeps it from passing as a stem.
            if (!inside(polylines, mid)) continue;
            stems.push_back(Stem{i, j, w});
        }
    // Narrow stems choose first, and an edge belongs to one stem at most.
    std::stable_sort(stems.begin(), stems.end(), [](const Stem& a, const Stem& b) { return a.w < b.w; });
    std::vector<bool> used(edges.size(), false);
    std::vector<Control> controls;
    for (const Stem& s : stems) {
        if (used[s.p] || used[s.q]) continue;
        used[s.p] = used[s.q] = true;
        const Edge& p = edges[s.p];
        const Edge& q = edges[s.q];
        // The width is rounded first, then the left side is placed to keep the middle close. Edges
        // at 3.3 and 4.9 get width 2 and left round(4.1 - 1) = 3, so they land on 3 and 5.
        const float W = std::max(round_away(s.w), 1.0f);
        const float L = round_away((p.pos + q.pos) / 2 - W / 2);
        // The added 1000 ranks stem sides before lone edges of ordinary length, whose priority is
        // just their length.
        const float P = p.len + 1000.0f + q.len;
        controls.push_back(Control{p.pos, L, P});
        controls.push_back(Control{q.pos, L + W, P});
    }
    for (size_t i = 0; i < edges.size(); ++i)
        if (!used[i]) controls.push_back(Control{edges[i].pos, round_away(edges[i].pos), edges[i].len});
    std::stable_sort(controls.begin(), controls.end(),
                     [](const Control& a, const Control& b) { return a.priority > b.priority; });
    std::vector<std::pair<float, float>> map;
    for (const Control& c : controls) {
        auto it = std::lower_bound(map.begin(), map.end(), c.src,
                                   [](const auto& e, float x) { return e.first < x; });
        // Two pairs with almost the same source would leave apply_map dividing by nearly zero.
        bool near = false;
        if (it != map.end() && std::abs(it->first - c.src) < 0.001f) near = true;
        if (it != map.begin() && std::abs((it - 1)->first - c.src) < 0.001f) near = true;
        if (near) continue;
        if (it != map.begin()) {
            const auto& [s0, d0] = *(it - 1);
            // Targets must keep at least half the source distance, counted up to one pixel, so the
            // map keeps rising and the outline cannot fold over. Next to a pair {5, 5}, a control
            // from 5.8 to 5 has distance 0, less than 0.4, and is dropped.
            if (c.dst - d0 < 0.5f * std::min(c.src - s0, 1.0f)) continue;
        }
        if (it != map.end()) {
            const auto& [s1, d1] = *it;
            if (d1 - c.dst < 0.5f * std::min(s1 - c.src, 1.0f)) continue;
        }
        map.insert(it, {c.src, c.dst});
    }
    if (map.empty()) return;
    apply(contours, axis, map);
}

}  // namespace vindle::font
