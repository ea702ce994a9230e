/*
 * Tests the basic value types: bit fields, rectangles, matrices, colour transforms, colours and
 * blend modes, along with their text forms. Inputs are small byte arrays, often in binary so that
 * the fields can be read off. The structures are bit-packed from the highest bit down and start
 * with their own field widths, so a width of zero is a regular case that several tests cover.
 * After a structure the reader stands on the next whole byte.
 */
#include "swf/types.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "swf/debug.hpp"

namespace vindle::swf {
namespace {

using Bytes = std::vector<uint8_t>;

// The fields use up exactly 16 bits of the first two bytes, so the 32-bit read starts on a byte
// boundary. Zero-width reads return 0 and move nothing.
TEST(BitReader, UnsignedAndSignedFields) {
    Bytes b{0b1011'0011, 0b1100'0000, 0xFF, 0xFF, 0xFF, 0xFF};
    Reader r(b, 10);
    BitReader bits(r);
    EXPECT_EQ(*bits.read_bit(), true);
    EXPECT_EQ(*bits.read_ubits(3), 0b011u);
    EXPECT_EQ(*bits.read_ubits(0), 0u);
    EXPECT_EQ(*bits.read_sbits(0), 0);
    EXPECT_EQ(*bits.read_sbits(2), 0);        // bits 00
    // This field crosses the byte boundary: the last two bits of the first byte and the first two
    // of the second.
    EXPECT_EQ(*bits.read_sbits(4), -1);       // bits 1111
    EXPECT_EQ(*bits.read_ubits_ct<4>(), 0u);  // 0000 of the second byte's tail
    EXPECT_EQ(*bits.read_ubits(2), 0u);
    EXPECT_EQ(*bits.read_ubits(32), 0xFFFFFFFFu);
    EXPECT_EQ(r.remaining(), 0u);
    auto fail = bits.read_bit();
    ASSERT_FALSE(fail);
    EXPECT_EQ(fail.error().text(), "failed to fill whole buffer");
}

// At full width there are no upper bits to fill with the sign, so the limits must come through
// unchanged.
TEST(BitReader, Signed32BitExtremes) {
    Bytes b{0x80, 0x00, 0x00, 0x00, 0x7F, 0xFF, 0xFF, 0xFF};
    Reader r(b, 10);
    BitReader bits(r);
    EXPECT_EQ(*bits.read_sbits(32), INT32_MIN);
    EXPECT_EQ(*bits.read_sbits(32), INT32_MAX);
}

TEST(Rectangle, Reads) {
    {
        // A width of 0 makes all four sides 0. It takes 5 bits, and the other 3 bits of the byte
        // are skipped as padding.
        Bytes b{0x00, 0xAA};
        Reader r(b, 10);
        auto rect = read_rectangle(r);
        ASSERT_TRUE(rect);
        EXPECT_EQ(*rect, Rectangle<Twips>{});
        EXPECT_EQ(r.remaining(), 1u);
    }
    {
        // 0x78 starts with 01111, a width of 15. The total is 5 + 4 * 15 = 65 bits, so the
        // rectangle takes nine bytes with 7 bits of padding.
        Bytes b{0x78, 0x00, 0x05, 0x5F, 0x00, 0x00, 0x0F, 0xA0, 0x00};
        Reader r(b, 10);
        auto rect = read_rectangle(r);
        ASSERT_TRUE(rect);
        EXPECT_EQ(debug_string(*rect), "Rectangle(x=Twips(0)..Twips(11000), y=Twips(0)..Twips(8000))");
        EXPECT_TRUE(r.empty());
    }
    {
        // NBits 1: values 0 or -1 only. 00001 1 0 1 0 -> x -1..0, y -1..0
        Bytes b{0b0000'1101, 0b0000'0000};
        Reader r(b, 10);
        auto rect = read_rectangle(r);
        ASSERT_TRUE(rect);
        EXPECT_EQ(rect->x_min.get(), -1);
        EXPECT_EQ(rect->x_max.get(), 0);
        EXPECT_EQ(rect->y_min.get(), -1);
        EXPECT_EQ(rect->y_max.get(), 0);
    }
}

TEST(Matrix, Reads) {
    {
        // Two clear flags and a 5-bit zero width make 7 bits, so the identity matrix fits in one
        // byte.
        Bytes b{0x00};
        Reader r(b, 10);
        EXPECT_EQ(*read_matrix(r), Matrix::identity());
        EXPECT_TRUE(r.empty());
    }
    {
        // HasScale 1, NScaleBits 0, HasRotate 0, NTranslateBits 0.
        Bytes b{0b1000'0000, 0b0000'0000};
        Reader r(b, 10);
        auto m = read_matrix(r);
        ASSERT_TRUE(m);
        // A scale that is present with width 0 reads as 0. Only an absent scale gives 1, as the
        // next block shows.
        EXPECT_EQ(m->a.get(), 0);
        EXPECT_EQ(m->d.get(), 0);
        EXPECT_EQ(m->b.get(), 0);
    }
    {
        // HasScale 0, HasRotate 0, NTranslateBits 2, tx = 11 (-1), ty = 01 (1).
        Bytes b{0b0000'0101, 0b1010'0000};
        Reader r(b, 10);
        auto m = read_matrix(r);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->tx.get(), -1);
        EXPECT_EQ(m->ty.get(), 1);
        EXPECT_EQ(m->a, Fixed16::one());
    }
    {
        // HasScale, NScaleBits 17 but the data ends.
        Bytes b{0b1100'0100};
        Reader r(b, 10);
        auto m = read_matrix(r);
        ASSERT_FALSE(m);
        EXPECT_EQ(m.error().to_string(), "failed to fill whole buffer");
    }
    EXPECT_EQ(debug_string(Matrix::identity()),
              "Matrix { a: 1.0, b: 0.0, c: 0.0, d: 1.0, tx: Twips(0), ty: Twips(0) }");
}

TEST(ColorTransform, Reads) {
    {
        Bytes b{0x00};
        Reader r(b, 10);
        EXPECT_TRUE(read_color_transform(r, false)->is_identity());
    }
    {
        // 01 0000 means no add terms, multiply terms present, width 0. The colour multipliers read
        // as 0, but alpha isn't read without the alpha argument and keeps 256, which is 1.0.
        Bytes b{0x40};
        Reader r(b, 10);
        auto ct = read_color_transform(r, false);
        ASSERT_TRUE(ct);
        EXPECT_EQ(ct->r_multiply.get(), 0);
        EXPECT_EQ(ct->g_multiply.get(), 0);
        EXPECT_EQ(ct->b_multiply.get(), 0);
        EXPECT_EQ(ct->a_multiply.get(), 256);
        EXPECT_TRUE(r.empty());
    }
    {
        // With alpha: add and mult, NBits 10: mult 256,128,64,32; add -1,2,-3,4.
        std::vector<int> vals{256, 128, 64, 32, -1, 2, -3, 4};
        // The add flag comes before the multiply flag, yet the multiply values are stored first.
        // Ten bits are needed because a signed 9-bit field ends at 255 and 256 wouldn't fit.
        std::vector<bool> bits{true, true, true, false, true, false};  // 1 1 1010
        for (int v : vals)
            for (int i = 9; i >= 0; --i) bits.push_back(((static_cast<unsigned>(v) >> i) & 1) != 0);
        // 6 + 8 * 10 = 86 bits round up to 11 bytes. The casts to unsigned above keep the two's
        // complement pattern, so -1 becomes ten set bits.
        Bytes b((bits.size() + 7) / 8, 0);
        // Packs the highest bit first: bit 0 goes to 0x80 of byte 0 and bit 9 to 0x40 of byte 1.
        for (size_t i = 0; i < bits.size(); ++i)
            if (bits[i]) b[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
        Reader r(b, 10);
        auto ct = read_color_transform(r, true);
        ASSERT_TRUE(ct);
        EXPECT_EQ(ct->r_multiply.get(), 256);
        EXPECT_EQ(ct->g_multiply.get(), 128);
        EXPECT_EQ(ct->b_multiply.get(), 64);
        EXPECT_EQ(ct->a_multiply.get(), 32);
        EXPECT_EQ(ct->r_add, -1);
        EXPECT_EQ(ct->g_add, 2);
        EXPECT_EQ(ct->b_add, -3);
        EXPECT_EQ(ct->a_add, 4);
        EXPECT_TRUE(r.empty());
    }
}

TEST(Colors, RgbAndRgba) {
    Bytes b{0x10, 0x20, 0x30};
    Reader r(b, 10);
    EXPECT_EQ(*read_rgb(r), (Color{16, 32, 48, 255}));
    Bytes two{1, 2};
    Reader r2(two, 10);
    // Byte-wise reads report the end of data with a different text from bit reads, and callers see
    // that text unchanged.
    auto c = read_rgba(r2);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().to_string(), "unexpected end of file");
    EXPECT_EQ(debug_string(Color{255, 0, 0, 255}), "Color(0xff0000ff)");
}

// Names match only in their exact lower-case form, with no separator, while the debug form is in
// mixed case. Numbers run up to 14, so 15 is the first one rejected above the range.
TEST(BlendMode, Conversions) {
    EXPECT_EQ(blend_mode_from_str("normal"), BlendMode::Normal);
    EXPECT_EQ(blend_mode_from_str("hardlight"), BlendMode::HardLight);
    EXPECT_FALSE(blend_mode_from_str("HardLight"));
    EXPECT_FALSE(blend_mode_from_str("Normal"));
    EXPECT_FALSE(blend_mode_from_str("hardLight"));
    EXPECT_FALSE(blend_mode_from_str(""));
    EXPECT_EQ(*blend_mode_from_u8(1), BlendMode::Normal);
    EXPECT_EQ(*blend_mode_from_u8(14), BlendMode::HardLight);
    EXPECT_EQ(blend_mode_from_u8(15).error().to_string(), "Invalid data: Invalid blend mode");
    EXPECT_EQ(debug_string(BlendMode::HardLight), "HardLight");
}

TEST(ValueTypes, DisplayAndDebugForms) {
    // A twip is a twentieth of a pixel: 30 / 20 = 1.5. Trailing zeros appear only when a precision
    // is given.
    EXPECT_EQ(to_string(Twips(30)), "1.5");
    EXPECT_EQ(to_string(Twips(20)), "1");
    EXPECT_EQ(to_string(Twips(-1)), "-0.05");
    EXPECT_EQ(to_string(Twips(30), 2), "1.50");
    EXPECT_EQ(debug_string(Twips(-40)), "Twips(-40)");
    EXPECT_EQ(debug_string(Fixed8(256)), "1.0");
    EXPECT_EQ(debug_string(Fixed8(-128)), "-0.5");
    // 1 / 65536 is small enough to switch to exponent form, while whole values keep a ".0".
    EXPECT_EQ(debug_string(Fixed16(1)), "1.52587890625e-5");
    EXPECT_EQ(debug_string(Fixed16(0)), "0.0");
    EXPECT_EQ(debug_float(1e16), "1e16");
    // The float must be printed with its own shortest digits; widened to double first, it would
    // show 0.10000000149011612.
    EXPECT_EQ(debug_float(0.1f), "0.1");
    EXPECT_EQ(debug_string(Point<Twips>{Twips(20), Twips(0)}), "Point { x: Twips(20), y: Twips(0) }");
    EXPECT_EQ(debug_string(PointDelta<Twips>{Twips(1), Twips(2)}),
              "PointDelta { dx: Twips(1), dy: Twips(2) }");
    // 0x28 is 0x20 + 0x08. JOIN_STYLE needs both bits of 0x30 and only 0x20 is set, so it isn't
    // listed, while MITER is.
    EXPECT_EQ(
        debug_flags("LineStyleFlag", 0x0028, {{"HAS_FILL", 0x8}, {"JOIN_STYLE", 0x30}, {"MITER", 0x20}}),
        "LineStyleFlag(HAS_FILL | MITER)");
    EXPECT_EQ(debug_flags("X", 0, {{"A", 1}}), "X(0x0)");
}

}  // namespace
}  // namespace vindle::swf
