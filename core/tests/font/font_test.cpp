/*
 * Tests fonts built from SWF tags, font files and a host renderer, then the text layout and the
 * font lookup that rest on them. Tests that need a font run inside with_mc, which lends them a
 * garbage-collected arena, and build it with the small helpers below. FontSet scales advances from
 * font units to twips, 20 to a pixel, as advance * height / scale; device fonts then round to
 * whole pixels and embedded ones to whole twips. FontMap and DeviceFonts are checked for what they
 * find and for how often they ask the host.
 */
#include <gtest/gtest.h>

#include "core/drawing/drawing.hpp"
#include "core/font/device_fonts.hpp"
#include "core/font/font.hpp"
#include "core/tests/font/test_util.hpp"
#include "gc/gc.hpp"

namespace vindle::font {
namespace {

using font_testing::DEJAVU;
using font_testing::FontFilesUi;
using font_testing::read_font_file;

// Holds no collected objects, so there is nothing to trace; the fonts of a test live in locals of
// its callback.
struct Root final : gc::Object {
    void trace(gc::Tracer&) const override {}
};

// The arena is a local and is gone when this returns, so a test must do its checks inside the
// callback and not carry a font out of it.
template <class F>
void with_mc(F&& f) {
    gc::Arena<Root> arena([](gc::Mutation& mc) { return mc.alloc<Root>(); });
    arena.mutate([&](gc::Mutation& mc, Root&) { f(mc); });
}

WString w(std::string_view s) { return WString::from_utf8(s); }

// Sets just the code and the advance, in font units; shape records stay at their defaults, so the
// glyph serves lookup and measuring tests.
swf::Glyph glyph(uint16_t code, uint16_t advance) {
    swf::Glyph g;
    g.code = code;
    g.advance = advance;
    return g;
}

// Builds an embedded font from a tag. The version decides the scale: 1024 units to the em for 2
// and 20480 for 3, as the tests below expect. With `layout` false the font has no metrics, and the
// `kerning` argument is ignored.
Font compact(gc::Mutation& mc, uint8_t version, std::vector<swf::Glyph> glyphs,
             std::vector<swf::KerningRecord> kerning = {}, bool layout = true) {
    swf::Font f;
    f.version = version;
    f.glyphs = std::move(glyphs);
    if (layout) f.layout = swf::FontLayout{900, 200, 30, std::move(kerning)};
    // A named string, because the span passed below only points at its bytes.
    const std::string name = "Embedded Font";
    return Font::from_swf_tag_compact(mc, f,
                                      std::span(reinterpret_cast<const uint8_t*>(name.data()), name.size()),
                                      {}, common::TextEncoding::Utf8, FontType::Embedded);
}

// The descriptor says DejaVu Sans whatever `file` is. `type` matters for measuring, since it
// decides between pixel and twip rounding and whether kerning has to be requested.
Font dejavu(gc::Mutation& mc, FontType type = FontType::Device, const std::string& file = "DejaVuSans.ttf") {
    return Font::from_font_file(mc, FontDescriptor::from_parts(w("DejaVu Sans"), false, false),
                                read_font_file(DEJAVU + file), 0, type)
        .value();
}

TEST(Font, CompactTagWithoutGlyphsIsEmpty) {
    with_mc([](gc::Mutation& mc) {
        Font f = compact(mc, 2, {});
        EXPECT_EQ(f.source_kind(), GlyphSourceKind::Empty);
        EXPECT_EQ(f.get_glyph_for_char('A'), nullptr);
        EXPECT_EQ(f.get_kerning_offset('A', 'V'), 0);
        // With no glyphs the scale is 1, not the 1024 of a version 2 font, even though a layout
        // was given.
        EXPECT_EQ(f.scale(), 1.0f);
        EXPECT_EQ(f.descriptor().name.to_utf8(), "Embedded Font");
        EXPECT_EQ(f.descriptor().lowercase_name.to_utf8(), "embedded font");
    });
}

TEST(Font, CompactTagGlyphsCodesAndScale) {
    with_mc([](gc::Mutation& mc) {
        Font f2 = compact(mc, 2, {glyph('A', 512), glyph('B', 100), glyph('A', 700), glyph(0xD834, 50)},
                          {{'A', 'B', swf::Twips(-40)}, {'A', 'B', swf::Twips(-60)}});
        ASSERT_EQ(f2.source_kind(), GlyphSourceKind::Memory);
        EXPECT_EQ(f2.scale(), 1024.0f);
        // The later glyph with the same code is found.
        ASSERT_NE(f2.get_glyph_for_char('A'), nullptr);
        EXPECT_EQ(f2.get_glyph_for_char('A')->advance, 700);
        // A surrogate code stands for U+FFFD but is found under its own code.
        const Glyph* s = f2.get_glyph_for_char(0xD834);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->character, char32_t{0xFFFD});
        EXPECT_EQ(f2.get_glyph_for_char('C'), nullptr);
        // Low 16 bits of the character are the key.
        EXPECT_EQ(f2.get_glyph_for_char(0x10041), f2.get_glyph_for_char('A'));
        // Of two records for one pair the later wins, -60 over -40. Order within the pair counts,
        // so B before A has no kerning.
        EXPECT_EQ(f2.get_kerning_offset('A', 'B'), -60);
        EXPECT_EQ(f2.get_kerning_offset('B', 'A'), 0);
        EXPECT_EQ(f2.metrics().ascent, 900);
        EXPECT_EQ(f2.metrics().descent, 200);
        EXPECT_EQ(f2.metrics().leading, 30);
        EXPECT_TRUE(f2.has_layout());

        Font f3 = compact(mc, 3, {glyph('A', 10240)}, {}, false);
        EXPECT_EQ(f3.scale(), 20480.0f);
        EXPECT_FALSE(f3.has_layout());
        EXPECT_EQ(f3.metrics().ascent, 0);
        // Half an em at 20 px in both versions: 200 twips.
        auto set2 = FontSet::single(mc, compact(mc, 2, {glyph('A', 512)}));
        auto set3 = FontSet::single(mc, f3);
        // 512 / 1024 * 400 and 10240 / 20480 * 400 both give 200. The second font has no layout,
        // which measuring does not need.
        EXPECT_EQ(set2.measure(w("A"), EvalParameters{.height = 400}), 200);
        EXPECT_EQ(set3.measure(w("A"), EvalParameters{.height = 400}), 200);
    });
}

TEST(Font, FontFileGlyphsAdvancesAndKerning) {
    with_mc([](gc::Mutation& mc) {
        Font f = dejavu(mc);
        // fontTools: unitsPerEm 2048, hhea ascent 1901, descent 483; advances and kern.
        EXPECT_EQ(f.scale(), 2048.0f);
        EXPECT_EQ(f.metrics().ascent, 1901);
        EXPECT_EQ(f.metrics().descent, 483);
        const Glyph* a = f.get_glyph_for_char('A');
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->advance, 1401);
        EXPECT_EQ(a->shape.kind, GlyphShape::Kind::Drawing);
        ASSERT_TRUE(a->shape.drawing);
        // Outline in font units with y down: 'A' stands on the baseline.
        EXPECT_EQ(a->shape.drawing->shape_bounds().y_max.get(), 0);
        EXPECT_LT(a->shape.drawing->shape_bounds().y_min.get(), -1000);
        const Glyph* space = f.get_glyph_for_char(' ');
        ASSERT_NE(space, nullptr);
        // A space is found as a glyph, not a null pointer: it moves the text on by its advance and
        // has no shape to draw.
        EXPECT_EQ(space->advance, 651);
        EXPECT_EQ(space->shape.kind, GlyphShape::Kind::None);
        EXPECT_EQ(f.get_kerning_offset('A', 'V'), -131);
        EXPECT_TRUE(f.has_kerning_info());
        // The same slot serves later lookups.
        EXPECT_EQ(f.get_glyph_for_char('A'), a);
        // A missing character reaches the parser once.
        const size_t before = f.data()->face->face->parser_lookups();
        EXPECT_EQ(f.get_glyph_for_char(0x10FFFD), nullptr);
        EXPECT_EQ(f.get_glyph_for_char(0x10FFFD), nullptr);
        EXPECT_EQ(f.data()->face->face->parser_lookups(), before + 1);
    });
}

