// Where a child placed by depth lands in the render list: before the first child
// of a higher depth, whether the list is in depth order (found by a binary search)
// or was put out of order by index moves, swaps and depth changes in place (found
// by a scan). A long random mix of container operations is checked against the
// plain rule read off the list before each placement.

#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "core/tests/timeline/test_util.hpp"

namespace vindle {
namespace {

using namespace timeline_test;

// The rule itself: the index of the first child deeper than `depth`.
size_t expected_index(const ChildContainer& c, int32_t depth) {
    size_t i = 0;
    for (const DisplayObject& child : c.children()) {
        if (child->depth() > depth) break;
        ++i;
    }
    return i;
}

TEST(TimelineChildOrder, PlacementByDepthFollowsTheRuleInAndOutOfOrder) {
    with_env([&](Env& env) {
        const common::SwfMovie movie = open_movie(
            env.mc, tests::swf_file_frames(8, 1, tests::concat({tests::show_frame(), tests::end_tag()})));
        ChildContainer c;
        std::vector<DisplayObject> made;
        std::mt19937 rng(12345);
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        size_t checked_in_order = 0, checked_out_of_order = 0;

        for (int step = 0; step < 3000; ++step) {
            // Blocks of 200 steps from an empty list: placements and removals only in
            // even blocks, every operation in odd ones.
            if (step % 200 == 0)
                while (c.num_children() > 0) c.remove(c.child_at_index(0));
            const bool mixed = (step / 200) % 2 == 1;
            int op = pick(0, 9);
            if (!mixed && op >= 5 && op <= 8) op = 0;
            const size_t n = c.num_children();
            if (op <= 4 || n < 2) {
                // A new child at a depth, free or taken.
                const int32_t depth = pick(-30, 60);
                DisplayObject child = MovieClip::create(env.mc, movie);
                made.push_back(child);
                const DisplayObject taken = c.child_by_depth(depth);
                const std::optional<size_t> taken_at = taken ? c.index_of(taken) : std::nullopt;
                bool in_order = true;
                for (size_t i = 1; i < n; ++i)
                    if (c.child_at_index(i - 1)->depth() > c.child_at_index(i)->depth()) in_order = false;
                const size_t want = taken_at ? *taken_at : expected_index(c, depth);
                c.insert_at_depth(depth, child, false);
                ASSERT_EQ(c.index_of(child), want) << "step " << step;
                ++(in_order ? checked_in_order : checked_out_of_order);
            } else if (op == 5) {
                c.insert_at_index(static_cast<size_t>(pick(0, static_cast<int>(n))),
                                  c.child_at_index(pick(0, int(n) - 1)));
            } else if (op == 6) {
                c.swap_at_index(static_cast<size_t>(pick(0, int(n) - 1)),
                                static_cast<size_t>(pick(0, int(n) - 1)));
            } else if (op == 7) {
                c.swap_at_depth(c.child_at_index(pick(0, int(n) - 1)), pick(-30, 60));
            } else if (op == 8) {
                DisplayObject child = c.child_at_index(pick(0, int(n) - 1));
                if (!c.child_by_depth(-child->depth() - 1))
                    c.insert_into_depth_list(-child->depth() - 1, child);
            } else {
                c.remove(c.child_at_index(pick(0, int(n) - 1)));
            }
        }
        // Both searches were exercised.
        EXPECT_GT(checked_in_order, 100u);
        EXPECT_GT(checked_out_of_order, 100u);
    });
}

}  // namespace
}  // namespace vindle
