/*
 * Turns the edge and style records of an SWF shape into fill and stroke paths, and measures and
 * hit-tests the same geometry. The conversion walks the records once with a pen position, gathers
 * edges per style, and emits a layer of paths when the style tables change or the records end.
 * Bounds and hit tests walk the records on their own, without building paths. The draw-command hit
 * tests work on finished paths and share the line, curve and winding helpers with the record-based
 * test. Coordinates are twips, 20 to the pixel, and curve formulas run in double.
 */
#include "render/shape_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <fmt/format.h>

#include "base/numeric.hpp"
#include "swf/debug.hpp"

namespace vindle::render {

using swf::Twips;

// ---------------------------------------------------------------------------
// Names and debug forms

std::string_view debug_name(FillRule r) { return r == FillRule::NonZero ? "NonZero" : "EvenOdd"; }

std::string_view debug_name(LineScaleMode m) {
    switch (m) {
        case LineScaleMode::None: return "None";
        case LineScaleMode::Horizontal: return "Horizontal";
        case LineScaleMode::Vertical: return "Vertical";
        case LineScaleMode::Both: return "Both";
    }
    // Reached only by a value outside the four enumerators, such as one cast from a larger
    // integer.
    return "None";
}

namespace {

// The indent is applied to every line but the first, because the callers put the text straight
// after a label on a line that is already indented.
std::string point_pretty(const TwipsPoint& p, int indent) {
    std::string pad(static_cast<size_t>(indent), ' ');
    return fmt::format(
        "Point {{\n{0}    x: Twips(\n{0}        {1},\n{0}    ),\n{0}    y: Twips(\n{0}        {2},\n{0}    "
        "),\n{0}}}",
        pad, p.x.get(), p.y.get());
}

}  // namespace

// The format is picked at compile time for each alternative. CubicCurveTo is handled by
// elimination in the last branch, so a new command type needs its own branch before it.
std::string debug_string(const DrawCommand& c) {
    using swf::debug_string;
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, MoveTo>) {
                return "MoveTo(" + debug_string(v.point) + ")";
            } else if constexpr (std::is_same_v<T, LineTo>) {
                return "LineTo(" + debug_string(v.point) + ")";
            } else if constexpr (std::is_same_v<T, QuadraticCurveTo>) {
                return "QuadraticCurveTo { control: " + debug_string(v.control) +
                       ", anchor: " + debug_string(v.anchor) + " }";
            } else {
                return "CubicCurveTo { control_a: " + debug_string(v.control_a) +
                       ", control_b: " + debug_string(v.control_b) + ", anchor: " + debug_string(v.anchor) +
                       " }";
            }
        },
        c);
}

// Multi-line counterpart of debug_string. Points sit one level deep, hence the indent of 4 passed
// to point_pretty, which must match the four spaces written before each label.
std::string debug_string_pretty(const DrawCommand& c) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, MoveTo>) {
                return "MoveTo(\n    " + point_pretty(v.point, 4) + ",\n)";
            } else if constexpr (std::is_same_v<T, LineTo>) {
                return "LineTo(\n    " + point_pretty(v.point, 4) + ",\n)";
            } else if constexpr (std::is_same_v<T, QuadraticCurveTo>) {
                return "QuadraticCurveTo {\n    control: " + point_pretty(v.control, 4) +
                       ",\n    anchor: " + point_pretty(v.anchor, 4) + ",\n}";
            } else {
                return "CubicCurveTo {\n    control_a: " + point_pretty(v.control_a, 4) +
                       ",\n    control_b: " + point_pretty(v.control_b, 4) +
                       ",\n    anchor: " + point_pretty(v.anchor, 4) + ",\n}";
            }
        },
        c);
}

// ---------------------------------------------------------------------------
// Shape conversion