TEST(Font, RejectedFontFileIsAnError) {
    with_mc([](gc::Mutation& mc) {
        auto bytes = std::make_shared<const std::vector<uint8_t>>(
            std::vector<uint8_t>{'n', 'o', 't', 'a', 'f', 'o', 'n', 't'});
        auto f = Font::from_font_file(mc, FontDescriptor::from_parts(w("x"), false, false), bytes, 0,
                                      FontType::Device);
        EXPECT_FALSE(f.has_value());
    });
}

TEST(FontDescriptor, NameCutAtNul) {
    WString name = w("Ab");
    // Pushed by hand, since a C string literal passed to w() would end at the NUL.
    name.push(0);
    name.push('c');
    auto d = FontDescriptor::from_parts(name, true, false);
    EXPECT_EQ(d.name.to_utf8(), "Ab");
    EXPECT_EQ(d.lowercase_name.to_utf8(), "ab");
}

// A host renderer whose glyphs and kerning are given by the test.
class FakeRenderer final : public FontRenderer {
public:
    // Units to the em. At the height of 1000 twips used below, 10 units make one twip and 200
    // units one pixel.
    float scale = 10000.0f;
    std::map<char32_t, int32_t> advances;
    // The two counters let a test tell an answer from the cache from a fresh call to the renderer.
    int kerning_calls = 0;
    int glyph_calls = 0;
    float font_scale() override { return scale; }
    FontMetrics font_metrics() override { return FontMetrics{scale, 8000, 2000, 0}; }
    bool has_kerning_info() override { return true; }
    std::optional<Glyph> render_glyph(char32_t c) override {
        ++glyph_calls;
        auto it = advances.find(c);
        if (it == advances.end()) return std::nullopt;
        Glyph g;
        g.advance = it->second;
        g.character = c;
        g.shape.kind = GlyphShape::Kind::AtlasGlyph;
        return g;
    }
    int32_t calculate_kerning(char32_t, char32_t) override {
        ++kerning_calls;
        return 0;
    }
};

