/*
 * Checks the pixel rectangle arithmetic against tables of worked cases: overlap, intersection,
 * union, area, rounding from twips and the overlap mask. The expected values rest on one rule: min
 * is inclusive and max exclusive, so a rectangle whose max does not exceed its min on either axis
 * is empty.
 */
#include <gtest/gtest.h>

#include "render/damage/tests/fixture.hpp"

namespace vindle::damage {
namespace {

TEST(Rect, OverlapIntersectionUnion) {
    struct Case {
        Rect a, b;
        bool overlaps;
        Rect intersection, union_;
    };
    // An intersection is the larger min and the smaller max, left inverted when the two are apart,
    // as in {100, 100, 10, 10}. Callers must therefore ask is_empty() and not compare with Rect{}.
    const Case cases[] = {
        // Plain overlap.
        {{0, 0, 10, 10}, {5, 5, 15, 15}, true, {5, 5, 10, 10}, {0, 0, 15, 15}},
        // Touching edges (max exclusive): no overlap, empty intersection.
        {{0, 0, 10, 10}, {10, 0, 20, 10}, false, {10, 0, 10, 10}, {0, 0, 20, 10}},
        {{0, 0, 10, 10}, {0, 10, 10, 20}, false, {0, 10, 10, 10}, {0, 0, 10, 20}},
        // Union with an empty rectangle is the other one, whatever the empty one's place.
        {{0, 0, 10, 10}, {100, 100, 100, 200}, false, {100, 100, 10, 10}, {0, 0, 10, 10}},
        {{50, 50, 40, 60}, {-5, -5, 5, 5}, false, {50, 50, 5, 5}, {-5, -5, 5, 5}},
        // Containment.
        {{-10, -10, 10, 10}, {-2, -3, 4, 5}, true, {-2, -3, 4, 5}, {-10, -10, 10, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a.debug_text() + " " + c.b.debug_text());
        EXPECT_EQ(c.a.overlaps(c.b), c.overlaps);
        EXPECT_EQ(c.b.overlaps(c.a), c.overlaps);
        EXPECT_EQ(c.a.intersection(c.b), c.intersection);
        EXPECT_EQ(c.intersection.is_empty(), !c.overlaps);
        EXPECT_EQ(c.a.union_with(c.b), c.union_);
        EXPECT_EQ(c.b.union_with(c.a), c.union_);
    }
}

// An inverted side counts as zero, not as a negative or wrapped length. The full range is 2^32 - 1
// wide, which no longer fits in 32 signed bits.
TEST(Rect, AreaIsSixtyFourBitAndZeroWhenEmpty) {
    EXPECT_EQ((Rect{0, 0, 10, 20}.area()), 200u);
    EXPECT_EQ((Rect{5, 5, 5, 100}.area()), 0u);
    EXPECT_EQ((Rect{10, 0, 0, 10}.area()), 0u);
    // The whole signed range does not overflow.
    EXPECT_EQ((Rect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}.area()), 0xFFFFFFFFull * 0xFFFFFFFFull);
}

TEST(Rect, PixelBoundsOfTwips) {
    struct Case {
        render::TwipsRect twips;
        Rect pixels;
    };
    // Takes raw twips, unlike the fixture's twips(), which takes pixels.
    auto t = [](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        return render::TwipsRect{swf::Twips(x0), swf::Twips(x1), swf::Twips(y0), swf::Twips(y1)};
    };
    // Min rounds down and max up: 21 twips end at pixel 2, and -21 start at -2. At INT32_MAX,
    // adding 19 before dividing by 20 would overflow.
    const Case cases[] = {
        {t(0, 0, 200, 100), {0, 0, 10, 5}},
        {t(1, 19, 21, 41), {0, 0, 2, 3}},      // partial pixels grow outwards
        {t(-21, -1, -19, 0), {-2, -1, 0, 0}},  // negative edges round down / up too
        {t(40, 40, 20, 60), {}},               // inverted: empty
        {render::invalid_rectangle(), {}},
        {t(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), {-107374183, -107374183, 107374183, 107374183}},
    };
    for (const Case& c : cases) EXPECT_EQ(pixel_bounds(c.twips), c.pixels);
}

TEST(Rect, OverlapMask) {
    const Rect rects[] = {{0, 0, 10, 10}, {20, 0, 30, 10}, {0, 20, 10, 30}};
    EXPECT_EQ(overlap_mask(std::nullopt, rects), 255);
    // Reaches into the first two rectangles, 1 + 2 = 3.
    EXPECT_EQ(overlap_mask(Rect{5, 5, 25, 8}, rects), 3);
    EXPECT_EQ(overlap_mask(Rect{10, 10, 20, 20}, rects), 0);  // touches corners only
    EXPECT_EQ(overlap_mask(Rect{}, rects), 0);
}

}  // namespace
}  // namespace vindle::damage
