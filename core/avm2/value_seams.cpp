#include "core/avm2/value_seams.hpp"

#include "core/avm2/avm2.hpp"
#include "core/avm2/class.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/multiname.hpp"
#include "core/avm2/object/namespace_object.hpp"

namespace vindle::avm2 {

Result<Value> call_primitive_method(Activation& activation, Object object, PrimitiveMethod method) {
    if (method == PrimitiveMethod::ValueOf) return Value::object(object);
    return Value::string(common::AvmString::new_utf8(activation.gc(), object->display_text()));
}

bool is_date_object(Object) { return false; }

gc::Gc<ClassData> object_instance_class(Object object) { return object->instance_class(); }

XmlKind xml_kind(Object) { return XmlKind::None; }

Result<bool> xml_abstract_eq(Activation&, Object, const Value&) {
    fatal("xml_abstract_eq called for an object that is not XML");
}

bool xml_same_node(Object, Object) { return false; }

std::optional<QNameParts> qname_parts(Object) { return std::nullopt; }

std::optional<wstr::WStr> namespace_object_uri(Object object) {
    if (auto* ns = object.as<NamespaceObjectData>()) return ns->ns().uri_wstr();
    return std::nullopt;
}

gc::Gc<ClassData> primitive_class(Activation& activation, BuiltinType type) {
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

}  // namespace vindle::avm2
