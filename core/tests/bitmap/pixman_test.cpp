// Copies and compositing of bitmap data against pixman on the same pixels: its
// OVER composite rounds by / 255 where bitmap data shifts by 8, so the two agree
// within 1; plain copies and fills agree exactly.

#include <gtest/gtest.h>
#include <pixman.h>

#include <random>

#include "core/bitmap/operations.hpp"
#include "core/tests/display/test_util.hpp"

namespace vindle {
namespace {

using bitmap::BitmapData;
using bitmap::Color;

std::vector<Color> random_pixels(std::mt19937& rng, size_t n, bool transparent) {
    std::vector<Color> v(n);
    for (Color& c : v) {
        uint32_t argb = rng();
        // The low four bits pick the special alphas: about one pixel in 16 becomes fully
        // transparent and one in 16 opaque, where a random alpha byte would hit each once in 256.
        // Neither mask touches those four bits, so the two tests cannot both apply.
        if ((argb & 15) == 0) argb &= 0x00FFFFFFu;
        if ((argb & 15) == 1) argb |= 0xFF000000u;
        c = Color::from_argb(argb, transparent);
    }
    return v;
}

// A pixman image over its own pixel vector. Pixman works in the given memory without copying it,
// so after a composite the result is read from px. px must stay declared before img, whose
// initialiser takes its address. OVER treats the three colours alike, so of the channel order only
// alpha's place in the top byte matters.
struct Image {
    std::vector<Color> px;
    pixman_image_t* img;
    Image(std::vector<Color> p, int w, int h)
        : px(std::move(p)),
          img(pixman_image_create_bits(PIXMAN_a8b8g8r8, w, h, reinterpret_cast<uint32_t*>(px.data()),
                                       w * 4)) {}
    ~Image() { pixman_image_unref(img); }
};

// Largest difference in one channel: 0x80402010 against 0x80412010 gives 1. The bytes become int
// before the subtraction so that it can go negative. b must be at least as long as a.
int max_diff(const std::vector<Color>& a, const std::vector<Color>& b) {
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (int k = 0; k < 32; k += 8)
            worst = std::max(worst, std::abs(int((a[i].value >> k) & 255) - int((b[i].value >> k) & 255)));
    return worst;
}

TEST(BitmapPixman, CopiesAndCompositingMatchPixman) {
    // The fixed seed makes each run draw the same sizes and pixels; adding or moving an rng call
    // changes all the cases after it.
    std::mt19937 rng(5);
    auto arena = test::make_arena();
    arena.mutate([&](gc::Mutation& mc, test::TestRoot&) {
        for (int k = 0; k < 30; ++k) {
            const int sw = 1 + rng() % 40, sh = 1 + rng() % 30, tw = 1 + rng() % 40, th = 1 + rng() % 30;
            // The corner lies inside the source but the size may run past its edge, and the target
            // position starts at -5, so many copies need clipping on one side or another.
            const int sx = int(rng() % sw), sy = int(rng() % sh), w = 1 + rng() % 40, h = 1 + rng() % 30;
            const int dx = int(rng() % tw) - 5, dy = int(rng() % th) - 5;
            const bool merge = (k & 1) != 0;
            SCOPED_TRACE(k);
            auto sp = random_pixels(rng, size_t(sw) * sh, true),
                 dp = random_pixels(rng, size_t(tw) * th, true);
            BitmapData src = BitmapData::new_with_pixels(mc, sw, sh, true, sp);
            BitmapData dst = BitmapData::new_with_pixels(mc, tw, th, true, dp);
            bitmap::copy_pixels(mc, nullptr, dst, src, sx, sy, w, h, dx, dy, merge);
            Image ps(sp, sw, sh), pd(dp, tw, th);
            // Pixman gets the rectangle already clipped. With nothing left to copy pd keeps its
            // pixels, and the bitmap must then be unchanged too.
            auto clip = bitmap::clip_copy(sw, sh, tw, th, sx, sy, w, h, dx, dy);
            if (clip) {
                const auto [s, d] = *clip;
                pixman_image_composite32(merge ? PIXMAN_OP_OVER : PIXMAN_OP_SRC, ps.img, nullptr, pd.img,
                                         s.x_min, s.y_min, 0, 0, d.x_min, d.y_min, s.width(), s.height());
            }
            EXPECT_LE(max_diff(dst.read()->pixels, pd.px), merge ? 1 : 0);
        }
    });
}

TEST(BitmapPixman, FillsMatchPixmanFill) {
    std::mt19937 rng(8);
    auto arena = test::make_arena();
    arena.mutate([&](gc::Mutation& mc, test::TestRoot&) {
        for (int k = 0; k < 20; ++k) {
            const int w = 1 + rng() % 50, h = 1 + rng() % 40;
            // Widths run from -20 to 39 and heights from -15 to 34, so negative and empty
            // rectangles occur, as do ones partly or wholly outside.
            const int x = int(rng() % 60) - 10, y = int(rng() % 50) - 10, fw = int(rng() % 60) - 20,
                      fh = int(rng() % 50) - 15;
            const bool transparent = (k & 1) != 0;
            const uint32_t argb = rng();
            auto px = random_pixels(rng, size_t(w) * h, transparent);
            BitmapData b = BitmapData::new_with_pixels(mc, w, h, transparent, px);
            bitmap::fill_rect(mc, nullptr, b, x, y, fw, fh, argb);
            const auto r = bitmap::normalise_rect(x, y, fw, fh, w, h);
            // pixman_fill counts its stride in 32-bit words, hence w and not w * 4 as in Image. It
            // writes the word as given, so the colour is converted first.
            if (!r.is_empty())
                pixman_fill(reinterpret_cast<uint32_t*>(px.data()), w, 32, r.x_min, r.y_min, r.width(),
                            r.height(), Color::from_argb(argb, transparent).value);
            EXPECT_EQ(b.read()->pixels, px) << k;
        }
    });
}

}  // namespace
}  // namespace vindle
