// Font tags through the preload: DefineFont2/3 built from fontTools outlines of
// DejaVu Sans (fixtures/fonts/glyph_outlines.txt), DefineFont, DefineFont4 and
// DefineFontInfo.

#include <cmath>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "core/font/font.hpp"
#include "core/tests/font/outline_util.hpp"
#include "core/tests/font/test_util.hpp"
#include "core/tests/timeline/test_util.hpp"
#include "swf/read.hpp"
#include "swf/text.hpp"

namespace vindle::timeline_test {
namespace {

using tests::Bytes;
using tests::SwfBuilder;

// Body of a tag that gives font `id` another name. The name length is one byte, so names stay
// under 256 bytes.
Bytes font_info(uint16_t id, std::string_view name) {
    SwfBuilder b;
    b.u16(id)
        .u8(static_cast<uint8_t>(name.size()))
        .bytes(Bytes(name.begin(), name.end()))
        .u8(0x01);  // wide codes, no code table entries
    return b.take();
}

// A null `data` leaves the has-data flag clear and ends the body after the name. Font data has no
// length field and runs to the end of the tag. In `style`, 1 is bold and 2 is italic.
Bytes font4(uint16_t id, std::string_view name, const std::vector<uint8_t>* data, uint8_t style = 0) {
    SwfBuilder b;
    b.u16(id).u8(static_cast<uint8_t>(style | (data ? 4 : 0))).str(name);
    if (data) b.bytes(*data);
    return b.take();
}

// Joins complete tags in the order given, ahead of the frame's end, so a tag that refers to a font
// has to be listed after it.
Bytes movie(std::initializer_list<Bytes> tags) {
    Bytes all;
    for (const auto& t : tags) all.insert(all.end(), t.begin(), t.end());
    return tests::swf_file_frames(10, 1, tests::concat({all, tests::show_frame(), tests::end_tag()}));
}

// Looks only in the library of the root clip's own movie. The result is empty when no font was
// registered under `id`.
std::optional<font::Font> font_of(Env& env, gc::Gc<MovieClip> root, uint16_t id) {
    return env.root.library.library_for_movie(root->movie())->font_by_id(id);
}

// The font type is part of the key, so a font from DefineFont4 has to be asked for as EmbeddedCFF
// rather than with the default.
font::FontKey key(std::string_view name, bool bold = false, bool italic = false,
                  FontType t = FontType::Embedded) {
    return font::FontKey{t, font::FontDescriptor::from_parts(wstr::WString::from_utf8(name), bold, italic)};
}

// The fixture has 2048 units per em and the tag 20480, so every expected value is exactly ten
// times the font's own and no rounding is involved. The ascent of 19010, for example, is 1901 font
// units.
TEST(FontTags, DefineFont3FromFontToolsOutlines) {
    const Bytes body = compact_font_body(1, 3, "DejaVu Test");
    with_env([&](Env& env) {
        auto root = env.load(movie({tests::tag(DEFINE_FONT3, body)}));
        auto f = font_of(env, root, 1);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->font_type(), FontType::Embedded);
        EXPECT_EQ(f->descriptor().name.to_utf8(), "DejaVu Test");
        EXPECT_EQ(f->scale(), 20480.0f);
        EXPECT_EQ(f->metrics().ascent, 19010);
        EXPECT_EQ(f->metrics().descent, 4830);
        for (const auto& g : outlines().glyphs) {
            const font::Glyph* glyph = f->get_glyph_for_char(g.code);
            ASSERT_NE(glyph, nullptr) << g.code;
            EXPECT_EQ(glyph->advance, g.advance * 10);
            EXPECT_EQ(glyph->shape.kind, font::GlyphShape::Kind::Swf);
        }
        for (const auto& [l, r, v] : outlines().kerning) EXPECT_EQ(f->get_kerning_offset(l, r), v * 10);
        // Found by name in the movie's font map.
        auto lib = env.root.library.library_for_movie(root->movie());
        // The tag spells the name "DejaVu Test", so this also checks that case does not matter.
        EXPECT_EQ(lib->font_map().find(key("dejavu test")), f);

        // Measured with kerning, the tag's font gives the font file's widths.
        auto file = font::Font::from_font_file(
            env.mc, font::FontDescriptor::from_parts(wstr::WString::from_utf8("f"), false, false),
            font_testing::read_font_file(font_testing::DEJAVU + "DejaVuSans.ttf"), 0, FontType::Embedded);
        ASSERT_TRUE(file);
        // Each set holds a single font, one with the tag's units and one with the file's. Equal
        // results show that the difference in scale cancels out.
        auto tag_set = font::FontSet::single(env.mc, *f);
        auto file_set = font::FontSet::single(env.mc, *file);
        for (const char* text : {"AVATA", "To. Vo", "bob AT"}) {
            // At 20 twips to the pixel, 333 is 16.65 pixels, so a height that is not a whole
            // number of pixels is covered too.
            for (int32_t height : {200, 240, 333, 400, 1000}) {
                const font::EvalParameters p{.height = height, .kerning = true};
                EXPECT_EQ(tag_set.measure(wstr::WString::from_utf8(text), p),
                          file_set.measure(wstr::WString::from_utf8(text), p))
                    << text << " " << height;
            }
        }
    });
}

// Reads the body straight through the SWF reader, without a movie or a library, so a failure here
// points to the encoding or the reader and not to font registration.
TEST(FontTags, DefineFont3GlyphOutlinesReadBack) {
    const Bytes body = compact_font_body(1, 3, "DejaVu Test");
    swf::Reader r(body, 10);
    auto font = swf::read_define_font_2(r, 3);
    ASSERT_TRUE(font) << font.error().to_string();
    ASSERT_EQ(font->glyphs.size(), outlines().glyphs.size());
    // The last anchor of every contour of 'A' is its start, ten times the font units.
    const auto& records = font->glyphs[0].shape_records;
    // Edges hold deltas, so the pen is summed up to get absolute points. Curves are not followed,
    // which is enough for 'A' because it has straight sides only.
    int32_t x = 0, y = 0;
    std::vector<std::pair<int32_t, int32_t>> points;
    for (const auto& rec : records) {
        if (auto* m = std::get_if<swf::StyleChangeData>(&rec)) {
            // A style change without a move leaves the pen where it is and adds no point.
            if (m->move_to) {
                x = m->move_to->x.get();
                y = m->move_to->y.get();
                points.emplace_back(x, y);
            }
        } else if (auto* e = std::get_if<swf::StraightEdge>(&rec)) {
            x += e->delta.dx.get();
            y += e->delta.dy.get();
            points.emplace_back(x, y);
        }
    }
    ASSERT_FALSE(points.empty());
    // The point is (700, 1294) in font units: multiplied by ten, and y negated because SWF shapes
    // have y pointing down.
    EXPECT_EQ(points.front(), (std::pair<int32_t, int32_t>{7000, -12940}));
    // This is the end of the last contour, reached after summing all of its edges, so one wrong
    // delta in it would show here.
    EXPECT_EQ(points.back(), (std::pair<int32_t, int32_t>{5860, -14930}));
}

// Scaling to 1024 units halves the font's values, so unlike the version 3 test this one meets
// rounding. The info tag for font 77 names a font that the movie does not define, and must not
// disturb the others.
TEST(FontTags, DefineFont2ScaleAndFontInfoName) {
    const Bytes body = compact_font_body(2, 2, "Two", true);
    with_env([&](Env& env) {
        auto root = env.load(
            movie({tests::tag(DEFINE_FONT2, body), tests::tag(DEFINE_FONT_INFO, font_info(2, "Renamed")),
                   tests::tag(DEFINE_FONT_INFO, font_info(77, "Nobody"))}));
        auto f = font_of(env, root, 2);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->scale(), 1024.0f);
        EXPECT_TRUE(f->descriptor().is_bold);
        // 'A' is 1401 of 2048 units: 700.5 of 1024, rounded in the tag.
        EXPECT_EQ(f->get_glyph_for_char('A')->advance, 701);
        auto lib = env.root.library.library_for_movie(root->movie());
        // DefineFontInfo names the font in its own style.
        EXPECT_EQ(lib->font_map().get(key("renamed", true, false)), f);
        // The new name is added to the map and does not replace the font's own, so both lead to
        // the same font.
        EXPECT_EQ(lib->font_map().get(key("two", true, false)), f);
        // The font is bold, and get does not fall back to it for a regular key.
        EXPECT_FALSE(lib->font_map().get(key("renamed", false, false)));
        const common::SwfMovie m = root->movie();
        // The same font is found through the library as a whole, given the movie and the name in
        // capitals.
        EXPECT_EQ(env.root.library.get_embedded_font_by_name(wstr::WString::from_utf8("RENAMED"),
                                                             FontType::Embedded, true, false, &m),
                  f);
    });
}

