/*
 * Allocates script objects that each hold one domain. Both factories take the class, prototype and
 * vtable from the class object and differ in the domain: the allocator uses that of the running
 * code, `from_domain` the one its caller passes.
 */
#include "core/avm2/object/domain_object.hpp"

#include "core/avm2/avm2.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/object/class_object.hpp"

namespace vindle::avm2 {

void DomainObjectData::trace(gc::Tracer& t) const {
    ScriptObjectData::trace(t);
    t.visit(domain_);
}

// The barrier comes before the store, so the collector learns that an object it may already have
// marked is about to refer to another domain.
void DomainObjectData::set_domain(gc::Mutation& mc, gc::Gc<DomainData> d) {
    mc.write_barrier(gc::Gc<DomainObjectData>::from_raw(this));
    domain_ = d;
}

Result<avm2::Object> application_domain_allocator(Activation& activation, ClassObject class_object) {
    auto parts = script_object::instance_parts(class_object);
    return avm2::Object(
        activation.gc().alloc<DomainObjectData>(parts.cls, parts.proto, parts.vtable, activation.domain()));
}

avm2::Object DomainObject::from_domain(Activation& activation, ClassObject application_domain_class,
                                       gc::Gc<DomainData> domain) {
    auto parts = script_object::instance_parts(application_domain_class);
    return avm2::Object(
        activation.gc().alloc<DomainObjectData>(parts.cls, parts.proto, parts.vtable, domain));
}

}  // namespace vindle::avm2
