#include "audio/nellymoser/mdct.hpp"

#include <kiss_fft.h>

#include <cmath>
#include <numbers>

#include "base/fatal.hpp"

namespace vindle::audio::nellymoser {

// The DCT-IV of an even length N through one complex FFT of M = N/2 points:
//   t[n] = (x[2n] + i x[N-1-2n]) * e^{-i pi (4n+1) / (4N)}
//   T    = FFT_M(t)
//   d[k] = T[k] * e^{-i pi k / N}
//   X[2k] = Re d[k],  X[N-1-2k] = -Im d[k]
Dct4::Dct4(size_t len) : len_(len) {
    if (len < 2 || len % 2 != 0) fatal("Dct4: the length must be even and at least 2");
    const size_t m = len / 2;
    fft_ = kiss_fft_alloc(static_cast<int>(m), 0, nullptr, nullptr);
    if (!fft_) fatal("Dct4: out of memory planning the FFT");
    pre_.resize(2 * m);
    post_.resize(2 * m);
    const double n = static_cast<double>(len);
    for (size_t k = 0; k < m; ++k) {
        const double a = -std::numbers::pi * (4.0 * static_cast<double>(k) + 1.0) / (4.0 * n);
        pre_[2 * k] = static_cast<float>(std::cos(a));
        pre_[2 * k + 1] = static_cast<float>(std::sin(a));
        const double b = -std::numbers::pi * static_cast<double>(k) / n;
        post_[2 * k] = static_cast<float>(std::cos(b));
        post_[2 * k + 1] = static_cast<float>(std::sin(b));
    }
}

Dct4::~Dct4() { kiss_fft_free(fft_); }

void Dct4::process(std::span<float> buffer, std::span<float> scratch) const {
    if (buffer.size() != len_ || scratch.size() < scratch_len()) fatal("Dct4::process: buffer sizes");
    const size_t m = len_ / 2;
    static_assert(sizeof(kiss_fft_cpx) == 2 * sizeof(float));
    auto* in = reinterpret_cast<kiss_fft_cpx*>(scratch.data());
    auto* out = in + m;
    for (size_t k = 0; k < m; ++k) {
        const float re = buffer[2 * k];
        const float im = buffer[len_ - 1 - 2 * k];
        const float wr = pre_[2 * k], wi = pre_[2 * k + 1];
        in[k].r = re * wr - im * wi;
        in[k].i = re * wi + im * wr;
    }
    kiss_fft(static_cast<kiss_fft_cfg>(fft_), in, out);
    for (size_t k = 0; k < m; ++k) {
        const float wr = post_[2 * k], wi = post_[2 * k + 1];
        const float re = out[k].r * wr - out[k].i * wi;
        const float im = out[k].r * wi + out[k].i * wr;
        buffer[2 * k] = re;
        buffer[len_ - 1 - 2 * k] = -im;
    }
}

Mdct::Mdct() : dct_(LEN) {
    // A sine window over 256 samples scaled by 1/8, every step in 32-bit floats.
    for (size_t n = 0; n < 2 * LEN; ++n) {
        const float x = (static_cast<float>(n) + 0.5f) * 0.0078125f;
        window_[n] = 0.125f * std::sin(x * 1.5707964f);
    }
}

void Mdct::process_imdct_split(std::span<const float, LEN> input, std::span<float, LEN> output_a,
                               std::span<float, LEN> output_b, std::span<float> scratch) const {
    if (scratch.size() < scratch_len()) fatal("Mdct::process_imdct_split: scratch too small");
    std::span<float> c = scratch.first(LEN);
    std::copy(input.begin(), input.end(), c.begin());
    dct_.process(c, scratch.subspan(LEN));
    // Unfold the DCT-IV output into 2N samples: y[n] = c[n + N/2] for n < N/2,
    // -c[3N/2 - 1 - n] for N/2 <= n < 3N/2, -c[n - 3N/2] beyond.
    constexpr size_t h = LEN / 2;
    for (size_t n = 0; n < h; ++n) output_a[n] = c[n + h] * window_[n];
    for (size_t n = h; n < LEN; ++n) output_a[n] = -c[3 * h - 1 - n] * window_[n];
    for (size_t n = 0; n < h; ++n) output_b[n] = -c[h - 1 - n] * window_[LEN + n];
    for (size_t n = h; n < LEN; ++n) output_b[n] = -c[n - h] * window_[LEN + n];
}

const Mdct& shared_mdct() {
    static const Mdct mdct;
    return mdct;
}

}  // namespace vindle::audio::nellymoser
