// The natives of the static input classes of flash.ui: Keyboard's lock and
// keyboard queries, Mouse's visibility and cursor (the kind lives in the
// player's mouse state, the registered names in Mouse's own statics),
// Multitouch's mode and capabilities, and GameInput's registration and devices.

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "core/avm2/avm2.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/globals/layout.gen.h"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/globals/stubs.hpp"
#include "core/avm2/object/script_object.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/backend/ui.hpp"
#include "core/context.hpp"
#include "core/game_input.hpp"
#include "core/picking/mouse_state.hpp"
#include "core/system_settings.hpp"
#include "core/touch.hpp"
#include "wstr/ops.hpp"

namespace vindle::avm2::globals::flash::ui {

namespace {

// Answers script queries on keyboard, mouse, touch and game controllers from the player context,
// the avm2 instance and static slots of the Mouse class. Context parts are tested for null, and an
// absent one means a default answer or no action. The mouse cursor is held in two places, an
// override for built-in kinds and a slot for a registered name, and set_cursor clears the one it
// does not use. Multitouch settings live in the avm2 instance and are copied to the touch state
// after each change. Several natives give a fixed answer and record themselves as stubs.
Value arg(std::span<const Value> args, size_t i) { return i < args.size() ? args[i] : Value::undefined(); }

// Makes a new script string from UTF-8 text, so the view need not outlive the call.
Value text(Activation& activation, std::string_view s) {
    return Value::string(common::AvmString::new_utf8(activation.gc(), s));
}

// Exact comparison with no case folding: "Arrow" is not "arrow".
bool is(common::AvmString s, std::string_view name) { return s.as_wstr() == wstr::WStr(name); }

}  // namespace

// ---- Keyboard

namespace keyboard {
// The five keyboard natives ignore the receiver and arguments: each records its use and returns a
// constant, so the answer does not follow the real keyboard.
Result<Value> get_caps_lock(Activation& activation, Value, std::span<const Value>) {
    record_stub(activation, "flash.ui.Keyboard", "capsLock (getter)");
    return Value::boolean(false);
}
Result<Value> get_has_virtual_keyboard(Activation& activation, Value, std::span<const Value>) {
    record_stub(activation, "flash.ui.Keyboard", "hasVirtualKeyboard (getter)");
    return Value::boolean(false);
}
Result<Value> get_num_lock(Activation& activation, Value, std::span<const Value>) {
    record_stub(activation, "flash.ui.Keyboard", "numLock (getter)");
    return Value::boolean(false);
}
Result<Value> get_physical_keyboard_type(Activation& activation, Value, std::span<const Value>) {
    record_stub(activation, "flash.ui.Keyboard", "physicalKeyboardType (getter)");
    return text(activation, "alphanumeric");
}
Result<Value> is_accessible(Activation& activation, Value, std::span<const Value>) {
    record_stub(activation, "flash.ui.Keyboard", "isAccessible");
    return Value::boolean(true);
}
}  // namespace keyboard

// ---- Mouse

namespace mouse {

namespace {

namespace slots = layout::flash::ui::mouse;

// The script's cursor names in kind order: auto is no fixed cursor.
struct CursorName {
    std::string_view name;
    // Empty means that the script fixes no cursor, the same meaning an empty cursor_override has
    // in the mouse state.
    std::optional<MouseCursor> cursor;
};
// Script names and cursor kinds do not match word for word: "button" is MouseCursor::Hand, while
// "hand" is MouseCursor::Grab. Both get_cursor and set_cursor go through this table, so a pair
// changed here changes in both directions.
constexpr CursorName CURSOR_NAMES[] = {{"auto", std::nullopt},
                                       {"arrow", MouseCursor::Arrow},
                                       {"button", MouseCursor::Hand},
                                       {"ibeam", MouseCursor::IBeam},
                                       {"hand", MouseCursor::Grab}};

// Mouse's class object: the receiver of its static natives.
Object mouse_class(const Value& receiver) { return receiver.is_object() ? receiver.as_object() : Object(); }

// The registered names: an Object whose property of a name is true while
// the name is registered.
Result<Object> registered_names(Activation& activation, Object cls) {
    // The names object is made on first use; until then the slot holds no object.
    const Value& held = cls.get_slot(slots::static__registered_cursors.index());
    if (held.is_object()) return held.as_object();
    Object made = ScriptObject::new_object(activation.gc(), activation.avm2().classes().object);
    // The new object goes into the slot before it is returned. Otherwise a name registered on it
    // would be lost, as the next call would make another object.
    VINDLE_TRY(cls.set_slot(slots::static__registered_cursors.index(), Value::object(made), activation));
    return made;
}

// A name that was never registered has no property, and an unregistered one has a property holding
// false; both count as not registered.
bool is_registered(Object names, common::AvmString name) {
    std::optional<Value> v = names.get_dynamic_property(name);
    return v && v->as_bool();
}

// Without a context or mouse state the request is dropped silently.
void set_override(Activation& activation, std::optional<MouseCursor> cursor) {
    if (activation.context != nullptr && activation.context->mouse_data != nullptr)
        activation.context->mouse_data->cursor_override = cursor;
}

// No mouse state reads the same as no override, so get_cursor then reports "auto" unless a
// registered cursor is in use.
std::optional<MouseCursor> current_override(const Activation& activation) {
    if (activation.context == nullptr || activation.context->mouse_data == nullptr) return std::nullopt;
    return activation.context->mouse_data->cursor_override;
}

// The argument is not converted: a number, null or a missing argument raises error 2007 with
// `param` as the name shown to the script.
Result<common::AvmString> name_arg(Activation& activation, std::span<const Value> args,
                                   std::string_view param) {
    const Value v = arg(args, 0);
    if (!v.is_string()) return fail(make_error_2007(activation, param));
    return v.as_string();
}

}  // namespace

Result<Value> hide(Activation& activation, Value, std::span<const Value>) {
    if (activation.context != nullptr && activation.context->ui != nullptr)
        activation.context->ui->set_mouse_visible(false);
    return Value::undefined();
}

Result<Value> show(Activation& activation, Value, std::span<const Value>) {
    if (activation.context != nullptr && activation.context->ui != nullptr)
        activation.context->ui->set_mouse_visible(true);
    return Value::undefined();
}

// The registered name in the slot is looked at first, since set_cursor empties the override when
// it stores one and the override alone would read as "auto".
Result<Value> get_cursor(Activation& activation, Value receiver, std::span<const Value>) {
    Object cls = mouse_class(receiver);
    if (!cls) return Value::undefined();
    const Value& custom = cls.get_slot(slots::static__custom_cursor.index());
    if (custom.is_string()) return custom;
    const std::optional<MouseCursor> fixed = current_override(activation);
    // An empty override equals the first entry's empty cursor and gives "auto"; MouseCursor::Hand
    // gives "button".
    for (const CursorName& c : CURSOR_NAMES)
        if (c.cursor == fixed) return text(activation, c.name);
    // Reached when the override holds a kind that the table has no name for.
    return text(activation, "auto");
}

// The name is tried as "auto", then as a registered name, then as a built-in one. A script that
// registered "hand" thus gets its own cursor, while registering "auto" has no effect on this
// setter.
Result<Value> set_cursor(Activation& activation, Value receiver, std::span<const Value> args) {
    Object cls = mouse_class(receiver);
    if (!cls) return Value::undefined();
    const common::AvmString name = VINDLE_TRY(name_arg(activation, args, "cursor"));
    const uint32_t custom_slot = slots::static__custom_cursor.index();
    // Both places are emptied: a name left in the slot would still be reported by get_cursor.
    if (is(name, "auto")) {
        set_override(activation, std::nullopt);
        VINDLE_TRY(cls.set_slot(custom_slot, Value::null(), activation));
        return Value::undefined();
    }
    Object names = VINDLE_TRY(registered_names(activation, cls));
    if (is_registered(names, name)) {
        record_stub(activation, "flash.ui.Mouse", "cursor (setter) with custom cursor");
        // The built-in override is dropped so that it does not stay in force beside the registered
        // name, which is only remembered in the slot.
        set_override(activation, std::nullopt);
        VINDLE_TRY(cls.set_slot(custom_slot, Value::string(name), activation));
        return Value::undefined();
    }
    for (const CursorName& c : CURSOR_NAMES) {
        // Skips the "auto" entry, which has no cursor and was dealt with above.
        if (!c.cursor || !is(name, c.name)) continue;
        set_override(activation, c.cursor);
        VINDLE_TRY(cls.set_slot(custom_slot, Value::null(), activation));
        return Value::undefined();
    }
    // No state has changed at this point, so an unknown name leaves the current cursor as it was.
    return fail(make_error_2008(activation, "cursor"));
}

Result<Value> get_supports_cursor(Activation& activation, Value, std::span<const Value>) {
    record_stub(activation, "flash.ui.Mouse", "supportsCursor (getter)");
    return Value::boolean(true);
}

Result<Value> get_supports_native_cursor(Activation& activation, Value, std::span<const Value>) {
    record_stub(activation, "flash.ui.Mouse", "supportsNativeCursor (getter)");
    return Value::boolean(true);
}

// Only the name is kept; a second argument with the cursor's data is not read. Registering the
// same name again just sets true once more.
Result<Value> register_cursor(Activation& activation, Value receiver, std::span<const Value> args) {
    record_stub(activation, "flash.ui.Mouse", "registerCursor");
    Object cls = mouse_class(receiver);
    if (!cls) return Value::undefined();
    const common::AvmString name = VINDLE_TRY(name_arg(activation, args, "name"));
    Object names = VINDLE_TRY(registered_names(activation, cls));
    VINDLE_TRY(names.set_dynamic_property(name, Value::boolean(true), activation));
    return Value::undefined();
}

Result<Value> unregister_cursor(Activation& activation, Value receiver, std::span<const Value> args) {
    record_stub(activation, "flash.ui.Mouse", "unregisterCursor");
    Object cls = mouse_class(receiver);
    if (!cls) return Value::undefined();
    const common::AvmString name = VINDLE_TRY(name_arg(activation, args, "name"));
    Object names = VINDLE_TRY(registered_names(activation, cls));
    // The property is set to false, not removed, and only for a name that is registered, so
    // unknown names add no properties.
    if (is_registered(names, name))
        VINDLE_TRY(names.set_dynamic_property(name, Value::boolean(false), activation));
    // If the cursor being unregistered is the one in use, the slot is cleared too. set_cursor had
    // emptied the override when it chose that name, so get_cursor goes back to "auto".
    const Value& custom = cls.get_slot(slots::static__custom_cursor.index());
    if (custom.is_string() && custom.as_string().as_wstr() == name.as_wstr())
        VINDLE_TRY(cls.set_slot(slots::static__custom_cursor.index(), Value::null(), activation));
    return Value::undefined();
}

}  // namespace mouse

// ---- Multitouch

namespace multitouch {

namespace {
// The index is the mode number kept in multitouch_input_mode, so the order matters:
// sync_touch_state tests for 2, "touchPoint".
constexpr std::string_view MODE_NAMES[] = {"none", "gesture", "touchPoint"};

// The player's touch state follows the script's settings.
void sync_touch_state(Activation& activation) {
    // Without a touch state the settings still stay in the avm2 instance, where the getters read
    // them.
    if (activation.context == nullptr || activation.context->touch == nullptr) return;
    touch::TouchState& state = *activation.context->touch;
    state.touch_point_mode = activation.avm2().multitouch_input_mode == 2;
    state.map_touch_to_mouse = activation.avm2().multitouch_map_touch_to_mouse;
}

// 0 when the context or its system properties are absent, which get_supports_touch_events then
// reports as no touch support.
uint32_t max_touch_points(const Activation& activation) {
    const SystemProperties* p = activation.context ? activation.context->system_properties : nullptr;
    return p != nullptr ? p->max_touch_points : 0;
}
}  // namespace

Result<Value> get_input_mode(Activation& activation, Value, std::span<const Value>) {
    // Clamped to 2 so that the index stays inside the three names whatever number is stored.
    const uint8_t mode = std::min<uint8_t>(activation.avm2().multitouch_input_mode, 2);
    return text(activation, MODE_NAMES[mode]);
}

Result<Value> set_input_mode(Activation& activation, Value, std::span<const Value> args) {
    const Value v = arg(args, 0);
    // A value that is not a string is replaced by the text "null". That matches no mode, so it
    // ends in error 2008 like any unknown name.
    const common::AvmString name =
        v.is_string() ? v.as_string() : common::AvmString(activation.strings().intern_static("null"));
    for (uint8_t mode = 0; mode < 3; ++mode) {
        if (!is(name, MODE_NAMES[mode])) continue;
        // The number is stored before the sync, which reads it back from the avm2 instance.
        activation.avm2().multitouch_input_mode = mode;
        sync_touch_state(activation);
        return Value::undefined();
    }
    return fail(make_error_2008(activation, "inputMode"));
}

Result<Value> get_map_touch_to_mouse(Activation& activation, Value, std::span<const Value>) {
    return Value::boolean(activation.avm2().multitouch_map_touch_to_mouse);
}

// Any value is accepted through the boolean conversion; a missing argument is undefined and so
// counts as false.
Result<Value> set_map_touch_to_mouse(Activation& activation, Value, std::span<const Value> args) {
    activation.avm2().multitouch_map_touch_to_mouse = arg(args, 0).coerce_to_boolean();
    sync_touch_state(activation);
    return Value::undefined();
}

Result<Value> get_max_touch_points(Activation& activation, Value, std::span<const Value>) {
    return Value::from_u32(max_touch_points(activation));
}

Result<Value> get_supports_touch_events(Activation& activation, Value, std::span<const Value>) {
    return Value::boolean(max_touch_points(activation) != 0);
}

}  // namespace multitouch

// ---- GameInput

namespace game_input {

namespace {
// Null when there is no context or it has no game input; each caller below tests for that.
vindle::game_input::GameInputState* state_of(const Activation& activation) {
    return activation.context != nullptr ? activation.context->game_input : nullptr;
}
}  // namespace

// The trailing underscore is needed because `register` is a reserved word in C++. The argument is
// checked before the state, so a value that is no object raises error 2007 even without game
// input.
Result<Value> register_(Activation& activation, Value, std::span<const Value> args) {
    const Value input = arg(args, 0);
    if (!input.is_object()) return fail(make_error_2007(activation, "input"));
    vindle::game_input::GameInputState* state = state_of(activation);
    if (state == nullptr) return Value::undefined();
    gc::Mutation& mc = activation.gc();
    // The lists hold weak references, which do not keep their objects alive. One that no longer
    // upgrades is dropped from both lists before the new input is added, so dead entries do not
    // pile up across registrations.
    auto dead = [&](const gc::GcWeak<gc::Object>& w) { return !w.upgrade(mc); };
    std::erase_if(state->new_inputs, dead);
    std::erase_if(state->inputs, dead);
    state->register_input(input.as_object().gc_object());
    return Value::undefined();
}

Result<Value> get_is_supported(Activation& activation, Value, std::span<const Value>) {
    const SystemProperties* p = activation.context ? activation.context->system_properties : nullptr;
    return Value::boolean(p != nullptr && p->game_input);
}

// Counts the devices the state holds now; get_device_at accepts the indices from 0 up to one less
// than this.
Result<Value> get_num_devices(Activation& activation, Value, std::span<const Value>) {
    vindle::game_input::GameInputState* state = state_of(activation);
    return Value::integer(state != nullptr ? static_cast<int32_t>(state->devices.size()) : 0);
}

Result<Value> get_device_at(Activation& activation, Value, std::span<const Value> args) {
    vindle::game_input::GameInputState* state = state_of(activation);
    // An integer is used as it stands. Other values are converted, which can fail, and that error
    // comes ahead of the range error below.
    const int32_t index = arg(args, 0).kind() == Value::Kind::Integer
                              ? arg(args, 0).as_integer()
                              : VINDLE_TRY(arg(args, 0).coerce_to_i32(activation));
    // The sign is tested before the cast to size_t. With two devices, 0 and 1 pass, while -1 and 2
    // raise range error 1506; without a state every index does.
    if (state == nullptr || index < 0 || static_cast<size_t>(index) >= state->devices.size())
        return fail(make_error_no_args_runtime(activation, 1506, range_error));
    Object device =
        Object::from_gc_object(state->devices[static_cast<size_t>(index)].object.fetch(activation.gc()));
    return device ? Value::object(device) : Value::null();
}

}  // namespace game_input

}  // namespace vindle::avm2::globals::flash::ui
