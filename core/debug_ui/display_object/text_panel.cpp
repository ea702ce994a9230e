// The EditText panel: the property grid, the Span List, the Layout listing and
// the HTML editor. Drawing never writes to the field: the drag fields show a
// clamped copy and write only when the user moved them.
#include <imgui/imgui.h>

#include <string>

#include "core/avm1/object.hpp"
#include "core/debug_ui/display_object/panels.hpp"
#include "core/debug_ui/display_object/rows.hpp"
#include "core/debug_ui/display_object/text_rows.hpp"
#include "core/debug_ui/font/font_window.hpp"
#include "core/debug_ui/names.hpp"
#include "core/debug_ui/text_format.hpp"
#include "core/display_object/edit_text.hpp"
#include "core/display_object/text_layout_context.hpp"

namespace vindle::debug_ui {

using display_object::EditText;

namespace {

// Starts a row, writes the label and leaves the cursor in the second column, so the widget drawn
// next becomes the value. It needs an open table of two columns.
void text_panel_row(const char* label) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(label);
    ImGui::TableNextColumn();
}

// TwipsRect is filled by position as x_min, x_max, y_min, y_max; giving the corners in point order
// would still compile and mix up the axes.
render::TwipsRect to_rect(const html::TwipsBounds& b) {
    return render::TwipsRect{swf::Twips(b.x_min), swf::Twips(b.x_max), swf::Twips(b.y_min),
                             swf::Twips(b.y_max)};
}

std::string px2(int32_t twips) { return pixels_text(swf::Twips(twips)); }

// Hands ImGui a fixed buffer rebuilt from the value on each call. The spare 4096 bytes hold new
// text and the ending zero: a 10-byte value gets 4106 bytes, leaving room for 4095 more. The zero
// fill ends the text, since copy() adds no terminator. The value is replaced only when ImGui
// reports a change, and is read back up to the first zero byte.
bool edit_text_buffer(const char* id, std::string& value, bool multiline) {
    std::vector<char> buf(value.size() + 4096, '\0');
    value.copy(buf.data(), value.size());
    const bool changed = multiline ? ImGui::InputTextMultiline(id, buf.data(), buf.size(), ImVec2(-1, 200))
                                   : ImGui::InputText(id, buf.data(), buf.size());
    if (changed) value = buf.data();
    return changed;
}

// Edits the colour in premultiplied form. It is rewritten only when the resulting bytes differ
// from those shown: the way to premultiplied and back can round, so an edit too small to move a
// byte could otherwise shift a translucent colour.
void color_edit_button(const char* id, swf::Color& color) {
    const std::array<uint8_t, 4> p = premultiplied(color);
    float f[4] = {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
    if (!ImGui::ColorEdit4(id, f,
                           ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_AlphaPreviewHalf |
                               ImGuiColorEditFlags_AlphaBar))
        return;
    std::array<uint8_t, 4> back{};
    // Adding half before the cut to an integer rounds to nearest, so a float a hair under 128
    // gives 128 and not 127; the clamp holds 1.0, which comes to 255.5, at 255.
    for (int i = 0; i < 4; ++i)
        back[i] = static_cast<uint8_t>(std::clamp(f[i] * 255.0f + 0.5f, 0.0f, 255.0f));
    if (back != p) color = unpremultiplied(back);
}

bool same(swf::Color a, swf::Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

void show_layout(UpdateContext& context, Messages& messages, EditText& field) {
    const wstr::WString text = field.text();
    const html::LayoutResult& layout = field.layout();
    std::optional<render::TwipsRect> scratch;
    if (ImGui::BeginTable("layout", 2, ImGuiTableFlags_RowBg)) {
        text_panel_row("Bounds");
        bounds_label(to_rect(layout.bounds), scratch);
        text_panel_row("Text Size");
        ImGui::TextUnformatted(text_size_text(layout.size).c_str());
        ImGui::EndTable();
    }
    for (const html::LayoutLine& line : layout.lines) {
        // ImGui derives a header's identity from its title and the ID stack, so without the index
        // two lines with equal titles would open and close together.
        ImGui::PushID(static_cast<int>(line.index));
        if (ImGui::CollapsingHeader(layout_line_title(line, text.as_wstr()).c_str())) {
            ImGui::Indent();
            show_edit_text_layout_line(context, messages, line, text.as_wstr());
            ImGui::Unindent();
        }
        ImGui::PopID();
    }
}

}  // namespace

void show_edit_text_layout_characters(UpdateContext& context, Messages& messages,
                                      const html::LayoutLine& line, wstr::WStr text) {
    if (!ImGui::BeginTable("characters", 5, ImGuiTableFlags_RowBg)) return;
    ImGui::TableSetupColumn("Index");
    ImGui::TableSetupColumn("Code");
    ImGui::TableSetupColumn("Char");
    ImGui::TableSetupColumn("Font");
    ImGui::TableSetupColumn("Text Format");
    ImGui::TableHeadersRow();
    const std::vector<LayoutCharacterRow> rows = layout_character_rows(line, text);
    for (size_t i = 0; i < rows.size(); ++i) {
        const LayoutCharacterRow& r = rows[i];
        ImGui::PushID(static_cast<int>(i));
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::Text("%zu", r.index);
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(r.code.c_str());
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(r.character.data(), r.character.data() + r.character.size());
        ImGui::TableNextColumn();
        if (r.font)
            show_font(context, messages, *r.font);
        else
            ImGui::TextDisabled("None");
        ImGui::TableNextColumn();
        show_text_format_hover(*r.format);
        ImGui::PopID();
    }
    ImGui::EndTable();
}

void show_edit_text_layout_box(UpdateContext& context, Messages& messages, const html::LayoutBox& box,
                               wstr::WStr text) {
    if (!ImGui::BeginTable("box", 2, ImGuiTableFlags_RowBg)) return;
    std::optional<render::TwipsRect> scratch;
    text_panel_row("Bounds");
    bounds_label(to_rect(box.bounds), scratch);
    text_panel_row("Range");
    ImGui::TextUnformatted(layout_box_range(box).c_str());
    // Only a box that counts as renderable for this text has its font set read; the others show
    // just bounds and range.
    if (layout_box_renderable(box, text)) {
        const font::FontSet& set = box.content.font;
        text_panel_row("Main Font");
        show_font(context, messages, set.main_font());
        // Fallbacks are numbered from 0 in the set's order, and the pushed number keeps the
        // widgets of two rows apart even when both show the same font.
        for (size_t k = 0; k < set.fallbacks().size(); ++k) {
            const std::string label = "Fallback Font " + std::to_string(k);
            text_panel_row(label.c_str());
            ImGui::PushID(static_cast<int>(k));
            show_font(context, messages, set.fallbacks()[k]);
            ImGui::PopID();
        }
        if (set.fallbacks().empty()) {
            text_panel_row("Fallback Fonts");
            ImGui::TextDisabled("None");
        }
    }
    ImGui::EndTable();
}

void show_edit_text_layout_line(UpdateContext& context, Messages& messages, const html::LayoutLine& line,
                                wstr::WStr text) {
    std::optional<render::TwipsRect> scratch;
    if (ImGui::BeginTable("line", 2, ImGuiTableFlags_RowBg)) {
        text_panel_row("Bounds");
        bounds_label(to_rect(line.bounds), scratch);
        text_panel_row("Range");
        ImGui::Text("%zu\u2013%zu", line.start, line.end);
        text_panel_row("Ascent");
        ImGui::TextUnformatted(px2(line.ascent).c_str());
        text_panel_row("Descent");
        ImGui::TextUnformatted(px2(line.descent).c_str());
        text_panel_row("Leading");
        ImGui::TextUnformatted(px2(line.leading).c_str());
        ImGui::EndTable();
    }
    if (ImGui::CollapsingHeader("Characters"))
        show_edit_text_layout_characters(context, messages, line, text);
    for (size_t i = 0; i < line.boxes.size(); ++i) {
        const html::LayoutBox& box = line.boxes[i];
        // Box numbers restart at 0 on each line; show_layout has already pushed the line's index,
        // so box 0 of one line does not share its open state with box 0 of another.
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::CollapsingHeader(layout_box_title(box, i, text).c_str()))
            show_edit_text_layout_box(context, messages, box, text);
        ImGui::PopID();
    }
}

void show_text_format_hover(const html::TextFormat& format) {
    ImGui::TextDisabled("(hover)");
    // IsItemHovered asks about the item drawn last, so nothing may come between it and the
    // "(hover)" text.
    if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        show_text_format(format, false);
        ImGui::EndTooltip();
    }
}

