/*
 * Turns each name-based operation on a proxy into a call of a script method on the receiver. Every
 * operation packs its name or cursor into an argument list and goes through `hook`; script errors
 * come back as failed Results. Nothing is cached between calls, so an enumeration's only state
 * here is the cursor that the caller passes back in.
 */
#include "core/avm2/object/proxy_object.hpp"
#include "base/expected.hpp"

#include "core/avm2/avm2.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/qname_object.hpp"
#include "core/avm2/property_access.hpp"

namespace vindle::avm2 {

Result<avm2::Object> proxy_allocator(Activation& activation, ClassObject class_object) {
    auto parts = script_object::instance_parts(class_object);
    // The record type is the plain script object's, so the kind given here is what marks the
    // object as a proxy.
    return avm2::Object(activation.gc().alloc<ScriptObjectData>(ObjectKind::ProxyObject, parts.cls,
                                                                parts.proto, parts.vtable));
}

namespace proxy {

namespace {

// The ids have their meaning only in the vtable of Proxy and its subclasses, so `self` must be an
// instance of one of these.
Result<Value> hook(Activation& activation, avm2::Object self, uint32_t disp_id, std::span<const Value> args) {
    return call_method_with_args(activation, Value::object(self), disp_id, args);
}

Value qname_of(Activation& activation, const Multiname& name) {
    return Value::object(QNameObject::from_name(activation, name));
}

// Cursors go to the methods as int below 2^31 and as Number above.
Value cursor_value(uint32_t cursor) { return Value::from_u32(cursor); }

}  // namespace

Result<Value> get_property_local(avm2::Object self, const Multiname& name, Activation& activation) {
    const Value args[] = {qname_of(activation, name)};
    return hook(activation, self, ProxyMethod::GET_PROPERTY, args);
}

Result<void> set_property_local(avm2::Object self, const Multiname& name, const Value& value,
                                Activation& activation) {
    const Value args[] = {qname_of(activation, name), value};
    // The method's return value is dropped; only a failure is passed on.
    VINDLE_TRY(hook(activation, self, ProxyMethod::SET_PROPERTY, args));
    return {};
}

// The method takes the name as its first argument, followed by the caller's own: a call of `foo`
// with 1 and 2 arrives as (QName foo, 1, 2).
Result<Value> call_property_local(avm2::Object self, const Multiname& name, std::span<const Value> args,
                                  Activation& activation) {
    std::vector<Value> all;
    all.reserve(args.size() + 1);
    all.push_back(qname_of(activation, name));
    all.insert(all.end(), args.begin(), args.end());
    return hook(activation, self, ProxyMethod::CALL_PROPERTY, all);
}

Result<bool> delete_property_local(avm2::Object self, const Multiname& name, Activation& activation) {
    const Value args[] = {qname_of(activation, name)};
    // A script may return any value; coercion decides, so a method that returns undefined reports
    // false.
    return (VINDLE_TRY(hook(activation, self, ProxyMethod::DELETE_PROPERTY, args))).coerce_to_boolean();
}

// This hook gets a plain string, not a QName, so the name's namespace does not reach the script.
// The any-name has a null local name and is passed as "*".
Result<bool> has_property_via_in(avm2::Object self, const Multiname& name, Activation& activation) {
    common::AvmString local =
        name.is_any_name() ? common::AvmString(activation.strings().intern_static("*")) : name.local_name();
    const Value args[] = {Value::string(local)};
    return (VINDLE_TRY(hook(activation, self, ProxyMethod::HAS_PROPERTY, args))).coerce_to_boolean();
}

Result<bool> has_own_property_string(avm2::Object self, common::AvmString name, Activation& activation) {
    const Value args[] = {Value::string(name)};
    return (VINDLE_TRY(hook(activation, self, ProxyMethod::HAS_PROPERTY, args))).coerce_to_boolean();
}

// Asks the script for the cursor after `cursor`; a result of 0 ends the enumeration.
Result<uint32_t> get_next_enumerant(avm2::Object self, uint32_t cursor, Activation& activation) {
    const Value args[] = {cursor_value(cursor)};
    Value r = VINDLE_TRY(hook(activation, self, ProxyMethod::NEXT_NAME_INDEX, args));
    // An int is reinterpreted modulo 2^32 (-1 becomes 4294967295). Other values take the general
    // coercion, which can run script and fail.
    if (r.kind() == Value::Kind::Integer) return static_cast<uint32_t>(r.as_integer());
    return r.coerce_to_u32(activation);
}

Result<Value> get_enumerant_name(avm2::Object self, uint32_t cursor, Activation& activation) {
    const Value args[] = {cursor_value(cursor)};
    return hook(activation, self, ProxyMethod::NEXT_NAME, args);
}

Result<Value> get_enumerant_value(avm2::Object self, uint32_t cursor, Activation& activation) {
    const Value args[] = {cursor_value(cursor)};
    return hook(activation, self, ProxyMethod::NEXT_VALUE, args);
}

}  // namespace proxy
}  // namespace vindle::avm2
