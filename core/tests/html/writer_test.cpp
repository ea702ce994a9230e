/*
 * Checks the HTML written for formatted text, from single tags up to whole documents. The first
 * tests drive FormatState by hand: set_span opens and closes the tags a run needs, the caller then
 * pushes the run's text into the same output, and close_tags_till ends what is still open. The
 * later ones go through write_html, reading its output back with FormatSpans::from_html or
 * comparing it with tags produced by hand. The last test holds html_equals to the same result as
 * writing the text and comparing.
 */
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "core/html/html_writer.hpp"
#include "core/html/text_format.hpp"

namespace vindle::html {
namespace {

WString HTML_WRITER_W(std::string_view s) { return WString::from_utf8(s); }

// Every run shares font and length, so a test sees only the tags caused by the property it
// changes. The length 1 matches the single x that write pushes for it.
TextSpan run(double size = 12) {
    TextSpan s;
    s.font = HTML_WRITER_W("Arial");
    s.size = size;
    s.length = 1;
    return s;
}

// Drives the state as the field writer does: each run's text after set_span.
std::string write(const std::vector<TextSpan>& runs, uint8_t version = 8) {
    WString out;
    // The state keeps writing to out, so the text pushed between two set_span calls lands inside
    // the tags opened by the first.
    FormatState st(out, version);
    for (const auto& r : runs) {
        st.set_span(r);
        out.push('x');
    }
    // TEXTFORMAT is the outermost tag, so this closes everything that is open, even when no
    // TEXTFORMAT was opened.
    st.close_tags_till(HtmlTag::TEXTFORMAT);
    return out.to_utf8();
}

TEST(HtmlWriter, SingleRun) {
    EXPECT_EQ(write({run()}),
              "<P ALIGN=\"LEFT\"><FONT FACE=\"Arial\" SIZE=\"12\" COLOR=\"#000000\" LETTERSPACING=\"0\" "
              "KERNING=\"0\">x</FONT></P>");
}

TEST(HtmlWriter, NestedFontsOnlyForChanges) {
    // The inner FONT names only the size, the one attribute that differs from the FONT around it.
    // Going back to 12 closes the inner tag instead of opening a third, as the outer one already
    // fits.
    EXPECT_EQ(write({run(12), run(14), run(12)}),
              "<P ALIGN=\"LEFT\"><FONT FACE=\"Arial\" SIZE=\"12\" COLOR=\"#000000\" LETTERSPACING=\"0\" "
              "KERNING=\"0\">x<FONT SIZE=\"14\">x</FONT>x</FONT></P>");
}

TEST(HtmlWriter, StyleChangesReopen) {
    TextSpan b = run(), bi = run();
    b.bold = true;
    bi.bold = bi.italic = true;
    const std::string html = write({b, bi});
    EXPECT_NE(html.find("<B>x</B><B><I>x</I></B>"), std::string::npos) << html;
}

TEST(HtmlWriter, TextFormatOnlyWhenNothingOpen) {
    TextSpan plain = run(), margin = run();
    margin.left_margin = 5;
    // The second run joins a paragraph that is already open. TEXTFORMAT has to stand around P, so
    // the margin is not written at all.
    const std::string same_line = write({plain, margin});
    EXPECT_EQ(same_line.find("TEXTFORMAT"), std::string::npos);

    WString out;
    FormatState st(out, 8);
    st.set_span(plain);
    // Closing everything first is what lets the next set_span open a TEXTFORMAT for the margin.
    st.close_tags_till(HtmlTag::TEXTFORMAT);
    st.set_span(margin);
    st.close_tags_till(HtmlTag::TEXTFORMAT);
    EXPECT_NE(out.to_utf8().find("</P><TEXTFORMAT LEFTMARGIN=\"5\"><P ALIGN"), std::string::npos)
        << out.to_utf8();

    TextSpan nan = run();
    nan.left_margin = std::numeric_limits<double>::quiet_NaN();
    // NaN differs from the default margin, so the tag is written. Searching backwards from
    // position 0 can only match at the start of the string.
    EXPECT_EQ(write({nan}).rfind("<TEXTFORMAT LEFTMARGIN=\"NaN\">", 0), 0u);
}

TEST(HtmlWriter, ImageBeforeOrAfterLink) {
    TextSpan img = run();
    img.url = HTML_WRITER_W("u");
    img.image = TextSpanImage{};
    img.image->src = HTML_WRITER_W("a.png");
    // The width is written without its fraction: 10.7 becomes 10.
    img.image->width = 10.7;
    const std::string v7 = write({img}, 7);
    const std::string v8 = write({img}, 8);
    // Up to version 7 shown here the image stands before the link, while in version 8 it stands
    // inside it, after the opening A tag.
    EXPECT_LT(v7.find("<IMG SRC=\"a.png\" WIDTH=\"10\">"), v7.find("<A HREF"));
    EXPECT_GT(v8.find("<IMG"), v8.find("<A HREF=\"u\" TARGET=\"\">"));
}

TEST(HtmlWriter, Numbers) {
    struct Case {
        double v;
        std::string_view s;
    };
    // Numbers are written without an exponent, so 1.5e-7 becomes 0.00000015 and 1e21 gets all its
    // 22 digits. The sign of negative zero is kept. 9007199254740991 and 9007199254740992 lie on
    // either side of the limit up to which a double holds every integer exactly.
    const Case cases[] = {{12, "12"},
                          {12.5, "12.5"},
                          {-0.25, "-0.25"},
                          {1e21, "1000000000000000000000"},
                          {1.5e-7, "0.00000015"},
                          {std::numeric_limits<double>::quiet_NaN(), "NaN"},
                          {0.1, "0.1"},
                          {255, "255"},
                          {-12, "-12"},
                          {-0.0, "-0"},
                          {9007199254740991.0, "9007199254740991"},
                          {9007199254740992.0, "9007199254740992"},
                          {1e16, "10000000000000000"},
                          // The shortest digits spelled out, not the double's exact integer
                          // (123456789012345683968).
                          {1.2345678901234568e20, "123456789012345680000"},
                          {-3e20, "-300000000000000000000"}};
    for (const auto& c : cases) {
        WString out;
        push_number(out, c.v);
        EXPECT_EQ(out.to_utf8(), c.s);
    }
}

TEST(HtmlWriter, RoundTripIsStable) {
    // The first write closes every paragraph; from then on writer(parser(x)) is a
    // fixed point.
    const std::string_view corpus[] = {
        "<p align='center'>Hello <b>world</b></p>",
        "<textformat leftmargin='3' tabstops='10,20'><li>one</li><li><i>two</i></li></textformat>",
        "<font face='A' size='20' color='#102030' letterSpacing='1.5' kerning='1'>a<font "
        "size='+2'>b</font>c</font>",
        "<a href='http://x/?a=1&amp;b' target='_self'>link</a> &lt;tag&gt; &quot;q&apos;",
        "<u>under</u><br>line<br/>",
    };
    for (const auto html : corpus) {
        const FormatSpans a = FormatSpans::from_html(WStr(html), TextFormat{}, nullptr, true, false, 10);
        const WString w1 = write_html(a, 10);
        const FormatSpans b = FormatSpans::from_html(w1, TextFormat{}, nullptr, true, false, 10);
        const WString w2 = write_html(b, 10);
        const FormatSpans c = FormatSpans::from_html(w2, TextFormat{}, nullptr, true, false, 10);
        // The comparison starts with the second write, since the text of a may lack the closing
        // paragraph break that b has gained from the first.
        EXPECT_EQ(write_html(c, 10).to_utf8(), w2.to_utf8()) << html;
        EXPECT_EQ(b.text().to_utf8(), c.text().to_utf8()) << html;
    }
    // The image tag reads back with its attributes (its placeholder space is written
    // as text, so each read adds one more space).
    const FormatSpans img = FormatSpans::from_html(
        WStr("x<img src='i.png' width='4' height='5' hspace='1' vspace='2' id='n' align='right'>y"),
        TextFormat{}, nullptr, true, false, 10);
    const FormatSpans img2 =
        FormatSpans::from_html(write_html(img, 10), TextFormat{}, nullptr, true, false, 10);
    // Run 0 is the x and run 1 the image. The assertion stops the test before the next line would
    // dereference an image that is not there.
    ASSERT_TRUE(img2.spans().at(1).image);
    EXPECT_TRUE(*img2.spans().at(1).image == *img.spans().at(1).image);
    const FormatSpans esc = FormatSpans::from_html(WStr("a&lt;b"), TextFormat{}, nullptr, true, false, 10);
    // Reading turns the entity into a plain < character, so the writer has to escape it again or
    // the next read would see a tag.
    EXPECT_NE(write_html(esc, 10).to_utf8().find(">a&lt;b<"), std::string::npos);
}

TEST(HtmlWriter, EveryParagraphOfARunOpensTheSameTags) {
    // Each paragraph of one run written as closing everything and setting the run
    // again, against the writer (which copies the tags of a reopened run).
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table must not capture anything.
        void (*shape)(TextSpan&);
        uint8_t version;
    };
    const Case cases[] = {
        {"plain", [](TextSpan&) {}, 10},
        {"styles", [](TextSpan& s) { s.bold = s.italic = s.underline = true; }, 10},
        {"link",
         [](TextSpan& s) {
             s.url = HTML_WRITER_W("http://x/");
             s.target = HTML_WRITER_W("_blank");
             s.bold = true;
         },
         10},
        {"block formats",
         [](TextSpan& s) {
             s.left_margin = 4;
             s.indent = 2.5;
             s.tab_stops = {10, 20};
             s.align = TextAlign::Center;
         },
         10},
        {"bullet", [](TextSpan& s) { s.bullet = true; }, 10},
        {"image v7",
         [](TextSpan& s) {
             s.url = HTML_WRITER_W("u");
             s.image = TextSpanImage{};
             s.image->src = HTML_WRITER_W("a.png");
         },
         7},
        {"image v8",
         [](TextSpan& s) {
             s.image = TextSpanImage{};
             s.image->src = HTML_WRITER_W("a.png");
             s.image->width = 3;
         },
         8},
    };
    for (const Case& c : cases) {
        // The two sizes keep the runs distinct for each shape. The shape is applied to the first
        // run only.
        TextSpan first = run(12), second = run(14);
        c.shape(first);
        const std::string_view text = "a\nb\rc\nd";
        first.length = 5;   // "a\nb\rc": three paragraphs of one run
        second.length = 2;  // "\nd": the break, then a paragraph of its own
        WString units = HTML_WRITER_W(text);
        const FormatSpans spans(std::move(units), {first, second}, TextFormat{});

        WString expected;
        {
            FormatState st(expected, c.version);
            st.set_span(spans.spans()[0]);
            for (const char* piece : {"a", "b", "c"}) {
                // The run is already set for the first piece, so only b and c begin with closing
                // and setting again.
                if (piece[0] != 'a') {
                    st.close_tags_till(HtmlTag::TEXTFORMAT);
                    st.set_span(spans.spans()[0]);
                }
                expected.push_str(WStr(piece));
            }
            // The second run begins with the line break, so its tags are opened before the break
            // and closed at once. In the plain case this leaves a FONT of size 14 with no text in
            // it, which the writer has to produce as well.
            st.set_span(spans.spans()[1]);
            st.close_tags_till(HtmlTag::TEXTFORMAT);
            st.set_span(spans.spans()[1]);
            expected.push_str(WStr("d"));
            st.close_tags_till(HtmlTag::TEXTFORMAT);
        }
        EXPECT_EQ(write_html(spans, c.version).to_utf8(), expected.to_utf8()) << c.name;
    }
}

TEST(HtmlWriter, ColoursAreTwoUpperCaseHexDigitsEach) {
    const FormatSpans spans = FormatSpans::from_html(WStr("<font color='#0ab0ff'>c</font>"), TextFormat{},
                                                     nullptr, true, false, 10);
    // Lower-case input comes out in upper case, and the leading zero of 0A is kept, so each
    // channel has two digits.
    EXPECT_NE(write_html(spans, 10).to_utf8().find(" COLOR=\"#0AB0FF\" "), std::string::npos);
}

// The text of one paragraph, as the writer gives it, without the tags around it.
std::string paragraph_text(std::string_view html) {
    // KERNING is the last attribute of the first FONT, so the text starts right after it. This
    // holds only for a single paragraph with kerning 0 and no nested FONT.
    constexpr std::string_view last_attribute = "KERNING=\"0\">";
    const size_t start = html.find(last_attribute) + last_attribute.size();
    return std::string(html.substr(start, html.rfind("</FONT>") - start));
}

TEST(HtmlWriter, TextIsEscapedInNarrowAndWideText) {
    struct Case {
        std::u16string_view text;
        std::string_view written;
    };
    // Five characters are escaped: &, <, >, and both quotes. The characters =, ? and @ are
    // neighbours of < and > in ASCII and must pass unchanged. The euro sign does not fit in one
    // byte, so its rows cover wide text, with escapes after it and without a plain character
    // before it.
    const Case cases[] = {
        {u"plain", "plain"},
        {u"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e&apos;f"},
        {u"&&", "&amp;&amp;"},
        {u"<x>", "&lt;x&gt;"},
        {u"euro \u20ac & <b>", "euro \u20ac &amp; &lt;b&gt;"},
        {u"\u20ac'", "\u20ac&apos;"},
        {u"=?@", "=?@"},
    };
    for (const Case& c : cases) {
        WString text;
        for (const char16_t u : c.text) text.push(static_cast<uint16_t>(u));
        TextSpan span = run();
        // The length has to be read before the text is moved away on the next line, and it must
        // cover the whole text.
        span.length = text.len();
        const FormatSpans spans(std::move(text), {span}, TextFormat{});
        EXPECT_EQ(paragraph_text(write_html(spans, 10).to_utf8()), c.written);
    }
}

TEST(HtmlWriter, EachLineBreakEndsAParagraph) {
    const FormatSpans spans =
        FormatSpans::from_html(WStr("one\rtwo\nthree"), TextFormat{}, nullptr, true, false, 10);
    const std::string html = write_html(spans, 10).to_utf8();
    size_t paragraphs = 0;
    // The space after <P limits the count to paragraph tags with attributes, which the writer
    // always gives them here through ALIGN.
    for (size_t at = html.find("<P "); at != std::string::npos; at = html.find("<P ", at + 1)) ++paragraphs;
    EXPECT_EQ(paragraphs, 3u) << html;
    for (const std::string_view line : {">one<", ">two<", ">three<"})
        EXPECT_NE(html.find(line), std::string::npos) << html;
}

TEST(HtmlWriter, HtmlEqualsIsEqualityWithTheWrittenText) {
    // Long enough to be compared in several pieces.
    std::string source;
    for (int i = 0; i < 400; ++i)
        source += "<p>Line " + std::to_string(i) + " <b>with</b> &amp; <font size='14'>more</font></p>";
    const FormatSpans spans = FormatSpans::from_html(WStr(source), TextFormat{}, nullptr, true, false, 10);
    const WString written = write_html(spans, 10);
    // Makes sure that the positions changed below, up to 9000, exist and that the text spans more
    // than three blocks of 4096 units.
    ASSERT_GT(written.len(), 3u * 4096);
    EXPECT_TRUE(html_equals(spans, 10, written));

    // Copies the written text with the lowest bit of unit i flipped. The unit is then certain to
    // differ while the length stays the same, so only comparing the content can find it.
    const auto changed_at = [&](size_t i) {
        WString other;
        for (size_t k = 0; k < written.len(); ++k)
            other.push(k == i ? static_cast<uint16_t>(written.as_wstr().unit(k) ^ 1)
                              : written.as_wstr().unit(k));
        return other;
    };
    // The first and last unit, one in the middle, and the two on either side of 4096, where a
    // comparison in pieces could miss one.
    for (const size_t i : {size_t{0}, size_t{4095}, size_t{4096}, size_t{9000}, written.len() - 1})
        EXPECT_FALSE(html_equals(spans, 10, changed_at(i))) << i;
    // A text that matches all the way but ends one unit early, or goes on for one more, is not
    // equal.
    EXPECT_FALSE(html_equals(spans, 10, written.as_wstr().slice(0, written.len() - 1)));
    WString longer = written;
    longer.push('x');
    EXPECT_FALSE(html_equals(spans, 10, longer));
    EXPECT_FALSE(html_equals(spans, 10, WStr("")));

    // A wide copy of the same text is the same text.
    WString wide;
    // The euro sign forces wide storage for all that follows. The slice from wide_at, which is 1,
    // leaves it out again, so the content equals the written text.
    wide.push(0x20ac);
    const size_t wide_at = wide.len();
    wide.push_str(written);
    EXPECT_TRUE(html_equals(spans, 10, wide.as_wstr().slice(wide_at, wide.len())));

    const FormatSpans empty = FormatSpans::from_html(WStr(""), TextFormat{}, nullptr, true, false, 10);
    // An empty text writes nothing at all, not even an empty paragraph.
    EXPECT_TRUE(html_equals(empty, 10, WStr("")));
    EXPECT_FALSE(html_equals(empty, 10, WStr("x")));
}

}  // namespace
}  // namespace vindle::html
