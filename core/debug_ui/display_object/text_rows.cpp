/*
 * Turns a text field's selection, spans and layout into strings and row structs, and applies edits
 * made in the panel to the field. Titles pass through json_piece to json_quote, while
 * layout_character_rows takes its boxes from layout_box_renderable and its fonts from
 * font_with_glyph. Edits that can change the layout first build a layout context from the
 * UpdateContext and hand it to the field. The vertical scroll edit may also notify the field's
 * scroller, with the AVM1 start time and action counter swapped out meanwhile.
 */
#include "core/debug_ui/display_object/text_rows.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "core/debug_ui/display_object/rows.hpp"
#include "core/debug_ui/names.hpp"
#include "core/display_object/text_layout_context.hpp"

namespace vindle::debug_ui {

using display_object::EditText;

namespace {

// The debug UI's own budget for the scripts an edit starts (see rows.cpp).
template <class F>
void under_time_limit(UpdateContext& context, F&& f) {
    // Both values are put back after f, so what f spends is not charged to a script run already
    // being counted.
    const Instant start = context.avm1_run_start;
    const uint32_t counter = context.avm1_action_counter;
    context.avm1_run_start = std::chrono::steady_clock::now();
    context.avm1_action_counter = 0;
    f();
    context.avm1_run_start = start;
    context.avm1_action_counter = counter;
}

// The width is a minimum: 7 gives "07", 123 stays "123".
std::string two_digits(size_t n) { return fmt::format("{:02}", n); }

// A character below U+10000 as UTF-8 (U+0000 as one NUL byte).
std::string bmp_utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        // Three bytes cover U+0800 to U+FFFF: U+2022 becomes E2 80 A2.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

}  // namespace

std::string json_quote(wstr::WStr piece) {
    const std::string utf8 = wstr::WString::from_wstr(piece).to_utf8();
    std::string out = "\"";
    for (const char ch : utf8) {
        // Where char is signed, the bytes of a multi-byte UTF-8 sequence are negative and would
        // pass the test for c < 0x20; as unsigned they are copied unchanged.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case 0x08: out += "\\b"; break;
            case 0x09: out += "\\t"; break;
            case 0x0A: out += "\\n"; break;
            case 0x0C: out += "\\f"; break;
            case 0x0D: out += "\\r"; break;
            default:
                if (c < 0x20)
                    out += fmt::format("\\u{:04x}", c);
                else
                    out += ch;
        }
    }
    return out + "\"";
}

std::string json_piece(wstr::WStr text, size_t from, size_t to) {
    // The two tests together also put `from` within the text, so slice gets a valid range.
    if (from > to || to > text.len()) return "\"\"";
    return json_quote(text.slice(from, to));
}

std::optional<std::string> selection_text(const std::optional<TextSelection>& selection) {
    if (!selection) return std::nullopt;
    if (selection->is_caret()) return std::to_string(selection->from);
    return fmt::format("{} - {}", selection->start(), selection->end());
}

std::string layout_line_title(const html::LayoutLine& line, wstr::WStr text) {
    return "Line " + two_digits(line.index) + " (" + json_piece(text, line.start, line.end) + ")";
}

std::string layout_box_title(const html::LayoutBox& box, size_t index, wstr::WStr text) {
    using K = html::LayoutContent::Kind;
    const html::LayoutContent& c = box.content;
    switch (c.kind) {
        case K::Text: return "Text box " + two_digits(index) + " (" + json_piece(text, c.start, c.end) + ")";
        case K::Bullet: return "Bullet box " + two_digits(index) + " (\"\")";
        case K::Drawing: return "Drawing box " + two_digits(index) + " (\"\")";
    }
    return {};
}

std::string layout_box_range(const html::LayoutBox& box) {
    const html::LayoutContent& c = box.content;
    if (c.kind == html::LayoutContent::Kind::Text) return fmt::format("{}\u2013{}", c.start, c.end);
    return fmt::format("{}\u2013{}", c.position, c.position);
}

std::string text_size_text(std::pair<int32_t, int32_t> size) {
    // Twenty twips make a pixel: 2410 shows as 120.50.
    return fmt::format("{:.2f}, {:.2f}", size.first / 20.0, size.second / 20.0);
}

bool layout_box_renderable(const html::LayoutBox& box, wstr::WStr text) {
    using K = html::LayoutContent::Kind;
    const html::LayoutContent& c = box.content;
    switch (c.kind) {
        // layout_character_rows relies on these range checks: they keep c.end - c.start from
        // wrapping and text[c.start + j] in bounds.
        case K::Text: return c.start <= c.end && c.end <= text.len() && static_cast<bool>(c.font);
        case K::Bullet: return static_cast<bool>(c.font);
        case K::Drawing: return false;
    }
    return false;
}

std::optional<font::Font> font_with_glyph(const font::FontSet& set, char32_t c) {
    // The main font may be empty, so it is tested before it is asked for a glyph; the fallbacks
    // are treated the same way.
    if (set.main_font() && set.main_font().get_glyph_for_char(c) != nullptr) return set.main_font();
    for (const font::Font& f : set.fallbacks())
        if (f && f.get_glyph_for_char(c) != nullptr) return f;
    return std::nullopt;
}

