/*
 * Builds filter records and test images, and computes a blur in plain loops as a byte-exact model.
 * blur_rgba is the entry: it rounds the widths to 16.16, finds the visible pixels with content,
 * widens that box with grow and splits it into four float planes. blur_plane blurs a plane at full
 * size through blur_full, or shrinks it, blurs it and scales it back up. Values are cut to whole
 * numbers between stages, so the order of steps affects the bytes.
 */
#pragma once
// Straightforward scalar reference forms of the CPU filters, written without
// running sums, chunks, threads or vectors, for comparing bytes. They use the
// same single-precision operations in the same order as the filters define.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "render/software/filters/filters.hpp"
#include "swf/filters.hpp"

namespace vindle::render_software::filters::ref {

using blur_simd::SimdLevel;
using Rgba = swf::Color;

// Rounds to nearest, halves away from zero: 1.5 becomes 98304. The magnitude of v must stay below
// 32768 for the result to fit in int32_t.
inline int32_t fixed16(double v) { return static_cast<int32_t>(std::lround(v * 65536.0)); }
inline swf::Fixed16 fx16(double v) { return swf::Fixed16(fixed16(v)); }

// Records with widths, angles and distances given as plain numbers.
inline swf::GlowFilter glow_rec(swf::Color c, double bx, double by, int16_t strength, uint8_t flags) {
    return swf::GlowFilter{c, fx16(bx), fx16(by), swf::Fixed8(strength), swf::GlowFilterFlags(flags)};
}
inline swf::DropShadowFilter shadow_rec(swf::Color c, double bx, double by, double angle, double distance,
                                        int16_t strength, uint8_t flags) {
    return swf::DropShadowFilter{c,
                                 fx16(bx),
                                 fx16(by),
                                 fx16(angle),
                                 fx16(distance),
                                 swf::Fixed8(strength),
                                 swf::DropShadowFilterFlags(flags)};
}
inline swf::BevelFilter bevel_rec(swf::Color shadow, swf::Color highlight, double bx, double by, double angle,
                                  double distance, int16_t strength, uint8_t flags) {
    return swf::BevelFilter{shadow,
                            highlight,
                            fx16(bx),
                            fx16(by),
                            fx16(angle),
                            fx16(distance),
                            swf::Fixed8(strength),
                            swf::BevelFilterFlags(flags)};
}
inline swf::GradientFilter gradient_rec(std::vector<swf::GradientRecord> colors, double bx, double by,
                                        double angle, double distance, int16_t strength, uint8_t flags) {
    return swf::GradientFilter{std::move(colors),
                               fx16(bx),
                               fx16(by),
                               fx16(angle),
                               fx16(distance),
                               swf::Fixed8(strength),
                               swf::GradientFilterFlags(flags)};
}
template <FilterKind K, class R>
Filter make(R record) {
    return Filter::make<K>(std::move(record));
}

// The levels this processor can run, None first.
inline std::vector<SimdLevel> levels() {
    std::vector<SimdLevel> v{SimdLevel::None};
    const SimdLevel best = blur_simd::level();
    // An Avx2 machine gets Sse42 as well, so a loop over the result covers both vector paths.
    if (best == SimdLevel::Sse42 || best == SimdLevel::Avx2) v.push_back(SimdLevel::Sse42);
    if (best == SimdLevel::Avx2) v.push_back(SimdLevel::Avx2);
    return v;
}

inline std::string name(SimdLevel l) { return std::string(blur_simd::to_string(l)); }

// Sets an environment variable for the life of the guard.
class EnvGuard {
public:
    // A null value removes the variable for the guard's life. The old text is copied because
    // setenv may invalidate the pointer from getenv. The name pointer is kept as it is, so it must
    // outlive the guard.
    EnvGuard(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvGuard() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Four bytes per pixel with rows packed, so px must hold w × h × 4 bytes. at() checks no bounds:
// with w = 10, at(2, 3) is byte (3 × 10 + 2) × 4 = 128.
struct Image {
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> px;
    Target target() { return Target{px, w, h}; }
    uint8_t* at(uint32_t x, uint32_t y) { return px.data() + (static_cast<size_t>(y) * w + x) * 4; }
    const uint8_t* at(uint32_t x, uint32_t y) const {
        return px.data() + (static_cast<size_t>(y) * w + x) * 4;
    }
};

inline Image blank(uint32_t w, uint32_t h) { return Image{w, h, std::vector<uint8_t>(size_t{w} * h * 4, 0)}; }

// Premultiplied noise inside [x0, x1) x [y0, y1), transparent elsewhere.
inline Image noise(uint32_t w, uint32_t h, uint32_t seed, uint32_t x0 = 0, uint32_t y0 = 0,
                   uint32_t x1 = UINT32_MAX, uint32_t y1 = UINT32_MAX) {
    Image img = blank(w, h);
    std::mt19937 rng(seed);
    for (uint32_t y = std::min(y0, h); y < std::min(y1, h); ++y)
        for (uint32_t x = std::min(x0, w); x < std::min(x1, w); ++x) {
            uint8_t* p = img.at(x, y);
            const uint8_t a = static_cast<uint8_t>(rng() % 4 == 0 ? 255 : rng() % 256);
            p[3] = a;
            // Colour is drawn from 0 to a, which keeps the pixel premultiplied: a = 100 gives at
            // most 100.
            for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(a == 0 ? 0 : rng() % (a + 1u));
        }
    return img;
}

// Overwrites without blending or clipping, so the half-open rectangle must lie inside the image.
inline void fill_rect(Image& img, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, Rgba c) {
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x) {
            uint8_t* p = img.at(x, y);
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            p[3] = c.a;
        }
}

// ---- blur ----

struct Box {
    int64_t c;
    float e, r;
};
inline Box box(float b) {
    // The width splits into a centre pixel, c full pixels on each side and one pixel of weight e
    // beyond them: b = 4 gives a = 1.5, c = 1 and e = 127/255, since e is rounded down to a step
    // of 1/255.
    const float a = (b - 1.0f) * 0.5f;
    // A whole a takes one full pixel less and an edge weight of 1: b = 5 gives a = 2, c = 1, e =
    // 1. At b = 1 this yields −1, which the next line lifts to 0.
    float c = std::floor(a) == a ? a - 1.0f : std::floor(a);
    if (c < 0.0f) c = 0.0f;
    return Box{static_cast<int64_t>(c), std::floor((a - c) * 255.0f) / 255.0f, 1.0f / b};
}

// One box step along a line, summing each window directly.
inline std::vector<float> box_line(const std::vector<float>& x, float b) {
    const Box s = box(b);
    const int64_t n = static_cast<int64_t>(x.size());
    auto at = [&](int64_t i) { return i < 0 || i >= n ? 0.0f : x[static_cast<size_t>(i)]; };
    std::vector<float> out(x.size());
    for (int64_t i = 0; i < n; ++i) {
        float sum = 0.0f;
        for (int64_t k = i - s.c; k <= i + s.c; ++k) sum = sum + at(k);
        // The two edge pixels are added together before weighting. This order of additions and
        // multiplications decides the float rounding.
        float t = at(i - s.c - 1) + at(i + s.c + 1);
        t = t * s.e;
        t = t + sum;
        t = t * s.r;
        // Lifts an average that lands a hair below a whole number, which trunc would otherwise
        // lower by one. A lone 255 with b = 3 spreads as 85, 85, 85.
        t = t + 0.001f;
        out[static_cast<size_t>(i)] = std::trunc(t);
    }
    return out;
}

// A pass runs the rows, then the columns. box_line truncates its results, so grouping all
// horizontal passes first could give other values. A width of 1 or less skips its axis.
inline void blur_full(std::vector<float>& p, size_t w, size_t h, unsigned passes, float bx, float by) {
    for (unsigned pass = 0; pass < passes; ++pass) {
        if (bx > 1.0f)
            for (size_t y = 0; y < h; ++y) {
                std::vector<float> line(p.begin() + y * w, p.begin() + (y + 1) * w);
                line = box_line(line, bx);
                std::copy(line.begin(), line.end(), p.begin() + y * w);
            }
        if (by > 1.0f)
            for (size_t x = 0; x < w; ++x) {
                std::vector<float> line(h);
                for (size_t y = 0; y < h; ++y) line[y] = p[y * w + x];
                line = box_line(line, by);
                for (size_t y = 0; y < h; ++y) p[y * w + x] = line[y];
            }
    }
}

// Reduction factor and adjusted width of one axis.
inline std::pair<uint32_t, float> reduce(float b, unsigned p) {
    if (p == 0 || b <= 8.0f) return {1, b};
    // The factor doubles while the reduced box stays at least this wide: b = 40 with three passes
    // goes to 20, then 10, and stops before 5, giving f = 4.
    const float t = p == 1 ? 8.0f : 6.0f;
    uint32_t f = 1;
    while (b / (2.0f * static_cast<float>(f)) >= t) f *= 2;
    // A single pass does not use a factor of 2, so its reduction starts at b = 32 with a factor of
    // 4; with more passes it starts at 12.
    if (f == 1 || (p == 1 && f == 2)) return {1, b};
    const float pf = static_cast<float>(p), ff = static_cast<float>(f * f);
    // Keeps the overall spread. A box of width n has variance (n² − 1)/12; averaging cells and
    // interpolating them linearly add (3f² − 1)/12, which is taken off first. For b = 40, three
    // passes and f = 4 this gives 4750/48 + 1, about 99.96, so the reduced width is about 10.
    const float v = (((b * b - 1.0f) * pf - 3.0f * ff) + 1.0f) / (pf * ff) + 1.0f;
    return {f, std::sqrt(std::max(v, 1.0f))};
}

inline float u32f(float v) {
    // The negated test sends NaN to 0 as well as negatives, whose conversion to unsigned could be
    // undefined.
    if (!(v > 0.0f)) return 0.0f;
    return static_cast<float>(static_cast<uint32_t>(v));
}

// One plane blurred as the filters define: reduced grid for wide boxes, else
// full resolution.
inline void blur_plane(std::vector<float>& p, size_t w, size_t h, unsigned passes, float bx, float by) {
    const auto [mx, wx] = reduce(bx, passes);
    const auto [my, wy] = reduce(by, passes);
    if (mx == 1 && my == 1) {
        blur_full(p, w, h, passes, bx, by);
        return;
    }
    // Rounded up so that a partial last cell is kept: ten pixels with a factor of 4 make three
    // cells.
    const size_t rw = (w + mx - 1) / mx, rh = (h + my - 1) / my;
    const float s = 1.0f / static_cast<float>(mx * my);
    std::vector<float> small(rw * rh, 0.0f);
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) small[(y / my) * rw + x / mx] += p[y * w + x];
    for (float& v : small) v = u32f(v * s + 0.5f);
    blur_full(small, rw, rh, passes, wx, wy);
    // Upscale: a zero entry stands before the first and after the last small position.
    auto table = [](size_t k, uint32_t f) {
        // Aligns pixel centres: k = 0 with f = 4 gives q = −0.375, so index −1 with fraction
        // 0.625. With f = 1, q equals k and the fraction is 0, which leaves an unreduced axis
        // unchanged.
        const float q = (static_cast<float>(k) + 0.5f) / static_cast<float>(f) - 0.5f;
        return std::pair<int64_t, float>{static_cast<int64_t>(std::floor(q)), q - std::floor(q)};
    };
    auto sm = [&](int64_t x, int64_t y) {
        return (x < 0 || y < 0 || x >= static_cast<int64_t>(rw) || y >= static_cast<int64_t>(rh))
                   ? 0.0f
                   : small[static_cast<size_t>(y) * rw + static_cast<size_t>(x)];
    };
    auto widened = [&](int64_t g, size_t x) {
        const auto [i, f] = table(x, mx);
        const float u = sm(i, g), v = sm(i + 1, g);
        return u + (v - u) * f;
    };
    for (size_t y = 0; y < h; ++y) {
        const auto [g, t] = table(y, my);
        for (size_t x = 0; x < w; ++x) {
            const float u = widened(g, x), v = widened(g + 1, x);
            p[y * w + x] = std::trunc(((v - u) * t + u) + 0.5f);
        }
    }
}

// Considers alpha alone. The result is half-open: a single visible pixel at (3, 5) gives {3, 5, 4,
// 6}.
inline std::optional<std::array<uint32_t, 4>> content(const Image& img) {
    uint32_t x0 = img.w, y0 = img.h, x1 = 0, y1 = 0;
    for (uint32_t y = 0; y < img.h; ++y)
        for (uint32_t x = 0; x < img.w; ++x)
            if (img.px[(size_t{y} * img.w + x) * 4 + 3] != 0) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x + 1);
                y1 = std::max(y1, y + 1);
            }
    if (x1 == 0) return std::nullopt;
    return std::array<uint32_t, 4>{x0, y0, x1, y1};
}

