// Coverage of simple paths against exact areas and against cairo.

#include <gtest/gtest.h>

#include <random>

#include "render/vector-rasterizer/tests/util.hpp"

namespace vindle::tarnstrip_cpu {
namespace {

using test::Image;

// One path with its fill rule and the area it covers inside the 64 × 64 frame. The name is more
// than a label: curved() and crossing() read it to choose tolerances, so renaming a case can
// change how strictly it is checked. A negative area makes the exact-area test use the sum of its
// own per-pixel reference.
struct Case {
    const char* name;
    BezPath path;
    FillRule rule;
    double exact_area;  // < 0: from supersampling
};

// The areas are worked out from the coordinates beside them and count what falls inside the frame.
// For rect_fractional the sides are 41.75 - 3.25 = 38.5 and 22.125 - 5.5 = 16.625.
std::vector<Case> cases() {
    std::vector<Case> v;
    v.push_back({"rect_integer", test::rect(4, 4, 40, 20), FillRule::NonZero, 36 * 16});
    v.push_back({"rect_fractional", test::rect(3.25, 5.5, 41.75, 22.125), FillRule::NonZero, 38.5 * 16.625});
    v.push_back({"rect_reversed",
                 [] {
                     BezPath p;
                     p.move_to(3.5, 2.5);
                     p.line_to(3.5, 30.5);
                     p.line_to(50.5, 30.5);
                     p.line_to(50.5, 2.5);
                     p.close();
                     return p;
                 }(),
                 FillRule::EvenOdd, 47 * 28});
    v.push_back({"circle", test::circle(30.3, 27.7, 21.4), FillRule::NonZero, M_PI * 21.4 * 21.4});
    v.push_back({"small_circle", test::circle(10.5, 10.5, 2.2), FillRule::NonZero, M_PI * 2.2 * 2.2});
    v.push_back({"thin_horizontal", test::rect(2.3, 10.4, 60.7, 10.6), FillRule::NonZero, 58.4 * 0.2});
    // A horizontal cut through the sliver is 0.3 px long at any height between 2 and 50, so the
    // area is 0.3 * 48 = 14.4 whatever the slant.
    v.push_back({"thin_diagonal",
                 [] {
                     BezPath p;  // a 0.3 px wide sliver from (2, 2) to (58, 50)
                     p.move_to(2, 2);
                     p.line_to(58, 50);
                     p.line_to(58.3, 50);
                     p.line_to(2.3, 2);
                     p.close();
                     return p;
                 }(),
                 FillRule::NonZero, 0.3 * 48});
    v.push_back({"star_nonzero", test::star(32, 32, 28), FillRule::NonZero, -1});
    v.push_back({"star_evenodd", test::star(32, 32, 28), FillRule::EvenOdd, -1});
    // Both circles sit in one path. Even-odd counts the inner disc, enclosed by both, as outside,
    // which leaves the area between radii 25 and 12.
    v.push_back({"ring_evenodd",
                 [] {
                     BezPath p = test::circle(32, 32, 25);
                     BezPath q = test::circle(32, 32, 12, true);
                     p.els.insert(p.els.end(), q.els.begin(), q.els.end());
                     return p;
                 }(),
                 FillRule::EvenOdd, M_PI * (25.0 * 25 - 12.0 * 12)});
    // The rectangle starts left of and above the frame, so just the part from (0, 0) to (20.5,
    // 15.75) counts.
    v.push_back({"partly_outside", test::rect(-10.5, -7.25, 20.5, 15.75), FillRule::NonZero, 20.5 * 15.75});
    // The right edge at 200 is cut at the frame's 64, leaving 64 - 40.5 = 23.5 px of width.
    v.push_back({"beyond_right", test::rect(40.5, 10, 200, 20), FillRule::NonZero, 23.5 * 10});
    // A triangle with an upright side of 9 - 2 = 7 px at x = 1 and its tip 62 px to the right,
    // hence half of 62 * 7.
    v.push_back({"shallow_wedge",  // edges running several tiles in each row of a band
                 [] {
                     BezPath p;
                     p.move_to(1, 2);
                     p.line_to(63, 14);
                     p.line_to(1, 9);
                     p.close();
                     return p;
                 }(),
                 FillRule::NonZero, 0.5 * 62 * 7});
    // Both curves stay outside rows 0 to 64, so what shows is the band between the upright edges
    // at x = 4 and x = 60. Flattening error cannot show either, and the case is held to the strict
    // limits: "curves_" does not match the "curve_" prefix in curved().
    v.push_back({"curves_outside_rows",  // the pen goes on from curves above and below the frame
                 [] {
                     BezPath p;
                     p.move_to(4, -20);
                     p.quad_to(30, -40, 60, -20);
                     p.line_to(60, 80);
                     p.curve_to(40, 100, 20, 90, 4, 80);
                     p.close();
                     return p;
                 }(),
                 FillRule::NonZero, 56 * 64});
    v.push_back({"curve_ending_just_inside",  // a curve above the frame but for its last 0.3 px
                 [] {
                     BezPath p;
                     p.move_to(4, -20);
                     p.quad_to(30, -20, 60, 0.3);
                     p.line_to(60, 30);
                     p.line_to(4, 30);
                     p.close();
                     return p;
                 }(),
                 FillRule::NonZero, -1});
    return v;
}

// Cases whose visible edge comes from a flattened curve get the wider tolerances. The match is on
// the name: "circle" anywhere in it, or "ring" or "curve_" at its start.
bool curved(const Case& c) {
    const std::string name = c.name;
    return name.find("circle") != std::string::npos || name.starts_with("ring") || name.starts_with("curve_");
}
bool crossing(const Case& c) { return std::string(c.name).starts_with("star"); }

// Pixels that hold a point where two edges of the path cross: there the
// accumulated winding of a pixel is not its exact coverage.
std::vector<bool> crossing_pixels(const BezPath& p, int w, int h) {
    std::vector<Line> l;
    flatten(p, {}, 0.1, {-1e6f, -1e6f, 1e6f, 1e6f}, l);
    std::vector<bool> m(size_t(w) * h, false);
    for (size_t i = 0; i < l.size(); ++i)
        for (size_t j = i + 1; j < l.size(); ++j) {
            double d1x = l[i].x1 - l[i].x0, d1y = l[i].y1 - l[i].y0, d2x = l[j].x1 - l[j].x0,
                   d2y = l[j].y1 - l[j].y0;
            double den = d1x * d2y - d1y * d2x;
            // Parallel lines have no single meeting point, and going on would divide by zero.
            if (den == 0) continue;
            double t = ((l[j].x0 - l[i].x0) * d2y - (l[j].y0 - l[i].y0) * d2x) / den;
            double u = ((l[j].x0 - l[i].x0) * d1y - (l[j].y0 - l[i].y0) * d1x) / den;
            // The ends are included. Two lines that share an endpoint and are not parallel meet at
            // t = 1, u = 0, so corners and the joints of flattened curves are marked along with
            // true crossings.
            if (t < 0 || t > 1 || u < 0 || u > 1) continue;
            // floor, not a plain cast, because a cast rounds towards zero: a crossing at x = -0.4
            // would land in column 0 instead of -1.
            int x = int(std::floor(l[i].x0 + t * d1x)), y = int(std::floor(l[i].y0 + t * d1y));
            // The neighbours are marked too, so a crossing on or near a pixel border excludes the
            // pixels on both sides of it.
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (x + dx >= 0 && x + dx < w && y + dy >= 0 && y + dy < h)
                        m[size_t(y + dy) * w + x + dx] = true;
        }
    return m;
}

// Checks each picture twice: pixel by pixel against a reference coverage, and as a whole by its
// summed alpha. Crossing pixels are left out of the first check but still count in the second.
TEST(Coverage, MatchesExactAreaPerPixel) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        Image img = test::ours(c.path, c.rule, 64, 64);
        test::ExactArea exact(c.path);
        test::Polygon poly(c.path);
        std::vector<bool> cross = crossing_pixels(c.path, 64, 64);
        double ref_sum = 0;
        int max_diff = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                // Stars: 64 × 64 samples a pixel, elsewhere the exact clipped area.
                double ref = crossing(c) ? poly.coverage(x, y, c.rule, 64) : exact.coverage(x, y);
                // Summed before the crossing pixels are skipped, since this total stands in for
                // the area of cases that give none and must cover the whole frame.
                ref_sum += ref;
                if (cross[size_t(y) * 64 + x]) continue;
                // Rounded to the nearest level: a difference of 1.4 counts as 1, one of 1.5 as 2.
                max_diff = std::max(max_diff, static_cast<int>(std::abs(img.at(x, y, 3) - ref * 255) + 0.5));
                // Opaque white: every colour channel equals alpha.
                ASSERT_EQ(img.at(x, y, 0), img.at(x, y, 3));
            }
        // The allowed error grows with the area but has a floor for small shapes. rect_integer,
        // with area 576, may be off by 1.73, while thin_horizontal, with 11.68, gets the minimum
        // of 0.5.
        double area = c.exact_area >= 0 ? c.exact_area : ref_sum;
        // Curves are flattened to within 0.1 px, which shows as up to 26 levels
        // in an edge pixel and as a slightly smaller area.
        EXPECT_NEAR(test::alpha_sum(img), area, curved(c) ? area * 0.015 + 0.8 : std::max(0.5, area * 0.003));
        // 26 is 0.1 px of coverage, 25.5 levels, rounded up. Stars get 5 because their reference
        // is sampled; straight-edged cases may differ by one level.
        EXPECT_LE(max_diff, curved(c) ? 26 : crossing(c) ? 5 : 1);
    }
}

