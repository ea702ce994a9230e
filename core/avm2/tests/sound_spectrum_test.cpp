// SoundMixer.computeSpectrum's output for given sample histories, against a
// direct evaluation of the transform.

#include <bit>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>

#include <gtest/gtest.h>

#include "core/avm2/globals/flash/media/sound_spectrum.hpp"

namespace vindle::avm2::globals::flash::media {
namespace {

float float_at(const std::array<uint8_t, SPECTRUM_BYTES>& bytes, size_t index, bool little_endian) {
    uint32_t bits = 0;
    std::memcpy(&bits, bytes.data() + index * 4, 4);
    if ((std::endian::native == std::endian::little) != little_endian) bits = std::byteswap(bits);
    return std::bit_cast<float>(bits);
}

SampleHistory ramp() {
    SampleHistory h{};
    for (size_t i = 0; i < h.size(); ++i) h[i] = {static_cast<float>(i), static_cast<float>(-double(i))};
    return h;
}

TEST(SoundSpectrum, WaveformStretches) {
    const SampleHistory h = ramp();
    struct Case {
        uint32_t stretch;
        // The history entry float `i` of each channel shows.
        size_t (*entry)(size_t i);
    } cases[] = {
        {0, [](size_t i) { return 2 * i; }}, {1, [](size_t i) { return i; }},
        {2, [](size_t i) { return i; }},     {3, [](size_t i) { return i / 2; }},
        {4, [](size_t i) { return i / 3; }}, {0xffffffffu, [](size_t i) { return i; }},  // -1
    };
    for (const Case& c : cases) {
        for (bool little : {false, true}) {
            const auto out = spectrum_bytes(h, false, c.stretch, little);
            for (size_t i = 0; i < 256; ++i) {
                ASSERT_EQ(float_at(out, i, little), h[c.entry(i)][0]) << c.stretch << " left " << i;
                ASSERT_EQ(float_at(out, 256 + i, little), h[c.entry(i)][1]) << c.stretch << " right " << i;
            }
        }
    }
}

// max(ln |X[k]|, 0) / 4 of the 2048-point transform of the first 512 samples.
double expected_bin(const SampleHistory& h, size_t channel, size_t k) {
    std::complex<double> sum = 0;
    for (size_t n = 0; n < 512; ++n)
        sum += double{h[n][channel]} * std::polar(1.0, -2 * std::numbers::pi * double(k * n) / 2048.0);
    const double l = std::log(std::abs(sum));
    return std::isnan(l) || l < 0 ? 0.0 : l * 0.25;
}

TEST(SoundSpectrum, BinsAgreeWithTheTransformEvaluatedDirectly) {
    SampleHistory h{};
    for (size_t n = 0; n < h.size(); ++n) {
        // A constant half on the left; on the right a sine whose bins are
        // imaginary, so their real parts alone would read as silence.
        h[n][0] = 0.5f;
        h[n][1] = static_cast<float>(std::sin(2 * std::numbers::pi * 64.0 * double(n) / 2048.0));
    }
    const auto out = spectrum_bytes(h, true, 1, false);
    EXPECT_NEAR(float_at(out, 0, false), std::log(256.0) * 0.25, 1e-5);
    EXPECT_GT(float_at(out, 256 + 64, false), 1.3f);
    for (size_t k = 0; k < 256; ++k) {
        EXPECT_NEAR(float_at(out, k, false), expected_bin(h, 0, k), 2e-3) << "left " << k;
        EXPECT_NEAR(float_at(out, 256 + k, false), expected_bin(h, 1, k), 2e-3) << "right " << k;
    }
}

TEST(SoundSpectrum, SilenceIsZeroInBothModes) {
    const SampleHistory silent{};
    for (bool fft : {false, true}) {
        const auto out = spectrum_bytes(silent, fft, 0, false);
        for (uint8_t b : out) ASSERT_EQ(b, 0) << fft;
    }
}

}  // namespace
}  // namespace vindle::avm2::globals::flash::media
