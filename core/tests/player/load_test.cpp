// The root movie load: from a file through the null navigator into the player,
// its header callback, parameters and spoofed URL, and every failure with the
// text the user is shown.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/display_object/movie_clip.hpp"
#include "core/display_object/stage.hpp"
#include "core/player.hpp"
#include "core/player_builder.hpp"
#include "core/tests/player/test_util.hpp"
#include "core/tests/timeline/test_util.hpp"

namespace vindle {
namespace {

using player_testing::fixture_dir;
using player_testing::TestPlayer;

std::string file_url(const std::string& name) { return "file://" + (fixture_dir() / name).string(); }

struct RootView {
    std::string url;
    uint16_t total_frames = 0;
    uint32_t movie_width = 0;
    uint32_t movie_height = 0;
    bool root_is_clip = false;
    std::vector<std::pair<std::string, std::string>> parameters;
};

RootView view_root(SharedPlayerRef& player) {
    RootView v;
    player->lock()->mutate_with_update_context([&](UpdateContext& context) {
        common::SwfMovie movie = context.root_movie();
        if (!movie) return;
        v.url = movie->url();
        v.parameters = movie->parameters();
        v.movie_width = context.stage->movie_width();
        v.movie_height = context.stage->movie_height();
        if (auto clip = context.stage->root_clip().as<display_object::MovieClip>()) {
            v.root_is_clip = clip->is_root() && clip->movie() == movie;
            v.total_frames = clip->total_frames();
        }
    });
    return v;
}

TEST(PlayerLoadTest, LoadsAMovieFromAFile) {
    for (const char* name : {"three_frames.swf", "three_frames_cws.swf"}) {
        SCOPED_TRACE(name);
        TestPlayer t(PlayerBuilder().with_autoplay(true));
        int metadata_calls = 0;
        common::HeaderExt header;
        auto result = t.load(name, {}, [&](const common::HeaderExt& h) {
            ++metadata_calls;
            header = h;
        });
        ASSERT_TRUE(result.has_value()) << result.error().to_string();
        EXPECT_EQ(metadata_calls, 1);
        EXPECT_EQ(header.version, 8);
        EXPECT_EQ(header.frame_count, 3);
        EXPECT_TRUE(t.ui->failures.empty());

        RootView root = view_root(t.player);
        EXPECT_EQ(root.url, file_url(name));
        EXPECT_TRUE(root.root_is_clip);
        EXPECT_EQ(root.total_frames, 3);
        EXPECT_EQ(root.movie_width, 550u);
        EXPECT_EQ(root.movie_height, 400u);

        auto p = t.player->lock();
        EXPECT_DOUBLE_EQ(p->frame_rate(), 24.0);
        // The movie plays: one tick of three frame times runs three frames.
        p->tick(3 * 1000.0 / 24.0 + 0.001);
        EXPECT_EQ(p->frames_run(), 3u);
    }
}

TEST(PlayerLoadTest, PlaysTheLoadedMovieFrameByFrame) {
    // Frame 1 places a square at depth 1, frame 2 moves it, frame 3 removes it;
    // then the timeline loops back to frame 1.
    const char* expected[] = {
        "d1 c1 m(1,0,0,1,400,400) ct= r0 n'' cd0",
        "d1 c1 m(1,0,0,1,2400,800) ct= r0 n'' cd0",
        "",
        "d1 c1 m(1,0,0,1,400,400) ct= r0 n'' cd0",
    };
    for (const char* name : {"three_frames.swf", "three_frames_cws.swf"}) {
        SCOPED_TRACE(name);
        TestPlayer t(PlayerBuilder().with_autoplay(true));
        ASSERT_TRUE(t.load(name).has_value());
        auto p = t.player->lock();
        for (size_t frame = 0; frame < std::size(expected); ++frame) {
            SCOPED_TRACE(frame + 1);
            p->tick(1000.0 / 24.0 + 1e-6);
            p->render_at(0.0);
            p->mutate_with_update_context([&](UpdateContext& context) {
                auto root = context.stage->root_clip().as<display_object::MovieClip>();
                ASSERT_TRUE(root);
                EXPECT_EQ(root->current_frame(), frame % 3 + 1);
                EXPECT_EQ(timeline_test::display_list(DisplayObject(root)), expected[frame]);
                // The SetBackgroundColor tag reached the stage.
                EXPECT_EQ(context.stage->background_color(), (swf::Color{0x33, 0x66, 0x99, 255}));
            });
        }
        EXPECT_EQ(p->frames_run(), std::size(expected));
        EXPECT_EQ(p->rendered_frames(), std::size(expected));
    }
}

TEST(PlayerLoadTest, ParametersFromTheQueryThenTheHost) {
    TestPlayer t;
    auto result = t.load("three_frames.swf?a=1&b=2", {{"c", "3"}});
    ASSERT_TRUE(result.has_value()) << result.error().to_string();
    const std::vector<std::pair<std::string, std::string>> expected{{"a", "1"}, {"b", "2"}, {"c", "3"}};
    EXPECT_EQ(view_root(t.player).parameters, expected);
}

TEST(PlayerLoadTest, SpoofedUrlNamesTheMovie) {
    TestPlayer t(PlayerBuilder().with_spoofed_url("https://example.com/game.swf?x=9"));
    ASSERT_TRUE(t.load("three_frames.swf").has_value());
    RootView root = view_root(t.player);
    EXPECT_EQ(root.url, "https://example.com/game.swf?x=9");
    EXPECT_EQ(root.parameters, (std::vector<std::pair<std::string, std::string>>{{"x", "9"}}));
}

TEST(PlayerLoadTest, HostFrameRateIsKept) {
    TestPlayer t(PlayerBuilder().with_frame_rate(60.0));
    ASSERT_TRUE(t.load("three_frames.swf").has_value());
    EXPECT_DOUBLE_EQ(t.player->lock()->frame_rate(), 60.0);
}

// A frame whose tags outlast the frame's preload time is cut short by the
// clock (here a frame rate so high that no time is left) and finished in a
// later frame; an untimed preload loads it all in the first frame, however
// slow the machine.
TEST(PlayerLoadTest, UntimedPreloadIsNotCutShortByTheClock) {
    using namespace tests;
    Bytes binary{1, 0, 0, 0, 0, 0};  // DefineBinaryData 1, reserved
    binary.resize(binary.size() + 20000, 0x55);
    const Bytes file = swf_file(8, concat({tag(87, binary), show_frame(), show_frame(), end_tag()}));
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("vindle-untimed-" + std::to_string(::getpid()) + ".swf");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    for (bool untimed : {false, true}) {
        SCOPED_TRACE(untimed ? "untimed" : "timed");
        TestPlayer t(PlayerBuilder().with_frame_rate(1e12).with_untimed_preload(untimed));
        ASSERT_TRUE(t.load("file://" + path.string()).has_value());
        auto p = t.player->lock();
        p->run_frame();
        p->mutate_with_update_context([&](UpdateContext& context) {
            auto root = context.stage->root_clip().as<display_object::MovieClip>();
            ASSERT_TRUE(root);
            EXPECT_EQ(root->frames_loaded(), untimed ? 2 : 0);
        });
    }
    std::filesystem::remove(path);
}

struct FailureCase {
    const char* name;
    std::string url;
    bool body_failed;        // the flag of the user message
    std::string ui_text;     // what the user is shown (prefix)
    std::string error_text;  // the task's error (prefix)
};

TEST(PlayerLoadTest, FailuresAreShownAndEndTheLoad) {
    const FailureCase cases[] = {
        {"a non-local URL cannot be fetched", "http://example.com/a.swf", false,
         "Could not fetch: \"NullNavigatorBackend can't fetch non-local URL http://example.com/a.swf\"",
         "Could not fetch: \"NullNavigatorBackend can't fetch non-local URL http://example.com/a.swf\""},
        {"a missing file fails while reading the body", "no_such_movie.swf", true,
         "Could not fetch: \"No such file or directory (os error 2)\"",
         "Could not fetch: \"No such file or directory (os error 2)\""},
        {"a PNG is not a movie", "not_a_movie.png", true, "Invalid data: Invalid SWF",
         "Invalid SWF: Invalid data: Invalid SWF"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestPlayer t;
        int metadata_calls = 0;
        auto result = t.load(c.url, {}, [&](const common::HeaderExt&) { ++metadata_calls; });
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().to_string().rfind(c.error_text, 0), 0u) << result.error().to_string();
        ASSERT_EQ(t.ui->failures.size(), 1u);
        EXPECT_EQ(t.ui->failures[0].first, c.body_failed);
        EXPECT_EQ(t.ui->failures[0].second.rfind(c.ui_text, 0), 0u) << t.ui->failures[0].second;
        // The user sees the reader's own text, without the "Invalid SWF: " of the error.
        if (std::holds_alternative<loader::Error::InvalidSwf>(result.error().value)) {
            EXPECT_EQ(t.ui->failures[0].second.rfind("Invalid SWF: ", 0), std::string::npos);
        }
        EXPECT_EQ(metadata_calls, 0);
        // The player is left without a root movie and plays nothing.
        EXPECT_TRUE(view_root(t.player).url.empty());
    }
}

TEST(PlayerLoadTest, TruncatedMovieLoadsWhatItHoldsAndPlays) {
    // A file cut in the middle of its tags: the container keeps the tags that are
    // whole (logging that the length does not match) and the player plays them.
    TestPlayer t(PlayerBuilder().with_autoplay(true));
    auto result = t.load("truncated.swf");
    ASSERT_TRUE(result.has_value()) << result.error().to_string();
    EXPECT_TRUE(t.ui->failures.empty());
    auto p = t.player->lock();
    for (int frame = 0; frame < 5; ++frame) {
        p->tick(1000.0 / 24.0 + 1e-6);
        p->render_at(0.0);
    }
    EXPECT_EQ(p->frames_run(), 5u);
    p->mutate_with_update_context([](UpdateContext& context) {
        auto root = context.stage->root_clip().as<display_object::MovieClip>();
        ASSERT_TRUE(root);
        // The cut fell inside the shape's definition: nothing could be placed.
        EXPECT_EQ(root->raw_container()->num_children(), 0u);
    });
}

TEST(PlayerLoadTest, FetchRootMovieSpawnsOnTheNavigator) {
    TestPlayer t(PlayerBuilder().with_autoplay(true));
    int metadata_calls = 0;
    t.player->lock()->fetch_root_movie("three_frames.swf", {{"k", "v"}},
                                       [&](const common::HeaderExt&) { ++metadata_calls; });
    EXPECT_TRUE(view_root(t.player).url.empty());  // nothing happens until the executor runs
    t.executor->run_until_idle();
    EXPECT_EQ(metadata_calls, 1);
    EXPECT_EQ(view_root(t.player).url, file_url("three_frames.swf"));
}

}  // namespace
}  // namespace vindle
