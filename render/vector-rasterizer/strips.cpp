/*
 * Turns edges and rectangles into strips of coverage, and combines two strip lists by multiplying
 * their bytes. For edges, each 4-row band is handled in two steps: signed areas are added to a
 * float buffer while the touched tiles are marked, then a left-to-right sweep sums the marked
 * tiles into bytes and zeroes what it read. The next band and the next fill rely on that buffer
 * and those marks being zero again. Results are appended to the caller's storage column by column,
 * 4 bytes per column and 16 per tile. A strip stores no width: it is the distance to the next
 * strip's coverage index, so a list ends with a closing strip.
 */
#include "render/vector-rasterizer/strips.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "base/fatal.hpp"

namespace vindle::tarnstrip_cpu {

std::optional<BBox> strips_bbox(std::span<const Strip> strips) {
    if (strips.size() < 2) return std::nullopt;
    uint32_t x0 = UINT32_MAX, y0 = UINT32_MAX, x1 = 0, y1 = 0;
    for (size_t i = 0; i + 1 < strips.size(); ++i) {
        const Strip& s = strips[i];
        // Coverage is contiguous across bands, so the next strip's index ends this one even when
        // it lies on a lower band. Indices 32 and 64 give 32 bytes, which is 8 columns.
        uint32_t w = (strips[i + 1].alpha_idx() - s.alpha_idx()) / 4;
        if (w == 0) continue;
        x0 = std::min<uint32_t>(x0, s.x);
        y0 = std::min<uint32_t>(y0, s.y);
        x1 = std::max<uint32_t>(x1, s.x + w);
        y1 = std::max<uint32_t>(y1, s.y + 4u);
        // A filled gap up to the next strip lies between the two strips' columns.
    }
    // Still at the starting values when no strip had any width.
    if (x0 >= x1) return std::nullopt;
    // The far edges are summed in 32 bits, because a strip near the right limit can end past
    // 65535; they are capped only here.
    return BBox{static_cast<uint16_t>(x0), static_cast<uint16_t>(y0),
                static_cast<uint16_t>(std::min<uint32_t>(x1, 65535)),
                static_cast<uint16_t>(std::min<uint32_t>(y1, 65535))};
}

namespace {

// Set when the thread's spare lists are gone (the thread is ending): a
// generator destroyed after them keeps nothing.
thread_local bool spare_generator_lists_gone = false;

// The flag set by the destructor is a plain bool without a destructor of its own, so it can still
// be read while the thread's other objects are being torn down.
struct SpareGeneratorLists {
    std::vector<Line> lines;
    std::vector<uint32_t, DefaultInitAllocator<uint32_t>> order;
    std::vector<StripGenerator::ActiveEdge> active;
    ~SpareGeneratorLists() { spare_generator_lists_gone = true; }
};

thread_local SpareGeneratorLists spare_generator_lists;

// Keeps `mine` (emptied) in `kept` when it has more room than `kept` and no
// more than `max` elements of it; the smaller room is freed.
template <class List>
void keep_larger_room(List& mine, List& kept, size_t max) {
    // On return from either path `mine` holds the room that is not kept, and it is released when
    // the generator's members are destroyed.
    if (mine.capacity() > max || mine.capacity() <= kept.capacity()) return;
    mine.clear();
    kept.swap(mine);
}

}  // namespace

StripGenerator::StripGenerator(uint16_t width, uint16_t height, uint8_t level)
    : width_(width), height_(height), level_(level) {
    // Swapping leaves the thread's spare lists empty, so a second generator made while this one
    // lives starts without room instead of sharing it.
    if (!spare_generator_lists_gone) {
        SpareGeneratorLists& spare = spare_generator_lists;
        lines.swap(spare.lines);
        order_.swap(spare.order);
        active_.swap(spare.active);
    }
    reset(width, height);
}

StripGenerator::~StripGenerator() {
    if (spare_generator_lists_gone) return;
    SpareGeneratorLists& spare = spare_generator_lists;
    keep_larger_room(lines, spare.lines, SPARE_LINES_MAX);
    keep_larger_room(order_, spare.order, SPARE_INDICES_MAX);
    keep_larger_room(active_, spare.active, SPARE_INDICES_MAX);
}

std::pair<size_t, size_t> spare_generator_room() {
    // Checked first because the lists must not be touched once their destructor has run.
    if (spare_generator_lists_gone) return {0, 0};
    const SpareGeneratorLists& spare = spare_generator_lists;
    return {spare.lines.capacity(), spare.order.capacity()};
}

void StripGenerator::reset(uint16_t width, uint16_t height) {
    width_ = width;
    height_ = height;
    // Two tiles beyond the rounded-up width, and 8 more columns in the stride, leave space for
    // edges up to one pixel past the right side and for the remainder cell after them. A width of
    // 10 gives 5 tiles, a stride of 28 and 7 marks.
    int tiles = (width + 3) / 4 + 2;
    stride_ = tiles * 4 + 8;
    acc_.assign(static_cast<size_t>(stride_) * 4, 0.0f);
    marks_.assign(static_cast<size_t>(tiles) + 2, 0);
    mark_lo_ = INT_MAX;
    mark_hi_ = INT_MIN;
    lines.clear();
    scratch.clear();
}

inline void StripGenerator::mark(int col_lo, int col_hi) {
    // An empty column range arrives here from edges that covered no column, such as a horizontal
    // edge of zero length on a whole pixel.
    if (col_hi < col_lo) return;
    int t0 = col_lo >> 2, t1 = col_hi >> 2;
    int tmax = static_cast<int>(marks_.size()) - 1;
    t0 = std::clamp(t0, 0, tmax);
    t1 = std::clamp(t1, 0, tmax);
    // No marks is the empty range (INT_MAX, INT_MIN), which both bounds replace.
    mark_lo_ = std::min(mark_lo_, t0);
    mark_hi_ = std::max(mark_hi_, t1);
    // An edge's run in a band is mostly a tile or two.
    uint8_t* m = marks_.data();
    m[t0] = 1;
    m[t1] = 1;
    // The two end tiles are already set, so only the tiles strictly between them are filled.
    if (t1 - t0 > 1) std::memset(m + t0 + 1, 1, static_cast<size_t>(t1 - t0 - 1));
}

// Signed-area accumulation of one edge into the band's 4 rows: every pixel
// gets the area of the part of the edge's trapezoid inside it, and the column
// after the edge gets the remainder, so that a running sum along a row gives
// the winding coverage.
void StripGenerator::accumulate(const ActiveEdge& e, float top) {
    const float x0 = e.x0, y0 = e.y0, x1 = e.x1, y1 = e.y1, dir = e.dir;
    const float bottom = top + 4.0f;
    // Keeps the highest cell written, one past the clamped column, inside the row: with a stride
    // of 28 the clamp is 25 and the last cell touched is 26.
    const float xmax = static_cast<float>(stride_ - 3);
    // A horizontal edge adds no area, but inside a band it makes the rows differ in coverage.
    // Marking its tiles gives them real bytes; left unmarked, they would become a gap judged by
    // the top row alone. On a band boundary all four rows agree, so no mark is needed.
    if (y0 == y1) {
        if (y0 > top && y0 < bottom) {
            float lo = std::clamp(std::min(x0, x1), 0.0f, xmax),
                  hi = std::clamp(std::max(x0, x1), 0.0f, xmax);
            mark(static_cast<int>(lo), static_cast<int>(std::ceil(hi)) - 1);
        }
        return;
    }
    float ya = std::max(y0, top), yb = std::min(y1, bottom);
    if (!(yb > ya)) return;
    const float dxdy = e.dxdy;
    // Computed from the edge's own start for each band, so rounding errors do not build up down a
    // long edge.
    float x = x0 + (ya - y0) * dxdy;
    int r0 = static_cast<int>(ya - top);
    int r1 = std::min(4, static_cast<int>(std::ceil(yb - top)));
    if (x0 == x1 && !(x0 == 0.0f && std::signbit(x0)) && !(x1 == 0.0f && std::signbit(x1))) {
        // A vertical edge (most often one held to the box's left side): every
        // row starts and ends at x0 exactly, so its one or two cells and their
        // shares are the same in every row.
        const float xc = std::clamp(x0, 0.0f, xmax);
        const float xfloor = std::floor(xc);
        const int xi = static_cast<int>(xfloor);
        // The share of the row that falls to the right-hand cell. For a downward edge at x = 5.25
        // over a full row, cell 5 gets 0.75 and cell 6 gets 0.25, so the running sum reads 0.75
        // and then 1 from there on.
        const float xmf = 0.5f * (xc + xc) - xfloor;
        bool any = false;
        for (int r = r0; r < r1; ++r) {
            float rt = top + static_cast<float>(r), rb = rt + 1.0f;
            float sy = std::max(rt, ya), ey = std::min(rb, yb);
            float dy = ey - sy;
            if (!(dy > 0)) continue;
            float d = dy * dir;
            float* row = acc_.data() + static_cast<size_t>(r) * stride_;
            row[xi] += d - d * xmf;
            row[xi + 1] += d * xmf;
            any = true;
        }
        if (any) mark(xi, xi);
        return;
    }
    int col_lo = INT_MAX, col_hi = INT_MIN;
    for (int r = r0; r < r1; ++r) {
        float rt = top + static_cast<float>(r), rb = rt + 1.0f;
        float sy = std::max(rt, ya), ey = std::min(rb, yb);
        float dy = ey - sy;
        if (!(dy > 0)) continue;
        // The last row of the band ends at the edge's exact end point, or at the same expression
        // the next band starts from, so the two bands meet at one x. Rows in between just step by
        // the slope.
        float xnext = ey == yb ? (yb == y1 ? x1 : x0 + (yb - y0) * dxdy) : x + dxdy * dy;
        float d = dy * dir;
        float xa = std::clamp(std::min(x, xnext), 0.0f, xmax);
        float xb = std::clamp(std::max(x, xnext), 0.0f, xmax);
        float* row = acc_.data() + static_cast<size_t>(r) * stride_;
        float x0floor = std::floor(xa);
        int x0i = static_cast<int>(x0floor);
        float x1ceil = std::ceil(xb);
        int x1i = static_cast<int>(x1ceil);
        // The edge stays within one pixel column in this row, so its mean x decides the split.
        // From 2.25 to 2.75 the mean fraction is 0.5, and cells 2 and 3 get half each.
        if (x1i <= x0i + 1) {
            float xmf = 0.5f * (xa + xb) - x0floor;
            row[x0i] += d - d * xmf;
            row[x0i + 1] += d * xmf;
            col_lo = std::min(col_lo, x0i);
            col_hi = std::max(col_hi, x0i);
        } else {
            // The edge crosses several columns: `s` is the height it covers per column, `a0` the
            // triangle in the first pixel and `am` the triangle in the last. From 1.5 to 2.5, `s`
            // is 1 and both triangles are 0.125, so cells 1, 2 and 3 get 0.125, 0.75 and 0.125,
            // which sum to the full row.
            float s = 1.0f / (xb - xa);
            float x0f = xa - x0floor;
            float a0 = 0.5f * s * (1.0f - x0f) * (1.0f - x0f);
            float x1f = xb - x1ceil + 1.0f;
            float am = 0.5f * s * x1f * x1f;
            row[x0i] += d * a0;
            if (x1i == x0i + 2) {
                row[x0i + 1] += d * (1.0f - a0 - am);
            } else {
                // With three or more columns the inner cells grow by `s` each, and the one before
                // the end takes what is left so that the row still sums to `d`. From 1.5 to 4.5
                // the running sums are about 0.042, 0.333, 0.667, 0.958 and 1.
                float a1 = s * (1.5f - x0f);
                row[x0i + 1] += d * (a1 - a0);
                for (int xi = x0i + 2; xi < x1i - 1; ++xi) row[xi] += d * s;
                float a2 = a1 + static_cast<float>(x1i - x0i - 3) * s;
                row[x1i - 1] += d * (1.0f - a2 - am);
            }
            row[x1i] += d * am;
            col_lo = std::min(col_lo, x0i);
            // The remainder cell at `x1i` is not marked; when it falls into the next tile, the
            // sweep collects it as spill.
            col_hi = std::max(col_hi, x1i - 1);
        }
        x = xnext;
    }
    // Each row's columns start where the row before ended, so together they
    // are one run: marked once for the band.
    mark(col_lo, col_hi);
}

namespace {

inline uint8_t coverage_byte(float w, FillRule rule, int threshold) {
    float a = std::abs(w);
    if (rule == FillRule::EvenOdd) {
        // Folds the winding into a wave that rises to 1 and falls back to 0 at 2, so 1.25 gives
        // 0.75 and 2.25 gives 0.25.
        a = a - 2.0f * std::floor(a * 0.5f);
        if (a > 1.0f) a = 2.0f - a;
    } else if (a > 1.0f) {
        a = 1.0f;
    }
    auto b = static_cast<uint8_t>(static_cast<int>(a * 255.0f + 0.5f));
    // A negative threshold means none was given; otherwise each byte becomes 0 or 255.
    if (threshold >= 0) b = b >= threshold ? 255 : 0;
    return b;
}

inline bool inside(float w, FillRule rule) {
    // Rounding absorbs the small float errors left in a running sum, so 0.9999 counts as one
    // winding.
    long n = std::lround(w);
    return rule == FillRule::EvenOdd ? (n & 1) != 0 : n != 0;
}

}  // namespace

void StripGenerator::generate(std::span<const Line> in, FillRule rule, std::optional<uint8_t> threshold,
                              StripStorage& out) {
    if (in.empty()) return;
    float ymin = INFINITY, ymax = -INFINITY;
    for (const Line& l : in) {
        // Edges come culled to the generator's box; anything else is a caller's fault.
        if (!(std::isfinite(l.x0) && std::isfinite(l.y0) && std::isfinite(l.x1) && std::isfinite(l.y1)) ||
            std::min(l.y0, l.y1) < 0.0f || std::max(l.y0, l.y1) > float(height_) + 1.0f ||
            std::min(l.x0, l.x1) < -1.0f || std::max(l.x0, l.x1) > float(width_) + 1.0f)
            vindle::fatal("strip generation got an edge outside its box");
        ymin = std::min({ymin, l.y0, l.y1});
        ymax = std::max({ymax, l.y0, l.y1});
    }
    if (!(ymin <= ymax)) return;
    int bands_total = (height_ + 3) / 4;
    // The bands that the edges reach, as a half-open range. With a height of 50 there are 13
    // bands, and edges from y = 3.5 to 9 use bands 0 to 2. Edges lying wholly at the bottom limit
    // can leave the range empty.
    int b0 = std::clamp(static_cast<int>(std::floor(ymin)) / 4, 0, bands_total);
    int b1 = std::clamp(static_cast<int>(std::floor(ymax)) / 4 + 1, 0, bands_total);
    if (b0 >= b1) return;
    // Counting sort of the edges by their first band.
    int nb = b1 - b0;
    band_count_.assign(static_cast<size_t>(nb) + 1, 0);
    auto first_band = [&](const Line& l) {
        // The clamp puts an edge that starts below the last band into that band, which keeps the
        // index within the counts.
        return std::clamp(static_cast<int>(std::floor(std::min(l.y0, l.y1))) / 4, b0, b1 - 1) - b0;
    };
    // Counts go one slot up so that the prefix sum yields each band's start, and placing the edges
    // then moves each start to its end. Counts of 2, 0 and 3 become starts 0, 2, 2 and finally
    // ends 2, 2, 5. Edges of one band keep their input order.
    for (const Line& l : in) ++band_count_[first_band(l) + 1];
    for (int i = 0; i < nb; ++i) band_count_[i + 1] += band_count_[i];
    order_.resize(in.size());
    for (uint32_t i = 0; i < in.size(); ++i) order_[band_count_[first_band(in[i])]++] = i;
    // band_count_[b] is now the end of band b's edges.
    const int thr = threshold ? static_cast<int>(*threshold) : -1;
    // Edges reaching past the last band of the previous call may still be listed.
    active_.clear();
    size_t next = 0;
    size_t strips_before = out.strips.size();
    uint16_t last_y = 0;
    for (int b = b0; b < b1; ++b) {
        size_t end = band_count_[b - b0];
        for (; next < end; ++next) {
            const Line& l = in[order_[next]];
            ActiveEdge e{l.x0, l.y0, l.x1, l.y1, 1.0f, 0.0f};
            if (e.y0 > e.y1) {
                std::swap(e.x0, e.x1);
                std::swap(e.y0, e.y1);
                e.dir = -1.0f;
            }
            if (e.y0 != e.y1) {
                e.dxdy = (e.x1 - e.x0) / (e.y1 - e.y0);
                // An edge whose height is a denormal can have a slope past
                // single precision: it covers no area, and its x positions
                // would be NaN.
                if (!std::isfinite(e.dxdy)) continue;
            }
            active_.push_back(e);
        }
        if (active_.empty()) continue;
        const float top = static_cast<float>(b * 4);
        const float bottom = top + 4.0f;
        size_t keep = 0;
        for (const ActiveEdge& e : active_) {
            accumulate(e, top);
            // Edges that go on below this band are packed to the front in place; the write
            // position cannot pass the read position. An edge ending exactly on the band's bottom
            // is dropped.
            if (e.y1 > bottom) active_[keep++] = e;
        }
        active_.resize(keep);
        if (mark_hi_ < mark_lo_) continue;
        // Sweep the marked tiles left to right.
        float carry[4] = {0, 0, 0, 0};
        bool first = true, gap_inside = false;
        const auto y = static_cast<uint16_t>(b * 4);
        int t = mark_lo_;
        while (t <= mark_hi_) {
            if (!marks_[t]) {
                ++t;
                continue;
            }
            int t0 = t;
            while (t <= mark_hi_ && marks_[t]) marks_[t++] = 0;
            int t1 = t;
            size_t a = out.alphas.size();
            // The index has 31 bits; a larger one would run into the fill bit.
            if (a > 0x7FFF'FFFFu) vindle::fatal("`alpha_idx` too large");
            out.strips.push_back(Strip::make(static_cast<uint32_t>(a), !first && gap_inside,
                                             static_cast<uint16_t>(t0 * 4), y));
            size_t ncols = static_cast<size_t>(t1 - t0) * 4;
            out.alphas.resize(a + ncols * 4);
            uint8_t* dst = out.alphas.data() + a;
            for (int r = 0; r < 4; ++r) {
                float* row = acc_.data() + static_cast<size_t>(r) * stride_;
                float c = carry[r];
                for (size_t i = 0; i < ncols; ++i) {
                    float* cell = row + t0 * 4 + i;
                    c += *cell;
                    *cell = 0.0f;
                    // Summing goes along rows but bytes are stored by column, hence the step of 4.
                    dst[i * 4 + r] = coverage_byte(c, rule, thr);
                }
                // An edge in the run's last column leaves its remainder in the first cell of the
                // unmarked tile after it. At x = 7.25 the run ends with column 7 and cell 8 holds
                // 0.25. It must be added to the carry, and zeroed so that it does not leak into a
                // later band.
                float* spill = row + t1 * 4;
                c += *spill;
                *spill = 0.0f;
                carry[r] = c;
            }
            // The top row speaks for all four, since an outline that changes coverage within the
            // band has its tiles marked. The result is stored on the next strip of this band, if
            // there is one.
            gap_inside = inside(carry[0], rule);
            first = false;
        }
        mark_lo_ = INT_MAX;
        mark_hi_ = INT_MIN;
        last_y = y;
    }
    if (out.strips.size() > strips_before) {
        const Strip& last = out.strips.back();
        // The closing strip's index is the end of the coverage, which gives the last strip its
        // width. The position is copied out of `last` before the list can grow and move it.
        out.strips.push_back(Strip::make(static_cast<uint32_t>(out.alphas.size()), false, last.x, last_y));
    }
}

void StripGenerator::fill_rect(double x0, double y0, double x1, double y1, StripStorage& out) {
    // Written as a negated test so that NaN corners are turned away along with empty and reversed
    // rectangles.
    if (!(x1 > x0 && y1 > y0)) return;
    int c0 = static_cast<int>(std::floor(x0)), c1 = static_cast<int>(std::ceil(x1));  // columns [c0, c1)
    int r0 = static_cast<int>(std::floor(y0)), r1 = static_cast<int>(std::ceil(y1));
    auto xcov = [&](int c) { return std::clamp(std::min(x1, c + 1.0) - std::max(x0, double(c)), 0.0, 1.0); };
    auto ycov = [&](int r) { return std::clamp(std::min(y1, r + 1.0) - std::max(y0, double(r)), 0.0, 1.0); };
    auto byte = [](double v) { return static_cast<uint8_t>(static_cast<int>(v * 255.0 + 0.5)); };
    // `c1` is exclusive, so the last column is `c1 - 1`. For x from 2.5 to 10.25 the columns are 2
    // to 10 and the tiles 0 to 2; the left tile's coverage is 0, 0, 0.5, 1 and the right one's 1,
    // 1, 0.25, 0.
    const int lt = c0 / 4, rt = (c1 - 1) / 4;
    // Coverage of the columns of the first and last tiles; columns between them are whole.
    double edge_cov[8];
    for (int i = 0; i < 4; ++i) {
        edge_cov[i] = xcov(lt * 4 + i);
        edge_cov[4 + i] = xcov(rt * 4 + i);
    }
    uint8_t full_left[16], full_right[16];
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            full_left[c * 4 + r] = byte(edge_cov[c]);
            full_right[c * 4 + r] = byte(edge_cov[4 + c]);
        }
    size_t before = out.strips.size();
    uint16_t last_y = 0;
    for (int band = r0 / 4; band * 4 < r1; ++band) {
        const int top = band * 4;
        double yc[4];
        bool full_rows = true;
        for (int r = 0; r < 4; ++r) {
            yc[r] = ycov(top + r);
            if (yc[r] != 1.0) full_rows = false;
        }
        uint8_t full_col[4];
        for (int r = 0; r < 4; ++r) full_col[r] = byte(yc[r]);
        auto emit = [&](int ta, int tb, bool fill) {  // tiles [ta, tb]
            size_t a = out.alphas.size();
            out.strips.push_back(Strip::make(static_cast<uint32_t>(a), fill, static_cast<uint16_t>(ta * 4),
                                             static_cast<uint16_t>(top)));
            size_t ncols = static_cast<size_t>(tb - ta + 1) * 4;
            out.alphas.resize(a + ncols * 4);
            uint8_t* dst = out.alphas.data() + a;
            auto edge_tile = [&](uint8_t* t, const double* ec) {
                if (full_rows) {  // the same bytes in every whole band
                    // The pointer tells which side is wanted. If both sides are the same tile the
                    // two tables are equal, as each column's coverage already takes both x limits
                    // into account.
                    std::memcpy(t, ec == edge_cov ? full_left : full_right, 16);
                    return;
                }
                for (int c = 0; c < 4; ++c)
                    for (int r = 0; r < 4; ++r) t[c * 4 + r] = byte(ec[c] * yc[r]);
            };
            edge_tile(dst, ta == lt ? edge_cov : edge_cov + 4);
            if (tb > ta) {
                uint32_t pattern;
                std::memcpy(&pattern, full_col, 4);
                uint8_t* mid = dst + 16;
                // Both halves are the same four row bytes, so the copy comes out alike in either
                // byte order.
                const uint64_t pair = uint64_t{pattern} * 0x0000000100000001u;  // two columns
                const size_t mid_cols = static_cast<size_t>(tb - ta - 1) * 4;   // a multiple of 4
                for (size_t i = 0; i < mid_cols; i += 4) {
                    std::memcpy(mid + 4 * i, &pair, 8);
                    std::memcpy(mid + 4 * i + 8, &pair, 8);
                }
                edge_tile(dst + 16 * static_cast<size_t>(tb - ta), tb == rt ? edge_cov + 4 : edge_cov);
            }
        };
        // A gap stands for full coverage in all four rows, so it can be used only in whole bands
        // with at least one tile between the sides. For x from 2 to 30 such a band then stores 2
        // tiles, 32 bytes, in place of 8 tiles, 128 bytes.
        if (!full_rows || rt - lt <= 1) {
            emit(lt, rt, false);
        } else {
            emit(lt, lt, false);
            emit(rt, rt, true);
        }
        last_y = static_cast<uint16_t>(top);
    }
    if (out.strips.size() > before) {
        out.strips.push_back(Strip::make(static_cast<uint32_t>(out.alphas.size()), false, 0, last_y));
    }
}

// ---- Intersection --------------------------------------------------------------

namespace {

// A stretch of one band in which coverage is either stored or full throughout; filled gaps become
// pieces of their own so that both inputs can be walked as plain intervals.
struct Piece {
    uint32_t t0, t1;  // tiles [t0, t1)
    int64_t alpha;    // coverage byte of tile t0 column 0, or -1 for full coverage
};

// Pieces of one band starting at strip i; returns the index of the first strip of the next band.
size_t band_pieces(std::span<const Strip> s, size_t i, std::vector<Piece>& out) {
    out.clear();
    uint16_t y = s[i].y;
    while (i + 1 < s.size() && s[i].y == y) {
        const Strip& st = s[i];
        const Strip& nx = s[i + 1];
        uint32_t w = (nx.alpha_idx() - st.alpha_idx()) / 16;  // tiles
        uint32_t t0 = st.x / 4u;
        if (w > 0) out.push_back({t0, t0 + w, st.alpha_idx()});
        // The fill bit describes the space before `nx`, so it counts only when `nx` is on the same
        // band. A one-tile strip at x = 0 followed by a filling one at x = 28 gives tiles 0 to 1
        // stored, 1 to 7 full, and then the second strip's own piece.
        if (nx.y == y && nx.fill_gap() && nx.x / 4u > t0 + w) out.push_back({t0 + w, nx.x / 4u, -1});
        ++i;
        if (i + 1 >= s.size()) break;  // the closing strip
    }
    // At the end of the list this is the closing strip's index, which ends the caller's loop.
    return i;
}

}  // namespace

void intersect_strips(std::span<const Strip> a, std::span<const uint8_t> aa, std::span<const Strip> c,
                      std::span<const uint8_t> ca, StripStorage& out) {
    if (a.size() < 2 || c.size() < 2) return;
    struct Out {
        uint32_t t0, t1;
        bool full;
        size_t p, q;
    };
    // Kept per thread so that clipping allocates nothing once warm.
    thread_local std::vector<Piece> pa, pc;
    thread_local std::vector<Out> outs;
    size_t before = out.strips.size();
    size_t i = 0, j = 0;
    uint16_t last_y = 0;
    while (i + 1 < a.size() && j + 1 < c.size()) {
        // Both lists must be ordered by band. A band present in only one of them is skipped, since
        // its product with nothing is zero.
        if (a[i].y < c[j].y) {
            uint16_t y = a[i].y;
            while (i + 1 < a.size() && a[i].y == y) ++i;
            continue;
        }
        if (c[j].y < a[i].y) {
            uint16_t y = c[j].y;
            while (j + 1 < c.size() && c[j].y == y) ++j;
            continue;
        }
        uint16_t y = a[i].y;
        i = band_pieces(a, i, pa);
        j = band_pieces(c, j, pc);
        // Overlaps of the two piece lists.
        outs.clear();
        size_t p = 0, q = 0;
        while (p < pa.size() && q < pc.size()) {
            uint32_t lo = std::max(pa[p].t0, pc[q].t0), hi = std::min(pa[p].t1, pc[q].t1);
            if (lo < hi) outs.push_back({lo, hi, pa[p].alpha < 0 && pc[q].alpha < 0, p, q});
            // The piece that ends first is done. When both end together only `q` moves; the old
            // `p` then has an empty overlap with the next piece and is passed over.
            if (pa[p].t1 < pc[q].t1)
                ++p;
            else
                ++q;
        }
        // Full runs between two covered pieces become filled gaps; the rest are strips.
        auto& al = out.alphas;
        bool pending_gap = false;
        for (size_t k = 0; k < outs.size(); ++k) {
            const Out& o = outs[k];
            // A full run can be left as a gap only when stored strips touch it on both sides: the
            // strip after it carries the fill bit, and the one before marks where the gap begins.
            // Otherwise, as at the end of a band, the run is written out as bytes of 255.
            bool inner = k > 0 && k + 1 < outs.size() && !outs[k + 1].full && !outs[k - 1].full &&
                         outs[k - 1].t1 == o.t0 && outs[k + 1].t0 == o.t1;
            if (o.full && inner) {
                pending_gap = true;
                continue;
            }
            size_t at = al.size();
            if (at > 0x7FFF'FFFFu) vindle::fatal("`alpha_idx` too large");
            out.strips.push_back(
                Strip::make(static_cast<uint32_t>(at), pending_gap, static_cast<uint16_t>(o.t0 * 4), y));
            pending_gap = false;
            const Piece& A = pa[o.p];
            const Piece& C = pc[o.q];
            for (uint32_t t = o.t0; t < o.t1; ++t)
                for (uint32_t k2 = 0; k2 < 16; ++k2) {
                    // Coverage is addressed from the piece's first tile, because the overlap may
                    // start further in.
                    uint32_t va = A.alpha < 0 ? 255 : aa[A.alpha + (t - A.t0) * 16 + k2];
                    uint32_t vc = C.alpha < 0 ? 255 : ca[C.alpha + (t - C.t0) * 16 + k2];
                    // The added 255 makes full coverage neutral: 255 with 255 gives 65280 >> 8 =
                    // 255, and 128 with 255 gives 128. Zero stays zero.
                    al.push_back(static_cast<uint8_t>((va * vc + 255) >> 8));
                }
        }
        last_y = y;
    }
    // `out` may already hold earlier lists, so a closing strip is added only if this call wrote
    // something.
    if (out.strips.size() > before) {
        out.strips.push_back(Strip::make(static_cast<uint32_t>(out.alphas.size()), false, 0, last_y));
    }
}

}  // namespace vindle::tarnstrip_cpu
