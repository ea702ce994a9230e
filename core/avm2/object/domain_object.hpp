#pragma once
// `DomainObject`: an ApplicationDomain; holds the domain it stands for.

#include "core/avm2/object/script_object.hpp"

namespace vindle::avm2 {

class DomainData;

class DomainObjectData final : public ScriptObjectData {
public:
    static constexpr ObjectKind KIND = ObjectKind::DomainObject;
    DomainObjectData(gc::Gc<ClassData> cls, avm2::Object proto, gc::Gc<VTableData> vtable,
                     gc::Gc<DomainData> domain)
        : ScriptObjectData(KIND, cls, proto, vtable), domain_(domain) {}
    void trace(gc::Tracer& t) const override;
    gc::Gc<DomainData> domain() const { return domain_; }
    void set_domain(gc::Mutation& mc, gc::Gc<DomainData> d);

private:
    gc::Gc<DomainData> domain_;
};

// An ApplicationDomain holding the domain of the running code.
Result<avm2::Object> application_domain_allocator(Activation& activation, ClassObject class_object);

class DomainObject {
public:
    // `application_domain_class`: the class object of flash.system.ApplicationDomain.
    static avm2::Object from_domain(Activation& activation, ClassObject application_domain_class,
                                    gc::Gc<DomainData> domain);
};

}  // namespace vindle::avm2
