/*
 * Makes Date objects from the parts of their class. The allocator leaves the date-time unset,
 * while from_date_time stores the converted time value itself, without running the class's
 * initializer.
 */
#include "core/avm2/object/date_object.hpp"

#include "core/avm2/avm2.hpp"
#include "core/avm2/object/class_object.hpp"

namespace vindle::avm2 {

Result<avm2::Object> date_allocator(Activation& activation, ClassObject class_object) {
    auto parts = script_object::instance_parts(class_object);
    return avm2::Object(
        activation.gc().alloc<DateObjectData>(ObjectKind::DateObject, parts.cls, parts.proto, parts.vtable));
}

avm2::Object DateObject::from_date_time(Activation& activation, ClassObject date_class, double utc_ms) {
    auto parts = script_object::instance_parts(date_class);
    auto d =
        activation.gc().alloc<DateObjectData>(ObjectKind::DateObject, parts.cls, parts.proto, parts.vtable);
    // The setter also resets the kept local form.
    d->set_date_time(date_calendar::from_time_value(utc_ms));
    return avm2::Object(d);
}

}  // namespace vindle::avm2
