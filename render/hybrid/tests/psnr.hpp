#pragma once
// The peak signal-to-noise ratio of two RGBA pictures of the same size, over
// every byte (99 dB when equal, 0 when the sizes differ or they are empty).

#include <cmath>
#include <cstdint>
#include <vector>

namespace vindle::hybrid::testing {

inline double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double se = 0;
    for (size_t i = 0; i < a.size(); ++i) se += double(int(a[i]) - int(b[i])) * double(int(a[i]) - int(b[i]));
    if (se == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 / (se / double(a.size())));
}

}  // namespace vindle::hybrid::testing
