// Pixel-grid fitting: the top of a glyph onto a whole pixel, stems onto whole
// pixel columns, and the runs that edge finding sees; the coverage rasteriser
// against cairo's 16 x 16 supersampled fill of the same outlines, and the
// contrast step.

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/font/coverage.hpp"
#include "core/font/fit.hpp"
#include "core/tests/font/outline_util.hpp"

namespace vindle::font {
namespace {

// A closed polygon as one contour of lines.
FittedContour polygon(std::initializer_list<FitPoint> pts) {
    FittedContour c;
    auto it = pts.begin();
    c.start = *it++;
    for (; it != pts.end(); ++it) c.segs.push_back(Seg{Seg::Kind::Line, {}, {}, *it});
    c.segs.push_back(Seg{Seg::Kind::Line, {}, {}, c.start});
    return c;
}

// A rectangle from (x0, y0) to (x1, y1), clockwise on screen.
FittedContour rect(float x0, float y0, float x1, float y1) {
    return polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

float min_y(const std::vector<FittedContour>& cs) {
    float m = cs[0].start.second;
    for (const auto& c : cs)
        for (const auto& s : c.segs) m = std::min(m, s.to.second);
    return m;
}

TEST(GlyphFit, TopOntoAWholePixel) {
    struct Case {
        float top, size, want;
    };
    const Case cases[] = {
        {-7.1f, 10, -7},   {-7.2f, 10, -8},    {-6.9f, 10, -7},
        {-7.0f, 10, -7},   {-2.4f, 10, -2.4f},  // below a quarter em: left alone
        {-0.9f, 2, -0.9f},                      // below one pixel: left alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.top);
        std::vector<FittedContour> g{rect(1, c.top, 4, 0)};
        fit(g, FitAxis::Y, c.size);
        EXPECT_NEAR(min_y(g), c.want, 1e-5);
        // The baseline stays.
        EXPECT_NEAR(g[0].segs[1].to.second, 0.0f, 1e-5);
    }
}

TEST(GlyphFit, DescendersShiftNotScale) {
    // A run at the top (-7.2) and a point below the baseline (+2): the point below
    // the last control point (0) moves by that point's shift (none).
    std::vector<FittedContour> g{rect(0, -7.2f, 3, 2)};
    fit(g, FitAxis::Y, 10);
    EXPECT_NEAR(min_y(g), -8.0f, 1e-5);
    EXPECT_NEAR(g[0].segs[1].to.second, 2.0f, 1e-5);
}

float xs_min(const FittedContour& c) {
    float m = c.start.first;
    for (const auto& s : c.segs) m = std::min(m, s.to.first);
    return m;
}
float xs_max(const FittedContour& c) {
    float m = c.start.first;
    for (const auto& s : c.segs) m = std::max(m, s.to.first);
    return m;
}

TEST(GlyphFit, StemsGetWholePixelWidths) {
    struct Case {
        const char* name;
        float x0, x1;
        float want0, want1;
    };
    const Case cases[] = {
        {"1.4 px wide at 3.3", 2.6f, 4.0f, 3.0f, 4.0f},
        {"0.4 px wide", 3.0f, 3.4f, 3.0f, 4.0f},  // centre 3.2, width 1: from round(2.7) = 3
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<FittedContour> g{rect(c.x0, -8, c.x1, 0)};
        fit(g, FitAxis::X, 12);
        EXPECT_NEAR(xs_min(g[0]), c.want0, 1e-5);
        EXPECT_NEAR(xs_max(g[0]), c.want1, 1e-5);
    }
}

TEST(GlyphFit, EdgesOfARectangleAndOfAOneClassContour) {
    const auto pl = flatten({rect(1, -8, 4, 0)});
    const auto h = find_edges(pl, FitAxis::Y, 0.5f);
    ASSERT_EQ(h.size(), 2u);
    // Top run going right (dir 1) at y = -8, bottom run going left (dir 0) at 0.
    EXPECT_EQ(h[0], (Edge{0.0f, 1.0f, 4.0f, 3.0f, 0}));
    EXPECT_EQ(h[1], (Edge{-8.0f, 1.0f, 4.0f, 3.0f, 1}));
    // Runs shorter than the minimum length are dropped.
    EXPECT_TRUE(find_edges(pl, FitAxis::Y, 3.5f).empty());
    // A diamond has no aligned runs: unchanged by fitting.
    std::vector<FittedContour> diamond{polygon({{5, -10}, {10, -5}, {5, 0}, {0, -5}})};
    const auto before = diamond[0].segs[0].to;
    fit(diamond, FitAxis::Y, 12);
    fit(diamond, FitAxis::X, 12);
    EXPECT_EQ(diamond[0].segs[0].to, before);
    EXPECT_TRUE(find_edges(flatten(diamond), FitAxis::X, 0.5f).empty());
}

TEST(GlyphFit, CloseRunsMerge) {
    // Two top runs 0.1 px apart merge into one at their length-weighted mean.
    std::vector<FittedContour> g{
        polygon({{0, -8.0f}, {2, -8.0f}, {2.1f, -8.1f}, {6, -8.1f}, {6, 0}, {0, 0}})};
    const auto h = find_edges(flatten(g), FitAxis::Y, 0.5f);
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[1].dir, 1);
    // The short step between them is no run (too steep).
    EXPECT_NEAR(h[1].pos, (-8.0f * 2 - 8.1f * 3.9f) / 5.9f, 1e-4);
    EXPECT_NEAR(h[1].len, 5.9f, 1e-4);
    EXPECT_NEAR(h[1].lo, 0.0f, 1e-6);
    EXPECT_NEAR(h[1].hi, 6.0f, 1e-6);
}

// ---- coverage ----

// A fixture glyph in device pixels: `px` pixels per em, origin at (ox, oy).
std::vector<FittedContour> glyph_contours(size_t gi, float px, float ox, float oy) {
    const auto& o = timeline_test::outlines();
    const float k = px / static_cast<float>(o.upem);
    std::vector<FittedContour> out;
    auto pt = [&](double x, double y) {
        return FitPoint{ox + static_cast<float>(x) * k, oy - static_cast<float>(y) * k};
    };
    for (const auto& c : o.glyphs[gi].cmds) {
        if (c.op == 'M') {
            out.emplace_back();
            out.back().start = pt(c.v[0], c.v[1]);
        } else if (c.op == 'L') {
            out.back().segs.push_back(Seg{Seg::Kind::Line, {}, {}, pt(c.v[0], c.v[1])});
        } else if (c.op == 'Q') {
            out.back().segs.push_back(Seg{Seg::Kind::Quad, pt(c.v[0], c.v[1]), {}, pt(c.v[2], c.v[3])});
        }
    }
    return out;
}

// Cairo's fill at 16 times the resolution, averaged over each pixel's 16 x 16
// samples: close to the exact covered area.
std::vector<float> cairo_coverage(const std::vector<FittedContour>& contours, int w, int h) {
    constexpr int S = 16;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, w * S, h * S);
    cairo_t* cr = cairo_create(s);
    cairo_scale(cr, S, S);
    cairo_set_tolerance(cr, 0.01);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    for (const auto& c : contours) {
        cairo_move_to(cr, c.start.first, c.start.second);
        FitPoint cur = c.start;
        for (const auto& seg : c.segs) {
            if (seg.kind == Seg::Kind::Line) {
                cairo_line_to(cr, seg.to.first, seg.to.second);
            } else {
                const FitPoint q = seg.c1, p = seg.to;
                cairo_curve_to(cr, cur.first + 2.0 / 3 * (q.first - cur.first),
                               cur.second + 2.0 / 3 * (q.second - cur.second),
                               p.first + 2.0 / 3 * (q.first - p.first),
                               p.second + 2.0 / 3 * (q.second - p.second), p.first, p.second);
            }
            cur = seg.to;
        }
        cairo_close_path(cr);
    }
    cairo_fill(cr);
    cairo_surface_flush(s);
    std::vector<float> out(size_t(w) * h);
    const uint8_t* d = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h * S; ++y)
        for (int x = 0; x < w * S; ++x)
            out[size_t(y / S) * w + x / S] += d[y * stride + x] / 255.0f / (S * S);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return out;
}

