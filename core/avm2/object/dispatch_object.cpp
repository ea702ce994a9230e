/*
 * Finds or creates the listener list that an event dispatcher keeps in a fixed slot. The slot is
 * the only record of the list, so each lookup checks what it holds before using it.
 */
#include "core/avm2/object/dispatch_object.hpp"

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/globals/layout.gen.h"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/system_classes.hpp"

namespace vindle::avm2 {

void DispatchObjectData::trace(gc::Tracer& t) const {
    ScriptObjectData::trace(t);
    list_.unguarded().trace(t);
}

// The list is built from the parts of the Object class, so Object's prototype must be linked
// before the first list is made.
Object DispatchObject::empty_list(Activation& activation) {
    const ClassObject& object_class = activation.avm2().classes().object;
    if (!object_class || !object_class->prototype()) fatal("A dispatch list without the Object class");
    auto parts = script_object::instance_parts(object_class);
    return Object(activation.gc().alloc<DispatchObjectData>(parts.cls, parts.proto, parts.vtable));
}

// Returns the list in the slot if there is one. An empty slot gives a null object unless create is
// set, whereas a foreign object is replaced by a new list even when create is false.
Result<Object> DispatchObject::of_dispatcher(Activation& activation, Object dispatcher, bool create) {
    const uint32_t slot = layout::flash::events::event_dispatcher::dispatch_list.index();
    const Value& held = dispatcher.get_slot(slot);
    if (held.is_object() && held.as_object().as<DispatchObjectData>()) return held.as_object();
    const bool foreign = held.is_object();
    if (!foreign && !create) return Object();
    if (foreign)
        logger("vindle_core::avm2")
            ->warn(
                "An event dispatcher's listener list was replaced by another object; it starts a new list");
    Object made = empty_list(activation);
    if (auto r = dispatcher.set_slot(slot, Value::object(made), activation); !r)
        return fail(std::move(r).error());
    return made;
}

}  // namespace vindle::avm2
