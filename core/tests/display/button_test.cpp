// Buttons: the characters that DefineButton, DefineButton2, DefineButtonCxform
// and DefineButtonSound make; the children an AVM1 button shows per state; the
// state machine that clip events drive, with the actions it queues; picking
// through the hit-test state; and the AS3 button's state objects.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/display_object/avm1_button.hpp"
#include "core/display_object/avm2_button.hpp"
#include "core/display_object/graphic.hpp"
#include "core/display_object/loader_display.hpp"
#include "core/display_object/stage.hpp"
#include "core/drawing/drawing.hpp"
#include "core/picking/button_pointer.hpp"
#include "core/picking/clip_picking.hpp"
#include "core/picking/mouse_state.hpp"
#include "core/render/masks.hpp"
#include "core/script/display_script_hooks.hpp"
#include "core/tests/timeline/test_util.hpp"

namespace vindle {
namespace {

using namespace tests;
using namespace timeline_test;
using display_object::Avm1Button;
using display_object::Avm2Button;
using display_object::ClipEvent;
using display_object::ClipEventKind;

// Action bytes that tell the blocks apart: one ActionGotoFrame each.
Bytes goto_action(uint8_t frame) { return Bytes{0x81, 0x02, 0x00, frame, 0x00}; }

// Each value is one bit of a button action's 16-bit condition word, bits 0 to 8. The bits from 9
// up hold a key code, so a pointer transition and a key can be told apart in one word. The same
// constants build the test movies and serve as expected values in TransitionTable.
constexpr uint16_t C_IDLE_TO_OVER_UP = 0x0001, C_OVER_UP_TO_IDLE = 0x0002, C_OVER_UP_TO_OVER_DOWN = 0x0004,
                   C_OVER_DOWN_TO_OVER_UP = 0x0008, C_OVER_DOWN_TO_OUT_DOWN = 0x0010,
                   C_OUT_DOWN_TO_OVER_DOWN = 0x0020, C_OUT_DOWN_TO_IDLE = 0x0040,
                   C_IDLE_TO_OVER_DOWN = 0x0080, C_OVER_DOWN_TO_IDLE = 0x0100;

// A button 30: shape 1 (up, 100x100 twips red) at depth 1, shape 2 (over, green)
// at depth 2, shape 3 (down, blue) at depth 2, shape 4 (hit test, 200x200) at
// depth 1; one action block per transition, numbered by bit position + 1, and a
// key block for Enter (13) numbered 20.
Bytes display_button_button_movie(bool track_as_menu, uint8_t version = 6) {
    // The order of conds follows the bits from low to high, and the action number is taken from
    // the index: C_OVER_DOWN_TO_IDLE is 0x0100, index 8, action 9. The numbers expected in the
    // state machine and pointer tests rest on this order, so moving an entry changes their
    // meaning.
    std::vector<std::pair<uint16_t, Bytes>> actions;
    const uint16_t conds[] = {C_IDLE_TO_OVER_UP,      C_OVER_UP_TO_IDLE,       C_OVER_UP_TO_OVER_DOWN,
                              C_OVER_DOWN_TO_OVER_UP, C_OVER_DOWN_TO_OUT_DOWN, C_OUT_DOWN_TO_OVER_DOWN,
                              C_OUT_DOWN_TO_IDLE,     C_IDLE_TO_OVER_DOWN,     C_OVER_DOWN_TO_IDLE};
    for (size_t i = 0; i < std::size(conds); ++i) actions.emplace_back(conds[i], goto_action(uint8_t(i + 1)));
    // 13 << 9 is 0x1A00, which leaves the nine low bits clear, so this block answers to the key
    // and to no pointer transition. Its number 20 lies outside 1 to 9 and cannot be mistaken for
    // one of theirs.
    actions.emplace_back(uint16_t(13 << 9), goto_action(20));
    // A record reads as state bits, character id, depth, with 1 for up, 2 for over, 4 for down and
    // 8 for hit test. Shapes 2 and 3 can both use depth 2 because no state holds both. Placed at
    // (100, 100), the up shape covers 100 to 200 on each axis and the hit shape 100 to 300.
    return swf_file(
        version,
        concat({define_shape(1, 100, 100, 255, 0, 0), define_shape(2, 100, 100, 0, 255, 0),
                define_shape(3, 100, 100, 0, 0, 255), define_shape(4, 200, 200),
                define_button2(30, track_as_menu, {{1, 1, 1}, {2, 2, 2}, {4, 3, 2}, {8, 4, 1}}, actions),
                Place2(1).id(30).translate(100, 100).bytes(), show_frame(), end_tag()}));
}

// "c1@1" per child of the button, in render order.
std::string shown(const Avm1Button& b) {
    // The cast is there to reach raw_container() from a const button; the loop just reads the
    // children. A button with no children in its state gives an empty string, which is how the
    // tests check for an empty state.
    std::string out;
    for (const DisplayObject& c : const_cast<Avm1Button&>(b).raw_container()->children()) {
        if (!out.empty()) out += ' ';
        out += fmt::format("c{}@{}", c->id(), c->depth());
    }
    return out;
}

// The frame numbers of the queued button actions, in order; empties the queue.
std::vector<int> drain(Root& root, DisplayObject expected_clip) {
    // The clip expected with an action is the timeline that holds the button, not the button
    // itself, so callers pass the movie's root.
    std::vector<int> out;
    while (auto a = root.action_queue.pop_action()) {
        EXPECT_EQ(a->clip, expected_clip);
        auto* n = std::get_if<ActionTypes<PlayerActionTypes>::Normal>(&a->action);
        // An action of another kind fails the test, but the loop goes on, so the queue still ends
        // up empty and the next step is not blamed for leftovers.
        if (n == nullptr) {
            ADD_FAILURE() << "not a Normal action";
            continue;
        }
        // Byte 3 is the low byte of the frame number that goto_action wrote after the opcode and
        // the two length bytes. A body too short to hold it gives -1, which matches no number used
        // in these tests.
        auto body = n->body.data();
        out.push_back(body.size() >= 4 ? body[3] : -1);
    }
    return out;
}

// Loads a movie and runs its first frame.
gc::Gc<MovieClip> load_and_run(Env& env, const Bytes& file) {
    // The two script engines step a frame in different ways, so the root's own engine decides
    // which function runs.
    auto root = env.load(file);
    if (root->is_avm2())
        run_avm2_frame(env.context, root);
    else
        run_avm1_frame(env.context, root);
    // Whatever the first frame queued is thrown away here, so a later drain() sees just the
    // actions that the test itself caused.
    env.root.action_queue = ActionQueue();
    return root;
}

// An empty depth 1 gives null instead of failing here. The callers stop on it with ASSERT_TRUE,
// which must come before the first use of the button.
gc::Gc<Avm1Button> placed_button(gc::Gc<MovieClip> root) {
    DisplayObject o = root->raw_container()->child_by_depth(1);
    return o ? o.as<Avm1Button>() : nullptr;
}

TEST(Avm1ButtonTest, DefineButton2RegistersAButtonThatShowsItsUpRecords) {
    with_env([](Env& env) {
        auto root = load_and_run(env, display_button_button_movie(false));
        // load_and_run has already stepped the movie once. The checks therefore also show that a
        // further step of this one-frame movie leaves the button in Up with the same single child.
        run_avm1_frame(env.context, root);
        auto b = placed_button(root);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->state(), ButtonState::Up);
        EXPECT_EQ(shown(*b), "c1@1");
        // The record with state bit 8 goes to a separate container and is not among the shown
        // children, which is why shown() above lists c1 alone.
        ASSERT_EQ(b->hit_area().num_children(), 1u);
        EXPECT_EQ(b->hit_area().child_at_index(0)->id(), 4);
        // Drawn bounds are those of the shown state: the 100x100 shape at (100, 100).
        const TwipsRect r = b->bounds();
        // The shape starts at 0 and is moved by 100, so x runs from 100 to 200. If the 200 wide
        // hit shape counted towards the bounds, x_max would be 300.
        EXPECT_EQ(r.x_min.get(), 100);
        EXPECT_EQ(r.x_max.get(), 200);
        env.root.action_queue = ActionQueue();
    });
}

// One event together with what must hold right after it. The children are written as shown()
// prints them, and the actions are goto_action numbers in the order they were queued.
struct Step {
    ClipEventKind event;
    ButtonState state;
    const char* children;
    std::vector<int> actions;
};

// The steps of a case run on one button, so each starts in the state that the step before it left;
// neither their order nor a single step can be changed on its own.
struct MachineCase {
    const char* name;
    bool menu;
    std::vector<Step> steps;
};

TEST(Avm1ButtonTest, ClipEventsMoveTheStateMachineAndQueueTheTransitionActions) {
    // There are three looks but four pointer situations: Over stands both for hovering with the
    // mouse button up and for having dragged out with it held. That is why Release and
    // ReleaseOutside, and not the look alone, decide what follows. A push button dragged out goes
    // to Over with action 5 and back to Down with 6, while a menu button goes to Up with 9 and
    // back to Down with 8.
    const std::vector<MachineCase> cases = {
        {"push: over, press, release, out",
         false,
         {{ClipEventKind::RollOver, ButtonState::Over, "c2@2", {1}},
          {ClipEventKind::Press, ButtonState::Down, "c3@2", {3}},
          {ClipEventKind::Release, ButtonState::Over, "c2@2", {4}},
          {ClipEventKind::RollOut, ButtonState::Up, "c1@1", {2}}}},
        {"push: press, drag out and back, release outside",
         false,
         {{ClipEventKind::RollOver, ButtonState::Over, "c2@2", {1}},
          {ClipEventKind::Press, ButtonState::Down, "c3@2", {3}},
          {ClipEventKind::DragOut, ButtonState::Over, "c2@2", {5}},
          {ClipEventKind::DragOver, ButtonState::Down, "c3@2", {6}},
          {ClipEventKind::DragOut, ButtonState::Over, "c2@2", {5}},
          {ClipEventKind::ReleaseOutside, ButtonState::Up, "c1@1", {7}}}},
        {"menu: drag out lets go, drag over presses",
         true,
         {{ClipEventKind::RollOver, ButtonState::Over, "c2@2", {1}},
          {ClipEventKind::Press, ButtonState::Down, "c3@2", {3}},
          {ClipEventKind::DragOut, ButtonState::Up, "c1@1", {9}},
          {ClipEventKind::DragOver, ButtonState::Down, "c3@2", {8}},
          {ClipEventKind::Release, ButtonState::Over, "c2@2", {4}}}},
        {"events a button ignores",
         false,
         {{ClipEventKind::MouseMove, ButtonState::Up, "c1@1", {}},
          {ClipEventKind::EnterFrame, ButtonState::Up, "c1@1", {}}}},
    };
    for (const MachineCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new environment and movie per case keeps the state reached in one case out of the
        // next.
        with_env([&](Env& env) {
            auto root = load_and_run(env, display_button_button_movie(c.menu));
            auto b = placed_button(root);
            ASSERT_TRUE(b);
            env.root.action_queue = ActionQueue();
            for (const Step& s : c.steps) {
                b->handle_clip_event(env.context, ClipEvent{s.event});
                EXPECT_EQ(b->state(), s.state);
                EXPECT_EQ(shown(*b), s.children);
                // Draining after each step ties the actions to the event that queued them. One
                // drain at the end would accept an action that came a step too early or too late.
                EXPECT_EQ(drain(env.root, DisplayObject(root)), s.actions);
            }
        });
    }
}

// The return value tells whether the button took the key. A key without a block gives false and
// queues nothing; key 13 gives true and queues its block, and neither moves the state.
TEST(Avm1ButtonTest, KeyPressRunsOnlyTheBlocksOfThatKey) {
    with_env([](Env& env) {
        auto root = load_and_run(env, display_button_button_movie(false));
        auto b = placed_button(root);
        ASSERT_TRUE(b);
        env.root.action_queue = ActionQueue();
        EXPECT_FALSE(b->handle_clip_event(env.context, ClipEvent{ClipEventKind::KeyPress, 'a'}));
        EXPECT_TRUE(drain(env.root, DisplayObject(root)).empty());
        EXPECT_TRUE(b->handle_clip_event(env.context, ClipEvent{ClipEventKind::KeyPress, 13}));
        EXPECT_EQ(drain(env.root, DisplayObject(root)), std::vector<int>{20});
        EXPECT_EQ(b->state(), ButtonState::Up);
        // A disabled button takes nothing.
        b->enabled = false;
        // Being disabled stops both paths: the key that was taken a moment ago is now refused, and
        // RollOver, which would otherwise lead to Over and queue action 1, leaves the state and
        // the queue as they were.
        EXPECT_FALSE(b->handle_clip_event(env.context, ClipEvent{ClipEventKind::KeyPress, 13}));
        b->handle_clip_event(env.context, ClipEvent{ClipEventKind::RollOver});
        EXPECT_EQ(b->state(), ButtonState::Up);
        EXPECT_TRUE(drain(env.root, DisplayObject(root)).empty());
    });
}

// DefineButton carries one action block with no condition word, so the player has to attach it to
// the release. The record's 15 is 1 + 2 + 4 + 8, which puts shape 1 in the three looks and in the
// hit test.
TEST(Avm1ButtonTest, DefineButtonRunsItsActionsOnRelease) {
    with_env([](Env& env) {
        auto root = load_and_run(
            env,
            swf_file(4, concat({define_shape(1, 100, 100), define_button1(7, {{15, 1, 1}}, goto_action(9)),
                                Place2(1).id(7).bytes(), show_frame(), end_tag()})));
        auto b = placed_button(root);
        ASSERT_TRUE(b);
        EXPECT_EQ(shown(*b), "c1@1");
        env.root.action_queue = ActionQueue();
        for (auto e : {ClipEventKind::RollOver, ClipEventKind::Press})
            b->handle_clip_event(env.context, ClipEvent{e});
        // This check has to come before the release: it shows that rolling over and pressing queue
        // nothing, so the 9 found afterwards can only come from Release.
        EXPECT_TRUE(drain(env.root, DisplayObject(root)).empty());
        b->handle_clip_event(env.context, ClipEvent{ClipEventKind::Release});
        EXPECT_EQ(drain(env.root, DisplayObject(root)), std::vector<int>{9});
        // The record is in every state: the same child stays through the changes.
        EXPECT_EQ(shown(*b), "c1@1");
    });
}

TEST(Avm1ButtonTest, StateChildrenSharedByTwoStatesAreKept) {
    with_env([](Env& env) {
        // Record 1 is in Up and Over; record 2 only in Over.
        auto root =
            load_and_run(env, swf_file(6, concat({define_shape(1, 100, 100), define_shape(2, 50, 50),
                                                  define_button2(5, false, {{3, 1, 1}, {2, 2, 2}}, {}),
                                                  Place2(1).id(5).bytes(), show_frame(), end_tag()})));
        auto b = placed_button(root);
        ASSERT_TRUE(b);
        // The object itself is kept, not just its printed form, because a child destroyed and made
        // again at the same depth would print as c1@1 too. The comparison after RollOver is what
        // proves that the instance survived.
        DisplayObject up_child = b->raw_container()->child_by_depth(1);
        b->handle_clip_event(env.context, ClipEvent{ClipEventKind::RollOver});
        EXPECT_EQ(shown(*b), "c1@1 c2@2");
        EXPECT_EQ(b->raw_container()->child_by_depth(1), up_child);
        // Neither record has bit 4, so Down shows nothing. Shape 1 is now in no shown state and
        // must be taken out properly, which means that its parent link is cleared as well.
        b->handle_clip_event(env.context, ClipEvent{ClipEventKind::Press});
        EXPECT_EQ(shown(*b), "");
        EXPECT_FALSE(up_child->parent());
    });
}

TEST(Avm1ButtonTest, CxformReplacesTheRecordTransformsInOrder) {
    with_env([](Env& env) {
        // Three transforms for two records: the first two records change.
        auto root = load_and_run(
            env,
            swf_file(
                6, concat({define_shape(1, 100, 100), define_shape(2, 100, 100),
                           define_button2(5, false, {{1, 1, 1}, {1, 2, 2}}, {}),
                           define_button_cxform(
                               5, {{128, 256, 256, 0, 0, 0}, {256, 128, 256, 10, 0, 0}, {0, 0, 0, 0, 0, 0}}),
                           Place2(1).id(5).bytes(), show_frame(), end_tag()})));
        auto b = placed_button(root);
        ASSERT_TRUE(b);
        ASSERT_EQ(b->raw_container()->num_children(), 2u);
        // Factors are stored in 256ths, so 128 reads back as 0.5, while the added 10 stays a whole
        // number. The amending tag stands before Place2, so the definition is already changed when
        // the button makes its children from it. The third transform has no record to go to and
        // has no effect.
        const auto& ct1 = b->raw_container()->child_at_index(0)->color_transform();
        const auto& ct2 = b->raw_container()->child_at_index(1)->color_transform();
        EXPECT_DOUBLE_EQ(ct1.r_multiply.to_f64(), 0.5);
        EXPECT_DOUBLE_EQ(ct2.g_multiply.to_f64(), 0.5);
        EXPECT_EQ(ct2.r_add, 10);
    });
}

TEST(Avm1ButtonTest, AmendingTagsOnOtherCharactersWarn) {
    // The capture has to exist before the movie is loaded, because the warnings come while its
    // tags are read; no frame is run in this test.
    LogCapture log;
    with_env([](Env& env) {
        env.load(swf_file(
            6, concat({define_shape(1, 100, 100), define_button_cxform(1, {{128, 256, 256, 0, 0, 0}}),
                       define_button_sound(1, {0, 0, 0, 0}), define_button_cxform(99, {}), show_frame(),
                       end_tag()})));
    });
    // Two failures are kept apart: id 1 exists but is a shape, which both tags report in their own
    // name, while id 99 was not defined at all. A count of one each also shows that a warning is
    // not repeated.
    EXPECT_EQ(log.count("DefineButtonCxform: Tried to apply on non-button ID 1"), 1u);
    EXPECT_EQ(log.count("DefineButtonSound: Tried to apply on non-button ID 1"), 1u);
    EXPECT_EQ(log.count("DefineButtonCxform: Character ID 99 doesn't exist"), 1u);
}

TEST(Avm1ButtonTest, RecordsNamingMissingCharactersOrTakenDepthsAreSkipped) {
    with_env([](Env& env) {
        // The records are taken in order. The first names character 77, which was not defined, and
        // is dropped; the second puts shape 1 at depth 2; the third finds depth 2 taken and is
        // dropped too. The earlier record wins a depth, and a bad record does not stop those after
        // it.
        auto root = load_and_run(
            env, swf_file(6, concat({define_shape(1, 100, 100), define_shape(2, 50, 50),
                                     define_button2(5, false, {{1, 77, 1}, {1, 1, 2}, {1, 2, 2}}, {}),
                                     Place2(1).id(5).bytes(), show_frame(), end_tag()})));
        auto b = placed_button(root);
        ASSERT_TRUE(b);
        EXPECT_EQ(shown(*b), "c1@2");
    });
}

TEST(Avm1ButtonTest, SoundsAreStoredForTheStateChanges) {
    with_env([](Env& env) {
        auto root = load_and_run(
            env, swf_file(6, concat({define_shape(1, 100, 100), define_button2(5, false, {{15, 1, 1}}, {}),
                                     define_button_sound(5, {11, 0, 12, 0}), Place2(1).id(5).bytes(),
                                     show_frame(), end_tag()})));
        auto b = placed_button(root);
        ASSERT_TRUE(b);
        // The tag lists its sounds in the order over to up, up to over, over to down, down to
        // over. Id 0 means that there is no sound and leaves the entry unset, so 11, 0, 12, 0
        // fills the first and third alone.
        const ButtonSoundSet& s = b->shared()->sounds;
        ASSERT_TRUE(s.over_to_up);
        EXPECT_EQ(s.over_to_up->sound_id, 11);
        EXPECT_FALSE(s.up_to_over);
        ASSERT_TRUE(s.over_to_down);
        EXPECT_EQ(s.over_to_down->sound_id, 12);
        EXPECT_FALSE(s.down_to_over);
    });
}

TEST(Avm1ButtonTest, PickingGoesThroughTheHitTestState) {
    with_env([](Env& env) {
        auto root = load_and_run(env, display_button_button_movie(false));
        auto b = placed_button(root);
        ASSERT_TRUE(b);
        env.root.action_queue = ActionQueue();
        // The point (250, 250) is the telling one: it lies outside the shown shape but inside the
        // hit shape and must count as a hit. The other three fall on the same side for both
        // reasons or outside both areas.
        struct P {
            int32_t x, y;
            bool hit;
        };
        // The hit shape covers (100..300, 100..300) on the stage; the shown Up
        // shape only (100..200, 100..200).
        for (P p : {P{150, 150, true}, P{250, 250, true}, P{350, 150, false}, P{50, 50, false}}) {
            SCOPED_TRACE(fmt::format("{},{}", p.x, p.y));
            const TwipsPoint pt{Twips(p.x), Twips(p.y)};
            // The point is in stage coordinates for both calls. The button is first asked directly
            // and then found through its root, so the placement at (100, 100) has to be undone
            // correctly on either path.
            EXPECT_EQ(static_cast<bool>(b->mouse_pick_avm1(env.context, pt, true)), p.hit);
            EXPECT_EQ(display_object::mouse_pick_avm1(*root, env.context, pt, true) == DisplayObject(b),
                      p.hit);
        }
        // The same point hit while the button was visible. Hiding it must be enough to refuse the
        // hit, although the hit shape itself has not changed.
        b->set_visible(env.mc, false);
        EXPECT_FALSE(b->mouse_pick_avm1(env.context, TwipsPoint{Twips(150), Twips(150)}, true));
    });
}

// The transition function knows just the event and the menu setting, not the state the button is
// in. The caller must send events that fit the current state, since a Press would lead to Down
// from anywhere.
TEST(Avm1ButtonTest, TransitionTable) {
    struct T {
        ClipEventKind e;
        bool menu;
        std::optional<ButtonState> state;
        uint16_t cond;
    };
    // The menu setting matters for DragOut and DragOver, so those two stand here with both values.
    // RollOut and Release are given with it on and must answer as they do for the push buttons in
    // the state machine test.
    const T table[] = {
        {ClipEventKind::RollOver, false, ButtonState::Over, C_IDLE_TO_OVER_UP},
        {ClipEventKind::RollOut, true, ButtonState::Up, C_OVER_UP_TO_IDLE},
        {ClipEventKind::Press, false, ButtonState::Down, C_OVER_UP_TO_OVER_DOWN},
        {ClipEventKind::Release, true, ButtonState::Over, C_OVER_DOWN_TO_OVER_UP},
        {ClipEventKind::DragOut, false, ButtonState::Over, C_OVER_DOWN_TO_OUT_DOWN},
        {ClipEventKind::DragOut, true, ButtonState::Up, C_OVER_DOWN_TO_IDLE},
        {ClipEventKind::DragOver, false, ButtonState::Down, C_OUT_DOWN_TO_OVER_DOWN},
        {ClipEventKind::DragOver, true, ButtonState::Down, C_IDLE_TO_OVER_DOWN},
        {ClipEventKind::ReleaseOutside, false, ButtonState::Up, C_OUT_DOWN_TO_IDLE},
        {ClipEventKind::KeyPress, false, std::nullopt, 0},
        {ClipEventKind::MouseUp, false, std::nullopt, 0},
    };
    for (const T& t : table) {
        auto r = button_transition(t.e, t.menu);
        ASSERT_EQ(r.has_value(), t.state.has_value());
        // An event without a transition gives an empty result, which must not be read; the
        // condition of 0 in those rows is a filler and is not compared.
        if (!r) continue;
        EXPECT_EQ(r->state, *t.state);
        EXPECT_EQ(r->condition, t.cond);
    }
}

// Notes each notice as text in the order received, so a test can compare sequence, character id
// and the on-stage flag at once. A typical entry is "added c2 true".
struct HooksFake : DisplayObjectHooks {
    std::vector<std::string> events;
    void dispatch_added(gc::Mutation&, DisplayObject child, bool on_stage) override {
        events.push_back(fmt::format("added c{} {}", child->id(), on_stage));
    }
    void dispatch_removed(gc::Mutation&, DisplayObject child, bool on_stage) override {
        events.push_back(fmt::format("removed c{} {}", child->id(), on_stage));
    }
};

// ---- the pointer

// The mouse state driven like the host's pointer: a move, a press or a release
// of the left button at a stage point (twips).
struct Pointer {
    // The mouse data and cursor must live across updates, because rolling over, dragging and
    // releasing are worked out from what the earlier updates left in them. A test therefore uses
    // one Pointer for its whole path.
    MouseData data;
    CursorState cursor;
    bool down = false;
    std::optional<TwipsPoint> at;

