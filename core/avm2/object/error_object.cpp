#include "core/avm2/object/error_object.hpp"

#include "core/avm2/avm2.hpp"
#include "core/avm2/object/class_object.hpp"

namespace vindle::avm2::error_object {

Object new_object(Activation& activation, const ClassObject& class_object, ErrorClass cls,
                  common::AvmString message, uint32_t id) {
    if (!class_object->prototype()) fatal("An error class object without a prototype");
    auto parts = script_object::instance_parts(class_object);
    auto data =
        activation.gc().alloc<ErrorObjectData>(parts.cls, parts.proto, parts.vtable, cls, message, id);
    data->set_call_stack(activation.avm2().call_stack.capture());
    return Object(data);
}

Result<Object> error_allocator(Activation& activation, ClassObject class_object) {
    return new_object(activation, class_object, ErrorClass::Error);
}

}  // namespace vindle::avm2::error_object
