/*
 * Checks the fast transforms against their cosine sums, evaluated term by term in double precision
 * on seeded random blocks that repeat from run to run. The DCT-IV is checked on its own because
 * the inverse MDCT is computed through it. The window is pinned exactly, and the MDCT test then
 * multiplies its reference sum by that same window. The last test has several threads ask for the
 * shared instance at once.
 */
#include "audio/nellymoser/mdct.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

using namespace vindle::audio::nellymoser;

namespace {

std::vector<float> random_block(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (auto& x : v) x = d(rng);
    return v;
}

double max_abs(const std::vector<double>& v) {
    double m = 0;
    for (double x : v) m = std::max(m, std::abs(x));
    return m;
}

// The DCT-IV straight from its definition, in double precision.
std::vector<double> direct_dct4(const std::vector<float>& x) {
    const size_t n = x.size();
    std::vector<double> out(n);
    for (size_t k = 0; k < n; ++k) {
        double s = 0;
        for (size_t i = 0; i < n; ++i)
            s += x[i] * std::cos(std::numbers::pi / static_cast<double>(n) * (static_cast<double>(i) + 0.5) *
                                 (static_cast<double>(k) + 0.5));
        out[k] = s;
    }
    return out;
}

TEST(Dct4, MatchesTheDirectFormula) {
    for (size_t len : {2u, 4u, 6u, 16u, 40u, 128u, 256u}) {
        Dct4 dct(len);
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            auto x = random_block(len, seed * 7 + static_cast<uint32_t>(len));
            auto want = direct_dct4(x);
            std::vector<float> buf = x, scratch(dct.scratch_len());
            dct.process(buf, scratch);
            // The unnormalised sum can grow with the length, and float rounding error with it, so
            // the tolerance follows the largest expected value: a peak of 20 allows 2e-4. The
            // floor of 1 keeps it from falling below 1e-5.
            const double tol = 1e-5 * std::max(1.0, max_abs(want));
            for (size_t k = 0; k < len; ++k) ASSERT_NEAR(buf[k], want[k], tol) << "len " << len << " k " << k;
        }
    }
}

TEST(Dct4, SingleCoefficientGivesOneBasisVector) {
    // A unit impulse at n = 5 gives cos(pi/N (5.5)(k + 0.5)) for every k.
    const size_t len = 128;
    Dct4 dct(len);
    std::vector<float> buf(len, 0.0f), scratch(dct.scratch_len());
    buf[5] = 1.0f;
    dct.process(buf, scratch);
    for (size_t k = 0; k < len; ++k)
        ASSERT_NEAR(buf[k], std::cos(std::numbers::pi / 128.0 * 5.5 * (static_cast<double>(k) + 0.5)), 1e-6);
}

TEST(Mdct, WindowIsTheScaledSineWindowInSinglePrecision) {
    const Mdct& m = shared_mdct();
    auto w = m.window();
    for (size_t n = 0; n < 256; ++n) {
        // Evaluated in float in this order because the comparison is exact; a window computed in
        // double and then rounded could differ in the last bit. The factor 0.0078125 is exactly
        // 1/128.
        const float want = 0.125f * std::sin(((static_cast<float>(n) + 0.5f) * 0.0078125f) * 1.5707964f);
        ASSERT_EQ(w[n], want) << n;
    }
    // Symmetric, peaking at 1/8 in the middle.
    EXPECT_NEAR(w[0], 0.125 * std::sin(0.5 / 128 * std::numbers::pi / 2), 1e-8);
    EXPECT_NEAR(w[127], w[128], 1e-6);
    EXPECT_NEAR(w[127], 0.125, 1e-5);
}

TEST(Mdct, InverseMatchesTheDirectFormula) {
    const Mdct& m = shared_mdct();
    constexpr size_t N = Mdct::LEN;
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        auto x = random_block(N, seed);
        // The fill of 99 exposes any sample left unwritten: 128 coefficients of at most 1, times a
        // window of at most 1/8, cannot exceed 16.
        std::vector<float> a(N, 99.0f), b(N, 99.0f), scratch(m.scratch_len());
        m.process_imdct_split(std::span<const float, N>(x.data(), N), std::span<float, N>(a.data(), N),
                              std::span<float, N>(b.data(), N), scratch);
        for (size_t n = 0; n < 2 * N; ++n) {
            double s = 0;
            for (size_t k = 0; k < N; ++k)
                s += x[k] * std::cos(std::numbers::pi / N * (static_cast<double>(n) + 0.5 + N / 2.0) *
                                     (static_cast<double>(k) + 0.5));
            const double want = s * m.window()[n];
            // The two halves are read as one run of 256 samples, so n = 130 is b[2].
            const float got = n < N ? a[n] : b[n - N];
            ASSERT_NEAR(got, want, 2e-6) << "seed " << seed << " n " << n;
        }
    }
}

TEST(Mdct, OneSharedInstanceWhoeverAsksFirst) {
    std::vector<const Mdct*> seen(4);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop changes it while threads run. Each thread
    // writes its own element of a vector already at full size, so no lock is needed.
    for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = &shared_mdct(); });
    for (auto& t : threads) t.join();
    for (const Mdct* p : seen) EXPECT_EQ(p, &shared_mdct());
}

}  // namespace
