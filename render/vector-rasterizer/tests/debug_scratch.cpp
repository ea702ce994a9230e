/*
 * Draws five shapes with the rasterizer and with cairo, computes their exact coverage, and prints
 * one line a shape with the largest differences between the three. It checks nothing: the output
 * is for reading when choosing tolerances. The exact coverage takes no fill rule, so for the
 * self-crossing star its two columns also show how the winding is counted.
 */
#include <gtest/gtest.h>
#include <cstdio>
#include "render/vector-rasterizer/tests/util.hpp"
namespace vindle::tarnstrip_cpu {
TEST(Debug, Dump) {
    struct C { const char* n; BezPath p; FillRule r; };
    BezPath diag; diag.move_to(2, 2); diag.line_to(58, 50); diag.line_to(58.3, 50); diag.line_to(2.3, 2); diag.close();
    BezPath tri; tri.move_to(3.3, 5.1); tri.line_to(60.2, 20.7); tri.line_to(20.9, 58.4); tri.close();
    C cs[] = {{"rectfrac", test::rect(3.25, 5.5, 41.75, 22.125), FillRule::NonZero}, {"diag", diag, FillRule::NonZero},
              {"tri", tri, FillRule::NonZero}, {"star", test::star(32,32,28), FillRule::NonZero}, {"circle", test::circle(30.3, 27.7, 21.4), FillRule::NonZero}};
    for (auto& c : cs) {
        auto img = test::ours(c.p, c.r, 64, 64);
        auto ca = test::cairo_alpha(c.p, c.r, 64, 64);
        test::ExactArea ex(c.p);
        // The first four slots count pixels that differ from cairo by exactly 0 to 3 levels, the
        // last those that differ by 4 or more.
        int hist[5] = {0}; int mx = 0, mxe = 0, mxc = 0;
        for (int y = 0; y < 64; ++y) for (int x = 0; x < 64; ++x) {
            int d = std::abs(int(img.at(x,y,3)) - int(ca[y*64+x]));
            mx = std::max(mx, d); hist[std::min(d, 4)]++;
            double e = ex.coverage(x, y) * 255;
            mxe = std::max(mxe, int(std::abs(img.at(x,y,3) - e) + 0.5));
            mxc = std::max(mxc, int(std::abs(ca[y*64+x] - e) + 0.5));
        }
        printf("%s: max ours-cairo %d hist %d %d %d %d %d; max ours-exact %d cairo-exact %d\n", c.n, mx, hist[0], hist[1], hist[2], hist[3], hist[4], mxe, mxc);
    }
}
}
