/*
 * Creates event objects, both for the player's own events and as the instance allocator behind the
 * event classes. `bare_event` fills a record and allocates directly, without running script. The
 * mouse, focus, text and net status factories instead turn host data into a positional argument
 * list and go through `from_class_and_args`, which runs the class's constructor. Mouse position
 * and held keys are read from the activation's update context and fall back to zero or false when
 * it is absent.
 */
#include "core/avm2/object/event_object.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/fatal.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/context.hpp"
#include "core/display_object/avm2_button.hpp"
#include "core/display_object/edit_text.hpp"
#include "core/display_object/loader_display.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/input.hpp"

namespace vindle::avm2 {

void EventObjectData::trace(gc::Tracer& t) const {
    ScriptObjectData::trace(t);
    // Reads past the borrow check, since a collection must be able to trace the record whatever
    // borrows are held on it.
    event_.unguarded().trace(t);
}

// Also reads the record unguarded, so an event can be printed while it is borrowed for writing. An
// object without a class prints an empty pair of quotes for it.
std::string EventObjectData::debug_fields() const {
    auto cls = instance_class();
    return fmt::format("EventObject {{ type: \"{}\", class: {}, ptr: {} }}",
                       event_.unguarded().event_type.to_utf8(),
                       cls ? "\"" + cls->name.to_qualified_name_no_mc() + "\"" : std::string("\"\""),
                       static_cast<const void*>(this));
}

namespace {

// Shared by `bare_event` and `event_allocator`. It runs no constructor, so the caller must have
// filled the record with all that the event needs to start with.
Object allocate(Activation& activation, const ClassObject& class_object, EventRecord record) {
    if (!class_object->prototype()) fatal("An event class object without a prototype");
    auto parts = script_object::instance_parts(class_object);
    return Object(
        activation.gc().alloc<EventObjectData>(parts.cls, parts.proto, parts.vtable, std::move(record)));
}

Value text(Activation& activation, std::string_view s) {
    return Value::string(common::AvmString::new_utf8(activation.gc(), s));
}

// Without a context or an input source the key counts as up, so events can still be made there.
bool key_down(const Activation& activation, uint32_t code) {
    const UpdateContext* context = activation.context;
    if (context == nullptr || context->input == nullptr) return false;
    return context->input->is_key_down(KeyCode{code});
}

// The AS3 object of an interactive object, null when it has none.
Value related_object(vindle::DisplayObject o) {
    if (!o) return Value::null();
    gc::Gc<gc::Object> raw;
    if (auto c = o.as<display_object::MovieClip>()) {
        raw = c->avm2_object();
    } else if (auto b = o.as<display_object::Avm2Button>()) {
        raw = b->avm2_object();
    } else if (auto f = o.as<display_object::EditText>()) {
        raw = f->avm2_object();
    } else if (auto l = o.as<display_object::LoaderDisplay>()) {
        raw = l->avm2_object();
    }
    // An object of a kind not tested above, or one that has no AS3 object, leaves `raw` null and
    // so gives a null value as well.
    Object object = Object::from_gc_object(raw);
    return object ? Value::object(object) : Value::null();
}

}  // namespace

EventObjectData& EventObject::data_of(Object event) {
    auto* data = event.as<EventObjectData>();
    if (data == nullptr) fatal("An event that is not an event object");
    return *data;
}

// Always an instance of Event itself, whatever the type string: the class is fixed here, and a
// caller that needs a subclass has to use `from_class_and_args`.
Object EventObject::bare_event(Activation& activation, common::AvmString type, bool bubbles) {
    EventRecord record;
    record.event_type = type;
    record.bubbles = bubbles;
    return allocate(activation, activation.avm2().classes().event, std::move(record));
}

Object EventObject::bare_event(Activation& activation, std::string_view type, bool bubbles) {
    // Interned, as the listener lists keep their types. The host's types are
    // ASCII: their text is looked up in place.
    const bool ascii = std::all_of(type.begin(), type.end(), [](char c) { return (c & 0x80) == 0; });
    // ASCII bytes are one character each, so they can be looked up without building a string
    // first. Any byte with the high bit set belongs to a longer UTF-8 sequence and must be
    // decoded: "é" is two bytes but one character.
    const common::AvmAtom atom =
        ascii ? activation.strings().intern_wstr(wstr::WStr(type))
              : activation.strings().intern(common::AvmString::new_utf8(activation.gc(), type));
    return bare_event(activation, common::AvmString(atom), bubbles);
}

Object EventObject::from_class_and_args(Activation& activation, ClassObject class_object,
                                        std::span<const Value> args) {
    Result<Value> made = class_object.construct_with_args(activation, args);
    // An error thrown by the constructor ends the program here and is not passed on, so use this
    // for classes and arguments that are known to construct.
    if (!made) fatal("Event constructor failed: " + made.error().to_string(activation));
    // Construction can yield a value of another kind, and `data_of` would be fatal on it later;
    // checking here stops at the cause.
    if (!made->is_object() || !made->as_object().as<EventObjectData>())
        fatal("Event constructor made something other than an event");
    return made->as_object();
}

Object EventObject::mouse_event(Activation& activation, common::AvmString type, vindle::DisplayObject target,
                                vindle::DisplayObject related, int32_t delta, bool bubbles,
                                MouseButton button) {
    // The position stays at 0, 0 when there is no target, no known mouse position, or when the
    // target cannot map the point into its own space.
    double x = 0.0;
    double y = 0.0;
    if (target && activation.context != nullptr && activation.context->mouse_position != nullptr) {
        const MousePosition& m = *activation.context->mouse_position;
        // The stage position is in twips, while the event takes pixels: at 20 twips to a pixel, a
        // local x of 150 twips becomes 7.5.
        if (auto local = target->local_mouse_position(TwipsPoint{m.x, m.y})) {
            x = local->x.to_pixels();
            y = local->y.to_pixels();
        }
    }
    const bool any = activation.context != nullptr && activation.context->input != nullptr;
    const bool ctrl = any && key_down(activation, 17);
    const bool alt = any && key_down(activation, 18);
    const bool shift = any && key_down(activation, 16);
    // The enum value cannot be used as the key code, because they differ for the middle button:
    // `Middle` is 3 but its code is 4.
    const uint32_t button_code = button == MouseButton::Left ? 1u : button == MouseButton::Right ? 2u : 4u;
    const bool button_down = any && key_down(activation, button_code);
    // The order is that of the MouseEvent constructor: type, bubbles, cancelable, local x and y,
    // related object, ctrl, alt, shift, button down, delta. Swapping two booleans would still
    // compile and give a wrong event.
    const Value args[] = {
        Value::string(type),   Value::boolean(bubbles),     Value::boolean(false), Value::number(x),
        Value::number(y),      related_object(related),     Value::boolean(ctrl),  Value::boolean(alt),
        Value::boolean(shift), Value::boolean(button_down), Value::integer(delta)};
    return from_class_and_args(activation, activation.avm2().classes().mouse_event, args);
}

Object EventObject::mouse_event_click(Activation& activation, vindle::DisplayObject target,
                                      MouseButton button) {
    // Anything other than left or right counts as the middle button, matching the fallback in
    // `mouse_event`. A click bubbles, has no related object and a delta of 0.
    std::string_view type = button == MouseButton::Left    ? "click"
                            : button == MouseButton::Right ? "rightClick"
                                                           : "middleClick";
    return mouse_event(activation, common::AvmString(activation.strings().intern_static(type)), target,
                       nullptr, 0, true, button);
}

Object EventObject::focus_event(Activation& activation, std::string_view type, bool cancelable,
                                vindle::DisplayObject related, uint32_t key_code) {
    // The order is type, bubbles, cancelable, related object, shift, key code, direction. Shift is
    // sampled when the event is made, not when the focus change was asked for.
    const Value args[] = {text(activation, type),
                          Value::boolean(true),
                          Value::boolean(cancelable),
                          related_object(related),
                          Value::boolean(key_down(activation, 16)),
                          Value::from_u32(key_code),
                          text(activation, "none")};
    return from_class_and_args(activation, activation.avm2().classes().focus_event, args);
}

Object EventObject::text_event(Activation& activation, common::AvmString link) {
    const Value args[] = {text(activation, "link"), Value::boolean(true), Value::boolean(false),
                          Value::string(link)};
    return from_class_and_args(activation, activation.avm2().classes().text_event, args);
}

Object EventObject::net_status_event(Activation& activation,
                                     std::span<const std::pair<std::string_view, std::string_view>> info) {
    // The info object is filled before the event is constructed, so the constructor already sees
    // all the properties. With no pairs it is an empty object, not null.
    Object info_object = ScriptObject::new_object(activation.gc(), activation.avm2().classes().object);
    for (const auto& [name, value] : info)
        if (auto r = info_object.set_dynamic_property(common::AvmString::new_utf8(activation.gc(), name),
                                                      text(activation, value), activation);
            !r)
            fatal("An info object that cannot take a property");
    const Value args[] = {text(activation, "netStatus"), Value::boolean(false), Value::boolean(false),
                          Value::object(info_object)};
    return from_class_and_args(activation, activation.avm2().classes().net_status_event, args);
}

Result<Object> event_allocator(Activation& activation, ClassObject class_object) {
    // The record gets an interned string as its type from the start, like the types `bare_event`
    // makes from text, so the type is a real string even before a constructor has run.
    EventRecord record;
    record.event_type = common::AvmString(activation.strings().intern_static(""));
    return allocate(activation, class_object, std::move(record));
}

}  // namespace vindle::avm2