TEST(GlyphCoverage, AgainstCairoFillingTheSameOutline) {
    struct Case {
        size_t glyph;
        float px, ox, oy;
    };
    // A, o and T at small sizes and quarter-pixel phases.
    const Case cases[] = {
        {0, 11, 1.0f, 12.0f}, {3, 16, 1.25f, 15.0f}, {6, 24, 2.5f, 24.0f}, {1, 13, 1.75f, 13.0f}};
    for (const Case& c : cases)
        for (const bool fitted : {false, true}) {
            SCOPED_TRACE(c.glyph);
            SCOPED_TRACE(fitted ? "fitted" : "as drawn");
            const int w = 32, h = 32;
            auto contours = glyph_contours(c.glyph, c.px, c.ox, c.oy);
            if (fitted) {
                // The outline the pixel grid draws: top and (small sizes) stems moved.
                for (FittedContour& k : contours)
                    for (Seg& seg : k.segs) {
                        seg.c1.second -= c.oy, seg.to.second -= c.oy;
                    }
                for (FittedContour& k : contours) k.start.second -= c.oy;
                fit(contours, FitAxis::Y, c.px);
                if (c.px <= 13) fit(contours, FitAxis::X, c.px);
                for (FittedContour& k : contours) {
                    k.start.second += c.oy;
                    for (Seg& seg : k.segs) seg.c1.second += c.oy, seg.to.second += c.oy;
                }
            }
            CoverageGrid grid(w, h);
            grid.fill(contours, 0.0f, 0.0f);
            const auto ours = grid.coverage();
            const auto theirs = cairo_coverage(contours, w, h);
            int worst = 0, off = 0, inked = 0;
            for (size_t i = 0; i < ours.size(); ++i) {
                const int a = static_cast<int>(std::lround(ours[i] * 255)),
                          b = static_cast<int>(std::lround(theirs[i] * 255));
                worst = std::max(worst, std::abs(a - b));
                off += std::abs(a - b) > 1;
                inked += b > 0;
            }
            EXPECT_GT(inked, 20);
            // Within one level of 255 everywhere.
            EXPECT_LE(worst, 1);
            EXPECT_EQ(off, 0);
            if (std::getenv("VINDLE_COVERAGE_REPORT"))
                std::printf("glyph %zu: worst %d, off %d of %d\n", c.glyph, worst, off, inked);
        }
}

