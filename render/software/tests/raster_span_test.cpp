// Solid spans of the path drawing layer against the rasteriser's premultiplied
// blender, written out pixel by pixel: every colour (premultiplied or not, so
// that the kept low byte is tested too), every cover, runs of 0 and 255 and
// lengths that leave a tail; and whole fills against the blender applied to
// each pixel with the coverage the rasteriser gives the same path as a mask.

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "render/software/raster/paint.hpp"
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

// A path of random points around (cx, cy): crossing itself, so that the
// non-zero and even-odd rules differ, with a circle of curves as a second
// outline overlapping it.
Path tangle(std::mt19937& rng, float cx, float cy, float r) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<Path::Verb> verbs{Path::Verb::Move};
    std::vector<std::array<float, 2>> pts;
    for (int i = 0; i < 9; ++i) {
        const float a = 6.2831853f * unit(rng), rr = r * (0.2f + 0.8f * unit(rng));
        pts.push_back({cx + rr * std::cos(a), cy + rr * std::sin(a)});
        if (i > 0) verbs.push_back(Path::Verb::Line);
    }
    verbs.push_back(Path::Verb::Close);
    const float k = 0.5522847f * r * 0.6f, q = r * 0.6f;
    verbs.insert(verbs.end(), {Path::Verb::Move, Path::Verb::Cubic, Path::Verb::Cubic, Path::Verb::Cubic,
                               Path::Verb::Cubic, Path::Verb::Close});
    const std::array<std::array<float, 2>, 13> circle{{{q, 0},
                                                       {q, k},
                                                       {k, q},
                                                       {0, q},
                                                       {-k, q},
                                                       {-q, k},
                                                       {-q, 0},
                                                       {-q, -k},
                                                       {-k, -q},
                                                       {0, -q},
                                                       {k, -q},
                                                       {q, -k},
                                                       {q, 0}}};
    for (const auto& p : circle) pts.push_back({cx + 0.3f * r + p[0], cy + p[1]});
    return *Path::make(verbs, pts);
}

void check_fills() {
    constexpr uint32_t W = 203, H = 61;
    std::mt19937 rng(23);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 48; ++round) {
        const bool anti_alias = round % 4 != 3;
        const FillRule rule = round % 2 == 0 ? FillRule::NonZero : FillRule::EvenOdd;
        const bool clipped = round % 3 == 1;
        // Shapes from small to wider than the surface (runs past its sides).
        const float r = 4.0f + static_cast<float>(round % 8) * 18.0f;
        const Path path = tangle(rng, static_cast<float>(byte(rng)) * W / 255.0f,
                                 static_cast<float>(byte(rng)) * H / 255.0f, r);
        const Affine at{1.0f, 0.0f, 0.0f, 1.0f, 0.37f * static_cast<float>(round % 3), 0.11f};
        Paint p;
        p.anti_alias = anti_alias;
        p.premultiplied = {uint8_t(byte(rng)), uint8_t(byte(rng)), uint8_t(byte(rng)),
                           uint8_t(1 + byte(rng) % 255)};
        if (round % 5 == 0) p.premultiplied[3] = 255;
        auto surface = *Surface::make(W, H);
        for (auto& b : surface.pixels()) b = static_cast<uint8_t>(byte(rng));
        CoverageMask clip = CoverageMask::zeroed(W, H);
        for (auto& b : clip.bytes) b = byte(rng) < 128 ? 255 : static_cast<uint8_t>(byte(rng));
        CoverageMask cover = CoverageMask::zeroed(W, H);
        fill_path_mask(cover, path, rule, at, anti_alias);
        std::vector<uint8_t> want(surface.pixels().begin(), surface.pixels().end());
        for (size_t i = 0; i < size_t{W} * H; ++i) {
            // A clip mask scales each cover as (255 + cover × mask) >> 8.
            uint8_t c = cover.bytes[i];
            if (clipped) c = static_cast<uint8_t>((255u + unsigned{c} * clip.bytes[i]) >> 8);
            reference(want.data() + 4 * i, 1, p.premultiplied.data(), &c);
        }
        fill_path(surface, path, p, rule, at, clipped ? &clip : nullptr);
        const std::vector<uint8_t> got(surface.pixels().begin(), surface.pixels().end());
        ASSERT_EQ(got, want) << "round " << round;
    }
}

TEST(RasterSpan, FillsBlendEveryPixelByItsCoverage) {
    const int64_t supported = hwy::SupportedTargets();
    for (const int64_t target : {int64_t{HWY_SSE4}, int64_t{HWY_AVX2}}) {
        if ((supported & target) == 0) continue;
        SCOPED_TRACE(hwy::TargetName(target));
        hwy::SetSupportedTargetsForTest(target);
        check_fills();
    }
    hwy::SetSupportedTargetsForTest(0);
    check_fills();
}

}  // namespace
}  // namespace vindle::render_software::raster
