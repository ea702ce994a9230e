#pragma once
// The 22 virtual "_" properties every clip, button, text field and video answers
// (`DisplayProperty`), by name and by index (GetProperty/SetProperty), and the
// display-object side of script objects (`stage_object`): level names, the path
// properties `_root`, `_parent` and `_global`, named children and the table.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/avm1/error.hpp"
#include "core/avm1/value.hpp"
#include "core/display_object/display_object.hpp"

namespace vindle::avm1 {

class Activation;

using DisplayGetter = Value (*)(Activation& a, DisplayObject d);
using DisplaySetter = Result<void> (*)(Activation& a, DisplayObject d, Value v);

struct DisplayProperty {
    std::string_view name;
    DisplayGetter get = nullptr;
    DisplaySetter set = nullptr;  // null: read-only (writes are ignored)
};

// The table in index order (built once, read-only).
std::span<const DisplayProperty> display_properties();
// The entry of a name, ignoring case in every version; null when absent.
const DisplayProperty* find_display_property(wstr::WStr name);
// The index of a name, or none.
std::optional<size_t> display_property_index(wstr::WStr name);
// The entry at an index; null past the table.
const DisplayProperty* display_property_at(size_t index);

// The getters and setters, named after the properties.
namespace display_property {
Value x(Activation& a, DisplayObject d);
Result<void> set_x(Activation& a, DisplayObject d, Value v);
Value y(Activation& a, DisplayObject d);
Result<void> set_y(Activation& a, DisplayObject d, Value v);
Value x_scale(Activation& a, DisplayObject d);
Result<void> set_x_scale(Activation& a, DisplayObject d, Value v);
Value y_scale(Activation& a, DisplayObject d);
Result<void> set_y_scale(Activation& a, DisplayObject d, Value v);
Value current_frame(Activation& a, DisplayObject d);
Value total_frames(Activation& a, DisplayObject d);
Value alpha(Activation& a, DisplayObject d);
Result<void> set_alpha(Activation& a, DisplayObject d, Value v);
Value visible(Activation& a, DisplayObject d);
Result<void> set_visible(Activation& a, DisplayObject d, Value v);
Value width(Activation& a, DisplayObject d);
Result<void> set_width(Activation& a, DisplayObject d, Value v);
Value height(Activation& a, DisplayObject d);
Result<void> set_height(Activation& a, DisplayObject d, Value v);
Value rotation(Activation& a, DisplayObject d);
Result<void> set_rotation(Activation& a, DisplayObject d, Value v);
Value target(Activation& a, DisplayObject d);
Value frames_loaded(Activation& a, DisplayObject d);
Value name(Activation& a, DisplayObject d);
Result<void> set_name(Activation& a, DisplayObject d, Value v);
Value drop_target(Activation& a, DisplayObject d);
Value url(Activation& a, DisplayObject d);
Value high_quality(Activation& a, DisplayObject d);
Result<void> set_high_quality(Activation& a, DisplayObject d, Value v);
Value focus_rect(Activation& a, DisplayObject d);
Result<void> set_focus_rect(Activation& a, DisplayObject d, Value v);
Value sound_buf_time(Activation& a, DisplayObject d);
Result<void> set_sound_buf_time(Activation& a, DisplayObject d, Value v);
Value quality(Activation& a, DisplayObject d);
Result<void> set_quality(Activation& a, DisplayObject d, Value v);
Value x_mouse(Activation& a, DisplayObject d);
Value y_mouse(Activation& a, DisplayObject d);
}  // namespace display_property

// The slash path of an object up to its AVM1 root ("/a/b"; "/" for a root).
AvmString build_slash_path(Activation& a, DisplayObject d);

namespace stage_object {

// A level name ("_level3", "_flash0"): none when the name is not one; otherwise
// the level's script object, or undefined when there is none.
std::optional<Value> parse_level(Activation& a, wstr::WStr name);
// `_root`, `_parent`, `_global` and level names of a display object.
std::optional<Value> resolve_path_property(Activation& a, DisplayObject d, wstr::WStr name);
// What a display object's script object answers for a name it does not hold:
// path properties, named children, then the property table.
std::optional<Value> get_property(Activation& a, DisplayObject d, AvmString name);
// Whether a display object answers the name (for property tests).
bool has_display_property(Activation& a, DisplayObject d, AvmString name);
// The conversion SetProperty runs on a value it does not store; its result is
// dropped by the caller, its errors are not.
Result<Value> action_property_coerce(Activation& a, size_t index, Value v);

}  // namespace stage_object

}  // namespace vindle::avm1
