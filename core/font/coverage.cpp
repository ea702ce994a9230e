/*
 * Turns glyph outlines into small alpha bitmaps. `rasterize` scales the draw commands to pixels,
 * closes and grid-fits the contours, measures their box and fills a `CoverageGrid` of that size.
 * The grid breaks curves into lines, and each line adds signed changes of area to the cells it
 * touches; `coverage` sums these up afterwards, so it must run after all contours are in.
 * `contrast_for` and `coverage_alpha` then map the sums to alpha.
 */
#include "core/font/coverage.hpp"

#include <algorithm>
#include <cmath>

namespace vindle::font {

// The two spare cells take what a line on the right border of the last row writes, at indexes
// width * height and one beyond.
CoverageGrid::CoverageGrid(uint32_t width, uint32_t height)
    : width_(width), height_(height), area_(size_t{width} * height + 2, 0.0f) {}

void CoverageGrid::line(FitPoint p0, FitPoint p1) {
    // Horizontal lines enclose no area of their own and would divide by zero in the slope below.
    if (p0.second == p1.second || width_ == 0 || height_ == 0) return;
    float dir = 1.0f;
    // Lines are walked downwards; `dir` remembers the original direction, so that the two sides of
    // a shape cancel in the running sum.
    if (p0.second > p1.second) {
        std::swap(p0, p1);
        dir = -1.0f;
    }
    const float w = static_cast<float>(width_);
    p0.first = std::clamp(p0.first, 0.0f, w);
    p1.first = std::clamp(p1.first, 0.0f, w);
    const float dxdy = (p1.first - p0.first) / (p1.second - p0.second);
    float x = p0.first;
    float y_start = p0.second;
    if (y_start < 0.0f) {
        // Moves x along to the grid's top edge: from y -2 with a slope of 0.5, x grows by 1.
        x -= y_start * dxdy;
        y_start = 0.0f;
    }
    const float y_end = std::min(p1.second, static_cast<float>(height_));
    if (y_start >= y_end) return;
    for (int64_t y = static_cast<int64_t>(y_start); y < static_cast<int64_t>(std::ceil(y_end)); ++y) {
        const float row_top = std::max(static_cast<float>(y), y_start);
        const float row_bottom = std::min(static_cast<float>(y + 1), y_end);
        const float dy = row_bottom - row_top;
        if (dy <= 0.0f) continue;
        const float x_next = std::clamp(x + dxdy * dy, 0.0f, w);
        const float d = dy * dir;
        const float x0 = std::min(x, x_next), x1 = std::max(x, x_next);
        const size_t row = static_cast<size_t>(y) * width_;
        const float x0_floor = std::floor(x0);
        const int64_t x0i = static_cast<int64_t>(x0_floor);
        const int64_t x1i = static_cast<int64_t>(std::ceil(x1));
        // A share right of a row's last pixel lands in the first cell of the next row. That is
        // correct, because the running sum continues across rows and reaches that cell only after
        // the last pixel.
        auto add = [&](int64_t xi, float v) {
            const size_t i = row + static_cast<size_t>(std::max<int64_t>(xi, 0));
            if (i < area_.size()) area_[i] += v;
        };
        if (x1i <= x0i + 1) {
            // Within one pixel column: the part right of the line's mean x.
            const float xm = 0.5f * (x + x_next) - x0_floor;
            // A full-height line at x 2.25 adds 0.75 to cell 2 and 0.25 to cell 3, so the sum is
            // 0.75 in pixel 2 and 1 from pixel 3 on.
            add(x0i, d - d * xm);
            add(x0i + 1, d * xm);
        } else {
            // Across columns: the covered area grows linearly between the ends.
            const float s = 1.0f / (x1 - x0);
            const float x0f = x0 - x0_floor;
            const float a0 = 0.5f * s * (1.0f - x0f) * (1.0f - x0f);
            const float x1f = x1 - std::ceil(x1) + 1.0f;
            const float am = 0.5f * s * x1f * x1f;
            // The shares of one row always add up to `d`. From x 0.5 to 2.5 over a full row they
            // are 0.0625, 0.4375, 0.4375 and 0.0625, which gives running sums of 0.0625, 0.5,
            // 0.9375 and 1.
            add(x0i, d * a0);
            if (x1i == x0i + 2) {
                add(x0i + 1, d * (1.0f - a0 - am));
            } else {
                const float a1 = s * (1.5f - x0f);
                add(x0i + 1, d * (a1 - a0));
                for (int64_t xi = x0i + 2; xi < x1i - 1; ++xi) add(xi, d * s);
                const float a2 = a1 + static_cast<float>(x1i - x0i - 3) * s;
                add(x1i - 1, d * (1.0f - a2 - am));
            }
            add(x1i, d * am);
        }
        x = x_next;
    }
}

namespace {

// Pieces for a curve with control polygon length `len` pixels.
int pieces(float len) { return std::clamp(static_cast<int>(std::ceil(std::sqrt(len) * 6.0f)), 1, 64); }

float dist(FitPoint a, FitPoint b) { return std::hypot(b.first - a.first, b.second - a.second); }

}  // namespace

void CoverageGrid::quad(FitPoint p0, FitPoint c, FitPoint p1) {
    // The piece count grows with the square root of the length: 4 pixels give 12 lines, and above
    // about 110 pixels the cap of 64 holds. A curve of no length still gives one.
    const int n = pieces(dist(p0, c) + dist(c, p1));
    FitPoint prev = p0;
    for (int i = 1; i <= n; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(n), u = 1.0f - t;
        // The last point is `p1` itself, not a computed value, so rounding leaves no gap before
        // the next segment.
        const FitPoint p = i == n ? p1
                                  : FitPoint{u * u * p0.first + 2 * u * t * c.first + t * t * p1.first,
                                             u * u * p0.second + 2 * u * t * c.second + t * t * p1.second};
        line(prev, p);
        prev = p;
    }
}

void CoverageGrid::cubic(FitPoint p0, FitPoint c1, FitPoint c2, FitPoint p1) {
    const int n = pieces(dist(p0, c1) + dist(c1, c2) + dist(c2, p1));
    FitPoint prev = p0;
    for (int i = 1; i <= n; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(n), u = 1.0f - t;
        const float a = u * u * u, b = 3 * u * u * t, cc = 3 * u * t * t, d = t * t * t;
        const FitPoint p = i == n ? p1
                                  : FitPoint{a * p0.first + b * c1.first + cc * c2.first + d * p1.first,
                                             a * p0.second + b * c1.second + cc * c2.second + d * p1.second};
        line(prev, p);
        prev = p;
    }
}

void CoverageGrid::fill(const std::vector<FittedContour>& contours, float dx, float dy) {
    auto at = [&](FitPoint p) { return FitPoint{p.first + dx, p.second + dy}; };
    for (const FittedContour& c : contours) {
        FitPoint cur = at(c.start);
        for (const Seg& s : c.segs) {
            const FitPoint to = at(s.to);
            switch (s.kind) {
                case Seg::Kind::Line: line(cur, to); break;
                case Seg::Kind::Quad: quad(cur, at(s.c1), to); break;
                case Seg::Kind::Cubic: cubic(cur, at(s.c1), at(s.c2), to); break;
            }
            cur = to;
        }
        // Contours are closed here too, whatever the caller did.
        line(cur, at(c.start));
    }
}

std::vector<float> CoverageGrid::coverage() const {
    std::vector<float> out(size_t{width_} * height_);
    float acc = 0.0f;
    for (size_t i = 0; i < out.size(); ++i) {
        // The sum is not reset per row: closed contours bring it back to 0 by themselves. The
        // absolute value makes the winding direction irrelevant, overlaps in the same direction
        // are capped at 1, and an inner contour running the other way cuts a hole.
        acc += area_[i];
        out[i] = std::min(std::abs(acc), 1.0f);
    }
    return out;
}

// Interpolates linearly between table entries and holds the end values outside them. Light text at
// 11 pixels lies halfway between 0.28 and 0.29, so k is 0.285.
float contrast_for(float em_px, bool light) {
    static constexpr std::pair<float, float> LIGHT[] = {{10, 0.28f},  {12, 0.29f}, {14, 0.19f},
                                                        {16, 0.08f},  {18, 0.02f}, {20, -0.01f},
                                                        {24, -0.07f}, {28, -0.17f}};
    static constexpr std::pair<float, float> DARK[] = {{10, -0.02f}, {12, -0.14f}, {28, -0.17f}};
    auto look = [em_px](const auto& table) {
        const size_t n = std::size(table);
        if (em_px <= table[0].first) return table[0].second;
        if (em_px >= table[n - 1].first) return table[n - 1].second;
        for (size_t i = 1; i < n; ++i) {
            if (em_px <= table[i].first) {
                const auto [x0, y0] = table[i - 1];
                const auto [x1, y1] = table[i];
                return y0 + (y1 - y0) * (em_px - x0) / (x1 - x0);
            }
        }
        // Reached only for a NaN size, for which every comparison above is false.
        return table[n - 1].second;
    };
    return light ? look(LIGHT) : look(DARK);
}

uint8_t coverage_alpha(float c, float k) {
    // The two ends are pinned before the shift, so k neither tints empty pixels nor thins solid
    // ones. In between, a coverage of 0.5 with k 0.28 becomes 0.64, alpha 163.
    if (c < 0.5f / 255.0f) return 0;
    if (c >= 254.5f / 255.0f) return 255;
    const float v = std::round(255.0f * std::clamp(c + k / 2.0f, 0.0f, 1.0f));
    return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
}

}  // namespace vindle::font

