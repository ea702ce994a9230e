/*
 * Runs a layer filter in place on a pixmap of packed 8-bit premultiplied pixels. filter_lowp picks
 * the primitive and carries its lengths through the linear part of the transform. A blur is first
 * planned by prepare_blur, which trades a wide Gaussian for a number of halvings and a kernel of
 * at most 13 taps, and then executed by apply_blur, which shrinks, convolves and enlarges the
 * image. The drop shadow reuses the offset and blur steps on a copy and then merges that copy with
 * the layer. Lines are gathered in a per-thread buffer, and the caller's scratch pixmap holds the
 * result between the two convolution passes.
 */
#include "render/vector-rasterizer/filter.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/fatal.hpp"

namespace vindle::tarnstrip_cpu {

namespace {

// Maps a position outside [0, L) back into the line, or to -1 when the edge is transparent;
// callers count -1 as a zero pixel. With L = 4, position -1 becomes 0 for Duplicate, 3 for Wrap
// and 0 for Mirror, and position 4 becomes 3, 0 and 3. L must be positive, because Wrap and Mirror
// divide by it.
int edge_index(int64_t j, int64_t L, EdgeMode e) {
    switch (e) {
        case EdgeMode::Duplicate: return j < 0 ? 0 : static_cast<int>(std::min(j, L - 1));
        case EdgeMode::Wrap: return static_cast<int>(((j % L) + L) % L);
        case EdgeMode::Mirror: {
            // The second modulo is needed because % keeps the sign of a negative j: for j = -1 and
            // L = 4 it gives 7, which the next line folds to 0.
            int64_t p = ((j % (2 * L)) + 2 * L) % (2 * L);
            return static_cast<int>(p < L ? p : 2 * L - p - 1);
        }
        default: return (j < 0 || j >= L) ? -1 : static_cast<int>(j);
    }
}

uint8_t round_byte(float v) {
    float r = std::trunc(v + std::copysign(0.49999997f, v));
    return static_cast<uint8_t>(std::clamp(r, 0.0f, 255.0f));
}

// The squared singular values are the roots of z² - S·z + det² = 0. For a scale by 4 and 3, S is
// 25, det is 12 and disc is 7, which gives 4 and 3.
void singular_values(const Affine& t, double& s1, double& s2) {
    double S = t.a * t.a + t.b * t.b + t.c * t.c + t.d * t.d;
    double det = t.a * t.d - t.b * t.c;
    // For a rotation or uniform scale the difference is zero in theory and can round to just below
    // it, which would make the root NaN.
    double disc = std::sqrt(std::max(0.0, S * S - 4 * det * det));
    s1 = std::sqrt(std::max(0.0, (S + disc) / 2));
    s2 = std::sqrt(std::max(0.0, (S - disc) / 2));
    // The floor gives a collapsed transform a tiny positive scale instead of zero.
    s1 = std::max(s1, 0.000001);
    s2 = std::max(s2, 0.000001);
}

// Gathers a line (row or column) of the corner image into `line`.
struct Line4 {
    std::vector<uint32_t> v;
};

// Holds the untouched source line, since halve_line and double_line write their results over the
// pixels they read. Being per thread, it needs no lock and keeps its capacity from one line to the
// next.
thread_local std::vector<uint32_t> g_line;

inline uint32_t ch(uint32_t p, int c) { return (p >> (8 * c)) & 0xFF; }

// Shrinks a line to (L + 1) / 2 pixels with the weights 1 3 3 1 over 8, centred between source
// pixels 2k and 2k + 1. The 4 added before the shift rounds to nearest. With L = 5 the third
// output reads positions 3 to 6, so the edge mode supplies 5 and 6. A step of 1 walks a row, and a
// step of the stride walks a column.
void halve_line(uint32_t* base, size_t step, int L, EdgeMode e) {
    g_line.assign(static_cast<size_t>(L), 0);
    for (int i = 0; i < L; ++i) g_line[i] = base[i * step];
    auto at = [&](int64_t j) -> uint32_t {
        int k = edge_index(j, L, e);
        return k < 0 ? 0 : g_line[k];
    };
    int out = (L + 1) / 2;
    for (int k = 0; k < out; ++k) {
        uint32_t a = at(2 * k - 1), b = at(2 * k), c = at(2 * k + 1), d = at(2 * k + 2), r = 0;
        for (int q = 0; q < 4; ++q)
            r |= ((ch(a, q) + 3 * ch(b, q) + 3 * ch(c, q) + ch(d, q) + 4) >> 3) << (8 * q);
        base[k * step] = r;
    }
}

// Turns each of l pixels into two, mixing three quarters of the pixel with one quarter of the
// neighbour on that side. Between the values 0 and 100 the new pixels are 25 and 75.
void double_line(uint32_t* base, size_t step, int l, int W, EdgeMode e) {
    g_line.assign(static_cast<size_t>(l), 0);
    for (int i = 0; i < l; ++i) g_line[i] = base[i * step];
    auto at = [&](int64_t j) -> uint32_t {
        int k = edge_index(j, l, e);
        return k < 0 ? 0 : g_line[k];
    };
    for (int k = l - 1; k >= 0; --k) {
        uint32_t x = g_line[k], xm = at(k - 1), xp = at(k + 1), r0 = 0, r1 = 0;
        for (int q = 0; q < 4; ++q) {
            r0 |= ((3 * ch(x, q) + ch(xm, q) + 2) >> 2) << (8 * q);
            r1 |= ((3 * ch(x, q) + ch(xp, q) + 2) >> 2) << (8 * q);
        }
        // W may be odd, in which case the last pair has one pixel too many: with l = 3 and W = 5,
        // index 5 is dropped.
        if (2 * k < W) base[(2 * k) * step] = r0;
        if (2 * k + 1 < W) base[(2 * k + 1) * step] = r1;
    }
}

// Separable convolution: rows go from img to scratch, then columns from scratch back to img, so
// the result ends in img. The scratch must be at least w by h; its stride may differ from the
// image's, hence the two row lengths.
void convolve(Pixmap& img, Pixmap& scratch, int w, int h, const float* kernel, int K, EdgeMode e) {
    if (w == 0 || h == 0) return;
    const size_t is = img.width, ss = scratch.width;
    if (K == 0) {
        for (int y = 0; y < h; ++y) {
            std::memset(&img.pixels[y * is], 0, static_cast<size_t>(w) * 4);
            std::memset(&scratch.pixels[y * ss], 0, static_cast<size_t>(w) * 4);
        }
        return;
    }
    const int radius = K / 2;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float acc[4] = {0, 0, 0, 0};
            for (int i = 0; i < K; ++i) {
                int k = edge_index(int64_t(x) - radius + i, w, e);
                // A skipped tap adds nothing and the other weights are not rescaled, so with
                // EdgeMode::None the image fades out towards its border.
                if (k < 0) continue;
                uint32_t p = img.pixels[y * is + k];
                for (int q = 0; q < 4; ++q) acc[q] += kernel[i] * static_cast<float>(ch(p, q));
            }
            uint32_t r = 0;
            for (int q = 0; q < 4; ++q) r |= uint32_t(round_byte(acc[q])) << (8 * q);
            scratch.pixels[y * ss + x] = r;
        }
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y) {
            float acc[4] = {0, 0, 0, 0};
            for (int i = 0; i < K; ++i) {
                int k = edge_index(int64_t(y) - radius + i, h, e);
                if (k < 0) continue;
                uint32_t p = scratch.pixels[k * ss + x];
                for (int q = 0; q < 4; ++q) acc[q] += kernel[i] * static_cast<float>(ch(p, q));
            }
            uint32_t r = 0;
            for (int q = 0; q < 4; ++q) r |= uint32_t(round_byte(acc[q])) << (8 * q);
            img.pixels[y * is + x] = r;
        }
}