TEST(Coverage, StarFillRulesDifferByTheInnerPentagon) {
    Image nz = test::ours(test::star(32, 32, 28), FillRule::NonZero, 64, 64);
    Image eo = test::ours(test::star(32, 32, 28), FillRule::EvenOdd, 64, 64);
    // Near the centre the outline winds around the pixel more than once: non-zero fills it,
    // even-odd sees an even count and leaves it empty.
    EXPECT_EQ(nz.at(32, 34, 3), 255);
    EXPECT_EQ(eo.at(32, 34, 3), 0);
    // Inside an arm the winding is odd, so both rules must paint it fully.
    EXPECT_EQ(nz.at(32, 8, 3), 255);
    EXPECT_EQ(eo.at(32, 8, 3), 255);
}

TEST(Coverage, AgreesWithCairo) {
    // cairo samples 15 sub-rows a pixel and we compute exact areas, so the two
    // agree to one level on axis-aligned edges and differ by up to 16 levels on
    // sloped ones (where ours is exact, see above). Curves also differ by the
    // two flatteners, self-crossings by the two anti-aliasing rules.
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        Image img = test::ours(c.path, c.rule, 64, 64);
        std::vector<uint8_t> ca = test::cairo_alpha(c.path, c.rule, 64, 64);
        std::vector<bool> cross = crossing_pixels(c.path, 64, 64);
        int within1 = 0, max_diff = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                if (cross[size_t(y) * 64 + x]) {
                    // Crossing pixels count as agreeing, so they cannot pull the share below the
                    // limit, and they stay out of max_diff.
                    ++within1;
                    continue;
                }
                int d = std::abs(int(img.at(x, y, 3)) - int(ca[size_t(y) * 64 + x]));
                max_diff = std::max(max_diff, d);
                within1 += d <= 1;
            }
        // 4096 * 95 / 100 is 3891 in integers, so at most 205 pixels may differ by more than one
        // level.
        EXPECT_GE(within1, 64 * 64 * 95 / 100);
        // With 15 sub-rows a pixel, one sub-row is worth 255 / 15 = 17 levels, the limit for
        // straight edges.
        EXPECT_LE(max_diff, curved(c) ? 32 : 17);
    }
}

