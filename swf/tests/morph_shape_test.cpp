/*
 * Builds morph shape bodies byte by byte and checks what read_define_morph_shape and
 * read_morph_fill_style make of them. One body carries two shapes: style pairs are interleaved
 * start then end, while the edges come as two separate record lists. write_edges appends both
 * lists and has to come last, after the bounds, offset and styles. Each Reader looks into the
 * Bytes it was given, so the buffer stays alive while the reader is used.
 */
#include "swf/morph_shape.hpp"

#include <gtest/gtest.h>

#include "swf/debug.hpp"
#include "swf/tests/log_capture.hpp"
#include "tests/tools/swf_builder.hpp"

namespace vindle::swf {
namespace {

using tests::Bytes;
using tests::ShapeRecordWriter;
using tests::SwfBuilder;

// Writes start edges (widths 1/1) and end edges for a one-fill, one-line morph.
void write_edges(SwfBuilder& b, bool end_sets_fill = false) {
    // Two 4-bit widths, 1 and 1, give the byte 0x11: one bit per fill index and one per line index
    // in the start edges.
    b.bits().ubits(1, 4).ubits(1, 4);
    ShapeRecordWriter s{b.bits(), 1, 1};
    s.style_change(true, 0, 0, 1, -1, 1).line(100, 0).curve(10, 10, 10, 10).end();
    b.align();
    b.u8(0x11);  // end edges' widths: ignored
    // Widths of 0 here match how the reader treats this list: the 0x11 above is skipped and index
    // fields take no bits.
    ShapeRecordWriter e{b.bits(), 0, 0};
    if (end_sets_fill)
        e.style_change(true, 5, 5, 0, -1, -1);
    else
        e.move_to(5, 5);
    e.line(50, 0).curve(20, 20, 20, 20).end();
    b.align();
}

// Field order is id, start bounds, end bounds, offset, fills, lines, edges. Each style pair stores
// the start value first, so the line pair 20 and 40 means a width growing from 20 to 40.
Bytes morph_v1(uint32_t offset = 0) {
    SwfBuilder b;
    b.u16(9).rect(0, 100, 0, 100).rect(0, 200, 0, 200).u32(offset);
    b.u8(1).u8(0x00).rgba(255, 0, 0, 255).rgba(0, 0, 255, 128);  // one colour fill pair
    b.u8(1).u16(20).u16(40).rgba(1, 1, 1, 1).rgba(2, 2, 2, 2);   // one line pair
    write_edges(b);
    return b.take();
}

TEST(MorphShape, Version1) {
    Bytes d = morph_v1();
    Reader r(d, 8);
    auto m = read_define_morph_shape(r, 1);
    ASSERT_TRUE(m) << m.error().to_string();
    EXPECT_EQ(m->id, 9);
    // Version 1 has no flags byte and no edge bounds; the reader supplies 0x02 and copies the
    // shape bounds.
    EXPECT_EQ(m->flags.bits, 0x02);
    EXPECT_EQ(m->start.edge_bounds, m->start.shape_bounds);
    EXPECT_EQ(m->end.edge_bounds.x_max.get(), 200);
    EXPECT_EQ(*m->start.fill_styles[0].color(), (Color{255, 0, 0, 255}));
    EXPECT_EQ(*m->end.fill_styles[0].color(), (Color{0, 0, 255, 128}));
    EXPECT_EQ(m->start.line_styles[0].width.get(), 20);
    EXPECT_EQ(m->end.line_styles[0].width.get(), 40);
    ASSERT_EQ(m->start.shape.size(), 3u);
    ASSERT_EQ(m->end.shape.size(), 3u);
    EXPECT_EQ(std::get<StraightEdge>(m->end.shape[1]).delta.dx.get(), 50);
    // Nothing may be left over, which also proves that the end edges were read up to their end
    // marker.
    EXPECT_TRUE(r.empty());
}

// Two bodies that differ just in the offset field must give equal results, so the end edges are
// found by reading on from the start edges and not by seeking.
TEST(MorphShape, OffsetFieldIsIgnored) {
    Bytes a = morph_v1(0), b = morph_v1(0xDEADBEEF);
    Reader ra(a, 8), rb(b, 8);
    EXPECT_EQ(*read_define_morph_shape(ra, 1), *read_define_morph_shape(rb, 1));
}

TEST(MorphShape, Version2FlagsAndLineStyles) {
    testing::LogCapture log;
    SwfBuilder b;
    // The four rectangles are start bounds, end bounds, start edge bounds and end edge bounds,
    // with x_max 1 to 4 to tell them apart. The flags byte 0xFF is masked to 0x03.
    b.u16(9).rect(0, 1, 0, 1).rect(0, 2, 0, 2).rect(0, 3, 0, 3).rect(0, 4, 0, 4).u8(0xFF).u32(0);
    b.u8(0);                                                                // no fills
    // 0x0030 sets both join bits, which is no valid join. The colours follow at once, so a reader
    // expecting a miter limit would shift everything after it by two bytes.
    b.u8(1).u16(20).u16(40).u16(0x0030).rgba(1, 1, 1, 1).rgba(2, 2, 2, 2);  // join 3: warn, no miter limit
    write_edges(b);
    Bytes d = b.take();
    Reader r(d, 8);
    auto m = read_define_morph_shape(r, 2);
    ASSERT_TRUE(m) << m.error().to_string();
    EXPECT_EQ(m->flags.bits, 0x03);
    EXPECT_EQ(m->start.edge_bounds.x_max.get(), 3);
    EXPECT_EQ(m->end.edge_bounds.x_max.get(), 4);
    EXPECT_TRUE(log.contains("Invalid line join style"));
    EXPECT_EQ(m->start.line_styles[0].join_kind(), LineJoinKind::Round);
    EXPECT_EQ(m->end.line_styles[0].join_kind(), LineJoinKind::Round);
}

// 0xFF is followed by a 16-bit count even in version 1, unlike plain shapes, where version 1 takes
// 0xFF as 255 styles.
TEST(MorphShape, FillCountEscapeInVersion1) {
    SwfBuilder b;
    b.u16(9).rect(0, 1, 0, 1).rect(0, 1, 0, 1).u32(0);
    b.u8(0xFF).u16(2).u8(0).rgba(1, 1, 1, 1).rgba(1, 1, 1, 1).u8(0).rgba(2, 2, 2, 2).rgba(2, 2, 2, 2);
    b.u8(0);
    write_edges(b);
    Bytes d = b.take();
    Reader r(d, 8);
    auto m = read_define_morph_shape(r, 1);
    ASSERT_TRUE(m) << m.error().to_string();
    EXPECT_EQ(m->start.fill_styles.size(), 2u);
}

TEST(MorphShape, FillStyles) {
    {
        // Bitmap fill 0x40 is smoothed even in a SWF 6 movie.
        SwfBuilder b;
        // One bitmap id serves both ends, followed by the start matrix and the end matrix; the
        // doubled scale shows which one went where.
        b.u8(0x40).u16(4).matrix().matrix(2 << 16, 0, 0, 2 << 16);
        Bytes d = b.take();
        Reader r(d, 6);
        auto f = read_morph_fill_style(r);
        ASSERT_TRUE(f);
        EXPECT_TRUE(f->first.get_if<FillStyle::Bitmap>()->is_smoothed);
        EXPECT_TRUE(f->second.get_if<FillStyle::Bitmap>()->is_smoothed);
        EXPECT_EQ(f->second.get_if<FillStyle::Bitmap>()->matrix.a.get(), 2 << 16);
    }
    {
        // A gradient without records stays a gradient.
        SwfBuilder b;
        // The count in the low four bits is 0. Both ends must still be linear gradients with empty
        // lists, whereas read_fill_style turns such a gradient into a solid colour.
        b.u8(0x10).matrix().matrix().u8(0x00);
        Bytes d = b.take();
        Reader r(d, 8);
        auto f = read_morph_fill_style(r);
        ASSERT_TRUE(f);
        ASSERT_NE(f->first.get_if<FillStyle::LinearGradient>(), nullptr);
        EXPECT_TRUE(f->first.get_if<FillStyle::LinearGradient>()->gradient.records.empty());
    }
    {
        SwfBuilder b;
        // 0x51 splits into spread 1 (Reflect), interpolation 1 and count 1. The single record pair
        // is start ratio and colour, then end ratio and colour; the two focal points follow after
        // all records, start first.
        b.u8(0x13)
            .matrix()
            .matrix()
            .u8(0x51)
            .u8(0)
            .rgba(1, 2, 3, 4)
            .u8(255)
            .rgba(5, 6, 7, 8)
            .i16(-128)
            .i16(128);
        Bytes d = b.take();
        Reader r(d, 8);
        auto f = read_morph_fill_style(r);
        ASSERT_TRUE(f);
        const auto* s = f->first.get_if<FillStyle::FocalGradient>();
        const auto* e = f->second.get_if<FillStyle::FocalGradient>();
        EXPECT_EQ(s->focal_point.get(), -128);
        EXPECT_EQ(e->focal_point.get(), 128);
        EXPECT_EQ(s->gradient.spread, GradientSpread::Reflect);
        EXPECT_EQ(e->gradient.records[0], (GradientRecord{255, Color{5, 6, 7, 8}}));
    }
    // 0x44 is not a known fill type, so the read fails on the type byte itself.
    Bytes bad{0x44};
    Reader r(bad, 8);
    EXPECT_EQ(read_morph_fill_style(r).error().to_string(), "Invalid data: Invalid fill style.");
}

TEST(MorphShape, EndEdgesCarryZeroIndices) {
    SwfBuilder b;
    b.u16(9).rect(0, 1, 0, 1).rect(0, 1, 0, 1).u32(0).u8(0).u8(0);
    write_edges(b, true);
    Bytes d = b.take();
    Reader r(d, 8);
    auto m = read_define_morph_shape(r, 1);
    ASSERT_TRUE(m) << m.error().to_string();
    const auto& sc = std::get<StyleChangeData>(m->end.shape[0]);
    EXPECT_EQ(sc.fill_style_0, 0u);
    EXPECT_EQ(sc.move_to, (Point<Twips>{Twips(5), Twips(5)}));
}

TEST(MorphShape, DataEndingAfterStartEdgesFails) {
    SwfBuilder b;
    b.u16(9).rect(0, 1, 0, 1).rect(0, 1, 0, 1).u32(0).u8(0).u8(0);
    // Eight zero bits set both index widths to 0; the start edges then finish properly and the
    // data stops where the end edges would begin.
    b.bits().ubits(0, 8);
    ShapeRecordWriter s{b.bits()};
    s.line(1, 1).end();
    Bytes d = b.take();
    Reader r(d, 8);
    auto m = read_define_morph_shape(r, 1);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().to_string(), "unexpected end of file");
    // Every truncation of a valid morph fails.
    Bytes full = morph_v1();
    // The full length is left out because it is the one that succeeds; each shorter one, including
    // 0 bytes, must give an error.
    for (size_t cut = 0; cut < full.size(); ++cut) {
        Bytes part(full.begin(), full.begin() + static_cast<long>(cut));
        Reader rp(part, 8);
        EXPECT_FALSE(read_define_morph_shape(rp, 1)) << cut;
    }
}

}  // namespace
}  // namespace vindle::swf
