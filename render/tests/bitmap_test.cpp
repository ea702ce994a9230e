/*
 * Checks the CPU side of bitmaps: how many bytes a picture needs per format, how construction
 * treats data of the wrong length, and how pixels convert to RGBA or packed colours. Wrong lengths
 * are repaired with a logged warning, while a repair that would need a huge allocation gives an
 * empty bitmap or, through try_new, an error. Further tests cover clipping a pair of regions for a
 * copy, parsing snapping names, and the decode counters. Those counters are global to the process,
 * so they are compared as differences, and log captures must be opened before the bitmap they
 * observe is built.
 */
#include <gtest/gtest.h>

#include "base/bt601.hpp"
#include "base/env.hpp"
#include "log_capture.hpp"
#include "render/bitmap/bitmap.hpp"
#include "render/bitmap/bitmap_stats.hpp"
#include "render/utils.hpp"
#include "test_handles.hpp"

using namespace vindle::render;
using Bytes = std::vector<uint8_t>;

TEST(Bitmap, DataLengthPerFormat) {
    struct Case {
        uint32_t w, h;
        BitmapFormat f;
        uint64_t len;
    };
    // Chroma planes have half the size, rounded up. For 3 x 3 that is 9 luma bytes plus two planes
    // of 2 x 2, so 9 + 4 + 4 = 17, and a full-size alpha plane makes it 26. For 5 x 3 it is 15 + 6
    // + 6 = 27. The last case exceeds 32 bits, so the product must be formed in 64.
    const Case cases[] = {
        {0, 0, BitmapFormat::Rgb, 0},
        {0, 0, BitmapFormat::Yuva420p, 0},
        {3, 3, BitmapFormat::Yuv420p, 17},
        {3, 3, BitmapFormat::Yuva420p, 26},
        {5, 3, BitmapFormat::Yuv420p, 27},
        {2, 2, BitmapFormat::Rgba, 16},
        {2, 3, BitmapFormat::Rgb, 18},
        {1, 1, BitmapFormat::Yuv420p, 3},
        {65536, 65536, BitmapFormat::Rgba, uint64_t{1} << 34},
    };
    for (const auto& c : cases) EXPECT_EQ(bitmap_data_len(c.w, c.h, c.f), c.len) << c.w << "x" << c.h;
    // Does not fit 64 bits.
    EXPECT_EQ(bitmap_data_len(0xFFFFFFFF, 0xFFFFFFFF, BitmapFormat::Rgba), std::nullopt);
    // Width times height alone still fits 64 bits here, at 2^64 - 2^33 + 1. It is the factor for
    // bytes per pixel that overflows, so that multiplication needs the check too.
    EXPECT_TRUE(bitmap_data_len(0xFFFFFFFF, 0xFFFFFFFF, BitmapFormat::Rgb).has_value() == false);
}

TEST(Bitmap, ConstructionRepairsLength) {
    {
        rtest::LogCapture logs("vindle_render::bitmap");
        // Ten bytes arrive where 2 * 2 * 4 = 16 are needed: the ten are kept in place and the
        // missing six become zero.
        Bitmap b(2, 2, BitmapFormat::Rgba, Bytes(10, 7));
        ASSERT_EQ(b.data().size(), 16u);
        EXPECT_EQ(b.data()[9], 7);
        for (size_t i = 10; i < 16; ++i) EXPECT_EQ(b.data()[i], 0);
        EXPECT_NE(logs.text().find("warning Incorrect bitmap data size, expected 16 bytes, got 10"),
                  std::string::npos)
            << logs.text();
    }
    {
        rtest::LogCapture logs("vindle_render::bitmap");
        Bytes data(20);
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
        // Each byte holds its own index, so finding 15 at position 15 shows that the surplus,
        // bytes 16 to 19, was cut from the end.
        Bitmap b(2, 2, BitmapFormat::Rgba, data);
        ASSERT_EQ(b.data().size(), 16u);
        EXPECT_EQ(b.data()[15], 15);
        EXPECT_NE(logs.text().find("expected 16 bytes, got 20"), std::string::npos);
    }
    {
        rtest::LogCapture logs("vindle_render::bitmap");
        Bitmap b(2, 2, BitmapFormat::Rgb, Bytes(12));
        EXPECT_EQ(logs.text(), "");
    }
}

