// Building drawn-frame records, entry keys and comparisons, matching and culling.

#include <gtest/gtest.h>

#include "render/damage/tests/fixture.hpp"

namespace vindle::damage {
namespace {

using namespace test;
using render::Command;
using render::CommandList;

// Gives the node as kind T. On a mismatch ADD_FAILURE only notes the failure and the test runs on,
// so a static default T is returned to keep the reference valid; every T used here must therefore
// be default-constructible.
template <typename T>
const T& node_as(const Entry& e) {
    const T* p = std::get_if<T>(&e.node.value);
    if (!p) ADD_FAILURE() << "entry is of another kind";
    static T none{};
    return p ? *p : none;
}

TEST(DrawnFrame, GroupsNestedListsAndMaskSequences) {
    auto s = shape(10, 10);
    auto b = bitmap(20, 5);
    // The finished list has 17 commands: the shape at 0, the blend at 1, the alpha mask at 2, and
    // the outer masked group from PushMask at 3 to PopMask at 16. The checks by index below depend
    // on this order.
    CommandList cmds = list({draw(s, 0, 0)});
    cmds.commands.push_back(blend(list({rect(10, 10, 5, 5), draw(b, 30, 0)})));
    cmds.commands.push_back(alpha_mask(list({rect(0, 0, 50, 50)}), list({rect(40, 40, 20, 20)})));
    // A masked group whose maskee holds another masked group.
    CommandList inner;
    // Mask 100..110 and maskee 95..125 on both axes, so the inner group draws only within
    // 100..110.
    masked(inner, {rect(100, 100, 10, 10)}, {rect(95, 95, 30, 30)});
    cmds.commands.push_back(render::PushMask{});
    cmds.commands.push_back(rect(90, 90, 40, 40));
    cmds.commands.push_back(render::ActivateMask{});
    // Mask operations are plain commands in one flat list, so the inner group is spliced in
    // command by command, and only the pairing of push and pop tells its end from the outer one's.
    for (auto& c : inner.commands) cmds.commands.push_back(c);
    cmds.commands.push_back(rect(80, 80, 100, 100));
    cmds.commands.push_back(render::DeactivateMask{});
    cmds.commands.push_back(rect(90, 90, 40, 40));
    cmds.commands.push_back(render::PopMask{});

    DrawnFrame f = record(cmds);
    ASSERT_TRUE(f.complete);
    EXPECT_FALSE(f.shader_blend);
    // The 14 commands from the outer PushMask to its PopMask become one entry, which leaves four.
    ASSERT_EQ(f.entries.size(), 4u);

    EXPECT_EQ(f.entries[0].bounds, (Rect{0, 0, 10, 10}));
    const auto& bl = node_as<Node::Blend>(f.entries[1]);
    ASSERT_EQ(bl.children.size(), 2u);
    EXPECT_EQ(f.entries[1].bounds, (Rect{10, 0, 50, 15}));   // union of the children
    EXPECT_EQ(bl.children[1].version, 1u);                   // the bitmap's version
    EXPECT_EQ(f.entries[2].bounds, (Rect{40, 40, 50, 50}));  // maskee inside mask

    const auto& m = node_as<Node::Masked>(f.entries[3]);
    EXPECT_EQ(m.mask.size(), 1u);
    EXPECT_EQ(m.unmask.size(), 1u);
    ASSERT_EQ(m.maskee.size(), 2u);
    // The mask rectangle comes from the mask's commands alone: 90 + 40 = 130.
    EXPECT_EQ(m.mask_rect, (Rect{90, 90, 130, 130}));
    EXPECT_EQ(f.entries[3].bounds, (Rect{90, 90, 130, 130}));  // maskee union cut to the mask
    // The inner group is one child of the maskee, followed by the 80..180 rectangle. Their union
    // is 80..180, which the outer mask cuts to 90..130.
    const auto& nested = node_as<Node::Masked>(m.maskee[0]);
    EXPECT_EQ(nested.mask_rect, (Rect{100, 100, 110, 110}));
    EXPECT_EQ(m.maskee[0].bounds, (Rect{100, 100, 110, 110}));

    // Entries at all levels: 4 top-level, 2 blend children, 2 alpha-mask
    // children, 1 + 2 + 1 in the outer masked group and 3 in the inner one.
    EXPECT_EQ(f.entry_count, 4u + 2 + 2 + 4 + 3);

    // One bounds and one work value per top-level command, mask operations
    // without bounds and without work.
    ASSERT_EQ(f.bounds.size(), cmds.size());
    ASSERT_EQ(f.work.size(), cmds.size());
    EXPECT_EQ(f.bounds[0], (Rect{0, 0, 10, 10}));
    // One draw, and 6 indices for each of the shape's 10 pixel rows, as TestSource counts them.
    EXPECT_EQ(f.work[0], (Work{1, 60, false}));
    EXPECT_EQ(f.bounds[1], (Rect{10, 0, 50, 15}));
    EXPECT_EQ(f.work[1], (Work{3, 0, true}));  // two children and the blend's own draw
    EXPECT_EQ(f.bounds[2], (Rect{40, 40, 50, 50}));
    // Unlike a blend, an alpha mask adds no draw of its own: one for the maskee and one for the
    // mask. The bitmap flag is false here, while the blend above takes it from its child.
    EXPECT_EQ(f.work[2], (Work{2, 0, false}));
    EXPECT_FALSE(f.bounds[3].has_value());  // PushMask
    EXPECT_EQ(f.work[3], Work{});
    // Commands inside a masked group keep their own bounds here, at their own place in the flat
    // list, although the group is a single entry.
    EXPECT_EQ(f.bounds[4], (Rect{90, 90, 130, 130}));
    EXPECT_FALSE(f.bounds[5].has_value());  // ActivateMask
    EXPECT_EQ(f.bounds.back(), std::nullopt);
}

// Each list breaks the order push, activate, deactivate, pop in one way. The record must then
// report itself incomplete, yet still keep bounds and work aligned with the commands.
TEST(DrawnFrame, MaskOperationsOutOfOrderLeaveTheRecordIncomplete) {
    using Ops = std::vector<Command>;
    const Command push = render::PushMask{}, act = render::ActivateMask{}, deact = render::DeactivateMask{},
                  pop = render::PopMask{};
    const std::vector<std::pair<const char*, Ops>> cases = {
        {"activate first", {act, rect(0, 0, 5, 5)}},
        {"pop without push", {rect(0, 0, 5, 5), pop}},
        {"never popped", {push, rect(0, 0, 5, 5), act, rect(0, 0, 5, 5), deact}},
        {"deactivate before activate", {push, rect(0, 0, 5, 5), deact, act, pop}},
        {"pop before deactivate", {push, rect(0, 0, 5, 5), act, pop}},
        {"twice activated", {push, act, act, deact, pop}},
    };
    for (const auto& [name, ops] : cases) {
        SCOPED_TRACE(name);
        CommandList l;
        l.commands = ops;
        DrawnFrame f = record(l);
        EXPECT_FALSE(f.complete);
        // Still one bounds and work value per command; drawing commands keep theirs.
        ASSERT_EQ(f.bounds.size(), ops.size());
        ASSERT_EQ(f.work.size(), ops.size());
        for (size_t i = 0; i < ops.size(); ++i) {
            // The cases hold only DrawRect and mask operations, so holding a DrawRect is the same
            // as drawing.
            bool draws = std::holds_alternative<render::DrawRect>(ops[i].value);
            EXPECT_EQ(f.bounds[i].has_value(), draws);
        }
        // An incomplete record is never compared.
        DrawnFrame same = record(l);
        // Both records come from the same list, so only their incompleteness can prevent the
        // comparison.
        EXPECT_FALSE(DrawnFrame::damage(same, f).rects.has_value());
        EXPECT_FALSE(f.matches(l));
    }
    // The same operations in a blend's list spoil the whole record.
    CommandList l = list({rect(0, 0, 5, 5)});
    // A PopMask with no push in the child list is enough; the outer list has no mask operations at
    // all.
    l.commands.push_back(blend(list({render::PopMask{}})));
    EXPECT_FALSE(record(l).complete);
}

TEST(DrawnFrame, ShaderBlendAnywhereIsFlagged) {
    EXPECT_TRUE(record(list({shader_blend(list({rect(0, 0, 5, 5)}))})).shader_blend);
    // The shader blend sits in the maskee of an alpha mask inside a built-in blend, so the flag
    // has to travel up through both kinds of group.
    EXPECT_TRUE(record(list({blend(list({alpha_mask(list({shader_blend({})}), {})}))})).shader_blend);
    EXPECT_FALSE(record(list({blend(list({rect(0, 0, 5, 5)}))})).shader_blend);
}

TEST(DrawnFrame, NestingBeyondTheDepthLimitIsNotDescribed) {
    CommandList l = list({rect(1, 1, 2, 2)});
    // Wraps the list in turn in an alpha mask (even i) and a blend (odd i), so both kinds of
    // nesting count towards the depth. Each round moves the previous list into the new one, so the
    // result always has one top-level command.
    for (size_t i = 0; i < DrawnFrame::MAX_DEPTH + 10; ++i) {
        CommandList outer;
        if (i % 2)
            outer.commands.push_back(blend(std::move(l)));
        else
            outer.commands.push_back(alpha_mask(std::move(l), list({rect(0, 0, 9, 9)})));
        l = std::move(outer);
    }
    DrawnFrame f = record(l);
    EXPECT_FALSE(f.complete);
    // The undescribed part counts as drawing anywhere, so no redraw can miss it.
    ASSERT_EQ(f.bounds.size(), 1u);
    ASSERT_TRUE(f.bounds[0].has_value());
    EXPECT_TRUE(f.bounds[0]->overlaps(Rect{-1000000, -1000000, 1000000, 1000000}));
    EXPECT_FALSE(DrawnFrame::damage(f, f).rects.has_value());
}

// Checks what goes into an entry's key and then which pairs of commands share one. The kind
// numbers are written out here, so renumbering the kinds means changing these expectations too.
TEST(Entry, Keys) {
    auto s = shape(5, 5);
    auto b = bitmap(5, 5);
    auto b2 = bitmap(5, 5);
    // Records the command alone and takes the key of its first entry; at(0) throws if recording
    // gave no entry.
    auto key = [](const Command& c) {
        CommandList l;
        l.commands.push_back(c);
        return record(l).entries.at(0).key();
    };
    Key k_shape = key(draw(s, 0, 0));
    EXPECT_EQ(k_shape.kind, 1);
    EXPECT_EQ(k_shape.identity, reinterpret_cast<uintptr_t>(s.identity()));
    EXPECT_EQ(key(draw(b, 0, 0)).kind, 0);
    EXPECT_EQ(key(stage3d(b, 0, 0)).kind, 2);
    Key k_rect = key(rect(0, 0, 5, 5, 7));
    EXPECT_EQ(k_rect.kind, 3);
    // Red is in the lowest byte and alpha in the highest: shade 7 with alpha 255 gives 0xFF000007.
    EXPECT_EQ(k_rect.colour, 7u | 255u << 24);
    EXPECT_EQ(key(render::DrawLine{swf::Color{1, 2, 3, 4}, at(0, 0)}).kind, 4);
    EXPECT_EQ(key(render::DrawLineRect{swf::Color{1, 2, 3, 4}, at(0, 0)}).kind, 5);
    Key k_blend = key(blend({}, swf::BlendMode::Screen));
    EXPECT_EQ(k_blend.kind, 7);
    EXPECT_EQ(k_blend.detail, 4);
    // A shader blend has no built-in mode, so its detail is 255 instead.
    EXPECT_EQ(key(shader_blend({})).detail, 255);
    EXPECT_EQ(key(alpha_mask({}, {})).kind, 8);
    CommandList m;
    // With no mask and no maskee only the four mask operations remain, and they still form one
    // entry.
    masked(m, {}, {});
    EXPECT_EQ(record(m).entries.at(0).key().kind, 9);

    // Equality: identity for draws of handles, whatever the placement; colour
    // for rectangles and lines; mode for blends; kind alone for the others.
    struct Case {
        Command a, b;
        bool equal;
    };
    // Two bitmaps of equal size are still different identities. The filled and the outlined
    // rectangle have the same colour and differ by kind, 3 against 5. The equal blends differ in
    // children and bounds, neither of which is part of the key.
    const Case cases[] = {
        {draw(s, 0, 0), draw(s, 50, 50), true},
        {draw(b, 0, 0), draw(b2, 0, 0), false},
        {stage3d(b, 0, 0), stage3d(b, 9, 9), true},
        {rect(0, 0, 5, 5, 1), rect(30, 30, 9, 9, 1), true},
        {rect(0, 0, 5, 5, 1), rect(0, 0, 5, 5, 2), false},
        {rect(0, 0, 5, 5, 1), render::DrawLineRect{swf::Color{1, 0, 0, 255}, at(0, 0, 5, 5)}, false},
        {blend(list({rect(0, 0, 1, 1)})), blend({}, swf::BlendMode::Multiply, twips(5, 5, 6, 6)), true},
        {blend({}, swf::BlendMode::Multiply), blend({}, swf::BlendMode::Screen), false},
        {alpha_mask(list({rect(0, 0, 1, 1)}), {}), alpha_mask({}, list({draw(s, 0, 0)})), true},
        {draw(s, 0, 0), draw(b, 0, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a.debug_text() + " / " + c.b.debug_text());
        EXPECT_EQ(key(c.a) == key(c.b), c.equal);
    }
    Key mask_ops[4];
    const Command ops[] = {render::PushMask{}, render::ActivateMask{}, render::DeactivateMask{},
                           render::PopMask{}};
    for (int i = 0; i < 4; ++i) {
        // The key lambda cannot be used here, since a lone mask operation does not form a complete
        // group. The leaf entry is built by hand instead.
        mask_ops[i] = Entry{Node{Node::Leaf{ops[i]}}, {}, 0, 0}.key();
        EXPECT_EQ(mask_ops[i].kind, 6);
        EXPECT_EQ(mask_ops[i].detail, i);
    }
    // The four operations share kind 6, so detail alone, 0 to 3 in the order of ops, keeps them
    // apart.
    EXPECT_FALSE(mask_ops[0] == mask_ops[1]);
}

// Blends must be stored as Node::Blend, never as a leaf, and key() ends the process when that rule
// is broken. EXPECT_DEATH runs the call in a child process, so the other tests go on.
TEST(EntryDeathTest, KeyOfALeafHoldingAGroupCommandIsFatal) {
    Entry e{Node{Node::Leaf{blend({})}}, {}, 0, 0};
    EXPECT_DEATH(e.key(), "Commands of their own are nodes");
}

TEST(Entry, SameAs) {
    auto s = shape(5, 5);
    auto b = bitmap(5, 5);
    // Both frames are recorded separately from the same handles s and b. New handles would have
    // other identities and the entries would differ.
    const DrawnFrame base =
        record(list({draw(s, 1, 1), draw(b, 2, 2), blend(list({rect(0, 0, 3, 3)})),
                     alpha_mask(list({rect(0, 0, 3, 3)}), list({rect(1, 1, 3, 3)})), stage3d(b, 0, 0)}));
    const DrawnFrame again =
        record(list({draw(s, 1, 1), draw(b, 2, 2), blend(list({rect(0, 0, 3, 3)})),
                     alpha_mask(list({rect(0, 0, 3, 3)}), list({rect(1, 1, 3, 3)})), stage3d(b, 0, 0)}));
    for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(base.entries[i].same_as(again.entries[i])) << i;
    // A Stage3D draw is never the same, not even as itself.
    EXPECT_FALSE(base.entries[4].same_as(base.entries[4]));

    // Edits one field in a copy of entry i and returns whether it still counts as the same as the
    // original, so false means that the change was noticed.
    auto changed = [&](size_t i, auto&& change) {
        Entry e = base.entries[i];
        change(e);
        return base.entries[i].same_as(e);
    };
    EXPECT_FALSE(changed(1, [](Entry& e) { e.version += 1; }));
    EXPECT_FALSE(changed(2, [](Entry& e) { e.layer = 9; }));
    EXPECT_FALSE(changed(0, [](Entry& e) { e.bounds.x_max += 1; }));
    EXPECT_FALSE(changed(2, [](Entry& e) { std::get<Node::Blend>(e.node.value).without_layer = true; }));
    EXPECT_FALSE(changed(2, [](Entry& e) {
        std::get<Node::Blend>(e.node.value).mode = render::RenderBlendMode::builtin(swf::BlendMode::Add);
    }));
    // Only the bounds stored in the blend command change here; the entry's own bounds, taken from
    // its children, stay as they were.
    EXPECT_FALSE(
        changed(2, [](Entry& e) { std::get<Node::Blend>(e.node.value).bounds = twips(0, 0, 1, 1); }));
    EXPECT_FALSE(changed(2, [](Entry& e) { std::get<Node::Blend>(e.node.value).children.clear(); }));
    // The change is one level down, in the mask's first entry, so the comparison has to descend
    // into the nested lists.
    EXPECT_FALSE(changed(3, [](Entry& e) { std::get<Node::AlphaMask>(e.node.value).mask[0].bounds = {}; }));
    // Blends with a shader are never the same.
    DrawnFrame sb = record(list({shader_blend({})}));
    EXPECT_FALSE(sb.entries[0].same_as(sb.entries[0]));
}

TEST(DrawnFrame, MatchesItsOwnCommandsOnly) {
    auto s = shape(5, 5);
    CommandList l = list({draw(s, 1, 1), blend(list({rect(0, 0, 3, 3)}))});
    // Positions in l: 0 shape, 1 blend, 2 PushMask, 3 mask rectangle, 4 ActivateMask, 5 shape, 6
    // alpha mask, 7 DeactivateMask, 8 mask rectangle again, 9 PopMask.
    masked(l, {rect(0, 0, 9, 9)}, {draw(s, 2, 2), alpha_mask(list({rect(0, 0, 3, 3)}), {})});
    const DrawnFrame f = record(l);
    EXPECT_TRUE(f.matches(l));

    std::vector<std::pair<const char*, CommandList>> others;
    CommandList longer = l;
    longer.commands.push_back(rect(0, 0, 1, 1));
    others.emplace_back("one more command", longer);
    CommandList shorter = l;
    // This drops the PopMask, so the last group is left open as well as the list being shorter.
    shorter.commands.pop_back();
    others.emplace_back("one command less", shorter);
    CommandList moved = l;
    moved.commands[0] = draw(s, 2, 1);
    others.emplace_back("moved shape", moved);
    CommandList child = l;
    std::get<render::Blend>(child.commands[1].value).commands.commands.push_back(rect(1, 1, 1, 1));
    others.emplace_back("blend child added", child);
    CommandList maskee = l;
    maskee.commands[6] = draw(s, 3, 3);  // inside the masked group
    others.emplace_back("maskee moved", maskee);
    others.emplace_back("empty", CommandList{});
    for (const auto& [name, other] : others) EXPECT_FALSE(f.matches(other)) << name;
    // A default-constructed frame describes the empty list: it matches that and not l.
    EXPECT_FALSE(DrawnFrame{}.matches(l));
    EXPECT_TRUE(DrawnFrame{}.matches(CommandList{}));

    // The position moves on by one command even when the command differs.
    size_t pos = 0;
    CommandList two = list({rect(9, 9, 1, 1), rect(0, 0, 1, 1)});
    // The position is passed by reference because entries and commands do not pair one to one:
    // three entries stand for the ten commands of l.
    EXPECT_FALSE(f.entries[0].matches(two.commands, pos));
    EXPECT_EQ(pos, 1u);
}

TEST(DrawnFrame, CullKeepsWhatTouchesTheRedrawRectangles) {
    // Rectangle 0 sets bit 1, rectangle 1 bit 2 and rectangle 2 bit 4 in a command's mask; a
    // command that touches several gets the sum.
    const Rect rects[] = {{0, 0, 10, 10}, {100, 0, 110, 10}, {200, 0, 210, 10}};
    // The third spans x 5 to 105 and so meets rectangles 0 and 1, 1 + 2 = 3. The last spans x 10
    // to 100: it starts at the exclusive edge of rectangle 0 and ends where rectangle 1 begins, so
    // it overlaps neither.
    CommandList l = list({
        rect(205, 5, 20, 20),                        // only the third: mask 4
        rect(500, 500, 5, 5),                        // none: removed
        rect(5, 5, 100, 1),                          // first and second: 3
        blend(list({rect(500, 500, 5, 5)})),         // none, but a blend stays with 0
        alpha_mask(list({rect(600, 0, 5, 5)}), {}),  // none: stays with 0
        render::PushMask{},                          // no bounds: 255
        rect(10, 0, 90, 10),                         // touches the first's edge only: removed
    });
    // The PushMask is never popped, so this record is incomplete. Culling works all the same, from
    // the bounds kept for each command.
    DrawnFrame f = record(l);
    // cull removes commands from the list it is given, so it works on a copy and l stays for
    // comparison.
    CommandList culled = l;
    std::vector<uint8_t> masks = f.cull(culled, rects);
    // One mask for each command that is kept, in list order: seven commands less the two removed.
    EXPECT_EQ(masks, (std::vector<uint8_t>{4, 3, 0, 0, 255}));
    ASSERT_EQ(culled.size(), 5u);
    EXPECT_EQ(culled.commands[0], l.commands[0]);
    EXPECT_EQ(culled.commands[1], l.commands[2]);
    EXPECT_EQ(culled.commands[4], l.commands[5]);

    // A list that is not the recorded one keeps everything, drawn everywhere.
    CommandList other = list({rect(500, 500, 5, 5)});
    // 255 sets all eight bits, so the command is drawn in whichever rectangle is being redrawn.
    EXPECT_EQ(f.cull(other, rects), std::vector<uint8_t>{255});
    EXPECT_EQ(other.size(), 1u);

    // Rectangle j sets bit j modulo 8.
    std::vector<Rect> nine(9, Rect{0, 0, 1, 1});
    nine[8] = {50, 50, 60, 60};
    // Moves the first eight rectangles to y 900, away from the command at 55..56, so only the
    // ninth can set a bit: 8 modulo 8 is bit 0, mask 1.
    for (size_t j = 0; j < 8; ++j)
        nine[j] = {static_cast<int32_t>(j) * 1000, 900, static_cast<int32_t>(j) * 1000 + 1, 901};
    CommandList one = list({rect(55, 55, 1, 1)});
    EXPECT_EQ(record(one).cull(one, nine), std::vector<uint8_t>{1});
}

}  // namespace
}  // namespace vindle::damage
