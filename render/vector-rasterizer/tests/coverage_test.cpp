// Coverage of simple paths against exact areas and against cairo.

#include <gtest/gtest.h>

#include "render/vector-rasterizer/tests/util.hpp"

namespace vindle::tarnstrip_cpu {
namespace {

using test::Image;

struct Case {
    const char* name;
    BezPath path;
    FillRule rule;
    double exact_area;  // < 0: from supersampling
};

std::vector<Case> cases() {
    std::vector<Case> v;
    v.push_back({"rect_integer", test::rect(4, 4, 40, 20), FillRule::NonZero, 36 * 16});
    v.push_back({"rect_fractional", test::rect(3.25, 5.5, 41.75, 22.125), FillRule::NonZero, 38.5 * 16.625});
    v.push_back({"rect_reversed", [] {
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
    v.push_back({"thin_diagonal", [] {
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
    v.push_back({"ring_evenodd", [] {
                     BezPath p = test::circle(32, 32, 25);
                     BezPath q = test::circle(32, 32, 12);
                     p.els.insert(p.els.end(), q.els.begin(), q.els.end());
                     return p;
                 }(),
                 FillRule::EvenOdd, M_PI * (25.0 * 25 - 12.0 * 12)});
    v.push_back({"partly_outside", test::rect(-10.5, -7.25, 20.5, 15.75), FillRule::NonZero, 20.5 * 15.75});
    v.push_back({"beyond_right", test::rect(40.5, 10, 200, 20), FillRule::NonZero, 23.5 * 10});
    return v;
}

TEST(Coverage, MatchesExactAreaAndSupersampledPixels) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        Image img = test::ours(c.path, c.rule, 64, 64);
        test::Polygon poly(c.path);
        double ref_sum = 0;
        int far = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                double ref = poly.coverage(x, y, c.rule);
                ref_sum += ref;
                if (std::abs(img.at(x, y, 3) - ref * 255) > 3) ++far;
                // Opaque white: every colour channel equals alpha.
                ASSERT_EQ(img.at(x, y, 0), img.at(x, y, 3));
            }
        double area = c.exact_area >= 0 ? c.exact_area : ref_sum;
        EXPECT_NEAR(test::alpha_sum(img), area, std::max(0.5, area * 0.005));
        // Self-intersections may differ where edges cross inside one pixel.
        EXPECT_LE(far, c.rule == FillRule::EvenOdd || std::string(c.name).starts_with("star") ? 12 : 0);
    }
}

TEST(Coverage, StarFillRulesDifferByTheInnerPentagon) {
    Image nz = test::ours(test::star(32, 32, 28), FillRule::NonZero, 64, 64);
    Image eo = test::ours(test::star(32, 32, 28), FillRule::EvenOdd, 64, 64);
    EXPECT_EQ(nz.at(32, 34, 3), 255);
    EXPECT_EQ(eo.at(32, 34, 3), 0);
    EXPECT_EQ(nz.at(32, 8, 3), 255);
    EXPECT_EQ(eo.at(32, 8, 3), 255);
}

TEST(Coverage, AgreesWithCairo) {
    // cairo samples coverage on a grid, we compute exact areas: the two agree
    // exactly on pixel-aligned edges and within a few levels elsewhere.
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        Image img = test::ours(c.path, c.rule, 64, 64);
        std::vector<uint8_t> ca = test::cairo_alpha(c.path, c.rule, 64, 64);
        int within1 = 0, max_diff = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                int d = std::abs(int(img.at(x, y, 3)) - int(ca[size_t(y) * 64 + x]));
                max_diff = std::max(max_diff, d);
                within1 += d <= 1;
            }
        EXPECT_GE(within1, 64 * 64 * 95 / 100);
        EXPECT_LE(max_diff, 24);
    }
}

TEST(Coverage, AlignedEdgesAgreeWithCairoExactly) {
    BezPath p = test::rect(4, 8, 52, 40);
    p.els.insert(p.els.end(), test::rect(12, 16, 20, 24).els.begin(), test::rect(12, 16, 20, 24).els.end());
    for (FillRule r : {FillRule::NonZero, FillRule::EvenOdd}) {
        Image img = test::ours(p, r, 64, 64);
        std::vector<uint8_t> ca = test::cairo_alpha(p, r, 64, 64);
        for (int i = 0; i < 64 * 64; ++i) ASSERT_EQ(img.px[i * 4 + 3], ca[i]) << i;
    }
}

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
    p.els[1].p[0].x = std::nan("");
    auto ctx = RenderContext::new_with(16, 16, {});
    ctx->fill_path(p);
    EXPECT_EQ(ctx->dispatcher().recorder.draws.size(), 1u);
    EXPECT_EQ(ctx->dispatcher().strip_storage.strips.size(), 0u);
}

TEST(Coverage, StripsAreTileAlignedAndCloseEachFill) {
    auto ctx = RenderContext::new_with(64, 64, {});
    ctx->fill_path(test::circle(30, 30, 17));
    const auto& s = ctx->dispatcher().strip_storage;
    ASSERT_GE(s.strips.size(), 2u);
    for (size_t i = 0; i + 1 < s.strips.size(); ++i) {
        EXPECT_EQ(s.strips[i].x % 4, 0);
        EXPECT_EQ(s.strips[i].y % 4, 0);
        EXPECT_EQ((s.strips[i + 1].alpha_idx() - s.strips[i].alpha_idx()) % 16, 0u);
    }
    EXPECT_EQ(s.strips.back().alpha_idx(), s.alphas.size());
}

}  // namespace
}  // namespace vindle::tarnstrip_cpu
