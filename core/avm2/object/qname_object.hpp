#pragma once
// A QName object: a name (namespace, or namespace set, and local name) as a
// script value; the Proxy hooks hand names to scripts in this form.

#include "core/avm2/multiname.hpp"
#include "core/avm2/object/script_object.hpp"

namespace vindle::avm2 {

class QNameObjectData final : public ScriptObjectData {
public:
    static constexpr ObjectKind KIND = ObjectKind::QNameObject;
    QNameObjectData(gc::Gc<ClassData> cls, avm2::Object proto, gc::Gc<VTableData> vtable, Multiname name)
        : ScriptObjectData(KIND, cls, proto, vtable), name_(std::move(name)) {}
    void trace(gc::Tracer& t) const override {
        ScriptObjectData::trace(t);
        name_.trace(t);
    }
    const Multiname& name() const { return name_; }
    // None for the any-namespace; the empty string for a set of several
    // namespaces; else the URI of the one namespace.
    std::optional<common::AvmString> uri(gc::Mutation& mc) const;
    // Null for the any-name.
    common::AvmString local_name() const { return name_.local_name(); }

private:
    Multiname name_;
};

class QNameObject {
public:
    // A QName of the class QName (or without a class before it is loaded).
    static avm2::Object from_name(Activation& activation, const Multiname& name);
};

namespace qname_object {
uint32_t get_next_enumerant(uint32_t cursor);
Value get_enumerant_name(uint32_t cursor, Activation& activation);
Value get_enumerant_value(avm2::Object self, uint32_t cursor, Activation& activation);
}  // namespace qname_object

}  // namespace vindle::avm2
