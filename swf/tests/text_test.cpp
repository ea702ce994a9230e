/*
 * Tests the readers for fonts, text blocks and edit fields, which take a tag body without its
 * header. Bodies are assembled field by field with SwfBuilder, so the order of the calls is the
 * order of the fields on the wire. glyph_bytes and font2 produce the shared glyph and DefineFont2
 * input, and the dx of a glyph's line tells which glyph was decoded. Failure cases compare the
 * error text where the kind of failure matters, and where a reader may stop early the bytes left
 * over are checked too.
 */
#include "swf/text.hpp"

#include <gtest/gtest.h>

#include "tests/tools/swf_builder.hpp"

namespace vindle::swf {
namespace {

using tests::Bytes;
using tests::ShapeRecordWriter;
using tests::SwfBuilder;

// Encodes one glyph outline: a style change, a horizontal line of dx, and the end record. The line
// is therefore record 1, which is the index the tests use.
Bytes glyph_bytes(int32_t dx) {
    SwfBuilder b;
    // The upper four bits give one fill bit and the lower four give no line bits. The writer below
    // must be set up with the same widths, 1 and 0.
    b.u8(0x10);
    ShapeRecordWriter w{b.bits(), 1, 0};
    w.style_change(true, 0, 0, -1, 1, -1).line(dx, 0).end();
    return b.take();
}

TEST(DefineFont, GlyphsReadInSequence) {
    Bytes g1 = glyph_bytes(10), g2 = glyph_bytes(20);
    SwfBuilder b;
    // There is no glyph count in the body. The first offset, 4, is the size of the offset table,
    // and at two bytes per entry that means two glyphs.
    b.u16(1).u16(4).u16(static_cast<uint16_t>(4 + g1.size())).bytes(g1).bytes(g2);
    Bytes d = b.take();
    Reader r(d, 8);
    auto f = read_define_font_1(r);
    ASSERT_TRUE(f) << f.error().to_string();
    ASSERT_EQ(f->glyphs.size(), 2u);
    EXPECT_EQ(std::get<StraightEdge>(f->glyphs[1][1]).delta.dx.get(), 20);
    EXPECT_TRUE(r.empty());
    // First offset 0 or 1: no glyphs, the rest left over.
    for (uint16_t off : {0, 1}) {
        // Offsets 0 and 1 both halve to zero entries. The id and the offset are consumed and 0xAA
        // stays.
        Bytes d0{1, 0, static_cast<uint8_t>(off), 0, 0xAA};
        Reader r0(d0, 8);
        auto f0 = read_define_font_1(r0);
        ASSERT_TRUE(f0);
        EXPECT_TRUE(f0->glyphs.empty());
        EXPECT_EQ(r0.remaining(), 1u);
    }
    // A missing glyph fails.
    Bytes d1{1, 0, 2, 0};
    Reader r1(d1, 8);
    EXPECT_FALSE(read_define_font_1(r1));
}

// DefineFont2 with glyphs, narrow offsets and codes.
Bytes font2(uint8_t flags, bool with_layout_tail, size_t bounds_extra = 0) {
    // Different widths, one of them negative, make it visible if two glyphs are swapped.
    Bytes g1 = glyph_bytes(10), g2 = glyph_bytes(-30);
    SwfBuilder b;
    // The name field is five bytes long with a zero inside; the decoded name stops there and is
    // "ab". The last value is the glyph count.
    b.u16(5).u8(flags).u8(1).u8(5).bytes({'a', 'b', 0, 'c', 'd'}).u16(2);
    uint16_t table = 2 * 3;  // two offsets and the code table offset
    // Offsets count from the start of the table itself, so the first glyph sits at 6, the second
    // behind it, and the code table after both.
    b.u16(table)
        .u16(static_cast<uint16_t>(table + g1.size()))
        .u16(static_cast<uint16_t>(table + g1.size() + g2.size()));
    // Without the wide-codes flag each character code is a single byte.
    b.bytes(g1).bytes(g2).u8('A').u8('B');
    // Bit 0x80 adds the layout: ascent, descent, leading, then one advance for each glyph.
    if (flags & 0x80) {
        b.u16(900).u16(200).i16(-5).u16(500).u16(600);
        if (with_layout_tail) {
            // One rectangle for each glyph. What follows is either half of the 16-bit kerning
            // count (bounds_extra 1) or a count of 1 with the pair A, B and its adjustment of -40
            // (above 1).
            b.rect(0, 10, 0, 10).rect(0, 20, 0, 20);
            if (bounds_extra == 1)
                b.u8(0);
            else if (bounds_extra > 1)
                b.u16(1).u8('A').u8('B').i16(-40);
        }
    }
    return b.take();
}

TEST(DefineFont2, DecodesGlyphsCodesAndName) {
    Bytes d = font2(0x00, false);
    Reader r(d, 8);
    auto f = read_define_font_2(r, 2);
    ASSERT_TRUE(f) << f.error().to_string();
    EXPECT_EQ(f->name, "ab");
    EXPECT_EQ(f->language, Language::Latin);
    ASSERT_EQ(f->glyphs.size(), 2u);
    EXPECT_EQ(f->glyphs[0].code, 'A');
    EXPECT_EQ(f->glyphs[1].code, 'B');
    EXPECT_EQ(std::get<StraightEdge>(f->glyphs[1].shape_records[1]).delta.dx.get(), -30);
    EXPECT_FALSE(f->layout);
    EXPECT_TRUE(r.empty());
}

TEST(DefineFont2, CompactModeKeepsViews) {
    Bytes d = font2(0x00, false);
    Reader r(d, 8);
    // With false the outlines aren't decoded. The first part of the result has empty shape
    // records, and the second holds one undecoded view for each glyph, which points into d.
    auto f = read_define_font_2_inner(r, 2, false);
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->first.glyphs[0].shape_records.empty());
    ASSERT_EQ(f->second.size(), 2u);
    // The second view starts at the second glyph and runs to the end of the body.
    Reader g(f->second[1], 8);
    auto recs = read_glyph_shape(g);
    ASSERT_TRUE(recs);
    EXPECT_EQ(std::get<StraightEdge>((*recs)[1]).delta.dx.get(), -30);
}

TEST(DefineFont2, Layout) {
    {
        // Has layout, ends after the advances: no bounds, no kerning.
        Bytes d = font2(0x80, false);
        Reader r(d, 8);
        auto f = read_define_font_2(r, 2);
        ASSERT_TRUE(f) << f.error().to_string();
        ASSERT_TRUE(f->layout);
        EXPECT_EQ(f->layout->ascent, 900);
        EXPECT_EQ(f->layout->leading, -5);
        // The advances are stored on the glyphs, not in the layout.
        EXPECT_EQ(f->glyphs[1].advance, 600);
        EXPECT_FALSE(f->glyphs[0].bounds);
        EXPECT_TRUE(f->layout->kerning.empty());
    }
    {
        Bytes d = font2(0x80, true, 2);
        Reader r(d, 8);
        auto f = read_define_font_2(r, 2);
        ASSERT_TRUE(f) << f.error().to_string();
        EXPECT_EQ(f->glyphs[1].bounds->x_max.get(), 20);
        ASSERT_EQ(f->layout->kerning.size(), 1u);
        EXPECT_EQ(f->layout->kerning[0], (KerningRecord{'A', 'B', Twips(-40)}));
    }
    {
        // Exactly one byte after the bounds fails.
        Bytes d = font2(0x80, true, 1);
        // The kerning count needs two bytes. Ending before the bounds is accepted, as above, but
        // ending inside the count is not.
        Reader r(d, 8);
        EXPECT_FALSE(read_define_font_2(r, 2));
    }
}

TEST(DefineFont2, ZeroGlyphsAndErrors) {
    {
        // With no glyphs the body may stop at the count, without even a code table offset.
        Bytes d{1, 0, 0x00, 0, 0, 0, 0};  // id, flags, lang, empty name, 0 glyphs
        Reader r(d, 8);
        auto f = read_define_font_2(r, 3);
        ASSERT_TRUE(f);
        EXPECT_TRUE(f->glyphs.empty());
    }
    {
        Bytes d{1, 0, 0x80, 0, 0, 0, 0};  // layout flag: the 6 layout bytes are required
        Reader r(d, 8);
        EXPECT_FALSE(read_define_font_2(r, 3));
    }
    {
        // Language 6 is out of range and is rejected even though the font has no glyphs.
        Bytes d{1, 0, 0x00, 6, 0, 0, 0};
        Reader r(d, 8);
        EXPECT_EQ(read_define_font_2(r, 3).error().to_string(), "Invalid data: Invalid language code");
    }
    {
        // A glyph offset beyond the body: read from the end, which fails.
        SwfBuilder b;
        // One glyph offset plus the code table offset take 4 bytes, so the code table at 4 is
        // valid and the glyph at 200 is the only bad part.
        b.u16(5).u8(0).u8(0).u8(0).u16(1).u16(200).u16(4).u8('A');
        Bytes d = b.take();
        Reader r(d, 8);
        EXPECT_FALSE(read_define_font_2(r, 2));
    }
    {
        // A huge glyph count on a short body fails before allocating.
        Bytes d{1, 0, 0x08, 0, 0, 0xFF, 0xFF, 0, 0};
        Reader r(d, 8);
        EXPECT_FALSE(read_define_font_2(r, 2));
    }
}

TEST(DefineFontInfo, CodesAndLanguage) {
    SwfBuilder b;
    // Flags 0xC1 lose their top two bits and become 0x01, which selects 2-byte codes. Five bytes
    // then give codes 1 and 2 and leave one byte over.
    b.u16(3).u8(2).bytes({'f', 'n'}).u8(0xC1).bytes({1, 0, 2, 0, 3});
    Bytes d = b.take();
    Reader r(d, 8);
    auto f = read_define_font_info(r, 1);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->flags.bits, 0x01);
    EXPECT_EQ(f->code_table, (std::vector<uint16_t>{1, 2}));
    EXPECT_EQ(r.remaining(), 1u);
    SwfBuilder b2;
    // Version 2 has a language byte after the flags. Here it is invalid; in b3 it is absent, which
    // is an end-of-data error instead.
    b2.u16(3).u8(0).u8(0).u8(6);
    Bytes d2 = b2.take();
    Reader r2(d2, 8);
    EXPECT_EQ(read_define_font_info(r2, 2).error().to_string(), "Invalid data: Invalid language code");
    SwfBuilder b3;
    b3.u16(3).u8(0).u8(0);
    Bytes d3 = b3.take();
    Reader r3(d3, 8);
    EXPECT_EQ(read_define_font_info(r3, 2).error().to_string(), "unexpected end of file");
}

