/*
 * Checks parsed fonts and kern tables against answers known beforehand. Text lines of a fixture
 * become one record per font; the first test parses the file each record names and compares
 * metrics, glyph ids, advances and kerning. The other face tests read fonts from fixed system
 * paths, so those must be installed. Faces take character codes for kerning, while the hand-made
 * tables are asked by glyph id.
 */
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "core/font/font_face.hpp"

namespace vindle::font {
namespace {

// A file that cannot be opened gives an empty buffer, not an error. RejectedBytes expects the
// parser to refuse such a buffer, so an absent font shows up as a failed parse.
FontFileData read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    auto bytes = std::make_shared<std::vector<uint8_t>>((std::istreambuf_iterator<char>(in)),
                                                        std::istreambuf_iterator<char>());
    return bytes;
}

// The expected values for one font. A gid of -1 marks a character without a glyph, its advance
// left at 0; a pair absent from `kern` is expected to kern by 0.
struct Oracle {
    std::string path;
    int upem = 0, ascent = 0, descent = 0, gap = 0, glyphs = 0;
    std::map<uint32_t, std::pair<int, int>> chars;  // code -> (gid or -1, advance)
    std::map<std::pair<uint32_t, uint32_t>, int> kern;
};

// The first word of a line selects its kind, and unknown kinds are skipped. Values go into the
// latest record, so a font line has to come before its other lines: back() on an empty vector is
// undefined.
std::vector<Oracle> load_oracle() {
    std::ifstream in(std::string(VINDLE_TEST_FIXTURES) + "/fonts/font_oracle.txt");
    std::vector<Oracle> out;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string kind;
        s >> kind;
        if (kind == "font") {
            out.emplace_back();
            s >> out.back().path;
        } else if (kind == "metrics") {
            auto& o = out.back();
            s >> o.upem >> o.ascent >> o.descent >> o.gap >> o.glyphs;
        } else if (kind == "glyph") {
            uint32_t c;
            // Read as text because the field may be the word none: `glyph 65 none` is stored as
            // {-1, 0}.
            std::string gid;
            s >> c >> gid;
            int adv = 0;
            if (gid != "none") s >> adv;
            out.back().chars[c] = {gid == "none" ? -1 : std::stoi(gid), adv};
        } else if (kind == "kern") {
            uint32_t l, r;
            int v;
            s >> l >> r >> v;
            out.back().kern[{l, r}] = v;
        }
    }
    return out;
}

TEST(FontFace, MatchesFontToolsOracle) {
    const auto oracle = load_oracle();
    // Without this check an unreadable fixture would leave the loop nothing to compare, and the
    // test would pass.
    ASSERT_EQ(oracle.size(), 4u);
    for (const auto& o : oracle) {
        SCOPED_TRACE(o.path);
        auto face = FontFace::parse(read_file(o.path), 0);
        ASSERT_TRUE(face) << face.error().to_string();
        FontFace& f = **face;
        EXPECT_EQ(f.scale(), static_cast<float>(o.upem));
        EXPECT_EQ(f.ascender(), o.ascent);
        EXPECT_EQ(f.descender(), o.descent);
        EXPECT_EQ(f.leading(), o.gap);
        EXPECT_EQ(f.num_glyphs(), static_cast<uint32_t>(o.glyphs));
        EXPECT_TRUE(f.might_have_kerning());
        for (const auto& [c, g] : o.chars) {
            const auto id = f.glyph_id(c);
            if (g.first < 0) {
                EXPECT_FALSE(id) << c;
                continue;
            }
            ASSERT_TRUE(id) << c;
            EXPECT_EQ(*id, g.first) << c;
            EXPECT_EQ(f.advance(*id), g.second) << c;
        }
        // Every printable ASCII pair: the table's value, else 0.
        for (uint32_t l = 32; l < 127; ++l) {
            for (uint32_t r = 32; r < 127; ++r) {
                const auto it = o.kern.find({l, r});
                EXPECT_EQ(f.kerning(l, r), it == o.kern.end() ? 0 : it->second) << l << "," << r;
            }
        }
    }
}

// Notes one letter per command and the x range of the points where commands end. Control points
// are left out of the range, which starts inverted so that the first point sets both ends.
struct Recorder : OutlineSink {
    std::string ops;
    double min_x = 1e9, max_x = -1e9;
    void see(double x) {
        min_x = std::min(min_x, x);
        max_x = std::max(max_x, x);
    }
    void move_to(double x, double) override { ops += 'M', see(x); }
    void line_to(double x, double) override { ops += 'L', see(x); }
    void quadratic_to(double, double, double x, double) override { ops += 'Q', see(x); }
    void cubic_to(double, double, double, double, double x, double) override { ops += 'C', see(x); }
    void close() override { ops += 'Z'; }
};