// Pixels a pass can spread to one side, equal to c + 1 in box: b = 4 gives 2.
inline uint32_t reach(float b) { return b > 1.0f ? static_cast<uint32_t>(std::ceil((b - 1.0f) * 0.5f)) : 0; }

inline std::array<uint32_t, 4> grow(std::array<uint32_t, 4> r, uint32_t mx, uint32_t my, uint32_t w,
                                    uint32_t h) {
    return {r[0] > mx ? r[0] - mx : 0, r[1] > my ? r[1] - my : 0, std::min<uint32_t>(r[2] + mx, w),
            std::min<uint32_t>(r[3] + my, h)};
}

inline uint8_t sat(float v) {
    v = v > 0.0f ? v : 0.0f;
    v = std::min(v, 255.0f);
    return static_cast<uint8_t>(v);
}

// Blur with the widths as a 16.16 record carries them.
inline void blur_rgba(Image& img, float bx, float by, unsigned passes) {
    bx = static_cast<float>(fixed16(bx)) * (1.0f / 65536.0f);
    by = static_cast<float>(fixed16(by)) * (1.0f / 65536.0f);
    bx = std::min(bx, 255.0f);
    by = std::min(by, 255.0f);
    if (passes == 0 || (bx <= 1.0f && by <= 1.0f)) return;
    auto cb = content(img);
    if (!cb) return;
    // Pixels outside this region are not rewritten. Its corner is also the origin of the cells in
    // blur_plane, so a different margin could shift the reduced grid and change the bytes.
    const auto r = grow(*cb, passes * reach(bx), passes * reach(by), img.w, img.h);
    const size_t w = r[2] - r[0], h = r[3] - r[1];
    std::vector<float> planes[4];
    for (int c = 0; c < 4; ++c) {
        planes[c].resize(w * h);
        for (size_t y = 0; y < h; ++y)
            for (size_t x = 0; x < w; ++x) planes[c][y * w + x] = img.at(r[0] + x, r[1] + y)[c];
        blur_plane(planes[c], w, h, passes, bx, by);
    }
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            uint8_t* p = img.at(r[0] + x, r[1] + y);
            const uint8_t a = sat(planes[3][y * w + x]);
            // Planes are blurred separately, so colour is capped at the new alpha to keep the
            // pixel premultiplied.
            for (int c = 0; c < 3; ++c) p[c] = std::min(sat(planes[c][y * w + x]), a);
            p[3] = a;
        }
}

inline swf::BlurFilter blur_rec(float bx, float by, unsigned passes) {
    return swf::BlurFilter{fx16(bx), fx16(by), swf::BlurFilterFlags(static_cast<uint8_t>(passes << 3))};
}
inline Filter blur_filter(float bx, float by, unsigned passes) {
    return make<FilterKind::BlurFilter>(blur_rec(bx, by, passes));
}

// Bytes of two images equal; reports the first difference.
inline ::testing::AssertionResult same(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << "sizes " << a.size() << " vs " << b.size();
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return ::testing::AssertionFailure() << "byte " << i << " (pixel " << i / 4 << ", channel "
                                                 << i % 4 << "): " << int(a[i]) << " vs " << int(b[i]);
    return ::testing::AssertionSuccess();
}

}  // namespace vindle::render_software::filters::ref
