// Differences of entry lists: the walk, nested groups, budgets and limits, and
// a property check against a per-pixel model of what the lists draw.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "render/damage/tests/fixture.hpp"

namespace vindle::damage {
namespace {

using namespace test;
using render::Command;
using render::CommandList;

constexpr Rect ANYWHERE{-(1 << 30), -(1 << 30), 1 << 30, 1 << 30};

// Rectangles come back as the walk reports them, neither sorted nor merged. The expectation inside
// matters because value_or would make untracked damage look like no damage.
std::vector<Rect> changed(const CommandList& a, const CommandList& b) {
    Damage d = DrawnFrame::damage(record(a), record(b));
    EXPECT_TRUE(d.rects.has_value());
    return d.rects.value_or(std::vector<Rect>{});
}

TEST(Diff, IdenticalListsAddNothingAndKeepTheBudget) {
    auto s = shape(4, 4);
    CommandList l = list({draw(s, 0, 0), blend(list({rect(1, 1, 2, 2)}))});
    masked(l, {rect(0, 0, 9, 9)}, {draw(s, 3, 3)});
    DrawnFrame a = record(l), b = record(l);
    Diff d;
    d.budget = 256;
    EXPECT_FALSE(d.lists(a.entries, b.entries, ANYWHERE));
    EXPECT_TRUE(d.rects.empty());
    EXPECT_EQ(d.budget, 256u);
}

// The 500 entries before and the 500 after the insertion line up again, so of 256 edits only one
// is spent. The clip ends at x 2003, so the new {2000, 10, 2005, 15} loses two columns.
TEST(Diff, OneInsertionInALongListCostsOneEdit) {
    CommandList a, b;
    for (int i = 0; i < 1000; ++i) a.commands.push_back(rect(i, i, 3, 3, static_cast<uint8_t>(i % 7)));
    b = a;
    b.commands.insert(b.commands.begin() + 500, rect(2000, 10, 5, 5, 99));
    Diff d;
    d.budget = 256;
    EXPECT_FALSE(d.lists(record(a).entries, record(b).entries, Rect{0, 0, 2003, 2000}));
    EXPECT_EQ(d.rects, (std::vector<Rect>{{2000, 10, 2003, 15}}));  // cut to the clip
    EXPECT_EQ(d.budget, 255u);
}

TEST(Diff, GivesUpBeyondTheBudget) {
    CommandList many;
    for (int i = 0; i < 300; ++i) many.commands.push_back(rect(i, 0, 1, 1));
    Diff d;
    d.budget = 256;
    // 300 removals against an empty list pass the budget of 256, and lists returns true for giving
    // up.
    EXPECT_TRUE(d.lists(record(many).entries, {}, ANYWHERE));
    EXPECT_FALSE(DrawnFrame::damage(record(many), record(CommandList{})).rects.has_value());

    // 256 removals are still tracked; 257 are not.
    CommandList base;
    // The colour wraps after 256 rectangles, but x differs for each, so no two entries are equal.
    for (int i = 0; i < 300; ++i) base.commands.push_back(rect(i, 0, 1, 1, static_cast<uint8_t>(i)));
    for (int removed : {256, 257}) {
        CommandList fewer = base;
        // Starting at 20 leaves equal entries on both sides of the gap: 20 before it and 24 or 23
        // after.
        fewer.commands.erase(fewer.commands.begin() + 20, fewer.commands.begin() + 20 + removed);
        Damage dmg = DrawnFrame::damage(record(base), record(fewer));
        EXPECT_EQ(dmg.rects.has_value(), removed == 256) << removed;
        if (dmg.rects) {
            // Each removal adds its own rectangle, although neighbours touch; merging is left to
            // redraw_in.
            EXPECT_EQ(dmg.rects->size(), 256u);
        }
    }

    // The budget is shared by every level: two blends each losing 200 children.
    CommandList kids;
    for (int i = 0; i < 200; ++i) kids.commands.push_back(rect(i, 5, 1, 1));
    CommandList two = list({blend(kids), blend(kids, swf::BlendMode::Screen)});
    CommandList emptied = list({blend({}), blend({}, swf::BlendMode::Screen)});
    EXPECT_FALSE(DrawnFrame::damage(record(two), record(emptied)).rects.has_value());
}

// Expected rectangles are compared in order, repeats included. Within a pair the old place comes
// before the new one.
TEST(Diff, TableOfChanges) {
    auto s = shape(10, 10);
    auto s2 = shape(10, 10);
    auto bmp = bitmap(8, 8);

    struct Case {
        const char* name;
        CommandList old_list, new_list;
        std::vector<Rect> expected;
    };
    std::vector<Case> cases;
    cases.push_back({"moved shape: old then new place",
                     list({draw(s, 0, 0), draw(s2, 50, 50)}),
                     list({draw(s, 5, 0), draw(s2, 50, 50)}),
                     {{0, 0, 10, 10}, {5, 0, 15, 10}}});
    cases.push_back({"removed then added, removed first",
                     list({rect(0, 0, 5, 5, 1), draw(s, 20, 20)}),
                     list({draw(s, 20, 20), rect(40, 40, 5, 5, 2)}),
                     {{0, 0, 5, 5}, {40, 40, 45, 45}}});
    cases.push_back({"recoloured rectangle: a removal and an addition",
                     list({rect(0, 0, 5, 5, 1)}),
                     list({rect(0, 0, 5, 5, 2)}),
                     {{0, 0, 5, 5}, {0, 0, 5, 5}}});
    // The two commands are equal, yet both places are reported; 3 + 8 gives the 11.
    cases.push_back({"Stage3D is always changed",
                     list({stage3d(bmp, 3, 3)}),
                     list({stage3d(bmp, 3, 3)}),
                     {{3, 3, 11, 11}, {3, 3, 11, 11}}});
    // Only the moved child is reported. The whole blends would be {0, 0, 70, 70} and {-20, 0, 70,
    // 70}.
    cases.push_back({"one child of an unchanged blend",
                     list({blend(list({draw(s, 0, 0), rect(30, 30, 40, 40)}))}),
                     list({blend(list({draw(s, -20, 0), rect(30, 30, 40, 40)}))}),
                     {{0, 0, 10, 10}, {-20, 0, -10, 10}}});
    // A new mode changes how every child is drawn, so the equal children do not cancel the damage.
    cases.push_back({"blend mode changed: both blends whole",
                     list({blend(list({draw(s, 0, 0)}))}),
                     list({blend(list({draw(s, 0, 0)}), swf::BlendMode::Screen)}),
                     {{0, 0, 10, 10}, {0, 0, 10, 10}}});
    // Only the declared bounds differ. The damage is the union of what the children draw, {0, 0,
    // 10, 10} and {20, 20, 25, 25}, not the declared 50 × 50.
    cases.push_back({"blend bounds changed: both blends whole",
                     list({blend(list({draw(s, 0, 0), rect(20, 20, 5, 5)}))}),
                     list({blend(list({draw(s, 0, 0), rect(20, 20, 5, 5)}), swf::BlendMode::Multiply,
                                 twips(0, 0, 50, 50))}),
                     {{0, 0, 25, 25}, {0, 0, 25, 25}}});
    // Both places lie wholly inside the 12 × 12 mask and come out at full size; the child at 50,
    // 50 is the same on both sides and adds nothing.
    cases.push_back(
        {"alpha mask: maskee child moved, cut to the masks",
         list({alpha_mask(list({draw(s, 0, 0), rect(50, 50, 5, 5)}), list({rect(0, 0, 12, 12)}))}),
         list({alpha_mask(list({draw(s, 2, 0), rect(50, 50, 5, 5)}), list({rect(0, 0, 12, 12)}))}),
         {{0, 0, 10, 10}, {2, 0, 12, 10}}});
    // The maskee is equal on both sides, so the damage is the old and the new mask rectangle
    // rather than 30 × 30.
    cases.push_back({"alpha mask: mask grew",
                     list({alpha_mask(list({rect(0, 0, 30, 30)}), list({rect(0, 0, 10, 10)}))}),
                     list({alpha_mask(list({rect(0, 0, 30, 30)}), list({rect(0, 0, 20, 10)}))}),
                     {{0, 0, 10, 10}, {0, 0, 20, 10}}});
    {
        CommandList a, b;
        masked(a, {rect(10, 10, 20, 20)}, {rect(0, 0, 100, 100, 1), draw(s, 15, 15)});
        // The shape now reaches 35, past the mask's edge at 30, so its new place is cut to {25,
        // 25, 30, 30}.
        masked(b, {rect(10, 10, 20, 20)}, {rect(0, 0, 100, 100, 1), draw(s, 25, 25)});
        cases.push_back(
            {"masked: maskee change stays inside the mask", a, b, {{15, 15, 25, 25}, {25, 25, 30, 30}}});
    }
    {
        CommandList a, b;
        masked(a, {rect(10, 10, 20, 20)}, {rect(0, 0, 100, 100, 1)});
        masked(b, {rect(12, 10, 20, 20)}, {rect(0, 0, 100, 100, 1)});
        // Mask lists, then unmask lists, compared with the parent's clip.
        cases.push_back({"masked: moved mask",
                         a,
                         b,
                         {{10, 10, 30, 30}, {12, 10, 32, 30}, {10, 10, 30, 30}, {12, 10, 32, 30}}});
    }
    {
        CommandList a = list({rect(0, 0, 5, 5)}), b = a;
        masked(b, {rect(10, 10, 20, 20)}, {rect(0, 0, 100, 100, 1)});
        // The maskee is 100 × 100, but the group draws only where its mask covers, {10, 10, 30,
        // 30}.
        cases.push_back({"added masked group: where it shows", a, b, {{10, 10, 30, 30}}});
    }
    // A blend and an alpha mask are not compared child by child, even when they hold the same
    // shape.
    cases.push_back({"blend replaced by an alpha mask: whole both",
                     list({blend(list({draw(s, 0, 0)}))}),
                     list({alpha_mask(list({draw(s, 0, 0)}), list({draw(s, 0, 0)}))}),
                     {{0, 0, 10, 10}, {0, 0, 10, 10}}});
    // The first rectangle moves to the end while the other two stay lined up, so only it is
    // reported, at the same place twice.
    cases.push_back({"reordered: one removal and one addition",
                     list({rect(0, 0, 5, 5, 1), rect(10, 0, 5, 5, 2), rect(20, 0, 5, 5, 3)}),
                     list({rect(10, 0, 5, 5, 2), rect(20, 0, 5, 5, 3), rect(0, 0, 5, 5, 1)}),
                     {{0, 0, 5, 5}, {0, 0, 5, 5}}});
    cases.push_back({"nothing drawn where nothing is: empty bounds add nothing",
                     list({blend({})}),
                     list({blend({}), blend({})}),
                     {}});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(changed(c.old_list, c.new_list), c.expected);
    }
}

TEST(Diff, NewBitmapVersionLinesUpAsAChangedPair) {
    auto b = bitmap(8, 8);
    auto s = shape(4, 4);
    CommandList l = list({draw(s, 40, 40), draw(b, 0, 0), draw(s, 60, 60)});
    DrawnFrame before = record(l);
    // The list holds the same bitmap, so raising its version changes what a later recording sees,
    // while before keeps the old one. The first recording must therefore come ahead of this line.
    dynamic_cast<TestBitmap&>(b.impl()).version += 1;
    DrawnFrame after = record(l);
    Diff d;
    d.budget = 256;
    EXPECT_FALSE(d.lists(before.entries, after.entries, ANYWHERE));
    EXPECT_EQ(d.rects, (std::vector<Rect>{{0, 0, 8, 8}, {0, 0, 8, 8}}));
    EXPECT_EQ(d.budget, 256u);       // a changed pair is no insertion or removal
    EXPECT_TRUE(before.matches(l));  // matching looks at commands only
}

TEST(Diff, LayersAndClips) {
    auto s = shape(10, 10);
    CommandList a = list({blend(list({draw(s, 0, 0), rect(50, 50, 10, 10)}))});
    CommandList b = list({blend(list({draw(s, 5, 0), rect(50, 50, 10, 10)}))});
    TestSource one, two;
    one.blend_layer = 1;
    two.blend_layer = 2;
    // Another layer placement: both blends whole instead of the child.
    Damage d = DrawnFrame::damage(DrawnFrame(a, one, 100, 100, true), DrawnFrame(b, two, 100, 100, true));
    // The rectangle at 50, 50 stretches the blends to 60; the moved shape shifts only the left
    // edge from 0 to 5.
    EXPECT_EQ(d.rects, (std::vector<Rect>{{0, 0, 60, 60}, {5, 0, 60, 60}}));
    // Same layer: only the child.
    d = DrawnFrame::damage(DrawnFrame(a, one, 100, 100, true), DrawnFrame(b, one, 100, 100, true));
    EXPECT_EQ(d.rects, (std::vector<Rect>{{0, 0, 10, 10}, {5, 0, 15, 10}}));

    // A blend that draws within its own bounds: a child's change is cut to them.
    struct OwnBounds : TestSource {
        // Reports the blend's declared bounds as what it draws, whatever its children cover.
        BlendDrawn blend(const render::Blend& b, std::optional<Rect>) override {
            BlendDrawn d;
            d.bounds = pixel_bounds(b.bounds);
            return d;
        }
    } own;
    CommandList c = list({blend(list({draw(s, 0, 0)}), swf::BlendMode::Multiply, twips(0, 0, 50, 50))});
    CommandList e = list({blend(list({draw(s, 45, 0)}), swf::BlendMode::Multiply, twips(0, 0, 50, 50))});
    d = DrawnFrame::damage(DrawnFrame(c, own, 100, 100, true), DrawnFrame(e, own, 100, 100, true));
    EXPECT_EQ(d.rects, (std::vector<Rect>{{0, 0, 10, 10}, {45, 0, 50, 10}}));

    // A rectangle outside the clip adds nothing; one across it is cut.
    Diff diff;
    diff.budget = 256;
    EXPECT_FALSE(
        diff.lists(record(list({rect(0, 0, 5, 5), rect(200, 0, 10, 10)})).entries, {}, Rect{0, 0, 100, 3}));
    // Height 5 is cut to the clip's 3; the rectangle at x 200 lies past its right edge at 100.
    EXPECT_EQ(diff.rects, (std::vector<Rect>{{0, 0, 5, 3}}));
}

// ---- Property: damage covers every pixel whose drawing changed ----

// What each pixel of a small grid sees, as a sequence of tokens: a leaf's
// command index in a table of distinct commands; blends, alpha masks and masked
// groups as bracketed sequences (present only where their content shows).
struct PixelModel {
    static constexpr int SIZE = 40;
    std::vector<std::vector<uint64_t>> seen = std::vector<std::vector<uint64_t>>(SIZE * SIZE);

