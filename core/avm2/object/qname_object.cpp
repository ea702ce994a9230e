/*
 * Makes names into script objects and lets scripts enumerate them as two fixed properties, `uri`
 * and `localName`. Enumeration is stateless: the cursor alone picks the property, and the values
 * are worked out from the stored name on each request. Absent parts of a name are replaced by
 * strings only in the enumerated values, while `uri` itself still reports the any-namespace as
 * none.
 */
#include "core/avm2/object/qname_object.hpp"

#include "core/avm2/avm2.hpp"
#include "core/avm2/object/class_object.hpp"

namespace vindle::avm2 {

std::optional<common::AvmString> QNameObjectData::uri(gc::Mutation& mc) const {
    const NamespaceSet& set = name_.namespace_set();
    // A multiple set of exactly one namespace goes on and gives that one's URI; one of length 0
    // returns here, before `at(0)` is read.
    if (set.is_multiple() && set.len() != 1) return common::AvmString::new_utf8(mc, "");
    if (set.at(0).is_any()) return std::nullopt;
    return common::AvmString(set.at(0).uri());
}

avm2::Object QNameObject::from_name(Activation& activation, const Multiname& name) {
    gc::Mutation& mc = activation.gc();
    if (auto co = ClassObject::from_object(activation.avm2().system.qname)) {
        auto parts = script_object::instance_parts(*co);
        return avm2::Object(mc.alloc<QNameObjectData>(parts.cls, parts.proto, parts.vtable, name));
    }
    return avm2::Object(mc.alloc<QNameObjectData>(nullptr, avm2::Object(), nullptr, name));
}

namespace qname_object {

// From 0 the cursor runs 1 (`uri`), 2 (`localName`), then 0 to stop. The two functions below must
// keep to the same numbering.
uint32_t get_next_enumerant(uint32_t cursor) { return cursor < 2 ? cursor + 1 : 0; }

Value get_enumerant_name(uint32_t cursor, Activation& activation) {
    if (cursor == 1) return Value::string(activation.strings().intern_static("uri"));
    if (cursor == 2) return Value::string(activation.strings().intern_static("localName"));
    return Value::null();
}

Value get_enumerant_value(avm2::Object self, uint32_t cursor, Activation& activation) {
    // The cast is used without a null test, so `self` must be a QName object.
    const auto* d = self.as<QNameObjectData>();
    if (cursor == 1) {
        auto u = d->uri(activation.gc());
        return Value::string(u ? *u : common::AvmString::new_utf8(activation.gc(), ""));
    }
    if (cursor == 2)
        return Value::string(d->local_name() ? d->local_name()
                                             : common::AvmString(activation.strings().intern_static("*")));
    return Value::undefined();
}

}  // namespace qname_object
}  // namespace vindle::avm2
