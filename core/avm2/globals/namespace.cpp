// Namespace: the custom constructor and the getters.

#include "core/avm2/avm2.hpp"
#include "core/avm2/e4x/names.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/globals/toplevel.hpp"
#include "core/avm2/object/namespace_object.hpp"
#include "core/avm2/object/qname_object.hpp"

namespace vindle::avm2::globals::namespace_ {

using common::AvmString;

namespace {

// Every namespace built from a URI in this constructor goes through here, so all carry the root's
// API version.
Namespace public_ns(Activation& act, AvmString uri) {
    return Namespace::package(act.gc(), act.strings().intern(uri), act.avm2().root_api_version);
}

// The empty prefix is distinct from a default AvmString, which marks a prefix as undefined.
AvmString empty(Activation& act) { return act.strings().common().str_empty.as_string(); }

}  // namespace

// The argument count selects the form: none, one (a source value or URI), or two (prefix, then
// URI). Arguments past the second are ignored.
Result<Value> namespace_constructor(Activation& act, Value, std::span<const Value> args) {
    if (args.empty())
        return Value::object(
            NamespaceObject::from_ns_and_prefix(act, act.avm2().namespaces.public_all(), empty(act)));
    if (args.size() == 1) {
        const Value& v = args[0];
        if (v.is_object()) {
            // Namespace and QName objects are tested before the string conversion, which would
            // lose the prefix or the missing URI.
            if (auto* ns = v.as_object().as<NamespaceObjectData>())
                return Value::object(NamespaceObject::from_ns_and_prefix(act, ns->ns(), ns->prefix()));
            if (auto* q = v.as_object().as<QNameObjectData>()) {
                auto uri = q->uri(act.gc());
                // A QName without a URI gets a default Namespace, not the public one with an empty
                // URI.
                if (!uri)
                    return Value::object(NamespaceObject::from_ns_and_prefix(act, Namespace(), empty(act)));
                return Value::object(NamespaceObject::from_ns_and_prefix(
                    act, public_ns(act, *uri), uri->is_empty() ? empty(act) : AvmString()));
            }
        }
        const AvmString uri = VINDLE_TRY(v.coerce_to_string<Error>(act));
        // Only the empty URI has a known prefix, the empty one; for "http" the prefix stays
        // undefined.
        return Value::object(NamespaceObject::from_ns_and_prefix(act, public_ns(act, uri),
                                                                 uri.is_empty() ? empty(act) : AvmString()));
    }
    const Value& prefix_value = args[0];
    const Value& uri_value = args[1];
    AvmString uri;
    // Here a QName without a URI counts as having an empty one, unlike in the one-argument form.
    if (auto* q = uri_value.is_object() ? uri_value.as_object().as<QNameObjectData>() : nullptr)
        uri = q->uri(act.gc()).value_or(empty(act));
    else
        uri = VINDLE_TRY(uri_value.coerce_to_string<Error>(act));
    const Namespace ns = public_ns(act, uri);
    // The URI is converted before the prefix; script code run by the conversions can observe that
    // order.
    const AvmString prefix = VINDLE_TRY(prefix_value.coerce_to_string<Error>(act));
    // Tests the original value, because once converted, undefined looks like the string
    // "undefined". The converted text still serves the error message.
    if (prefix_value.is_nullish()) {
        if (uri.is_empty()) return fail(make_error_1098(act, prefix.to_utf8()));
        return Value::object(NamespaceObject::from_ns_and_prefix(act, ns, AvmString()));
    }
    // An empty URI accepts only an empty prefix: ("", "") passes, ("a", "") fails with 1098.
    if (uri.is_empty() && !prefix.is_empty()) return fail(make_error_1098(act, prefix.to_utf8()));
    // A prefix such as "1a" is no XML name; it is dropped without an error and the namespace is
    // kept.
    if (!prefix.is_empty() && !is_xml_name(prefix.as_wstr()))
        return Value::object(NamespaceObject::from_ns_and_prefix(act, ns, AvmString()));
    return Value::object(NamespaceObject::from_ns_and_prefix(act, ns, prefix));
}

// A receiver that is not a Namespace object gives undefined, as an undefined prefix does.
Result<Value> get_prefix(Activation&, Value receiver, std::span<const Value>) {
    auto* ns = receiver.is_object() ? receiver.as_object().as<NamespaceObjectData>() : nullptr;
    if (!ns || !ns->prefix()) return Value::undefined();
    return Value::string(ns->prefix());
}

Result<Value> get_uri(Activation& act, Value receiver, std::span<const Value>) {
    auto* ns = receiver.is_object() ? receiver.as_object().as<NamespaceObjectData>() : nullptr;
    // The any namespace is answered before its URI is read, and reports an empty string.
    if (!ns || ns->ns().is_any()) return Value::string(empty(act));
    return Value::string(ns->ns().uri().as_string());
}

}  // namespace vindle::avm2::globals::namespace_
