/*
 * Answers the value layer's questions about objects, primitive classes and SWF versions, so that
 * coercion and comparison code need not include the object headers itself. The functions share no
 * state of their own: each reads the object or the VM reached through the activation. Object
 * queries report a kind that does not fit as none, except the XML equality, which needs its kind
 * tested first.
 */
#include "core/avm2/value_seams.hpp"

#include "core/avm2/avm2.hpp"
#include "core/avm2/class.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/multiname.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/namespace_object.hpp"
#include "core/avm2/object/qname_object.hpp"
#include "core/avm2/object/xml_list_object.hpp"
#include "core/avm2/object/xml_object.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/script.hpp"
#include "core/context.hpp"

namespace vindle::avm2 {

Result<Value> call_primitive_method(Activation& activation, Object object, PrimitiveMethod method) {
    Avm2& avm2 = activation.avm2();
    auto name =
        activation.strings().intern_static(method == PrimitiveMethod::ToString ? "toString" : "valueOf");
    // The name is qualified by the public namespace of the root API version, so a method of the
    // same name in another namespace is not what this asks for.
    Multiname mn = Multiname::new_qname(avm2.namespaces.public_for(avm2.root_api_version), name);
    return call_property(activation, Value::object(object), mn, {});
}

bool is_date_object(Object object) { return object.kind() == ObjectKind::DateObject; }

gc::Gc<ClassData> object_instance_class(Object object) { return object.instance_class(); }

XmlKind xml_kind(Object object) {
    switch (object.kind()) {
        case ObjectKind::XmlObject: return XmlKind::Xml;
        case ObjectKind::XmlListObject: return XmlKind::XmlList;
        default: return XmlKind::None;
    }
}

Result<bool> xml_abstract_eq(Activation& activation, Object xml, const Value& other) {
    switch (xml.kind()) {
        case ObjectKind::XmlObject: return XmlObject::abstract_eq(activation, xml, other);
        case ObjectKind::XmlListObject: return XmlListObject::equals(activation, xml, other);
        // Callers must have seen `xml_kind` give something other than `None`; any other object is
        // fatal here, not unequal.
        default: fatal("xml_abstract_eq called for an object that is not XML");
    }
}

bool xml_same_node(Object a, Object b) { return XmlObject::node_of(a) == XmlObject::node_of(b); }

std::optional<QNameParts> qname_parts(Object object) {
    auto* q = object.as<QNameObjectData>();
    if (!q) return std::nullopt;
    QNameParts parts;
    const NamespaceSet& set = q->name().namespace_set();
    // Three cases: several namespaces give an empty URI, a single any namespace leaves the URI
    // unset, and a single named one gives its own URI. Callers must therefore keep unset and empty
    // apart.
    if (set.is_multiple())
        parts.uri = wstr::WStr("");
    else if (!set.at(0).is_any())
        parts.uri = set.at(0).uri_wstr();
    if (!q->name().is_any_name()) parts.local_name = q->local_name();
    return parts;
}

std::optional<wstr::WStr> namespace_object_uri(Object object) {
    if (auto* ns = object.as<NamespaceObjectData>()) return ns->ns().uri_wstr();
    return std::nullopt;
}

gc::Gc<ClassData> primitive_class(Activation& activation, BuiltinType type) {
    const Avm2::SystemClassObjects& sys = activation.avm2().system;
    // Any type other than Boolean and String falls through to Number, so an Int or Uint gets the
    // Number class.
    Object system = type == BuiltinType::Boolean  ? sys.boolean
                    : type == BuiltinType::String ? sys.string
                                                  : sys.number;
    if (auto co = ClassObject::from_object(system)) return co->inner_class_definition();
    // Before start-up made the class objects, the class library's definitions.
    const char* name = type == BuiltinType::Boolean  ? "Boolean"
                       : type == BuiltinType::String ? "String"
                                                     : "Number";
    auto atom = activation.strings().intern_static(name);
    auto cls = Domain::get_class_inner(activation.avm2().playerglobals_domain,
                                       Multiname::new_qname(activation.avm2().namespaces.public_all(), atom));
    if (!cls) fatal("The class library has no class for a primitive");
    return cls;
}

uint8_t root_swf_version(Activation&) { return 11; }

uint8_t calling_swf_version(Activation& activation) {
    Avm2& avm2 = activation.avm2();
    RunningMethods running(avm2);
    // Runs from the innermost method outwards. With a library method called from a version 9
    // movie, itself called from a version 30 one, the first is skipped and the result is 9.
    while (const MethodData* m = running.next()) {
        if (!m->unit || m->unit->domain() == avm2.playerglobals_domain) continue;
        // A unit without a movie does not end the search; the next method out is tried.
        if (common::SwfMovie movie = m->unit->movie()) return movie->version();
    }
    if (activation.context != nullptr)
        if (common::SwfMovie root = activation.context->root_movie()) return root->version();
    return avm2.root_movie_swf_version;
}

}  // namespace vindle::avm2
