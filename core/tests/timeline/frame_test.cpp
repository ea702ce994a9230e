// Frame advance: the frame counter (stopping, looping, waiting for frames still
// loading), the control tags of a frame (DoAction queued for the script engine,
// SetBackgroundColor), the DoAction list of any frame, and a movie made by ffmpeg.

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/tests/timeline/test_util.hpp"

namespace vindle {
namespace {

using namespace tests;
using namespace timeline_test;

Bytes do_action(const Bytes& body) { return tag(tag_codes::DO_ACTION, body); }

Bytes background(uint8_t r, uint8_t g, uint8_t b) { return tag(tag_codes::SET_BACKGROUND_COLOR, {r, g, b}); }

TEST(TimelineFrames, CountersOfOneAndTwoFrameMovies) {
    with_env([&](Env& env) {
        auto one = env.load(swf_file_frames(8, 1, concat({show_frame(), end_tag()})));
        std::vector<int> seen;
        for (int i = 0; i < 3; ++i) {
            run_avm1_frame(env.context, one);
            seen.push_back(one->current_frame());
        }
        EXPECT_EQ(seen, (std::vector<int>{1, 1, 1}));
        EXPECT_FALSE(one->playing());
    });
    with_env([&](Env& env) {
        auto two = env.load(swf_file_frames(8, 2, concat({show_frame(), show_frame(), end_tag()})));
        std::vector<int> seen;
        for (int i = 0; i < 5; ++i) {
            run_avm1_frame(env.context, two);
            seen.push_back(two->current_frame());
        }
        EXPECT_EQ(seen, (std::vector<int>{1, 2, 1, 2, 1}));
        EXPECT_TRUE(two->playing());
    });
    // Without an End tag the movie does not loop: it stops on its last frame.
    with_env([&](Env& env) {
        auto open = env.load(swf_file_frames(8, 2, concat({show_frame(), show_frame()})));
        for (int i = 0; i < 3; ++i) run_avm1_frame(env.context, open);
        EXPECT_EQ(open->current_frame(), 2);
        EXPECT_FALSE(open->playing());
    });
}

TEST(TimelineFrames, AClipWaitsForFramesStillLoading) {
    SwfBuilder pad;
    pad.u16(1).u32(0).bytes(Bytes(200, 0));
    const Bytes big = tag(tag_codes::DEFINE_BINARY_DATA, pad.take());
    const Bytes tags = concat({define_shape(1, 10, 10), show_frame(), big, Place2(1).id(1).bytes(),
                               show_frame(), show_frame(), end_tag()});
    with_env([&](Env& env) {
        auto root = env.root_clip(open_movie(env.mc, swf_file_frames(8, 3, tags)));
        tag_utils::PreloadBudget budget;
        budget.op_allowance = 1;
        budget.ops_per_check = 1;
        budget.time_limit = std::chrono::nanoseconds(0);
        // The shape and the first ShowFrame, then the clock stops the step.
        EXPECT_FALSE(root->preload(env.context, budget));
        EXPECT_FALSE(root->preload(env.context, budget));
        ASSERT_EQ(root->frames_loaded(), 1);
        run_avm1_frame(env.context, root);
        run_avm1_frame(env.context, root);
        EXPECT_EQ(root->current_frame(), 1);
        EXPECT_TRUE(root->playing());
        EXPECT_EQ(root->raw_container()->num_children(), 0u);
        auto rest = tag_utils::PreloadBudget::unlimited();
        EXPECT_TRUE(root->preload(env.context, rest));
        run_avm1_frame(env.context, root);
        EXPECT_EQ(root->current_frame(), 2);
        EXPECT_EQ(root->raw_container()->num_children(), 1u);
    });
}

TEST(TimelineFrames, DoActionIsQueuedForTheScriptEngine) {
    const Bytes frame1_actions{0x07, 0x00};        // Stop, End
    const Bytes frame2_actions{0x06, 0x07, 0x00};  // Play, Stop, End
    const Bytes tags = concat({do_action(frame1_actions), do_action({}), show_frame(),
                               do_action(frame2_actions), show_frame(), end_tag()});
    with_env([&](Env& env) {
        auto root = env.load(swf_file_frames(8, 2, tags));
        run_avm1_frame(env.context, root);
        // The empty body queues nothing.
        ASSERT_EQ(env.root.action_queue.size(), 1u);
        auto first = env.root.action_queue.pop_action();
        ASSERT_TRUE(first);
        EXPECT_EQ(first->clip, DisplayObject(root));
        auto* normal = std::get_if<ActionTypes<PlayerActionTypes>::Normal>(&first->action);
        ASSERT_TRUE(normal);
        EXPECT_EQ(normal->name, "[MovieClip action]");
        EXPECT_EQ(Bytes(normal->body.data().begin(), normal->body.data().end()), frame1_actions);

        // The DoAction bodies of any frame, for AVM1 `call`.
        auto on2 = root->actions_on_frame(2);
        ASSERT_EQ(on2.size(), 1u);
        EXPECT_EQ(Bytes(on2[0].data().begin(), on2[0].data().end()), frame2_actions);
        EXPECT_EQ(root->actions_on_frame(1).size(), 1u);
        EXPECT_TRUE(root->actions_on_frame(0).empty());
        EXPECT_TRUE(root->actions_on_frame(3).empty());
    });
    // In a movie with the ActionScript 3 bit, DoAction only logs.
    LogCapture log;
    with_env([&](Env& env) {
        auto root = env.load(swf_file_frames(10, 2, concat({file_attributes(0x08), tags})));
        run_avm2_frame(env.context, root);
        EXPECT_EQ(root->current_frame(), 1);
        EXPECT_TRUE(env.root.action_queue.empty());
    });
    EXPECT_EQ(log.count("DoAction tag in AVM2 movie"), 2u);
}

TEST(TimelineFrames, TheFirstBackgroundColourStays) {
    const Bytes tags =
        concat({background(10, 20, 30), show_frame(), background(200, 0, 0), show_frame(), end_tag()});
    with_env([&](Env& env) {
        auto root = env.load(swf_file_frames(8, 2, tags));
        run_avm1_frame(env.context, root);
        run_avm1_frame(env.context, root);
        ASSERT_TRUE(env.root.stage->background_color());
        EXPECT_EQ(*env.root.stage->background_color(), (swf::Color{10, 20, 30, 255}));
    });
}

// ffmpeg's SWF muxer writes an MJPEG movie as one bitmap-filled shape that is
// removed and placed again every frame, with a new DefineBitsJPEG2 under the same
// id each frame, after a FreeCharacter of that id.
TEST(TimelineFrames, AnFfmpegMovieReplacesItsShapeEveryFrame) {
    std::ifstream in(std::string(VINDLE_TEST_FIXTURES) + "/timeline/mjpeg-3-frames.swf", std::ios::binary);
    ASSERT_TRUE(in) << "missing fixture; run core/tests/fixtures/timeline/make-fixtures.sh";
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LogCapture log;
    with_env([&](Env& env) {
        auto root = env.load(file);
        // ffmpeg leaves the header's frame count at 0; the frames are counted as they load.
        EXPECT_EQ(root->total_frames(), 0);
        EXPECT_EQ(root->frames_loaded(), 3);
        auto lib = env.root.library.library_for_movie(root->movie());
        EXPECT_TRUE(lib->graphic(1));
        auto bitmap = lib->bitmap_character(0);
        ASSERT_TRUE(bitmap);
        EXPECT_EQ(bitmap->compressed.width(), 32u);
        EXPECT_EQ(bitmap->compressed.height(), 24u);
        MovieLibrarySource source(lib);
        EXPECT_EQ(source.bitmap_size(0), (render::BitmapSize{32, 24}));
        EXPECT_FALSE(source.bitmap_size(1));  // a shape has no bitmap size

        std::vector<DisplayObject> instances;
        std::string first;
        for (int f = 1; f <= 4; ++f) {
            run_avm1_frame(env.context, root);
            ASSERT_EQ(root->raw_container()->num_children(), 1u) << "frame " << f;
            DisplayObject now = root->raw_container()->child_by_depth(1);
            ASSERT_TRUE(now);
            EXPECT_EQ(now->id(), 1);
            if (first.empty()) first = display_list(root);
            EXPECT_EQ(display_list(root), first) << "frame " << f;
            instances.push_back(now);
        }
        // A new instance on frames 2 and 3: the old one was removed, a new one placed.
        EXPECT_NE(instances[1], instances[0]);
        EXPECT_NE(instances[2], instances[1]);
        // The loop back to frame 1 keeps the shape: frame 1 places the same character
        // with the same matrix.
        EXPECT_EQ(instances[3], instances[2]);
    });
    // The FreeCharacter tags make the later definitions of id 0 wait for their
    // frames: no collision, and no unknown tag.
    EXPECT_EQ(log.count("Character ID collision"), 0u);
    EXPECT_EQ(log.count("Unknown tag code: 3"), 0u);
}

}  // namespace
}  // namespace vindle
