/*
 * Allocates a Matrix3D record directly with the class, prototype and vtable of the runtime's own
 * class, so the given numbers are stored without running script code.
 */
#include "core/avm2/object/matrix3d_object.hpp"

#include "core/avm2/avm2.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/system_classes.hpp"

namespace vindle::avm2 {

avm2::Object Matrix3DObject::create(Activation& activation, const render::Matrix3D& matrix) {
    auto parts = script_object::instance_parts(activation.avm2().classes().matrix3d);
    return avm2::Object(
        activation.gc().alloc<Matrix3DObjectData>(parts.cls, parts.proto, parts.vtable, matrix));
}

}  // namespace vindle::avm2
