/*
 * Allocates script instances of three networking classes with their own fields still empty, and
 * has the records that add collector references report those after the base class's.
 */
#include "core/avm2/object/net_connection_object.hpp"

#include "core/avm2/avm2.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/streams/net_stream.hpp"

namespace vindle::avm2 {

void ResponderObjectData::trace(gc::Tracer& t) const {
    ScriptObjectData::trace(t);
    result.trace(t);
    status.trace(t);
}

void NetStreamObjectData::trace(gc::Tracer& t) const {
    ScriptObjectData::trace(t);
    // The pointer starts out null, so a collection that runs before it is set has nothing to visit
    // here.
    if (stream) t.visit(stream);
}

// The listening name is a `std::u16string` with storage of its own, outside the collector, so
// `client` is the one added reference to report.
void LocalConnectionObjectData::trace(gc::Tracer& t) const {
    ScriptObjectData::trace(t);
    client.trace(t);
}

Result<avm2::Object> local_connection_allocator(Activation& activation, ClassObject class_object) {
    auto parts = script_object::instance_parts(class_object);
    return avm2::Object(
        activation.gc().alloc<LocalConnectionObjectData>(parts.cls, parts.proto, parts.vtable));
}

Result<avm2::Object> net_connection_allocator(Activation& activation, ClassObject class_object) {
    auto parts = script_object::instance_parts(class_object);
    return avm2::Object(activation.gc().alloc<NetConnectionObjectData>(parts.cls, parts.proto, parts.vtable));
}

Result<avm2::Object> responder_allocator(Activation& activation, ClassObject class_object) {
    auto parts = script_object::instance_parts(class_object);
    return avm2::Object(activation.gc().alloc<ResponderObjectData>(parts.cls, parts.proto, parts.vtable));
}

}  // namespace vindle::avm2