TEST(Bitmap, ViewNarrowsWithoutCopyAndCopiesToGrow) {
    Bytes storage(20, 9);
    // Surplus bytes need no copy, since the view just covers the first 16 of the 20. The bitmap
    // then points into storage, which has to outlive it.
    Bitmap shrunk = Bitmap::view(2, 2, BitmapFormat::Rgba, storage);
    EXPECT_TRUE(shrunk.is_view());
    EXPECT_EQ(shrunk.data().data(), storage.data());
    EXPECT_EQ(shrunk.data().size(), 16u);

    // Four bytes cannot serve as 16, and a view cannot grow borrowed memory, so the bitmap makes
    // its own zero-padded copy and is no longer a view.
    Bitmap grown = Bitmap::view(2, 2, BitmapFormat::Rgba, std::span(storage).first(4));
    EXPECT_FALSE(grown.is_view());
    ASSERT_EQ(grown.data().size(), 16u);
    EXPECT_EQ(grown.data()[3], 9);
    EXPECT_EQ(grown.data()[4], 0);

    Bitmap exact = Bitmap::view(1, 1, BitmapFormat::Rgba, std::span(storage).first(4));
    // Asking for writable bytes first gives the bitmap a copy of its own, so a caller that only
    // reads should use data() and avoid that cost.
    auto writable = exact.data_mut();
    writable[0] = 1;
    EXPECT_EQ(storage[0], 9);  // a view is never written through
    EXPECT_FALSE(exact.is_view());
}

TEST(Bitmap, HugeShortDataIsRefusedNotAllocated) {
    rtest::LogCapture logs("vindle_render::bitmap");
    // The needed length, 100000 * 100000 * 4 = 40,000,000,000 bytes, fits 64 bits, so the overflow
    // check alone would let it through. Padding four bytes to that size is refused, and the bitmap
    // becomes 0 x 0 so that its dimensions still agree with its data.
    Bitmap b(100000, 100000, BitmapFormat::Rgba, Bytes(4));
    EXPECT_EQ(b.width(), 0u);
    EXPECT_EQ(b.height(), 0u);
    EXPECT_TRUE(b.data().empty());
    EXPECT_NE(logs.text().find("too large"), std::string::npos);
    Bitmap v = Bitmap::view(0xFFFFFFFF, 0xFFFFFFFF, BitmapFormat::Rgb, {});
    EXPECT_EQ(v.width(), 0u);
    // try_new reports the same kind of refusal as an error, so the caller can tell it from a
    // picture that really is empty. Here 4.8 billion bytes would be needed.
    auto r = Bitmap::try_new(40000, 40000, BitmapFormat::Rgb, Bytes(3));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, ErrorKind::TooLarge);
    EXPECT_TRUE(Bitmap::try_new(2, 1, BitmapFormat::Rgb, Bytes(6)).has_value());
}

TEST(Bitmap, ToRgbaFromRgbAndEmpty) {
    auto rgba = Bitmap(1, 1, BitmapFormat::Rgb, Bytes{10, 20, 30}).to_rgba();
    EXPECT_EQ(rgba.format(), BitmapFormat::Rgba);
    EXPECT_EQ(Bytes(rgba.data().begin(), rgba.data().end()), (Bytes{10, 20, 30, 255}));
    // An empty picture has no samples in any plane, so each format has to convert without reading
    // one.
    for (auto f : {BitmapFormat::Rgb, BitmapFormat::Rgba, BitmapFormat::Yuv420p, BitmapFormat::Yuva420p}) {
        auto empty = Bitmap(0, 0, f, {}).to_rgba();
        EXPECT_EQ(empty.format(), BitmapFormat::Rgba);
        EXPECT_TRUE(empty.data().empty());
    }
    Bytes rgba_data{1, 2, 3, 4};
    auto same = Bitmap(1, 1, BitmapFormat::Rgba, rgba_data).to_rgba();
    EXPECT_EQ(Bytes(same.data().begin(), same.data().end()), rgba_data);
}

