#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "core/html/html_writer.hpp"
#include "core/html/text_format.hpp"

namespace vindle::html {
namespace {

WString HTML_WRITER_W(std::string_view s) { return WString::from_utf8(s); }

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
    FormatState st(out, version);
    for (const auto& r : runs) {
        st.set_span(r);
        out.push('x');
    }
    st.close_tags_till(HtmlTag::TEXTFORMAT);
    return out.to_utf8();
}

TEST(HtmlWriter, SingleRun) {
    EXPECT_EQ(write({run()}),
              "<P ALIGN=\"LEFT\"><FONT FACE=\"Arial\" SIZE=\"12\" COLOR=\"#000000\" LETTERSPACING=\"0\" "
              "KERNING=\"0\">x</FONT></P>");
}

TEST(HtmlWriter, NestedFontsOnlyForChanges) {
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
    const std::string same_line = write({plain, margin});
    EXPECT_EQ(same_line.find("TEXTFORMAT"), std::string::npos);

    WString out;
    FormatState st(out, 8);
    st.set_span(plain);
    st.close_tags_till(HtmlTag::TEXTFORMAT);
    st.set_span(margin);
    st.close_tags_till(HtmlTag::TEXTFORMAT);
    EXPECT_NE(out.to_utf8().find("</P><TEXTFORMAT LEFTMARGIN=\"5\"><P ALIGN"), std::string::npos)
        << out.to_utf8();

    TextSpan nan = run();
    nan.left_margin = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(write({nan}).rfind("<TEXTFORMAT LEFTMARGIN=\"NaN\">", 0), 0u);
}

TEST(HtmlWriter, ImageBeforeOrAfterLink) {
    TextSpan img = run();
    img.url = HTML_WRITER_W("u");
    img.image = TextSpanImage{};
    img.image->src = HTML_WRITER_W("a.png");
    img.image->width = 10.7;
    const std::string v7 = write({img}, 7);
    const std::string v8 = write({img}, 8);
    EXPECT_LT(v7.find("<IMG SRC=\"a.png\" WIDTH=\"10\">"), v7.find("<A HREF"));
    EXPECT_GT(v8.find("<IMG"), v8.find("<A HREF=\"u\" TARGET=\"\">"));
}

TEST(HtmlWriter, Numbers) {
    struct Case {
        double v;
        std::string_view s;
    };
    const Case cases[] = {{12, "12"},
                          {12.5, "12.5"},
                          {-0.25, "-0.25"},
                          {1e21, "1000000000000000000000"},
                          {1.5e-7, "0.00000015"},
                          {std::numeric_limits<double>::quiet_NaN(), "NaN"},
                          {0.1, "0.1"}};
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
    ASSERT_TRUE(img2.spans().at(1).image);
    EXPECT_TRUE(*img2.spans().at(1).image == *img.spans().at(1).image);
    const FormatSpans esc = FormatSpans::from_html(WStr("a&lt;b"), TextFormat{}, nullptr, true, false, 10);
    EXPECT_NE(write_html(esc, 10).to_utf8().find(">a&lt;b<"), std::string::npos);
}

}  // namespace
}  // namespace vindle::html
