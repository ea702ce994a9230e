/*
 * Pins the conversion of 4:2:0 planes to RGBA from two sides. Fixed points, chroma placement and
 * odd sizes are checked first; then the dispatched path is compared with the scalar one and with
 * yuv_to_rgb over many inputs. The output has four bytes a pixel, so the blue of pixel p is at 4p
 * + 2.
 */
#include "base/bt601.hpp"

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <random>

using vindle::bt601::yuv420_to_rgba;
using vindle::bt601::yuv420_to_rgba_scalar;

namespace {

// Lets a braced pixel list stand inside EXPECT_EQ: the call's parentheses keep its commas from
// splitting the macro's arguments.
std::vector<uint8_t> px(std::vector<uint8_t> v) { return v; }

TEST(Bt601, ReferencePoints) {
    struct Case {
        uint8_t y, u, v, r, g, b;
    };
    // Points outside the nominal range must clamp: Y 255 gives the same white as 235, and Y 0 the
    // same black as 16. With all three at 0, red and blue clamp to 0 while green, from which
    // chroma is subtracted, reaches 136.
    const Case cases[] = {
        {16, 128, 128, 0, 0, 0},  {235, 128, 128, 255, 255, 255}, {255, 128, 128, 255, 255, 255},
        {0, 128, 128, 0, 0, 0},   {0, 0, 0, 0, 136, 0},           {128, 128, 128, 130, 130, 130},
        {81, 90, 240, 254, 0, 0}, {145, 54, 34, 0, 255, 1},       {41, 240, 110, 0, 0, 255},
    };
    for (const auto& c : cases) {
        const uint8_t l[] = {c.y}, u[] = {c.u}, v[] = {c.v};
        EXPECT_EQ(yuv420_to_rgba(l, u, v, 1), px({c.r, c.g, c.b, 255}))
            << int(c.y) << "," << int(c.u) << "," << int(c.v);
        EXPECT_EQ(yuv420_to_rgba_scalar(l, u, v, 1), px({c.r, c.g, c.b, 255}));
    }
}

TEST(Bt601, EmptyLumaGivesEmptyWhateverTheWidth) {
    EXPECT_TRUE(yuv420_to_rgba({}, {}, {}, 0).empty());
    EXPECT_TRUE(yuv420_to_rgba({}, {}, {}, 7).empty());
}

TEST(Bt601, Width5Height3UsesNearestChroma) {
    // Chroma 3 x 2: column 4 takes chroma column 2, row 2 takes chroma row 1.
    std::vector<uint8_t> y(15, 128);
    // Only chroma column 2 differs from neutral: 200 at index 2 (row 0) and 60 at index 5 (row 1).
    // Blue depends on U, so it shows which sample a pixel took.
    std::vector<uint8_t> u = {128, 128, 200, 128, 128, 60};
    std::vector<uint8_t> v(6, 128);
    auto out = yuv420_to_rgba(y, u, v, 5);
    ASSERT_EQ(out.size(), 60u);
    auto blue = [&](int x, int row) { return out[4 * (row * 5 + x) + 2]; };
    const uint8_t hi = vindle::bt601::yuv_to_rgb(128, 200, 128).b;
    const uint8_t lo = vindle::bt601::yuv_to_rgb(128, 60, 128).b;
    const uint8_t mid = vindle::bt601::yuv_to_rgb(128, 128, 128).b;
    EXPECT_EQ(blue(4, 0), hi);
    EXPECT_EQ(blue(4, 1), hi);
    EXPECT_EQ(blue(3, 0), mid);
    EXPECT_EQ(blue(4, 2), lo);
    EXPECT_EQ(blue(0, 2), mid);
}

TEST(Bt601, Width1ChromaServesTwoRows) {
    // Three rows of one pixel need two chroma samples: rows 0 and 1 share U 10, row 2 takes U 250.
    // Their blue bytes are at 2, 6 and 10.
    const uint8_t y[] = {100, 100, 100}, u[] = {10, 250}, v[] = {128, 128};
    auto out = yuv420_to_rgba(y, u, v, 1);
    ASSERT_EQ(out.size(), 12u);
    EXPECT_EQ(out[2], out[6]);
    EXPECT_NE(out[2], out[10]);
}

TEST(Bt601, TrailingPartialRowStaysZero) {
    // Ten luma bytes at width 4 make two full rows, 32 output bytes. The two pixels left over keep
    // their 8 bytes at zero, alpha included, and byte 31 is the last converted alpha.
    std::vector<uint8_t> y(10, 200), u(4, 128), v(4, 128);
    auto out = yuv420_to_rgba(y, u, v, 4);
    ASSERT_EQ(out.size(), 40u);
    for (size_t i = 32; i < 40; ++i) EXPECT_EQ(out[i], 0) << i;
    EXPECT_EQ(out[31], 255);
}

// Every compiled kernel (SSE4, AVX2, AVX-512, emulated, ...) equals the
// per-pixel definition on random planes of awkward widths.
TEST(Bt601, EveryKernelEqualsScalar) {
    // A fixed seed repeats the same planes on each run.
    std::mt19937 rng(42);
    std::vector<int64_t> targets = hwy::SupportedAndGeneratedTargets();
    ASSERT_FALSE(targets.empty());
    for (int64_t target : targets) {
        // Restricts Highway's dispatch to this one target, so the call below runs that kernel and
        // not the best one for the machine.
        hwy::SetSupportedTargetsForTest(target);
        for (size_t width : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 33u, 64u, 101u}) {
            for (size_t rows : {1u, 2u, 3u, 6u}) {
                const size_t cw = (width + 1) / 2, ch = (rows + 1) / 2;
                // The extra luma byte adds a partial row to the comparison. At width 1 it would be
                // a whole row: 2 rows would become 3 and need two chroma samples where ch gives
                // one.
                std::vector<uint8_t> y(width * rows + (width > 2 ? 1 : 0)), u(cw * ch), v(cw * ch);
                for (auto* p : {&y, &u, &v})
                    for (auto& b : *p) b = static_cast<uint8_t>(rng());
                EXPECT_EQ(yuv420_to_rgba(y, u, v, width), yuv420_to_rgba_scalar(y, u, v, width))
                    << hwy::TargetName(target) << " width " << width << " rows " << rows;
            }
        }
    }
    // Zero lifts the restriction, so later tests get the normal dispatch back.
    hwy::SetSupportedTargetsForTest(0);
}