// A zone cut short ends the list without an error: the complete zones are kept, the partial one is
// dropped and its bytes are consumed.
TEST(DefineFontAlignZones, TruncatedZoneEndsQuietly) {
    SwfBuilder b;
    // The thickness is in the top two bits: 0x80 gives 2, Thick, while 0xC0 further down gives 3,
    // which is not a valid value.
    b.u16(1).u8(0x80);
    b.u8(2).u16(1).u16(2).u16(3).u16(4).u8(3);
    b.u8(2).u16(9);  // cut short
    Bytes d = b.take();
    Reader r(d, 8);
    auto z = read_define_font_align_zones(r);
    ASSERT_TRUE(z);
    EXPECT_EQ(z->thickness, FontThickness::Thick);
    ASSERT_EQ(z->zones.size(), 1u);
    EXPECT_EQ(z->zones[0], (FontAlignZone{1, 2, 3, 4}));
    EXPECT_TRUE(r.empty());
    Bytes bad{1, 0, 0xC0};
    Reader rb(bad, 8);
    EXPECT_EQ(read_define_font_align_zones(rb).error().to_string(),
              "Invalid data: Invalid font thickness type.");
}

TEST(CsmTextSettings, SizesAndGridFit) {
    SwfBuilder b;
    // 0x48 is 01 001 000: the first two bits turn on advanced rendering and the next three give
    // grid fit 1, Pixel. In the bad case 0x18 is 00 011 000, so the grid fit is 3 and is rejected.
    b.u16(1).u8(0x48).f32(1.5f).f32(-2.0f).u8(0);
    Bytes d = b.take();
    Reader r(d, 8);
    auto s = read_csm_text_settings(r);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->use_advanced_rendering);
    EXPECT_EQ(s->grid_fit, TextGridFit::Pixel);
    EXPECT_EQ(s->sharpness, -2.0f);
    // Removes only the final byte, which carries no setting but must still be present.
    d.pop_back();
    Reader r2(d, 8);
    EXPECT_FALSE(read_csm_text_settings(r2));
    Bytes bad{1, 0, 0x18, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Reader r3(bad, 8);
    EXPECT_EQ(read_csm_text_settings(r3).error().to_string(), "Invalid data: Invalid text grid fitting");
}

