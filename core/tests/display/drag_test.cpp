// The player's drag: the object follows the mouse through its parent's matrix,
// keeps the grab point or centres itself, stops at its constraint, and a removed
// AVM1 object ends the drag.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/drag.hpp"
#include "core/tests/timeline/test_util.hpp"

namespace vindle {
namespace {

using namespace tests;
using namespace timeline_test;
using namespace display_object;

// A root clip with a child clip "p" (at depth 1) holding a child clip at depth 1.
struct DragEnv {
    Env& env;
    gc::Gc<MovieClip> parent;
    gc::Gc<MovieClip> child;
    std::optional<DragObject> drag;
    MousePosition mouse;

    explicit DragEnv(Env& e) : env(e) {
        auto root = env.load(swf_file_frames(
            8, 1,
            concat({define_sprite(10, 1, concat({show_frame(), end_tag()})),
                    define_sprite(11, 1, concat({Place2(1).id(10).bytes(), show_frame(), end_tag()})),
                    Place2(1).id(11).bytes(), show_frame(), end_tag()})));
        run_avm1_frame(env.context, root);
        parent = root->raw_container()->child_by_depth(1).as<MovieClip>();
        child = parent->raw_container()->child_by_depth(1).as<MovieClip>();
        env.context.drag_object = &drag;
        env.context.mouse_position = &mouse;
    }
    void move_mouse(int32_t x, int32_t y) {
        mouse = {swf::Twips(x), swf::Twips(y)};
        update_drag(env.context);
    }
    void start(bool lock_center, render::TwipsRect constraint = render::invalid_rectangle()) {
        start_drag(env.context,
                   DragObject{DisplayObject(child), {mouse.x, mouse.y}, constraint, lock_center});
    }
    std::pair<int32_t, int32_t> pos() const { return {child->x().get(), child->y().get()}; }
};

TEST(Drag, FollowsTheMouseThroughTheParentMatrix) {
    with_env([&](Env& env) {
        DragEnv d(env);
        ASSERT_TRUE(d.parent && d.child);
        // A parent scaled by 2: the object moves half the mouse's travel in its units.
        d.parent->set_matrix(env.mc, render::Matrix::scale(2.0f, 2.0f));
        d.mouse = {swf::Twips(100), swf::Twips(100)};
        d.start(false);
        d.move_mouse(300, 500);
        EXPECT_EQ(d.pos(), std::make_pair(100, 200));
        EXPECT_EQ(d.drag->offset, (render::TwipsPoint{swf::Twips(300), swf::Twips(500)}));

        // Lock-centre maps the mouse itself into the parent's space.
        d.parent->set_matrix(env.mc, render::Matrix::translate(swf::Twips(1000), swf::Twips(0)));
        d.start(true);
        d.move_mouse(1500, 40);
        EXPECT_EQ(d.pos(), std::make_pair(500, 40));

        // A parent scaled to zero cannot be inverted: stage twips are local twips.
        d.parent->set_matrix(env.mc, render::Matrix::scale(0.0f, 0.0f));
        d.start(true);
        d.move_mouse(70, 90);
        EXPECT_EQ(d.pos(), std::make_pair(70, 90));
    });
}

TEST(Drag, ConstraintHoldsTheObjectUntilTheMouseComesBack) {
    with_env([&](Env& env) {
        DragEnv d(env);
        d.mouse = {swf::Twips(0), swf::Twips(0)};
        d.start(false, drag_constraint_from_pixels(10, 0, 0, 10));  // 0..200 twips both ways
        d.move_mouse(1000, 50);
        EXPECT_EQ(d.pos(), std::make_pair(200, 50));
        // The grab point kept its distance: going back to 900 changes nothing,
        // going past where the object stopped moves it again.
        d.move_mouse(900, 50);
        EXPECT_EQ(d.pos(), std::make_pair(200, 50));
        d.move_mouse(100, 50);
        EXPECT_EQ(d.pos(), std::make_pair(100, 50));
    });
}

TEST(Drag, ConstraintFromScriptPixels) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const render::TwipsRect r = drag_constraint_from_pixels(10, nan, -5, 3);  // left, top, right, bottom
    EXPECT_EQ(r, (render::TwipsRect{swf::Twips(-100), swf::Twips(200), swf::Twips(0), swf::Twips(60)}));
    const render::TwipsRect big = drag_constraint_from_pixels(1e12, -1e12, 0, INFINITY);
    EXPECT_EQ(big, (render::TwipsRect{swf::Twips(0), swf::Twips(std::numeric_limits<int32_t>::max()),
                                      swf::Twips(std::numeric_limits<int32_t>::min()), swf::Twips(0)}));
}

TEST(Drag, RemovedAvm1ObjectEndsTheDragAndStopRunsOneLastUpdate) {
    with_env([&](Env& env) {
        DragEnv d(env);
        d.mouse = {swf::Twips(0), swf::Twips(0)};
        d.start(false);
        d.mouse = {swf::Twips(40), swf::Twips(20)};
        stop_drag(env.context);
        EXPECT_EQ(d.pos(), std::make_pair(40, 20));
        EXPECT_FALSE(d.drag);

        d.start(false);
        d.child->base().set_flag(DisplayObjectFlags::AVM1_REMOVED, true);
        d.move_mouse(400, 400);
        EXPECT_FALSE(d.drag);
        EXPECT_EQ(d.pos(), std::make_pair(40, 20));
    });
}

}  // namespace
}  // namespace vindle