// Makes the scratch large enough in both directions. Both sizes are replaced when either is too
// small: a 100x10 scratch becomes 50x20 for a 50x20 pixmap. Old contents may stay, since convolve
// writes the scratch pixels before it reads them.
void ready_scratch(std::shared_ptr<Pixmap>& s, const Pixmap& pm) {
    if (!s) {
        s = Pixmap::zeroed(pm.width, pm.height);
        return;
    }
    if (s->width < pm.width || s->height < pm.height) {
        s->width = pm.width;
        s->height = pm.height;
        s->pixels.resize(static_cast<size_t>(pm.width) * pm.height, 0);
    }
}

}  // namespace

PreparedBlur prepare_blur(float std_deviation, const Affine& t, EdgeMode edge) {
    PreparedBlur b;
    b.edge = edge;
    double s1, s2;
    singular_values(t, s1, s2);
    // The blur is circular, so an uneven scale is reduced to the mean of its two stretches.
    float sigma = static_cast<float>(std_deviation * (s1 + s2) / 2.0);
    b.sigma = sigma;
    // Written as a negation so that NaN lands here too. The one-tap kernel leaves pixels as they
    // are, and filter_lowp skips the blur on seeing such a sigma.
    if (!(sigma > 0)) {
        b.n = 0;
        b.kernel[0] = 1.0f;
        b.size = 1;
        return b;
    }
    float v = sigma * sigma;
    uint64_t n = 0;
    // Halving a line and doubling it again each add a variance of 0.75, so 1.5 is taken off, and
    // pixels twice as wide divide the rest by 4. For sigma 5 the variance goes 25, 5.875, 1.09375,
    // which is two halvings.
    while (v > 4.0f) {
        v = (v - 1.5f) / 4.0f;
        ++n;
    }
    float s = std::sqrt(v);
    // The loop leaves s at 2 or less, so three deviations on each side need at most 13 taps, the
    // capacity of the kernel array.
    int size = std::min(2 * static_cast<int>(std::ceil(3.0f * s)) + 1, 13);
    int r = size / 2;
    float sum = 0;
    for (int i = 0; i < size; ++i) {
        float d = static_cast<float>(i - r);
        b.kernel[i] = std::pow(2.7182817f, -(d * d) / (2.0f * s * s));
        sum += b.kernel[i];
    }
    // Weights that add up to one keep the brightness of flat areas.
    float inv = 1.0f / sum;
    for (int i = 0; i < size; ++i) b.kernel[i] *= inv;
    b.n = n;
    b.size = static_cast<uint8_t>(size);
    return b;
}

