#pragma once
// What the Text panel shows of a text field, without the GUI: the selection,
// the span list, the layout's line and box titles with their text quoted as
// JSON, and the edits the panel makes.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/context.hpp"
#include "core/display_object/edit_text.hpp"
#include "core/html/layout.hpp"
#include "wstr/wstr.hpp"

namespace vindle::debug_ui {

// `piece` as a JSON string literal: quotes and backslashes escaped, the
// control characters as \b \t \n \f \r or \u00xx, everything else kept.
std::string json_quote(wstr::WStr piece);
// The piece from..to of `text` quoted; an out-of-range piece quotes as "".
std::string json_piece(wstr::WStr text, size_t from, size_t to);

// "None" (none), "5" (a caret) or "3 - 9".
std::optional<std::string> selection_text(const std::optional<TextSelection>& selection);

// "Line 07 (\"...\")".
std::string layout_line_title(const html::LayoutLine& line, wstr::WStr text);
// "Text box 00 (\"...\")", "Bullet box 01 (\"\")", "Drawing box 02 (\"\")".
std::string layout_box_title(const html::LayoutBox& box, size_t index, wstr::WStr text);
// "0–11" (an en dash); a bullet or drawing box shows its position twice.
std::string layout_box_range(const html::LayoutBox& box);
// "120.50, 14.00".
std::string text_size_text(std::pair<int32_t, int32_t> size);

// Whether a box shows font rows and characters: a text box whose range lies
// within `text` and that has a font set, or a bullet box with a font set.
bool layout_box_renderable(const html::LayoutBox& box, wstr::WStr text);
// The font of `set` that has a glyph for `c`: the main font, else the first
// fallback that has one; none when no font can draw it.
std::optional<font::Font> font_with_glyph(const font::FontSet& set, char32_t c);

// One row of a line's character table: one code unit of a renderable box.
struct LayoutCharacterRow {
    size_t index = 0;                          // in the field's text (a bullet: its position)
    std::string code;                          // "0x41", "0x2022"
    std::string character;                     // UTF-8; a surrogate shows as U+0000 (one NUL byte)
    std::optional<font::Font> font;            // none: no font of the box's set has a glyph
    const html::TextFormat* format = nullptr;  // the box's, owned by the layout
};
// The rows of `line`'s renderable boxes in order; a bullet is U+2022.
std::vector<LayoutCharacterRow> layout_character_rows(const html::LayoutLine& line, wstr::WStr text);

struct SpanRow {
    std::string range;  // "0–5 (5)"
    std::string text;
    size_t index = 0;  // of the span
};
// The rows of the Span List, ending at the first span that runs past the text.
std::vector<SpanRow> span_rows(const display_object::EditText& field);

// The H Scroll drag field's maximum text: "(max 12.5px)".
std::string hscroll_max_text(double max);

// The colour button's conversions: to the picker's premultiplied colour, and
// back from it.
std::array<uint8_t, 4> premultiplied(swf::Color c);
swf::Color unpremultiplied(std::array<uint8_t, 4> p);

// ---- edits through the field; each relays out where the field's look depends on it

// "Word Wrap", "Multiline", "Password": set the flag and lay the field out again.
void set_layout_flag_from_ui(UpdateContext& context, display_object::EditText& field, uint16_t flag, bool on);
// "Autosize".
void set_autosize_from_ui(UpdateContext& context, display_object::EditText& field, AutoSizeMode mode);
// "Relayout" (the whole text).
void relayout_from_ui(UpdateContext& context, display_object::EditText& field);
// "Set" of the HTML editor.
void set_html_text_from_ui(UpdateContext& context, display_object::EditText& field, std::string_view utf8);
// "H Scroll" and "V Scroll", called only when the user moved the drag field.
void set_hscroll_from_ui(display_object::EditText& field, double px);
void set_scroll_from_ui(UpdateContext& context, display_object::EditText& field, uint32_t line);

}  // namespace vindle::debug_ui