TEST(FontSet, DeviceAdvancesRoundToWholePixels) {
    with_mc([](gc::Mutation& mc) {
        auto r = std::make_shared<FakeRenderer>();
        r->advances = {{'a', 2100}, {'b', 2098},  {'c', 200},  {'d', 100},
                       {'e', -100}, {'f', -2098}, {'g', -2100}};
        // The test keeps its own pointer to the renderer so that it can read the counters
        // afterwards.
        Font f = Font::from_renderer(mc, FontDescriptor::from_parts(w("R"), false, false), r);
        auto set = FontSet::single(mc, f);
        // Spacing and width are in twips. Spacing is rounded to whole pixels on its own, before it
        // is added: -30 twips is -1.5 px, which goes to -2 px or -40 twips. It is left out where
        // the sum would fall below 1.
        struct Case {
            const char* text;
            int32_t letter_spacing;
            int32_t width;
        };
        // Height 1000 twips over 10000 units: 2100 units = 210 twips = 10.5 px -> 11 px.
        const Case cases[] = {
            {"a", 0, 220},   {"b", 0, 200},  // 10.49 px -> 10 px
            {"c", -30, 20},                  // spacing -40 dropped: 20 - 40 < 1
            {"a", -30, 180},                 // 220 - 40
            {"a", 30, 260},                  // 1.5 px spacing rounds to 2 px (half to even)
        };
        for (const auto& c : cases) {
            EXPECT_EQ(
                set.measure(w(c.text), EvalParameters{.height = 1000, .letter_spacing = c.letter_spacing}),
                c.width)
                << c.text << " " << c.letter_spacing;
        }
        // Half a pixel rounds away from zero, on both sides of it; a negative advance
        // is cut toward zero to whole twips first.
        const std::pair<const char*, int32_t> steps[] = {
            {"d", 20},    // 10 twips = 0.5 px -> 1 px
            {"e", -20},   // -0.5 px -> -1 px
            {"f", -200},  // -209.8 twips -> -209 = -10.45 px -> -10 px
            {"g", -220},  // -10.5 px -> -11 px
        };
        // Each text is one character, so `seen` ends up as the step of that glyph. It starts at 0,
        // which no case expects, so a callback that did not run would fail.
        for (const auto& [text, step] : steps) {
            int32_t seen = 0;
            set.evaluate(w(text), EvalParameters{.height = 1000},
                         [&](const EvaluatedGlyph& g) { seen = g.step; });
            EXPECT_EQ(seen, step) << text;
        }
        EXPECT_EQ(set.measure(w("d"), EvalParameters{.height = 1000}), 20);
        // Kerning of a character beyond U+FFFF is 0 without asking the renderer.
        const int before = r->kerning_calls;
        EXPECT_EQ(f.get_kerning_offset(0x1F600, 'a'), 0);
        EXPECT_EQ(r->kerning_calls, before);
        // Glyph results are cached, misses included.
        const int glyphs_before = r->glyph_calls;
        EXPECT_EQ(f.get_glyph_for_char('z'), nullptr);
        EXPECT_EQ(f.get_glyph_for_char('z'), nullptr);
        EXPECT_EQ(r->glyph_calls, glyphs_before + 1);
        // A sweep drops what was not used since the previous sweep.
        f.sweep_caches();
        // Both sweeps are needed: the glyphs were used before the first one and survive it, and
        // unused since then they go in the second.
        f.sweep_caches();
        EXPECT_GT(f.data()->renderer->swept_glyphs_count, 0u);
    });
}

