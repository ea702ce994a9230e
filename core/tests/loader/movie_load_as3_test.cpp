// Movie loads into clips, continued: AS3 loads (sequences, AVM1 movies and
// images under a Loader, bytes completing at the end of frames), preload ticks,
// unfinished loads holding the frame, root movie replacement and the built-in
// movies.

#include <gtest/gtest.h>

#include "core/builtin_movies.hpp"
#include "core/display_object/bitmap.hpp"
#include "core/display_object/loader_display.hpp"
#include "core/display_object/stage.hpp"
#include "core/tests/loader/movie_load_util.hpp"
#include "core/tests/loader/test_util.hpp"
#include "core/timeline/unload.hpp"

namespace vindle {
namespace {

using namespace loader_testing;
using namespace loader_movie_testing;
using display_object::MovieClip;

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
    const Case cases[] = {
        {"movie (an AVM1 movie)", swf, {"as3 open", "as3 progress 0/" + n, "as3 progress " + n + "/" + n}},
        {"missing file",
         std::nullopt,
         {"as3 open", "as3 httpStatus 0 false", "as3 ioError Movie loader error"}},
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
            t.hooks->loader_object = DisplayObject(loader_object);
            auto placeholder = MovieClip::create(ctx.gc(), ctx.root_movie());
            placeholder->set_name(ctx.gc(), common::AvmString::new_utf8(ctx.gc(), "placeholder"));
            replace_at_depth(ctx.gc(), DisplayObject(loader_object), DisplayObject(placeholder), 0);
        });
        auto result = t.load_into(
            [](UpdateContext& ctx) { return child_named(ctx, "loader")->raw_container()->child_by_depth(0); },
            c.url.empty() ? t.url("loaded.bin") : c.url,
            [](UpdateContext& ctx, DisplayObject) { return avm2_context(ctx); });
        EXPECT_TRUE(result.has_value());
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
        add_child_clip(ctx, "placeholder", 3);
    });
    ASSERT_TRUE(t.load_into([](UpdateContext& c) { return child_named(c, "placeholder"); },
                            t.url("loaded.swf"),
                            [](UpdateContext& c, DisplayObject) { return avm2_context(c); }));
    const auto& calls = t.hooks->calls;
    EXPECT_NE(std::find(calls.begin(), calls.end(), "as3 avm1movie"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "as3 expose"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "as3 state loaded content=MovieClip"), calls.end());
    t.update([&](UpdateContext& c) {
        DisplayObject loader_object = t.hooks->loader_object;
        auto clip = loader_object->raw_container()->child_at_index(0).as<MovieClip>();
        ASSERT_TRUE(clip);
        EXPECT_EQ(clip->movie()->url(), t.url("loaded.swf"));
        EXPECT_EQ(clip->depth(), AVM1_IN_LOADER_DEPTH);
        EXPECT_EQ(loader_object->raw_container()->child_by_depth(AVM1_IN_LOADER_DEPTH), DisplayObject(clip));
        EXPECT_EQ(c.load_manager->size(), 1u);  // until "complete" went out
        ASSERT_TRUE(clip->shared()->loader_info);

        // The exit-frame share: "init" first; the record goes once "complete" did.
        t.hooks->complete_after = 2;
        clip->set_flag(MovieClipFlags::INITIALIZED, true);
        c.load_manager->run_exit_frame(c);
        EXPECT_EQ(c.load_manager->size(), 1u);
        c.load_manager->run_exit_frame(c);
        EXPECT_EQ(c.load_manager->size(), 0u);
    });
}

// A Loader's own display object takes the loaded image as its one child.
TEST(LoaderMovieLoadTest, As3ImageGoesIntoTheLoaderDisplay) {
    LoadPlayer t;
    t.write("root.swf", avm1_movie());
    t.write("tiny.png", read_fixture("loader/tiny.png"));
    t.load_root("root.swf");
    t.update([&](UpdateContext& ctx) {
        auto loader = display_object::LoaderDisplay::create(ctx.gc(), ctx.root_movie());
        replace_at_depth(ctx.gc(), ctx.stage->root_clip(), DisplayObject(loader), 2);
        t.hooks->loader_object = DisplayObject(loader);
        add_child_clip(ctx, "placeholder", 3);
    });
    ASSERT_TRUE(t.load_into([](UpdateContext& c) { return child_named(c, "placeholder"); }, t.url("tiny.png"),
                            [](UpdateContext& c, DisplayObject) { return avm2_context(c); }));
    t.update([&](UpdateContext&) {
        auto loader = t.hooks->loader_object.as<display_object::LoaderDisplay>();
        ASSERT_TRUE(loader);
        ASSERT_TRUE(loader->content());
        EXPECT_EQ(loader->content().kind(), DisplayObjectKind::Bitmap);
        EXPECT_EQ(loader->content()->parent(), DisplayObject(loader));
        EXPECT_EQ(loader->raw_container()->num_children(), 1u);
    });
}

