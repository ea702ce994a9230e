/*
 * Checks the Reader primitives on which the tag readers rest, then the lookup tables for tag
 * codes, compression names and AVM1 opcodes. A Reader is a cursor over bytes it does not own:
 * successful reads advance it, and short reads return an error value. The table tests walk the
 * whole input range and compare the number of named entries, so a change to a table shows up here.
 */
#include "swf/read.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "swf/avm1/opcode.hpp"

namespace vindle::swf {
namespace {

// The returned Reader looks into b, so pass a named vector that outlives it, not a temporary.
Reader reader_of(const std::vector<uint8_t>& b, uint8_t version = 10) { return Reader(b, version); }

// The reads run back to back over one buffer, so a wrong width breaks all later ones. FF FE is
// 0xFEFF, or -257 as a signed value, and 00 00 80 3F is 0x3F800000, the float 1.0.
TEST(Reader, LittleEndianReads) {
    std::vector<uint8_t> b{0x01, 0x02, 0x03, 0x04, 0xFF, 0xFE, 0x78,
                           0x56, 0x34, 0x12, 0x00, 0x00, 0x80, 0x3F};
    Reader r = reader_of(b);
    EXPECT_EQ(*r.read_u16(), 0x0201);
    EXPECT_EQ(*r.read_u16(), 0x0403);
    EXPECT_EQ(*r.read_i16(), -257);
    EXPECT_EQ(*r.read_u32(), 0x12345678u);
    EXPECT_EQ(*r.read_f32(), 1.0f);
    EXPECT_TRUE(r.empty());
}

TEST(Reader, ShortFixedWidthReadFails) {
    std::vector<uint8_t> b{1, 2, 3};
    Reader r = reader_of(b);
    auto v = r.read_u32();
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().text(), "unexpected end of file");
    EXPECT_EQ(v.error().kind, IoErrorKind::UnexpectedEof);
    // A failed read consumes nothing: all 3 bytes are still there, and callers can rely on the
    // position.
    EXPECT_EQ(r.remaining(), 3u);
    EXPECT_FALSE(Reader().read_u8());
}

TEST(Reader, ReadStr) {
    {
        std::vector<uint8_t> b{'a', 'b'};
        Reader r = reader_of(b);
        EXPECT_FALSE(r.read_str());
        // Without a terminator the cursor stays at the start of the string.
        EXPECT_EQ(r.remaining(), 2u);
    }
    {
        std::vector<uint8_t> b{'a', 'b', 0, 'c'};
        Reader r = reader_of(b);
        auto s = r.read_str();
        ASSERT_TRUE(s);
        EXPECT_EQ(*s, "ab");
        // The string is a view into the input, not a copy.
        EXPECT_EQ(s->data(), b.data());
        // Three of four bytes are gone: the terminator is consumed but not part of the result.
        EXPECT_EQ(r.remaining(), 1u);
        EXPECT_EQ(*r.read_u8(), 'c');
    }
    EXPECT_FALSE(Reader().read_str());
}

TEST(Reader, SubReaderKeepsVersion) {
    std::vector<uint8_t> b{1, 2, 3};
    Reader r = reader_of(b, 6);
    Reader sub = r.sub_reader(r.get_ref().first(2));
    // Version-dependent parsing inside a tag relies on the sub-reader carrying the parent's
    // version, here 6.
    EXPECT_EQ(sub.version(), 6);
    EXPECT_EQ(sub.remaining(), 2u);
}

// read_exact reports a short buffer with a different text than the fixed-width reads.
TEST(Reader, ExactReadText) {
    std::vector<uint8_t> b(15, 0);
    Reader r = reader_of(b);
    auto v = r.read_exact(16);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().text(), "failed to fill whole buffer");
}

// Seven value bits per byte, lowest group first, with the top bit meaning that another byte
// follows: 80 01 is 0 + (1 << 7) = 128. Four bytes supply 28 bits and the fifth the last 4, so
// further bits in the six-byte case do not change the result.
TEST(Reader, EncodedU32) {
    struct Case {
        std::vector<uint8_t> bytes;
        uint32_t value;
    };
    for (const auto& c : std::vector<Case>{{{0x7F}, 127},
                                           {{0x80, 0x01}, 128},
                                           {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, 4294967295u},
                                           {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, 4294967295u}}) {
        Reader r = reader_of(c.bytes);
        EXPECT_EQ(*r.read_encoded_u32(), c.value);
    }
    // The continuation bit asks for a second byte that is not there.
    std::vector<uint8_t> cut{0x80};
    Reader r = reader_of(cut);
    EXPECT_FALSE(r.read_encoded_u32());
}

TEST(TagCode, Table) {
    int named = 0;
    // The counter is wider than 16 bits because a uint16_t would wrap after 0xFFFF and never leave
    // the loop.
    for (uint32_t n = 0; n <= 0xFFFF; ++n)
        if (tag_code_from_u16(static_cast<uint16_t>(n))) ++named;
    EXPECT_EQ(named, 70);
    EXPECT_FALSE(tag_code_from_u16(95));
    EXPECT_FALSE(tag_code_from_u16(92));
    EXPECT_FALSE(tag_code_from_u16(3));
    EXPECT_EQ(tag_code_from_u16(94), TagCode::PlaceObject4);
    EXPECT_EQ(tag_code_name(TagCode::DefineBitsJpeg3), "DefineBitsJpeg3");
    EXPECT_EQ(tag_code_name(TagCode::DefineSceneAndFrameLabelData), "DefineSceneAndFrameLabelData");
    EXPECT_EQ(tag_number_name(3), "Unknown(3)");
    EXPECT_EQ(tag_number_name(39), "DefineSprite");
    // These numbers lie between or beyond the named codes and must stay without a name.
    for (uint16_t n : {3,  16, 25, 27, 29, 30, 31, 38, 42, 44, 47, 49, 50,  51,
                       52, 53, 54, 55, 67, 68, 79, 80, 81, 85, 92, 95, 1023})
        EXPECT_FALSE(tag_code_from_u16(n)) << n;
}

TEST(Misc, UnexpectedEofAndCompression) {
    EXPECT_EQ(to_string(UnexpectedEof{}), "unexpected end of SWF or tag");
    EXPECT_EQ(debug_name(Compression::Lzma), "Lzma");
    EXPECT_EQ(static_cast<int>(Compression::Zlib), 1);
}

TEST(Avm1OpCode, Names) {
    int named = 0;
    // An int counter reaches 256 and stops, which a uint8_t could not do.
    for (int b = 0; b < 256; ++b)
        if (avm1::opcode_from_u8(static_cast<uint8_t>(b))) ++named;
    EXPECT_EQ(named, 100);
    EXPECT_EQ(avm1::opcode_display(0x96), "Push");
    // Unknown opcodes are printed in decimal, so 0xA0 shows as 160.
    EXPECT_EQ(avm1::opcode_display(160), "Unknown(160)");
    EXPECT_FALSE(avm1::opcode_from_u8(0x89));
}

}  // namespace
}  // namespace vindle::swf