TEST(DefineText, RecordsAndGlyphBits) {
    SwfBuilder b;
    // The last two bytes set the widths used by the glyphs in all records: 4 bits for the index
    // and 1 bit for the advance.
    b.u16(2).rect(0, 100, 0, 100).matrix().u8(4).u8(1);
    // 0x8F marks a record with font, colour, y and x all present. The values come as font, colour,
    // x, y, height and glyph count, and the height belongs to the font.
    b.u8(0x8F).u16(7).rgb(1, 2, 3).i16(-5).i16(6).u16(240).u8(3);
    // Three glyphs of 5 bits make 15 bits, padded to two bytes by align(). A signed 1-bit advance
    // can only be 0 or -1, and 15 is the largest 4-bit index.
    b.bits().ubits(1, 4).sbits(-1, 1).ubits(2, 4).sbits(0, 1).ubits(15, 4).sbits(-1, 1);
    b.align();
    b.u8(0x80).u8(0);  // a record with no glyphs reads no bits
    // A zero flags byte ends the record list.
    b.u8(0);
    Bytes d = b.take();
    Reader r(d, 8);
    auto t = read_define_text(r, 1);
    ASSERT_TRUE(t) << t.error().to_string();
    ASSERT_EQ(t->records.size(), 2u);
    const auto& rec = t->records[0];
    EXPECT_EQ(rec.font_id, 7);
    EXPECT_EQ(rec.color, (Color{1, 2, 3, 255}));
    EXPECT_EQ(rec.x_offset->get(), -5);
    EXPECT_EQ(rec.y_offset->get(), 6);
    EXPECT_EQ(rec.height->get(), 240);
    EXPECT_EQ(rec.glyphs, (std::vector<GlyphEntry>{{1, -1}, {2, 0}, {15, -1}}));
    EXPECT_TRUE(t->records[1].glyphs.empty());
    EXPECT_TRUE(r.empty());
}