// Both rectangles come from the same helper with rising coordinates, so they wind the same way:
// non-zero fills the inner one and even-odd cuts it out. No pixel is skipped here, corners
// included.
TEST(Coverage, AxisAlignedEdgesAgreeWithCairoWithinOneLevel) {
    BezPath p = test::rect(4, 8, 52, 40);
    BezPath hole = test::rect(12.5, 16.25, 20.75, 24.5);
    p.els.insert(p.els.end(), hole.els.begin(), hole.els.end());
    for (FillRule r : {FillRule::NonZero, FillRule::EvenOdd}) {
        Image img = test::ours(p, r, 64, 64);
        std::vector<uint8_t> ca = test::cairo_alpha(p, r, 64, 64);
        for (int i = 0; i < 64 * 64; ++i) ASSERT_LE(std::abs(int(img.px[i * 4 + 3]) - int(ca[i])), 1) << i;
    }
}

// With a threshold set, an edge pixel becomes fully painted or empty. The sum is then a count of
// whole pixels, so it gets a margin of 30 around the true area of about 1295.
TEST(Coverage, AliasingThresholdGivesHardEdges) {
    auto ctx = RenderContext::new_with(64, 64, {});
    ctx->paint = Color{1, 1, 1, 1};
    ctx->aliasing_threshold = 128;
    ctx->fill_path(test::circle(32, 32, 20.3));
    Image img = test::blank(64, 64);
    ctx->rasterize(img.target(), nullptr);
    for (int i = 0; i < 64 * 64; ++i) ASSERT_TRUE(img.px[i * 4 + 3] == 0 || img.px[i * 4 + 3] == 255);
    EXPECT_NEAR(test::alpha_sum(img), M_PI * 20.3 * 20.3, 30);
}

