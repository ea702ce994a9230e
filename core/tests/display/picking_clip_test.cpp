// Picking and hit tests of clips: shape hit tests through timeline masks at two
// levels of nesting under scaled and moved clips, the AVM1 pick with its button
// and mask rules, the AS3 pick with mouseEnabled / mouseChildren, button mode, and
// the clip-event dispatch (button frames, queued handlers and method calls).

#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "core/picking/clip_picking.hpp"
#include "core/tests/timeline/test_util.hpp"

namespace vindle {
namespace {

using namespace tests;
using namespace timeline_test;
using namespace display_object;

struct PickingClipDummy final : gc::Object {
    void trace(gc::Tracer&) const override {}
};

constexpr int32_t SCALE_4 = 4 * 65536;
constexpr int32_t HALF = 65536 / 2;

// Stage layout (twips), all on frame 1 of the root:
//   depth 1: shape 2 (200 x 200) at x 1000, a mask up to depth 3
//   depth 2: sprite 10 (shape 1, 100 x 100) scaled 4x at x 1000: 1000..1400, masked
//   depth 3: shape 1 at x 3000: at the mask's clip depth, outside the mask
//   depth 4: shape 1 at x 5000, unmasked
//   depth 5: sprite 11 at x 6000 scaled 0.5, holding its own mask (shape 2, up to
//            depth 3) over sprite 10 scaled 4x: content 6000..6200, mask 6000..6100
//   depth 6: sprite 10 at x 8000 with a singular matrix
//   depth 7: sprite 10 turned a quarter at x 10000: 9900..10000 x 0..100
Bytes picking_tags() {
    const Bytes sprite10 = define_sprite(10, 1, concat({Place2(1).id(1).bytes(), show_frame(), end_tag()}));
    const Bytes sprite11 = define_sprite(
        11, 1,
        concat({Place2(1).id(2).clip_depth(3).bytes(),
                Place2(2).id(10).matrix({SCALE_4, 0, 0, SCALE_4, 0, 0}).bytes(), show_frame(), end_tag()}));
    return concat({define_shape(1, 100, 100), define_shape(2, 200, 200), sprite10, sprite11,
                   Place2(1).id(2).clip_depth(3).translate(1000, 0).bytes(),
                   Place2(2).id(10).matrix({SCALE_4, 0, 0, SCALE_4, 1000, 0}).bytes(),
                   Place2(3).id(1).translate(3000, 0).bytes(), Place2(4).id(1).translate(5000, 0).bytes(),
                   Place2(5).id(11).matrix({HALF, 0, 0, HALF, 6000, 0}).bytes(),
                   Place2(6).id(10).matrix({0, 0, 0, 0, 8000, 0}).bytes(),
                   Place2(7).id(10).matrix({0, 65536, -65536, 0, 10000, 0}).bytes(), show_frame(),
                   end_tag()});
}

gc::Gc<MovieClip> load_avm1(Env& env) {
    auto root = env.load(swf_file_frames(8, 1, picking_tags()));
    run_avm1_frame(env.context, root);
    return root;
}

gc::Gc<MovieClip> load_avm2(Env& env) {
    auto root = env.load(swf_file_frames(10, 1, concat({file_attributes(0x08), picking_tags()})));
    run_avm2_frame(env.context, root);
    return root;
}

DisplayObject at(const gc::Gc<MovieClip>& clip, int32_t depth) {
    return clip->raw_container()->child_by_depth(depth);
}

TwipsPoint picking_clip_pt(int32_t x, int32_t y) { return TwipsPoint{Twips(x), Twips(y)}; }

constexpr ShapeTestFlags NONE{0};
constexpr ShapeTestFlags HIDDEN{ShapeTestFlags::SKIP_HIDDEN};

TEST(ClipPicking, ShapeHitTestThroughNestedMasksAndTransforms) {
    with_env([&](Env& env) {
        auto root = load_avm1(env);
        ASSERT_EQ(root->raw_container()->num_children(), 7u);
        struct Case {
            int32_t x, y;
            bool hit;
            const char* why;
        };
        const Case cases[] = {
            {1100, 100, true, "inside the mask and the masked clip"},
            {1199, 199, true, "the mask's far corner (inside)"},
            {1300, 300, false, "masked clip outside its mask"},
            {3050, 50, true, "the child at exactly the clip depth of a missed mask is tested"},
            {5050, 50, true, "an unmasked shape"},
            {4900, 50, false, "nothing there"},
            {6050, 50, true, "inside the nested mask, under the half-scale clip"},
            {6150, 50, false, "inside the nested content, outside the nested mask"},
            {6050, 150, false, "below the nested mask"},
            {8000, 0, false, "a clip with a singular matrix"},
            {9950, 50, true, "a turned clip"},
            {10050, 50, false, "where the clip would be unturned"},
        };
        for (const Case& c : cases)
            EXPECT_EQ(hit_test_shape(*root, picking_clip_pt(c.x, c.y), HIDDEN), c.hit)
                << c.why << " (" << c.x << ", " << c.y << ")";

        // The nested clip alone answers the same, whatever its parent's other children.
        auto nested = at(root, 5).as<MovieClip>();
        ASSERT_TRUE(nested);
        EXPECT_TRUE(hit_test_shape(*nested, picking_clip_pt(6050, 50), NONE));
        EXPECT_FALSE(hit_test_shape(*nested, picking_clip_pt(6150, 50), NONE));
        // Without children only the (absent) drawing counts.
        EXPECT_FALSE(
            hit_test_shape(*nested, picking_clip_pt(6050, 50), ShapeTestFlags{SHAPE_TEST_NO_CHILDREN}));

        // Hidden: not hit with SKIP_HIDDEN, hit without.
        at(root, 4)->set_visible(env.mc, false);
        EXPECT_FALSE(hit_test_shape(*root, picking_clip_pt(5050, 50), HIDDEN));
        EXPECT_TRUE(hit_test_shape(*root, picking_clip_pt(5050, 50), NONE));
    });
}

TEST(ClipPicking, ScriptMasksLimitTheMaskedClipAndSkipTheMasker) {
    with_env([&](Env& env) {
        auto root = load_avm1(env);
        auto clip = at(root, 2).as<MovieClip>();  // 1000..1400
        DisplayObject masker = at(root, 4);
        ASSERT_TRUE(clip && masker);
        masker->set_x(env.mc, Twips(1300));  // 1300..1400 x 0..100
        clip->set_masker(env.mc, masker);
        masker->set_maskee(env.mc, clip);
        EXPECT_FALSE(hit_test_shape(*clip, picking_clip_pt(1100, 100), NONE));
        EXPECT_TRUE(hit_test_shape(*clip, picking_clip_pt(1350, 50), NONE));
        EXPECT_FALSE(hit_test_shape(*clip, picking_clip_pt(1350, 150), NONE));
        // The AVM1 pick asks the masker too.
        EXPECT_FALSE(mouse_pick_avm1(*root, env.context, picking_clip_pt(1100, 100), false));

        // A clip that masks another object is skipped with SKIP_MASKERS and in AS3 picks;
        // hidden, it still counts with SKIP_HIDDEN.
        auto nested = at(root, 5).as<MovieClip>();
        nested->set_maskee(env.mc, at(root, 3));
        EXPECT_TRUE(hit_test_shape(*nested, picking_clip_pt(6050, 50), NONE));
        EXPECT_FALSE(
            hit_test_shape(*nested, picking_clip_pt(6050, 50), ShapeTestFlags{ShapeTestFlags::SKIP_MASKERS}));
        nested->set_visible(env.mc, false);
        EXPECT_TRUE(hit_test_shape(*nested, picking_clip_pt(6050, 50), HIDDEN));
    });
}

TEST(ClipPicking, Avm1PickWithMasksAndButtonMode) {
    with_env([&](Env& env) {
        auto root = load_avm1(env);
        auto masked = at(root, 2).as<MovieClip>();
        auto nested = at(root, 5).as<MovieClip>();
        DisplayObject inner = at(nested, 2);
        ASSERT_TRUE(masked && nested && inner);
        struct Case {
            int32_t x, y;
            DisplayObject expected;
            const char* why;
        };
        const Case cases[] = {
            {1100, 100, masked, "the masked clip, where its mask hits"},
            {1300, 300, {}, "the masked clip outside its mask"},
            {3050, 50, {}, "a shape at the clip depth of a missed mask is masked in picks"},
            {5050, 50, root, "a plain shape makes its clip the candidate"},
            {6050, 50, inner, "through the nested mask, the innermost clip"},
            {6150, 50, {}, "the nested content outside the nested mask"},
            {8000, 0, {}, "a clip with a singular matrix"},
            {9950, 50, at(root, 7), "a turned clip"},
            {10050, 50, {}, "where the clip would be unturned"},
        };
        for (const Case& c : cases)
            EXPECT_EQ(mouse_pick_avm1(*root, env.context, picking_clip_pt(c.x, c.y), false), c.expected)
                << c.why;

        // Looking for buttons: plain content is passed over...
        EXPECT_FALSE(mouse_pick_avm1(*root, env.context, picking_clip_pt(1100, 100), true));
        // ... a button-mode clip is picked by its own shape, even inside a mask.
        masked->button_mode = true;
        EXPECT_EQ(mouse_pick_avm1(*root, env.context, picking_clip_pt(1100, 100), true),
                  DisplayObject(masked));
        EXPECT_FALSE(mouse_pick_avm1(*root, env.context, picking_clip_pt(1300, 300), true));
        // A clip that takes no mouse input is not a button, and its plain content picks nothing.
        masked->interactive_base()->mouse_enabled = false;
        EXPECT_FALSE(mouse_pick_avm1(*root, env.context, picking_clip_pt(1100, 100), true));
        EXPECT_FALSE(mouse_pick_avm1(*root, env.context, picking_clip_pt(1100, 100), false));
        // Invisible clips are not picked.
        masked->interactive_base()->mouse_enabled = true;
        masked->set_visible(env.mc, false);
        EXPECT_FALSE(mouse_pick_avm1(*root, env.context, picking_clip_pt(1100, 100), false));
        // A clip of an AS3 movie is never picked as AVM1.
        auto as3 = load_avm2(env);
        EXPECT_FALSE(mouse_pick_avm1(*as3, env.context, picking_clip_pt(5050, 50), false));
    });
}

TEST(ClipPicking, ButtonModeFromFlagAndPressLikeHandlers) {
    with_env([&](Env& env) {
        auto root = load_avm1(env);
        auto clip = at(root, 2).as<MovieClip>();
        EXPECT_FALSE(is_button_mode(*clip, env.context));
        const uint32_t button_events[] = {swf::ClipEventFlag::PRESS,           swf::ClipEventFlag::RELEASE,
                                          swf::ClipEventFlag::RELEASE_OUTSIDE, swf::ClipEventFlag::ROLL_OVER,
                                          swf::ClipEventFlag::ROLL_OUT,        swf::ClipEventFlag::DRAG_OVER,
                                          swf::ClipEventFlag::DRAG_OUT,        swf::ClipEventFlag::KEY_PRESS};
        for (uint32_t f : button_events) {
            clip->clip_event_flags = f;
            EXPECT_TRUE(is_button_mode(*clip, env.context)) << f;
        }
        for (uint32_t f :
             {swf::ClipEventFlag::ENTER_FRAME, swf::ClipEventFlag::MOUSE_DOWN, swf::ClipEventFlag::LOAD}) {
            clip->clip_event_flags = f;
            EXPECT_FALSE(is_button_mode(*clip, env.context)) << f;
        }
        clip->clip_event_flags = 0;
        clip->button_mode = true;
        EXPECT_TRUE(is_button_mode(*clip, env.context));
    });
}

TEST(ClipPicking, Avm2PickMouseEnabledAndMouseChildren) {
    using K = Avm2MousePick::Kind;
    with_env([&](Env& env) {
        auto root = load_avm2(env);
        ASSERT_EQ(root->raw_container()->num_children(), 7u);
        auto masked = at(root, 2).as<MovieClip>();
        auto nested = at(root, 5).as<MovieClip>();
        ASSERT_TRUE(masked && nested);
        DisplayObject inner = at(nested, 2);
        ASSERT_TRUE(inner);
        struct Case {
            int32_t x, y;
            K kind;
            DisplayObject target;
            const char* why;
        };
        const Case cases[] = {
            {1100, 100, K::Hit, masked, "a child clip inside the timeline mask"},
            {1300, 300, K::Miss, {}, "the child clip outside the mask"},
            {5050, 50, K::Hit, root, "a plain shape: the clip itself"},
            {3050, 50, K::Miss, {}, "a shape at the mask's clip depth, outside it"},
            {6050, 50, K::Hit, inner, "through the nested mask"},
            {6150, 50, K::Miss, {}, "outside the nested mask"},
            {4900, 50, K::Miss, {}, "nothing there"},
            {9950, 50, K::Hit, at(root, 7), "a turned clip"},
            {10050, 50, K::Miss, {}, "where the clip would be unturned"},
        };
        for (const Case& c : cases) {
            Avm2MousePick p = mouse_pick_avm2(*root, env.context, picking_clip_pt(c.x, c.y), false);
            EXPECT_EQ(p.kind, c.kind) << c.why;
            EXPECT_EQ(p.target, c.target) << c.why;
        }
        // A child that takes no mouse input passes its hit to the parent.
        masked->interactive_base()->mouse_enabled = false;
        Avm2MousePick p = mouse_pick_avm2(*root, env.context, picking_clip_pt(1100, 100), false);
        EXPECT_EQ(p.kind, K::Hit);
        EXPECT_EQ(p.target, DisplayObject(root));
        // The parent takes none either: the pass goes on up.
        root->interactive_base()->mouse_enabled = false;
        EXPECT_EQ(mouse_pick_avm2(*root, env.context, picking_clip_pt(1100, 100), false).kind,
                  K::PassToParent);
        EXPECT_EQ(mouse_pick_avm2(*root, env.context, picking_clip_pt(5050, 50), false).kind,
                  K::PassToParent);
        // mouseChildren off: the children's hits become the parent's.
        masked->interactive_base()->mouse_enabled = true;
        root->interactive_base()->mouse_enabled = true;
        root->raw_container()->mouse_children = false;
        p = mouse_pick_avm2(*root, env.context, picking_clip_pt(6050, 50), false);
        EXPECT_EQ(p.kind, K::Hit);
        EXPECT_EQ(p.target, DisplayObject(root));
        // The root of a loaded movie (one with a loader info) is not picked through.
        EXPECT_EQ(Avm2MousePick::hit(nested).combine_with_parent(masked).target, DisplayObject(nested));
        nested->shared()->loader_info.set(env.mc, env.mc.alloc<PickingClipDummy>());
        EXPECT_EQ(Avm2MousePick::hit(nested).combine_with_parent(masked).target, DisplayObject(masked));
        masked->interactive_base()->mouse_enabled = false;
        EXPECT_EQ(Avm2MousePick::hit(nested).combine_with_parent(masked).kind, K::PassToParent);
        EXPECT_EQ(Avm2MousePick::miss().combine_with_parent(masked).kind, K::Miss);
        // Invisible: a miss.
        root->set_visible(env.mc, false);
        EXPECT_EQ(mouse_pick_avm2(*root, env.context, picking_clip_pt(5050, 50), false).kind, K::Miss);
    });
}

// A button-like sprite with frames labelled _up, _over, _down.
Bytes picking_clip_button_movie(uint8_t version) {
    const Bytes sprite =
        define_sprite(20, 3,
                      concat({frame_label("_up"), Place2(1).id(1).bytes(), show_frame(), frame_label("_over"),
                              show_frame(), frame_label("_down"), show_frame(), end_tag()}));
    return swf_file_frames(
        version, 1,
        concat({define_shape(1, 100, 100), sprite, Place2(1).id(20).bytes(), show_frame(), end_tag()}));
}

TEST(ClipPicking, ButtonFramesFollowMouseEvents) {
    with_env([&](Env& env) {
        auto root = env.load(picking_clip_button_movie(8));
        run_avm1_frame(env.context, root);
        auto button = at(root, 1).as<MovieClip>();
        ASSERT_TRUE(button);
        // Not a button: the events leave the frame alone.
        event_dispatch(*button, env.context, {ClipEventKind::RollOver});
        EXPECT_EQ(button->current_frame(), 1);
        EXPECT_TRUE(button->playing());

        button->clip_event_flags = swf::ClipEventFlag::RELEASE;
        struct Step {
            ClipEventKind kind;
            uint16_t frame;
        };
        const Step steps[] = {{ClipEventKind::RollOver, 2},       {ClipEventKind::Press, 3},
                              {ClipEventKind::Release, 2},        {ClipEventKind::RollOut, 1},
                              {ClipEventKind::DragOver, 3},       {ClipEventKind::DragOut, 2},
                              {ClipEventKind::ReleaseOutside, 1}, {ClipEventKind::MouseMove, 1}};
        for (const Step& s : steps) {
            button->set_flag(MovieClipFlags::PLAYING, true);
            event_dispatch(*button, env.context, {s.kind});
            EXPECT_EQ(button->current_frame(), s.frame) << static_cast<int>(s.kind);
            if (!clip_event_button_frame(s.kind).empty()) {
                EXPECT_FALSE(button->playing());
            }
        }
    });
}

TEST(ClipPicking, EventHandlersAndMethodsAreQueued) {
    with_env([&](Env& env) {
        auto root = env.load(picking_clip_button_movie(8));
        run_avm1_frame(env.context, root);
        auto clip = at(root, 1).as<MovieClip>();
        ASSERT_TRUE(clip);
        while (env.root.action_queue.pop_action()) {
        }
        // Without an AVM1 object nothing is queued.
        EXPECT_FALSE(event_dispatch(*clip, env.context, {ClipEventKind::Load}));
        EXPECT_TRUE(env.root.action_queue.empty());

        clip->set_avm1_object(env.mc, env.mc.alloc<PickingClipDummy>());
        const common::SwfSlice data = clip->shared()->swf();
        clip->init_clip_event_handlers(
            swf::ClipEventFlag::LOAD | swf::ClipEventFlag::KEY_PRESS | swf::ClipEventFlag::UNLOAD,
            {{swf::ClipEventFlag::LOAD | swf::ClipEventFlag::UNLOAD, 0, data},
             {swf::ClipEventFlag::KEY_PRESS, 13, data},
             {swf::ClipEventFlag::KEY_PRESS, 32, data}});

        struct Seen {
            std::string what;
            bool unload, pending;
        };
        auto drain = [&] {
            std::vector<Seen> out;
            while (auto a = env.root.action_queue.pop_action()) {
                if (auto* n = std::get_if<ActionTypes<PlayerActionTypes>::Normal>(&a->action))
                    out.push_back({std::string(n->name), a->is_unload, a->run_while_pending_removal});
                else if (auto* m = std::get_if<ActionTypes<PlayerActionTypes>::Method>(&a->action))
                    out.push_back({m->name.to_utf8(), a->is_unload, a->run_while_pending_removal});
            }
            return out;
        };

        EXPECT_FALSE(event_dispatch(*clip, env.context, {ClipEventKind::Load}));
        auto seen = drain();
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].what, "[MovieClip event]");
        EXPECT_TRUE(seen[0].pending);
        EXPECT_FALSE(seen[0].unload);
        EXPECT_EQ(seen[1].what, "onLoad");

        EXPECT_FALSE(event_dispatch(*clip, env.context, {ClipEventKind::Unload}));
        seen = drain();
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_TRUE(seen[0].unload);
        EXPECT_EQ(seen[1].what, "onUnload");
        EXPECT_TRUE(seen[1].unload);

        // KeyPress: only the handler of that key; handled.
        EXPECT_TRUE(event_dispatch(*clip, env.context, {ClipEventKind::KeyPress, 32}));
        EXPECT_EQ(drain().size(), 1u);
        EXPECT_FALSE(event_dispatch(*clip, env.context, {ClipEventKind::KeyPress, 65}));
        EXPECT_TRUE(drain().empty());
        // KeyDown without focus: no method call.
        EXPECT_FALSE(event_dispatch(*clip, env.context, {ClipEventKind::KeyDown}));
        EXPECT_TRUE(drain().empty());
        // Construct has a handler bit but no method.
        event_dispatch(*clip, env.context, {ClipEventKind::MouseDown});
        seen = drain();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].what, "onMouseDown");
    });
    // SWF 5: handlers but no method calls; SWF 4: nothing.
    for (uint8_t version : {uint8_t{5}, uint8_t{4}}) {
        with_env([&](Env& env) {
            auto root = env.load(picking_clip_button_movie(version));
            run_avm1_frame(env.context, root);
            auto clip = at(root, 1).as<MovieClip>();
            while (env.root.action_queue.pop_action()) {
            }
            clip->set_avm1_object(env.mc, env.mc.alloc<PickingClipDummy>());
            clip->init_clip_event_handlers(swf::ClipEventFlag::MOUSE_UP,
                                           {{swf::ClipEventFlag::MOUSE_UP, 0, clip->shared()->swf()}});
            event_dispatch(*clip, env.context, {ClipEventKind::MouseUp});
            EXPECT_EQ(env.root.action_queue.size(), version == 5 ? 1u : 0u) << int(version);
        });
    }
}

}  // namespace
}  // namespace vindle
