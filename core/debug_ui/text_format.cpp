/*
 * Turns text formats and style sheets into plain texts and draws those texts with ImGui.
 * text_format_rows sends the properties through add or add_text, which settle whether a row is
 * unset, empty or set, and show_text_format then draws from that state alone. show_style_sheet
 * walks the sorted selectors and passes the format of an opened section to show_text_format with
 * unset rows hidden. The functions that build texts make no ImGui calls, so they work without a
 * GUI context, while the two show functions need a current one.
 */
#include "core/debug_ui/text_format.hpp"

#include <fmt/format.h>
#include <imgui/imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "core/avm2/value.hpp"
#include "core/debug_ui/avm2_window.hpp"

namespace vindle::debug_ui {

namespace {

using Row = TextFormatRow;

// Whole numbers come out without a point, 12 as "12", which is why double_debug_text has to add
// one.
std::string shortest(double v) { return number_text(vindle::avm2::Value::number(v)); }

// `text` runs only on a present value, so the formatters take a plain T and need no case for a
// missing one. The row keeps `label` as a view, so the characters must outlive the rows; the
// callers here pass literals.
template <class T, class F>
void add(std::vector<Row>& rows, bool hide_unset, std::string_view label, const std::optional<T>& value,
         F text) {
    if (!value) {
        if (!hide_unset) rows.push_back(Row{label, Row::State::Unset, {}});
        return;
    }
    rows.push_back(Row{label, Row::State::Set, text(*value)});
}

// An empty string gets its row even with hide_unset, since it was set; a missing or non-empty one
// is left to add.
void add_text(std::vector<Row>& rows, bool hide_unset, std::string_view label,
              const std::optional<wstr::WString>& value) {
    if (value && value->as_wstr().is_empty()) {
        rows.push_back(Row{label, Row::State::Empty, {}});
        return;
    }
    add(rows, hide_unset, label, value, [](const wstr::WString& s) { return s.to_utf8(); });
}

std::string flag(bool b) { return b ? "true" : "false"; }

}  // namespace

std::string double_debug_text(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    // Zero has to leave before the range test, where it would count as under 1e-4 and take the
    // exponent form. It equals -0.0, so only signbit tells the two apart.
    if (v == 0.0) return std::signbit(v) ? "-0.0" : "0.0";
    const double a = std::fabs(v);
    if (a >= 1e16 || a < 1e-4) {
        char buf[64];
        // Looks for the fewest significant digits that read back as the same double: 1.5e-7 fails
        // with one digit and stops at two, as "1.5e-07". Seventeen digits are enough for any
        // double. %e counts digits after the point, hence precision - 1.
        for (int precision = 1; precision <= 17; ++precision) {
            std::snprintf(buf, sizeof buf, "%.*e", precision - 1, v);
            if (std::strtod(buf, nullptr) == v) break;
        }
        // d.ddde+XX -> d.ddde XX without the plus sign and leading zeros.
        std::string s = buf;
        const size_t e = s.find('e');
        std::string mantissa = s.substr(0, e);
        // atoi reads "+21" as 21 and "-07" as -7, so writing the number back drops the plus sign
        // and the zeros.
        const int exponent = std::atoi(s.c_str() + e + 1);
        return mantissa + "e" + std::to_string(exponent);
    }
    std::string s = shortest(v);
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
}

std::vector<TextFormatRow> text_format_rows(const html::TextFormat& f, bool hide_unset) {
    std::vector<Row> rows;
    const auto number = [](double d) { return shortest(d); };
    add_text(rows, hide_unset, "Font Face", f.font);
    add(rows, hide_unset, "Font Size", f.size, number);
    add(rows, hide_unset, "Color", f.color,
        [](swf::Color c) { return fmt::format("Color(0x{:02x}{:02x}{:02x}{:02x})", c.r, c.g, c.b, c.a); });
    add(rows, hide_unset, "Align", f.align,
        [](swf::TextAlign a) { return std::string(swf::text_align_name(a)); });
    add(rows, hide_unset, "Bold?", f.bold, flag);
    add(rows, hide_unset, "Italic?", f.italic, flag);
    add(rows, hide_unset, "Underline?", f.underline, flag);
    add(rows, hide_unset, "Left Margin", f.left_margin, number);
    add(rows, hide_unset, "Right Margin", f.right_margin, number);
    add(rows, hide_unset, "Indent", f.indent, number);
    add(rows, hide_unset, "Block Indent", f.block_indent, number);
    add(rows, hide_unset, "Kerning?", f.kerning, flag);
    add(rows, hide_unset, "Leading", f.leading, number);
    add(rows, hide_unset, "Letter Spacing", f.letter_spacing, number);
    // A list that is set but has no stops shows as "[]" in state Set; Empty is kept for strings.
    add(rows, hide_unset, "Tab Stops", f.tab_stops, [](const std::vector<double>& stops) {
        std::string s = "[";
        for (size_t i = 0; i < stops.size(); ++i) s += (i == 0 ? "" : ", ") + double_debug_text(stops[i]);
        return s + "]";
    });
    add(rows, hide_unset, "Bullet?", f.bullet, flag);
    add_text(rows, hide_unset, "URL", f.url);
    add_text(rows, hide_unset, "Target", f.target);
    add(rows, hide_unset, "Display", f.display,
        [](html::TextDisplay d) { return std::string(html::to_string(d)); });
    return rows;
}

std::vector<wstr::WString> sorted_selectors(const html::StyleSheet& sheet) {
    std::vector<wstr::WString> names = sheet.selectors();
    std::stable_sort(names.begin(), names.end(),
                     [](const wstr::WString& a, const wstr::WString& b) { return a < b; });
    return names;
}

void show_text_format(const html::TextFormat& format, bool hide_unset) {
    // ImGui wants EndTable only after a BeginTable that returned true, so the early return must
    // skip it.
    if (!ImGui::BeginTable("text_format", 2, ImGuiTableFlags_RowBg)) return;
    for (const Row& row : text_format_rows(format, hide_unset)) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        // The label is a view that need not end in a null character, so both ends are passed.
        ImGui::TextUnformatted(row.label.data(), row.label.data() + row.label.size());
        ImGui::TableNextColumn();
        switch (row.state) {
            case Row::State::Unset: ImGui::TextDisabled("None"); break;
            case Row::State::Empty: ImGui::TextDisabled("Empty"); break;
            case Row::State::Set: ImGui::TextUnformatted(row.value.c_str()); break;
        }
    }
    ImGui::EndTable();
}

void show_style_sheet(const html::StyleSheet& sheet) {
    for (const wstr::WString& name : sorted_selectors(sheet)) {
        const std::string title = name.to_utf8();
        if (!ImGui::CollapsingHeader(title.c_str())) continue;
        // The table inside has the same fixed name for every selector, so the pushed title keeps
        // the tables of two open sections apart. The continue above comes before the push, which
        // keeps PushID and PopID paired.
        ImGui::PushID(title.c_str());
        if (auto format = sheet.get_style(name.as_wstr())) {
            show_text_format(*format, true);
        } else {
            ImGui::TextDisabled("No styles");
        }
        ImGui::PopID();
    }
}

}  // namespace vindle::debug_ui
