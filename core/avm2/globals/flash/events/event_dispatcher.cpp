// The natives of flash.events.EventDispatcher: the listener list kept in the
// private `dispatchList` slot, the broadcast registration of the frame event
// types, and the hand-over of dispatchEvent to the shared dispatch.

#include "core/avm2/avm2.hpp"
#include "core/avm2/events.hpp"
#include "core/avm2/globals/layout.gen.h"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object/dispatch_object.hpp"
#include "core/avm2/object/event_object.hpp"
#include "core/display_object/display_object.hpp"

namespace vindle::avm2::globals::flash::events::event_dispatcher {

namespace slots = layout::flash::events::event_dispatcher;

namespace {

// Keeps and queries the listeners of a dispatcher and starts the dispatch of an event. The
// listener calls first fetch the holder object of the receiver's list through get_list, then read
// the list or, after a write barrier on the holder, change it. will_trigger repeats the query
// while it climbs the display parents. dispatch_event_function works without the list: it checks
// the event, passes it on and reports whether it was cancelled.
Value arg(std::span<const Value> args, size_t i) { return i < args.size() ? args[i] : Value::undefined(); }

// A missing type or one that is not a string becomes "null", the same text an event's init uses,
// so a listener added under a null type matches an event made with one.
common::AvmString type_arg(Activation& activation, std::span<const Value> args) {
    const Value v = arg(args, 0);
    return v.is_string() ? v.as_string() : common::AvmString(activation.strings().intern_static("null"));
}

// The dispatcher's list holder, made on first use.
Result<Object> get_list(Activation& activation, Object dispatcher) {
    return DispatchObject::of_dispatcher(activation, dispatcher, true);
}

// The result of as is used without a test, so holder must be an object that get_list returned.
bool has_listener(Activation& activation, Object holder, common::AvmString type) {
    return holder.as<DispatchObjectData>()->list()->has_event_listener(activation.gc(), type);
}

}  // namespace

Result<Value> add_event_listener(Activation& activation, Value receiver, std::span<const Value> args) {
    if (!receiver.is_object()) return Value::undefined();
    Object self = receiver.as_object();
    // The holder is fetched before the listener is checked, so a failure to make it is reported
    // ahead of error 2007 for a missing listener.
    Object holder = VINDLE_TRY(get_list(activation, self));
    const common::AvmString type = type_arg(activation, args);
    const Value listener = arg(args, 1);
    if (!listener.is_object()) return fail(make_error_2007(activation, "listener"));
    const bool use_capture = arg(args, 2).coerce_to_boolean();
    // An int is taken as it is; other kinds are coerced, which can fail and end the call before
    // the list is touched. A priority of 2.7 becomes 2, and a missing one becomes 0.
    const Value priority_value = arg(args, 3);
    const int32_t priority = priority_value.kind() == Value::Kind::Integer
                                 ? priority_value.as_integer()
                                 : VINDLE_TRY(priority_value.coerce_to_i32(activation));
    const bool weak = arg(args, 4).coerce_to_boolean();
    // Kept interned: an event whose type is interned too finds its listeners
    // by identity.
    const common::AvmString kept(activation.strings().intern(type));
    // The list belongs to the holder, not to the dispatcher, so the barrier names the holder. It
    // precedes the call that stores the type and the listener there.
    activation.gc().write_barrier(holder.ptr());
    holder.as<DispatchObjectData>()->list_mut()->add_event_listener(activation.gc(), kept, priority,
                                                                    listener.as_object(), use_capture, weak);
    // This runs for each added listener whatever its type, so picking out the broadcast types is
    // left to the call. It receives the dispatcher itself, not the holder of its list.
    activation.avm2().register_broadcast_listener(activation.gc(), kept, self);
    return Value::undefined();
}

Result<Value> remove_event_listener(Activation& activation, Value receiver, std::span<const Value> args) {
    if (!receiver.is_object()) return Value::undefined();
    Object holder = VINDLE_TRY(get_list(activation, receiver.as_object()));
    const common::AvmString type = type_arg(activation, args);
    const Value listener = arg(args, 1);
    if (!listener.is_object()) return fail(make_error_2007(activation, "listener"));
    const bool use_capture = arg(args, 2).coerce_to_boolean();
    // The type is passed on as given, without the interning that add_event_listener does. The
    // broadcast registration made there is not touched by a removal.
    activation.gc().write_barrier(holder.ptr());
    holder.as<DispatchObjectData>()->list_mut()->remove_event_listener(activation.gc(), type,
                                                                       listener.as_object(), use_capture);
    return Value::undefined();
}

Result<Value> has_event_listener(Activation& activation, Value receiver, std::span<const Value> args) {
    if (!receiver.is_object()) return Value::undefined();
    Object holder = VINDLE_TRY(get_list(activation, receiver.as_object()));
    return Value::boolean(has_listener(activation, holder, type_arg(activation, args)));
}

Result<Value> will_trigger(Activation& activation, Value receiver, std::span<const Value> args) {
    if (!receiver.is_object()) return Value::undefined();
    const common::AvmString type = type_arg(activation, args);
    Object current = receiver.as_object();
    // Up the display parents: each asks its own list first, then walks from
    // its explicit target (or itself).
    for (size_t guard = 0; current && guard <= vindle::MAX_DISPLAY_DEPTH + 1; ++guard) {
        // The guard counts from 0 to MAX_DISPLAY_DEPTH + 1 inclusive, so at most MAX_DISPLAY_DEPTH
        // + 2 objects are asked and a parent chain that runs in a circle still ends.
        Object holder = VINDLE_TRY(get_list(activation, current));
        if (has_listener(activation, holder, type)) return Value::boolean(true);
        // When the slot holds an object, the walk goes on from that object's parent. The target's
        // own list is not asked in this step.
        const Value& target = current.get_slot(slots::target.index());
        Object from = target.is_object() ? target.as_object() : current;
        current = avm2::events::display_parent_object(from);
    }
    return Value::boolean(false);
}

Result<Value> dispatch_event_function(Activation& activation, Value receiver, std::span<const Value> args) {
    if (!receiver.is_object()) return Value::undefined();
    const Value event = arg(args, 0);
    if (!event.is_object()) return fail(make_error_2007(activation, "event"));
    Object e = event.as_object();
    // An object that is not an event ends the call with undefined and no error; error 2007 is kept
    // for an argument that is not an object.
    if (!e.as<EventObjectData>()) return Value::undefined();
    avm2::events::dispatch_event(activation, receiver.as_object(), e, false);
    // The flag is read after dispatch, since a listener may have cancelled the event meanwhile. A
    // cancelled event answers false, any other true.
    return Value::boolean(!e.as<EventObjectData>()->event()->cancelled);
}

}  // namespace vindle::avm2::globals::flash::events::event_dispatcher
