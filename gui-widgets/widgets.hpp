#pragma once
// The widget layer over Dear ImGui, shared by the desktop's GUI and the
// player's debug UI. Every widget takes its identity from
// an index, never from its text: captions from movies and files are drawn as
// they are (ImGui would cut a label at "##" and merge two items with the same
// text). Each widget can be recorded (kind, label, rectangle, state), which
// is how the headless tests see a frame.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <imgui/imgui.h>

namespace vindle::gui_widgets {

struct WidgetRecord {
    enum class Kind : uint8_t { Button, Checkbox, Separator, Tab, Tooltip, Text, TextField, Spinner, Area };
    Kind kind = Kind::Button;
    std::string label;
    ImVec2 min{0, 0}, max{0, 0};
    bool enabled = true;
    bool checked = false;  // checkbox ticked, tab selected
    bool hovered = false;
    bool clicked = false;
    std::string shortcut;
};

class Widgets {
public:
    // Where each widget is recorded; none: nothing is recorded.
    std::vector<WidgetRecord>* recorder = nullptr;

    // A button as wide as the space left in the row (or `width` when given),
    // its caption drawn as given; false while disabled. `shortcut` is drawn at
    // the right end.
    bool button(int id, std::string_view label, bool enabled = true, std::string_view shortcut = {},
                float width = 0);
    // A checkbox ticked as `checked`; true when clicked (the caller toggles).
    bool checkbox(int id, std::string_view label, bool checked);
    // A tab button of the natural width of its caption, filled when selected.
    // `hovered` tells whether the pointer is over it.
    bool tab(int id, std::string_view label, bool selected, bool* hovered = nullptr);
    void separator();
    // A tooltip for the widget drawn last, while the pointer is over it.
    void tooltip(std::string_view text);
    void text(std::string_view text);
    // A text drawn as ImGui::TextUnformatted draws it, never recorded (the
    // labels of a dialog's rows).
    static void label(std::string_view text);
    // ImGui::BeginCombo("##combo", preview), the preview drawn from its shaped
    // run: true while the list is open (then call ImGui::EndCombo).
    static bool begin_combo(std::string_view preview);
    // Records an area drawn by other means (the loading indicator, a window).
    void record_area(WidgetRecord::Kind kind, std::string_view label, ImVec2 min, ImVec2 max);

    // The natural width of a button or checkbox with this caption.
    static float natural_width(std::string_view label, bool checkbox, std::string_view shortcut = {});

private:
    void add(WidgetRecord record);
    bool last_hovered_ = false;
};

// The bidirectional controls (U+200E/F, U+202A-E, U+2066-9) become glyphs of
// no width and no ink in `font`, so that texts in visual order that keep them
// draw without stray '?'.
void add_bidi_control_glyphs(ImFont* font);

}  // namespace vindle::gui_widgets