    static bool inside(const Rect& r, int x, int y) {
        return x >= r.x_min && x < r.x_max && y >= r.y_min && y < r.y_max;
    }

    // Packs red, place and size, so equal tokens mean the same rectangle in the same red.
    // Positions keep 12 bits, so x = -4 becomes 4092 and stays clear of the other fields. Leaf
    // tokens use bits up to 55 and the bracket tokens start at bit 58, so the two can't be
    // confused. Only DrawRect leaves work, as std::get throws for others.
    static uint64_t token(const Command& c) {
        const auto& r = std::get<render::DrawRect>(c.value);
        return (uint64_t{r.color.r} << 48) | (static_cast<uint64_t>(r.matrix.tx.get() / 20 & 0xFFF) << 36) |
               (static_cast<uint64_t>(r.matrix.ty.get() / 20 & 0xFFF) << 24) |
               (static_cast<uint64_t>(static_cast<int>(r.matrix.a)) << 12) |
               static_cast<uint64_t>(static_cast<int>(r.matrix.d));
    }
    // Matrix entries a and d serve as width and height, and 20 twips make a pixel.
    static Rect rect_of(const Command& c) {
        const auto& r = std::get<render::DrawRect>(c.value);
        int x = r.matrix.tx.get() / 20, y = r.matrix.ty.get() / 20;
        return {x, y, x + static_cast<int>(r.matrix.a), y + static_cast<int>(r.matrix.d)};
    }

