/*
 * Checks byte for byte what the SWF-writing helpers emit, from packed bit fields up to tags, a
 * file header and a shape edge.
 */
#include "tests/tools/swf_builder.hpp"

#include <gtest/gtest.h>

namespace vindle::tests {
namespace {

TEST(SwfBuilder, StageRectangle) {
    SwfBuilder b;
    b.rect(0, 11000, 0, 8000);
    // 11000 needs 14 bits plus a sign, so the width field is 15 and 5 + 4 * 15 = 65 bits pad to 9
    // bytes.
    EXPECT_EQ(b.take(), (Bytes{0x78, 0x00, 0x05, 0x5F, 0x00, 0x00, 0x0F, 0xA0, 0x00}));
}

TEST(SwfBuilder, IdentityMatrixAndIntegers) {
    SwfBuilder b;
    b.matrix().u16(0x1234).u32(0xAABBCCDD).str("ab");
    EXPECT_EQ(b.take(), (Bytes{0x00, 0x34, 0x12, 0xDD, 0xCC, 0xBB, 0xAA, 'a', 'b', 0}));
}

TEST(SwfBuilder, BitsAreMostSignificantFirst) {
    SwfBuilder b;
    b.bits().bit(true).ubits(0b011, 3).sbits(-1, 4).ubits(1, 1);
    // Nine bits are pending, so this byte write must first pad to a byte boundary.
    b.u8(0xEE);
    EXPECT_EQ(b.take(), (Bytes{0b1011'1111, 0b1000'0000, 0xEE}));
}

TEST(SwfBuilder, TagHeaders) {
    EXPECT_EQ(tag(1, {}), (Bytes{0x40, 0x00}));
    EXPECT_EQ(tag(9, {1, 2, 3}), (Bytes{0x43, 0x02, 1, 2, 3}));
    EXPECT_EQ(tag(9, {1}, true), (Bytes{0x7F, 0x02, 1, 0, 0, 0, 1}));
    Bytes big(100, 7);
    // Bodies of 63 bytes or more need the long header: 2 + 4 + 100.
    EXPECT_EQ(tag(2, big).size(), 106u);
}

TEST(SwfBuilder, FileHeader) {
    Bytes f = swf_file(10, tag(0, {}));
    ASSERT_GE(f.size(), 8u);
    EXPECT_EQ(f[0], 'F');
    EXPECT_EQ(f[3], 10);
    EXPECT_EQ(f[4] | (f[5] << 8), static_cast<int>(f.size()));
}

TEST(ShapeRecordWriter, StraightVerticalEdge) {
    Bytes out;
    BitWriter bits(out);
    ShapeRecordWriter w{bits};
    w.line(0, -2);  // 1 1 0000 0 1 10
    // The edge takes 10 bits; flushing pads out the last two.
    bits.flush();
    EXPECT_EQ(out, (Bytes{0b1100'0001, 0b1000'0000}));
}

}  // namespace
}  // namespace vindle::tests
