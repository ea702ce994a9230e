/*
 * Allocates FileReference instances; the allocator passes just the class parts, so the selection
 * and the loaded flag start from the defaults in the class definition.
 */
#include "core/avm2/object/file_reference_object.hpp"

#include "core/avm2/avm2.hpp"
#include "core/avm2/object/class_object.hpp"

namespace vindle::avm2 {

FileReferenceObjectData::FileReferenceObjectData(gc::Gc<ClassData> cls, avm2::Object proto,
                                                 gc::Gc<VTableData> vtable)
    : ScriptObjectData(KIND, cls, proto, vtable) {}

Result<avm2::Object> file_reference_allocator(Activation& activation, ClassObject class_object) {
    auto parts = script_object::instance_parts(class_object);
    return avm2::Object(activation.gc().alloc<FileReferenceObjectData>(parts.cls, parts.proto, parts.vtable));
}

}  // namespace vindle::avm2
