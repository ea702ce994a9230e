// The display tree: depth and render lists, geometry, accessors, invalidation and
// the collector's view of containers.

#include <numbers>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "core/display_object/bitmap.hpp"
#include "core/display_object/display_object.hpp"
#include "core/display_object/graphic.hpp"
#include "core/tests/display/test_util.hpp"

namespace vindle {
namespace {

using test::px;
using test::TestSprite;

// ---------------------------------------------------------------------------
// Depth and render lists

struct ListStep {
    const char* op;      // "place", "swap", "swapi", "remove", "insert", "queue"
    // A letter picks an entry of objs. The blank lies below 'a' and gives an empty handle, which
    // "swapi" does not use.
    char obj;            // 'a'..'d' (for swapi: unused)
    int arg;             // depth, index, or second index
    const char* render;  // children in render order after the step
    // Sorted by rising depth. A child put in by index alone has no pair here, though it is in the
    // render string.
    const char* depths;  // "depth:obj" pairs of the depth list
};

class DepthLists : public ::testing::Test {
protected:
    gc::Arena<test::TestRoot> arena = test::make_arena();
};

// The steps share one container, so each starts from the lists the step before left, and a changed
// row alters those below it. Before "swap b 3" the lists are bda and 1b 2d 3a; a and b trade
// depths and render places, which gives adb. "swap a 10" then takes a from depth 1 to behind b at
// depth 3, which gives dba. c, replaced early on, returns by index without a depth and is still
// drawn at the end.
TEST_F(DepthLists, OrderUnderPlaceRemoveSwapAndInsert) {
    // clang-format off
    const ListStep steps[] = {
        {"place", 'a', 3, "a", "3a"},
        {"place", 'b', 1, "ba", "1b 3a"},
        {"place", 'c', 2, "bca", "1b 2c 3a"},
        // A new object at an occupied depth takes the old one's place in the render list.
        {"place", 'd', 2, "bda", "1b 2d 3a"},
        // Swapping with an occupied depth exchanges both places.
        {"swap", 'b', 3, "adb", "1a 2d 3b"},
        // Swapping to a free depth moves the child to the place that depth gives.
        {"swap", 'a', 10, "dba", "2d 3b 10a"},
        {"remove", 'd', 0, "ba", "3b 10a"},
        // Insertion by index leaves the depth list alone.
        {"insert", 'c', 0, "cba", "3b 10a"},
        // An index past the end puts the child last; a child already listed moves.
        {"insert", 'b', 99, "cab", "3b 10a"},
        {"swapi", ' ', 0, "bac", "3b 10a"},
        // A child already in the container moves to its new depth.
        {"place", 'a', 0, "abc", "0a 3b"},
        {"queue", 'b', 0, "ac", "0a"},
    };
    // clang-format on
    arena.mutate([&](gc::Mutation& mc, test::TestRoot&) {
        auto container = TestSprite::make(mc);
        DisplayObject objs[4];
        for (int i = 0; i < 4; ++i) {
            objs[i] = test::rect_graphic(mc, 0, 0, 1, 1);
            objs[i]->set_name(mc,
                              common::AvmString::new_utf8(mc, std::string(1, static_cast<char>('a' + i))));
        }
        // Compares handles by identity, not by name. A '?' in a failure message means that the
        // container lists something outside objs.
        auto label = [&](DisplayObject o) {
            for (int i = 0; i < 4; ++i)
                if (objs[i] == o) return static_cast<char>('a' + i);
            return '?';
        };
        for (const ListStep& s : steps) {
            DisplayObject o = s.obj >= 'a' ? objs[s.obj - 'a'] : DisplayObject();
            const std::string op = s.op;
            // An op that matches no branch changes nothing, so a misspelt word shows up just as
            // lists that differ from the row. "swapi" exchanges indices 0 and 2 whatever arg
            // holds.
            if (op == "place")
                replace_at_depth(mc, container, o, s.arg);
            else if (op == "swap")
                swap_at_depth(mc, container, o, s.arg);
            else if (op == "swapi")
                swap_at_index(mc, container, 0, 2);
            else if (op == "remove")
                remove_child(mc, container, o);
            else if (op == "insert")
                insert_at_index(mc, container, o, static_cast<size_t>(s.arg));
            else if (op == "queue")
                queue_unload(mc, container, o);
            std::string render;
            for (const DisplayObject& c : container->raw_container()->children()) render += label(c);
            std::string depths;
            for (const auto& [d, c] : container->raw_container()->depth_list()) {
                if (!depths.empty()) depths += ' ';
                depths += std::to_string(d) + label(c);
                // The depth is held twice, as the key in the depth list and as a field of the
                // child, and each operation has to update both.
                EXPECT_EQ(c->depth(), d) << "depth field of " << label(c) << " after " << op;
            }
            EXPECT_EQ(render, s.render) << "after " << op << ' ' << s.obj << ' ' << s.arg;
            EXPECT_EQ(depths, s.depths) << "after " << op << ' ' << s.obj << ' ' << s.arg;
            for (const DisplayObject& c : container->raw_container()->children())
                EXPECT_EQ(c->parent(), DisplayObject(container));
        }
        // Removed and replaced objects lost their parent.
        EXPECT_FALSE(objs[1]->parent());  // b: unloaded at once (no Unload handler)
        EXPECT_FALSE(objs[3]->parent());  // d: removed
    });
}

// Depth 5 is filled three times. Empty, it yields an empty handle; holding a, it yields a, which
// has lost its parent and reached avm1_unload once; holding b, placing b again yields an empty
// handle and still one child.
TEST_F(DepthLists, ReplaceReturnsThePreviousObjectAndUnloadsItInAvm1Containers) {
    struct Hooks : DisplayObjectHooks {
        std::vector<DisplayObject> unloaded;
        void avm1_unload(gc::Mutation&, DisplayObject o) override { unloaded.push_back(o); }
    } hooks;
    arena.mutate([&](gc::Mutation& mc, test::TestRoot&) {
        auto container = TestSprite::make(mc);
        auto a = test::rect_graphic(mc, 0, 0, 1, 1);
        auto b = test::rect_graphic(mc, 0, 0, 1, 1);
        EXPECT_FALSE(replace_at_depth(mc, container, a, 5, hooks));
        EXPECT_EQ(replace_at_depth(mc, container, b, 5, hooks), DisplayObject(a));
        EXPECT_FALSE(a->parent());
        ASSERT_EQ(hooks.unloaded.size(), 1u);
        EXPECT_EQ(hooks.unloaded[0], DisplayObject(a));
        // Placing the same object at its own depth again changes nothing.
        EXPECT_FALSE(replace_at_depth(mc, container, b, 5, hooks));
        EXPECT_EQ(container->raw_container()->num_children(), 1u);
    });
}

TEST_F(DepthLists, UnloadHandlersDelayRemovalAndNameLookupPrefersLowestDepth) {
    struct Hooks : DisplayObjectHooks {
        std::vector<DisplayObject> queued;
        // Answering true sends remove_child down the delayed path: the object goes to
        // queue_avm1_unload and stays in the render list.
        bool has_avm1_unload_handler(DisplayObject) override { return true; }
        void queue_avm1_unload(gc::Mutation&, DisplayObject o) override { queued.push_back(o); }
    } hooks;
    arena.mutate([&](gc::Mutation& mc, test::TestRoot&) {
        auto container = TestSprite::make(mc);
        auto old_one = test::rect_graphic(mc, 0, 0, 1, 1);
        auto new_one = test::rect_graphic(mc, 0, 0, 1, 1);
        auto name = common::AvmString::new_utf8(mc, "Ball");
        // Both objects carry the same name, so nothing but render order or depth can decide the
        // lookup.
        old_one->set_name(mc, name);
        new_one->set_name(mc, name);
        replace_at_depth(mc, container, old_one, 7);
        remove_child(mc, container, old_one, hooks);
        // Still drawn, but off the depth list and marked.
        EXPECT_EQ(container->raw_container()->num_children(), 1u);
        EXPECT_FALSE(container->raw_container()->child_by_depth(7));
        EXPECT_TRUE(old_one->base().has(DisplayObjectFlags::PENDING_AVM1_REMOVAL));
        EXPECT_EQ(hooks.queued.size(), 1u);
        // The new object at a lower depth comes after the pending one in render order.
        replace_at_depth(mc, container, new_one, 2);
        // Index 5 is past the end, so new_one moves behind old_one in the render list while its
        // depth entry stays at 2.
        insert_at_index(mc, container, new_one, 5);
        EXPECT_EQ(container->raw_container()->child_at_index(0), DisplayObject(old_one));
        // Render order would find the pending one first; the lowest depth wins.
        EXPECT_EQ(child_by_name(container, wstr::WStr(std::string_view("ball")), false),
                  DisplayObject(new_one));
        EXPECT_FALSE(child_by_name(container, wstr::WStr(std::string_view("ball")), true));
    });
}

// Lookups by name on long lists go through an index kept beside the lists; it
// must answer exactly as a scan of the render list would, through every change of
// the lists and of the children's names.
TEST_F(DepthLists, NameLookupOnLongListsAnswersAsAScan) {
    struct Hooks : DisplayObjectHooks {
        // Turned on just around single remove_child calls. Elsewhere in the loop it is off, so
        // objects that get replaced are unloaded at once.
        bool delay = false;
        bool has_avm1_unload_handler(DisplayObject) override { return delay; }
    } hooks;
    // A few names shared by many children (several matches: order decides) and many
    // names of one or two children each (the index alone answers).
    std::vector<std::string> names = {
        "clip", "CLIP", "Clip2", "\xc3\x89t\xc3\xa9", "\xc3\xa9T\xc3\x89", "x", "attachMovie", ""};
    // The numbers start again after 120, so 0 to 29 occur twice. The prefix repeats with them
    // because 120 is a multiple of 3: i = 0 and i = 120 both give N0.
    for (int i = 0; i < 150; ++i) names.push_back((i % 3 ? "n" : "N") + std::to_string(i % 120));
    // The reference answer, found by walking the render list without any index. With no removal
    // pending the first match wins. Otherwise the match with the lowest depth wins, and of two at
    // the same depth the one earlier in render order, since the comparison is strict. Children
    // without a name match nothing.
    auto scan = [](DisplayObject container, wstr::WStr name, bool case_sensitive) {
        const ChildContainer& c = *container->raw_container();
        auto matches = [&](const DisplayObject& child) {
            auto n = child->name();
            if (!n) return false;
            return case_sensitive ? n->as_wstr() == name : wstr::str_eq_ignore_case(n->as_wstr(), name);
        };
        DisplayObject best;
        for (const DisplayObject& child : c.children()) {
            if (!matches(child)) continue;
            if (!c.has_pending_removals) return child;
            if (!best || child->depth() < best->depth()) best = child;
        }
        return best;
    };
    arena.mutate([&](gc::Mutation& mc, test::TestRoot&) {
        auto container = TestSprite::make(mc);
        std::vector<DisplayObject> pool;
        std::vector<common::AvmString> avm_names;
        for (const std::string& n : names) avm_names.push_back(common::AvmString::new_utf8(mc, n));
        // The seed is fixed, and pick takes a plain remainder instead of a standard distribution,
        // whose results differ between libraries. A failing step therefore comes up again at the
        // same number in the next run.
        std::mt19937 rng(20261218);
        auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
        for (int i = 0; i < 300; ++i) {
            pool.push_back(test::rect_graphic(mc, 0, 0, 1, 1));
            // About a quarter of the objects start without a name. The first 60 draw from the
            // eight shared names, so those tend to have many holders; the others draw from the
            // whole list.
            if (pick(4) != 0) pool.back()->set_name(mc, avm_names[i < 60 ? pick(8) : pick(avm_names.size())]);
        }
        size_t checks = 0, found = 0;
        for (int step = 0; step < 3000; ++step) {
            DisplayObject o = pool[pick(pool.size())];
            const bool listed = o->parent() == DisplayObject(container);
            // Four of the nine cases add or move a child and one removes, so the container fills
            // up. With 400 depths for 300 objects, placing also hits occupied depths and replaces
            // their objects.
            switch (pick(9)) {
                case 0:
                case 1:
                case 2: replace_at_depth(mc, container, o, static_cast<int32_t>(pick(400)), hooks); break;
                case 3: insert_at_index(mc, container, o, pick(400), hooks); break;
                case 4:
                    if (listed) {
                        // About one removal in eight is delayed. Such a child stays in the render
                        // list as pending, which moves the lookup from its first-match rule to its
                        // lowest-depth rule.
                        hooks.delay = pick(8) == 0;
                        remove_child(mc, container, o, hooks);
                        hooks.delay = false;
                    }
                    break;
                case 5:
                    if (listed) swap_at_depth(mc, container, o, static_cast<int32_t>(pick(400)));
                    break;
                case 6: {
                    const size_t n = container->raw_container()->num_children();
                    // Both indices must be below the number of children, so they are drawn from n;
                    // they may be equal.
                    if (n > 1) swap_at_index(mc, container, pick(n), pick(n));
                    break;
                }
                case 7:
                    if (pick(5) == 0)
                        o->set_name(mc, std::nullopt);
                    else
                        o->set_name(mc, avm_names[pick(avm_names.size())]);
                    break;
                case 8:
                    // Known by depth only: never found by name.
                    if (!listed && !o->parent()) {
                        // Parent and depth entry are set by hand, with no place in the render
                        // list. Renaming the object in this state must not bring it into the name
                        // index, although it has a parent. Depths from 1000 up stay clear of the 0
                        // to 399 that the other cases use.
                        o->base().set_parent(mc, container);
                        insert_child_into_depth_list(mc, container, 1000 + static_cast<int32_t>(pick(50)), o);
                        o->set_name(mc, avm_names[0]);
                        remove_child_from_depth_list(mc, container, o);
                        // Without this the object would count as listed in later steps while the
                        // render list does not hold it.
                        o->base().set_parent(mc, nullptr);
                    }
                    break;
            }
            // The name just touched, the shared ones and a sample of the rest.
            std::vector<std::string> asked(names.begin(), names.begin() + 8);
            if (auto n = o->name()) asked.push_back(n->to_utf8());
            for (int k = 0; k < 12; ++k) asked.push_back(names[pick(names.size())]);
            for (const std::string& n : asked) {
                const wstr::WString w = wstr::WString::from_utf8(n);
                for (bool cs : {false, true}) {
                    const DisplayObject expected = scan(container, w, cs);
                    // ASSERT leaves the lambda at the first difference, so the message names the
                    // step that caused it and not one of its after-effects.
                    ASSERT_EQ(child_by_name(container, w, cs), expected)
                        << "step " << step << " name \"" << n << "\" case-sensitive " << cs << " with "
                        << container->raw_container()->num_children() << " children";
                    ++checks;
                    if (expected) ++found;
                }
            }
        }
        EXPECT_GT(container->raw_container()->num_children(), 64u);  // the index was in use
        // Each step asks for 8 shared and 12 sampled names in two case modes, which makes 40
        // lookups. The touched object adds two more when it has a name, so the total must exceed
        // 3000 * 40.
        EXPECT_GT(checks, 3000u * 40);
        // More than a quarter of the lookups must find a child; otherwise index and scan might
        // agree on little but empty results.
        EXPECT_GT(found, checks / 4);
    });
}

TEST_F(DepthLists, RenderListSnapshotsSurviveChanges) {
    arena.mutate([&](gc::Mutation& mc, test::TestRoot&) {
        auto container = TestSprite::make(mc);
        auto a = test::rect_graphic(mc, 0, 0, 1, 1);
        auto b = test::rect_graphic(mc, 0, 0, 1, 1);
        replace_at_depth(mc, container, a, 1);
        replace_at_depth(mc, container, b, 2);
        // The snapshot has to keep its two entries after remove_child, so a list that someone
        // holds is not edited in place. Code that walks a snapshot can therefore remove children
        // on the way.
        auto snapshot = container->raw_container()->render_list();
        remove_child(mc, container, a);
        EXPECT_EQ(snapshot->size(), 2u);
        EXPECT_EQ(container->raw_container()->num_children(), 1u);
    });
}

// The second insertion takes the child out of its first container by itself, which accounts for
// two additions and one removal. Otherwise two containers would list an object that has a single
// parent field.
TEST_F(DepthLists, MovingAChildBetweenContainersDetachesItFirst) {
    struct Hooks : DisplayObjectHooks {
        int added = 0, removed = 0;
        void dispatch_added(gc::Mutation&, DisplayObject, bool) override { ++added; }
        void dispatch_removed(gc::Mutation&, DisplayObject, bool) override { ++removed; }
    } hooks;
    arena.mutate([&](gc::Mutation& mc, test::TestRoot&) {
        auto one = TestSprite::make(mc);
        auto two = TestSprite::make(mc);
        auto a = test::rect_graphic(mc, 0, 0, 1, 1);
        insert_at_index(mc, one, a, 0, hooks);
        insert_at_index(mc, two, a, 0, hooks);
        EXPECT_EQ(one->raw_container()->num_children(), 0u);
        EXPECT_EQ(a->parent(), DisplayObject(two));
        EXPECT_EQ(hooks.added, 2);
        EXPECT_EQ(hooks.removed, 1);
        // Moving within the same container sends nothing.
        insert_at_index(mc, two, a, 0, hooks);
        EXPECT_EQ(hooks.added, 2);
    });
}

// The construct-pending mark reaches every ancestor the object has at the time
// of marking, also after its branch moved under new parents that never carried
// the mark, and after a leaf placed below an already marked chain.
TEST_F(DepthLists, ConstructPendingMarksReachTheCurrentAncestors) {
    arena.mutate([&](gc::Mutation& mc, test::TestRoot&) {
        auto pending = [](DisplayObject o) { return o->base().has(DisplayObjectFlags::CONSTRUCT_PENDING); };
        DisplayObject chain[5];
        for (auto& o : chain) o = TestSprite::make(mc);
        // chain[0] is the outermost container and chain[4] the innermost, each the child of the
        // one before.
        for (int i = 1; i < 5; ++i) replace_at_depth(mc, chain[i - 1], chain[i], 1);
        mark_construct_pending_up(chain[4]);
        for (const auto& o : chain) EXPECT_TRUE(pending(o));

        // A second mark from the same place, and one from a fresh leaf below the
        // chain, change nothing above.
        mark_construct_pending_up(chain[4]);
        auto leaf = TestSprite::make(mc);
        replace_at_depth(mc, chain[4], leaf, 1);
        mark_construct_pending_up(leaf);
        EXPECT_TRUE(pending(leaf));

        // The lower half moves below two new containers, then below a third one
        // placed under the first: every mark from below reaches them.
        DisplayObject top = TestSprite::make(mc);
        DisplayObject middle = TestSprite::make(mc);
        replace_at_depth(mc, top, middle, 1);
        // chain[3] leaves chain[2] and takes chain[4] and leaf along; all three already carry the
        // mark.
        replace_at_depth(mc, middle, chain[3], 1);
        // Placing a marked branch does not mark its new ancestors; that takes another call of
        // mark_construct_pending_up.
        EXPECT_FALSE(pending(top));
        // leaf, chain[4] and chain[3] are marked before this call, yet top is not. A walk that
        // stopped at the first marked object would never get there.
        mark_construct_pending_up(leaf);
        EXPECT_TRUE(pending(middle));
        EXPECT_TRUE(pending(top));

        DisplayObject outer = TestSprite::make(mc);
        replace_at_depth(mc, outer, top, 1);
        // The same gap again, higher up: everything from chain[4] to top is marked and outer is
        // not. A mark on an object is thus no proof that its ancestors have one.
        mark_construct_pending_up(chain[4]);
        EXPECT_TRUE(pending(outer));

        // A branch that leaves for another tree carries its marks there too.
        DisplayObject other = TestSprite::make(mc);
        replace_at_depth(mc, other, chain[4], 1);
        mark_construct_pending_up(leaf);
        EXPECT_TRUE(pending(other));
    });
}

// ---------------------------------------------------------------------------
// Geometry

TEST(DisplayGeometry, BoundsAndHitTestsOfNestedTransformedObjects) {
    auto arena = test::make_arena();
    arena.mutate([&](gc::Mutation& mc, test::TestRoot&) {
        // outer at (100, 50) scaled 2; the shape 10 x 10 at (5, 0) inside it.
        auto outer = TestSprite::make(mc, Matrix{2.0f, 0.0f, 0.0f, 2.0f, px(100), px(50)});
        auto shape = test::rect_graphic(mc, 0, 0, 10, 10);
        shape->base().transform.matrix = Matrix::translate(px(5), Twips(0));
        replace_at_depth(mc, outer, shape, 1);

        // Across, 5 * 2 + 100 = 110 and 15 * 2 + 100 = 130; down, 0 * 2 + 50 = 50 and 10 * 2 + 50
        // = 70.
        EXPECT_EQ(shape->world_bounds(), (TwipsRect{px(110), px(130), px(50), px(70)}));
        EXPECT_EQ(outer->bounds(), (TwipsRect{px(110), px(130), px(50), px(70)}));
        // The matrix passed in takes the place of outer's own, so just the child's shift of 5
        // pixels remains.
        EXPECT_EQ(outer->bounds_with_transform(Matrix::identity()),
                  (TwipsRect{px(5), px(15), px(0), px(10)}));
        EXPECT_DOUBLE_EQ(outer->width(), 20.0);

        struct Case {
            double x, y;
            bool hit;
        };
        // The container has no surface of its own: (105, 60) is to the right of outer's origin but
        // misses, as the shape starts at 110. Both hit tests agree because the rectangle fills its
        // bounds.
        for (const Case& c : {Case{120, 60, true}, Case{111, 51, true}, Case{105, 60, false},
                              Case{120, 75, false}, Case{131, 60, false}}) {
            const TwipsPoint p{px(c.x), px(c.y)};
            EXPECT_EQ(outer->hit_test_shape(p, {}), c.hit) << c.x << ", " << c.y;
            EXPECT_EQ(outer->hit_test_bounds(p), c.hit) << c.x << ", " << c.y;
        }
        auto local = shape->global_to_local({px(120), px(60)});
        ASSERT_TRUE(local);
        // The outer matrix is undone first, then the shape's: (120 - 100) / 2 - 5 = 5 across and
        // (60 - 50) / 2 = 5 down.
        EXPECT_EQ(*local, (TwipsPoint{px(5), px(5)}));

        // Rotated a quarter turn about the origin and moved right: (x, y) -> (200 - y, x).
        auto turned = TestSprite::make(
            mc, Matrix::translate(px(200), Twips(0)) * Matrix::rotate(std::numbers::pi_v<float> / 2));
        auto tall = test::rect_graphic(mc, 0, 0, 10, 20);
        replace_at_depth(mc, turned, tall, 1);
        EXPECT_EQ(turned->bounds(), (TwipsRect{px(180), px(200), px(0), px(10)}));
        // Turned back, the point is x = 8 and y = 200 - 185 = 15, inside 10 x 20. The next one has
        // x = 12, past the width of 10.
        EXPECT_TRUE(turned->hit_test_shape({px(185), px(8)}, {}));
        EXPECT_FALSE(turned->hit_test_shape({px(185), px(12)}, {}));

        // A singular matrix has no local space.
        shape->base().transform.matrix = Matrix::scale(0.0f, 0.0f);
        EXPECT_FALSE(shape->global_to_local({px(1), px(1)}));
    });
}

TEST(DisplayGeometry, HitTestFlagsAndScrollRects) {
    auto arena = test::make_arena();
    arena.mutate([&](gc::Mutation& mc, test::TestRoot&) {
        auto outer = TestSprite::make(mc);
        auto shape = test::rect_graphic(mc, 0, 0, 40, 40);
        replace_at_depth(mc, outer, shape, 1);
        const TwipsPoint p{px(15), px(15)};
        const ShapeTestFlags hidden{ShapeTestFlags::SKIP_HIDDEN};
        const ShapeTestFlags maskers{ShapeTestFlags::SKIP_MASKERS};

        shape->set_visible(mc, false);
        EXPECT_TRUE(outer->hit_test_shape(p, {}));
        EXPECT_FALSE(outer->hit_test_shape(p, hidden));
        shape->set_visible(mc, true);

        auto other = test::rect_graphic(mc, 0, 0, 1, 1);
        // Two calls set the two ends of the mask link, but set_maskee with null further down has
        // to clear both: the masker of the other object must be empty afterwards.
        shape->set_maskee(mc, other);
        other->set_masker(mc, shape);
        EXPECT_FALSE(outer->hit_test_shape(p, maskers));
        EXPECT_TRUE(outer->hit_test_shape(p, {}));
        EXPECT_FALSE(shape->hit_test_shape_under(p, Matrix::identity()));
        shape->set_maskee(mc, nullptr);
        EXPECT_FALSE(other->base().masker());

        // Show the part from (10, 10), 20 x 20, at the origin.
        outer->set_scroll_rect(TwipsRect{px(10), px(30), px(10), px(30)});
        EXPECT_EQ(outer->bounds(), (TwipsRect{px(0), px(20), px(0), px(20)}));
        EXPECT_TRUE(outer->hit_test_shape({px(5), px(5)}, {}));    // content (15, 15)
        // With the scroll offset this is content (35, 15), which the 40 x 40 shape does cover. It
        // is the window that rejects the point, not the shape.
        EXPECT_FALSE(outer->hit_test_shape({px(25), px(5)}, {}));  // outside the window
        EXPECT_EQ(shape->local_to_global({px(15), px(15)}), (TwipsPoint{px(5), px(5)}));
        // Scrolling shifts the content by minus the corner of the rectangle. The variant on the
        // next line leaves that shift out and gives the plain placement of the object.
        EXPECT_EQ(outer->local_to_global_matrix(), Matrix::translate(px(-10), px(-10)));
        EXPECT_EQ(outer->local_to_global_matrix_without_own_scroll_rect(), Matrix::identity());
    });
}

TEST(DisplayGeometry, BoundsInSpaceOfAnotherObject) {
    auto arena = test::make_arena();
    arena.mutate([&](gc::Mutation& mc, test::TestRoot&) {
        auto root = TestSprite::make(mc);
        auto a = TestSprite::make(mc, Matrix::translate(px(10), px(0)));
        auto b = TestSprite::make(mc, Matrix{2.0f, 0.0f, 0.0f, 2.0f, Twips(0), px(20)});
        replace_at_depth(mc, root, a, 1);
        replace_at_depth(mc, root, b, 2);
        const TwipsRect r{px(0), px(10), px(0), px(10)};
        // In root the rectangle spans 10 to 20 across and 0 to 10 down. Undoing b gives 10 / 2 = 5
        // to 20 / 2 = 10 across and (0 - 20) / 2 = -10 to (10 - 20) / 2 = -5 down.
        EXPECT_EQ(bounds_in_space_of(r, a, b), (TwipsRect{px(5), px(10), px(-10), px(-5)}));
        // The invalid rectangle must come out invalid, not as limits that pass for a real area.
        EXPECT_TRUE(render::is_invalid(bounds_in_space_of(render::invalid_rectangle(), a, b)));
    });
}

// ---------------------------------------------------------------------------
// Accessors and invalidation

TEST(DisplayAccessors, ScaleRotationAndSizeKeepEachOther) {
    auto arena = test::make_arena();
    arena.mutate([&](gc::Mutation& mc, test::TestRoot&) {
        auto g = test::rect_graphic(mc, 0, 0, 10, 20);
        g->set_scale_x(200);
        g->set_rotation(90);
        EXPECT_NEAR(g->rotation(), 90.0, 1e-4);
        EXPECT_NEAR(g->scale_x(), 200.0, 1e-4);
        // The tolerance of 0.05 pixel is one twip, the unit in which bounds are stored.
        EXPECT_NEAR(g->width(), 20.0, 0.05);   // the 20-pixel side now lies along x
        EXPECT_NEAR(g->height(), 20.0, 0.05);  // 10 pixels scaled by 2
        g->set_rotation(-270);                 // the same angle
        EXPECT_NEAR(g->rotation(), 90.0, 1e-4);
        g->set_rotation(0);
        g->set_width(30);
        // Setting a size works through the scale, in percent of the unscaled size: 30 over 10
        // pixels is 300, and the height set next, 10 over 20, is 50.
        EXPECT_NEAR(g->scale_x(), 300.0, 1e-3);
        EXPECT_NEAR(g->width(), 30.0, 0.05);
        g->set_height(10);
        EXPECT_NEAR(g->scale_y(), 50.0, 1e-3);
        EXPECT_TRUE(g->base().has(DisplayObjectFlags::TRANSFORMED_BY_SCRIPT));
        // A new matrix drops the cached decomposition.
        g->set_matrix(mc, Matrix::scale(-1.0f, 1.0f));
        // The mirrored x axis is read back as a positive scale of 100 percent with a half turn.
        // The sign of that angle is left open, hence the abs.
        EXPECT_NEAR(g->scale_x(), 100.0, 1e-6);
        EXPECT_NEAR(std::abs(g->rotation()), 180.0, 1e-4);
    });
}

TEST(DisplayAccessors, PlaceObjectFieldsApply) {
    auto arena = test::make_arena();
    arena.mutate([&](gc::Mutation& mc, test::TestRoot&) {
        auto g = test::rect_graphic(mc, 0, 0, 10, 10);
        swf::PlaceObject place;
        swf::Matrix m;
        // 16.16 fixed point, so 65536 stands for 1.0 and this is a scale of 2.
        m.a = swf::Fixed16(2 * 65536);
        m.tx = px(3);
        place.matrix = m;
        swf::ColorTransform ct;
        // 8.8 fixed point: 128 / 256 = 0.5, the alpha expected below.
        ct.a_multiply = swf::Fixed8(128);
        place.color_transform = ct;
        place.blend_mode = swf::BlendMode::Multiply;
        place.is_visible = false;
        place.background_color = swf::Color{1, 2, 3, 0};
        place.is_bitmap_cached = true;
        g->apply_place_object(mc, place);
        EXPECT_EQ(g->matrix(), (Matrix{2.0f, 0.0f, 0.0f, 1.0f, px(3), Twips(0)}));
        EXPECT_DOUBLE_EQ(g->alpha(), 0.5);
        EXPECT_EQ(g->blend_mode(), BlendMode::Multiply);
        EXPECT_FALSE(g->visible());
        // The colour given above has alpha 0, which means no background, so the field stays empty.
        EXPECT_FALSE(g->base().opaque_background);
        EXPECT_TRUE(g->base().bitmap_cache);
        // Fields that are absent leave the object alone.
        g->apply_place_object(mc, swf::PlaceObject{});
        EXPECT_EQ(g->blend_mode(), BlendMode::Multiply);
        EXPECT_TRUE(g->base().bitmap_cache);
    });
}

TEST(DisplayAccessors, BlendModeCodesMapBothWays) {
    EXPECT_EQ(blend_mode_from_swf(swf::BlendMode::Normal), BlendMode::Normal);
    EXPECT_EQ(blend_mode_from_swf(swf::BlendMode::Layer), BlendMode::Layer);
    EXPECT_EQ(blend_mode_from_swf(swf::BlendMode::HardLight), BlendMode::HardLight);
    for (uint8_t v = 1; v <= 13; ++v)
        EXPECT_EQ(blend_mode_from_swf(blend_mode_to_swf(static_cast<BlendMode>(v))),
                  static_cast<BlendMode>(v));
    // Shader comes out as Normal and could not be recovered from that, which is why it is tested
    // apart from the round trips.
    EXPECT_EQ(blend_mode_to_swf(BlendMode::Shader), swf::BlendMode::Normal);
}

TEST(DisplayInvalidation, WalkStopsAtTheFirstMarkedAncestor) {
    auto arena = test::make_arena();
    arena.mutate([&](gc::Mutation& mc, test::TestRoot&) {
        auto top = TestSprite::make(mc);
        auto mid = TestSprite::make(mc);
        auto low = TestSprite::make(mc);
        auto leaf = test::rect_graphic(mc, 0, 0, 1, 1);
        replace_at_depth(mc, top, mid, 1);
        replace_at_depth(mc, mid, low, 1);
        replace_at_depth(mc, low, leaf, 1);
        low->set_cache_as_bitmap(true);
        ASSERT_TRUE(low->base().bitmap_cache);
        for (DisplayObject o :
             {DisplayObject(top), DisplayObject(mid), DisplayObject(low), DisplayObject(leaf)})
            o->base().set_flag(DisplayObjectFlags::CACHE_INVALIDATED, false);
        low->base().bitmap_cache->clear_dirty();
        // mid is marked by hand while top is not, so the test can see where the walk ends: it
        // marks low, finds mid marked and never reaches top. In normal use, stopping there relies
        // on the ancestors of a marked object being marked as well.
        mid->base().set_flag(DisplayObjectFlags::CACHE_INVALIDATED, true);

        leaf->set_x(mc, px(5));  // from the parent upward
        // A move leaves the object's own cached picture valid; it is the containers that draw the
        // object whose caches go stale.
        EXPECT_FALSE(leaf->base().has(DisplayObjectFlags::CACHE_INVALIDATED));
        EXPECT_TRUE(low->base().has(DisplayObjectFlags::CACHE_INVALIDATED));
        EXPECT_TRUE(low->base().bitmap_cache->is_dirty());
        EXPECT_FALSE(top->base().has(DisplayObjectFlags::CACHE_INVALIDATED));

        // Setting the same value again marks nothing.
        low->base().set_flag(DisplayObjectFlags::CACHE_INVALIDATED, false);
        leaf->set_x(mc, px(5));
        EXPECT_FALSE(low->base().has(DisplayObjectFlags::CACHE_INVALIDATED));

        // Filters make a cache; the same list again is no change.
        std::vector<render::Filter> blur{render::Filter::make<render::FilterKind::BlurFilter>()};
        leaf->set_filters(blur);
        EXPECT_TRUE(leaf->base().bitmap_cache);
        // Unlike a move, new filters change the object's own picture, so here leaf itself gets the
        // mark.
        EXPECT_TRUE(leaf->base().has(DisplayObjectFlags::CACHE_INVALIDATED));
        leaf->base().set_flag(DisplayObjectFlags::CACHE_INVALIDATED, false);
        leaf->set_filters(blur);
        EXPECT_FALSE(leaf->base().has(DisplayObjectFlags::CACHE_INVALIDATED));
        leaf->set_filters({});
        EXPECT_FALSE(leaf->base().bitmap_cache);

        // Invalidating every cache of a tree marks the caches only, not the flags.
        low->base().bitmap_cache->clear_dirty();
        leaf->base().set_flag(DisplayObjectFlags::CACHE_INVALIDATED, false);
        low->base().set_flag(DisplayObjectFlags::CACHE_INVALIDATED, false);
        invalidate_bitmap_caches(top);
        EXPECT_TRUE(low->base().bitmap_cache->is_dirty());
        EXPECT_FALSE(low->base().has(DisplayObjectFlags::CACHE_INVALIDATED));
        EXPECT_FALSE(leaf->base().has(DisplayObjectFlags::CACHE_INVALIDATED));
    });
}

TEST(DisplayInvalidation, HidingDropsFocusOfInteractiveObjectsOnly) {
    struct Hooks : DisplayObjectHooks {
        int drops = 0;
        void drop_focus(gc::Mutation&, DisplayObject) override { ++drops; }
    } hooks;
    auto arena = test::make_arena();
    arena.mutate([&](gc::Mutation& mc, test::TestRoot&) {
        auto sprite = TestSprite::make(mc);  // an interactive kind
        auto shape = test::rect_graphic(mc, 0, 0, 1, 1);
        sprite->set_visible(mc, false, hooks);
        shape->set_visible(mc, false, hooks);
        sprite->set_visible(mc, true, hooks);
        // Just the first call counts: the shape is not interactive, and showing the sprite again
        // drops nothing.
        EXPECT_EQ(hooks.drops, 1);
    });
}

// ---------------------------------------------------------------------------
// Kinds and the collector

TEST(DisplayKinds, BitmapBoundsFollowItsPixelsAndHandlesCompareByIdentity) {
    auto arena = test::make_arena();
    arena.mutate([&](gc::Mutation& mc, test::TestRoot&) {
        auto b = display_object::Bitmap::create(mc, 4, 30, 10, true);
        EXPECT_EQ(b->self_bounds(BoundsMode::Engine), (TwipsRect{px(0), px(30), px(0), px(10)}));
        EXPECT_TRUE(b->hit_test_shape({px(29), px(9)}, {}));
        // The right edge is exclusive: a width of 30 covers x from 0 up to, but not including, 30.
        EXPECT_FALSE(b->hit_test_shape({px(30), px(5)}, {}));
        // The size follows the pixels now attached, so 2 x 3 takes over from the 30 x 10 given at
        // creation.
        b->set_bitmap_data(mc, bitmap::BitmapData::create(mc, 2, 3, true, 0));
        EXPECT_DOUBLE_EQ(b->width(), 2.0);
        DisplayObject h = b;
        EXPECT_EQ(h.kind(), DisplayObjectKind::Bitmap);
        EXPECT_TRUE(h.as<display_object::Bitmap>());
        EXPECT_FALSE(h.as<display_object::Graphic>());
        // rfind with position 0 is a prefix test; the pointer that follows differs from run to
        // run.
        EXPECT_EQ(h.debug_text().rfind("Bitmap { ptr: ", 0), 0u);
        DisplayObject copy = b->instantiate(mc);
        EXPECT_NE(copy, h);
        EXPECT_EQ(copy->id(), 4);
    });
    EXPECT_TRUE(is_interactive_kind(DisplayObjectKind::TextLine));
    EXPECT_FALSE(is_interactive_kind(DisplayObjectKind::Video));
    EXPECT_TRUE(is_container_kind(DisplayObjectKind::Avm1Button));
    EXPECT_FALSE(is_container_kind(DisplayObjectKind::Avm2Button));
}

TEST(DisplayKinds, ContainersKeepTheirChildrenAliveAndRemovedOnesAreCollected) {
    auto arena = test::make_arena();
    gc::DynamicRoot<TDisplayObject> kept_child;
    gc::DynamicRoot<TDisplayObject> probe;  // holds a weak pointer to the removed child
    // visit_weak reports the two pointers without keeping their targets alive, so the holder can
    // outlast a child and tell whether it was collected.
    struct WeakHolder final : gc::Object {
        gc::WeakMember<TDisplayObject> kept, removed;
        void trace(gc::Tracer& t) const override {
            t.visit_weak(kept);
            t.visit_weak(removed);
        }
    };
    gc::DynamicRoot<WeakHolder> weaks = arena.mutate([&](gc::Mutation& mc, test::TestRoot& root) {
        auto container = TestSprite::make(mc);
        // The root has to hold the container; otherwise the container would be collected together
        // with a, and the check on the kept child would fail.
        root.keep(mc, container);
        auto a = test::rect_graphic(mc, 0, 0, 1, 1);
        auto b = test::rect_graphic(mc, 0, 0, 1, 1);
        replace_at_depth(mc, container, a, 1);
        replace_at_depth(mc, container, b, 2);
        // Removal cuts the last strong path to b, which leaves just the weak pointer in the
        // holder.
        remove_child(mc, container, b);
        auto w = mc.alloc<WeakHolder>();
        w->kept.set(mc, a.downgrade());
        w->removed.set(mc, b.downgrade());
        // The stashed root keeps the holder alive through collect_all, and fetch turns it back
        // into a pointer in the second mutate call.
        return mc.stash(w);
    });
    arena.collect_all();
    arena.mutate([&](gc::Mutation& mc, test::TestRoot&) {
        auto w = mc.fetch(weaks);
        EXPECT_FALSE(w->kept.is_dead(mc));
        EXPECT_TRUE(w->removed.is_dead(mc));
    });
}

}  // namespace
}  // namespace vindle