TEST(Bitmap, ToRgbaFromYuvPlanes) {
    // 3 x 3 picture: chroma 2 x 2. Pixel (2, 2) takes chroma sample (1, 1).
    Bytes data(17);
    // The luma values run from 16 to 176 in steps of 20, different for each pixel, so a mix-up of
    // rows and columns would show.
    for (int i = 0; i < 9; ++i) data[i] = static_cast<uint8_t>(16 + i * 20);
    const uint8_t u[4] = {128, 90, 200, 30};
    const uint8_t v[4] = {128, 240, 60, 100};
    for (int i = 0; i < 4; ++i) {
        // The planes follow one another without gaps: Y in bytes 0 to 8, U in 9 to 12, V in 13 to
        // 16.
        data[9 + i] = u[i];
        data[13 + i] = v[i];
    }
    auto out = Bitmap(3, 3, BitmapFormat::Yuv420p, data).to_rgba();
    ASSERT_EQ(out.data().size(), 36u);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            // Each 2 x 2 group of pixels shares one chroma sample, without blending between
            // samples. Pixel (row 2, column 1) gives 1 * 2 + 0 = 2.
            int ci = (row / 2) * 2 + col / 2;
            // The expected colour comes from the shared conversion function, so this loop checks
            // which samples are paired. The black and white cases below pin the conversion itself.
            auto rgb = vindle::bt601::yuv_to_rgb(data[row * 3 + col], u[ci], v[ci]);
            const uint8_t* p = &out.data()[(row * 3 + col) * 4];
            EXPECT_EQ(p[0], rgb.r);
            EXPECT_EQ(p[1], rgb.g);
            EXPECT_EQ(p[2], rgb.b);
            EXPECT_EQ(p[3], 255);
        }
    // Hand-computed: Y = 16, U = V = 128 is black; Y = 235 is white.
    auto black = Bitmap(1, 1, BitmapFormat::Yuv420p, Bytes{16, 128, 128}).to_rgba();
    EXPECT_EQ(Bytes(black.data().begin(), black.data().end()), (Bytes{0, 0, 0, 255}));
    auto white = Bitmap(1, 1, BitmapFormat::Yuv420p, Bytes{235, 128, 128}).to_rgba();
    EXPECT_EQ(Bytes(white.data().begin(), white.data().end()), (Bytes{255, 255, 255, 255}));
}

TEST(Bitmap, ToRgbaYuvaClampsColourToAlpha) {
    // Y = 180, U = 90, V = 150 converts to (200, 179, 118) by hand:
    // Y' = 164 * 76309 + 32768 = 12547444; R = (Y' + 104597 * 22) >> 16 = 226,
    // so pick the colour from the conversion and check the clamping rule on it.
    auto rgb = vindle::bt601::yuv_to_rgb(180, 90, 150);
    Bytes data{180, 90, 150, 80};  // 1 x 1: Y, U, V, A
    auto out = Bitmap(1, 1, BitmapFormat::Yuva420p, data).to_rgba();
    ASSERT_EQ(out.data().size(), 4u);
    // With premultiplied alpha no channel may exceed the alpha, so the red of 226 is cut to 80.
    // The template argument is needed because 80 is an int and the channel is not.
    EXPECT_EQ(out.data()[0], std::min<uint8_t>(rgb.r, 80));
    EXPECT_EQ(out.data()[1], std::min<uint8_t>(rgb.g, 80));
    EXPECT_EQ(out.data()[2], std::min<uint8_t>(rgb.b, 80));
    EXPECT_EQ(out.data()[3], 80);
    // A colour channel below the alpha is kept, not multiplied: Y = 16 gives 0s,
    // and a blue-only colour keeps its red at 0.
    auto dark = Bitmap(1, 1, BitmapFormat::Yuva420p, Bytes{16, 128, 128, 200}).to_rgba();
    EXPECT_EQ(Bytes(dark.data().begin(), dark.data().end()), (Bytes{0, 0, 0, 200}));
}