namespace {

// One vertex of a segment, in twips. A curve is stored as its control point followed by its
// anchor, with the curve's start being the vertex before them.
struct PathPoint {
    int32_t x = 0;
    int32_t y = 0;
    bool is_control_point = false;
};

// Ignores is_control_point, so it is meant for segment ends, which are anchors in the segments
// built below.
inline bool same_position(const PathPoint& a, const PathPoint& b) { return a.x == b.x && a.y == b.y; }

using PathSegment = std::vector<PathPoint>;

// An edge run still being collected. The segment holds at least the pen position where the run
// began, and style_id is 1-based with 0 meaning that no style is selected and edges are not
// recorded.
struct ActivePath {
    PathSegment segment;
    uint32_t style_id = 0;
};

using PendingPath = std::vector<PathSegment>;

// Adds through unsigned because signed overflow is undefined; the sum wraps instead, so 2147483647
// + 1 gives -2147483648.
inline int32_t wrap_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Needs a non-empty segment, since the first point becomes the MoveTo. Points A, control C, B, D
// give MoveTo A, QuadraticCurveTo(C, B), LineTo D.
void append_segment_commands(const PathSegment& seg, std::vector<DrawCommand>& out) {
    auto tp = [](const PathPoint& p) { return TwipsPoint{Twips(p.x), Twips(p.y)}; };
    out.push_back(MoveTo{tp(seg.front())});
    for (size_t i = 1; i < seg.size(); ++i) {
        const PathPoint& p = seg[i];
        // A control point takes the next point as its anchor and both are consumed, hence the
        // extra increment. One with no point after it becomes a plain line, which keeps the read
        // within the segment.
        if (p.is_control_point && i + 1 < seg.size()) {
            out.push_back(QuadraticCurveTo{tp(p), tp(seg[i + 1])});
            ++i;
        } else {
            out.push_back(LineTo{tp(p)});
        }
    }
}

// Joins N end-to-start with at most one pending segment at each of its ends.
void merge_segment(PendingPath& list, PathSegment n) {
    // Each end may be joined once, and the scan stops when both are. With A-B and C-D pending,
    // adding B-C first yields A-B-C, then A-B-C-D, and the list holds that single segment.
    bool start_open = true, end_open = true;
    size_t i = 0;
    while ((start_open || end_open) && i < list.size()) {
        PathSegment& o = list[i];
        if (start_open && same_position(o.back(), n.front())) {
            PathSegment joined = std::move(o);
            // Skips the first point of n, which repeats the last point of the segment before it.
            // The pending segment goes in front, so the end of n is unchanged and can still be
            // matched.
            joined.insert(joined.end(), n.begin() + 1, n.end());
            n = std::move(joined);
            // Removes the entry by moving the last one into its slot. The index stays put because
            // the entry now in that slot has not been compared yet.
            list[i] = std::move(list.back());
            list.pop_back();
            start_open = false;
        } else if (end_open && same_position(n.back(), o.front())) {
            // The pending segment follows n here, and its first point is dropped as the duplicate.
            n.insert(n.end(), o.begin() + 1, o.end());
            list[i] = std::move(list.back());
            list.pop_back();
            end_open = false;
        } else {
            ++i;
        }
    }
    // Pushed even when nothing matched, so an open run waits in the list for a later segment to
    // join it.
    list.push_back(std::move(n));
}

// Holds the state of one conversion. It keeps pointers into the shape's style tables, and run()
// moves the collected paths out, so an instance serves for one run.
class ShapeConverter {
public:
    explicit ShapeConverter(const swf::Shape& shape)
        : shape_(shape),
          fill_table_(&shape.styles.fill_styles),
          line_table_(&shape.styles.line_styles),
          fills_(shape.styles.fill_styles.size()),
          strokes_(shape.styles.line_styles.size()),
          rule_(shape.flags.bits & swf::ShapeFlag::NON_ZERO_WINDING_RULE ? FillRule::NonZero
                                                                         : FillRule::EvenOdd) {
        // Seeds the three runs with the origin, so edges that come before any move start at (0, 0)
        // and the segments are never empty.
        for (ActivePath* a : {&fill0_, &fill1_, &line_}) a->segment.push_back(PathPoint{});
        out_.reserve(512);
    }

    DistilledShape run() {
        for (const swf::ShapeRecord& rec : shape_.shape) {
            if (const auto* e = std::get_if<swf::StraightEdge>(&rec)) {
                x_ = wrap_add(x_, e->delta.dx.get());
                y_ = wrap_add(y_, e->delta.dy.get());
                // An edge adds only its end point, as the run already ends at the start point.
                visit(false);
            } else if (const auto* c = std::get_if<swf::CurvedEdge>(&rec)) {
                // The anchor delta is relative to the control point, not to the curve's start.
                // From pen (0, 0), deltas (10, 0) and (0, 10) give control (10, 0) and anchor (10,
                // 10).
                x_ = wrap_add(x_, c->control_delta.dx.get());
                y_ = wrap_add(y_, c->control_delta.dy.get());
                visit(true);
                x_ = wrap_add(x_, c->anchor_delta.dx.get());
                y_ = wrap_add(y_, c->anchor_delta.dy.get());
                visit(false);
            } else {
                const auto& sc = std::get<swf::StyleChangeData>(rec);
                if (sc.move_to) {
                    // The pen moves before the flushes because reset() starts the next run at the
                    // current pen. The finished runs already hold their own points, so they are
                    // not affected.
                    x_ = sc.move_to->x.get();
                    y_ = sc.move_to->y.get();
                    flush_fill(fill1_, false);
                    flush_fill(fill0_, true);
                    flush_stroke(line_);
                }
                if (sc.new_styles) {
                    // Must come before the tables are swapped: the pending segments are filed by
                    // index, and flush_layer resolves those indices against the old tables.
                    flush_layer();
                    fill_table_ = &(*sc.new_styles)->fill_styles;
                    line_table_ = &(*sc.new_styles)->line_styles;
                    // The lists are empty at this point, so resizing only fits the number of slots
                    // to the new table.
                    fills_.resize(fill_table_->size());
                    strokes_.resize(line_table_->size());
                }
                if (sc.fill_style_1) {
                    // Edges gathered so far belong to the old style, so they are flushed before
                    // the id changes. The selectors are read after new_styles and therefore index
                    // the new tables.
                    flush_fill(fill1_, false);
                    // An id past the end of the table becomes 0, no style. With 3 fill styles, 3
                    // selects the last one and 4 selects none.
                    fill1_.style_id = *sc.fill_style_1 > fill_table_->size() ? 0 : *sc.fill_style_1;
                }
                if (sc.fill_style_0) {
                    // Fill 0 lies on the other side of the edge from fill 1. Reversing its runs
                    // makes the edges around one fill point the same way, which merge_segment
                    // needs to join end to start.
                    flush_fill(fill0_, true);
                    fill0_.style_id = *sc.fill_style_0 > fill_table_->size() ? 0 : *sc.fill_style_0;
                }
                if (sc.line_style) {
                    flush_stroke(line_);
                    line_.style_id = *sc.line_style > line_table_->size() ? 0 : *sc.line_style;
                }
            }
        }
        // The last layer has no record after it to trigger its output, so it is emitted here.
        flush_layer();
        DistilledShape d;
        d.paths = std::move(out_);
        // Both bounds are copied from the shape as stored, not computed from the paths.
        d.shape_bounds = shape_.shape_bounds;
        d.edge_bounds = shape_.edge_bounds;
        d.id = shape_.id;
        return d;
    }

private:
    // Adds the pen position to each run that has a style. A run without one keeps a stale start
    // point, which does no harm because selecting a style flushes and resets the run first.
    void visit(bool control) {
        for (ActivePath* a : {&fill1_, &fill0_, &line_})
            if (a->style_id != 0) a->segment.push_back(PathPoint{x_, y_, control});
    }

