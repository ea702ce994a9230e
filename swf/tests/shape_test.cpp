/*
 * Builds DefineShape bodies and checks the reading of styles, fills, lines, single shape records
 * and glyph shapes. A body runs from id and bounds through the style lists to a byte with two
 * index widths and then bit-packed records. The widths are state: they decide how many bits each
 * later fill or line index takes, and a record with new styles replaces them midway. The shape
 * version decides colour format, count escapes and line flags, while the SWF version in the Reader
 * affects bitmap smoothing. Many cases end with an empty reader, which proves that each field took
 * its exact size.
 */
#include "swf/shape.hpp"

#include <gtest/gtest.h>

#include "swf/debug.hpp"
#include "swf/tests/log_capture.hpp"
#include "tests/tools/swf_builder.hpp"

namespace vindle::swf {
namespace {

using tests::Bytes;
using tests::ShapeRecordWriter;
using tests::SwfBuilder;

// DefineShape body: id, bounds, (v4: edge bounds, flags), styles, records.
Bytes shape_body(uint8_t version, const Bytes& styles_and_records) {
    SwfBuilder b;
    b.u16(7).rect(0, 100, 0, 100);
    // The edge bounds end at 90 instead of 100, so a test can tell values read from the body from
    // a copy of the shape bounds. The flags byte has all bits set to show which ones are kept.
    if (version == 4) b.rect(0, 90, 0, 90).u8(0xFF);
    b.bytes(styles_and_records);
    return b.take();
}

// One solid fill, no lines, widths (1, 0), a square, end.
Bytes simple_styles_and_records() {
    SwfBuilder b;
    // One solid fill, no lines, then 0x10: the high four bits give 1 bit per fill index, the low
    // four 0 bits per line index.
    b.u8(1).u8(0x00).rgb(255, 0, 0).u8(0).u8(0x10);
    ShapeRecordWriter w{b.bits(), 1, 0};
    // From (10, 10) the path goes 20 in x, 20 in y, back 20 in x and back 20 in y, so it closes.
    // The third side is a curve whose two steps of (-10, 0) add up to -20.
    w.style_change(true, 10, 10, -1, 1, -1).line(20, 0).line(0, 20).curve(-10, 0, -10, 0).line(0, -20).end();
    b.align();
    return b.take();
}

TEST(DefineShape, ReadsStylesAndRecords) {
    Bytes body = shape_body(1, simple_styles_and_records());
    Reader r(body, 8);
    auto s = read_define_shape(r, 1);
    ASSERT_TRUE(s) << s.error().to_string();
    EXPECT_EQ(s->id, 7);
    // Version 1 has no flags byte, so this value comes from the reader, as does the copy of the
    // bounds checked next.
    EXPECT_EQ(s->flags.bits, ShapeFlag::HAS_NON_SCALING_STROKES);
    EXPECT_EQ(s->edge_bounds, s->shape_bounds);
    ASSERT_EQ(s->styles.fill_styles.size(), 1u);
    EXPECT_EQ(*s->styles.fill_styles[0].color(), (Color{255, 0, 0, 255}));
    // One style change and four edges; the end marker is not stored.
    ASSERT_EQ(s->shape.size(), 5u);
    const auto& sc = std::get<StyleChangeData>(s->shape[0]);
    EXPECT_EQ(sc.move_to, (Point<Twips>{Twips(10), Twips(10)}));
    EXPECT_EQ(sc.fill_style_1, 1u);
    // An index not mentioned by the record stays unset, which is not the same as index 0, "no
    // fill".
    EXPECT_FALSE(sc.fill_style_0);
    EXPECT_EQ(std::get<StraightEdge>(s->shape[1]).delta, (PointDelta<Twips>{Twips(20), Twips(0)}));
    EXPECT_EQ(std::get<StraightEdge>(s->shape[2]).delta, (PointDelta<Twips>{Twips(0), Twips(20)}));
    EXPECT_EQ(std::get<CurvedEdge>(s->shape[3]).anchor_delta, (PointDelta<Twips>{Twips(-10), Twips(0)}));
    EXPECT_EQ(debug_string(s->shape[1]),
              "StraightEdge { delta: PointDelta { dx: Twips(20), dy: Twips(0) } }");
    EXPECT_TRUE(r.empty());
}

// Of the flags byte 0xFF the three low bits survive, giving 0x07, and the edge bounds come from
// their own rectangle.
TEST(DefineShape, Version4KeepsDefinedFlagBitsAndEdgeBounds) {
    SwfBuilder b;
    b.u8(1).u8(0x00).rgba(1, 2, 3, 4).u8(0).u8(0x10);
    ShapeRecordWriter w{b.bits(), 1, 0};
    w.end();
    Bytes v4 = shape_body(4, b.take());
    Reader r4(v4, 10);
    auto s = read_define_shape(r4, 4);
    ASSERT_TRUE(s) << s.error().to_string();
    EXPECT_EQ(s->flags.bits, 0x07);
    EXPECT_EQ(s->edge_bounds.x_max.get(), 90);
    EXPECT_EQ(*s->styles.fill_styles[0].color(), (Color{1, 2, 3, 4}));
}

// Version 3 already has RGBA colours but neither flags nor edge bounds in the body, so it gets the
// same substitutes as version 1.
TEST(DefineShape, Version3FlagsAndEdgeBounds) {
    SwfBuilder b;
    b.u8(1).u8(0x00).rgba(1, 2, 3, 4).u8(0).u8(0x10);
    ShapeRecordWriter w{b.bits(), 1, 0};
    w.end();
    Bytes body = shape_body(3, b.take());
    Reader r(body, 8);
    auto s = read_define_shape(r, 3);
    ASSERT_TRUE(s) << s.error().to_string();
    EXPECT_EQ(s->flags.bits, 0x02);
    EXPECT_EQ(s->edge_bounds, s->shape_bounds);
    EXPECT_EQ(debug_string(s->flags), "ShapeFlag(HAS_NON_SCALING_STROKES)");
}

TEST(DefineShape, TruncatedRecordsFail) {
    Bytes full = shape_body(1, simple_styles_and_records());
    // Stops one byte short of the full length, which is the one that reads successfully.
    for (size_t cut = 1; cut < full.size(); ++cut) {
        Bytes part(full.begin(), full.begin() + static_cast<long>(cut));
        Reader r(part, 8);
        EXPECT_FALSE(read_define_shape(r, 1)) << cut;
    }
}

TEST(ShapeStyles, FillCountEscapeDependsOnVersion) {
    // Version 1: 0xFF means 255 styles.
    SwfBuilder b1;
    b1.u8(0xFF);
    for (int i = 0; i < 255; ++i) b1.u8(0).rgb(1, 1, 1);
    // The line count 0 and the index widths 0/0. Had 0xFF been taken as an escape, the following
    // bytes 00 01 would have been read as a count of 256.
    b1.u8(0).u8(0);
    Bytes d1 = b1.take();
    Reader r1(d1, 8);
    auto s1 = read_shape_styles(r1, 1);
    ASSERT_TRUE(s1);
    EXPECT_EQ(s1->styles.fill_styles.size(), 255u);
    // Version 2: 0xFF escapes to a 16-bit count.
    SwfBuilder b2;
    // The last byte 0x21 gives 2 bits per fill index and 1 per line index.
    b2.u8(0xFF).u16(2).u8(0).rgb(1, 1, 1).u8(0).rgb(2, 2, 2).u8(0).u8(0x21);
    Bytes d2 = b2.take();
    Reader r2(d2, 8);
    auto s2 = read_shape_styles(r2, 2);
    ASSERT_TRUE(s2);
    EXPECT_EQ(s2->styles.fill_styles.size(), 2u);
    EXPECT_EQ(s2->num_fill_bits, 2u);
    EXPECT_EQ(s2->num_line_bits, 1u);
}

TEST(ShapeStyles, HugeCountOnShortBodyFailsWithoutLargeAllocation) {
    // The escape announces 0xFFFF = 65535 fill styles with no byte behind it, so the read has to
    // end in an error.
    Bytes d{0xFF, 0xFF, 0xFF};
    Reader r(d, 8);
    EXPECT_FALSE(read_shape_styles(r, 3));
}

TEST(LineStyle, VersionsAndFlags) {
    {
        // The width 20 as two bytes, then RGB. Version 2 has no alpha and the reader fills in 255;
        // version 3 below reads a fourth byte.
        Bytes d{20, 0, 1, 2, 3};
        Reader r(d, 8);
        auto l = read_line_style(r, 2);
        EXPECT_EQ(*l->fill_style.color(), (Color{1, 2, 3, 255}));
        EXPECT_EQ(l->flags.bits, 0);
    }
    {
        Bytes d{20, 0, 1, 2, 3, 4};
        Reader r(d, 8);
        EXPECT_EQ(*read_line_style(r, 3)->fill_style.color(), (Color{1, 2, 3, 4}));
    }
    {
        // Join bits 3: warning, round join, no miter limit read.
        testing::LogCapture log;
        SwfBuilder b;
        b.u16(20).u16(0x0030).rgba(1, 2, 3, 4);
        Bytes d = b.take();
        Reader r(d, 8);
        auto l = read_line_style(r, 4);
        ASSERT_TRUE(l);
        EXPECT_EQ(l->join_kind(), LineJoinKind::Round);
        EXPECT_TRUE(log.contains("Invalid line join style"));
        EXPECT_TRUE(r.empty());
    }
    {
        testing::LogCapture log;
        SwfBuilder b;
        // 0x03C0 sets both bits of the start cap field (0x00C0) and of the end cap field (0x0300).
        // The value 3 is invalid in either, so each is warned about and cleared, which leaves
        // flags of 0.
        b.u16(20).u16(0x03C0).rgba(1, 2, 3, 4);
        Bytes d = b.take();
        Reader r(d, 8);
        auto l = read_line_style(r, 4);
        ASSERT_TRUE(l);
        EXPECT_EQ(l->flags.bits, 0);
        EXPECT_TRUE(log.contains("Invalid line start cap style"));
        EXPECT_TRUE(log.contains("Invalid line end cap style"));
    }
    {
        // 0x0820: reserved bit 11 kept, miter limit read; HAS_FILL clear -> RGBA.
        SwfBuilder b;
        // 0x0820 is the miter join 0x0020 plus the unnamed bit 0x0800. The miter join is what
        // makes the 16-bit limit 0x0300 follow, before the colour.
        b.u16(20).u16(0x0820).u16(0x0300).rgba(9, 9, 9, 9);
        Bytes d = b.take();
        Reader r(d, 8);
        auto l = read_line_style(r, 4);
        ASSERT_TRUE(l);
        EXPECT_EQ(l->flags.bits, 0x0820);
        EXPECT_EQ(l->miter_limit.get(), 0x0300);
        EXPECT_EQ(l->join_kind(), LineJoinKind::Miter);
        EXPECT_EQ(debug_string(l->flags), "LineStyleFlag(MITER | 0x800)");
        // Both join bits together print as the name of the whole field, not as BEVEL | MITER. A
        // bit without a name appears in hex, as above.
        EXPECT_EQ(debug_string(LineStyleFlag(0x0030)), "LineStyleFlag(JOIN_STYLE)");
        EXPECT_EQ(debug_string(LineStyleFlag(0x0018)), "LineStyleFlag(HAS_FILL | BEVEL)");
        EXPECT_EQ(debug_string(LineStyleFlag(0)), "LineStyleFlag(0x0)");
    }
    {
        // HAS_FILL: a fill style follows.
        SwfBuilder b;
        // 0x0008 replaces the RGBA colour by a complete fill style: type 0x10, a matrix, the
        // gradient byte 0x01 for one record, then ratio and RGBA.
        b.u16(20).u16(0x0008).u8(0x10).matrix().u8(0x01).u8(0).rgba(1, 2, 3, 4);
        Bytes d = b.take();
        Reader r(d, 8);
        auto l = read_line_style(r, 4);
        ASSERT_TRUE(l) << l.error().to_string();
        ASSERT_NE(l->fill_style.get_if<FillStyle::LinearGradient>(), nullptr);
        EXPECT_TRUE(r.empty());
    }
}

// The gradient byte holds spread in its top two bits, interpolation in the next two and the record
// count in the low four. 0x52 is 01 01 0010: Reflect, LinearRgb, 2 records. Undefined values do
// not fail: spread 3 in 0xC2 reads as Pad and interpolation 2 in 0x2F as Rgb.
TEST(FillStyle, Gradients) {
    struct Case {
        uint8_t flags;
        GradientSpread spread;
        GradientInterpolation interp;
        size_t count;
    };
    for (auto c : {Case{0xC2, GradientSpread::Pad, GradientInterpolation::Rgb, 2},
                   Case{0x52, GradientSpread::Reflect, GradientInterpolation::LinearRgb, 2},
                   Case{0x2F, GradientSpread::Pad, GradientInterpolation::Rgb, 15},
                   Case{0x81, GradientSpread::Repeat, GradientInterpolation::Rgb, 1}}) {
        SwfBuilder b;
        b.u8(0x12).matrix().u8(c.flags);
        for (size_t i = 0; i < c.count; ++i) b.u8(static_cast<uint8_t>(i)).rgb(1, 2, 3);
        Bytes d = b.take();
        Reader r(d, 8);
        auto f = read_fill_style(r, 1);
        ASSERT_TRUE(f);
        const auto* g = f->get_if<FillStyle::RadialGradient>();
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->gradient.spread, c.spread);
        EXPECT_EQ(g->gradient.interpolation, c.interp);
        EXPECT_EQ(g->gradient.records.size(), c.count);
        EXPECT_TRUE(r.empty());
    }
    // No records: opaque black; the focal point is still read.
    for (uint8_t type : {0x10, 0x12, 0x13}) {
        SwfBuilder b;
        b.u8(type).matrix().u8(0x00);
        // Type 0x13 has a focal point after the records even if there are none. If it were
        // skipped, two bytes would remain and shift whatever comes next.
        if (type == 0x13) b.i16(128);
        Bytes d = b.take();
        Reader r(d, 8);
        auto f = read_fill_style(r, 3);
        ASSERT_TRUE(f);
        // With no colour to show, the fill becomes solid black instead of an empty gradient.
        EXPECT_EQ(*f->color(), Color::black());
        EXPECT_TRUE(r.empty());
    }
}

// In the type byte, bit 0x01 turns repeating off and bit 0x02 turns smoothing off. Smoothing also
// depends on the movie: type 0x40 is smoothed from SWF 8 on but not in SWF 7.
TEST(FillStyle, BitmapSmoothingAndRepeat) {
    struct Case {
        uint8_t type;
        uint8_t swf_version;
        bool smoothed;
        bool repeating;
    };
    for (auto c : {Case{0x40, 7, false, true}, Case{0x40, 8, true, true}, Case{0x41, 8, true, false},
                   Case{0x42, 8, false, true}, Case{0x43, 8, false, false}}) {
        SwfBuilder b;
        b.u8(c.type).u16(3).matrix(20 << 16, 0, 0, 20 << 16);
        Bytes d = b.take();
        Reader r(d, c.swf_version);
        auto f = read_fill_style(r, 3);
        ASSERT_TRUE(f);
        const auto* bm = f->get_if<FillStyle::Bitmap>();
        ASSERT_NE(bm, nullptr);
        EXPECT_EQ(bm->id, 3);
        EXPECT_EQ(bm->is_smoothed, c.smoothed) << int(c.type) << " v" << int(c.swf_version);
        EXPECT_EQ(bm->is_repeating, c.repeating);
        EXPECT_EQ(bm->matrix.a.get(), 20 << 16);
    }
    // 0x11 lies between the valid gradient types 0x10 and 0x12 and is refused.
    Bytes bad{0x11};
    Reader r(bad, 8);
    EXPECT_EQ(read_fill_style(r, 3).error().to_string(), "Invalid data: Invalid fill style.");
}

TEST(ShapeRecord, EdgeCases) {
    {
        // Edge, straight, size 0 meaning 2 bits, not general, vertical, then the two bits 10,
        // which are -2 in two's complement. dx is not stored and becomes 0.
        Bytes d{0b1100'0001, 0b1000'0000};  // 1 1 0000 0 1 10: vertical, dy -2
        Reader r(d, 8);
        BitReader bits(r);
        // The last two zeros are the fill and line index widths, which the record reader takes
        // from this context.
        ShapeReadContext ctx{8, 1, 0, 0};
        auto rec = read_shape_record(r, bits, ctx);
        ASSERT_TRUE(rec && *rec);
        EXPECT_EQ(std::get<StraightEdge>(**rec).delta, (PointDelta<Twips>{Twips(0), Twips(-2)}));
    }
    {
        // A style change with no flag set is the end marker. It is a successful read holding no
        // record, so callers test for the error first and then for the empty value.
        Bytes d{0x00};
        Reader r(d, 8);
        BitReader bits(r);
        ShapeReadContext ctx{8, 1, 0, 0};
        auto rec = read_shape_record(r, bits, ctx);
        ASSERT_TRUE(rec);
        EXPECT_FALSE(*rec);
    }
    {
        // Fill index width 0: index 0 without consuming bits.
        Bytes d{0b0000'1000, 0x00};  // 0 00010 (fill0), then end 0 00000
        Reader r(d, 8);
        BitReader bits(r);
        ShapeReadContext ctx{8, 1, 0, 0};
        auto rec = read_shape_record(r, bits, ctx);
        ASSERT_TRUE(rec && *rec);
        EXPECT_EQ(std::get<StyleChangeData>(**rec).fill_style_0, 0u);
        // Records are not byte-aligned, so the same BitReader goes on at the next bit. The six
        // zero bits of the end marker straddle the two bytes; had the index taken a bit, the
        // position would be off.
        auto end = read_shape_record(r, bits, ctx);
        ASSERT_TRUE(end);
        EXPECT_FALSE(*end);
    }
}

TEST(ShapeRecord, NewStylesChangeIndexWidths) {
    // Initial widths 1/0; new styles bring 2 fills and widths (2, 0); the next
    // record's fill index 3 only fits in 2 bits.
    SwfBuilder b;
    b.u16(1).rect(0, 10, 0, 10).u8(1).u8(0).rgb(0, 0, 0).u8(0).u8(0x10);
    b.bits().bit(false).ubits(0b10000, 5);  // new styles
    // The new style lists start on a byte boundary, so the bits left in the current byte are
    // padding.
    b.align();
    // Two fills, no lines, and 0x20 for the new widths of 2 and 0, which hold for all following
    // records.
    b.u8(2).u8(0).rgb(1, 1, 1).u8(0).rgb(2, 2, 2).u8(0).u8(0x20);
    ShapeRecordWriter w{b.bits(), 2, 0};
    // Index 3 is 11 in binary. With the old width of 1 the reader would get 1 and take the second
    // bit as the start of the next record. The index is returned as stored, though the new list
    // has just two fills.
    w.style_change(false, 0, 0, 3, -1, -1).end();
    Bytes d = b.take();
    Reader r(d, 8);
    auto s = read_define_shape(r, 1);
    ASSERT_TRUE(s) << s.error().to_string();
    ASSERT_EQ(s->shape.size(), 2u);
    const auto& first = std::get<StyleChangeData>(s->shape[0]);
    ASSERT_TRUE(first.new_styles);
    EXPECT_EQ((*first.new_styles)->fill_styles.size(), 2u);
    EXPECT_EQ(std::get<StyleChangeData>(s->shape[1]).fill_style_0, 3u);
    // Copies are deep.
    Shape copy = *s;
    // Equality has to look through to the nested style lists, since the copy has lists of its own.
    EXPECT_EQ(copy, *s);
}

// A glyph has no id, bounds or style lists: the byte with the index widths comes first and the
// records follow directly. Style indices are still read, and here fill 1 is kept.
TEST(GlyphShape, WidthsFromFirstByte) {
    SwfBuilder b;
    b.u8(0x10);
    ShapeRecordWriter w{b.bits(), 1, 0};
    w.style_change(true, 5, 5, -1, 1, -1).line(10, 10).end();
    Bytes d = b.take();
    Reader r(d, 8);
    auto g = read_glyph_shape(r);
    ASSERT_TRUE(g);
    ASSERT_EQ(g->size(), 2u);
    EXPECT_EQ(std::get<StyleChangeData>((*g)[0]).fill_style_1, 1u);
    Reader empty;
    // Without even the width byte there is nothing to start from, so an empty reader is an error
    // and not an empty glyph.
    EXPECT_FALSE(read_glyph_shape(empty));
}

}  // namespace
}  // namespace vindle::swf
