// getDepth and the script removal rule on a small display tree.
#include "core/avm1/globals/globals.hpp"
#include "core/avm1/tests/tree_test_util.hpp"

namespace vindle::avm1::testing {
namespace {

TEST(DepthTest, GetDepthIsTimelineDepthLessTheScriptBase) {
    TreePlayer player(8);
    player.run(8, "_level0", [](Activation& a, Tree& tree) {
        auto d = globals::get_depth(a, tree.object("a"), {});
        ASSERT_TRUE(d);
        EXPECT_EQ(d->as_number_raw(), static_cast<double>(tree.clips.at("a")->depth()) - 16384.0);
        EXPECT_TRUE(globals::get_depth(a, obj::new_without_proto(a.gc()), {})->is_undefined());
    });
}

TEST(DepthTest, OnlyScriptDepthsAreRemoved) {
    TreePlayer player(8);
    player.run(8, "_level0", [](Activation& a, Tree& tree) {
        DisplayObject clip = tree.clips.at("a");
        DisplayObject root = tree.clips.at("_level0");
        // A timeline depth: nothing happens.
        globals::remove_display_object(a, clip);
        EXPECT_EQ(clip->parent(), root);
        // At a script depth the clip leaves its parent.
        vindle::remove_child_from_depth_list(a.gc(), root, clip);
        clip->base().depth = 16384 + 5;
        vindle::insert_child_into_depth_list(a.gc(), root, 16384 + 5, clip);
        globals::remove_display_object(a, clip);
        EXPECT_FALSE(clip->parent() == root && root->raw_container()->child_by_depth(16384 + 5) == clip);
        // The top of the script range is 2130706415; one above is kept.
        DisplayObject b = tree.clips.at("a.b");
        vindle::remove_child_from_depth_list(a.gc(), root, b);
        b->base().depth = 2130706416;
        vindle::insert_child_into_depth_list(a.gc(), root, 2130706416, b);
        globals::remove_display_object(a, b);
        EXPECT_EQ(b->parent(), root);
    });
}

}  // namespace
}  // namespace vindle::avm1::testing
