#pragma once
// Where the debug windows record their rectangles while they are drawn, so
// that the tests under a virtual display find them in a screenshot: each
// window as "window:" and its title (as the host's own windows do), and the
// controls that open other windows, tabs and checkboxes the tests press as
// "item:" and a fixed name. Main thread only: the host sets the recorder
// around each GUI frame.
//
//     if (ImGui::Button(label)) ...;
//     record_item("AVM2 Object");   // the button drawn last

#include <string_view>
#include <vector>

#include "gui-widgets/widgets.hpp"

namespace vindle::debug_ui {

// None records nothing.
void set_window_recorder(std::vector<gui_widgets::WidgetRecord>* recorder);
// Records the window begun last under `title`.
void record_window(std::string_view title);
// Records the item drawn last as "item:" and `name`.
void record_item(std::string_view name);

}  // namespace vindle::debug_ui
