// Display-list tags across frames: the children of a clip after each frame of a
// table of small timelines (shapes placed, moved, recoloured, replaced and
// removed, nested sprites, names, ratios and clip depths), the loop back to frame
// 1, and the queued tags of AS3 clips.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/display_object/graphic.hpp"
#include "core/tests/timeline/test_util.hpp"

namespace vindle {
namespace {

using namespace tests;
using namespace timeline_test;

// The expected strings are compared with display_list: children in render order joined by " | ",
// each giving depth, character id, matrix, colour transform, ratio, name and clip depth. An
// identity matrix prints as an empty "m=" and an absent colour transform as "ct=". The list may be
// longer than `frames`; each further entry is one more run of the root, which is how the loop back
// to frame 1 gets checked.
struct TimelineCase {
    const char* name;
    uint16_t frames;
    Bytes tags;
    std::vector<std::string> expected;  // the root's display list after each frame
};

// DefineMorphShape 9: one fill pair (red to half-transparent blue), one line pair,
// a line and a curve on each side.
Bytes define_morph_shape() {
    SwfBuilder b;
    // The two rectangles are the bounds at the start and at the end of the morph. The 32-bit field
    // after them is the format's offset to the end edges, written as 0 here.
    b.u16(9).rect(0, 100, 0, 100).rect(0, 200, 0, 200).u32(0);
    b.u8(1).u8(0x00).rgba(255, 0, 0, 255).rgba(0, 0, 255, 128);
    // Widths are in twips, 20 to a pixel, so the line grows from 1 pixel to 2 over the morph.
    b.u8(1).u16(20).u16(40).rgba(1, 1, 1, 1).rgba(2, 2, 2, 2);
    // Two four-bit counts come before the start edges: one bit for each fill index and one for
    // each line index. That is enough for the single style of each kind.
    b.bits().ubits(1, 4).ubits(1, 4);
    ShapeRecordWriter start{b.bits(), 1, 1};
    start.style_change(true, 0, 0, 1, -1, 1).line(100, 0).curve(10, 10, 10, 10).end();
    // The end edges start on a byte boundary, so the bits left open by the start records are
    // padded out first.
    b.align();
    // The same two four-bit counts as above, 1 and 1, written as one byte.
    b.u8(0x11);
    ShapeRecordWriter end{b.bits(), 0, 0};
    // A morph pairs its edges one to one, so this side needs the same number of edge records as
    // the start side. It sets a position but picks no style, because the start records already
    // did.
    end.move_to(5, 5).line(50, 0).curve(20, 20, 20, 20).end();
    return tag(tag_codes::DEFINE_MORPH_SHAPE, b.take());
}

// Each case is a whole tag stream: a character is defined ahead of the placements that use it, and
// the stream ends with an end tag. To add a case, give one expected string for each run, and one
// past the last frame if the loop matters.
std::vector<TimelineCase> timeline_cases() {
    std::vector<TimelineCase> cases;
    // Matrix scales are 16.16 fixed point, so 131072 prints as 2, while translations stay in
    // twips. Colour multipliers are 8.8 and print raw, so 128 is one half. Frame 2's record has
    // the move flag and no character id, so it changes the child already at depth 1 and that child
    // is still c1.
    cases.push_back(
        {"place, move, recolour, remove and loop",
         3,
         concat({define_shape(1, 200, 100), Place2(1).id(1).matrix({65536, 0, 0, 65536, 20, 40}).bytes(),
                 show_frame(),
                 Place2(1)
                     .move()
                     .matrix({131072, 0, 0, 65536, 100, 0})
                     .cxform({128, 256, 256, 256, 10, 0, 0, -20})
                     .bytes(),
                 show_frame(), remove_object2(1), Place2(2).id(1).ratio(3).name("box").clip_depth(5).bytes(),
                 show_frame(), end_tag()}),
         {"d1 c1 m(1,0,0,1,20,40) ct= r0 n'' cd0",
          "d1 c1 m(2,0,0,1,100,0) ct(128,256,256,256,10,0,0,-20) r0 n'' cd0", "d2 c1 m= ct= r3 n'box' cd5",
          // Frame 1 again: depth 2 is gone, depth 1 as placed on frame 1.
          "d1 c1 m(1,0,0,1,20,40) ct= r0 n'' cd0"}});
    // Frame 2's record has both the move flag and a character id, which swaps the character in
    // place. It carries no matrix, so the x offset of 60 from frame 1 has to survive the change
    // from c1 to c2.
    cases.push_back({"replace the character at a depth",
                     2,
                     concat({define_shape(1, 100, 100), define_shape(2, 40, 40, 0, 0, 255),
                             Place2(4).id(1).matrix({65536, 0, 0, 65536, 60, 0}).bytes(), show_frame(),
                             Place2(4).move().id(2).bytes(), show_frame(), end_tag()}),
                     {"d4 c1 m(1,0,0,1,60,0) ct= r0 n'' cd0", "d4 c2 m(1,0,0,1,60,0) ct= r0 n'' cd0",
                      // The loop puts the frame-1 shape back.
                      "d4 c1 m(1,0,0,1,60,0) ct= r0 n'' cd0"}});
    // Depth 2 is placed before depth 1, yet d1 is listed first, since the list follows depth and
    // not tag order. A version 1 colour transform has no alpha terms: the three multipliers and
    // three offsets given here come out with an alpha multiplier of 256 and an alpha offset of 0.
    cases.push_back(
        {"PlaceObject 1 with a colour transform, RemoveObject 1",
         2,
         concat({define_shape(3, 100, 100), place_object1(3, 2, 20, 20, std::array{128, 256, 256, 10, 0, 0}),
                 place_object1(3, 1, 0, 0), show_frame(), remove_object1(3, 2), show_frame(), end_tag()}),
         {"d1 c3 m= ct= r0 n'' cd0 | d2 c3 m(1,0,0,1,20,20) ct(128,256,256,256,10,0,0,0) r0 n'' cd0",
          "d1 c3 m= ct= r0 n'' cd0",
          "d1 c3 m= ct= r0 n'' cd0 | d2 c3 m(1,0,0,1,20,20) ct(128,256,256,256,10,0,0,0) r0 n'' cd0"}});
    // Frame 2 changes only the ratio, so the matrix stays the identity; frame 3 changes both.
    // Ratios run from 0 at the start shape to 65535 at the end shape, so 32768 is about halfway.
    cases.push_back(
        {"a morph shape moves through its ratios",
         3,
         concat({define_morph_shape(), Place2(1).id(9).ratio(0).bytes(), show_frame(),
                 Place2(1).move().ratio(32768).bytes(), show_frame(),
                 Place2(1).move().ratio(65535).translate(0, 20).bytes(), show_frame(), end_tag()}),
         {"d1 c9 m= ct= r0 n'' cd0", "d1 c9 m= ct= r32768 n'' cd0",
          "d1 c9 m(1,0,0,1,0,20) ct= r65535 n'' cd0",
          // Back on frame 1 the morph is made again at ratio 0 and the identity matrix.
          "d1 c9 m= ct= r0 n'' cd0"}});
    // The second entry checks that running the root again neither places the shape twice nor
    // clears it.
    cases.push_back({"a one-frame movie stops on its frame",
                     1,
                     concat({define_shape(1, 10, 10), Place2(1).id(1).bytes(), show_frame(), end_tag()}),
                     {"d1 c1 m= ct= r0 n'' cd0", "d1 c1 m= ct= r0 n'' cd0"}});
    // The second record lacks the move flag, so it may not touch the child at depth 1: the 99, 99
    // translation must not show up. Character 77 is never defined, so depth 2 stays empty.
    cases.push_back({"placing on an occupied depth or an unknown id places nothing",
                     1,
                     concat({define_shape(1, 10, 10), Place2(1).id(1).bytes(),
                             Place2(1).id(1).matrix({65536, 0, 0, 65536, 99, 99}).bytes(),
                             Place2(2).id(77).bytes(), show_frame(), end_tag()}),
                     {"d1 c1 m= ct= r0 n'' cd0"}});
    return cases;
}

// Every case gets its own environment and movie, so no characters or children carry over from one
// to the next. Nothing is checked before the first run, which brings the root to frame 1; entry f
// therefore belongs to run f + 1.
TEST(TimelineDisplayList, EachFrameOfATableOfTimelines) {
    for (const TimelineCase& c : timeline_cases()) {
        SCOPED_TRACE(c.name);
        with_env([&](Env& env) {
            auto root = env.load(swf_file_frames(8, c.frames, c.tags));
            for (size_t f = 0; f < c.expected.size(); ++f) {
                run_avm1_frame(env.context, root);
                EXPECT_EQ(display_list(root), c.expected[f]) << "after frame " << f + 1;
            }
        });
    }
}

// The root has three frames and the sprite two, so they loop out of step. Over four runs the root
// shows frames 1, 2, 3, 1 and the sprite 1, 2, 1, 2. On the fourth run a sprite made afresh by the
// root's loop would show x = 10; x = 30 shows that the old one played on.
TEST(TimelineDisplayList, NestedSpritesRunTheirOwnTimelines) {
    const Bytes inner =
        concat({Place2(1).id(1).matrix({65536, 0, 0, 65536, 10, 0}).bytes(), show_frame(),
                Place2(1).move().matrix({65536, 0, 0, 65536, 30, 0}).bytes(), show_frame(), end_tag()});
    // The sprite is placed in frame 1 only. The root's other frames hold no tags for it, so any
    // change seen there comes from the sprite's own timeline.
    const Bytes tags =
        concat({define_shape(1, 20, 20), define_sprite(5, 2, inner), Place2(3).id(5).name("inner").bytes(),
                show_frame(), show_frame(), show_frame(), end_tag()});
    with_env([&](Env& env) {
        auto root = env.load(swf_file_frames(8, 3, tags));
        const std::vector<std::string> inner_lists = {
            "d1 c1 m(1,0,0,1,10,0) ct= r0 n'' cd0", "d1 c1 m(1,0,0,1,30,0) ct= r0 n'' cd0",
            "d1 c1 m(1,0,0,1,10,0) ct= r0 n'' cd0", "d1 c1 m(1,0,0,1,30,0) ct= r0 n'' cd0"};
        DisplayObject first_instance;
        for (size_t f = 0; f < inner_lists.size(); ++f) {
            run_avm1_frame(env.context, root);
            EXPECT_EQ(display_list(root), "d3 c5 m= ct= r0 n'inner' cd0") << "after frame " << f + 1;
            DisplayObject sprite = root->raw_container()->child_by_depth(3);
            ASSERT_TRUE(sprite);
            // Kept from the first run and compared on each later one, so a replacement clip fails
            // the test even if it prints the same.
            if (!first_instance) first_instance = sprite;
            // The sprite survives the root's loop (same ratio): the same instance plays on.
            EXPECT_EQ(sprite, first_instance);
            EXPECT_EQ(display_list(sprite), inner_lists[f]) << "inner, after frame " << f + 1;
        }
        auto clip = first_instance.as<MovieClip>();
        EXPECT_EQ(clip->name()->to_utf8(), "inner");
        EXPECT_EQ(clip->total_frames(), 2);
        EXPECT_TRUE(clip->has_flag(MovieClipFlags::INITIALIZED));
    });
}

// Checks depth order with many children, first after placing them in reverse and then after
// removing every other one.
TEST(TimelineDisplayList, ManyDepthsKeepDepthOrder) {
    Bytes frame1, frame2;
    // Counting down puts the deepest child in first, so every later placement has to land in front
    // of those already there. The x offset equals the depth, which lets a child be recognised by
    // its position.
    for (uint16_t d = 200; d >= 1; --d) {
        auto p = Place2(d).id(1).matrix({65536, 0, 0, 65536, d, 0}).bytes();
        frame1.insert(frame1.end(), p.begin(), p.end());
    }
    // Removes the 100 odd depths, which leaves 2, 4, up to 200.
    for (uint16_t d = 1; d <= 200; d += 2) {
        auto r = remove_object2(d);
        frame2.insert(frame2.end(), r.begin(), r.end());
    }
    const Bytes tags =
        concat({define_shape(1, 20, 20), frame1, show_frame(), frame2, show_frame(), end_tag()});
    with_env([&](Env& env) {
        auto root = env.load(swf_file_frames(8, 2, tags));
        run_avm1_frame(env.context, root);
        // This pointer is used again after the second frame, so the root must keep the same
        // container while it plays.
        const auto* list = root->raw_container();
        ASSERT_EQ(list->num_children(), 200u);
        for (size_t i = 0; i < 200; ++i)
            EXPECT_EQ(list->child_at_index(i)->depth(), static_cast<int32_t>(i + 1));
        run_avm1_frame(env.context, root);
        ASSERT_EQ(list->num_children(), 100u);
        // Index i now holds depth 2i + 2: index 0 has depth 2 and index 99 has depth 200. The x
        // check shows that each survivor is the child first placed at that depth, not another one
        // renumbered.
        for (size_t i = 0; i < 100; ++i) {
            EXPECT_EQ(list->child_at_index(i)->depth(), static_cast<int32_t>(2 * i + 2));
            EXPECT_EQ(list->child_at_index(i)->x().get(), static_cast<int32_t>(2 * i + 2));
        }
    });
}

// A PlaceObject version 1 body: 4 bytes with no matrix fails; one that ends right
// after its matrix places the character with that matrix and no colour transform.
TEST(TimelineDisplayList, PlaceObjectVersionOneBodies) {
    // The movie places nothing itself. Its frame is run first so that shape 1 is defined, and
    // place_object is then called directly on bodies built by hand.
    with_env([&](Env& env) {
        auto root =
            env.load(swf_file_frames(8, 1, concat({define_shape(1, 10, 10), show_frame(), end_tag()})));
        run_avm1_frame(env.context, root);
        // Little-endian character id 1 and depth 1, after which the data ends where the matrix
        // should begin.
        const uint8_t short_body[] = {1, 0, 1, 0};
        swf::Reader r(short_body, 8);
        auto failed = root->place_object(env.context, r, 1);
        ASSERT_FALSE(failed);
        EXPECT_TRUE(std::holds_alternative<tag_utils::Error::InvalidSwf>(failed.error().value()));
        EXPECT_EQ(failed.error().to_string(), "Couldn't read SWF: failed to fill whole buffer");
        // A body that fails to parse must leave the display list as it was.
        EXPECT_EQ(root->raw_container()->num_children(), 0u);

        SwfBuilder b;
        // The data stops after the matrix, and in version 1 the colour transform is optional, so
        // this is a complete body.
        b.u16(1).u16(1).matrix(65536, 0, 0, 65536, 40, 60);
        const Bytes body = b.take();
        swf::Reader ok(body, 8);
        ASSERT_TRUE(root->place_object(env.context, ok, 1));
        EXPECT_EQ(display_list(root), "d1 c1 m(1,0,0,1,40,60) ct= r0 n'' cd0");
    });
}

// RemoveObject of a child that a script put in place frees the depth but leaves
// the child displayed.
TEST(TimelineDisplayList, RemovingAScriptPlacedChildOnlyFreesItsDepth) {
    // A container keeps two records of a child, its depth entry and its place in the render list,
    // and this test shows them coming apart.
    with_env([&](Env& env) {
        auto root = env.load(swf_file_frames(
            8, 1, concat({define_shape(1, 10, 10), Place2(5).id(1).bytes(), show_frame(), end_tag()})));
        run_avm1_frame(env.context, root);
        DisplayObject child = root->raw_container()->child_by_depth(5);
        ASSERT_TRUE(child);
        // The timeline placed this child, so the flag is set by hand to make it count as placed by
        // a script. Without it, the removal below would take the child off the display as well.
        child->base().set_flag(DisplayObjectFlags::PLACED_BY_SCRIPT, true);
        SwfBuilder b;
        // A version 2 removal body is just the depth; version 1 has the character id in front of
        // it.
        b.u16(5);
        const Bytes body = b.take();
        swf::Reader r(body, 8);
        ASSERT_TRUE(root->remove_object(env.context, r, 2));
        EXPECT_FALSE(root->raw_container()->child_by_depth(5));
        EXPECT_EQ(root->raw_container()->num_children(), 1u);
        // The freed depth takes the next placement.
        EXPECT_TRUE(root->instantiate_child(env.context, 1, 5, swf::PlaceObject{}));
        // Both are displayed now: the old child, which no longer has a depth entry, and the new
        // one at depth 5.
        EXPECT_EQ(root->raw_container()->num_children(), 2u);
    });
}

// A sprite placed with clip actions gets its onClipEvent handlers: events limited
// to the record's all-events field, key codes through the key table.
TEST(TimelineDisplayList, ClipActionsBecomeTheClipsEventHandlers) {
    using F = swf::ClipEventFlag;
    // The three bodies differ, so a handler that was given another record's actions would be
    // noticed.
    const Bytes load_actions{0x06, 0x00}, key_actions{0x07, 0x00}, odd_actions{0x00};
    SwfBuilder b;
    b.u8(0x82).u16(1).u16(9);                               // clip actions and a character, depth 1, sprite 9
    b.u16(0).u32(F::LOAD | F::KEY_PRESS | F::ENTER_FRAME);  // reserved, all events
    b.u32(F::LOAD | F::MOUSE_DOWN).u32(2).bytes(load_actions);  // MOUSE_DOWN is not in the all-events field
    // The length counts the key code byte as well as the actions: 1 + 2 = 3 here, and 1 + 1 = 2 in
    // the next record.
    b.u32(F::KEY_PRESS).u32(3).u8(13).bytes(key_actions);       // Enter
    b.u32(F::KEY_PRESS).u32(2).u8(7).bytes(odd_actions);        // 7: no such key
    // A length of 0 is valid and gives a handler with empty action data.
    b.u32(F::ENTER_FRAME).u32(0);
    // A record whose event flags are all zero ends the list.
    b.u32(0);
    const Bytes place = tag(tag_codes::PLACE_OBJECT2, b.take());
    const Bytes tags =
        concat({define_sprite(9, 1, concat({show_frame(), end_tag()})), place, show_frame(), end_tag()});
    with_env([&](Env& env) {
        auto root = env.load(swf_file_frames(8, 1, tags));
        run_avm1_frame(env.context, root);
        auto clip = root->raw_container()->child_by_depth(1).as<MovieClip>();
        ASSERT_TRUE(clip);
        EXPECT_EQ(clip->clip_event_flags, F::LOAD | F::KEY_PRESS | F::ENTER_FRAME);
        ASSERT_TRUE(clip->clip_event_handlers());
        const auto& handlers = *clip->clip_event_handlers();
        // There is one handler for each record, in record order. The one with the unknown key is
        // kept too, with key code 0.
        ASSERT_EQ(handlers.size(), 4u);
        // The record also named MOUSE_DOWN, which is masked out because the all-events field lacks
        // it.
        EXPECT_EQ(handlers[0].events, F::LOAD);
        EXPECT_EQ(handlers[0].key_code, 0);
        EXPECT_EQ(Bytes(handlers[0].action_data.data().begin(), handlers[0].action_data.data().end()),
                  load_actions);
        EXPECT_EQ(handlers[1].key_code, 13);
        // Only the two action bytes are left: the key code byte was read off the front and is not
        // part of the actions.
        EXPECT_EQ(Bytes(handlers[1].action_data.data().begin(), handlers[1].action_data.data().end()),
                  key_actions);
        EXPECT_EQ(handlers[2].key_code, 0);
        EXPECT_EQ(handlers[3].events, F::ENTER_FRAME);
        EXPECT_TRUE(handlers[3].action_data.is_empty());
    });
    // Codes missing from the key table map to 0, and the valid ones checked here map to
    // themselves. 126 and 127 lie on either side of the table's upper end.
    EXPECT_EQ(button_key_code_from_u8(0), 0);
    EXPECT_EQ(button_key_code_from_u8(7), 0);
    EXPECT_EQ(button_key_code_from_u8(19), 19);
    EXPECT_EQ(button_key_code_from_u8(126), 126);
    EXPECT_EQ(button_key_code_from_u8(127), 0);
}

// ---------------------------------------------------------------------------
// Queued tags of AS3 clips

QueuedTag place_tag(uint64_t at) { return QueuedTag{{QueuedTagAction::Kind::Place, 2}, at, 3}; }
// The argument becomes tag_start, which tells the tests below which of several queued tags was
// kept. The 2 beside the kind is the number that debug_string prints, as in Place(2).
QueuedTag remove_tag(uint64_t at) { return QueuedTag{{QueuedTagAction::Kind::Remove, 2}, at, 2}; }

// Plays short sequences of operations on a fresh list and checks the state and the tags left in
// it. A list holds at most one removal and one placement, and when both are held the removal comes
// first.
TEST(QueuedTagList, StateTransitions) {
    using S = QueuedTagList::State;
    // `at` is the tag_start of the queued tag. The two unqueue operations ignore it, so the table
    // gives them 0.
    struct Step {
        char op;  // 'p' queue a placement, 'r' a removal, 'R' unqueue removals, 'P' unqueue placements
        uint64_t at;
    };
    // `add` and `remove` are the tag_start of the tag still held, or nullopt where none is.
    struct Case {
        std::vector<Step> steps;
        S state;
        std::optional<uint64_t> add, remove;
    };
    // What a repeated tag does depends on the state. In Add the first placement stays, but in
    // RemoveThenAdd a later one replaces it, so r1 p2 p3 keeps 3. In Remove a later removal
    // replaces the first, so r1 r2 keeps 2, but in RemoveThenAdd it only drops the placement, so
    // r1 p2 r3 keeps removal 1. Unqueuing a kind that isn't held changes nothing.
    const std::vector<Case> cases = {
        {{{'p', 1}}, S::Add, 1, std::nullopt},
        {{{'r', 1}}, S::Remove, std::nullopt, 1},
        {{{'p', 1}, {'p', 2}}, S::Add, 1, std::nullopt},              // the first placement wins
        {{{'p', 1}, {'r', 2}}, S::None, std::nullopt, std::nullopt},  // a removal cancels it
        {{{'r', 1}, {'p', 2}}, S::RemoveThenAdd, 2, 1},
        {{{'r', 1}, {'r', 2}}, S::Remove, std::nullopt, 2},
        {{{'r', 1}, {'p', 2}, {'p', 3}}, S::RemoveThenAdd, 3, 1},
        {{{'r', 1}, {'p', 2}, {'r', 3}}, S::Remove, std::nullopt, 1},
        {{{'r', 1}, {'p', 2}, {'R', 0}}, S::Add, 2, std::nullopt},
        {{{'r', 1}, {'p', 2}, {'P', 0}}, S::Remove, std::nullopt, 1},
        {{{'p', 1}, {'R', 0}}, S::Add, 1, std::nullopt},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        QueuedTagList list;
        for (const Step& s : cases[i].steps) {
            switch (s.op) {
                case 'p': list.queue_add(place_tag(s.at)); break;
                case 'r': list.queue_remove(remove_tag(s.at)); break;
                // The tag handed back is dropped, since the test is about what stays in the list.
                case 'R': (void)list.unqueue_remove(); break;
                case 'P': (void)list.unqueue_add(); break;
            }
        }
        EXPECT_EQ(list.state(), cases[i].state);
        EXPECT_EQ(list.add_tag() ? std::optional(list.add_tag()->tag_start) : std::nullopt, cases[i].add);
        EXPECT_EQ(list.remove_tag() ? std::optional(list.remove_tag()->tag_start) : std::nullopt,
                  cases[i].remove);
    }
    EXPECT_EQ(debug_string(place_tag(17)), "QueuedTag { tag_type: Place(2), tag_start: 17 }");
}

// An AS3 movie (FileAttributes with the ActionScript 3 bit): its timeline queues
// display-list tags in the advance and applies them in the enter-frame phase.
Bytes as3_movie(const Bytes& tags, uint16_t frames) {
    // FileAttributes has to be the first tag, so it goes in front of the caller's tags. AS3 needs
    // file version 9 or later, hence 10 here and not the 8 used for the AVM1 movies.
    return swf_file_frames(10, frames, concat({file_attributes(0x08), tags}));
}

// Frame 2 queues a removal and then a placement at depth 5, and both must take effect. At depth 6
// the order is reversed, so the two cancel out and no child appears.
TEST(TimelineQueuedTags, RemovalThenPlacementAtOneDepthInOneFrame) {
    const Bytes tags = concat({define_shape(1, 10, 10), define_shape(2, 10, 10), Place2(5).id(1).bytes(),
                               show_frame(), remove_object2(5), Place2(5).id(2).bytes(),
                               // Placed and removed in one frame: nothing happens at depth 6.
                               Place2(6).id(1).bytes(), remove_object2(6), show_frame(), end_tag()});
    with_env([&](Env& env) {
        auto root = env.load(as3_movie(tags, 2));
        // If the movie loaded as AVM1, its tags would not go through the queue and the checks
        // below would prove nothing.
        ASSERT_TRUE(root->is_avm2());
        run_avm2_frame(env.context, root);
        EXPECT_EQ(root->current_frame(), 1);
        EXPECT_EQ(display_list(root), "d5 c1 m= ct= r0 n'' cd0");
        // Held across the next frame, because the child can't be looked up by depth once it has
        // been replaced.
        DisplayObject old = root->raw_container()->child_by_depth(5);
        run_avm2_frame(env.context, root);
        EXPECT_EQ(root->current_frame(), 2);
        EXPECT_EQ(display_list(root), "d5 c2 m= ct= r0 n'' cd0");
        // Applied tags must leave the queue, or the next enter-frame phase would apply them again.
        EXPECT_TRUE(root->queued_tags().empty());
        // The old child was removed by the timeline.
        EXPECT_TRUE(old->base().has(DisplayObjectFlags::REMOVED_BY_TIMELINE));
        // The loop back to frame 1 queues the frame-1 placement; the same phase applies it.
        run_avm2_frame(env.context, root);
        EXPECT_EQ(root->current_frame(), 1);
        EXPECT_EQ(display_list(root), "d5 c1 m= ct= r0 n'' cd0");
        EXPECT_TRUE(root->queued_tags().empty());
    });
}

// Automatic names count up as clips are placed, so they record the order. Depth 7 comes first in
// the tags and gets instance1; going by depth would have given that name to depth 3.
TEST(TimelineQueuedTags, PlacementsApplyInTagOrderWhateverTheirDepths) {
    const Bytes sprite = define_sprite(9, 1, concat({show_frame(), end_tag()}));
    const Bytes tags =
        concat({sprite, Place2(7).id(9).bytes(), Place2(3).id(9).bytes(), show_frame(), end_tag()});
    with_env([&](Env& env) {
        auto root = env.load(as3_movie(tags, 1));
        run_avm2_frame(env.context, root);
        // Unnamed clips are named in the order they were placed.
        EXPECT_EQ(root->raw_container()->child_by_depth(7)->name()->to_utf8(), "instance1");
        EXPECT_EQ(root->raw_container()->child_by_depth(3)->name()->to_utf8(), "instance2");
    });
}

// A nested clip of an AS3 movie enters its frame 1 when placed and then advances
// in the enter-frame phase before its parent, children first.
TEST(TimelineQueuedTags, NestedClipsAdvanceInTheEnterFramePhase) {
    // The sprite's child is at x = 10 on its frame 1 and x = 30 on its frame 2, so the printed
    // list shows which frame's tags were applied.
    const Bytes inner = concat({Place2(1).id(1).translate(10, 0).bytes(), show_frame(),
                                Place2(1).move().translate(30, 0).bytes(), show_frame(), end_tag()});
    const Bytes tags = concat({define_shape(1, 20, 20), define_sprite(5, 2, inner), Place2(2).id(5).bytes(),
                               show_frame(), end_tag()});
    with_env([&](Env& env) {
        auto root = env.load(as3_movie(tags, 1));
        run_avm2_frame(env.context, root);
        DisplayObject sprite = root->raw_container()->child_by_depth(2);
        ASSERT_TRUE(sprite);
        // The run that places the sprite must not also advance it, so it is still on frame 1 here.
        EXPECT_EQ(sprite.as<MovieClip>()->current_frame(), 1);
        EXPECT_EQ(display_list(sprite), "d1 c1 m(1,0,0,1,10,0) ct= r0 n'' cd0");
        run_avm2_frame(env.context, root);
        EXPECT_EQ(root->current_frame(), 1);
        // A root with a single frame stops, yet its sprite goes on to frame 2: children advance
        // whether or not their parent is playing.
        EXPECT_FALSE(root->playing());
        EXPECT_EQ(sprite.as<MovieClip>()->current_frame(), 2);
        EXPECT_EQ(display_list(sprite), "d1 c1 m(1,0,0,1,30,0) ct= r0 n'' cd0");
        run_avm2_frame(env.context, root);
        // The third run takes the sprite past its last frame and back to frame 1, where its child
        // returns to x = 10.
        EXPECT_EQ(sprite.as<MovieClip>()->current_frame(), 1);
        EXPECT_EQ(display_list(sprite), "d1 c1 m(1,0,0,1,10,0) ct= r0 n'' cd0");
    });
}

}  // namespace
}  // namespace vindle
