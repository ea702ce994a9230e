/*
 * Turns plain field structs into ActionScript event objects, reading the player's input state
 * where a field depends on it. A caller fills a struct by hand, or for pointer events through the
 * helper that samples the mouse and keys, and passes it to the matching builder. The builder lays
 * the fields out as an argument array and constructs the event from its class. Most classes come
 * from the system class table, the gesture ones from a lookup by name in the library's domain.
 * Nothing is kept between calls, and dispatching is left to the caller.
 */
#include "core/avm2/input_events.hpp"

#include <string>

#include "base/fatal.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/events.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/event_object.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/context.hpp"
#include "core/input.hpp"

namespace vindle::avm2::input_events {

namespace {

Value text(Activation& activation, std::string_view s) {
    return Value::string(common::AvmString::new_utf8(activation.gc(), s));
}

// Without a context or an input state the key counts as up, so the callers need no null tests of
// their own.
bool key_down(const Activation& activation, uint32_t code) {
    const UpdateContext* context = activation.context;
    if (context == nullptr || context->input == nullptr) return false;
    return context->input->is_key_down(KeyCode{code});
}

// A class of flash.events the system classes do not hold, found in the
// library's domain.
ClassObject library_event_class(Activation& activation, std::string_view name) {
    // The lookup goes to the library's own domain, not the running movie's, so a movie class of
    // the same name is not picked up here.
    Namespace ns = Namespace::package(activation.gc(), activation.strings().intern_static("flash.events"),
                                      ApiVersion::VM_INTERNAL);
    QName qname(ns, common::AvmString(activation.strings().intern_static(name)));
    auto value = Domain::get_defined_value(activation, activation.avm2().playerglobals_domain, qname);
    // Both a missing definition and a value that is no class leave this empty. Either one is
    // fatal, so callers get a usable class without checking.
    std::optional<ClassObject> cls;
    if (value && value->is_object()) cls = ClassObject::from_object(value->as_object());
    if (!cls) fatal("The library has no class flash.events." + std::string(name));
    return *cls;
}

// Gives back a plain Object and no Result, so the builders have no constructor error to pass on.
Object make(Activation& activation, ClassObject cls, std::span<const Value> args) {
    return EventObject::from_class_and_args(activation, cls, args);
}

}  // namespace

Modifiers held_modifiers(const Activation& activation) {
    Modifiers m;
    // Either key sets the merged flag, while the last two fields keep the keys apart. With Command
    // alone held, ctrl and command are true and control is false.
    m.ctrl = key_down(activation, KeyCode::CONTROL.value) || key_down(activation, KeyCode::COMMAND.value);
    m.alt = key_down(activation, KeyCode::ALT.value);
    m.shift = key_down(activation, KeyCode::SHIFT.value);
    m.control = key_down(activation, KeyCode::CONTROL.value);
    m.command = key_down(activation, KeyCode::COMMAND.value);
    return m;
}

// Both early returns give zeros in place of the NaN that a default LocalPoint holds, so the event
// carries real numbers. Twips are twentieths of a pixel: a local x of 250 twips comes out as 12.5.
LocalPoint local_point(vindle::DisplayObject target, TwipsPoint stage) {
    if (!target) return {0.0, 0.0};
    std::optional<TwipsPoint> local = target->global_to_local(stage);
    if (!local) return {0.0, 0.0};
    return {local->x.to_pixels(), local->y.to_pixels()};
}

LocalPoint local_mouse_point(const Activation& activation, vindle::DisplayObject target) {
    const UpdateContext* context = activation.context;
    if (context == nullptr || context->mouse_position == nullptr) return {0.0, 0.0};
    return local_point(target, TwipsPoint{context->mouse_position->x, context->mouse_position->y});
}

// Null arises in two ways, from no display object at all and from one that has no script object
// yet or ever. Listeners see the same null for both.
Value related_value(vindle::DisplayObject object) {
    if (!object) return Value::null();
    Object o = events::display_script_object(object);
    return o ? Value::object(o) : Value::null();
}

Object mouse_event(Activation& activation, const MouseFields& f) {
    // The order is the constructor's parameter order, and neighbouring entries share types, so two
    // swapped booleans or numbers would still compile and only show up as wrong event properties.
    // Of the modifiers only the merged ctrl, alt and shift are passed.
    const Value args[] = {
        text(activation, f.type),         Value::boolean(f.bubbles),       Value::boolean(f.cancelable),
        Value::number(f.local.x),         Value::number(f.local.y),        related_value(f.related),
        Value::boolean(f.modifiers.ctrl), Value::boolean(f.modifiers.alt), Value::boolean(f.modifiers.shift),
        Value::boolean(f.button_down),    Value::integer(f.delta)};
    return make(activation, activation.avm2().classes().mouse_event, args);
}

// Leaves cancelable, related and delta at their defaults for the caller to set afterwards, as a
// wheel or roll event needs. The type is a view, so its characters must stay alive until
// mouse_event has run.
MouseFields pointer_fields(const Activation& activation, std::string_view type, vindle::DisplayObject target,
                           vindle::MouseButton button) {
    MouseFields f;
    f.type = type;
    f.bubbles = type != "rollOver" && type != "rollOut";
    f.local = local_mouse_point(activation, target);
    f.modifiers = held_modifiers(activation);
    // Mouse buttons are looked up in the same key state as keyboard keys. A button with no key
    // code leaves button_down false.
    if (std::optional<KeyCode> code = key_code_of(button)) f.button_down = key_down(activation, code->value);
    return f;
}

// Left and any value other than Right or Middle share the default, here and in the two functions
// below. A double click has to be named by the caller.
std::string_view click_type(vindle::MouseButton button) {
    switch (button) {
        case vindle::MouseButton::Right: return "rightClick";
        case vindle::MouseButton::Middle: return "middleClick";
        default: return "click";
    }
}

std::string_view down_type(vindle::MouseButton button) {
    switch (button) {
        case vindle::MouseButton::Right: return "rightMouseDown";
        case vindle::MouseButton::Middle: return "middleMouseDown";
        default: return "mouseDown";
    }
}

std::string_view up_type(vindle::MouseButton button) {
    switch (button) {
        case vindle::MouseButton::Right: return "rightMouseUp";
        case vindle::MouseButton::Middle: return "middleMouseUp";
        default: return "mouseUp";
    }
}

Object keyboard_event(Activation& activation, const KeyboardFields& f) {
    // The location travels as the enum's number, so the numeric values of KeyLocation are what
    // scripts read. Here control comes before command, the reverse of the plain gesture event
    // below.
    const Value args[] = {
        text(activation, f.type),           Value::boolean(f.bubbles),
        Value::boolean(f.cancelable),       Value::from_u32(f.char_code),
        Value::from_u32(f.key_code),        Value::from_u32(static_cast<uint32_t>(f.location)),
        Value::boolean(f.modifiers.ctrl),   Value::boolean(f.modifiers.alt),
        Value::boolean(f.modifiers.shift),  Value::boolean(f.modifiers.control),
        Value::boolean(f.modifiers.command)};
    return make(activation, activation.avm2().classes().keyboard_event, args);
}

Object focus_event(Activation& activation, const FocusFields& f) {
    // Only shift is carried among the modifiers, and the direction goes last, after the key code.
    const Value args[] = {text(activation, f.type),     Value::boolean(f.bubbles),
                          Value::boolean(f.cancelable), related_value(f.related),
                          Value::boolean(f.shift),      Value::from_u32(f.key_code),
                          text(activation, f.direction)};
    return make(activation, activation.avm2().classes().focus_event, args);
}

Object touch_event(Activation& activation, const TouchFields& f) {
    // The position, sizes and pressure start as NaN in the struct and are passed on unchanged, so
    // a field the caller leaves alone reaches the script as NaN.
    const Value args[] = {
        text(activation, f.type),         Value::boolean(f.bubbles),        Value::boolean(f.cancelable),
        Value::integer(f.touch_point_id), Value::boolean(f.primary),        Value::number(f.local.x),
        Value::number(f.local.y),         Value::number(f.size_x),          Value::number(f.size_y),
        Value::number(f.pressure),        related_value(f.related),         Value::boolean(f.modifiers.ctrl),
        Value::boolean(f.modifiers.alt),  Value::boolean(f.modifiers.shift)};
    return make(activation, activation.avm2().classes().touch_event, args);
}

Object gesture_event(Activation& activation, const GestureFields& f) {
    const Value phase = f.phase ? text(activation, *f.phase) : Value::null();
    // The six leading arguments are the same for all three gesture classes. They are built once
    // here and copied to the front of each case's array.
    const Value head[] = {text(activation, f.type),     Value::boolean(f.bubbles),
                          Value::boolean(f.cancelable), phase,
                          Value::number(f.local.x),     Value::number(f.local.y)};
    switch (f.cls) {
        case GestureClass::Gesture: {
            // Command precedes control in this constructor. Both are booleans, so copying the
            // order from keyboard_event would compile and silently exchange the two properties.
            const Value args[] = {head[0],
                                  head[1],
                                  head[2],
                                  head[3],
                                  head[4],
                                  head[5],
                                  Value::boolean(f.modifiers.ctrl),
                                  Value::boolean(f.modifiers.alt),
                                  Value::boolean(f.modifiers.shift),
                                  Value::boolean(f.modifiers.command),
                                  Value::boolean(f.modifiers.control)};
            return make(activation, library_event_class(activation, "GestureEvent"), args);
        }
        case GestureClass::TransformGesture: {
            // The transform numbers sit between the position and the modifiers, and velocity
            // follows the modifiers at the very end. The separate control flag is not passed.
            const Value args[] = {head[0],
                                  head[1],
                                  head[2],
                                  head[3],
                                  head[4],
                                  head[5],
                                  Value::number(f.scale_x),
                                  Value::number(f.scale_y),
                                  Value::number(f.rotation),
                                  Value::number(f.offset_x),
                                  Value::number(f.offset_y),
                                  Value::boolean(f.modifiers.ctrl),
                                  Value::boolean(f.modifiers.alt),
                                  Value::boolean(f.modifiers.shift),
                                  Value::boolean(f.modifiers.command),
                                  Value::number(f.velocity)};
            return make(activation, library_event_class(activation, "TransformGestureEvent"), args);
        }
        case GestureClass::PressAndTapGesture: {
            // The tap position takes two places after the gesture's own, so both points must
            // already be in the target's coordinates. As with the transform event, the modifiers
            // end at command.
            const Value args[] = {head[0],
                                  head[1],
                                  head[2],
                                  head[3],
                                  head[4],
                                  head[5],
                                  Value::number(f.tap_local.x),
                                  Value::number(f.tap_local.y),
                                  Value::boolean(f.modifiers.ctrl),
                                  Value::boolean(f.modifiers.alt),
                                  Value::boolean(f.modifiers.shift),
                                  Value::boolean(f.modifiers.command)};
            return make(activation, library_event_class(activation, "PressAndTapGestureEvent"), args);
        }
    }
    // Each case returns, so this is reached only by a cls value outside the three enumerators. It
    // also means a newly added enumerator stops here until it gets a case.
    fatal("An unknown gesture event class");
}

Object context_menu_event(Activation& activation, const ContextMenuFields& f) {
    // Target and owner are adjacent arguments of the same type, so their order matters. Each
    // becomes null on its own when it has no script object.
    const Value args[] = {text(activation, f.type), Value::boolean(f.bubbles), Value::boolean(f.cancelable),
                          related_value(f.mouse_target), related_value(f.owner)};
    return make(activation, activation.avm2().classes().context_menu_event, args);
}

Object full_screen_event(Activation& activation, std::string_view type, bool full_screen, bool interactive) {
    // The two constants are bubbles and cancelable, which callers cannot change. The state flags
    // are passed as given, with no check that they suit the type.
    const Value args[] = {text(activation, type), Value::boolean(false), Value::boolean(false),
                          Value::boolean(full_screen), Value::boolean(interactive)};
    return make(activation, activation.avm2().classes().full_screen_event, args);
}

Object text_event(Activation& activation, const TextFields& f) {
    // A field holding no string is replaced by a string value, so this argument is never null.
    const Value args[] = {text(activation, f.type), Value::boolean(f.bubbles), Value::boolean(f.cancelable),
                          f.text ? Value::string(f.text) : text(activation, "")};
    return make(activation, activation.avm2().classes().text_event, args);
}

Object game_input_event(Activation& activation, std::string_view type, Object device) {
    // The device is tested first so that an empty Object becomes script null, not an object value
    // with nothing behind it.
    const Value args[] = {text(activation, type), Value::boolean(false), Value::boolean(false),
                          device ? Value::object(device) : Value::null()};
    return make(activation, activation.avm2().classes().game_input_event, args);
}

}  // namespace vindle::avm2::input_events