TEST(Bt601, ExhaustiveValuesAgreeWithFormula) {
    // All (Y, U, V) triples for a few luma values, through the SIMD path.
    std::vector<uint8_t> y(256 * 2), u(256), v(256);
    // One row of 512 pixels covers all 256 U values, each shared by two neighbours, hence u[i / 2]
    // below. V and luma stay constant within a row and change between calls.
    for (int yy : {0, 16, 17, 100, 128, 235, 236, 255}) {
        for (int vv = 0; vv < 256; ++vv) {
            for (int i = 0; i < 512; ++i) y[i] = static_cast<uint8_t>(yy);
            for (int i = 0; i < 256; ++i) {
                u[i] = static_cast<uint8_t>(i);
                v[i] = static_cast<uint8_t>(vv);
            }
            auto out = yuv420_to_rgba(y, u, v, 512);
            for (int i = 0; i < 512; ++i) {
                auto p =
                    vindle::bt601::yuv_to_rgb(static_cast<uint8_t>(yy), u[i / 2], static_cast<uint8_t>(vv));
                ASSERT_EQ(out[4 * i], p.r);
                ASSERT_EQ(out[4 * i + 1], p.g);
                ASSERT_EQ(out[4 * i + 2], p.b);
                ASSERT_EQ(out[4 * i + 3], 255);
            }
        }
    }
}

TEST(Bt601DeathTest, ShortChromaEndsTheProcess) {
    // Four rows of four pixels need 2 x 2 chroma samples in each plane; U is one short.
    std::vector<uint8_t> y(16), u(3), v(4);
    EXPECT_DEATH(yuv420_to_rgba(y, u, v, 4), "chroma");
}

}  // namespace
