#pragma once
// What the value layer needs of the object model and the VM root, in one
// place: calling an object's toString or valueOf, the kinds that coerce or
// compare in their own way (Date, XML, XMLList, QName, Namespace), the class of
// an object and of primitives, and the root movie's SWF version.
//
// The root movie's SWF version is 11 until the player owns an `Avm2` and
// tells it its root movie.

#include <cstdint>
#include <optional>

#include "core/avm2/error.hpp"
#include "core/avm2/value.hpp"

namespace vindle::avm2 {

enum class BuiltinType : uint8_t;

enum class PrimitiveMethod : uint8_t { ToString, ValueOf };

// The result of calling the object's public "toString" or "valueOf" with no
// arguments (a property call under the player's API version).
Result<Value> call_primitive_method(Activation& activation, Object object, PrimitiveMethod method);

// Whether ToPrimitive without a hint prefers String for this object.
bool is_date_object(Object object);

// The object's instance class (null for kinds that have none yet).
gc::Gc<ClassData> object_instance_class(Object object);

enum class XmlKind : uint8_t { None, Xml, XmlList };
XmlKind xml_kind(Object object);
// The E4X abstract equality of an XML or XMLList object with any value.
Result<bool> xml_abstract_eq(Activation& activation, Object xml, const Value& other);
// Whether two XML objects stand for the same node.
bool xml_same_node(Object a, Object b);

// The URI (none for the any namespace) and local name (none for the any name)
// of a QName object; none when the object is not one.
struct QNameParts {
    std::optional<wstr::WStr> uri;
    std::optional<common::AvmString> local_name;
};
std::optional<QNameParts> qname_parts(Object object);
// The URI of a Namespace object (empty for an absent namespace); none when the
// object is not one.
std::optional<wstr::WStr> namespace_object_uri(Object object);

// The class that stands for a primitive kind: Boolean, Number or String.
gc::Gc<ClassData> primitive_class(Activation& activation, BuiltinType type);

// The SWF version of the root movie (ToNumber reads its strings by it).
uint8_t root_swf_version(Activation& activation);

// The SWF version of the movie whose code made the running call: the movie of
// the innermost running method not loaded into the class library's domain
// (the library's own methods, its prototype functions among them, do not
// count), else the root movie's (11 before there is one).
uint8_t calling_swf_version(Activation& activation);

}  // namespace vindle::avm2
