// Solid spans of the path drawing layer against the rasteriser's premultiplied
// blender, written out pixel by pixel: every colour (premultiplied or not, so
// that the kept low byte is tested too), every cover, runs of 0 and 255 and
// lengths that leave a tail.

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cstdint>
#include <random>
#include <vector>

#include "render/software/raster/solid_span.hpp"

namespace vindle::render_software::raster {
namespace {

unsigned multiply(unsigned a, unsigned b) {
    const unsigned t = a * b + 128;
    return ((t >> 8) + t) >> 8;
}

// The blender's steps: mult_cover on every channel, then prelerp by the covered alpha.
void reference(uint8_t* p, unsigned len, const uint8_t c[4], const uint8_t* covers) {
    for (unsigned i = 0; i < len; ++i) {
        uint8_t* q = p + 4 * i;
        if (c[3] == 255 && covers[i] == 255) {
            for (int k = 0; k < 4; ++k) q[k] = c[k];
            continue;
        }
        const unsigned a = multiply(c[3], covers[i]);
        for (int k = 0; k < 4; ++k) {
            const unsigned s = k == 3 ? a : multiply(c[k], covers[i]);
            q[k] = static_cast<uint8_t>(q[k] + s - multiply(q[k], a));
        }
    }
}

void check_spans() {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 400; ++round) {
        const unsigned len = static_cast<unsigned>(1 + round % 37);
        uint8_t c[4] = {uint8_t(byte(rng)), uint8_t(byte(rng)), uint8_t(byte(rng)), uint8_t(byte(rng))};
        if (round % 5 == 0) c[3] = 255;
        if (round % 7 == 0) c[3] = 0;
        std::vector<uint8_t> covers(len);
        for (unsigned i = 0; i < len; ++i) {
            const int pick = byte(rng);
            covers[i] = pick < 60 ? 255 : pick < 100 ? 0 : static_cast<uint8_t>(byte(rng));
        }
        std::vector<uint8_t> px(4 * len);
        for (auto& b : px) b = static_cast<uint8_t>(byte(rng));
        auto want = px;
        reference(want.data(), len, c, covers.data());
        blend_solid_span(px.data(), len, c, covers.data());
        ASSERT_EQ(px, want) << "round " << round;
    }
    // Every cover against every destination byte, for a translucent and an opaque colour.
    for (const uint8_t alpha : {uint8_t(170), uint8_t(255)}) {
        const uint8_t c[4] = {200, 90, 3, alpha};
        std::vector<uint8_t> covers(256 * 256), px(4 * 256 * 256);
        for (size_t i = 0; i < covers.size(); ++i) {
            covers[i] = static_cast<uint8_t>(i >> 8);
            for (int k = 0; k < 4; ++k) px[4 * i + k] = static_cast<uint8_t>(i + 61 * k);
        }
        auto want = px;
        reference(want.data(), static_cast<unsigned>(covers.size()), c, covers.data());
        blend_solid_span(px.data(), static_cast<unsigned>(covers.size()), c, covers.data());
        EXPECT_EQ(px, want);
    }
}

// At every SIMD level the processor has (SSE4.2: four pixels a step; AVX2: eight).
TEST(RasterSpan, SolidSpansGiveTheBlendersBytes) {
    const int64_t supported = hwy::SupportedTargets();
    for (const int64_t target : {int64_t{HWY_SSE4}, int64_t{HWY_AVX2}}) {
        if ((supported & target) == 0) continue;
        SCOPED_TRACE(hwy::TargetName(target));
        hwy::SetSupportedTargetsForTest(target);
        check_spans();
    }
    hwy::SetSupportedTargetsForTest(0);
    check_spans();
}

}  // namespace
}  // namespace vindle::render_software::raster
