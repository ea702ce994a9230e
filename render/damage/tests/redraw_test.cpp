// From changed rectangles to redraw decisions: limits, clamping, merging and
// pricing.

#include <gtest/gtest.h>

#include <algorithm>

#include "render/damage/tests/fixture.hpp"

namespace vindle::damage {
namespace {

using namespace test;
using render::CommandList;

Redraw regions(std::vector<Rect> rects) { return {Redraw::Regions{std::move(rects)}}; }

bool same(const Redraw& a, const Redraw& b) { return a.debug_text() == b.debug_text(); }

bool covers(const std::vector<Rect>& outer, const Rect& r) {
    // Every pixel of r lies in some rectangle of outer (checked pixel by pixel; small cases only).
    for (int32_t y = r.y_min; y < r.y_max; ++y)
        for (int32_t x = r.x_min; x < r.x_max; ++x)
            if (!std::any_of(outer.begin(), outer.end(), [&](const Rect& o) {
                    return x >= o.x_min && x < o.x_max && y >= o.y_min && y < o.y_max;
                }))
                return false;
    return true;
}

TEST(Damage, UntrackedFrames) {
    CommandList plain = list({rect(0, 0, 5, 5)});
    CommandList broken = list({rect(0, 0, 5, 5), render::ActivateMask{}});
    CommandList shader = list({shader_blend(list({rect(0, 0, 5, 5)}))});
    auto many = [](size_t entries) {
        CommandList l;
        for (size_t i = 0; i < entries; ++i)
            l.commands.push_back(rect(static_cast<int32_t>(i % 100), 0, 1, 1));
        return l;
    };
    const DrawnFrame p = record(plain);
    struct Case {
        const char* name;
        DrawnFrame last, next;
        bool tracked;
    };
    const Case cases[] = {
        {"incomplete last", record(broken), p, false},
        {"incomplete new", p, record(broken), false},
        {"shader blend last", record(shader), p, false},
        {"shader blend new", p, record(shader), false},
        {"20000 entries", record(many(20000)), record(many(20000)), true},
        {"20001 entries", record(many(20001)), record(many(20001)), false},
        {"20001 entries new", p, record(many(20001)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Damage d = DrawnFrame::damage(c.last, c.next);
        EXPECT_EQ(d.rects.has_value(), c.tracked);
        if (!c.tracked) {
            EXPECT_TRUE(same(d.redraw_in(100, 100), {Redraw::Untracked{}}));
            EXPECT_TRUE(d.redraw_in(100, 100).is_whole());
        }
    }
    // Blends nested deep enough count every level.
    CommandList nested = list({blend(many(19999))});
    EXPECT_EQ(record(nested).entry_count, 20000u);
    EXPECT_TRUE(DrawnFrame::damage(record(nested), record(nested)).rects.has_value());
}

TEST(RedrawIn, Decisions) {
    struct Case {
        const char* name;
        std::vector<Rect> damage;
        uint32_t width, height, max_rects;
        Redraw expected;
    };
    const Case cases[] = {
        {"nothing changed", {}, 100, 100, 8, {Redraw::Nothing{}}},
        {"clamped into the target", {{-10, -10, 20, 20}}, 100, 100, 8, regions({{0, 0, 20, 20}})},
        {"outside the target", {{100, 0, 150, 50}, {-30, -30, 0, 10}}, 100, 100, 8, {Redraw::Nothing{}}},
        {"10 pixels apart merge",
         {{0, 0, 10, 10}, {20, 0, 30, 10}},
         1000,
         1000,
         8,
         regions({{0, 0, 30, 10}})},
        {"100 pixels apart stay, sorted",
         {{200, 100, 210, 110}, {100, 100, 110, 110}, {0, 200, 10, 210}},
         1000,
         1000,
         8,
         regions({{100, 100, 110, 110}, {200, 100, 210, 110}, {0, 200, 10, 210}})},
        {"far apart but little waste",
         {{0, 0, 100, 100}, {0, 120, 100, 220}},
         1000,
         1000,
         8,
         regions({{0, 0, 100, 220}})},
        {"exactly half", {{0, 0, 100, 50}}, 100, 100, 8, {Redraw::TooLarge{}}},
        {"just under half", {{0, 0, 100, 49}}, 100, 100, 8, regions({{0, 0, 100, 49}})},
        {"half of an odd area rounds up", {{0, 0, 1, 2}}, 1, 5, 8, regions({{0, 0, 1, 2}})},
        {"max_rects 0 is 1",
         {{0, 0, 10, 10}, {500, 500, 510, 510}},
         1000,
         1000,
         0,
         regions({{0, 0, 510, 510}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Damage d{c.damage};
        Redraw r = d.redraw_in(c.width, c.height, c.max_rects);
        EXPECT_TRUE(same(r, c.expected)) << r.debug_text() << " instead of " << c.expected.debug_text();
    }
}

TEST(RedrawIn, ManySmallRectanglesShrinkToTheLimitAndStillCoverTheDamage) {
    std::vector<Rect> damage;
    for (int32_t i = 0; i < 40; ++i) {
        int32_t x = (i % 8) * 500, y = (i / 8) * 800;
        damage.push_back({x, y, x + 3, y + 3});
    }
    for (uint32_t max_rects : {0u, 1u, 3u, 8u, 20u}) {
        SCOPED_TRACE(max_rects);
        Redraw r = Damage{damage}.redraw_in(10000, 10000, max_rects);
        ASSERT_NE(r.regions(), nullptr) << r.debug_text();
        const auto& rs = *r.regions();
        EXPECT_LE(rs.size(), std::min<size_t>(std::max(max_rects, 1u), 8));
        EXPECT_GE(rs.size(), 1u);
        for (const Rect& d : damage) EXPECT_TRUE(covers(rs, d)) << d.debug_text();
        EXPECT_TRUE(std::is_sorted(rs.begin(), rs.end(), [](const Rect& a, const Rect& b) {
            return a.y_min != b.y_min ? a.y_min < b.y_min : a.x_min < b.x_min;
        }));
    }
}

TEST(AddMerging, AbsorbsWhatLiesCloseOrWastesLittle) {
    struct Case {
        const char* name;
        std::vector<Rect> list;
        Rect add;
        int32_t slack;
        std::vector<Rect> expected;
    };
    const Case cases[] = {
        {"into an empty list", {}, {0, 0, 5, 5}, 16, {{0, 0, 5, 5}}},
        {"gap below the slack", {{0, 0, 10, 10}}, {25, 0, 30, 10}, 16, {{0, 0, 30, 10}}},
        {"gap equal to the slack stays",
         {{0, 0, 10, 10}},
         {26, 0, 36, 10},
         16,
         {{0, 0, 10, 10}, {26, 0, 36, 10}}},
        {"waste exactly a quarter merges", {{0, 0, 30, 30}}, {0, 50, 30, 80}, 1, {{0, 0, 30, 80}}},
        {"waste above a quarter stays",
         {{0, 0, 30, 30}},
         {0, 51, 30, 81},
         1,
         {{0, 0, 30, 30}, {0, 51, 30, 81}}},
        // The grown rectangle reaches one it could not reach alone; the
        // list's last rectangle takes a freed place.
        {"cascade",
         {{0, 0, 10, 10}, {500, 500, 510, 510}, {40, 0, 50, 10}},
         {20, 0, 30, 10},
         16,
         {{500, 500, 510, 510}, {0, 0, 50, 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Rect> l = c.list;
        add_merging(l, c.add, c.slack);
        EXPECT_EQ(l, c.expected);
    }
}

// A frame of commands with known bounds and work, for pricing.
DrawnFrame priced_frame(std::vector<std::optional<Rect>> bounds, std::vector<Work> work) {
    DrawnFrame f;
    f.bounds = std::move(bounds);
    f.work = std::move(work);
    return f;
}

TEST(Priced, MergesWhereThatIsCheaperAndRefusesWhatCostsMoreThanAll) {
    // Both rectangles touched by one command of 10 draws (cost 500): 650 each,
    // 775 merged, a gain of 525.
    DrawnFrame f = priced_frame({Rect{0, 0, 15, 15}}, {Work{10, 0, false}});
    const Rect two[] = {{0, 0, 10, 10}, {5, 5, 15, 15}};
    EXPECT_TRUE(same(f.priced(two, 1000, 1000), regions({{0, 0, 15, 15}})));

    // A single rectangle, more than 8, or a bounds list not matching the work
    // list: unchanged, in the given order.
    const Rect one[] = {{5, 5, 6, 6}};
    EXPECT_TRUE(same(f.priced(one, 10, 10), regions({{5, 5, 6, 6}})));
    const Rect backwards[] = {{50, 50, 60, 60}, {0, 0, 1, 1}};
    DrawnFrame odd = priced_frame({Rect{0, 0, 1, 1}}, {});
    EXPECT_TRUE(same(odd.priced(backwards, 1000, 1000), regions({{50, 50, 60, 60}, {0, 0, 1, 1}})));
    std::vector<Rect> nine(9, Rect{0, 0, 1, 1});
    EXPECT_EQ(f.priced(nine, 1000, 1000).regions()->size(), 9u);

    // Far-apart rectangles each touched by its own cheap command stay apart.
    DrawnFrame apart = priced_frame({Rect{0, 0, 10, 10}, Rect{900, 900, 910, 910}}, {Work{1, 0}, Work{1, 0}});
    const Rect far[] = {{900, 900, 910, 910}, {0, 0, 10, 10}};
    EXPECT_TRUE(same(apart.priced(far, 1000, 1000), regions({{0, 0, 10, 10}, {900, 900, 910, 910}})));

    // Two corners of a 10 × 10 target, each with its own command: the pixels
    // and the two rectangles' overhead cost more than drawing everything.
    DrawnFrame corners = priced_frame({Rect{0, 0, 2, 2}, Rect{8, 8, 10, 10}}, {Work{10, 0}, Work{10, 0}});
    const Rect small[] = {{0, 0, 2, 2}, {8, 8, 10, 10}};
    EXPECT_TRUE(same(corners.priced(small, 10, 10), {Redraw::TooCostly{}}));
    EXPECT_TRUE(same(corners.priced(small, 11, 10), regions({{0, 0, 2, 2}, {8, 8, 10, 10}})));

    // Merged bands covering half of the target: too large (the area decides first).
    const Rect bands[] = {{0, 0, 10, 3}, {0, 5, 10, 8}};
    EXPECT_TRUE(same(corners.priced(bands, 10, 10), {Redraw::TooLarge{}}));

    // A command without bounds is paid in every rectangle, so merging saves it.
    DrawnFrame anywhere = priced_frame({std::nullopt}, {Work{100, 0}});
    const Rect pair[] = {{0, 0, 10, 10}, {0, 100, 10, 110}};
    EXPECT_TRUE(same(anywhere.priced(pair, 1000, 1000), regions({{0, 0, 10, 110}})));
}

TEST(Priced, MergesStepByStep) {
    // Three rectangles in a row, all touched by one expensive command: two
    // merge first (the pair that swallows no other one), then the third joins.
    DrawnFrame f = priced_frame({Rect{0, 0, 300, 10}}, {Work{40, 0}});
    const Rect row[] = {{0, 0, 10, 10}, {100, 0, 110, 10}, {200, 0, 210, 10}};
    Redraw r = f.priced(row, 10000, 10000);
    // Every pair merge is worth it (each rectangle pays 2000 for the command);
    // merging (0, 1) first, then the union with 2.
    EXPECT_TRUE(same(r, regions({{0, 0, 210, 10}}))) << r.debug_text();

    // With the costs of the software renderer and a command only in the first
    // rectangle, nothing merges.
    DrawnFrame g = priced_frame({Rect{0, 0, 10, 10}, Rect{200, 0, 210, 10}}, {Work{1, 10}, Work{1, 10}});
    EXPECT_TRUE(
        same(g.priced(row, 10000, 10000, Prices{0.05, 50.0, 50.0}), regions({row[0], row[1], row[2]})));
}

TEST(Damage, EndToEndOnRecordedFrames) {
    auto s = shape(20, 20);
    CommandList a = list({rect(0, 0, 640, 480, 9), draw(s, 100, 100), draw(s, 400, 300)});
    CommandList b = list({rect(0, 0, 640, 480, 9), draw(s, 104, 100), draw(s, 400, 300)});
    DrawnFrame fa = record(a, 640, 480), fb = record(b, 640, 480);
    Redraw r = DrawnFrame::damage(fa, fb).redraw_in(640, 480);
    ASSERT_TRUE(same(r, regions({{100, 100, 124, 120}}))) << r.debug_text();
    Redraw p = fb.priced(*r.regions(), 640, 480);
    EXPECT_TRUE(same(p, r));
    // Culling the new list to the region keeps the background and the moved shape.
    CommandList culled = b;
    EXPECT_EQ(fb.cull(culled, *r.regions()), (std::vector<uint8_t>{1, 1}));
    EXPECT_EQ(culled.size(), 2u);
    // The identical frame needs nothing.
    EXPECT_TRUE(DrawnFrame::damage(fb, record(b, 640, 480)).redraw_in(640, 480).is_nothing());
}

// Which top-level entries a comparison marks changed, and the areas they
// weigh inside redraw rectangles.
TEST(Damage, MarksChangedEntriesAndMeasuresAreas) {
    auto s = shape(20, 20);
    CommandList a = list({rect(0, 0, 100, 100, 9), draw(s, 10, 10), draw(s, 50, 50)});
    CommandList b = list({rect(0, 0, 100, 100, 9), draw(s, 14, 10), draw(s, 50, 50), draw(s, 70, 0)});
    DrawnFrame fa = record(a, 100, 100), fb = record(b, 100, 100);
    // Recorded without a comparison, everything counts as changed.
    EXPECT_EQ(fb.changed, (std::vector<bool>{true, true, true, true}));
    // The moved shape and the new one changed; the background and the still shape did not.
    const Damage d = fb.mark_damage(fa);
    ASSERT_TRUE(d.rects);
    EXPECT_EQ(d.rects, DrawnFrame::damage(fa, fb).rects);
    EXPECT_EQ(fb.changed, (std::vector<bool>{false, true, false, true}));

    struct Case {
        const char* name;
        std::vector<Rect> rects;
        std::array<uint64_t, 3> areas;
    };
    const std::vector<Case> cases = {
        {"none", {}, {0, 0, 0}},
        // The background's 400, the moved shape's 16 x 20 = 320 of it.
        {"moved shape", {{10, 10, 30, 30}}, {400, 400 + 320, 320}},
        // Empty rectangles count nothing.
        {"empty", {{30, 30, 30, 60}, {60, 10, 50, 20}}, {0, 0, 0}},
        // Outside every entry but the background; the new shape (70..90, 0..20)
        // inside the second rectangle by 10 x 20.
        {"two", {{0, 80, 10, 90}, {80, 0, 100, 20}}, {100 + 400, 100 + 400 + 200, 200}},
        // The whole target: all four entries, the changed two.
        {"whole", {{0, 0, 100, 100}}, {10000, 10000 + 3 * 400, 2 * 400}},
    };
    for (const auto& c : cases) EXPECT_EQ(fb.areas_in(c.rects), c.areas) << c.name;

    // Untracked damage leaves every entry changed.
    DrawnFrame broken = record(list({rect(0, 0, 5, 5), render::ActivateMask{}}), 100, 100);
    EXPECT_FALSE(fb.mark_damage(broken).rects);
    EXPECT_EQ(fb.changed, (std::vector<bool>{true, true, true, true}));
}

}  // namespace
}  // namespace vindle::damage
