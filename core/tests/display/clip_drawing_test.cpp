// A clip's own drawing (made on first write, which marks the cached bitmaps above
// it, as a shape's drawing does on every write; its bounds and hits), the
// perspective projection of a clip, and the rewrite mark that a goto leaves on
// the clip whose children it rebuilt.

#include <gtest/gtest.h>

#include "core/drawing/drawing.hpp"
#include "core/picking/clip_picking.hpp"
#include "core/script/display_script_hooks.hpp"
#include "core/tests/timeline/test_util.hpp"

namespace vindle {
namespace {

using namespace tests;
using namespace timeline_test;
using namespace display_object;

TwipsPoint clip_drawing_pt(int32_t x, int32_t y) { return TwipsPoint{Twips(x), Twips(y)}; }
TwipsRect rect(int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
    return TwipsRect{Twips(x0), Twips(x1), Twips(y0), Twips(y1)};
}

void clear_cache_marks(DisplayObject o) {
    for (; o; o = o->parent()) o->base().set_flag(DisplayObjectFlags::CACHE_INVALIDATED, false);
}
bool cache_marked(DisplayObject o) { return o->base().has(DisplayObjectFlags::CACHE_INVALIDATED); }

// Sprite 10 (empty) at depth 1, moved to x 1000.
gc::Gc<MovieClip> empty_child(Env& env) {
    auto root = env.load(
        swf_file_frames(8, 1,
                        concat({define_sprite(10, 1, concat({show_frame(), end_tag()})),
                                Place2(1).id(10).translate(1000, 0).bytes(), show_frame(), end_tag()})));
    run_avm1_frame(env.context, root);
    return root->raw_container()->child_by_depth(1).as<MovieClip>();
}

TEST(ClipDrawing, DrawingIsMadeOnFirstWriteAndDrawnHitAndMeasured) {
    with_env([&](Env& env) {
        auto clip = empty_child(env);
        ASSERT_TRUE(clip);
        EXPECT_EQ(clip->drawing(), nullptr);
        EXPECT_EQ(clip->bounds(), render::invalid_rectangle());
        clear_cache_marks(clip);

        Drawing& d = clip->drawing_mut();
        EXPECT_EQ(clip->drawing(), &d);
        // The clip and everything above it redraw their caches.
        for (DisplayObject o = clip; o; o = o->parent()) EXPECT_TRUE(cache_marked(o));
        // A second write keeps the same drawing.
        EXPECT_EQ(&clip->drawing_mut(), &d);

        // A 200 x 200 square with a 40-twip stroke.
        swf::LineStyle line;
        line.width = Twips(40);
        d.set_line_style(line);
        d.new_fill(swf::FillStyle{swf::Color{255, 0, 0, 255}});
        d.draw_command(render::MoveTo{clip_drawing_pt(0, 0)});
        for (const TwipsPoint& p : {clip_drawing_pt(200, 0), clip_drawing_pt(200, 200),
                                    clip_drawing_pt(0, 200), clip_drawing_pt(0, 0)})
            d.draw_command(render::LineTo{p});
        // Bounds: with the stroke for the engine and scripts, without it for edge bounds.
        EXPECT_EQ(clip->bounds(BoundsMode::ScriptEdges), rect(1000, 1200, 0, 200));
        EXPECT_EQ(clip->bounds(BoundsMode::Engine), rect(980, 1220, -20, 220));
        // Hits at the stage point, through the clip's matrix.
        EXPECT_TRUE(hit_test_shape(*clip, clip_drawing_pt(1100, 100), ShapeTestFlags{0}));
        EXPECT_FALSE(hit_test_shape(*clip, clip_drawing_pt(100, 100), ShapeTestFlags{0}));
        EXPECT_EQ(mouse_pick_avm1(*clip, env.context, clip_drawing_pt(1100, 100), false),
                  DisplayObject(clip));
        EXPECT_FALSE(mouse_pick_avm1(*clip, env.context, clip_drawing_pt(1100, 100), true));
    });
}

TEST(ClipDrawing, AShapesDrawingMarksTheCachedBitmapsAboveItOnEveryWrite) {
    with_env([&](Env& env) {
        auto clip = empty_child(env);
        ASSERT_TRUE(clip);
        auto shape = Graphic::empty(env.mc);
        replace_at_depth(env.mc, DisplayObject(clip), DisplayObject(shape), 1);
        for (int write = 0; write < 2; ++write) {
            clear_cache_marks(shape);
            Drawing* d = as_drawing(DisplayObject(shape));
            ASSERT_NE(d, nullptr);
            for (DisplayObject o = shape; o; o = o->parent())
                EXPECT_TRUE(cache_marked(o)) << "write " << write;
        }
    });
}

TEST(ClipDrawing, PerspectiveProjectionDefaultsOnARootAndMarksTheParentOnChange) {
    with_env([&](Env& env) {
        auto clip = empty_child(env);
        auto root = clip->parent().as<MovieClip>();
        ASSERT_TRUE(root);

        // None on a root: centred on the 550 x 400 pixel stage, 55 degrees.
        clear_cache_marks(root);
        root->set_perspective_projection(std::nullopt);
        ASSERT_TRUE(root->perspective_projection());
        EXPECT_EQ(*root->perspective_projection(), (render::PerspectiveProjection{55.0, {275.0, 200.0}}));
        EXPECT_TRUE(cache_marked(env.root.stage.get()));
        EXPECT_FALSE(cache_marked(root));
        // The same value again marks nothing.
        clear_cache_marks(root);
        root->set_perspective_projection(render::PerspectiveProjection{55.0, {275.0, 200.0}});
        EXPECT_FALSE(cache_marked(env.root.stage.get()));

        // Other clips keep none; a change marks the parent and its ancestors.
        clear_cache_marks(clip);
        clip->set_perspective_projection(std::nullopt);
        EXPECT_FALSE(clip->perspective_projection());
        EXPECT_FALSE(cache_marked(root));
        clip->set_perspective_projection(render::PerspectiveProjection{90.0, {1.0, 2.0}});
        EXPECT_TRUE(cache_marked(root));
        EXPECT_TRUE(cache_marked(env.root.stage.get()));
        EXPECT_FALSE(cache_marked(clip));
        // A NaN field of view never equals itself: storing it again is a change.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        clip->set_perspective_projection(render::PerspectiveProjection{nan, {1.0, 2.0}});
        clear_cache_marks(clip);
        clip->set_perspective_projection(render::PerspectiveProjection{nan, {1.0, 2.0}});
        EXPECT_TRUE(cache_marked(root));
    });
}

// Frame 1: sprite 10 at depth 1 and shape 1 at depth 2; frame 2: the sprite goes and
// the shape moves; frame 3: nothing changes.
TEST(ClipDrawing, GotoMarksTheClipWhoseChildrenItRebuilt) {
    with_env([&](Env& env) {
        auto root = env.load(swf_file_frames(
            8, 3,
            concat({define_shape(1, 100, 100), define_sprite(10, 1, concat({show_frame(), end_tag()})),
                    Place2(1).id(10).bytes(), Place2(2).id(1).bytes(), show_frame(), remove_object2(1),
                    Place2(2).move().translate(500, 0).bytes(), show_frame(), show_frame(), end_tag()})));
        run_avm1_frame(env.context, root);
        ASSERT_EQ(root->current_frame(), 1);
        struct Step {
            uint16_t frame;
            bool rewritten;
            const char* why;
        };
        const Step steps[] = {
            {2, true, "the sprite was removed"},
            {3, false, "nothing was placed or removed"},
            {1, true, "going back places the sprite again"},
            {1, false, "a goto to the current frame keeps the same children"},
        };
        for (const Step& s : steps) {
            root->base().timeline_rewritten = false;
            root->run_goto(env.context, s.frame, false);
            EXPECT_EQ(root->base().timeline_rewritten, s.rewritten) << s.why;
        }
    });
}

}  // namespace
}  // namespace vindle