    // Keeps one point, the current pen, so the next edge has a start.
    void reset(ActivePath& a) {
        a.segment.clear();
        a.segment.push_back(PathPoint{x_, y_, false});
    }

    // A style id kept across a new-styles record may exceed the new, smaller table:
    // such a path has no style and is dropped.
    void flush_fill(ActivePath& a, bool reverse) {
        // A run of one point is only a start position with no edge, so it is dropped along with
        // unstyled runs.
        if (a.style_id != 0 && a.segment.size() >= 2 && a.style_id <= fills_.size()) {
            PathSegment copy = a.segment;
            // Reversing the points keeps curves intact, since a control point stays between its
            // two anchors: A, C, B becomes B, C, A.
            if (reverse) std::reverse(copy.begin(), copy.end());
            merge_segment(fills_[a.style_id - 1], std::move(copy));
        }
        reset(a);
    }

    // Strokes are kept in drawing order and direction and are not merged, so a change of line
    // style or a move splits the line into separate paths.
    void flush_stroke(ActivePath& a) {
        if (a.style_id != 0 && a.segment.size() >= 2 && a.style_id <= strokes_.size())
            strokes_[a.style_id - 1].push_back(a.segment);
        reset(a);
    }

    // Emits the layer's fills before its strokes, each in style order, so in the output the lines
    // follow the fills they border and later layers follow earlier ones. Afterwards the pending
    // lists are empty and the runs restart at the pen.
    void flush_layer() {
        flush_fill(fill1_, false);
        flush_fill(fill0_, true);
        flush_stroke(line_);
        for (size_t i = 0; i < fills_.size(); ++i) {
            if (fills_[i].empty()) continue;
            FillPath p;
            // Slot i belongs to style id i + 1. The path stores a pointer into the table, so the
            // source shape has to outlive the result.
            p.style = &(*fill_table_)[i];
            p.winding_rule = rule_;
            // Segments that could not be joined become further MoveTo contours of the same path,
            // so the winding rule applies to them together and holes work.
            for (const PathSegment& s : fills_[i]) append_segment_commands(s, p.commands);
            out_.emplace_back(std::move(p));
            fills_[i].clear();
        }
        for (size_t j = 0; j < strokes_.size(); ++j) {
            for (const PathSegment& s : strokes_[j]) {
                if (s.size() < 2) continue;
                StrokePath p;
                p.style = &(*line_table_)[j];
                // Closed means that the run returns to its exact starting twip; a gap of a single
                // twip leaves it open.
                p.is_closed = same_position(s.front(), s.back());
                append_segment_commands(s, p.commands);
                out_.emplace_back(std::move(p));
            }
            strokes_[j].clear();
        }
    }

    const swf::Shape& shape_;
    // The tables that style ids currently refer to. They start at the shape's own tables and move
    // to those of the latest new-styles record.
    const std::vector<swf::FillStyle>* fill_table_;
    const std::vector<swf::LineStyle>* line_table_;
    // Pending segments of the current layer, indexed by style id minus one and sized to the
    // current tables.
    std::vector<PendingPath> fills_;
    std::vector<PendingPath> strokes_;
    ActivePath fill0_, fill1_, line_;
    int32_t x_ = 0, y_ = 0;
    FillRule rule_;
    std::vector<DrawPath> out_;
};

// Pixels to twips: nearest, halves away from zero, saturating, NaN 0.
inline Twips pixels_to_twips(double v) { return Twips(saturating_i32(std::round(v * 20.0))); }

// An invalid rectangle stands for empty, so the first point replaces it instead of being merged
// with its placeholder values.
TwipsRect grow_to(TwipsRect r, TwipsPoint p) {
    if (is_invalid(r)) return TwipsRect{p.x, p.x, p.y, p.y};
    r.x_min = std::min(r.x_min, p.x);
    r.x_max = std::max(r.x_max, p.x);
    r.y_min = std::min(r.y_min, p.y);
    r.y_max = std::max(r.y_max, p.y);
    return r;
}

// An invalid rectangle is the neutral element: the other operand is returned unchanged.
TwipsRect rect_union(const TwipsRect& a, const TwipsRect& b) {
    if (is_invalid(a)) return b;
    if (is_invalid(b)) return a;
    return TwipsRect{std::min(a.x_min, b.x_min), std::max(a.x_max, b.x_max), std::min(a.y_min, b.y_min),
                     std::max(a.y_max, b.y_max)};
}

}  // namespace

