/*
 * Makes repeatable RGBA8 pictures, measures how far two byte buffers differ and builds blur
 * filters from plain numbers. The comparison yields a small record of the largest difference and a
 * histogram, which can be turned into one line of text for a failure message.
 */
#pragma once
// Pictures, byte comparisons and blurs shared by the GPU filter tests.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "render/filters.hpp"

namespace vindle::render::gpu {

// Straight test pictures: a shape with a transparent margin, premultiplied.
inline std::vector<uint8_t> picture(uint32_t w, uint32_t h, uint32_t margin, uint32_t seed) {
    std::vector<uint8_t> px(size_t(w) * h * 4, 0);
    uint32_t s = seed;
    // The product wraps modulo 2^32, so one seed gives the same picture on any platform. Bits 16
    // to 23 are used because the low bits of such a generator repeat quickly.
    auto next = [&] {
        s = s * 1103515245u + 12345u;
        return (s >> 16) & 0xff;
    };
    // Adding the margin to y avoids an unsigned underflow of h - margin; a margin of half the size
    // or more leaves the picture fully transparent.
    for (uint32_t y = margin; y + margin < h; ++y)
        for (uint32_t x = margin; x + margin < w; ++x) {
            uint8_t* p = &px[(size_t(y) * w + x) * 4];
            const bool inside = (x / 7 + y / 5) % 3 != 0;
            const uint32_t a = inside ? 255 : next();
            // The division truncates, so a colour stays at or below its alpha: 200 with alpha 128
            // gives 25600 / 255 = 100.
            for (int c = 0; c < 3; ++c) p[c] = uint8_t(next() * a / 255);
            p[3] = uint8_t(a);
        }
    return px;
}

struct Diff {
    int max = 0;
    std::array<uint64_t, 4> histogram{};  // 0, 1, 2, more
};
inline Diff diff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    Diff d;
    // Only the common length is compared, so a difference in size has to be checked by the caller.
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const int v = std::abs(int(a[i]) - int(b[i]));
        d.max = std::max(d.max, v);
        d.histogram[std::min(v, 3)]++;
    }
    return d;
}
inline std::string describe(const Diff& d) {
    return "max " + std::to_string(d.max) +
           ", channels off by 0/1/2/more: " + std::to_string(d.histogram[0]) + "/" +
           std::to_string(d.histogram[1]) + "/" + std::to_string(d.histogram[2]) + "/" +
           std::to_string(d.histogram[3]);
}

// A blur of the given sizes and passes.
inline Filter blur_filter(double x, double y, uint8_t passes) {
    swf::BlurFilter b;
    // Raw 16.16 value: a blur of 2.5 becomes 163840.
    b.blur_x = swf::Fixed16(int32_t(x * 65536));
    b.blur_y = swf::Fixed16(int32_t(y * 65536));
    // The pass count sits above the low three bits: 3 passes give 24. Counts of 32 and more lose
    // their high bits in the byte.
    b.flags = swf::BlurFilterFlags{uint8_t(passes << 3)};
    return Filter::make<FilterKind::BlurFilter>(b);
}

}  // namespace vindle::render::gpu
