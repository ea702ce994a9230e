// Gotos against playback: for each case the clip is played to a start frame, sent
// to a target (a frame number, a label or a scene), and its display list compared
// with that of a fresh clip played from the start to the target. Further tests
// check which instances a goto keeps and the play state of the script-facing
// gotos (next and previous frame, frame 0, the current frame).

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/tests/timeline/test_util.hpp"
#include "core/timeline/goto.hpp"
#include "core/timeline/labels.hpp"

namespace vindle {
namespace {

using namespace tests;
using namespace timeline_test;
using display_object::goto_frame;
using display_object::next_frame;
using display_object::prev_frame;

// DefineSceneAndFrameLabelData with (frame offset, name) entries; offsets below 128.
Bytes scene_tag(const std::vector<std::pair<uint8_t, std::string>>& scenes,
                const std::vector<std::pair<uint8_t, std::string>>& labels) {
    SwfBuilder s;
    s.u8(static_cast<uint8_t>(scenes.size()));
    for (const auto& [offset, name] : scenes) s.u8(offset).str(name);
    s.u8(static_cast<uint8_t>(labels.size()));
    for (const auto& [offset, name] : labels) s.u8(offset).str(name);
    return tag(tag_codes::DEFINE_SCENE_AND_FRAME_LABEL_DATA, s.take());
}

// Six frames over two shapes and a two-frame sprite: moves, a colour change, a
// removal and a re-placement of depth 3 with another character, a Replace on
// depth 1, the sprite removed on frame 5 and placed anew on frame 6.
Bytes timeline_tags(bool with_scenes) {
    const Bytes sprite =
        define_sprite(3, 2,
                      concat({Place2(1).id(2).bytes(), show_frame(),
                              Place2(1).move().translate(40, 0).bytes(), show_frame(), end_tag()}));
    return concat(
        {with_scenes ? scene_tag({{0, "One"}, {3, "Two"}}, {{3, "target"}, {5, "last"}}) : Bytes{},
         define_shape(1, 100, 100), define_shape(2, 60, 60, 0, 255, 0), sprite,
         // frame 1
         Place2(1).id(1).bytes(), Place2(2).id(3).translate(100, 0).bytes(), show_frame(),
         // frame 2
         Place2(1).move().translate(20, 20).bytes(), Place2(3).id(2).translate(0, 200).bytes(), show_frame(),
         // frame 3
         remove_object2(3),
         Place2(2).move().translate(200, 0).cxform({128, 256, 256, 256, 10, 0, 0, 0}).bytes(), show_frame(),
         // frame 4
         with_scenes ? Bytes{} : frame_label("Target"), Place2(3).id(1).translate(50, 50).ratio(3).bytes(),
         show_frame(),
         // frame 5
         Place2(1).move().id(2).bytes(), remove_object1(3, 2), show_frame(),
         // frame 6
         with_scenes ? Bytes{} : frame_label("Last"), Place2(2).id(3).translate(300, 0).bytes(),
         Place2(4).id(2).clip_depth(5).bytes(), show_frame(), end_tag()});
}

Bytes timeline_movie(bool with_scenes = false, bool as3 = false) {
    if (as3) return swf_file_frames(10, 6, concat({file_attributes(0x08), timeline_tags(with_scenes)}));
    return swf_file_frames(8, 6, timeline_tags(with_scenes));
}

void step(Env& env, const gc::Gc<MovieClip>& root, bool as3) {
    if (as3) {
        run_avm2_frame(env.context, root);
    } else {
        run_avm1_frame(env.context, root);
    }
}

// The display list of a fresh clip played from the start to `frame`.
std::string played_to(const Bytes& movie, uint16_t frame, bool as3 = false) {
    std::string out;
    with_env([&](Env& env) {
        auto root = env.load(movie);
        for (uint16_t i = 0; i < frame; ++i) step(env, root, as3);
        EXPECT_EQ(root->current_frame(), frame);
        out = display_list(root);
    });
    return out;
}

struct GotoCase {
    const char* name;
    bool with_scenes;
    uint16_t start;               // frame played to first
    uint16_t frame = 0;           // target by number ...
    const char* label = nullptr;  // ... or by label ...
    const char* scene = nullptr;  // ... or by scene
    uint16_t expected_frame;
    bool run_goto = false;  // through the timeline's own run_goto (not implicit)
    bool as3 = false;       // an AS3 movie, played through the enter-frame and construct phases
};

TEST(GotoTable, DisplayListMatchesPlayingToTheTarget) {
    const GotoCase cases[] = {
        {"forward one frame", false, 1, 2, nullptr, nullptr, 2},
        {"forward across a removal and a re-placement", false, 2, 5, nullptr, nullptr, 5},
        {"forward from the first frame to the last", false, 1, 6, nullptr, nullptr, 6},
        {"forward to the frame of a Replace", false, 3, 5, nullptr, nullptr, 5},
        {"back to the first frame", false, 6, 1, nullptr, nullptr, 1},
        {"back across removals and re-placements", false, 6, 2, nullptr, nullptr, 2},
        {"back one frame over a Replace", false, 5, 4, nullptr, nullptr, 4},
        {"back to a frame whose depth was removed later", false, 5, 3, nullptr, nullptr, 3},
        {"within one frame", false, 4, 4, nullptr, nullptr, 4},
        {"within one frame, walking again from the start", false, 4, 4, nullptr, nullptr, 4, true},
        {"within the last frame, walking again from the start", false, 6, 6, nullptr, nullptr, 6, true},
        {"to a label, forward", false, 1, 0, "Target", nullptr, 4},
        {"to a label in another case, back", false, 6, 0, "TARGET", nullptr, 4},
        {"to a label from the scene data", true, 6, 0, "last", nullptr, 6},
        {"to a scene, forward", true, 1, 0, nullptr, "Two", 4},
        {"to a scene, back", true, 5, 0, nullptr, "One", 1},
        {"AS3: forward across a removal and a re-placement", false, 2, 5, nullptr, nullptr, 5, false, true},
        {"AS3: back across removals and re-placements", false, 6, 2, nullptr, nullptr, 2, false, true},
        {"AS3: back to the first frame", false, 6, 1, nullptr, nullptr, 1, false, true},
        {"AS3: to a label", false, 1, 0, "Target", nullptr, 4, false, true},
        {"AS3: to a scene", true, 6, 0, nullptr, "Two", 4, false, true},
    };
    for (const GotoCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes movie = timeline_movie(c.with_scenes, c.as3);
        const std::string expected = played_to(movie, c.expected_frame, c.as3);
        with_env([&](Env& env) {
            auto root = env.load(movie);
            for (uint16_t i = 0; i < c.start; ++i) step(env, root, c.as3);
            ASSERT_EQ(root->current_frame(), c.start);
            uint16_t target = c.frame;
            if (c.label) {
                auto f = display_object::frame_label_to_number(*root, wstr::WString::from_utf8(c.label));
                ASSERT_TRUE(f.has_value());
                target = *f;
            }
            if (c.scene) {
                auto f = display_object::scene_label_to_number(*root, wstr::WString::from_utf8(c.scene));
                ASSERT_TRUE(f.has_value());
                target = *f;
            }
            if (c.run_goto) {
                root->run_goto(env.context, target, false);
            } else {
                goto_frame(*root, env.context, target, false);
                EXPECT_FALSE(root->playing());
            }
            EXPECT_EQ(root->current_frame(), c.expected_frame);
            EXPECT_EQ(display_list(root), expected);
        });
    }
}

TEST(GotoTable, AForwardGotoReplacesARemovedAndReplacedDepthWithOneNewInstance) {
    with_env([&](Env& env) {
        auto root = env.load(timeline_movie());
        run_avm1_frame(env.context, root);
        run_avm1_frame(env.context, root);
        DisplayObject old = root->raw_container()->child_by_depth(3);
        ASSERT_TRUE(old);
        EXPECT_EQ(old->id(), 2);
        goto_frame(*root, env.context, 4, true);
        DisplayObject now = root->raw_container()->child_by_depth(3);
        ASSERT_TRUE(now);
        EXPECT_NE(now, old);
        EXPECT_EQ(now->id(), 1);
        EXPECT_FALSE(old->parent());
        EXPECT_TRUE(root->playing());
        size_t at_three = 0;
        for (const DisplayObject& child : root->raw_container()->children()) at_three += child->depth() == 3;
        EXPECT_EQ(at_three, 1u);
    });
}

TEST(GotoTable, GoingBackKeepsTheClipAndResetsItsMatrixButSwapsAChangedShape) {
    with_env([&](Env& env) {
        auto root = env.load(timeline_movie());
        for (int i = 0; i < 3; ++i) run_avm1_frame(env.context, root);
        DisplayObject sprite = root->raw_container()->child_by_depth(2);
        DisplayObject shape = root->raw_container()->child_by_depth(1);
        ASSERT_TRUE(sprite && shape);
        EXPECT_EQ(sprite->matrix().tx.get(), 200);
        goto_frame(*root, env.context, 1, false);
        EXPECT_EQ(root->raw_container()->child_by_depth(2), sprite);  // same clip, its state kept
        EXPECT_EQ(sprite->matrix().tx.get(), 100);
        EXPECT_TRUE(sprite->color_transform().is_identity());
        // Frame 1 places shape 1 with no matrix: the moved shape differs, so a new one is made.
        DisplayObject first = root->raw_container()->child_by_depth(1);
        ASSERT_TRUE(first);
        EXPECT_NE(first, shape);
        EXPECT_TRUE(first->matrix() == Matrix::identity());
    });
}

TEST(GotoTable, ScriptGotosSetThePlayState) {
    with_env([&](Env& env) {
        auto root = env.load(timeline_movie());
        run_avm1_frame(env.context, root);
        run_avm1_frame(env.context, root);
        const std::string at_two = display_list(root);

        // The current frame of an AVM1 clip: only the play state changes.
        goto_frame(*root, env.context, 2, false);
        EXPECT_FALSE(root->playing());
        EXPECT_EQ(root->current_frame(), 2);
        EXPECT_EQ(display_list(root), at_two);
        goto_frame(*root, env.context, 2, true);
        EXPECT_TRUE(root->playing());

        // Frame 0 means frame 1.
        goto_frame(*root, env.context, 0, false);
        EXPECT_EQ(root->current_frame(), 1);
        EXPECT_EQ(display_list(root), played_to(timeline_movie(), 1));

        // Frame 1 of an AVM1 clip: prev stops and goes nowhere.
        root->set_flag(MovieClipFlags::PLAYING, true);
        prev_frame(*root, env.context);
        EXPECT_EQ(root->current_frame(), 1);
        EXPECT_FALSE(root->playing());

        next_frame(*root, env.context);
        EXPECT_EQ(root->current_frame(), 2);
        EXPECT_EQ(display_list(root), at_two);
        prev_frame(*root, env.context);
        EXPECT_EQ(root->current_frame(), 1);

        // The last frame: next only stops.
        goto_frame(*root, env.context, 6, true);
        EXPECT_TRUE(root->playing());
        next_frame(*root, env.context);
        EXPECT_EQ(root->current_frame(), 6);
        EXPECT_FALSE(root->playing());

        // Beyond the last frame: the goto stops at the last loaded frame.
        goto_frame(*root, env.context, 1, false);
        goto_frame(*root, env.context, 40, false);
        EXPECT_EQ(root->current_frame(), 6);
        EXPECT_EQ(display_list(root), played_to(timeline_movie(), 6));
    });
}

TEST(GotoTable, NextAndPreviousFrameOfAnAs3Clip) {
    with_env([&](Env& env) {
        auto root = env.load(timeline_movie(false, true));
        run_avm2_frame(env.context, root);
        ASSERT_EQ(root->current_frame(), 1);
        // On frame 1 an AS3 clip goes to frame 1 and stops...
        prev_frame(*root, env.context);
        EXPECT_EQ(root->current_frame(), 1);
        EXPECT_FALSE(root->playing());
        // ... unless its frame script runs: then nothing happens.
        root->set_flag(MovieClipFlags::PLAYING, true);
        root->set_flag(MovieClipFlags::RUNNING_FRAME_SCRIPT, true);
        prev_frame(*root, env.context);
        EXPECT_TRUE(root->playing());
        EXPECT_FALSE(root->queued_goto_play.has_value());
        root->set_flag(MovieClipFlags::RUNNING_FRAME_SCRIPT, false);

        next_frame(*root, env.context);
        EXPECT_EQ(root->current_frame(), 2);
        EXPECT_EQ(display_list(root), played_to(timeline_movie(false, true), 2, true));
        // On the last frame an AS3 clip stays there, stopped.
        goto_frame(*root, env.context, 6, true);
        next_frame(*root, env.context);
        EXPECT_EQ(root->current_frame(), 6);
        EXPECT_FALSE(root->playing());
    });
}

TEST(GotoTable, PlacementsOfTheTargetFrameFollowItsActions) {
    // Frame 2 places sprite 10 (action 0xA1 on its frame 1); frame 3 holds action
    // 0xB2 and places sprite 11 (action 0xC3).
    auto action = [](uint8_t marker) { return tag(tag_codes::DO_ACTION, {marker, 0x00}); };
    const Bytes tags = concat({define_sprite(10, 1, concat({action(0xA1), show_frame(), end_tag()})),
                               define_sprite(11, 1, concat({action(0xC3), show_frame(), end_tag()})),
                               show_frame(), Place2(1).id(10).bytes(), show_frame(), action(0xB2),
                               Place2(2).id(11).bytes(), show_frame(), end_tag()});
    with_env([&](Env& env) {
        auto root = env.load(swf_file_frames(8, 3, tags));
        run_avm1_frame(env.context, root);
        while (env.root.action_queue.pop_action()) {
        }
        goto_frame(*root, env.context, 3, false);
        std::vector<int> order;
        while (auto a = env.root.action_queue.pop_action())
            if (auto* n = std::get_if<ActionTypes<PlayerActionTypes>::Normal>(&a->action))
                order.push_back(n->body.data().empty() ? -1 : n->body.data()[0]);
        EXPECT_EQ(order, (std::vector<int>{0xA1, 0xB2, 0xC3}));
    });
}

TEST(GotoTable, AClipRemovedByAnAs3TimelineIgnoresGotos) {
    with_env([&](Env& env) {
        auto root = env.load(timeline_movie());
        run_avm1_frame(env.context, root);
        root->base().set_flag(DisplayObjectFlags::REMOVED_BY_TIMELINE, true);
        goto_frame(*root, env.context, 4, false);
        EXPECT_EQ(root->current_frame(), 1);
        EXPECT_TRUE(root->playing());
    });
}

TEST(GotoTable, AGotoDuringAnAs3FrameScriptIsQueued) {
    with_env([&](Env& env) {
        auto root = env.load(timeline_movie());
        run_avm1_frame(env.context, root);
        root->set_flag(MovieClipFlags::RUNNING_FRAME_SCRIPT, true);
        goto_frame(*root, env.context, 3, false);
        EXPECT_EQ(root->current_frame(), 1);
        EXPECT_EQ(root->queued_goto_frame, 3);
        ASSERT_TRUE(root->queued_goto_play.has_value());
        EXPECT_FALSE(*root->queued_goto_play);
        EXPECT_TRUE(root->playing());
    });
}

}  // namespace
}  // namespace vindle
