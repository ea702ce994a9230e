/*
 * Parses small pieces of HTML and checks the text, the format spans and the errors that result,
 * often for several SWF versions because the rules change between them. Most tests go through
 * parse, which supplies a known default format, and read the result with text_of and span_at. The
 * last tests call the lower layers directly: entity decoding, the event reader and the attribute
 * reader. Tables pair an input with its expected outcome, and the input is printed on failure.
 */
#include <string>

#include <gtest/gtest.h>

#include "core/html/html_writer.hpp"
#include "core/html/style_sheet.hpp"
#include "core/html/text_format.hpp"
#include "core/html/xml_reader.hpp"

namespace vindle::html {
namespace {

WString W(std::string_view s) { return WString::from_utf8(s); }

FormatSpans parse(std::string_view html, uint8_t version = 8, bool multiline = true, bool condense = false,
                  const StyleSheet* sheet = nullptr) {
    // Known defaults make inherited values visible: a size of 12 or the font Times in a result
    // means the markup did not change it.
    TextFormat def;
    def.font = W("Times");
    def.size = 12;
    return FormatSpans::from_html(WStr(html), def, sheet, multiline, condense, version);
}

std::string text_of(const FormatSpans& fs) { return fs.text().to_utf8(); }

// pos must lie inside the text, because the optional index is read without a check. The reference
// points into fs, so the field has to be kept in a variable and not passed as a temporary.
const TextSpan& span_at(const FormatSpans& fs, size_t pos) { return fs.spans().at(*fs.span_index_at(pos)); }

TEST(HtmlReader, TextCases) {
    struct Case {
        std::string_view html;
        uint8_t version;
        bool multiline;
        bool condense;
        std::string expect;
    };
    // Several rows differ by version alone. A single-line field drops paragraph breaks in SWF 7
    // but keeps them in SWF 6. Condensing removes the leading space in SWF 8 and leaves one in SWF
    // 7. Blank text between elements vanishes in SWF 7 and stays in SWF 8. An image takes one
    // space in the text in SWF 8 and nothing in SWF 6. Carriage return and line feed each become a
    // break, so "\r\n" gives two.
    const Case cases[] = {
        {"<p>a</p><p>b</p>", 8, true, false, "a\rb\r"},
        {"<p>a</p><p>b</p>", 7, false, false, "ab"},
        {"<p>a</p><p>b</p>", 6, false, false, "a\rb\r"},
        {"a<br/>b", 8, true, false, "a\rb"},
        {"a<br>b", 8, true, false, "a\rb"},
        {"a<br>b", 8, false, false, "ab"},
        {"a<sbr>b", 8, false, false, "a\rb"},
        {"a\r\nb", 8, true, false, "a\r\rb"},
        {"&AMP;&#x41;&#X41;&foo;a & b", 8, true, false, "&A&#X41;&foo;a & b"},
        {"x&#xD800;y", 8, true, false, "xy"},
        {"<p>  a   b  </p>", 8, true, true, "a b \r"},
        {"<p>  a   b  </p>", 7, true, true, " a b \r"},
        {"<b>a</b>   <b>b</b>", 7, true, false, "ab"},
        {"<b>a</b>   <b>b</b>", 8, true, false, "a   b"},
        {"<img src='a.png'>", 6, true, false, ""},
        {"<img src='a.png'>", 8, true, false, " "},
        {"<li>a</li><li>b</li>", 8, true, false, "a\rb\r"},
        {"x<li>a</li>", 8, true, false, "x\ra\r"},
        {"<![CDATA[zz]]><!-- c -->a<?pi x?>", 8, true, false, "a"},
        {"<unknown>a</unknown>b", 8, true, false, "ab"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text_of(parse(c.html, c.version, c.multiline, c.condense)), c.expect) << c.html;
    }
}

TEST(HtmlReader, MisnestedEndTagsAreIgnored) {
    FormatSpans a = parse("<b>x</i>y</b>z");
    EXPECT_TRUE(span_at(a, 0).bold);
    EXPECT_TRUE(span_at(a, 1).bold);
    EXPECT_FALSE(span_at(a, 2).bold);
    FormatSpans b = parse("<b><i>x</b>y</i>z");
    EXPECT_TRUE(span_at(b, 1).bold && span_at(b, 1).italic);
    EXPECT_TRUE(span_at(b, 2).bold);  // B stays open to the end
    EXPECT_FALSE(span_at(b, 2).italic);
}

TEST(HtmlReader, FontSizeCases) {
    struct Case {
        std::string_view html;
        uint8_t version;
        double size;
    };
    // Signed sizes are relative to the default of 12: +2 gives 14, and -20 gives -8, which is
    // raised to 1. The upper limit of 127 applies in SWF 12 and is gone in 13. Digits are read up
    // to the first other character, so "12.5" gives 12 and "px" gives no size. The huge number
    // stops at 2147483647, and 12 is added without overflow.
    const Case cases[] = {
        {"<font size='+2'>x</font>", 8, 14},
        {"<font size='-20'>x</font>", 8, 1},
        {"<font size='200'>x</font>", 12, 127},
        {"<font size='200'>x</font>", 13, 200},
        {"<font size='12.5'>x</font>", 8, 12},
        {"<font size='14px'>x</font>", 8, 14},
        {"<font size='px'>x</font>", 8, 12},
        {"<font size='+99999999999999999999999'>x</font>", 13, 2147483659.0},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.html, c.version).spans().at(0).size, c.size) << c.html;
    // A relative size with no size known anywhere is ignored.
    const FormatSpans none =
        FormatSpans::from_html(WStr("<font size='+2'>x</font>"), TextFormat{}, nullptr, true, false, 8);
    EXPECT_EQ(none.spans().at(0).size, 12.0);
}

TEST(HtmlReader, FontColourAndKerning) {
    struct Case {
        std::string_view html;
        uint8_t version;
        Color color;
        bool kerning;
    };
    // The digits after # are read as one number and its low 24 bits are used. "#F00" is 0xF00, so
    // red is 0 and green 15, unlike the CSS short form; "#12345678" loses its top byte. A name
    // without # leaves the colour alone. Kerning is read from SWF 8 on.
    const Case cases[] = {
        {"<font color='#FF0000'>x</font>", 8, {255, 0, 0, 0}, false},
        {"<font color='red'>x</font>", 8, {0, 0, 0, 0}, false},
        {"<font color='#F00'>x</font>", 8, {0, 15, 0, 0}, false},
        {"<font color='#12345678'>x</font>", 8, {0x34, 0x56, 0x78, 0}, false},
        {"<font color='# ab'>x</font>", 8, {0, 0, 0xab, 0}, false},
        {"<font kerning='1'>x</font>", 8, {}, true},
        {"<font kerning='1'>x</font>", 7, {}, false},
    };
    for (const auto& c : cases) {
        const FormatSpans fs = parse(c.html, c.version);
        EXPECT_EQ(fs.spans().at(0).color, c.color) << c.html;
        EXPECT_EQ(fs.spans().at(0).kerning, c.kerning) << c.html;
    }
}

// The three inputs have an unquoted value, a missing value and an unclosed quote. Such an error
// discards the whole field, even the "a" already read, but one empty span and the default format
// remain.
TEST(HtmlReader, AttributeErrorGivesEmptyField) {
    for (std::string_view html : {"a<font size=3>x</font>", "<p align>x</p>", "<b x='1>y"}) {
        const FormatSpans fs = parse(html);
        EXPECT_EQ(text_of(fs), "") << html;
        EXPECT_EQ(fs.spans().size(), 1u);
        EXPECT_EQ(fs.spans().at(0).length, 0u);
        EXPECT_EQ(fs.default_format().font->to_utf8(), "Times");
    }
}

// Broken markup outside the attributes stops the parse without undoing it, so the text before that
// point stays.
TEST(HtmlReader, ReaderErrorKeepsWhatWasBuilt) {
    EXPECT_EQ(text_of(parse("<b>abc</b><i")), "abc");
    EXPECT_EQ(text_of(parse("ab<!-- open")), "ab");
}

TEST(HtmlReader, ImageRun) {
    const FormatSpans fs =
        parse("a<img src='p&amp;q.png' width='10' id='i' align='right' checkPolicyFile='TRUE'>b", 8);
    ASSERT_EQ(text_of(fs), "a b");
    // The image stands in the text as the single space at position 1, with a span of its own.
    const TextSpan& img = span_at(fs, 1);
    ASSERT_TRUE(img.image);
    EXPECT_EQ(img.size, 2.0);
    EXPECT_EQ(img.image->src.to_utf8(), "p&q.png");
    EXPECT_EQ(img.image->width, 10.0);
    // An attribute that is not given stays unset, which differs from a height of 0.
    EXPECT_FALSE(img.image->height);
    EXPECT_EQ(img.image->align, ImageAlign::Right);
    EXPECT_TRUE(img.image->check_policy_file);
}

TEST(HtmlReader, ParagraphEndTakesLastFont) {
    const FormatSpans fs = parse("<p><a href='u'><b><font face='X' size='20'>a</font></b></a></p>");
    ASSERT_EQ(text_of(fs), "a\r");
    // Position 1 is the break added by </p>. It takes face and size from the last font element
    // although that is closed by then, but not the bold flag or the link.
    const TextSpan& nl = span_at(fs, 1);
    EXPECT_EQ(nl.font.to_utf8(), "X");
    EXPECT_EQ(nl.size, 20.0);
    EXPECT_FALSE(nl.bold);
    EXPECT_TRUE(nl.url.is_empty());
    EXPECT_EQ(span_at(fs, 0).url.to_utf8(), "u");
}

TEST(HtmlReader, AttributesAndAlignment) {
    const FormatSpans fs = parse("<P ALIGN='Center' align='right'><A HREF=\"h\" target='_blank'>x</A></P>");
    EXPECT_EQ(fs.spans().at(0).align, TextAlign::Right);  // the last occurrence counts
    EXPECT_EQ(fs.spans().at(0).url.to_utf8(), "h");
    EXPECT_EQ(fs.spans().at(0).target.to_utf8(), "_blank");
    // Attribute values are raw: no entity decoding outside IMG.
    EXPECT_EQ(parse("<a href='a&amp;b'>x</a>").spans().at(0).url.to_utf8(), "a&amp;b");
    // SWF 7 and below align the default format left.
    TextFormat def;
    // The centred default is overridden because the version is 7.
    def.align = TextAlign::Center;
    EXPECT_EQ(FormatSpans::from_html(WStr("x"), def, nullptr, true, false, 7).spans().at(0).align,
              TextAlign::Left);
}

TEST(HtmlReader, TextFormatElement) {
    const FormatSpans fs =
        parse("<textformat leftmargin='4' indent='x' tabstops=' 10, y ,20'>a</textformat>");
    const TextSpan& s = fs.spans().at(0);
    // The two kinds of bad number differ: an indent that is not a number becomes 0, while a bad
    // entry in the tab stop list is left out and the others keep their order. Spaces around
    // entries are ignored.
    EXPECT_EQ(s.left_margin, 4.0);
    EXPECT_EQ(s.indent, 0.0);
    EXPECT_EQ(s.tab_stops, (std::vector<double>{10, 20}));
}

TEST(HtmlReader, StyleSheetSelectors) {
    // Element styles are stored under the plain name and class styles with a leading dot. The
    // class is found without regard to case, as 'HOT' shows. The sheet is passed by pointer and
    // must live through the parse.
    StyleSheet sheet;
    TextFormat p;
    p.size = 30;
    sheet.set_style(W("p"), p);
    TextFormat cls;
    cls.bold = true;
    sheet.set_style(W(".hot"), cls);
    TextFormat hidden;
    hidden.display = TextDisplay::None;
    sheet.set_style(W("hide"), hidden);
    TextFormat inl;
    inl.display = TextDisplay::Inline;
    sheet.set_style(W("inl"), inl);
    const FormatSpans fs = parse("<p>a<span class='HOT'>b</span></p>", 8, true, false, &sheet);
    EXPECT_EQ(span_at(fs, 0).size, 30.0);
    EXPECT_TRUE(span_at(fs, 1).bold);
    // Hidden text, and an unrecognised element inside it showing its text again.
    EXPECT_EQ(text_of(parse("a<hide>b<x>c</x></hide>", 8, true, false, &sheet)), "ac\r");
    // The inline element adds no line break, whereas the hidden one above still leaves one after
    // its text.
    EXPECT_EQ(text_of(parse("a<inl>b</inl>c", 8, true, false, &sheet)), "abc");
}

// B, I and U take their element's style too: the style's colour on the bold run,
// and a style that says otherwise wins over the element's own flag.
TEST(HtmlReader, StyleSheetStylesBoldItalicUnderline) {
    StyleSheet sheet;
    TextFormat green;
    green.color = Color{0, 0x88, 0, 0};
    sheet.set_style(W("b"), green);
    TextFormat upright;
    // False is a set value here and differs from leaving the flag out. The style for "b" leaves
    // bold unset, so B still turns it on.
    upright.italic = false;
    sheet.set_style(W("i"), upright);
    const FormatSpans fs = parse("a<b>b</b><i>c</i><u>d</u>", 8, true, false, &sheet);
    EXPECT_EQ(text_of(fs), "abcd");
    // The runs before and after the bold one must not pick up the green of its style.
    EXPECT_NE(span_at(fs, 0).color, green.color);
    EXPECT_TRUE(span_at(fs, 1).bold);
    EXPECT_EQ(span_at(fs, 1).color, green.color);
    EXPECT_FALSE(span_at(fs, 2).italic);
    EXPECT_TRUE(span_at(fs, 3).underline);
    EXPECT_NE(span_at(fs, 3).color, green.color);
}

// Depth and attribute count are far above ordinary markup. A reader that recursed once per element
// could run out of stack here, and the "y" shows that all 5000 elements were closed again. For the
// long tag just the text is checked, not whether the size after 2000 other attributes takes
// effect.
TEST(HtmlReader, DeepNestingAndManyAttributes) {
    std::string deep;
    for (int i = 0; i < 5000; ++i) deep += "<b>";
    deep += "x";
    for (int i = 0; i < 5000; ++i) deep += "</b>";
    deep += "y";
    const FormatSpans fs = parse(deep);
    EXPECT_EQ(text_of(fs), "xy");
    EXPECT_TRUE(span_at(fs, 0).bold);
    EXPECT_FALSE(span_at(fs, 1).bold);
    std::string many = "<font";
    for (int i = 0; i < 2000; ++i) many += " a='1'";
    many += " size='30'>x</font>";
    EXPECT_EQ(text_of(parse(many)), "x");
}

TEST(HtmlEntity, Cases) {
    struct Case {
        std::string_view in;
        std::optional<std::string_view> out;
    };
    // Text without an ampersand gives no result, while text with one gives a string even when
    // nothing in it could be decoded. Numbers are cut to 16 bits: 65601 is 65536 + 65, so it gives
    // "A". Names match in any case, but the hexadecimal mark must be a small x. A lone surrogate
    // is dropped.
    const Case cases[] = {
        {"plain", std::nullopt},
        {"&amp;&LT;&Gt;&quot;&apos;", "&<>\"'"},
        {"&#65;&#x41;&#X41;", "AA&#X41;"},
        {"&#65601;", "A"},
        {"&#+66;", "B"},
        {"&#;&#x;&#zz;", "&#;&#x;&#zz;"},
        {"a&b&amp;", "a&b&"},
        {"tail&amp", "tail&amp"},
        {"&#xDC00;z", "z"},
    };
    for (const auto& c : cases) {
        const auto r = process_html_entity(WStr(c.in));
        ASSERT_EQ(r.has_value(), c.out.has_value()) << c.in;
        if (r) {
            EXPECT_EQ(r->to_utf8(), *c.out) << c.in;
        }
    }
    // -1 cut to 16 bits is 0xFFFF. The unit is compared directly, with no conversion to UTF-8 in
    // between.
    const auto ffff = process_html_entity(WStr("&#-1;"));
    ASSERT_TRUE(ffff);
    EXPECT_EQ((*ffff)[0], 0xFFFF);
    const auto nbsp = process_html_entity(WStr("&nbsp;"));
    EXPECT_EQ((*nbsp)[0], 0xA0);
}

TEST(XmlReader, EventsAndAttributes) {
    XmlReader r("<a x='1' y=\"2\"/>t</b  ><!DOCTYPE d [<!x>]>");
    std::vector<std::string> seen;
    while (true) {
        auto e = r.next();
        ASSERT_TRUE(e);
        if (e->kind == XmlEventKind::Eof) break;
        // The number is the position of the kind in its enum, so reordering XmlEventKind changes
        // the expected strings. The self-closing tag gives a start and an end event, and the
        // brackets in the DOCTYPE keep an inner ">" from ending it.
        seen.push_back(std::to_string(static_cast<int>(e->kind)) + ":" + std::string(e->name) + ":" +
                       std::string(e->text));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"0:a:", "1:a:", "2::t", "1:b:", "7::DOCTYPE d [<!x>]"}));
    // The second argument is the largest number of attributes to return. Repeated names are all
    // kept in order, which leaves the choice between them to the caller, and a ">" inside quotes
    // is part of the value.
    auto attrs = read_attributes(" x='1' y = \"a>b\" x='3'", 10);
    ASSERT_TRUE(attrs);
    ASSERT_EQ(attrs->size(), 3u);
    EXPECT_EQ((*attrs)[1].value, "a>b");
    EXPECT_EQ(read_attributes(" x", 10).error().kind, AttrErrorKind::ExpectedEq);
    EXPECT_EQ(read_attributes(" x=1", 10).error().kind, AttrErrorKind::UnquotedValue);
    EXPECT_EQ(read_attributes(" x='1", 10).error().kind, AttrErrorKind::ExpectedQuote);
    // Reaching the limit is not an error: the third attribute is left out and the first two are
    // returned.
    EXPECT_EQ(read_attributes(" a='1' b='2' c='3'", 2)->size(), 2u);
}

TEST(HtmlReader, WideInputRoundTripsThroughUtf8) {
    // The two bytes are the UTF-8 form of U+0100, which does not fit in one byte, so the reader
    // gets wide input. The entity after it adds a second wide character from ASCII markup.
    WString html = W("<b>\xC4\x80</b>&#x263A;");
    const FormatSpans fs = FormatSpans::from_html(html, TextFormat{}, nullptr, true, false, 8);
    ASSERT_EQ(fs.text().len(), 2u);
    EXPECT_EQ(fs.text()[0], 0x100);
    EXPECT_EQ(fs.text()[1], 0x263A);
    EXPECT_TRUE(fs.spans().at(0).bold);
}

}  // namespace
}  // namespace vindle::html
