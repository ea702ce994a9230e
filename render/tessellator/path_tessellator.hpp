#pragma once
// A path tessellator: turns paths of lines and quadratic/cubic Bézier curves into
// triangles. Fills use the even-odd or non-zero rule and are robust to
// self-intersections, overlapping subpaths and degenerate input (a scan-line
// decomposition into trapezoids, split wherever edges cross). Strokes support butt,
// square and round caps and miter-clip, round and bevel joins. Curves are flattened
// so that no point of the curve is farther than `tolerance` from its polyline.
//
// Output is appended to a Geometry: triangles are three indices into its vertex
// list, continuing after the vertices already there. On failure the geometry is
// left as it was.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace vindle::tessellator {

struct Point {
    float x = 0;
    float y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

enum class FillRule : uint8_t { EvenOdd, NonZero };
enum class LineCap : uint8_t { Butt, Square, Round };
enum class LineJoin : uint8_t { MiterClip, Round, Bevel };

struct FillOptions {
    float tolerance = 0.1f;
    FillRule fill_rule = FillRule::EvenOdd;
};

struct StrokeOptions {
    float line_width = 1.0f;
    LineCap start_cap = LineCap::Butt;
    LineCap end_cap = LineCap::Butt;
    LineJoin line_join = LineJoin::MiterClip;
    float miter_limit = 4.0f;
    float tolerance = 0.1f;
};

enum class TessellationError : uint8_t {
    InvalidTolerance,      // NaN, zero or negative
    NonFiniteCoordinates,  // a coordinate or width that is NaN or infinite
    TooManyVertices,       // more than 32-bit indices can address
    TooComplex,            // more segments or more work than the limits allow
};
// The debug form: the member name.
std::string debug_string(TessellationError e);

// A path: subpaths of points with curve verbs.
class Path {
public:
    enum class Verb : uint8_t { Begin, Line, Quadratic, Cubic, End, Close };

    void begin(Point p);
    void line_to(Point p);
    void quadratic_bezier_to(Point control, Point to);
    void cubic_bezier_to(Point control_a, Point control_b, Point to);
    // Ends the current subpath, closing it or leaving it open.
    void end(bool close);
    void clear();

    bool is_empty() const { return verbs_.empty(); }
    const std::vector<Verb>& verbs() const { return verbs_; }
    const std::vector<Point>& points() const { return points_; }

private:
    std::vector<Verb> verbs_;
    std::vector<Point> points_;
    bool open_ = false;
};

struct Geometry {
    std::vector<Point> vertices;
    std::vector<uint32_t> indices;
    void clear() {
        vertices.clear();
        indices.clear();
    }
};

// Reusable working state; one instance per thread.
class FillTessellator {
public:
    std::expected<void, TessellationError> tessellate(const Path& path, const FillOptions& options,
                                                      Geometry& out);

    struct Edge {
        double x0, y0, x1, y1;
        int32_t winding;
        int32_t span;  // index of the open span this edge bounds on the left, or -1
    };
    struct Active {
        double xa, xb;
        int32_t winding;
        Edge* edge;
    };
    // An inside span carried down from slab to slab while it keeps the same two edges.
    struct Span {
        Edge* left;
        Edge* right;
        double y0, xl0, xr0, y1, xl1, xr1;
    };

private:
    void slab(double ya, double yb, int depth, Geometry& out);
    void close_spans(Geometry& out);
    std::vector<std::vector<Point>> polylines_;
    std::vector<Edge> edges_;
    std::vector<double> ys_;
    std::vector<Edge*> active_;
    std::vector<Span> open_, next_open_;
    std::vector<std::vector<Active>> scratch_;
    std::vector<double> splits_scratch_;
    uint64_t work_ = 0;
    FillRule rule_ = FillRule::EvenOdd;
};

class StrokeTessellator {
public:
    std::expected<void, TessellationError> tessellate(const Path& path, const StrokeOptions& options,
                                                      Geometry& out);

private:
    std::vector<std::vector<Point>> polylines_;
    std::vector<bool> closed_;
};

// Flattens the path into polylines (one per subpath, in f64-free float points)
// with their closed flags. Exposed for tests and the benchmarks.
std::expected<void, TessellationError> flatten(const Path& path, float tolerance,
                                               std::vector<std::vector<Point>>& polylines,
                                               std::vector<bool>* closed);

}  // namespace vindle::tessellator
