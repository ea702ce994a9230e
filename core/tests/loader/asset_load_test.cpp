// Asset movie loads through a whole player: the importer's preload stops at its
// ImportAssets tag and waits, the load task (run on the test executor through the
// null navigator) fetches and preloads the asset movie, and the importer then
// plays with the imported characters; a fetch that fails releases the importer
// too. The importer and asset movies are written to a folder of their own.

#include <string>

#include <gtest/gtest.h>

#include "core/display_object/movie_clip.hpp"
#include "core/display_object/stage.hpp"
#include "core/library.hpp"
#include "core/loader/asset_load.hpp"
#include "core/tests/display/clip_player_util.hpp"
#include "core/tests/timeline/test_util.hpp"

namespace vindle {
namespace {

using namespace tests;
using namespace timeline_test;
using display_object::MovieClip;
using namespace clip_testing;

// Imports Sym (as 7) from `url`, exports its own shape 2 as Box, places 7 on frame 1.
Bytes importer_movie(const std::string& url) {
    return swf_file_frames(
        8, 1,
        concat({define_shape(2, 30, 30), export_assets_tag({{2, "Box"}}),
                import_assets_tag(url, {{7, "Sym"}}), Place2(1).id(7).bytes(), show_frame(), end_tag()}));
}

// Exports its sprite 3 as Sym.
Bytes asset_movie() {
    const Bytes sprite = define_sprite(3, 1, concat({Place2(1).id(4).bytes(), show_frame(), end_tag()}));
    return swf_file_frames(
        8, 1,
        concat({define_shape(4, 40, 40), sprite, export_assets_tag({{3, "Sym"}}), show_frame(), end_tag()}));
}

TEST(AssetMovieLoad, ImporterWaitsThenPlaysWithTheImportedSprite) {
    MovieFolder folder("ok");
    folder.write("importer.swf", importer_movie("assets.swf"));
    folder.write("assets.swf", asset_movie());
    FolderPlayer p(folder);
    p.load_root("importer.swf");

    // The first frame's preload stops at ImportAssets: nothing is loaded, nothing placed.
    p.run_frame();
    p.with_root([](UpdateContext&, MovieClip& root) {
        EXPECT_TRUE(root.shared()->waiting_for_imports);
        EXPECT_EQ(root.frames_loaded(), 0);
        EXPECT_EQ(root.current_frame(), 0);
    });
    // Waiting reads nothing more, however many frames pass.
    p.run_frame();
    p.with_root([](UpdateContext&, MovieClip& root) { EXPECT_TRUE(root.shared()->waiting_for_imports); });

    // The load task runs: the asset movie is fetched and preloaded, Sym is bound as 7.
    p.executor->run_until_idle();
    p.with_root([](UpdateContext& context, MovieClip& root) {
        EXPECT_FALSE(root.shared()->waiting_for_imports);
        auto lib = context.library->library_for_movie(root.movie());
        ASSERT_TRUE(lib);
        auto seven = lib->movie_clip(7);
        ASSERT_TRUE(seven);
        EXPECT_EQ(seven->id(), 3);
        EXPECT_EQ(seven->movie()->url().substr(seven->movie()->url().size() - 10), "assets.swf");
        // The importer's Box is offered to the asset movie (its id 2 is free there).
        auto asset_lib = context.library->library_for_movie(seven->movie());
        ASSERT_TRUE(asset_lib);
        EXPECT_TRUE(asset_lib->character_by_export_name(wstr::WString::from_utf8("Box")));
    });

    // The importer's preload reads on and its first frame places the imported sprite.
    p.run_frame();
    p.with_root([](UpdateContext&, MovieClip& root) {
        EXPECT_TRUE(root.shared()->preload_finished());
        EXPECT_EQ(root.current_frame(), 1);
        auto child = root.raw_container()->child_by_depth(1).as<MovieClip>();
        ASSERT_TRUE(child);
        EXPECT_EQ(child->id(), 3);
    });
}

TEST(AssetMovieLoad, FailedFetchReleasesTheImporterWithoutTheCharacters) {
    MovieFolder folder("missing");
    folder.write("importer.swf", importer_movie("missing.swf"));
    FolderPlayer p(folder);
    LogCapture log;
    p.load_root("importer.swf");
    p.run_frame();
    p.with_root([](UpdateContext&, MovieClip& root) { EXPECT_TRUE(root.shared()->waiting_for_imports); });

    p.executor->run_until_idle();
    EXPECT_EQ(log.count("Could not fetch: \""), 1u);
    p.with_root([](UpdateContext& context, MovieClip& root) {
        EXPECT_FALSE(root.shared()->waiting_for_imports);
        EXPECT_FALSE(context.library->library_for_movie(root.movie())->character_by_id(7));
    });
    p.run_frame();
    p.with_root([](UpdateContext&, MovieClip& root) {
        EXPECT_TRUE(root.shared()->preload_finished());
        EXPECT_EQ(root.current_frame(), 1);
        EXPECT_FALSE(root.raw_container()->child_by_depth(1));
    });
}

// ImportAssets always ends the preload call it is read in; an empty URL records
// no names and starts no load. (Without a navigator no load starts either.)
TEST(AssetMovieLoad, ImportAssetsEndsThePreloadCall) {
    for (const char* url : {"", "elsewhere.swf"}) {
        SCOPED_TRACE(url);
        with_env([&](Env& env) {
            auto clip = env.root_clip(open_movie(
                env.mc, swf_file_frames(8, 1,
                                        concat({import_assets_tag(url, {{7, "A"}, {8, "B"}}),
                                                define_shape(9, 10, 10), show_frame(), end_tag()}))));
            auto budget = tag_utils::PreloadBudget::unlimited();
            EXPECT_FALSE(clip->preload(env.context, budget));
            EXPECT_FALSE(clip->shared()->waiting_for_imports);
            auto lib = env.root.library.library_for_movie(clip->movie());
            EXPECT_FALSE(lib->character_by_id(9));  // not read yet
            EXPECT_EQ(lib->import_id(wstr::WString::from_utf8("B")).has_value(), *url != '\0');
            EXPECT_TRUE(clip->preload(env.context, budget));
            EXPECT_TRUE(lib->character_by_id(9));
        });
    }
}

}  // namespace
}  // namespace vindle