void apply_blur(Pixmap& pm, Pixmap& scratch, uint64_t n, const float* kernel, uint8_t size, EdgeMode edge) {
    if (size > 13) vindle::fatal("blur kernel larger than 13 taps");
    if (n == 0) {
        convolve(pm, scratch, pm.width, pm.height, kernel, size, edge);
        return;
    }
    // Reduced levels stay in the top left corner of the same pixmap, so rows remain a full width
    // apart at each level.
    const size_t stride = pm.width;
    struct Size {
        int w, h;
    };
    std::vector<Size> sizes;
    int w = pm.width, h = pm.height;
    for (uint64_t i = 0; i < n; ++i) {
        // The size is saved before halving because it cannot be worked out afterwards: widths 5
        // and 6 both become 3.
        sizes.push_back({w, h});
        for (int y = 0; y < h; ++y) halve_line(&pm.pixels[y * stride], 1, w, edge);
        int nw = (w + 1) / 2;
        for (int x = 0; x < nw; ++x) halve_line(&pm.pixels[x], stride, h, edge);
        w = nw;
        h = (h + 1) / 2;
    }
    convolve(pm, scratch, w, h, kernel, size, edge);
    // Undoes the halvings from the smallest level up. Rows are widened first, so the column pass
    // has to run over the new width.
    for (size_t i = sizes.size(); i-- > 0;) {
        Size up = sizes[i];
        for (int y = 0; y < h; ++y) double_line(&pm.pixels[y * stride], 1, w, up.w, edge);
        int nw = std::min(2 * w, up.w);
        for (int x = 0; x < nw; ++x) double_line(&pm.pixels[x], stride, h, up.h, edge);
        w = nw;
        h = std::min(2 * h, up.h);
    }
}

void offset_pixels(Pixmap& pm, float fdx, float fdy) {
    auto rnd = [](float v) -> int64_t {
        if (std::isnan(v)) return 0;
        double r = std::round(static_cast<double>(v));
        // The clamp keeps the cast defined for infinite or huge offsets and leaves the 64-bit
        // subtractions in get far from overflow.
        return static_cast<int64_t>(std::clamp(r, -2147483648.0, 2147483647.0));
    };
    int64_t dx = rnd(fdx), dy = rnd(fdy);
    if (dx == 0 && dy == 0) return;
    const int64_t w = pm.width, h = pm.height;
    auto at = [&](int64_t x, int64_t y) -> uint32_t& { return pm.pixels[static_cast<size_t>(y * w + x)]; };
    auto get = [&](int64_t x, int64_t y) -> uint32_t {
        int64_t sx = x - dx, sy = y - dy;
        return (sx >= 0 && sx < w && sy >= 0 && sy < h) ? at(sx, sy) : 0u;
    };
    for (int64_t yi = 0; yi < h; ++yi) {
        // Pixels are visited from the side they move towards, so a source is read before it is
        // overwritten: with dx = 1 and w = 4, column 3 takes column 2 before column 2 takes column
        // 1.
        int64_t y = dy > 0 ? h - 1 - yi : yi;
        for (int64_t xi = 0; xi < w; ++xi) {
            int64_t x = dx > 0 ? w - 1 - xi : xi;
            at(x, y) = get(x, y);
        }
    }
}