DistilledShape DistilledShape::from(const swf::Shape& shape) { return ShapeConverter(shape).run(); }

// ---------------------------------------------------------------------------
// Bounds

TwipsRect quadratic_curve_bounds(TwipsPoint start, Twips stroke_width, TwipsPoint control, TwipsPoint end) {
    // Range of one coordinate of the curve. The ends bound it unless the control value lies
    // outside them; then the turning point is included too. For 0, 10, 0 the turning point is at t
    // = 0.5 with value 5, so the range is 0 to 5, not 0 to 10.
    auto axis = [](double s, double c, double e, double& lo, double& hi) {
        lo = std::min(s, e);
        hi = std::max(s, e);
        if (c < lo || c > hi) {
            // The divisor is (s - c) + (e - c). With c strictly outside the ends both terms have
            // the same sign, so it cannot be zero.
            double t = std::clamp((s - c) / (s - 2.0 * c + e), 0.0, 1.0);
            double v = (1 - t) * (1 - t) * s + 2 * (1 - t) * t * c + t * t * e;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    };
    double lx, hx, ly, hy;
    axis(start.x.to_pixels(), control.x.to_pixels(), end.x.to_pixels(), lx, hx);
    axis(start.y.to_pixels(), control.y.to_pixels(), end.y.to_pixels(), ly, hy);
    // Half of the width goes on each side. The division is on integers, so a width of 5 adds 2.
    const Twips h(stroke_width.get() / 2);
    TwipsRect r = invalid_rectangle();
    r = grow_to(r, TwipsPoint{pixels_to_twips(lx) - h, pixels_to_twips(ly) - h});
    r = grow_to(r, TwipsPoint{pixels_to_twips(hx) + h, pixels_to_twips(hy) + h});
    return r;
}

TwipsRect calculate_shape_bounds(std::span<const swf::ShapeRecord> records) {
    // Starts inverted, minimum at the largest value and maximum at the smallest, so the first
    // point counted sets all four sides.
    TwipsRect b{Twips(std::numeric_limits<int32_t>::max()), Twips(std::numeric_limits<int32_t>::min()),
                Twips(std::numeric_limits<int32_t>::max()), Twips(std::numeric_limits<int32_t>::min())};
    TwipsPoint pen{};
    auto grow = [&b](TwipsPoint p) {
        b.x_min = std::min(b.x_min, p.x);
        b.x_max = std::max(b.x_max, p.x);
        b.y_min = std::min(b.y_min, p.y);
        b.y_max = std::max(b.y_max, p.y);
    };
    for (const swf::ShapeRecord& rec : records) {
        if (const auto* sc = std::get_if<swf::StyleChangeData>(&rec)) {
            if (sc->move_to) {
                pen = *sc->move_to;
                grow(pen);
            }
        } else if (const auto* e = std::get_if<swf::StraightEdge>(&rec)) {
            pen = TwipsPoint{pen.x + e->delta.dx, pen.y + e->delta.dy};
            grow(pen);
        } else {
            const auto& c = std::get<swf::CurvedEdge>(rec);
            TwipsPoint control{pen.x + c.control_delta.dx, pen.y + c.control_delta.dy};
            TwipsPoint anchor{control.x + c.anchor_delta.dx, control.y + c.anchor_delta.dy};
            // A zero width measures the bare outline; line styles play no part in these bounds.
            b = rect_union(b, quadratic_curve_bounds(pen, Twips(0), control, anchor));
            pen = anchor;
        }
    }
    // Still inverted means that no record contributed a point, as with an empty list or one with
    // style changes only.
    if (b.x_max < b.x_min || b.y_max < b.y_min) return invalid_rectangle();
    return b;
}

// ---------------------------------------------------------------------------
// Hit tests

namespace {

// Subtracts with wraparound, for the same reason as wrap_add.
inline int32_t shape_utils_wsub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// Crossing of a straight edge P0 -> P1 with the ray from (px, py) toward +x.
inline int32_t winding_number_line(TwipsPoint p, TwipsPoint p0, TwipsPoint p1) {
    const int32_t px = p.x.get(), py = p.y.get();
    const int32_t x0 = p0.x.get(), y0 = p0.y.get(), x1 = p1.x.get(), y1 = p1.y.get();
    // The differences fit in 32 bits, so their products and the final subtraction stay within 64
    // bits.
    const int64_t dx = shape_utils_wsub(x1, x0), dy = shape_utils_wsub(y1, y0);
    const int64_t cross = dx * static_cast<int64_t>(shape_utils_wsub(py, y0)) -
                          dy * static_cast<int64_t>(shape_utils_wsub(px, x0));
    // The range is half-open, so a vertex shared by two edges counts once and a horizontal edge
    // counts not at all. For point (0, 5) and edge (10, 0) to (10, 10), cross is 100 and the
    // result is 1; the reversed edge gives -100 and -1.
    if (y0 <= py && py < y1) {
        if (cross >= 0) return 1;
    } else if (y1 <= py && py < y0) {
        if (cross <= 0) return -1;
    }
    return 0;
}

// Compares the squared distance to the nearest point of the segment with h2, which must be h
// squared. The ends therefore act as round caps, whatever the line style says.
inline bool hit_test_stroke_line(TwipsPoint p, TwipsPoint a, TwipsPoint b, double h, double h2) {
    const double px = p.x.get(), py = p.y.get();
    const double x0 = a.x.get(), y0 = a.y.get(), x1 = b.x.get(), y1 = b.y.get();
    // Cheap rejection by the segment's box grown by h, before any distance is computed.
    if (px < std::min(x0, x1) - h || px > std::max(x0, x1) + h) return false;
    if (py < std::min(y0, y1) - h || py > std::max(y0, y1) + h) return false;
    const double dx = x1 - x0, dy = y1 - y0;
    const double wx = px - x0, wy = py - y0;
    const double s = wx * dx + wy * dy;
    double dist2;
    // The projection falls before the start, so the start is nearest. A zero-length segment also
    // lands here with s = 0, which keeps the division below away from zero.
    if (s <= 0) {
        dist2 = wx * wx + wy * wy;
    } else if ((px - x1) * dx + (py - y1) * dy >= 0) {
        dist2 = (px - x1) * (px - x1) + (py - y1) * (py - y1);
    } else {
        // For (0, 0) to (100, 0) and point (40, 30), s is 4000 and k is 0.4, leaving the offset
        // (0, 30) and a squared distance of 900.
        const double k = s / (dx * dx + dy * dy);
        const double ex = wx - dx * k, ey = wy - dy * k;
        dist2 = ex * ex + ey * ey;
    }
    return h2 >= dist2;
}

// Minimum stroke width: one pixel at the matrix's larger axis scale.
inline double minimum_stroke_width(const Matrix& m) {
    // The lengths of the matrix's two axis vectors. With a = 2, d = 1 and the rest 0 they are 2
    // and 1, and the minimum width is 40 twips.
    const float sx = std::sqrt(m.a * m.a + m.b * m.b);
    const float sy = std::sqrt(m.c * m.c + m.d * m.d);
    return 20.0 * static_cast<double>(std::fmax(sx, sy));
}

// Widens thin strokes to the minimum before halving: a minimum of 20 and a width of 5 give 10.
inline double half_width(double minimum, double width) { return 0.5 * std::fmax(minimum, width); }

// The low bit tells odd from even for negative counts as well, so -3 is inside under even-odd.
inline bool inside(int32_t winding, FillRule rule) {
    return rule == FillRule::NonZero ? winding != 0 : (winding & 1) != 0;
}

// Splits a cubic into quadratic pieces (accuracy 0.01 px) and calls f(start, control, end) for each.
template <typename F>
bool for_each_cubic_piece(TwipsPoint p0t, TwipsPoint c1t, TwipsPoint c2t, TwipsPoint p3t, F&& f) {
    struct V {
        double x, y;
    };
    auto px = [](TwipsPoint p) { return V{p.x.get() / 20.0, p.y.get() / 20.0}; };
    const V p0 = px(p0t), c1 = px(c1t), c2 = px(c2t), p3 = px(p3t);
    // The cubic's third difference. It is zero when the curve is really a quadratic, and its
    // length measures how far one quadratic would stray.
    const double ex = p0.x - 3 * c1.x + 3 * c2.x - p3.x, ey = p0.y - 3 * c1.y + 3 * c2.y - p3.y;
    // The error shrinks with the cube of the piece count, hence the sixth root of a squared
    // length. A third difference of 1 pixel gives about 1.69, so two pieces.
    const double nf = std::ceil(std::pow((ex * ex + ey * ey) / 0.0432, 1.0 / 6.0));
    // One piece is the fallback when the estimate is 0, NaN or too large to convert.
    uint64_t n = 1;
    if (!std::isnan(nf) && nf < 4294967296.0 && nf > 1.0) n = static_cast<uint64_t>(nf);
    auto bez = [&](double t) {
        const double u = 1 - t;
        return V{u * u * u * p0.x + 3 * u * u * t * c1.x + 3 * u * t * t * c2.x + t * t * t * p3.x,
                 u * u * u * p0.y + 3 * u * u * t * c1.y + 3 * u * t * t * c2.y + t * t * t * p3.y};
    };
    auto deriv = [&](double t) {
        const double u = 1 - t;
        return V{3 * u * u * (c1.x - p0.x) + 6 * u * t * (c2.x - c1.x) + 3 * t * t * (p3.x - c2.x),
                 3 * u * u * (c1.y - p0.y) + 6 * u * t * (c2.y - c1.y) + 3 * t * t * (p3.y - c2.y)};
    };
    auto tw = [](V v) {
        return TwipsPoint{Twips(saturating_i32(v.x * 20.0)), Twips(saturating_i32(v.y * 20.0))};
    };
    const double step = 1.0 / static_cast<double>(n);
    double t0 = 0.0;
    for (uint64_t i = 0; i < n; ++i) {
        const double t1 = t0 + step;
        // The next piece evaluates its start at the same t as this end, so neighbouring pieces
        // share the exact point and leave no gap in the winding.
        const V b0 = bez(t0), b1 = bez(t1), d0 = deriv(t0), d1 = deriv(t1);
        const double dt = (t1 - t0) / 3.0;
        // Rebuilds this piece's own cubic control points from the end tangents; dt is a third of
        // the piece's parameter range.
        const V k1{b0.x + d0.x * dt, b0.y + d0.y * dt};
        const V k2{b1.x - d1.x * dt, b1.y - d1.y * dt};
        // Averages the quadratic controls implied by the two ends. An exact quadratic 0, 3, 0 has
        // cubic controls 2 and 2, and (6 - 0 + 6 - 0) / 4 recovers 3.
        const V ctrl{(3 * k1.x - b0.x + 3 * k2.x - b1.x) / 4.0, (3 * k1.y - b0.y + 3 * k2.y - b1.y) / 4.0};
        // A true result from the callback ends the walk, which lets a stroke test stop at its
        // first hit.
        if (f(tw(b0), tw(ctrl), tw(b1))) return true;
        t0 = t1;
    }
    return false;
}

}  // namespace

// Signed crossings of the curve with the ray from p toward +x, counted like winding_number_line:
// +1 where y grows, -1 where it falls. Coordinates are taken relative to p, so a crossing is where
// y is 0.
int32_t winding_number_curve(TwipsPoint p, TwipsPoint s, TwipsPoint c, TwipsPoint e) {
    const int32_t ys = shape_utils_wsub(s.y.get(), p.y.get()), yc = shape_utils_wsub(c.y.get(), p.y.get()),
                  ye = shape_utils_wsub(e.y.get(), p.y.get());
    // A curve stays within the hull of its three points, so if they are strictly on one side of
    // the ray, or none is to the right of p, there is no crossing.
    if ((ys < 0 && yc < 0 && ye < 0) || (ys > 0 && yc > 0 && ye > 0)) return 0;
    const int32_t xs = shape_utils_wsub(s.x.get(), p.x.get()), xc = shape_utils_wsub(c.x.get(), p.x.get()),
                  xe = shape_utils_wsub(e.x.get(), p.x.get());
    if (xs <= 0 && xc <= 0 && xe <= 0) return 0;

    // Coefficients of y(t) = a t^2 + b t + cc.
    const double a = static_cast<double>(ys) - 2.0 * yc + ye;
    const double b = 2.0 * (static_cast<double>(yc) - ys);
    const double cc = ys;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    double t_dn = nan, t_up = nan;
    if (std::fabs(a) <= 1e-7) {
        // Without a square term there is a single root, and the sign of b tells its direction. If
        // b is zero too, t is not finite and the check below returns 0.
        const double t = -cc / b;
        if (b < 0)
            t_dn = t;
        else
            t_up = t;
    } else {
        const double disc = b * b - 4 * a * cc;
        if (disc >= 0) {
            const double sq = std::sqrt(disc);
            // The slope 2at + b equals -sq at this root and +sq at the next, so t_dn is where y
            // falls and t_up where it rises, whatever the sign of a.
            t_dn = (-b - sq) / (2 * a);
            t_up = (-b + sq) / (2 * a);
        }
    }
    if (!std::isfinite(t_dn) && !std::isfinite(t_up)) return 0;

    const double ax = static_cast<double>(xs) - 2.0 * xc + xe, bx = 2.0 * (static_cast<double>(xc) - xs);
    auto X = [&](double t) { return ax * t * t + bx * t + xs; };

    // The parameter of the turning point. ym becomes the curve's extreme y, the lowest for a >= 0
    // and otherwise the highest, taken from an end when the turning point lies outside the curve.
    const double v = -0.5 * b / a;
    double ym;
    if (0 < v && v < 1)
        ym = a * v * v + b * v + cc;
    else if (std::isnan(v))
        ym = nan;
    else
        ym = a >= 0 ? std::min<double>(ys, ye) : std::max<double>(ys, ye);

    // Whether a root lies on the curve is decided from the end values and ym rather than from t,
    // which avoids rounding near 0 and 1. Zero counts with the negative side, the same half-open
    // rule as for lines, so joints are counted once. With y values -4, 0, 4 only t_up = 0.5
    // exists, and the count is 1 if x there is positive.
    int32_t count = 0;
    const bool fdn = std::isfinite(t_dn), fup = std::isfinite(t_up);
    if (a >= 0) {
        if (fdn && ys > 0 && ym <= 0 && X(t_dn) > 0) count -= 1;
        if (fup && ye > 0 && ym <= 0 && X(t_up) > 0) count += 1;
    } else {
        if (fup && ys <= 0 && ym > 0 && X(t_up) > 0) count += 1;
        if (fdn && ye <= 0 && ym > 0 && X(t_dn) > 0) count -= 1;
    }
    return count;
}

// Finds the smallest squared distance from the point to the curve and compares it with h2, which
// must be h squared. Candidates are the two ends and the stationary points between them.
bool hit_test_stroke_curve(TwipsPoint pt, TwipsPoint st, TwipsPoint ct, TwipsPoint et, double h, double h2) {
    const double px = pt.x.get(), py = pt.y.get();
    const double sx = st.x.get(), sy = st.y.get(), cx = ct.x.get(), cy = ct.y.get(), ex = et.x.get(),
                 ey = et.y.get();
    if (px < std::min({sx, cx, ex}) - h || px > std::max({sx, cx, ex}) + h) return false;
    if (py < std::min({sy, cy, ey}) - h || py > std::max({sy, cy, ey}) + h) return false;

    auto d2 = [&](double x, double y) { return (x - px) * (x - px) + (y - py) * (y - py); };
    double best = std::min(d2(sx, sy), d2(ex, ey));

    // The distance is stationary where the offset from the point is perpendicular to the tangent.
    // That gives the cubic k3 t^3 + k2 t^2 + k1 t + k0 = 0.
    const double ax = cx - sx, ay = cy - sy;
    const double bx = ex - 2 * cx + sx, by = ey - 2 * cy + sy;
    const double mx = sx - px, my = sy - py;
    const double k3 = bx * bx + by * by;
    const double k2 = 3 * (ax * bx + ay * by);
    const double k1 = 2 * (ax * ax + ay * ay) + mx * bx + my * by;
    const double k0 = mx * ax + my * ay;

    double roots[3];
    int nroots = 0;
    if (std::fabs(k3) <= 1e-7 && std::fabs(k2) <= 1e-7) {
        // The control point is midway between the ends, so the curve is an evenly traversed line.
        // If the three points coincide this is 0 / 0, and the NaN is dropped by the range check
        // below.
        roots[nroots++] = -k0 / k1;
    } else if (std::fabs(k3) <= 1e-7) {
        const double disc = k1 * k1 - 4 * k2 * k0;
        if (disc >= 0) {
            const double sq = std::sqrt(disc);
            roots[nroots++] = (-k1 + sq) / (2 * k2);
            roots[nroots++] = (-k1 - sq) / (2 * k2);
        }
    } else {
        // Removes the square term by shifting t by k2 / (3 k3), leaving y^3 - 3qy - 2r = 0. The
        // sign of d then tells three distinct real roots from fewer.
        const double q = (k2 * k2 - 3 * k3 * k1) / (9 * k3 * k3);
        const double r = (9 * k3 * k2 * k1 - 27 * k3 * k3 * k0 - 2 * k2 * k2 * k2) / (54 * k3 * k3 * k3);
        const double shift = k2 / (3 * k3);
        const double d = q * q * q - r * r;
        if (d > 0) {
            // Here d > 0 implies q > 0, so the root and the division are defined. The clamp
            // absorbs rounding that would push the ratio past 1 and make acos return NaN.
            const double theta = std::acos(std::clamp(r / (q * std::sqrt(q)), -1.0, 1.0));
            const double m = 2 * std::sqrt(q);
            for (int j = 0; j < 3; ++j)
                roots[nroots++] = m * std::cos((theta + 2 * std::numbers::pi * j) / 3) - shift;
        } else {
            const double s = std::sqrt(-d);
            const double u = std::cbrt(r + s) + std::cbrt(r - s);
            roots[nroots++] = u - shift;
            // True only when d is zero, where the two other roots coincide and are real.
            if (d == -d) roots[nroots++] = -u / 2 - shift;
        }
    }
    for (int i = 0; i < nroots; ++i) {
        const double t = roots[i];
        // Written as a negated range test so that NaN is skipped along with parameters off the
        // curve.
        if (!(t >= 0 && t <= 1)) continue;
        const double u = 1 - t;
        const double qx = u * u * sx + 2 * u * t * cx + t * t * ex;
        const double qy = u * u * sy + 2 * u * t * cy + t * t * ey;
        best = std::min(best, d2(qx, qy));
    }
    return h2 >= best;
}

// Walks the records once, summing winding for the fills and testing each stroked edge. A stroke
// hit returns at once; a fill is decided only when its layer ends, because the winding is
// incomplete before that.
bool shape_hit_test(const swf::Shape& shape, TwipsPoint point, const Matrix& matrix) {
    if (shape.shape.empty()) return false;
    const double min_width = minimum_stroke_width(matrix);
    const FillRule rule =
        shape.flags.bits & swf::ShapeFlag::NON_ZERO_WINDING_RULE ? FillRule::NonZero : FillRule::EvenOdd;
    const std::vector<swf::LineStyle>* lines = &shape.styles.line_styles;
    int32_t winding = 0;
    TwipsPoint pen{};
    bool fill0 = false, fill1 = false, stroke = false;
    double h = 0, h2 = 0;
    for (const swf::ShapeRecord& rec : shape.shape) {
        if (const auto* sc = std::get_if<swf::StyleChangeData>(&rec)) {
            if (sc->new_styles) {
                // New styles start a new layer, so the finished one is judged before its winding
                // is cleared. The line table is swapped before line_style is looked up, since that
                // id refers to the new table.
                if (inside(winding, rule)) return true;
                lines = &(*sc->new_styles)->line_styles;
                winding = 0;
            }
            if (sc->move_to) pen = *sc->move_to;
            if (sc->fill_style_0) fill0 = *sc->fill_style_0 != 0;
            if (sc->fill_style_1) fill1 = *sc->fill_style_1 != 0;
            if (sc->line_style) {
                const uint32_t i = *sc->line_style;
                // Ids are 1-based: 0 and ids past the table turn the stroke off.
                if (i == 0 || i > lines->size()) {
                    stroke = false;
                } else {
                    stroke = true;
                    h = half_width(min_width, (*lines)[i - 1].width.get());
                    h2 = h * h;
                }
            }
        } else if (const auto* e = std::get_if<swf::StraightEdge>(&rec)) {
            const TwipsPoint p1{pen.x + e->delta.dx, pen.y + e->delta.dy};
            // Only an edge with a fill on exactly one side is part of the outline; one between two
            // fills is interior and is skipped. When only fill 0 is set the ends are swapped,
            // matching the reversal in the conversion.
            if (fill1 && !fill0)
                winding += winding_number_line(point, pen, p1);
            else if (fill0 && !fill1)
                winding += winding_number_line(point, p1, pen);
            if (stroke && hit_test_stroke_line(point, pen, p1, h, h2)) return true;
            pen = p1;
        } else {
            const auto& c = std::get<swf::CurvedEdge>(rec);
            const TwipsPoint control{pen.x + c.control_delta.dx, pen.y + c.control_delta.dy};
            const TwipsPoint anchor{control.x + c.anchor_delta.dx, control.y + c.anchor_delta.dy};
            if (fill1 && !fill0)
                winding += winding_number_curve(point, pen, control, anchor);
            else if (fill0 && !fill1)
                winding += winding_number_curve(point, anchor, control, pen);
            if (stroke && hit_test_stroke_curve(point, pen, control, anchor, h, h2)) return true;
            pen = anchor;
        }
    }
    return inside(winding, rule);
}

// Sums the winding of the whole command list, so several contours in one path combine under the
// rule.
bool draw_command_fill_hit_test(std::span<const DrawCommand> commands, FillRule rule, TwipsPoint point) {
    int32_t winding = 0;
    TwipsPoint pen{}, start{};
    for (const DrawCommand& cmd : commands) {
        if (const auto* m = std::get_if<MoveTo>(&cmd)) {
            pen = start = m->point;
        } else if (const auto* l = std::get_if<LineTo>(&cmd)) {
            winding += winding_number_line(point, pen, l->point);
            pen = l->point;
        } else if (const auto* q = std::get_if<QuadraticCurveTo>(&cmd)) {
            winding += winding_number_curve(point, pen, q->control, q->anchor);
            pen = q->anchor;
        } else {
            const auto& c = std::get<CubicCurveTo>(cmd);
            // The callback returns false so that the walk covers all pieces; stopping early would
            // lose crossings.
            for_each_cubic_piece(pen, c.control_a, c.control_b, c.anchor,
                                 [&](TwipsPoint s, TwipsPoint k, TwipsPoint e) {
                                     winding += winding_number_curve(point, s, k, e);
                                     return false;
                                 });
            pen = c.anchor;
        }
    }
    // Closes the last contour with a straight edge if it ends away from its start.
    if (pen != start) winding += winding_number_line(point, pen, start);
    return inside(winding, rule);
}

// Tests the commands in order and stops at the first hit. Unlike the fill test it adds no closing
// edge, so a gap between the last point and the start is not hit.
bool draw_command_stroke_hit_test(std::span<const DrawCommand> commands, Twips width, TwipsPoint point,
                                  const Matrix& matrix) {
    if (commands.empty()) return false;
    const double h = half_width(minimum_stroke_width(matrix), width.get());
    const double h2 = h * h;
    TwipsPoint pen{};
    for (const DrawCommand& cmd : commands) {
        if (const auto* m = std::get_if<MoveTo>(&cmd)) {
            pen = m->point;
        } else if (const auto* l = std::get_if<LineTo>(&cmd)) {
            if (hit_test_stroke_line(point, pen, l->point, h, h2)) return true;
            pen = l->point;
        } else if (const auto* q = std::get_if<QuadraticCurveTo>(&cmd)) {
            if (hit_test_stroke_curve(point, pen, q->control, q->anchor, h, h2)) return true;
            pen = q->anchor;
        } else {
            const auto& c = std::get<CubicCurveTo>(cmd);
            if (for_each_cubic_piece(pen, c.control_a, c.control_b, c.anchor,
                                     [&](TwipsPoint s, TwipsPoint k, TwipsPoint e) {
                                         return hit_test_stroke_curve(point, s, k, e, h, h2);
                                     }))
                return true;
            pen = c.anchor;
        }
    }
    return false;
}

}  // namespace vindle::render

// Matches the two names exactly, with case, so "evenodd" is an error.
std::expected<vindle::render::FillRule, vindle::render::ParseEnumError>
vindle::wstr::FromWStr<vindle::render::FillRule>::from_wstr(WStr s) {
    using vindle::render::FillRule;
    auto equals = [&s](std::string_view name) {
        // Comparing lengths first keeps the unit index in range and rejects longer strings that
        // merely begin with the name.
        if (s.len() != name.size()) return false;
        for (size_t i = 0; i < name.size(); ++i)
            if (s.unit(i) != static_cast<uint8_t>(name[i])) return false;
        return true;
    };
    if (equals("evenOdd")) return FillRule::EvenOdd;
    if (equals("nonZero")) return FillRule::NonZero;
    return std::unexpected(vindle::render::ParseEnumError{});
}
