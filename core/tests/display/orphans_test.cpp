#include "core/orphans.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/frame_lifecycle.hpp"
#include "core/tests/player/core_test_util.hpp"

namespace vindle::core_testing {
namespace {

std::vector<std::string> live_orphans(gc::Mutation& mc, Root& root) {
    std::vector<std::string> names;
    root.orphans.each_orphan_obj(mc, [&](ClipRef c) { names.push_back(c->name); });
    return names;
}

TEST(Orphans, AddsOnceAndDropsCollectedObjects) {
    auto arena = make_arena();
    arena.mutate([](gc::Mutation& mc, Root& root) {
        auto kept = mc.alloc<Clip>("kept");
        auto lost = mc.alloc<Clip>("lost");
        root.kept.emplace_back(mc, kept);
        root.orphans.add_orphan_obj(mc, lost);
        root.orphans.add_orphan_obj(mc, kept);
        root.orphans.add_orphan_obj(mc, lost);  // already listed
        EXPECT_EQ(root.orphans.size(), 2u);
        EXPECT_EQ(live_orphans(mc, root), (std::vector<std::string>{"lost", "kept"}));
    });
    // The list holds its orphans weakly: the unreferenced one is collected.
    arena.collect_all();
    arena.mutate([](gc::Mutation& mc, Root& root) {
        EXPECT_EQ(live_orphans(mc, root), (std::vector<std::string>{"kept"}));
        root.orphans.cleanup_dead_orphans(mc);
        EXPECT_EQ(root.orphans.size(), 1u);
        // A new object may be added again after its entry was dropped.
        root.orphans.add_orphan_obj(mc, mc.alloc<Clip>("new"));
        EXPECT_EQ(root.orphans.size(), 2u);
    });
    // The collected object's memory can now be reused: the dropped entry leaves nothing
    // that would refuse a new object at the same address.
    arena.collect_all();
    arena.mutate([](gc::Mutation& mc, Root& root) {
        root.orphans.cleanup_dead_orphans(mc);
        EXPECT_EQ(live_orphans(mc, root), (std::vector<std::string>{"kept"}));
        auto again = mc.alloc<Clip>("again");
        root.kept.emplace_back(mc, again);
        root.orphans.add_orphan_obj(mc, again);
        EXPECT_EQ(live_orphans(mc, root), (std::vector<std::string>{"kept", "again"}));
    });
}

TEST(Orphans, CleanupDropsObjectsThatAreNoLongerOrphans) {
    auto arena = make_arena();
    arena.mutate([](gc::Mutation& mc, Root& root) {
        for (const char* n : {"a", "b", "c"}) {
            auto c = mc.alloc<Clip>(n);
            root.kept.emplace_back(mc, c);
            root.orphans.add_orphan_obj(mc, c);
        }
        // "b" got a parent (stands in as the removed flag here).
        root.kept[1]->removed = true;
        root.orphans.cleanup_dead_orphans(mc, [](ClipRef c) { return !c->removed; });
        EXPECT_EQ(live_orphans(mc, root), (std::vector<std::string>{"a", "c"}));
        EXPECT_FALSE(root.orphans.contains(root.kept[1].get()));
        // Orphans added while visiting wait for the next visit.
        int visits = 0;
        root.orphans.each_orphan_obj(mc, [&](ClipRef) {
            ++visits;
            root.orphans.add_orphan_obj(mc, root.kept[1].get());
        });
        EXPECT_EQ(visits, 2);
        EXPECT_EQ(live_orphans(mc, root), (std::vector<std::string>{"a", "c", "b"}));
    });
}

TEST(EndOfFrameCallbacks, RunOnceInOrderAndLaterAdditionsWaitForTheNextFrame) {
    auto arena = make_arena();
    const int before = g_clips_alive;
    arena.mutate([](gc::Mutation& mc, Root& root) {
        root.callbacks.push(mc, mc.alloc<Clip>("first"), [](UpdateContext&, ClipRef c) { c->name += "!"; });
        root.callbacks.push(mc, mc.alloc<Clip>("second"), [&root](UpdateContext& ctx, ClipRef c) {
            root.kept.emplace_back(ctx.gc(), c);
            root.callbacks.push(ctx.gc(), c, [](UpdateContext&, ClipRef c2) { c2->name += "+next"; });
        });
    });
    // Queued objects are kept alive until their callback ran.
    arena.collect_all();
    EXPECT_EQ(g_clips_alive, before + 2);
    arena.mutate([](gc::Mutation& mc, Root& root) {
        UpdateContext ctx(mc, root.interner);
        root.callbacks.run(ctx);
        EXPECT_EQ(root.callbacks.size(), 1u);  // added by a callback: next frame
        EXPECT_EQ(root.kept.back()->name, "second");
        root.callbacks.run(ctx);
        EXPECT_EQ(root.kept.back()->name, "second+next");
        EXPECT_TRUE(root.callbacks.empty());
    });
    arena.collect_all();
    EXPECT_EQ(g_clips_alive, before + 1);  // "first" is gone, "second" is kept
}

}  // namespace
}  // namespace vindle::core_testing