    void update(UpdateContext& context, TwipsPoint p, bool now_down) {
        MouseUpdate in;
        in.position = p;
        // With no earlier point the first update counts as a move. After that a move needs a
        // change in x or y, so a press on the spot is passed on as a button change alone.
        in.moved = !at || !(at->x == p.x && at->y == p.y);
        // The changed set marks the moment the mouse button flips, while down tells how it stands
        // now. Dragging from (160, 160) to (400, 400) with the button held sends down without
        // changed, so no second press arises.
        if (now_down != down) in.changed.set(MouseButton::Left, true);
        in.down.set(MouseButton::Left, now_down);
        bool handled = false;
        display_object::update_mouse_state(context, data, cursor, in, handled);
        // These two are stored after the call because the comparisons above need the values of the
        // update before. Stored earlier, no update would count as a move or a press.
        down = now_down;
        at = p;
    }
};

TEST(ButtonPointerTest, PointerMovesPressesAndReleasesBecomeButtonEvents) {
    // Here down means that the mouse button is held at that point, not that it was pressed in this
    // step. A press or release shows as a difference from the row before, so rows cannot be
    // reordered freely.
    struct Move {
        int32_t x, y;
        bool down;
        ButtonState state;
        std::vector<int> actions;
    };
    // The hit area covers (100..300, 100..300) twips.
    const Move moves[] = {
        {50, 50, false, ButtonState::Up, {}},      {150, 150, false, ButtonState::Over, {1}},
        {160, 160, false, ButtonState::Over, {}},  {160, 160, true, ButtonState::Down, {3}},
        {400, 400, true, ButtonState::Over, {5}},   // drag out
        {200, 200, true, ButtonState::Down, {6}},   // drag over
        {200, 200, false, ButtonState::Over, {4}},  // release inside
        {160, 160, true, ButtonState::Down, {3}},  {400, 400, true, ButtonState::Over, {5}},
        {400, 400, false, ButtonState::Up, {7}},  // release outside
        {150, 150, false, ButtonState::Over, {1}}, {50, 50, false, ButtonState::Up, {2}},
    };
    with_env([&](Env& env) {
        auto root = load_and_run(env, display_button_button_movie(false));
        auto b = placed_button(root);
        ASSERT_TRUE(b);
        Pointer pointer;
        // The second visit to (160, 160) is a pure press: same point, button now held, action 3.
        // Going on to (400, 400) with it held is a drag out with action 5, and letting go there
        // gives 7. Had the pointer come back first, the release would have given 4 instead.
        for (const Move& m : moves) {
            SCOPED_TRACE(fmt::format("{},{} {}", m.x, m.y, m.down));
            pointer.update(env.context, TwipsPoint{Twips(m.x), Twips(m.y)}, m.down);
            EXPECT_EQ(b->state(), m.state);
            EXPECT_EQ(drain(env.root, DisplayObject(root)), m.actions);
        }
    });
}

// ---- loaders

TEST(LoaderDisplayTest, ContentEventsBoundsAndPicks) {
    with_env([](Env& env) {
        auto root = load_and_run(env, display_button_button_movie(false));
        auto b = placed_button(root);
        ASSERT_TRUE(b);
        auto loader = display_object::LoaderDisplay::create(env.mc, root->movie());
        // A loader is made by code and not from a definition in a movie, so it carries the
        // reserved id, which appears as c65535 when the hook fake prints it.
        EXPECT_EQ(loader->id(), NO_CHARACTER_ID);
        HooksFake hooks;
        // The AVM1 movie's root moves into the loader.
        remove_child(env.mc, DisplayObject(env.root.stage.get()), DisplayObject(root));
        // The loader takes its place on the stage before it gets its content. That order is why
        // the notice below says true: the content arrives under a parent that is already on the
        // stage.
        replace_at_depth(env.mc, DisplayObject(env.root.stage.get()), DisplayObject(loader), 0);
        loader->set_content(env.mc, DisplayObject(root), hooks);
        EXPECT_EQ(loader->content(), DisplayObject(root));
        EXPECT_EQ(root->parent(), DisplayObject(loader));
        EXPECT_EQ(hooks.events, std::vector<std::string>{"added c0 true"});
        // The loader draws nothing of its own, so its bounds are those of its content; the 100
        // comes from the button's placement inside the loaded root.
        EXPECT_EQ(loader->bounds().x_min.get(), 100);

        const TwipsPoint on_button{Twips(150), Twips(150)};
        const TwipsPoint elsewhere{Twips(1000), Twips(1000)};
        using K = display_object::Avm2MousePick::Kind;
        // An AS3 pick passes through the loader into the AVM1 movie and names the button there,
        // not the loader or the root.
        auto pick = loader->mouse_pick_avm2(env.context, on_button, true);
        EXPECT_EQ(pick.kind, K::Hit);
        EXPECT_EQ(pick.target, DisplayObject(b));
        EXPECT_EQ(loader->mouse_pick_avm2(env.context, elsewhere, true).kind, K::Miss);
        // Children kept from the mouse: the loader takes the hit.
        loader->raw_container()->mouse_children = false;
        EXPECT_EQ(loader->mouse_pick_avm2(env.context, on_button, true).target, DisplayObject(loader));
        // The switches add up, since none is set back. With mouse_children off the loader itself
        // was the target; with mouse_enabled off as well the pick goes to the parent; once the
        // loader is hidden the result is a plain miss.
        loader->interactive_base()->mouse_enabled = false;
        EXPECT_EQ(loader->mouse_pick_avm2(env.context, on_button, true).kind, K::PassToParent);
        loader->set_visible(env.mc, false);
        EXPECT_EQ(loader->mouse_pick_avm2(env.context, on_button, true).kind, K::Miss);

        // Giving an empty object takes the content out and sends the removed notice. The flag is
        // still true because the loader, though hidden, has not left the stage.
        loader->set_content(env.mc, DisplayObject(), hooks);
        EXPECT_FALSE(loader->content());
        EXPECT_EQ(hooks.events.back(), "removed c0 true");
    });
}

// ---- AS3 buttons

TEST(Avm2ButtonTest, StatesComeFromTheRecordsAndTheHitStatePicks) {
    with_env([](Env& env) {
        // The attribute 0x08 marks the movie as AS3, so DefineButton2 makes an Avm2Button here.
        // Bit 2 stands in two records and bit 4 in none, which gives Over two children and leaves
        // Down empty.
        auto root = load_and_run(
            env,
            swf_file(10, concat({file_attributes(0x08), define_shape(1, 100, 100), define_shape(2, 100, 100),
                                 define_shape(4, 200, 200),
                                 define_button2(30, true, {{1, 1, 1}, {2, 2, 1}, {2, 1, 2}, {8, 4, 1}}, {}),
                                 Place2(1).id(30).translate(100, 100).bytes(), show_frame(), end_tag()})));
        run_avm2_frame(env.context, root);
        DisplayObject o = root->raw_container()->child_by_depth(1);
        ASSERT_TRUE(o);
        auto b = o.as<Avm2Button>();
        ASSERT_TRUE(b);
        EXPECT_TRUE(b->track_as_menu);
        ASSERT_TRUE(b->state_child(Avm2Button::UP));
        // A state with a single record holds that object directly, without a clip around it, so
        // its id is the shape's own.
        EXPECT_EQ(b->state_child(Avm2Button::UP)->id(), 1);
        // Two records in Over: a clip holds both.
        ASSERT_TRUE(b->state_child(Avm2Button::OVER));
        EXPECT_EQ(b->state_child(Avm2Button::OVER).kind(), DisplayObjectKind::MovieClip);
        EXPECT_EQ(b->state_child(Avm2Button::OVER)->raw_container()->num_children(), 2u);
        EXPECT_FALSE(b->state_child(Avm2Button::DOWN));
        EXPECT_EQ(b->state_child(Avm2Button::HIT_TEST)->id(), 4);
        EXPECT_EQ(b->current_child(), b->state_child(Avm2Button::UP));
        EXPECT_EQ(b->bounds().x_max.get(), 200);

        const TwipsPoint inside{Twips(250), Twips(250)};
        const TwipsPoint outside{Twips(350), Twips(350)};
        // The point (250, 250) is beyond the shown shape, which ends at 200, and hits through the
        // hit-test state. The result names the button and not the shape inside that state, as the
        // pick through the root below confirms.
        EXPECT_EQ(b->mouse_pick_avm2(env.context, inside, true).kind,
                  display_object::Avm2MousePick::Kind::Hit);
        EXPECT_EQ(b->mouse_pick_avm2(env.context, outside, true).kind,
                  display_object::Avm2MousePick::Kind::Miss);
        auto pick = display_object::mouse_pick_avm2(*root, env.context, inside, true);
        EXPECT_EQ(pick.kind, display_object::Avm2MousePick::Kind::Hit);
        EXPECT_EQ(pick.target, DisplayObject(b));

        // Changing the state swaps the child that is drawn and measured. Both shapes in the Over
        // clip are 100 wide, so the right edge stays at 100 + 100 = 200.
        b->set_state(env.context, ButtonState::Over);
        EXPECT_EQ(b->current_child(), b->state_child(Avm2Button::OVER));
        EXPECT_EQ(b->bounds().x_max.get(), 200);
    });
}

TEST(Avm2ButtonTest, SetStateChildSendsEventsOnlyForTheShownState) {
    with_env([](Env& env) {
        auto root = load_and_run(
            env, swf_file(10, concat({file_attributes(0x08), define_shape(1, 100, 100),
                                      define_shape(2, 100, 100), define_button2(30, false, {{3, 1, 1}}, {}),
                                      Place2(1).id(30).bytes(), show_frame(), end_tag()})));
        auto b = root->raw_container()->child_by_depth(1).as<Avm2Button>();
        ASSERT_TRUE(b);
        auto lib = env.root.library.library_for_movie(root->movie());
        DisplayObject shape = lib->instantiate_by_id(2, env.mc);
        HooksFake hooks;
        // Down is not shown, so filling it is silent. The object still gets the button as its
        // parent at once, since a state holds its child whether it is shown or not.
        b->set_state_child(env.context, Avm2Button::DOWN, shape, hooks);
        EXPECT_TRUE(hooks.events.empty());
        EXPECT_EQ(shape->parent(), DisplayObject(b));
        DisplayObject old_up = b->state_child(Avm2Button::UP);
        DisplayObject shape2 = lib->instantiate_by_id(2, env.mc);
        b->set_state_child(env.context, Avm2Button::UP, shape2, hooks);
        // For the shown state the old child is reported as removed before the new one is reported
        // as added.
        EXPECT_EQ(hooks.events, (std::vector<std::string>{"removed c1 true", "added c2 true"}));
        // The record puts shape 1 in both Up and Over. The object taken out of Up loses its parent
        // all the same, so Over cannot be holding that same object; it has an instance of its own.
        EXPECT_FALSE(old_up->parent());
        // One object in two states keeps the button as parent while either holds it.
        b->set_state_child(env.context, Avm2Button::OVER, shape, hooks);
        b->set_state_child(env.context, Avm2Button::DOWN, DisplayObject(), hooks);
        EXPECT_EQ(shape->parent(), DisplayObject(b));
        b->set_state_child(env.context, Avm2Button::OVER, DisplayObject(), hooks);
        EXPECT_FALSE(shape->parent());
        // The count is still the two notices from replacing the Up child, because the changes
        // since then touched Over and Down while Up was shown.
        EXPECT_EQ(hooks.events.size(), 2u);
        // An unknown bit changes nothing.
        b->set_state_child(env.context, 16, shape, hooks);
    });
}

// An AS3 movie with button 30 at (100, 100): up shape 1, over shape 2, down
// shape 3, all 100x100 at depth 1, and the hit shape 4 (200x200).
Bytes as3_button_movie() {
    // One record per state makes the shape itself the state's child, so the notices name c1, c2
    // and c3 directly. They may share depth 1 because each belongs to another state.
    return swf_file(10, concat({file_attributes(0x08), define_shape(1, 100, 100), define_shape(2, 100, 100),
                                define_shape(3, 100, 100), define_shape(4, 200, 200),
                                define_button2(30, false, {{1, 1, 1}, {2, 2, 1}, {4, 3, 1}, {8, 4, 1}}, {}),
                                Place2(1).id(30).translate(100, 100).bytes(), show_frame(), end_tag()}));
}

TEST(Avm2ButtonTest, ThePointerMovesItsLookAndTheShownObjectsHearAddedAndRemoved) {
    struct Move {
        int32_t x, y;
        bool down;
        ButtonState state;
        std::vector<std::string> events;
    };
    // The fourth row moves and releases in a single update. The pointer is still inside the hit
    // area, so the button goes from Down to Over with one pair of notices. The first row starts
    // outside, in Up, and must send nothing.
    const Move moves[] = {
        {50, 50, false, ButtonState::Up, {}},
        {150, 150, false, ButtonState::Over, {"removed c1 true", "added c2 true"}},
        {150, 150, true, ButtonState::Down, {"removed c2 true", "added c3 true"}},
        {160, 160, false, ButtonState::Over, {"removed c3 true", "added c2 true"}},
        {50, 50, false, ButtonState::Up, {"removed c2 true", "added c1 true"}},
    };
    with_env([&](Env& env) {
        auto root = load_and_run(env, as3_button_movie());
        run_avm2_frame(env.context, root);
        auto b = root->raw_container()->child_by_depth(1).as<Avm2Button>();
        ASSERT_TRUE(b);
        HooksFake hooks;
        env.context.display_hooks = &hooks;
        Pointer pointer;
        for (const Move& m : moves) {
            SCOPED_TRACE(fmt::format("{},{} {}", m.x, m.y, m.down));
            hooks.events.clear();
            pointer.update(env.context, TwipsPoint{Twips(m.x), Twips(m.y)}, m.down);
            EXPECT_EQ(b->state(), m.state);
            EXPECT_EQ(hooks.events, m.events);
            EXPECT_EQ(b->current_child()->id(), m.state == ButtonState::Up     ? 1
                                                : m.state == ButtonState::Over ? 2
                                                                               : 3);
        }
        // A disabled button keeps its look.
        b->enabled = false;
        // The pointer was last at (50, 50), outside, so this move onto the button would normally
        // be a roll over. The state staying Up is therefore due to the button being disabled.
        pointer.update(env.context, TwipsPoint{Twips(150), Twips(150)}, false);
        EXPECT_EQ(b->state(), ButtonState::Up);
        // The fake lives inside this lambda while the context belongs to the environment around
        // it, so the pointer is taken back before the fake is gone.
        env.context.display_hooks = nullptr;
    });
}

// The different calls go into one list, so their order relative to each other can be checked, such
// as construction before the frame broadcasts.
struct Avm2HooksFake : display_object::Avm2DisplayHooks {
    std::vector<std::string> calls;
    void set_named_property(UpdateContext&, DisplayObject parent, DisplayObject child) override {
        calls.push_back(fmt::format("named {} c{}", kind_name(parent.kind()), child->id()));
    }
    void construct_button_objects(UpdateContext&, Avm2Button& button) override {
        calls.push_back(fmt::format("construct c{}", button.id()));
    }
    void broadcast_frame_event(UpdateContext&, std::string_view type) override {
        calls.push_back(std::string(type));
    }
    void dispatch_fullscreen_event(UpdateContext&, bool full) override {
        calls.push_back(fmt::format("fullscreen {}", full));
    }
};

// Installs the fake for one test.
struct InstalledAvm2Hooks {
    // The hook is a global pointer to this member, so the object must be declared before the
    // environment that uses it and outlive it. The destructor takes the pointer back even when a
    // failed assertion leaves the test early. It sets null and does not restore an earlier hook,
    // so two of these must not overlap.
    Avm2HooksFake fake;
    InstalledAvm2Hooks() { display_object::set_avm2_display_hooks(&fake); }
    ~InstalledAvm2Hooks() { display_object::set_avm2_display_hooks(nullptr); }
};

TEST(Avm2ButtonTest, TheFirstConstructStepMakesTheScriptObjectsBetweenTheFrameBroadcasts) {
    InstalledAvm2Hooks hooks;
    with_env([&](Env& env) {
        auto root = load_and_run(env, as3_button_movie());
        auto lib = env.root.library.library_for_movie(root->movie());
        // This instance is made by hand and not taken from the timeline, because the placed one
        // has already been through its first construct step in load_and_run.
        auto b = lib->instantiate_by_id(30, env.mc).as<Avm2Button>();
        ASSERT_TRUE(b);
        b->post_instantiation(env.context, Instantiator::Movie, false);
        // Clearing here leaves out calls from loading and from post_instantiation, so the list
        // holds just what construct_frame does.
        hooks.fake.calls.clear();
        b->construct_frame(env.context);
        EXPECT_EQ(hooks.fake.calls,
                  (std::vector<std::string>{"construct c30", "frameConstructed", "exitFrame"}));
        hooks.fake.calls.clear();
        // The first step is remembered: a second one must neither construct the objects again nor
        // repeat the two broadcasts.
        b->construct_frame(env.context);
        EXPECT_TRUE(hooks.fake.calls.empty());
    });
}

TEST(Avm2ButtonTest, ActsAsAMaskOnlyWhileItsStateIsAnEmptyContainer) {
    with_env([](Env& env) {
        auto root = load_and_run(env, as3_button_movie());
        auto b = root->raw_container()->child_by_depth(1).as<Avm2Button>();
        ASSERT_TRUE(b);
        // A shape state.
        EXPECT_FALSE(b->allow_as_mask());
        EXPECT_FALSE(allow_as_mask(DisplayObject(b)));
        // The answer follows the shown state through three changes: an empty clip allows masking,
        // the same clip with one child does not, and no object at all does not either. Having
        // nothing to draw is thus not enough; there must be a container that is empty.
        auto empty = MovieClip::create(env.mc, root->movie());
        b->set_state_child(env.context, Avm2Button::UP, DisplayObject(empty));
        EXPECT_TRUE(allow_as_mask(DisplayObject(b)));
        auto lib = env.root.library.library_for_movie(root->movie());
        replace_at_depth(env.mc, DisplayObject(empty), lib->instantiate_by_id(1, env.mc), 1);
        EXPECT_FALSE(allow_as_mask(DisplayObject(b)));
        b->set_state_child(env.context, Avm2Button::UP, DisplayObject());
        EXPECT_FALSE(allow_as_mask(DisplayObject(b)));
    });
}

TEST(Avm2ButtonTest, InvalidationMarksAreClearedThroughTheShownState) {
    with_env([](Env& env) {
        auto root = load_and_run(env, as3_button_movie());
        auto b = root->raw_container()->child_by_depth(1).as<Avm2Button>();
        ASSERT_TRUE(b);
        // A clip with a shape inside gives two levels below the button, so the test also shows
        // that clearing goes on past the state's direct child. The marks are set after the tree is
        // built, so building it cannot disturb them.
        auto holder = MovieClip::create(env.mc, root->movie());
        auto lib = env.root.library.library_for_movie(root->movie());
        DisplayObject inner = lib->instantiate_by_id(1, env.mc);
        replace_at_depth(env.mc, DisplayObject(holder), inner, 1);
        b->set_state_child(env.context, Avm2Button::UP, DisplayObject(holder));
        DisplayObject hidden = b->state_child(Avm2Button::OVER);
        for (DisplayObject o : {DisplayObject(holder), inner, hidden})
            o->base().set_flag(DisplayObjectFlags::CACHE_INVALIDATED, true);
        clear_invalidation_below(DisplayObject(b));
        EXPECT_FALSE(holder->base().has(DisplayObjectFlags::CACHE_INVALIDATED));
        EXPECT_FALSE(inner->base().has(DisplayObjectFlags::CACHE_INVALIDATED));
        // States not shown are not followed.
        EXPECT_TRUE(hidden->base().has(DisplayObjectFlags::CACHE_INVALIDATED));
    });
}

// ---- keyboard focus

TEST(ButtonFocusTest, TabAndMouseFocusAnswersOfTheButtonsAndLoaders) {
    with_env([](Env& env) {
        // AVM1: the button is tabbable by default, never focused by a click.
        auto root1 = load_and_run(env, display_button_button_movie(false));
        auto b1 = placed_button(root1);
        ASSERT_TRUE(b1);
        EXPECT_TRUE(b1->tab_enabled(env.context));
        EXPECT_TRUE(b1->is_tabbable(env.context));
        EXPECT_FALSE(b1->is_focusable_by_mouse(env.context));
        // The highlight follows the shown shape, 100 to 200 on both axes, and not the hit area,
        // which would reach 300.
        const TwipsRect h = b1->highlight_bounds();
        EXPECT_EQ(h.x_min.get(), 100);
        EXPECT_EQ(h.x_max.get(), 200);
        EXPECT_EQ(h.y_min.get(), 100);
        EXPECT_EQ(h.y_max.get(), 200);
        // Without a script object, setting tabEnabled has nowhere to go.
        b1->set_tab_enabled(env.context, false);
        EXPECT_TRUE(b1->tab_enabled(env.context));
    });
    with_env([](Env& env) {
        auto root = load_and_run(env, as3_button_movie());
        auto b = root->raw_container()->child_by_depth(1).as<Avm2Button>();
        ASSERT_TRUE(b);
        // An empty stored value means that nothing was set and the kind's default applies. For a
        // button that default is true; the loader further down answers false in the same
        // situation.
        struct Case {
            std::optional<bool> stored;
            bool tabbable;
        };
        for (const Case& c : {Case{std::nullopt, true}, Case{true, true}, Case{false, false}}) {
            b->interactive_base()->tab_enabled = c.stored;
            EXPECT_EQ(b->tab_enabled(), c.tabbable);
            EXPECT_EQ(b->is_tabbable(), c.tabbable);
            // For an AS3 button a click follows the tab setting, unlike the AVM1 button above,
            // which refuses focus by mouse while being tabbable.
            EXPECT_EQ(b->is_focusable_by_mouse(env.context), c.tabbable);
        }
        EXPECT_EQ(b->highlight_bounds().x_max.get(), 200);
        auto loader = display_object::LoaderDisplay::create(env.mc, root->movie());
        EXPECT_FALSE(loader->tab_enabled());
        EXPECT_FALSE(loader->is_tabbable());
        EXPECT_FALSE(loader->is_focusable_by_mouse(env.context));
        loader->set_tab_enabled(true);
        EXPECT_TRUE(loader->is_tabbable());
        EXPECT_TRUE(loader->is_focusable_by_mouse(env.context));
        // A loader of an AVM1 movie never joins the tab order.
        auto avm1_loader = display_object::LoaderDisplay::create(
            env.mc, open_movie(env.mc, display_button_button_movie(false)));
        // The same call made the loader of the AS3 movie tabbable. Here the movie given at
        // creation is an AVM1 one, and that outweighs the setting.
        avm1_loader->set_tab_enabled(true);
        EXPECT_FALSE(avm1_loader->is_tabbable());
    });
}

// ---- construction and the stage's notices

TEST(ConstructionTest, CompletionSendsAddedAndSetsTheNamedPropertyUnlessMadeByScript) {
    InstalledAvm2Hooks avm2;
    with_env([&](Env& env) {
        auto root = load_and_run(env, as3_button_movie());
        auto b = root->raw_container()->child_by_depth(1).as<Avm2Button>();
        ASSERT_TRUE(b);
        HooksFake hooks;
        env.context.display_hooks = &hooks;
        avm2.fake.calls.clear();
        // The button stands under the root clip on the stage, so both the added notice and the
        // named property are due. The property is set on the parent, which is why the call names
        // MovieClip.
        display_object::on_construction_complete(env.context, DisplayObject(b));
        EXPECT_TRUE(b->base().has(DisplayObjectFlags::CONSTRUCTION_DONE));
        EXPECT_EQ(hooks.events, std::vector<std::string>{"added c30 true"});
        EXPECT_EQ(avm2.fake.calls, std::vector<std::string>{"named MovieClip c30"});

        hooks.events.clear();
        avm2.fake.calls.clear();
        b->base().set_flag(DisplayObjectFlags::CREATED_BY_SCRIPT, true);
        display_object::on_construction_complete(env.context, DisplayObject(b));
        // This loader has no parent, so there is nobody to hold the property and no arrival to
        // report. The flag for finished construction is set nevertheless.
        auto orphan = display_object::LoaderDisplay::create(env.mc, root->movie());
        display_object::on_construction_complete(env.context, DisplayObject(orphan));
        EXPECT_TRUE(orphan->base().has(DisplayObjectFlags::CONSTRUCTION_DONE));
        EXPECT_TRUE(hooks.events.empty());
        EXPECT_TRUE(avm2.fake.calls.empty());

        // Removal is reported even for an object made by script, unlike its arrival. The button is
        // still in the tree at this moment and gives true, while the loader without a parent gives
        // false.
        display_object::dispatch_removed_event(env.context, DisplayObject(b));
        display_object::dispatch_removed_event(env.context, DisplayObject(orphan));
        EXPECT_EQ(hooks.events, (std::vector<std::string>{"removed c30 true", "removed c65535 false"}));
        env.context.display_hooks = nullptr;
    });
}

TEST(StageTest, TheFullScreenNoticeGoesToTheEngineOfTheRootMovie) {
    struct Avm1Fake : display_object::Avm1StageHooks {
        int calls = 0;
        void fire_fullscreen_event(UpdateContext&) override { ++calls; }
    } avm1;
    InstalledAvm2Hooks avm2;
    // This pointer is global too and leads to a local object, so it is set back to null at the
    // end. It stays set for both movies, which lets the second half show that the AVM1 hook is
    // left alone.
    display_object::set_avm1_stage_hooks(&avm1);
    with_env([&](Env& env) {
        load_and_run(env, display_button_button_movie(false));
        env.root.stage->fire_fullscreen_event(env.context);
        EXPECT_EQ(avm1.calls, 1);
        EXPECT_TRUE(avm2.fake.calls.empty());
    });
    with_env([&](Env& env) {
        load_and_run(env, as3_button_movie());
        // Stepping the AS3 movie has already recorded frame broadcasts. Without this the
        // comparison below would find them ahead of the full-screen call.
        avm2.fake.calls.clear();
        env.root.stage->set_display_state(StageDisplayState::FullScreenInteractive);
        env.root.stage->fire_fullscreen_event(env.context);
        // Still 1 from the first movie: with an AS3 root the notice goes to the other hook alone.
        // The interactive kind of full screen counts as full, hence the true below.
        EXPECT_EQ(avm1.calls, 1);
        EXPECT_EQ(avm2.fake.calls, std::vector<std::string>{"fullscreen true"});
    });
    display_object::set_avm1_stage_hooks(nullptr);
}

TEST(ConstructionTest, OnlyShapesAndClipsGiveADrawing) {
    with_env([](Env& env) {
        auto root = load_and_run(env, display_button_button_movie(false));
        auto b = placed_button(root);
        ASSERT_TRUE(b);
        auto shape = MovieClip::create(env.mc, root->movie());
        // A clip starts without a drawing, and plain drawing() does not make one. as_drawing()
        // creates it on the first call and must return the same object on the next, or what was
        // drawn before would be lost.
        EXPECT_EQ(shape->drawing(), nullptr);
        Drawing* d = display_object::as_drawing(DisplayObject(shape));
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(d->is_empty());
        EXPECT_EQ(display_object::as_drawing(DisplayObject(shape)), d);
        auto lib = env.root.library.library_for_movie(root->movie());
        // A shape made from the library gives a drawing too. The button and the stage are display
        // objects without one and give null, so callers have to check the result before using it.
        EXPECT_NE(display_object::as_drawing(lib->instantiate_by_id(1, env.mc)), nullptr);
        EXPECT_EQ(display_object::as_drawing(DisplayObject(b)), nullptr);
        EXPECT_EQ(display_object::as_drawing(DisplayObject(env.root.stage.get())), nullptr);
    });
}

}  // namespace
}  // namespace vindle
