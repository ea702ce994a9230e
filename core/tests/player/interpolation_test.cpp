// Smooth Motion in the frame loop: where objects were before each frame is
// captured at the start of the frame, once interpolation is on.

#include <gtest/gtest.h>

#include "core/display_object/movie_clip.hpp"
#include "core/display_object/stage.hpp"
#include "core/player.hpp"
#include "core/tests/player/test_util.hpp"

namespace vindle {
namespace {

using player_testing::TestPlayer;

// The square of the fixture movie (depth 1 of the root): placed at (400, 400) on
// frame 1 and moved to (2400, 800) on frame 2.
std::optional<InterpolationSource> square_source(SharedPlayerRef& player) {
    return player->lock()->mutate_with_update_context(
        [](UpdateContext& c) -> std::optional<InterpolationSource> {
            DisplayObject square = c.stage->root_clip()->raw_container()->child_by_depth(1);
            if (!square) return std::nullopt;
            return square->base().interpolation_source;
        });
}

TEST(PlayerInterpolationTest, SourcesAreCapturedBeforeEachFrame) {
    TestPlayer t;
    ASSERT_TRUE(t.load("three_frames.swf").has_value());
    t.player->lock()->run_frame();                      // frame 1: the square is placed
    EXPECT_FALSE(square_source(t.player).has_value());  // off: nothing is captured

    t.player->lock()->set_frame_interpolation(true);
    auto on = square_source(t.player);
    ASSERT_TRUE(on.has_value());  // switching on captures the current state
    EXPECT_EQ(on->matrix.tx.get(), 400);

    t.player->lock()->run_frame();  // frame 2 moves it; the source is where it was
    auto before = square_source(t.player);
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(before->matrix.tx.get(), 400);
    EXPECT_EQ(before->matrix.ty.get(), 400);
    EXPECT_TRUE(t.player->lock()->needs_render());

    // Renders between frames, at the start and past the end of the frame time.
    for (double ms : {0.0, 20.0, 1000.0}) t.player->lock()->render_at(ms);
    EXPECT_EQ(t.player->lock()->rendered_frames(), 3u);
}

}  // namespace
}  // namespace vindle
