/*
 * Checks the colour matrix, convolution and displacement map filters against plain per-pixel
 * references defined here. Each reference rewrites an image in place and must give the same bytes
 * as the filter, so its order of float operations and its rounding are part of what is tested. The
 * small builders turn test values into filters, which run either through the filter chain or by a
 * direct call. The Examples tests check results worked out by hand, which do not depend on the
 * references.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "render/handles.hpp"
#include "render/software/filters/steps.hpp"
#include "render/software/tests/reference.hpp"

namespace vindle::render_software::filters {
namespace {

using ref::Image;
using ref::Rgba;

// ---- colour matrix ----

float clamp01(float x) {
    // Written as a comparison so that NaN, for which x > 0 is false, becomes 0.
    float v = x > 0.0f ? x : 0.0f;
    return v < 1.0f ? v : 1.0f;
}
// Cuts off the fraction, so callers add 0.5 first to round to nearest: 113.3 + 0.5 gives 113. The
// limits come before the cast because converting a float outside the range of uint8_t is
// undefined.
uint8_t byte255(float x) {
    float v = x > 0.0f ? x : 0.0f;
    return static_cast<uint8_t>(std::min(v, 255.0f));
}

// Pixels hold colour already multiplied by alpha. The reference divides alpha out, applies the 4 x
// 5 matrix row by row, clamps, and multiplies by the new alpha.
void ref_color_matrix(Image& img, const std::array<float, 20>& m) {
    for (size_t i = 0; i < img.px.size(); i += 4) {
        uint8_t* p = &img.px[i];
        const float a = p[3] / 255.0f;
        // a * 255 is the alpha byte again, so red 100 under alpha 200 becomes 100 / 255 * 255 /
        // 200 = 0.5. With alpha 0 the factor is 0, which avoids the division and makes the colour
        // read as black.
        const float inv = a > 0.0f ? 255.0f / (a * 255.0f) : 0.0f;
        const float rgb[3] = {(p[0] / 255.0f) * inv, (p[1] / 255.0f) * inv, (p[2] / 255.0f) * inv};
        float out[4];
        // The fifth column is an offset in units of 0 to 255, hence the division. The brackets fix
        // the order of the additions, since another order can round differently and change a byte.
        for (int k = 0; k < 4; ++k)
            out[k] = clamp01(
                (((rgb[0] * m[5 * k] + rgb[1] * m[5 * k + 1]) + rgb[2] * m[5 * k + 2]) + a * m[5 * k + 3]) +
                m[5 * k + 4] / 255.0f);
        // Uses the clamped new alpha in out[3], so all four outputs must be ready before the first
        // byte is written.
        for (int k = 0; k < 3; ++k) p[k] = byte255(out[k] * out[3] * 255.0f + 0.5f);
        p[3] = byte255(out[3] * 255.0f + 0.5f);
    }
}

Filter color_matrix_filter(const std::array<float, 20>& m) {
    return ref::make<FilterKind::ColorMatrixFilter>(swf::ColorMatrixFilter{m});
}

TEST(ColorMatrix, MatchesReferenceAtEveryLevel) {
    // In order: the identity; a grey mix with alpha kept; a mix with negative weights and offsets;
    // and one that forces the clamps. In the last, offset 300 gives full red, -20 gives no green,
    // and alpha becomes 1 - alpha, so opaque pixels turn clear.
    const std::array<float, 20> matrices[] = {
        {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0},
        {0.3f, 0.59f, 0.11f, 0, 0, 0.3f, 0.59f, 0.11f, 0, 0, 0.3f, 0.59f, 0.11f, 0, 0, 0, 0, 0, 1, 0},
        {2.5f, -1, 0.2f, 0.1f, 40, -0.5f, 1.5f, 0, 0, -60, 0, 0.7f, 1.1f, 0.3f, 12.5f, 0.2f, 0, 0, 0.8f, 30},
        {0, 0, 0, 0, 300, 0, 0, 0, 0, -20, 1, 1, 1, 1, 0, 0, 0, 0, -1, 255},
    };
    int n = 0;
    for (const auto& m : matrices) {
        // n is raised here, so it serves as the noise seed and as the matrix number, counted from
        // 1, in the failure message.
        const Image src = ref::noise(67, 33, static_cast<uint32_t>(++n));
        Image expected = src;
        ref_color_matrix(expected, m);
        const Filter f = color_matrix_filter(m);
        for (SimdLevel l : ref::levels()) {
            for (const char* threads : {"1", "3"}) {
                ref::EnvGuard env("VINDLE_FILTER_THREADS", threads);
                Image img = src;
                apply_at(l, img.target(), std::span<const Filter>(&f, 1));
                ASSERT_TRUE(ref::same(img.px, expected.px))
                    << ref::name(l) << " matrix " << n << " threads " << threads;
            }
        }
    }
}

TEST(ColorMatrix, ChunkedOnManyThreads) {
    ref::EnvGuard env("VINDLE_FILTER_THREADS", "4");
    const std::array<float, 20> m{1.2f, 0.1f, 0, 0, 5,  0, 0.9f, 0.2f, 0,    0,
                                  0.3f, 0,    1, 0, -7, 0, 0,    0,    0.9f, 20};
    // 301 x 250 is 75250 pixels, against 2211 in the test above, and the filter is called directly
    // instead of through the chain.
    const Image src = ref::noise(301, 250, 31);
    Image expected = src;
    ref_color_matrix(expected, m);
    for (SimdLevel l : ref::levels()) {
        Image img = src;
        color_matrix_at(l, m, img.target());
        ASSERT_TRUE(ref::same(img.px, expected.px)) << ref::name(l);
    }
}

TEST(ColorMatrix, Examples) {
    Image img = ref::blank(3, 1);
    // Just the first pixel is filled; the other two stay clear and show what the matrix does where
    // alpha is 0.
    ref::fill_rect(img, 0, 0, 1, 1, Rgba{100, 50, 25, 200});
    const std::array<float, 20> identity{1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    color_matrix_at(SimdLevel::None, identity, img.target());
    EXPECT_EQ(std::vector<uint8_t>(img.px.begin(), img.px.begin() + 8),
              (std::vector<uint8_t>{100, 50, 25, 200, 0, 0, 0, 0}));
    std::array<float, 20> black{};
    // Index 19 is the alpha row's offset. With all weights 0, every pixel turns opaque black, the
    // clear ones included.
    black[19] = 255;
    color_matrix_at(SimdLevel::None, black, img.target());
    for (uint32_t x = 0; x < 3; ++x)
        EXPECT_EQ(std::vector<uint8_t>(img.at(x, 0), img.at(x, 0) + 4), (std::vector<uint8_t>{0, 0, 0, 255}));
    std::array<float, 20> red{};
    // Index 4 is the red row's offset. The image is blank, so the expected red comes from the
    // offsets alone and a clear pixel may not be skipped.
    red[4] = 255;
    red[19] = 255;
    Image t = ref::blank(2, 1);
    color_matrix_at(SimdLevel::None, red, t.target());
    EXPECT_EQ(std::vector<uint8_t>(t.at(1, 0), t.at(1, 0) + 4), (std::vector<uint8_t>{255, 0, 0, 255}));
}

// ---- convolution ----

swf::ConvolutionFilter conv(uint8_t rows, uint8_t cols, std::vector<float> m, float divisor, float bias,
                            Rgba def, uint8_t flags) {
    return swf::ConvolutionFilter{
        rows, cols, std::move(m), divisor, bias, def, swf::ConvolutionFilterFlags(flags)};
}

// For each pixel, sums the weighted taps around it per channel, divides by the divisor, adds the
// bias and limits the result.
void ref_convolution(Image& img, const swf::ConvolutionFilter& f) {
    const int64_t C = f.num_matrix_cols, R = f.num_matrix_rows, W = img.w, H = img.h;
    // An empty matrix or too short a list leaves the image as it is. A longer list is accepted and
    // its extra weights are never read.
    if (C == 0 || R == 0 || f.matrix.size() < static_cast<size_t>(R * C)) return;
    const float d = f.divisor == 0.0f ? 1.0f : f.divisor;
    // Taps read this copy, because img is overwritten pixel by pixel while later pixels still need
    // the old neighbours.
    const Image src = img;
    // Bit 2 repeats the edge pixels outside the image; bit 1 keeps the source alpha.
    const bool clamp = f.flags.bits & 2, preserve = f.flags.bits & 1;
    for (int64_t y = 0; y < H; ++y)
        for (int64_t x = 0; x < W; ++x) {
            float s[4] = {0, 0, 0, 0};
            for (int64_t i = 0; i < R; ++i)
                for (int64_t j = 0; j < C; ++j) {
                    // Weights are taken from the end of the list: in a 3 x 3 matrix the upper left
                    // tap uses weight 8 and the lower right tap weight 0.
                    const float w = f.matrix[static_cast<size_t>(R * C - 1 - (i * C + j))];
                    // With an even size the window leans left and up: 4 columns cover offsets -2
                    // to 1, while 3 cover -1 to 1. Signed 64-bit values let positions go below
                    // zero.
                    int64_t sx = x + j - C / 2, sy = y + i - R / 2;
                    float v[4];
                    if (sx < 0 || sy < 0 || sx >= W || sy >= H) {
                        if (clamp) {
                            sx = std::clamp<int64_t>(sx, 0, W - 1);
                            sy = std::clamp<int64_t>(sy, 0, H - 1);
                        }
                    }
                    // Tested again because clamping has brought the tap inside by now. Without
                    // clamping it reads the default colour just as given, not multiplied by its
                    // alpha.
                    if (sx < 0 || sy < 0 || sx >= W || sy >= H) {
                        v[0] = f.default_color.r, v[1] = f.default_color.g, v[2] = f.default_color.b,
                        v[3] = f.default_color.a;
                    } else {
                        for (int c = 0; c < 4; ++c) v[c] = src.px[static_cast<size_t>((sy * W + sx) * 4 + c)];
                    }
                    for (int c = 0; c < 4; ++c) s[c] = s[c] + w * v[c];
                }
            uint8_t* out = img.at(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
            auto cl = [](float v) { return std::min(std::max(v, 0.0f), 255.0f); };
            const float alpha =
                preserve ? src.px[static_cast<size_t>((y * W + x) * 4 + 3)] : cl(s[3] / d + f.bias);
            // Colour is held to at most alpha, which keeps the pixel valid as premultiplied. The
            // limit is the alpha before rounding.
            for (int c = 0; c < 3; ++c) out[c] = byte255(std::min(cl(s[c] / d + f.bias), alpha) + 0.5f);
            out[3] = byte255(alpha + 0.5f);
        }
}

TEST(Convolution, MatchesReference) {
    std::mt19937 rng(17);
    auto weights = [&](size_t n) {
        std::vector<float> m(n);
        // About a third of the weights are zero; the rest run from -80 / 37 to 119 / 37, so sums
        // can leave the byte range on both sides.
        for (float& v : m)
            v = (rng() % 3 == 0) ? 0.0f : static_cast<float>(static_cast<int>(rng() % 200) - 80) / 37.0f;
        return m;
    };
    // Covers a zero divisor, which counts as 1, all four flag combinations, even and odd sizes,
    // and a list of 17 weights for a 4 x 4 matrix. A braced list is evaluated left to right, so
    // the shared generator gives each case the same weights on every run.
    const swf::ConvolutionFilter cases[] = {
        conv(3, 3, weights(9), 0.0f, 0.0f, {10, 20, 30, 40}, 0),
        conv(3, 3, weights(9), 2.5f, 12.0f, {10, 20, 30, 200}, 2),
        conv(5, 2, weights(10), 1.0f, -5.0f, {255, 0, 0, 255}, 1),
        conv(1, 7, weights(7), 3.0f, 0.0f, {0, 0, 0, 0}, 3),
        conv(4, 4, weights(17), 7.0f, 1.0f, {1, 2, 3, 4}, 0),
    };
    for (const auto& f : cases) {
        const Image src = ref::noise(41, 29, f.num_matrix_rows * 7u + f.num_matrix_cols);
        Image expected = src;
        ref_convolution(expected, f);
        const Filter filter = ref::make<FilterKind::ConvolutionFilter>(f);
        for (const char* threads : {"1", "4"}) {
            ref::EnvGuard env("VINDLE_FILTER_THREADS", threads);
            Image img = src;
            filters::apply(img.target(), std::span<const Filter>(&filter, 1));
            ASSERT_TRUE(ref::same(img.px, expected.px))
                << int(f.num_matrix_rows) << "x" << int(f.num_matrix_cols);
        }
    }
}

TEST(Convolution, ChunkedOnManyThreads) {
    ref::EnvGuard env("VINDLE_FILTER_THREADS", "4");
    // The weights are not symmetric, so applying them in list order instead of from the end would
    // change the result.
    const auto f =
        conv(3, 5, {1, -2, 0.5f, 0, 3, 0, 1, 1, 1, 0, -1, 2, 0.25f, 0, 1}, 4.5f, 3.0f, {9, 8, 7, 200}, 0);
    const Image src = ref::noise(280, 240, 41);
    Image expected = src;
    ref_convolution(expected, f);
    Image img = src;
    convolution(img.target(), f);
    EXPECT_TRUE(ref::same(img.px, expected.px));
}

TEST(Convolution, Examples) {
    auto uniform = [] {
        Image img = ref::blank(10, 8);
        ref::fill_rect(img, 0, 0, 10, 8, Rgba{90, 60, 30, 255});
        return img;
    };
    // 3 x 3 box: unchanged inside; with CLAMP unchanged at the edges; without it
    // mixed with the default colour there.
    const std::vector<float> ones(9, 1.0f);
    Image a = uniform();
    convolution(a.target(), conv(3, 3, ones, 9, 0, {0, 0, 0, 0}, 2));
    EXPECT_TRUE(ref::same(a.px, uniform().px));
    Image b = uniform();
    convolution(b.target(), conv(3, 3, ones, 9, 0, {0, 0, 0, 0}, 0));
    EXPECT_EQ(b.at(5, 4)[0], 90);
    EXPECT_EQ(b.at(0, 0)[3], 113);  // 4 of 9 taps inside: 255 * 4 / 9
    // One row (1, 0, 0): each pixel takes its right-hand neighbour; the last
    // column takes the default colour cut to its alpha, or keeps its own with CLAMP.
    Image c = ref::noise(6, 2, 5);
    const Image c0 = c;
    convolution(c.target(), conv(1, 3, {1, 0, 0}, 1, 0, {200, 100, 0, 50}, 0));
    // Row 1 starts at pixel 6, so pixel x of that row is compared with source pixel 6 + x + 1.
    for (uint32_t x = 0; x < 5; ++x)
        EXPECT_EQ(std::vector<uint8_t>(c.at(x, 1), c.at(x, 1) + 4),
                  std::vector<uint8_t>(c0.px.begin() + (6 + x + 1) * 4, c0.px.begin() + (6 + x + 2) * 4));
    EXPECT_EQ(std::vector<uint8_t>(c.at(5, 0), c.at(5, 0) + 4), (std::vector<uint8_t>{50, 50, 0, 50}));
    Image e = c0;
    convolution(e.target(), conv(1, 3, {1, 0, 0}, 1, 0, {200, 100, 0, 50}, 2));
    EXPECT_EQ(std::vector<uint8_t>(e.at(5, 0), e.at(5, 0) + 4),
              std::vector<uint8_t>(c0.px.begin() + 20, c0.px.begin() + 24));
    // A matrix list shorter than rows x columns: unchanged.
    Image d = ref::noise(6, 6, 2);
    const Image d0 = d;
    convolution(d.target(), conv(3, 3, std::vector<float>(8, 1.0f), 1, 0, {}, 0));
    EXPECT_TRUE(ref::same(d.px, d0.px));
    // Colour sums above the alpha are cut to it.
    Image g = ref::blank(1, 1);
    ref::fill_rect(g, 0, 0, 1, 1, Rgba{100, 100, 100, 100});
    // 100 + 80 = 180 is cut to 100. Flag 1 is needed here: without it alpha would gain the bias
    // too and nothing would be cut.
    convolution(g.target(), conv(1, 1, {1}, 1, 80, {}, 1));
    EXPECT_EQ(std::vector<uint8_t>(g.px.begin(), g.px.end()), (std::vector<uint8_t>{100, 100, 100, 100}));
}

TEST(Convolution, LargestMatrix) {
    // 255 x 255 weights run as defined on a small buffer...
    std::vector<float> m(255 * 255, 0.0f);
    m[0] = 1.0f;              // the source pixel at (x + 127, y + 127)
    m[255 * 255 - 1] = 0.5f;  // the source pixel at (x - 127, y - 127)
    // With clamping on a 9 x 7 image, x + 127 and y + 127 end at pixel (8, 6), and x - 127 and y -
    // 127 at (0, 0), so each output mixes the same two corners.
    const auto f = conv(255, 255, m, 1, 0, {0, 0, 0, 255}, 2);
    Image small = ref::noise(9, 7, 8);
    Image expected = small;
    ref_convolution(expected, f);
    convolution(small.target(), f);
    EXPECT_TRUE(ref::same(small.px, expected.px));
    // ...but a whole matrix of weights over a large buffer is too costly and left as it is.
    const auto full = conv(255, 255, std::vector<float>(255 * 255, 1.0f), 0, 0, {}, 0);
    Image big = ref::noise(200, 200, 9);
    const Image before = big;
    convolution(big.target(), full);
    EXPECT_TRUE(ref::same(big.px, before.px));
}

// ---- displacement map ----

class TestMap final : public render::BitmapHandleImpl, public MapBitmap {
public:
    // px must hold w * h * 4 bytes, four channels to a pixel; it is moved into the object.
    TestMap(uint32_t w, uint32_t h, std::vector<uint8_t> px) : w_(w), h_(h), px_(std::move(px)) {}
    std::string debug_text() const override { return "TestMap"; }
    bool is_lost() const override { return false; }
    bool needs_remaking() const override { return false; }
    // Replaces whatever the caller's vector held and always succeeds, as the pixels live in this
    // object.
    bool copy_pixels(std::vector<uint8_t>& pixels, uint32_t& width, uint32_t& height) const override {
        pixels = px_;
        width = w_;
        height = h_;
        return true;
    }

private:
    uint32_t w_, h_;
    std::vector<uint8_t> px_;
};

render::DisplacementMapFilter disp(const Image& map, std::pair<int32_t, int32_t> at, uint8_t cx, uint8_t cy,
                                   float sx, float sy, render::DisplacementMapFilterMode mode,
                                   Rgba color = {}, float vx = 1.0f, float vy = 1.0f) {
    render::DisplacementMapFilter f;
    // The bitmap gets its own copy of the pixels, so the filter does not depend on map staying
    // alive.
    f.map_bitmap = render::BitmapHandle::make<TestMap>(map.w, map.h, map.px);
    f.map_point = at;
    f.component_x = cx;
    f.component_y = cy;
    f.scale_x = sx;
    f.scale_y = sy;
    f.mode = mode;
    f.color = color;
    f.viewscale_x = vx;
    f.viewscale_y = vy;
    return f;
}

// For each pixel, reads a map value, turns two of its channels into a move, and samples the source
// at the moved position with bilinear blending.
void ref_displacement(Image& img, const Image& map, const render::DisplacementMapFilter& f) {
    const Image src = img;
    const float W = img.w, H = img.h, MW = map.w, MH = map.h;
    // Just a single bit selects a channel: 1, 2, 4, 8 give 0 to 3. Other values, such as 0 or 3,
    // give -1.
    auto chan = [](uint8_t comp) {
        return comp == 1 ? 0 : comp == 2 ? 1 : comp == 4 ? 2 : comp == 8 ? 3 : -1;
    };
    const float fa = f.color.a / 255.0f;
    for (uint32_t y = 0; y < img.h; ++y)
        for (uint32_t x = 0; x < img.w; ++x) {
            const float px = x + 0.5f, py = y + 0.5f;
            // Finds the pixel's centre in the map as a fraction of its width. With the map at 2
            // and a view scale of 1.5, x = 4 gives (4.5 - 2) / 1.5 = 1.67, which is map column 1.
            const float u = ((px - f.map_point.first) / f.viewscale_x) / MW;
            const float v = ((py - f.map_point.second) / f.viewscale_y) / MH;
            float m[4] = {127.5f, 127.5f, 127.5f, 127.5f};
            if (u >= 0 && u <= 1 && v >= 0 && v <= 1) {
                // u may be exactly 1, which would give the column after the last, so the index is
                // limited to map.w - 1.
                const int64_t mc = std::min<int64_t>(static_cast<int64_t>(std::floor(u * MW)), map.w - 1);
                const int64_t mr = std::min<int64_t>(static_cast<int64_t>(std::floor(v * MH)), map.h - 1);
                for (int c = 0; c < 4; ++c) m[c] = map.px[(mr * map.w + mc) * 4 + c];
            }
            // 128 is the neutral value: an axis with no channel selected does not move.
            const float cx = chan(f.component_x) >= 0 ? m[chan(f.component_x)] : 128.0f;
            const float cy = chan(f.component_y) >= 0 ? m[chan(f.component_y)] : 128.0f;
            // Channel values 0 to 255 move by -1/2 to 127/256 of the scale. The result is again a
            // fraction of the image width.
            float nx = ((((cx - 128.0f) * f.scale_x) * f.viewscale_x) / 256.0f + px) / W;
            float ny = ((((cy - 128.0f) * f.scale_y) * f.viewscale_y) / 256.0f + py) / H;
            uint8_t* out = img.at(x, y);
            // The negated test also treats NaN as outside. Wrap has no branch below, because the
            // sampling wraps its indices anyway.
            if (!(nx >= 0 && nx <= 1 && ny >= 0 && ny <= 1)) {
                if (f.mode == render::DisplacementMapFilterMode::Color) {
                    // The filter's colour is not premultiplied, so it is multiplied by its alpha
                    // here.
                    out[0] = byte255(f.color.r * fa + 0.5f);
                    out[1] = byte255(f.color.g * fa + 0.5f);
                    out[2] = byte255(f.color.b * fa + 0.5f);
                    out[3] = byte255(fa * 255.0f + 0.5f);
                    continue;
                }
                if (f.mode == render::DisplacementMapFilterMode::Clamp) {
                    nx = std::clamp(nx, 0.0f, 1.0f);
                    ny = std::clamp(ny, 0.0f, 1.0f);
                }
                // Both axes go back to the pixel's own position, even if just one of them left the
                // image.
                if (f.mode == render::DisplacementMapFilterMode::Ignore) {
                    nx = px / W;
                    ny = py / H;
                }
            }
            // Taking off 0.5 turns a position measured at pixel centres into an index, so an
            // unmoved pixel samples itself.
            const float X = nx * W - 0.5f, Y = ny * H - 0.5f;
            const int64_t x0 = static_cast<int64_t>(std::floor(X)), y0 = static_cast<int64_t>(std::floor(Y));
            const float fx = X - std::floor(X), fy = Y - std::floor(Y);
            // The remainder of a negative number is negative in C++, hence the added n: with 20
            // columns, -1 becomes 19. This applies in every mode, so a position clamped to the
            // right edge blends the last column with the first.
            auto wrap = [](int64_t a, int64_t n) { return ((a % n) + n) % n; };
            for (int c = 0; c < 4; ++c) {
                auto p = [&](int64_t i, int64_t j) {
                    return static_cast<float>(src.px[(wrap(j, img.h) * img.w + wrap(i, img.w)) * 4 + c]);
                };
                const float top = p(x0, y0) + fx * (p(x0 + 1, y0) - p(x0, y0));
                const float bottom = p(x0, y0 + 1) + fx * (p(x0 + 1, y0 + 1) - p(x0, y0 + 1));
                out[c] = byte255(top + fy * (bottom - top) + 0.5f);
            }
        }
}

TEST(Displacement, MatchesReferenceInEveryMode) {
    const Image map = ref::noise(13, 11, 4);
    using M = render::DisplacementMapFilterMode;
    int n = 0;
    for (M mode : {M::Clamp, M::Color, M::Ignore, M::Wrap})
        for (auto [cx, cy] : {std::pair<uint8_t, uint8_t>{1, 2}, {4, 8}, {3, 1}, {8, 0}})
            for (auto [at, scale] : {std::pair{std::pair{2, -3}, 40.0f}, {std::pair{0, 0}, -300.0f}}) {
                // n is even for the first map position and odd for the second, so a view scale of
                // 1.5 always goes with scale -300. That scale moves up to 150 pixels, several
                // times round the 19 x 17 image.
                const auto f = disp(map, at, cx, cy, scale, scale * 0.7f, mode, {255, 128, 0, 200},
                                    n % 2 ? 1.5f : 1.0f, 1.0f);
                ++n;
                Image img = ref::noise(19, 17, static_cast<uint32_t>(n));
                Image expected = img;
                ref_displacement(expected, map, f);
                const Filter filter = ref::make<FilterKind::DisplacementMapFilter>(f);
                filters::apply(img.target(), std::span<const Filter>(&filter, 1));
                ASSERT_TRUE(ref::same(img.px, expected.px)) << "case " << n;
            }
}

TEST(Displacement, Examples) {
    using M = render::DisplacementMapFilterMode;
    Image map = ref::blank(20, 1);
    ref::fill_rect(map, 0, 0, 20, 1, Rgba{192, 0, 0, 255});
    // Map red 192 with scale 40 moves by (192 - 128) * 40 / 256 = 10 pixels.
    const float scale = 40.0f;
    Image img = ref::blank(20, 1);
    // Red equals alpha, rising from 0 to 190, so every pixel is valid premultiplied colour and its
    // value tells which column it came from.
    for (uint32_t x = 0; x < 20; ++x) img.at(x, 0)[3] = img.at(x, 0)[0] = static_cast<uint8_t>(x * 10);
    const Image src = img;
    Image w = src;
    displacement_map(w.target(), disp(map, {0, 0}, 1, 0, scale, 0, M::Wrap));
    EXPECT_EQ(w.at(19, 0)[0], src.at(9, 0)[0]);  // last column + 10 wraps to column 9
    Image c = src;
    displacement_map(c.target(), disp(map, {0, 0}, 1, 0, scale, 0, M::Clamp));
    EXPECT_EQ(c.at(19, 0)[3],
              (src.at(19, 0)[3] + src.at(0, 0)[3] + 1) / 2);  // last and first columns, evenly
    Image k = src;
    displacement_map(k.target(), disp(map, {0, 0}, 1, 0, scale, 0, M::Color, {255, 0, 0, 128}));
    EXPECT_EQ(std::vector<uint8_t>(k.at(19, 0), k.at(19, 0) + 4), (std::vector<uint8_t>{128, 0, 0, 128}));
    // Two channel bits select none: no horizontal move.
    Image t = src;
    displacement_map(t.target(), disp(map, {0, 0}, 3, 0, scale, 0, M::Wrap));
    EXPECT_TRUE(ref::same(t.px, src.px));
    // No map: unchanged.
    Image none = src;
    render::DisplacementMapFilter empty;
    displacement_map(none.target(), empty);
    EXPECT_TRUE(ref::same(none.px, src.px));
    // Outside the map the channel reads 127.5: a move of -scale / 512 (here one pixel left).
    Image z = src;
    // The map starts at 100, beyond all 20 columns. (127.5 - 128) * 512 / 256 = -1, and column 0
    // wraps round to 19.
    displacement_map(z.target(), disp(map, {100, 0}, 1, 0, 512.0f, 0, M::Wrap));
    for (uint32_t x = 0; x < 20; ++x) EXPECT_EQ(z.at(x, 0)[0], src.at((x + 19) % 20, 0)[0]) << x;
}

}  // namespace
}  // namespace vindle::render_software::filters
