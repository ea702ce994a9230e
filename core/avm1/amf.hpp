#pragma once
// AVM1 values to AMF and back: shared-object bodies through an AMF0 object
// writer (objects written once, then referenced), free values for messages, and
// AMF values to AVM1 with a map of back references. Nesting deeper than
// `MAX_AMF_DEPTH` is written as undefined, so deep data never overflows the stack.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/avm1/object.hpp"
#include "core/avm1/value.hpp"
#include "lso/obj_writer.hpp"
#include "lso/sol.hpp"
#include "lso/value.hpp"

namespace vindle::avm1 {
class Activation;
}

namespace vindle::avm1::amf {

// Objects nested deeper than this are written as undefined.
inline constexpr unsigned MAX_AMF_DEPTH = 256;

// AMF reference index → the AVM1 value made for it; fresh per top-level conversion.
using ReferenceMap = std::map<uint16_t, Value>;

// Writes the object's properties (last key first) as members of `writer`.
void recursive_serialize(Activation& a, Object o, lso::ObjWriter& writer, unsigned depth = 0);
std::vector<lso::Element> serialize_object_properties(Activation& a, Object o, unsigned depth = 0);
lso::Value serialize(Activation& a, Value v, unsigned depth = 0);
std::optional<std::string> object_class_name(Activation& a, Object o);

Value deserialize_value(Activation& a, const lso::Value& v, const std::vector<lso::ValueRef>& object_table,
                        ReferenceMap& refs, unsigned depth = 0);
// A plain object with one property per element of a SOL body.
Object deserialize_lso(Activation& a, const std::vector<lso::Element>& body,
                       const std::vector<lso::ValueRef>& object_table);

}  // namespace vindle::avm1::amf