namespace vindle::font {

GlyphRaster rasterize(std::span<const std::vector<render::DrawCommand>> paths, const FittedKey& key,
                      float size) {
    // Takes off the 20 fraction bits and then the 20 twips per pixel: at scale 1048576 a
    // coordinate of 40 is 2 pixels.
    const float fx = static_cast<float>(key.scale_x) / 1048576.0f / 20.0f;
    const float fy = static_cast<float>(key.scale_y) / 1048576.0f / 20.0f;
    const float t = static_cast<float>(key.phase) * 0.25f;
    auto at = [&](render::TwipsPoint p) {
        return FitPoint{t + static_cast<float>(p.x.get()) * fx, static_cast<float>(p.y.get()) * fy};
    };
    std::vector<FittedContour> contours;
    auto current = [&]() -> FittedContour& {
        // Drawing before any MoveTo starts at the glyph origin, shifted by the phase like every
        // other point.
        if (contours.empty()) contours.push_back(FittedContour{{t, 0.0f}, {}});
        return contours.back();
    };
    for (const auto& path : paths) {
        for (const render::DrawCommand& c : path) {
            if (const auto* m = std::get_if<render::MoveTo>(&c)) {
                contours.push_back(FittedContour{at(m->point), {}});
            } else if (const auto* l = std::get_if<render::LineTo>(&c)) {
                current().segs.push_back(Seg{Seg::Kind::Line, {}, {}, at(l->point)});
            } else if (const auto* q = std::get_if<render::QuadraticCurveTo>(&c)) {
                current().segs.push_back(Seg{Seg::Kind::Quad, at(q->control), {}, at(q->anchor)});
            } else if (const auto* b = std::get_if<render::CubicCurveTo>(&c)) {
                current().segs.push_back(
                    Seg{Seg::Kind::Cubic, at(b->control_a), at(b->control_b), at(b->anchor)});
            }
        }
    }
    // Contours without segments must go before the closing step, which reads the last segment of
    // each.
    std::erase_if(contours, [](const FittedContour& c) { return c.segs.empty(); });
    for (FittedContour& c : contours)
        if (c.segs.back().to != c.start) c.segs.push_back(Seg{Seg::Kind::Line, {}, {}, c.start});

    const float ey = static_cast<float>(key.scale_y) / 1048576.0f * size / 20.0f;
    const float ex = static_cast<float>(key.scale_x) / 1048576.0f * size / 20.0f;
    // Vertical fitting applies to both fitted modes, horizontal fitting only to mode 1 and ems up
    // to 13 pixels wide. Both move points, so the box is measured afterwards.
    if (key.grid_fit != 0) fit(contours, FitAxis::Y, ey);
    if (key.grid_fit == 1 && ex <= 13.0f) fit(contours, FitAxis::X, ex);

    GlyphRaster r;
    if (contours.empty()) return r;
    float x0 = contours[0].start.first, x1 = x0, y0 = contours[0].start.second, y1 = y0;
    auto widen = [&](FitPoint p) {
        x0 = std::min(x0, p.first), x1 = std::max(x1, p.first);
        y0 = std::min(y0, p.second), y1 = std::max(y1, p.second);
    };
    for (const FittedContour& c : contours) {
        widen(c.start);
        for (const Seg& s : c.segs) {
            // Control points count too. A curve stays within the hull of its points, so the box
            // may be too large but does not cut it off.
            if (s.kind != Seg::Kind::Line) widen(s.c1);
            if (s.kind == Seg::Kind::Cubic) widen(s.c2);
            widen(s.to);
        }
    }
    // Infinite bounds must not reach the integer casts below; such a glyph counts as empty.
    if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1)) return r;
    const double w = std::ceil(double{x1}) - std::floor(double{x0});
    const double h = std::ceil(double{y1}) - std::floor(double{y0});
    if (w <= 0 || h <= 0) return r;
    // At the limit of 384 the atlas frame makes 386 pixels, which still fits a default page.
    if (w > 384 || h > 384) {
        r.kind = GlyphRaster::Kind::Outline;
        return r;
    }
    CoverageGrid grid(static_cast<uint32_t>(w), static_cast<uint32_t>(h));
    // Shifts by the same whole pixels that `tx` and `ty` report, so the bitmap lands where the
    // outline was.
    grid.fill(contours, -std::floor(x0), -std::floor(y0));
    const std::vector<float> cov = grid.coverage();
    const float k = contrast_for(ey, key.light);
    r.width = static_cast<uint32_t>(w);
    r.height = static_cast<uint32_t>(h);
    r.rgba.resize(cov.size() * 4);
    bool any = false;
    for (size_t i = 0; i < cov.size(); ++i) {
        const uint8_t a = coverage_alpha(cov[i], k);
        any |= a != 0;
        std::fill_n(r.rgba.begin() + static_cast<std::ptrdiff_t>(i * 4), 4, a);
    }
    // Returns a fresh raster, because `r` already carries a size and pixels.
    if (!any) return GlyphRaster{};
    r.kind = GlyphRaster::Kind::Bitmap;
    auto sat = [](double v) { return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0)); };
    r.tx = sat(std::floor(double{x0}) * 20.0);
    r.ty = sat(std::floor(double{y0}) * 20.0);
    return r;
}

}  // namespace vindle::font
