/*
 * Checks the filter readers against byte arrays laid out by hand: record sizes, field order, flag
 * handling, debug text and copying. Tests index straight into the array, where byte 0 is the
 * filter id and the fields start at byte 1.
 */
#include "swf/filters.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "swf/debug.hpp"

namespace vindle::swf {
namespace {

using Bytes = std::vector<uint8_t>;

// The body size leaves out the id byte, so the result holds one byte more than body.
Bytes with_id(uint8_t id, size_t body, uint8_t fill = 0) {
    Bytes b(body + 1, fill);
    b[0] = id;
    return b;
}

TEST(Filter, BadIdAndEmpty) {
    // Ids run from 0 to 7, so 8 is the first invalid one.
    Bytes b{8};
    Reader r(b, 10);
    EXPECT_EQ(read_filter(r).error().to_string(), "Invalid data: Invalid filter type");
    Reader empty;
    EXPECT_EQ(read_filter(empty).error().to_string(), "unexpected end of file");
}

TEST(Filter, ExactRecordSizes) {
    struct Case {
        uint8_t id;
        size_t size;
    };
    // Sizes after the id byte; one byte less fails.
    for (auto c : std::vector<Case>{{0, 23}, {1, 9}, {2, 15}, {3, 27}, {4, 20}, {5, 15}, {6, 80}, {7, 20}}) {
        Bytes ok = with_id(c.id, c.size);
        Reader r(ok, 10);
        auto f = read_filter(r);
        ASSERT_TRUE(f) << int(c.id);
        // The kind values must stay equal to the ids in the file.
        EXPECT_EQ(static_cast<int>(f->kind()), c.id);
        EXPECT_TRUE(r.empty()) << int(c.id);
        Bytes cut = with_id(c.id, c.size - 1);
        Reader r2(cut, 10);
        auto e = read_filter(r2);
        ASSERT_FALSE(e) << int(c.id);
        EXPECT_EQ(e.error().to_string(), "unexpected end of file");
    }
}

TEST(Filter, BevelColoursHighlightFirst) {
    Bytes b = with_id(3, 27);
    b[1] = 0xFF, b[4] = 0xFF;  // first colour red
    b[7] = 0xFF, b[8] = 0xFF;  // second colour blue
    Reader r(b, 10);
    auto f = read_filter(r);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->bevel()->highlight_color, (Color{255, 0, 0, 255}));
    EXPECT_EQ(f->bevel()->shadow_color, (Color{0, 0, 255, 255}));
}

TEST(Filter, BlurFlagsKeptAsRead) {
    Bytes b = with_id(1, 9);
    // 0x0A is one pass, since the count starts at bit 3, plus a low bit that must survive reading.
    b[9] = 0x0A;
    Reader r(b, 10);
    auto f = read_filter(r);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->blur()->flags.bits, 0x0A);
    EXPECT_EQ(f->blur()->flags.num_passes(), 1);
    EXPECT_EQ(debug_string(f->blur()->flags), "BlurFilterFlags(0xa)");
    // 0xF8 sets all five pass bits, so the name is printed. Partial masks print as hex.
    EXPECT_EQ(debug_string(BlurFilterFlags(0xF8)), "BlurFilterFlags(PASSES)");
}

TEST(Filter, ConvolutionMatrix) {
    // cols 2, rows 3, divisor, bias, 6 floats, colour, flags 0xFF.
    Bytes b{5, 2, 3};
    auto put_f = [&](float v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        // Floats are stored with the low byte first.
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(u >> (8 * i)));
    };
    put_f(2.0f);
    put_f(0.5f);
    for (int i = 0; i < 6; ++i) put_f(static_cast<float>(i));
    b.insert(b.end(), {1, 2, 3, 4, 0xFF});
    Reader r(b, 10);
    auto f = read_filter(r);
    ASSERT_TRUE(f);
    const auto* c = f->convolution();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->num_matrix_cols, 2);
    EXPECT_EQ(c->num_matrix_rows, 3);
    EXPECT_EQ(c->divisor, 2.0f);
    EXPECT_EQ(c->bias, 0.5f);
    EXPECT_EQ(c->matrix, (std::vector<float>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(c->default_color, (Color{1, 2, 3, 4}));
    // Only the two low flag bits are kept, unlike the blur flags.
    EXPECT_EQ(c->flags.bits, 0x03);
    EXPECT_TRUE(r.empty());

    // Zero columns: empty matrix, colour and flags still read.
    Bytes z = with_id(5, 15);
    // 0 columns times 9 rows is 0 floats, so the 15 bytes are still enough.
    z[1] = 0, z[2] = 9;
    Reader rz(z, 10);
    auto fz = read_filter(rz);
    ASSERT_TRUE(fz);
    EXPECT_TRUE(fz->convolution()->matrix.empty());
    EXPECT_TRUE(rz.empty());
}

TEST(Filter, GradientRecordsPairColoursAndRatios) {
    // All colours come first and then all ratios. The reader joins them by index, so ratio 10 goes
    // with red.
    Bytes b{4, 2, 255, 0, 0, 255, 0, 0, 255, 128, 10, 200};
    // The 19 bytes are the fixed tail: four 4-byte numbers, a 2-byte strength and the flags.
    b.resize(b.size() + 19, 0);
    Reader r(b, 10);
    auto f = read_filter(r);
    ASSERT_TRUE(f);
    const auto* g = f->gradient_glow();
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->colors.size(), 2u);
    EXPECT_EQ(g->colors[0], (GradientRecord{10, Color{255, 0, 0, 255}}));
    EXPECT_EQ(g->colors[1], (GradientRecord{200, Color{0, 0, 255, 128}}));
    EXPECT_EQ(f->gradient_bevel(), nullptr);
}

TEST(Filter, DebugText) {
    Bytes b = with_id(1, 9);
    // Blur sizes are 16.16 fixed point with the low byte first, so the third byte is the units of
    // the whole part.
    b[3] = 1;  // blur_x = 1.0
    b[7] = 2;  // blur_y = 2.0
    b[9] = 0x08;
    Reader r(b, 10);
    auto f = read_filter(r);
    ASSERT_TRUE(f);
    EXPECT_EQ(debug_string(*f),
              "BlurFilter(BlurFilter { blur_x: 1.0, blur_y: 2.0, flags: BlurFilterFlags(0x8) })");
    Filter copy = *f;
    EXPECT_EQ(copy, *f);
    // Compares addresses, whereas the line above compares values.
    EXPECT_NE(copy.blur(), f->blur());  // deep copy
}

TEST(FilterList, CountAndFailure) {
    // The list announces two filters: a complete blur, then id 9. The second failure discards the
    // whole list, including the good blur.
    Bytes b{2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9};
    Reader r(b, 10);
    auto l = read_filter_list(r);
    ASSERT_FALSE(l);
    EXPECT_EQ(l.error().to_string(), "Invalid data: Invalid filter type");
}

}  // namespace
}  // namespace vindle::swf
