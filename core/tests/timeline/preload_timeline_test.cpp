// Preloading a clip's tag stream: the tag loop and its failures, the budget
// (stopping within a tag stream and inside a nested DefineSprite, then resuming),
// frames counted, labels, scenes and the script tags kept per frame.

#include <chrono>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "core/tests/timeline/test_util.hpp"

namespace vindle {
namespace {

using namespace tests;
using namespace timeline_test;
using tag_utils::PreloadBudget;

// DefineBinaryData with `n` bytes of data (a body of n + 6 bytes).
Bytes binary_data(uint16_t id, size_t n) {
    // The content is filler. The tests choose n to set how much of a budget the tag uses up.
    SwfBuilder b;
    b.u16(id).u32(0).bytes(Bytes(n, 0xAB));
    return tag(tag_codes::DEFINE_BINARY_DATA, b.take());
}

// A budget whose time is already used up: the clock stands one second past the
// update's start and the limit is zero.
PreloadBudget exhausted_budget(uint64_t allowance) {
    PreloadBudget b;
    b.op_allowance = allowance;
    // The renewed allowance equals the initial one, so a test can tell a renewal from a leftover
    // by looking at op_allowance.
    b.ops_per_check = allowance;
    b.time_limit = std::chrono::nanoseconds(0);
    const auto start = std::chrono::steady_clock::now();
    b.update_start = start;
    // The clock is frozen and start is captured by value, so the outcome does not depend on how
    // fast the test runs and the budget can be returned from this function.
    b.now = [start] { return start + std::chrono::seconds(1); };
    return b;
}

// A true result means that the caller has to stop. Spending is cheap while the allowance lasts,
// and the time limit has no effect until it is used up.
TEST(PreloadBudget, SpendChecksTheClockOnlyWhenTheAllowanceRunsOut) {
    PreloadBudget b = exhausted_budget(100);
    // 100 - 60 leaves 40, so the clock is not consulted although the time is already over.
    EXPECT_FALSE(b.spend(60));
    EXPECT_EQ(b.op_allowance, 40u);
    // 50 exceeds the remaining 40. The allowance stops at 0 instead of wrapping around, and the
    // clock check then finds the limit passed.
    EXPECT_TRUE(b.spend(50));
    EXPECT_EQ(b.op_allowance, 0u);
    // With time left the allowance is renewed.
    PreloadBudget fresh = exhausted_budget(100);
    // The clock still reads one second after the start, which is now well within the limit.
    fresh.time_limit = std::chrono::hours(1);
    // Using up exactly 100 is enough to trigger the check. It finds time left, so the allowance
    // goes back to 100 and work may continue.
    EXPECT_FALSE(fresh.spend(100));
    EXPECT_EQ(fresh.op_allowance, 100u);
    PreloadBudget unlimited = PreloadBudget::unlimited();
    EXPECT_FALSE(unlimited.spend(1u << 30));
    // The frame step's allowance: three quarters of a frame.
    EXPECT_EQ(PreloadBudget::for_frame({}, 30.0).time_limit, std::chrono::nanoseconds(25'000'000));
}

TEST(Preload, StopsWhenTheBudgetRunsOutAndResumesAtTheNextTag) {
    // Tags of 60 and 50 bytes, then a third.
    const Bytes tags =
        concat({binary_data(1, 54), binary_data(2, 44), binary_data(3, 4), show_frame(), end_tag()});
    with_env([&](Env& env) {
        auto root = env.root_clip(open_movie(env.mc, swf_file_frames(8, 1, tags)));
        PreloadBudget budget = exhausted_budget(100);
        // The first tag takes the allowance of 100 down to 40 and the second uses up the rest. The
        // tag that exhausts the budget is still processed in full; the stop comes after it, which
        // is why id 2 is registered and id 3 is not.
        EXPECT_FALSE(root->preload(env.context, budget));
        auto lib = env.root.library.library_for_movie(root->movie());
        EXPECT_TRUE(lib->binary_data(1));
        EXPECT_TRUE(lib->binary_data(2));
        EXPECT_FALSE(lib->binary_data(3));
        // The ShowFrame lies behind the stopping point, so no frame is complete yet.
        EXPECT_EQ(root->frames_loaded(), 0);
        // The stopped call left the position at the third tag.
        EXPECT_EQ(root->shared()->preload_pos, binary_data(1, 54).size() + binary_data(2, 44).size());
        // A new budget is all that is needed to resume, because the position is kept in the clip's
        // shared data and not in the budget.
        PreloadBudget rest = PreloadBudget::unlimited();
        EXPECT_TRUE(root->preload(env.context, rest));
        EXPECT_TRUE(lib->binary_data(3));
        EXPECT_EQ(root->frames_loaded(), 1);
        EXPECT_TRUE(root->shared()->preload_finished());
        EXPECT_TRUE(root->shared()->end_tag_seen);
        // A finished stream answers at once.
        PreloadBudget none = exhausted_budget(1);
        // An allowance of 1 with no time left would stop at the first tag, so a true result shows
        // that a finished stream no longer spends anything.
        EXPECT_TRUE(root->preload(env.context, none));
    });
}

// Preloading a DefineSprite goes through the sprite's own tag stream before the parent moves on.
// When the budget ends inside it, the parent records the sprite as pending, and the next call
// continues there first.
TEST(Preload, ANestedSpriteResumesBeforeItsParent) {
    const Bytes sprite = define_sprite(5, 1, concat({binary_data(10, 4), show_frame(), end_tag()}));
    const Bytes tags = concat({sprite, binary_data(11, 4), show_frame(), end_tag()});
    with_env([&](Env& env) {
        auto root = env.root_clip(open_movie(env.mc, swf_file_frames(8, 1, tags)));
        // Creating the library before preloading gives one handle that can be checked after each
        // of the partial calls.
        auto lib = env.root.library.library_for_movie_mut(env.mc, root->movie());
        PreloadBudget budget = exhausted_budget(4);
        // The small allowance runs out once the sprite is registered but before its first inner
        // tag is read.
        EXPECT_FALSE(root->preload(env.context, budget));
        auto clip = lib->movie_clip(5);
        ASSERT_TRUE(clip);
        // The flag and the id together are the parent's bookmark: the clip is found again in the
        // library by id 5.
        EXPECT_TRUE(root->shared()->preload_sprite_pending);
        EXPECT_EQ(root->shared()->preload_sprite_id, 5);
        EXPECT_FALSE(lib->binary_data(10));
        // The prototype of a symbol plays.
        EXPECT_TRUE(clip->playing());

        // One more unit: the sprite's own tag is read, then the call stops again inside it.
        PreloadBudget step = exhausted_budget(4);
        EXPECT_FALSE(root->preload(env.context, step));
        // The inner tag has a body of 10 bytes against an allowance of 4, so it is read and the
        // call stops again. The parent's own tag with id 11 has to wait.
        EXPECT_TRUE(lib->binary_data(10));
        EXPECT_FALSE(lib->binary_data(11));

        PreloadBudget rest = PreloadBudget::unlimited();
        EXPECT_TRUE(root->preload(env.context, rest));
        EXPECT_TRUE(lib->binary_data(11));
        EXPECT_FALSE(root->shared()->preload_sprite_pending);
        // Nested and outer streams keep separate progress, so the sprite is checked as finished on
        // its own, with its single frame counted.
        EXPECT_TRUE(clip->shared()->preload_finished());
        EXPECT_EQ(clip->frames_loaded(), 1);
    });
}

// However a stream ends, preload reports it as finished and damage shows only in the log. The
// frame count comes from the ShowFrame tags and not from the header, which says 1 in every case
// here.
TEST(Preload, StreamEndings) {
    struct Case {
        const char* name;
        Bytes tags;
        uint16_t frames_loaded;
        std::vector<std::string> logged;  // substrings of the expected warnings and errors
    };
    Bytes cut = concat({show_frame(), show_frame()});
    // The two header bytes read as 0x003F: tag code 0 in the upper bits and 0x3F in the lower six,
    // which announces a separate 32-bit length, here 100.
    cut.insert(cut.end(), {0x3F, 0x00, 100, 0, 0, 0, 1, 2, 3});  // tag 0 claiming 100 bytes, 3 there
    const std::vector<Case> cases = {
        {"End tag", concat({show_frame(), show_frame(), end_tag()}), 2, {}},
        {"no End tag", concat({show_frame(), show_frame(), show_frame()}), 3, {}},
        {"no ShowFrame counts as one frame", concat({binary_data(1, 2), end_tag()}), 1, {}},
        {"last tag cut short", cut, 2, {"Unexpected EOF when reading tag"}},
        {"unknown tag number",
         concat({tag(16, {1, 2}), show_frame(), end_tag()}),
         1,
         {"Unknown tag code: 16"}},
        {"a failing tag costs only itself",
         concat({tag(60, {1, 0, 1, 0, 16, 0, 16, 0, 0, 1}), binary_data(2, 1), show_frame(), end_tag()}),
         1,
         {"Error running definition tag: DefineVideoStream, got Couldn't read SWF: Invalid data: Invalid "
          "video codec."}},
        {"duplicate ids",
         concat({binary_data(1, 1), binary_data(1, 2), show_frame(), end_tag()}),
         1,
         {"Character ID collision: Tried to register ID 1 twice"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh capture for each case keeps the messages of one stream out of the counts of the
        // next.
        LogCapture log;
        with_env([&](Env& env) {
            auto root = env.root_clip(open_movie(env.mc, swf_file_frames(8, 1, c.tags)));
            PreloadBudget budget = PreloadBudget::unlimited();
            EXPECT_TRUE(root->preload(env.context, budget));
            EXPECT_EQ(root->frames_loaded(), c.frames_loaded);
        });
        // Each expected message has to appear exactly once, so repeated reporting fails as well as
        // silence.
        for (const std::string& m : c.logged) EXPECT_EQ(log.count(m), 1u) << m;
        // Only the cases that expect no message are checked for a completely quiet log.
        if (c.logged.empty()) {
            EXPECT_TRUE(log.messages().empty());
        }
    }
}

// A false result does not have to mean that the budget ran out: a second sprite with a taken id
// also ends the call, even with an unlimited budget. The position is already past that tag, so
// calling again goes on with the rest.
TEST(Preload, ADuplicateSpriteIdStopsTheCall) {
    const Bytes sprite = define_sprite(5, 1, concat({show_frame(), end_tag()}));
    const Bytes tags = concat({sprite, sprite, binary_data(6, 1), show_frame(), end_tag()});
    with_env([&](Env& env) {
        auto root = env.root_clip(open_movie(env.mc, swf_file_frames(8, 1, tags)));
        auto lib = env.root.library.library_for_movie_mut(env.mc, root->movie());
        PreloadBudget budget = PreloadBudget::unlimited();
        EXPECT_FALSE(root->preload(env.context, budget));
        EXPECT_FALSE(lib->binary_data(6));
        // The repeated call does not meet the duplicate again; it reads id 6 and reaches the end.
        EXPECT_TRUE(root->preload(env.context, budget));
        EXPECT_TRUE(lib->binary_data(6));
    });
}

// DefineSceneAndFrameLabelData: scenes as (frame offset, name), then labels.
Bytes scenes_and_labels(std::vector<std::pair<uint32_t, std::string>> scenes,
                        std::vector<std::pair<uint32_t, std::string>> labels) {
    // Frame offsets are written as given, counted from 0, while the loaded data counts frames from
    // 1. The records keep the caller's order, so a test can supply them unsorted.
    SwfBuilder b;
    b.encoded_u32(static_cast<uint32_t>(scenes.size()));
    for (auto& [f, n] : scenes) b.encoded_u32(f).str(n);
    b.encoded_u32(static_cast<uint32_t>(labels.size()));
    for (auto& [f, n] : labels) b.encoded_u32(f).str(n);
    return tag(tag_codes::DEFINE_SCENE_AND_FRAME_LABEL_DATA, b.take());
}

// A label belongs to the frame still being built: "Go" follows one ShowFrame and so names frame 2,
// "Intro" names frame 3 and the second "Go" names frame 5.
TEST(PreloadLabels, FrameLabelsAreFoldedInAvm1MoviesAndFirstOnesWin) {
    const Bytes tags = concat({show_frame(), frame_label("Go"), show_frame(), frame_label("Intro"),
                               show_frame(), show_frame(), frame_label("Go"), show_frame(), end_tag()});
    for (bool as3 : {false, true}) {
        SCOPED_TRACE(as3 ? "AS3" : "AVM1");
        LogCapture log;
        with_env([&](Env& env) {
            // The AS3 variant puts the file attributes tag ahead of the same tags, so the two runs
            // differ only in the kind of movie and the version.
            const Bytes file = as3 ? swf_file_frames(10, 5, concat({file_attributes(0x08), tags}))
                                   : swf_file_frames(8, 5, tags);
            auto root = env.load(file);
            const auto& shared = *root->shared();
            const std::string intro = as3 ? "Intro" : "intro";
            const std::string go = as3 ? "Go" : "go";
            // The list keeps the repeated label as an entry of its own, while the map has one
            // entry per name.
            ASSERT_EQ(shared.frame_label_list.size(), 3u);
            EXPECT_EQ(shared.frame_label_list[0], std::pair(uint16_t{2}, wstr::WString::from_utf8(go)));
            EXPECT_EQ(shared.frame_label_list[1], std::pair(uint16_t{3}, wstr::WString::from_utf8(intro)));
            EXPECT_EQ(shared.frame_label_list[2], std::pair(uint16_t{5}, wstr::WString::from_utf8(go)));
            // The map keeps the first frame of a repeated label, so a lookup of "Go" leads to
            // frame 2 and not to 5.
            EXPECT_EQ(shared.frame_labels.at(wstr::WString::from_utf8(go)), 2);
            EXPECT_EQ(shared.frame_labels.at(wstr::WString::from_utf8(intro)), 3);
            EXPECT_EQ(shared.frame_labels.size(), 2u);
        });
        // The repeat is reported once in both kinds of movie.
        EXPECT_EQ(log.count("Movie clip 0: Duplicated frame label"), 1u);
    }
}

TEST(PreloadLabels, ScenesAreSortedAndLaterFrameLabelTagsIgnored) {
    // The scenes are written in reverse order on purpose. The header declares 20 frames although a
    // single ShowFrame follows, and the length of the last scene depends on that declared number.
    const Bytes tags = concat({scenes_and_labels({{10, "Game"}, {0, "Menu"}}, {{0, "Start"}, {14, "Boss"}}),
                               frame_label("ignored"), show_frame(), end_tag()});
    with_env([&](Env& env) {
        auto root = env.load(swf_file_frames(8, 20, tags));
        const auto& shared = *root->shared();
        ASSERT_EQ(shared.scenes.size(), 2u);
        EXPECT_EQ(shared.scenes[0].name, wstr::WString::from_utf8("Menu"));
        EXPECT_EQ(shared.scenes[0].start, 1);
        // A scene runs up to the start of the next one: 11 - 1 gives 10 frames.
        EXPECT_EQ(shared.scenes[0].length, 10);
        EXPECT_EQ(shared.scenes[1].name, wstr::WString::from_utf8("Game"));
        EXPECT_EQ(shared.scenes[1].start, 11);
        // The last scene has no successor and runs to the declared end, so frames 11 to 20 give
        // 10.
        EXPECT_EQ(shared.scenes[1].length, 10);
        EXPECT_EQ(shared.scene_labels.at(wstr::WString::from_utf8("Game")).start, 11);
        // Labels of this tag keep their case, whatever the movie's kind.
        ASSERT_EQ(shared.frame_label_list.size(), 2u);
        EXPECT_EQ(shared.frame_labels.at(wstr::WString::from_utf8("Start")), 1);
        // Offset 14 becomes frame 15.
        EXPECT_EQ(shared.frame_labels.at(wstr::WString::from_utf8("Boss")), 15);
        EXPECT_FALSE(shared.frame_labels.contains(wstr::WString::from_utf8("ignored")));
    });
}

Bytes symbol_class(std::vector<std::pair<uint16_t, std::string>> links, size_t cut_to = SIZE_MAX) {
    SwfBuilder b;
    b.u16(static_cast<uint16_t>(links.size()));
    for (auto& [id, name] : links) b.u16(id).str(name);
    Bytes body = b.take();
    // The body is shortened before the tag header is added, so the tag itself is well formed and
    // only its records end too early. The default limit leaves the body whole.
    if (cut_to < body.size()) body.resize(cut_to);
    return tag(tag_codes::SYMBOL_CLASS, body);
}

Bytes do_abc2(std::string_view name) {
    SwfBuilder b;
    // Preloading stores this body without running it, so a few bytes after the name are enough.
    b.u32(1).str(name).bytes({0x10, 0x00, 0x2E, 0x00});
    return tag(tag_codes::DO_ABC2, b.take());
}

TEST(PreloadScriptTags, BytecodeAndSymbolClassesAreKeptPerFrame) {
    // The cut keeps 2 bytes for the count, 2 + 8 for the id and terminated name "Partial", then 2
    // for the next id and 1 letter of "Cut". The count still promises three records.
    const Bytes frames = concat({do_abc2("main"), symbol_class({{0, "Main"}, {3, "Ball"}}), show_frame(),
                                 symbol_class({{4, "Partial"}, {5, "Cut"}, {6, "Never"}}, 2 + 2 + 8 + 2 + 1),
                                 show_frame(), end_tag()});
    {
        SCOPED_TRACE("AS3");
        LogCapture log;
        with_env([&](Env& env) {
            auto root = env.load(swf_file_frames(10, 2, concat({file_attributes(0x08), frames})));
            // The map is keyed by frame index counted from 0, so tags ahead of the first ShowFrame
            // are found under 0.
            const auto& eager = root->shared()->eager_tags;
            ASSERT_EQ(eager.size(), 2u);
            const EagerTags& first = eager.at(0);
            ASSERT_EQ(first.bytecode_tags.size(), 1u);
            EXPECT_EQ(first.bytecode_tags[0].code, swf::TagCode::DoAbc2);
            // The stored body covers the whole tag: 4 bytes of flags, "main" with its terminator
            // in 5, and the 4 bytes of data.
            EXPECT_EQ(first.bytecode_tags[0].body.len(), 4u + 5u + 4u);
            ASSERT_EQ(first.symbol_classes.size(), 2u);
            EXPECT_EQ(first.symbol_classes[1].class_name, wstr::WString::from_utf8("Ball"));
            EXPECT_EQ(first.symbol_classes[1].id, 3);
            // The second SymbolClass ends inside its second name: the first record stays.
            const EagerTags& second = eager.at(1);
            ASSERT_EQ(second.symbol_classes.size(), 1u);
            EXPECT_EQ(second.symbol_classes[0].class_name, wstr::WString::from_utf8("Partial"));
        });
        EXPECT_EQ(
            log.count("Error running definition tag: SymbolClass, got IO Error: unexpected end of file"), 1u);
    }
    {
        SCOPED_TRACE("AVM1");
        LogCapture log;
        with_env([&](Env& env) {
            auto root = env.load(swf_file_frames(8, 2, frames));
            const auto& eager = root->shared()->eager_tags;
            // Bytecode is ignored in an AVM1 movie; symbol classes are kept whatever the kind.
            ASSERT_EQ(eager.count(0), 1u);
            EXPECT_TRUE(eager.at(0).bytecode_tags.empty());
            EXPECT_EQ(eager.at(0).symbol_classes.size(), 2u);
        });
        // The warning is the only trace of the skipped bytecode tag.
        EXPECT_EQ(log.count("DoABC2 tag in AVM1 movie"), 1u);
    }
}

TEST(Preload, LoadedBytesOfRootAndNestedClips) {
    const Bytes sprite = define_sprite(5, 1, concat({binary_data(1, 200), show_frame(), end_tag()}));
    const Bytes file = swf_file_frames(8, 1, concat({sprite, binary_data(2, 600), show_frame(), end_tag()}));
    with_env([&](Env& env) {
        // The clip is opened without preloading, because the byte counts have to be read before
        // and after that step.
        auto root = env.root_clip(open_movie(env.mc, file));
        EXPECT_EQ(root->compressed_total_bytes(), file.size());
        EXPECT_EQ(root->compressed_loaded_bytes(), 21u);  // the header counts as loaded
        PreloadBudget budget = PreloadBudget::unlimited();
        ASSERT_TRUE(root->preload(env.context, budget));
        EXPECT_EQ(root->compressed_loaded_bytes(), file.size());
        auto sprite_clip = env.root.library.library_for_movie(root->movie())->movie_clip(5);
        ASSERT_TRUE(sprite_clip);
        // A nested clip reports its share of the compressed file.
        const size_t slice = sprite_clip->shared()->swf().len();
        const size_t data = root->movie()->data().size();
        // The product is formed before the division, as integer division of the slice by the data
        // size first would give 0.
        EXPECT_EQ(sprite_clip->compressed_total_bytes(), file.size() * slice / data);
        EXPECT_EQ(sprite_clip->compressed_loaded_bytes(), sprite_clip->compressed_total_bytes());
    });
}

Bytes preload_timeline_export_assets(std::vector<std::pair<uint16_t, std::string>> names) {
    SwfBuilder b;
    b.u16(static_cast<uint16_t>(names.size()));
    for (auto& [id, n] : names) b.u16(id).str(n);
    return tag(tag_codes::EXPORT_ASSETS, b.take());
}

Bytes scaling_grid(uint16_t id, int32_t x_min, int32_t x_max, int32_t y_min, int32_t y_max) {
    SwfBuilder b;
    // The bounds are in twips, 20 to a pixel, so a test can place an edge between two pixels.
    b.u16(id).rect(x_min, x_max, y_min, y_max);
    return tag(78, b.take());
}

TEST(PreloadDefinitions, ExportsAndScalingGrids) {
    const Bytes tags =
        concat({define_shape(1, 10, 10), define_sprite(2, 1, concat({show_frame(), end_tag()})),
                preload_timeline_export_assets({{2, "Ball"}}), scaling_grid(2, 25, 129, -30, 50),
                scaling_grid(1, 0, 20, 0, 20), scaling_grid(40, 0, 20, 0, 20), show_frame(), end_tag()});
    LogCapture log;
    with_env([&](Env& env) {
        auto root = env.load(swf_file_frames(8, 1, tags));
        auto lib = env.root.library.library_for_movie(root->movie());
        // Export names are found in any case; the symbol knows its name.
        DisplayObject ball = lib->instantiate_by_export_name(wstr::WString::from_utf8("bALL"), env.mc);
        ASSERT_TRUE(ball);
        // The instance shares its definition with the prototype in the library instead of having a
        // copy of it.
        EXPECT_EQ(ball.as<MovieClip>()->shared(), lib->movie_clip(2)->shared());
        ASSERT_TRUE(lib->movie_clip(2)->shared()->export_name());
        EXPECT_EQ(lib->movie_clip(2)->shared()->export_name()->to_utf8(), "Ball");
        // The grid snapped to whole pixels: left trunc(25 / 20) * 20, right left + trunc(104 / 20) * 20.
        const TwipsRect grid = lib->movie_clip(2)->base().scaling_grid;
        EXPECT_EQ(grid.x_min.get(), 20);
        EXPECT_EQ(grid.x_max.get(), 120);
        // Truncation goes toward zero: -30 / 20 becomes -1 and gives -20, where rounding down
        // would give -40.
        EXPECT_EQ(grid.y_min.get(), -20);
        // The height is snapped separately and added to the snapped top: 50 + 30 = 80 is 4 whole
        // pixels, so -20 + 80 gives 60, beyond the 50 that was asked for.
        EXPECT_EQ(grid.y_max.get(), 60);
        // Instances carry the prototype's grid.
        EXPECT_EQ(ball->base().scaling_grid, grid);
    });
    // Id 1 exists but is a shape and not a clip, which earns a warning.
    EXPECT_EQ(log.count("DefineScalingGrid for invalid ID 1"), 1u);
    EXPECT_EQ(log.count("ID 40"), 0u);  // an undefined id is ignored silently
}

Bytes preload_timeline_define_sound(uint16_t id, uint8_t codec) {
    SwfBuilder b;
    // The codec takes the upper four bits of the flags byte, so codec 3 gives 0x32 and codec 9
    // gives 0x92.
    b.u16(id).u8(static_cast<uint8_t>(codec << 4 | 0x02)).u32(4).bytes({0, 0, 0, 0, 0, 0, 0, 0});
    return tag(14, b.take());
}

// One sound has a codec that can be read and the other has one that cannot. The failure has to
// stay confined to its own tag, with the later definitions, stream head and placement still
// handled.
TEST(PreloadDefinitions, SoundsAndTheStreamHead) {
    const Bytes tags =
        concat({preload_timeline_define_sound(3, 3), preload_timeline_define_sound(4, 9), binary_data(5, 1),
                tag(18, {0x02, 0x32, 100, 0}), Place2(1).id(3).bytes(), show_frame(), end_tag()});
    LogCapture log;
    with_env([&](Env& env) {
        NullAudioBackend audio;
        // The context holds a plain pointer, so the backend has to be set before loading and must
        // outlive the load and the frame run below.
        env.context.audio = &audio;
        auto root = env.load(swf_file_frames(8, 1, tags));
        auto lib = env.root.library.library_for_movie(root->movie());
        EXPECT_TRUE(lib->sound(3));
        EXPECT_FALSE(lib->character_by_id(4));  // the failing tag registered nothing
        EXPECT_TRUE(lib->binary_data(5));       // and the next one was read
        ASSERT_TRUE(root->shared()->audio_stream_head);
        EXPECT_EQ(root->shared()->audio_stream_head->num_samples_per_block, 100);
        // Placing a sound places nothing, without a message.
        run_avm1_frame(env.context, root);
        EXPECT_EQ(root->raw_container()->num_children(), 0u);
    });
    EXPECT_EQ(log.count("got Couldn't read SWF: Invalid data: Invalid audio format."), 1u);
    EXPECT_EQ(log.count("Unable to instantiate"), 0u);
    // The invalid codec accounts for the whole log, so neither the stream head nor the placed
    // sound added a message.
    EXPECT_EQ(log.messages().size(), 1u);
}

// The table lists the error kinds in the order of the variant's alternatives, so a new kind has to
// be added here at the matching position.
TEST(TagUtils, ErrorTexts) {
    using E = tag_utils::Error;
    struct Case {
        E error;
        std::string text;
        std::string debug_prefix;
    };
    const std::vector<Case> cases = {
        {E::eof(), "Couldn't read SWF: unexpected end of file", "InvalidSwf("},
        {E(render::Error::too_large()), "Couldn't register bitmap: ", "InvalidBitmap("},
        {E(E::Value(E::InvalidFont{"bad table"})), "Couldn't register font: bad table", "InvalidFont("},
        {E(E::Value(E::PreloadVideoIntoInvalidCharacter{12})),
         "Attempted to preload video frames into non-video character 12",
         "PreloadVideoIntoInvalidCharacter(12)"},
        {E::io(swf::io_eof()), "IO Error: unexpected end of file", "IOError("},
        {E(E::Value(E::InvalidSwfUrl{})), "Invalid SWF url", "InvalidSwfUrl"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cases[i].error.index(), i);  // the variants keep their order
        // Searching backward from position 0 can only match at the start, which makes this a
        // prefix test. It leaves room for details that follow the fixed text, as with the bitmap
        // error.
        EXPECT_EQ(cases[i].error.to_string().rfind(cases[i].text, 0), 0u) << cases[i].error.to_string();
        EXPECT_EQ(cases[i].error.debug_string().rfind(cases[i].debug_prefix, 0), 0u)
            << cases[i].error.debug_string();
    }
}

// The tag loop on its own: a stream without an End tag ends in the header error,
// a cut tag in false with the reader at the end, a handler's Stop in true.
TEST(TagUtils, DecodeTagsEndings) {
    // stop_at counts tags from 1. Passing 0 never matches, because seen is raised before the
    // comparison, so the handler then always continues.
    auto run = [](const Bytes& stream, int stop_at) {
        swf::Reader r(stream, 8);
        int seen = 0;
        auto result = tag_utils::decode_tags(
            r, [&](swf::Reader&, swf::TagCode, size_t) -> tag_utils::Result<tag_utils::ControlFlow> {
                ++seen;
                return seen == stop_at ? tag_utils::ControlFlow::Stop : tag_utils::ControlFlow::Continue;
            });
        // The remaining byte count is returned too, since the position left behind matters to a
        // caller that wants to resume.
        return std::tuple(result, seen, r.remaining());
    };
    {
        auto [result, seen, left] = run(concat({show_frame(), show_frame()}), 0);
        EXPECT_FALSE(result);
        EXPECT_EQ(seen, 2);
        EXPECT_EQ(left, 0u);
    }
    {
        Bytes cut = show_frame();
        // The header 0x0045 splits into code 1 and length 5 (64 + 5).
        cut.insert(cut.end(), {0x45, 0x00, 1, 2});  // ShowFrame... then a tag of 5 bytes with 2 there
        auto [result, seen, left] = run(cut, 0);
        ASSERT_TRUE(result);
        EXPECT_FALSE(*result);
        // The two leftover bytes are skipped, so they cannot be taken for another tag header.
        EXPECT_EQ(left, 0u);
    }
    {
        auto [result, seen, left] = run(concat({show_frame(), show_frame(), end_tag()}), 2);
        ASSERT_TRUE(result);
        EXPECT_TRUE(*result);
        EXPECT_EQ(seen, 2);
        EXPECT_EQ(left, 2u);  // the End tag is still to be read
    }
}

}  // namespace
}  // namespace vindle