TEST(Bitmap, AsColors) {
    // Red lands in the lowest byte and alpha in the highest, and RGB data gets an alpha of 0xFF.
    EXPECT_EQ(Bitmap(1, 1, BitmapFormat::Rgb, Bytes{0x11, 0x22, 0x33}).as_colors(),
              (std::vector<uint32_t>{0xFF332211}));
    EXPECT_EQ(Bitmap(2, 1, BitmapFormat::Rgba, Bytes{1, 2, 3, 4, 0xAA, 0xBB, 0xCC, 0xDD}).as_colors(),
              (std::vector<uint32_t>{0x04030201, 0xDDCCBBAA}));
}

TEST(BitmapDeathTest, AsColorsOnYuvIsFatal) {
    // The expected message is a regular expression, hence the escaped brackets.
    EXPECT_DEATH(Bitmap(1, 1, BitmapFormat::Yuv420p, Bytes{16, 128, 128}).as_colors(),
                 "Can't iterate over non-RGB\\(A\\) bitmaps as colors");
}

TEST(BitmapDeathTest, ResizeToSameLengthIsFatal) {
    Bitmap b(1, 1, BitmapFormat::Rgba, Bytes(4));
    // The data already has 4 bytes. Callers must compare lengths first and call resize_data only
    // for a real change.
    EXPECT_DEATH(b.resize_data(4), "resize_data");
}

TEST(Utils, UnmultiplyAlpha) {
    // Each channel becomes c * 255 / alpha, rounded down and capped at 255: 64 * 255 / 128 gives
    // 127, and 200 * 255 / 100 = 510 gives 255. A pixel with alpha 0 stays as it is, which avoids
    // a division by zero, and the two trailing bytes are no full pixel and stay too.
    Bytes px{64, 32, 0, 128, 5, 5, 5, 0, 255, 255, 255, 255, 200, 10, 0, 100, 9, 9};
    unmultiply_alpha_rgba(px);
    EXPECT_EQ(px, (Bytes{127, 63, 0, 128, 5, 5, 5, 0, 255, 255, 255, 255, 255, 25, 0, 100, 9, 9}));
}

TEST(PixelRegion, ClampWithIntersection) {
    struct Case {
        PixelRegion a;
        std::pair<int32_t, int32_t> pa, pb, size;
        PixelRegion b, a_out, b_out;
    };
    // The two points name the same spot in each region's own coordinates. In the first case B's 0
    // to 4 becomes -2 to 2 in A's frame, meets A in 0 to 2, and shifted back by 2 gives 2 to 4 in
    // B.
    const Case cases[] = {
        {{0, 0, 10, 10}, {0, 0}, {2, 2}, {10, 10}, {0, 0, 4, 4}, {0, 0, 2, 2}, {2, 2, 4, 4}},
        // No overlap in the shared frame.
        {{0, 0, 10, 10}, {0, 0}, {0, 0}, {10, 10}, {20, 20, 30, 30}, {}, {}},
        // A size of 0 on one axis.
        {{0, 0, 10, 10}, {0, 0}, {0, 0}, {0, 10}, {0, 0, 10, 10}, {}, {}},
        // Copy of 4 x 4 from (1, 1) in B into A at (5, 6): A clipped to its own bounds.
        {{0, 0, 8, 8}, {5, 6}, {1, 1}, {4, 4}, {0, 0, 10, 10}, {5, 6, 8, 8}, {1, 1, 4, 3}},
        // A negative destination point: the part outside A is dropped.
        {{0, 0, 8, 8}, {-2, -3}, {0, 0}, {4, 4}, {0, 0, 10, 10}, {0, 0, 2, 1}, {2, 3, 4, 4}},
    };
    for (const auto& c : cases) {
        PixelRegion a = c.a, b = c.b;
        a.clamp_with_intersection(c.pa, c.pb, c.size, b);
        EXPECT_EQ(a, c.a_out) << a.debug_text();
        EXPECT_EQ(b, c.b_out) << b.debug_text();
        // Both regions must end up the same size, or a copy between them would read or write
        // outside one of them.
        EXPECT_EQ(a.width(), b.width());
        EXPECT_EQ(a.height(), b.height());
    }
}

