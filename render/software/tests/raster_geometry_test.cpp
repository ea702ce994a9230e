// Raster value types: affine transforms, paths and their transformed copies,
// surface sizes and the word storage shared with strip pixmaps.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/software/raster/geometry.hpp"
#include "render/software/raster/surface.hpp"

namespace vindle::render_software::raster {
namespace {

using V = Path::Verb;

TEST(RasterGeometry, AffineMapsPoints) {
    const Affine t{2, 0, 0, 3, 10, 20};
    EXPECT_EQ(t.apply(1, 1), (std::array<float, 2>{12, 23}));
    // A render-model matrix: sx = a, kx = c, ky = b, sy = d.
    const auto m = Affine::from_matrix(render::Matrix{1, 2, 3, 4, render::Twips(5), render::Twips(6)});
    EXPECT_EQ(m, (Affine{1, 3, 2, 4, 5, 6}));
    EXPECT_EQ(t.debug_text(), "Affine(sx: 2.0, kx: 0.0, ky: 0.0, sy: 3.0, tx: 10.0, ty: 20.0)");
}

TEST(RasterGeometry, PathsAndTheirTransformedCopies) {
    const auto p = Path::make({V::Move, V::Line, V::Quad, V::Close}, {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    ASSERT_TRUE(p);
    EXPECT_EQ(p->bounds(), (Path::Bounds{0, 0, 10, 10}));
    const auto q = p->transformed(Affine{2, 0, 0, 3, 10, 20});
    ASSERT_TRUE(q);
    EXPECT_EQ(q->bounds(), (Path::Bounds{10, 20, 30, 50}));
    EXPECT_EQ(q->verbs(), p->verbs());
    // An infinite coefficient gives no path.
    EXPECT_FALSE(p->transformed(Affine{std::numeric_limits<float>::infinity(), 0, 0, 1, 0, 0}));
    // Missing points, no verbs and NaN points are refused.
    EXPECT_FALSE(Path::make({V::Move, V::Cubic}, {{0, 0}, {1, 1}}));
    EXPECT_FALSE(Path::make({}, {}));
    EXPECT_FALSE(Path::make({V::Move, V::Line}, {{0, 0}, {std::nanf(""), 1}}));
    EXPECT_EQ(Path::make({V::Move, V::Line, V::Close}, {{0, 0}, {1.5f, 2}})->debug_text(),
              "Path(Move(0.0, 0.0) Line(1.5, 2.0) Close)");
}

TEST(RasterGeometry, SurfaceSizes) {
    EXPECT_TRUE(Surface::valid_size(536870911, 1));
    EXPECT_FALSE(Surface::valid_size(536870912, 1));
    EXPECT_FALSE(Surface::valid_size(0, 1));
    EXPECT_FALSE(Surface::valid_size(1, 0));
    EXPECT_FALSE(Surface::from_pixels(2, 2, std::vector<uint8_t>(15)));
    EXPECT_FALSE(Surface::from_words(2, 2, std::vector<uint32_t>(3)));
}

TEST(RasterGeometry, SurfaceWordsAreItsBytes) {
    auto s = Surface::from_words(2, 1, {0x04030201u, 0x08070605u});
    ASSERT_TRUE(s);
    const auto px = s->pixels();
    EXPECT_EQ(std::vector<uint8_t>(px.begin(), px.end()), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    const uint32_t* before = s->words().data();
    auto words = std::move(*s).take_words();
    EXPECT_EQ(words.data(), before);  // moved, not copied
    EXPECT_EQ(Surface::make(2, 1)->debug_text(), "Surface(Pixmap { width: 2, height: 1, len: 8 })");
}

}  // namespace
}  // namespace vindle::render_software::raster
