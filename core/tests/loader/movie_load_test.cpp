// Movie loads into clips, from the request to what the scripts of both engines
// hear: the loading and error movies, the installed movie or image, the events in
// order, records that vanish, targets found again, and root movie replacement.

#include <gtest/gtest.h>

#include "core/builtin_movies.hpp"
#include "core/display_object/bitmap.hpp"
#include "core/tests/loader/movie_load_util.hpp"
#include "core/tests/loader/test_util.hpp"
#include "core/timeline/unload.hpp"

namespace vindle {
namespace {

using namespace loader_testing;
using namespace loader_movie_testing;
using display_object::MovieClip;

// AVM1 loads into a child clip: what MovieClipLoader hears, and what the clip shows.
TEST(LoaderMovieLoadTest, Avm1Sequences) {
    // One movie is both the root and the loaded file, so the URL is what tells the two apart
    // afterwards.
    const Bytes swf = avm1_movie();
    // The size goes into the expected onLoadProgress text, where bytes loaded and bytes in total
    // are both n because the report comes once the whole file is in.
    const std::string n = std::to_string(swf.size());
    struct Case {
        const char* name;
        std::optional<Bytes> file;  // none: the file is missing
        bool broadcaster;
        std::vector<std::string> events;
        // Holds 3 when all frames of the movie are loaded, or -1 as a marker for a clip whose
        // preload_frame is still 0.
        int frames_loaded;     // of the target afterwards
        std::string url = "";  // the file in the player's folder when empty
    };
    // The point of failure decides what is heard. A body that fails comes after onLoadStart and
    // gives LoadNeverCompleted, while a fetch that fails gives URLNotFound with no onLoadStart
    // before it. Data of no known kind counts as a finished load: it reports progress 0, 0 and
    // onLoadComplete but leaves the clip without frames. The last argument of the error is the
    // HTTP status, 404 for the status host and 0 where there was no answer to take one from.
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
        // Each case gets its own player and an emptied folder, so a loaded.bin from the case
        // before cannot turn a missing file into one that exists.
        LoadPlayer t;
        t.write("root.swf", swf);
        t.load_root("root.swf");
        if (c.file) t.write("loaded.bin", *c.file);
        t.update([&](UpdateContext& ctx) { add_child_clip(ctx, "target", 5); });

        // With no URL given the request goes to loaded.bin, which for the missing-file case was
        // not written.
        const std::string url = c.url.empty() ? t.url("loaded.bin") : c.url;
        auto result =
            t.load_into([](UpdateContext& ctx) { return child_named(ctx, "target"); }, url,
                        [&](UpdateContext& ctx, DisplayObject) { return avm1_context(ctx, c.broadcaster); });
        // A failed load still ends with a value: the failure is told to the scripts through the
        // broadcaster and is not returned by the task. The error text is evaluated only when the
        // check fails, so reading error() here does not touch a result that holds a value.
        EXPECT_TRUE(result.has_value()) << result.error().to_string();
        EXPECT_EQ(t.hooks->events(), c.events);
        t.update([&](UpdateContext& ctx) {
            auto clip = child_named(ctx, "target").as<MovieClip>();
            ASSERT_TRUE(clip);
            // A preload_frame of 0 means that no frame was preloaded, so frames_loaded() is not
            // consulted and the marker -1 is compared instead.
            const int loaded = clip->shared()->preload_frame == 0 ? -1 : clip->frames_loaded();
            EXPECT_EQ(loaded, c.frames_loaded);
            // This holds for the failed loads too: the clip ends up with a movie record that
            // carries the requested URL, although no content came with it.
            EXPECT_EQ(clip->movie()->url(), url);
            EXPECT_TRUE(clip->is_root());
            // The load replaces the movie inside the clip and leaves the clip at the depth where
            // add_child_clip put it.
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
    // Attached after the root has loaded, so that the list holds only calls queued from here on.
    auto queued = record_queued_calls(t);
    // Clip "a" gets a load that succeeds and "b" one whose file is missing, to show that both
    // records are dropped but only the success queues a call.
    t.update([&](UpdateContext& ctx) {
        add_child_clip(ctx, "a", 5);
        add_child_clip(ctx, "b", 6);
    });
    ASSERT_TRUE(t.load_into([](UpdateContext& c) { return child_named(c, "a"); }, t.url("loaded.swf"),
                            [](UpdateContext& c, DisplayObject) { return avm1_context(c, true); }));
    ASSERT_TRUE(t.load_into([](UpdateContext& c) { return child_named(c, "b"); }, t.url("missing.swf"),
                            [](UpdateContext& c, DisplayObject) { return avm1_context(c, true); }));
    // Both loads have run to their end, yet their records stay until a frame is run.
    EXPECT_EQ(t.update([](UpdateContext& c) { return c.load_manager->size(); }), 2u);
    // Drops what was queued during the loads, so the list below shows the work of one frame alone.
    queued->clear();
    t.player->lock()->run_frame();
    // The clip's first frame step with the new movie sends it the Load event.
    EXPECT_EQ(*queued, (std::vector<std::string>{"a_obj.onLoad(?, ?)", "mcl.broadcastMessage(?, a_obj)"}));
    // The failed record for "b" is gone as well, and the list above has no entry for it.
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
        // A record is added by hand and removed at once, which gives a handle that once was valid.
        // Each loader step has to look the record up again through the handle, because it can
        // vanish between any two steps.
        const LoaderHandle h = c.load_manager->add_loader(c.gc(), MovieLoader{DisplayObject(clip),
                                                                              std::nullopt,
                                                                              avm1_context(c, true),
                                                                              std::nullopt,
                                                                              {},
                                                                              LoadStatus::Pending});
        ASSERT_TRUE(c.load_manager->remove(h));
        // Generic because the steps need not share one result type; it asks only that the result
        // is an error and that the error is Cancelled.
        auto is_cancelled = [](const auto& r) {
            return !r && r.error().template is<loader::Error::Cancelled>();
        };
        EXPECT_TRUE(is_cancelled(MovieLoader::movie_loader_progress(h, c, 1, 2)));
        EXPECT_TRUE(is_cancelled(MovieLoader::movie_loader_complete(h, c, DisplayObject(), 0)));
        EXPECT_TRUE(is_cancelled(MovieLoader::movie_loader_error(h, c, "m", 0, false, "u", false)));
        const Bytes swf = avm1_movie();
        EXPECT_TRUE(is_cancelled(
            MovieLoader::movie_loader_data(h, c, swf, std::nullopt, "u", 0, false, std::nullopt)));
        // With no limit on the budget, a step that stops here cannot have stopped because its
        // budget ran out.
        tag_utils::PreloadBudget budget = tag_utils::PreloadBudget::unlimited();
        auto tick = MovieLoader::preload_tick(h, c, budget, 0);
        EXPECT_TRUE(!tick && tick.error().is<loader::Error::Cancelled>());
        // add_child_clip gave the clip the root's movie, so finding that movie again shows that
        // none of the cancelled steps installed another.
        EXPECT_EQ(clip->movie(), c.root_movie());  // nothing changed
    });
    EXPECT_TRUE(t.hooks->events().empty());

    // Renamed between the request and the task's first step: dropped.
    std::optional<std::expected<void, loader::Error>> result;
    // The lambda captures nothing and takes what it needs as parameters, since those are kept in
    // the coroutine frame while captures would stay in the lambda object.
    auto run = [](LoadTask task, std::optional<std::expected<void, loader::Error>>& out) -> Task<void> {
        out = co_await std::move(task);
    };
    // Both loads are requested and their targets changed within one update, before the executor
    // runs, so the tasks take their first step with the changes already made.
    LoadTask task = t.update([&](UpdateContext& c) {
        auto clip = add_child_clip(c, "renamed", 7);
        auto moved = add_child_clip(c, "moved", 8);
        LoadTask first = c.load_manager->load_movie_into_clip(c.gc(), t.player, DisplayObject(clip),
                                                              Request::get(t.url("loaded.swf")), std::nullopt,
                                                              avm1_context(c, true));
        LoadTask second = c.load_manager->load_movie_into_clip(c.gc(), t.player, DisplayObject(moved),
                                                               Request::get(t.url("loaded.swf")),
                                                               std::nullopt, avm1_context(c, true));
        // Only the result of the first load is checked, so this wrapper discards the one for
        // "moved"; its outcome is seen in the events and in the clip's URL.
        t.executor->spawn([](LoadTask s) -> Task<void> { (void)co_await std::move(s); }(std::move(second)));
        clip->set_name(c.gc(), common::AvmString::new_utf8(c.gc(), "other"));
        // The same name at another depth is found again.
        DisplayObject root = c.stage->root_clip();
        // The clip is unloaded and then taken out of the root, so the name "moved" is free for the
        // new clip at depth 9.
        display_object::avm1_unload(*moved, c);
        remove_child(c.gc(), root, DisplayObject(moved));
        auto again = add_child_clip(c, "moved", 9);
        (void)again;
        return first;
    });
    // Clears the log before either task runs, so that whatever is in it afterwards comes from the
    // two loads.
    t.hooks->calls.clear();
    t.executor->spawn(run(std::move(task), result));
    t.executor->run_until_idle();
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(result->has_value());
    // A target that cannot be found ends the task with Cancelled, unlike a failed fetch, which
    // ends it with a value.
    EXPECT_TRUE(result->error().is<loader::Error::Cancelled>());
    // Only the load of "moved" was heard of, on the clip now at depth 9.
    ASSERT_FALSE(t.hooks->events().empty());
    // The old and the new clip both have an object named "moved_obj", so this line rules out the
    // renamed clip only; the depth and the URL checked below show which "moved" received the
    // movie.
    for (const std::string& e : t.hooks->events()) EXPECT_NE(e.find("moved_obj"), std::string::npos) << e;
    t.update([&](UpdateContext& c) {
        EXPECT_EQ(child_named(c, "moved")->depth(), 9);
        EXPECT_EQ(child_named(c, "moved").as<MovieClip>()->movie()->url(), t.url("loaded.swf"));
        // The renamed clip keeps the movie it was created with, whose URL is that of root.swf.
        EXPECT_NE(child_named(c, "other").as<MovieClip>()->movie()->url(), t.url("loaded.swf"));
    });
}

// An AVM1 load into the root clip of an AS3 movie is ignored.
TEST(LoaderMovieLoadTest, Avm1LoadIntoAs3RootIsIgnored) {
    LoadPlayer t;
    t.write("root.swf", avm1_movie());
    t.load_root("root.swf");
    // Declared outside the update because the coroutine below writes to it by reference later,
    // when the executor runs.
    bool ready = false;
    t.update([&](UpdateContext& c) {
        auto clip = add_child_clip(c, "as3", 4);
        // The movie itself is an AVM1 one; setting a loader info on the clip is what makes it
        // count as the root of an AS3 movie here.
        clip->shared()->loader_info.set(c.gc(), c.gc().alloc<FakeObject>("li"));
        LoadTask task = c.load_manager->load_movie_into_clip(c.gc(), t.player, DisplayObject(clip),
                                                             Request::get(t.url("x.swf")), std::nullopt,
                                                             avm1_context(c, true));
        // The load is turned away while the request is made: no record exists even before the task
        // has run.
        EXPECT_EQ(c.load_manager->size(), 0u);
        t.executor->spawn([](LoadTask s, bool& r) -> Task<void> { r = (co_await std::move(s)).has_value(); }(
                                                      std::move(task), ready));
    });
    t.executor->run_until_idle();
    // Being ignored is no error, so the task still ends with a value.
    EXPECT_TRUE(ready);
    // Looks at calls rather than events(), so a change of state without an event would fail the
    // check too.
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
    // The byte counts are those of the PNG inside the envelope, not of signed.der: progress is
    // reported on the unwrapped content.
    const std::string n = std::to_string(read_fixture("loader/tiny.png").size());
    EXPECT_EQ(t.hooks->events(),
              (std::vector<std::string>{
                  "avm1 mcl.broadcastMessage(onLoadStart, target_obj)",
                  "avm1 mcl.broadcastMessage(onLoadProgress, target_obj, " + n + ", " + n + ")",
                  "avm1 mcl.broadcastMessage(onLoadComplete, target_obj, 0)",
              }));
    // Making the bitmap is no script event, so events() leaves it out and the line has to be
    // searched for in the full log.
    EXPECT_NE(std::find(t.hooks->calls.begin(), t.hooks->calls.end(),
                        "as3 Bitmap 4x3 transparent=false first=ff0000ff"),
              t.hooks->calls.end());
    t.update([&](UpdateContext& c) {
        auto clip = child_named(c, "target").as<MovieClip>();
        EXPECT_EQ(clip->current_frame(), 1);
        EXPECT_EQ(clip->frames_loaded(), 1);
        DisplayObject image = clip->raw_container()->child_by_depth(1);
        ASSERT_TRUE(image);
        EXPECT_EQ(image.kind(), DisplayObjectKind::Bitmap);
        // The movie record of an image: its pixel size in twips, one frame.
        EXPECT_EQ(clip->movie()->stage_rect().x_max.get(), 80);
        // A pixel is 20 twips: the image of 4 by 3 pixels gives 4 * 20 = 80 above and 3 * 20 = 60
        // here.
        EXPECT_EQ(clip->movie()->stage_rect().y_max.get(), 60);
        EXPECT_EQ(clip->movie()->num_frames(), 1);
    });
}

// Without a script engine an image still becomes a Bitmap object over the pixels.
TEST(LoaderMovieLoadTest, ImageWithoutEngine) {
    // False leaves the hooks out of the player, so avm2_construct_bitmap of the fake is not there
    // to make the object.
    LoadPlayer t(false);
    t.write("root.swf", avm1_movie());
    t.write("tiny.png", read_fixture("loader/tiny.png"));
    t.load_root("root.swf");
    t.update([&](UpdateContext& c) { add_child_clip(c, "target", 5); });
    ASSERT_TRUE(t.load_into([](UpdateContext& c) { return child_named(c, "target"); }, t.url("tiny.png"),
                            [](UpdateContext& c, DisplayObject) { return avm1_context(c, true); }));
    t.update([&](UpdateContext& c) {
        auto clip = child_named(c, "target").as<MovieClip>();
        auto image = clip->raw_container()->child_by_depth(1).as<display_object::Bitmap>();
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width_px(), 4);
        EXPECT_EQ(image->height_px(), 3);
        // The object must have its pixel data attached, not just the right size.
        ASSERT_TRUE(image->bitmap_data());
        EXPECT_EQ(image->bitmap_data().width(), 4u);
    });
}

}  // namespace
}  // namespace vindle
