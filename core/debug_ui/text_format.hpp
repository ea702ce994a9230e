#pragma once
// The shared text-format views: `show_text_format` draws every property of a
// TextFormat as a two-column table, `show_style_sheet` one collapsing section
// per selector of a StyleSheet with its format. Both read only and keep no
// state; their texts come from the plain functions below.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/html/style_sheet.hpp"
#include "core/html/text_format.hpp"

namespace vindle::debug_ui {

// One row of the text-format table.
struct TextFormatRow {
    enum class State : uint8_t { Unset, Empty, Set };
    std::string_view label;
    State state = State::Unset;
    std::string value;  // the text of a set property
    friend bool operator==(const TextFormatRow&, const TextFormatRow&) = default;
};

// The 19 rows in their fixed order; the unset ones left out when `hide_unset`.
std::vector<TextFormatRow> text_format_rows(const html::TextFormat& format, bool hide_unset);

// A double as the tab-stop list shows it: always with a decimal point
// ("20.0", "0.5"), an exponent past 1e16 or under 1e-4 ("1e21", "1.5e-7").
std::string double_debug_text(double v);

// The selectors sorted by code unit (a prefix first).
std::vector<wstr::WString> sorted_selectors(const html::StyleSheet& sheet);

void show_text_format(const html::TextFormat& format, bool hide_unset);
void show_style_sheet(const html::StyleSheet& sheet);

}  // namespace vindle::debug_ui