// An image through an AS3 Loader: the first progress while the LoaderInfo holds a
// placeholder, then all bytes, and "init"/"complete" at once.
TEST(LoaderMovieLoadTest, As3Image) {
    LoadPlayer t;
    t.write("root.swf", avm1_movie());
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
    EXPECT_EQ(t.hooks->events(),
              (std::vector<std::string>{"as3 open", "as3 progress 0/" + n, "as3 progress " + n + "/" + n,
                                        "as3 init+complete"}));
    // The load state while the first progress event went out: the placeholder
    // movie ("file:///") with the real length and no content yet.
    const auto& calls = t.hooks->calls;
    auto first = std::find(calls.begin(), calls.end(), "as3 progress 0/" + n);
    ASSERT_NE(first, calls.end());
    EXPECT_EQ(*(first - 1), "as3 state not-yet-loaded url=file:/// len=" + n + " content=MovieClip");
    EXPECT_NE(std::find(calls.begin(), calls.end(), "as3 state type Png"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "as3 state loaded content=Bitmap"), calls.end());
    t.update([&](UpdateContext& c) {
        EXPECT_EQ(t.hooks->loader_object->raw_container()->child_at_index(0).kind(),
                  DisplayObjectKind::Bitmap);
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
    const Case cases[] = {{"movie", avm1_movie(), 1}, {"image", read_fixture("loader/tiny.png"), 2}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        LoadPlayer t;
        t.write("root.swf", avm1_movie());
        t.load_root("root.swf");
        t.update([&](UpdateContext& c) {
            t.hooks->loader_object = DisplayObject(add_child_clip(c, "loader", 2));
            auto target = add_child_clip(c, "placeholder", 3);
            const LoaderHandle h = c.load_manager->add_loader(
                c.gc(), MovieLoader{DisplayObject(target),
                                    std::nullopt,
                                    avm2_context(c, common::SandboxType::LocalTrusted),
                                    std::nullopt,
                                    {},
                                    LoadStatus::Pending});
            auto r = MovieLoader::movie_loader_data(h, c, k.bytes, std::nullopt,
                                                    c.root_movie()->url() + "/[[DYNAMIC]]/1", 0, false,
                                                    c.root_movie()->url());
            EXPECT_TRUE(r.has_value());
        });
        const std::string n = std::to_string(k.bytes.size());
        EXPECT_EQ(t.hooks->events(),
                  (std::vector<std::string>{"as3 progress 0/" + n, "as3 progress " + n + "/" + n}));
        auto loaded = [&] {
            return std::count_if(t.hooks->calls.begin(), t.hooks->calls.end(),
                                 [](const std::string& c) { return c.starts_with("as3 state loaded"); });
        };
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
        auto data = common::SwfMovieData::from_data(swf, "file:///loaded.swf", std::nullopt, std::nullopt);
        ASSERT_TRUE(data);
        common::SwfMovie movie = common::SwfMovie::make(c.gc(), std::move(*data));
        display_object::replace_with_movie(*clip, c, movie, true, nullptr);
        handle = c.load_manager->add_loader(
            c.gc(), MovieLoader{DisplayObject(clip), std::nullopt, avm1_context(c, true), std::nullopt, movie,
                                LoadStatus::Preloading});
        // A budget that runs out at its first check.
        tag_utils::PreloadBudget tiny;
        tiny.op_allowance = 1;
        tiny.ops_per_check = 1;
        tiny.time_limit = std::chrono::nanoseconds(0);
        tiny.update_start = std::chrono::steady_clock::now() - std::chrono::seconds(1);
        auto step = MovieLoader::preload_tick(handle, c, tiny, 200);
        ASSERT_TRUE(step.has_value());
        EXPECT_FALSE(*step);
        EXPECT_EQ(c.load_manager->get(handle)->status, LoadStatus::Preloading);
    });
    ASSERT_EQ(t.hooks->events().size(), 1u);
    const std::string n = std::to_string(swf.size());
    EXPECT_TRUE(t.hooks->events()[0].starts_with("avm1 mcl.broadcastMessage(onLoadProgress, target_obj, "));
    EXPECT_NE(t.hooks->events()[0],
              "avm1 mcl.broadcastMessage(onLoadProgress, target_obj, " + n + ", " + n + ")");
    EXPECT_TRUE(t.hooks->events()[0].ends_with(", " + n + ")"));

    // The frame loop finishes it: the completion carries status 0.
    t.hooks->calls.clear();
    t.player->lock()->run_frame();
    EXPECT_EQ(t.hooks->events(),
              (std::vector<std::string>{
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
    const Case cases[] = {
        {LoadBehavior::Streaming, 1}, {LoadBehavior::Delayed, 0}, {LoadBehavior::Blocking, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(static_cast<int>(k.behavior));
        LoadPlayer t(true, k.behavior);
        t.write("root.swf", avm1_movie());
        t.load_root("root.swf");
        t.update([&](UpdateContext& c) {
            // A record whose target is not a clip never finishes its preload.
            auto image = display_object::Bitmap::create(c.gc(), 0, 1, 1, false);
            c.load_manager->add_loader(
                c.gc(), MovieLoader{DisplayObject(image), std::nullopt, avm1_context(c, true), std::nullopt,
                                    c.root_movie(), LoadStatus::Preloading});
        });
        t.player->lock()->run_frame();
        t.update([&](UpdateContext& c) {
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
        root->set_avm1_object(c.gc(), c.gc().alloc<FakeObject>("root_obj"));
        t.hooks->saved = {{common::AvmString::new_utf8(c.gc(), "score"), c.gc().alloc<FakeObject>("v")}};
    });

    // Not a movie: nothing reported after the load started; the root movie stays.
    auto refused = t.load_into([](UpdateContext& c) { return c.stage->root_clip(); }, t.url("next.png"),
                               [](UpdateContext& c, DisplayObject) { return avm1_context(c, true); });
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().to_string(), "Unexpected content of type PNG, expected SWF");
    EXPECT_EQ(t.hooks->events(),
              std::vector<std::string>{"avm1 mcl.broadcastMessage(onLoadStart, root_obj)"});

    t.hooks->calls.clear();
    ASSERT_TRUE(t.load_into([](UpdateContext& c) { return c.stage->root_clip(); }, t.url("next.swf"),
                            [](UpdateContext& c, DisplayObject) { return avm1_context(c, true); }));
    const std::string n = std::to_string(swf.size());
    // The new root has no AVM1 object without an engine, so the later events name undefined.
    EXPECT_EQ(t.hooks->events(),
              (std::vector<std::string>{
                  "avm1 mcl.broadcastMessage(onLoadStart, root_obj)",
                  "avm1 mcl.broadcastMessage(onLoadProgress, undefined, " + n + ", " + n + ")",
                  "avm1 mcl.broadcastMessage(onLoadProgress, undefined, " + n + ", " + n + ")",
                  "avm1 mcl.broadcastMessage(onLoadComplete, undefined, 0)",
              }));
    EXPECT_NE(std::find(t.hooks->calls.begin(), t.hooks->calls.end(), "avm1 save vars"),
              t.hooks->calls.end());
    t.update([&](UpdateContext& c) {
        EXPECT_EQ(c.root_movie()->url(), t.url("next.swf"));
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
        const uint8_t version = clip->movie()->version();

        builtin_movies::load_initial_loading_swf(*clip, c, "::bad::", std::unexpected(url::ParseError{}));
        EXPECT_EQ(clip->movie()->url(), "::bad::");
        EXPECT_EQ(clip->shared()->preload_frame, 0);  // -1 frames loaded
        EXPECT_EQ(clip->total_frames(), 0);

        auto resolved = url::Url::parse("https://example.com/a.swf");
        ASSERT_TRUE(resolved);
        clip = add_child_clip(c, "target2", 6);
        builtin_movies::load_initial_loading_swf(*clip, c, "a.swf", *resolved);
        EXPECT_EQ(clip->movie()->url(), "https://example.com/a.swf");
        EXPECT_EQ(clip->movie()->version(), version);
        EXPECT_EQ(clip->shared()->preload_frame, 1);
        EXPECT_EQ(clip->name()->to_utf8(), "target2");

        builtin_movies::load_error_swf(*clip, c, "https://example.com/b.bin");
        EXPECT_EQ(clip->movie()->url(), "https://example.com/b.bin");
        EXPECT_EQ(clip->movie()->version(), 0);
        EXPECT_EQ(clip->shared()->preload_frame, 0);

        // The root gets its default name back (an AVM1 level's is empty).
        auto root = c.stage->root_clip().as<MovieClip>();
        root->set_name(c.gc(), common::AvmString::new_utf8(c.gc(), "renamed"));
        builtin_movies::load_initial_loading_swf(*root, c, "a.swf", *resolved);
        EXPECT_EQ(root->name()->to_utf8(), "");
    });
}

}  // namespace
}  // namespace vindle
