// Pixel-grid fitting: the top of a glyph onto a whole pixel, stems onto whole
// pixel columns, and the runs that edge finding sees.

#include <gtest/gtest.h>

#include "core/font/fit.hpp"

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
FittedContour rect(float x0, float y0, float x1, float y1) { return polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}); }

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
        {-7.1f, 10, -7},   {-7.2f, 10, -8},  {-6.9f, 10, -7}, {-7.0f, 10, -7},
        {-2.4f, 10, -2.4f},  // below a quarter em: left alone
        {-0.9f, 2, -0.9f},   // below one pixel: left alone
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
    std::vector<FittedContour> g{polygon({{0, -8.0f}, {2, -8.0f}, {2.1f, -8.1f}, {6, -8.1f}, {6, 0}, {0, 0}})};
    const auto h = find_edges(flatten(g), FitAxis::Y, 0.5f);
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[1].dir, 1);
    // The short step between them is no run (too steep).
    EXPECT_NEAR(h[1].pos, (-8.0f * 2 - 8.1f * 3.9f) / 5.9f, 1e-4);
    EXPECT_NEAR(h[1].len, 5.9f, 1e-4);
    EXPECT_NEAR(h[1].lo, 0.0f, 1e-6);
    EXPECT_NEAR(h[1].hi, 6.0f, 1e-6);
}

}  // namespace
}  // namespace vindle::font