    // The tokens of `entries` at one pixel.
    static void at(std::span<const Entry> entries, int x, int y, std::vector<uint64_t>& out) {
        for (const Entry& e : entries) {
            if (auto leaf = std::get_if<Node::Leaf>(&e.node.value)) {
                if (inside(rect_of(leaf->command), x, y)) out.push_back(token(leaf->command));
            } else if (auto b = std::get_if<Node::Blend>(&e.node.value)) {
                // Collected apart first, so that a blend with nothing at this pixel leaves no
                // token; an empty blend added to a list must not count as a change.
                std::vector<uint64_t> inner;
                at(b->children, x, y, inner);
                if (inner.empty()) continue;
                // The mode is part of the opening token, so a new mode alone changes each pixel
                // where the blend has content.
                out.push_back(1ull << 62 | static_cast<uint64_t>(*b->mode.as_builtin()));
                out.insert(out.end(), inner.begin(), inner.end());
                // Without an end token, a child at the blend's end would look the same as a
                // sibling right after it.
                out.push_back(1ull << 61);
            } else if (auto am = std::get_if<Node::AlphaMask>(&e.node.value)) {
                std::vector<uint64_t> maskee, mask;
                at(am->maskee, x, y, maskee);
                at(am->mask, x, y, mask);
                // A masked drawing shows only where both lists draw; elsewhere a change in one of
                // them is invisible and needs no damage.
                if (maskee.empty() || mask.empty()) continue;
                out.push_back(1ull << 60);
                out.insert(out.end(), maskee.begin(), maskee.end());
                // Separates the two lists, so that a drawing moved from maskee to mask is seen as
                // a change.
                out.push_back(1ull << 59);
                out.insert(out.end(), mask.begin(), mask.end());
                out.push_back(1ull << 61);
            } else if (auto m = std::get_if<Node::Masked>(&e.node.value)) {
                std::vector<uint64_t> maskee, mask;
                at(m->maskee, x, y, maskee);
                at(m->mask, x, y, mask);
                if (maskee.empty() || mask.empty()) continue;
                out.push_back(1ull << 58);
                out.insert(out.end(), mask.begin(), mask.end());
                out.push_back(1ull << 59);
                out.insert(out.end(), maskee.begin(), maskee.end());
                out.push_back(1ull << 61);
            }
        }
    }

