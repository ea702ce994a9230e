#include <gtest/gtest.h>
#include <cstdio>
#include "render/vector-rasterizer/tests/util.hpp"
namespace vindle::tarnstrip_cpu {
TEST(Debug, Dump) {
    BezPath p = test::circle(10.5, 10.5, 2.2);
    auto img = test::ours(p, FillRule::NonZero, 16, 16);
    test::Polygon poly(p);
    for (int y = 7; y < 14; ++y) { for (int x = 7; x < 14; ++x) printf("%3d/%3d ", img.at(x,y,3), int(poly.coverage(x,y,FillRule::NonZero, 64)*255)); printf("\n"); }
    std::vector<Line> lines; flatten(p, {}, 0.25, {0,0,16,16}, lines);
    for (auto& l : lines) printf("(%g,%g)-(%g,%g)\n", l.x0,l.y0,l.x1,l.y1);
}
}