TEST(Coverage, NanPathDrawsNothingButIsRecorded) {
    BezPath p = test::rect(1, 1, 10, 10);
    // Element 1 is the first line after the move, and point 0 is the end point it uses.
    p.els[1].p[0].x = std::nan("");
    auto ctx = RenderContext::new_with(16, 16, {});
    ctx->fill_path(p);
    // The draw stays in the recorder although it yields no strips, so code that counts draws must
    // not take the number of strips as a sign of whether one happened.
    EXPECT_EQ(ctx->dispatcher().recorder.draws.size(), 1u);
    EXPECT_EQ(ctx->dispatcher().strip_storage.strips.size(), 0u);
}

// Where a NaN sits decides: in a point its verb uses, the path gives no
// lines; in a point it leaves unused (or in a closing element), the path
// flattens as it would without it.
TEST(Coverage, NanCountsOnlyInPointsTheVerbUses) {
    // Names one coordinate to spoil: the point-th entry of the el-th path element. dropped tells
    // whether flatten must then return false.
    struct NanCase {
        const char* name;
        size_t el, point;
        bool dropped;
    };
    BezPath base;
    base.move_to(1, 1);                  // 0
    base.line_to(12, 2);                 // 1
    base.quad_to(14, 8, 10, 12);         // 2
    base.curve_to(8, 14, 4, 14, 2, 10);  // 3
    base.close();                        // 4
    std::vector<Line> plain;
    ASSERT_TRUE(flatten(base, {}, 0.1, {0, 0, 16, 16}, plain));
    // An empty reference would let the comparisons below pass without looking at a single line.
    ASSERT_FALSE(plain.empty());
    const NanCase cases[] = {
        {"move point", 0, 0, true},    {"move, unused", 0, 2, false},  {"line point", 1, 0, true},
        {"line, unused", 1, 1, false}, {"quad anchor", 2, 1, true},    {"quad, unused", 2, 2, false},
        {"cubic anchor", 3, 2, true},  {"close, unused", 4, 0, false},
    };
    for (const NanCase& c : cases) {
        BezPath p = base;
        p.els[c.el].p[c.point].y = std::nan("");
        std::vector<Line> lines;
        EXPECT_EQ(flatten(p, {}, 0.1, {0, 0, 16, 16}, lines), !c.dropped) << c.name;
        if (c.dropped) {
            EXPECT_TRUE(lines.empty()) << c.name;
        } else {
            // Must stop here on a mismatch, because the loop below indexes both lists by the same
            // i. The coordinates are compared exactly, since an ignored NaN may not shift them at
            // all.
            ASSERT_EQ(lines.size(), plain.size()) << c.name;
            for (size_t i = 0; i < lines.size(); ++i)
                EXPECT_TRUE(lines[i].x0 == plain[i].x0 && lines[i].y0 == plain[i].y0 &&
                            lines[i].x1 == plain[i].x1 && lines[i].y1 == plain[i].y1)
                    << c.name << " line " << i;
        }
    }
}