std::optional<std::string> filter_lowp(const Filter& filter, Pixmap& pm, std::shared_ptr<Pixmap>& scratch,
                                       const Affine& t) {
    if (filter.primitives.size() != 1)
        return std::string("not implemented: Multi-primitive filter graphs are not yet supported");
    const FilterPrimitive& p = filter.primitives.front();
    // Offsets are directions, so the translation of the transform is left out.
    auto lin = [&](float dx, float dy) {
        return std::pair<float, float>{static_cast<float>(dx * t.a + dy * t.c),
                                       static_cast<float>(dx * t.b + dy * t.d)};
    };
    if (const auto* f = std::get_if<FloodPrimitive>(&p)) {
        auto b = [](float v) { return static_cast<uint32_t>(std::clamp(v * 255.0f + 0.5f, 0.0f, 255.0f)); };
        const Color& c = f->color;
        uint32_t px = b(c.r * c.a) | b(c.g * c.a) << 8 | b(c.b * c.a) << 16 | b(c.a) << 24;
        std::fill(pm.pixels.begin(), pm.pixels.end(), px);
        return std::nullopt;
    }
    if (const auto* bl = std::get_if<BlurPrimitive>(&p)) {
        PreparedBlur pb = prepare_blur(bl->std_deviation, t, bl->edge_mode);
        if (!(pb.sigma > 0)) return std::nullopt;
        ready_scratch(scratch, pm);
        apply_blur(pm, *scratch, pb.n, pb.kernel, pb.size, pb.edge);
        return std::nullopt;
    }
    if (const auto* o = std::get_if<OffsetPrimitive>(&p)) {
        auto [dx, dy] = lin(o->dx, o->dy);
        offset_pixels(pm, dx, dy);
        return std::nullopt;
    }
    if (const auto* ds = std::get_if<DropShadowPrimitive>(&p)) {
        PreparedBlur pb = prepare_blur(ds->std_deviation, t, ds->edge_mode);
        auto [dx, dy] = lin(ds->dx, ds->dy);
        thread_local Pixmap copy;
        copy = pm;
        // Both steps work on the copy, because the layer's own pixels are still needed for the
        // merge. The copy has the size of pm, so a scratch prepared for pm fits it.
        offset_pixels(copy, dx, dy);
        if (pb.sigma > 0) {
            ready_scratch(scratch, pm);
            apply_blur(copy, *scratch, pb.n, pb.kernel, pb.size, pb.edge);
        }
        if (pm.pixels.empty()) return std::nullopt;
        const Color& c = ds->color;
        uint32_t cr = round_byte(c.r * 255.0f), cg = round_byte(c.g * 255.0f), cb = round_byte(c.b * 255.0f);
        for (size_t i = 0; i < pm.pixels.size(); ++i) {
            float ca = static_cast<float>(copy.pixels[i] >> 24) / 255.0f;
            uint32_t N = round_byte(std::min(ca * c.a, 1.0f) * 255.0f);
            // Divides by 255 rounding down, without a division, for products up to 255 · 255: 128
            // · 128 = 16384 gives 64. The largest product times 32897 still fits 32 bits.
            auto div = [](uint32_t v) { return (v * 32897u) >> 23; };
            uint32_t sh[4] = {div(cr * N), div(cg * N), div(cb * N), N};
            uint32_t src = pm.pixels[i];
            uint32_t out = 0;
            // Source-over with premultiplied values: the shadow shows through by one minus the
            // layer's alpha. Without composite the shadow replaces the layer.
            if (ds->composite) {
                float sa = static_cast<float>(src >> 24) / 255.0f;
                for (int q = 0; q < 4; ++q) {
                    float v = (static_cast<float>(ch(src, q)) / 255.0f +
                               static_cast<float>(sh[q]) / 255.0f * (1.0f - sa)) *
                              255.0f;
                    out |= uint32_t(round_byte(v)) << (8 * q);
                }
            } else {
                out = sh[0] | sh[1] << 8 | sh[2] << 16 | sh[3] << 24;
            }
            pm.pixels[i] = out;
        }
        return std::nullopt;
    }
    return std::string("not implemented: Other filter primitives not yet implemented");
}

std::optional<std::string> filter_highp(const Filter& filter, Pixmap& pm, std::shared_ptr<Pixmap>& scratch,
                                        const Affine& t) {
    return filter_lowp(filter, pm, scratch, t);
}

}  // namespace vindle::tarnstrip_cpu