TEST(DefineText, Failures) {
    {
        // No terminating 0.
        SwfBuilder b;
        b.u16(2).rect(0, 1, 0, 1).matrix().u8(4).u8(4).u8(0x80).u8(0);
        Bytes d = b.take();
        Reader r(d, 8);
        EXPECT_FALSE(read_define_text(r, 2));
    }
    {
        SwfBuilder b;
        // An index width of 33 exceeds the 32-bit limit. The 64 bits of data are more than the
        // glyph asks for, so the error comes from the width and not from running out.
        b.u16(2).rect(0, 1, 0, 1).matrix().u8(33).u8(4).u8(0x80).u8(1).u32(0).u32(0).u8(0);
        Bytes d = b.take();
        Reader r(d, 8);
        EXPECT_EQ(read_define_text(r, 2).error().to_string(), "excessive bits for type read");
    }
    {
        SwfBuilder b;
        // Two glyphs of 16 + 16 bits need 8 bytes and only two follow, so the widths are fine but
        // the bit reader runs dry.
        b.u16(2).rect(0, 1, 0, 1).matrix().u8(16).u8(16).u8(0x80).u8(2).u16(0);
        Bytes d = b.take();
        Reader r(d, 8);
        EXPECT_EQ(read_define_text(r, 2).error().to_string(), "failed to fill whole buffer");
    }
    {
        // DefineText2 colours are RGBA.
        SwfBuilder b;
        b.u16(2).rect(0, 1, 0, 1).matrix().u8(1).u8(1).u8(0x84).rgba(1, 2, 3, 4).u8(0).u8(0);
        Bytes d = b.take();
        Reader r(d, 8);
        auto t = read_define_text(r, 2);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->records[0].color, (Color{1, 2, 3, 4}));
    }
}

