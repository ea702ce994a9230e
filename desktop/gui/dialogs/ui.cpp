#include "desktop/gui/dialogs/ui.hpp"

#include <algorithm>

#include <imgui/imgui_internal.h>
#include <imgui/imgui_stdlib.h>

#include "base/same_bytes.hpp"
#include "desktop/gui/locale.hpp"

namespace vindle::desktop::gui::ui {

namespace {

constexpr std::string_view INVISIBLE_MARK = "\u200E";  // a glyph of no width and no ink

// `safe(text)` written into `out` (whose storage is reused from frame to frame).
const char* safe_into(std::string& out, std::string_view text) {
    out.clear();
    size_t from = 0;
    for (size_t at = text.find("##"); at != std::string_view::npos; at = text.find("##", from)) {
        out.append(text.substr(from, at + 1 - from));
        out.append(INVISIBLE_MARK);
        from = at + 1;
    }
    out.append(text.substr(from));
    return out.c_str();
}

}  // namespace

std::string safe(std::string_view text) {
    std::string out;
    safe_into(out, text);
    return out;
}

void record_last(gui_widgets::Widgets& widgets, gui_widgets::WidgetRecord::Kind kind, std::string_view label,
                 bool enabled, bool checked, bool clicked, std::string_view shortcut) {
    if (!widgets.recorder) return;
    widgets.recorder->push_back({kind, std::string(label), ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                 enabled, checked, ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled),
                                 clicked, std::string(shortcut)});
}

bool begin_window(gui_widgets::Widgets& widgets, std::string_view title, std::string_view id, bool* open,
                  const WindowOptions& options) {
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    if (options.default_size.x > 0 || options.default_size.y > 0) {
        ImVec2 size = options.default_size;
        if (options.default_width_only) size.y = 0;
        ImGui::SetNextWindowSize(size, ImGuiCond_FirstUseEver);
    }
    ImGuiWindowFlags flags =
        ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
    if (!options.resizable) flags |= ImGuiWindowFlags_NoResize;
    if (!options.resizable && options.always_auto_resize) flags |= ImGuiWindowFlags_AlwaysAutoResize;
    if (!options.scroll) flags |= ImGuiWindowFlags_NoScrollbar;
    thread_local std::string name;
    safe_into(name, title);
    name.append("###").append(id);
    const bool visible = ImGui::Begin(name.c_str(), open, flags);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (widgets.recorder)
        widgets.record_area(gui_widgets::WidgetRecord::Kind::Area,
                            std::string("window:") + std::string(title), window->Pos,
                            ImVec2(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y));
    return visible;
}

void end_window() { ImGui::End(); }

std::optional<size_t> button_row(gui_widgets::Widgets& widgets, int id, std::span<const RowButton> buttons) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // Measured first, then placed from the right end of the row.
    float total = 0;
    thread_local std::vector<float> widths;
    widths.clear();
    for (const auto& b : buttons) {
        widths.push_back(gui_widgets::Widgets::natural_width(b.label, false));
        total += widths.back();
    }
    total += style.ItemSpacing.x * float(buttons.empty() ? 0 : buttons.size() - 1);
    const float start = ImGui::GetCursorPosX() + std::max(0.0f, ImGui::GetContentRegionAvail().x - total);
    std::optional<size_t> clicked;
    ImGui::PushID(id);
    float x = start;
    for (size_t i = buttons.size(); i-- > 0;) {
        if (x != start) ImGui::SameLine();
        ImGui::SetCursorPosX(x);
        if (widgets.button(int(i), buttons[i].label, buttons[i].enabled, {}, widths[i])) clicked = i;
        x += widths[i] + style.ItemSpacing.x;
    }
    ImGui::PopID();
    return clicked;
}

bool checkbox(gui_widgets::Widgets& widgets, int id, std::string_view label, bool* value) {
    ImGui::PushID(id);
    const bool changed = ImGui::Checkbox("##check", value);
    record_last(widgets, gui_widgets::WidgetRecord::Kind::Checkbox, label,
                (ImGui::GetCurrentContext()->CurrentItemFlags & ImGuiItemFlags_Disabled) == 0, *value,
                changed);
    if (!label.empty()) {
        ImGui::SameLine(0, ImGui::GetStyle().ItemInnerSpacing.x);
        ImGui::AlignTextToFramePadding();
        gui_widgets::Widgets::label(label);
        if (ImGui::IsItemClicked()) {
            *value = !*value;
            ImGui::PopID();
            return true;
        }
    }
    ImGui::PopID();
    return changed;
}

