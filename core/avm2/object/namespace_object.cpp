#include "core/avm2/object/namespace_object.hpp"

#include "core/avm2/avm2.hpp"

namespace vindle::avm2::namespace_object {

uint32_t get_next_enumerant(uint32_t cursor) { return cursor < 2 ? cursor + 1 : 0; }

Value get_enumerant_name(avm2::Object, uint32_t cursor, Activation& activation) {
    if (cursor == 1) return Value::string(activation.strings().intern_static("uri"));
    if (cursor == 2) return Value::string(activation.strings().intern_static("prefix"));
    return Value::null();
}

Value get_enumerant_value(avm2::Object self, uint32_t cursor) {
    const auto* d = self.as<NamespaceObjectData>();
    if (cursor == 1)
        return Value::string(d->ns().uri() ? common::AvmString(d->ns().uri()) : common::AvmString());
    if (cursor == 2) return d->prefix() ? Value::string(d->prefix()) : Value::undefined();
    return Value::undefined();
}

bool property_is_enumerable(common::AvmString name) {
    return name.as_wstr() == wstr::WStr("prefix") || name.as_wstr() == wstr::WStr("uri");
}

}  // namespace vindle::avm2::namespace_object
