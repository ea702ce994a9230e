/*
 * Checks the style sheet code: parsing of CSS text, storing and finding styles by name, and the
 * conversion of property names and font lists. The parser cases go through show(), which flattens
 * a whole result or its error into one string, so each case compares the complete outcome.
 */
#include <string>

#include <gtest/gtest.h>

#include "core/html/style_sheet.hpp"

namespace vindle::html {
namespace {

// "sel{name=value;...}" per rule, or "error:<kind>".
std::string show(std::string_view css) {
    auto r = CssStream(WStr(css)).parse();
    // A failure yields only its kind; no rules that came before it are shown.
    if (!r) return "error:" + std::string(to_string(r.error()));
    std::string s;
    for (const auto& [sel, decls] : *r) {
        s += sel.to_utf8() + "{";
        // The brackets make spaces at the end of a name or value visible.
        for (const auto& [n, v] : decls) s += "[" + n.to_utf8() + "]=[" + v.to_utf8() + "];";
        s += "}";
    }
    return s;
}

TEST(HtmlCss, ParseCases) {
    struct Case {
        std::string_view css;
        std::string expect;
    };
    const Case cases[] = {
        {"p{color:red}", "p{[color]=[red];}"},
        {"p, .c { margin-left : 4px ; }", "p{[margin-left ]=[4px ];}.c{[margin-left ]=[4px ];}"},
        {"p span {}", "error:invalid selector list"},
        {"p {color: red", "error:block not closed"},
        {"p", "error:selector list not closed"},
        {"p {color red;}", "error:expected ':'"},
        {"a:hover {}", "a:hover{}"},
        {"p { font-family: a:b }", "p{[font-family]=[a:b ];}"},
        {"p { font-family: a:b }\n", "error:block not closed"},
        {"/* c */ p /* d */ { /* e */ color: red; }", "p{[color]=[red];}"},
        {"p {color: red\n}", "p{[color]=[red];}"},
        {"p {color: red \n;}", "p{[color]=[red \n];}"},
        {"", ""},
        {" \t/* only */\n ", ""},
        {"/*/ p{a:b} */", ""},
        {"p{a:1;a:2;b:3}", "p{[a]=[2];[b]=[3];}"},
        {"p{font: x:y\nz:w;}", "p{[font]=[x:y];[z]=[w];}"},
    };
    for (const auto& c : cases) EXPECT_EQ(show(c.css), c.expect) << c.css;
}

TEST(HtmlCss, StyleLookupIsCaseSensitive) {
    StyleSheet s;
    TextFormat f;
    f.bold = true;
    s.set_style(WString::from_utf8("p"), f);
    EXPECT_FALSE(s.get_style(WStr("P")));
    ASSERT_TRUE(s.get_style(WStr("p")));
    TextFormat g;
    g.italic = true;
    WString wide = WString::from_utf8("p");
    // 0x100 does not fit in 8 bits and forces the wide form. The slice below then holds just "p"
    // in 16-bit units, which must count as the same key.
    wide.push(0x100);
    s.set_style(WString(WStr(wide).slice(0, 1)), g);  // same key in its 16-bit form
    EXPECT_EQ(s.size(), 1u);
    EXPECT_TRUE(s.get_style(WStr("p"))->italic);
    // The second set_style replaces the whole format and does not merge it, so bold is gone.
    EXPECT_FALSE(s.get_style(WStr("p"))->bold);
}

TEST(HtmlCss, CamelCase) {
    struct Case {
        std::string_view in, out;
    };
    // A dash is dropped and the character after it put in upper case. In "a--b" that character is
    // the second dash, which has no upper case, so it stays and b is left alone.
    const Case cases[] = {{"font-size", "fontSize"}, {"text-decoration", "textDecoration"},
                          {"a--b", "a-b"},           {"-x", "X"},
                          {"abc-", "abc"},           {"plain", "plain"}};
    for (const auto& c : cases) EXPECT_EQ(transform_dashes_to_camel_case(WStr(c.in)).view().to_utf8(), c.out);
    // Without a dash the input is handed back as a view, with no copy made.
    EXPECT_TRUE(transform_dashes_to_camel_case(WStr("plain")).is_borrowed());
}

TEST(HtmlCss, FontList) {
    EXPECT_EQ(parse_font_list(WStr("Arial, sans-serif,  mono")).to_utf8(), "Arial,_sans,_typewriter");
    // Empty entries are skipped. Generic names must match exactly: "serif " has a trailing space
    // and "Serif" a capital, so neither becomes "_serif".
    EXPECT_EQ(parse_font_list(WStr(",,serif ,Serif")).to_utf8(), "serif ,Serif");
    EXPECT_EQ(parse_font_list(WStr(" serif")).to_utf8(), "_serif");
}

}  // namespace
}  // namespace vindle::html
