// Unloading clips and replacing the movie behind a clip: the state a replaced clip
// keeps and loses, unloading in place (with a handler that takes the clip's depth),
// the order of the Unload handlers of a subtree, and the deferred unloadMovie.

#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "core/tests/display/clip_player_util.hpp"
#include "core/tests/timeline/test_util.hpp"
#include "core/timeline/unload.hpp"

namespace vindle {
namespace {

using namespace tests;
using namespace timeline_test;
using namespace display_object;

struct UnloadClipDummy final : gc::Object {
    void trace(gc::Tracer&) const override {}
};

// Root: sprite 10 (two frames, a shape on each of depths 1 and 2) at depth 5.
Bytes parent_movie(uint8_t version = 8) {
    // Frame 1 of the sprite fills depth 1 and frame 2 adds depth 2, so the number of children
    // tells which frame the clip has reached: one child after the first frame, two after the
    // second.
    const Bytes sprite =
        define_sprite(10, 2,
                      concat({Place2(1).id(1).bytes(), show_frame(),
                              Place2(2).id(1).translate(200, 0).bytes(), show_frame(), end_tag()}));
    return swf_file_frames(
        version, 1,
        concat({define_shape(1, 100, 100), sprite, Place2(5).id(10).bytes(), show_frame(), end_tag()}));
}

// Three frames, a shape placed on frame 1.
Bytes other_movie() {
    // Id 7 and depth 3 occur nowhere in parent_movie, so a child found there can only come from
    // the new movie. The frame count of 3 likewise differs from the sprite's 2.
    return swf_file_frames(9, 3,
                           concat({define_shape(7, 50, 50), Place2(3).id(7).bytes(), show_frame(),
                                   show_frame(), show_frame(), end_tag()}));
}

// Empties the queue and names its actions in the order they come out: a method by its own name, a
// clip handler as "handler", each with "*" added when it is marked as an unload action. Actions of
// other kinds are popped but leave no entry in the result.
std::vector<std::string> drain_names(ActionQueue& queue) {
    std::vector<std::string> out;
    while (auto a = queue.pop_action()) {
        if (auto* m = std::get_if<ActionTypes<PlayerActionTypes>::Method>(&a->action))
            out.push_back(m->name.to_utf8() + (a->is_unload ? "*" : ""));
        else if (std::holds_alternative<ActionTypes<PlayerActionTypes>::Normal>(a->action))
            out.push_back(std::string("handler") + (a->is_unload ? "*" : ""));
    }
    return out;
}

TEST(UnloadClip, ReplacingTheMovieResetsTheClipButKeepsItsPlace) {
    with_env([&](Env& env) {
        auto root = env.load(parent_movie());
        run_avm1_frame(env.context, root);
        // The root has a single frame, so the second run only advances the clip, to its frame 2
        // with both shapes placed.
        run_avm1_frame(env.context, root);
        auto clip = root->raw_container()->child_by_depth(5).as<MovieClip>();
        ASSERT_TRUE(clip);
        ASSERT_EQ(clip->current_frame(), 2);
        ASSERT_EQ(clip->raw_container()->num_children(), 2u);
        DisplayObjectBase& b = clip->base();
        // From here to the stop call the clip gets state of both sorts. The two flags set here and
        // the x position must outlive the replacement, while the bitmap caching, the hidden state,
        // the tab index, LOOPED and the stop must all be undone by it.
        b.set_flag(DisplayObjectFlags::LOCK_ROOT | DisplayObjectFlags::TRANSFORMED_BY_SCRIPT, true);
        b.set_flag(DisplayObjectFlags::CACHE_AS_BITMAP, true);
        clip->set_x(env.mc, Twips(400));
        clip->set_visible(env.mc, false);
        clip->interactive_base()->tab_index = 3;
        clip->set_flag(MovieClipFlags::LOOPED, true);
        clip->stop(env.context);

        const common::SwfMovie movie = open_movie(env.mc, other_movie());
        replace_with_movie(*clip, env.context, movie, true, {});
        EXPECT_EQ(clip->raw_container()->num_children(), 0u);
        // Frame 0 means that no frame of the new movie has run yet. Together with stream position
        // 0 it makes the next step read from the first tag and arrive at frame 1, as the end of
        // this test shows.
        EXPECT_EQ(clip->current_frame(), 0);
        EXPECT_EQ(clip->tag_stream_pos, 0u);
        // An exact comparison, not a test of one bit: LOOPED must be gone, and the clip must play
        // although it was stopped before.
        EXPECT_EQ(clip->flags(), MovieClipFlags::PLAYING);
        EXPECT_EQ(clip->total_frames(), 3);
        EXPECT_EQ(clip->shared()->id(), 0);
        EXPECT_TRUE(clip->visible());
        EXPECT_TRUE(b.has(DisplayObjectFlags::LOCK_ROOT));
        EXPECT_TRUE(b.has(DisplayObjectFlags::TRANSFORMED_BY_SCRIPT));
        // The replacement was called with true as its fourth argument and the clip now carries
        // IS_ROOT; the next test passes false and expects the flag to be absent.
        EXPECT_TRUE(b.has(DisplayObjectFlags::IS_ROOT));
        EXPECT_TRUE(b.has(DisplayObjectFlags::CONSTRUCT_PENDING));
        // The parent has to carry the pending mark too, not just the clip that changed.
        EXPECT_TRUE(root->base().has(DisplayObjectFlags::CONSTRUCT_PENDING));
        EXPECT_FALSE(b.has(DisplayObjectFlags::CACHE_AS_BITMAP));
        EXPECT_FALSE(clip->interactive_base()->tab_index);
        EXPECT_EQ(clip->matrix().tx.get(), 400);
        EXPECT_EQ(clip->depth(), 5);
        EXPECT_EQ(clip->parent(), DisplayObject(root));
        // Every view of the clip's movie answers the new one.
        EXPECT_TRUE(clip->movie() == movie);
        EXPECT_TRUE(b.movie() == movie);
        EXPECT_TRUE(DisplayObject(clip)->movie() == movie);

        // The new movie preloads from its first tag and plays.
        auto budget = tag_utils::PreloadBudget::unlimited();
        EXPECT_TRUE(clip->preload(env.context, budget));
        clip->run_avm1_frame_step(env.context);
        EXPECT_EQ(clip->current_frame(), 1);
        ASSERT_EQ(clip->raw_container()->num_children(), 1u);
        EXPECT_EQ(clip->raw_container()->child_by_depth(3)->id(), 7);
    });
}

TEST(UnloadClip, WithoutAMovieTheClipGetsAnEmptyOneOfItsVersion) {
    // The parent movie is built as version 7 instead of the default 8, so the version checked
    // below has to be taken from the clip's old movie and cannot be a fixed value.
    with_env([&](Env& env) {
        auto root = env.load(parent_movie(7));
        run_avm1_frame(env.context, root);
        auto clip = root->raw_container()->child_by_depth(5).as<MovieClip>();
        replace_with_movie(*clip, env.context, std::nullopt, false, {});
        ASSERT_TRUE(clip->movie());
        EXPECT_EQ(clip->movie()->version(), 7);
        EXPECT_EQ(clip->movie()->url(), "file:///");
        EXPECT_EQ(clip->movie()->num_frames(), 0);
        EXPECT_EQ(clip->movie()->frame_rate(), 1.0);
        EXPECT_FALSE(clip->base().has(DisplayObjectFlags::IS_ROOT));
        auto budget = tag_utils::PreloadBudget::unlimited();
        // An empty movie must still preload to its end and survive a frame step, without placing
        // anything.
        EXPECT_TRUE(clip->preload(env.context, budget));
        clip->run_avm1_frame_step(env.context);
        EXPECT_EQ(clip->raw_container()->num_children(), 0u);
    });
}

TEST(UnloadClip, UnloadRunsTheChildrenFirstAndMarksTheSubtreeRemoved) {
    with_env([&](Env& env) {
        auto root = env.load(parent_movie());
        run_avm1_frame(env.context, root);
        run_avm1_frame(env.context, root);
        auto clip = root->raw_container()->child_by_depth(5).as<MovieClip>();
        // The two frames above may have queued actions of their own. They are dropped so that the
        // list compared below holds only what the unload adds.
        while (env.root.action_queue.pop_action()) {
        }
        // The clip gets a script object and an Unload clip handler, so both forms of the event can
        // be seen: the handler first, then the onUnload method.
        clip->set_avm1_object(env.mc, env.mc.alloc<UnloadClipDummy>());
        clip->init_clip_event_handlers(swf::ClipEventFlag::UNLOAD,
                                       {{swf::ClipEventFlag::UNLOAD, 0, clip->shared()->swf()}});
        // The children are copied out beforehand, so the check of their flags does not depend on
        // what the unload does to the clip's own list.
        std::vector<DisplayObject> children(clip->raw_container()->children().begin(),
                                            clip->raw_container()->children().end());
        avm1_unload(*clip, env.context);
        EXPECT_TRUE(clip->base().has(DisplayObjectFlags::AVM1_REMOVED));
        for (const DisplayObject& c : children) EXPECT_TRUE(c->base().has(DisplayObjectFlags::AVM1_REMOVED));
        EXPECT_EQ(drain_names(env.root.action_queue), (std::vector<std::string>{"handler*", "onUnload*"}));

        // A clip whose Unload was queued already does not get it twice.
        auto again = root->raw_container()->child_by_depth(5).as<MovieClip>();
        // The earlier unload left AVM1_REMOVED set. It is cleared so that PENDING_AVM1_REMOVAL
        // alone must keep the second call from queueing anything; drain_names has already emptied
        // the queue.
        again->base().set_flag(DisplayObjectFlags::AVM1_REMOVED, false);
        again->base().set_flag(DisplayObjectFlags::PENDING_AVM1_REMOVAL, true);
        avm1_unload(*again, env.context);
        EXPECT_TRUE(env.root.action_queue.empty());
    });
}

TEST(UnloadClip, UnloadInPlaceKeepsTheClipAndMovesItAsideWhenItsDepthIsTaken) {
    for (bool take_depth : {false, true}) {
        SCOPED_TRACE(take_depth ? "a handler takes depth 5" : "nothing takes depth 5");
        with_env([&](Env& env) {
            auto root = env.load(parent_movie());
            run_avm1_frame(env.context, root);
            auto clip = root->raw_container()->child_by_depth(5).as<MovieClip>();
            ASSERT_TRUE(clip);
            int runs = 0;
            DisplayObject seen_at_5;
            // Takes the place of running the queued actions. It looks at depth 5 before it may
            // place a shape there, since the other order would record the new shape instead of the
            // gap the clip left.
            auto run_actions = [&](UpdateContext& context) {
                ++runs;
                seen_at_5 = root->raw_container()->child_by_depth(5);
                if (take_depth) root->instantiate_child(context, 1, 5, swf::PlaceObject{});
            };
            avm1_unload_in_place(*clip, env.context, run_actions);
            EXPECT_EQ(runs, 1);
            EXPECT_FALSE(seen_at_5);  // the clip sat aside while the actions ran
            EXPECT_EQ(clip->parent(), DisplayObject(root));
            EXPECT_EQ(clip->raw_container()->num_children(), 0u);
            // Unloading in place is not a removal: the clip loses its children but must carry
            // neither removal flag afterwards, or later calls would treat it as gone.
            EXPECT_FALSE(clip->base().has(DisplayObjectFlags::AVM1_REMOVED));
            EXPECT_FALSE(clip->base().has(DisplayObjectFlags::PENDING_AVM1_REMOVAL));
            // If depth 5 is still free after the actions, the clip returns to it. If a handler
            // filled it, the clip stays at -6, which is -1 - 5, and the handler's shape keeps
            // depth 5.
            const int32_t expected = take_depth ? -6 : 5;
            EXPECT_EQ(clip->depth(), expected);
            // The parent's lookup by depth has to agree with the depth the clip itself reports.
            EXPECT_EQ(root->raw_container()->child_by_depth(expected), DisplayObject(clip));
            if (take_depth) {
                EXPECT_EQ(root->raw_container()->child_by_depth(5)->id(), 1);
            }
        });
    }
}

TEST(UnloadClip, UnloadMovieGivesAnEmptyMovieOfTheParentAndLeavesRemovedClipsAlone) {
    with_env([&](Env& env) {
        auto root = env.load(parent_movie(6));
        run_avm1_frame(env.context, root);
        auto clip = root->raw_container()->child_by_depth(5).as<MovieClip>();
        int runs = 0;
        auto run_actions = [&](UpdateContext&) { ++runs; };
        run_avm1_unload_movie(*clip, env.context, run_actions);
        EXPECT_EQ(runs, 2);  // once for the handlers of the children, once after
        EXPECT_EQ(clip->raw_container()->num_children(), 0u);
        EXPECT_EQ(clip->movie()->version(), 6);
        EXPECT_EQ(clip->movie()->url(), "file:///test.swf");
        EXPECT_EQ(clip->total_frames(), 0);
        EXPECT_EQ(clip->depth(), 5);

        // A removed clip is left as it is.
        auto removed = root->raw_container()->child_by_depth(5).as<MovieClip>();
        // Replacing the movie swaps the shared data, so finding the same data afterwards shows
        // that the clip was not replaced.
        const auto shared = removed->shared();
        removed->base().set_flag(DisplayObjectFlags::AVM1_REMOVED, true);
        run_avm1_unload_movie(*removed, env.context, run_actions);
        EXPECT_EQ(removed->shared(), shared);
        // The count was 2 after the first call, so the call on the removed clip still ran the
        // actions once.
        EXPECT_EQ(runs, 3);
    });
}

// unloadMovie through a player: the clip shows its content until the host runs
// the task, which empties it in place and gives it an empty movie of its parent.
TEST(UnloadClip, UnloadMovieIsScheduledThroughTheNavigator) {
    clip_testing::MovieFolder folder("unload-movie");
    folder.write("parent.swf", parent_movie());
    clip_testing::FolderPlayer p(folder);
    p.load_root("parent.swf");
    p.run_frame();
    p.run_frame();
    std::string root_url;
    // Keeps the clip reachable between the separate with_root calls; each later call fetches it
    // again from the collector instead of holding a bare pointer across them.
    gc::DynamicRoot<MovieClip> kept;
    p.with_root([&](UpdateContext& context, MovieClip& root) {
        root_url = root.movie()->url();
        auto target = root.raw_container()->child_by_depth(5).as<MovieClip>();
        ASSERT_TRUE(target);
        kept = context.gc().stash(target);
        ASSERT_EQ(target->raw_container()->num_children(), 2u);  // the sprite's second frame
        avm1_unload_movie(*target, context);
        // Code after the call still sees the old children.
        EXPECT_EQ(target->raw_container()->num_children(), 2u);
    });
    // Leaving the first call is not enough to start the unload: the executor has not run yet, so
    // both children are still there.
    p.with_root([&](UpdateContext& context, MovieClip&) {
        EXPECT_EQ(kept.fetch(context.gc())->raw_container()->num_children(), 2u);
    });

    p.executor->run_until_idle();
    p.with_root([&](UpdateContext& context, MovieClip& root) {
        auto target = kept.fetch(context.gc());
        // The clip fetched from the root handle is the very one at depth 5, so the task emptied it
        // and did not put another in its place.
        EXPECT_EQ(root.raw_container()->child_by_depth(5), DisplayObject(target));
        EXPECT_EQ(target->raw_container()->num_children(), 0u);
        EXPECT_EQ(target->movie()->version(), 8);
        EXPECT_EQ(target->movie()->url(), root_url);
        EXPECT_EQ(target->movie()->num_frames(), 0);
        EXPECT_TRUE(target->playing());
        EXPECT_FALSE(target->base().has(DisplayObjectFlags::AVM1_REMOVED));
    });
}

}  // namespace
}  // namespace vindle
