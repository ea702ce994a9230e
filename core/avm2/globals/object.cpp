// Object's natives: conversion by Object(x), the three AS3 methods behind the
// prototype functions, and the two statics the prototype functions call.

#include "core/avm2/avm2.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/multiname.hpp"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/dictionary_object.hpp"
#include "core/avm2/object/script_object.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/trait_map.hpp"
#include "core/avm2/vtable.hpp"

namespace vindle::avm2::globals::object {

namespace {

// Answers Object's conversion and the questions its prototype functions ask about properties and
// prototype chains. Each native reads its arguments through `arg`, which gives undefined for a
// missing one, and then separates objects from primitives. Objects are asked directly, while
// primitives are answered from their class's prototype or vtable, or with a fixed result. The
// underscore-named statics take the value they work on as their first argument and ignore the
// receiver.
Value arg(std::span<const Value> args, size_t i) { return i < args.size() ? args[i] : Value::undefined(); }

// null and undefined count as primitives here, so a caller that goes on to look up a class or
// vtable has to expect none.
bool is_primitive(const Value& v) { return !v.is_object(); }

// The prototype a value's chain continues with: a primitive's class
// prototype, an object's prototype link.
Object prototype_of(Activation& activation, const Value& v) {
    if (v.is_object()) return v.as_object().proto();
    // A value without a class object yields an empty Object, which ends the caller's walk at once.
    ClassObject co = class_object_of(activation, v);
    return co ? co->prototype() : Object();
}

}  // namespace

// Object(x) gives x back without wrapping it, so Object(5) is still 5. Just null, undefined or no
// argument make a new plain object.
Result<Value> object_constructor(Activation& activation, Value, std::span<const Value> args) {
    Value v = arg(args, 0);
    if (!v.is_nullish()) return v;
    auto co = ClassObject::from_object(activation.avm2().system.object);
    if (!co) fatal("Object class should exist");
    return Value::object(ScriptObject::new_object(activation.gc(), *co));
}

Result<Value> is_prototype_of(Activation& activation, Value receiver, std::span<const Value> args) {
    if (is_primitive(receiver)) return Value::boolean(false);
    Value v = arg(args, 0);
    if (v.is_nullish()) return Value::boolean(false);
    Object target = receiver.as_object();
    // An object passed to its own isPrototypeOf gives true; the walk below starts one link further
    // on and would miss this case.
    if (v.is_object() && v.as_object() == target) return Value::boolean(true);
    // For a primitive argument the walk starts at its class's prototype, so Object.prototype is
    // found for a string by way of String's prototype. It ends at the empty Object after the last
    // link.
    for (Object p = prototype_of(activation, v); p; p = p.proto())
        if (p == target) return Value::boolean(true);
    return Value::boolean(false);
}

Result<Value> has_own_property(Activation& activation, Value receiver, std::span<const Value> args) {
    // The name is converted before the receiver is looked at, so an error thrown by the conversion
    // surfaces for primitives too.
    auto name = VINDLE_TRY(arg(args, 0).coerce_to_string<Error>(activation));
    if (is_primitive(receiver)) {
        // A primitive has no dynamic properties, so its public traits alone decide. A receiver
        // with no vtable owns nothing.
        auto vt = vtable_of(activation, receiver);
        bool found =
            vt && vt->resolved_traits.get(name, activation.avm2().namespaces.public_all()) != nullptr;
        return Value::boolean(found);
    }
    return Value::boolean(VINDLE_TRY(receiver.as_object().has_own_property_string(name, activation)));
}

Result<Value> property_is_enumerable(Activation& activation, Value receiver, std::span<const Value> args) {
    // Tested before the name is converted, the other way round from `has_own_property`: with a
    // primitive receiver the conversion does not run.
    if (is_primitive(receiver)) return Value::boolean(false);
    auto name = VINDLE_TRY(arg(args, 0).coerce_to_string<Error>(activation));
    return Value::boolean(receiver.as_object().property_is_enumerable(name));
}

// The arguments are the object, the property name and the new flag; a missing flag counts as
// false.
Result<Value> _set_property_is_enumerable(Activation& activation, Value, std::span<const Value> args) {
    Value obj = arg(args, 0);
    Value name_value = arg(args, 1);
    // A name that is not a string is not converted: whatever it is, the property called "null" is
    // meant.
    common::AvmString name = name_value.is_string()
                                 ? name_value.as_string()
                                 : common::AvmString(activation.strings().intern_static("null"));
    bool is_enum = arg(args, 2).coerce_to_boolean();
    if (is_primitive(obj)) {
        Multiname mn = Multiname::new_qname(activation.avm2().namespaces.public_all(), name);
        // The error needs a class to name. null, undefined and values without a class object
        // borrow Object's class for it.
        ClassObject co = obj.is_nullish() ? ClassObject() : class_object_of(activation, obj);
        if (!co) {
            co = *ClassObject::from_object(activation.avm2().system.object);
        }
        return fail(make_reference_error(activation, ReferenceErrorKind::InvalidWrite, mn,
                                         *co.inner_class_definition()));
    }
    Object o = obj.as_object();
    // Dictionaries are left unchanged, with no error.
    if (o.as<DictionaryObjectData>()) return Value::undefined();
    // A pending `arguments.callee` is put in its table to be changed there.
    VINDLE_TRY(settle_arguments_callee(activation, o));
    o.set_local_property_is_enumerable(activation.gc(), name, is_enum);
    return Value::undefined();
}

// Objects describe themselves; primitives get a fixed text by kind. An int reports as "[object
// Number]", and undefined takes the default branch to "[object void]".
Result<Value> _to_string(Activation& activation, Value, std::span<const Value> args) {
    Value v = arg(args, 0);
    if (v.is_object()) return Value::string(v.as_object().to_string(activation));
    std::string_view cls;
    switch (v.kind()) {
        case Value::Kind::Bool: cls = "Boolean"; break;
        case Value::Kind::String: cls = "String"; break;
        case Value::Kind::Number:
        case Value::Kind::Integer: cls = "Number"; break;
        case Value::Kind::Null: cls = "null"; break;
        default: cls = "void"; break;
    }
    return Value::string(common::AvmString::new_utf8(activation.gc(), "[object " + std::string(cls) + "]"));
}

}  // namespace vindle::avm2::globals::object
