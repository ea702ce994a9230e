#include "core/audio/audio_manager.hpp"

#include <gtest/gtest.h>

namespace vindle {
namespace {

TEST(SoundTransforms, CombineTable) {
    const SoundTransform id{};
    struct Case {
        const char* name;
        SoundTransform outer, inner, want;
    };
    const std::vector<Case> cases = {
        {"identity", id, id, id},
        {"volumes multiply", {50, 100, 0, 0, 100}, {50, 100, 0, 0, 100}, {25, 100, 0, 0, 100}},
        // Swap the channels twice: back to the identity.
        {"swap twice", {100, 0, 100, 100, 0}, {100, 0, 100, 100, 0}, id},
        // The inner sends the left input to both outputs; the outer mutes the right output.
        {"left to both, then right muted", {100, 100, 0, 0, 0}, {100, 100, 100, 0, 100}, {100, 100, 0, 0, 0}},
        // Then the outer swaps: left input ends on the right, right input on the left... and right.
        {"spread then swap", {100, 0, 100, 100, 0}, {100, 100, 100, 0, 100}, {100, 100, 100, 100, 0}},
        {"saturates",
         {2000000000, 2000000000, 0, 0, 100},
         {2000000000, 2000000000, 0, 0, 100},
         {2147483647, 2147483647, 0, 0, 100}},
        {"negative saturates",
         {-2000000000, 100, 0, 0, 100},
         {2000000000, 100, 0, 0, 100},
         {-2147483647 - 1, 100, 0, 0, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(combine_sound_transforms(c.outer, c.inner), c.want);
    }
}

TEST(SoundTransforms, StereoMixFoldsTheVolumeIn) {
    EXPECT_EQ(to_stereo_mix(SoundTransform{}), StereoMix{});
    const StereoMix m = to_stereo_mix(SoundTransform{50, 100, 20, 40, 80});
    EXPECT_FLOAT_EQ(m.left_to_left, 0.5f);
    EXPECT_FLOAT_EQ(m.left_to_right, 0.1f);
    EXPECT_FLOAT_EQ(m.right_to_left, 0.2f);
    EXPECT_FLOAT_EQ(m.right_to_right, 0.4f);
}

}  // namespace
}  // namespace vindle