    explicit PixelModel(const DrawnFrame& f) {
        for (int y = 0; y < SIZE; ++y)
            for (int x = 0; x < SIZE; ++x) at(f.entries, x, y, seen[static_cast<size_t>(y * SIZE + x)]);
    }
};

class RandomLists {
public:
    // The seed fixes every choice within one build. Argument evaluation order and the
    // distribution's algorithm are left open by C++, so another compiler or library may make other
    // lists from it.
    explicit RandomLists(uint32_t seed) : rng_(seed) {}

    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    Command leaf() {
        // With sizes up to 12, rectangles reach from -4 to 48 and thus over the edges of the 40 ×
        // 40 grid.
        int x = pick(-4, 36), y = pick(-4, 36);
        return rect(x, y, pick(1, 12), pick(1, 12), static_cast<uint8_t>(pick(0, 3)));
    }

    CommandList make(int depth, int length) {
        CommandList l;
        for (int i = 0; i < length; ++i) add_one(l, depth);
        return l;
    }

    void add_one(CommandList& l, int depth) {
        // At depth 0 only leaves are made, which ends the recursion. Above it, 7 of 10 are leaves
        // and each kind of group gets 1 in 10.
        int kind = depth > 0 ? pick(0, 9) : 0;
        if (kind <= 6) {
            l.commands.push_back(leaf());
        } else if (kind == 7) {
            l.commands.push_back(blend(make(depth - 1, pick(0, 4)),
                                       pick(0, 1) ? swf::BlendMode::Multiply : swf::BlendMode::Screen));
        } else if (kind == 8) {
            l.commands.push_back(alpha_mask(make(depth - 1, pick(0, 3)), make(depth - 1, pick(0, 2))));
        } else {
            // Depth 0 keeps the mask to plain rectangles; its commands are issued twice, before
            // ActivateMask and again after DeactivateMask.
            CommandList mask = make(0, pick(1, 2)), maskee = make(depth - 1, pick(1, 3));
            l.commands.push_back(render::PushMask{});
            for (auto& c : mask.commands) l.commands.push_back(c);
            l.commands.push_back(render::ActivateMask{});
            for (auto& c : maskee.commands) l.commands.push_back(c);
            l.commands.push_back(render::DeactivateMask{});
            for (auto& c : mask.commands) l.commands.push_back(c);
            l.commands.push_back(render::PopMask{});
        }
    }

