/*
 * Pins down the order and the conditions under which drain_action_queue runs queued script
 * actions. Each test allocates clips in a garbage-collected arena, queues actions on root.queue
 * and drains them into a RecordingDispatch, whose strings are then compared or counted. Queueing
 * and draining happen inside arena.mutate; the last test splits them over two mutate calls so that
 * a full collection can run in between.
 */
#include "core/script/action_queue.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/context.hpp"
#include "core/tests/player/core_test_util.hpp"

namespace vindle::core_testing {
namespace {

// Records what drain_action_queue hands to the script engine, as "<kind>:<clip>:<detail>".
class RecordingDispatch final : public ActionDispatch<TestActionTypes> {
public:
    // Each run_ override appends one string, so the order of this vector is the order of the
    // calls.
    std::vector<std::string> ran;
    std::function<void(UpdateContext&, ClipRef)> on_normal;  // runs inside a Normal action

    void run_initialize(UpdateContext&, ClipRef clip, Types::Initialize& a, bool stop) override {
        // The stop suffix appears only when the drain passes true, so the expected strings also
        // fix that flag: initialize and construct entries are expected without it, normal ones
        // with it.
        ran.push_back("init:" + clip->name + ":" + std::to_string(a.body) + (stop ? ":stop" : ""));
    }
    void run_construct(UpdateContext&, ClipRef clip, Types::Construct& a, bool stop) override {
        // Bodies are joined without a separator, so {7, 8} becomes "78". The +ctor suffix shows
        // whether the optional constructor was set.
        std::string bodies;
        for (int b : a.bodies) bodies += std::to_string(b);
        ran.push_back("construct:" + clip->name + ":" + bodies + (a.constructor ? "+ctor" : "") +
                      (stop ? ":stop" : ""));
    }
    void run_normal(UpdateContext& ctx, ClipRef clip, Types::Normal& a, bool stop) override {
        ran.push_back("normal:" + clip->name + ":" + std::to_string(a.body) + ":" + std::string(a.name) +
                      (stop ? ":stop" : ""));
        // Called after the action is recorded, so whatever the hook queues shows up later in ran.
        // An empty std::function has to be skipped, because calling it throws
        // std::bad_function_call.
        if (on_normal) on_normal(ctx, clip);
    }
    void run_method(UpdateContext&, ClipRef clip, Types::Method& a) override {
        ran.push_back("method:" + clip->name + ":" + a.name.to_utf8() + ":" + std::to_string(a.args.size()));
    }
    void run_notify_listeners(UpdateContext&, ClipRef clip, Types::NotifyListeners& a) override {
        ran.push_back("notify:" + clip->name + ":" + a.broadcaster.to_utf8() + "." + a.method.to_utf8());
    }
};

Types::Normal normal(int body) { return Types::Normal{body, "[MovieClip action]"}; }

TEST(ActionQueue, DrainsLevelsHighestFirstAndEachInOrder) {
    auto arena = make_arena();
    arena.mutate([](gc::Mutation& mc, Root& root) {
        UpdateContext ctx(mc, root.interner);
        auto a = mc.alloc<Clip>("a");
        auto b = mc.alloc<Clip>("b");
        auto obj = mc.alloc<ScriptObject>();
        auto name = common::AvmString::new_utf8(mc, "onData");
        // Normal and Method entries go in before the first Construct or Initialize, so a plain
        // first-in, first-out queue would fail the comparison below. Within a level the order
        // holds across clips: the Construct for b is queued before the one for a and runs first.
        root.queue.queue_action(mc, a, normal(1), false);
        root.queue.queue_action(mc, a, Types::Method{obj, name, {1, 2}}, false);
        root.queue.queue_action(mc, b, Types::Construct{obj, {7, 8}}, false);
        root.queue.queue_action(mc, b, normal(2), false);
        root.queue.queue_action(mc, a, Types::Initialize{3}, false);
        root.queue.queue_action(mc, b, Types::Initialize{4}, false);
        root.queue.queue_action(mc, a, Types::Construct{std::nullopt, {9}}, false);
        root.queue.queue_action(
            mc, b,
            Types::NotifyListeners{
                common::AvmString::new_utf8(mc, "Mouse"), common::AvmString::new_utf8(mc, "onMouseUp"), {}},
            false);
        EXPECT_EQ(root.queue.size(), 8u);

        RecordingDispatch d;
        drain_action_queue(ctx, root.queue, d);
        const std::vector<std::string> expected = {
            "init:a:3",
            "init:b:4",  // first level
            "construct:b:78+ctor",
            "construct:a:9",  // second level
            "normal:a:1:[MovieClip action]:stop",
            "method:a:onData:2",  // third level,
            "normal:b:2:[MovieClip action]:stop",
            "notify:b:Mouse.onMouseUp",  // in insertion order
        };
        EXPECT_EQ(d.ran, expected);
        EXPECT_TRUE(root.queue.empty());
    });
}

TEST(ActionQueue, ActionsQueuedWhileRunningRunInTheSameDrainByPriority) {
    auto arena = make_arena();
    arena.mutate([](gc::Mutation& mc, Root& root) {
        UpdateContext ctx(mc, root.interner);
        auto a = mc.alloc<Clip>("a");
        root.queue.queue_action(mc, a, normal(1), false);
        root.queue.queue_action(mc, a, normal(2), false);
        RecordingDispatch d;
        int depth = 0;
        d.on_normal = [&](UpdateContext& c, ClipRef clip) {
            // Only the first Normal action queues more. Without this guard body 5 would queue
            // another body 5 when it ran, and the drain would not end.
            if (depth++ > 0) return;
            // The first action queues an init action (runs next, before action 2) and a
            // normal action (runs after action 2).
            root.queue.queue_action(c.gc(), clip, normal(5), false);
            // Queued after body 5, yet expected before it and before body 2. The drain therefore
            // has to look for the highest level again after each action instead of finishing the
            // level it is in.
            root.queue.queue_action(c.gc(), clip, Types::Initialize{6}, false);
        };
        drain_action_queue(ctx, root.queue, d);
        const std::vector<std::string> expected = {"normal:a:1:[MovieClip action]:stop", "init:a:6",
                                                   "normal:a:2:[MovieClip action]:stop",
                                                   "normal:a:5:[MovieClip action]:stop"};
        EXPECT_EQ(d.ran, expected);
    });
}

TEST(ActionQueue, EntriesOfRemovedOrPendingClipsRunOnlyWhenMarked) {
    struct Case {
        // The first two flags are set on the clip, the next two are passed along with the entry,
        // and the last is the expected outcome.
        bool removed, pending, is_unload, run_while_pending, runs;
    };
    // The rows amount to this rule: an unload entry runs in each state listed; another entry is
    // blocked by a removed clip, and by a pending removal unless run_while_pending is set. The
    // last row has both states, and there removed outweighs the mark.
    const Case cases[] = {
        {false, false, false, false, true}, {false, false, true, false, true},
        {true, false, false, false, false}, {true, false, true, false, true},
        {true, false, false, true, false},  // removed: the pending mark does not help
        {false, true, false, false, false}, {false, true, false, true, true},
        {false, true, true, false, true},   {true, true, false, true, false},
    };
    auto arena = make_arena();
    arena.mutate([&](gc::Mutation& mc, Root& root) {
        UpdateContext ctx(mc, root.interner);
        for (const Case& c : cases) {
            auto clip = mc.alloc<Clip>("c");
            root.queue.queue_action(mc, clip, normal(1), c.is_unload, c.run_while_pending);
            // The state is read when the entry is taken, not when it was queued.
            clip->removed = c.removed;
            clip->pending_removal = c.pending;
            RecordingDispatch d;
            drain_action_queue(ctx, root.queue, d);
            EXPECT_EQ(d.ran.size(), c.runs ? 1u : 0u)
                << "removed " << c.removed << " pending " << c.pending << " unload " << c.is_unload
                << " while-pending " << c.run_while_pending;
            // A skipped entry must be discarded too. The cases share one queue, so a leftover
            // would still be there in the next case.
            EXPECT_TRUE(root.queue.empty());
        }
    });
}

TEST(ActionQueue, QueuedClipsAndArgumentsStayAliveAcrossCollections) {
    auto arena = make_arena();
    // The counter is global to the test program, so the checks compare with its value at this
    // point instead of with zero.
    const int before = g_clips_alive;
    arena.mutate([](gc::Mutation& mc, Root& root) {
        auto obj = mc.alloc<ScriptObject>();
        // Once this lambda returns, the clip is reachable only through the queue, which
        // Root::trace visits. If the queue did not trace its entries, the collection below would
        // free the clip.
        root.queue.queue_action(mc, mc.alloc<Clip>("kept"),
                                Types::Method{obj, common::AvmString::new_utf8(mc, "onLoad"), {}}, false);
    });
    arena.collect_all();
    EXPECT_EQ(g_clips_alive, before + 1);
    arena.mutate([](gc::Mutation& mc, Root& root) {
        UpdateContext ctx(mc, root.interner);
        RecordingDispatch d;
        drain_action_queue(ctx, root.queue, d);
        // ASSERT leaves the lambda when nothing ran, since reading ran[0] of an empty vector is
        // undefined. The text compared next also shows that the queued method name survived the
        // collection.
        ASSERT_EQ(d.ran.size(), 1u);
        EXPECT_EQ(d.ran[0], "method:kept:onLoad:0");
    });
    arena.collect_all();
    // Draining must drop the queue's hold on the clip, so that this second collection can free it.
    EXPECT_EQ(g_clips_alive, before);
}

}  // namespace
}  // namespace vindle::core_testing
