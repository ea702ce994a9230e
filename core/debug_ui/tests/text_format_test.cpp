// The texts of the shared text-format views and the AVM1 Number editor's
// reading of its field.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/debug_ui/avm1_window.hpp"
#include "core/debug_ui/text_format.hpp"

namespace vindle::debug_ui {
namespace {

using State = TextFormatRow::State;

wstr::WString w(const char* s) { return wstr::WString::from_utf8(s); }

// With display cleared as well, nothing in the format is set, so a row that comes out as Set or
// Empty in these tests comes from what the test itself assigned.
html::TextFormat nothing_set() {
    html::TextFormat f;
    f.display.reset();  // a fresh format says Block
    return f;
}

TEST(TextFormatView, AFormatWithNothingSetShowsNineteenNoneRowsOrNone) {
    const auto rows = text_format_rows(nothing_set(), false);
    // The order matters as much as the wording: labels are compared index by index, so moving a
    // call inside text_format_rows fails here too.
    const std::vector<std::string_view> labels{
        "Font Face",   "Font Size",    "Color",  "Align",        "Bold?",    "Italic?", "Underline?",
        "Left Margin", "Right Margin", "Indent", "Block Indent", "Kerning?", "Leading", "Letter Spacing",
        "Tab Stops",   "Bullet?",      "URL",    "Target",       "Display"};
    // A fatal check, because the loop below indexes labels by the position in rows.
    ASSERT_EQ(rows.size(), labels.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].label, labels[i]);
        EXPECT_EQ(rows[i].state, State::Unset) << labels[i];
    }
    EXPECT_TRUE(text_format_rows(nothing_set(), true).empty());
}

TEST(TextFormatView, SetPropertiesShowTheirTexts) {
    html::TextFormat f = nothing_set();
    // An empty string is still a set value, so its row must survive hide_unset.
    f.font = w("");
    f.size = 12;
    f.color = swf::Color{255, 0, 0, 255};
    f.align = swf::TextAlign::Justify;
    // Likewise false is a value, not an absence: the row reads "false" instead of being left out.
    f.bold = false;
    f.leading = 10.5;
    f.letter_spacing = -0.25;
    f.tab_stops = std::vector<double>{20, 40, 12.5};
    f.url = w("http://a/b");
    f.target = w("_blank");
    f.display = html::TextDisplay::None;
    // Eleven properties were assigned and eleven rows come back, in the view's order and not the
    // order of assignment. Whole numbers show two forms: the font size 12 is "12", while tab stops
    // go through double_debug_text and 20 becomes "20.0".
    const std::vector<TextFormatRow> expected{
        {"Font Face", State::Empty, ""},
        {"Font Size", State::Set, "12"},
        {"Color", State::Set, "Color(0xff0000ff)"},
        {"Align", State::Set, "Justify"},
        {"Bold?", State::Set, "false"},
        {"Leading", State::Set, "10.5"},
        {"Letter Spacing", State::Set, "-0.25"},
        {"Tab Stops", State::Set, "[20.0, 40.0, 12.5]"},
        {"URL", State::Set, "http://a/b"},
        {"Target", State::Set, "_blank"},
        {"Display", State::Set, "None"},  // a set None, not the dimmed one
    };
    EXPECT_EQ(text_format_rows(f, true), expected);
    // Shown with every row, the empty font name is still "Empty" and the rest "None".
    const auto all = text_format_rows(f, false);
    ASSERT_EQ(all.size(), 19u);
    EXPECT_EQ(all[0].state, State::Empty);
    EXPECT_EQ(all[5].label, "Italic?");
    EXPECT_EQ(all[5].state, State::Unset);
}

TEST(TextFormatView, DoublesInTheDebugFormKeepAPoint) {
    struct Case {
        double v;
        const char* text;
    };
    // These cover the branches of double_debug_text: 12 gains ".0", 1e21 and 1.5e-7 take the
    // exponent form, and 0.0001 sits on the lower limit and stays plain.
    for (const Case& c : {Case{12, "12.0"}, Case{0.5, "0.5"}, Case{-3, "-3.0"}, Case{1e21, "1e21"},
                          Case{1.5e-7, "1.5e-7"}, Case{0.0001, "0.0001"}, Case{123456.75, "123456.75"},
                          Case{NAN, "NaN"}, Case{-INFINITY, "-inf"}, Case{-0.0, "-0.0"}})
        EXPECT_EQ(double_debug_text(c.v), c.text) << c.v;
}

TEST(StyleSheetView, SelectorsSortByCodeUnit) {
    html::StyleSheet sheet;
    EXPECT_TRUE(sorted_selectors(sheet).empty());
    // The formats are all alike because only the order is tested. By code unit '.' (0x2E) comes
    // before 'P' (0x50), which comes before 'a' (0x61), so capitals precede small letters.
    for (const char* s : {".b", "p", ".a", "P", "a", ".ab"}) sheet.set_style(w(s), html::TextFormat{});
    std::vector<std::string> order;
    for (const auto& s : sorted_selectors(sheet)) order.push_back(s.to_utf8());
    EXPECT_EQ(order, (std::vector<std::string>{".a", ".ab", ".b", "P", "a", "p"}));
}

TEST(Avm1NumberEditor, ReadsPlainDecimalsAndTheWordsOnly) {
    struct Case {
        const char* text;
        double value;  // NaN also for an error
        const char* error;
    };
    const char* invalid = "invalid float literal";
    // Several rejected texts are ones strtod would take in whole or in part, such as " 1", "0x10"
    // and "1e", so the reader cannot be swapped for a bare strtod call.
    const Case cases[] = {
        {"1e3", 1000, ""},          {"-2.5", -2.5, ""},
        {"+.5", 0.5, ""},           {"7.", 7, ""},
        {"1E-2", 0.01, ""},         {"0.1", 0.1, ""},
        {"InFinity", INFINITY, ""}, {"-inf", -INFINITY, ""},
        {"NaN", NAN, ""},           {"", NAN, "cannot parse float from empty string"},
        {" 1", NAN, invalid},       {"1 ", NAN, invalid},
        {"0x10", NAN, invalid},     {".", NAN, invalid},
        {"1e", NAN, invalid},       {"1e+", NAN, invalid},
        {"--1", NAN, invalid},      {"infinit", NAN, invalid},
        {"1,5", NAN, invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto r = parse_edit_number(c.text);
        // The error text picks the branch, not the value: the "NaN" row also holds NAN but has to
        // parse.
        if (*c.error != '\0') {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), c.error);
        } else if (std::isnan(c.value)) {
            ASSERT_TRUE(r);
            // NaN is unequal to itself, so EXPECT_EQ could not confirm it.
            EXPECT_TRUE(std::isnan(*r));
        } else {
            ASSERT_TRUE(r) << r.error();
            EXPECT_EQ(*r, c.value);
        }
    }
}

}  // namespace
}  // namespace vindle::debug_ui