TEST(FontFace, OutlinesAndSpaces) {
    auto face = FontFace::parse(read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"), 0);
    ASSERT_TRUE(face);
    FontFace& f = **face;
    Recorder space;
    // A space has an advance but no contours: outline() answers false and the sink gets no call.
    EXPECT_FALSE(f.outline(*f.glyph_id(' '), space));
    EXPECT_EQ(space.ops, "");
    EXPECT_EQ(f.advance(*f.glyph_id(' ')), 651);
    Recorder o;
    ASSERT_TRUE(f.outline(*f.glyph_id('o'), o));
    // Two closed contours of quadratic curves.
    EXPECT_EQ(std::count(o.ops.begin(), o.ops.end(), 'M'), 2);
    EXPECT_EQ(std::count(o.ops.begin(), o.ops.end(), 'Z'), 2);
    EXPECT_NE(o.ops.find('Q'), std::string::npos);
    EXPECT_GE(o.min_x, 0);
    EXPECT_LE(o.max_x, *f.advance(*f.glyph_id('o')));
    EXPECT_FALSE(f.outline(60000, o));
    EXPECT_FALSE(f.advance(60000));
}

TEST(FontFace, LookupsAreCachedIncludingMisses) {
    auto face =
        FontFace::parse(read_file("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"), 0);
    ASSERT_TRUE(face);
    FontFace& f = **face;
    EXPECT_FALSE(f.glyph_id(0xE000));
    EXPECT_FALSE(f.glyph_id(0xE000));
    EXPECT_TRUE(f.glyph_id('A'));
    EXPECT_TRUE(f.glyph_id('A'));
    // Four calls on two codes make two lookups, so the miss is remembered like the hit. The count
    // is taken before the kerning call, which may do lookups of its own.
    EXPECT_EQ(f.parser_lookups(), 2u);
    EXPECT_EQ(f.kerning('A', 0xE000), 0);
}

TEST(FontFace, RejectedBytes) {
    auto junk =
        std::make_shared<std::vector<uint8_t>>(std::vector<uint8_t>{'n', 'o', 't', 'a', 'f', 'o', 'n', 't'});
    auto r = FontFace::parse(junk, 0);
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().to_string().empty());
    EXPECT_FALSE(FontFace::parse(std::make_shared<std::vector<uint8_t>>(), 0));
    EXPECT_FALSE(FontFace::parse(read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"), 3));
    // A truncated file either fails to parse or answers without reading past its end.
    auto full = read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    for (size_t cut : {size_t{12}, size_t{300}, full->size() / 2}) {
        auto part =
            std::make_shared<std::vector<uint8_t>>(full->begin(), full->begin() + static_cast<long>(cut));
        auto f = FontFace::parse(part, 0);
        // Both outcomes of the parse are accepted. After a success the results are dropped, as the
        // calls only have to return.
        if (!f) continue;
        Recorder rec;
        if (auto id = (*f)->glyph_id('A')) (void)(*f)->outline(*id, rec);
        (void)(*f)->kerning('A', 'V');
    }
}

// Big-endian helpers for hand-made kern tables.
void be16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

TEST(FontKernTable, Formats) {
    // Version 0 table: a vertical format 0 subtable (ignored), then format 2, then format 3 (Apple).
    std::vector<uint8_t> t;
    be16(t, 0);
    be16(t, 3);
    // vertical format 0: pair (1,2) = 99
    be16(t, 0), be16(t, 6 + 8 + 6), be16(t, 0x0000);
    be16(t, 1), be16(t, 6), be16(t, 0), be16(t, 0);
    be16(t, 1), be16(t, 2), be16(t, 99);
    // horizontal format 2: glyphs 1..2 left classes, 2..3 right classes
    const size_t sub = t.size();
    be16(t, 0), be16(t, 0), be16(t, 0x0201);
    // header 6 + 8 of offsets: left table at 14, right table at 22, array at 30
    be16(t, 4), be16(t, 14), be16(t, 22), be16(t, 30);
    // A left class is the offset of its row: the array starts at 30 and a row of two 16-bit values
    // takes 4 bytes, giving 30 and 34. The right class is added to it: for the pair (2,3), 34 + 2
    // = 36, where -40 is stored.
    be16(t, 1), be16(t, 2), be16(t, 30), be16(t, 34);  // left classes (pre-multiplied, with array offset)
    be16(t, 2), be16(t, 2), be16(t, 0), be16(t, 2);    // right classes
    be16(t, static_cast<uint16_t>(-10)), be16(t, 20), be16(t, 30), be16(t, static_cast<uint16_t>(-40));
    const uint16_t len = static_cast<uint16_t>(t.size() - sub);
    t[sub + 2] = static_cast<uint8_t>(len >> 8), t[sub + 3] = static_cast<uint8_t>(len);
    // horizontal format 1 (state machine), gives nothing
    be16(t, 0), be16(t, 6), be16(t, 0x0101);
    auto k = KernTable::parse(t);
    ASSERT_TRUE(k);
    // The vertical subtable has this pair too; its 99 must not come through.
    EXPECT_FALSE(k->lookup(1, 2).has_value() && *k->lookup(1, 2) == 99);
    EXPECT_EQ(k->lookup(1, 2), -10);
    EXPECT_EQ(k->lookup(1, 3), 20);
    EXPECT_EQ(k->lookup(2, 2), 30);
    EXPECT_EQ(k->lookup(2, 3), -40);
    EXPECT_FALSE(k->lookup(5, 2));
    EXPECT_TRUE(k->might_have_kerning());

    // Apple version 1 table with one format 3 subtable over 3 glyphs.
    std::vector<uint8_t> a;
    be16(a, 1), be16(a, 0), be16(a, 0), be16(a, 1);
    std::vector<uint8_t> body;
    be16(body, 3);  // glyph count
    body.push_back(2), body.push_back(2), body.push_back(2),
        body.push_back(0);                                  // values, left, right classes, flags
    be16(body, 0), be16(body, static_cast<uint16_t>(-77));  // kern values
    body.insert(body.end(), {0, 1, 0});                     // left classes
    body.insert(body.end(), {0, 0, 1});                     // right classes
    body.insert(body.end(), {0, 0, 0, 1});                  // index: (1,1) -> value 1
    const uint32_t alen = static_cast<uint32_t>(8 + body.size());
    be16(a, static_cast<uint16_t>(alen >> 16)), be16(a, static_cast<uint16_t>(alen));
    be16(a, 0x0003), be16(a, 0);
    a.insert(a.end(), body.begin(), body.end());
    auto apple = KernTable::parse(a);
    ASSERT_TRUE(apple);
    // Glyph 1 has left class 1 and glyph 2 right class 1. With two right classes the index entry
    // is 1 * 2 + 1 = 3, which picks value 1, -77. The pair (0,2) lands on entry 1, a stored 0,
    // while glyph 9 is out of range and has no value.
    EXPECT_EQ(apple->lookup(1, 2), -77);
    EXPECT_EQ(apple->lookup(0, 2), 0);
    EXPECT_FALSE(apple->lookup(1, 9));

    // State machine first: no kerning expected from this face.
    std::vector<uint8_t> sm;
    be16(sm, 0), be16(sm, 1), be16(sm, 0), be16(sm, 6), be16(sm, 0x0101);
    // Above, the state machine stood beside a subtable that answers; alone it must not claim
    // kerning.
    EXPECT_FALSE(KernTable::parse(sm)->might_have_kerning());
    // Truncated tables answer nothing instead of reading past the end.
    for (size_t cut = 0; cut < t.size(); ++cut) {
        auto part = KernTable::parse(std::span(t).subspan(0, cut));
        if (part) (void)part->lookup(1, 2);
    }
}

TEST(FontDescriptor, NameAndEquality) {
    const WStr with_nul(std::string_view("Ari\0al", 6));
    const auto d = FontDescriptor::from_parts(with_nul, true, false);
    EXPECT_EQ(d.name.to_utf8(), "Ari");
    const auto a = FontDescriptor::from_parts(WStr("ARIAL"), false, false);
    const auto b = FontDescriptor::from_parts(WStr("arial"), false, false);
    EXPECT_EQ(a, b);
    // Equal descriptors must hash alike or a hash map would miss them. Both ignore the case of the
    // name, which itself keeps its spelling.
    EXPECT_EQ(FontDescriptorHash{}(a), FontDescriptorHash{}(b));
    EXPECT_EQ(a.name.to_utf8(), "ARIAL");
    EXPECT_FALSE(a == FontDescriptor::from_parts(WStr("arial"), false, true));
}

}  // namespace
}  // namespace vindle::font