bool text_field(gui_widgets::Widgets& widgets, int id, std::string& value, std::string_view hint, bool error,
                float width) {
    ImGui::PushID(id);
    if (error) ImGui::PushStyleColor(ImGuiCol_Text, error_color());
    ImGui::SetNextItemWidth(width > 0 ? width : std::max(150.0f, ImGui::GetContentRegionAvail().x));
    thread_local std::string hint_text;
    hint_text.assign(hint);
    const bool changed = ImGui::InputTextWithHint("##text", hint_text.c_str(), &value);
    if (error) ImGui::PopStyleColor();
    record_last(widgets, gui_widgets::WidgetRecord::Kind::TextField, value, true, error, changed, hint);
    ImGui::PopID();
    return changed;
}

bool last_item_deactivated() { return ImGui::IsItemDeactivated(); }

std::optional<size_t> combo(gui_widgets::Widgets& widgets, int id, std::string_view preview,
                            const std::vector<std::string>& entries, std::optional<size_t> selected,
                            const std::vector<std::string>& tooltips) {
    return combo(
        widgets, id, preview, entries.size(), [&](size_t i) { return entries[i]; }, selected,
        [&](size_t i) { return i < tooltips.size() ? tooltips[i] : std::string(); });
}

std::optional<size_t> combo(gui_widgets::Widgets& widgets, int id, std::string_view preview, size_t count,
                            const std::function<std::string(size_t)>& entry, std::optional<size_t> selected,
                            const std::function<std::string(size_t)>& tooltip) {
    std::optional<size_t> chosen;
    ImGui::PushID(id);
    // The preview is drawn from where it is kept (its shaped run is found by
    // that place); only a text the toolkit would cut is copied.
    thread_local std::string face;
    const bool open = gui_widgets::Widgets::begin_combo(
        preview.find("##") == std::string_view::npos ? preview : std::string_view(safe_into(face, preview)));
    if (widgets.recorder)
        record_last(widgets, gui_widgets::WidgetRecord::Kind::Area,
                    std::string("combo:") + std::string(preview));
    if (open) {
        for (size_t i = 0; i < count; ++i) {
            ImGui::PushID(int(i));
            const std::string text = entry(i);
            const std::string label = safe(text);
            if (ImGui::Selectable(label.c_str(), selected == i)) chosen = i;
            record_last(widgets, gui_widgets::WidgetRecord::Kind::Button, text, true, selected == i,
                        chosen == i);
            if (tooltip && ImGui::IsItemHovered()) {
                const std::string tip = tooltip(i);
                if (!tip.empty()) {
                    ImGui::BeginTooltip();
                    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 30.0f);
                    ImGui::TextUnformatted(tip.c_str());
                    ImGui::PopTextWrapPos();
                    ImGui::EndTooltip();
                }
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::PopID();
    return chosen;
}

bool selectable(gui_widgets::Widgets& widgets, int id, std::string_view label, bool selected) {
    ImGui::PushID(id);
    thread_local std::string text;
    const bool clicked = ImGui::Selectable(safe_into(text, label), selected);
    record_last(widgets, gui_widgets::WidgetRecord::Kind::Button, label, true, selected, clicked);
    ImGui::PopID();
    return clicked;
}

void label(gui_widgets::Widgets& widgets, std::string_view text) { widgets.text(text); }

void label_colored(gui_widgets::Widgets& widgets, std::string_view text, ImVec4 color) {
    ImGui::PushStyleColor(ImGuiCol_Text, color);
    widgets.text(text);
    ImGui::PopStyleColor();
}

ImVec4 error_color() { return ImVec4(1.0f, 0.35f, 0.35f, 1.0f); }

const std::string& KeptTexts::get(std::string_view language, std::span<const std::string_view> ids,
                                  size_t which) {
    if (texts_.empty() || language_.size() != language.size() ||
        !same_bytes(language_.data(), language.data(), language.size())) {
        texts_.clear();
        for (std::string_view id : ids) texts_.push_back(&locale::text(language, id));
        language_.assign(language);
    }
    return *texts_[which];
}

}  // namespace vindle::desktop::gui::ui
