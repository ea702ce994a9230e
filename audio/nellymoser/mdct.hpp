#pragma once
// The inverse MDCT shared by every Nellymoser decoder of the process: 128
// coefficients to 256 windowed time samples, in 32-bit floating point, computed
// through a DCT of type IV of length 128 on KISS FFT.
//
// With N = 128 and w the window below, the inverse transform of a block X is
//
//     y[n] = w[n] * sum_{k=0}^{N-1} X[k] * cos(pi/N * (n + 1/2 + N/2) * (k + 1/2)),  n = 0 .. 2N-1
//
// (no further scaling); the first N samples go to `output_a`, the next N to
// `output_b`. Combining the halves of successive blocks is the decoder's work.

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace vindle::audio::nellymoser {

// A DCT of type IV: X[k] = sum_{n=0}^{N-1} x[n] * cos(pi/N * (n + 1/2) * (k + 1/2)),
// unnormalised, for an even length N, computed with one complex FFT of N/2 points.
class Dct4 {
public:
    explicit Dct4(size_t len);
    ~Dct4();
    Dct4(const Dct4&) = delete;
    Dct4& operator=(const Dct4&) = delete;

    size_t len() const { return len_; }
    // Scratch floats `process` needs.
    size_t scratch_len() const { return 2 * len_; }
    // Transforms `buffer` (len() values) in place; `scratch` holds scratch_len() floats.
    void process(std::span<float> buffer, std::span<float> scratch) const;

private:
    size_t len_;
    void* fft_;                // kiss_fft_cfg of len/2 points
    std::vector<float> pre_;   // pre-twiddles, interleaved re/im, len/2 of them
    std::vector<float> post_;  // post-twiddles, interleaved re/im, len/2 of them
};

class Mdct {
public:
    static constexpr size_t LEN = 128;  // coefficients per block

    Mdct();
    // The window w[n], n = 0 .. 255.
    std::span<const float, 2 * LEN> window() const { return window_; }
    // Scratch floats `process_imdct_split` needs.
    size_t scratch_len() const { return LEN + dct_.scratch_len(); }
    // Inverse transform of one block (formula above); writes both halves.
    void process_imdct_split(std::span<const float, LEN> input, std::span<float, LEN> output_a,
                             std::span<float, LEN> output_b, std::span<float> scratch) const;

private:
    std::array<float, 2 * LEN> window_;
    Dct4 dct_;
};

// The process-wide transform, made by whichever thread asks first (others wait)
// and kept until the process ends.
const Mdct& shared_mdct();

}  // namespace vindle::audio::nellymoser
