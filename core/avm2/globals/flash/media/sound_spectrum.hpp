#pragma once
// SoundMixer.computeSpectrum's arithmetic, apart from any player: the 512
// floats (256 left, then 256 right) it writes for a sample history, as bytes.

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/backend/audio.hpp"

namespace vindle::avm2::globals::flash::media {

inline constexpr size_t SPECTRUM_BYTES = 2048;
inline constexpr size_t SPECTRUM_FFT_SIZE = 2048;

// With `fft_mode` each of the first 512 entries becomes max(ln |bin|, 0) / 4
// of a 2048-point transform of the first 512 samples (zero-padded); a
// `stretch` of 0 takes every second entry, above 2 repeats each entry
// stretch - 1 times.
std::array<uint8_t, SPECTRUM_BYTES> spectrum_bytes(SampleHistory history, bool fft_mode, uint32_t stretch,
                                                   bool little_endian);

}  // namespace vindle::avm2::globals::flash::media
