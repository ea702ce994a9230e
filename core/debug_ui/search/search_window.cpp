#include "core/debug_ui/search/search_window.hpp"

#include <imgui/imgui.h>

#include <algorithm>
#include <cmath>

#include "base/numeric.hpp"
#include "core/debug_ui/display_object.hpp"
#include "core/display_object/stage.hpp"
#include "core/render/render_bounds.hpp"

namespace vindle::debug_ui {

namespace {

// The toolkit's colours are sRGB; the palette entry is taken as linear light.
float linear_to_srgb(float c) {
    c = std::clamp(c, 0.0f, 1.0f);
    return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

// `debug_rect_bounds(object)`, computed once: the highlight bounds it joins
// for interactive objects are their bounds under the local-to-global matrix,
// which equals the one without the own scroll rectangle when there is none.
render::TwipsRect picker_bounds(DisplayObject object) {
    if (is_interactive_kind(object.kind()) && object->scroll_rect()) return debug_rect_bounds(object);
    return object->bounds_with_transform(object->local_to_global_matrix_without_own_scroll_rect());
}

// Whether a click (a release not dragged past the toolkit's threshold) of any
// button completed in this frame.
bool any_click_completed() {
    const ImGuiIO& io = ImGui::GetIO();
    const float threshold = io.MouseDragThreshold * io.MouseDragThreshold;
    for (int b = 0; b < ImGuiMouseButton_COUNT; ++b)
        if (io.MouseReleased[b] && io.MouseDragMaxDistanceSqr[b] < threshold) return true;
    return false;
}

void show_item(UpdateContext& context, const DisplayObjectTree& tree, Messages& messages,
               std::optional<DisplayObjectHandle>& hovered) {
    const DisplayObject object = tree.object.fetch(context.gc());
    const float side = ImGui::GetFrameHeight();
    const ImVec4 swatch(linear_to_srgb(tree.color[0]), linear_to_srgb(tree.color[1]),
                        linear_to_srgb(tree.color[2]), 1.0f);
    ImGui::ColorButton("##swatch", swatch, ImGuiColorEditFlags_NoTooltip | ImGuiColorEditFlags_NoDragDrop,
                       ImVec2(side, side));
    ImGui::SameLine();
    open_display_object_button(context, object, messages, &hovered);
    if (!object->visible()) {
        ImGui::SameLine();
        ImGui::TextDisabled("(Hidden)");
    }
}

void show_object_tree(UpdateContext& context, const DisplayObjectTree& tree, Messages& messages,
                      std::optional<DisplayObjectHandle>& hovered) {
    ImGui::PushID(reinterpret_cast<const void*>(tree.object.identity()));
    if (!tree.children.empty()) {
        const bool open =
            ImGui::TreeNodeEx("##node", ImGuiTreeNodeFlags_DefaultOpen | ImGuiTreeNodeFlags_AllowItemOverlap);
        ImGui::SameLine();
        show_item(context, tree, messages, hovered);
        if (open) {
            for (const DisplayObjectTree& child : tree.children)
                show_object_tree(context, child, messages, hovered);
            ImGui::TreePop();
        }
    } else {
        ImGui::Indent();
        show_item(context, tree, messages, hovered);
        ImGui::Unindent();
    }
    ImGui::PopID();
}

}  // namespace

swf::Color outline_color(const std::array<float, 3>& entry) {
    auto channel = [](float v) { return static_cast<uint8_t>(std::clamp(v * 255.0f, 0.0f, 255.0f)); };
    return swf::Color{channel(entry[0]), channel(entry[1]), channel(entry[2]), 255};
}

render::TwipsPoint window_point_in_twips(float x, float y, float pixels_per_point, double movie_offset) {
    const float px = x * pixels_per_point;
    const float py = y * pixels_per_point;
    return {swf::Twips(saturating_i32(static_cast<double>(px) * 20.0)),
            swf::Twips(saturating_i32((static_cast<double>(py) - movie_offset) * 20.0))};
}

render::TwipsPoint stage_point_of(const render::Matrix& view_matrix, render::TwipsPoint window_point) {
    if (auto inverse = view_matrix.inverse()) return *inverse * window_point;
    return {swf::Twips(0), swf::Twips(0)};
}

void DisplayObjectSearchWindow::search_at(UpdateContext& context, render::TwipsPoint stage_point) {
    results.clear();
    highlights.clear();
    if (!context.stage) return;
    std::vector<DisplayObjectTree> found;
    const auto list = context.stage->raw_container()->render_list();
    for (const DisplayObject& child : *list)
        create_result_tree(context, stage_point.x.get(), stage_point.y.get(), child, found);
    results = std::move(found);
}

void DisplayObjectSearchWindow::create_result_tree(UpdateContext& context, int32_t x, int32_t y,
                                                   DisplayObject object,
                                                   std::vector<DisplayObjectTree>& out) {
    if (!include_hidden && !object->visible()) return;
    bool candidate = true;
    if (only_mouse_enabled) {
        const InteractiveObjectBase* interactive = object->interactive_base();
        if (interactive == nullptr) return;
        candidate = interactive->mouse_enabled;
    }
    const ChildContainer* container = object->raw_container();
    if (candidate) {
        const render::TwipsRect b = picker_bounds(object);
        if (!render::is_invalid(b) && b.x_min.get() <= x && x <= b.x_max.get() && b.y_min.get() <= y &&
            y <= b.y_max.get()) {
            DisplayObjectHandle handle(context.gc(), object);
            const std::array<float, 3> color =
                DEBUG_RECT_COLORS[highlights.size() % DEBUG_RECT_COLORS.size()];
            highlights.insert_or_assign(handle, outline_color(color));
            std::vector<DisplayObjectTree> children;
            if (container != nullptr) {
                const auto list = container->render_list();
                for (const DisplayObject& child : *list) create_result_tree(context, x, y, child, children);
            }
            out.push_back(DisplayObjectTree{std::move(children), std::move(handle), color});
            return;
        }
    }
    if (container != nullptr) {
        const auto list = container->render_list();
        for (const DisplayObject& child : *list) create_result_tree(context, x, y, child, out);
    }
}

bool DisplayObjectSearchWindow::show(UpdateContext& context, Messages& messages, double movie_offset) {
    hovered_debug_rect.reset();
    if (searching) {
        results.clear();
        highlights.clear();
        const ImGuiIO& io = ImGui::GetIO();
        if (ImGui::IsMousePosValid(&io.MousePos) && context.stage) {
            const render::TwipsPoint window = window_point_in_twips(
                io.MousePos.x, io.MousePos.y, io.DisplayFramebufferScale.x, movie_offset);
            search_at(context, stage_point_of(context.stage->view_matrix(), window));
        }
        if (any_click_completed()) searching = false;
    }

    bool open = true;
    ImGui::SetNextWindowSize(ImVec2(400, 300), ImGuiCond_FirstUseEver);
    if (ImGui::Begin("Display Object Picker", &open, ImGuiWindowFlags_HorizontalScrollbar)) {
        ImGui::Checkbox("Include Hidden", &include_hidden);
        ImGui::SameLine();
        ImGui::Checkbox("Only Mouse Enabled Objects", &only_mouse_enabled);
        if (searching) {
            ImGui::TextUnformatted("Click somewhere to finish searching");
        } else if (ImGui::Button("Start Searching")) {
            searching = true;
        }
        if (!results.empty()) {
            ImGui::Separator();
            ImGui::TextUnformatted("Results");
            for (const DisplayObjectTree& root : results)
                show_object_tree(context, root, messages, hovered_debug_rect);
        }
    }
    ImGui::End();
    return open;
}

}  // namespace vindle::debug_ui