TEST(FontTags, DefineFontVersion1AndFont4) {
    // After the font id comes the offset table, which carries no glyph count of its own. Half the
    // first offset gives it: 4 / 2 = 2 glyphs.
    SwfBuilder v1;
    // Two empty glyph shapes: offsets 4 and 5, each a bits byte and an end record.
    v1.u16(3).u16(4).u16(5).u8(0x10).u8(0x00).u8(0x10).u8(0x00);
    const auto ttf = *font_testing::read_font_file(font_testing::DEJAVU + "DejaVuSans.ttf");
    const std::vector<uint8_t> junk(100, 0x42);
    with_env([&](Env& env) {
        // Errors are logged while the movie loads, so the capture has to exist before env.load.
        LogCapture log;
        auto root = env.load(movie({tests::tag(DEFINE_FONT, v1.take()),
                                    tests::tag(DEFINE_FONT4, font4(4, "Cff Font", &ttf, 2)),
                                    tests::tag(DEFINE_FONT4, font4(5, "No Data", nullptr, 1)),
                                    tests::tag(DEFINE_FONT4, font4(6, "Junk", &junk))}));
        auto f1 = font_of(env, root, 3);
        ASSERT_TRUE(f1);
        EXPECT_EQ(f1->source_kind(), font::GlyphSourceKind::Memory);
        EXPECT_FALSE(f1->has_layout());
        // A DefineFont tag has no code table, yet its first glyph can still be reached by code 0.
        EXPECT_NE(f1->get_glyph_for_char(0), nullptr);
        auto f4 = font_of(env, root, 4);
        ASSERT_TRUE(f4);
        EXPECT_EQ(f4->font_type(), FontType::EmbeddedCFF);
        EXPECT_TRUE(f4->descriptor().is_italic);
        ASSERT_NE(f4->get_glyph_for_char('A'), nullptr);
        // The advance stays in the font file's own units: 1401 of 2048, not scaled to 1024 or
        // 20480 as in the DefineFont2 and DefineFont3 tests.
        EXPECT_EQ(f4->get_glyph_for_char('A')->advance, 1401);
        auto f5 = font_of(env, root, 5);
        ASSERT_TRUE(f5);
        // A tag without data still registers a font with its name and style, but one that has no
        // glyphs.
        EXPECT_EQ(f5->source_kind(), font::GlyphSourceKind::Empty);
        EXPECT_TRUE(f5->descriptor().is_bold);
        // Bytes the font parser rejects fail the tag; the movie goes on.
        EXPECT_FALSE(font_of(env, root, 6));
        // Exactly one message is expected, for the junk font. The tag without data must not be
        // counted as a failure.
        size_t errors = 0;
        for (const auto& m : log.messages()) errors += m.find("Couldn't register font") != std::string::npos;
        EXPECT_EQ(errors, 1u);
        auto lib = env.root.library.library_for_movie(root->movie());
        EXPECT_EQ(lib->font_map().find(key("cff font", false, true, FontType::EmbeddedCFF)), f4);
    });
}

}  // namespace
}  // namespace vindle::timeline_test
