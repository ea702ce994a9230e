/*
 * Checks CodePointSet through the interval lists it produces: sorted, inclusive at both ends, and
 * with touching ranges joined. Expected values are written out in full, so a change in how
 * intervals are normalised shows up here even if membership stays the same.
 */
#include "regex/codepointset.hpp"

#include <gtest/gtest.h>

namespace vindle::regex {
namespace {

std::vector<Interval> ivs(const CodePointSet& s) { return s.intervals(); }

TEST(CodePointSet, AddMergesOverlappingAndTouchingRangesInAnyOrder) {
    std::vector<std::pair<uint32_t, uint32_t>> ranges = {{10, 20}, {30, 40}, {21, 25},
                                                         {50, 60}, {26, 29}, {5, 9}};
    CodePointSet a, b;
    for (auto [f, l] : ranges) a.add(f, l);
    // Adding in reverse order must end in the same intervals. 26..29 closes the gap between 25 and
    // 30, while 50..60 stays apart because 41..49 is absent.
    for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) b.add(it->first, it->second);
    EXPECT_EQ(ivs(a), (std::vector<Interval>{{5, 40}, {50, 60}}));
    EXPECT_EQ(a, b);
}

TEST(CodePointSet, AddSpanningSeveralIntervalsReplacesThemByOne) {
    CodePointSet s;
    s.add(1, 2);
    s.add(5, 6);
    s.add(9, 10);
    s.add(20, 30);
    // Touches 1..2, swallows 5..6 and 9..10, and stops short of 20..30.
    s.add(3, 15);
    EXPECT_EQ(ivs(s), (std::vector<Interval>{{1, 15}, {20, 30}}));
    s.add(16, 19);  // touches on both sides
    EXPECT_EQ(ivs(s), (std::vector<Interval>{{1, 30}}));
}

TEST(CodePointSet, FromUnsortedMergesLikeAdd) {
    // 7..8 lies wholly inside 5..9 and must not shorten it.
    std::vector<Interval> list = {{50, 60}, {5, 9}, {30, 40}, {10, 20}, {21, 25}, {26, 29}, {7, 8}};
    CodePointSet added;
    for (const Interval& iv : list) added.add(iv.first, iv.last);
    EXPECT_EQ(CodePointSet::from_unsorted(list), added);
    EXPECT_EQ(ivs(added), (std::vector<Interval>{{5, 40}, {50, 60}}));
}

TEST(CodePointSet, InvertedCoversTheGapsOnly) {
    CodePointSet empty;
    // The complement is taken within 0..0x10FFFF, so an empty set inverts to that whole range.
    EXPECT_EQ(ivs(empty.inverted()), (std::vector<Interval>{{0, 0x10FFFF}}));
    CodePointSet s;
    s.add(0, 9);
    s.add(0x100, 0x10FFFF);
    EXPECT_EQ(ivs(s.inverted()), (std::vector<Interval>{{10, 0xFF}}));
    CodePointSet t;
    t.add(5, 5);
    EXPECT_EQ(ivs(t.inverted()), (std::vector<Interval>{{0, 4}, {6, 0x10FFFF}}));
}

TEST(CodePointSet, RemoveCutsIntervals) {
    CodePointSet s;
    s.add(0, 100);
    s.add(200, 300);
    // Covers three cases: a cut inside an interval, a cut across the gap that trims both
    // neighbours, and a single point that splits one.
    std::vector<Interval> r = {{10, 20}, {90, 210}, {250, 250}};
    s.remove(r);
    EXPECT_EQ(ivs(s), (std::vector<Interval>{{0, 9}, {21, 89}, {211, 249}, {251, 300}}));
}

TEST(CodePointSet, UnionAndIntersection) {
    CodePointSet a, b;
    a.add(0, 10);
    a.add(20, 30);
    b.add(5, 25);
    b.add(40, 40);
    EXPECT_EQ(ivs(CodePointSet::union_of(a, b)), (std::vector<Interval>{{0, 30}, {40, 40}}));
    EXPECT_EQ(ivs(CodePointSet::intersection(a, b)), (std::vector<Interval>{{5, 10}, {20, 25}}));
    EXPECT_TRUE(a.contains(10));
    EXPECT_FALSE(a.contains(11));
    // Counts code points, not intervals: 0..10 and 20..30 hold 11 each.
    EXPECT_EQ(a.count(), 22u);
}

}  // namespace
}  // namespace vindle::regex