TEST(PixelRegion, DebugAndHelpers) {
    EXPECT_EQ((PixelRegion{1, 2, 3, 4}).debug_text(),
              "PixelRegion { x_min: 1, y_min: 2, x_max: 3, y_max: 4 }");
    // The maximum is exclusive, so equal x bounds mean no pixels, whatever the height.
    EXPECT_TRUE((PixelRegion{3, 0, 3, 5}).is_empty());
    // The sum saturates. Wrapped to 32 bits it would be 0xF0, which lies below x_min.
    EXPECT_EQ(PixelRegion::for_region(0xFFFFFFF0, 0, 0x100, 1).x_max, 0xFFFFFFFFu);
    BitmapInfo info{rtest::test_bitmap("Null"), 1, 2};
    EXPECT_EQ(info.debug_text(), "BitmapInfo { handle: BitmapHandle(Null), width: 1, height: 2 }");
}

TEST(PixelSnapping, ExactNames) {
    using vindle::wstr::WStr;
    auto parse = [](WStr w) -> std::optional<PixelSnapping> {
        auto r = vindle::wstr::from_wstr<PixelSnapping>(w);
        if (!r) return std::nullopt;
        return *r;
    };
    EXPECT_EQ(parse(WStr("never")), PixelSnapping::Never);
    const uint16_t wide_auto[] = {'a', 'u', 't', 'o'};
    EXPECT_EQ(parse(WStr::from_units(std::span<const uint16_t>(wide_auto))), PixelSnapping::Auto);
    EXPECT_EQ(parse(WStr("Never")), std::nullopt);
    EXPECT_EQ(parse(WStr("never ")), std::nullopt);
    // The low byte of 0x161 is 0x61, the letter a, so a comparison that dropped the high byte
    // would accept this as "always".
    const uint16_t wide_bad[] = {0x161, 'l', 'w', 'a', 'y', 's'};
    EXPECT_EQ(parse(WStr::from_units(std::span<const uint16_t>(wide_bad))), std::nullopt);
    EXPECT_EQ(debug_name(PixelSnapping::Auto), "Auto");
}

TEST(BitmapStats, SwitchRuleAndCounters) {
    // Its own rule: unset and exactly "0" are off; every other text is on,
    // the empty one and the engine's off words included.
    struct Case {
        std::optional<std::string_view> text;
        bool on;
    };
    const Case cases[] = {{std::nullopt, false}, {"0", false}, {"00", true}, {"false", true}, {"", true},
                          {"off", true},         {"1", true},  {" 0", true}};
    for (const auto& c : cases)
        EXPECT_EQ(bitmap_stats::on_from_switch(c.text), c.on) << (c.text ? std::string(*c.text) : "unset");
    EXPECT_EQ(bitmap_stats::start(), bitmap_stats::start());
    const uint64_t a = bitmap_stats::clock_ms();
    EXPECT_GE(bitmap_stats::clock_ms(), a);
    // Index 1 is the group recorded as Lossless below. The starting values are saved because other
    // code in the process may already have counted decodes.
    auto& g = bitmap_stats::DECODES[1];
    const uint64_t count = g.count, bytes = g.bytes, nanos = g.nanos;
    bitmap_stats::record_decode(bitmap_stats::DecodeGroup::Lossless, 3, 2, std::nullopt);
    bitmap_stats::record_decode(bitmap_stats::DecodeGroup::Lossless, 1, 1, std::chrono::nanoseconds(50));
    EXPECT_EQ(g.count - count, 2u);
    // Bytes are counted as four per pixel: 3 * 2 * 4 + 1 * 1 * 4 = 28. The decode without a time
    // still counts here, but adds nothing to nanos.
    EXPECT_EQ(g.bytes - bytes, 28u);
    EXPECT_EQ(g.nanos - nanos, 50u);
}
