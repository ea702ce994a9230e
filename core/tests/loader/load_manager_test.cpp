// The load manager: generational handles, the per-frame sweep of finished loads
// with the AVM1 "onLoadInit" broadcast, and the target paths of AVM1 loads.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/display_object/movie_clip.hpp"
#include "core/display_object/stage.hpp"
#include "core/loader/load_manager.hpp"
#include "core/player.hpp"
#include "core/player_builder.hpp"

namespace vindle {
namespace {

// Runs the load manager inside a real player, with records put in by hand so that no file is
// fetched and each status can be set directly. The helpers build clips and records; the tests then
// look records up by handle, run the per-frame sweep and read the queued action back, or build a
// small display tree and derive target paths from it. Everything happens within the update
// context's callback, because the clips, strings and records are created through its gc mutation.
// A null name leaves the clip unnamed, which the path test depends on.
gc::Gc<display_object::MovieClip> make_clip(UpdateContext& context, const char* name) {
    gc::Mutation& mc = context.gc();
    common::SwfMovie movie = common::SwfMovie::make(mc, common::SwfMovieData::error_movie("file:///m.swf"));
    auto clip = display_object::MovieClip::create(mc, movie);
    if (name != nullptr) clip->set_name(mc, common::AvmString::new_utf8(mc, name));
    return clip;
}

// A null broadcaster stands for a plain loadMovie, which has no one to notify. The sweep then
// drops a succeeded record without queueing a call.
MovieLoader avm1_loader(DisplayObject target, gc::Gc<gc::Object> broadcaster, LoadStatus status) {
    MovieLoader l;
    l.target_clip = target;
    l.script_context.value = LoaderScriptContext::Avm1{target, broadcaster};
    l.status = status;
    return l;
}

// The AVM2 context is left at its defaults, since the sweep test needs only the kind of context
// and the status.
MovieLoader avm2_loader(DisplayObject target, LoadStatus status) {
    MovieLoader l;
    l.target_clip = target;
    l.script_context.value = LoaderScriptContext::Avm2{};
    l.status = status;
    return l;
}

TEST(LoaderLoadManagerTest, HandlesOfRemovedRecordsFindNothing) {
    SharedPlayerRef player = PlayerBuilder().build();
    player->lock()->mutate_with_update_context([](UpdateContext& context) {
        LoadManager& lm = *context.load_manager;
        auto clip = make_clip(context, "a");
        const LoaderHandle a = lm.add_loader(context.gc(), avm1_loader(clip, nullptr, LoadStatus::Pending));
        const LoaderHandle b = lm.add_loader(context.gc(), avm1_loader(clip, nullptr, LoadStatus::Pending));
        ASSERT_NE(lm.get(a), nullptr);
        EXPECT_EQ(lm.get(a)->loader_handle, a);  // the record knows its own key
        EXPECT_TRUE(lm.remove(a));
        EXPECT_EQ(lm.get(a), nullptr);
        // Removing the same handle again reports false and leaves the other records alone.
        EXPECT_FALSE(lm.remove(a));

        // The freed slot is reused under a new version: the old handle stays dead.
        const LoaderHandle c = lm.add_loader(context.gc(), avm1_loader(clip, nullptr, LoadStatus::Failed));
        // The index alone does not identify a record. Only the version tells the new one from the
        // old one in the same slot, so code that keeps a handle must keep and compare both parts.
        EXPECT_EQ(c.index, a.index);
        EXPECT_NE(c.version, a.version);
        EXPECT_EQ(lm.get(a), nullptr);
        ASSERT_NE(lm.get(c), nullptr);
        EXPECT_EQ(lm.get(c)->status, LoadStatus::Failed);
        // c was added last but sits in the slot that a left, ahead of b, so the list does not
        // follow the order of adding.
        EXPECT_EQ(lm.handles(), (std::vector<LoaderHandle>{c, b}));  // slot order
        EXPECT_EQ(lm.size(), 2u);
        // An index beyond the slots in use must give null, not read out of bounds.
        EXPECT_EQ(lm.get(LoaderHandle{99, 0}), nullptr);
    });
}

TEST(LoaderLoadManagerTest, SweepRemovesFinishedLoadsAndQueuesOnLoadInitOnce) {
    SharedPlayerRef player = PlayerBuilder().build();
    player->lock()->mutate_with_update_context([](UpdateContext& context) {
        LoadManager& lm = *context.load_manager;
        gc::Mutation& mc = context.gc();
        auto target = make_clip(context, "target");
        auto broadcaster = make_clip(context, "mcl");  // stands in for a MovieClipLoader object
        struct Case {
            const char* name;
            MovieLoader loader;
            bool stays;
        };
        std::vector<Case> cases;
        // Unfinished loads stay and failed ones go, whichever the engine. A succeeded AVM1 load
        // goes too, but a succeeded AVM2 load stays, so the sweep must look at the context as well
        // as the status.
        cases.push_back({"pending", avm1_loader(target, broadcaster, LoadStatus::Pending), true});
        cases.push_back({"preloading", avm1_loader(target, broadcaster, LoadStatus::Preloading), true});
        cases.push_back({"failed avm1", avm1_loader(target, broadcaster, LoadStatus::Failed), false});
        cases.push_back({"succeeded loadMovie", avm1_loader(target, nullptr, LoadStatus::Succeeded), false});
        cases.push_back(
            {"succeeded MovieClipLoader", avm1_loader(target, broadcaster, LoadStatus::Succeeded), false});
        cases.push_back({"succeeded avm2", avm2_loader(target, LoadStatus::Succeeded), true});
        cases.push_back({"failed avm2", avm2_loader(target, LoadStatus::Failed), false});
        std::vector<LoaderHandle> handles;
        // Moves the records out of the table, so from here on only the name and stays fields of a
        // case may be read. The handles line up with the cases by index.
        for (Case& c : cases) handles.push_back(lm.add_loader(mc, std::move(c.loader)));

        lm.movie_clip_on_load(context);
        for (size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].name);
            EXPECT_EQ(lm.get(handles[i]) != nullptr, cases[i].stays);
        }

        // One call of broadcaster.broadcastMessage("onLoadInit", target's object) at the Normal level.
        ASSERT_EQ(context.action_queue->size(), 1u);
        // Taking the entry out also leaves the queue empty, which lets the check after the second
        // sweep show that nothing was queued again.
        auto entry = context.action_queue->pop_action();
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(entry->clip, DisplayObject(target));
        EXPECT_FALSE(entry->is_unload);
        const auto* call = std::get_if<ActionTypes<PlayerActionTypes>::Method>(&entry->action);
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(call->object, gc::Gc<gc::Object>(broadcaster));
        EXPECT_EQ(call->name.to_utf8(), "broadcastMessage");
        ASSERT_EQ(call->args.size(), 2u);
        // The arguments are held as plain gc objects and this cast does not check the type, so it
        // relies on the first argument being a string.
        EXPECT_EQ(common::AvmString(gc::static_gc_cast<common::AvmStringRepr>(call->args[0])).to_utf8(),
                  "onLoadInit");
        EXPECT_EQ(call->args[1], target->avm1_object());  // none without an AVM1 engine

        // The next frame's sweep finds nothing more to do.
        lm.movie_clip_on_load(context);
        EXPECT_TRUE(context.action_queue->empty());
        // The pending, preloading and succeeded AVM2 records are left.
        EXPECT_EQ(lm.size(), 3u);
    });
}

