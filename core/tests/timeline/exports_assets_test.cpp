// Exports and imports between movies: an importer's requested names bound to the
// asset movie's characters under the importer's ids, the importer's exports offered
// to the asset movie, and the end of an asset load in each of its outcomes (a SWF,
// other content, a body that does not parse, a failed fetch), which always
// releases the importer's preload.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/tests/timeline/test_util.hpp"
#include "core/timeline/exports.hpp"

namespace vindle {
namespace {

using namespace tests;
using namespace timeline_test;
using namespace display_object;

Bytes export_assets(const std::vector<std::pair<uint16_t, std::string>>& entries) {
    return export_assets_tag(entries);
}

Bytes import_assets(const std::string& url, const std::vector<std::pair<uint16_t, std::string>>& entries) {
    return import_assets_tag(url, entries);
}

// Imports Sym as id 7 and Missing as id 8; exports its own shape 2 as Box.
Bytes exports_assets_importer_movie() {
    return swf_file_frames(
        7, 1,
        concat({define_shape(2, 30, 30), export_assets({{2, "Box"}}),
                import_assets("assets.swf", {{7, "Sym"}, {8, "Missing"}}), show_frame(), end_tag()}));
}

// Exports sprite 3 as Sym and shape 4 as Other; with `own_two`, a shape 2 of its own.
Bytes exports_assets_asset_movie(bool own_two) {
    const Bytes sprite = define_sprite(3, 1, concat({Place2(1).id(4).bytes(), show_frame(), end_tag()}));
    return swf_file_frames(
        7, 1,
        concat({define_shape(4, 40, 40), sprite, own_two ? define_shape(2, 90, 90) : Bytes{},
                export_assets({{3, "Sym"}, {4, "Other"}}), show_frame(), end_tag()}));
}

gc::Gc<MovieLibrary> library_of(Env& env, const gc::Gc<MovieClip>& clip) {
    return env.root.library.library_for_movie(clip->movie());
}

TEST(ExportsAndImports, RequestedExportsReachTheImporterUnderItsIds) {
    for (bool own_two : {false, true}) {
        SCOPED_TRACE(own_two ? "the asset movie has its own id 2" : "id 2 is free in the asset movie");
        with_env([&](Env& env) {
            auto importer = env.load(exports_assets_importer_movie());
            auto importer_lib = library_of(env, importer);
            ASSERT_TRUE(importer_lib);
            EXPECT_EQ(importer_lib->import_id(wstr::WString::from_utf8("Sym")), 7);
            importer->shared()->waiting_for_imports = true;

            const Bytes body = exports_assets_asset_movie(own_two);
            auto asset = install_asset_movie(env.context, importer, body, "http://example.org/assets.swf");
            ASSERT_TRUE(asset);
            EXPECT_FALSE(importer->shared()->waiting_for_imports);
            EXPECT_EQ(asset->shared()->importer(), importer);
            EXPECT_TRUE(asset->shared()->preload_finished());
            EXPECT_EQ(asset->movie()->url(), "http://example.org/assets.swf");
            EXPECT_EQ(asset->movie()->loader_url(),
                      std::optional<std::string>("http://example.org/assets.swf"));
            auto asset_lib = library_of(env, asset);
            ASSERT_TRUE(asset_lib);

            // Id 7 of the importer is the asset movie's character 3, exported as Sym by both.
            auto seven = importer_lib->character_by_id(7);
            auto three = asset_lib->character_by_id(3);
            ASSERT_TRUE(seven && three);
            EXPECT_EQ(seven->object(), three->object());
            auto by_name = importer_lib->character_by_export_name(wstr::WString::from_utf8("sym"));
            ASSERT_TRUE(by_name);
            EXPECT_EQ(by_name->first, 7);
            EXPECT_TRUE(asset_lib->character_by_export_name(wstr::WString::from_utf8("Sym")));
            // Nobody imported Other; Missing is not exported.
            EXPECT_FALSE(importer_lib->character_by_export_name(wstr::WString::from_utf8("Other")));
            EXPECT_FALSE(importer_lib->character_by_id(8));
            // The importer places its imported sprite like one of its own.
            EXPECT_TRUE(importer->instantiate_child(env.context, 7, 1, swf::PlaceObject{}));

            // The importer's Box reaches the asset movie only where id 2 is free.
            auto two = asset_lib->character_by_id(2);
            ASSERT_TRUE(two);
            EXPECT_EQ(two->object() == importer_lib->character_by_id(2)->object(), !own_two);
            EXPECT_EQ(asset_lib->character_by_export_name(wstr::WString::from_utf8("Box")).has_value(),
                      !own_two);
        });
    }
}

TEST(ExportsAndImports, EveryOutcomeOfAnAssetLoadReleasesTheImporter) {
    struct Case {
        const char* name;
        Bytes body;
        const char* log;
    };
    const Case cases[] = {
        {"a PNG",
         {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13},
         "Unsupported content type for ImportAssets: Png"},
        {"an empty body", {}, "Unsupported content type for ImportAssets: Unknown"},
        {"a JPEG", {0xFF, 0xD8, 0xFF, 0xE0, 0, 16}, "Unsupported content type for ImportAssets: Jpeg"},
        {"a SWF that does not read",
         {'F', 'W', 'S', 7, 100, 0, 0, 0, 0x50},
         "Could not parse imported movie"},
        {"a SWF exporting nothing", swf_file_frames(7, 1, concat({show_frame(), end_tag()})), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        with_env([&](Env& env) {
            LogCapture log;
            auto importer = env.load(exports_assets_importer_movie());
            importer->shared()->waiting_for_imports = true;
            auto asset = install_asset_movie(env.context, importer, c.body, "file:///assets.swf");
            EXPECT_FALSE(importer->shared()->waiting_for_imports);
            if (c.log) {
                EXPECT_FALSE(asset);
                EXPECT_EQ(log.count(c.log), 1u);
            } else {
                EXPECT_TRUE(asset);
            }
            EXPECT_FALSE(library_of(env, importer)->character_by_id(7));
        });
    }
    // A fetch that fails: logged, and the importer's preload reads on.
    with_env([&](Env& env) {
        LogCapture log;
        auto importer = env.root_clip(open_movie(env.mc, exports_assets_importer_movie()));
        importer->shared()->waiting_for_imports = true;
        auto budget = tag_utils::PreloadBudget::unlimited();
        EXPECT_FALSE(importer->preload(env.context, budget));
        fail_asset_movie_load(*importer, "http://example.org/a\"b.swf", "HTTP status 404");
        EXPECT_EQ(log.count("Could not fetch: \"http://example.org/a\\\"b.swf\" because HTTP status 404"),
                  1u);
        EXPECT_FALSE(importer->shared()->waiting_for_imports);
        EXPECT_FALSE(importer->preload(env.context, budget));  // ends after the ImportAssets tag
        EXPECT_TRUE(importer->preload(env.context, budget));
    });
}

TEST(ExportsAndImports, RegisteringAnExportNamesASpriteDefinition) {
    with_env([&](Env& env) {
        LogCapture log;
        auto asset = env.load(exports_assets_asset_movie(false));
        auto lib = env.root.library.library_for_movie_mut(env.mc, asset->movie());
        auto name = common::AvmString::new_utf8(env.mc, "Again");
        register_export(env.mc, *lib, 3, name);
        auto sprite = lib->movie_clip(3);
        ASSERT_TRUE(sprite);
        ASSERT_TRUE(sprite->shared()->export_name());
        EXPECT_EQ(sprite->shared()->export_name()->to_utf8(), "Again");
        register_export(env.mc, *lib, 4, common::AvmString::new_utf8(env.mc, "Shape"));
        EXPECT_TRUE(lib->character_by_export_name(wstr::WString::from_utf8("SHAPE")));
        register_export(env.mc, *lib, 40, common::AvmString::new_utf8(env.mc, "Nothing"));
        EXPECT_EQ(log.count("Can't register export Nothing: Character ID 40 doesn't exist"), 1u);
    });
    // An ExportAssets tag naming an undefined id: one error, the other entries are exported.
    with_env([&](Env& env) {
        LogCapture log;
        auto clip = env.load(
            swf_file_frames(7, 1,
                            concat({define_shape(4, 40, 40), export_assets({{40, "Nothing"}, {4, "Shape"}}),
                                    show_frame(), end_tag()})));
        EXPECT_EQ(log.count("Export asset: Nothing (ID: 40) not found in library"), 1u);
        auto lib = library_of(env, clip);
        EXPECT_TRUE(lib->character_by_export_name(wstr::WString::from_utf8("shape")));
        EXPECT_FALSE(lib->character_by_export_name(wstr::WString::from_utf8("Nothing")));
    });
}

}  // namespace
}  // namespace vindle
