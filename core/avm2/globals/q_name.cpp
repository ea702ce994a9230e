// QName: the custom constructor, the call handler, the getters and toString.

#include "core/avm2/avm2.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/namespace_object.hpp"
#include "core/avm2/object/qname_object.hpp"

namespace vindle::avm2::globals::q_name {

using common::AvmString;

namespace {

// Builds QName objects from one or two arguments and reads their parts back. A name is held as a
// Multiname: the IS_QNAME flag marks one bound to a single namespace, and the constructor leaves
// the flag off when any namespace is meant. The constructor first settles the namespace, then the
// local name, and joins them at the end. The getters and `to_string` find the data through
// `as_qname` and give undefined for a receiver that is not a QName.
AvmString empty(Activation& act) { return act.strings().common().str_empty.as_string(); }

QNameObjectData* as_qname(const Value& v) {
    return v.is_object() ? v.as_object().as<QNameObjectData>() : nullptr;
}

}  // namespace

Result<Value> q_name_constructor(Activation& act, Value, std::span<const Value> args) {
    const ApiVersion root = act.avm2().root_api_version;
    if (args.size() <= 1) {
        AvmString local = empty(act);
        if (args.size() == 1) {
            // A new object is made with the same name, whereas `call_handler` returns the very
            // QName it was given.
            if (auto* q = as_qname(args[0])) return Value::object(QNameObject::from_name(act, q->name()));
            // undefined, like no argument, leaves the local name empty; null is not singled out
            // and goes through the string conversion.
            if (!args[0].is_undefined()) local = VINDLE_TRY(args[0].coerce_to_string<Error>(act));
        }
        // Just the whole text "*" stands for any name in any namespace, stored with an empty
        // namespace set and no flag. Longer text that contains a star is an ordinary name in the
        // public namespace.
        if (local.len() == 1 && local[0] == '*')
            return Value::object(QNameObject::from_name(act, Multiname(NamespaceSet(), local, 0)));
        return Value::object(QNameObject::from_name(
            act, Multiname(NamespaceSet::single(act.avm2().namespaces.public_for(root)), local,
                           MultinameFlags::IS_QNAME)));
    }
    const Value& ns_value = args[0];
    const Value& name_value = args[1];
    Namespace ns;
    bool any_by_argument = false;
    // undefined and null part ways here: undefined means the namespace with the empty URI, null
    // means any namespace.
    if (ns_value.is_undefined()) {
        ns = Namespace::package(act.gc(), act.strings().intern(empty(act)), root);
    } else if (ns_value.is_null()) {
        // `ns` stays default-constructed in this case; leaving out IS_QNAME at the end is what
        // marks the name as matching any namespace.
        any_by_argument = true;
    } else if (auto* n = ns_value.is_object() ? ns_value.as_object().as<NamespaceObjectData>() : nullptr) {
        // A Namespace object's namespace is taken whole, not rebuilt from its URI as in the
        // branches below.
        ns = n->ns();
    } else if (auto* q = as_qname(ns_value)) {
        // A QName given as the namespace lends its URI and nothing else. One without a URI means
        // any namespace, which carries over to the new name.
        if (auto uri = q->uri(act.gc()))
            ns = Namespace::package(act.gc(), act.strings().intern(*uri), ApiVersion::AllVersions);
        else
            any_by_argument = true;
    } else {
        const AvmString uri = VINDLE_TRY(ns_value.coerce_to_string<Error>(act));
        ns = Namespace::package(act.gc(), act.strings().intern(uri), root);
    }
    AvmString local;
    // A QName given as the name lends its local part, and one without a local part gives "*". Its
    // own namespace is ignored, because the first argument has already decided that.
    if (name_value.is_undefined())
        local = empty(act);
    else if (auto* q = as_qname(name_value))
        local = q->local_name() ? q->local_name() : act.strings().intern_static("*").as_string();
    else
        local = VINDLE_TRY(name_value.coerce_to_string<Error>(act));
    return Value::object(QNameObject::from_name(
        act, Multiname(NamespaceSet::single(ns), local, any_by_argument ? 0 : MultinameFlags::IS_QNAME)));
}

Result<Value> call_handler(Activation& act, Value receiver, std::span<const Value> args) {
    // QName(q) with a single QName hands back the same object; other calls construct a new one.
    if (args.size() == 1 && as_qname(args[0])) return args[0];
    return construct_call_handler(act, receiver, args);
}

Result<Value> get_local_name(Activation& act, Value receiver, std::span<const Value>) {
    auto* q = as_qname(receiver);
    if (!q) return Value::undefined();
    // An absent local name is the wildcard and is shown to scripts as "*".
    if (!q->local_name()) return Value::string(act.strings().intern_static("*").as_string());
    return Value::string(q->local_name());
}

Result<Value> get_uri(Activation& act, Value receiver, std::span<const Value>) {
    auto* q = as_qname(receiver);
    if (!q) return Value::undefined();
    auto uri = q->uri(act.gc());
    // null tells scripts that the name matches any namespace; an empty string would mean the
    // namespace with the empty URI.
    if (!uri) return Value::null();
    return Value::string(*uri);
}

Result<Value> to_string(Activation& act, Value receiver, std::span<const Value>) {
    auto* q = as_qname(receiver);
    if (!q) return Value::undefined();
    return Value::string(AvmString::make(act.gc(), q->name().as_uri()));
}

}  // namespace vindle::avm2::globals::q_name