TEST(LoaderLoadManagerTest, Avm1TargetPaths) {
    SharedPlayerRef player = PlayerBuilder().build();
    player->lock()->mutate_with_update_context([](UpdateContext& context) {
        gc::Mutation& mc = context.gc();
        auto level0 = make_clip(context, nullptr);
        auto a = make_clip(context, "a");
        auto unnamed = make_clip(context, nullptr);
        auto b = make_clip(context, "b");
        // Builds the chain stage, level0, a, unnamed, b from the top down. The paths are found by
        // walking up the parents, so each clip has to be attached before its path is taken.
        replace_at_depth(mc, DisplayObject(context.stage), DisplayObject(level0), 0);
        replace_at_depth(mc, DisplayObject(level0), DisplayObject(a), 1);
        replace_at_depth(mc, DisplayObject(a), DisplayObject(unnamed), 1);
        replace_at_depth(mc, DisplayObject(unnamed), DisplayObject(b), 3);

        // A clip b under an unnamed clip under a, on level 0: the level is the root.
        Avm1TargetPath path = Avm1TargetPath::of(DisplayObject(b));
        EXPECT_EQ(path.root, DisplayObject(level0));
        ASSERT_EQ(path.names.size(), 3u);
        EXPECT_EQ(path.names[0]->to_utf8(), "a");
        // The unnamed clip keeps its place as an empty entry. Leaving it out would shorten the
        // path to "a", "b" and hide that a level lies between them.
        EXPECT_FALSE(path.names[1].has_value());
        EXPECT_EQ(path.names[2]->to_utf8(), "b");

        // A level's parent is the stage, yet the walk stops at the level itself, so the root is
        // never the stage and no names are collected.
        Avm1TargetPath level = Avm1TargetPath::of(DisplayObject(level0));
        EXPECT_EQ(level.root, DisplayObject(level0));
        EXPECT_TRUE(level.names.empty());

        // An object without a parent is its own root.
        auto loose = make_clip(context, "loose");
        Avm1TargetPath own = Avm1TargetPath::of(DisplayObject(loose));
        EXPECT_EQ(own.root, DisplayObject(loose));
        EXPECT_TRUE(own.names.empty());
    });
}

}  // namespace
}  // namespace vindle