TEST(DefineEditText, FieldsByFlags) {
    SwfBuilder b;
    // The flags select font class, layout, initial text, text colour, maximum length and font. The
    // values below follow in a fixed order that differs from the order of the bits.
    b.u16(4).rect(0, 100, 0, 50).u16(0x8000 | 0x2000 | 0x0080 | 0x0004 | 0x0002 | 0x0001);
    // The layout is the part from u8(2): alignment 2 (Center), margins 40 and 60, indent -20 and
    // leading -2.
    b.u16(3).str("MyFont").u16(240).rgba(9, 9, 9, 9).u16(20).u8(2).u16(40).u16(60).i16(-20).i16(-2);
    b.str("var").str("hello");
    Bytes d = b.take();
    Reader r(d, 8);
    auto e = read_define_edit_text(r);
    ASSERT_TRUE(e) << e.error().to_string();
    EXPECT_EQ(e->font_id, 3);
    EXPECT_EQ(e->font_class, "MyFont");
    EXPECT_EQ(e->height.get(), 240);
    EXPECT_EQ(e->color, (Color{9, 9, 9, 9}));
    EXPECT_EQ(e->max_length, 20);
    EXPECT_EQ(e->layout.align, TextAlign::Center);
    EXPECT_EQ(e->layout.indent.get(), -20);
    EXPECT_EQ(e->layout.leading.get(), -2);
    EXPECT_EQ(e->variable_name, "var");
    EXPECT_EQ(e->initial_text, "hello");
    EXPECT_TRUE(r.empty());

    SwfBuilder m;
    // With no flags set only the bounds, the flags and the variable name are stored. Absent fields
    // keep defaults, such as black for the colour.
    m.u16(4).rect(0, 1, 0, 1).u16(0).str("v");
    Bytes dm = m.take();
    Reader rm(dm, 8);
    auto min = read_define_edit_text(rm);
    ASSERT_TRUE(min);
    EXPECT_TRUE(min->initial_text.empty());
    EXPECT_EQ(min->color, Color::black());

    SwfBuilder bad;
    // Layout is the only flag, so the alignment comes straight after the flags, and 4 is out of
    // range.
    bad.u16(4).rect(0, 1, 0, 1).u16(0x2000).u8(4);
    Bytes db = bad.take();
    Reader rb(db, 8);
    EXPECT_EQ(read_define_edit_text(rb).error().to_string(), "Invalid data: Invalid edit text alignment");

    SwfBuilder novar;
    // The variable name has no flag and is required, so a body that ends at the flags fails.
    novar.u16(4).rect(0, 1, 0, 1).u16(0);
    Bytes dn = novar.take();
    Reader rn(dn, 8);
    EXPECT_FALSE(read_define_edit_text(rn));
}

TEST(DefineFont4AndName, Reads) {
    SwfBuilder b;
    // Flags 0x07 set bold, italic and the presence of font data. The data is whatever follows the
    // name.
    b.u16(1).u8(0x07).str("F").bytes({1, 2, 3});
    Bytes d = b.take();
    Reader r(d, 10);
    auto f = read_define_font_4(r);
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->is_bold && f->is_italic);
    EXPECT_EQ(f->data->size(), 3u);
    SwfBuilder n;
    n.u16(1).str("Name").str("(c)");
    Bytes dn = n.take();
    Reader rn(dn, 10);
    auto fn = read_define_font_name(rn);
    ASSERT_TRUE(fn);
    EXPECT_EQ(fn->copyright_info, "(c)");
    dn.pop_back();
    Reader rn2(dn, 10);
    EXPECT_FALSE(read_define_font_name(rn2));
}

}  // namespace
}  // namespace vindle::swf