    // A few edits anywhere in the tree: insert, remove, replace, move, swap.
    void mutate(CommandList& l, int depth) {
        int edits = pick(1, 3);
        for (int e = 0; e < edits; ++e) mutate_once(l, depth);
    }

private:
    void mutate_once(CommandList& l, int depth) {
        auto& cs = l.commands;
        // Descend into a group now and then (mask sequences are edited only
        // as their drawing commands, which keeps them well formed).
        if (!cs.empty() && pick(0, 2) == 0) {
            // A pick that is not a blend or alpha mask falls through, and the edit happens at this
            // level.
            size_t i = static_cast<size_t>(pick(0, static_cast<int>(cs.size()) - 1));
            if (auto b = std::get_if<render::Blend>(&cs[i].value)) return mutate_once(b->commands, depth - 1);
            if (auto am = std::get_if<render::RenderAlphaMask>(&cs[i].value))
                return mutate_once(pick(0, 1) ? am->maskee_commands : am->mask_commands, depth - 1);
        }
        // A masked group lies flat in the command list, so these include rectangles of its mask,
        // its content and its closing mask part. An edit can thus change one copy of the mask and
        // not the other.
        std::vector<size_t> leaves;
        for (size_t i = 0; i < cs.size(); ++i)
            if (std::holds_alternative<render::DrawRect>(cs[i].value)) leaves.push_back(i);
        int op = pick(0, 4);
        // The other edits need an existing rectangle, so a list without one gets an insertion.
        if (op == 0 || leaves.empty()) {
            // Insert before a drawing command or at the end (never inside a mask sequence's operations).
            size_t at = leaves.empty() || pick(0, 1)
                            ? cs.size()
                            : leaves[static_cast<size_t>(pick(0, static_cast<int>(leaves.size()) - 1))];
            CommandList one;
            add_one(one, std::max(depth - 1, 0));
            cs.insert(cs.begin() + static_cast<std::ptrdiff_t>(at), one.commands.begin(), one.commands.end());
            return;
        }
        size_t i = leaves[static_cast<size_t>(pick(0, static_cast<int>(leaves.size()) - 1))];
        auto& r = std::get<render::DrawRect>(cs[i].value);
        switch (op) {
            // This can take away the only rectangle of a mask, after which the group shows
            // nowhere.
            case 1: cs.erase(cs.begin() + static_cast<std::ptrdiff_t>(i)); break;
            // Moves by up to 3 pixels of 20 twips; a shift of 0 leaves the list as it was.
            case 2: r.matrix.tx = swf::Twips(r.matrix.tx.get() + 20 * pick(-3, 3)); break;
            case 3: r.color.r = static_cast<uint8_t>(pick(0, 3)); break;
            default: {
                size_t j = leaves[static_cast<size_t>(pick(0, static_cast<int>(leaves.size()) - 1))];
                // i and j may be equal, and a swap can carry a rectangle between a mask and its
                // content.
                std::swap(cs[i], cs[j]);
            }
        }
    }

