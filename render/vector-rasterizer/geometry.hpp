#pragma once
// Paths, affine transforms, flattening and stroking for the strip rasterizer.

#include <cstdint>
#include <span>
#include <vector>

namespace vindle::tarnstrip_cpu {

struct Point {
    double x = 0, y = 0;
};

// x' = a·x + c·y + e, y' = b·x + d·y + f.
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

    static Affine translate(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }
    static Affine scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    Point apply(Point p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
    double determinant() const { return a * d - b * c; }
    Affine inverse() const;
    // (this · o)(p) = this(o(p)).
    Affine operator*(const Affine& o) const {
        return {a * o.a + c * o.b, b * o.a + d * o.b,     a * o.c + c * o.d,
                b * o.c + d * o.d, a * o.e + c * o.f + e, b * o.e + d * o.f + f};
    }
    bool operator==(const Affine&) const = default;
};

enum class PathVerb : uint8_t { Move, Line, Quad, Cubic, Close };

struct PathEl {
    PathVerb verb;
    Point p[3];
};

struct BezPath {
    std::vector<PathEl> els;

    void move_to(double x, double y) { els.push_back({PathVerb::Move, {{x, y}, {}, {}}}); }
    void line_to(double x, double y) { els.push_back({PathVerb::Line, {{x, y}, {}, {}}}); }
    void quad_to(double x1, double y1, double x, double y) {
        els.push_back({PathVerb::Quad, {{x1, y1}, {x, y}, {}}});
    }
    void curve_to(double x1, double y1, double x2, double y2, double x, double y) {
        els.push_back({PathVerb::Cubic, {{x1, y1}, {x2, y2}, {x, y}}});
    }
    void close() { els.push_back({PathVerb::Close, {}}); }
    void clear() { els.clear(); }
    bool empty() const { return els.empty(); }
};

// A flattened edge in device pixels.
struct Line {
    float x0, y0, x1, y1;
};

// Box in pixels, half-open.
struct CullBox {
    float x0, y0, x1, y1;
};

enum class Join : uint8_t { Bevel, Miter, Round };
enum class Cap : uint8_t { Butt, Square, Round };

struct StrokeStyle {
    double width = 1.0;
    double miter_limit = 4.0;
    Join join = Join::Bevel;
    Cap start_cap = Cap::Butt;
    Cap end_cap = Cap::Butt;
    std::vector<double> dash_pattern;
    double dash_offset = 0.0;
};

// Flattens `path` under `transform` into closed polylines (every subpath is
// closed for filling) at the given tolerance in device pixels, culled to `box`:
// edges above or below the box are dropped, parts right of it are dropped and
// parts left of it are moved onto its left edge, which keeps the winding of
// every point inside the box. A path with a NaN coordinate gives no lines.
// Returns false when the path held a NaN.
bool flatten(std::span<const PathEl> path, const Affine& transform, double tolerance, const CullBox& box,
             std::vector<Line>& out);
inline bool flatten(const BezPath& path, const Affine& transform, double tolerance, const CullBox& box,
                    std::vector<Line>& out) {
    return flatten(std::span<const PathEl>(path.els), transform, tolerance, box, out);
}

// Turns a stroke into a fill path (non-zero rule) in path coordinates.
// `tolerance` is in path units. `scratch` holds intermediate polylines.
struct StrokeScratch {
    std::vector<Point> poly;
    std::vector<Point> piece;
    std::vector<uint8_t> poly_closed;
    std::vector<uint32_t> poly_starts;
};
void stroke_to_fill(const BezPath& path, const StrokeStyle& style, double tolerance, StrokeScratch& scratch,
                    BezPath& out);

}  // namespace vindle::tarnstrip_cpu