TEST(FontSet, KerningDeviceAlwaysEmbeddedOnRequest) {
    with_mc([](gc::Mutation& mc) {
        // 12 px: A = 240/2048 * 1401 = 164.18, A kerned by V: 240/2048 * 1270 = 148.8.
        auto device = FontSet::single(mc, dejavu(mc, FontType::Device));
        // The device font kerns with or without the flag: 148.8 twips is 7.44 px, rounded to 7 px
        // or 140, and 164.18 is 8.2 px, rounded to 160. The embedded font below drops fractions of
        // a twip instead, and kerns only when asked: 164 becomes 148.
        EXPECT_EQ(device.measure(w("AV"), EvalParameters{.height = 240}), 140 + 160);
        EXPECT_EQ(device.measure(w("AV"), EvalParameters{.height = 240, .kerning = true}), 140 + 160);
        auto embedded = FontSet::single(mc, dejavu(mc, FontType::EmbeddedCFF));
        EXPECT_EQ(embedded.measure(w("AV"), EvalParameters{.height = 240}), 164 + 164);
        EXPECT_EQ(embedded.measure(w("AV"), EvalParameters{.height = 240, .kerning = true}), 148 + 164);
        // Precise: floors of the exact running sum.
        EXPECT_EQ(embedded.measure(w("AAAAAA"), EvalParameters{.height = 240, .precise = true}), 985);
        // Here each step is cut by itself, 6 * 164 = 984, whereas the precise sum 6 * 164.18 =
        // 985.08 is cut to 985.
        EXPECT_EQ(embedded.measure(w("AAAAAA"), EvalParameters{.height = 240}), 6 * 164);
        EXPECT_EQ(embedded.measure(w(""), EvalParameters{.height = 240}), 0);
    });
}

