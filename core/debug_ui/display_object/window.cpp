// The display-object window: its tabs, the Children tree, and the Position,
// Display, Interactive, Stage, Avm2Button and Bitmap panels.
#include <imgui/imgui.h>

#include <fmt/format.h>

#include <string>

#include "core/avm1/clip_reference.hpp"
#include "core/avm2/events.hpp"
#include "core/debug_ui/display_object.hpp"
#include "core/debug_ui/display_object/panels.hpp"
#include "core/debug_ui/display_object/rows.hpp"
#include "core/debug_ui/movie.hpp"
#include "core/debug_ui/names.hpp"
#include "core/debug_ui/recorder.hpp"
#include "core/display_object/avm2_button.hpp"
#include "core/display_object/bitmap.hpp"
#include "core/display_object/display_path.hpp"
#include "core/display_object/stage.hpp"
#include "render/utils.hpp"

namespace vindle::debug_ui {

using Panel = DisplayObjectWindow::Panel;

namespace {

// The string is not a format, so a '%' in a name or path shows as it is.
void text(const std::string& s) { ImGui::TextUnformatted(s.c_str()); }

// Needs an open two-column table. It leaves the cursor in the second column, so the next widget
// drawn becomes the row's value.
void row(const char* label) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(label);
    ImGui::TableNextColumn();
}

// Returns false when ImGui skips the table, for instance when it is clipped. EndTable may be
// called only after true, which is why callers keep their rows and EndTable behind this result.
bool begin_grid(const char* id) { return ImGui::BeginTable(id, 2, ImGuiTableFlags_RowBg); }

void none_text() { ImGui::TextDisabled("None"); }

// The colour of texts that report something wrong ("Orphaned").
const ImVec4 ERROR_TEXT_COLOR{1.0f, 0.35f, 0.35f, 1.0f};

// A copy of the text that the user may edit, gone on the next frame.
void read_only_edit(const char* id, const std::string& value) {
    std::string copy = value;
    char buf[1024];
    // At most 1023 bytes are shown, which leaves room for the terminator.
    const size_t n = std::min(copy.size(), sizeof buf - 1);
    copy.copy(buf, n);
    buf[n] = '\0';
    ImGui::InputText(id, buf, sizeof buf);
}

// A checkbox "Enabled" over a copy of `value`; true (with the new value in
// `value`) when the user changed it.
bool enabled_checkbox(const char* id, bool& value) {
    // The visible label is the same for each of these checkboxes, and ImGui derives a widget's
    // identity from it. The pushed id keeps several of them in one table apart.
    ImGui::PushID(id);
    const bool changed = ImGui::Checkbox("Enabled", &value);
    ImGui::PopID();
    return changed;
}

void object_or_none(UpdateContext& context, DisplayObject object, Messages& messages,
                    std::optional<DisplayObjectHandle>& hovered) {
    if (object)
        open_display_object_button(context, object, messages, &hovered);
    else
        ImGui::TextUnformatted("None");
}

// Draws one object and recurses into its children. An object that fails the search ends its branch
// here: its children are not tested on their own. An object without children takes the other
// branch, as it has nothing to unfold.
void show_display_tree(DisplayObjectWindow& window, UpdateContext& context, DisplayObject object,
                       Messages& messages, wstr::WStr term) {
    if (!display_object_matches_search(object, term)) return;
    const ChildContainer* children = object->raw_container();
    if (children != nullptr && children->num_children() > 0) {
        // The node has an empty label and takes its identity from the object's address, so two
        // objects with the same summary unfold separately. The object's button is drawn over the
        // node's line, and AllowItemOverlap lets it receive the clicks there.
        const bool open = ImGui::TreeNodeEx(object.get(), ImGuiTreeNodeFlags_AllowItemOverlap, "%s", "");
        ImGui::SameLine();
        open_display_object_button(context, object, messages, &window.hovered_debug_rect);
        record_item("child:" + summary_label(object));
        if (open) {
            // The snapshot stays as it is while scripts change the list.
            auto list = children->render_list();
            for (const DisplayObject& child : *list)
                show_display_tree(window, context, child, messages, term);
            // Matches the push made by an open TreeNodeEx; a closed node pushes nothing.
            ImGui::TreePop();
        }
    } else {
        // The indent stands in for the arrow that a childless object lacks.
        ImGui::Indent();
        open_display_object_button(context, object, messages, &window.hovered_debug_rect);
        record_item("child:" + summary_label(object));
        ImGui::Unindent();
    }
}

void show_children(DisplayObjectWindow& window, UpdateContext& context, DisplayObject object,
                   Messages& messages) {
    // The search text lives in the window. It is copied into this buffer for each frame, cut to
    // 255 bytes, and written back only when the user edits it.
    char buf[256];
    const size_t n = std::min(window.search.size(), sizeof buf - 1);
    window.search.copy(buf, n);
    buf[n] = '\0';
    if (ImGui::InputTextWithHint("##search", "Search", buf, sizeof buf)) window.search = buf;
    // Built once for the whole tree. The local owns the characters that the recursive calls see
    // through as_wstr().
    const wstr::WString term = display_search_term(window.search);
    if (const ChildContainer* children = object->raw_container()) {
        // Holding the list keeps the iteration on one snapshot. The object itself is not drawn,
        // only what lies below it.
        auto list = children->render_list();
        for (const DisplayObject& child : *list)
            show_display_tree(window, context, child, messages, term.as_wstr());
    }
}

// Called once for the world matrix and once for the local one. `world` decides where a hovered
// bounds label is reported: world bounds reach window.hovered_bounds, while local bounds are in
// another coordinate space and go to a throwaway value.
void show_matrix_properties(DisplayObjectWindow& window, const char* name, DisplayObject object,
                            const render::Matrix& m, bool world) {
    if (!ImGui::CollapsingHeader(name)) return;
    // Both sections name their table "matrix"; the pushed name keeps the two apart.
    ImGui::PushID(name);
    if (begin_grid("matrix")) {
        std::optional<render::TwipsRect> scratch;
        row("Bounds");
        bounds_label(object->bounds_with_transform(m), world ? window.hovered_bounds : scratch);
        row("Position");
        text(matrix_position_text(m));
        row("Rotation");
        text(matrix_rotation_text(m));
        row("Scale");
        text(matrix_scale_text(m));
        ImGui::EndTable();
    }
    ImGui::PopID();
}

void show_position(DisplayObjectWindow& window, UpdateContext& context, DisplayObject object,
                   Messages& messages) {
    if (begin_grid("position")) {
        // bounds_label needs somewhere to report hovering. The self bounds and the scroll
        // rectangle are not world bounds, so their reports end in this local.
        std::optional<render::TwipsRect> scratch;
        row("Name");
        read_only_edit("##name", object->name() ? object->name()->to_utf8() : std::string());
        if (auto script = vindle::avm1::script_object_of(object)) {
            row("AVM1 Object");
            // A click only queues a message, so the object's window is not opened in the middle of
            // drawing this one.
            if (ImGui::Button(pointer_text(script.get()).c_str()))
                messages.push_back(Message::open(AVM1ObjectHandle(context.gc(), script)));
            record_item("AVM1 Object");
        }
        // An Avm1Button gets no AVM2 row, and its AVM2 script object is not even looked up.
        if (object.kind() != DisplayObjectKind::Avm1Button) {
            if (auto script = vindle::avm2::events::display_script_object(object)) {
                row("AVM2 Object");
                if (ImGui::Button(pointer_text(script.ptr().get()).c_str()))
                    messages.push_back(Message::open(AVM2ObjectHandle(context.gc(), script)));
                record_item("AVM2 Object");
            }
        }
        row("Character");
        text(character_text(context, object));
        row("Movie");
        if (const common::SwfMovie movie = object->movie()) {
            open_movie_button(context, movie, messages);
        } else {
            none_text();
        }
        row("AVM1 Path");
        read_only_edit("##path", display_path(object).to_utf8());
        row("Depth");
        text(std::to_string(object->depth()));
        row("Clip Depth");
        text(std::to_string(object->base().clip_depth));
        row("Self Bounds");
        bounds_label(object->self_bounds(BoundsMode::Engine), scratch);
        row("Scroll Rect");
        if (auto r = object->scroll_rect())
            bounds_label(*r, scratch);
        else
            ImGui::TextUnformatted("None");
        ImGui::EndTable();
    }
    // These come after EndTable because each section has its own header and its own table.
    show_matrix_properties(window, "World Matrix", object, object->local_to_global_matrix(), true);
    show_matrix_properties(window, "Local Matrix", object, object->matrix(), false);
}

void show_display(DisplayObjectWindow& window, UpdateContext& context, DisplayObject object,
                  Messages& messages) {
    auto& hovered = window.hovered_debug_rect;
    // Taken once, before any control is drawn, so the cache row and the filter list at the bottom
    // agree even if an edit in between changes the object.
    const std::vector<render::Filter> filters = object->filters();
    if (begin_grid("display")) {
        row("Parent");
        if (DisplayObject parent = object->parent())
            open_display_object_button(context, parent, messages, &hovered);
        else
            ImGui::TextColored(ERROR_TEXT_COLOR, "Orphaned");
        row("AVM1 Root");
        if (DisplayObject root = object->avm1_root(); root == object)
            ImGui::TextUnformatted("Self");
        else
            object_or_none(context, root, messages, hovered);
        row("AVM2 Root");
        // Three outcomes: the object is its own root, another object is, or there is none. A
        // missing AVM2 root is shown in the error colour, while a missing AVM1 root above is plain
        // text.
        if (DisplayObject root = avm2_root_of(object); root == object)
            ImGui::TextUnformatted("Self");
        else if (root)
            open_display_object_button(context, root, messages, &hovered);
        else
            ImGui::TextColored(ERROR_TEXT_COLOR, "None");
        row("Is Root");
        ImGui::TextUnformatted(object->is_root() ? "Yes" : "No");
        row("Mask");
        // The two mask rows are the two ends of one relation: this is the object that masks this
        // one, and the next row is the object that this one masks.
        if (DisplayObject mask = object->base().masker()) {
            open_display_object_button(context, mask, messages, &hovered);
            ImGui::SameLine();
            ImGui::TextDisabled("%s", std::string(mask_kind_text(object)).c_str());
        } else {
            none_text();
        }
        row("Maskee");
        if (DisplayObject maskee = object->base().maskee())
            open_display_object_button(context, maskee, messages, &hovered);
        else
            none_text();
        row("Cache as Bitmap");
        // Filters force the cache whatever the flag says, so the checkbox is offered only when
        // there are none.
        if (!filters.empty()) {
            ImGui::TextUnformatted("Forced due to filters");
        } else {
            // The checkbox works on a copy, and the object changes only through the setter once
            // the user has clicked.
            bool on = object->base().has(DisplayObjectFlags::CACHE_AS_BITMAP);
            if (enabled_checkbox("cache", on)) set_cache_as_bitmap_from_ui(object, on);
        }
        ImGui::SameLine();
        if (ImGui::Button("Invalidate")) object->invalidate_cached_bitmap();
        row("Debug Rect");
        ImGui::Checkbox("##debug_rect", &window.debug_rect_visible);
        ImGui::SameLine();
        ImGui::ColorEdit3("##debug_rect_color", window.debug_rect_color.data(), ImGuiColorEditFlags_NoInputs);
        row("Visibility");
        bool visible = object->visible();
        if (ImGui::Checkbox("Visible", &visible)) set_visible_from_ui(context, object, visible);
        record_item("Visible");
        row("Blend mode");
        // The modulo keeps the name lookup inside the table. The loop compares with the raw value,
        // so a mode beyond the table marks no entry as current.
        const auto mode = static_cast<size_t>(object->blend_mode());
        if (ImGui::BeginCombo("##blend",
                              std::string(BLEND_MODE_NAMES[mode % BLEND_MODE_NAMES.size()]).c_str())) {
            // Selectable also returns true when the current entry is clicked; the test i != mode
            // keeps that from setting the same mode again.
            for (size_t i = 0; i < BLEND_MODE_NAMES.size(); ++i)
                if (ImGui::Selectable(std::string(BLEND_MODE_NAMES[i]).c_str(), i == mode) && i != mode)
                    set_blend_mode_from_ui(object, static_cast<BlendMode>(i));
            ImGui::EndCombo();
        }
        row("Color Transform");
        text(color_transform_summary(object->color_transform()));
        // Objects without a child container do not get these two rows. The mouse flag is a plain
        // field of the container and is written directly, whereas the tab flag is read and set
        // through helpers that take the context.
        if (ChildContainer* children = object->raw_container()) {
            row("Mouse children enabled");
            bool mouse = children->mouse_children;
            if (enabled_checkbox("mouse_children", mouse)) children->mouse_children = mouse;
            row("Tab children enabled");
            bool tab = tab_children_value(context, object);
            if (enabled_checkbox("tab_children", tab)) set_tab_children_from_ui(context, object, tab);
        }
        ImGui::EndTable();
    }
    // The empty test comes first, so an object without filters has no header at all. The count is
    // part of the label and so of the header's identity, which ties its open state to that number
    // of filters.
    if (!filters.empty() && ImGui::CollapsingHeader(fmt::format("Filters ({})", filters.size()).c_str())) {
        for (const render::Filter& f : filters) text(f.debug_text());
    }
}

void show_interactive(DisplayObjectWindow& window, UpdateContext& context, DisplayObject object) {
    InteractiveObjectBase* base = object->interactive_base();
    // Both conditions must hold: a base to read from and a kind that counts as interactive.
    // Otherwise the panel stays empty.
    if (base == nullptr || !is_interactive_kind(object.kind())) return;
    if (begin_grid("interactive")) {
        row("Mouse Enabled");
        // This flag and the next are handed over by reference, so a click writes straight into the
        // object. The tab flag below needs a setter and therefore a copy.
        enabled_checkbox("mouse", base->mouse_enabled);
        row("Double-click Enabled");
        enabled_checkbox("double_click", base->double_click_enabled);
        row("Tab Enabled");
        // The value shown is the one FocusTracker works out. It is asked again after a click, and
        // the setter runs only if the new choice differs from its answer.
        bool tab_enabled = FocusTracker::tab_enabled(context, object);
        if (enabled_checkbox("tab_enabled", tab_enabled) &&
            tab_enabled != FocusTracker::tab_enabled(context, object))
            set_tab_enabled_from_ui(context, object, tab_enabled);
        row("Tab Index");
        // A copy from before the checkbox, which may change the field. The rest of the row still
        // draws the earlier state for this frame, and the next frame shows the new one.
        const std::optional<int32_t> index = base->tab_index;
        bool has_index = index.has_value();
        // Ticking the box starts at index 0; clearing it removes the index.
        if (ImGui::Checkbox("##has_tab_index", &has_index))
            base->set_tab_index(has_index ? std::optional(0) : std::nullopt);
        ImGui::SameLine();
        if (index) {
            // The drag field works on 64 unsigned bits, with zero as its lower limit and no upper
            // one. The setter receives the value at that full width.
            uint64_t value = static_cast<uint64_t>(static_cast<int64_t>(*index));
            const uint64_t zero = 0;
            if (ImGui::DragScalar("##tab_index", ImGuiDataType_U64, &value, 1.0f, &zero, nullptr))
                set_tab_index_from_ui(object, value);
        } else {
            ImGui::TextUnformatted("None");
        }
        row("Focus Rect");
        static constexpr const char* FOCUS_RECT[] = {"Default", "Enabled", "Disabled"};
        // Maps the optional flag to its place in FOCUS_RECT: unset is 0, true is 1, false is 2.
        // The assignment in the loop is the inverse, so the order of the names and both mappings
        // must change together.
        const int current = !base->focus_rect ? 0 : (*base->focus_rect ? 1 : 2);
        if (ImGui::BeginCombo("##focus_rect", FOCUS_RECT[current])) {
            for (int i = 0; i < 3; ++i)
                if (ImGui::Selectable(FOCUS_RECT[i], i == current) && i != current)
                    base->focus_rect = i == 0 ? std::nullopt : std::optional<bool>(i == 1);
            ImGui::EndCombo();
        }
        row("Highlight Bounds");
        bounds_label(FocusTracker::highlight_bounds(object), window.hovered_bounds);
        row("Derived Properties");
        // These values are derived, so there is nothing to set. The checkboxes are disabled and
        // work on locals, because ImGui needs a bool to point at.
        ImGui::BeginDisabled();
        bool has_focus = base->has_focus, focusable = is_focusable(context, object),
             tabbable = FocusTracker::is_tabbable(context, object),
             highlightable = is_highlightable(context, object);
        ImGui::Checkbox("Has Focus", &has_focus);
        ImGui::Checkbox("Focusable", &focusable);
        ImGui::Checkbox("Tabbable", &tabbable);
        ImGui::Checkbox("Highlightable", &highlightable);
        ImGui::EndDisabled();
        row("Actions");
        if (ImGui::Button("Focus")) focus_from_ui(context, object);
        ImGui::EndTable();
    }
}

void show_stage(DisplayObjectWindow& window, UpdateContext& context, DisplayObject object,
                Messages& messages) {
    auto stage = object.as<display_object::Stage>();
    // The focus rows and the tab order depend on the focus tracker, so without one nothing is
    // drawn, not even for a real stage.
    if (!stage || context.focus_tracker == nullptr) return;
    FocusTracker& focus = *context.focus_tracker;
    // Read once, before the buttons can move the focus. "Re-focus" and the mark in the tab order
    // both refer to the object focused when this panel began drawing.
    const DisplayObject focused = focus.get(context.gc());
    if (begin_grid("stage")) {
        row("Stage Focus Rect");
        bool rect = stage->stage_focus_rect();
        if (enabled_checkbox("focus_rect", rect)) stage->set_stage_focus_rect(rect);
        row("Current Focus");
        if (focused) {
            open_display_object_button(context, focused, messages, &window.hovered_debug_rect);
            ImGui::SameLine();
            // An empty object stands for no focus.
            if (ImGui::Button("Clear")) focus_from_ui(context, DisplayObject());
            ImGui::SameLine();
            if (ImGui::Button("Re-focus")) focus_from_ui(context, focused);
        } else {
            ImGui::TextUnformatted("None");
        }
        row("Focus Highlight");
        text(std::string(focus_highlight_name(focus.highlight())));
        ImGui::EndTable();
    }
    // Worked out even while the section is closed, since its title says whether the order is
    // custom. The result is a local, so a "Focus" click in one row leaves the rows still to be
    // drawn as they are.
    const FocusTracker::TabOrder order = FocusTracker::tab_order(context);
    const std::string title =
        std::string("Tab Order (") + (order.has_tab_index ? "custom" : "automatic") + ")";
    if (ImGui::CollapsingHeader(title.c_str()) && ImGui::BeginTable("tab_order", 4, ImGuiTableFlags_RowBg)) {
        ImGui::TableSetupColumn("#");
        ImGui::TableSetupColumn("Object");
        ImGui::TableSetupColumn("Actions");
        ImGui::TableSetupColumn("Tab Index");
        ImGui::TableHeadersRow();
        for (size_t i = 0; i < order.objects.size(); ++i) {
            const DisplayObject o = order.objects[i];
            // Each row has a button labelled "Focus"; the row number tells them apart.
            ImGui::PushID(static_cast<int>(i));
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            text(tab_order_position(i, o == focused));
            ImGui::TableNextColumn();
            open_display_object_button(context, o, messages, &window.hovered_debug_rect);
            ImGui::TableNextColumn();
            if (ImGui::Button("Focus")) focus_from_ui(context, o);
            ImGui::TableNextColumn();
            // An object in the order may have no interactive base or no index of its own, and both
            // cases read "(none)".
            const InteractiveObjectBase* b = o->interactive_base();
            text(b && b->tab_index ? std::to_string(*b->tab_index) : std::string("(none)"));
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
}

void show_avm2_button(DisplayObjectWindow& window, UpdateContext& context, DisplayObject object,
                      Messages& messages) {
    auto button = object.as<display_object::Avm2Button>();
    // The grid is opened last in the condition, so it is not started for another kind of object,
    // and the EndTable at the end has a table to close.
    if (!button || !begin_grid("avm2_button")) return;
    // The order must follow the numeric values of ButtonState, as positions in this array are cast
    // to and from it.
    static constexpr const char* STATES[] = {"Up", "Over", "Down"};
    row("Enabled");
    bool enabled = button->enabled;
    // Enabling goes through a helper that takes the context, unlike the hand cursor flag below,
    // which is edited in place.
    if (enabled_checkbox("enabled", enabled)) set_avm2_button_enabled_from_ui(context, object, enabled);
    row("State");
    const int state = static_cast<int>(button->state());
    if (ImGui::BeginCombo("##state", STATES[state % 3])) {
        for (int i = 0; i < 3; ++i)
            if (ImGui::Selectable(STATES[i], i == state) && i != state)
                button->set_state(context, static_cast<ButtonState>(i));
        ImGui::EndCombo();
    }
    row("Use Hand Cursor");
    enabled_checkbox("hand", button->use_hand_cursor);
    using B = display_object::Avm2Button;
    const std::pair<const char*, uint8_t> children[] = {
        {"Hit Test", B::HIT_TEST}, {"Up State", B::UP}, {"Over State", B::OVER}, {"Down State", B::DOWN}};
    for (const auto& [label, bit] : children) {
        row(label);
        // One object can serve several states; the label keeps its repeated buttons apart.
        ImGui::PushID(label);
        object_or_none(context, button->state_child(bit), messages, window.hovered_debug_rect);
        ImGui::PopID();
    }
    ImGui::EndTable();
}

void show_bitmap(UpdateContext& context, DisplayObject object) {
    auto bitmap = object.as<display_object::Bitmap>();
    if (!bitmap) return;
    bitmap::BitmapData data = bitmap->bitmap_data();
    if (!data) return;
    // Comes before the read below, so the table, including its dirty state, shows the data as the
    // sync leaves it.
    data.sync(context.renderer);
    uint32_t width = 0, height = 0;
    {
        // The read access ends with this block, because bitmap_preview_texture later takes its own
        // read access and then write access to the same data. The size is copied out for the check
        // further down.
        const auto raw = data.read();
        width = raw->width;
        height = raw->height;
        if (begin_grid("bitmap")) {
            row("Width");
            text(std::to_string(raw->width) + " px");
            row("Height");
            text(std::to_string(raw->height) + " px");
            row("Transparency");
            ImGui::TextUnformatted(raw->transparency ? "Yes" : "No");
            row("Disposed");
            ImGui::TextUnformatted(raw->disposed ? "Yes" : "No");
            row("Dirty State");
            text(dirty_state_text(raw->dirty_state));
            ImGui::EndTable();
        }
    }
    const bool open = ImGui::CollapsingHeader("Preview");
    record_item("Bitmap Preview");
    if (!open) return;
    // Without this test an empty bitmap would end in the null-texture branch and show the message
    // about GUI textures instead.
    if (width == 0 || height == 0) {
        ImGui::TextDisabled("(no pixels)");
        return;
    }
    if (std::shared_ptr<GuiTexture> texture = bitmap_preview_texture(data))
        ImGui::Image(texture->id(),
                     ImVec2(static_cast<float>(texture->width()), static_cast<float>(texture->height())));
    else
        ImGui::TextDisabled("(no GUI textures here to show the pixels)");
}

}  // namespace

// Returns the texture kept with the bitmap, or builds one in separate steps: copy the pixels under
// read access, convert and upload the copy with no access held, then store the result under write
// access. A null result is not remembered, so the next call tries again.
std::shared_ptr<GuiTexture> bitmap_preview_texture(const bitmap::BitmapData& data) {
    std::vector<uint8_t> straight;
    uint32_t width = 0, height = 0;
    {
        const auto raw = data.read();
        // The bitmap empties the slot whenever its CPU pixels change.
        if (raw->preview_texture) return std::static_pointer_cast<GuiTexture>(raw->preview_texture);
        // Besides an empty bitmap, this turns away one whose pixel buffer does not match its size,
        // so the copy below holds exactly width times height colours.
        if (raw->width == 0 || raw->height == 0 || raw->pixels.size() != raw->area()) return nullptr;
        width = raw->width;
        height = raw->height;
        // The GUI blends straight alpha: it gets a passing unpremultiplied copy.
        const auto* bytes = reinterpret_cast<const uint8_t*>(raw->pixels.data());
        straight.assign(bytes, bytes + raw->pixels.size() * sizeof(bitmap::Color));
    }
    // Works in place on the copy; the bitmap's own pixels stay premultiplied.
    render::unmultiply_alpha_rgba(straight);
    // The address in the name gives bitmaps that exist side by side different texture names.
    auto texture = make_gui_texture("bitmap-" + pointer_text(data.gc().get()), straight, width, height);
    if (!texture) return nullptr;
    auto shared = std::make_shared<GuiTexture>(std::move(*texture));
    // The earlier read access must have ended by now. The slot is cast back to GuiTexture without
    // a check, so no other type may be stored in it.
    data.write()->preview_texture = shared;
    return shared;
}

// A valid rectangle either sets `hovered` or clears it, so when two labels share a slot the later
// one decides. That is why callers pass a throwaway value for bounds they do not want reported. An
// invalid rectangle returns early and leaves the slot as it was.
void bounds_label(const render::TwipsRect& rect, std::optional<render::TwipsRect>& hovered) {
    const std::optional<std::string> label = bounds_text(rect);
    if (!label) {
        ImGui::TextDisabled("Invalid");
        return;
    }
    ImGui::TextUnformatted(label->c_str());
    if (ImGui::IsItemHovered())
        hovered = rect;
    else
        hovered.reset();
}

void DisplayObjectWindow::show(UpdateContext& context, DisplayObject object, Messages& messages) {
    // Cleared for each frame, so a rectangle remains only while one of the panel's object buttons
    // sets it again.
    hovered_debug_rect.reset();
    const std::vector<DisplayObjectTab> tabs = display_object_tabs(object);
    bool first = true;
    // The tabs' identities apart from the panels' ("Preview" is a tab and a
    // section of the Bitmap panel).
    ImGui::PushID("tabs");
    for (const DisplayObjectTab& tab : tabs) {
        const ImVec2 size = ImGui::CalcTextSize(tab.label.c_str());
        if (!first) {
            // Wraps the tabs by hand: a tab joins the previous one's line only if its right edge
            // would still fit. With the last tab ending at 300, spacing 8 and a width of 50, the
            // edge is 358; a content limit of 350 sends it to a new line. GetItemRectMax refers to
            // the last item drawn, so this must run before the new tab is.
            const float right = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + size.x;
            if (right < ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x) ImGui::SameLine();
        }
        first = false;
        // The measured size keeps the selectable from filling the whole line. As open_panel
        // changes before the switch below, a clicked tab shows its panel in the same frame.
        if (ImGui::Selectable(tab.label.c_str(), open_panel == tab.panel, 0, size)) open_panel = tab.panel;
        record_item("tab:" + tab.label);
    }
    ImGui::PopID();
    ImGui::Separator();
    // Follows open_panel, which belongs to the window, and not the list of tabs just drawn. If the
    // panel does not suit the object, little or nothing is drawn: show_interactive returns early,
    // and a kind without its own panel falls to the default.
    switch (open_panel) {
        case Panel::Position: show_position(*this, context, object, messages); break;
        case Panel::Display: show_display(*this, context, object, messages); break;
        case Panel::Children: show_children(*this, context, object, messages); break;
        case Panel::Interactive: show_interactive(*this, context, object); break;
        case Panel::TypeSpecific:
            switch (object.kind()) {
                case DisplayObjectKind::Stage: show_stage(*this, context, object, messages); break;
                case DisplayObjectKind::Avm2Button: show_avm2_button(*this, context, object, messages); break;
                case DisplayObjectKind::Bitmap: show_bitmap(context, object); break;
                case DisplayObjectKind::MovieClip: show_movieclip(*this, context, object); break;
                case DisplayObjectKind::EditText: show_edit_text(*this, context, object, messages); break;
                default: break;
            }
            break;
        case Panel::Preview: show_preview(preview_panel, context, object, messages); break;
    }
}

}  // namespace vindle::debug_ui
