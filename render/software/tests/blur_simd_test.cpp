/*
 * Checks that the blur's vector routines give the same results at each SIMD level the reference
 * helper lists. Seeded random input goes through row and column blurs, pixel conversions and
 * interpolations. The results are compared with a scalar reference, with formulas written out
 * here, or with the first level's output. Comparisons of floats are exact, so a level that rounds
 * at a different step fails. The last test checks how many pixels the compose and colour matrix
 * routines handle before they leave the rest to their caller.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <thread>

#include "render/software/filters/blur_simd.hpp"
#include "render/software/filters/scalar.hpp"
#include "render/software/filters/steps.hpp"
#include "render/software/tests/reference.hpp"

namespace vindle::render_software::blur_simd {
namespace {

namespace ref = filters::ref;

// The fixed seed makes a failure repeatable. Whole values run from 0 to 255; the others have
// fractions and reach 99999 / 391, about 255.75, slightly above the byte range.
std::vector<float> random_floats(size_t n, uint32_t seed, bool whole = true) {
    std::mt19937 rng(seed);
    std::vector<float> v(n);
    for (float& x : v)
        x = whole ? static_cast<float>(rng() % 256) : static_cast<float>(rng() % 100000) / 391.0f;
    return v;
}

// Makes premultiplied pixels, so no colour exceeds its alpha. Every fifth pixel is opaque, and
// every seventh is fully transparent unless it is also a fifth: pixel 7 gets alpha 0, pixel 35
// gets 255.
std::vector<uint8_t> random_pixels(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> px(n * 4);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t a = static_cast<uint8_t>(i % 5 == 0 ? 255 : i % 7 == 0 ? 0 : rng() % 256);
        px[4 * i + 3] = a;
        // Taking the remainder by a + 1 lets a colour reach its alpha and never divides by zero.
        for (int c = 0; c < 3; ++c) px[4 * i + c] = static_cast<uint8_t>(a == 0 ? 0 : rng() % (a + 1u));
    }
    return px;
}

// Four threads may ask for the level at the same moment, and all must see the same answer as a
// later call.
TEST(BlurSimd, LevelIsDetectedOnceAndStable) {
    SimdLevel seen[4];
    std::thread t[4];
    // `i` is captured by value because the loop changes it while the threads run. Each thread
    // writes its own element, and the joins come before the reads.
    for (int i = 0; i < 4; ++i) t[i] = std::thread([&seen, i] { seen[i] = level(); });
    for (auto& th : t) th.join();
    for (SimdLevel s : seen) EXPECT_EQ(s, level());
}

// rows over planes and quads: leftover rows (not a whole step) and every row
// count give the bytes of the scalar row routine.
TEST(BlurSimd, RowsAgreeAcrossLevels) {
    // One lane is a plane of single values; four lanes are interleaved RGBA quads.
    for (unsigned lanes : {1u, 4u}) {
        for (size_t nrows : {1u, 2u, 3u, 7u, 8u, 10u, 17u}) {
            for (size_t width : {1u, 2u, 5u, 33u}) {
                for (float b : {2.0f, 3.0f, 4.0f, 6.7f, 21.0f}) {
                    const size_t row_len = width * lanes;
                    const auto src =
                        random_floats(row_len * nrows, static_cast<uint32_t>(nrows * 131 + width));
                    // The expected data is built row by row with the reference line blur,
                    // independent of how `rows` groups them.
                    std::vector<float> expected = src;
                    for (size_t r = 0; r < nrows; ++r) {
                        std::vector<float> line(src.begin() + r * row_len, src.begin() + (r + 1) * row_len);
                        if (lanes == 1) {
                            line = ref::box_line(line, b);
                        } else {
                            // The channels of a quad must not mix, so each is pulled out, blurred
                            // as its own line and woven back.
                            for (unsigned k = 0; k < 4; ++k) {
                                std::vector<float> lane(width);
                                for (size_t x = 0; x < width; ++x) lane[x] = line[x * 4 + k];
                                lane = ref::box_line(lane, b);
                                for (size_t x = 0; x < width; ++x) line[x * 4 + k] = lane[x];
                            }
                        }
                        std::copy(line.begin(), line.end(), expected.begin() + r * row_len);
                    }
                    for (SimdLevel l : ref::levels()) {
                        // `rows` works in place, so each level starts from a new copy of the
                        // source and an empty buffer.
                        std::vector<float> data = src, buffer;
                        rows(l, lanes, data, row_len, b, buffer,
                             lanes == 4 ? &filters::box_row_lanes<4> : &filters::box_row_lanes<1>);
                        ASSERT_EQ(data, expected) << ref::name(l) << " lanes=" << lanes << " rows=" << nrows
                                                  << " width=" << width << " b=" << b;
                    }
                }
            }
        }
    }
}

// Blurs blocks of columns in strips of rows and compares them with each column blurred alone as a
// line.
TEST(BlurSimd, ColumnsAgreeAcrossLevels) {
    for (size_t bw : {1u, 3u, 4u, 8u, 13u, 256u}) {
        for (float b : {2.0f, 3.0f, 9.5f}) {
            // The source stride is wider than the block while the output is packed, so confusing
            // the two would shift the rows and show up.
            const size_t h = 37, stride = bw + 5;
            const auto src = random_floats(stride * h, static_cast<uint32_t>(bw * 7));
            const auto shape = filters::scalar::box_shape(b);
            std::vector<float> expected(bw * h);
            for (size_t x = 0; x < bw; ++x) {
                std::vector<float> col(h);
                for (size_t y = 0; y < h; ++y) col[y] = src[y * stride + x];
                col = ref::box_line(col, b);
                for (size_t y = 0; y < h; ++y) expected[y * bw + x] = col[y];
            }
            for (SimdLevel l : ref::levels()) {
                // The source has no negative values, so an element that was never written stands
                // out as -1.
                std::vector<float> out(bw * h, -1.0f);
                // The 37 rows are done as strips starting at 0, 10, 20 and 30, the last with 7
                // rows. Each call gets the full source and its first row, because the blur reads
                // rows outside the strip; only the output is cut to the strip.
                for (size_t first = 0; first < h; first += 10) {
                    const size_t n = std::min<size_t>(10, h - first);
                    columns(l, src, stride, std::span<float>(out).subspan(first * bw, n * bw), bw, h, first,
                            b, shape.c, shape.e);
                }
                ASSERT_EQ(out, expected) << ref::name(l) << " bw=" << bw << " b=" << b;
            }
        }
    }
}

// The sizes include 0 and values on both sides of 4 and 8, so empty input, whole vector steps and
// leftovers are all met.
TEST(BlurSimd, ConversionsAgreeAcrossLevels) {
    for (size_t n : {0u, 1u, 3u, 4u, 7u, 8u, 9u, 31u}) {
        const auto px = random_pixels(n, static_cast<uint32_t>(n + 1));
        std::vector<float> odd = random_floats(n * 4, static_cast<uint32_t>(n), false);
        for (size_t i = 0; i < odd.size(); i += 5) odd[i] = -odd[i] - 3.0f;    // negatives
        for (size_t i = 2; i < odd.size(); i += 11) odd[i] = 300.0f + odd[i];  // above 255
        // The guard is for n = 0, where there is no element to set.
        if (!odd.empty()) odd[0] = std::numeric_limits<float>::quiet_NaN();    // NaN gives 0
        std::vector<std::vector<float>> results_f;
        std::vector<std::vector<uint8_t>> results_b;
        for (SimdLevel l : ref::levels()) {
            std::vector<float> r(n), g(n), b(n), a(n), q(n * 4), al(n);
            planes_in(l, px, r, g, b, a);
            quads_in(l, px, q);
            alpha_in(l, px, al);
            for (size_t i = 0; i < n; ++i) {
                EXPECT_EQ(r[i], px[4 * i]);
                EXPECT_EQ(a[i], px[4 * i + 3]);
                EXPECT_EQ(al[i], px[4 * i + 3]);
            }
            for (size_t k = 0; k < 4 * n; ++k) EXPECT_EQ(q[k], px[k]);
            std::vector<uint8_t> out1(n * 4), out2(n * 4);
            std::span<const float> o(odd);
            // The same values are read as four planes of n here and as n quads below, so the two
            // outputs differ and are kept apart.
            planes_out(l, o.subspan(0, n), o.subspan(n, n), o.subspan(2 * n, n), o.subspan(3 * n, n), out1);
            quads_out(l, odd, out2);
            // `over_255` changes its input, which the next level still needs.
            std::vector<float> scaled = odd;
            over_255(l, scaled);
            results_b.push_back(out1);
            results_b.push_back(out2);
            results_f.push_back(scaled);
        }
        // Each level pushed two results, planes then quads, so i % 2 finds the first level's
        // result of the same kind.
        for (size_t i = 2; i < results_b.size(); ++i) EXPECT_EQ(results_b[i], results_b[i % 2]) << "n=" << n;
        for (size_t i = 1; i < results_f.size(); ++i) {
            ASSERT_EQ(results_f[i].size(), results_f[0].size());
            for (size_t k = 0; k < results_f[0].size(); ++k) {
                // NaN doesn't equal itself, so the element that was set to NaN can't be compared.
                if (!std::isnan(results_f[0][k])) {
                    EXPECT_EQ(results_f[i][k], results_f[0][k]);
                }
            }
        }
    }
}

TEST(BlurSimd, ConversionEdgeValues) {
    for (SimdLevel l : ref::levels()) {
        // R = 200 over A = 100 gives red 100; alpha -5 gives 0 and 300 gives 255.
        const std::vector<float> q{200.0f, 50.0f, 255.0f, 100.0f, 10.0f, 10.0f,
                                   10.0f,  -5.0f, 400.0f, 1.0f,   2.0f,  300.0f};
        std::vector<uint8_t> px(12);
        // The first pixel's blue of 255 is also cut to its alpha of 100. In the third, alpha 300
        // is limited to 255 first, so red 400 becomes 255 while 1 and 2 stay.
        quads_out(l, q, px);
        EXPECT_EQ(px, (std::vector<uint8_t>{100, 50, 100, 100, 0, 0, 0, 0, 255, 1, 2, 255})) << ref::name(l);
        std::vector<float> v{255.0f, 0.0f, 127.5f};
        over_255(l, v);
        EXPECT_EQ(v[0], 1.0f);
        EXPECT_EQ(v[1], 0.0f);
        // lerp_whole: 10 -> 11 at 0.5 gives 11, at 0.49 gives 10.
        std::vector<float> u{10.0f, 10.0f}, w{11.0f, 11.0f}, out(1);
        // Rounding adds a half and drops the fraction: 10.5 + 0.5 gives 11, while 10.49 + 0.5 is
        // 10.99 and gives 10.
        lerp_whole(l, u, w, 0.5f, out);
        EXPECT_EQ(out[0], 11.0f);
        lerp_whole(l, u, w, 0.49f, out);
        EXPECT_EQ(out[0], 10.0f);
    }
}

TEST(BlurSimd, InterpolationsAgreeAcrossLevels) {
    for (size_t n : {0u, 1u, 5u, 8u, 19u}) {
        const auto u = random_floats(n, 1, false), v = random_floats(n, 2, false);
        auto t = random_floats(n, 3, false);
        // Brings the weights into the range from 0 to just below 1.
        for (float& x : t) x = x / 256.0f;
        const auto p00 = random_floats(n, 4, false), p01 = random_floats(n, 5, false);
        const auto p10 = random_floats(n, 6, false), p11 = random_floats(n, 7, false);
        std::vector<float> e1(n), e2(n), e3(n);
        for (size_t i = 0; i < n; ++i) {
            // The results are compared for equality, so the operations here must round at the same
            // points as the routines. Fusing the multiply and the add, or rewriting this as a
            // weighted sum, could change the last bit.
            e1[i] = u[i] + (v[i] - u[i]) * t[i];
            e2[i] = std::trunc(((v[i] - u[i]) * 0.3f + u[i]) + 0.5f);
            const float top = (p01[i] - p00[i]) * t[i] + p00[i];
            const float bottom = (p11[i] - p10[i]) * t[i] + p10[i];
            // Blends along each row by its own t first, then between the two rows by one shared
            // weight of 0.7.
            e3[i] = (bottom - top) * 0.7f + top;
        }
        for (SimdLevel l : ref::levels()) {
            std::vector<float> o1(n), o2(n), o3(n);
            lerp(l, u, v, t, o1);
            lerp_whole(l, u, v, 0.3f, o2);
            lerp_row(l, p00, p01, p10, p11, t, 0.7f, o3);
            EXPECT_EQ(o1, e1) << ref::name(l);
            EXPECT_EQ(o2, e2) << ref::name(l);
            EXPECT_EQ(o3, e3) << ref::name(l);
        }
    }
}

// The vector compose and colour matrix cover whole steps only and agree with
// the per-pixel rules.
TEST(BlurSimd, ComposeAndColorMatrixCoverWholeSteps) {
    const std::array<float, 20> identity{1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    for (SimdLevel l : ref::levels()) {
        // Pixels handled per vector step; the remaining levels have no vector version here and
        // must report 0.
        const size_t step = l == SimdLevel::Avx2 ? 8 : l == SimdLevel::Sse42 ? 4 : 0;
        auto px9 = random_pixels(9, 9);
        const auto before = px9;
        // Of nine pixels, one step of 8 or two steps of 4 cover eight. The ninth is left, and the
        // return value tells the caller where to go on.
        EXPECT_EQ(color_matrix(l, identity, px9), step == 8 ? 8u : step == 4 ? 8u : 0u);
        auto px3 = random_pixels(3, 3);
        // Three pixels don't fill even the smaller step, so no level handles any.
        EXPECT_EQ(color_matrix(l, identity, px3), 0u);
        // Identity keeps every pixel (partly transparent ones too).
        EXPECT_TRUE(ref::same(px9, before)) << ref::name(l);
        std::vector<float> v(9, 0.5f);
        GlowParams p{1, 0, 0, 1, 1, 0, 0, 1};
        EXPECT_EQ(compose(l, p, px9, v), step == 0 ? 0u : 8u);
    }
}

}  // namespace
}  // namespace vindle::render_software::blur_simd