    std::mt19937 rng_;
};

TEST(DiffProperty, DamageCoversEveryPixelThatDrawsDifferently) {
    int tracked = 0;
    for (uint32_t seed = 1; seed <= 120; ++seed) {
        SCOPED_TRACE(seed);
        RandomLists gen(seed);
        CommandList a = gen.make(3, gen.pick(0, 14));
        CommandList b = a;
        gen.mutate(b, 3);
        DrawnFrame fa = record(a), fb = record(b);
        // Incomplete frames would make damage give an untracked result and leave nothing to check.
        ASSERT_TRUE(fa.complete);
        ASSERT_TRUE(fb.complete);
        Damage d = DrawnFrame::damage(fa, fb);
        ASSERT_TRUE(d.rects.has_value());  // a few edits never exhaust the budget
        ++tracked;
        PixelModel ma(fa), mb(fb);
        Redraw redraw = d.redraw_in(PixelModel::SIZE, PixelModel::SIZE, 8);
        for (int y = 0; y < PixelModel::SIZE; ++y) {
            for (int x = 0; x < PixelModel::SIZE; ++x) {
                size_t i = static_cast<size_t>(y * PixelModel::SIZE + x);
                // Only missing damage fails: rectangles may cover pixels that did not change.
                if (ma.seen[i] == mb.seen[i]) continue;
                bool covered = std::any_of(d.rects->begin(), d.rects->end(),
                                           [&](const Rect& r) { return PixelModel::inside(r, x, y); });
                ASSERT_TRUE(covered) << "pixel " << x << "," << y << " changed outside the damage";
                // And the redraw decision redraws it.
                ASSERT_FALSE(redraw.is_nothing());
                // A result other than Regions has no rectangles to check and passes here.
                if (auto rs = redraw.regions()) {
                    ASSERT_TRUE(std::any_of(rs->begin(), rs->end(),
                                            [&](const Rect& r) { return PixelModel::inside(r, x, y); }));
                }
            }
        }
        // Unchanged lists give no damage at all.
        Damage none = DrawnFrame::damage(fa, record(a));
        ASSERT_TRUE(none.rects.has_value());
        ASSERT_TRUE(none.rects->empty());
    }
    EXPECT_EQ(tracked, 120);
}

}  // namespace
}  // namespace vindle::damage
