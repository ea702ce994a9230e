// The natives of flash.events.Event: the event record behind every event
// object, read and changed through its receiver.

#include "core/avm2/avm2.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object/event_object.hpp"

namespace vindle::avm2::globals::flash::events::event {

namespace {

// Answers script reads and changes of an event by going to the record behind the receiver object.
// Getters reach the record through event_of and answer undefined when the receiver is not an event
// object. Changes go through change, which tells the garbage collector about the object before it
// hands out the mutable record. init fills the type and the two flags; the targets and the phase
// are read here but not set, and the cancel and propagation calls leave the work to the record's
// own methods.
Value arg(std::span<const Value> args, size_t i) { return i < args.size() ? args[i] : Value::undefined(); }

EventObjectData* event_of(const Value& receiver) {
    return receiver.is_object() ? receiver.as_object().as<EventObjectData>() : nullptr;
}

// Changes the record of an event receiver; nothing for any other receiver.
template <class F>
Result<Value> change(Activation& activation, const Value& receiver, F&& f) {
    // The barrier comes before f because f may store a managed reference in the record, as init
    // does with the type string. Callers that set plain flags go through the same step.
    if (EventObjectData* e = event_of(receiver)) {
        activation.gc().write_barrier(receiver.as_object().ptr());
        f(*e->event_mut());
    }
    return Value::undefined();
}

// An empty target becomes null, while the getters answer undefined for a receiver that is no
// event, so the two cases stay apart.
Value optional_object(const std::optional<Object>& o) { return o ? Value::object(*o) : Value::null(); }

}  // namespace

Result<Value> init(Activation& activation, Value receiver, std::span<const Value> args) {
    // A type that is missing or not a string becomes the text "null" and raises no error. With no
    // arguments at all the event therefore has the type "null" and both flags false.
    const Value type = arg(args, 0);
    // Interned, as the listener lists keep their types: dispatch then finds
    // the type by identity.
    const common::AvmString text = type.is_string()
                                       ? common::AvmString(activation.strings().intern(type.as_string()))
                                       : common::AvmString(activation.strings().intern_static("null"));
    const bool bubbles = arg(args, 1).coerce_to_boolean();
    const bool cancelable = arg(args, 2).coerce_to_boolean();
    return change(activation, receiver, [&](EventRecord& r) {
        r.event_type = text;
        r.bubbles = bubbles;
        r.cancelable = cancelable;
    });
}

Result<Value> get_bubbles(Activation&, Value receiver, std::span<const Value>) {
    EventObjectData* e = event_of(receiver);
    return e ? Value::boolean(e->event()->bubbles) : Value::undefined();
}

Result<Value> get_cancelable(Activation&, Value receiver, std::span<const Value>) {
    EventObjectData* e = event_of(receiver);
    return e ? Value::boolean(e->event()->cancelable) : Value::undefined();
}

Result<Value> get_current_target(Activation&, Value receiver, std::span<const Value>) {
    EventObjectData* e = event_of(receiver);
    return e ? optional_object(e->event()->current_target) : Value::undefined();
}

Result<Value> get_event_phase(Activation&, Value receiver, std::span<const Value>) {
    EventObjectData* e = event_of(receiver);
    return e ? Value::from_u32(e->event()->phase) : Value::undefined();
}

Result<Value> get_target(Activation&, Value receiver, std::span<const Value>) {
    EventObjectData* e = event_of(receiver);
    return e ? optional_object(e->event()->target) : Value::undefined();
}

Result<Value> get_type(Activation&, Value receiver, std::span<const Value>) {
    EventObjectData* e = event_of(receiver);
    return e ? Value::string(e->event()->event_type) : Value::undefined();
}

Result<Value> is_default_prevented(Activation&, Value receiver, std::span<const Value>) {
    EventObjectData* e = event_of(receiver);
    return e ? Value::boolean(e->event()->cancelled) : Value::undefined();
}

// The cancelable flag is not looked at here; the change is left to cancel(). Whatever it sets is
// what is_default_prevented reads back from cancelled.
Result<Value> prevent_default(Activation& activation, Value receiver, std::span<const Value>) {
    return change(activation, receiver, [](EventRecord& r) { r.cancel(); });
}

Result<Value> stop_propagation(Activation& activation, Value receiver, std::span<const Value>) {
    return change(activation, receiver, [](EventRecord& r) { r.stop_propagation(); });
}

Result<Value> stop_immediate_propagation(Activation& activation, Value receiver, std::span<const Value>) {
    return change(activation, receiver, [](EventRecord& r) { r.stop_immediate_propagation(); });
}

}  // namespace vindle::avm2::globals::flash::events::event
