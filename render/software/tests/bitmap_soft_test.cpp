// Software bitmaps: their three pixel forms, the byte totals and the flags.

#include <thread>

#include "render/software/tests/backend_support.hpp"

namespace vindle::render_software::test {
namespace {

TEST(BitmapSoft, BlankAllocatesOnFirstSurface) {
    const uint64_t before = BITMAP_BYTES.load();
    {
        SoftBitmap b(Blank{}, 100, 50, Origin::Cache);
        EXPECT_EQ(BITMAP_BYTES.load(), before + 20000);
        EXPECT_EQ(b.ram_bytes(), 0u);
        EXPECT_EQ(b.form(), 0u);
        auto s = b.surface();
        EXPECT_EQ(s->pixels().size(), 20000u);
        EXPECT_TRUE(std::all_of(s->pixels().begin(), s->pixels().end(), [](uint8_t v) { return v == 0; }));
    }
    EXPECT_EQ(BITMAP_BYTES.load(), before);
}

TEST(BitmapSoft, ImpossibleSizesReadAsOneTransparentPixel) {
    for (auto [w, h] : {std::pair<uint32_t, uint32_t>{0, 10}, {10, 0}, {0, 0}}) {
        SoftBitmap b(Blank{}, w, h, Origin::Cache);
        auto s = b.surface();
        EXPECT_EQ(s->width(), 1u);
        EXPECT_EQ(s->height(), 1u);
        EXPECT_EQ(s->pixels()[3], 0);
    }
}

TEST(BitmapSoft, FormsConvertAndSharedPixmapsStayUntouched) {
    auto surface = raster::Surface::make(4, 2);
    surface->pixels()[0] = 9;
    SoftBitmap b(std::move(*surface), 4, 2, Origin::Runtime);
    auto pm = b.pixmap();
    ASSERT_TRUE(pm);
    EXPECT_EQ(b.form(), 2u);
    EXPECT_EQ(pm->width, 4u);
    EXPECT_EQ(pm->pixels[0] & 0xFF, 9u);
    // The pixmap is held by a draw: taking it for a redraw answers nothing and
    // leaves it in place; a surface is a copy, and writes to it don't reach the draw.
    EXPECT_FALSE(b.take_for_redraw().has_value());
    EXPECT_EQ(b.form(), 2u);
    {
        auto s = b.surface();
        s->pixels()[0] = 77;
    }
    EXPECT_EQ(pm->pixels[0] & 0xFF, 9u);
    pm.reset();
    // Held by nobody else: the pixmap converts back, and a redraw takes the surface.
    auto pm2 = b.pixmap();
    EXPECT_EQ(pm2->pixels[0] & 0xFF, 77u);
    pm2.reset();
    auto taken = b.take_for_redraw();
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->pixels()[0], 77);
    EXPECT_EQ(b.form(), 0u);
    const uint64_t writes = b.writes.load();
    b.set_surface(std::move(*taken));
    EXPECT_EQ(b.writes.load(), writes + 1);
    EXPECT_EQ(b.form(), 1u);
}

TEST(BitmapSoft, PixmapRefusesSidesBeyondTheStripLimit) {
    SoftBitmap b(Blank{}, 70000, 1, Origin::Cache);
    EXPECT_EQ(b.pixmap(), nullptr);
    EXPECT_EQ(b.form(), 0u);
}

TEST(BitmapSoft, LetGoReleasesOnceAndTouchingBooksAgain) {
    const uint64_t before = BITMAP_BYTES.load();
    SoftBitmap b(*raster::Surface::make(10, 10), 10, 10, Origin::Cache);
    b.surface()->pixels()[0] = 5;
    EXPECT_EQ(BITMAP_BYTES.load(), before + 400);
    EXPECT_TRUE(b.let_go());
    EXPECT_FALSE(b.let_go());
    EXPECT_EQ(BITMAP_BYTES.load(), before);
    EXPECT_EQ(b.surface()->pixels()[0], 0);
    EXPECT_EQ(BITMAP_BYTES.load(), before + 400);
}

TEST(BitmapSoft, RamBytesCountsKeptTintsAndNeverWaits) {
    const uint64_t tinted_before = TINTED_BYTES.load();
    {
        SoftBitmap b(*raster::Surface::make(8, 8), 8, 8, Origin::Runtime);
        auto copy = tarnstrip_cpu::Pixmap::zeroed(8, 8);
        {
            std::lock_guard lock(b.tint.lock);
            b.tint.slot = std::make_pair(TintKey{}, Tinted(Kept{copy}));
        }
        TINTED_BYTES.fetch_add(256);
        EXPECT_EQ(b.ram_bytes(), 512u);
        std::unique_lock held(b.pixels_lock);
        std::thread other([&] { EXPECT_EQ(b.ram_bytes(), 256u); });
        other.join();
    }
    // Dropping the bitmap releases its kept copy's bytes.
    EXPECT_EQ(TINTED_BYTES.load(), tinted_before);
}

}  // namespace
}  // namespace vindle::render_software::test