TEST(FontSet, FallbackFontsGiveMissingGlyphs) {
    with_mc([](gc::Mutation& mc) {
        // The main font has A alone, one em wide, so its step equals the height, 2048. B has to
        // come from the third font, past an empty one, and the last character of the text is in
        // none of them.
        Font small = compact(mc, 2, {glyph('A', 1024)});
        Font empty = Font::empty(mc, FontDescriptor::from_parts(w("E"), false, false), FontType::Device);
        auto set =
            FontSet::from_device_fonts(mc, {small, empty, dejavu(mc, FontType::Embedded)}, std::nullopt);
        ASSERT_TRUE(set);
        std::vector<std::pair<size_t, int32_t>> steps;
        std::vector<bool> from_main;
        std::vector<int32_t> tops;
        set->evaluate(w("AB\xe4\xb8\x80"), EvalParameters{.height = 2048}, [&](const EvaluatedGlyph& g) {
            steps.emplace_back(g.position, g.step);
            from_main.push_back(g.font == small);
            tops.push_back(g.y);
        });
        // A tag glyph is drawn from the run's ascent.
        ASSERT_FALSE(tops.empty());
        EXPECT_EQ(tops[0], set->ascent_descent(2048).first);
        // A narrow text and a wide one give the same positions and steps.
        std::vector<std::pair<size_t, int32_t>> narrow, wide;
        set->evaluate(w("AB"), EvalParameters{.height = 2048},
                      [&](const EvaluatedGlyph& g) { narrow.emplace_back(g.position, g.step); });
        // The literal is split because A and B are hex digits: written together, \x80AB would be
        // read as one escape. The leading character does not fit in 8 bits and makes the text
        // wide.
        WString wide_text = WString::from_utf8(
            "\xe4\xb8\x80"
            "AB");
        // The slice drops that character but stays wide, and positions count from the start of the
        // slice, so A is at 0 again.
        set->evaluate(wide_text.as_wstr().slice(1, 3), EvalParameters{.height = 2048},
                      [&](const EvaluatedGlyph& g) { wide.emplace_back(g.position, g.step); });
        EXPECT_EQ(narrow, (std::vector<std::pair<size_t, int32_t>>{{0, 2048}, {1, 1405}}));
        EXPECT_EQ(wide, narrow);
        ASSERT_EQ(steps.size(), 3u);
        EXPECT_EQ(steps[0], (std::pair<size_t, int32_t>{0, 2048}));
        EXPECT_EQ(steps[1].second, 1405);  // DejaVu 'B' at one unit per twip
        EXPECT_EQ(steps[2].second, 0);     // no font has it
        EXPECT_EQ(from_main, (std::vector<bool>{true, false, true}));
        EXPECT_FALSE(FontSet::from_device_fonts(mc, {}, std::nullopt));
    });
}

TEST(FontMap, FirstRegistrationStaysAndFindTriesStyles) {
    with_mc([](gc::Mutation& mc) {
        FontMap map;
        auto make = [&](const char* name, bool b, bool i) {
            return Font::empty(mc, FontDescriptor::from_parts(w(name), b, i), FontType::Device);
        };
        Font plain = make("Face", false, false);
        map.register_with_descriptor(plain, plain.descriptor());
        Font again = make("FACE", false, false);
        // Differs from the first name only in case, so the key is already taken and this call
        // changes nothing.
        map.register_with_descriptor(again, again.descriptor());
        EXPECT_EQ(map.size(), 1u);
        auto key = [](const char* n, bool b, bool i) {
            return FontKey{FontType::Device, FontDescriptor::from_parts(w(n), b, i)};
        };
        EXPECT_EQ(map.get(key("face", false, false)), plain);
        // get() wants the exact style; find() goes on to other styles.
        EXPECT_FALSE(map.get(key("face", true, true)));
        // Only the plain style: bold italic finds it before trying bold only.
        EXPECT_EQ(map.find(key("face", true, true)), plain);
        Font bold = make("Face", true, false);
        map.register_with_descriptor(bold, bold.descriptor());
        EXPECT_EQ(map.find(key("face", true, true)), plain);   // plain before bold only
        EXPECT_EQ(map.find(key("face", false, true)), plain);  // italic: bold italic, plain, bold
        Font bi = make("Face", true, true);
        map.register_with_descriptor(bi, bi.descriptor());
        // The same italic request as before, now answered by bold italic, which is tried ahead of
        // plain.
        EXPECT_EQ(map.find(key("face", false, true)), bi);
        // Another font type is another key.
        EXPECT_FALSE(
            map.find(FontKey{FontType::Embedded, FontDescriptor::from_parts(w("face"), false, false)}));
    });
}

