/*
 * Works out the texts, rows and answers that the panels draw, and carries out the edits made in
 * them, without calling the GUI. Readers return plain values, though tab_children_value and
 * is_focusable may read an AVM1 property and so run a script's getter. Those reads, and the edits
 * that can start script, go through rows_under_time_limit, which swaps the context's run start and
 * action counter for the length of the call. AVM1 properties are reached by a temporary activation
 * whose version comes from property_version.
 */
#include "core/debug_ui/display_object/rows.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "core/avm1/activation.hpp"
#include "core/avm1/clip_reference.hpp"
#include "core/avm1/object.hpp"
#include "core/avm1/value.hpp"
#include "core/avm2/events.hpp"
#include "core/debug_ui/names.hpp"
#include "core/display_object/avm2_button.hpp"
#include "core/display_object/edit_text.hpp"
#include "core/display_object/stage.hpp"
#include "core/library.hpp"
#include "core/picking/clip_picking.hpp"
#include "core/timeline/goto.hpp"
#include "core/timeline/labels.hpp"

namespace vindle::debug_ui {

namespace V1 = vindle::avm1;
using display_object::MovieClip;
using Panel = DisplayObjectWindow::Panel;

namespace {

// Runs `f` with the engine's whole time limit counted from now, then gives the
// movie's own count back: an endless handler an edit starts ends as it would
// in a frame, and the frame after the edit keeps its own budget.
template <class F>
auto rows_under_time_limit(UpdateContext& context, F&& f) {
    // Both fields belong to the context and not to this call, so they are saved before being
    // overwritten and put back after f. Without the restore the movie's own run would go on with
    // the wrong start and count.
    const Instant start = context.avm1_run_start;
    const uint32_t counter = context.avm1_action_counter;
    context.avm1_run_start = std::chrono::steady_clock::now();
    context.avm1_action_counter = 0;
    auto result = f();
    context.avm1_run_start = start;
    context.avm1_action_counter = counter;
    return result;
}

// Takes the version of the AVM1 root when there is one, else the object's own. The activation is
// built with it and as_bool converts by it.
uint8_t property_version(DisplayObject object) {
    DisplayObject root = object->avm1_root();
    return root ? root->base().swf_version() : object->base().swf_version();
}

// The AVM1 property of the object's script object; none without one.
std::optional<bool> avm1_bool_property(UpdateContext& context, DisplayObject object, std::string_view name) {
    V1::Object script = V1::script_object_of(object);
    if (!script) return std::nullopt;
    V1::Activation a = V1::Activation::from_nothing(context, V1::ActivationId{.name = "[AVM1 Property Get]"},
                                                    property_version(object));
    a.base_clip = object->avm1_root() ? object->avm1_root() : object;
    auto v = rows_under_time_limit(
        context, [&] { return V1::obj::get(a, script, common::AvmString::new_utf8(context.gc(), name)); });
    // A failed read and an undefined property both give none, so the caller's value_or default
    // applies. Other values are converted, so a property set to false stays false.
    if (!v || v->kind() == V1::ValueKind::Undefined) return std::nullopt;
    return v->as_bool(a.swf_version);
}

// A setter defined by script can run here. Without a script object nothing happens, and the
// outcome of the write is dropped, so a failure is not reported.
void set_avm1_property(UpdateContext& context, DisplayObject object, std::string_view name, V1::Value value) {
    V1::Object script = V1::script_object_of(object);
    if (!script) return;
    V1::Activation a = V1::Activation::from_nothing(context, V1::ActivationId{.name = "[AVM1 Property Set]"},
                                                    property_version(object));
    a.base_clip = object->avm1_root() ? object->avm1_root() : object;
    (void)rows_under_time_limit(context, [&] {
        return V1::obj::set(a, script, common::AvmString::new_utf8(context.gc(), name), value);
    });
}

bool is_avm2_movie_object(DisplayObject object) {
    const common::SwfMovie movie = object->movie();
    return movie && is_avm2_movie(movie);
}

}  // namespace

std::vector<DisplayObjectTab> display_object_tabs(DisplayObject object) {
    const DisplayObjectKind kind = object.kind();
    std::vector<DisplayObjectTab> tabs{{Panel::Position, "Position"}, {Panel::Display, "Display"}};
    if (is_interactive_kind(kind)) tabs.push_back({Panel::Interactive, "Interactive"});
    switch (kind) {
        case DisplayObjectKind::Stage:
        case DisplayObjectKind::Bitmap:
        case DisplayObjectKind::Avm2Button:
        case DisplayObjectKind::EditText:
        case DisplayObjectKind::MovieClip:
            tabs.push_back({Panel::TypeSpecific, std::string(kind_name(kind))});
            break;
        default: break;
    }
    if (const ChildContainer* children = object->raw_container(); children && children->num_children() > 0)
        tabs.push_back({Panel::Children, fmt::format("Children ({})", children->num_children())});
    tabs.push_back({Panel::Preview, "Preview"});
    return tabs;
}

// A twip is a twentieth of a pixel, so two decimals show each value exactly: 33 twips give "1.65".
std::string pixels_text(swf::Twips twips) { return fmt::format("{:.2f}", twips.get() / 20.0); }

std::optional<std::string> bounds_text(const render::TwipsRect& rect) {
    if (render::is_invalid(rect)) return std::nullopt;
    return fmt::format("{}, {} to {}, {}", pixels_text(rect.x_min), pixels_text(rect.y_min),
                       pixels_text(rect.x_max), pixels_text(rect.y_max));
}

// Lowers A to Z only, the same folding display_object_matches_search applies to names. The two
// must stay alike: a letter lowered here but not there would never match.
wstr::WString display_search_term(std::string_view utf8) {
    wstr::WString term = wstr::WString::from_utf8(utf8);
    wstr::WString lowered;
    for (size_t i = 0; i < term.len(); ++i) {
        uint16_t c = term.as_wstr()[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<uint16_t>(c - 'A' + 'a');
        lowered.push(c);
    }
    return lowered;
}

// Tries the term at each offset of the name, lowering the name's letters as it goes. The term must
// already be lowered, since a capital A to Z in it can never match. With "btn" and "myBtn" the
// offsets 0, 1 and 2 are tried and 2 matches.
bool display_object_matches_search(DisplayObject object, wstr::WStr term) {
    if (term.is_empty()) return true;
    if (auto name = object->name()) {
        const wstr::WStr n = name->as_wstr();
        if (n.len() >= term.len()) {
            for (size_t start = 0; start + term.len() <= n.len(); ++start) {
                bool found = true;
                for (size_t i = 0; i < term.len() && found; ++i) {
                    uint16_t c = n[start + i];
                    if (c >= 'A' && c <= 'Z') c = static_cast<uint16_t>(c - 'A' + 'a');
                    found = c == term[i];
                }
                if (found) return true;
            }
        }
    }
    // A container whose own name fails still matches through a descendant, so the path down to a
    // match survives the filter.
    if (const ChildContainer* children = object->raw_container()) {
        for (const DisplayObject& child : children->children())
            if (display_object_matches_search(child, term)) return true;
    }
    return false;
}

std::string character_text(UpdateContext& context, DisplayObject object) {
    const uint16_t id = object->id();
    std::string text = std::to_string(id);
    const common::SwfMovie movie = object->movie();
    if (!movie || context.library == nullptr) return text;
    const gc::Gc<MovieLibrary> library = context.library->library_for_movie(movie);
    if (!library) return text;
    // The loop has no early exit, so when several names export the same id the last one visited is
    // shown.
    std::optional<std::string> name;
    for (const auto& [export_name, export_id] : library->exports())
        if (export_id == id) name = export_name.to_utf8();
    if (name) text += " " + *name;
    return text;
}

std::string shortest_f32(float v) {
    // Negative zero compares equal too, so it prints without a sign.
    if (v == 0.0f) return "0";
    char buf[48];
    // Adds digits until the text reads back as the same float; nine significant digits are enough
    // for any finite one. 1.25 goes "1", "1.2", "1.25" and stops at three, while 0.1f stops at the
    // first try.
    for (int precision = 1; precision <= 9; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, static_cast<double>(v));
        if (std::strtof(buf, nullptr) == v) break;
    }
    // Back to plain digits where %g chose an exponent ("1e+02").
    return shortest_decimal(std::strtod(buf, nullptr));
}

std::string matrix_position_text(const render::Matrix& m) {
    return pixels_text(m.tx) + ", " + pixels_text(m.ty);
}
std::string matrix_rotation_text(const render::Matrix& m) {
    return shortest_f32(m.b) + ", " + shortest_f32(m.c);
}
std::string matrix_scale_text(const render::Matrix& m) {
    return shortest_f32(m.a) + ", " + shortest_f32(m.d);
}

// The multiplier is 8.8 fixed point, so 256 stands for 1. Zero is tested first because the old
// channel value then drops out and the formula is a constant. For 'R', 128 and 10 give "R = R *
// 0.5 + 10", 256 and 0 give none, and 256 and -20 give "R = R + -20".
std::optional<std::string> summary_color_transform_entry(char name, swf::Fixed8 multiply, int16_t add) {
    const int16_t m = multiply.get();
    if (m == 0) return fmt::format("{} = {}", name, add);
    if (m == 256 && add == 0) return std::nullopt;
    if (m == 256) return fmt::format("{} = {} + {}", name, name, add);
    const std::string factor = shortest_decimal(multiply.to_f64());
    if (add == 0) return fmt::format("{} = {} * {}", name, name, factor);
    return fmt::format("{} = {} * {} + {}", name, name, factor, add);
}

// Folds red, green and blue into one 'C' line only when all three agree in both multiplier and
// offset. Unchanged channels are left out, so a transform that only halves alpha reads "A = A *
// 0.5".
std::string color_transform_summary(const swf::ColorTransform& ct) {
    std::vector<std::optional<std::string>> entries;
    if (ct.r_multiply == ct.g_multiply && ct.g_multiply == ct.b_multiply && ct.r_add == ct.g_add &&
        ct.g_add == ct.b_add) {
        entries.push_back(summary_color_transform_entry('C', ct.r_multiply, ct.r_add));
    } else {
        entries.push_back(summary_color_transform_entry('R', ct.r_multiply, ct.r_add));
        entries.push_back(summary_color_transform_entry('G', ct.g_multiply, ct.g_add));
        entries.push_back(summary_color_transform_entry('B', ct.b_multiply, ct.b_add));
    }
    entries.push_back(summary_color_transform_entry('A', ct.a_multiply, ct.a_add));
    std::string out;
    for (const auto& e : entries) {
        if (!e) continue;
        if (!out.empty()) out += "\n";
        out += *e;
    }
    return out.empty() ? "Default" : out;
}

// Starts at the object itself, so a root is its own answer. The step count bounds the walk at
// MAX_DISPLAY_DEPTH objects, and a root further up is not found.
DisplayObject avm2_root_of(DisplayObject object) {
    size_t steps = 0;
    for (DisplayObject o = object; o && steps < MAX_DISPLAY_DEPTH; o = o->parent(), ++steps)
        if (o->is_root()) return o;
    return DisplayObject();
}

std::string_view mask_kind_text(DisplayObject object) {
    const DisplayObject mask = object->base().masker();
    const bool cached = object->base().bitmap_cache && mask && mask->base().bitmap_cache;
    return cached ? "(alpha)" : "(stencil)";
}

bool tab_children_value(UpdateContext& context, DisplayObject container) {
    const ChildContainer* children = container->raw_container();
    if (children == nullptr) return true;
    if (children->tab_children) return *children->tab_children;
    if (container.kind() == DisplayObjectKind::MovieClip)
        return avm1_bool_property(context, container, "tabChildren").value_or(true);
    return true;
}

// Scans the whole list, which need not be sorted. With labels on frames 1, 10 and 20 and the clip
// on 12, the one on 10 is kept; of several on one frame the last listed wins, because the test is
// >=.
std::string current_frame_text(const MovieClip& clip) {
    const uint16_t current = clip.current_frame();
    std::string text = std::to_string(current);
    const std::pair<uint16_t, wstr::WString>* best = nullptr;
    for (const auto& entry : clip.shared()->frame_label_list)
        if (entry.first <= current && (best == nullptr || entry.first >= best->first)) best = &entry;
    if (best != nullptr) text += fmt::format(" ({} from frame {})", best->second.to_utf8(), best->first);
    return text;
}

FrameRow frame_row(const MovieClip& clip, const std::vector<Scene>& scenes, uint16_t frame) {
    return frame_rows(clip, scenes, frame, frame).front();
}

std::vector<FrameRow> frame_rows(const MovieClip& clip, const std::vector<Scene>& scenes, uint16_t first,
                                 uint16_t last) {
    std::vector<FrameRow> rows;
    if (last < first) return rows;
    // Sorted by frame, the first of a frame's labels first.
    const auto labels = display_object::labels_in_range(clip, first, uint32_t{last} + 1);
    // Labels and frames both rise, so this index only moves forward and the labels are walked once
    // for all rows.
    size_t next_label = 0;
    rows.reserve(size_t{last} - first + 1);
    // Counted in 32 bits: a 16-bit counter could never pass a last frame of 65535 and the loop
    // would not end.
    for (uint32_t f = first; f <= last; ++f) {
        const auto frame = static_cast<uint16_t>(f);
        FrameRow row;
        row.frame = frame;
        for (const Scene& s : scenes) {
            // A scene covers its start up to, but not including, start + length: start 11 and
            // length 10 take in frames 11 to 20. The first scene that fits is used.
            if (s.start <= frame && f < static_cast<uint32_t>(s.start) + s.length) {
                row.scene = s.name.to_utf8();
                break;
            }
        }
        while (next_label < labels.size() && labels[next_label].second < frame) ++next_label;
        // The index stays on the label used; the next frame's skip passes over it and any others
        // of this frame, so the first one is shown.
        if (next_label < labels.size() && labels[next_label].second == frame)
            row.label = labels[next_label].first.to_utf8();
        row.has_script = static_cast<bool>(clip.frame_script(frame));
        row.current = clip.current_frame() == frame;
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string_view focus_highlight_name(FocusHighlight highlight) {
    switch (highlight) {
        case FocusHighlight::Visible: return "Active, Visible";
        case FocusHighlight::Hidden: return "Active, Hidden";
        case FocusHighlight::NoFocus: return "Inactive";
    }
    return "Inactive";
}

std::string tab_order_position(size_t index, bool focused) {
    return std::to_string(index + 1) + (focused ? ".*" : ".");
}

std::string dirty_state_text(const bitmap::DirtyState& state) {
    const auto& r = state.region;
    switch (state.kind) {
        case bitmap::DirtyState::Kind::Clean: return "Clean";
        case bitmap::DirtyState::Kind::CpuModified:
            return fmt::format("CPU Modified ({},{} to {},{})", r.x_min, r.y_min, r.x_max, r.y_max);
        case bitmap::DirtyState::Kind::GpuModified:
            return fmt::format("GPU Modified ({},{} to {},{})", r.x_min, r.y_min, r.x_max, r.y_max);
    }
    return "Clean";
}

bool is_highlightable(UpdateContext& context, DisplayObject object) {
    const DisplayObjectKind kind = object.kind();
    if (kind == DisplayObjectKind::Stage || kind == DisplayObjectKind::EditText) return false;
    if (kind == DisplayObjectKind::MovieClip && object->is_root()) return false;
    const bool stage_setting = context.stage ? context.stage->stage_focus_rect() : true;
    const InteractiveObjectBase* base = object->interactive_base();
    if (base == nullptr) return false;
    // From SWF 6 on, the object's own setting wins over the stage's when it is set; below that it
    // is ignored. With the stage at true and the object at false, version 6 gives false and
    // version 5 gives true.
    if (object->base().swf_version() >= 6) return base->focus_rect.value_or(stage_setting);
    return stage_setting;
}

bool is_focusable(UpdateContext& context, DisplayObject object) {
    auto clip = object.as<MovieClip>();
    if (!clip) return true;
    if (clip->is_root()) return false;
    // Tested before the property, so a clip in button mode is focusable whatever focusEnabled
    // says, and no getter runs for it.
    if (display_object::is_button_mode(*clip, context)) return true;
    return avm1_bool_property(context, object, "focusEnabled").value_or(false);
}

void set_visible_from_ui(UpdateContext& context, DisplayObject object, bool visible) {
    if (object->visible() == visible) return;
    rows_under_time_limit(context, [&] {
        object->set_visible(context.gc(), visible, context.display_object_hooks());
        return 0;
    });
}

void set_blend_mode_from_ui(DisplayObject object, BlendMode mode) {
    // The core's setter marks the parent's caches itself, and only on a change.
    object->set_blend_mode(mode);
}

void set_cache_as_bitmap_from_ui(DisplayObject object, bool on) {
    object->base().set_flag(DisplayObjectFlags::CACHE_AS_BITMAP, on);
    object->base().recheck_cache_as_bitmap();
}

void set_tab_children_from_ui(UpdateContext& context, DisplayObject container, bool on) {
    ChildContainer* children = container->raw_container();
    if (children == nullptr) return;
    // A stored value is what tab_children_value reads first, so the edit goes there; writing the
    // AVM1 property instead would leave the shown value unchanged.
    if (children->tab_children) {
        children->tab_children = on;
        return;
    }
    set_avm1_property(context, container, "tabChildren", V1::Value::boolean(on));
}

void set_tab_enabled_from_ui(UpdateContext& context, DisplayObject object, bool on) {
    InteractiveObjectBase* base = object->interactive_base();
    if (base == nullptr) return;
    if (is_avm2_movie_object(object)) {
        base->tab_enabled = on;
        return;
    }
    set_avm1_property(context, object, "tabEnabled", V1::Value::boolean(on));
}

void set_tab_index_from_ui(DisplayObject object, uint64_t value) {
    InteractiveObjectBase* base = object->interactive_base();
    if (base == nullptr) return;
    // Keeps the low 32 bits and reads them as signed: 4294967295 becomes -1 and 4294967301 becomes
    // 5.
    base->set_tab_index(static_cast<int32_t>(static_cast<uint32_t>(value & 0xffffffffu)));
}

void focus_from_ui(UpdateContext& context, DisplayObject object) {
    if (context.focus_tracker == nullptr) return;
    // Asks the tracker who has focus instead of using the object, because a handler run by the
    // change may have moved focus elsewhere.
    auto select_all = [&] {
        DisplayObject focused = context.focus_tracker->get(context.gc());
        if (auto field = focused.as<display_object::EditText>(); field && !is_avm2_movie_object(focused)) {
            TextSelection s;
            s.from = 0;
            s.to = field->text().len();
            s.blink_epoch = std::chrono::system_clock::now();
            field->set_selection(s);
        }
    };
    // One time budget covers both focus changes and what they start. Clearing first means that
    // picking the object that already has focus still goes from nothing to it.
    rows_under_time_limit(context, [&] {
        context.focus_tracker->set_internal(context, DisplayObject(), true);
        select_all();
        if (object) {
            context.focus_tracker->set_internal(context, object, true);
            select_all();
        }
        return 0;
    });
}

void goto_frame_from_ui(UpdateContext& context, MovieClip& clip, uint16_t frame, bool play) {
    rows_under_time_limit(context, [&] {
        display_object::goto_frame(clip, context, frame, play);
        return 0;
    });
}

void movie_clip_control_from_ui(UpdateContext& context, MovieClip& clip, ClipControl control) {
    rows_under_time_limit(context, [&] {
        switch (control) {
            case ClipControl::Stop: clip.stop(context); break;
            case ClipControl::Prev: display_object::prev_frame(clip, context); break;
            case ClipControl::Next: display_object::next_frame(clip, context); break;
        }
        return 0;
    });
}

void set_avm2_button_enabled_from_ui(UpdateContext& context, DisplayObject button, bool enabled) {
    auto b = button.as<display_object::Avm2Button>();
    if (!b || b->enabled == enabled) return;
    // Stored before the state change, so whatever set_state runs finds the button already
    // disabled. Enabling leaves the state alone.
    b->enabled = enabled;
    if (!enabled)
        rows_under_time_limit(context, [&] {
            b->set_state(context, ButtonState::Up);
            return 0;
        });
}

}  // namespace vindle::debug_ui
