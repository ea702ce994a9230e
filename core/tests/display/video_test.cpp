// Embedded video: DefineVideoStream and VideoFrame make a Video character with
// its frames; the shown frame is decoded from the nearest keyframe or forward
// from the last picture; broken and odd streams (frames beyond the count, out of
// order, failing, without keyframes) are handled as documented.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/display_object/video.hpp"
#include "core/tests/timeline/test_util.hpp"
#include "render/backend/null.hpp"
#include "video/software/backend.hpp"

namespace vindle {
namespace {

using namespace tests;
using namespace timeline_test;
using display_object::Video;

// A backend whose frames say what they are: 'K' a keyframe, 'X' a frame that
// fails to decode, anything else a delta frame. It records the decodes.
class FakeVideoBackend final : public video::VideoBackend {
public:
    // Frame ids in the order they were passed to the decoder, failed ones included. The tests
    // clear the list before a seek to see the work of that seek alone.
    std::vector<int> decoded;
    int registered = 0;
    std::expected<video::VideoStreamHandle, video::Error> register_video_stream(
        uint32_t, std::pair<uint16_t, uint16_t>, video::VideoCodec, video::VideoDeblocking) override {
        return video::VideoStreamHandle{static_cast<uint32_t>(registered++), 1};
    }
    std::expected<void, video::Error> configure_video_stream_decoder(video::VideoStreamHandle,
                                                                     std::span<const uint8_t>) override {
        return {};
    }
    std::expected<video::FrameDependency, video::Error> preload_video_stream_frame(
        video::VideoStreamHandle, video::EncodedFrame f) override {
        // The emptiness check has to come first, because reading the first byte of an empty frame
        // would be out of bounds. An 'X' frame also counts as dependent on the past.
        return !f.data.empty() && f.data[0] == 'K' ? video::FrameDependency::None
                                                   : video::FrameDependency::Past;
    }
    std::expected<render::BitmapInfo, video::Error> decode_video_stream_frame(
        video::VideoStreamHandle, video::EncodedFrame f, render::RenderBackend& renderer) override {
        // Recorded before the failure check, so that an attempt at a broken frame shows up in the
        // list.
        decoded.push_back(static_cast<int>(f.frame_id));
        if (!f.data.empty() && f.data[0] == 'X') return std::unexpected(video::Error::no_output_frame());
        // Each successful decode registers a blank picture of 16 by 8 pixels at 4 bytes each, 512
        // bytes. The tests tell pictures apart by frame number, not by content.
        auto h = renderer.register_bitmap(
            render::Bitmap(16, 8, render::BitmapFormat::Rgba, std::vector<uint8_t>(16 * 8 * 4)));
        if (!h) return std::unexpected(video::Error::no_output_frame());
        return render::BitmapInfo{*h, 16, 8};
    }
};

// A movie with stream 5 (`count` frames, 16x8, H.263) and the given frames, in
// tag order.
Bytes video_movie(uint16_t count, const std::vector<std::pair<uint16_t, char>>& frames) {
    Bytes tags = define_video_stream(5, count, 16, 8, 2);
    // The frame tags are written in the order given, not sorted, which lets a case deliver its
    // frames out of order.
    for (auto [n, kind] : frames) {
        Bytes f = video_frame(5, n, Bytes{static_cast<uint8_t>(kind), 0});
        tags.insert(tags.end(), f.begin(), f.end());
    }
    return swf_file(8, concat({tags, show_frame(), end_tag()}));
}

// Creates the video straight from the library without placing it on the timeline, so it seeks only
// when a test asks it to.
gc::Gc<Video> video_of(Env& env, gc::Gc<MovieClip> root) {
    auto lib = env.root.library.library_for_movie(root->movie());
    return lib->instantiate_by_id(5, env.mc).as<Video>();
}

struct Seek {
    uint16_t frame;
    // An empty list is a demand too: the seek must not touch the decoder, for example when the
    // wanted picture is already held.
    std::vector<int> decodes;  // the frames decoded for this seek
    // Empty when no picture is held at all, as when seeking to 1 in a stream whose first frame is
    // 3.
    std::optional<int> shown;  // the frame held afterwards
};
struct VideoCase {
    const char* name;
    // The count caps what can be shown. With a count of 3 and a stored frame 7, a seek to 7
    // decodes 0, 1, 2 and shows 2; a seek to 200 then ends at 2 again and decodes nothing.
    uint16_t count;
    // Numbers may have gaps. With frames 0, 1, 2 and 5 stored, a seek from 1 to 4 decodes 2 and
    // shows it, and a seek to 5 then decodes just 5, the next stored frame.
    std::vector<std::pair<uint16_t, char>> frames;
    // The seeks run in order on one video, so each starts from the picture the last one left. In
    // the first case, going from 2 to 5 jumps to the keyframe at 3 and decodes 3, 4, 5, while
    // going back from 5 to 1 starts over at keyframe 0.
    std::vector<Seek> seeks;
};

TEST(VideoTest, SeeksDecodeFromTheNearestKeyframeOrForward) {
    // In the failing case frame 2 is broken. A seek from 1 to 3 tries 2, stops there without
    // trying 3, and keeps picture 1; repeating it decodes nothing. Frame 4 is a keyframe and works
    // again. Going back to 3 then starts at 0, fails at 2 once more and ends with picture 1.
    const std::vector<VideoCase> cases = {
        {"forward, keyframe jump, backward",
         8,
         {{0, 'K'}, {1, 'P'}, {2, 'P'}, {3, 'K'}, {4, 'P'}, {5, 'P'}},
         {{0, {0}, 0}, {2, {1, 2}, 2}, {2, {}, 2}, {5, {3, 4, 5}, 5}, {1, {0, 1}, 1}, {4, {3, 4}, 4}}},
        {"a failing frame keeps the last picture and is not retried for the same frame",
         8,
         {{0, 'K'}, {1, 'P'}, {2, 'X'}, {3, 'P'}, {4, 'K'}},
         {{1, {0, 1}, 1}, {3, {2}, 1}, {3, {}, 1}, {4, {4}, 4}, {3, {0, 1, 2}, 1}}},
        {"frames beyond the count are kept but not shown",
         3,
         {{0, 'K'}, {1, 'P'}, {2, 'P'}, {7, 'K'}},
         {{7, {0, 1, 2}, 2}, {200, {}, 2}}},
        {"frames out of order play in frame order; a gap shows the frame before it",
         8,
         {{2, 'P'}, {0, 'K'}, {1, 'P'}, {5, 'P'}},
         {{1, {0, 1}, 1}, {4, {2}, 2}, {5, {5}, 5}}},
        {"no keyframe: from the first frame, once per seek",
         8,
         {{0, 'P'}, {1, 'P'}, {2, 'P'}},
         {{2, {0, 1, 2}, 2}, {1, {0, 1}, 1}, {1, {}, 1}}},
        {"nothing held before the first frame", 8, {{3, 'K'}}, {{1, {}, std::nullopt}, {3, {3}, 3}}},
    };
    for (const VideoCase& c : cases) {
        SCOPED_TRACE(c.name);
        with_env([&](Env& env) {
            auto root = env.load(video_movie(c.count, c.frames));
            auto v = video_of(env, root);
            ASSERT_TRUE(v);
            FakeVideoBackend backend;
            render::NullRenderer renderer(render::ViewportDimensions{550, 400, 1.0});
            for (const Seek& s : c.seeks) {
                SCOPED_TRACE(s.frame);
                backend.decoded.clear();
                v->seek(backend, renderer, s.frame);
                EXPECT_EQ(backend.decoded, s.decodes);
                EXPECT_EQ(v->decoded_frame_number().has_value(), s.shown.has_value());
                // Both sides are checked before they are read; if only one holds a frame, the
                // comparison above has already reported it.
                if (s.shown && v->decoded_frame_number()) {
                    EXPECT_EQ(*v->decoded_frame_number(), *s.shown);
                }
            }
            // However many seeks a case makes, forward or back, the stream is registered with the
            // backend a single time.
            EXPECT_EQ(backend.registered, 1);
        });
    }
}

TEST(VideoTest, TheDefinitionGivesSizeBoundsAndId) {
    with_env([](Env& env) {
        auto root = env.load(video_movie(4, {{0, 'K'}}));
        auto v = video_of(env, root);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->id(), 5);
        EXPECT_EQ(v->width(), 16u);
        EXPECT_EQ(v->height(), 8u);
        const TwipsRect b = v->self_bounds(BoundsMode::Engine);
        // Bounds are in twips, 20 to a pixel: 16 pixels give 320 and 8 pixels give 160.
        EXPECT_EQ(b.x_max.get(), 320);
        EXPECT_EQ(b.y_max.get(), 160);
        // 100 twips is 5 pixels, inside both sides; 400 twips is 20 pixels, beyond the width of
        // 16.
        EXPECT_TRUE(v->hit_test_self(TwipsPoint{Twips(100), Twips(100)}, Matrix::identity()));
        EXPECT_FALSE(v->hit_test_self(TwipsPoint{Twips(400), Twips(100)}, Matrix::identity()));
        // The definition announces 4 frames but one was delivered, and only that one is stored.
        EXPECT_EQ(v->stream()->frames.size(), 1u);
    });
}

TEST(VideoTest, AFailingFrameWarnsOncePerStream) {
    LogCapture log;
    logger("vindle_core::display_object::video");
    with_env([](Env& env) {
        auto root = env.load(video_movie(8, {{0, 'X'}, {1, 'X'}, {2, 'X'}}));
        auto v = video_of(env, root);
        FakeVideoBackend backend;
        render::NullRenderer renderer(render::ViewportDimensions{550, 400, 1.0});
        for (uint16_t f : {0, 1, 2}) v->seek(backend, renderer, f);
        // Every frame fails, so there is no earlier picture to fall back on and none is held.
        EXPECT_FALSE(v->decoded_frame());
        EXPECT_TRUE(v->stream()->warned_decode);
    });
}

TEST(VideoTest, VideoFrameForANonVideoCharacterFails) {
    LogCapture log;
    with_env([](Env& env) {
        // Id 5 is never defined and id 6 is a shape. Loading has to carry on past the first bad
        // frame for the second message to appear.
        env.load(swf_file(8, concat({video_frame(5, 0, Bytes{1}), define_shape(6, 10, 10),
                                     video_frame(6, 0, Bytes{1}), show_frame(), end_tag()})));
    });
    EXPECT_EQ(log.count("Attempted to preload video frames into non-video character 5"), 1u);
    EXPECT_EQ(log.count("Attempted to preload video frames into non-video character 6"), 1u);
}

// Sorenson frames made by ffmpeg (a keyframe every 6 frames): the software
// backend finds the keyframes, plays forward one frame at a time, and a seek
// decodes only from the keyframe before the target.
TEST(VideoTest, SeekingGivesTheSamePictureAsPlaying) {
    if (std::system("ffmpeg -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg missing";
    const std::string dir = ::testing::TempDir();
    const std::string swf = dir + "/vindle_video_seek.swf";
    // Two seconds at 10 frames per second make 20 frames, numbered 0 to 19; a keyframe every 6
    // puts them at 0, 6, 12 and 18.
    const std::string cmd =
        "ffmpeg -y -loglevel error -f lavfi -i testsrc=size=64x48:rate=10:duration=2 -c:v flv1 -g 6 "
        "-f swf " +
        swf;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    FILE* f = std::fopen(swf.c_str(), "rb");
    ASSERT_TRUE(f);
    Bytes file;
    // The character is held as an int so that a byte of 0xFF is not mistaken for the end of the
    // file.
    for (int c; (c = std::fgetc(f)) != EOF;) file.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    with_env([&](Env& env) {
        auto root = env.load(file);
        auto lib = env.root.library.library_for_movie(root->movie());
        // Find the one Video character (ffmpeg numbers it 0).
        gc::Gc<Video> a, b;
        for (uint16_t id = 0; id < 8 && !a; ++id) {
            auto c = lib->character_by_id(id);
            if (c && c->kind() == Character::Kind::Video) {
                // Two instances of one definition: each keeps its own picture and decode count, so
                // one can play through while the other seeks directly.
                a = lib->instantiate_by_id(id, env.mc).as<Video>();
                b = lib->instantiate_by_id(id, env.mc).as<Video>();
            }
        }
        ASSERT_TRUE(a);
        EXPECT_GE(a->stream()->frames.size(), 20u);
        render::NullRenderer renderer(render::ViewportDimensions{550, 400, 1.0});
        // One backend, as in a player: the stream is registered once.
        video::SoftwareVideoBackend backend;
        // Each step goes one frame forward from the picture held, so 20 seeks cost 20 decodes;
        // restarting from a keyframe at any step would raise the count.
        for (uint16_t k = 0; k < 20; ++k) ASSERT_TRUE(a->seek(backend, renderer, k));
        EXPECT_EQ(a->frames_decoded(), 20u);
        // Frame 19 lies after the keyframe at 18: seeking there decodes 18 and 19 only.
        ASSERT_TRUE(b->seek(backend, renderer, 19));
        EXPECT_EQ(b->frames_decoded(), 2u);
        EXPECT_EQ(a->stream()->keyframes.count(18), 1u);
        EXPECT_EQ(*a->decoded_frame_number(), *b->decoded_frame_number());
    });
}

// In an AS3 movie the timeline's ratio chooses the frame as in an AVM1 one: the
// placed video seeks to the ratio each frame gives it.
TEST(VideoTest, AnAs3TimelineSeeksThePlacedVideoByItsRatio) {
    // The attributes tag comes first and makes this an AS3 movie, which is checked once it is
    // loaded.
    Bytes tags = concat({file_attributes(0x08), define_video_stream(5, 4, 16, 8, 2)});
    const char kinds[] = {'K', 'd', 'd', 'K'};
    for (uint16_t n = 0; n < 4; ++n) tags = concat({tags, video_frame(5, n, Bytes{uint8_t(kinds[n]), 0})});
    const Bytes file = swf_file(
        10, concat({tags, Place2(1).id(5).ratio(0).bytes(), show_frame(), Place2(1).move().ratio(2).bytes(),
                    show_frame(), Place2(1).move().ratio(3).bytes(), show_frame(), end_tag()}));
    with_env([&](Env& env) {
        auto root = env.load(file);
        ASSERT_TRUE(root->is_avm2());
        render::NullRenderer renderer(render::ViewportDimensions{550, 400, 1.0});
        FakeVideoBackend backend;
        // The ratios are 0, 2 and 3. Frame 0 is decoded first, ratio 2 goes forward through 1 and
        // 2, and ratio 3 lands on a keyframe and needs nothing before it.
        const std::vector<std::vector<int>> decodes = {{0}, {1, 2}, {3}};
        for (size_t frame = 0; frame < decodes.size(); ++frame) {
            SCOPED_TRACE(frame);
            // The timeline frame must run before the seek, since it applies the ratio that
            // wanted_frame then reports.
            run_avm2_frame(env.context, root);
            // The later tags move the placed video and do not create a new one. A fresh video
            // would hold no picture, and the second step would have to decode 0 as well.
            auto v = root->raw_container()->child_by_depth(1).as<Video>();
            ASSERT_TRUE(v);
            backend.decoded.clear();
            ASSERT_TRUE(v->seek(backend, renderer, v->wanted_frame()));
            EXPECT_EQ(backend.decoded, decodes[frame]);
            EXPECT_EQ(*v->decoded_frame_number(), decodes[frame].back());
        }
    });
}

}  // namespace
}  // namespace vindle
