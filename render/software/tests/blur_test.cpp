/*
 * Compares the blur with a reference implementation from ref, asking for equal bytes in images and
 * equal floats in planes, with no tolerance. The shape tests call the row step and the reduction
 * rule directly with numbers worked by hand; the later tests go through the drivers and the whole
 * filter chain. Filter and drivers overwrite their input, so tests that compare several runs start
 * each one from a new copy of the source. Noise comes from fixed seeds, so a failing case can be
 * repeated with the same data.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "render/software/filters/steps.hpp"
#include "render/software/tests/reference.hpp"

namespace vindle::render_software::filters {
namespace {

using ref::Image;

TEST(BlurShape, LonePixelAndFlatAreas) {
    // A lone opaque white pixel, one pass, no vertical blur.
    struct Case {
        // Width 3 spreads 255 evenly over three pixels, 255 / 3 = 85. Width 2 gives the centre a
        // half and each neighbour a quarter, 127.5 and 63.75, which come out as 127 and 63: the
        // fraction is cut off, not rounded.
        float bx;
        std::vector<uint8_t> row;  // channel values along the row around the pixel
    } cases[] = {{3.0f, {0, 85, 85, 85, 0}}, {2.0f, {0, 63, 127, 63, 0}}};
    for (const auto& c : cases) {
        for (SimdLevel level : ref::levels()) {
            Image img = ref::blank(5, 1);
            ref::fill_rect(img, 2, 0, 3, 1, ref::Rgba{255, 255, 255, 255});
            blur_step(level, img.target(), ref::blur_rec(c.bx, 1.0f, 1));
            for (uint32_t x = 0; x < 5; ++x)
                for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(img.at(x, 0)[ch], c.row[x]) << c.bx << " x=" << x;
        }
    }
    // A flat area of 255: width 2 loses one, width 3 keeps it (row step only).
    std::vector<float> flat(40, 255.0f), scratch;
    // Index 20 of 40 is far from both ends, so the check sees the effect of the width alone and
    // not that of the empty space beyond the row.
    box_row_lanes<1>(flat, scratch, 2.0f);
    EXPECT_EQ(flat[20], 254.0f);
    std::vector<float> flat3(40, 255.0f);
    box_row_lanes<1>(flat3, scratch, 3.0f);
    EXPECT_EQ(flat3[20], 255.0f);
    // One pixel wide row with width 3: a third of it.
    std::vector<float> one{255.0f};
    box_row_lanes<1>(one, scratch, 3.0f);
    // The two missing neighbours add zero rather than repeating the edge value, so 255 / 3 = 85
    // remains.
    EXPECT_EQ(one[0], 85.0f);
}

TEST(BlurShape, ReductionRule) {
    // The factor depends on width and passes together: one pass leaves 31.9 whole and reduces 32
    // by 4, while two passes already reduce 12 by 2. The adjusted width is slightly below width /
    // factor, as in 32 / 4 = 8 against 7.874.
    struct Case {
        float b;
        uint32_t passes, factor;
        float width;  // adjusted width, 0 when not reduced
    } cases[] = {
        {16.0f, 1, 1, 0},         {31.9f, 1, 1, 0},  {32.0f, 1, 4, 7.874f}, {12.0f, 2, 2, 5.948f},
        {9.0f, 2, 1, 0},          {8.0f, 1, 1, 0},   {8.0f, 5, 1, 0},       {255.0f, 1, 16, 15.8746f},
        {255.0f, 3, 32, 7.9687f}, {100.0f, 0, 1, 0},
    };
    for (const auto& c : cases) {
        const Reduction r = reduction(c.b, c.passes);
        EXPECT_EQ(r.factor, c.factor) << c.b << "/" << c.passes;
        // A reduced width is compared within 0.0005 because the table holds rounded values; an
        // unreduced one must come back exactly as given.
        if (c.factor > 1)
            EXPECT_NEAR(r.width, c.width, 0.0005f) << c.b << "/" << c.passes;
        else
            EXPECT_EQ(r.width, c.b);
    }
    // The margin grows by (255 - 1) / 2 = 127 for each pass, so 31 passes need 3937.
    EXPECT_EQ(margin(31, 255.0f), 31u * 127u);
    // The argument is 16.16 fixed point: this is a width of 300, capped at 255.
    EXPECT_EQ(blur_width(300 * 65536), 255.0f);
}

TEST(Blur, NothingToDo) {
    // No passes, or a box one pixel wide and high, must leave the bytes as they were.
    for (auto f : {ref::blur_filter(5.0f, 5.0f, 0), ref::blur_filter(1.0f, 1.0f, 3)}) {
        Image img = ref::noise(20, 20, 7);
        const auto before = img.px;
        filters::apply(img.target(), std::span<const Filter>(&f, 1));
        EXPECT_TRUE(ref::same(img.px, before));
    }
    Image clear = ref::blank(30, 30);
    auto f = ref::blur_filter(9.0f, 9.0f, 2);
    filters::apply(clear.target(), std::span<const Filter>(&f, 1));
    EXPECT_TRUE(ref::same(clear.px, ref::blank(30, 30).px));
}

// Full and reduced paths, one to three passes, widths on both sides of every
// threshold, content away from and touching the edges, a column window taller
// than the image and the narrowest boxes three times: every level gives the
// reference's bytes.
TEST(Blur, MatchesReferenceAtEveryLevel) {
    struct Case {
        uint32_t w, h;
        float bx, by;
        unsigned passes;
        // x1 and y1 are exclusive: 0, 0, 37, 23 fills the 37 x 23 image.
        uint32_t x0, y0, x1, y1;  // the visible content
    } cases[] = {
        {37, 23, 2.0f, 3.0f, 1, 5, 5, 30, 18},       {37, 23, 4.5f, 1.0f, 2, 0, 0, 37, 23},
        {64, 40, 8.0f, 7.3f, 3, 10, 3, 50, 30},      {70, 51, 16.0f, 2.5f, 1, 20, 20, 40, 30},
        {90, 70, 32.0f, 32.0f, 1, 30, 20, 60, 50},   {90, 70, 12.0f, 13.7f, 2, 0, 0, 90, 70},
        {120, 90, 255.0f, 40.0f, 1, 50, 40, 70, 50}, {61, 47, 100.0f, 3.0f, 3, 10, 10, 20, 40},
        {5, 130, 1.0f, 64.0f, 2, 0, 0, 5, 130},      {33, 9, 300.0f, 300.0f, 3, 3, 3, 9, 6},
        {20, 6, 3.0f, 8.0f, 2, 0, 0, 20, 6},         {41, 17, 2.0f, 2.0f, 3, 0, 0, 41, 17},
    };
    for (const auto& c : cases) {
        Image src = ref::noise(c.w, c.h, c.w * 31 + c.h, c.x0, c.y0, c.x1, c.y1);
        Image expected = src;
        ref::blur_rgba(expected, c.bx, c.by, c.passes);
        const Filter f = ref::blur_filter(c.bx, c.by, c.passes);
        for (SimdLevel level : ref::levels()) {
            Image img = src;
            apply_at(level, img.target(), std::span<const Filter>(&f, 1));
            EXPECT_TRUE(ref::same(img.px, expected.px)) << ref::name(level) << " " << c.w << "x" << c.h
                                                        << " b=" << c.bx << "," << c.by << " p=" << c.passes;
        }
    }
}

TEST(Blur, OnePlaneMatchesReference) {
    struct Case {
        size_t w, h;
        float bx, by;
        unsigned passes;
    } cases[] = {{300, 13, 3.0f, 5.0f, 2},  {10, 10, 3.0f, 3.0f, 1},  {129, 77, 40.0f, 2.0f, 1},
                 {50, 300, 1.5f, 24.0f, 3}, {3, 3, 9.0f, 9.0f, 1},    {90, 70, 12.0f, 13.7f, 2},
                 {90, 70, 12.0f, 12.0f, 2}, {90, 70, 13.7f, 3.0f, 2}, {90, 70, 3.0f, 13.7f, 2}};
    for (const auto& c : cases) {
        // The seed is the area, so the four 90 x 70 cases blur the same noise and differ just in
        // their widths.
        std::mt19937 rng(static_cast<uint32_t>(c.w * c.h));
        std::vector<float> src(c.w * c.h);
        for (float& v : src) v = static_cast<float>(rng() % 256);
        std::vector<float> expected = src;
        ref::blur_plane(expected, c.w, c.h, c.passes, c.bx, c.by);
        for (SimdLevel level : ref::levels()) {
            std::vector<float> plane = src;
            blur_planes_at(level, plane, c.w, c.h, static_cast<uint8_t>(c.passes), c.bx, c.by);
            EXPECT_EQ(plane, expected) << ref::name(level) << " " << c.w << "x" << c.h;
        }
    }
}

// Chunked (several workers) and unchunked (one worker) drivers give the same
// values; so do four planes blurred together and one at a time.
TEST(Blur, ChunksAndPlaneSetsDoNotChangeValues) {
    const size_t w = 200, h = 333;
    std::mt19937 rng(5);
    std::vector<float> quads(w * h * 4);
    for (float& v : quads) v = static_cast<float>(rng() % 256);
    for (SimdLevel level : ref::levels()) {
        for (float b : {3.0f, 21.0f}) {
            std::vector<float> one = quads, many = quads;
            // The last argument is the number of workers. The 333 rows divide evenly neither by 6
            // nor by the 5 used below.
            blur_lanes_at(level, 4, one, w, h, 2, b, b, 1);
            blur_lanes_at(level, 4, many, w, h, 2, b, b, 6);
            EXPECT_EQ(one, many) << ref::name(level) << " b=" << b;
        }
        std::vector<std::vector<float>> set(4, std::vector<float>(w * h));
        for (auto& p : set)
            for (float& v : p) v = static_cast<float>(rng() % 256);
        // Copied before the driver runs, because it overwrites the planes in set.
        auto alone = set;
        blur_planes_on_at(level, set, w, h, 2, 30.0f, 13.0f, 5);
        for (auto& p : alone) {
            blur_planes_on_at(level, std::span<std::vector<float>>(&p, 1), w, h, 2, 30.0f, 13.0f, 1);
        }
        EXPECT_EQ(set, alone) << ref::name(level);
    }
}

TEST(Blur, OneAndManyThreadsThroughApply) {
    Image src = ref::noise(400, 300, 11, 50, 40, 350, 260);
    // The second blur reads the output of the first, so a difference in either one reaches the
    // final bytes.
    const Filter filters[] = {ref::blur_filter(6.0f, 6.0f, 2), ref::blur_filter(70.0f, 20.0f, 3)};
    std::vector<uint8_t> results[2];
    int k = 0;
    for (const char* threads : {"1", "4"}) {
        // The guard lives for one turn of the loop, so each run sees its own thread count.
        ref::EnvGuard env("VINDLE_FILTER_THREADS", threads);
        Image img = src;
        filters::apply(img.target(), std::span<const Filter>(filters));
        results[k++] = img.px;
    }
    EXPECT_TRUE(ref::same(results[0], results[1]));
}

TEST(BlurDrivers, ScalarColumnRoutineMatchesLine) {
    // box_columns_fused over a band, chunk by chunk, equals the line step on each column.
    const size_t bw = 7, h = 40;
    std::mt19937 rng(3);
    std::vector<float> band(bw * h);
    for (float& v : band) v = static_cast<float>(rng() % 256);
    std::vector<float> out(bw * h);
    // The chunks start at rows 0, 16 and 32, and the last has 8 rows. Each call gets the whole
    // band to read, since windows near a chunk's edge reach into its neighbours, but just its own
    // rows of out to write.
    for (size_t first = 0; first < h; first += 16) {
        const size_t rows = std::min<size_t>(16, h - first);
        box_columns_fused(band, std::span<float>(out).subspan(first * bw, rows * bw), bw, h, 5.5f, first);
    }
    for (size_t x = 0; x < bw; ++x) {
        std::vector<float> col(h);
        for (size_t y = 0; y < h; ++y) col[y] = band[y * bw + x];
        col = ref::box_line(col, 5.5f);
        for (size_t y = 0; y < h; ++y) EXPECT_EQ(out[y * bw + x], col[y]) << x << "," << y;
    }
}

}  // namespace
}  // namespace vindle::render_software::filters
