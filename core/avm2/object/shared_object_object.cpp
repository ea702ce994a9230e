/*
 * Allocates SharedObject instances straight from the class's instance parts and replaces the data
 * object of an existing one.
 */
#include "core/avm2/object/shared_object_object.hpp"

#include "core/avm2/avm2.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/system_classes.hpp"

namespace vindle::avm2 {

void SharedObjectObjectData::set_data(gc::Mutation& mc, avm2::Object data) {
    // The barrier precedes the store, so the collector is told about this object before it refers
    // to data that an earlier trace could not have seen.
    mc.write_barrier(this);
    data_ = data;
}

avm2::Object SharedObjectObject::from_data_and_name(Activation& activation, avm2::Object data,
                                                    std::string name) {
    ClassObject cls = activation.avm2().classes().shared_object;
    if (!cls) fatal("SharedObject class should be set up before a shared object is made");
    auto parts = script_object::instance_parts(cls);
    return avm2::Object(activation.gc().alloc<SharedObjectObjectData>(parts.cls, parts.proto, parts.vtable,
                                                                      data, std::move(name)));
}

}  // namespace vindle::avm2
