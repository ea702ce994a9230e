/*
 * Carries out property operations on a value in two stages: `lookup` searches the vtable for a
 * trait, then a switch on the property kind reads the slot, binds or calls the method, or runs the
 * accessor. A null property means no trait, and sends objects to their own `*_local` operation.
 * The `_as` variants take an already resolved property, so the by-name forms are a lookup followed
 * by the same code. Callers must rule out undefined and null beforehand, because these are fatal
 * here and not script errors. Script-level failures come back as `Result` errors.
 */
#include "core/avm2/property_access.hpp"
#include "base/expected.hpp"

#include "core/avm2/avm2.hpp"
#include "core/avm2/exec.hpp"
#include "core/avm2/multiname.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/function_object.hpp"
#include "core/avm2/vtable.hpp"

namespace vindle::avm2 {

namespace {

bool is_xml_kind(const Value& v) {
    if (v.kind() != Value::Kind::Object) return false;
    auto k = v.as_object().kind();
    return k == ObjectKind::XmlObject || k == ObjectKind::XmlListObject;
}

// E4X children shadow methods for names in the public namespace.
bool xml_public_name(const Value& v, const Multiname& name) {
    return is_xml_kind(v) && name.contains_public_namespace();
}

bool is_object(const Value& v) { return v.kind() == Value::Kind::Object; }

void check_not_undefined_or_null(const Value& v) {
    if (v.is_undefined() || v.is_null()) fatal("Should not have Undefined or Null in `vtable`");
}

// For primitives the reference is valid because `class_object_of` either returns a loaded built-in
// class or is fatal. An object may lack a class, so that case is tested separately.
const ClassData& class_for_messages(Activation& activation, const Value& v) {
    if (is_object(v)) {
        auto c = v.as_object().instance_class();
        if (!c) fatal("Object without a class reached a property operation");
        return *c;
    }
    return *class_object_of(activation, v).inner_class_definition();
}

// A dispatch id is expected to come from the same value's vtable. A missing vtable or an entry
// without a scope is therefore fatal and not reported to the script.
const ClassBoundMethod& method_entry(Activation& activation, const Value& v, uint32_t disp_id) {
    auto vt = vtable_of(activation, v);
    if (!vt) fatal("Method should exist");
    const ClassBoundMethod& e = vt->get_method(disp_id);
    if (!e.scope) fatal("Scope should exists here");
    return e;
}

// The cache is asked first, so a second read with the same dispatch id skips both the vtable and
// the allocation.
Result<Value> bound_method(Activation& activation, const Value& v, uint32_t disp_id) {
    if (is_object(v))
        if (auto cached = v.as_object().get_bound_method(disp_id)) return Value::object(*cached);
    const ClassBoundMethod& e = method_entry(activation, v, disp_id);
    Object fn = FunctionObject::from_method(activation, e.method, *e.scope, v, e.super_class_obj);
    // A primitive has no object to hold the cache, so its function object is simply returned.
    if (is_object(v)) v.as_object().install_bound_method(activation.gc(), disp_id, fn);
    return Value::object(fn);
}

const Value& slot_of(const Value& v, uint32_t id) {
    if (!is_object(v)) fatal("Cannot access slots on primitive");
    return v.as_object().get_slot(id);
}

Error reference_error(Activation& activation, ReferenceErrorKind kind, const Multiname& name,
                      const Value& v) {
    return make_reference_error(activation, kind, name, class_for_messages(activation, v));
}

const Property* lookup(Activation& activation, const Value& v, const Multiname& name) {
    // An attribute name does not match traits: reading `@id` must not find a declared member `id`.
    // The null result sends the name on to the object's own operation.
    if (name.is_attribute()) return nullptr;
    auto vt = vtable_of(activation, v);
    return vt ? vt->resolved_traits.get_for_multiname(name) : nullptr;
}

}  // namespace

// For primitives the result is non-empty or the call is fatal; for objects it can be empty, so
// callers must test it before use.
ClassObject class_object_of(Activation& activation, const Value& value) {
    const auto& sys = activation.avm2().system;
    Object o;
    switch (value.kind()) {
        case Value::Kind::Undefined:
        case Value::Kind::Null: fatal("Should not have Undefined or Null in `vtable`");
        case Value::Kind::Bool: o = sys.boolean; break;
        // Integer is only another representation of a number here, so both kinds share one class
        // and one prototype.
        case Value::Kind::Number:
        case Value::Kind::Integer: o = sys.number; break;
        case Value::Kind::String: o = sys.string; break;
        case Value::Kind::Object: {
            auto cls = value.as_object().instance_class();
            // The first entry that converts to a `ClassObject` wins. A class without such an entry
            // gives the empty result below.
            if (cls)
                for (const auto& c : cls->class_objects)
                    if (auto co = ClassObject::from_object(c)) return *co;
            return ClassObject();
        }
    }
    // `o` is still empty if a primitive is used before its built-in class exists, and the
    // conversion then fails.
    auto co = ClassObject::from_object(o);
    if (!co) fatal("The built-in classes are not loaded yet");
    return *co;
}

gc::Gc<VTableData> vtable_of(Activation& activation, const Value& value) {
    check_not_undefined_or_null(value);
    if (is_object(value)) return value.as_object().vtable();
    return class_object_of(activation, value)->instance_vtable();
}

Result<Value> get_property(Activation& activation, const Value& value, const Multiname& name) {
    check_not_undefined_or_null(value);
    return get_property_as(activation, value, lookup(activation, value, name), name);
}

Result<Value> get_property_as(Activation& activation, const Value& value, const Property* property,
                              const Multiname& name) {
    check_not_undefined_or_null(value);
    // An object decides for itself what a missing name means. For a primitive the prototype chain
    // of its class is searched, and a name absent there is an InvalidRead error and not undefined.
    if (!property) {
        if (is_object(value)) return value.as_object().get_property_local(name, activation);
        ClassObject co = class_object_of(activation, value);
        auto r = VINDLE_TRY(script_object::get_dynamic_property(activation, name, nullptr, co->prototype(),
                                                                *co.inner_class_definition()));
        if (r) return *r;
        return fail(reference_error(activation, ReferenceErrorKind::InvalidRead, name, value));
    }
    switch (property->kind()) {
        case Property::Kind::Slot:
        case Property::Kind::ConstSlot: return slot_of(value, property->slot_id());
        case Property::Kind::Method:
            // This test must come before `bound_method`: with a child element named like a public
            // method, the read has to reach the XML object's own lookup and not yield the method.
            if (xml_public_name(value, name)) return value.as_object().get_property_local(name, activation);
            return bound_method(activation, value, property->disp_id());
        case Property::Kind::Virtual:
            // A read runs the getter with no arguments. An accessor that has only a setter fails
            // as write-only.
            if (auto g = property->get()) return call_method_with_args(activation, value, *g, {});
            return fail(reference_error(activation, ReferenceErrorKind::ReadFromWriteOnly, name, value));
    }
    // Reached only if the kind is none of the four cases above, since each of them returns.
    return Value::undefined();
}

Result<void> set_property(Activation& activation, const Value& value, const Multiname& name,
                          const Value& new_value) {
    check_not_undefined_or_null(value);
    return set_property_as(activation, value, lookup(activation, value, name), name, new_value);
}

Result<void> set_property_as(Activation& activation, const Value& value, const Property* property,
                             const Multiname& name, const Value& new_value) {
    check_not_undefined_or_null(value);
    if (!property) {
        if (is_object(value)) return value.as_object().set_property_local(name, new_value, activation);
        // A primitive has no storage for new properties, so the write fails without looking at the
        // prototype chain.
        return fail(reference_error(activation, ReferenceErrorKind::InvalidWrite, name, value));
    }
    switch (property->kind()) {
        case Property::Kind::Slot:
            if (!is_object(value)) fatal("Cannot access slots on primitive");
            return value.as_object().set_slot(property->slot_id(), new_value, activation);
        // Ordinary writes to a constant slot fail; `init_property` is the entry that stores into
        // one.
        case Property::Kind::ConstSlot:
            return fail(reference_error(activation, ReferenceErrorKind::WriteToReadOnly, name, value));
        case Property::Kind::Method:
            if (xml_public_name(value, name))
                return value.as_object().set_property_local(name, new_value, activation);
            return fail(reference_error(activation, ReferenceErrorKind::AssignToMethod, name, value));
        case Property::Kind::Virtual: {
            auto s = property->set();
            if (!s)
                return fail(reference_error(activation, ReferenceErrorKind::WriteToReadOnly, name, value));
            const Value arg[1] = {new_value};
            // The setter's return value is dropped; only its error is passed on.
            VINDLE_TRY(call_method_with_args(activation, value, *s, arg));
            return {};
        }
    }
    return {};
}

// Differs from `set_property` in two ways: a constant slot is written like any other slot, and a
// method name is refused even on XML values. Accessors leave the switch and go through
// `set_property_as` with the property already found, which saves a second lookup.
Result<void> init_property(Activation& activation, const Value& value, const Multiname& name,
                           const Value& new_value) {
    check_not_undefined_or_null(value);
    const Property* property = lookup(activation, value, name);
    if (!property) {
        if (is_object(value)) return value.as_object().set_property_local(name, new_value, activation);
        return fail(reference_error(activation, ReferenceErrorKind::InvalidWrite, name, value));
    }
    switch (property->kind()) {
        case Property::Kind::Slot:
        case Property::Kind::ConstSlot:
            if (!is_object(value)) fatal("Cannot access slots on primitive");
            return value.as_object().set_slot(property->slot_id(), new_value, activation);
        case Property::Kind::Method:
            return fail(reference_error(activation, ReferenceErrorKind::AssignToMethod, name, value));
        case Property::Kind::Virtual: break;
    }
    return set_property_as(activation, value, property, name, new_value);
}

// False means that the property stays and no error is raised, which is the answer for a declared
// trait and for a sealed class. Only deletion on a primitive is an error.
Result<bool> delete_property(Activation& activation, const Value& value, const Multiname& name) {
    check_not_undefined_or_null(value);
    if (!is_object(value))
        return fail(reference_error(activation, ReferenceErrorKind::InvalidDelete, name, value));
    Object o = value.as_object();
    if (lookup(activation, value, name)) {
        // Tested before the sealed check, so deleting an XML child that shares a method's name is
        // left to the XML object.
        if (xml_public_name(value, name)) return o.delete_property_local(name, activation);
        return false;
    }
    // The class is tested first because an object may have none; such an object is treated as not
    // sealed.
    if (o.instance_class() && o.instance_class()->is_sealed()) return false;
    return o.delete_property_local(name, activation);
}

// Unlike a read, a call does not apply the XML rule: when the name resolves to a method trait,
// that method runs even if a child element has the same name.
Result<Value> call_property(Activation& activation, const Value& value, const Multiname& name,
                            std::span<const Value> args) {
    check_not_undefined_or_null(value);
    const Property* property = lookup(activation, value, name);
    if (!property) {
        if (is_object(value)) return value.as_object().call_property_local(name, args, activation);
        ClassObject co = class_object_of(activation, value);
        auto r = VINDLE_TRY(script_object::get_dynamic_property(activation, name, nullptr, co->prototype(),
                                                                *co.inner_class_definition()));
        // The same search as in a read, but a missing name is reported as a failed call, error
        // 1006, and not as an invalid read.
        if (!r) return fail(make_error_1006(activation));
        // The receiver is the primitive itself, not the prototype on which the function was found.
        return call_value(activation, *r, value, args);
    }
    switch (property->kind()) {
        case Property::Kind::Method:
            // Dispatches by id without first reading the method as a value, so a plain call need
            // not create a function object.
            return call_method_with_args(activation, value, property->disp_id(), args);
        case Property::Kind::Virtual: {
            auto g = property->get();
            if (!g)
                return fail(reference_error(activation, ReferenceErrorKind::ReadFromWriteOnly, name, value));
            // Two calls happen: the getter runs without arguments, then its result is called with
            // `args` and the original value as receiver. An error in the getter ends the operation
            // before the second call.
            Value f = VINDLE_TRY(call_method_with_args(activation, value, *g, {}));
            return call_value(activation, f, value, args);
        }
        case Property::Kind::Slot:
        case Property::Kind::ConstSlot: {
            Value f = slot_of(value, property->slot_id());
            return call_value(activation, f, value, args);
        }
    }
    return Value::undefined();
}

// Tries three routes in order: the bound method cached on the object, a new function object if the
// method needs one, and otherwise direct execution from the vtable entry without allocating one.
Result<Value> call_method_with_args(Activation& activation, const Value& value, uint32_t disp_id,
                                    std::span<const Value> args) {
    check_not_undefined_or_null(value);
    if (is_object(value))
        if (auto cached = value.as_object().get_bound_method(disp_id))
            return FunctionObject::call(activation, *cached, value, args);
    const ClassBoundMethod& e = method_entry(activation, value, disp_id);
    // Such a method must run through a function object. On an object it is cached, so later calls
    // and reads share it; on a primitive it is made for each call.
    if (method_needs_arguments(e.method)) {
        Object fn = FunctionObject::from_method(activation, e.method, *e.scope, value, e.super_class_obj);
        if (is_object(value)) value.as_object().install_bound_method(activation.gc(), disp_id, fn);
        return FunctionObject::call(activation, fn, value, args);
    }
    // The empty `Object` stands for the function object, which does not exist on this route.
    return function::exec(activation, e.method, *e.scope, value, e.super_class_obj, args, Object());
}

bool has_public_property(Activation& activation, const Value& value, common::AvmString name) {
    check_not_undefined_or_null(value);
    Avm2& avm2 = activation.avm2();
    Multiname mn = Multiname::new_qname(avm2.namespaces.public_for(avm2.root_api_version), name);
    Object p;
    if (is_object(value)) {
        if (value.as_object().has_own_property(mn)) return true;
        p = value.as_object().proto();
    } else {
        // A primitive has no own properties to test, so the search starts at its class's
        // prototype.
        p = class_object_of(activation, value)->prototype();
    }
    // The walk ends at the first object without a prototype, where `p` becomes empty.
    for (; p; p = p.proto())
        if (p.has_own_property(mn)) return true;
    return false;
}

// The function test comes first. A class object gets only the arguments, so `receiver` plays no
// part in that call. A primitive callee, such as undefined read from an unset slot, falls through
// to error 1006.
Result<Value> call_value(Activation& activation, const Value& callee, const Value& receiver,
                         std::span<const Value> args) {
    if (is_object(callee)) {
        Object o = callee.as_object();
        if (o.kind() == ObjectKind::FunctionObject)
            return FunctionObject::call(activation, o, receiver, args);
        if (auto co = ClassObject::from_object(o)) return co->call(activation, args);
    }
    return fail(make_error_1006(activation));
}

}  // namespace vindle::avm2
