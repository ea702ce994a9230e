// Movie loads into clips, from the request to what the scripts of both engines
// hear: the loading and error movies, the installed movie or image, the events in
// order, records that vanish, targets found again, and root movie replacement.

#include <gtest/gtest.h>

#include "core/builtin_movies.hpp"
#include "core/display_object/bitmap.hpp"
#include "core/timeline/unload.hpp"
#include "core/tests/loader_test_util.hpp"

namespace vindle {
namespace {

using namespace loader_testing;
using display_object::MovieClip;

// Without a broadcaster the object is null, which stands for a plain loadMovie: the load runs the
// same way but no event is sent. The fake's name, "mcl", is what the expected event strings start
// from.
LoaderScriptContext avm1_context(UpdateContext& c, bool with_broadcaster) {
    return LoaderScriptContext{LoaderScriptContext::Avm1{
        c.stage->root_clip(), with_broadcaster ? gc::Gc<gc::Object>(c.gc().alloc<FakeObject>("mcl")) : nullptr}};
}

// The sandbox stays unset for loads by URL; the loadBytes test is the one that passes a type. The
// fakes stand in for the LoaderInfo and the domain, so no real AS3 objects are needed.
LoaderScriptContext avm2_context(UpdateContext& c, std::optional<common::SandboxType> sandbox = std::nullopt) {
    return LoaderScriptContext{LoaderScriptContext::Avm2{nullptr, c.gc().alloc<FakeObject>("li"),
                                                         c.gc().alloc<FakeObject>("domain"), sandbox}};
}

// Queued method calls, recorded as "<method> <second argument>".
std::shared_ptr<std::vector<std::string>> record_queued_calls(LoadPlayer& t) {
    // The hook and the test share ownership of the list, because the hook stays installed in the
    // player after this function returns.
    auto out = std::make_shared<std::vector<std::string>>();
    // This takes the place of the hook that would run the queued actions. It pops until the queue
    // is empty, so each action is seen once; those that aren't method calls are dropped without a
    // record.
    t.player->lock()->hooks().run_actions = [out](UpdateContext& c) {
        while (auto entry = c.action_queue->pop_action()) {
            // The first argument is always printed as "?", and the second too when the call has
            // fewer than two. A call on "mcl" with the target "a_obj" second reads
            // "mcl.broadcastMessage(?, a_obj)".
            if (const auto* m = std::get_if<ActionTypes<PlayerActionTypes>::Method>(&entry->action))
                out->push_back(object_name(m->object) + "." + m->name.to_utf8() + "(?, " +
                               (m->args.size() > 1 ? object_name(m->args[1]) : "?") + ")");
        }
    };
    return out;
}

// Three frames, which is where the 3 expected for a fully loaded target comes from.
Bytes avm1_movie() { return read_fixture("player/three_frames.swf"); }

// AVM1 loads into a child clip: what MovieClipLoader hears, and what the clip shows.
TEST(LoaderMovieLoadTest, Avm1Sequences) {
    // The size of the whole movie file is both the loaded and the total count in the progress
    // event of a load that runs through in one go.
    const Bytes swf = avm1_movie();
    const std::string n = std::to_string(swf.size());
    struct Case {
        const char* name;
        std::optional<Bytes> file;  // none: the file is missing
        bool broadcaster;
        std::vector<std::string> events;
        int frames_loaded;  // of the target afterwards
        std::string url = "";  // the file in the player's folder when empty
    };
    // The failures differ in when they show. A missing file passes the fetch and fails in the
    // body, so onLoadStart has gone out and the error is LoadNeverCompleted. A failed fetch or an
    // HTTP error status sends no start and gives URLNotFound. Data of no known kind is reported as
    // a completed load with 0/0 progress, yet the clip ends with -1 frames loaded.
    const Case cases[] = {
        {"movie",
         swf,
         true,
         {"avm1 mcl.broadcastMessage(onLoadStart, target_obj)",
          "avm1 mcl.broadcastMessage(onLoadProgress, target_obj, " + n + ", " + n + ")",
          "avm1 mcl.broadcastMessage(onLoadComplete, target_obj, 0)"},
         3},
        {"movie by loadMovie", swf, false, {}, 3},
        {"missing file (the body fails)",
         std::nullopt,
         true,
         {"avm1 mcl.broadcastMessage(onLoadStart, target_obj)",
          "avm1 mcl.broadcastMessage(onLoadError, target_obj, LoadNeverCompleted, 0)"},
         -1},
        {"unreachable host (the fetch fails)",
         std::nullopt,
         true,
         {"avm1 mcl.broadcastMessage(onLoadError, target_obj, URLNotFound, 0)"},
         -1,
         "http://example.com/loaded.swf"},
        {"HTTP error status",
         std::nullopt,
         true,
         {"avm1 mcl.broadcastMessage(onLoadError, target_obj, URLNotFound, 404)"},
         -1,
         "http://status/loaded.swf"},
        {"data of no known kind",
         Bytes{'h', 'e', 'l', 'l', 'o'},
         true,
         {"avm1 mcl.broadcastMessage(onLoadStart, target_obj)",
          "avm1 mcl.broadcastMessage(onLoadProgress, target_obj, 0, 0)",
          "avm1 mcl.broadcastMessage(onLoadComplete, target_obj, 0)"},
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadPlayer t;
        t.write("root.swf", swf);
        t.load_root("root.swf");
        if (c.file) t.write("loaded.bin", *c.file);
        t.update([&](UpdateContext& ctx) { add_child_clip(ctx, "target", 5); });

        const std::string url = c.url.empty() ? t.url("loaded.bin") : c.url;
        // The target and the script context are given as functions of the update context, so they
        // are looked up inside an update of the player and not held from the one above.
        auto result = t.load_into([](UpdateContext& ctx) { return child_named(ctx, "target"); }, url,
                                  [&](UpdateContext& ctx, DisplayObject) { return avm1_context(ctx, c.broadcaster); });
        // A value is expected in the error cases as well, since the failure has already been
        // reported by an event. The message after it is evaluated only if the check fails.
        EXPECT_TRUE(result.has_value()) << result.error().to_string();
        EXPECT_EQ(t.hooks->events(), c.events);
        t.update([&](UpdateContext& ctx) {
            auto clip = child_named(ctx, "target").as<MovieClip>();
            ASSERT_TRUE(clip);
            // A preload_frame of 0 means that no frame was ever preloaded, which scripts see as
            // -1. The test maps it by hand before it compares.
            const int loaded = clip->shared()->preload_frame == 0 ? -1 : clip->frames_loaded();
            EXPECT_EQ(loaded, c.frames_loaded);
            // True for failed loads too: the error movie put into the clip carries the URL that
            // was asked for, not one of its own.
            EXPECT_EQ(clip->movie()->url(), url);
            EXPECT_TRUE(clip->is_root());
            // Only the contents of the clip are replaced. It keeps the depth 5 it was added at, so
            // siblings and scripts that refer to the depth aren't disturbed.
            EXPECT_EQ(clip->depth(), 5);
            EXPECT_EQ(object_name(clip->avm1_object()), "target_obj");  // the script object stays
        });
    }
}

// The finished AVM1 records leave the manager at the frame loop's bookkeeping, a
// MovieClipLoader success after queueing onLoadInit on the target.
TEST(LoaderMovieLoadTest, Avm1BookkeepingQueuesOnLoadInit) {
    LoadPlayer t;
    t.write("root.swf", avm1_movie());
    t.write("loaded.swf", avm1_movie());
    t.load_root("root.swf");
    auto queued = record_queued_calls(t);
    t.update([&](UpdateContext& ctx) {
        add_child_clip(ctx, "a", 5);
        add_child_clip(ctx, "b", 6);
    });
    // The load of "a" succeeds and that of "b" fails on a missing file. Both tasks end with a
    // value, so the difference is visible only in the record each leaves behind.
    ASSERT_TRUE(t.load_into([](UpdateContext& c) { return child_named(c, "a"); }, t.url("loaded.swf"),
                            [](UpdateContext& c, DisplayObject) { return avm1_context(c, true); }));
    ASSERT_TRUE(t.load_into([](UpdateContext& c) { return child_named(c, "b"); }, t.url("missing.swf"),
                            [](UpdateContext& c, DisplayObject) { return avm1_context(c, true); }));
    // Both records are finished but still held, because removal is left to the frame loop. Code
    // that counts the records right after a load must expect them.
    EXPECT_EQ(t.update([](UpdateContext& c) { return c.load_manager->size(); }), 2u);
    // Clears what the loads themselves queued or ran, so that the check below sees the calls of
    // the one frame and nothing earlier.
    queued->clear();
    t.player->lock()->run_frame();
    // One call, for "a". The failed load of "b" is removed in the same pass without an onLoadInit.
    EXPECT_EQ(*queued, std::vector<std::string>{"mcl.broadcastMessage(?, a_obj)"});
    EXPECT_EQ(t.update([](UpdateContext& c) { return c.load_manager->size(); }), 0u);
}

// A record that is gone, or a target renamed before the load started: no events.
TEST(LoaderMovieLoadTest, VanishedRecordsAndTargets) {
    LoadPlayer t;
    t.write("root.swf", avm1_movie());
    t.write("loaded.swf", avm1_movie());
    t.load_root("root.swf");

    // Every step of a stale handle is Cancelled.
    t.update([&](UpdateContext& c) {
        auto clip = add_child_clip(c, "x", 3);
        // The record is put in by hand, in the Pending state and without a movie, to get a handle
        // that is known to have been valid once.
        const LoaderHandle h = c.load_manager->add_loader(
            c.gc(), MovieLoader{DisplayObject(clip), std::nullopt, avm1_context(c, true), std::nullopt, {},
                                LoadStatus::Pending});
        // From here on the handle is stale. Each step below must look it up again and stop before
        // it touches the clip or sends an event.
        ASSERT_TRUE(c.load_manager->remove(h));
        // Generic because the steps may return different value types. The check for a missing
        // value has to come first: error() may not be called on an expected that holds a value.
        auto is_cancelled = [](const auto& r) { return !r && r.error().template is<loader::Error::Cancelled>(); };
        EXPECT_TRUE(is_cancelled(MovieLoader::movie_loader_progress(h, c, 1, 2)));
        EXPECT_TRUE(is_cancelled(MovieLoader::movie_loader_complete(h, c, DisplayObject(), 0)));
        EXPECT_TRUE(is_cancelled(MovieLoader::movie_loader_error(h, c, "m", 0, false, "u", false)));
        const Bytes swf = avm1_movie();
        EXPECT_TRUE(is_cancelled(MovieLoader::movie_loader_data(h, c, swf, std::nullopt, "u", 0, false, std::nullopt)));
        // With an unlimited budget, running out of time can't be the reason that the tick stops,
        // so the result depends on the stale handle alone.
        tag_utils::PreloadBudget budget = tag_utils::PreloadBudget::unlimited();
        auto tick = MovieLoader::preload_tick(h, c, budget, 0);
        EXPECT_TRUE(!tick && tick.error().is<loader::Error::Cancelled>());
        EXPECT_EQ(clip->movie(), c.root_movie());  // nothing changed
    });
    EXPECT_TRUE(t.hooks->events().empty());

    // Renamed between the request and the task's first step: dropped.
    std::optional<std::expected<void, loader::Error>> result;
    // The task is a parameter and not a capture, so it lives in the coroutine's own frame while
    // the executor runs it. The result is written to a local of the test, which is still in scope
    // when the executor goes idle.
    auto run = [](LoadTask task, std::optional<std::expected<void, loader::Error>>& out) -> Task<void> {
        out = co_await std::move(task);
    };
    // Two loads are requested while both clips still carry their names, and the tree is changed
    // afterwards in the same update. The executor is driven only by run_until_idle below, after
    // the rename and the swap are done.
    LoadTask task = t.update([&](UpdateContext& c) {
        auto clip = add_child_clip(c, "renamed", 7);
        auto moved = add_child_clip(c, "moved", 8);
        LoadTask first = c.load_manager->load_movie_into_clip(c.gc(), t.player, DisplayObject(clip),
                                                              Request::get(t.url("loaded.swf")), std::nullopt,
                                                              avm1_context(c, true));
        // Asks for the same file as the first load, so the outcomes can differ only by what
        // happens to the two targets.
        LoadTask second = c.load_manager->load_movie_into_clip(c.gc(), t.player, DisplayObject(moved),
                                                               Request::get(t.url("loaded.swf")), std::nullopt,
                                                               avm1_context(c, true));
        // The second task is spawned here and its result thrown away, as its events and the final
        // tree tell enough. The first is handed out of the update, because its result is checked.
        t.executor->spawn([](LoadTask s) -> Task<void> { (void)co_await std::move(s); }(std::move(second)));
        // The clip itself stays in the tree at depth 7. Only its name changes, and that is enough
        // to lose the load, which shows that the target is looked up by name.
        clip->set_name(c.gc(), common::AvmString::new_utf8(c.gc(), "other"));
        // The same name at another depth is found again.
        DisplayObject root = c.stage->root_clip();
        // Here the clip is really gone: unloaded, then taken out of the root. The new "moved" at
        // depth 9 is a different object that shares nothing with it but the name and the parent.
        display_object::avm1_unload(*moved, c);
        remove_child(c.gc(), root, DisplayObject(moved));
        auto again = add_child_clip(c, "moved", 9);
        (void)again;
        return first;
    });
    // Drops whatever the setup recorded, so that the events checked below come from the two loads.
    t.hooks->calls.clear();
    t.executor->spawn(run(std::move(task), result));
    t.executor->run_until_idle();
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(result->has_value());
    EXPECT_TRUE(result->error().is<loader::Error::Cancelled>());
    // Only the load of "moved" was heard of, on the clip now at depth 9.
    ASSERT_FALSE(t.hooks->events().empty());
    // The check for an empty list above matters: with no events at all this loop would pass
    // without testing anything. An event on the renamed clip would name another object and fail
    // here.
    for (const std::string& e : t.hooks->events()) EXPECT_NE(e.find("moved_obj"), std::string::npos) << e;
    t.update([&](UpdateContext& c) {
        // The clip now called "other" keeps its old movie, while the new "moved" at depth 9 shows
        // the loaded one, so the load went to the name and not to the object.
        EXPECT_EQ(child_named(c, "moved")->depth(), 9);
        EXPECT_EQ(child_named(c, "moved").as<MovieClip>()->movie()->url(), t.url("loaded.swf"));
        EXPECT_NE(child_named(c, "other").as<MovieClip>()->movie()->url(), t.url("loaded.swf"));
    });
}

// An AVM1 load into the root clip of an AS3 movie is ignored.
TEST(LoaderMovieLoadTest, Avm1LoadIntoAs3RootIsIgnored) {
    LoadPlayer t;
    t.write("root.swf", avm1_movie());
    t.load_root("root.swf");
    // Starts false, so the test fails if the task never runs to its end as well as if it ends in
    // an error.
    bool ready = false;
    t.update([&](UpdateContext& c) {
        auto clip = add_child_clip(c, "as3", 4);
        // A LoaderInfo on the clip's shared data is the one thing that sets this clip apart from
        // the targets of the other tests; it makes the clip count as the root of an AS3 movie.
        clip->shared()->loader_info.set(c.gc(), c.gc().alloc<FakeObject>("li"));
        LoadTask task = c.load_manager->load_movie_into_clip(c.gc(), t.player, DisplayObject(clip),
                                                             Request::get(t.url("x.swf")), std::nullopt,
                                                             avm1_context(c, true));
        // Checked before the task has run: the load is turned down at the request, so no record is
        // ever added that would need cleaning up.
        EXPECT_EQ(c.load_manager->size(), 0u);
        // The caller still gets a task it can await. It ends with a value, so an ignored load
        // looks like a finished one and not like a failure.
        t.executor->spawn([](LoadTask s, bool& r) -> Task<void> { r = (co_await std::move(s)).has_value(); }(
            std::move(task), ready));
    });
    t.executor->run_until_idle();
    EXPECT_TRUE(ready);
    // The full log is checked here and not just the events, so no other recorded hook may have
    // been called either.
    EXPECT_TRUE(t.hooks->calls.empty());
}

// An image in a signed envelope loaded into an AVM1 clip: one frame, the image at depth 1.
TEST(LoaderMovieLoadTest, Avm1ImageFromEnvelope) {
    LoadPlayer t;
    t.write("root.swf", avm1_movie());
    t.write("signed.der", read_fixture("loader/signed_png.der"));
    t.load_root("root.swf");
    t.update([&](UpdateContext& c) { add_child_clip(c, "target", 5); });
    ASSERT_TRUE(t.load_into([](UpdateContext& c) { return child_named(c, "target"); }, t.url("signed.der"),
                            [](UpdateContext& c, DisplayObject) { return avm1_context(c, true); }));
    // The size of the bare image, not of the signed file around it. The envelope is taken off
    // before the kind of the data is found and the progress is counted.
    const std::string n = std::to_string(read_fixture("loader/tiny.png").size());
    EXPECT_EQ(t.hooks->events(), (std::vector<std::string>{
                                     "avm1 mcl.broadcastMessage(onLoadStart, target_obj)",
                                     "avm1 mcl.broadcastMessage(onLoadProgress, target_obj, " + n + ", " + n + ")",
                                     "avm1 mcl.broadcastMessage(onLoadComplete, target_obj, 0)",
                                 }));
    // Searched for in the full log, since making the Bitmap object is recorded there but isn't one
    // of the events. The 4x3 matches the sizes checked below.
    EXPECT_NE(std::find(t.hooks->calls.begin(), t.hooks->calls.end(),
                        "as3 Bitmap 4x3 transparent=false first=ff0000ff"),
              t.hooks->calls.end());
    t.update([&](UpdateContext& c) {
        auto clip = child_named(c, "target").as<MovieClip>();
        // The clip stands on its single frame at once, without waiting for a run of the frame
        // loop.
        EXPECT_EQ(clip->current_frame(), 1);
        EXPECT_EQ(clip->frames_loaded(), 1);
        DisplayObject image = clip->raw_container()->child_by_depth(1);
        ASSERT_TRUE(image);
        EXPECT_EQ(image.kind(), DisplayObjectKind::Bitmap);
        // The movie record of an image: its pixel size in twips, one frame.
        EXPECT_EQ(clip->movie()->stage_rect().x_max.get(), 80);
        // There are 20 twips to a pixel, so the 4x3 image gives 4 * 20 = 80 across and 3 * 20 = 60
        // down.
        EXPECT_EQ(clip->movie()->stage_rect().y_max.get(), 60);
        EXPECT_EQ(clip->movie()->num_frames(), 1);
    });
}

// Without a script engine an image still becomes a Bitmap object over the pixels.
TEST(LoaderMovieLoadTest, ImageWithoutEngine) {
    // false leaves out the script engine. The context passed below is still an AVM1 one with a
    // broadcaster, so the load takes the same path as with an engine.
    LoadPlayer t(false);
    t.write("root.swf", avm1_movie());
    t.write("tiny.png", read_fixture("loader/tiny.png"));
    t.load_root("root.swf");
    t.update([&](UpdateContext& c) { add_child_clip(c, "target", 5); });
    ASSERT_TRUE(t.load_into([](UpdateContext& c) { return child_named(c, "target"); }, t.url("tiny.png"),
                            [](UpdateContext& c, DisplayObject) { return avm1_context(c, true); }));
    t.update([&](UpdateContext& c) {
        auto clip = child_named(c, "target").as<MovieClip>();
        // The cast gives null if there is no child at depth 1 or it is of another kind, so the
        // check after it covers both.
        auto image = clip->raw_container()->child_by_depth(1).as<display_object::Bitmap>();
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width_px(), 4);
        EXPECT_EQ(image->height_px(), 3);
        // The size above is that of the display object. The pixels are a separate object that has
        // to be there before its width can be read.
        ASSERT_TRUE(image->bitmap_data());
        EXPECT_EQ(image->bitmap_data().width(), 4u);
    });
}

// AS3 Loader loads: the events at the LoaderInfo in order.
TEST(LoaderMovieLoadTest, As3Sequences) {
    const Bytes swf = avm1_movie();
    const std::string n = std::to_string(swf.size());
    const Bytes junk{'n', 'o', 'p', 'e'};
    struct Case {
        const char* name;
        std::optional<Bytes> file;
        std::vector<std::string> events;
        std::string url = "";  // the file in the player's folder when empty
    };
    // The AVM1 movie stops at full progress, because "init" and "complete" wait for an exit-frame
    // phase and no frame is run here. Unlike AVM1 loads, "open" goes out even when the fetch
    // fails. Unknown data goes through all its progress, 0/4 and 4/4 for the four bytes, before
    // its status and error are sent.
    const Case cases[] = {
        {"movie (an AVM1 movie)", swf, {"as3 open", "as3 progress 0/" + n, "as3 progress " + n + "/" + n}},
        {"missing file", std::nullopt, {"as3 open", "as3 httpStatus 0 false", "as3 ioError Movie loader error"}},
        {"HTTP error status",
         std::nullopt,
         {"as3 open", "as3 httpStatus 404 true", "as3 ioError Movie loader error"},
         "http://status/loaded.swf"},
        {"data of no known kind",
         junk,
         {"as3 open", "as3 progress 0/4", "as3 progress 4/4", "as3 httpStatus 0 false",
          "as3 ioError Error #2124: Loaded file is an unknown type. URL: @URL@"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadPlayer t;
        t.write("root.swf", swf);
        t.load_root("root.swf");
        if (c.file) t.write("loaded.bin", *c.file);
        t.update([&](UpdateContext& ctx) {
            // The Loader's display object and the placeholder clip it made.
            auto loader_object = add_child_clip(ctx, "loader", 2);
            // The hooks need to know the Loader's display object, since that is where finished
            // content is added. It has to be set before the load starts.
            t.hooks->loader_object = DisplayObject(loader_object);
            auto placeholder = MovieClip::create(ctx.gc(), ctx.root_movie());
            placeholder->set_name(ctx.gc(), common::AvmString::new_utf8(ctx.gc(), "placeholder"));
            // The placeholder sits at depth 0 inside the Loader and is the actual target of the
            // load. The lookup below finds it by that depth and not by name.
            replace_at_depth(ctx.gc(), DisplayObject(loader_object), DisplayObject(placeholder), 0);
        });
        auto result = t.load_into(
            [](UpdateContext& ctx) {
                return child_named(ctx, "loader")->raw_container()->child_by_depth(0);
            },
            c.url.empty() ? t.url("loaded.bin") : c.url,
            [](UpdateContext& ctx, DisplayObject) { return avm2_context(ctx); });
        // An ioError is an event for the scripts and not a failure of the task, so all four cases
        // end with a value.
        EXPECT_TRUE(result.has_value());
        // A copy, because the table is const. The URL of the loaded file comes from the player,
        // which doesn't exist yet when the table is built, so "@URL@" (five characters) is filled
        // in here.
        std::vector<std::string> expected = c.events;
        for (std::string& e : expected)
            if (auto at = e.find("@URL@"); at != std::string::npos) e.replace(at, 5, t.url("loaded.bin"));
        EXPECT_EQ(t.hooks->events(), expected);
    }
}

// An AVM1 movie through an AS3 Loader: wrapped at depth -61440, added at index 0
// of the Loader once preloaded, "init"/"complete" at an exit-frame phase.
TEST(LoaderMovieLoadTest, As3LoadOfAvm1Movie) {
    LoadPlayer t;
    t.write("root.swf", avm1_movie());
    t.write("loaded.swf", avm1_movie());
    t.load_root("root.swf");
    t.update([&](UpdateContext& ctx) {
        auto loader_object = add_child_clip(ctx, "loader", 2);
        t.hooks->loader_object = DisplayObject(loader_object);
        // Here the placeholder is a sibling of the Loader and not its child. That the movie is
        // found inside the Loader afterwards shows that it was moved there, not just left where
        // its target was.
        add_child_clip(ctx, "placeholder", 3);
    });
    ASSERT_TRUE(t.load_into([](UpdateContext& c) { return child_named(c, "placeholder"); }, t.url("loaded.swf"),
                            [](UpdateContext& c, DisplayObject) { return avm2_context(c); }));
    const auto& calls = t.hooks->calls;
    // The order of these three isn't checked, only that each was recorded: the wrapper was made,
    // the content was exposed, and the loaded state names a clip as the content.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "as3 avm1movie"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "as3 expose"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "as3 state loaded content=MovieClip"), calls.end());
    t.update([&](UpdateContext& c) {
        DisplayObject loader_object = t.hooks->loader_object;
        auto clip = loader_object->raw_container()->child_at_index(0).as<MovieClip>();
        ASSERT_TRUE(clip);
        EXPECT_EQ(clip->movie()->url(), t.url("loaded.swf"));
        EXPECT_EQ(clip->depth(), AVM1_IN_LOADER_DEPTH);
        // Index and depth are separate lookups, and both must lead to the same clip. The index is
        // its place in the render order, the depth the key it is stored under.
        EXPECT_EQ(loader_object->raw_container()->child_by_depth(AVM1_IN_LOADER_DEPTH), DisplayObject(clip));
        EXPECT_EQ(c.load_manager->size(), 1u);  // until "complete" went out
        ASSERT_TRUE(clip->shared()->loader_info);

        // The exit-frame share: "init" first; the record goes once "complete" did.
        t.hooks->complete_after = 2;
        // The flag is set by hand because the test runs no frame, and complete_after makes the
        // hook report completion at the second call. So the first exit-frame pass leaves the
        // record in place and the second removes it. A record dropped after "init" would never get
        // its "complete".
        clip->set_flag(MovieClipFlags::INITIALIZED, true);
        c.load_manager->run_exit_frame(c);
        EXPECT_EQ(c.load_manager->size(), 1u);
        c.load_manager->run_exit_frame(c);
        EXPECT_EQ(c.load_manager->size(), 0u);
    });
}

// An image through an AS3 Loader: the first progress while the LoaderInfo holds a
// placeholder, then all bytes, and "init"/"complete" at once.
TEST(LoaderMovieLoadTest, As3Image) {
    LoadPlayer t;
    t.write("root.swf", avm1_movie());
    // The file's size is needed for the expected events, which count the image's own bytes.
    const Bytes png = read_fixture("loader/tiny.png");
    t.write("tiny.png", png);
    t.load_root("root.swf");
    t.update([&](UpdateContext& ctx) {
        t.hooks->loader_object = DisplayObject(add_child_clip(ctx, "loader", 2));
        add_child_clip(ctx, "placeholder", 3);
    });
    ASSERT_TRUE(t.load_into([](UpdateContext& c) { return child_named(c, "placeholder"); }, t.url("tiny.png"),
                            [](UpdateContext& c, DisplayObject) { return avm2_context(c); }));
    const std::string n = std::to_string(png.size());
    // In contrast to the AVM1 movie, "init" and "complete" come within the load itself, as an
    // image has no frames to wait for.
    EXPECT_EQ(t.hooks->events(),
              (std::vector<std::string>{"as3 open", "as3 progress 0/" + n, "as3 progress " + n + "/" + n,
                                        "as3 init+complete"}));
    // The load state while the first progress event went out: the placeholder
    // movie ("file:///") with the real length and no content yet.
    const auto& calls = t.hooks->calls;
    auto first = std::find(calls.begin(), calls.end(), "as3 progress 0/" + n);
    // Has to stop the test on failure, because the entry before the found one is read next. There
    // is always one, since "as3 open" was logged earlier.
    ASSERT_NE(first, calls.end());
    EXPECT_EQ(*(first - 1), "as3 state not-yet-loaded url=file:/// len=" + n + " content=MovieClip");
    EXPECT_NE(std::find(calls.begin(), calls.end(), "as3 state type Png"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "as3 state loaded content=Bitmap"), calls.end());
    t.update([&](UpdateContext& c) {
        EXPECT_EQ(t.hooks->loader_object->raw_container()->child_at_index(0).kind(), DisplayObjectKind::Bitmap);
        // The record outlives the load: it is marked Succeeded but still held, as no frame has run
        // its bookkeeping. Reading the first handle is fine because the size was just checked to
        // be 1.
        EXPECT_EQ(c.load_manager->handles().size(), 1u);
        EXPECT_EQ(c.load_manager->get(c.load_manager->handles()[0])->status, LoadStatus::Succeeded);
    });
}

// Loader.loadBytes: a movie is preloaded at once and completes at the next run of
// the end-of-frame callbacks; an image one run later.
TEST(LoaderMovieLoadTest, As3BytesCompleteAtTheEndOfFrames) {
    struct Case {
        const char* name;
        Bytes bytes;
        int frames_until_complete;
    };
    // Both kinds have sent all their progress before the first frame runs; only the number of
    // frames until the loaded state differs.
    const Case cases[] = {{"movie", avm1_movie(), 1}, {"image", read_fixture("loader/tiny.png"), 2}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        LoadPlayer t;
        t.write("root.swf", avm1_movie());
        t.load_root("root.swf");
        t.update([&](UpdateContext& c) {
            t.hooks->loader_object = DisplayObject(add_child_clip(c, "loader", 2));
            auto target = add_child_clip(c, "placeholder", 3);
            // There is no request, so the record is added by hand and the bytes are passed
            // straight to the data step below. That is why no "open" and no httpStatus shows up
            // among the events.
            const LoaderHandle h = c.load_manager->add_loader(
                c.gc(), MovieLoader{DisplayObject(target), std::nullopt,
                                    avm2_context(c, common::SandboxType::LocalTrusted), std::nullopt, {},
                                    LoadStatus::Pending});
            // Bytes have no address of their own, so a name is built on the root movie's URL, and
            // the root movie's plain URL goes along as the last argument.
            auto r = MovieLoader::movie_loader_data(h, c, k.bytes, std::nullopt, c.root_movie()->url() + "/[[DYNAMIC]]/1",
                                                    0, false, c.root_movie()->url());
            EXPECT_TRUE(r.has_value());
        });
        const std::string n = std::to_string(k.bytes.size());
        EXPECT_EQ(t.hooks->events(),
                  (std::vector<std::string>{"as3 progress 0/" + n, "as3 progress " + n + "/" + n}));
        // Counts by prefix, so it covers clip and Bitmap content alike, and a state that was
        // reported twice would show as 2.
        auto loaded = [&] {
            return std::count_if(t.hooks->calls.begin(), t.hooks->calls.end(),
                                 [](const std::string& c) { return c.starts_with("as3 state loaded"); });
        };
        // The check comes before each frame. For the image it sees 0 before frame 1 and 0 before
        // frame 2, and the count is 1 only after the loop, so completing too early fails as well
        // as too late.
        for (int frame = 1; frame <= k.frames_until_complete; ++frame) {
            EXPECT_EQ(loaded(), 0) << "frame " << frame;
            t.player->lock()->run_frame();
        }
        EXPECT_EQ(loaded(), 1);
    }
}

// The budgeted preload step: progress per step, completion once preloaded; the
// frame loop reaches loaders after the root and completes with status 0.
TEST(LoaderMovieLoadTest, PreloadTicks) {
    LoadPlayer t;
    const Bytes swf = avm1_movie();
    t.write("root.swf", swf);
    t.load_root("root.swf");
    LoaderHandle handle;
    t.update([&](UpdateContext& c) {
        auto clip = add_child_clip(c, "target", 5);
        // Made from memory with a URL of its own. No file is written or fetched, so what is tested
        // is the preload alone.
        auto data = common::SwfMovieData::from_data(swf, "file:///loaded.swf", std::nullopt, std::nullopt);
        ASSERT_TRUE(data);
        common::SwfMovie movie = common::SwfMovie::make(c.gc(), std::move(*data));
        // The movie must be in the clip before the record is added: a record in the Preloading
        // state expects its target to hold the movie it is to work on.
        display_object::replace_with_movie(*clip, c, movie, true, nullptr);
        handle = c.load_manager->add_loader(c.gc(), MovieLoader{DisplayObject(clip), std::nullopt,
                                                                avm1_context(c, true), std::nullopt, movie,
                                                                LoadStatus::Preloading});
        // A budget that runs out at its first check.
        tag_utils::PreloadBudget tiny;
        // The first check comes after a single operation, and with the start a second in the past
        // and a limit of zero the time is already used up. The step therefore stops early however
        // fast the machine is.
        tiny.op_allowance = 1;
        tiny.ops_per_check = 1;
        tiny.time_limit = std::chrono::nanoseconds(0);
        tiny.update_start = std::chrono::steady_clock::now() - std::chrono::seconds(1);
        // The 200 never reaches an event, since this step doesn't complete. The completion sent
        // later by the frame loop carries its own 0.
        auto step = MovieLoader::preload_tick(handle, c, tiny, 200);
        ASSERT_TRUE(step.has_value());
        // false means not finished yet, which is no error: the record stays in Preloading and the
        // next tick goes on from there.
        EXPECT_FALSE(*step);
        EXPECT_EQ(c.load_manager->get(handle)->status, LoadStatus::Preloading);
    });
    ASSERT_EQ(t.hooks->events().size(), 1u);
    const std::string n = std::to_string(swf.size());
    EXPECT_TRUE(t.hooks->events()[0].starts_with("avm1 mcl.broadcastMessage(onLoadProgress, target_obj, "));
    // Together with the checks around it this pins a partial step: the total is the full size,
    // while the loaded count is something else. The exact count isn't fixed, as it depends on
    // where the preload stops.
    EXPECT_NE(t.hooks->events()[0], "avm1 mcl.broadcastMessage(onLoadProgress, target_obj, " + n + ", " + n + ")");
    EXPECT_TRUE(t.hooks->events()[0].ends_with(", " + n + ")"));

    // The frame loop finishes it: the completion carries status 0.
    t.hooks->calls.clear();
    // One frame is enough: with the normal budget the rest of the movie is preloaded, the last
    // progress is sent before the completion, and the record is then cleared.
    t.player->lock()->run_frame();
    EXPECT_EQ(t.hooks->events(), (std::vector<std::string>{
                                     "avm1 mcl.broadcastMessage(onLoadProgress, target_obj, " + n + ", " + n + ")",
                                     "avm1 mcl.broadcastMessage(onLoadComplete, target_obj, 0)",
                                 }));
    // The bookkeeping of the same frame removed the finished record.
    t.update([&](UpdateContext& c) { EXPECT_EQ(c.load_manager->get(handle), nullptr); });
}

// A loaded movie that cannot finish preloading holds the rest of the frame under
// the delayed and blocking behaviours, not under streaming.
TEST(LoaderMovieLoadTest, UnfinishedLoadsHoldTheFrameUnlessStreaming) {
    struct Case {
        LoadBehavior behavior;
        uint16_t root_frame;  // after one frame
    };
    // Frame 1 means that the root ran its first frame although a load was still open; 0 means that
    // the frame ended before the root was reached.
    const Case cases[] = {{LoadBehavior::Streaming, 1}, {LoadBehavior::Delayed, 0}, {LoadBehavior::Blocking, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(static_cast<int>(k.behavior));
        // The behaviour is fixed when the player is made, hence a new player for each case. The
        // first argument turns the script engine on.
        LoadPlayer t(true, k.behavior);
        t.write("root.swf", avm1_movie());
        t.load_root("root.swf");
        t.update([&](UpdateContext& c) {
            // A record whose target is not a clip never finishes its preload.
            auto image = display_object::Bitmap::create(c.gc(), 0, 1, 1, false);
            // The movie is set and the status is Preloading, so the frame loop takes the record up
            // each time, but with a Bitmap as its target no tick can ever report it as done.
            c.load_manager->add_loader(c.gc(), MovieLoader{DisplayObject(image), std::nullopt, avm1_context(c, true),
                                                           std::nullopt, c.root_movie(), LoadStatus::Preloading});
        });
        t.player->lock()->run_frame();
        t.update([&](UpdateContext& c) {
            // Read in a separate update after the frame, when the root either has or has not moved
            // on from its starting point.
            EXPECT_EQ(c.stage->root_clip().as<MovieClip>()->current_frame(), k.root_frame);
        });
    }
}

// A load into the root clip replaces the root movie and keeps the AVM1 variables.
TEST(LoaderMovieLoadTest, RootReplacement) {
    LoadPlayer t;
    const Bytes swf = avm1_movie();
    t.write("root.swf", swf);
    t.write("next.swf", swf);
    t.write("next.png", read_fixture("loader/tiny.png"));
    t.load_root("root.swf");
    t.update([&](UpdateContext& c) {
        auto root = c.stage->root_clip().as<MovieClip>();
        // A named object lets the events before the replacement be told from those after it, when
        // the root has lost it.
        root->set_avm1_object(c.gc(), c.gc().alloc<FakeObject>("root_obj"));
        // What the hooks hand over as the saved variables of the old root. The save is recorded in
        // the log and looked for after the second load.
        t.hooks->saved = {{common::AvmString::new_utf8(c.gc(), "score"), c.gc().alloc<FakeObject>("v")}};
    });

    // Not a movie: nothing reported after the load started; the root movie stays.
    auto refused = t.load_into([](UpdateContext& c) { return c.stage->root_clip(); }, t.url("next.png"),
                               [](UpdateContext& c, DisplayObject) { return avm1_context(c, true); });
    // Unlike a load into a child clip, this one ends in an error: an image can't become the root
    // movie, and here the task's result is the only sign of the failure.
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().to_string(), "Unexpected content of type PNG, expected SWF");
    // No onLoadError follows the start, so a script that waits for one hears nothing more.
    EXPECT_EQ(t.hooks->events(), std::vector<std::string>{"avm1 mcl.broadcastMessage(onLoadStart, root_obj)"});

    // The player is used again on purpose: the refused load must have left the root able to take a
    // proper movie. Its events are dropped first.
    t.hooks->calls.clear();
    ASSERT_TRUE(t.load_into([](UpdateContext& c) { return c.stage->root_clip(); }, t.url("next.swf"),
                            [](UpdateContext& c, DisplayObject) { return avm1_context(c, true); }));
    const std::string n = std::to_string(swf.size());
    // The new root has no AVM1 object without an engine, so the later events name undefined.
    EXPECT_EQ(t.hooks->events(), (std::vector<std::string>{
                                     "avm1 mcl.broadcastMessage(onLoadStart, root_obj)",
                                     "avm1 mcl.broadcastMessage(onLoadProgress, undefined, " + n + ", " + n + ")",
                                     "avm1 mcl.broadcastMessage(onLoadProgress, undefined, " + n + ", " + n + ")",
                                     "avm1 mcl.broadcastMessage(onLoadComplete, undefined, 0)",
                                 }));
    // The save has to happen while the old root still exists, since its script object goes away
    // with it.
    EXPECT_NE(std::find(t.hooks->calls.begin(), t.hooks->calls.end(), "avm1 save vars"), t.hooks->calls.end());
    t.update([&](UpdateContext& c) {
        EXPECT_EQ(c.root_movie()->url(), t.url("next.swf"));
        // The stage's root clip and the player's root movie are set separately, and both must have
        // moved to the new movie.
        EXPECT_EQ(c.stage->root_clip()->movie(), c.root_movie());
    });
}

// The built-in movies installed into a clip.
TEST(LoaderMovieLoadTest, BuiltinMoviesInClips) {
    LoadPlayer t;
    t.write("root.swf", avm1_movie());
    t.load_root("root.swf");
    t.update([&](UpdateContext& c) {
        auto clip = add_child_clip(c, "target", 5);
        // Read before anything is installed, because the loading movie takes the place of the one
        // that holds the version.
        const uint8_t version = clip->movie()->version();

        // With a URL that couldn't be resolved, the text that was asked for is kept as the movie's
        // URL and the clip is left without frames.
        builtin_movies::load_initial_loading_swf(*clip, c, "::bad::", std::unexpected(url::ParseError{}));
        EXPECT_EQ(clip->movie()->url(), "::bad::");
        EXPECT_EQ(clip->shared()->preload_frame, 0);  // -1 frames loaded
        EXPECT_EQ(clip->total_frames(), 0);

        auto resolved = url::Url::parse("https://example.com/a.swf");
        ASSERT_TRUE(resolved);
        // A second clip, as the first already holds a loading movie from the failed case and would
        // no longer show the effect on a fresh one.
        clip = add_child_clip(c, "target2", 6);
        builtin_movies::load_initial_loading_swf(*clip, c, "a.swf", *resolved);
        // The resolved URL wins over the relative "a.swf" that is passed along with it.
        EXPECT_EQ(clip->movie()->url(), "https://example.com/a.swf");
        // The loading movie takes over the version of the movie it replaces.
        EXPECT_EQ(clip->movie()->version(), version);
        EXPECT_EQ(clip->shared()->preload_frame, 1);
        EXPECT_EQ(clip->name()->to_utf8(), "target2");

        // Installed over the loading movie, as when a load fails midway. The version isn't carried
        // over this time but becomes 0, and no frame counts as loaded.
        builtin_movies::load_error_swf(*clip, c, "https://example.com/b.bin");
        EXPECT_EQ(clip->movie()->url(), "https://example.com/b.bin");
        EXPECT_EQ(clip->movie()->version(), 0);
        EXPECT_EQ(clip->shared()->preload_frame, 0);

        // The root gets its default name back (an AVM1 level's is empty).
        auto root = c.stage->root_clip().as<MovieClip>();
        // The name is changed first, so that the reset shows. The child clip above kept its name
        // "target2" through the same call, so the reset is particular to the root.
        root->set_name(c.gc(), common::AvmString::new_utf8(c.gc(), "renamed"));
        builtin_movies::load_initial_loading_swf(*root, c, "a.swf", *resolved);
        EXPECT_EQ(root->name()->to_utf8(), "");
    });
}

}  // namespace
}  // namespace vindle
