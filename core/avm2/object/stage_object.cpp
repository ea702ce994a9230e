/*
 * Creates the script object that stands for a display object and keeps that display object
 * reachable through tracing; graphics() takes the same path, so a Graphics object differs from
 * other stage objects in its class alone, not in its object kind.
 */
#include "core/avm2/object/stage_object.hpp"

#include "core/avm2/avm2.hpp"
#include "core/avm2/object/class_object.hpp"

namespace vindle::avm2 {

void StageObjectData::trace(gc::Tracer& t) const {
    ScriptObjectData::trace(t);
    t.visit(display_object_);
}

avm2::Object StageObject::for_display_object(gc::Mutation& mc, gc::Gc<gc::Object> display_object,
                                             ClassObject class_object) {
    auto parts = script_object::instance_parts(class_object);
    return avm2::Object(mc.alloc<StageObjectData>(parts.cls, parts.proto, parts.vtable, display_object));
}

avm2::Object StageObject::graphics(gc::Mutation& mc, gc::Gc<gc::Object> display_object,
                                   ClassObject graphics_class) {
    return for_display_object(mc, display_object, graphics_class);
}

}  // namespace vindle::avm2
