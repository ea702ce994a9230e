/*
 * Wraps a `Namespace` and its prefix as a script object, and lets a for-in loop list its two
 * properties. The loop passes a cursor from `get_next_enumerant` to the name and value getters,
 * which must agree on the numbering.
 */
#include "core/avm2/object/namespace_object.hpp"

#include "core/avm2/avm2.hpp"
#include "core/avm2/system_classes.hpp"

namespace vindle::avm2 {

avm2::Object NamespaceObject::from_ns_and_prefix(Activation& activation, Namespace ns,
                                                 common::AvmString prefix) {
    auto parts = script_object::instance_parts(activation.avm2().classes().namespace_);
    return avm2::Object(
        activation.gc().alloc<NamespaceObjectData>(parts.cls, parts.proto, parts.vtable, ns, prefix));
}

avm2::Object NamespaceObject::from_namespace(Activation& activation, Namespace ns) {
    common::AvmString prefix;
    // Otherwise the prefix stays null, which scripts read as undefined, not as an empty string.
    if (ns.is_any() || ns.uri_wstr().is_empty()) prefix = activation.strings().common().str_empty.as_string();
    return from_ns_and_prefix(activation, ns, prefix);
}

}  // namespace vindle::avm2

namespace vindle::avm2::namespace_object {

// Starting at 0 the cursor goes 1, 2, then 0 again, which ends the loop.
uint32_t get_next_enumerant(uint32_t cursor) { return cursor < 2 ? cursor + 1 : 0; }

Value get_enumerant_name(avm2::Object, uint32_t cursor, Activation& activation) {
    if (cursor == 1) return Value::string(activation.strings().intern_static("uri"));
    if (cursor == 2) return Value::string(activation.strings().intern_static("prefix"));
    return Value::null();
}

// `self` must be a Namespace object, as its record is used unchecked.
Value get_enumerant_value(avm2::Object self, uint32_t cursor) {
    const auto* d = self.as<NamespaceObjectData>();
    if (cursor == 1)
        return Value::string(d->ns().uri() ? common::AvmString(d->ns().uri()) : common::AvmString());
    if (cursor == 2) return d->prefix() ? Value::string(d->prefix()) : Value::undefined();
    return Value::undefined();
}

// Has to name the same properties as `get_enumerant_name`.
bool property_is_enumerable(common::AvmString name) {
    return name.as_wstr() == wstr::WStr("prefix") || name.as_wstr() == wstr::WStr("uri");
}

}  // namespace vindle::avm2::namespace_object
