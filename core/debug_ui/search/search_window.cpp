/*
 * Finds the display objects under the pointer and lists them as a tree. While `searching` is set,
 * show turns a valid pointer position into a stage point and runs search_at, whose walk descends
 * from the stage's children, multiplying matrices on the way and filling the result trees and
 * `highlights` together. A completed click ends the search and leaves the last results in place.
 * picker_matrix rebuilds for a single object the matrix that walk would carry down to it, so
 * bounds measured either way agree.
 */
#include "core/debug_ui/search/search_window.hpp"

#include <imgui/imgui.h>

#include <algorithm>
#include <cmath>

#include "base/numeric.hpp"
#include "core/debug_ui/display_object.hpp"
#include "core/display_object/stage.hpp"

namespace vindle::debug_ui {

namespace {

// The toolkit's colours are sRGB; the palette entry is taken as linear light.
float linear_to_srgb(float c) {
    c = std::clamp(c, 0.0f, 1.0f);
    return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

// A scroll rectangle starting at (200, 100) shifts the content by (-200, -100), bringing that
// corner to the object's own origin.
render::Matrix scroll_origin(DisplayObject object) {
    if (auto r = object->scroll_rect()) return render::Matrix::translate(-r->x_min, -r->y_min);
    return render::Matrix::identity();
}

// Whether a click (a release not dragged past the toolkit's threshold) of any
// button completed in this frame.
bool any_click_completed() {
    const ImGuiIO& io = ImGui::GetIO();
    // Squared, because ImGui keeps the squared drag distance: at a threshold of 6, a 5-pixel drag
    // (25 < 36) still counts as a click.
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
    // The rows share the labels "##node" and "##swatch"; the object's identity on the ID stack
    // keeps their ImGui IDs apart.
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

// At 2 pixels per point with an offset of 24, the point (100, 50) becomes 200 and 100 pixels, then
// 200 * 20 = 4000 and (100 - 24) * 20 = 1520 twips.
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

render::Matrix picker_matrix(DisplayObject object) {
    std::vector<DisplayObject> ancestors;
    for (DisplayObject p = object->parent(); p; p = p->parent()) ancestors.push_back(p);
    render::Matrix m = render::Matrix::identity();
    // Ancestors were gathered from the parent up, so the reverse order starts at the topmost one.
    // For stage S and parent P the result is S * scroll(S) * P * scroll(P) * object, grouped from
    // the left as in walk; the object's own scroll origin is left out.
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it)
        m = (m * (*it)->matrix()) * scroll_origin(*it);
    return m * object->matrix();
}

render::TwipsRect picker_bounds(DisplayObject object, const render::Matrix& to_stage) {
    const render::TwipsRect b = object->bounds_with_transform(to_stage);
    // The highlight bounds of interactive objects are their bounds under the
    // matrix with their own scroll origin, which without a scroll rectangle is
    // the same matrix.
    if (!is_interactive_kind(object.kind()) || !object->scroll_rect()) return b;
    const render::TwipsRect h = object->bounds_with_transform(to_stage * scroll_origin(object));
    // An invalid rectangle is passed over, not joined, so that its coordinates cannot distort the
    // result.
    if (render::is_invalid(h)) return b;
    if (render::is_invalid(b)) return h;
    return render::TwipsRect{std::min(h.x_min, b.x_min), std::max(h.x_max, b.x_max),
                             std::min(h.y_min, b.y_min), std::max(h.y_max, b.y_max)};
}

render::TwipsRect picker_bounds(DisplayObject object) { return picker_bounds(object, picker_matrix(object)); }

void DisplayObjectSearchWindow::search_at(UpdateContext& context, render::TwipsPoint stage_point) {
    results.clear();
    highlights.clear();
    if (!context.stage) return;
    std::vector<DisplayObjectTree> found;
    const DisplayObject stage(context.stage);
    const render::Matrix content = (render::Matrix::identity() * stage->matrix()) * scroll_origin(stage);
    const auto list = context.stage->raw_container()->render_list();
    for (const DisplayObject& child : *list)
        walk(context, stage_point.x.get(), stage_point.y.get(), child, content * child->matrix(), found);
    results = std::move(found);
}

void DisplayObjectSearchWindow::create_result_tree(UpdateContext& context, int32_t x, int32_t y,
                                                   DisplayObject object,
                                                   std::vector<DisplayObjectTree>& out) {
    // The matrix comes from climbing the parents once; below this object, walk carries it down.
    // `highlights` is not cleared here, so colours continue from its current size.
    walk(context, x, y, object, picker_matrix(object), out);
}

// A hit becomes a tree in `out` that holds the finds below it. An object that is missed, or is no
// candidate, adds no node, yet its children are still searched with the same `out`, so their finds
// take its place one level up.
void DisplayObjectSearchWindow::walk(UpdateContext& context, int32_t x, int32_t y, DisplayObject object,
                                     const render::Matrix& to_stage, std::vector<DisplayObjectTree>& out) {
    // Returning here drops the whole subtree, so a visible child of a hidden object is not listed.
    if (!include_hidden && !object->visible()) return;
    bool candidate = true;
    if (only_mouse_enabled) {
        const InteractiveObjectBase* interactive = object->interactive_base();
        // A non-interactive object ends its branch, while one with the mouse disabled is only
        // skipped itself.
        if (interactive == nullptr) return;
        candidate = interactive->mouse_enabled;
    }
    const ChildContainer* container = object->raw_container();
    // The children's matrices: this one with the object's scroll origin.
    auto children_matrix = [&] {
        return object->scroll_rect() ? to_stage * scroll_origin(object) : to_stage;
    };
    if (candidate) {
        const render::TwipsRect b = picker_bounds(object, to_stage);
        // Both edges count as inside: a point exactly on x_max still hits.
        if (!render::is_invalid(b) && b.x_min.get() <= x && x <= b.x_max.get() && b.y_min.get() <= y &&
            y <= b.y_max.get()) {
            DisplayObjectHandle handle(context.gc(), object);
            // The count is read before this object is inserted and before its children are walked.
            // Starting from empty `highlights`, the first find takes entry 0 and its first found
            // child entry 1, wrapping at the palette's end.
            const std::array<float, 3> color =
                DEBUG_RECT_COLORS[highlights.size() % DEBUG_RECT_COLORS.size()];
            highlights.insert_or_assign(handle, outline_color(color));
            std::vector<DisplayObjectTree> children;
            if (container != nullptr) {
                const render::Matrix content = children_matrix();
                const auto list = container->render_list();
                children.reserve(list->size());  // at most one tree per child
                for (const DisplayObject& child : *list)
                    walk(context, x, y, child, content * child->matrix(), children);
            }
            out.push_back(DisplayObjectTree{std::move(children), std::move(handle), color});
            return;
        }
    }
    if (container != nullptr) {
        const render::Matrix content = children_matrix();
        const auto list = container->render_list();
        for (const DisplayObject& child : *list) walk(context, x, y, child, content * child->matrix(), out);
    }
}

bool DisplayObjectSearchWindow::show(UpdateContext& context, Messages& messages, double movie_offset) {
    hovered_debug_rect.reset();
    if (searching) {
        // Cleared here as well as in search_at, so that an invalid pointer position or a missing
        // stage shows an empty list instead of the last one.
        results.clear();
        highlights.clear();
        const ImGuiIO& io = ImGui::GetIO();
        if (ImGui::IsMousePosValid(&io.MousePos) && context.stage) {
            const render::TwipsPoint window = window_point_in_twips(
                io.MousePos.x, io.MousePos.y, io.DisplayFramebufferScale.x, movie_offset);
            search_at(context, stage_point_of(context.stage->view_matrix(), window));
        }
        // Tested after the search, so the frame of the click still supplies the list that stays.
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
            // This comes after the click test above; otherwise the release that presses the button
            // would end the search in the same frame.
            searching = true;
        }
        if (!results.empty()) {
            ImGui::Separator();
            ImGui::TextUnformatted("Results");
            for (const DisplayObjectTree& root : results)
                show_object_tree(context, root, messages, hovered_debug_rect);
        }
    }
    // ImGui requires End after Begin even when Begin returns false, as for a collapsed window.
    ImGui::End();
    return open;
}

}  // namespace vindle::debug_ui
