// The smoothing rule of video frames by source, stage quality and SWF version.

#include <gtest/gtest.h>

#include "core/render/video.hpp"

namespace vindle {
namespace {

using Q = render::StageQuality;

TEST(RenderVideo, SmoothingBySourceQualityAndVersion) {
    struct Case {
        VideoSourceKind source;
        Q quality;
        uint8_t version;
        bool stream_flag;
        uint32_t frames;
        bool smoothed;
    };
    const auto E = VideoSourceKind::EmbeddedStream;
    const auto N = VideoSourceKind::NetStream;
    const Case cases[] = {
        {E, Q::Low, 10, true, 5, false},   // Low never smooths
        {E, Q::Best, 8, false, 5, false},  // from version 8 the stream's own flag
        {E, Q::Medium, 8, true, 5, true},    {E, Q::Medium, 7, true, 5, false},
        {E, Q::High, 7, true, 5, false},     {E, Q::High, 7, false, 1, true},  // a one-frame stream at High
        {E, Q::Best, 7, false, 5, true},     {E, Q::High16x16, 6, false, 5, true},
        {N, Q::Best, 8, true, 0, false},  // version 8 or later: never
        {N, Q::High8x8, 10, true, 0, false}, {N, Q::High, 7, true, 0, false},
        {N, Q::Best, 7, false, 0, true},     {N, Q::High8x8Linear, 7, false, 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(video_smoothing(c.source, c.quality, c.version, c.stream_flag, c.frames), c.smoothed)
            << int(c.source) << " " << int(c.quality) << " " << int(c.version);
}

}  // namespace
}  // namespace vindle