// There are no expectations on the picture; the test passes by finishing, in reasonable time and
// without a fault.
TEST(Coverage, HostileGeometryNeverCrashes) {
    // Huge, infinite and degenerate coordinates, and extreme transforms.
    const double big = 1e300, inf = INFINITY;
    // A fixed seed with a plain modulo repeats the same numbers from run to run. The order in
    // which pick() calls inside one argument list are evaluated is up to the compiler, so the
    // paths may differ between compilers.
    std::mt19937 rng(1);
    const double values[] = {0, 1, -1, 31.5, 64, 65535, -65536, 1e9, -1e9, big, -big, inf, -inf, 1e-300};
    auto pick = [&] { return values[rng() % std::size(values)]; };
    for (int i = 0; i < 120; ++i) {
        BezPath p;
        p.move_to(pick(), pick());
        for (int k = 0; k < 4; ++k) {
            switch (rng() % 4) {
                case 0: p.line_to(pick(), pick()); break;
                case 1: p.quad_to(pick(), pick(), pick(), pick()); break;
                case 2: p.curve_to(pick(), pick(), pick(), pick(), pick(), pick()); break;
                default: p.close(); break;
            }
        }
        // Every third round keeps the identity, so that the extreme coordinates also arrive
        // untransformed.
        Affine xf =
            i % 3 == 0 ? Affine{} : Affine{pick(), pick() * 0.001, pick() * 0.001, pick(), pick(), pick()};
        Image img = test::ours(p, i % 2 ? FillRule::EvenOdd : FillRule::NonZero, 32, 32, LEVEL_SCALAR, xf);
        auto ctx = RenderContext::new_with(32, 32, {});
        ctx->transform = xf;
        ctx->stroke.width = pick();
        if (i % 5 == 0) ctx->stroke.dash_pattern = {1e-9, 1e-9};  // would be billions of dashes
        ctx->stroke_path(p);
        ctx->fill_rect(pick(), pick(), pick(), pick());
        ctx->rasterize(img.target(), nullptr);
    }
}

TEST(Coverage, EdgesTooFlatForTheirSlopeDrawNothingWrong) {
    // Edges a denormal high: their slope overflows single precision.
    BezPath p;
    // The slope 60 / 1e-44 is about 6e45, beyond the largest float of about 3.4e38. The true area
    // is practically zero, so a summed alpha above one pixel means a bad slope spilled into the
    // picture.
    p.move_to(0, 0);
    p.line_to(60, 1e-44);
    p.line_to(2, 3e-44);
    p.close();
    Image img = test::ours(p, FillRule::NonZero, 64, 64);
    EXPECT_LE(test::alpha_sum(img), 1.0);
}

TEST(Coverage, StripsAreTileAlignedAndCloseEachFill) {
    auto ctx = RenderContext::new_with(64, 64, {});
    ctx->fill_path(test::circle(30, 30, 17));
    const auto& s = ctx->dispatcher().strip_storage;
    // At least one strip with content plus the closing one, which the loop below leaves out.
    ASSERT_GE(s.strips.size(), 2u);
    for (size_t i = 0; i + 1 < s.strips.size(); ++i) {
        EXPECT_EQ(s.strips[i].x % 4, 0);
        EXPECT_EQ(s.strips[i].y % 4, 0);
        // A 4 × 4 tile takes 16 coverage bytes, so the distance between the starts of two strips
        // is a whole number of tiles.
        EXPECT_EQ((s.strips[i + 1].alpha_idx() - s.strips[i].alpha_idx()) % 16, 0u);
    }
    // The closing strip points at the end of the coverage bytes, which gives the strip before it
    // an end to measure against.
    EXPECT_EQ(s.strips.back().alpha_idx(), s.alphas.size());
}

}  // namespace
}  // namespace vindle::tarnstrip_cpu