// Draws the panel from top to bottom and applies each edit as soon as its widget reports it, so
// the sections further down already read the changed field. The HTML draft lives in the window
// because it must last from frame to frame. An object of another kind draws nothing.
void show_edit_text(DisplayObjectWindow& window, UpdateContext& context, DisplayObject object,
                    Messages& messages) {
    auto field_gc = object.as<EditText>();
    if (!field_gc) return;
    EditText& field = *field_gc;
    if (ImGui::BeginTable("edit_text", 2)) {
        text_panel_row("Is FTE");
        ImGui::TextUnformatted(field.is_fte() ? "Yes" : "No");
        struct ColourRow {
            const char* label;
            uint16_t flag;
            bool background;
        };
        for (const ColourRow& r : {ColourRow{"Border", EditTextFlag::BORDER, false},
                                   ColourRow{"Background", EditTextFlag::HAS_BACKGROUND, true}}) {
            text_panel_row(r.label);
            ImGui::PushID(r.label);
            bool on = field.has_flag(r.flag);
            if (ImGui::Checkbox("##on", &on) && on != field.has_flag(r.flag)) {
                field.set_flag(r.flag, on);
                // Border and background are part of the field's drawn look, so a cached bitmap
                // made before the change no longer fits and is invalidated.
                field.invalidate_cached_bitmap();
            }
            ImGui::SameLine();
            // Kept beside the working copy because color_edit_button returns nothing: comparing
            // the two is how an edit is noticed.
            const swf::Color stored = r.background ? field.background_color() : field.border_color();
            swf::Color c = stored;
            color_edit_button("##color", c);
            if (!same(c, stored)) {
                if (r.background)
                    field.set_background_color(c);
                else
                    field.set_border_color(c);
            }
            ImGui::PopID();
        }
        text_panel_row("Font Type");
        static constexpr const char* FONT_TYPES[] = {"Embedded", "EmbeddedCFF", "Device"};
        // A field without a layout key is shown as Device. The names follow the order of
        // FontType's values, and the modulo keeps the index within the array.
        const FontType font_type = field.layout_key() ? field.layout_key()->font_type : FontType::Device;
        ImGui::TextUnformatted(FONT_TYPES[static_cast<size_t>(font_type) % 3]);

        struct FlagRow {
            const char* label;
            uint16_t flag;
            bool inverted;  // ticked while the flag is clear
            bool relayout;
        };
        const FlagRow flags[] = {
            {"Editable", EditTextFlag::READ_ONLY, true, false},
            {"HTML", EditTextFlag::HTML, false, false},
            {"Selectable", EditTextFlag::NO_SELECT, true, false},
            {"Word Wrap", EditTextFlag::WORD_WRAP, false, true},
            {"Multiline", EditTextFlag::MULTILINE, false, true},
            {"Password", EditTextFlag::PASSWORD, false, true},
            {"Always Show Selection", EditTextFlag::ALWAYS_SHOW_SELECTION, false, false},
            {"Condense White", EditTextFlag::CONDENSE_WHITE, false, false},
        };
        for (const FlagRow& f : flags) {
            text_panel_row(f.label);
            ImGui::PushID(f.label);
            // The same != turns the flag into the tick and back. READ_ONLY clear with inverted
            // true gives false != true, so "Editable" is ticked; unticking it makes flag_on false
            // != true, which sets READ_ONLY. With inverted false both steps leave the value as it
            // is.
            const bool ticked = field.has_flag(f.flag) != f.inverted;
            bool v = ticked;
            if (ImGui::Checkbox("Enabled", &v) && v != ticked) {
                const bool flag_on = v != f.inverted;
                if (f.relayout)
                    set_layout_flag_from_ui(context, field, f.flag, flag_on);
                else
                    field.set_flag(f.flag, flag_on);
            }
            ImGui::PopID();
        }

        text_panel_row("H Scroll");
        {
            const double max = field.maxhscroll();
            // Only the copy is clamped: a field at 50 with a maximum of 30 shows 30 and keeps 50
            // until the user drags. std::clamp needs its bounds in order, so max must not be below
            // zero.
            double v = std::clamp(field.hscroll(), 0.0, max);
            const double lo = 0.0;
            if (ImGui::DragScalar("##hscroll", ImGuiDataType_Double, &v, 1.0f, &lo, &max, "%.2fpx",
                                  ImGuiSliderFlags_AlwaysClamp))
                set_hscroll_from_ui(field, v);
            ImGui::SameLine();
            ImGui::TextDisabled("%s", hscroll_max_text(max).c_str());
        }
        text_panel_row("V Scroll");
        {
            // Lines count from 1, so the maximum is raised to at least 1; with 0 the clamp below
            // would get its bounds the wrong way round.
            const uint32_t max = std::max<uint32_t>(field.maxscroll(), 1);
            uint32_t n = std::clamp<uint32_t>(field.scroll(), 1, max);
            const uint32_t lo = 1;
            if (ImGui::DragScalar("##scroll", ImGuiDataType_U32, &n, 0.25f, &lo, &max, nullptr,
                                  ImGuiSliderFlags_AlwaysClamp))
                set_scroll_from_ui(context, field, n);
            ImGui::SameLine();
            ImGui::TextDisabled("(max %u)", max);
        }
        text_panel_row("Autosize");
        {
            static constexpr const char* MODES[] = {"None", "Left", "Center", "Right"};
            // MODES has to list the names in the order of AutoSizeMode's values, as the position
            // is cast back into the enum. Picking the mode already set does nothing.
            const auto current = static_cast<size_t>(field.autosize());
            if (ImGui::BeginCombo("##autosize", MODES[current % 4])) {
                for (size_t i = 0; i < 4; ++i)
                    if (ImGui::Selectable(MODES[i], i == current) && i != current)
                        set_autosize_from_ui(context, field, static_cast<AutoSizeMode>(i));
                ImGui::EndCombo();
            }
        }
        text_panel_row("Max Chars");
        {
            int32_t n = field.max_chars();
            if (ImGui::DragScalar("##max_chars", ImGuiDataType_S32, &n, 0.25f) && n != field.max_chars())
                field.set_max_chars(n);
        }
        text_panel_row("Restrict");
        {
            // An optional, because having no restriction differs from having one, and the tick
            // shows which it is. It is read before the checkbox acts, so the text box appears or
            // goes one frame after the click.
            const std::optional<wstr::WString> r = field.restrict().value();
            bool on = r.has_value();
            if (ImGui::Checkbox("##restrict_on", &on)) {
                if (on)
                    field.set_restrict(wstr::WStr());
                else
                    field.set_restrict(std::nullopt);
            }
            ImGui::SameLine();
            if (r) {
                std::string text = r->to_utf8();
                if (edit_text_buffer("##restrict", text, false)) {
                    // Held in a local because as_wstr() gives only a view, which has to stay valid
                    // through the call.
                    const wstr::WString w = wstr::WString::from_utf8(text);
                    field.set_restrict(w.as_wstr());
                }
            } else {
                ImGui::TextDisabled("Disabled");
            }
        }
        text_panel_row("Selection");
        if (auto s = selection_text(field.selection()))
            ImGui::TextUnformatted(s->c_str());
        else
            ImGui::TextDisabled("None");
        text_panel_row("Default Text Format");
        show_text_format_hover(field.text_spans().default_format());
        text_panel_row("Style Sheet");
        // The pointer has only the base type and the casts are not checked at run time, so the
        // movie test alone decides which kind of object it is. A field without a movie is taken as
        // AVM1.
        if (gc::Gc<gc::Object> sheet = field.avm1_style_sheet()) {
            // AVM1 style sheets are AVM1 objects.
            if (!field.movie() || !is_avm2_movie(field.movie())) {
                const vindle::avm1::Object o(gc::static_gc_cast<vindle::avm1::ObjectData>(sheet));
                if (ImGui::Button(pointer_text(o.get()).c_str()))
                    messages.push_back(Message::open(AVM1ObjectHandle(context.gc(), o)));
            } else {
                const vindle::avm2::Object o(gc::static_gc_cast<vindle::avm2::ObjectBase>(sheet));
                if (ImGui::Button(pointer_text(o.ptr().get()).c_str()))
                    messages.push_back(Message::open(AVM2ObjectHandle(context.gc(), o)));
            }
        } else {
            ImGui::TextDisabled("None");
        }
        {
            // One layout context serves both measurements. measure_text gives width and height in
            // twips, so 250 shows as "12.5".
            html::LibraryLayoutContext layout = display_object::update_layout_context(context);
            text_panel_row("Text Width");
            ImGui::TextUnformatted(shortest_decimal(field.measure_text(layout).first / 20.0).c_str());
            text_panel_row("Text Height");
            ImGui::TextUnformatted(shortest_decimal(field.measure_text(layout).second / 20.0).c_str());
        }
        text_panel_row("Layout Debug Boxes");
        {
            static constexpr const char* BOXES[] = {"Text", "Line", "Box", "Character"};
            const uint8_t boxes = field.layout_debug_boxes();
            for (int i = 0; i < 4; ++i) {
                // Bit i belongs to BOXES[i]. With binary 0101 stored, unticking "Box" (i = 2)
                // masks with the inverse of 0100 and stores 0001; the cast drops the high bits
                // that ~ sets in the wider integer.
                bool on = (boxes & (1u << i)) != 0;
                if (ImGui::Checkbox(BOXES[i], &on))
                    field.set_layout_debug_boxes(
                        static_cast<uint8_t>(on ? (boxes | (1u << i)) : (boxes & ~(1u << i))));
            }
        }
        text_panel_row("Actions");
        if (ImGui::Button("Relayout")) relayout_from_ui(context, field);
        ImGui::EndTable();
    }

    // The && opens the table only under an open header, so the EndTable in the body always matches
    // a BeginTable that returned true.
    if (ImGui::CollapsingHeader("Span List") &&
        ImGui::BeginTable("spans", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableSetupColumn("Span");
        ImGui::TableSetupColumn("Text Format");
        ImGui::TableSetupColumn("Text");
        ImGui::TableHeadersRow();
        const std::vector<html::TextSpan>& spans = field.text_spans().spans();
        for (const SpanRow& r : span_rows(field)) {
            ImGui::PushID(static_cast<int>(r.index));
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(r.range.c_str());
            ImGui::TableNextColumn();
            show_text_format_hover(spans[r.index].get_text_format());
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(r.text.c_str());
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    if (ImGui::CollapsingHeader("Layout")) show_layout(context, messages, field);
    const bool html_open = ImGui::CollapsingHeader("HTML Text");
    if (html_open) {
        // While the header is open the draft is not refreshed on its own, so the field's text does
        // not overwrite what is being typed. Nothing typed reaches the field before "Set", and
        // "Reset" fetches the field's text again.
        edit_text_buffer("##html", window.html_text, true);
        if (ImGui::Button("Reset")) window.html_text = field.html_text().to_utf8();
        ImGui::SameLine();
        if (ImGui::Button("Set")) set_html_text_from_ui(context, field, window.html_text);
    } else {
        // Refreshed each frame while closed, so opening the header starts from the field's current
        // text. A draft that was not set is lost when the header closes.
        window.html_text = field.html_text().to_utf8();
    }
}

}  // namespace vindle::debug_ui