std::vector<LayoutCharacterRow> layout_character_rows(const html::LayoutLine& line, wstr::WStr text) {
    static constexpr uint16_t BULLET = 0x2022;
    std::vector<LayoutCharacterRow> rows;
    for (const html::LayoutBox& box : line.boxes) {
        if (!layout_box_renderable(box, text)) continue;
        const html::LayoutContent& c = box.content;
        const bool bullet = c.kind == html::LayoutContent::Kind::Bullet;
        // A bullet has no characters of its own in the text, so it yields one row at its position.
        const size_t start = bullet ? c.position : c.start;
        const size_t count = bullet ? 1 : c.end - c.start;
        for (size_t j = 0; j < count; ++j) {
            const uint16_t unit = bullet ? BULLET : text[c.start + j];
            // Half of a surrogate pair has no UTF-8 form. U+1F600 thus takes two rows, coded
            // 0xd83d and 0xde00, each with U+0000 as its character and in its font lookup.
            const char32_t ch = (unit >= 0xD800 && unit <= 0xDFFF) ? U'\0' : char32_t{unit};
            LayoutCharacterRow row;
            row.index = start + j;
            row.code = fmt::format("0x{:x}", unit);
            row.character = bmp_utf8(ch);
            row.font = font_with_glyph(c.font, ch);
            // Points into `line`, so the rows must not outlive it.
            row.format = &c.text_format;
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

std::vector<SpanRow> span_rows(const EditText& field) {
    const html::FormatSpans& spans = field.text_spans();
    const wstr::WStr source = spans.displayed_text();
    const size_t length = field.text().len();
    std::vector<SpanRow> rows;
    size_t p = 0;
    for (size_t i = 0; i < spans.spans().size(); ++i) {
        const size_t n = spans.spans()[i].length;
        // Ranges are clamped to the length of text(), but the slice comes from displayed_text(),
        // so `end` is checked again below. The bracketed number stays unclamped: a span of 8 over
        // a text of 5 reads "0–5 (8)".
        const size_t start = std::min(p, length), end = std::min(p + n, length);
        p = end;
        if (end > source.len()) break;
        rows.push_back({fmt::format("{}\u2013{} ({})", start, end, n),
                        wstr::WString::from_wstr(source.slice(start, end)).to_utf8(), i});
    }
    return rows;
}

std::string hscroll_max_text(double max) { return "(max " + shortest_decimal(max) + "px)"; }

std::array<uint8_t, 4> premultiplied(swf::Color c) {
    if (c.a == 255) return {c.r, c.g, c.b, 255};
    if (c.a == 0) return {0, 0, 0, 0};
    auto mul = [&](uint8_t v) {
        // Rounded division by 255 in integers: v = 200 with a = 128 gives 25728, then (25728 +
        // 100) >> 8 = 100.
        const uint32_t t = uint32_t{v} * c.a + 128;
        return static_cast<uint8_t>((t + (t >> 8)) >> 8);
    };
    return {mul(c.r), mul(c.g), mul(c.b), c.a};
}

swf::Color unpremultiplied(std::array<uint8_t, 4> p) {
    const uint8_t a = p[3];
    // Zero alpha would divide by zero and 255 would change nothing, so both keep their channels as
    // they are.
    if (a == 0 || a == 255) return swf::Color{p[0], p[1], p[2], a};
    const float f = 255.0f / static_cast<float>(a);
    auto div = [&](uint8_t v) {
        // Rounding can lose a step: 100 at alpha 128 comes back as 199, not 200. The clamp catches
        // channels larger than their alpha.
        return static_cast<uint8_t>(std::clamp(static_cast<float>(v) * f + 0.5f, 0.0f, 255.0f));
    };
    return swf::Color{div(p[0]), div(p[1]), div(p[2]), a};
}

void set_layout_flag_from_ui(UpdateContext& context, EditText& field, uint16_t flag, bool on) {
    html::LibraryLayoutContext layout = display_object::update_layout_context(context);
    field.set_flag_relayout(layout, flag, on);
}

void set_autosize_from_ui(UpdateContext& context, EditText& field, AutoSizeMode mode) {
    html::LibraryLayoutContext layout = display_object::update_layout_context(context);
    // The mode is set before the relayout, which starts at index 0.
    field.set_autosize(layout, mode);
    field.relayout_from(layout, false, 0);
}

void relayout_from_ui(UpdateContext& context, EditText& field) {
    html::LibraryLayoutContext layout = display_object::update_layout_context(context);
    field.relayout_from(layout, false, 0);
}

void set_html_text_from_ui(UpdateContext& context, EditText& field, std::string_view utf8) {
    html::LibraryLayoutContext layout = display_object::update_layout_context(context);
    // Held in a local so that the view passed on stays valid during the call.
    const wstr::WString html = wstr::WString::from_utf8(utf8);
    field.set_html_text(layout, html.as_wstr());
}

void set_hscroll_from_ui(EditText& field, double px) { field.set_hscroll(px); }

void set_scroll_from_ui(UpdateContext& context, EditText& field, uint32_t line) {
    // The stored value is compared, not `line`, so a request that leaves the field's scroll where
    // it was notifies nobody.
    const uint32_t before = field.scroll();
    field.set_scroll(static_cast<double>(line));
    // A script's "scroll" handler runs under the debug UI's time limit.
    if (field.scroll() != before) under_time_limit(context, [&] { field.on_scroller(context, true); });
}

}  // namespace vindle::debug_ui