TEST(DeviceFonts, LoadsFromHostOncePerQuery) {
    with_mc([](gc::Mutation& mc) {
        FontFilesUi ui;
        DeviceFonts fonts;
        // Lower case on purpose: the key matches regardless of case, while the loaded font carries
        // its own name.
        const FontKey key{FontType::Device, FontDescriptor::from_parts(w("dejavu sans"), false, false)};
        auto f = fonts.get_or_load_exact_device_font(key, ui, mc);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->descriptor().name.to_utf8(), "DejaVu Sans");
        EXPECT_EQ(f->font_type(), FontType::Device);
        EXPECT_EQ(ui.load_queries.size(), 1u);
        EXPECT_TRUE(fonts.get_or_load_exact_device_font(key, ui, mc));
        const FontKey unknown{FontType::Device, FontDescriptor::from_parts(w("No Such Font"), false, false)};
        EXPECT_FALSE(fonts.get_or_load_exact_device_font(unknown, ui, mc));
        EXPECT_FALSE(fonts.get_or_load_exact_device_font(unknown, ui, mc));
        // One query for each name, although each was asked for twice, so a failed load is
        // remembered too. Checked before the calls below, which may add queries.
        EXPECT_EQ(ui.load_queries.size(), 2u);
        EXPECT_TRUE(fonts.has_exact_device_font(w("Liberation Sans"), true, false, ui, mc));
        EXPECT_FALSE(fonts.has_exact_device_font(w("Liberation Serif"), true, false, ui, mc));
    });
}

TEST(DeviceFonts, RejectedFileRegistersNothing) {
    with_mc([](gc::Mutation& mc) {
        DeviceFonts fonts;
        // Registration parses the bytes, so a file that is no font must leave the map empty.
        auto bytes = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>(64, 0x55));
        fonts.register_device_font(
            mc, FontDefinition{FontDefinition::FontFile{"Broken", false, false, bytes, 0}});
        EXPECT_EQ(fonts.device_fonts().size(), 0u);
    });
}

TEST(DeviceFonts, DefaultFontsFollowTheHostNames) {
    with_mc([](gc::Mutation& mc) {
        FontFilesUi ui;
        DeviceFonts fonts;
        EXPECT_TRUE(fonts.default_font(DefaultFont::Sans, false, false, ui, mc).empty());
        // Names are tried in order, and one the host cannot load is passed over without leaving a
        // gap in the list.
        fonts.set_default_font(DefaultFont::Sans, {"Missing", "DejaVu Sans"});
        auto sans = fonts.default_font(DefaultFont::Sans, false, false, ui, mc);
        ASSERT_EQ(sans.size(), 1u);
        EXPECT_EQ(sans[0].descriptor().name.to_utf8(), "DejaVu Sans");
        // Serif names a font only in its plain style: bold falls back to other styles.
        fonts.set_default_font(DefaultFont::Serif, {"Liberation Serif"});
        // Bold has to be asked first, while no style of the face is registered, to get the empty
        // answer. The plain request on the next line loads the face, and that is what the later
        // bold request finds.
        EXPECT_TRUE(fonts.default_font(DefaultFont::Serif, true, false, ui, mc).empty());
        EXPECT_EQ(fonts.default_font(DefaultFont::Serif, false, false, ui, mc).size(), 1u);
        // The plain style registered since: the cache was emptied, bold finds it.
        auto bold = fonts.default_font(DefaultFont::Serif, true, false, ui, mc);
        ASSERT_EQ(bold.size(), 1u);
        // The request was for bold, but the font returned keeps its own plain descriptor.
        EXPECT_FALSE(bold[0].descriptor().is_bold);
    });
}

TEST(DeviceFonts, SortedListsComeFromTheHost) {
    with_mc([](gc::Mutation& mc) {
        FontFilesUi ui;
        ui.sort_answer = {"Liberation Sans", "DejaVu Sans"};
        DeviceFonts fonts;
        auto list = fonts.get_or_sort_device_fonts(w("Anything"), false, false, ui, mc);
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[0].descriptor().name.to_utf8(), "Liberation Sans");
        EXPECT_EQ(list[1].descriptor().name.to_utf8(), "DejaVu Sans");
        // The name differs from the first request only in case, so the cached list answers and the
        // host is not asked to sort again.
        fonts.get_or_sort_device_fonts(w("anything"), false, false, ui, mc);
        EXPECT_EQ(ui.sort_queries.size(), 1u);
        // Nothing sorted: the exact font.
        ui.sort_answer.clear();
        // A new name is needed here, since the list for the earlier one is cached and clearing the
        // host's answer would not show.
        auto exact = fonts.get_or_sort_device_fonts(w("DejaVu Serif"), false, false, ui, mc);
        ASSERT_EQ(exact.size(), 1u);
        EXPECT_EQ(exact[0].descriptor().name.to_utf8(), "DejaVu Serif");
    });
}

}  // namespace
}  // namespace vindle::font