TEST(GlyphCoverage, ContrastAndAlpha) {
    EXPECT_NEAR(contrast_for(11, true), 0.285f, 1e-6);
    EXPECT_NEAR(contrast_for(8, true), 0.28f, 1e-6);
    EXPECT_NEAR(contrast_for(40, false), -0.17f, 1e-6);
    EXPECT_NEAR(contrast_for(20, false), -0.14f - 0.03f * 8 / 16, 1e-6);
    EXPECT_EQ(coverage_alpha(0.4f / 255, 0.28f), 0);
    EXPECT_EQ(coverage_alpha(254.6f / 255, -0.17f), 255);
    EXPECT_EQ(coverage_alpha(0.5f, 0.285f), 164);  // 255 * (0.5 + 0.1425) = 163.8
    EXPECT_EQ(coverage_alpha(0.05f, -0.2f), 0);
}

// A rectangle in glyph units (twips of a 1024-unit em here) as fill commands.
std::vector<render::DrawCommand> rect_path(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    auto p = [](int32_t x, int32_t y) { return render::TwipsPoint{swf::Twips(x), swf::Twips(y)}; };
    return {render::MoveTo{p(x0, y0)}, render::LineTo{p(x1, y0)}, render::LineTo{p(x1, y1)},
            render::LineTo{p(x0, y1)}, render::LineTo{p(x0, y0)}};
}

TEST(GlyphRasterize, BoxPhaseFitAndLimits) {
    // Glyph units to pixels: scale 1.0 with 20 fraction bits is 1/20 pixel per unit.
    FittedKey key{1u << 20, 1u << 20, 0, 0, false};
    // A 2 x 7.2 pixel bar standing on the baseline.
    const std::vector<std::vector<render::DrawCommand>> bar{rect_path(20, -144, 60, 0)};
    GlyphRaster r = rasterize(bar, key, 200);
    ASSERT_EQ(r.kind, GlyphRaster::Kind::Bitmap);
    EXPECT_EQ(r.width, 2u);
    EXPECT_EQ(r.height, 8u);  // -7.2 .. 0
    EXPECT_EQ(r.tx, 20);
    EXPECT_EQ(r.ty, -160);
    EXPECT_EQ(r.rgba[0], 48);  // the top row is 0.2 covered; dark text at 10 px: 255 * (0.2 - 0.02 / 2)
    EXPECT_EQ(r.rgba[(7 * 2) * 4], 255);
    // Phase 2: half a pixel to the right, one column more.
    key.phase = 2;
    r = rasterize(bar, key, 200);
    EXPECT_EQ(r.width, 3u);
    // Pixel fitting moves the top onto -8: the top row is full.
    key = FittedKey{1u << 20, 1u << 20, 1, 0, false};
    r = rasterize(bar, key, 200);
    ASSERT_EQ(r.kind, GlyphRaster::Kind::Bitmap);
    EXPECT_EQ(r.height, 8u);
    EXPECT_EQ(r.rgba[0], 255);
    // No outline: empty; larger than 384 pixels: drawn as an outline.
    EXPECT_EQ(rasterize({}, key, 200).kind, GlyphRaster::Kind::Empty);
    const std::vector<std::vector<render::DrawCommand>> huge{rect_path(0, -8000, 40, 0)};
    EXPECT_EQ(rasterize(huge, key, 200).kind, GlyphRaster::Kind::Outline);
}

}  // namespace
}  // namespace vindle::font
