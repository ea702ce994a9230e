#include "core/avm2/object/dispatch_object.hpp"

#include "base/fatal.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/system_classes.hpp"

namespace vindle::avm2 {

void DispatchObjectData::trace(gc::Tracer& t) const {
    ScriptObjectData::trace(t);
    list_.unguarded().trace(t);
}

Object DispatchObject::empty_list(Activation& activation) {
    const ClassObject& object_class = activation.avm2().classes().object;
    if (!object_class || !object_class->prototype()) fatal("A dispatch list without the Object class");
    auto parts = script_object::instance_parts(object_class);
    return Object(activation.gc().alloc<DispatchObjectData>(parts.cls, parts.proto, parts.vtable));
}

}  // namespace vindle::avm2
