// Movies shaped to break the timeline: sprites that place themselves or each
// other, long chains of sprites, DefineSprite tags nested far deeper than any
// tool writes them; and characters freed with FreeCharacter and defined again
// under the same id, as ffmpeg's motion-JPEG movies do every frame.

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/display_object/graphic.hpp"
#include "core/tests/timeline/test_util.hpp"

namespace vindle {
namespace {

using namespace tests;
using namespace timeline_test;

constexpr uint16_t FREE_CHARACTER = 3;
constexpr uint16_t EXPORT_ASSETS = 56;

Bytes free_character(uint16_t id) {
    SwfBuilder s;
    s.u16(id);
    return tag(FREE_CHARACTER, s.take());
}

Bytes export_one(uint16_t id, const std::string& name) {
    SwfBuilder s;
    s.u16(1).u16(id).str(name);
    return tag(EXPORT_ASSETS, s.take());
}

// The most ancestors any object of the tree has (the stage has none).
size_t deepest(DisplayObject top) {
    size_t most = 0;
    std::vector<DisplayObject> pending{top};
    while (!pending.empty()) {
        DisplayObject o = pending.back();
        pending.pop_back();
        most = std::max(most, ancestor_count(o, 1u << 20));
        if (const ChildContainer* c = o->raw_container())
            for (const DisplayObject& child : c->children()) pending.push_back(child);
    }
    return most;
}

size_t count_kind(DisplayObject top, DisplayObjectKind kind) {
    size_t n = 0;
    std::vector<DisplayObject> pending{top};
    while (!pending.empty()) {
        DisplayObject o = pending.back();
        pending.pop_back();
        if (o.kind() == kind) ++n;
        if (const ChildContainer* c = o->raw_container())
            for (const DisplayObject& child : c->children()) pending.push_back(child);
    }
    return n;
}

// `count` sprites, sprite i placing sprite i - 1 (sprite 1 places the shape 1000),
// each also placing the shape at depth 2; the root places the last sprite.
Bytes sprite_chain(uint16_t count, bool with_shapes) {
    Bytes tags = define_shape(1000, 20, 20);
    for (uint32_t i = 1; i <= count; ++i) {
        Bytes inner = Place2(1).id(static_cast<uint16_t>(i == 1 ? 1000 : i - 1)).translate(20, 0).bytes();
        if (with_shapes) inner = concat({inner, Place2(2).id(1000).bytes()});
        Bytes s = define_sprite(static_cast<uint16_t>(i), 1, concat({inner, show_frame(), end_tag()}));
        tags.insert(tags.end(), s.begin(), s.end());
    }
    return concat({tags, Place2(1).id(count).bytes(), show_frame(), end_tag()});
}

// DefineSprite tags nested `levels` deep, built outside-in in linear time.
Bytes nested_define_sprites(uint32_t levels) {
    std::vector<uint32_t> body(levels + 1, 0);
    body[levels] = 4 + 2;  // id, frame count, End
    for (uint32_t k = levels - 1; k >= 1; --k) body[k] = 4 + 6 + body[k + 1] + 2;
    Bytes out;
    out.reserve(size_t{levels} * 12);
    for (uint32_t k = 1; k <= levels; ++k) {
        const uint16_t header = static_cast<uint16_t>((tag_codes::DEFINE_SPRITE << 6) | 0x3F);
        for (uint32_t v : {uint32_t{header & 0xFF}, uint32_t{header >> 8}})
            out.push_back(static_cast<uint8_t>(v));
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(body[k] >> (8 * i)));
        const uint16_t id = static_cast<uint16_t>(k);
        for (uint8_t b : {uint8_t(id), uint8_t(id >> 8), uint8_t{1}, uint8_t{0}}) out.push_back(b);
    }
    for (uint32_t k = 0; k < levels; ++k) out.insert(out.end(), {0, 0});  // the End of each sprite
    return out;
}

struct NestingCase {
    const char* name;
    Bytes tags;
};

TEST(TimelineHostile, SpritesNestingWithoutEndStopAtTheDepthBound) {
    const std::vector<NestingCase> cases = {
        {"a sprite placing itself",
         concat({define_sprite(1, 1, concat({Place2(1).id(1).bytes(), show_frame(), end_tag()})),
                 Place2(1).id(1).bytes(), show_frame(), end_tag()})},
        {"two sprites placing each other",
         concat({define_sprite(1, 1, concat({Place2(1).id(2).bytes(), show_frame(), end_tag()})),
                 define_sprite(2, 1, concat({Place2(1).id(1).bytes(), show_frame(), end_tag()})),
                 Place2(1).id(1).bytes(), show_frame(), end_tag()})},
        {"65,534 sprites each placing the previous", sprite_chain(65534, false)},
        {"300 sprites, each with a shape", sprite_chain(300, true)},
    };
    for (const NestingCase& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        with_env([&](Env& env) {
            auto root = env.load(swf_file_frames(10, 1, c.tags));
            for (int frame = 0; frame < 30; ++frame) run_avm1_frame(env.context, root);
            EXPECT_EQ(deepest(DisplayObject(env.root.stage.get())), MAX_DISPLAY_DEPTH);
        });
        EXPECT_EQ(log.count("display list nested too deeply"), 1u);
    }
}

TEST(TimelineHostile, ASpritePlacingItselfTwiceStopsAtThePlacementBudget) {
    const Bytes tags = concat(
        {define_sprite(1, 1,
                       concat({Place2(1).id(1).bytes(), Place2(2).id(1).bytes(), show_frame(), end_tag()})),
         Place2(1).id(1).bytes(), show_frame(), end_tag()});
    LogCapture log;
    with_env([&](Env& env) {
        auto root = env.load(swf_file_frames(10, 1, tags));
        run_avm1_frame(env.context, root);
        const size_t placed = count_kind(DisplayObject(root), DisplayObjectKind::MovieClip) - 1;
        EXPECT_EQ(placed, MAX_TIMELINE_PLACEMENTS_PER_UPDATE);
        EXPECT_EQ(env.context.timeline_placements_left, 0u);
        EXPECT_EQ(deepest(DisplayObject(env.root.stage.get())), MAX_DISPLAY_DEPTH);
        run_avm1_frame(env.context, root);
        EXPECT_EQ(count_kind(DisplayObject(root), DisplayObjectKind::MovieClip) - 1, placed);
    });
    EXPECT_EQ(log.count("too many objects placed in one frame"), 1u);
    EXPECT_EQ(log.count("display list nested too deeply"), 1u);
}

// The same fork on a two-frame sprite loops: every return to frame 1 meets the
// two placements of every copy again. A copy the budget refused once places
// nothing more from its timeline, so the tree stops growing after the first
// update instead of gaining the whole budget on every loop. A sprite beside it,
// placed before the budget ran out, still loses its shape on frame 2 and gets it
// back on every loop to frame 1.
TEST(TimelineHostile, ALoopingForkPlacesAtMostTheBudgetPerUpdate) {
    const Bytes blinker = define_sprite(
        5, 2, concat({Place2(1).id(1000).bytes(), show_frame(), remove_object2(1), show_frame(), end_tag()}));
    const Bytes fork = define_sprite(
        1, 2,
        concat({Place2(1).id(1).bytes(), Place2(2).id(1).bytes(), show_frame(), show_frame(), end_tag()}));
    const Bytes tags = concat({define_shape(1000, 20, 20), blinker, fork, Place2(1).id(5).bytes(),
                               Place2(2).id(1).bytes(), show_frame(), end_tag()});
    LogCapture log;
    with_env([&](Env& env) {
        auto root = env.load(swf_file_frames(10, 1, tags));
        auto clips = [&] { return count_kind(DisplayObject(root), DisplayObjectKind::MovieClip) - 1; };
        size_t first = 0;
        for (int update = 1; update <= 6; ++update) {
            SCOPED_TRACE(update);
            env.context.timeline_placements_left = MAX_TIMELINE_PLACEMENTS_PER_UPDATE;
            run_avm1_frame(env.context, root);
            if (update == 1) {
                // Every placement but the blinker's shape made a clip.
                first = clips();
                EXPECT_EQ(first, MAX_TIMELINE_PLACEMENTS_PER_UPDATE - 1);
                EXPECT_EQ(env.context.timeline_placements_left, 0u);
            } else {
                EXPECT_EQ(clips(), first);
            }
            DisplayObject b = root->raw_container()->child_by_depth(1);
            ASSERT_TRUE(b);
            EXPECT_EQ(bool(b->raw_container()->child_by_depth(1)), update % 2 == 1);
        }
        EXPECT_EQ(deepest(DisplayObject(env.root.stage.get())), MAX_DISPLAY_DEPTH);
    });
    EXPECT_EQ(log.count("too many objects placed in one frame"), 1u);
    EXPECT_EQ(log.count("display list nested too deeply"), 1u);
}

TEST(TimelineHostile, ALegalChainShallowerThanTheBoundIsPlacedWhole) {
    LogCapture log;
    with_env([&](Env& env) {
        auto root = env.load(swf_file_frames(10, 1, sprite_chain(200, true)));
        run_avm1_frame(env.context, root);
        // Stage, root, 200 sprites, then the shape 1000 in the innermost one.
        EXPECT_EQ(deepest(DisplayObject(env.root.stage.get())), 202u);
        EXPECT_EQ(count_kind(DisplayObject(root), DisplayObjectKind::Graphic), 201u);
    });
    EXPECT_EQ(log.count("display list nested too deeply"), 0u);
}

TEST(TimelineHostile, DefineSpritesNestedDeeperThanTheBoundAreCutWithOneError) {
    LogCapture log;
    with_env([&](Env& env) {
        auto root = env.load(
            swf_file_frames(10, 1, concat({nested_define_sprites(100000), show_frame(), end_tag()})));
        auto lib = env.root.library.library_for_movie(root->movie());
        // The outermost 256 levels are defined and fully preloaded; the 257th is
        // reported and skipped with everything inside it.
        for (uint16_t id : {uint16_t{1}, uint16_t{128}, uint16_t{256}}) {
            auto sprite = lib->movie_clip(id);
            ASSERT_TRUE(sprite) << id;
            EXPECT_TRUE(sprite->shared()->preload_finished()) << id;
            EXPECT_EQ(sprite->shared()->sprite_nesting, id);
        }
        EXPECT_FALSE(lib->movie_clip(257));
        EXPECT_TRUE(root->shared()->preload_finished());
        for (int frame = 0; frame < 30; ++frame) run_avm1_frame(env.context, root);
    });
    EXPECT_EQ(log.count("DefineSprite nested too deeply"), 1u);
}

TEST(TimelineHostile, ADeepSpriteStopsByBudgetAndResumesWhereItStopped) {
    with_env([&](Env& env) {
        auto root = env.root_clip(open_movie(
            env.mc, swf_file_frames(10, 1, concat({nested_define_sprites(300), show_frame(), end_tag()}))));
        int calls = 0;
        bool done = false;
        while (!done && calls < 1000) {
            tag_utils::PreloadBudget budget;
            budget.op_allowance = 1;
            budget.ops_per_check = 1;
            budget.time_limit = std::chrono::nanoseconds(0);
            done = root->preload(env.context, budget);
            ++calls;
        }
        EXPECT_TRUE(done);
        EXPECT_GT(calls, 100);  // a sprite at a time
        auto lib = env.root.library.library_for_movie(root->movie());
        ASSERT_TRUE(lib->movie_clip(256));
        EXPECT_TRUE(lib->movie_clip(256)->shared()->preload_finished());
        EXPECT_FALSE(lib->movie_clip(257));
    });
}

// ---- FreeCharacter

TEST(TimelineFreeCharacter, AFreedIdIsDefinedAgainWhenItsFrameRuns) {
    // Frame 1: a 100-twip shape, placed and exported. Frame 2: the id freed and
    // defined again as a 40-twip shape, placed at depth 2. Frame 3: nothing.
    const Bytes tags = concat({define_shape(1, 100, 100), export_one(1, "box"), Place2(1).id(1).bytes(),
                               show_frame(), free_character(1), define_shape(1, 40, 40, 0, 0, 255),
                               Place2(2).id(1).bytes(), show_frame(), show_frame(), end_tag()});
    LogCapture log;
    with_env([&](Env& env) {
        auto root = env.load(swf_file_frames(10, 3, tags));
        auto lib = env.root.library.library_for_movie(root->movie());
        auto width = [](const DisplayObject& o) { return (o->self_bounds(BoundsMode::Engine).x_max).get(); };
        auto library_width = [&] { return lib->graphic(1)->shared()->shape.bounds().x_max.get(); };
        // Preload keeps the first definition: the second waits for frame 2.
        EXPECT_EQ(library_width(), 100);

        run_avm1_frame(env.context, root);
        DisplayObject first = root->raw_container()->child_by_depth(1);
        ASSERT_TRUE(first);
        EXPECT_EQ(width(first), 100);

        run_avm1_frame(env.context, root);
        DisplayObject second = root->raw_container()->child_by_depth(2);
        ASSERT_TRUE(second);
        EXPECT_EQ(width(second), 40);
        EXPECT_EQ(width(first), 100);  // the placed instance keeps its definition
        EXPECT_EQ(library_width(), 40);
        // The export still names the id, which now holds the new definition.
        auto exported = lib->character_by_export_name(wstr::WString::from_utf8("box").as_wstr());
        ASSERT_TRUE(exported);
        EXPECT_EQ(exported->second.display_object().as<display_object::Graphic>(), lib->graphic(1));

        // Frame 3, then the loop back to frame 1: the first definition is current again.
        run_avm1_frame(env.context, root);
        run_avm1_frame(env.context, root);
        EXPECT_EQ(root->current_frame(), 1);
        EXPECT_EQ(library_width(), 100);
    });
    EXPECT_EQ(log.count("Character ID collision"), 0u);
    EXPECT_EQ(log.count("Unknown tag code"), 0u);
}

TEST(TimelineFreeCharacter, DuplicateIdsWithoutFreeCharacterKeepTheFirst) {
    const Bytes tags = concat({define_shape(1, 100, 100), Place2(1).id(1).bytes(), show_frame(),
                               define_shape(1, 40, 40), Place2(2).id(1).bytes(), show_frame(), end_tag()});
    LogCapture log;
    with_env([&](Env& env) {
        auto root = env.load(swf_file_frames(10, 2, tags));
        run_avm1_frame(env.context, root);
        run_avm1_frame(env.context, root);
        auto lib = env.root.library.library_for_movie(root->movie());
        EXPECT_EQ(lib->graphic(1)->shared()->shape.bounds().x_max.get(), 100);
        EXPECT_EQ(root->raw_container()->child_by_depth(2)->self_bounds(BoundsMode::Engine).x_max.get(), 100);
    });
    EXPECT_EQ(log.count("Character ID collision: Tried to register ID 1 twice"), 1u);
}

TEST(TimelineFreeCharacter, AFreedIdLeavesTheLibraryAndABitmapMovesTheEpoch) {
    with_env([&](Env& env) {
        auto root =
            env.load(swf_file_frames(10, 1, concat({define_shape(1, 10, 10), show_frame(), end_tag()})));
        auto lib = env.root.library.library_for_movie(root->movie());
        const uint64_t epoch = lib->bitmap_epoch();
        EXPECT_TRUE(lib->free_character(env.mc, 1));
        EXPECT_FALSE(lib->character_by_id(1));
        EXPECT_FALSE(lib->free_character(env.mc, 1));
        EXPECT_EQ(lib->bitmap_epoch(), epoch);  // a shape is not a bitmap
    });
}

// ffmpeg's SWF muxer writes a motion-JPEG movie as one bitmap-filled shape that is
// removed and placed again every frame, after FreeCharacter of the bitmap id and a
// new DefineBitsJPEG2 under the same id.
TEST(TimelineFreeCharacter, AnFfmpegMovieShowsANewBitmapEveryFrame) {
    std::ifstream in(std::string(VINDLE_TEST_FIXTURES) + "/timeline/mjpeg-3-frames.swf", std::ios::binary);
    ASSERT_TRUE(in) << "missing fixture; run core/tests/fixtures/timeline/make-fixtures.sh";
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LogCapture log;
    with_env([&](Env& env) {
        auto root = env.load(file);
        auto lib = env.root.library.library_for_movie(root->movie());
        std::vector<std::vector<uint8_t>> jpegs;
        std::vector<uint64_t> epochs;
        for (int f = 1; f <= 4; ++f) {
            run_avm1_frame(env.context, root);
            auto bitmap = lib->bitmap_character(0);
            ASSERT_TRUE(bitmap) << "frame " << f;
            EXPECT_EQ(bitmap->compressed.width(), 32u);
            jpegs.push_back(std::get<CompressedBitmap::Jpeg>(bitmap->compressed.value).data);
            epochs.push_back(lib->bitmap_epoch());
        }
        EXPECT_NE(jpegs[1], jpegs[0]);
        EXPECT_NE(jpegs[2], jpegs[1]);
        EXPECT_EQ(jpegs[3], jpegs[0]);  // the loop back to frame 1 brings its picture back
        EXPECT_LT(epochs[0], epochs[1]);
        EXPECT_LT(epochs[1], epochs[2]);
        EXPECT_LT(epochs[2], epochs[3]);
    });
    EXPECT_EQ(log.count("Character ID collision"), 0u);
    EXPECT_EQ(log.count("Unknown tag code: 3"), 0u);
}

}  // namespace
}  // namespace vindle
